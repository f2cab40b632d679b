#include "browserpages.h"

#include "tpagecontrol.h"
#include "twebbrowser.h"

#include <QAuthenticator>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString MainPageName = u"jasfirst"_s;

// A close the program asked of a page and waits to hear about. A child of the page's browser, so
// it goes with it.
class CloseRequest : public QObject
{
    Q_OBJECT

public:
    explicit CloseRequest(TWebBrowser *browser)
        : QObject(browser)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(BrowserPages::AnswerTimeoutMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(true); });
        m_timer.start();
    }

    static CloseRequest *of(const TWebBrowser *browser)
    {
        return browser ? browser->findChild<CloseRequest *>(QString(), Qt::FindDirectChildrenOnly)
                       : nullptr;
    }

    // Who waits for the answer: the one who asked, and whoever asks again meanwhile (the window
    // closing while a tab's close waits).
    void addListener(std::function<void(bool)> listener)
    {
        m_listeners.append(std::move(listener));
    }

    // The page is asking the user: however long that takes, it is not the page hanging.
    void pause() { m_timer.stop(); }
    void resume() { m_timer.start(); }

    // Answers once and goes.
    void answer(bool mayGo)
    {
        const auto listeners = std::move(m_listeners);
        setParent(nullptr);
        deleteLater();
        for (const auto &listener : listeners)
            listener(mayGo);
    }

private:
    QList<std::function<void(bool)>> m_listeners;
    QTimer m_timer;
};

} // namespace

BrowserPages::BrowserPages(TPageControl *pageControl, BrowserProfile *profile, QObject *parent)
    : QObject(parent)
    , m_pageControl(pageControl)
    , m_profile(profile)
{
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

TTabSheet *BrowserPages::pageOf(const TWebBrowser *browser)
{
    return browser ? qobject_cast<TTabSheet *>(browser->parentWidget()) : nullptr;
}

bool BrowserPages::isMainPage(const TTabSheet *page) const
{
    return page && page->objectName() == MainPageName;
}

TWebBrowser *BrowserPages::createBrowserIn(TTabSheet *page)
{
    auto *browser = new TWebBrowser(m_profile);
    page->insertControl(browser);
    return browser;
}

void BrowserPages::openMainPage(const QString &address)
{
    m_pageControl->setEnabled(true);
    delete webbrowser1;
    delete newtabsheet;

    newtabsheet = new TTabSheet;
    m_pageControl->addPage(newtabsheet);
    newtabsheet->setObjectName(MainPageName);
    webbrowser1 = createBrowserIn(newtabsheet);
    m_pageControl->setActivePage(newtabsheet);
    connectBrowser(webbrowser1);
    webbrowser1->Navigate(address);
    newtabsheet->setCaption(u"主界面"_s);
}

BrowserApplication *BrowserPages::openNewWindowPage()
{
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
    if (!page || isMainPage(page) || m_pageControl->indexOf(page) < 0)
        return false;
    // Nothing of a page on its way out reaches the window any more.
    if (TWebBrowser *browser = browserOf(page))
        browser->disconnect(this);
    m_pageControl->removePage(page);
    // Later: the request may come from inside the page that goes.
    page->deleteLater();
    return true;
}

void BrowserPages::requestClose(TTabSheet *page)
{
    if (!page || isMainPage(page))
        return;
    askToClose(page, [this, page = QPointer(page)](bool mayGo) {
        if (mayGo && page)
            closePage(page);
    });
}

void BrowserPages::requestCloseAll(std::function<void(bool agreed)> done)
{
    QList<QPointer<TTabSheet>> queue;
    for (int i = 0; i < m_pageControl->pageCount(); ++i) {
        if (!isMainPage(m_pageControl->page(i)))
            queue.append(m_pageControl->page(i));
    }
    if (newtabsheet)
        queue.append(newtabsheet);
    askNextToClose(queue, std::move(done));
}

void BrowserPages::askNextToClose(QList<QPointer<TTabSheet>> queue, std::function<void(bool)> done)
{
    while (!queue.isEmpty() && (!queue.first() || !browserOf(queue.first())))
        queue.removeFirst();
    if (queue.isEmpty()) {
        done(true);
        return;
    }
    TTabSheet *page = queue.takeFirst();
    askToClose(page, [this, page = QPointer(page), queue, done](bool mayGo) {
        if (!mayGo) {
            done(false);
            return;
        }
        // The main page stays until the window goes with it.
        if (page && !isMainPage(page))
            closePage(page);
        askNextToClose(queue, done);
    });
}

void BrowserPages::askToClose(TTabSheet *page, std::function<void(bool mayGo)> answer)
{
    TWebBrowser *browser = browserOf(page);
    if (!browser) {
        answer(true);
        return;
    }
    // Asked already: that request's answer counts for this one too.
    if (CloseRequest *request = CloseRequest::of(browser)) {
        request->addListener(std::move(answer));
        return;
    }
    auto *request = new CloseRequest(browser);
    request->addListener(std::move(answer));
    browser->RequestClose();
}

void BrowserPages::windowClosing(TWebBrowser *browser)
{
    if (CloseRequest *request = CloseRequest::of(browser)) {
        request->answer(true);
        return;
    }
    // The page's own window.close(): a new-window page closes like the window it stands for.
    closePage(pageOf(browser));
}

void BrowserPages::leavePageAsked(TWebBrowser *asking, bool *leave)
{
    // The user sees what is at stake.
    m_pageControl->setActivePage(pageOf(asking));
    if (CloseRequest *request = CloseRequest::of(asking))
        request->pause();
    const QPointer browser(asking);
    emit leavePage(browser, leave);
    // The page, or the request, may have gone while the user was asked.
    CloseRequest *request = CloseRequest::of(browser);
    if (!request)
        return;
    if (*leave)
        request->resume();
    else
        request->answer(false);
}

void BrowserPages::connectBrowser(TWebBrowser *browser)
{
    connect(browser, &TWebBrowser::NewWindow2, this,
            [this, browser](BrowserApplication **ppDisp, bool *cancel) {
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
                emit authenticationRequired(browser, url, authenticator, proxyHost);
            });
    connect(browser, &TWebBrowser::ScriptAlert, this,
            [this, browser](const QString &message) { emit scriptAlert(browser, message); });
    connect(browser, &TWebBrowser::ScriptConfirm, this,
            [this, browser](const QString &message, bool *accepted) {
                emit scriptConfirm(browser, message, accepted);
            });
    connect(browser, &TWebBrowser::ScriptPrompt, this,
            [this, browser](const QString &message, const QString &defaultText, QString *result,
                            bool *accepted) {
                emit scriptPrompt(browser, message, defaultText, result, accepted);
            });
    connect(browser, &TWebBrowser::LeavePage, this,
            [this, browser](bool *leave) { leavePageAsked(browser, leave); });
    connect(browser, &TWebBrowser::ChooseFiles, this,
            [this, browser](bool multiple, const QStringList &mimeTypes, QStringList *files) {
                emit chooseFiles(browser, multiple, mimeTypes, files);
            });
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

#include "browserpages.moc"
