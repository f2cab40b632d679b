/*
 * Wraps one engine view and its page as a widget: the constructor connects the engine's signals,
 * the handlers turn them into the control's own events, and commands go back as page actions. The
 * handlers share three flags: m_busy while a load is under way, m_loaded once the history may be
 * asked, and m_networkFailure while a failed load is still to be reported. A stacked layout
 * switches between the view and a crash panel. Saving, printing, field answers and permissions are
 * passed on to helpers that work on the same page.
 */
#include "twebbrowser.h"

#include "browsererror.h"
#include "browserprofile.h"
#include "enginepage.h"
#include "enginepermissions.h"
#include "heaptrim.h"
#include "pageanswers.h"
#include "pagestate.h"
#include "pdfprint.h"

#include <QAction>
#include <QAuthenticator>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <iterator>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

TWebBrowser::TWebBrowser(BrowserProfile *profile, QWidget *parent)
    : QWidget(parent)
    , m_profile(profile)
    , m_layout(new QStackedLayout(this))
    , m_view(new QWebEngineView(this))
    , m_page(new EnginePage(this, profile->engineProfile(), m_view))
    , m_answers(new PageAnswers(m_page))
    // Made after the view, so it goes after the page.
    , m_framePosts(new FramePosts(m_page, this))
{
    // Set before anything is loaded, so that the range of history entries with frame posts is kept
    // from the first request on.
    m_page->setUrlRequestInterceptor(m_framePosts);
    connect(m_answers, &PageAnswers::changed, this, &TWebBrowser::AnswersChanged);
    connect(m_answers, &PageAnswers::putBack, this, &TWebBrowser::AnswersPut);
    placeView();
    // In this order: the page's signals reach them in the order they connect.
    connectLoads();
    connectRequests();
    // Comes after connectLoads(): when a load starts, m_busy is set and DownloadBegin sent before
    // the crash panel gives way to the view.
    watchRenderer();
    // Another program starts, if at all, only for a click in the page; said here, not left to the
    // engine's default.
    m_page->settings()->setUnknownUrlSchemePolicy(
            QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    connectFullScreen();
    m_permissions = new EnginePermissions(m_page, this);
    watchNetworkFailures();
    watchCommand(NavigateForward);
    watchCommand(NavigateBack);
}

void TWebBrowser::placeView()
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_view);
    m_view->setPage(m_page);
    // The engine calls the view's own menu directly, past every event filter: only the program's
    // menu may show.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the view's own coordinates; the event carries screen coordinates, as
    // a popup menu takes them.
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { emit ContextMenuRequested(m_view->mapToGlobal(pos)); });
    // Focusing the control puts the keyboard in the page it shows.
    setFocusProxy(m_view);
}

void TWebBrowser::connectLoads()
{
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_busy = true;
        m_loaded = true;
        emit DownloadBegin();
    });
    // Runs for failed loads as well, since the result is not taken: DownloadComplete says that
    // loading ended, not that it succeeded.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        m_busy = false;
        m_loaded = true;
        emit DownloadComplete();
    });
    // A new window's page may be under way before it is handed over, and then say no loadStarted.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] { m_loaded = true; });
}

void TWebBrowser::connectRequests()
{
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &TWebBrowser::WindowClosing);
    connect(m_page, &QWebEnginePage::printRequested, this, &TWebBrowser::PrintRequested);
    connect(m_page, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *authenticator) {
                const RendererWatch watch(m_page);
                // The slot has to fill in the authenticator before the emit returns, so it cannot
                // be answered later. Here a site asks and no proxy is named; the proxy's handler
                // below sends the same event with the host.
                emit AuthenticationRequired(url, authenticator, QString());
            });
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *authenticator, const QString &proxyHost) {
                const RendererWatch watch(m_page);
                emit AuthenticationRequired(url, authenticator, proxyHost);
            });
}

