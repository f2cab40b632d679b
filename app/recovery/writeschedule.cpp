#include "recovery/writeschedule.h"

#include <algorithm>

std::optional<int> WriteSchedule::changed(qint64 now)
{
    m_lastChange = now;
    // Later changes wait for the look the first one set.
    if (m_lookAt)
        return std::nullopt;
    const qint64 sinceWrite = m_lastWrite ? now - *m_lastWrite : m_intervals.writeMs;
    const int delay =
            int(std::max<qint64>(m_intervals.engineLagMs, m_intervals.writeMs - sinceWrite));
    m_lookAt = now + delay;
    return delay;
}

std::optional<int> WriteSchedule::answered(qint64 now)
{
    // The engine's state follows later: keep looking until it has settled.
    m_lastChange = now;
    const qint64 sinceWrite = m_lastWrite ? now - *m_lastWrite : m_intervals.answerGapMs;
    const int delay =
            int(std::max<qint64>(m_intervals.answerDelayMs, m_intervals.answerGapMs - sinceWrite));
    if (m_lookAt && *m_lookAt <= now + delay)
        return std::nullopt;
    m_lookAt = now + delay;
    return delay;
}

std::optional<int> WriteSchedule::looked(qint64 now)
{
    m_lookAt.reset();
    // Until the pages have settled, look again; a change meanwhile sets its own look.
    if (m_lastChange && now - *m_lastChange < m_intervals.settleMs)
        return m_intervals.writeMs;
    return std::nullopt;
}
