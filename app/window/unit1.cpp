#include "window/unit1.h"

#include "browserprofile.h"
#include "downloads/downloadcontroller.h"
#include "pages/browserpages.h"
#include "pages/navigationstatus.h"
#include "pages/networkretry.h"
#include "pages/newwindows.h"
#include "pages/permissions.h"
#include "pages/tpagecontrol.h"
#include "printing/pageprinter.h"
#include "printing/pagesetup.h"
#include "recovery/sessionrecovery.h"
#include "twebbrowser.h"
#include "window/afterfirstpaint.h"
#include "window/fullscreen.h"
#include "window/tapplicationevents.h"
#include "window/tstatusbar.h"
#include "window/windowclosing.h"
#include "window/windowinput.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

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
    button->setEnabled(false);
    return button;
}

// The user's time separator (":" under the usual settings).
QString timeSeparator()
{
    static const QString separator = [] {
        const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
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
    return QStringLiteral("http://" CUILING_HOST "/quorvant/");
}

TForm1::TForm1(BrowserProfile *profile, Prompts prompts, const QString &startAddress,
               QWidget *parent)
    : TForm1(profile, nullptr, std::move(prompts), startAddress, parent)
{}

TForm1::TForm1(ProfileStart startProfile, Prompts prompts, const QString &startAddress,
               QWidget *parent)
    : TForm1(nullptr, std::move(startProfile), std::move(prompts), startAddress, parent)
{}

TForm1::TForm1(BrowserProfile *profile, ProfileStart startProfile, Prompts prompts,
               const QString &startAddress, QWidget *parent)
    : QWidget(parent)
    , m_prompts(FullScreen::leavingFirst(std::move(prompts),
                                         [this] { return m_fullScreen.get(); }))
    , m_errorPrompt(m_prompts.error)
    , m_startAddress(startAddress)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    buildForm();
    buildParts();
    FormCreate();
    if (profile) {
        startEngine(profile);
    } else {
        // The engine's start holds the GUI thread for a while: the window is on the screen first.
        m_pages->reserveMainPage();
        m_engineStart = std::make_unique<AfterFirstPaint>(
                this, [this, startProfile = std::move(startProfile)] {
                    startEngine(startProfile());
                });
    }
    // Asked for last: on OpenGL a window manager loses the request when the web view is made
    // after it (the native window is made again), which is why main() starts the engine first
    // there.
    setWindowState(Qt::WindowMaximized);
}

// The parts go in the order their declaration gives.
TForm1::~TForm1() = default;

void TForm1::buildForm()
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"翠岭题库网络集成系统"_s);
    QFont designed = font();
    designed.setFamilies({u"MS Sans Serif"_s, u"Noto Sans CJK SC"_s});
    designed.setPointSize(8);
    setFont(designed);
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

    ApplicationEvents1 = std::make_unique<TApplicationEvents>(this);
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
}

void TForm1::buildParts()
{
    // The profile comes with the engine (startEngine).
    m_pages = std::make_unique<BrowserPages>(PageControl1, nullptr, m_prompts, this);
    m_status = std::make_unique<NavigationStatus>(
            m_pages.get(), [bar = studystatus](const QString &text) { bar->setPanelText(0, text); },
            studystatus->panelText(0), this);
    m_newWindows = std::make_unique<NewWindows>(m_pages.get(), m_status.get(), this);
    m_printer = std::make_unique<PagePrinter>(m_prompts.print, m_pages.get(), this);
    m_pages->watchPages(this, [this](BrowserPage *page) { connectPage(page); });
    connect(m_pages.get(), &BrowserPages::activePageChanged, this, &TForm1::updateCommandsFrom);
    m_closing = std::make_unique<WindowClosing>(
            m_pages.get(),
            [this](WindowClosing::End end) {
                // Every page agreed: the next start is a fresh one; otherwise work may be at
                // stake, and the record stays for it.
                if (m_recovery)
                    m_recovery->finish(end == WindowClosing::End::Agreed
                                               ? SessionRecovery::End::Agreed
                                               : SessionRecovery::End::Unasked);
                FormClose();
            },
            this);
    // What the site's pages expect besides: fullscreen, permissions, coming back with the
    // network, find in page (each page's own), downloads.
    m_fullScreen = std::make_unique<FullScreen>(
            this, m_pages.get(), QList<QWidget *>{Panel2, PageControl1->tabStrip(), studystatus},
            QList<QFrame *>{Panel1, PageControl1->findChild<QStackedWidget *>()});
    // However the window ends, it ends as a window, not as a page over the screen.
    connect(m_closing.get(), &WindowClosing::windowGoes, m_fullScreen.get(), &FullScreen::leave);
    m_permissions =
            std::make_unique<Permissions>(m_pages.get(), m_startAddress, m_prompts.permission, this);
    m_networkRetry = std::make_unique<NetworkRetry>(m_pages.get(), m_status.get(), this);
    // Whatever the user does in the window reaches the parts that watch for it.
    m_input = std::make_unique<WindowInput>(
            this,
            WindowInput::Parts{m_pages.get(), m_fullScreen.get(), m_printer.get(), rightPopupMenu,
                               N2, N3});
    connect(m_input.get(), &WindowInput::acted, m_closing.get(), &WindowClosing::userActed);
    connect(m_input.get(), &WindowInput::acted, m_newWindows.get(), &NewWindows::userActed);
}

