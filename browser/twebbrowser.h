#pragma once

#include "fieldanswer.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class BrowserProfile;
class QAuthenticator;
class QPageLayout;
class QStackedLayout;
class QWebEngineView;

// The engine's page shown by a control: what a new-window request is handed so that the content
// loads in that control. Only the seam knows what it is.
class EnginePage;
class EnginePermissions;
class FramePosts;
class PageAnswers;

// The hosted browser control: one web view with its page on the shared profile. It offers the
// operations the shell calls and raises the events the shell listens to, all on the GUI thread.
class TWebBrowser : public QWidget
{
    Q_OBJECT

public:
    // Command numbers of CommandStateChange.
    enum Command { NavigateForward = 1, NavigateBack = 2 };

    // What a page may ask the user to allow.
    enum Feature {
        Notifications,
        Location,
        Microphone,
        Camera,
        MicrophoneAndCamera,
        ScreenSharing,
        ScreenAndAudioSharing,
        MouseLock,
    };
    Q_ENUM(Feature)

    // Pages are made on the profile, which must outlive the control.
    explicit TWebBrowser(BrowserProfile *profile, QWidget *parent = nullptr);
    ~TWebBrowser() override;

    // A plain navigation of this control.
    void Navigate(const QString &address);
    // One step in this control's own history; throw BrowserError when there is none.
    void GoBack();
    void GoForward();
    // True from the start of a load until it has finished or failed.
    bool Busy() const;
    // What a new-window request is handed, so the new content loads in this control.
    EnginePage *Application() const;
    // While NewWindow2 runs: whether the user's click or key in the page asked for the window
    // (not a script on its own).
    bool isNewWindowByUser() const;
    // Whether the page's scripts may open windows on their own; when not, their window.open()
    // gets null from the engine.
    void setScriptWindowsAllowed(bool allowed);

    bool canGoBack() const;
    bool canGoForward() const;
    QUrl url() const;
    QString title() const;
    // The widget that receives mouse and keyboard input of the web content.
    QWidget *inputWidget() const;
    // Whether the page's renderer died and the page waits to be reloaded.
    bool hasCrashed() const;
    // The process that renders the page (0 while there is none).
    qint64 rendererProcessId() const;
    // Reloads the page, as after a crash. A page that is the answer to a form asks first
    // (ResendFormRequested), and stays as it is unless the form may be sent again.
    void reload();
    // Reloads the page and everything in it from the server, past the cache; asks as reload().
    void reloadBypassingCache();
    // Whether the page shows the answer to a form (the history entry holds what was sent).
    bool showsFormAnswer() const;
    // Grows with each load of the page the engine was let start: a page "loaded again".
    quint64 loadCount() const;
    // Stops the load under way.
    void stop();
    // The page's zoom, 1 for its own size; kept while the control lives, whatever it loads.
    qreal zoomFactor() const;
    // One step of the usual browser zoom levels up (direction > 0) or down; 0 goes back to 1.
    void zoom(int direction);
    // Asks the page to close: it runs its leave-page handler (LeavePage when it asks) and, if it
    // may go, raises WindowClosing. Nothing is raised when it stays.
    void RequestClose();
    // Renders the page as PDF on pages of the given layout; done gets the bytes, empty when the
    // engine could not render it.
    void printToPdf(const QPageLayout &layout, std::function<void(const QByteArray &)> done);
    // Runs a script in the page; done gets its result (invalid when there is none).
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done = {});
    // The page's history with what was typed into its forms, to bring the page back in another
    // run. Loads that sent a form are left out: their bodies may hold passwords, and a page is
    // never posted again when it comes back. So are the entries that may hold a form a frame of
    // the page sent.
    QByteArray saveState() const;
    // Brings back a page from saveState(): its history and what was typed, or, where the page was
    // the answer to a form, its address loaded afresh. False, with the page as it was, when the
    // state cannot be read.
    bool restoreState(const QByteArray &state);
    // What is typed and chosen in the fields of the page's current document, as the program's
    // own script in it saw each change (AnswersChanged); never passwords, one-time codes or card
    // data.
    FieldAnswers answers() const;
    // Puts these answers back into the page's fields once it has loaded their address, as typing
    // would (AnswersPut).
    void putAnswers(const FieldAnswers &answers);
    BrowserProfile *profile() const { return m_profile; }

    // Answers a PermissionRequested of this origin and feature (every such request of the page).
    void answerPermission(const QUrl &origin, Feature feature, bool granted);
    // Tells the page its fullscreen is over, as a browser does on Esc.
    void exitFullScreen();
    // Finds text in the page, from the current match on; done gets the active match (from 1) and
    // the number of matches, 0 and 0 when there are none. Empty text ends the search and its
    // highlighting.
    void findText(const QString &text, bool backward,
                  std::function<void(int active, int count)> done = {});
    // The page shows the engine's error page for a load that failed for the network (refused,
    // reset, name not resolved, no network, time-out) and that was no form submission: loading
    // it again may bring it back once the network is there.
    bool waitsForNetwork() const { return m_networkFailure; }

