#include "browserpages.h"

#include "tpagecontrol.h"
#include "twebbrowser.h"

#include <QAuthenticator>

using namespace Qt::StringLiterals;

namespace {

const QString MainPageName = u"jasfirst"_s;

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
            [this, browser] { closePage(pageOf(browser)); });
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
            [this, browser](bool *leave) { emit leavePage(browser, leave); });
    connect(browser, &TWebBrowser::ChooseFiles, this,
            [this, browser](bool multiple, const QStringList &mimeTypes, QStringList *files) {
                emit chooseFiles(browser, multiple, mimeTypes, files);
            });
}
