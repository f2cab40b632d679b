/*
 * Builds the main window and carries events between its tabbed browsers, the toolbar, the popup
 * menu and the status bar. Construction runs buildForm, then FormCreate, which opens the main page
 * through createselfweb; a new-window request adds a further page in WebBrowser1NewWindow2. Both
 * ways pass through createBrowserIn and connectBrowser, so their browsers report to the same
 * handlers, while the Back and Forward commands act on what activeBrowser returns. The main page
 * outlives the closing of the others and is known by its pointer and its object name.
 */
#include "unit1.h"

#include "browserprofile.h"
#include "credentialsdialog.h"
#include "downloadcontroller.h"
#include "errorreporter.h"
#include "pageprinter.h"
#include "pagesetup.h"
#include "tapplicationevents.h"
#include "tpagecontrol.h"
#include "tstatusbar.h"
#include "twebbrowser.h"

#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The bare name marks the main page; later pages get it with a number added, so comparing the
// whole name tells them apart.
const QString MainPageName = u"jasfirst"_s;
const QString WelcomeText = u"欢迎使用翠岭题库网络集成系统"_s;

QIcon glyph(const QString &name)
{
    QIcon icon;
    icon.addFile(u":/glyphs/%1.svg"_s.arg(name), {}, QIcon::Normal);
    icon.addFile(u":/glyphs/%1-disabled.svg"_s.arg(name), {}, QIcon::Disabled);
    return icon;
}

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption,
                         const QString &glyphName, const QRect &geometry)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(glyph(glyphName));
    button->setIconSize({16, 16});
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setGeometry(geometry);
    // The button starts disabled because a new page has no history; WebBrowser1CommandStateChange
    // enables it later.
    button->setEnabled(false);
    return button;
}

// The user's time separator (":" under the usual settings).
QString timeSeparator()
{
    // Worked out on the first call and kept, so a change of the system's time format shows only
    // after a restart.
    static const QString separator = [] {
        const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
        // Takes the first character that is no letter, space or quote: "HH.mm.ss" gives ".", and a
        // format with no such character falls back to ":".
        for (const QChar c : format) {
            if (!c.isLetter() && !c.isSpace() && c != u'\'')
                return QString(c);
        }
        return u":"_s;
    }();
    return separator;
}

} // namespace

QString TForm1::startAddress()
{
    // The three pieces are joined at compile time, so CUILING_HOST must be defined as a string
    // literal.
    return QStringLiteral("http://" CUILING_HOST "/quorvant/");
}

TForm1::TForm1(const QString &startAddress, QWidget *parent)
    : QWidget(parent)
    , m_startAddress(startAddress)
    , m_clock(&QDateTime::currentDateTime)
    , m_printDialog([this](QPrinter *printer) {
        QPrintDialog dialog(printer, this);
        return dialog.exec() == QDialog::Accepted;
    })
    , m_credentialsDialog([this](const QString &prompt, QString *user, QString *password) {
        return askCredentials(this, prompt, user, password);
    })
{
    // Must come before FormCreate, which already uses the page control and the status bar.
    buildForm();
    FormCreate();
    // Takes in what the pages download, for as long as the window lives.
    new DownloadController(this);
    // Asked for last: a window manager loses the request when the web view is made after it.
    setWindowState(Qt::WindowMaximized);
}

TForm1::~TForm1()
{
    // Nothing may reach the handlers of a half-destroyed window; pages and browsers go first,
    // while everything they report to is still here.
    delete ApplicationEvents1;
    // Left to the base class, the children would be destroyed only after members such as
    // m_credentialsDialog were gone.
    delete PageControl1;
}

