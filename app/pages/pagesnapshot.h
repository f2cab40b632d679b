#pragma once

#include <QByteArray>
#include <QUrl>

// What is kept of a page to bring it back in another run.
struct PageSnapshot
{
    // The main page, or a page a new window became.
    bool mainPage = false;
    QUrl address;
    // TWebBrowser::saveState(): the page's history with what was typed into it.
    QByteArray state;

    friend bool operator==(const PageSnapshot &, const PageSnapshot &) = default;
};
