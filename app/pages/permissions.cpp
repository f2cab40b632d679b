/*
 * Turns the pages' permission requests into answers from the start site check, the settings or the
 * user. A request that neither of the first two settles becomes an entry in m_open, and ask() runs
 * later from the event loop to put the question. While it shows, requested() can add pages to the
 * entry and canceled() can take them away, so ask() looks at the entry again once the question
 * returns. Only ask() erases entries; the iterators held by queued calls rely on that.
 */
#include "pages/permissions.h"

#include "pages/browserpages.h"
#include "prompts/errorreporter.h"
#include "prompts/settings.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <list>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Group = u"Permissions"_s;

std::unique_ptr<QSettings> openStore()
{
    return openSettings(Group);
}

// These strings are part of the keys in the settings file: changing one leaves the answers already
// kept under it unfound, and the user is asked again.
QString featureKey(TWebBrowser::Feature feature)
{
    switch (feature) {
    case TWebBrowser::Notifications:
        return u"notifications"_s;
    case TWebBrowser::Location:
        return u"location"_s;
    case TWebBrowser::Microphone:
        return u"microphone"_s;
    case TWebBrowser::Camera:
        return u"camera"_s;
    case TWebBrowser::MicrophoneAndCamera:
        return u"microphone-camera"_s;
    case TWebBrowser::ScreenSharing:
        return u"screen"_s;
    case TWebBrowser::ScreenAndAudioSharing:
        return u"screen-audio"_s;
    case TWebBrowser::MouseLock:
        return u"mouse-lock"_s;
    }
    return u"unknown"_s;
}

// "http_127.0.0.1_8765/notifications": one line per site and feature, readable in the file.
QString storeKey(const QUrl &origin, TWebBrowser::Feature feature)
{
    return u"%1_%2_%3/%4"_s.arg(origin.scheme(), origin.host())
            .arg(origin.port(origin.scheme() == u"https" ? 443 : 80))
            .arg(featureKey(feature));
}

QString siteName(const QUrl &origin)
{
    // QUrl gives -1 when the address names no port; the name then shows the host alone.
    return origin.port() < 0 ? origin.host() : u"%1:%2"_s.arg(origin.host()).arg(origin.port());
}

} // namespace

Permissions::Permissions(BrowserPages *pages, const QString &startAddress,
                         std::function<bool(QWidget *, const QString &)> ask, QObject *parent)
    : QObject(parent)
    , m_start(QUrl(startAddress))
    , m_ask(std::move(ask))
{
    pages->watchPages(this, [this](BrowserPage *page) { connectPage(page); });
}

void Permissions::connectPage(BrowserPage *page)
{
    connect(page->browser(), &TWebBrowser::PermissionRequested, this,
            [this, page](const QUrl &origin, TWebBrowser::Feature feature) {
                requested(page, origin, feature);
            });
    connect(page->browser(), &TWebBrowser::PermissionRequestCanceled, this,
            [this, page](const QUrl &origin, TWebBrowser::Feature feature) {
                canceled(page, origin, feature);
            });
}

QString Permissions::featureName(TWebBrowser::Feature feature)
{
    switch (feature) {
    case TWebBrowser::Notifications:
        return u"显示通知"_s;
    case TWebBrowser::Location:
        return u"获取您的位置"_s;
    case TWebBrowser::Microphone:
        return u"使用麦克风"_s;
    case TWebBrowser::Camera:
        return u"使用摄像头"_s;
    case TWebBrowser::MicrophoneAndCamera:
        return u"使用麦克风和摄像头"_s;
    case TWebBrowser::ScreenSharing:
        return u"共享您的屏幕"_s;
    case TWebBrowser::ScreenAndAudioSharing:
        return u"共享您的屏幕和声音"_s;
    case TWebBrowser::MouseLock:
        return u"锁定鼠标指针"_s;
    }
    return QString();
}

QString Permissions::question(const QUrl &origin, TWebBrowser::Feature feature)
{
    return u"网站 %1 请求%2。\n\n是否允许？您的选择会被记住。"_s.arg(siteName(origin),
                                                                     featureName(feature));
}

bool Permissions::isStartSite(const QUrl &origin) const
{
    const auto port = [](const QUrl &url) {
        return url.port(url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : -1);
    };
    return origin.scheme() == m_start.scheme()
            && origin.host().compare(m_start.host(), Qt::CaseInsensitive) == 0
            && port(origin) == port(m_start);
}

// No value means that the user has to be asked. That covers a missing entry and one that reads
// neither allow nor deny; the latter is reported but left in place until a new answer overwrites
// it.
std::optional<bool> Permissions::remembered(const QUrl &origin, TWebBrowser::Feature feature)
{
    const QString key = storeKey(origin, feature);
    const QString value = openStore()->value(key).toString();
    if (value.isEmpty())
        return std::nullopt;
    if (value == u"allow")
        return true;
    if (value == u"deny")
        return false;
    ErrorReporter::instance()->report(
            u"设置文件中网站权限“%1”的值“%2”无法识别（应为 allow 或 deny），将重新询问。"_s.arg(
                    key, value));
    return std::nullopt;
}

void Permissions::remember(const QUrl &origin, TWebBrowser::Feature feature, bool granted)
{
    const auto store = openStore();
    store->setValue(storeKey(origin, feature), granted ? u"allow"_s : u"deny"_s);
    // setValue() only changes the settings in memory; a failed write shows in status() after the
    // sync. The failure is just reported, so the pages that wait still get the user's answer.
    store->sync();
    if (store->status() != QSettings::NoError)
        ErrorReporter::instance()->report(
                u"无法把对网站 %1 “%2”的选择保存到设置文件“%3”，下次会再次询问。"_s.arg(
                        siteName(origin), featureName(feature), store->fileName()));
}

