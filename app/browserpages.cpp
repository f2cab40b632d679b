/*
 * Opens browser tabs in a page control, wires their signals in connectBrowser, and closes single
 * tabs or asks them all before the window goes. When the user closes a tab, askToClose hands the
 * question to PageLife with a callback, the page's own leave question may come back through
 * askLeavePage, and closePage removes the tab only after a yes. Closing all chains the same
 * question from page to page in askNextToClose and removes nothing; closeAllAnswered gives one
 * answer to all who wait. Answers can come late, so the callbacks hold QPointers and test them.
 */
#include "browserpages.h"

#include "tpagecontrol.h"
#include "twebbrowser.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Marks the main page by object name. New windows get the same name with a number, such as
// jasfirst1, so isMainPage has to compare the whole name.
const QString MainPageName = u"jasfirst"_s;

} // namespace

BrowserPages::BrowserPages(TPageControl *pageControl, BrowserProfile *profile, Prompts prompts,
                           QObject *parent)
    : QObject(parent)
    , m_pageControl(pageControl)
    , m_profile(profile)
    , m_prompts(std::move(prompts))
{
    // The signal carries null when the active page has no browser.
    connect(m_pageControl, &TPageControl::activePageChanged, this,
            [this] { emit activeBrowserChanged(activeBrowser()); });
}

TTabSheet *BrowserPages::activePage() const
{
    return m_pageControl->activePage();
}

TWebBrowser *BrowserPages::activeBrowser() const
{
    return browserOf(activePage());
}

TWebBrowser *BrowserPages::browserOf(const TTabSheet *page)
{
    // A page's browser is its first control.
    return page ? page->firstControl<TWebBrowser>() : nullptr;
}

// Works only while the tab sheet is the browser's direct parent widget; with another parent the
// cast gives null.
TTabSheet *BrowserPages::pageOf(const TWebBrowser *browser)
{
    return browser ? qobject_cast<TTabSheet *>(browser->parentWidget()) : nullptr;
}

bool BrowserPages::isMainPage(const TTabSheet *page) const
{
    return page && page->objectName() == MainPageName;
}

// The browser has to go in before any other control, because browserOf takes the first one.
TWebBrowser *BrowserPages::createBrowserIn(TTabSheet *page)
{
    auto *browser = new TWebBrowser(m_profile);
    page->insertControl(browser);
    return browser;
}

void BrowserPages::openMainPage(const QString &address)
{
    m_pageControl->setEnabled(true);
    // Both members are QPointers: null on the first call, which delete accepts, and cleared by
    // themselves once their objects are gone.
    delete webbrowser1;
    delete newtabsheet;

    newtabsheet = new TTabSheet;
    m_pageControl->addPage(newtabsheet);
    newtabsheet->setObjectName(MainPageName);
    webbrowser1 = createBrowserIn(newtabsheet);
    m_pageControl->setActivePage(newtabsheet);
    // Connected before Navigate, so that no signal of the first load is missed.
    connectBrowser(webbrowser1);
    webbrowser1->Navigate(address);
    newtabsheet->setCaption(u"主界面"_s);
}

// Loads no address itself: the caller gets the new browser's EnginePage to hand to the request.
EnginePage *BrowserPages::openNewWindowPage()
{
    // Only ever counts up, so a name is not used again: after jasfirst1 closes, the next page is
    // jasfirst2.
    ++sheeti;
    auto *page = new TTabSheet;
    m_pageControl->addPage(page);
    TWebBrowser *browser = createBrowserIn(page);
    m_pageControl->setActivePage(page);
    page->setObjectName(MainPageName + QString::number(sheeti));
    page->setCaption(u"双击关闭"_s);
    connectBrowser(browser);
    return browser->Application();
}

