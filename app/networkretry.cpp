#include "networkretry.h"

#include "browserpages.h"
#include "twebbrowser.h"

#include <QNetworkInformation>
#include <QTimer>
#include <QUrl>

namespace {

// A failed load waiting to be tried again. A child of the page's browser, so it goes with it.
class PendingRetry : public QObject
{
    Q_OBJECT

public:
    PendingRetry(TWebBrowser *browser, const QUrl &url)
        : QObject(browser)
        , url(url)
    {
        timer.setSingleShot(true);
    }

    static PendingRetry *of(const TWebBrowser *browser)
    {
        return browser ? browser->findChild<PendingRetry *>(QString(), Qt::FindDirectChildrenOnly)
                       : nullptr;
    }

    const QUrl url;
    int intervalMs = 0;
    QTimer timer;
};

bool isSeen(const TWebBrowser *browser)
{
    return browser->isVisible() && !browser->window()->isMinimized();
}

} // namespace

NetworkRetry::NetworkRetry(BrowserPages *pages, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
{
    connect(pages, &BrowserPages::networkLoadFailed, this, &NetworkRetry::failed);
    // A page that waited in the background is tried when it comes to the front.
    connect(pages, &BrowserPages::activeBrowserChanged, this, [this](TWebBrowser *browser) {
        if (isWaiting(browser))
            QTimer::singleShot(0, browser, [this, browser] { retry(browser); });
    });

    // A page that came back, or went elsewhere, waits no more. Looked at once the load's events
    // have all come.
    connect(pages, &BrowserPages::downloadComplete, this, [](TWebBrowser *browser) {
        QTimer::singleShot(0, browser, [browser] {
            if (PendingRetry *pending = PendingRetry::of(browser);
                pending && !browser->Busy() && !browser->waitsForNetwork())
                delete pending;
        });
    });

    // Where the system can tell (NetworkManager on Linux), it says when the network is back.
    static const bool informed =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (informed) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online)
                        networkReachable();
                });
    }
}

void NetworkRetry::setIntervals(int firstMs, int longestMs)
{
    m_firstMs = firstMs;
    m_longestMs = longestMs;
}

bool NetworkRetry::isWaiting(const TWebBrowser *browser)
{
    const PendingRetry *pending = PendingRetry::of(browser);
    return pending && browser->waitsForNetwork() && browser->url() == pending->url;
}

void NetworkRetry::networkReachable()
{
    for (int i = 0; i < m_pages->pageControl()->pageCount(); ++i) {
        if (TWebBrowser *browser = BrowserPages::browserOf(m_pages->pageControl()->page(i)))
            retry(browser);
    }
}

void NetworkRetry::failed(TWebBrowser *browser, const QUrl &url)
{
    // Still on that failure, or already past it (the user went on meanwhile)?
    if (!browser->waitsForNetwork() || browser->url() != url)
        return;
    PendingRetry *pending = PendingRetry::of(browser);
    if (pending && pending->url != url) {
        delete pending;
        pending = nullptr;
    }
    if (!pending) {
        pending = new PendingRetry(browser, url);
        connect(&pending->timer, &QTimer::timeout, this, [this, browser] { retry(browser); });
        pending->intervalMs = m_firstMs;
    } else {
        pending->intervalMs = qMin(pending->intervalMs * 2, m_longestMs);
    }
    pending->timer.start(pending->intervalMs);
    emit waiting(browser);
}

void NetworkRetry::retry(TWebBrowser *browser)
{
    PendingRetry *pending = PendingRetry::of(browser);
    if (!pending)
        return;
    // The user has gone elsewhere, or the page came back some other way.
    if (!isWaiting(browser)) {
        if (!browser->Busy())
            delete pending;
        return;
    }
    // Not seen: tried when it is (a page in front), or at the next turn.
    if (!isSeen(browser) || browser->Busy()) {
        pending->timer.start(pending->intervalMs);
        return;
    }
    pending->timer.stop();
    browser->reload();
}

#include "networkretry.moc"
