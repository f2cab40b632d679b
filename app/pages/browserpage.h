#pragma once

#include "pages/pagesnapshot.h"
#include "pages/tpagecontrol.h"
#include "prompts/prompts.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class BrowserProfile;
class FindBar;
class QAuthenticator;
class TWebBrowser;

// One browser page: a tab of the page control whose browser control fills it, and everything that
// belongs to that page: its find bar, a failed load waiting to be tried again, its saved state,
// its own questions to the user, and its life.
//
// Its life: anything that waits about the page (a dialog, a print) holds it (PageHold). A page
// that goes while held leaves the tabs at once, its dialogs are dismissed as cancelled, and it is
// deleted only once the last hold is released, so nothing is deleted under a wait.
class BrowserPage : public TTabSheet
{
    Q_OBJECT

public:
    enum class Kind { Main, NewWindow };
    // What happened to a page while something waited on it.
    enum class Loss { None, Closed, RendererEnded };

    // How long a page that does not answer a close (a script stuck in its leave-page handler, a
    // hung renderer) holds it up before it is taken as agreeing.
    static constexpr int AnswerTimeoutMs = 4000;

    // A page with its browser on the profile, whose questions go to the prompts.
    BrowserPage(Kind kind, BrowserProfile *profile, const Prompts &prompts);
    ~BrowserPage() override;

    // The page a browser control belongs to, or null.
    static BrowserPage *of(const TWebBrowser *browser);

    Kind kind() const { return m_kind; }
    bool isMain() const { return m_kind == Kind::Main; }
    TWebBrowser *browser() const { return m_browser; }

    // The find bar, or null while it never opened.
    FindBar *findBar() const { return m_findBar; }
    // The find bar, made on first use, shown with the keyboard in its field.
    FindBar *openFindBar();

    // The page's history with what was typed into it, to bring it back in another run.
    PageSnapshot save() const;
    // Brings the page back from save(); where the state cannot be read, its address at least.
    // Until it has loaded that address (at most RestoreLoadMs), save() gives what it restores.
    void restore(const PageSnapshot &saved);
    static constexpr int RestoreLoadMs = 30000;

    bool isClosed() const { return m_closed; }
    // The user sees the page: it is in front, and its window is not minimized.
    bool isSeen() const;
    // How many times the page's renderer ended.
    int rendererEnds() const { return m_rendererEnds; }

    // The page goes: its dialogs are dismissed as cancelled, and it is deleted once nothing holds
    // it (WhenFree), or when the window goes, with the rest of the pages (WithWindow).
    enum class Disposal { WhenFree, WithWindow };
    void dispose(Disposal disposal = Disposal::WhenFree);

    // Asks the page whether it may go: it runs its leave-page handler, which may ask the user.
    // answer() gets the reply, true when it may go. A request while one waits joins it. A page
    // without a renderer may go at once; one that does not answer is taken as agreeing after the
    // answer time-out, except while it asks the user.
    void askToClose(std::function<void(bool mayGo)> answer);
    bool isAskedToClose() const { return !m_closeListeners.isEmpty(); }
    void setAnswerTimeout(int ms) { m_closeTimer.setInterval(ms); }

signals:
    // The content closed its own window (window.close()), not in answer to askToClose().
    void closingItself();

private:
    friend class PageHold;

    // The page's own questions, each asked with the page held and answered as cancelled when the
    // page goes meanwhile.
    void connectQuestions();
    template<typename Ask>
    void askHeld(Ask &&ask);
    bool askLeavePage();
    bool askExternalScheme(const QUrl &url);
    void signIn(const QUrl &url, QAuthenticator *authenticator, const QString &proxyHost);

    void hold() { ++m_holds; }
    void release();
    void rendererEnded();
    void dismissDialogs();
    void deleteIfFree();
    void windowClosing();
    void answerClose(bool mayGo);

    const Kind m_kind;
    const Prompts m_prompts;
    TWebBrowser *m_browser;
    FindBar *m_findBar = nullptr;
    std::optional<PageSnapshot> m_restoring;

    int m_holds = 0;
    // The load of the page during which the user cancelled its external-program question.
    std::optional<quint64> m_externalRefusedAtLoad;
    bool m_closed = false;
    Disposal m_disposal = Disposal::WhenFree;
    int m_rendererEnds = 0;
    QList<std::function<void(bool)>> m_closeListeners;
    // The engine has a close of ours it has not answered (also after the time-out answered it):
    // its late answer must not be taken as the page closing itself.
    bool m_closeOutstanding = false;
    // The page asks the user whether it may be left; while it asks, it is not hanging.
    bool m_questionOpen = false;
    QTimer m_closeTimer;
};

// Holds a page while something waits on it; see BrowserPage. Empty for no page.
class PageHold
{
public:
    PageHold() = default;
    explicit PageHold(BrowserPage *page);
    PageHold(PageHold &&other) noexcept;
    PageHold &operator=(PageHold &&other) noexcept;
    PageHold(const PageHold &) = delete;
    PageHold &operator=(const PageHold &) = delete;
    ~PageHold();

    // The page and its browser, while the page is still there and open.
    BrowserPage *page() const;
    TWebBrowser *browser() const;
    // What happened to the page since it was held (Closed also when it is gone altogether).
    BrowserPage::Loss loss() const;

private:
    QPointer<BrowserPage> m_page;
    bool m_hadPage = false;
    int m_rendererEnds = 0;
};