bool BrowserPages::closePage(TTabSheet *page)
{
    // The indexOf test turns a second close into a no-op: a removed page can live on for a while,
    // but it is no longer in the row.
    if (!page || isMainPage(page) || m_pageControl->indexOf(page) < 0)
        return false;
    TWebBrowser *browser = browserOf(page);
    m_pageControl->removePage(page);
    if (!browser) {
        // Without a browser there is no PageLife to end the page, so it is freed here, once
        // control is back in the event loop.
        page->deleteLater();
        return true;
    }
    // Nothing of a page on its way out reaches the window any more; what waits on it ends first.
    browser->disconnect(this);
    PageLife::of(browser)->close();
    return true;
}

void BrowserPages::requestClose(TTabSheet *page)
{
    if (!page || isMainPage(page))
        return;
    // The answer may come after this object or the page has gone, hence the QPointers. closePage
    // checks again that the page is still in the row.
    askToClose(page, [self = QPointer(this), page = QPointer(page)](bool mayGo) {
        if (mayGo && self && page)
            self->closePage(page);
    });
}

void BrowserPages::requestCloseAll(std::function<void(bool agreed)> done)
{
    // The list doubles as the sign that a round is running: it is filled here and emptied only in
    // closeAllAnswered.
    m_closeAllListeners.append(std::move(done));
    // Asking already: this one hears the same answer.
    if (m_closeAllListeners.size() > 1)
        return;
    // Noted before the first question, since askLeavePage brings each asking page to the front.
    m_activeBeforeCloseAll = activePage();
    // The main page is skipped in the loop and added at the end: tabs main, A, B are asked as A,
    // B, main.
    QList<QPointer<TTabSheet>> queue;
    for (int i = 0; i < m_pageControl->pageCount(); ++i) {
        if (!isMainPage(m_pageControl->page(i)))
            queue.append(m_pageControl->page(i));
    }
    if (newtabsheet)
        queue.append(newtabsheet);
    askNextToClose(queue);
}

// Asks one page and passes the rest of the queue on in the callback, so the round ends at the
// first refusal or when the queue is empty. Pages opened after the queue was built are not asked.
void BrowserPages::askNextToClose(QList<QPointer<TTabSheet>> queue)
{
    // Pages that went meanwhile have nothing left to say.
    while (!queue.isEmpty()
           && (!queue.first() || m_pageControl->indexOf(queue.first()) < 0
               || !browserOf(queue.first())))
        queue.removeFirst();
    if (queue.isEmpty()) {
        closeAllAnswered(true);
        return;
    }
    TTabSheet *page = queue.takeFirst();
    // A page that agrees stays as it is until every page has agreed.
    askToClose(page, [self = QPointer(this), queue](bool mayGo) {
        if (!self)
            return;
        if (mayGo)
            self->askNextToClose(queue);
        else
            self->closeAllAnswered(false);
    });
}

void BrowserPages::closeAllAnswered(bool agreed)
{
    // Only a refusal brings the earlier page back; its QPointer is null if that page has gone.
    if (!agreed && m_activeBeforeCloseAll)
        m_pageControl->setActivePage(m_activeBeforeCloseAll);
    // Taken out before the calls, so a listener that asks to close again starts a new round
    // instead of growing the list being walked.
    const auto listeners = std::move(m_closeAllListeners);
    // A moved-from list has no promised content, and requestCloseAll relies on its size.
    m_closeAllListeners.clear();
    for (const auto &listener : listeners)
        listener(agreed);
}

bool BrowserPages::agreeToCloseAll()
{
    if (m_sessionAgreed)
        return true;
    // Shared with the answer, which may come after this returns (the program quit meanwhile).
    struct Wait
    {
        QEventLoop loop;
        std::optional<bool> agreed;
    };
    auto wait = std::make_shared<Wait>();
    // If every page answers at once, this runs before requestCloseAll returns. quit() does nothing
    // to a loop that is not yet running, so exec would then wait for an answer already given;
    // hence the test before it.
    requestCloseAll([wait](bool agreed) {
        wait->agreed = agreed;
        wait->loop.quit();
    });
    // Each page answers from its renderer, or is taken as agreeing after a while.
    if (!wait->agreed)
        wait->loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop can also end without an answer, when the application quits; that counts as a
    // refusal.
    return wait->agreed.value_or(false);
}

