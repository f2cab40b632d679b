#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class QAction;
class QAuthenticator;
class QEvent;
class QFrame;
class QMenu;
class QPrinter;
class QTimer;
class QToolButton;
class QWebEnginePage;
class TApplicationEvents;
class TPageControl;
class TStatusBar;
class TTabSheet;
class TWebBrowser;

// The main window: a toolbar with Back and Forward, the browser pages, and the status bar.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The address the main page opens, built from the configured host.
    static QString startAddress();

    explicit TForm1(const QString &startAddress = TForm1::startAddress(),
                    QWidget *parent = nullptr);
    ~TForm1() override;

    // Where the clock reads the time; tests put a fixed time here.
    void setClock(std::function<QDateTime()> clock);
    // The step that asks the user where and how to print; false cancels. Tests answer it.
    void setPrintDialog(std::function<bool(QPrinter *)> dialog);
    // The step that asks for a user name and password; false cancels. Tests answer it.
    using CredentialsDialog =
            std::function<bool(const QString &prompt, QString *user, QString *password)>;
    void setCredentialsDialog(CredentialsDialog dialog);
    static QString clockText(const QDateTime &time);

    TWebBrowser *mainBrowser() const { return webbrowser1; }
    TTabSheet *mainPage() const { return newtabsheet; }
    qint32 newWindowCount() const { return sheeti; }
    // The browser of the active page, or null when there is none.
    TWebBrowser *activeBrowser() const;

    // Event handlers, named after component and event.
    void FormCreate();
    void FormShow();
    void FormClose();

    void createselfweb(const QString &addr);
    void WebBrowser1NewWindow2(QWebEnginePage **ppDisp, bool *Cancel);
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
    void WebBrowser1PrintRequested();
    void WebBrowser1AuthenticationRequired(const QUrl &url, QAuthenticator *authenticator,
                                           const QString &proxyHost);
    void studytimerTimer();

    // Prints what the browser shows, with the page setup's header and footer.
    void printPage(TWebBrowser *browser);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    TWebBrowser *createBrowserIn(TTabSheet *page);
    void connectBrowser(TWebBrowser *browser);
    void closePageOf(TWebBrowser *browser);
    void updateCommandsFromActivePage();
    bool isInside(const QObject *receiver) const;
    void showPopupMenu(const QPoint &globalPos);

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

    // The main page and its browser, and how many new-window pages were ever opened.
    TWebBrowser *webbrowser1 = nullptr;
    TTabSheet *newtabsheet = nullptr;
    qint32 sheeti = 0;

    QString m_startAddress;
    std::function<QDateTime()> m_clock;
    std::function<bool(QPrinter *)> m_printDialog;
    CredentialsDialog m_credentialsDialog;
};