void TForm1::startEngine(BrowserProfile *profile)
{
    m_profile = profile;
    m_pages->setProfile(m_profile);
    m_downloads =
            std::make_unique<DownloadController>(m_profile->downloads(), m_prompts.saveAs, this);
    reportErrors([this] { createselfweb(m_startAddress); });
    // Said once, when the window that uses it opens.
    if (const QString problem = m_profile->problem(); !problem.isEmpty())
        ErrorReporter::instance()->report(problem);
    // After an abnormal end the last run's pages are offered back, once the window is up.
    m_recovery = std::make_unique<SessionRecovery>(this, m_pages.get(), m_profile,
                                                   m_prompts.restorePages, m_status.get());
    connect(m_input.get(), &WindowInput::acted, m_recovery.get(), &SessionRecovery::userActed);
    QMetaObject::invokeMethod(m_recovery.get(), &SessionRecovery::start, Qt::QueuedConnection);
    // Shown already: the keyboard goes into the page, unless it was put elsewhere meanwhile.
    if (isVisible() && (!focusWidget() || focusWidget() == this)) {
        if (TWebBrowser *browser = activeBrowser())
            browser->setFocus();
    }
}

void TForm1::connectPage(BrowserPage *page)
{
    connect(page->browser(), &TWebBrowser::CommandStateChange, this,
            [this, page](int command, bool enable) {
                // A page in the background must not speak for the one the user sees.
                if (page == m_pages->activePage())
                    WebBrowser1CommandStateChange(command, enable);
            });
}

void TForm1::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QString TForm1::clockText(const QDateTime &time)
{
    const QString separator = timeSeparator();
    return u"当前时间："_s
            + time.toString(u"yyyy-MM-dd   hh"_s + separator + u"mm"_s + separator + u"ss"_s);
}

TWebBrowser *TForm1::mainBrowser() const
{
    return m_pages->mainBrowser();
}

BrowserPage *TForm1::mainPage() const
{
    return m_pages->mainPage();
}

qint32 TForm1::newWindowCount() const
{
    return m_pages->newWindowCount();
}

TWebBrowser *TForm1::activeBrowser() const
{
    return m_pages->activeBrowser();
}

void TForm1::FormCreate()
{
    // A store that cannot be written must not cost the user the main page: report and go on.
    reportErrors([] { pagesetup::beginRun(); });

    studystatus->setPanelText(2, clockText(m_clock()));
    studystatus->setPanelWidth(0,
                               frameGeometry().width() - studystatus->panelWidth(1)
                                       - studystatus->panelWidth(2) - studystatus->panelWidth(3));
}

void TForm1::FormShow()
{}

void TForm1::FormClose()
{
    // The program ends with this window: a failure is read before it goes, and the window closes
    // even when the store refuses the standard values.
    reportErrors([] { pagesetup::endRun(); }, Prompts::Wait::Yes);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    FormShow();
    // The keyboard starts in the page, not on the first thing Tab reaches (the tab strip); until
    // the page is there, it waits in the window.
    if (TWebBrowser *browser = activeBrowser())
        browser->setFocus();
    else
        setFocus();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closing->mayClose()) {
        event->ignore();
        return;
    }
    // Closed before the engine started: it does not start for a window that is gone.
    if (m_engineStart)
        m_engineStart->cancel();
    QWidget::closeEvent(event);
}

void TForm1::createselfweb(const QString &addr)
{
    m_pages->openMainPage(addr);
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

// What the page the user now sees can do.
void TForm1::updateCommandsFrom(const BrowserPage *page)
{
    const TWebBrowser *browser = page ? page->browser() : nullptr;
    WebBrowser1CommandStateChange(TWebBrowser::NavigateForward, browser && browser->canGoForward());
    WebBrowser1CommandStateChange(TWebBrowser::NavigateBack, browser && browser->canGoBack());
}

bool TForm1::ApplicationEvents1Message(QObject *receiver, QEvent *event)
{
    return m_input && m_input->filter(receiver, event);
}

void TForm1::WebBrowser1BeforeNavigate2()
{
    m_status->navigationBegins();
}

void TForm1::WebBrowser1DownloadBegin()
{
    m_status->downloadBegins();
}

void TForm1::WebBrowser1DownloadComplete()
{
    m_status->downloadCompletes();
}

void TForm1::WebBrowser1PrintRequested(BrowserPage *page)
{
    m_printer->printLater(page);
}

void TForm1::printPage(BrowserPage *page)
{
    m_printer->print(PageHold(page));
}

void TForm1::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    qInfo("Brought to the front by a second start");
}

void TForm1::studytimerTimer()
{
    studystatus->setPanelText(2, clockText(m_clock()));
}
