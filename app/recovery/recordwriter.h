#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <optional>

// Writes the recovery record off the GUI thread: each write syncs the file to disk, and with
// software drawing the frame a key press shows is composed on the GUI thread too. Writes land in
// the order they were asked for; of several waiting, only the newest is written.
class RecordWriter : public QObject
{
    Q_OBJECT

public:
    explicit RecordWriter(QObject *parent = nullptr);
    // Waits for the write under way: a record is never left half-asked for.
    ~RecordWriter() override;

    void write(const QByteArray &bytes);
    // Returns when every write asked for so far is on disk or has failed; nothing lands after.
    void wait();

signals:
    // The bytes of a write are on disk, or why not; delivered in the thread the writer lives in.
    void wrote(bool ok, const QString &error);

private:
    void drain();

    QThreadPool m_pool;
    QMutex m_mutex;
    std::optional<QByteArray> m_waiting;
    bool m_draining = false;
};
