#include "pages/tabstrip.h"

#include "pages/tpagecontrol.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

TabStrip::TabStrip(TPageControl *control)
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

void TabStrip::relayout()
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

int TabStrip::tabAt(const QPoint &pos) const
{
    for (int i = 0; i < m_rects.size(); ++i) {
        if (m_rects[i].contains(pos))
            return i;
    }
    return -1;
}

void TabStrip::paintEvent(QPaintEvent *)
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

void TabStrip::mousePressEvent(QMouseEvent *event)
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

void TabStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit m_control->mouseDown(event->button(), event->modifiers(), true,
                              event->position().toPoint());
}

void TabStrip::keyPressEvent(QKeyEvent *event)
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

void TabStrip::returnFocusLater()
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

void TabStrip::focusInEvent(QFocusEvent *event)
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

void TabStrip::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

QStyleOptionTab TabStrip::tabOption(int index) const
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

QSize TabStrip::tabSize(int index) const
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
