#pragma once

#include <QObject>

class BrowserPages;
class TWebBrowser;

// Brings back pages that failed to load for the network: the engine's error page stays, and the
// same load is tried again by itself, at once when the system says the network is reachable
// again, otherwise after 2, 4, 8 ... at most 60 seconds, for as long as the page is still on that
// failure. Only a page the user sees is tried again (a page in the background when it comes to
// the front); never one the user has left, a form submission, or a failure that is not the
// network's.
class NetworkRetry : public QObject
{
    Q_OBJECT

public:
    explicit NetworkRetry(BrowserPages *pages, QObject *parent = nullptr);

    // The back-off, first and longest interval.
    void setIntervals(int firstMs, int longestMs);
    // Whether the browser's page waits to be tried again.
    static bool isWaiting(const TWebBrowser *browser);
    // The network is reachable again: every waiting page the user sees is tried now.
    void networkReachable();

signals:
    // The browser's page failed for the network and waits to be tried again.
    void waiting(TWebBrowser *browser);

private:
    void failed(TWebBrowser *browser, const QUrl &url);
    void retry(TWebBrowser *browser);

    BrowserPages *m_pages;
    int m_firstMs = 2000;
    int m_longestMs = 60000;
};
