#include "recovery/writeschedule.h"

#include <algorithm>

std::optional<int> WriteSchedule::changed(qint64 now)
{
    m_lastChange = now;
    // Later changes wait for the look the first one set.
    if (m_lookSet)
        return std::nullopt;
    m_lookSet = true;
    const qint64 sinceWrite = m_lastWrite ? now - *m_lastWrite : m_intervals.writeMs;
    return int(std::max<qint64>(m_intervals.engineLagMs, m_intervals.writeMs - sinceWrite));
}

std::optional<int> WriteSchedule::looked(qint64 now)
{
    m_lookSet = false;
    // Until the pages have settled, look again.
    if (m_lastChange && now - *m_lastChange < m_intervals.settleMs)
        return m_intervals.writeMs;
    return std::nullopt;
}
