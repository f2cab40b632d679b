/*
 * Serves a small web site on the local machine over HTTP or HTTPS, with replies that can be
 * delayed, held part-way or cut short. A request below /quorvant/ is announced by requested(),
 * turned into a Reply by replyFor(), and written straight to its socket by a ReplyWriter. A reply
 * with a hold point is also remembered under its path in m_held, where release() finds it to send
 * the rest. useTls() has to come before listen(), because listen() picks the kind of listener from
 * it, and url() needs the port that listen() stores.
 */
#include "demoserver.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

const QString SiteRoot = u":/site/"_s;

// Cuts the prefix off by length without checking it, which holds because only the /quorvant/ route
// calls this. Decoding first means that replyFor() judges the path as it really reads: an encoded
// "%2E%2E" arrives there as "..".
QString sitePath(const QHttpServerRequest &request)
{
    return request.url().path(QUrl::FullyDecoded).mid(QStringLiteral("/quorvant/").size());
}

// The suffix is lowered first, so "A.PNG" is still image/png. An unknown or missing suffix gives
// the generic binary type, which a browser downloads instead of showing.
QByteArray contentTypeOf(const QString &file)
{
    static const QHash<QString, QByteArray> types = {
            {u"html"_s, "text/html; charset=utf-8"},
            {u"css"_s, "text/css; charset=utf-8"},
            {u"js"_s, "text/javascript; charset=utf-8"},
            {u"svg"_s, "image/svg+xml"},
            {u"png"_s, "image/png"},
            {u"webm"_s, "video/webm"},
    };
    return types.value(QFileInfo(file).suffix().toLower(), "application/octet-stream");
}

// Title and body go in as markup, unescaped: callers must escape whatever came from a request.
QByteArray htmlPage(const QString &title, const QString &body)
{
    return (u"<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>"_s + title
            + u" - 翠岭题库</title><link rel=\"stylesheet\" href=\"/quorvant/style.css\"></head>"
              u"<body><header class=\"site-header\"><a href=\"/quorvant/\">翠岭题库</a></header>"
              u"<main>"_s
            + body + u"</main></body></html>"_s)
            .toUtf8();
}

DemoServer::Reply notFound(const QString &path)
{
    return {htmlPage(u"未找到"_s,
                     u"<h1>未找到页面</h1><p>没有“"_s + path.toHtmlEscaped()
                             + u"”这个页面。</p>"_s),
            "text/html; charset=utf-8",
            404,
            {},
            0};
}

// Form fields come as UTF-8 percent-encoding with "+" for a space.
QList<std::pair<QString, QString>> formFields(const QByteArray &body)
{
    QByteArray spaced = body;
    // This has to happen before the percent-decoding, or a real plus sign would be lost: "1+2%2B3"
    // becomes "1 2%2B3" here and then "1 2+3".
    spaced.replace('+', ' ');
    QList<std::pair<QString, QString>> fields;
    const QUrlQuery query(QString::fromUtf8(spaced));
    // A list keeps the order of the form and repeated names, such as several ticked boxes of one
    // question.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        fields.append({item.first, item.second});
    return fields;
}

DemoServer::Reply submitted(const QByteArray &body)
{
    QString rows;
    for (const auto &[name, value] : formFields(body))
        rows += u"<tr><th>"_s + name.toHtmlEscaped() + u"</th><td>"_s + value.toHtmlEscaped()
                + u"</td></tr>"_s;
    if (rows.isEmpty())
        rows = u"<tr><td>没有收到任何答案。</td></tr>"_s;
    return {htmlPage(u"答题结果"_s,
                     u"<h1>答题结果</h1><p>已收到你的答案：</p><table class=\"result\">"_s + rows
                             + u"</table><p><a href=\"/quorvant/\">返回首页</a></p>"_s),
            "text/html; charset=utf-8",
            200,
            {},
            0};
}

// An exam paper to download; the bytes only need to be recognisable, not a real document.
DemoServer::Reply paper()
{
    QByteArray body;
    body.reserve(64 * 1024);
    // Whole 14-byte words are added until the size is reached, so the body ends at 4682 * 14 =
    // 65548 bytes, slightly over 64 KiB.
    while (body.size() < 64 * 1024)
        body += "CUILING-PAPER ";
    // Clients that know filename* take the UTF-8 name; the others fall back to the plain one.
    // Percent-encoding keeps the header itself ASCII.
    return {body,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
            200,
            {{"Content-Disposition",
              "attachment; filename=\"paper.docx\"; "
              "filename*=UTF-8''%E6%9C%9F%E6%9C%AB%E8%AF%95%E5%8D%B7.docx"}},
            0};
}

QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases = {
            {200, "OK"},
            {204, "No Content"},
            {301, "Moved Permanently"},
            {302, "Found"},
            {304, "Not Modified"},
            {307, "Temporary Redirect"},
            {308, "Permanent Redirect"},
            {400, "Bad Request"},
            {401, "Unauthorized"},
            {403, "Forbidden"},
            {404, "Not Found"},
            {500, "Internal Server Error"},
            {502, "Bad Gateway"},
            {503, "Service Unavailable"},
    };
    // Clients act on the number, not the phrase, so a status outside the table still works: 418
    // goes out as "418 Status".
    return phrases.value(status, "Status");
}

// Status line and headers. The length is the full body's even when the connection drops early:
// the client then sees a body cut short.
QByteArray head(const DemoServer::Reply &reply)
{
    // These two headers are written for every reply, so one of the same name in reply.headers
    // would be sent twice.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
            + reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType
            + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    return bytes + "\r\n";
}

// Writes a reply on the event loop: after its delay, and what it holds back once released. A
// child of the socket it writes to: a client that went away meanwhile takes it with it, and
// nothing is written to a socket that is gone.
class ReplyWriter : public QObject
{
public:
    static constexpr int DropDelayMs = 1000;

    // m_end is how much of the body is ever sent, m_holdAt where the next write stops; m_sent <=
    // m_holdAt <= m_end throughout. With a body of 100, dropAfter 60 and holdAfter 20, the first
    // write sends 20 bytes, release() the other 40, and then the connection drops. A holdAfter of
    // 80 would be capped to 60, so nothing is held. m_holdAt is computed from m_end, so m_end must
    // stay declared before it.
    ReplyWriter(const DemoServer::Reply &reply, QTcpSocket *socket)
        : QObject(socket)
        , m_reply(reply)
        , m_socket(socket)
        , m_end(reply.dropAfter >= 0 ? qMin(reply.dropAfter, reply.body.size()) : reply.body.size())
        , m_holdAt(reply.holdAfter >= 0 ? qMin(reply.holdAfter, m_end) : m_end)
    {
        // Without a delay the reply may be complete before the constructor returns. The caller can
        // still use the pointer then, as deleteLater() waits for the event loop.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, &ReplyWriter::write);
        else
            write();
    }

    void release()
    {
        // During the delay this only lifts the hold, and the timer's write() then sends everything
        // at once. Writing here as well would cut the delay short.
        m_holdAt = m_end;
        if (m_started)
            write();
    }

private:
    void write()
    {
        // Closed by the client, not yet deleted.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        // The head goes out with the first write only; a write after release() continues the body.
        // With holdAfter 0 the client gets the headers alone at first.
        QByteArray bytes = m_started ? QByteArray() : head(m_reply);
        m_started = true;
        bytes += m_reply.body.mid(m_sent, m_holdAt - m_sent);
        m_sent = m_holdAt;
        m_socket->write(bytes);
        if (m_sent < m_end)
            return; // held until released
        if (m_reply.dropAfter >= 0) {
            // Dropped a moment after the part was sent: a connection that ends with its first
            // bytes is a failed load to the engine (Qt 6.8), before it can tell it is a download.
            QTimer::singleShot(DropDelayMs, this, [this] {
                m_socket->disconnectFromHost();
                deleteLater();
            });
            return;
        }
        // The socket stays open; Content-Length tells the client where the body ends.
        deleteLater();
    }

    // A copy, because a delayed or held write runs long after the constructor's argument is gone.
    const DemoServer::Reply m_reply;
    QTcpSocket *const m_socket;
    const qsizetype m_end;
    qsizetype m_holdAt;
    qsizetype m_sent = 0;
    bool m_started = false;
};

QHttpServerResponse redirect(const QByteArray &to)
{
    QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders headers;
    headers.append(QHttpHeaders::WellKnownHeader::Location, to);
    response.setHeaders(std::move(headers));
#else
    response.setHeader("Location", to);
#endif
    return response;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
using Responder = QHttpServerResponder &;

// 6.8's responder hides its connection; the server's sockets are its children, and the
// request's peer port tells which one asked.
QTcpSocket *socketOf(const QList<const QObject *> &owners, const QHttpServerRequest &request)
{
    for (const QObject *owner : owners) {
        for (QTcpSocket *socket : owner->findChildren<QTcpSocket *>()) {
            // The port alone could match clients at two different addresses, so the address is
            // compared too.
            if (socket->peerPort() == request.remotePort()
                && socket->peerAddress() == request.remoteAddress())
                return socket;
        }
    }
    return nullptr;
}
#else
using Responder = QHttpServerResponder &&;

QTcpSocket *socketOf(const QObject *, const QHttpServerRequest &)
{
    return nullptr;
}
#endif

} // namespace

