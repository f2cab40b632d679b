#include "window/windowinput.h"

#include "pages/browserpages.h"
#include "pages/findbar.h"
#include "pages/tpagecontrol.h"
#include "printing/pageprinter.h"
#include "twebbrowser.h"
#include "window/fullscreen.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

UserAction actionOf(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return UserAction::Modifier;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        return UserAction::Activation;
    default:
        return UserAction::Typing;
    }
}

} // namespace

WindowInput::WindowInput(QWidget *window, Parts parts)
    : QObject(window)
    , m_window(window)
    , m_parts(parts)
{
    // What the pages would show as their own context menu is the program's.
    m_parts.pages->watchPages(this, [this](BrowserPage *page) {
        connect(page->browser(), &TWebBrowser::ContextMenuRequested, this,
                &WindowInput::showMenu);
    });
}

bool WindowInput::isInside(const QObject *receiver) const
{
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    return widget && widget->window() == m_window;
}

void WindowInput::showMenu(const QPoint &globalPos)
{
    if (!m_parts.menu->isVisible())
        m_parts.menu->popup(globalPos);
}

bool WindowInput::filter(QObject *receiver, QEvent *event)
{
    // Mouse input to web content arrives at a child the engine replaces at times: whether it is
    // inside the window is asked of each event.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!isInside(receiver))
            return false;
        emit acted(UserAction::Click);
        if (static_cast<QMouseEvent *>(event)->button() != Qt::RightButton)
            return false;
        showMenu(QCursor::pos());
        return true;
    case QEvent::ContextMenu: {
        // What Qt or the web content make of a right press, or the menu key: our menu only.
        if (!isInside(receiver))
            return false;
        const auto *request = static_cast<QContextMenuEvent *>(event);
        showMenu(request->reason() == QContextMenuEvent::Mouse ? QCursor::pos()
                                                               : request->globalPos());
        return true;
    }
    case QEvent::KeyPress: {
        // The window's keys come first, wherever the focus is in it; the page never sees a key
        // that ran one.
        if (!isInside(receiver))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        emit acted(actionOf(key));
        return keyPressed(key, static_cast<QWidget *>(receiver));
    }
    case QEvent::InputMethod:
        // Chinese is typed through an input method: its keys never arrive here as key presses.
        if (isInside(receiver))
            emit acted(UserAction::Typing);
        return false;
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
        if (isInside(receiver))
            emit acted(UserAction::Pick);
        return false;
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (!isInside(receiver) || wheel->modifiers() != Qt::ControlModifier
            || wheel->angleDelta().y() == 0)
            return false;
        if (TWebBrowser *browser = m_parts.pages->activeBrowser())
            browser->zoom(wheel->angleDelta().y() > 0 ? 1 : -1);
        return true;
    }
    default:
        return false;
    }
}

bool WindowInput::keyPressed(const QKeyEvent *key, QWidget *focus)
{
    // A page's fullscreen and the find bar have their own keys.
    if (m_parts.fullScreen->keyPressed(key)
        || FindBar::keyPressed(m_parts.pages->activePage(), key, focus))
        return true;
    const keyboard::Command command = keyboard::commandFor(key);
    // Held down, a key that closes, navigates or prints does it once.
    if (key->isAutoRepeat() && keyboard::actsOnce(command))
        return true;
    return run(command, focus);
}

bool WindowInput::run(keyboard::Command command, QWidget *focus)
{
    using keyboard::Command;
    BrowserPages *pages = m_parts.pages;
    TWebBrowser *browser = pages->activeBrowser();
    switch (command) {
    case Command::None:
        return false;
    case Command::Reload:
        if (browser)
            browser->reload();
        return true;
    case Command::ReloadBypassingCache:
        if (browser)
            browser->reloadBypassingCache();
        return true;
    case Command::Stop:
        // Esc is the page's own unless there is a load to stop.
        if (!browser || !browser->Busy())
            return false;
        browser->stop();
        return true;
    // As the buttons: nothing while they are disabled, their error path when the page refuses.
    case Command::Back:
    case Command::Forward:
        if (QAction *step = command == Command::Back ? m_parts.back : m_parts.forward;
            step->isEnabled())
            step->trigger();
        return true;
    case Command::Print:
        if (BrowserPage *page = pages->activePage())
            m_parts.printer->printLater(page);
        return true;
    case Command::ZoomIn:
    case Command::ZoomOut:
    case Command::ResetZoom:
        if (browser)
            browser->zoom(command == Command::ZoomIn ? 1 : command == Command::ZoomOut ? -1 : 0);
        return true;
    case Command::NextPage:
        pages->pageControl()->activateNext();
        return true;
    case Command::PreviousPage:
        pages->pageControl()->activatePrevious();
        return true;
    case Command::ClosePage:
        // Under the double-click's rules: the main page stays, a page with input is asked.
        pages->requestClose(pages->activePage());
        return true;
    case Command::ShowMenu:
        showMenu(focus->mapToGlobal(QPoint(focus->width() / 4, focus->height() / 4)));
        return true;
    }
    return false;
}