void TForm1::buildForm()
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"翠岭题库网络集成系统"_s);
    QFont designed = font();
    designed.setFamilies({u"MS Sans Serif"_s, u"Noto Sans CJK SC"_s});
    designed.setPointSize(8);
    setFont(designed);
    // Position and size for the window when it is not maximized.
    move(207, 129);
    resize(948, 521);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    formLayout->addWidget(Panel1);

    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->setSpacing(0);

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(u"Panel2"_s);
    Panel2->setFixedHeight(41);
    panelLayout->addWidget(Panel2);
    btn_back = speedButton(Panel2, u"btn_back"_s, u"后退"_s, u"back"_s, {8, 5, 57, 30});
    btn_prov = speedButton(Panel2, u"btn_prov"_s, u"前进"_s, u"forward"_s, {89, 5, 49, 30});

    PageControl1 = new TPageControl(Panel1);
    PageControl1->setObjectName(u"PageControl1"_s);
    panelLayout->addWidget(PageControl1, 1);

    studystatus = new TStatusBar(Panel1);
    studystatus->setObjectName(u"studystatus"_s);
    studystatus->setFixedHeight(20);
    studystatus->setSizeGripEnabled(true);
    // The order matters: the loading handlers write to panel 0 and the clock to panel 2.
    // FormCreate recomputes the width of panel 0 from the other three.
    studystatus->setPanels({
            {WelcomeText, Qt::AlignLeft, 300},
            {u"当前位置：翠岭题库"_s, Qt::AlignHCenter, 120},
            {WelcomeText, Qt::AlignHCenter, 260},
            {WelcomeText, Qt::AlignHCenter, 100},
    });
    panelLayout->addWidget(studystatus);

    rightPopupMenu = new QMenu(this);
    rightPopupMenu->setObjectName(u"rightPopupMenu"_s);
    N3 = rightPopupMenu->addAction(u"前进"_s);
    N3->setObjectName(u"N3"_s);
    N2 = rightPopupMenu->addAction(u"后退"_s);
    N2->setObjectName(u"N2"_s);
    N1 = rightPopupMenu->addAction(u"打印预览"_s);
    N1->setObjectName(u"N1"_s);
    for (QAction *entry : {N1, N2, N3})
        entry->setEnabled(false);

    ApplicationEvents1 = new TApplicationEvents(this);
    ApplicationEvents1->setObjectName(u"ApplicationEvents1"_s);
    ApplicationEvents1->setOnMessage([this](QObject *receiver, QEvent *event) {
        return ApplicationEvents1Message(receiver, event);
    });

    studytimer = new QTimer(this);
    studytimer->setObjectName(u"studytimer"_s);
    studytimer->setInterval(1000);
    connect(studytimer, &QTimer::timeout, this, &TForm1::studytimerTimer);
    studytimer->start();

    connect(btn_back, &QToolButton::clicked, this, &TForm1::btn_backClick);
    connect(btn_prov, &QToolButton::clicked, this, &TForm1::btn_provClick);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    // Connected before FormCreate adds the main page, so no signal from the page control is
    // missed.
    connect(PageControl1, &TPageControl::mouseDown, this, &TForm1::PageControl1MouseDown);
    connect(PageControl1, &TPageControl::activePageChanged, this,
            &TForm1::updateCommandsFromActivePage);
}

void TForm1::setClock(std::function<QDateTime()> clock)
{
    // The constructor has already shown the time once from the system clock; this one is read from
    // the next tick on. It must not be empty, as calling an empty std::function throws.
    m_clock = std::move(clock);
}

void TForm1::setPrintDialog(std::function<bool(QPrinter *)> dialog)
{
    m_printDialog = std::move(dialog);
}

void TForm1::setCredentialsDialog(CredentialsDialog dialog)
{
    m_credentialsDialog = std::move(dialog);
}

QString TForm1::clockText(const QDateTime &time)
{
    // The separator goes straight into the format string. It can be neither a letter nor a quote,
    // so toString copies it as it is: with ":" the result ends like "2024-03-05   09:07:02".
    const QString separator = timeSeparator();
    return u"当前时间："_s
            + time.toString(u"yyyy-MM-dd   hh"_s + separator + u"mm"_s + separator + u"ss"_s);
}

