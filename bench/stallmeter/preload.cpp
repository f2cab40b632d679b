// The stall meter for a program that has none of its own, loaded with LD_PRELOAD. It starts
// once the GUI application exists and keeps itself out of the web engine's helper processes.
#include "stallmeter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>

namespace {

// Runs before main(): the helper processes inherit the environment, and must not load us.
__attribute__((constructor)) void dropFromEnvironment()
{
    unsetenv("LD_PRELOAD");
}

void startMeter()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !application->inherits("QGuiApplication"))
        return;
    // Now, before the program can show and paint its window.
    stallmeter::watchFirstPaint();
    // From the event loop, where timers run.
    QTimer::singleShot(0, application, [] { stallmeter::startFromEnvironment(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startMeter)
