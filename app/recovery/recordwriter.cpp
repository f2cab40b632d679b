#include "recovery/recordwriter.h"

#include "recovery/recordfile.h"

#include <utility>

RecordWriter::RecordWriter(QObject *parent)
    : QObject(parent)
{
    // One thread, kept: writes stay in order and none waits for a thread to start.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

RecordWriter::~RecordWriter()
{
    wait();
}

void RecordWriter::write(const QByteArray &bytes)
{
    const QMutexLocker locker(&m_mutex);
    m_waiting = bytes;
    if (m_draining)
        return;
    m_draining = true;
    m_pool.start([this] { drain(); });
}

void RecordWriter::wait()
{
    m_pool.waitForDone();
}

void RecordWriter::drain()
{
    for (;;) {
        QByteArray bytes;
        {
            const QMutexLocker locker(&m_mutex);
            if (!m_waiting) {
                m_draining = false;
                return;
            }
            bytes = *std::exchange(m_waiting, std::nullopt);
        }
        QString error;
        const bool ok = recordfile::write(bytes, &error);
        // Queued to this object: dropped with it when the writer goes first.
        QMetaObject::invokeMethod(
                this, [this, ok, error] { emit wrote(ok, error); }, Qt::QueuedConnection);
    }
}
