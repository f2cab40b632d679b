// The stall meter for a program that has none of its own, loaded with LD_PRELOAD. It starts
// once the GUI application exists and keeps itself out of the web engine's helper processes.
#include "stallmeter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <malloc.h>

namespace {

// Runs before main(): the helper processes inherit the environment, and must not load us.
__attribute__((constructor)) void dropFromEnvironment()
{
    unsetenv("LD_PRELOAD");
}

// Experiments the bench can run on a program without changing it (see RESULTS.md):
// CUILING_BENCH_MALLOC_TRIM_MS=n gives the heap's free pages back every n ms, and
// CUILING_BENCH_RESIZE_LOG=file appends "<steady-clock ms> <web view resizes so far>" to the file
// every second while the count grows.
void startExperiments(QCoreApplication *application)
{
    if (const int trimMs = qEnvironmentVariableIntValue("CUILING_BENCH_MALLOC_TRIM_MS");
        trimMs > 0) {
        auto *timer = new QTimer(application);
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
        timer->start(trimMs);
    }
    const QString resizeLog = qEnvironmentVariable("CUILING_BENCH_RESIZE_LOG");
    if (resizeLog.isEmpty())
        return;
    struct Counter : QObject
    {
        using QObject::QObject;
        qint64 resizes = 0;
        qint64 written = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize && watched->inherits("QWebEngineView"))
                ++resizes;
            return false;
        }
    };
    auto *counter = new Counter(application);
    application->installEventFilter(counter);
    auto *timer = new QTimer(application);
    QObject::connect(timer, &QTimer::timeout, [counter, resizeLog] {
        if (counter->resizes == counter->written)
            return;
        counter->written = counter->resizes;
        QFile file(resizeLog);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(QByteArray::number(stallmeter::steadyMs(), 'f', 0) + ' '
                       + QByteArray::number(counter->resizes) + '\n');
    });
    timer->start(1000);
}

void startMeter()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !application->inherits("QGuiApplication"))
        return;
    // Now, before the program can show and paint its window.
    stallmeter::watchFirstPaint();
    startExperiments(application);
    // From the event loop, where timers run.
    QTimer::singleShot(0, application, [] { stallmeter::startFromEnvironment(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startMeter)
