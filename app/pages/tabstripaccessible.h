#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QStringList>

class TPageControl;
class TTabSheet;

// The accessible interface of the pages' own widgets that Qt has none for (a tab strip, a find
// bar), or null for any other object.
QAccessibleInterface *pagesAccessibleFor(QObject *object);

// A page control's tab strip as assistive technology sees it: a page tab list with one page tab
// per page, in tab order. The tabs are not widgets; each lives as long as its page.
class TabStripAccessible : public QAccessibleWidget
{
public:
    explicit TabStripAccessible(QWidget *strip);
    ~TabStripAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;

    TPageControl *pageControl() const;
    // The tab of a page, made on first use.
    QAccessibleInterface *tab(TTabSheet *page) const;
    // The tab of a page if it was ever made: only such a tab can be known outside.
    QAccessibleInterface *existingTab(const TTabSheet *page) const;
    // Drops the tab of a page that has gone.
    void forgetTab(const TTabSheet *page);

private:
    mutable QHash<const TTabSheet *, QAccessible::Id> m_tabs;
};

// Tells assistive technology what changed on a tab strip since it last told: tabs added, removed
// and renamed, the active tab, keyboard focus on it. The strip calls it after each change.
class TabStripReporter
{
public:
    explicit TabStripReporter(QWidget *strip);

    void pagesChanged();
    // The strip took keyboard focus, or the active tab changed while it has it.
    void focusActiveTab();

private:
    TabStripAccessible *accessible() const;

    QWidget *m_strip;
    // The pages as last told; only compared, a page in it may be half destroyed.
    QList<const TTabSheet *> m_pages;
    QStringList m_captions;
    const TTabSheet *m_active = nullptr;
};
