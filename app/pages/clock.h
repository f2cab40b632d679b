#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class ClockTimer;

// The time features keep (how long since a change, when to try again): a steady clock and
// one-shot timers on it. Its timers run in real time; advance() moves the clock on at once and
// runs every timer that falls due meanwhile, so a test of what happens in a span of time does not
// wait it out.
class Clock
{
public:
    // The program's clock.
    static Clock *system();

    // Milliseconds since the clock started.
    qint64 now() const { return m_elapsed.elapsed() + m_offset; }
    // Moves the clock on by ms, running the timers due meanwhile in the order they fall due
    // (timers they start too).
    void advance(qint64 ms);

private:
    friend class ClockTimer;
    Clock();

    QElapsedTimer m_elapsed;
    qint64 m_offset = 0;
    QList<QPointer<ClockTimer>> m_timers;
};

// A one-shot timer on a Clock.
class ClockTimer : public QObject
{
    Q_OBJECT

public:
    explicit ClockTimer(QObject *parent = nullptr, Clock *clock = Clock::system());
    ~ClockTimer() override;

    void start(int ms);
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    // When it falls due, in the clock's time.
    qint64 due() const { return m_due; }

signals:
    void timeout();

private:
    friend class Clock;
    void fire();

    Clock *m_clock;
    QTimer m_timer;
    qint64 m_due = 0;
};
