#pragma once

#include "pages/browserpage.h"
#include "prompts/errorreporter.h"
#include "prompts/prompts.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

class AfterFirstPaint;
class BrowserPages;
class BrowserProfile;
class DownloadController;
class EnginePage;
class FullScreen;
class NavigationStatus;
class NetworkRetry;
class NewWindows;
class PagePrinter;
class Permissions;
class QAction;
class QEvent;
class QFrame;
class QMenu;
class QTimer;
class QToolButton;
class SessionRecovery;
class TApplicationEvents;
class TPageControl;
class TStatusBar;
class TTabSheet;
class TWebBrowser;
class WindowClosing;
class WindowInput;

// The main window: a toolbar with Back and Forward, the browser pages, and the status bar; its
// designed components and their handlers. It composes the parts that own the rest: the pages and
// what they can ask for, the window's input, printing, how the window ends.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The address the main page opens, built from the configured host.
    static QString startAddress();

    // Pages are made on the profile, which must outlive the window; every question to the user
    // goes through the prompts. The main page opens at once.
    explicit TForm1(BrowserProfile *profile, Prompts prompts = Prompts::standard(),
                    const QString &startAddress = TForm1::startAddress(),
                    QWidget *parent = nullptr);
    // Makes the profile, and with it starts the engine; what it returns must outlive the window.
    using ProfileStart = std::function<BrowserProfile *()>;
    // The window first: its designed layout is painted before the engine starts, and the
    // profile is made and the main page opened right after the first paint (see AfterFirstPaint),
    // never once the window has closed.
    explicit TForm1(ProfileStart startProfile, Prompts prompts = Prompts::standard(),
                    const QString &startAddress = TForm1::startAddress(),
                    QWidget *parent = nullptr);
    ~TForm1() override;

    // Where the clock reads the time; tests put a fixed time here.
    void setClock(std::function<QDateTime()> clock);
    static QString clockText(const QDateTime &time);

    // The main page (newtabsheet), its browser (webbrowser1) and the count sheeti.
    TWebBrowser *mainBrowser() const;
    BrowserPage *mainPage() const;
    qint32 newWindowCount() const;
    // The browser of the active page, or null when there is none.
    TWebBrowser *activeBrowser() const;

    // Its parts.
    BrowserPages *pages() const { return m_pages.get(); }
    WindowClosing *closing() const { return m_closing.get(); }
    DownloadController *downloads() const { return m_downloads.get(); }
    FullScreen *fullScreen() const { return m_fullScreen.get(); }
    Permissions *permissions() const { return m_permissions.get(); }
    NetworkRetry *networkRetry() const { return m_networkRetry.get(); }
    NewWindows *newWindows() const { return m_newWindows.get(); }
    SessionRecovery *recovery() const { return m_recovery.get(); }

    // Event handlers, named after component and event.
    void FormCreate();
    void FormShow();
    void FormClose();

    void createselfweb(const QString &addr);

    void btn_backClick();
    void btn_provClick();
    void N2Click();
    void N3Click();
    void WebBrowser1CommandStateChange(int Command, qint16 Enable);
    // Returns true when the event is handled and must not be delivered.
    bool ApplicationEvents1Message(QObject *receiver, QEvent *event);

    void WebBrowser1BeforeNavigate2();
    void WebBrowser1DownloadBegin();
    void WebBrowser1DownloadComplete();
    void WebBrowser1PrintRequested(BrowserPage *page);
    // Prints what the page shows, with the page setup's header and footer.
    void printPage(BrowserPage *page);
    void studytimerTimer();

    // Shows the window in front as it was (out of the taskbar when minimized) and activates it.
    void bringToFront();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TForm1(BrowserProfile *profile, ProfileStart startProfile, Prompts prompts,
           const QString &startAddress, QWidget *parent);
    void buildForm();
    void buildParts();
    // The profile, the parts that need it, the main page and the recovery of the last run's pages.
    void startEngine(BrowserProfile *profile);
    // Each page's browser reaches the same handlers.
    void connectPage(BrowserPage *page);
    void updateCommandsFrom(const BrowserPage *page);

    Prompts m_prompts;
    // Errors are shown with the window's prompts while it lives: declared before the parts, it
    // goes after them.
    ErrorReporter::PromptScope m_errorPrompt;

    // Designed components.
    QFrame *Panel1;
    QFrame *Panel2;
    QToolButton *btn_back;
    QToolButton *btn_prov;
    TPageControl *PageControl1;
    TStatusBar *studystatus;
    QMenu *rightPopupMenu;
    QAction *N1;
    QAction *N2;
    QAction *N3;
    QTimer *studytimer;

    BrowserProfile *m_profile = nullptr;
    QString m_startAddress;
    std::function<QDateTime()> m_clock;

    // Its parts. They go in the reverse order of their declaration, the last first: before the
    // pages what would react to their going (a page's fullscreen: a window that goes is not
    // restyled; the window's input), then the pages while everything they report to is still
    // here, then the rest.
    std::unique_ptr<NavigationStatus> m_status;
    std::unique_ptr<NewWindows> m_newWindows;
    std::unique_ptr<PagePrinter> m_printer;
    std::unique_ptr<WindowClosing> m_closing;
    std::unique_ptr<Permissions> m_permissions;
    std::unique_ptr<NetworkRetry> m_networkRetry;
    std::unique_ptr<DownloadController> m_downloads;
    std::unique_ptr<SessionRecovery> m_recovery;
    std::unique_ptr<BrowserPages> m_pages;
    std::unique_ptr<WindowInput> m_input;
    std::unique_ptr<TApplicationEvents> ApplicationEvents1;
    std::unique_ptr<FullScreen> m_fullScreen;
    // The engine's start, while it waits for the first paint: nothing starts while the window
    // goes.
    std::unique_ptr<AfterFirstPaint> m_engineStart;
};
