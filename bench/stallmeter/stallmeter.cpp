#include "stallmeter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace stallmeter {

double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

namespace {

constexpr int TickMs = 5;
constexpr double PeriodMs = 100.0;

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

// Sees every event through the application; drops out after the first window's first paint.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const QString &path)
        : QObject(QCoreApplication::instance())
        , m_file(path)
    {}

    bool start()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return false;
        write("startup", QCoreApplication::instance()->metaObject()->className());
        QCoreApplication::instance()->installEventFilter(this);
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Widgets are not linked here: a top-level widget is a widget without a parent that
        // gets a paint event (a QWindow gets none).
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || watched->parent())
            return false;
        const QByteArray name = watched->metaObject()->className();
        write("paint", name);
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: runs when the repaint that sent this event, flush included, is over.
        QMetaObject::invokeMethod(
                this, [this, name] { write("flushed", name); }, Qt::QueuedConnection);
        return false;
    }

private:
    void write(const char *what, const QByteArray &name)
    {
        m_file.write(QByteArray::number(steadyMs(), 'f', 1) + ' ' + what + ' ' + name + '\n');
        m_file.flush();
    }

    QFile m_file;
};

} // namespace

void watchFirstPaint()
{
    const QString path = qEnvironmentVariable("CUILING_PAINT_LOG");
    if (path.isEmpty() || !QCoreApplication::instance())
        return;
    auto *watch = new PaintWatch(path);
    if (!watch->start())
        delete watch;
}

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