DemoServer::DemoServer(QObject *parent)
    : QObject(parent)
{
    m_server.route(u"/"_s, [] { return redirect("/quorvant/"); });
    // The trailing slash matters: without it the browser would resolve relative links in the page
    // against the root.
    m_server.route(u"/quorvant"_s, [] { return redirect("/quorvant/"); });
    m_server.route(u"/quorvant/<arg>"_s,
                   [this](const QUrl &, const QHttpServerRequest &request, Responder responder) {
                       const QString path = sitePath(request);
                       // Raised before the reply is chosen, so a directly connected slot can still
                       // set the reply or delay for this very request.
                       emit requested(path, request.url());
                       Reply reply = replyFor(path, request);
                       // The longer delay wins, they are not added: 200 ms in the reply and 500 ms
                       // from setDelay() make 500 ms.
                       reply.delayMs = qMax(reply.delayMs, m_delays.value(path));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
                       Q_UNUSED(responder);
                       QTcpSocket *socket = socketOf({&m_server, this}, request);
#else
                       QTcpSocket *socket = responder.socket();
#endif
                       if (!socket)
                           return;
                       // The socket owns the writer, so nothing here deletes it.
                       auto *writer = new ReplyWriter(reply, socket);
                       if (reply.holdAfter >= 0)
                           m_held.insert(path, writer);
                   });
}

bool DemoServer::listen(quint16 port)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QTcpServer *listener = nullptr;
    if (m_tls) {
        auto *ssl = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(m_certificate);
        configuration.setPrivateKey(m_key);
        ssl->setSslConfiguration(configuration);
        listener = ssl;
    } else {
        listener = new QTcpServer(this);
    }
    // bind() needs a server that is already listening, hence this order. On failure the listener
    // is deleted at once, as it would otherwise stay a child of this object.
    if (!listener->listen(QHostAddress::LocalHost, port) || !m_server.bind(listener)) {
        delete listener;
        return false;
    }
    // Read back from the listener because port 0 lets the system choose a free one.
    m_port = listener->serverPort();
#else
    m_port = m_server.listen(QHostAddress::LocalHost, port);
#endif
    return m_port != 0;
}

QUrl DemoServer::url(const QString &path) const
{
    // The path is filled in last, so a "%1" or "%2" inside it is not taken for a placeholder.
    return QUrl(u"%1://127.0.0.1:%2/quorvant/%3"_s.arg(m_tls ? u"https"_s : u"http"_s)
                        .arg(m_port)
                        .arg(path));
}

void DemoServer::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    m_certificate = certificate;
    m_key = key;
#else
    m_server.sslSetup(certificate, key);
#endif
    m_tls = true;
}

void DemoServer::setHandler(const QString &path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void DemoServer::setReply(const QString &path, const Reply &reply)
{
    m_replies.insert(path, reply);
}

void DemoServer::setPage(const QString &path, const QByteArray &html)
{
    setReply(path, Reply{html});
}

// Looked up by path for each request, so it also delays handlers, files and not-found pages, but
// no reply already under way.
void DemoServer::setDelay(const QString &path, int delayMs)
{
    m_delays.insert(path, delayMs);
}

void DemoServer::release(const QString &path)
{
    // Several requests for one path may be held, and all are released. An entry is null once its
    // writer has finished or its client has gone.
    for (const QPointer<QObject> &writer : m_held.values(path)) {
        if (writer)
            static_cast<ReplyWriter *>(writer.get())->release();
    }
    m_held.remove(path);
}

// The first match wins: handler, scripted reply, the built-in form answer and paper, then the
// site's files. A handler or scripted reply can therefore replace any built-in page.
DemoServer::Reply DemoServer::replyFor(const QString &path, const QHttpServerRequest &request) const
{
    if (const auto handler = m_handlers.constFind(path); handler != m_handlers.cend())
        return (*handler)(request);
    if (const auto scripted = m_replies.constFind(path); scripted != m_replies.cend())
        return *scripted;
    if (path == u"submit" && request.method() == QHttpServerRequest::Method::Post)
        return submitted(request.body());
    if (path == u"download/paper.docx")
        return paper();

    // Only files of the site itself: nothing above its root, whatever the path says.
    const QString clean = QDir::cleanPath(path.isEmpty() ? u"index.html"_s : path);
    // cleanPath() has already resolved inner steps: "css/../index.html" is served as "index.html",
    // while "a/../../b" becomes "../b" and is refused.
    if (clean.startsWith(u"..") || clean.startsWith(u'/'))
        return notFound(path);
    QFile file(SiteRoot + clean);
    if (!file.open(QIODevice::ReadOnly))
        return notFound(path);
    // The type comes from the cleaned name, so an empty path, served as index.html, is sent as
    // HTML.
    return {file.readAll(), contentTypeOf(clean), 200, {}, 0};
}
