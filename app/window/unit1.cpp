#include "window/unit1.h"

#include "browserprofile.h"
#include "downloads/downloadcontroller.h"
#include "pages/browserpages.h"
#include "pages/findbar.h"
#include "pages/networkretry.h"
#include "pages/newwindows.h"
#include "pages/permissions.h"
#include "pages/tpagecontrol.h"
#include "printing/pagesetup.h"
#include "recovery/sessionrecovery.h"
#include "twebbrowser.h"
#include "window/afterfirstpaint.h"
#include "window/fullscreen.h"
#include "window/navigationstatus.h"
#include "window/tapplicationevents.h"
#include "window/tstatusbar.h"
#include "window/windowclosing.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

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
    , m_prompts(FullScreen::leavingFirst(std::move(prompts), [this] { return m_fullScreen; }))
    , m_previousErrorPrompt(ErrorReporter::instance()->prompt())
    , m_startAddress(startAddress)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_printer(m_prompts.print, this)
{
    ErrorReporter::instance()->setPrompt(m_prompts.error);
    buildForm();
    buildParts();
    FormCreate();
    if (profile) {
        startEngine(profile);
    } else {
        // The engine's start holds the GUI thread for a while: the window is on the screen first.
        m_pages->reserveMainPage();
        m_engineStart = new AfterFirstPaint(this, [this, startProfile = std::move(startProfile)] {
            startEngine(startProfile());
        });
    }
    // Asked for last: on OpenGL a window manager loses the request when the web view is made
    // after it (the native window is made again), which is why main() starts the engine first
    // there.
    setWindowState(Qt::WindowMaximized);
}

TForm1::~TForm1()
{
    // Nothing may reach the handlers of a half-destroyed window; pages and browsers go first,
    // while everything they report to is still here. Nor is a window that goes restyled.
    delete m_fullScreen;
    m_fullScreen = nullptr;
    delete ApplicationEvents1;
    delete m_pages;
    delete PageControl1;
    ErrorReporter::instance()->setPrompt(m_previousErrorPrompt);
}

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
    connect(PageControl1, &TPageControl::mouseDown, this, &TForm1::PageControl1MouseDown);
}

void TForm1::buildParts()
{
    m_status = new NavigationStatus(studystatus, 0, this);
    // The profile comes with the engine (startEngine).
    m_pages = new BrowserPages(PageControl1, nullptr, m_prompts, this);
    m_newWindows = new NewWindows(m_pages, m_status, this);
    m_pages->watchPages(this, [this](BrowserPage *page) { connectPage(page); });
    connect(m_pages, &BrowserPages::activePageChanged, this, &TForm1::updateCommandsFrom);
    m_closing = new WindowClosing(
            m_pages,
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
    m_fullScreen = new FullScreen(this, m_pages, {Panel2, PageControl1->tabStrip(), studystatus},
                                  {Panel1, PageControl1->findChild<QStackedWidget *>()});
    // However the window ends, it ends as a window, not as a page over the screen.
    connect(m_closing, &WindowClosing::windowGoes, m_fullScreen, &FullScreen::leave);
    m_permissions = new Permissions(m_pages, m_startAddress, m_prompts.permission, this);
    m_networkRetry = new NetworkRetry(m_pages, m_status, this);
}

void TForm1::startEngine(BrowserProfile *profile)
{
    m_profile = profile;
    m_pages->setProfile(m_profile);
    m_downloads = new DownloadController(m_profile->downloads(), m_prompts.saveAs, this);
    reportErrors([this] { createselfweb(m_startAddress); });
    // Said once, when the window that uses it opens.
    if (const QString problem = m_profile->problem(); !problem.isEmpty())
        ErrorReporter::instance()->report(problem);
    // After an abnormal end the last run's pages are offered back, once the window is up.
    m_recovery = new SessionRecovery(this, m_pages, m_profile, m_prompts.restorePages, m_status);
    QMetaObject::invokeMethod(m_recovery, &SessionRecovery::start, Qt::QueuedConnection);
    // Shown already: the keyboard goes into the page, unless it was put elsewhere meanwhile.
    if (isVisible() && (!focusWidget() || focusWidget() == this)) {
        if (TWebBrowser *browser = activeBrowser())
            browser->setFocus();
    }
}

void TForm1::connectPage(BrowserPage *page)
{
    TWebBrowser *browser = page->browser();
    connect(browser, &TWebBrowser::NewWindow2, this, &TForm1::WebBrowser1NewWindow2);
    connect(browser, &TWebBrowser::CommandStateChange, this,
            [this, page](int command, bool enable) {
                // A page in the background must not speak for the one the user sees.
                if (page == m_pages->activePage())
                    WebBrowser1CommandStateChange(command, enable);
            });
    connect(browser, &TWebBrowser::BeforeNavigate2, this, &TForm1::WebBrowser1BeforeNavigate2);
    connect(browser, &TWebBrowser::DownloadBegin, this, &TForm1::WebBrowser1DownloadBegin);
    connect(browser, &TWebBrowser::DownloadComplete, this, &TForm1::WebBrowser1DownloadComplete);
    connect(browser, &TWebBrowser::PrintRequested, this,
            [this, page] { WebBrowser1PrintRequested(page); });
    connect(browser, &TWebBrowser::ContextMenuRequested, this, &TForm1::showPopupMenu);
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
    reportErrors([] {
        pagesetup::WritePageSetupValue(u"header"_s, QString());
        pagesetup::WritePageSetupValue(u"footer"_s, QString());
    });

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
    reportErrors(
            [] {
                pagesetup::WritePageSetupValue(u"header"_s, pagesetup::StandardHeader.toString());
                pagesetup::WritePageSetupValue(u"footer"_s, pagesetup::StandardFooter.toString());
            },
            Prompts::Wait::Yes);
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

void TForm1::WebBrowser1NewWindow2(EnginePage **ppDisp, bool *Cancel)
{
    // Taken in as a new page unless its page opened too many that nobody asked for.
    const auto *opener = qobject_cast<const TWebBrowser *>(sender());
    BrowserPage *page =
            m_newWindows->open(BrowserPage::of(opener), !opener || opener->isNewWindowByUser());
    if (!page) {
        *Cancel = true;
        return;
    }
    *ppDisp = page->browser()->Application();
}

void TForm1::PageControl1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                   bool doubleClick, const QPoint &pos)
{
    Q_UNUSED(Shift);
    Q_UNUSED(pos);
    if (Button == Qt::LeftButton && doubleClick)
        m_pages->requestClose(m_pages->activePage());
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

bool TForm1::isInside(const QObject *receiver) const
{
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    return widget && widget->window() == this;
}

void TForm1::showPopupMenu(const QPoint &globalPos)
{
    if (!rightPopupMenu->isVisible())
        rightPopupMenu->popup(globalPos);
}

bool TForm1::ApplicationEvents1Message(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!isInside(receiver))
            return false;
        m_closing->userIsBack();
        m_newWindows->mousePressed();
        if (static_cast<QMouseEvent *>(event)->button() != Qt::RightButton)
            return false;
        showPopupMenu(QCursor::pos());
        return true;
    case QEvent::ContextMenu:
        // What Qt or the web content make of a right press, or the menu key: our menu only.
        if (!isInside(receiver))
            return false;
        showPopupMenu(static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Mouse
                              ? QCursor::pos()
                              : static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    case QEvent::KeyPress:
        // The window's keys come first, wherever the focus is in it; the page never sees a key
        // that ran one.
        if (!isInside(receiver))
            return false;
        m_closing->userIsBack();
        m_newWindows->keyPressed(static_cast<QKeyEvent *>(event));
        return keyPressed(static_cast<QKeyEvent *>(event), static_cast<QWidget *>(receiver));
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (!isInside(receiver) || wheel->modifiers() != Qt::ControlModifier
            || wheel->angleDelta().y() == 0)
            return false;
        if (TWebBrowser *browser = activeBrowser())
            browser->zoom(wheel->angleDelta().y() > 0 ? 1 : -1);
        return true;
    }
    default:
        return false;
    }
}

