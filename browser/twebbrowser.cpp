#include "twebbrowser.h"

#include "browsererror.h"
#include "browserprofile.h"

#include <QAction>
#include <QPageLayout>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using namespace Qt::StringLiterals;

class TWebBrowser::Page : public QWebEnginePage
{
public:
    Page(TWebBrowser *browser, QObject *parent)
        : QWebEnginePage(browser::sharedProfile(), parent)
        , m_browser(browser)
    {
    }

protected:
    // Every kind of window request (tab, window, dialog) goes to the same event.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        QWebEnginePage *target = nullptr;
        bool cancel = false;
        emit m_browser->NewWindow2(&target, &cancel);
        return cancel ? nullptr : target;
    }

    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        emit m_browser->BeforeNavigate2(url);
        return true;
    }

private:
    TWebBrowser *m_browser;
};

TWebBrowser::TWebBrowser(QWidget *parent)
    : QWidget(parent)
    , m_view(new QWebEngineView(this))
    , m_page(new Page(this, m_view))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setPage(m_page);

    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_busy = true;
        emit DownloadBegin();
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        m_busy = false;
        emit DownloadComplete();
    });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &TWebBrowser::WindowClosing);
    connect(m_page, &QWebEnginePage::printRequested, this, &TWebBrowser::PrintRequested);
    watchCommand(NavigateForward);
    watchCommand(NavigateBack);
}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::watchCommand(Command command)
{
    const QAction *action = m_page->action(command == NavigateBack ? QWebEnginePage::Back
                                                                   : QWebEnginePage::Forward);
    // QAction::changed fires for any property; report only real changes of the state.
    auto enabled = std::make_shared<bool>(action->isEnabled());
    connect(action, &QAction::changed, this, [this, action, command, enabled] {
        if (action->isEnabled() == *enabled)
            return;
        *enabled = action->isEnabled();
        emit CommandStateChange(command, *enabled);
    });
}

void TWebBrowser::Navigate(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address);
    if (!url.isValid())
        throw BrowserError(tr("无法打开地址“%1”：地址无效。").arg(address));
    m_view->load(url);
}

void TWebBrowser::GoBack()
{
    if (!canGoBack())
        throw BrowserError(tr("无法后退：此页面没有可以返回的网页。"));
    m_page->triggerAction(QWebEnginePage::Back);
}

void TWebBrowser::GoForward()
{
    if (!canGoForward())
        throw BrowserError(tr("无法前进：此页面没有可以前进到的网页。"));
    m_page->triggerAction(QWebEnginePage::Forward);
}

bool TWebBrowser::Busy() const
{
    return m_busy;
}

QWebEnginePage *TWebBrowser::Application() const
{
    return m_page;
}

bool TWebBrowser::canGoBack() const
{
    return m_page->history()->canGoBack();
}

bool TWebBrowser::canGoForward() const
{
    return m_page->history()->canGoForward();
}

QUrl TWebBrowser::url() const
{
    return m_page->url();
}

QString TWebBrowser::title() const
{
    return m_page->title();
}

QWidget *TWebBrowser::inputWidget() const
{
    return m_view->focusProxy();
}

void TWebBrowser::printToPdf(const QPageLayout &layout,
                             std::function<void(const QByteArray &)> done)
{
    m_page->printToPdf([done = std::move(done)](const QByteArray &pdf) { done(pdf); }, layout);
}
