#include "enginepage.h"

#include "twebbrowser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlSchemeHandler>

#include <utility>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>

#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The text Qt WebEngine gives a page's leave-page question, which reaches javaScriptConfirm().
QString leavePageMessage()
{
    return QCoreApplication::translate(
            "QWebEnginePage",
            "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

// Chromium's net errors that say the network, not the site, failed the load.
bool isNetworkError(int code)
{
    switch (code) {
    case -7:   // TIMED_OUT
    case -21:  // NETWORK_CHANGED
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
    case -102: // CONNECTION_REFUSED
    case -104: // CONNECTION_FAILED
    case -105: // NAME_NOT_RESOLVED
    case -106: // INTERNET_DISCONNECTED
    case -109: // ADDRESS_UNREACHABLE
    case -118: // CONNECTION_TIMED_OUT
    case -137: // NAME_RESOLUTION_FAILED
        return true;
    default:
        return false;
    }
}

// The schemes Chromium or this profile loads itself; any other goes to another program.
bool isExternalScheme(const QUrl &url, const QWebEngineProfile *profile)
{
    static const QStringList EngineSchemes = {
            u"http"_s,   u"https"_s, u"ws"_s,          u"wss"_s,          u"file"_s,
            u"data"_s,   u"about"_s, u"blob"_s,        u"filesystem"_s,   u"javascript"_s,
            u"chrome"_s, u"qrc"_s,   u"view-source"_s, u"chrome-error"_s, u"devtools"_s,
    };
    const QString scheme = url.scheme().toLower();
    return !scheme.isEmpty() && !EngineSchemes.contains(scheme)
            && !profile->urlSchemeHandler(scheme.toLatin1());
}

} // namespace

EnginePage::EnginePage(TWebBrowser *browser, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_browser(browser)
{
    // Every kind of window request (tab, window, dialog) goes to the same event; taken here,
    // not in createWindow(), which does not say whether the user asked for the window.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                EnginePage *target = nullptr;
                bool cancel = false;
                m_newWindowByUser = request.isUserInitiated();
                emit m_browser->NewWindow2(&target, &cancel);
                m_newWindowByUser = false;
                // Not taken in: the page's window.open() gets null.
                if (!cancel && target)
                    request.openIn(target);
            });
}

void EnginePage::rendererEnded()
{
    ++m_engineEnds;
    if (std::exchange(m_endToldByWatch, 0) != 0)
        return;
    tellRendererEnded();
}

void EnginePage::watchSawEnd(qint64 pid, int engineEnds)
{
    // The engine told of it meanwhile, or another watch of the same wait did.
    if (m_engineEnds != engineEnds || m_endToldByWatch == pid)
        return;
    m_endToldByWatch = pid;
    tellRendererEnded();
}

void EnginePage::tellRendererEnded()
{
    emit m_browser->RendererTerminated();
}

bool EnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The engine asks here before it hands such an address to QDesktopServices, and only for
    // a navigation that came with a click (UnknownUrlSchemePolicy).
    if (isExternalScheme(url, profile())) {
        bool open = false;
        const RendererWatch watch(this);
        emit m_browser->ExternalSchemeRequested(url, &open);
        return open;
    }
    if (isMainFrame)
        noteNavigation(type);
    emit m_browser->BeforeNavigate2(url);
    return true;
}

void EnginePage::javaScriptAlert(const QUrl &, const QString &message)
{
    const RendererWatch watch(this);
    emit m_browser->ScriptAlert(message);
}

bool EnginePage::javaScriptConfirm(const QUrl &, const QString &message)
{
    bool accepted = false;
    const RendererWatch watch(this);
    if (message == leavePageMessage())
        emit m_browser->LeavePage(&accepted);
    else
        emit m_browser->ScriptConfirm(message, &accepted);
    return accepted;
}

bool EnginePage::javaScriptPrompt(const QUrl &, const QString &message, const QString &defaultText,
                                  QString *result)
{
    bool accepted = false;
    const RendererWatch watch(this);
    emit m_browser->ScriptPrompt(message, defaultText, result, &accepted);
    return accepted;
}

QStringList EnginePage::chooseFiles(FileSelectionMode mode, const QStringList &,
                                    const QStringList &acceptedMimeTypes)
{
    QStringList files;
    const RendererWatch watch(this);
    emit m_browser->ChooseFiles(mode == FileSelectOpenMultiple, acceptedMimeTypes, &files);
    return files;
}

bool EnginePage::failedForNetwork(const QWebEngineLoadingInfo &info) const
{
    return info.status() == QWebEngineLoadingInfo::LoadFailedStatus
            && isNetworkError(info.errorCode()) && !m_formLoad;
}

void EnginePage::noteNavigation(NavigationType type)
{
    ++m_mainFrameNavigations;
    if (type == NavigationTypeFormSubmitted)
        m_formLoad = true;
    // A redirect is the same load going on (a 307 or 308 sends the form along), as a reload
    // is the same load again.
    else if (type != NavigationTypeReload && type != NavigationTypeRedirect)
        m_formLoad = false;
}

RendererWatch::RendererWatch(EnginePage *page)
{
#ifdef Q_OS_LINUX
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0)
        return;
    // A watched end the engine never reported (it saw a normal end) is not this renderer's.
    if (page->m_endToldByWatch != pid)
        page->m_endToldByWatch = 0;
    m_fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, page,
                     [this, page = QPointer(page), pid, engineEnds = page->m_engineEnds] {
                         m_notifier->setEnabled(false);
                         if (page)
                             page->watchSawEnd(pid, engineEnds);
                     });
#else
    Q_UNUSED(page);
#endif
}

RendererWatch::~RendererWatch()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}
