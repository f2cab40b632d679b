/*
 * Carries a page's permission questions to the browser control and the control's answers back to
 * the engine. A table pairs the engine's permission kinds with the control's features, and lookups
 * run through it in both directions. From Qt 6.8 on, each request is an object kept in a pending
 * list until answer() settles it or a new load drops it. Before 6.8 no list is kept: an answer
 * goes to the page by origin and feature, and the engine itself reports a cancelled request.
 */
#include "enginepermissions.h"

#include <QWebEnginePage>

#include <optional>
#include <utility>

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
using EngineFeature = QWebEnginePermission::PermissionType;

// A kind without a row here is denied without asking the control. Both lookups take the first
// match, so an engine kind or a feature must not appear in two rows.
constexpr std::pair<EngineFeature, TWebBrowser::Feature> Features[] = {
        {EngineFeature::Notifications, TWebBrowser::Notifications},
        {EngineFeature::Geolocation, TWebBrowser::Location},
        {EngineFeature::MediaAudioCapture, TWebBrowser::Microphone},
        {EngineFeature::MediaVideoCapture, TWebBrowser::Camera},
        {EngineFeature::MediaAudioVideoCapture, TWebBrowser::MicrophoneAndCamera},
        {EngineFeature::DesktopVideoCapture, TWebBrowser::ScreenSharing},
        {EngineFeature::DesktopAudioVideoCapture, TWebBrowser::ScreenAndAudioSharing},
        {EngineFeature::MouseLock, TWebBrowser::MouseLock},
};
#else
using EngineFeature = QWebEnginePage::Feature;

constexpr std::pair<EngineFeature, TWebBrowser::Feature> Features[] = {
        {QWebEnginePage::Notifications, TWebBrowser::Notifications},
        {QWebEnginePage::Geolocation, TWebBrowser::Location},
        {QWebEnginePage::MediaAudioCapture, TWebBrowser::Microphone},
        {QWebEnginePage::MediaVideoCapture, TWebBrowser::Camera},
        {QWebEnginePage::MediaAudioVideoCapture, TWebBrowser::MicrophoneAndCamera},
        {QWebEnginePage::DesktopVideoCapture, TWebBrowser::ScreenSharing},
        {QWebEnginePage::DesktopAudioVideoCapture, TWebBrowser::ScreenAndAudioSharing},
        {QWebEnginePage::MouseLock, TWebBrowser::MouseLock},
};
#endif

// Empty when the table has no row for the kind; callers must check before they use the result.
std::optional<TWebBrowser::Feature> featureOf(EngineFeature feature)
{
    for (const auto &[engine, ours] : Features) {
        if (engine == feature)
            return ours;
    }
    return std::nullopt;
}

// The reverse search through the same table, used when an answer comes back; it expects a feature
// that has a row.
EngineFeature engineFeature(TWebBrowser::Feature feature)
{
    for (const auto &[engine, ours] : Features) {
        if (ours == feature)
            return engine;
    }
    return Features[0].first;
}

} // namespace

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

// Being a child of the page, this object and its connections end with the page.
EnginePermissions::EnginePermissions(QWebEnginePage *page, TWebBrowser *browser)
    : QObject(page)
    , m_page(page)
    , m_browser(browser)
{
    connect(m_page, &QWebEnginePage::permissionRequested, this,
            [this](QWebEnginePermission permission) {
                const auto ours = featureOf(permission.permissionType());
                if (!ours) { // one this program cannot name: never left waiting
                    permission.deny();
                    return;
                }
                // Stored before the signal goes out, because a directly connected handler may call
                // answer() at once, and that searches this list.
                m_pending.append(permission);
                emit m_browser->PermissionRequested(permission.origin(), *ours);
            });
    // 6.8 says nothing when a request is dropped: a new document no longer waits for the old
    // one's answers.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        // The list is emptied first, so a handler that calls answer() during these signals finds
        // no old request and cannot change the list being walked.
        const QList<QWebEnginePermission> dropped = std::exchange(m_pending, {});
        for (const QWebEnginePermission &permission : dropped) {
            if (const auto ours = featureOf(permission.permissionType()))
                emit m_browser->PermissionRequestCanceled(permission.origin(), *ours);
        }
    });
}

void EnginePermissions::answer(const QUrl &origin, TWebBrowser::Feature feature, bool granted)
{
    const EngineFeature type = engineFeature(feature);
    // Both sides are cut down to scheme, host and port, so an origin with a trailing slash still
    // equals one without.
    const QUrl asking =
            origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // One answer settles every pending request of this kind and origin: with camera, camera and
    // location waiting from one site, a camera answer removes two and leaves location. With no
    // match nothing happens.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const QUrl from =
                it->origin().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (it->permissionType() != type || from != asking) {
            ++it;
            continue;
        }
        if (granted)
            it->grant();
        else
            it->deny();
        // erase() returns the following element, so the loop advances only when it skips an entry.
        it = m_pending.erase(it);
    }
}

#else

EnginePermissions::EnginePermissions(QWebEnginePage *page, TWebBrowser *browser)
    : QObject(page)
    , m_page(page)
    , m_browser(browser)
{
    connect(m_page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                if (const auto ours = featureOf(feature))
                    emit m_browser->PermissionRequested(origin, *ours);
                else // one this program cannot name: never left waiting
                    m_page->setFeaturePermission(origin, feature,
                                                 QWebEnginePage::PermissionDeniedByUser);
            });
    connect(m_page, &QWebEnginePage::featurePermissionRequestCanceled, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                // A kind without a row was denied when it was asked for and never announced, so
                // its cancellation is not passed on.
                if (const auto ours = featureOf(feature))
                    emit m_browser->PermissionRequestCanceled(origin, *ours);
            });
}

void EnginePermissions::answer(const QUrl &origin, TWebBrowser::Feature feature, bool granted)
{
    m_page->setFeaturePermission(origin, engineFeature(feature),
                                 granted ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
}

#endif
