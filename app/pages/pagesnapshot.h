#pragma once

#include "fieldanswer.h"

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
    // What the program's own script saw typed and chosen in the page's fields, to be put back
    // into the page's own state (the engine's form state reaches the fields, not the site's
    // scripts).
    FieldAnswers answers;

    friend bool operator==(const PageSnapshot &, const PageSnapshot &) = default;
};
