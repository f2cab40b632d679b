#pragma once

#include <QByteArray>
#include <QHash>
#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>
#include <QtGlobal>

#include <functional>

// Serves the demo question-bank site under /quorvant/ on 127.0.0.1. Tests script it further:
// pages of their own, delays and error statuses, and they see which paths were asked for.
class DemoServer : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        // The connection drops after this many bytes of the body (-1: all of it is sent).
        qsizetype dropAfter = -1;
        // Only this many bytes of the body go with the headers; the rest waits for release()
        // (-1: all of it goes). A transfer that stays in progress as long as a test needs.
        qsizetype holdAfter = -1;
    };

    explicit DemoServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1; port 0 takes a free one. Returns false when the port is taken.
    bool listen(quint16 port = 0);
    // Serves https with this certificate instead; call before listen().
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const { return m_port; }
    // The address of a path below /quorvant/.
    QUrl url(const QString &path = QString()) const;

    // What /quorvant/<path> answers instead of the site's own file.
    void setReply(const QString &path, const Reply &reply);
    void setPage(const QString &path, const QByteArray &html);
    // What /quorvant/<path> answers, decided afresh for each request.
    using Handler = std::function<Reply(const QHttpServerRequest &request)>;
    void setHandler(const QString &path, Handler handler);
    // Delays every answer to /quorvant/<path>, the site's own files too.
    void setDelay(const QString &path, int delayMs);
    // Lets every reply to /quorvant/<path> that holds back part of its body, or is still to
    // start, send the rest.
    void release(const QString &path);

signals:
    // A request for /quorvant/<path> came in (path without the query).
    void requested(const QString &path, const QUrl &url);

private:
    Reply replyFor(const QString &path, const QHttpServerRequest &request) const;

    QHttpServer m_server;
    quint16 m_port = 0;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // From 6.8 the server is bound to a listening socket of the program's own.
    QSslCertificate m_certificate;
    QSslKey m_key;
#endif
    QHash<QString, Reply> m_replies;
    QHash<QString, Handler> m_handlers;
    bool m_tls = false;
    QHash<QString, int> m_delays;
    // Replies with a part held back, by path; gone with their connection.
    QMultiHash<QString, QPointer<QObject>> m_held;
};
