/*
 * Presents a tab strip to assistive technology as a list of tab objects and reports what changes
 * on it. The strip's interface makes a tab object the first time a page is asked for, registers it
 * with QAccessible and keeps only its id, keyed by the page. The tab objects hold no copy of
 * caption, position or selection; they ask the page and the page control each time. The reporter
 * works the other way round: it compares the control's present pages, captions and active page
 * with its last snapshot and sends an event for each difference, through those same tab objects.
 */
#include "pages/tabstripaccessible.h"

#include "pages/findbar.h"
#include "pages/tabstrip.h"
#include "pages/tpagecontrol.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Works only while the strip is a direct child of its page control. A null strip or another kind
// of parent gives null, which the callers treat as a strip without pages.
TPageControl *pageControlOf(const QWidget *strip)
{
    return strip ? qobject_cast<TPageControl *>(strip->parentWidget()) : nullptr;
}

// One tab of the strip, standing for its page. Pressing it makes its page the active one.
class PageTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Both are kept as guarded pointers, because a client may still ask this object something
    // after the strip or the page has been destroyed; isValid() then turns false by itself.
    PageTabAccessible(QWidget *strip, TTabSheet *page)
        : m_strip(strip)
        , m_page(page)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The class has two bases, so the cast is needed to get the address of the action part.
        // Passing plain "this" through void * would hand out the wrong base.
        return type == QAccessible::ActionInterface
                ? static_cast<QAccessibleActionInterface *>(this)
                : nullptr;
    }

    bool isValid() const override { return m_strip && m_page; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_strip ? m_strip->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_strip);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name && m_page ? m_page->caption() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const TPageControl *control = pageControlOf(m_strip);
        // Without a control or a page there is nothing to ask, so the other flags stay unset.
        if (!control || !m_page) {
            state.invalid = true;
            return state;
        }
        // Selected, not focused, marks the active page: focus is where the keyboard is.
        const bool active = control->activePage() == m_page;
        state.selectable = true;
        state.selected = active;
        state.focusable = (m_strip->focusPolicy() & Qt::TabFocus) != 0;
        // Needs both conditions, so at most one tab is focused, and none while the keyboard is
        // elsewhere.
        state.focused = active && m_strip->hasFocus();
        state.disabled = !m_strip->isEnabled();
        state.invisible = !m_strip->isVisible();
        return state;
    }

    QRect rect() const override
    {
        const TPageControl *control = pageControlOf(m_strip);
        if (!control)
            return {};
        // A page no longer in the control has index -1, for which the strip returns an empty
        // rectangle; the tab then has no place on the screen either.
        const QRect tab = control->tabRect(control->indexOf(m_page));
        if (tab.isEmpty())
            return {};
        // The strip keeps tab positions in its own coordinates, but accessibility clients expect
        // screen coordinates.
        return {m_strip->mapToGlobal(tab.topLeft()), tab.size()};
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        TPageControl *control = pageControlOf(m_strip);
        // The index is looked up at the moment of pressing, as pages may have come or gone since
        // the tab was made. If the page has left the control, the index is -1 and
        // setActivePageIndex() ignores it.
        if (name == pressAction() && control && m_page)
            control->setActivePageIndex(control->indexOf(m_page));
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QWidget> m_strip;
    QPointer<TTabSheet> m_page;
};

} // namespace

QAccessibleInterface *pagesAccessibleFor(QObject *object)
{
    if (auto *strip = qobject_cast<TabStrip *>(object))
        return new TabStripAccessible(strip);
    // A bar of controls under the page, as a screen reader knows them.
    if (auto *bar = qobject_cast<FindBar *>(object))
        return new QAccessibleWidget(bar, QAccessible::ToolBar);
    return nullptr;
}

TabStripAccessible::TabStripAccessible(QWidget *strip)
    : QAccessibleWidget(strip, QAccessible::PageTabList)
{}

TabStripAccessible::~TabStripAccessible()
{
    // Registration gave the tab objects to QAccessible, so they are deleted through their ids, not
    // with delete.
    for (const QAccessible::Id id : std::as_const(m_tabs))
        QAccessible::deleteAccessibleInterface(id);
}

TPageControl *TabStripAccessible::pageControl() const
{
    return pageControlOf(widget());
}

int TabStripAccessible::childCount() const
{
    const TPageControl *control = pageControl();
    return control ? control->pageCount() : 0;
}

QAccessibleInterface *TabStripAccessible::child(int index) const
{
    const TPageControl *control = pageControl();
    // An index out of range gives a null page, and tab() turns that into a null interface.
    return control ? tab(control->page(index)) : nullptr;
}

int TabStripAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const TPageControl *control = pageControl();
    for (int i = 0; control && i < control->pageCount(); ++i) {
        // Looks only at tabs already made: a child that was never made cannot be the one asked
        // about, and the search should not create tabs. Id 0 means the page has none.
        const QAccessible::Id id = m_tabs.value(control->page(i));
        if (id && QAccessible::accessibleInterface(id) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface *TabStripAccessible::focusChild() const
{
    const TPageControl *control = pageControl();
    if (!control || !widget()->hasFocus())
        return nullptr;
    // With no pages left the active page is null, and so is the result.
    return tab(control->activePage());
}

// Returns the same object for a page on each call until forgetTab(), so clients can compare
// pointers and ids. The map is mutable because this const query fills it.
QAccessibleInterface *TabStripAccessible::tab(TTabSheet *page) const
{
    if (!page)
        return nullptr;
    if (QAccessibleInterface *known = existingTab(page))
        return known;
    auto *tab = new PageTabAccessible(widget(), page);
    m_tabs.insert(page, QAccessible::registerAccessibleInterface(tab));
    return tab;
}

QAccessibleInterface *TabStripAccessible::existingTab(const TTabSheet *page) const
{
    const QAccessible::Id id = m_tabs.value(page);
    return id ? QAccessible::accessibleInterface(id) : nullptr;
}

void TabStripAccessible::forgetTab(const TTabSheet *page)
{
    // The id leaves the map before the object is deleted, so a later lookup cannot find a dead
    // tab.
    if (const QAccessible::Id id = m_tabs.take(page))
        QAccessible::deleteAccessibleInterface(id);
}

TabStripReporter::TabStripReporter(QWidget *strip)
    : m_strip(strip)
{}

TabStripAccessible *TabStripReporter::accessible() const
{
    // The query may return null or an interface of another class; either ends up as null here, and
    // the callers then tell nothing.
    return dynamic_cast<TabStripAccessible *>(QAccessible::queryAccessibleInterface(m_strip));
}

namespace {
void tell(QAccessibleInterface *target, QAccessible::Event type)
{
    // Lets callers pass the result of a lookup directly, even when there is no tab for the page.
    if (!target)
        return;
    QAccessibleEvent event(target, type);
    QAccessible::updateAccessibility(&event);
}
} // namespace

// Tells removals first, then additions and renames, then the selection. Example: from A, B, C with
// B active to A, C with C active, B is told as destroyed if it had a tab. C is found at its old
// index 2, so its caption is compared with its own old one and no rename is told. Then C is told
// as selected; B gets no SelectionRemove, being gone.
void TabStripReporter::pagesChanged()
{
    const TPageControl *control = pageControlOf(m_strip);
    if (!control)
        return;
    QList<TTabSheet *> pages;
    QList<const TTabSheet *> known;
    QStringList captions;
    for (int i = 0; i < control->pageCount(); ++i) {
        pages.append(control->page(i));
        known.append(control->page(i));
        captions.append(control->page(i)->caption());
    }
    // The exchange stores the new snapshot and hands back the old one. Pages in the old one may be
    // gone already, so they are only compared or used as keys, not dereferenced.
    const QList<const TTabSheet *> before = std::exchange(m_pages, known);
    const QStringList captionsBefore = std::exchange(m_captions, captions);
    const TTabSheet *activeBefore = std::exchange(m_active, control->activePage());

    // Without a listener only the bookkeeping is kept, so nothing is told twice once one comes.
    TabStripAccessible *strip = QAccessible::isActive() ? accessible() : nullptr;
    if (!strip)
        return;

    for (const TTabSheet *page : before) {
        if (m_pages.contains(page))
            continue;
        // Told while the tab still answers; a tab nobody ever asked for is no one's concern.
        if (QAccessibleInterface *tab = strip->existingTab(page)) {
            tell(tab, QAccessible::ObjectDestroyed);
            strip->forgetTab(page);
        }
    }
    for (int i = 0; i < pages.size(); ++i) {
        const qsizetype was = before.indexOf(pages[i]);
        if (was < 0)
            tell(strip->tab(pages[i]), QAccessible::ObjectCreated);
        else if (captionsBefore.value(was) != captions[i])
            tell(strip->tab(pages[i]), QAccessible::NameChanged);
    }
    if (m_active != activeBefore) {
        if (activeBefore && m_pages.contains(activeBefore))
            tell(strip->existingTab(activeBefore), QAccessible::SelectionRemove);
        // Null after the last page has gone, in which case nothing is told.
        tell(strip->tab(control->activePage()), QAccessible::Selection);
        focusActiveTab();
    }
}

void TabStripReporter::focusActiveTab()
{
    // The active tab can change while the user types elsewhere; a focus event then would draw a
    // screen reader away from the real focus.
    if (!QAccessible::isActive() || !m_strip->hasFocus())
        return;
    if (TabStripAccessible *strip = accessible())
        tell(strip->focusChild(), QAccessible::Focus);
}