signals:
    // Content asks for a new window: put a control's Application() into *ppDisp to take it in,
    // or set *cancel to refuse it.
    void NewWindow2(EnginePage **ppDisp, bool *cancel);
    void CommandStateChange(int command, bool enable);
    // A navigation of the page begins. DownloadBegin and DownloadComplete are the page's load
    // (started, finished or failed), not a file's download: those are the profile's.
    void BeforeNavigate2(const QUrl &url);
    void DownloadBegin();
    void DownloadComplete();
    // The content asked to close its window (window.close()).
    void WindowClosing();
    // The content asked to be printed (window.print()).
    void PrintRequested();
    // The server, or the proxy named by proxyHost, asks who the user is. Fill in *authenticator,
    // or set it to a null QAuthenticator to refuse.
    void AuthenticationRequired(const QUrl &url, QAuthenticator *authenticator,
                                const QString &proxyHost);
    // The content's own dialogs. Answer through the pointers while the signal runs; nobody
    // answering means the dialog was dismissed.
    void ScriptAlert(const QString &message);
    void ScriptConfirm(const QString &message, bool *accepted);
    // *accepted with *result set when the user answers.
    void ScriptPrompt(const QString &message, const QString &defaultText, QString *result,
                      bool *accepted);
    // The page holds input and asks before it is left; *leave says whether it may go.
    void LeavePage(bool *leave);
    // A reload would send the form the page answers again; *resend says whether it may.
    void ResendFormRequested(bool *resend);
    // The files the user chose to upload; none when cancelled.
    void ChooseFiles(bool multiple, const QStringList &mimeTypes, QStringList *files);
    // The page's renderer ended abnormally (crashed or killed); the control shows what happened.
    // Raised once for each renderer that ends.
    void RendererTerminated();
    // The content asks for a context menu (the menu key inside the page, a long press); the
    // engine shows none of its own.
    void ContextMenuRequested(const QPoint &globalPos);
    // The page asks to show itself over the whole screen (on), or to leave that; *accept says
    // whether the shell does.
    void FullScreenRequested(bool on, bool *accept);
    // The page asks for a feature; answer with answerPermission(), now or later. Canceled: the
    // page no longer waits for that answer.
    void PermissionRequested(const QUrl &origin, TWebBrowser::Feature feature);
    void PermissionRequestCanceled(const QUrl &origin, TWebBrowser::Feature feature);
    // A load of the page failed for the network (see waitsForNetwork()); raised after the load's
    // DownloadComplete.
    void NetworkLoadFailed(const QUrl &url);
    // A field of the page changed (see answers()).
    void AnswersChanged();
    // count answers of putAnswers() went back into the page so far.
    void AnswersPut(int count);
    // The page goes to an address of a scheme the engine does not handle, which another program
    // would open. The engine raises it only after a click or key in the page (never for a script
    // on its own); *open says whether that program may start.
    void ExternalSchemeRequested(const QUrl &url, bool *open);

private:
    // The parts of the constructor.
    void placeView();
    void connectLoads();
    void connectRequests();
    void watchRenderer();
    void connectFullScreen();
    void watchNetworkFailures();
    void watchCommand(Command command);
    void showCrashPanel(bool crashed);
    bool mayResendForm();

    BrowserProfile *m_profile;
    QStackedLayout *m_layout;
    QWebEngineView *m_view;
    EnginePage *m_page;
    PageAnswers *m_answers;
    FramePosts *m_framePosts;
    EnginePermissions *m_permissions = nullptr;
    QWidget *m_crashPanel = nullptr;
    bool m_busy = false;
    bool m_loaded = false;
    bool m_networkFailure = false;
};