void TWebBrowser::watchRenderer()
{
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) {
                // A renderer that ends normally is no crash: the panel stays away and m_busy is
                // left to the load's own signals.
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                // The load that was under way ends with the renderer.
                if (m_busy) {
                    // Cleared before the event goes out, so a slot that asks Busy() already gets
                    // false.
                    m_busy = false;
                    emit DownloadComplete();
                }
                showCrashPanel(true);
                m_page->rendererEnded();
            });
    // A new document means a living renderer again; so does a load that ended on one, as the
    // engine may leave out the start of the reload after a renderer ended during a sign-in.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { showCrashPanel(false); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        // The process id is 0 while there is no renderer, so a load that finishes because its
        // renderer died leaves the panel up.
        if (m_page->renderProcessPid() > 0)
            showCrashPanel(false);
    });
}

void TWebBrowser::connectFullScreen()
{
    m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    connect(m_page, &QWebEnginePage::fullScreenRequested, this,
            [this](QWebEngineFullScreenRequest request) {
                // Full screen is refused unless a slot says otherwise. The pointer is to a local
                // variable, so the slot must answer during the emit.
                bool accept = false;
                emit FullScreenRequested(request.toggleOn(), &accept);
                if (accept)
                    request.accept();
                else
                    request.reject();
            });
}

void TWebBrowser::watchNetworkFailures()
{
    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                    // This also withdraws a report still in the event queue: when a new load
                    // starts before the queued call below runs, that call finds the flag false and
                    // sends nothing.
                    m_networkFailure = false;
                    return;
                }
                // An answer to a form is never loaded again unasked.
                m_networkFailure = m_page->failedForNetwork(info) && !showsFormAnswer();
                if (!m_networkFailure)
                    return;
                // After the load's own events, whichever order the engine gives them in.
                QMetaObject::invokeMethod(
                        this,
                        [this, url = info.url()] {
                            if (m_networkFailure)
                                emit NetworkLoadFailed(url);
                        },
                        Qt::QueuedConnection);
            });
}

TWebBrowser::~TWebBrowser()
{
    // The view is a child and is deleted only after this body, by the base class. The trim waits a
    // second on its timer, which lets the view free its memory first.
    trimHeapSoon();
}

void TWebBrowser::watchCommand(Command command)
{
    // Every command but NavigateBack ends up at the Forward action, so only the two navigation
    // commands may be passed in.
    const QAction *action = m_page->action(command == NavigateBack ? QWebEnginePage::Back
                                                                   : QWebEnginePage::Forward);
    // QAction::changed fires for any property; report only real changes of the state.
    auto enabled = std::make_shared<bool>(action->isEnabled());
    // The shared value holds the state last seen and lives as long as the connection. Its first
    // value is not announced; a listener that needs it asks canGoBack() or canGoForward(). If the
    // action is enabled and only its text changes, true equals true and nothing is sent.
    connect(action, &QAction::changed, this, [this, action, command, enabled] {
        if (action->isEnabled() == *enabled)
            return;
        *enabled = action->isEnabled();
        emit CommandStateChange(command, *enabled);
    });
}

void TWebBrowser::Navigate(const QString &address)
{
    // Takes loose input as a user types it and adds a missing scheme. What cannot be made into an
    // address comes back invalid and is thrown, before the page is touched.
    const QUrl url = QUrl::fromUserInput(address);
    if (!url.isValid())
        throw BrowserError(tr("无法打开地址“%1”：地址无效。").arg(address));
    // Only starts the load; how it goes is told later by the events.
    m_view->load(url);
}

void TWebBrowser::GoBack()
{
    // Checked here because the action reports nothing back; the caller would not learn that there
    // was nowhere to go.
    if (!canGoBack())
        throw BrowserError(tr("无法后退：此页面没有可以后退到的网页。"));
    m_page->triggerAction(QWebEnginePage::Back);
}

void TWebBrowser::GoForward()
{
    if (!canGoForward())
        throw BrowserError(tr("无法前进：此页面没有可以前进到的网页。"));
    m_page->triggerAction(QWebEnginePage::Forward);
}

