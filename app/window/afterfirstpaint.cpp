/*
 * Runs a start function once, after the window's first paint or, failing that, when a delay
 * counted from its show runs out. An event filter on the window drives both ways into run; cancel
 * empties m_start, so a call already queued finds nothing to do.
 */
#include "window/afterfirstpaint.h"

#include <QEvent>
#include <QWidget>

AfterFirstPaint::AfterFirstPaint(QWidget *window, std::function<void()> start)
    : QObject(window)
    , m_window(window)
    , m_start(std::move(start))
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(FallbackMs);
    connect(&m_fallback, &QTimer::timeout, this, &AfterFirstPaint::run);
    m_window->installEventFilter(this);
}

void AfterFirstPaint::cancel()
{
    m_start = nullptr;
    m_fallback.stop();
    m_window->removeEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !m_start)
        return false;
    // A second show before any paint must not start the delay over, hence the test for a running
    // timer.
    if (event->type() == QEvent::Show && !m_fallback.isActive()) {
        m_fallback.start();
    } else if (event->type() == QEvent::Paint) {
        m_window->removeEventFilter(this);
        // Queued: the paint's flush to the screen comes first.
        QMetaObject::invokeMethod(this, &AfterFirstPaint::run, Qt::QueuedConnection);
    }
    return false;
}

void AfterFirstPaint::run()
{
    m_fallback.stop();
    m_window->removeEventFilter(this);
    // Once, whichever comes first.
    if (const std::function<void()> start = std::exchange(m_start, nullptr))
        start();
}