TWebBrowser *TForm1::activeBrowser() const
{
    const TTabSheet *page = PageControl1->activePage();
    return page ? page->firstControl<TWebBrowser>() : nullptr;
}

void TForm1::FormCreate()
{
    // A store that cannot be written must not cost the user the main page: report and go on.
    reportErrors([] {
        // Blanks both values while the program runs; FormClose puts the standard ones back. If the
        // first write throws, the second is not tried.
        pagesetup::WritePageSetupValue(u"header"_s, QString());
        pagesetup::WritePageSetupValue(u"footer"_s, QString());
    });
    reportErrors([this] { createselfweb(m_startAddress); });
    // Said once: the profile is made once, with the main page.
    if (const QString problem = browser::profileProblem(); !problem.isEmpty())
        ErrorReporter::instance()->report(problem);

    // Filled at once, since the timer's first tick comes a second later.
    studystatus->setPanelText(2, clockText(m_clock()));
    // Gives the first panel what the others leave: at a frame width of 948 that is 948 - 120 - 260
    // - 100 = 468. It is worked out once here, not on each resize.
    studystatus->setPanelWidth(0,
                               frameGeometry().width() - studystatus->panelWidth(1)
                                       - studystatus->panelWidth(2) - studystatus->panelWidth(3));
}

void TForm1::FormShow()
{
    // The keyboard starts in the page, not on the first thing Tab reaches (the tab strip).
    if (TWebBrowser *browser = activeBrowser())
        browser->setFocus();
}

void TForm1::FormClose()
{
    reportErrors([] {
        pagesetup::WritePageSetupValue(u"header"_s, pagesetup::StandardHeader.toString());
        pagesetup::WritePageSetupValue(u"footer"_s, pagesetup::StandardFooter.toString());
    });
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored; the
    // focus then stays where the user left it.
    if (!event->spontaneous())
        FormShow();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The window closes even when the store refuses the standard values: they are reported.
    FormClose();
    QWidget::closeEvent(event);
}

TWebBrowser *TForm1::createBrowserIn(TTabSheet *page)
{
    auto *browser = new TWebBrowser;
    // closePageOf finds the page through the browser's parentWidget(), so the browser must end up
    // as a direct child of the page.
    page->insertControl(browser);
    return browser;
}

void TForm1::connectBrowser(TWebBrowser *browser)
{
    connect(browser, &TWebBrowser::NewWindow2, this, &TForm1::WebBrowser1NewWindow2);
    // All browsers share this handler and the print handler, which tell them apart by sender().
    // WindowClosing passes the browser itself instead.
    connect(browser, &TWebBrowser::CommandStateChange, this,
            &TForm1::WebBrowser1CommandStateChange);
    connect(browser, &TWebBrowser::BeforeNavigate2, this, &TForm1::WebBrowser1BeforeNavigate2);
    connect(browser, &TWebBrowser::DownloadBegin, this, &TForm1::WebBrowser1DownloadBegin);
    connect(browser, &TWebBrowser::DownloadComplete, this, &TForm1::WebBrowser1DownloadComplete);
    connect(browser, &TWebBrowser::WindowClosing, this, [this, browser] { closePageOf(browser); });
    connect(browser, &TWebBrowser::PrintRequested, this, &TForm1::WebBrowser1PrintRequested);
    connect(browser, &TWebBrowser::AuthenticationRequired, this,
            &TForm1::WebBrowser1AuthenticationRequired);
}

void TForm1::createselfweb(const QString &addr)
{
    PageControl1->setEnabled(true);
    // The browser goes before its page, which would otherwise delete it as a child and leave
    // webbrowser1 dangling. Each pointer is cleared at once, so a handler that runs during the
    // next deletion sees null. On the first call both are null and nothing is deleted.
    delete webbrowser1;
    webbrowser1 = nullptr;
    delete newtabsheet;
    newtabsheet = nullptr;

    newtabsheet = new TTabSheet;
    PageControl1->addPage(newtabsheet);
    newtabsheet->setObjectName(MainPageName);
    webbrowser1 = createBrowserIn(newtabsheet);
    PageControl1->setActivePage(newtabsheet);
    // Connected before Navigate, so the handlers hear the first load from its start.
    connectBrowser(webbrowser1);
    webbrowser1->Navigate(addr);
    newtabsheet->setCaption(u"主界面"_s);
}