// True from loadStarted until loadFinished, or until the renderer crashes under the load.
bool TWebBrowser::Busy() const
{
    return m_busy;
}

EnginePage *TWebBrowser::Application() const
{
    return m_page;
}

quint64 TWebBrowser::loadCount() const
{
    return m_page->mainFrameNavigations();
}

bool TWebBrowser::isNewWindowByUser() const
{
    return m_page->newWindowByUser();
}

void TWebBrowser::setScriptWindowsAllowed(bool allowed)
{
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, allowed);
}

// Before its first load a page has no history. Asking the engine then would make it set up a
// page of its own, which a new window's page is about to be given instead.
bool TWebBrowser::canGoBack() const
{
    // The order of the test counts: while m_loaded is false, history() is not called at all.
    return m_loaded && m_page->history()->canGoBack();
}

bool TWebBrowser::canGoForward() const
{
    return m_loaded && m_page->history()->canGoForward();
}

QUrl TWebBrowser::url() const
{
    return m_page->url();
}

QString TWebBrowser::title() const
{
    return m_page->title();
}

QWidget *TWebBrowser::inputWidget() const
{
    // The view passes its focus to an inner widget, which is the one that gets the keys. Null
    // while the view has no such proxy, so callers must check.
    return m_view->focusProxy();
}

bool TWebBrowser::hasCrashed() const
{
    // The panel is made at the first crash and kept afterwards, so its existence alone does not
    // mean that the page is down now.
    return m_crashPanel && m_layout->currentWidget() == m_crashPanel;
}

qint64 TWebBrowser::rendererProcessId() const
{
    return m_page->renderProcessPid();
}

bool TWebBrowser::showsFormAnswer() const
{
    // Each call writes out and parses the page's whole history, so keep it out of code that runs
    // often. A history that cannot be parsed counts as no form answer.
    return pagestate::showsFormAnswer(m_page, *m_framePosts);
}

bool TWebBrowser::mayResendForm()
{
    // The engine's own reload sends a form again without asking.
    if (!showsFormAnswer())
        return true;
    // A slot may open a dialog, and the control may be deleted before the emit returns. The result
    // is then false, and the reload functions return without touching m_page.
    const QPointer<TWebBrowser> self(this);
    // With no slot connected the form is not sent again.
    bool resend = false;
    emit ResendFormRequested(&resend);
    return self && resend;
}

void TWebBrowser::reload()
{
    if (mayResendForm())
        m_page->triggerAction(QWebEnginePage::Reload);
}

