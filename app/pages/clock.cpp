/*
 * Keeps time as real elapsed milliseconds plus an offset that advance() raises. Each ClockTimer
 * registers with its clock and normally fires through its own QTimer; advance() fires the due ones
 * by hand instead and shortens the wait of the rest.
 */
#include "pages/clock.h"

#include <algorithm>

Clock::Clock()
{
    m_elapsed.start();
}

Clock *Clock::system()
{
    static Clock clock;
    return &clock;
}

// From 1000, advance(500) with timers due at 1200 and 1400 fires them in that order; if the first
// restarts itself for 100 ms, it runs again at 1300. The search starts over each time because a
// handler may start, stop or delete timers.
void Clock::advance(qint64 ms)
{
    const qint64 until = now() + ms;
    for (;;) {
        m_timers.removeAll(nullptr);
        ClockTimer *next = nullptr;
        for (const QPointer<ClockTimer> &timer : std::as_const(m_timers)) {
            if (timer->isActive() && timer->due() <= until && (!next || timer->due() < next->due()))
                next = timer;
        }
        if (!next)
            break;
        m_offset += std::max<qint64>(0, next->due() - now());
        next->fire();
    }
    m_offset += std::max<qint64>(0, until - now());
    // What is still due waits the rest of its time, from here.
    for (const QPointer<ClockTimer> &timer : std::as_const(m_timers)) {
        // The QTimer knows nothing of the offset: with 2000 ms to go, advance(1500) leaves it 500.
        // m_due stays as it is.
        if (timer && timer->isActive())
            timer->m_timer.start(int(std::max<qint64>(0, timer->due() - now())));
    }
}

ClockTimer::ClockTimer(QObject *parent, Clock *clock)
    : QObject(parent)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockTimer::fire);
    m_clock->m_timers.append(this);
}

ClockTimer::~ClockTimer()
{
    m_clock->m_timers.removeAll(this);
}

void ClockTimer::start(int ms)
{
    m_due = m_clock->now() + ms;
    m_timer.start(ms);
}

void ClockTimer::stop()
{
    m_timer.stop();
}

void ClockTimer::fire()
{
    // Under advance() the QTimer is still running and would fire a second time.
    m_timer.stop();
    emit timeout();
}
