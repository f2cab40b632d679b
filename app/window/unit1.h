#pragma once

#include "pages/browserpage.h"
#include "printing/pageprinter.h"
#include "prompts/errorreporter.h"
#include "prompts/prompts.h"
#include "window/keyboardcommands.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class AfterFirstPaint;
class BrowserPages;
class BrowserProfile;
class DownloadController;
class EnginePage;
class FullScreen;
class NavigationStatus;
class NetworkRetry;
class NewWindows;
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

// The main window: a toolbar with Back and Forward, the browser pages, and the status bar; its
// designed components and their handlers. The pages and what they can ask for are parts it owns.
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
    BrowserPages *pages() const { return m_pages; }
    WindowClosing *closing() const { return m_closing; }
    DownloadController *downloads() const { return m_downloads; }
    FullScreen *fullScreen() const { return m_fullScreen; }
    Permissions *permissions() const { return m_permissions; }
    NetworkRetry *networkRetry() const { return m_networkRetry; }
    NewWindows *newWindows() const { return m_newWindows; }
    SessionRecovery *recovery() const { return m_recovery; }

    // Event handlers, named after component and event.
    void FormCreate();
    void FormShow();
    void FormClose();

    void createselfweb(const QString &addr);
    void WebBrowser1NewWindow2(EnginePage **ppDisp, bool *Cancel);
    void PageControl1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                               bool doubleClick, const QPoint &pos);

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
    bool isInside(const QObject *receiver) const;
    void showPopupMenu(const QPoint &globalPos);
    bool keyPressed(const QKeyEvent *key, QWidget *focus);
    // Carries out a keyboard command on the active page; false when it does not apply now.
    bool runKeyboardCommand(keyboard::Command command, QWidget *focus);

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
    TApplicationEvents *ApplicationEvents1;
    QTimer *studytimer;

    BrowserProfile *m_profile = nullptr;
    AfterFirstPaint *m_engineStart = nullptr;
    Prompts m_prompts;
    ErrorReporter::Prompt m_previousErrorPrompt;
    QString m_startAddress;
    std::function<QDateTime()> m_clock;
    PagePrinter m_printer;

    // Its parts: the pages (with the main page and the count), panel 0's writer, how the window
    // ends, and what the pages can ask for.
    BrowserPages *m_pages = nullptr;
    NavigationStatus *m_status = nullptr;
    WindowClosing *m_closing = nullptr;
    DownloadController *m_downloads = nullptr;
    FullScreen *m_fullScreen = nullptr;
    Permissions *m_permissions = nullptr;
    NetworkRetry *m_networkRetry = nullptr;
    NewWindows *m_newWindows = nullptr;
    SessionRecovery *m_recovery = nullptr;
};
