#include "stallmeter.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace stallmeter {

namespace {

constexpr int TickMs = 5;
constexpr double PeriodMs = 100.0;

double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class Meter : public QObject
{
public:
    explicit Meter(const QString &path)
        : QObject(QCoreApplication::instance())
        , m_file(path)
    {}

    bool start()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return false;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_last = m_periodStart = steadyMs();
        m_timer.start();
        return true;
    }

private:
    void tick()
    {
        const double now = steadyMs();
        m_maxGap = qMax(m_maxGap, now - m_last);
        m_last = now;
        if (now - m_periodStart < PeriodMs)
            return;
        m_file.write(QByteArray::number(now, 'f', 1) + ' ' + QByteArray::number(m_maxGap, 'f', 1)
                     + '\n');
        // Unbuffered lines: the process is killed, not closed, at the end of a run.
        m_file.flush();
        m_periodStart = now;
        m_maxGap = 0;
    }

    QFile m_file;
    QTimer m_timer;
    double m_last = 0;
    double m_periodStart = 0;
    double m_maxGap = 0;
};

} // namespace

bool startFromEnvironment()
{
    const QString path = qEnvironmentVariable("CUILING_STALL_LOG");
    if (path.isEmpty() || !QCoreApplication::instance())
        return false;
    auto *meter = new Meter(path);
    if (meter->start())
        return true;
    delete meter;
    return false;
}

} // namespace stallmeter