void Permissions::forgetAll()
{
    // Questions still open are not touched: an answer given to one afterwards is kept as usual.
    const auto store = openStore();
    store->remove(QString());
}

void Permissions::requested(BrowserPage *page, const QUrl &origin, TWebBrowser::Feature feature)
{
    TWebBrowser *browser = page->browser();
    if (!isStartSite(origin)) {
        answer(browser, origin, feature, false, false);
        return;
    }
    if (const std::optional<bool> granted = remembered(origin, feature)) {
        answer(browser, origin, feature, *granted, false);
        return;
    }
    // Asked already, by this page or another: the answer to that question answers this too.
    for (OpenQuestion &open : m_open) {
        if (open.origin == origin && open.feature == feature) {
            if (!open.waiting.contains(page))
                open.waiting.append(page);
            return;
        }
    }
    // The entry is listed before its question shows, so the same request from another page joins
    // it instead of asking twice. A std::list iterator stays valid while other entries come and
    // go, which lets the queued call hold it.
    const auto open = m_open.insert(m_open.end(), {origin, feature, {page}});
    // Not inside the engine's call: the question runs an event loop of its own.
    QTimer::singleShot(0, this, [this, open] { ask(open); });
}

void Permissions::ask(std::list<OpenQuestion>::iterator open)
{
    // The question runs an event loop in which this object may be destroyed; after it, no member
    // may be touched until this pointer is checked.
    const QPointer<Permissions> self(this);
    open->waiting.removeIf(
            [](const QPointer<BrowserPage> &page) { return !page || page->isClosed(); });
    // Every page closed or withdrew its request before the question could show.
    if (open->waiting.isEmpty()) {
        m_open.erase(open);
        return;
    }
    // With nobody to put the question to, the request is refused and nothing is remembered, so a
    // later one is not bound by it.
    if (!m_ask) {
        for (const QPointer<BrowserPage> &page : std::as_const(open->waiting))
            answer(page->browser(), open->origin, open->feature, false, false);
        m_open.erase(open);
        return;
    }
    // Asked in the first page that waits, held while the user is asked.
    const QPointer<BrowserPage> askedIn = open->waiting.first();
    const PageHold hold(askedIn);
    // May be left set from before: a cancel can empty the entry and a new request join it before
    // this call runs.
    open->dismissed = false;
    // The parent for the question's dialog, through which canceled() finds it.
    open->anchor = new QWidget(hold.browser());
    open->anchor->hide();
    const bool granted = m_ask(open->anchor, question(open->origin, open->feature));
    // The window went meanwhile, and its pages with it.
    if (!self)
        return;
    // If the browser was deleted meanwhile, it took this child along and the pointer is already
    // null, which delete accepts. Otherwise the pointer clears here, and canceled() finds no
    // dialog to close.
    delete open->anchor;
    // A dialog closed by canceled() or by the loss of its page also returns from m_ask, so granted
    // counts only when neither happened; otherwise a cancel could be kept as a refusal.
    const bool byUser = hold.loss() == BrowserPage::Loss::None && !open->dismissed;
    if (!byUser) {
        // Closed without an answer: nothing is kept. The page it was asked in waits no more
        // (gone, or its request went with its renderer); others that wait are asked again.
        if (hold.loss() != BrowserPage::Loss::None)
            open->waiting.removeAll(askedIn);
        const OpenQuestion left = *open;
        // For example, pages A and B wait and A, where the question showed, closes: A is taken out
        // and B is asked at a later turn of the event loop.
        if (!left.waiting.isEmpty()) {
            QTimer::singleShot(0, this, [this, open] { ask(open); });
            return;
        }
        m_open.erase(open);
        if (hold.loss() == BrowserPage::Loss::Closed)
            emit answered(left.origin, left.feature, false, true);
        return;
    }
    // Copied and erased, then remembered, before any page is answered: if an answer leads to the
    // same request again, it finds the kept choice and not a finished question.
    const OpenQuestion asked = *open;
    m_open.erase(open);
    remember(asked.origin, asked.feature, granted);
    for (const QPointer<BrowserPage> &page : asked.waiting) {
        // Pages may have closed while the question was showing.
        if (page && !page->isClosed())
            answer(page->browser(), asked.origin, asked.feature, granted, true);
    }
}

void Permissions::canceled(BrowserPage *page, const QUrl &origin, TWebBrowser::Feature feature)
{
    for (OpenQuestion &open : m_open) {
        if (open.origin != origin || open.feature != feature)
            continue;
        // The question stays up as long as another page waits for its answer.
        open.waiting.removeAll(page);
        if (!open.waiting.isEmpty())
            continue;
        // Set before the dialog is rejected, so that ask() does not take the rejection for the
        // user's refusal.
        open.dismissed = true;
        // Nobody waits: the question closes unanswered.
        if (open.anchor) {
            for (QDialog *dialog : open.anchor->findChildren<QDialog *>())
                dialog->reject();
        }
    }
}

void Permissions::answer(TWebBrowser *browser, const QUrl &origin, TWebBrowser::Feature feature,
                         bool granted, bool asked)
{
    // The engine has its answer before listeners hear of it.
    browser->answerPermission(origin, feature, granted);
    emit answered(origin, feature, granted, asked);
}