// After one agreement a further call asks nothing, since agreeToCloseAll returns at once while
// m_sessionAgreed is set; forgetSessionEnd clears it.
bool BrowserPages::endSession(bool mayAsk)
{
    // Without leave to ask, a question would hold up the logout for ever.
    m_sessionAgreed = !mayAsk || agreeToCloseAll();
    return m_sessionAgreed;
}

// Unlike closePage, this takes no sheet out of the control, so walking by index works, and it
// includes the main page.
void BrowserPages::windowClosed()
{
    for (int i = 0; i < m_pageControl->pageCount(); ++i) {
        if (TWebBrowser *browser = browserOf(m_pageControl->page(i)))
            PageLife::of(browser)->close(PageLife::Deletion::ByOwner);
    }
}

void BrowserPages::askToClose(TTabSheet *page, std::function<void(bool mayGo)> answer)
{
    TWebBrowser *browser = browserOf(page);
    // A page without a renderer has no leave-page handler to run.
    if (!browser || browser->hasCrashed()) {
        // Answered inside this call: callers must be ready for the callback before askToClose
        // returns.
        answer(true);
        return;
    }
    // RequestClose returns no verdict. The reply reaches PageLife by other ways: windowClosing,
    // askLeavePage, the end of the renderer, or the time-out.
    PageLife::of(browser)->askToClose(std::move(answer), [browser] { browser->RequestClose(); });
}

// The signal has two causes, and closeAgreed tells them apart. For the main page closePage
// refuses, so a script's window.close() there closes nothing.
void BrowserPages::windowClosing(TWebBrowser *browser)
{
    // The answer to a close the program asked for.
    if (PageLife::of(browser)->closeAgreed())
        return;
    // The page's own window.close(): a new-window page closes like the window it stands for.
    closePage(pageOf(browser));
}

template<typename Ask>
void BrowserPages::askAbout(TWebBrowser *browser, Ask &&ask)
{
    // Lives until ask returns. A modal dialog runs its own event loop, in which the page could
    // otherwise be deleted beneath it.
    const PageHold hold(browser);
    ask(static_cast<QWidget *>(browser));
}

bool BrowserPages::askLeavePage(TWebBrowser *asking)
{
    // The PageLife may be gone by the time the user answers, so it is tested again after the
    // dialog.
    const QPointer<PageLife> life = PageLife::of(asking);
    // Noted before the dialog and given back with the answer, so PageLife knows whether the
    // question belonged to a close.
    const bool forClose = life->questionStarted();
    // The user sees what is at stake.
    m_pageControl->setActivePage(pageOf(asking));
    bool leave = false;
    askAbout(asking, [&](QWidget *parent) { leave = m_prompts.leavePage(parent); });
    if (life)
        life->questionAnswered(leave, forClose);
    return leave;
}

void BrowserPages::signIn(TWebBrowser *browser, const QUrl &url, QAuthenticator *authenticator,
                          const QString &proxyHost)
{
    const QString realm = authenticator->realm().isEmpty()
            ? QString()
            : tr("（%1）").arg(authenticator->realm());
    // Both values go into one arg call: with chained calls, a "%2" inside the host name would be
    // taken for a placeholder. An empty realm leaves nothing in its place.
    const QString prompt = proxyHost.isEmpty()
            ? tr("网站 %1 要求登录%2。").arg(url.host(), realm)
            : tr("代理服务器 %1 要求登录%2。").arg(proxyHost, realm);
    // The dialog starts with the user name the authenticator already has, but with an empty
    // password.
    QString user = authenticator->user();
    QString password;
    bool accepted = false;
    askAbout(browser, [&](QWidget *parent) {
        accepted = m_prompts.signIn(parent, prompt, &user, &password);
    });
    if (accepted) {
        authenticator->setUser(user);
        authenticator->setPassword(password);
    } else {
        // A null authenticator tells the engine the user declined.
        *authenticator = QAuthenticator();
    }
}

