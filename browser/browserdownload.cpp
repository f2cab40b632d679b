#include "browserdownload.h"

#include "twebbrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

using Request = QWebEngineDownloadRequest;

// The engine writes into "<target>.download" and renames it when the download completes.
const QString PartialSuffix = u".download"_s;

// A reason Chromium gives that Qt has no name for.
constexpr int ServerContentLengthMismatch = 38;

QString chineseReason(int reason)
{
    switch (reason) {
    case Request::FileFailed:
        return u"写入文件失败"_s;
    case Request::FileAccessDenied:
        return u"没有权限写入所选位置"_s;
    case Request::FileNoSpace:
        return u"磁盘空间不足"_s;
    case Request::FileNameTooLong:
        return u"文件名或路径太长"_s;
    case Request::FileTooLarge:
        return u"文件太大，所选位置无法保存"_s;
    case Request::FileVirusInfected:
        return u"文件被病毒扫描拦截"_s;
    case Request::FileTransientError:
        return u"暂时无法写入文件，可能有其他程序正在使用它"_s;
    case Request::FileBlocked:
        return u"文件被系统策略拦截"_s;
    case Request::FileSecurityCheckFailed:
        return u"文件未通过安全检查"_s;
    case Request::FileTooShort:
        return u"文件比预期的短"_s;
    case Request::FileHashMismatch:
        return u"文件校验失败"_s;
    case Request::NetworkFailed:
        return u"网络错误"_s;
    case Request::NetworkTimeout:
        return u"网络超时"_s;
    case Request::NetworkDisconnected:
        return u"网络已断开"_s;
    case Request::NetworkServerDown:
        return u"服务器已停止响应"_s;
    case Request::NetworkInvalidRequest:
        return u"网络请求无效"_s;
    case Request::ServerFailed:
        return u"服务器出错"_s;
    case Request::ServerBadContent:
        return u"服务器上没有所请求的文件"_s;
    case Request::ServerUnauthorized:
        return u"服务器要求先登录"_s;
    case Request::ServerCertProblem:
        return u"服务器的证书有问题"_s;
    case Request::ServerForbidden:
        return u"服务器禁止访问该文件"_s;
    case Request::ServerUnreachable:
        return u"无法连接服务器"_s;
    case Request::UserCanceled:
        return u"下载被取消"_s;
    case ServerContentLengthMismatch:
        return u"服务器发送的数据不完整，连接中途断开"_s;
    default:
        return u"未知原因（代码 %1）"_s.arg(reason);
    }
}

QString interruptText(const Request &request)
{
    const int reason = request.interruptReason();
    // The engine's own English words go to the log, for whoever looks into it, not to the user.
    // Qt words only the reasons it names; for the others its text is wrong ("canceled by the
    // user").
    if (QMetaEnum::fromType<Request::DownloadInterruptReason>().valueToKey(reason))
        qInfo("Download of %s failed: %s (%d)", qPrintable(request.url().toDisplayString()),
              qPrintable(request.interruptReasonString()), reason);
    else
        qInfo("Download of %s failed: reason %d", qPrintable(request.url().toDisplayString()),
              reason);
    return chineseReason(reason);
}

} // namespace

