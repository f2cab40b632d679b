#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class TWebBrowser;

// The life of one browser page, kept beside its control (a child of it, so it goes with it): what
// waits on the page, whether it was closed or lost its renderer, and a close asked of it.
//
// Anything that waits about a page (a dialog, a print) holds it. A page closed while held leaves
// the tabs at once, its dialogs are dismissed as cancelled, and it is deleted only once the last
// hold is released, so nothing is deleted under a wait.
class PageLife : public QObject
{
    Q_OBJECT

public:
    enum class Loss { None, Closed, RendererEnded };

    explicit PageLife(TWebBrowser *browser);
    // The page's life; made on first use.
    static PageLife *of(TWebBrowser *browser);

    TWebBrowser *browser() const;
    bool isClosed() const { return m_closed; }
    // How many times the page's renderer ended.
    int rendererEnds() const { return m_rendererEnds; }

    void hold() { ++m_holds; }
    void release();

    // The page goes: its dialogs are dismissed; it is deleted now or once nothing holds it (or
    // left to whoever deletes it, the window going with its pages).
    enum class Deletion { WhenFree, ByOwner };
    void close(Deletion deletion = Deletion::WhenFree);
    // Its renderer ended: dialogs about the content are dismissed, a waiting close is answered.
    void rendererEnded();
    // Closes every dialog about the page as if the user had cancelled it.
    void dismissDialogs();

    // A close asked of the page. answer() gets the page's reply: true when it may go. A request
    // while one waits joins it. Unanswered, the page is taken as agreeing after AnswerTimeoutMs
    // (a script stuck in its leave-page handler, a hung renderer), except while the page asks
    // the user.
    void askToClose(std::function<void(bool mayGo)> answer, const std::function<void()> &send);
    bool isAskedToClose() const { return !m_closeListeners.isEmpty(); }
    // The engine says the page may go: true when that answered a close the program asked for
    // (then nothing else is to be done about it).
    bool closeAgreed();
    // The page asks the user whether it may be left; while it asks, it is not hanging. The
    // answer counts for a close only if that close was asked before the question came, never
    // for a navigation's question: questionStarted() says which it is.
    bool questionStarted();
    void questionAnswered(bool leave, bool forClose);

    static constexpr int AnswerTimeoutMs = 4000;

private:
    void answerClose(bool mayGo);
    void deleteIfFree();

    int m_holds = 0;
    bool m_closed = false;
    Deletion m_deletion = Deletion::WhenFree;
    int m_rendererEnds = 0;
    QList<std::function<void(bool)>> m_closeListeners;
    // The engine has a close of ours it has not answered (also after the time-out answered it):
    // its late answer must not be taken as the page closing itself.
    bool m_closeOutstanding = false;
    bool m_questionOpen = false;
    QTimer m_closeTimer;
};

// Holds a page while something waits on it; see PageLife. Empty for no page.
class PageHold
{
public:
    PageHold() = default;
    explicit PageHold(TWebBrowser *browser);
    PageHold(PageHold &&other) noexcept;
    PageHold &operator=(PageHold &&other) noexcept;
    PageHold(const PageHold &) = delete;
    PageHold &operator=(const PageHold &) = delete;
    ~PageHold();

    // The page, while it is still there and open.
    TWebBrowser *browser() const;
    // What happened to the page since it was held (Closed also when it is gone altogether).
    PageLife::Loss loss() const;

private:
    QPointer<PageLife> m_life;
    bool m_hadPage = false;
    int m_rendererEnds = 0;
};
