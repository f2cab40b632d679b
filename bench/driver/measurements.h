#pragma once

// What a run leaves to be read: the paint and stall logs the meter writes, the client's line
// about its renderer, and the intervals between the pages' beacons. Memory and CPU time of a
// process tree are read from /proc (proctree.h); medians and intervals are in stats.h.

#include "server.h"

#include <QList>
#include <QString>

namespace measure {

// When the main window's first paint was on the screen (steady clock), from the paint log.
double firstPaint(const QString &paintLog);

// The longest time between two ticks of the stall meter, less the tick, within [begin, end].
double longestStall(const QString &stallLog, double begin, double end, int tickMs);

// The median time from a page's beacon just before window.open to the new window's load
// beacon, over the windows numbered first..last.
double newWindowMedian(const QList<bench::Beacon> &beacons, int first, int last);

// The client's one line about how it draws: "software" or "gl", and how long the choice took.
struct Renderer
{
    QString path;
    double detectionMs = NAN;
};
Renderer rendererLine(const QByteArray &output);

} // namespace measure
