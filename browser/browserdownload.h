#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

class BrowserProfile;
class TWebBrowser;

namespace browser {
class Downloads;
}

// One download of content the engine does not display. It is asked for in
// browser::Downloads::requested, where it must be accepted or cancelled: the engine drops a request
// nobody accepted as soon as that signal returns. Downloads owns it from then on: release it with
// Downloads::release() once it has finished and nobody shows it any more.
class BrowserDownload : public QObject
{
    Q_OBJECT

public:
    enum State { Requested, InProgress, Completed, Cancelled, Failed };
    Q_ENUM(State)

    QString suggestedFileName() const { return m_suggestedFileName; }
    QUrl url() const { return m_url; }
    QString mimeType() const { return m_mimeType; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    // -1 while the size is unknown.
    qint64 totalBytes() const { return m_totalBytes; }
    State state() const { return m_state; }
    // The browser control whose page started it; null when none did, or it is gone.
    TWebBrowser *browser() const;
    bool isFinished() const { return m_state >= Completed; }
    // Where the file goes; empty until accepted.
    QString path() const { return m_path; }
    // Why it failed, in Chinese (the engine's own English words go to the log only).
    QString errorText() const { return m_errorText; }

    // Saves to this path, replacing a file there. False when no longer requested.
    bool accept(const QString &path);
    // Refuses a request, or stops a running download and removes what it wrote.
    void cancel();

signals:
    void progressChanged(qint64 receivedBytes, qint64 totalBytes);
    // state() is Completed, Cancelled or Failed; errorText is empty unless it failed.
    void finished(BrowserDownload::State state, const QString &errorText);

private:
    friend class browser::Downloads;
    explicit BrowserDownload(QWebEngineDownloadRequest *request, QObject *parent);

    void bind(QWebEngineDownloadRequest *request);
    void takeOver(QWebEngineDownloadRequest *request);
    void engineStateChanged();
    void updateProgress();
    void finish(State state, const QString &errorText);
    void removePartialFile() const;

    QPointer<QWebEngineDownloadRequest> m_request;
    QPointer<TWebBrowser> m_browser;
    QString m_suggestedFileName;
    QUrl m_url;
    QString m_mimeType;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = -1;
    State m_state = Requested;
    QString m_path;
    QString m_errorText;
    bool m_cancelling = false;
};

namespace browser {

// Learns of every download the shared profile is asked for and hands it on as a BrowserDownload.
class Downloads : public QObject
{
    Q_OBJECT

public:
    // True while a download runs into this file.
    bool isSavingTo(const QString &path) const;
    // Deletes a finished download; a running one stays.
    void release(BrowserDownload *download);

signals:
    // Accept or cancel it here. Accepted downloads stay owned by Downloads until released; the
    // others are deleted when this returns.
    void requested(BrowserDownload *download);

private:
    friend class ::BrowserProfile;
    // A child of the engine's profile: it goes with it.
    explicit Downloads(QWebEngineProfile *profile);
    void handleRequest(QWebEngineDownloadRequest *request);

    QHash<quint32, QPointer<BrowserDownload>> m_running;
};

} // namespace browser
