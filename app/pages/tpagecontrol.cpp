#include "pages/tpagecontrol.h"

#include "pages/tabstripaccessible.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>

// Paints the tabs in rows, left to right, wrapping at the strip's width. Like a tab bar, it takes
// keyboard focus with Tab (not with a click) and then moves the active page with the arrow keys.
class TabStrip : public QWidget
{
    Q_OBJECT

public:
    explicit TabStrip(TPageControl *control)
        : QWidget(control)
        , m_control(control)
        , m_reporter(this)
    {
        setObjectName(QStringLiteral("PageControl1_tabs"));
        // What a screen reader says for the strip, before its role ("page tab list").
        setAccessibleName(QStringLiteral("页面标签"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setFocusPolicy(Qt::TabFocus);
        connect(control, &TPageControl::activePageChanged, this, [this] {
            m_reporter.pagesChanged();
            returnFocusLater();
        });
        // When the focused widget is hidden (a page's web view that closes or is replaced), Qt
        // gives focus to the next in the chain, which may be the strip. That is not the user
        // coming to it: the keyboard goes back into the active page once it can take it.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now != this)
                return;
            m_focusLent = old && !old->isVisible();
            returnFocusLater();
        });
    }

    void relayout()
    {
        m_rects.clear();
        const int width = qMax(1, this->width());
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        int rows = m_control->pageCount() ? 1 : 0;
        for (int i = 0; i < m_control->pageCount(); ++i) {
            const QSize size = tabSize(i);
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight;
                ++rows;
            }
            m_rects.append(QRect(QPoint(x, y), size));
            x += size.width();
            rowHeight = qMax(rowHeight, size.height());
        }
        m_rows = rows;
        const int height = m_rects.isEmpty() ? emptyHeight() : y + rowHeight;
        if (height != this->height())
            setFixedHeight(height);
        update();
        m_reporter.pagesChanged();
    }

    QRect rect(int index) const { return m_rects.value(index); }
    int rows() const { return m_rows; }
    int tabAt(const QPoint &pos) const
    {
        for (int i = 0; i < m_rects.size(); ++i) {
            if (m_rects[i].contains(pos))
                return i;
        }
        return -1;
    }

    QSize sizeHint() const override { return {0, height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }

    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        for (int i = 0; i < m_rects.size(); ++i) {
            if (i == m_control->activePageIndex())
                continue;
            QStyleOptionTab option = tabOption(i);
            painter.drawControl(QStyle::CE_TabBarTab, option);
        }
        // The active tab last, so it sits on top of its neighbours.
        if (m_control->activePageIndex() >= 0 && m_control->activePageIndex() < m_rects.size()) {
            QStyleOptionTab option = tabOption(m_control->activePageIndex());
            painter.drawControl(QStyle::CE_TabBarTab, option);
            // Where the keys act. Drawn here: some styles (Fusion) draw none on tabs.
            if (hasFocus() && !m_focusLent) {
                QStyleOptionFocusRect frame;
                frame.initFrom(this);
                // Only the keyboard gives the strip focus, but Qt knows it only from its own Tab
                // handling, not when the page hands Tab on; Fusion draws no frame without it.
                frame.state |= QStyle::State_KeyboardFocusChange;
                const int inset =
                        1 + style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
                frame.rect = option.rect.adjusted(inset, inset, -inset, -inset);
                frame.backgroundColor = palette().color(QPalette::Window);
                painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
            }
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint pos = event->position().toPoint();
        // Like a native tab control, only the left button selects a tab.
        if (event->button() == Qt::LeftButton) {
            const int index = tabAt(pos);
            if (index >= 0)
                m_control->setActivePageIndex(index);
        }
        emit m_control->mouseDown(event->button(), event->modifiers(), false, pos);
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        emit m_control->mouseDown(event->button(), event->modifiers(), true,
                                  event->position().toPoint());
    }

    void mouseMoveEvent(QMouseEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

    void keyPressEvent(QKeyEvent *event) override
    {
        // With a modifier the key belongs to the window's commands.
        if (event->modifiers() & ~Qt::KeypadModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        const int active = m_control->activePageIndex();
        int target = -1;
        switch (event->key()) {
        case Qt::Key_Left:
            target = active - 1;
            break;
        case Qt::Key_Right:
            target = active + 1;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = m_control->pageCount() - 1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
        // At either end the key stops there, as in a tab bar.
        if (target >= 0 && target < m_control->pageCount())
            m_control->setActivePageIndex(target);
    }

    void returnFocusLater()
    {
        if (!m_focusLent || !hasFocus())
            return;
        // Not inside the change that moved focus here.
        QMetaObject::invokeMethod(
                this,
                [this] {
                    TTabSheet *page = m_control->activePage();
                    if (!m_focusLent || !hasFocus() || !page)
                        return;
                    QWidget *target = page;
                    while (target->focusProxy())
                        target = target->focusProxy();
                    // A page whose view is gone (it is closing) waits for the next active page.
                    if (target->isVisible())
                        page->setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        update();
        // After Qt has told about the strip itself, so a screen reader ends on the tab.
        QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_focusLent)
                        m_reporter.focusActiveTab();
                },
                Qt::QueuedConnection);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    QStyleOptionTab tabOption(int index) const
    {
        QStyleOptionTab option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.text = m_control->page(index)->caption();
        option.rect = m_rects.value(index);
        option.row = 0;
        const bool first = index == 0 || m_rects[index].y() != m_rects[index - 1].y();
        const bool last =
                index == m_rects.size() - 1 || m_rects[index].y() != m_rects[index + 1].y();
        option.position = first && last ? QStyleOptionTab::OnlyOneTab
                : first                 ? QStyleOptionTab::Beginning
                : last                  ? QStyleOptionTab::End
                                        : QStyleOptionTab::Middle;
        // The focus frame is drawn apart (paintEvent), on the active tab only.
        option.state &=
                ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        if (index == m_control->activePageIndex())
            option.state |= QStyle::State_Selected;
        if (underMouse() && option.rect.contains(mapFromGlobal(QCursor::pos())))
            option.state |= QStyle::State_MouseOver;
        return option;
    }

    QSize tabSize(int index) const
    {
        QStyleOptionTab option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.text = m_control->page(index)->caption();
        const QFontMetrics metrics = fontMetrics();
        const int hspace = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
        const int vspace = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
        const QSize content(metrics.horizontalAdvance(option.text) + hspace,
                            metrics.height() + vspace);
        return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, this);
    }

    int emptyHeight() const { return fontMetrics().height() + 8; }

    TPageControl *m_control;
    QList<QRect> m_rects;
    int m_rows = 0;
    TabStripReporter m_reporter;
    // Focus came to the strip only because the focused widget went away.
    bool m_focusLent = false;
};

TTabSheet::TTabSheet(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TTabSheet::~TTabSheet()
{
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
    page->m_pageControl = nullptr;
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
    if (index < m_active) {
        --m_active;
    } else if (index == m_active) {
        // The right-hand neighbour takes its place; after the last page, the first one.
        m_active = -1;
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

#include "tpagecontrol.moc"