void TForm1::WebBrowser1NewWindow2(QWebEnginePage **ppDisp, bool *Cancel)
{
    Q_UNUSED(Cancel); // every new window is taken in
    // Only ever counts up, so names are not reused: after "jasfirst1" is closed, the next page is
    // "jasfirst2".
    ++sheeti;
    auto *page = new TTabSheet;
    PageControl1->addPage(page);
    TWebBrowser *browser = createBrowserIn(page);
    PageControl1->setActivePage(page);
    page->setObjectName(MainPageName + QString::number(sheeti));
    page->setCaption(u"双击关闭"_s);
    // The handlers are attached before the page is handed back through ppDisp, so they are ready
    // when the new window starts to load.
    connectBrowser(browser);
    *ppDisp = browser->Application();
}

void TForm1::PageControl1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                   bool doubleClick, const QPoint &pos)
{
    Q_UNUSED(Shift);
    Q_UNUSED(pos);
    if (Button != Qt::LeftButton || !doubleClick)
        return;
    TTabSheet *page = PageControl1->activePage();
    // Acts on the active page and leaves pos aside. Only the exact name "jasfirst" is spared;
    // "jasfirst1" and later pages are deleted.
    if (page && page->objectName() != MainPageName)
        delete page;
}

void TForm1::closePageOf(TWebBrowser *browser)
{
    // The main page never closes; a new-window page closes like the window it stands for.
    auto *page = qobject_cast<TTabSheet *>(browser->parentWidget());
    if (!page || page == newtabsheet)
        return;
    // Not now: the request comes from inside the page that is about to go.
    page->deleteLater();
}

void TForm1::btn_backClick()
{
    reportErrors([this] {
        if (TWebBrowser *browser = activeBrowser())
            browser->GoBack();
    });
}

void TForm1::N2Click()
{
    btn_backClick();
}

void TForm1::btn_provClick()
{
    reportErrors([this] {
        if (TWebBrowser *browser = activeBrowser())
            browser->GoForward();
    });
}

void TForm1::N3Click()
{
    btn_provClick();
}

void TForm1::WebBrowser1CommandStateChange(int Command, qint16 Enable)
{
    // Only the active page speaks for the buttons: a page in the background must not enable
    // Back for a page that cannot go back.
    const auto *source = qobject_cast<const TWebBrowser *>(sender());
    // When updateCommandsFromActivePage calls in, the sender is the page control or nobody. The
    // cast then gives null and the state is applied without this test.
    if (source && source != activeBrowser())
        return;
    // Any value but 0 enables, so 1 and -1 count alike.
    const bool enable = Enable != 0;
    switch (Command) {
    case TWebBrowser::NavigateForward:
        N3->setEnabled(enable);
        btn_prov->setEnabled(enable);
        break;
    case TWebBrowser::NavigateBack:
        btn_back->setEnabled(enable);
        N2->setEnabled(enable);
        break;
    default:
        break;
    }
}

void TForm1::updateCommandsFromActivePage()
{
    const TWebBrowser *browser = activeBrowser();
    // Signals from background pages were dropped, so after a switch the state is read afresh from
    // the browser now in front. With no browser both commands are disabled.
    WebBrowser1CommandStateChange(TWebBrowser::NavigateForward, browser && browser->canGoForward());
    WebBrowser1CommandStateChange(TWebBrowser::NavigateBack, browser && browser->canGoBack());
}

bool TForm1::isInside(const QObject *receiver) const
{
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    // Menus and dialogs are windows of their own, so right clicks in them are not taken over. A
    // receiver that is no widget also gives false.
    return widget && widget->window() == this;
}

