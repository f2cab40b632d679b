#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedWidget;
class TPageControl;
class TabStrip;

// A page of TPageControl. Deleting it removes it from its page control.
class TTabSheet : public QWidget
{
    Q_OBJECT

public:
    explicit TTabSheet(QWidget *parent = nullptr);
    ~TTabSheet() override;

    QString caption() const { return m_caption; }
    // The page control that shows the page, or null when it is in none.
    TPageControl *pageControl() const { return m_pageControl; }
    void setCaption(const QString &caption);

    // Puts a control into the page, filling it.
    void insertControl(QWidget *control);
    // The page's first child control.
    template<typename T>
    T *firstControl() const
    {
        return findChild<T *>(QString(), Qt::FindDirectChildrenOnly);
    }

private:
    friend class TPageControl;

    QString m_caption;
    QPointer<TPageControl> m_pageControl;
};

// Pages with a strip of tabs that wraps into several rows when they do not fit in one.
class TPageControl : public QWidget
{
    Q_OBJECT

public:
    explicit TPageControl(QWidget *parent = nullptr);
    ~TPageControl() override;

    // Appends the page at the end of the tab row.
    void addPage(TTabSheet *page);
    // Takes the page out of the row and hides it, without deleting it; the next page to the
    // right becomes active, or the first one after the last.
    void removePage(TTabSheet *page);
    int pageCount() const { return int(m_pages.size()); }
    TTabSheet *page(int index) const { return m_pages.value(index); }
    int indexOf(const TTabSheet *page) const;

    TTabSheet *activePage() const { return page(m_active); }
    int activePageIndex() const { return m_active; }
    void setActivePage(TTabSheet *page);
    void setActivePageIndex(int index);
    // The next page to the right (the first after the last), and back.
    void activateNext();
    void activatePrevious();

    // The tab strip, and where each tab stands on it (strip coordinates).
    QWidget *tabStrip() const;
    QRect tabRect(int index) const;
    int tabAt(const QPoint &pos) const;
    int rowCount() const;

signals:
    void activePageChanged(TTabSheet *page);
    // A page came into the row or went out of it.
    void pagesChanged();
    // A mouse button pressed on the tab strip; doubleClick for the second press of a double click.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick,
                   const QPoint &pos);

private:
    friend class TTabSheet;
    friend class TabStrip;

    void pageRemoved(TTabSheet *page);
    void captionChanged();

    QList<TTabSheet *> m_pages;
    int m_active = -1;
    TabStrip *m_strip;
    QStackedWidget *m_stack;
};
