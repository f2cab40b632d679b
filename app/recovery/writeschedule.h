#pragma once

#include <QtGlobal>

#include <optional>

// How often the recovery record is looked at and written (see WriteSchedule).
struct WriteIntervals
{
    // The record is written at most this often while the engine's page state changes.
    int writeMs = 2000;
    // The engine hears of what was typed about a second later: the first look after a quiet
    // spell waits that long, not the whole interval.
    int engineLagMs = 1200;
    // How long after the last change the pages are still looked at: a page in the background
    // tells the engine up to 5 s later.
    int settleMs = 6000;
    // An answer the program's own script saw is written this soon (keys of one burst together)...
    int answerDelayMs = 100;
    // ...and at most this often while answers change: on disk within a second of a key.
    int answerGapMs = 500;
};

// When the recovery record is looked at and written, from the times of the changes (in ms of any
// steady clock): soon after a change, once the engine knows of it, and at most once per interval
// while changes go on; for a while after the last change it keeps looking (the engine hears of a
// page in the background late); then nothing, until the next change. An answer seen by the
// program's own script is known at once: it brings the next look forward.
class WriteSchedule
{
public:
    explicit WriteSchedule(WriteIntervals intervals = {})
        : m_intervals(intervals)
    {}
    const WriteIntervals &intervals() const { return m_intervals; }

    // Something changed: in how many ms to look, or nothing when a look is set already.
    std::optional<int> changed(qint64 now);
    // An answer changed: in how many ms to look (the look set before moves there), or nothing
    // when the look that is set comes soon enough.
    std::optional<int> answered(qint64 now);
    // The pages were looked at: in how many ms to look again, or nothing once they have settled.
    std::optional<int> looked(qint64 now);
    // The record was written.
    void wrote(qint64 now) { m_lastWrite = now; }

private:
    WriteIntervals m_intervals;
    std::optional<qint64> m_lastChange;
    std::optional<qint64> m_lastWrite;
    // When the look that is set comes.
    std::optional<qint64> m_lookAt;
};