void TWebBrowser::reloadBypassingCache()
{
    if (mayResendForm())
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void TWebBrowser::stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

qreal TWebBrowser::zoomFactor() const
{
    return m_page->zoomFactor();
}

void TWebBrowser::zoom(int direction)
{
    // Chromium's own levels, within what Qt WebEngine takes (0.25 to 5).
    static constexpr qreal Levels[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                       1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
    // A direction of 0 skips both branches and goes back to 100 percent.
    qreal factor = 1.0;
    const qreal current = m_page->zoomFactor();
    if (direction > 0) {
        // Stays the result when no level is higher: at 5.0, zooming in keeps 5.0.
        factor = Levels[std::size(Levels) - 1];
        for (qreal level : Levels) {
            // The margin absorbs rounding. If the engine reports 1.0999999 for 1.1, a plain
            // comparison would pick 1.1 again and the step would do nothing; with it the next
            // level is 1.25.
            if (level > current + 0.001) {
                factor = level;
                break;
            }
        }
    } else if (direction < 0) {
        factor = Levels[0];
        // No break here: the levels ascend, so the last one below the current factor wins. From
        // 1.0 the loop passes 0.25 up to 0.9 and ends with 0.9.
        for (qreal level : Levels) {
            if (level < current - 0.001)
                factor = level;
        }
    }
    m_page->setZoomFactor(factor);
}

void TWebBrowser::RequestClose()
{
    // Asks the page instead of closing it: its script may object because of unsaved input. Only
    // when it agrees does windowCloseRequested follow, and with it WindowClosing.
    m_page->triggerAction(QWebEnginePage::RequestClose);
}

void TWebBrowser::showCrashPanel(bool crashed)
{
    if (!crashed) {
        // The panel is only hidden and serves again at the next crash.
        m_layout->setCurrentWidget(m_view);
        return;
    }
    if (!m_crashPanel) {
        m_crashPanel = new QWidget(this);
        m_crashPanel->setObjectName(u"crashPanel"_s);
        auto *message = new QLabel(tr("此页面已意外停止运行，其他页面不受影响。\n"
                                      "可以重新加载此页面；尚未提交的内容可能需要重新填写。"),
                                   m_crashPanel);
        message->setAlignment(Qt::AlignCenter);
        auto *reloadButton = new QPushButton(tr("重新加载"), m_crashPanel);
        reloadButton->setObjectName(u"reloadButton"_s);
        // Goes through reload(), so a crashed page that was the answer to a form is not sent again
        // without the question.
        connect(reloadButton, &QPushButton::clicked, this, &TWebBrowser::reload);
        auto *layout = new QVBoxLayout(m_crashPanel);
        layout->addStretch();
        layout->addWidget(message);
        layout->addWidget(reloadButton, 0, Qt::AlignHCenter);
        layout->addStretch();
        m_layout->addWidget(m_crashPanel);
    }
    // Adding the panel does not bring it to the front, as the view is already the current widget;
    // this does, for a new panel and a reused one.
    m_layout->setCurrentWidget(m_crashPanel);
}

void TWebBrowser::printToPdf(const QPageLayout &layout,
                             std::function<void(const QByteArray &)> done)
{
    // The control is the owner: if it goes while a PDF document is being read back, the reading
    // stops and done is not called.
    pdfprint::print(m_page, this, layout, std::move(done));
}

void TWebBrowser::answerPermission(const QUrl &origin, Feature feature, bool granted)
{
    m_permissions->answer(origin, feature, granted);
}

void TWebBrowser::exitFullScreen()
{
    m_page->triggerAction(QWebEnginePage::ExitFullScreen);
}

void TWebBrowser::findText(const QString &text, bool backward,
                           std::function<void(int active, int count)> done)
{
    // An empty text ends the search and clears its highlights.
    m_page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [done = std::move(done)](const QWebEngineFindTextResult &result) {
                         // Callers may pass no callback, and calling an empty std::function would
                         // throw.
                         if (done)
                             done(result.activeMatch(), result.numberOfMatches());
                     });
}

void TWebBrowser::runJavaScript(const QString &script, std::function<void(const QVariant &)> done)
{
    // The script runs in the page's own world and sees its variables, unlike the one that captures
    // the field answers.
    if (done)
        m_page->runJavaScript(script, [done = std::move(done)](const QVariant &v) { done(v); });
    else
        m_page->runJavaScript(script);
}

QByteArray TWebBrowser::saveState() const
{
    // Entries that sent a form are left out, and what was typed in them with it. To get that back,
    // keep answers() beside these bytes and give them to putAnswers() later.
    return pagestate::save(m_page, *m_framePosts);
}

FieldAnswers TWebBrowser::answers() const
{
    return m_answers->answers();
}

void TWebBrowser::putAnswers(const FieldAnswers &answers)
{
    // Writes nothing at once: the answers wait for a successful load of their address, for at most
    // 60 seconds (three times 20000 ms), so the load has to be started around this call.
    m_answers->put(answers);
}

bool TWebBrowser::restoreState(const QByteArray &state)
{
    // Three outcomes: nothing when the state cannot be read, an empty address when the history
    // alone is enough, or an address when the current entry was left out or the history could not
    // be read.
    const std::optional<QUrl> load = pagestate::restore(m_page, m_framePosts, state);
    if (!load)
        return false;
    // Comes after the history is back in the page, so the fresh load follows the restored entries.
    if (!load->isEmpty())
        m_view->load(*load);
    // Says that the state was understood; whether the page loads shows later.
    return true;
}
