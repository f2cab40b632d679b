#pragma once

#include "pages/perpage.h"
#include "pages/useraction.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

class BrowserPage;
class BrowserPages;
class EnginePage;
class NavigationStatus;

// The windows pages ask for, each taken in as a new-window page. One the user's click or key asked
// for comes to the front. One a script opened on its own comes in behind while the user is typing
// (a key or an input method's text within TypingMs), so no typed key and no open composition goes
// to it. Such windows are counted by chain: a window a script opened, and the windows its scripts
// open in turn, count for the page that began it (a window the user asked for begins a chain of
// its own). A chain that opened MaxUnasked such windows within UnaskedSpanMs gets no more, nor
// does any page while MaxScriptPages of them are open. Panel 0 says so in either case, until the
// user turns to another page.
//
// The engine calls any window.open() within seconds of a click or key the user's, typed keys
// included; a window counts as the user's only when the engine says so and the user's last input
// was a click or an activating key (Enter, Space) within that time, not a typed character.
class NewWindows : public QObject
{
    Q_OBJECT

public:
    static constexpr int TypingMs = 2000;
    static constexpr int MaxUnasked = 5;
    static constexpr int UnaskedSpanMs = 10000;
    // Windows no user asked for, open at once: each is a page with its renderer's memory, and
    // more than this is no site's need but a page that multiplies itself.
    static constexpr int MaxScriptPages = 20;
    // How long a click or activating key stands for what follows (the engine's own span).
    static constexpr int ActivationMs = 5000;

    // Takes in the windows of every page.
    NewWindows(BrowserPages *pages, NavigationStatus *status, QObject *parent = nullptr);

    // What the user did in the window: a click or an activating key stands for the windows that
    // follow, a typed key makes a script's window open behind.
    void userActed(UserAction action);
    // opener asks for a window, engineGesture when the engine counts it as the user's: the page
    // it becomes, or null when it is refused.
    BrowserPage *open(BrowserPage *opener, bool engineGesture);

private:
    void requested(BrowserPage *opener, EnginePage **ppDisp, bool *cancel);
    bool isTyping() const;
    // The chain a page belongs to (see the class).
    int chainOf(const BrowserPage *page);
    // Whether a script's window of opener's chain may open now; says so when it may not.
    bool mayOpenUnasked(int chain);
    void blockScriptWindows(BrowserPage *opener, int chain);

    BrowserPages *m_pages;
    NavigationStatus *m_status;
    QElapsedTimer m_lastKey;
    // The last click or activating key, unless a typed key came after it.
    QElapsedTimer m_lastActivation;
    QElapsedTimer m_clock;
    // Each page's chain, for pages a script's chain opened; every other page begins its own.
    PerPage<int> m_chainOf;
    int m_chains = 0;
    // When each chain opened its recent windows that nobody asked for.
    QHash<int, QList<qint64>> m_unasked;
    // The pages open that a script opened without the user.
    PerPage<bool> m_scriptPages;
};
