/*
 * Keeps a list of pages in tab order and an active index, -1 when there are none, and makes the
 * stack and the tab strip follow them. A change goes to the list and the stack first, then to the
 * active index, then to the strip's layout. So when a change of pages also changes the active one,
 * activePageChanged comes before pagesChanged and before the strip is laid out again. Each page
 * points back to its control, to report a new caption or its own deletion.
 */
#include "pages/tpagecontrol.h"

#include "pages/tabstrip.h"

#include <QStackedWidget>
#include <QVBoxLayout>

TTabSheet::TTabSheet(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TTabSheet::~TTabSheet()
{
    // Runs in the page's own destructor, while its QWidget part is still whole, so the stack can
    // still remove it.
    if (m_pageControl)
        m_pageControl->pageRemoved(this);
}

void TTabSheet::setCaption(const QString &caption)
{
    m_caption = caption;
    if (m_pageControl)
        m_pageControl->captionChanged();
}

void TTabSheet::insertControl(QWidget *control)
{
    control->setParent(this);
    layout()->addWidget(control);
    // The keyboard follows the active page into its control, not onto the page itself, where
    // it would reach nothing and a screen reader would have nothing to say.
    setFocusProxy(control);
}

TPageControl::TPageControl(QWidget *parent)
    : QWidget(parent)
    , m_strip(new TabStrip(this))
    , m_stack(new QStackedWidget(this))
{
    m_stack->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_strip);
    layout->addWidget(m_stack, 1);
    m_strip->relayout();
}

TPageControl::~TPageControl()
{
    // Pages still open go with the control; they need not report back while it dies.
    for (TTabSheet *page : std::as_const(m_pages))
        page->m_pageControl = nullptr;
}

void TPageControl::addPage(TTabSheet *page)
{
    page->m_pageControl = this;
    m_pages.append(page);
    m_stack->addWidget(page);
    // The first page becomes active by itself. It must already be in the list and the stack: the
    // index is checked against the list, and the stack can show only a widget it holds.
    if (m_active < 0)
        setActivePageIndex(0);
    m_strip->relayout();
    emit pagesChanged();
}

void TPageControl::removePage(TTabSheet *page)
{
    if (page->m_pageControl != this)
        return;
    pageRemoved(page);
    // Cleared so that deleting the page later does not report to a control it has left.
    page->m_pageControl = nullptr;
    // The stack remains the page's parent after removeWidget(), so the page is hidden explicitly.
    page->hide();
}

int TPageControl::indexOf(const TTabSheet *page) const
{
    return int(m_pages.indexOf(const_cast<TTabSheet *>(page)));
}

void TPageControl::setActivePage(TTabSheet *page)
{
    setActivePageIndex(indexOf(page));
}

void TPageControl::setActivePageIndex(int index)
{
    // Also takes the -1 that indexOf() gives for a page not in this control. Setting the active
    // index again emits nothing.
    if (index < 0 || index >= pageCount() || index == m_active)
        return;
    m_active = index;
    m_stack->setCurrentWidget(m_pages[index]);
    m_strip->update();
    emit activePageChanged(m_pages[index]);
}

void TPageControl::activateNext()
{
    if (pageCount() > 0)
        setActivePageIndex((m_active + 1) % pageCount());
}

void TPageControl::activatePrevious()
{
    // Adding the count first keeps the remainder from going negative: with 3 pages and the first
    // active, (0 + 3 - 1) % 3 gives 2, the last.
    if (pageCount() > 0)
        setActivePageIndex((m_active + pageCount() - 1) % pageCount());
}

QWidget *TPageControl::tabStrip() const
{
    return m_strip;
}

QRect TPageControl::tabRect(int index) const
{
    return m_strip->rect(index);
}

int TPageControl::tabAt(const QPoint &pos) const
{
    return m_strip->tabAt(pos);
}

int TPageControl::rowCount() const
{
    return m_strip->rows();
}

void TPageControl::pageRemoved(TTabSheet *page)
{
    const int index = indexOf(page);
    if (index < 0)
        return;
    m_pages.removeAt(index);
    m_stack->removeWidget(page);
    // A page left of the active one shifts it: with index 2 active, removing index 0 makes it 1.
    // The same page stays active, so activePageChanged is not emitted.
    if (index < m_active) {
        --m_active;
    } else if (index == m_active) {
        // The right-hand neighbour takes its place; after the last page, the first one.
        m_active = -1;
        // The -1 set above keeps setActivePageIndex() from taking an equal index for no change. Of
        // 3 pages, removing active index 1 activates the new index 1; removing active index 2
        // activates 0. After the only page, -1 stays and just pagesChanged is emitted.
        if (!m_pages.isEmpty())
            setActivePageIndex(index < pageCount() ? index : 0);
    }
    m_strip->relayout();
    emit pagesChanged();
}

void TPageControl::captionChanged()
{
    m_strip->relayout();
}

