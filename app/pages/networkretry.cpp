#include "pages/networkretry.h"

#include "pages/browserpages.h"
#include "twebbrowser.h"
#include "pages/navigationstatus.h"

#include <QNetworkInformation>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A step of the back-off, drawn within a quarter either side.
int jittered(int stepMs)
{
    const int quarter = stepMs / 4;
    return stepMs - quarter + int(QRandomGenerator::global()->bounded(2 * quarter + 1));
}

} // namespace

NetworkRetry::NetworkRetry(BrowserPages *pages, NavigationStatus *status, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_status(status)
    , m_retries(pages)
{
    pages->watchPages(this, [this](BrowserPage *page) { connectPage(page); });
    // A page that waited in the background is tried when it comes to the front.
    connect(pages, &BrowserPages::activePageChanged, this, [this](BrowserPage *page) {
        updateNotice();
        if (page && isWaiting(page))
            QTimer::singleShot(0, page, [this, page] { retry(page); });
    });
    connect(pages, &BrowserPages::pageClosed, this, &NetworkRetry::updateNotice);
}

void NetworkRetry::watchReachability()
{
    if (m_watching)
        return;
    m_watching = true;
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

void NetworkRetry::connectPage(BrowserPage *page)
{
    connect(page->browser(), &TWebBrowser::NetworkLoadFailed, this,
            [this, page](const QUrl &url) { failed(page, url); });
    // A page that came back, or went elsewhere, waits no more. Looked at once the load's events
    // have all come.
    connect(page->browser(), &TWebBrowser::DownloadComplete, this,
            [this, page] { QTimer::singleShot(0, page, [this, page] { loadEnded(page); }); });
}

void NetworkRetry::setIntervals(int firstMs, int longestMs)
{
    m_firstMs = firstMs;
    m_longestMs = longestMs;
}

bool NetworkRetry::isWaiting(const TWebBrowser *browser) const
{
    const BrowserPage *page = BrowserPage::of(browser);
    return page && isWaiting(page);
}

bool NetworkRetry::isWaiting(const BrowserPage *page) const
{
    const Retry *pending = m_retries.find(page);
    const TWebBrowser *browser = page->browser();
    return pending && browser->waitsForNetwork() && browser->url() == pending->url;
}

void NetworkRetry::networkReachable()
{
    for (BrowserPage *page : m_pages->pages()) {
        Retry *pending = m_retries.find(page);
        if (!pending)
            continue;
        // Not every page, and not every client the outage touched, in the same instant.
        const int delayMs =
                m_spreadMs > 0 ? int(QRandomGenerator::global()->bounded(m_spreadMs)) : 0;
        pending->timer.start(delayMs);
        emit waiting(page->browser(), delayMs);
    }
}

void NetworkRetry::failed(BrowserPage *page, const QUrl &url)
{
    TWebBrowser *browser = page->browser();
    // Still on that failure, or already past it (the user went on meanwhile)?
    if (!browser->waitsForNetwork() || browser->url() != url)
        return;
    Retry *pending = m_retries.find(page);
    if (!pending || pending->url != url) {
        m_retries.remove(page);
        pending = &m_retries[page];
        pending->url = url;
        connect(&pending->timer, &ClockTimer::timeout, this, [this, page] { retry(page); });
        pending->intervalMs = m_firstMs;
    } else {
        pending->intervalMs = qMin(pending->intervalMs * 2, m_longestMs);
    }
    watchReachability();
    const int delayMs = jittered(pending->intervalMs);
    pending->timer.start(delayMs);
    updateNotice();
    emit waiting(browser, delayMs);
}

void NetworkRetry::loadEnded(BrowserPage *page)
{
    const TWebBrowser *browser = page->browser();
    if (!browser->Busy() && !browser->waitsForNetwork())
        m_retries.remove(page);
    updateNotice();
}

void NetworkRetry::retry(BrowserPage *page)
{
    Retry *pending = m_retries.find(page);
    if (!pending)
        return;
    TWebBrowser *browser = page->browser();
    // The user has gone elsewhere, or the page came back some other way.
    if (!isWaiting(page)) {
        if (!browser->Busy())
            m_retries.remove(page);
        updateNotice();
        return;
    }
    // Not seen: tried when it is (a page in front), or at the next turn.
    if (!page->isSeen() || browser->Busy()) {
        pending->timer.start(jittered(pending->intervalMs));
        return;
    }
    pending->timer.stop();
    browser->reload();
}

void NetworkRetry::updateNotice()
{
    const BrowserPage *active = m_pages->activePage();
    if (active && isWaiting(active))
        m_status->showNotice(this, u"  网络连接失败，正在重试..."_s);
    else
        m_status->takeBackNotice(this);
}
