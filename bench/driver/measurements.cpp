/*
 * Turns what a benchmark run leaves behind into numbers: two line-based logs, a list of beacons
 * and the client's output. The four functions share no state and can be called in any order. A log
 * that can't be opened or holds no matching line gives NaN instead of zero, so a missing
 * measurement can't pass for a very fast one.
 */
#include "measurements.h"

#include "stats.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace measure {

double firstPaint(const QString &paintLog)
{
    QFile file(paintLog);
    if (!file.open(QIODevice::ReadOnly))
        return NAN;
    double painted = NAN;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() < 2)
            continue;
        // The first flushed line ends the search; without one, the last paint line counts. For
        // "100 paint", "120 paint", "130 flushed" the result is 130, and 120 if the third line is
        // absent.
        if (fields.at(1) == "flushed")
            return fields.at(0).toDouble();
        if (fields.at(1) == "paint")
            painted = fields.at(0).toDouble();
    }
    return painted;
}

double longestStall(const QString &stallLog, double begin, double end, int tickMs)
{
    QFile file(stallLog);
    if (!file.open(QIODevice::ReadOnly))
        return NAN;
    double longest = NAN;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        const double at = fields.at(0).toDouble();
        if (at < begin || at > end)
            continue;
        // With a 10 ms tick, a gap of 65 ms is a stall of 55; a gap of 8 ms counts as 0, not as
        // -2.
        const double stall = qMax(0.0, fields.at(1).toDouble() - tickMs);
        longest = std::isnan(longest) ? stall : qMax(longest, stall);
    }
    return longest;
}

double newWindowMedian(const QList<bench::Beacon> &beacons, int first, int last)
{
    QHash<qint64, double> opened;
    QHash<qint64, double> loaded;
    for (const bench::Beacon &beacon : beacons) {
        if (beacon.index < first || beacon.index > last)
            continue;
        // The first beacon of each kind wins, so a repeated load does not stretch a window's time.
        // A window with only one of the two gives no sample.
        if (beacon.name == u"open" && !opened.contains(beacon.index))
            opened.insert(beacon.index, beacon.atMs);
        else if (beacon.name == u"child-load" && !loaded.contains(beacon.index))
            loaded.insert(beacon.index, beacon.atMs);
    }
    QList<double> samples;
    for (auto it = opened.cbegin(); it != opened.cend(); ++it) {
        if (loaded.contains(it.key()))
            samples.append(loaded.value(it.key()) - it.value());
    }
    return stats::median(samples);
}

Renderer rendererLine(const QByteArray &output)
{
    // Excluding the newline in the middle keeps both captures on the same line of output.
    static const QRegularExpression line(u"渲染方式：(\\w+)（[^\\n]*检测用时 ([0-9.]+) ms"_s);
    Renderer renderer;
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(output));
    if (match.hasMatch()) {
        renderer.path = match.captured(1);
        renderer.detectionMs = match.captured(2).toDouble();
    }
    return renderer;
}

} // namespace measure
