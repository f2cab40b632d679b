#pragma once

#include "tpagecontrol.h"
#include "twebbrowser.h"

#include <QObject>
#include <QPointer>

#include <functional>

class BrowserApplication;
class BrowserProfile;
class QAuthenticator;
class QUrl;
class TPageControl;
class TTabSheet;
class TWebBrowser;

// The browser pages of the page control: the main page and the new-window pages. The one place
// that knows which page is active, which is the main page and how a page closes. It passes on the
// events of every page's browser, naming the browser, and the command state of the active one
// only.
class BrowserPages : public QObject
{
    Q_OBJECT

public:
    BrowserPages(TPageControl *pageControl, BrowserProfile *profile, QObject *parent = nullptr);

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

    // Replaces the main page with a new one at the address, first in the row and active.
    void openMainPage(const QString &address);
    // Takes in a window the content asked for as a new page at the end of the row, active; returns
    // what the request is handed.
    BrowserApplication *openNewWindowPage();
    // Closes a new-window page with its browser; the page control activates the next one. The
    // main page never closes. False when nothing closed.
    bool closePage(TTabSheet *page);
    // The user closes a new-window page: the page is asked first and closes only if it may go.
    void requestClose(TTabSheet *page);
    // The window is about to close: every page is asked, the new-window pages in tab order and the
    // main page last; each that may go closes. done(true) once all have agreed, done(false) as
    // soon as one stays, with the pages not yet asked as they were.
    void requestCloseAll(std::function<void(bool agreed)> done);

    // How long a page that does not answer (a script stuck in its leave-page handler, a hung
    // renderer) holds up a close before it is taken as agreeing.
    static constexpr int AnswerTimeoutMs = 4000;

signals:
    void activeBrowserChanged(TWebBrowser *browser);
    // Back and Forward of the active page's browser.
    void commandStateChange(int command, bool enable);

    // Every page's browser.
    void newWindow(TWebBrowser *browser, BrowserApplication **ppDisp, bool *cancel);
    void beforeNavigate(TWebBrowser *browser);
    void downloadBegin(TWebBrowser *browser);
    void downloadComplete(TWebBrowser *browser);
    void printRequested(TWebBrowser *browser);
    void authenticationRequired(TWebBrowser *browser, const QUrl &url,
                                QAuthenticator *authenticator, const QString &proxyHost);
    void scriptAlert(TWebBrowser *browser, const QString &message);
    void scriptConfirm(TWebBrowser *browser, const QString &message, bool *accepted);
    void scriptPrompt(TWebBrowser *browser, const QString &message, const QString &defaultText,
                      QString *result, bool *accepted);
    void leavePage(TWebBrowser *browser, bool *leave);
    void chooseFiles(TWebBrowser *browser, bool multiple, const QStringList &mimeTypes,
                     QStringList *files);
    void fullScreenRequested(TWebBrowser *browser, bool on, bool *accept);
    void permissionRequested(TWebBrowser *browser, const QUrl &origin,
                             TWebBrowser::Feature feature);
    void permissionRequestCanceled(TWebBrowser *browser, const QUrl &origin,
                                   TWebBrowser::Feature feature);
    void networkLoadFailed(TWebBrowser *browser, const QUrl &url);

private:
    // Asks a page whether it may go; answer gets the reply (true after the time-out).
    void askToClose(TTabSheet *page, std::function<void(bool mayGo)> answer);
    void askNextToClose(QList<QPointer<TTabSheet>> queue, std::function<void(bool)> done);
    void windowClosing(TWebBrowser *browser);
    void leavePageAsked(TWebBrowser *browser, bool *leave);
    TWebBrowser *createBrowserIn(TTabSheet *page);
    void connectBrowser(TWebBrowser *browser);

    TPageControl *m_pageControl;
    BrowserProfile *m_profile;
    // The main page and its browser, and how many new-window pages were ever opened.
    QPointer<TWebBrowser> webbrowser1;
    QPointer<TTabSheet> newtabsheet;
    qint32 sheeti = 0;
};
