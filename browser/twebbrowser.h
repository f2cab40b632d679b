#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QAuthenticator;
class QPageLayout;
class QStackedLayout;
class QWebEnginePage;
class QWebEngineView;

// The hosted browser control: one web view with its page on the shared profile. It offers the
// operations the shell calls and raises the events the shell listens to, all on the GUI thread.
class TWebBrowser : public QWidget
{
    Q_OBJECT

public:
    // Command numbers of CommandStateChange.
    enum Command { NavigateForward = 1, NavigateBack = 2 };

    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    // A plain navigation of this control.
    void Navigate(const QString &address);
    // One step in this control's own history; throw BrowserError when there is none.
    void GoBack();
    void GoForward();
    // True from the start of a load until it has finished or failed.
    bool Busy() const;
    // What a new-window request is handed, so the new content loads in this control.
    QWebEnginePage *Application() const;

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
    // Reloads the page, as after a crash.
    void reload();
    // Renders the page as PDF on pages of the given layout; done gets the bytes, empty when the
    // engine could not render it.
    void printToPdf(const QPageLayout &layout, std::function<void(const QByteArray &)> done);

signals:
    // Content asks for a new window: put a control's Application() into *ppDisp to take it in,
    // or set *cancel to refuse it.
    void NewWindow2(QWebEnginePage **ppDisp, bool *cancel);
    void CommandStateChange(int command, bool enable);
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

private:
    class Page;

    void watchCommand(Command command);
    void showCrashPanel(bool crashed);

    QStackedLayout *m_layout;
    QWebEngineView *m_view;
    Page *m_page;
    QWidget *m_crashPanel = nullptr;
    bool m_busy = false;
    bool m_loaded = false;
};
