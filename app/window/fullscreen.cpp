/*
 * Puts one page over the whole screen and later brings the window back. A page's request reaches
 * enter, which saves window state, geometry, chrome visibility and frame looks before changing
 * them; restoreWindow puts them back from the same saved values. Endings that must tell the page
 * go through leave, while those the page caused, or can no longer hear of, call restoreWindow
 * directly. m_active guards both, so a second ending does nothing.
 */
#include "window/fullscreen.h"

#include "pages/browserpages.h"
#include "twebbrowser.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

FullScreen::FullScreen(QWidget *window, BrowserPages *pages, QList<QWidget *> chrome,
                       QList<QFrame *> frames)
    : QObject(window)
    , m_window(window)
    , m_pages(pages)
    , m_notice(new QLabel(u"按 Esc 键退出全屏"_s, window))
    , m_noticeTimer(new QTimer(this))
{
    // Held as QPointers: a part destroyed meanwhile reads as null, which the loops in enter and
    // restoreWindow check for.
    for (QWidget *part : chrome)
        m_chrome.append(part);
    for (QFrame *frame : frames)
        m_frames.append(frame);
    m_notice->setObjectName(u"fullScreenNotice"_s);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setStyleSheet(u"QLabel { background: rgba(0, 0, 0, 180); color: white;"
                            u" border-radius: 6px; padding: 10px 18px; font-size: 16px; }"_s);
    m_notice->hide();
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(NoticeMs);
    connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);

    pages->watchPages(this, [this](BrowserPage *page) { connectPage(page); });
    // Another page comes to the front: the fullscreen one is no longer what the user sees.
    connect(pages, &BrowserPages::activePageChanged, this, [this](BrowserPage *page) {
        // A null page counts as a switch too, so fullscreen also ends when no page is in front.
        if (m_active && (!page || page->browser() != m_browser))
            leave();
    });
    // Closing the page ends it too, with nothing left to tell.
    connect(pages, &BrowserPages::pageClosed, this, [this](BrowserPage *page) {
        if (m_active && page->browser() == m_browser)
            restoreWindow();
    });
}

void FullScreen::connectPage(BrowserPage *page)
{
    TWebBrowser *browser = page->browser();
    connect(browser, &TWebBrowser::FullScreenRequested, this,
            [this, browser](bool on, bool *accept) {
                // The answer goes back through accept: a request from a page that is not the
                // active one gets false and the window stays as it is.
                if (on) {
                    *accept = enter(browser);
                    return;
                }
                // The page ended it (its own exit, or ours told it).
                if (browser == m_browser)
                    restoreWindow();
                *accept = true;
            });
    // A page without a renderer has nothing left to show over the screen, nor to be told.
    connect(browser, &TWebBrowser::RendererTerminated, this, [this, browser] {
        if (browser == m_browser)
            restoreWindow();
    });
}

FullScreen::~FullScreen() = default;

bool FullScreen::enter(TWebBrowser *browser)
{
    // Only the page the user sees; another page's element takes over from the first.
    if (browser != m_pages->activeBrowser())
        return false;
    // A takeover leaves first, so that what is saved below is the normal window and not the
    // fullscreen one with its chrome already hidden. A repeated request from the same page keeps
    // the first saved values.
    if (m_active) {
        if (browser != m_browser)
            leave();
        else
            return true;
    }
    m_active = true;
    m_browser = browser;

    // Whether the window is active belongs to the moment, so it is not saved. A maximized window
    // saves WindowMaximized, goes to maximized plus fullscreen, and returns to WindowMaximized.
    m_windowState = m_window->windowState() & ~Qt::WindowActive;
    m_geometry = m_window->geometry();
    m_chromeHidden.clear();
    for (const QPointer<QWidget> &part : std::as_const(m_chrome)) {
        // One entry for each part, even a destroyed one, keeps the indexes in step with m_chrome.
        // Parts hidden beforehand are marked so that restoreWindow does not show them.
        m_chromeHidden.append(!part || part->isHidden());
        if (part)
            part->hide();
    }
    m_frameStyles.clear();
    m_frameMargins.clear();
    for (const QPointer<QFrame> &frame : std::as_const(m_frames)) {
        QLayout *layout = frame ? frame->layout() : nullptr;
        // Placeholders for a missing frame or layout keep both lists in step with m_frames.
        m_frameStyles.append(frame ? frame->frameStyle() : 0);
        m_frameMargins.append(layout ? layout->contentsMargins() : QMargins());
        if (frame)
            frame->setFrameStyle(QFrame::NoFrame);
        if (layout)
            layout->setContentsMargins(0, 0, 0, 0);
    }
    m_window->setWindowState(m_windowState | Qt::WindowFullScreen);

    m_notice->adjustSize();
    m_notice->move((m_window->width() - m_notice->width()) / 2, 40);
    m_notice->show();
    m_notice->raise();
    m_noticeTimer->start();
    browser->setFocus();
    emit activeChanged(true);
    return true;
}

bool FullScreen::leave()
{
    if (!m_active)
        return false;
    // Copied first because restoreWindow clears m_browser; the QPointer turns null if the browser
    // is destroyed during the restore.
    const QPointer<TWebBrowser> browser = m_browser;
    restoreWindow();
    if (browser)
        browser->exitFullScreen();
    return true;
}

void FullScreen::restoreWindow()
{
    if (!m_active)
        return;
    // Cleared before anything else: when exitFullScreen makes the page report its exit, the
    // browser no longer matches m_browser and the window is not restored twice.
    m_active = false;
    m_browser = nullptr;
    m_noticeTimer->stop();
    m_notice->hide();

    for (int i = 0; i < m_chrome.size(); ++i) {
        if (m_chrome[i] && !m_chromeHidden.value(i))
            m_chrome[i]->show();
    }
    for (int i = 0; i < m_frames.size(); ++i) {
        if (!m_frames[i])
            continue;
        m_frames[i]->setFrameStyle(m_frameStyles.value(i));
        if (QLayout *layout = m_frames[i]->layout())
            layout->setContentsMargins(m_frameMargins.value(i));
    }
    m_window->setWindowState(m_windowState);
    // Only a plain window gets its rectangle back; for a maximized, fullscreen or minimized one
    // the state decides the size.
    if (!(m_windowState & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        m_window->setGeometry(m_geometry);
    emit activeChanged(false);
}

bool FullScreen::keyPressed(const QKeyEvent *key)
{
    // The keypad flag is ignored, but any real modifier disqualifies the key: Shift+Esc returns
    // false and stays free for other uses.
    const bool leaves = (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F11)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return leaves && leave();
}

Prompts FullScreen::leavingFirst(Prompts prompts, std::function<FullScreen *()> fullScreen)
{
    return prompts.withBefore([fullScreen] {
        if (FullScreen *active = fullScreen())
            active->leave();
    });
}
