/*
 * Decides whether a window that a page asks for opens, and whether in front or behind. Each page's
 * NewWindow2 goes through requested() to open(), which weighs the engine's gesture flag against
 * the input timers userActed() keeps, so input must be reported before the window it leads to. A
 * window without the user behind it is counted under its opener's chain and may be refused; the
 * new page inherits the chain, so its own unasked windows add to the same count.
 */
#include "pages/newwindows.h"

#include "pages/browserpages.h"
#include "twebbrowser.h"
#include "pages/navigationstatus.h"

#include <QKeyEvent>
#include <QTimer>

using namespace Qt::StringLiterals;

NewWindows::NewWindows(BrowserPages *pages, NavigationStatus *status, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_status(status)
    , m_chainOf(pages)
    , m_scriptPages(pages)
{
    // Started once and never restarted, so the times kept in m_unasked stay comparable.
    m_clock.start();
    // The user turned to a page: what was said of the windows is known.
    connect(pages, &BrowserPages::activePageChanged, this,
            [this] { m_status->takeBackNotice(this); });
    pages->watchPages(this, [this](BrowserPage *page) {
        // The opener comes with its request.
        connect(page->browser(), &TWebBrowser::NewWindow2, this,
                [this, page](EnginePage **ppDisp, bool *cancel) {
                    requested(page, ppDisp, cancel);
                });
    });
}

void NewWindows::userActed(UserAction action)
{
    switch (action) {
    case UserAction::Click:
        m_lastActivation.start();
        break;
    case UserAction::Activation:
        m_lastKey.start();
        m_lastActivation.start();
        break;
    case UserAction::Typing:
        m_lastKey.start();
        // A typed character cancels an earlier click: with a click at 0 s and a letter at 1 s, a
        // window at 2 s is unasked even if the engine reports a gesture.
        m_lastActivation.invalidate();
        break;
    case UserAction::Modifier:
    case UserAction::Pick:
        break;
    }
}

void NewWindows::requested(BrowserPage *opener, EnginePage **ppDisp, bool *cancel)
{
    // Taken in as a new page unless its page opened too many that nobody asked for.
    BrowserPage *page = open(opener, opener->browser()->isNewWindowByUser());
    if (!page) {
        *cancel = true;
        return;
    }
    *ppDisp = page->browser()->Application();
}

bool NewWindows::isTyping() const
{
    return m_lastKey.isValid() && !m_lastKey.hasExpired(TypingMs);
}

int NewWindows::chainOf(const BrowserPage *page)
{
    int &chain = m_chainOf[page];
    // Zero is what a first lookup creates, so chains count from 1 and open() can use 0 for no
    // chain.
    if (chain == 0)
        chain = ++m_chains;
    return chain;
}

bool NewWindows::mayOpenUnasked(int chain)
{
    QList<qint64> &times = m_unasked[chain];
    const qint64 now = m_clock.elapsed();
    // With windows at 0, 1, 2, 3 and 4 s, a sixth is refused at 9.999 s; at 10 s the first drops
    // out and one more fits.
    times.removeIf([now](qint64 time) { return now - time >= UnaskedSpanMs; });
    if (times.size() >= MaxUnasked || int(m_scriptPages.all().size()) >= MaxScriptPages) {
        m_status->showNotice(this, u"已阻止此网页打开更多窗口"_s);
        return false;
    }
    times.append(now);
    return true;
}

BrowserPage *NewWindows::open(BrowserPage *opener, bool engineGesture)
{
    const bool byUser = engineGesture && m_lastActivation.isValid()
            && !m_lastActivation.hasExpired(ActivationMs);
    const int chain = !byUser && opener ? chainOf(opener) : 0;
    if (chain && !mayOpenUnasked(chain))
        return nullptr;
    // Keys meant for the page being typed in stay there.
    const bool behind = !byUser && isTyping();
    BrowserPage *page = m_pages->openNewWindowPage(behind ? BrowserPages::Activation::Behind
                                                          : BrowserPages::Activation::Front);
    if (behind)
        m_status->showNotice(this, u"新窗口已在后台打开"_s);
    if (chain) {
        m_chainOf[page] = chain;
        m_scriptPages[page] = true;
        if (m_unasked.value(chain).size() >= MaxUnasked)
            blockScriptWindows(opener, chain);
    }
    return page;
}

void NewWindows::blockScriptWindows(BrowserPage *opener, int chain)
{
    // The engine's own refusal, so that the page's window.open() gets null; until the oldest of
    // its chain's windows is out of the span.
    opener->browser()->setScriptWindowsAllowed(false);
    m_status->showNotice(this, u"已阻止此网页打开更多窗口"_s);
    // Times are appended in order, so the first is the oldest: opened at 1 s, with the clock now
    // at 4 s, it leaves 7000 ms.
    const qint64 oldest = m_unasked.value(chain).value(0);
    const int untilMs = int(qMax<qint64>(0, oldest + UnaskedSpanMs - m_clock.elapsed()));
    QTimer::singleShot(untilMs, opener,
                       [opener] { opener->browser()->setScriptWindowsAllowed(true); });
}
