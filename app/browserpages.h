#pragma once

#include "pagelife.h"
#include "prompts.h"
#include "tpagecontrol.h"
#include "twebbrowser.h"

#include <QObject>
#include <QPointer>

#include <functional>

class EnginePage;
class BrowserProfile;
class QAuthenticator;
class QUrl;
class TPageControl;
class TTabSheet;
class TWebBrowser;

// The browser pages of the page control: the main page and the new-window pages. The one place
// that owns a page's life: which page is active, which is the main page, how a page, the window
// or the session closes, and the page's own questions to the user. It passes on the events of
// every page's browser, naming the browser, and the command state of the active one only.
class BrowserPages : public QObject
{
    Q_OBJECT

public:
    BrowserPages(TPageControl *pageControl, BrowserProfile *profile, Prompts prompts,
                 QObject *parent = nullptr);

    TPageControl *pageControl() const { return m_pageControl; }
    TTabSheet *mainPage() const { return newtabsheet; }
    TWebBrowser *mainBrowser() const { return webbrowser1; }
    // How many new-window pages were ever opened.
    qint32 newWindowCount() const { return sheeti; }

    TTabSheet *activePage() const;
    // The browser of the active page, or null when there is none.
    TWebBrowser *activeBrowser() const;
    static TWebBrowser *browserOf(const TTabSheet *page);
    static TTabSheet *pageOf(const TWebBrowser *browser);
    bool isMainPage(const TTabSheet *page) const;

    // Keeps the page from being deleted while something waits on it (see PageLife).
    static PageHold hold(TWebBrowser *browser) { return PageHold(browser); }

    // Replaces the main page with a new one at the address, first in the row and active.
    void openMainPage(const QString &address);
    // Takes in a window the content asked for as a new page at the end of the row, active; returns
    // what the request is handed.
    EnginePage *openNewWindowPage();
    // Closes a new-window page with its browser; the page control activates the next one. The
    // main page never closes. False when nothing closed.
    bool closePage(TTabSheet *page);
    // The user closes a new-window page: the page is asked first and closes only if it may go.
    void requestClose(TTabSheet *page);

    // The window is about to close: every page is asked, the new-window pages in tab order and
    // the main page last, each that asks brought to the front. Nothing closes: done(true) once
    // all have agreed, done(false) as soon as one stays, with every page as it was. Asked again
    // while it runs, the new request joins it.
    void requestCloseAll(std::function<void(bool agreed)> done);
    // The same, waiting for the answer. True at once when the session's end already agreed;
    // false when the program quits meanwhile.
    bool agreeToCloseAll();
    // The session is ending. With mayAsk the pages are asked (joining a close that is asking
    // already) and the answer is kept for the close that follows, which then asks nothing;
    // without, nothing is asked and the close that follows asks nothing either. True when the
    // session may end.
    bool endSession(bool mayAsk);
    // The user is back at the window (the logout did not happen): closing asks again.
    void forgetSessionEnd() { m_sessionAgreed = false; }
    // The window goes with its pages: what waits on them ends, their dialogs as cancelled.
    void windowClosed();

    // How long a page that does not answer (a script stuck in its leave-page handler, a hung
    // renderer) holds up a close before it is taken as agreeing.
    static constexpr int AnswerTimeoutMs = PageLife::AnswerTimeoutMs;

signals:
    void activeBrowserChanged(TWebBrowser *browser);
    // Back and Forward of the active page's browser.
    void commandStateChange(int command, bool enable);

    // Every page's browser.
    void newWindow(TWebBrowser *browser, EnginePage **ppDisp, bool *cancel);
    void beforeNavigate(TWebBrowser *browser);
    void downloadBegin(TWebBrowser *browser);
    void downloadComplete(TWebBrowser *browser);
    void printRequested(TWebBrowser *browser);
    // The content asks for a context menu at this place of the screen.
    void contextMenuRequested(const QPoint &globalPos);
    void fullScreenRequested(TWebBrowser *browser, bool on, bool *accept);
    void permissionRequested(TWebBrowser *browser, const QUrl &origin,
                             TWebBrowser::Feature feature);
    void permissionRequestCanceled(TWebBrowser *browser, const QUrl &origin,
                                   TWebBrowser::Feature feature);
    void networkLoadFailed(TWebBrowser *browser, const QUrl &url);

private:
    // Asks a page whether it may go; answer gets the reply (true after the time-out).
    void askToClose(TTabSheet *page, std::function<void(bool mayGo)> answer);
    void askNextToClose(QList<QPointer<TTabSheet>> queue);
    void closeAllAnswered(bool agreed);
    void windowClosing(TWebBrowser *browser);
    bool askLeavePage(TWebBrowser *browser);
    void signIn(TWebBrowser *browser, const QUrl &url, QAuthenticator *authenticator,
                const QString &proxyHost);
    TWebBrowser *createBrowserIn(TTabSheet *page);
    void connectBrowser(TWebBrowser *browser);
    // Runs a page's question to the user with the page held; the page may go meanwhile.
    template<typename Ask>
    void askAbout(TWebBrowser *browser, Ask &&ask);

    TPageControl *m_pageControl;
    BrowserProfile *m_profile;
    Prompts m_prompts;
    // The main page and its browser, and how many new-window pages were ever opened.
    QPointer<TWebBrowser> webbrowser1;
    QPointer<TTabSheet> newtabsheet;
    qint32 sheeti = 0;
    // Who waits for the window's close that is asking now.
    QList<std::function<void(bool)>> m_closeAllListeners;
    // The page in front when that close began, in front again if the user stays.
    QPointer<TTabSheet> m_activeBeforeCloseAll;
    bool m_sessionAgreed = false;
};