BrowserDownload::BrowserDownload(QWebEngineDownloadRequest *request, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_suggestedFileName(request->suggestedFileName())
    , m_url(request->url())
    , m_mimeType(request->mimeType())
{
    // A control's view is its page's; the control holds the view.
    if (QWebEnginePage *page = request->page()) {
        if (QWebEngineView *view = QWebEngineView::forPage(page))
            m_browser = qobject_cast<TWebBrowser *>(view->parentWidget());
    }
    if (request->state() != Request::DownloadRequested) {
        // Already under way (the engine decided the path itself).
        m_state = InProgress;
        m_path = QDir(request->downloadDirectory()).filePath(request->downloadFileName());
    }
    bind(request);
    updateProgress();
}

TWebBrowser *BrowserDownload::browser() const
{
    return m_browser;
}

void BrowserDownload::bind(QWebEngineDownloadRequest *request)
{
    connect(request, &Request::stateChanged, this, &BrowserDownload::engineStateChanged);
    connect(request, &Request::receivedBytesChanged, this, &BrowserDownload::updateProgress);
    connect(request, &Request::totalBytesChanged, this, &BrowserDownload::updateProgress);
    // Never left running with nothing behind it.
    connect(request, &QObject::destroyed, this, [this] {
        if (m_state == InProgress)
            finish(Failed, u"浏览器引擎中止了下载"_s);
    });
}

bool BrowserDownload::accept(const QString &path)
{
    if (m_state != Requested || !m_request || path.isEmpty())
        return false;
    const QFileInfo target(path);
    m_path = target.absoluteFilePath();
    m_request->setDownloadDirectory(target.absolutePath());
    m_request->setDownloadFileName(target.fileName());
    m_state = InProgress;
    m_request->accept();
    return true;
}

void BrowserDownload::takeOver(QWebEngineDownloadRequest *request)
{
    if (m_request)
        disconnect(m_request, nullptr, this, nullptr);
    m_request = request;
    const QFileInfo target(m_path);
    request->setDownloadDirectory(target.absolutePath());
    request->setDownloadFileName(target.fileName());
    bind(request);
    request->accept();
    updateProgress();
}

void BrowserDownload::cancel()
{
    switch (m_state) {
    case Requested:
        finish(Cancelled, QString());
        // Said, not left unanswered: up to 6.8 the engine drops an unanswered request when the
        // signal returns, from 6.9 on it waits for an answer with the download's first bytes on
        // disk.
        if (m_request)
            m_request->cancel();
        break;
    case InProgress:
        m_cancelling = true;
        if (m_request)
            m_request->cancel();
        break;
    default:
        break;
    }
}

void BrowserDownload::engineStateChanged()
{
    if (!m_request || isFinished())
        return;
    updateProgress();
    switch (m_request->state()) {
    case Request::DownloadRequested:
        break;
    case Request::DownloadInProgress:
        m_state = InProgress;
        break;
    case Request::DownloadCompleted:
        finish(Completed, QString());
        break;
    case Request::DownloadCancelled:
        if (m_cancelling) {
            finish(Cancelled, QString());
        } else {
            // The engine gives up on a path it cannot make (a folder that cannot be created).
            finish(Failed,
                   u"无法在“%1”保存文件，浏览器引擎中止了下载"_s.arg(
                           QDir::toNativeSeparators(QFileInfo(m_path).absolutePath())));
        }
        break;
    case Request::DownloadInterrupted:
        finish(Failed, interruptText(*m_request));
        break;
    }
}

void BrowserDownload::updateProgress()
{
    if (!m_request)
        return;
    const qint64 received = m_request->receivedBytes();
    const qint64 total = m_request->totalBytes() > 0 ? m_request->totalBytes() : -1;
    if (received == m_receivedBytes && total == m_totalBytes)
        return;
    m_receivedBytes = received;
    m_totalBytes = total;
    emit progressChanged(m_receivedBytes, m_totalBytes);
}

void BrowserDownload::finish(State state, const QString &errorText)
{
    m_state = state;
    m_errorText = errorText;
    if (m_request) {
        disconnect(m_request, nullptr, this, nullptr);
        // Ends it on Qt's side too: nothing here offers to resume it (the partial file goes below).
        if (m_request->state() == Request::DownloadInterrupted)
            m_request->cancel();
    }
    // The engine removes its partial file itself, but later and not for every failure.
    if (state != Completed)
        removePartialFile();
    emit finished(state, errorText);
}

void BrowserDownload::removePartialFile() const
{
    if (!m_path.isEmpty())
        QFile::remove(m_path + PartialSuffix);
}

namespace browser {

Downloads::Downloads(QWebEngineProfile *profile)
    : QObject(profile)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &Downloads::handleRequest);
}

bool Downloads::isSavingTo(const QString &path) const
{
    const QString target = QFileInfo(path).absoluteFilePath();
    for (const QPointer<BrowserDownload> &download : m_running) {
        if (download && download->state() == BrowserDownload::InProgress
            && download->path() == target)
            return true;
    }
    return false;
}

void Downloads::release(BrowserDownload *download)
{
    if (download && download->parent() == this && download->isFinished())
        download->deleteLater();
}

void Downloads::handleRequest(QWebEngineDownloadRequest *request)
{
    // Qt 6.4 asks again, with the same id, each time the engine resumes a download on its own
    // after the connection broke; it goes on into the file the user chose, without asking.
    if (const QPointer<BrowserDownload> running = m_running.value(request->id());
        running && running->state() == BrowserDownload::InProgress) {
        running->takeOver(request);
        return;
    }

    auto *download = new BrowserDownload(request, this);
    emit requested(download);
    if (download->state() == BrowserDownload::Requested)
        download->cancel();
    if (download->state() != BrowserDownload::InProgress) {
        delete download;
        return;
    }
    const quint32 id = request->id();
    m_running.insert(id, download);
    connect(download, &BrowserDownload::finished, this, [this, id] { m_running.remove(id); });
}

} // namespace browser
