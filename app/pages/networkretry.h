#pragma once

#include "pages/clock.h"
#include "pages/perpage.h"

#include <QObject>
#include <QUrl>

class BrowserPage;
class BrowserPages;
class NavigationStatus;
class TWebBrowser;

// Brings back pages that failed to load for the network: the engine's error page stays, and the
// same load is tried again by itself, at once when the system says the network is reachable
// again, otherwise after 2, 4, 8 ... at most 60 seconds, for as long as the page is still on that
// failure. Each wait is drawn within a quarter either side of its step, so that clients that
// failed together do not all come back at the same moment; when the network is back, the waiting
// pages are tried within the next few seconds, not all at once. Only a page the user sees is tried
// again (a page in the background when it comes to the front); never one the user has left, a
// form submission (redirected or not), or a failure that is not the network's. While the active
// page waits, the status bar says so.
class NetworkRetry : public QObject
{
    Q_OBJECT

public:
    NetworkRetry(BrowserPages *pages, NavigationStatus *status, QObject *parent = nullptr);

    // The back-off, first and longest step.
    void setIntervals(int firstMs, int longestMs);
    // How far the network coming back spreads the tries (3 s).
    void setSpread(int spreadMs) { m_spreadMs = spreadMs; }
    // Whether the browser's page waits to be tried again.
    bool isWaiting(const TWebBrowser *browser) const;
    // The network is reachable again: every waiting page the user sees is tried within the
    // spread.
    void networkReachable();

signals:
    // The page failed for the network and waits to be tried again, the next try after
    // intervalMs.
    void waiting(TWebBrowser *browser, int intervalMs);

private:
    // A page's load that failed for the network and waits to be tried again; the timer runs the
    // next try.
    struct Retry
    {
        QUrl url;
        int intervalMs = 0;
        ClockTimer timer;
    };
    bool isWaiting(const BrowserPage *page) const;
    void connectPage(BrowserPage *page);
    void failed(BrowserPage *page, const QUrl &url);
    // From a page's first wait on: the system's backend (GLib's, with its libraries) took
    // 10-15 ms of the start before the window's first paint when loaded with the window.
    void watchReachability();
    void retry(BrowserPage *page);
    void loadEnded(BrowserPage *page);
    // Says so in the status bar while the active page waits.
    void updateNotice();

    BrowserPages *m_pages;
    NavigationStatus *m_status;
    int m_firstMs = 2000;
    int m_longestMs = 60000;
    int m_spreadMs = 3000;
    bool m_watching = false;
    PerPage<Retry> m_retries;
};