// Call it once per browser, or each signal is handled twice. With this as the context of every
// connection, closePage can cut them all with one disconnect.
void BrowserPages::connectBrowser(TWebBrowser *browser)
{
    // Receivers write their answer through the pointers before emit returns, so this and the other
    // signals with pointer arguments need direct connections.
    connect(browser, &TWebBrowser::NewWindow2, this,
            [this, browser](EnginePage **ppDisp, bool *cancel) {
                emit newWindow(browser, ppDisp, cancel);
            });
    connect(browser, &TWebBrowser::CommandStateChange, this,
            [this, browser](int command, bool enable) {
                // A page in the background must not speak for the one the user sees.
                if (browser == activeBrowser())
                    emit commandStateChange(command, enable);
            });
    connect(browser, &TWebBrowser::BeforeNavigate2, this,
            [this, browser] { emit beforeNavigate(browser); });
    connect(browser, &TWebBrowser::DownloadBegin, this,
            [this, browser] { emit downloadBegin(browser); });
    connect(browser, &TWebBrowser::DownloadComplete, this,
            [this, browser] { emit downloadComplete(browser); });
    connect(browser, &TWebBrowser::WindowClosing, this,
            [this, browser] { windowClosing(browser); });
    connect(browser, &TWebBrowser::PrintRequested, this,
            [this, browser] { emit printRequested(browser); });
    connect(browser, &TWebBrowser::AuthenticationRequired, this,
            [this, browser](const QUrl &url, QAuthenticator *authenticator,
                            const QString &proxyHost) {
                signIn(browser, url, authenticator, proxyHost);
            });
    // The page's own dialogs, each asked with the page held and answered as cancelled when the
    // page goes meanwhile.
    connect(browser, &TWebBrowser::ScriptAlert, this, [this, browser](const QString &message) {
        // Capturing by reference works because askAbout runs the lambda before it returns.
        askAbout(browser, [&](QWidget *parent) { m_prompts.alert(parent, message); });
    });
    connect(browser, &TWebBrowser::ScriptConfirm, this,
            [this, browser](const QString &message, bool *accepted) {
                askAbout(browser, [&](QWidget *parent) {
                    *accepted = m_prompts.confirm(parent, message);
                });
            });
    connect(browser, &TWebBrowser::ScriptPrompt, this,
            [this, browser](const QString &message, const QString &defaultText, QString *result,
                            bool *accepted) {
                askAbout(browser, [&](QWidget *parent) {
                    *accepted = m_prompts.prompt(parent, message, defaultText, result);
                });
            });
    connect(browser, &TWebBrowser::LeavePage, this,
            [this, browser](bool *leave) { *leave = askLeavePage(browser); });
    connect(browser, &TWebBrowser::ChooseFiles, this,
            [this, browser](bool multiple, const QStringList &mimeTypes, QStringList *files) {
                askAbout(browser, [&](QWidget *parent) {
                    *files = m_prompts.chooseFiles(parent, multiple, mimeTypes);
                });
            });
    // A dead renderer can no longer answer a RequestClose, so PageLife has to be told.
    connect(browser, &TWebBrowser::RendererTerminated, this,
            [browser] { PageLife::of(browser)->rendererEnded(); });
    connect(browser, &TWebBrowser::ContextMenuRequested, this,
            &BrowserPages::contextMenuRequested);
    connect(browser, &TWebBrowser::FullScreenRequested, this,
            [this, browser](bool on, bool *accept) {
                emit fullScreenRequested(browser, on, accept);
            });
    connect(browser, &TWebBrowser::PermissionRequested, this,
            [this, browser](const QUrl &origin, TWebBrowser::Feature feature) {
                emit permissionRequested(browser, origin, feature);
            });
    connect(browser, &TWebBrowser::PermissionRequestCanceled, this,
            [this, browser](const QUrl &origin, TWebBrowser::Feature feature) {
                emit permissionRequestCanceled(browser, origin, feature);
            });
    connect(browser, &TWebBrowser::NetworkLoadFailed, this,
            [this, browser](const QUrl &url) { emit networkLoadFailed(browser, url); });
}

