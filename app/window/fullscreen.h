#pragma once

#include "prompts/prompts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class BrowserPages;
class BrowserPage;
class QFrame;
class QKeyEvent;
class QLabel;
class QTimer;
class QWidget;
class TWebBrowser;

// A page shown over the whole screen at its own request (a video's fullscreen button): the
// window goes fullscreen with its chrome hidden, and comes back exactly as it was when the page,
// Esc or F11, a page switch, the page closing or a dialog of the program ends it.
class FullScreen : public QObject
{
    Q_OBJECT

public:
    // chrome: the window's parts hidden meanwhile; frames: the frames around the page, drawn
    // flat meanwhile.
    FullScreen(QWidget *window, BrowserPages *pages, QList<QWidget *> chrome,
               QList<QFrame *> frames);
    ~FullScreen() override;

    bool isActive() const { return m_active; }
    // The page that is fullscreen, or null.
    TWebBrowser *browser() const { return m_browser; }
    // The short notice that Esc leaves it.
    QLabel *notice() const { return m_notice; }
    static constexpr int NoticeMs = 4000;

    // Ends a page's fullscreen: the window comes back and the page is told. False when none was.
    bool leave();
    // Esc and F11 leave it; false when the key is not for it (nothing is fullscreen).
    bool keyPressed(const QKeyEvent *key);

    // The prompts, each leaving fullscreen before it asks: a dialog is never hidden behind a page.
    // fullScreen is asked at the time of the question, so it may still be null when this is made.
    static Prompts leavingFirst(Prompts prompts, std::function<FullScreen *()> fullScreen);

signals:
    void activeChanged(bool active);

private:
    void connectPage(BrowserPage *page);
    bool enter(TWebBrowser *browser);
    void restoreWindow();

    QWidget *m_window;
    BrowserPages *m_pages;
    QList<QPointer<QWidget>> m_chrome;
    QList<QPointer<QFrame>> m_frames;
    QLabel *m_notice;
    QTimer *m_noticeTimer;

    bool m_active = false;
    QPointer<TWebBrowser> m_browser;
    // How the window was before.
    Qt::WindowStates m_windowState;
    QRect m_geometry;
    QList<bool> m_chromeHidden;
    QList<int> m_frameStyles;
    QList<QMargins> m_frameMargins;
};