bool TForm1::keyPressed(const QKeyEvent *key, QWidget *focus)
{
    // A page's fullscreen and the find bar have their own keys.
    if (m_fullScreen->keyPressed(key) || FindBar::keyPressed(m_pages->activePage(), key, focus))
        return true;
    const keyboard::Command command = keyboard::commandFor(key);
    // Held down, a key that closes, navigates or prints does it once.
    if (key->isAutoRepeat() && keyboard::actsOnce(command))
        return true;
    return runKeyboardCommand(command, focus);
}

bool TForm1::runKeyboardCommand(keyboard::Command command, QWidget *focus)
{
    using keyboard::Command;
    TWebBrowser *browser = activeBrowser();
    switch (command) {
    case Command::None:
        return false;
    case Command::Reload:
        if (browser)
            browser->reload();
        return true;
    case Command::ReloadBypassingCache:
        if (browser)
            browser->reloadBypassingCache();
        return true;
    case Command::Stop:
        // Esc is the page's own unless there is a load to stop.
        if (!browser || !browser->Busy())
            return false;
        browser->stop();
        return true;
    // As the buttons: nothing while they are disabled, their error path when the page refuses.
    case Command::Back:
        if (btn_back->isEnabled())
            btn_backClick();
        return true;
    case Command::Forward:
        if (btn_prov->isEnabled())
            btn_provClick();
        return true;
    case Command::Print:
        if (BrowserPage *page = m_pages->activePage())
            WebBrowser1PrintRequested(page);
        return true;
    case Command::ZoomIn:
    case Command::ZoomOut:
    case Command::ResetZoom:
        if (browser)
            browser->zoom(command == Command::ZoomIn ? 1 : command == Command::ZoomOut ? -1 : 0);
        return true;
    case Command::NextPage:
        PageControl1->activateNext();
        return true;
    case Command::PreviousPage:
        PageControl1->activatePrevious();
        return true;
    case Command::ClosePage:
        // Under the double-click's rules: the main page stays, a page with input is asked.
        m_pages->requestClose(m_pages->activePage());
        return true;
    case Command::ShowMenu:
        showPopupMenu(focus->mapToGlobal(QPoint(focus->width() / 4, focus->height() / 4)));
        return true;
    }
    return false;
}

void TForm1::WebBrowser1BeforeNavigate2()
{
    m_status->showProgress(u"  正在搜索... "_s);
}

void TForm1::WebBrowser1DownloadBegin()
{
    m_status->showProgress(u"  正在打开..."_s);
}

void TForm1::WebBrowser1DownloadComplete()
{
    const TWebBrowser *webbrowser1 = mainBrowser();
    if (!webbrowser1 || !webbrowser1->Busy())
        m_status->showProgress(u"  完毕"_s);
}

void TForm1::WebBrowser1PrintRequested(BrowserPage *page)
{
    // Not inside the engine's call: the print dialog runs an event loop of its own.
    QTimer::singleShot(0, this, [this, page = QPointer(page)] {
        if (page)
            printPage(page);
    });
}

void TForm1::printPage(BrowserPage *page)
{
    m_printer.print(PageHold(page));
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