void TForm1::showPopupMenu(const QPoint &globalPos)
{
    // One right click can bring both a press and a context menu event; the second finds the menu
    // open and must not move it.
    if (!rightPopupMenu->isVisible())
        rightPopupMenu->popup(globalPos);
}

bool TForm1::ApplicationEvents1Message(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::RightButton || !isInside(receiver))
            return false;
        showPopupMenu(QCursor::pos());
        return true;
    case QEvent::ContextMenu:
        // What Qt or the web content make of a right press, or the menu key: our menu only.
        if (!isInside(receiver))
            return false;
        // The menu key can be pressed with the pointer anywhere, so the event's own position is
        // used then.
        showPopupMenu(static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Mouse
                              ? QCursor::pos()
                              : static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

void TForm1::WebBrowser1BeforeNavigate2()
{
    studystatus->setPanelText(0, u"  正在搜索... "_s);
}

void TForm1::WebBrowser1DownloadBegin()
{
    studystatus->setPanelText(0, u"  正在打开..."_s);
}

void TForm1::WebBrowser1DownloadComplete()
{
    // Only the main browser is asked: while it is busy, another page that finishes leaves the text
    // as it is. The null test covers the time when createselfweb replaces the browser.
    if (!webbrowser1 || !webbrowser1->Busy())
        studystatus->setPanelText(0, u"  完毕"_s);
}

void TForm1::WebBrowser1PrintRequested()
{
    // Not inside the engine's call: the print dialog runs an event loop of its own.
    QPointer browser = qobject_cast<TWebBrowser *>(sender());
    // sender() holds only during the signal, so the browser is taken before the wait. The QPointer
    // turns null if its page is closed before the timer fires, and nothing is printed.
    QTimer::singleShot(0, this, [this, browser] {
        if (browser)
            printPage(browser);
    });
}

void TForm1::printPage(TWebBrowser *browser)
{
    // Shared with the callback below, which may run after this method has returned and still needs
    // the printer.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!m_printDialog(printer.get()))
        return;
    // Read now: the values in force when the user prints are the ones that count.
    const QString header = pagesetup::readPageSetupValue(u"header"_s);
    const QString footer = pagesetup::readPageSetupValue(u"footer"_s);
    // Title, address and date are copied now, so browsing on while the PDF is made does not change
    // what is printed with it.
    const printing::PrintContext context{browser->title(), browser->url(), QDate::currentDate()};
    browser->printToPdf(printing::engineLayout(*printer, !header.isEmpty(), !footer.isEmpty()),
                        [printer, context, header, footer](const QByteArray &pdf) {
                            // The callback may run outside any caller's error handling, so it
                            // reports its own errors.
                            reportErrors([&] {
                                printing::printPdf(printer.get(), pdf, context, header, footer);
                            });
                        });
}

void TForm1::WebBrowser1AuthenticationRequired(const QUrl &url, QAuthenticator *authenticator,
                                               const QString &proxyHost)
{
    // An empty realm leaves no empty brackets in the prompt; a realm "Exams" is shown as "（Exams）"
    // after the words asking for a login.
    const QString realm =
            authenticator->realm().isEmpty() ? QString() : tr("（%1）").arg(authenticator->realm());
    const QString prompt = proxyHost.isEmpty()
            ? tr("网站 %1 要求登录%2。").arg(url.host(), realm)
            : tr("代理服务器 %1 要求登录%2。").arg(proxyHost, realm);
    // The dialog starts with the name the authenticator already carries, but with an empty
    // password.
    QString user = authenticator->user();
    QString password;
    if (m_credentialsDialog(prompt, &user, &password)) {
        authenticator->setUser(user);
        authenticator->setPassword(password);
    } else {
        // A null authenticator tells the engine the user declined.
        *authenticator = QAuthenticator();
    }
}

void TForm1::studytimerTimer()
{
    studystatus->setPanelText(2, clockText(m_clock()));
}
