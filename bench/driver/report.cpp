/*
 * Turns a list of benchmark runs into Markdown tables, a CSV dump and short sentences about the
 * machine and the client's choice of renderer. A table is built from a list of figures, each with
 * a function that takes one value out of a run. For each figure byRound lays the values out by
 * round, the stats functions derive medians, ratios and intervals, and the text helpers format
 * them as cells. A missing value travels along this path as NaN. Building the main table also
 * fills the list of undecided verdicts, so that list has content only after main has run.
 */
#include "report.h"

#include "stats.h"

#include <QFile>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using bench::Run;

namespace report {

namespace {

// The goal selects the statistic that verdictOf compares with the figure's limit. Except for
// EveryBelow, the comparison uses an interval and not just the middle value, so a verdict can stay
// open.
enum class Goal {
    None,
    RatioAtMost,   // client / baseline ≤ limit, the whole interval
    ValueAtMost,   // the client's median ≤ limit, the whole interval
    EveryBelow,    // every run of the client < limit
    NoWorseThanGl, // software / GL ≤ limit, the whole interval
};

// Which runs a figure comes from.
enum class From { Main, Full, Media };

QString medianText(const stats::Summary &s, int decimals)
{
    if (s.count == 0)
        return u"n/a"_s;
    return u"%1 (%2–%3)"_s.arg(number(s.median, decimals), number(s.min, decimals),
                               number(s.max, decimals));
}

// An estimate with a value but no lower bound comes from a single pair: it is printed as, say,
// "0.58 [1 pair]", so that nobody takes it for a result with a known spread. With bounds the same
// value reads "0.58 [0.51–0.66]".
QString estimateText(const stats::Estimate &e, int decimals = 2)
{
    if (std::isnan(e.value))
        return u"n/a"_s;
    if (std::isnan(e.low))
        return number(e.value, decimals) + u" [1 pair]"_s;
    return u"%1 [%2–%3]"_s.arg(number(e.value, decimals), number(e.low, decimals),
                               number(e.high, decimals));
}

} // namespace

// The figure lists below fill these fields by position, so a new field belongs at the end, or
// every list must be changed with it. The limit is what verdictOf checks, while the target is only
// the text shown for it; nothing ties the two together, so change both at once.
struct Tables::Figure
{
    QString name;
    QString unit;
    std::function<double(const Run &)> value;
    From from = From::Main;
    Goal goal = Goal::None;
    double limit = NAN;
    QString target = u"—"_s;
    // When false, main leaves out the three ratio columns or, for a ValueAtMost goal, shows the
    // medians with their intervals in two of them.
    bool ratio = true; // a ratio of two programs' medians means something
    int decimals = 0;
};

// The fixed format keeps large values out of exponent notation, and NaN becomes n/a here for the
// tables and the CSV alike.
QString number(double value, int decimals)
{
    return std::isnan(value) ? u"n/a"_s : QString::number(value, 'f', decimals);
}

QString machine()
{
    // Without /proc the report says less about the machine, not nothing.
    QFile meminfo(u"/proc/meminfo"_s);
    // The first line of meminfo is the total in KiB. Its columns are padded with several spaces,
    // so without simplified the second field would be empty.
    const QByteArray total = meminfo.open(QIODevice::ReadOnly)
            ? meminfo.readLine().simplified().split(' ').value(1)
            : QByteArray();
    QFile cpuinfo(u"/proc/cpuinfo"_s);
    QString model;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        while (!cpuinfo.atEnd()) {
            const QByteArray line = cpuinfo.readLine();
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    // An empty model drops its parentheses and an empty total shows as a question mark. Dividing
    // by 1024 twice takes KiB to GiB: 16777216 becomes 16.0.
    return u"%1 CPUs%2, %3 GiB memory"_s.arg(QThread::idealThreadCount())
            .arg(model.isEmpty() ? QString() : u" ("_s + model + u")"_s)
            .arg(total.isEmpty() ? u"?"_s
                                 : QString::number(total.toDouble() / 1024 / 1024, 'f', 1));
}

// Other work on the machine shows here; the runs alternate so that it weighs on all programs.
QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return u"n/a"_s;
    // The file holds five fields; the first three are the averages over 1, 5 and 15 minutes, and
    // the rest is cut off.
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

// One CSV line per run, failed runs included, with the failure text in the last column. The tables
// leave those runs out, so this is where a gap in them can be explained.
QString rawLines(const QList<Run> &runs)
{
    QString text;
    QTextStream stream(&text);
    // The names here and the values streamed below are matched by position alone. A column added
    // to one must go to the same place in the other, or every column after it is mislabelled.
    stream << "program,round,kind,renderer,detection_ms,window_mapped_ms,window_painted_ms,fcp_ms,cold_start_ms,"
              "pss_start_mib,processes,pss_10_mib,ten_windows_mib,new_window_ms,"
              "new_window_late_ms,pss_20_mib,per_tab_mib,pss_closed20_mib,pss_closed200_mib,"
              "leak_percent,main_process_leak_percent,stall_ms,scroll_median_ms,scroll_p95_ms,"
              "scroll_frames,video_cpu_ms,video_frames,video_dropped,key_frame_median_ms,"
              "key_frame_p95_ms,key_disk_median_ms,key_disk_p95_ms,failure\n";
    for (const Run &r : runs) {
        stream << r.key << ',' << r.round << ','
               << (r.media          ? "media"
                           : r.full ? "full"
                                    : "short")
               << ',' << r.renderer << ',' << number(r.detectionMs, 1) << ','
               << number(r.windowMappedMs, 1) << ',' << number(r.windowPaintedMs, 1) << ',' << number(r.fcpMs, 1) << ','
               << number(r.coldStartMs, 1) << ',' << number(r.pssStartMiB, 1) << ','
               << r.processesAtStart << ',' << number(r.pss10MiB, 1) << ','
               << number(r.tenWindowsMiB, 1) << ',' << number(r.newWindowMs, 1) << ','
               << number(r.newWindowLateMs, 1) << ',' << number(r.pss20MiB, 1) << ','
               << number(r.perTabMiB, 2) << ',' << number(r.pssClosed20MiB, 1) << ','
               << number(r.pssClosed200MiB, 1) << ',' << number(r.leakPercent, 2) << ','
               << number(r.browserLeakPercent, 2) << ',' << number(r.stallMs, 0) << ','
               << number(r.scrollMedianMs, 2) << ',' << number(r.scrollP95Ms, 2) << ','
               << r.scrollFrames << ',' << number(r.videoCpuMs, 0) << ',' << r.videoFrames << ','
               << r.videoDropped << ',' << number(r.keyFrameMedianMs, 2) << ','
               << number(r.keyFrameP95Ms, 2) << ',' << number(r.keyDiskMedianMs, 1) << ','
               << number(r.keyDiskP95Ms, 1) << ',' << r.failure << '\n';
    }
    return text;
}

// The number of rounds fixes the length of every series that byRound returns. The seconds per
// round serve only to turn a number of missing pairs into minutes in verdictOf.
Tables::Tables(const QList<Run> &runs, int rounds, double secondsPerRound)
    : m_runs(runs)
    , m_rounds(rounds)
    , m_secondsPerRound(secondsPerRound)
{}

// A single run without a failure is enough, whatever its kind, so a true result does not promise a
// value for every figure: a program with only media runs still has none for the start figures.
bool Tables::has(const QString &key) const
{
    return std::any_of(m_runs.cbegin(), m_runs.cend(),
                       [&](const Run &r) { return r.key == key && r.failure.isEmpty(); });
}

// A program's values by round (NaN where it has none), so that the rounds pair up.
QList<double> Tables::byRound(const QString &key, const Figure &figure) const
{
    // Starting from NaN keeps each value at the index of its round. With three rounds of which the
    // second failed, the series is first, NaN, third, and the third value is still paired with the
    // other program's third.
    QList<double> values(m_rounds, NAN);
    for (const Run &run : m_runs) {
        // The range check guards the write into the list below, which has exactly one slot per
        // round.
        if (run.key != key || run.round < 0 || run.round >= m_rounds || !run.failure.isEmpty())
            continue;
        // Main accepts short and full runs alike and leaves out only media runs, while Full needs
        // the full flag. If two runs of a program fit the same round, the later one in the list
        // overwrites the earlier.
        const bool fits = figure.from == From::Media ? run.media
                : figure.from == From::Full          ? run.full
                                                     : !run.media;
        if (fits)
            values[run.round] = figure.value(run);
    }
    return values;
}

// Judges one path of the client against the figure's goal and returns the table text. A null gl
// means there is no GL series to compare with, and record says whether an open verdict is also
// added to the undecided list. The numeric limit decides; the target text is not looked at.
QString Tables::verdictOf(const Figure &figure, const QList<double> &client,
                          const QList<double> &baseline, const QList<double> *gl, bool record)
{
    stats::Estimate e;
    switch (figure.goal) {
    case Goal::None:
        return u"—"_s;
    case Goal::EveryBelow: {
        const stats::Summary s = stats::summarize(client);
        // The limit itself fails here: with a limit of 50, a worst run of 49.9 is a yes and one of
        // exactly 50 is a no. One bad run is enough, however good the median.
        return s.count == 0 ? u"n/a"_s : s.max < figure.limit ? u"yes"_s : u"**no**"_s;
    }
    case Goal::RatioAtMost:
        e = stats::pairedRatio(client, baseline);
        break;
    case Goal::ValueAtMost:
        e = stats::medianInterval(client);
        // Here the limit is an absolute amount in the figure's own unit, so the baseline plays no
        // part.
        break;
    case Goal::NoWorseThanGl:
        if (!gl)
            return u"—"_s;
        e = stats::pairedRatio(client, *gl);
        break;
    }
    if (std::isnan(e.value))
        return u"n/a"_s;
    // One sample has no interval, so it can't settle anything. This must come before the
    // comparisons below, since a comparison with NaN is false and the code would fall through to
    // the estimate of missing pairs.
    if (std::isnan(e.low))
        return u"open (1 sample)"_s;
    // The whole interval has to be on one side of the limit. With a limit of 0.60, [0.50–0.58] is
    // a yes, [0.63–0.70] a no, and [0.55–0.65] stays open although its middle may look good.
    if (e.high <= figure.limit)
        return u"yes"_s;
    if (e.low > figure.limit)
        return u"**no**"_s;
    const double halfWidth = (e.high - e.low) / 2;
    const double distance = std::abs(e.value - figure.limit);
    QString need =
            u"%1: %2 [%3–%4] straddles %5"_s.arg(figure.name, number(e.value, 2), number(e.low, 2),
                                                 number(e.high, 2), number(figure.limit, 2));
    // An estimate exactly on the limit has no distance to divide by, and no number of pairs could
    // be named for it, so the note ends without one.
    if (distance > 0) {
        // An interval narrows roughly with the square root of the sample count, so the count must
        // grow by the square of half width over distance. For 1.25 [0.75–1.75] against 1.00 that
        // is 0.5 / 0.25 = 2, squared 4: 10 samples become 40 pairs, or 60 minutes at 90 seconds
        // per round.
        const double pairs = std::ceil(e.samples * std::pow(halfWidth / distance, 2));
        need += u"; about %1 pairs would decide it (≈ %2 min of rounds like these)"_s.arg(pairs)
                        .arg(number(pairs * m_secondsPerRound / 60, 0));
    }
    // Nothing is cleared before appending, so building the main table twice would list the same
    // figures twice.
    if (record)
        m_undecided.append(need);
    return u"open"_s;
}

QString Tables::main(const Paths &paths, const QString &stallNote)
{
    // The order here is the order of the rows. Figures with ratio set to false are percentages,
    // counts or absolute delays, judged by their value or not at all. In the figures that keep a
    // ratio less is better, which the software and GL comparison below relies on.
    const QList<Figure> figures = {
            {u"window mapped: spawn → the X map of its first top-level window"_s, u"ms"_s,
             [](const Run &r) { return r.windowMappedMs; }},
            {u"main window painted: spawn → first paint of the window on the screen"_s, u"ms"_s,
             [](const Run &r) { return r.windowPaintedMs; }, From::Main, Goal::RatioAtMost, 0.25,
             u"≤ 0.25×"_s},
            {u"first contentful paint: spawn → the page's first-contentful-paint"_s, u"ms"_s,
             [](const Run &r) { return r.fcpMs; }, From::Main, Goal::RatioAtMost, 0.6, u"≤ 0.6×"_s},
            {u"start → main page load beacon"_s, u"ms"_s,
             [](const Run &r) { return r.coldStartMs; }, From::Main, Goal::RatioAtMost, 0.55,
             u"≤ 0.55×"_s},
            {u"memory after start (PSS, process tree)"_s, u"MiB"_s,
             [](const Run &r) { return r.pssStartMiB; }, From::Main, Goal::None, NAN, u"—"_s, true,
             1},
            {u"memory of 10 extra windows (PSS with 10 new windows − after start)"_s, u"MiB"_s,
             [](const Run &r) { return r.tenWindowsMiB; }, From::Main, Goal::RatioAtMost, 0.5,
             u"≤ 0.5×"_s, true, 1},
            {u"new window: window.open → new tab's load beacon (first 20)"_s, u"ms"_s,
             [](const Run &r) { return r.newWindowMs; }, From::Main, Goal::RatioAtMost, 1.05,
             u"≤ 1.05×"_s, true, 1},
            {u"memory per extra tab (20 new windows)"_s, u"MiB"_s,
             [](const Run &r) { return r.perTabMiB; }, From::Main, Goal::RatioAtMost, 1.05,
             u"≤ 1.05×"_s, true, 2},
            {u"new window with 20–70 tabs open (50 more)"_s, u"ms"_s,
             [](const Run &r) { return r.newWindowLateMs; }, From::Full, Goal::RatioAtMost, 1.0,
             u"≤ 1.0×"_s, true, 1},
            {u"memory after 20 windows closed (PSS, process tree)"_s, u"MiB"_s,
             [](const Run &r) { return r.pssClosed20MiB; }, From::Full, Goal::None, NAN, u"—"_s,
             true, 1},
            {u"memory after 200 windows opened and closed (PSS, process tree)"_s, u"MiB"_s,
             [](const Run &r) { return r.pssClosed200MiB; }, From::Full, Goal::RatioAtMost, 0.6,
             u"≤ 0.6×"_s, true, 1},
            {u"leak: PSS after 200 new windows opened and closed vs after 20"_s, u"%"_s,
             [](const Run &r) { return r.leakPercent; }, From::Full, Goal::ValueAtMost, 5.0,
             u"≤ 5 %"_s, false, 1},
            {u"leak, main process only (the program's own objects live there)"_s, u"%"_s,
             [](const Run &r) { return r.browserLeakPercent; }, From::Full, Goal::None, NAN, u"—"_s,
             false, 1},
            {u"longest UI-thread stall while 50 windows open"_s + stallNote, u"ms"_s,
             [](const Run &r) { return r.stallMs; }, From::Full, Goal::EveryBelow, 50.0,
             u"< 50 ms, every run"_s, true, 0},
            {u"scroll: median gap between animation frames (long page, by script)"_s, u"ms"_s,
             [](const Run &r) { return r.scrollMedianMs; }, From::Media, Goal::None, NAN, u"—"_s,
             true, 1},
            {u"scroll: 95th percentile of the gaps between animation frames"_s, u"ms"_s,
             [](const Run &r) { return r.scrollP95Ms; }, From::Media, Goal::NoWorseThanGl, 1.0,
             u"software ≤ GL"_s, true, 1},
            {u"CPU time of 10 s of video playback (process tree)"_s, u"ms"_s,
             [](const Run &r) { return r.videoCpuMs; }, From::Media, Goal::NoWorseThanGl, 1.0,
             u"software ≤ GL"_s, true, 0},
            {u"video frames dropped while it played"_s, u"frames"_s,
             [](const Run &r) { return double(r.videoDropped); }, From::Media, Goal::None, NAN,
             u"—"_s, false, 0},
            {u"typing: a key's event → the frame after it (median of 20 keys, 150 ms apart)"_s,
             u"ms"_s, [](const Run &r) { return r.keyFrameMedianMs; }, From::Media,
             Goal::RatioAtMost, 1.05, u"≤ 1.05×"_s, true, 1},
            {u"typing: a key's event → the frame after it, 95th percentile"_s, u"ms"_s,
             [](const Run &r) { return r.keyFrameP95Ms; }, From::Media, Goal::None, NAN, u"—"_s,
             true, 1},
            {u"typing: key sent → the answer with it in the recovery record on disk (median)"_s,
             u"ms"_s, [](const Run &r) { return r.keyDiskMedianMs; }, From::Media,
             Goal::ValueAtMost, 1000.0, u"≤ 1000 ms"_s, false, 0},
            {u"typing: key sent → on disk, 95th percentile"_s, u"ms"_s,
             [](const Run &r) { return r.keyDiskP95Ms; }, From::Media, Goal::ValueAtMost, 1000.0,
             u"≤ 1000 ms"_s, false, 0},
    };

    QString text;
    QTextStream stream(&text);
    stream << "| figure | unit | client, software" << (paths.softwareChosen ? " (chosen here)" : "")
           << " median (min–max) | client, GL" << (paths.softwareChosen ? "" : " (chosen here)")
           << " median (min–max) | baseline median (min–max) | software / baseline [95 % interval] "
              "| GL / baseline [95 % interval] | target | met: software · GL "
              "| software / GL [95 % interval]: better here |\n";
    // This line needs one cell for each of the ten columns in the header above, and each row below
    // must have as many.
    stream << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Figure &figure : figures) {
        const QList<double> software = byRound(paths.software, figure);
        const QList<double> gl = byRound(paths.gl, figure);
        // The baseline's key is fixed, while the keys of the two client paths come from the
        // caller. If no run carries this key, the series is all NaN.
        const QList<double> baseline = byRound(u"baseline"_s, figure);
        QString softwareRatio = u"—"_s;
        QString glRatio = u"—"_s;
        QString better = u"—"_s;
        if (figure.ratio) {
            softwareRatio = estimateText(stats::pairedRatio(software, baseline));
            glRatio = estimateText(stats::pairedRatio(gl, baseline));
            // Inside this block the name paths means the estimate and hides the parameter; after
            // the block it is the parameter again, which the verdicts below read.
            const stats::Estimate paths = stats::pairedRatio(software, gl);
            QString which = u"neither"_s;
            // Software wins only if the interval lies wholly below 1 and GL only if it lies wholly
            // above. So [0.80–0.95] gives software, [1.05–1.20] gives GL and [0.90–1.10] neither.
            // A single pair has no bounds, fails both tests and ends as undecided.
            if (!std::isnan(paths.high) && paths.high < 1.0)
                which = u"**software**"_s;
            else if (!std::isnan(paths.low) && paths.low > 1.0)
                which = u"**GL**"_s;
            else if (std::isnan(paths.low))
                which = u"undecided"_s;
            better = std::isnan(paths.value) ? u"n/a"_s : estimateText(paths) + u": "_s + which;
        } else if (figure.goal == Goal::ValueAtMost) {
            // These figures have no ratio to show, so the column carries the median with its
            // interval instead, the same estimate verdictOf compares with the limit.
            softwareRatio = u"software's median: "_s
                    + estimateText(stats::medianInterval(software), figure.decimals);
            glRatio = u"GL's median: "_s + estimateText(stats::medianInterval(gl), figure.decimals);
        }
        // The GL path is not held against itself.
        const QString met = verdictOf(figure, software, baseline, &gl, paths.softwareChosen)
                + u" · "_s + verdictOf(figure, gl, baseline, nullptr, !paths.softwareChosen);
        stream << "| " << figure.name << " | " << figure.unit << " | "
               << medianText(stats::summarize(software), figure.decimals) << " | "
               << medianText(stats::summarize(gl), figure.decimals) << " | "
               << medianText(stats::summarize(baseline), figure.decimals) << " | " << softwareRatio
               << " | " << glRatio << " | " << figure.target << " | " << met << " | " << better
               << " |\n";
    }
    return text;
}

// The figures of the start, shared by peers and accessibility so that both tables measure the same
// things. They have no goals, and their empty targets are never printed, since neither table has a
// column for them.
QList<Tables::Figure> Tables::startFigures()
{
    return {
            {u"window mapped (spawn →)"_s, u"ms"_s,
             [](const Run &r) {
                 return r.windowMappedMs;
             }},
            {u"main window painted (spawn →)"_s, u"ms"_s,
             [](const Run &r) {
                 return r.windowPaintedMs;
             }},
            {u"first contentful paint (spawn →)"_s, u"ms"_s,
             [](const Run &r) {
                 return r.fcpMs;
             }},
            {u"start → main page loaded"_s, u"ms"_s,
             [](const Run &r) {
                 return r.coldStartMs;
             }},
            {u"memory after start (PSS, process tree)"_s,
             u"MiB"_s,
             [](const Run &r) { return r.pssStartMiB; },
             From::Main,
             Goal::None,
             NAN,
             {},
             true,
             1},
    };
}

// Sets other programs beside one client path. The client column shows its median alone; each
// peer's cell adds the ratio of peer to client, paired by round. A median of 120 with a ratio of
// 1.50 means that the peer needed half as much again as the client.
QString Tables::peers(const QStringList &keys, const QString &clientKey)
{
    const QList<Figure> figures = startFigures() + QList<Figure>{
            {u"memory of 10 extra windows"_s,
             u"MiB"_s,
             [](const Run &r) { return r.tenWindowsMiB; },
             From::Main,
             Goal::None,
             NAN,
             {},
             true,
             1},
            {u"new window: window.open → load beacon (first 20)"_s,
             u"ms"_s,
             [](const Run &r) { return r.newWindowMs; },
             From::Main,
             Goal::None,
             NAN,
             {},
             true,
             1},
    };
    QString text;
    QTextStream stream(&text);
    stream << "| figure | unit | client |";
    for (const QString &key : keys)
        stream << ' ' << key << " [× client, 95 % interval] |";
    // The separator grows with the number of peers, as the header does; with no keys just the
    // three fixed columns remain.
    stream << "\n|---|---|---|" << QString(u"---|"_s).repeated(keys.size()) << '\n';
    for (const Figure &figure : figures) {
        const QList<double> client = byRound(clientKey, figure);
        stream << "| " << figure.name << " | " << figure.unit << " | "
               << number(stats::median(client), figure.decimals) << " |";
        for (const QString &key : keys) {
            const QList<double> peer = byRound(key, figure);
            const stats::Summary p = stats::summarize(peer);
            if (p.count == 0) {
                // The cell is written even without a value, because skipping it would shift the
                // cells of the following peers one column to the left.
                stream << " n/a |";
                continue;
            }
            stream << ' ' << number(p.median, figure.decimals) << " ["
                   << estimateText(stats::pairedRatio(peer, client)) << "] |";
        }
        stream << '\n';
    }
    return text;
}

// Compares two keys without judging them. The ratio column is the second over the first, so with a
// as the reference, a value above 1 means that b took more time or memory.
QString Tables::pair(const QList<Figure> &figures, const QString &a, const QString &aName,
                     const QString &b, const QString &bName) const
{
    QString text;
    QTextStream stream(&text);
    stream << "| figure | unit | " << aName << " median (min–max) | " << bName
           << " median (min–max) | " << bName << " / " << aName
           << " [95 % interval] |\n|---|---|---|---|---|\n";
    for (const Figure &figure : figures) {
        const QList<double> first = byRound(a, figure);
        const QList<double> second = byRound(b, figure);
        stream << "| " << figure.name << " | " << figure.unit << " | "
               << medianText(stats::summarize(first), figure.decimals) << " | "
               << medianText(stats::summarize(second), figure.decimals) << " | "
               << estimateText(stats::pairedRatio(second, first)) << " |\n";
    }
    return text;
}

// The state without assistive technology is passed first and is thus the reference: 1.10 in the
// last column means 10 % more with it active.
QString Tables::accessibility(const QString &off, const QString &on)
{
    return pair(startFigures(), off, u"AT not active"_s, on, u"AT active"_s);
}

QString Tables::capture(const QString &without, const QString &with)
{
    // All three figures come from media runs, so both keys need such runs in common rounds for the
    // ratio column to hold a value.
    const QList<Figure> figures = {
            {u"typing: a key's event → the frame after it (median of 20 keys)"_s, u"ms"_s,
             [](const Run &r) { return r.keyFrameMedianMs; }, From::Media, Goal::None, NAN,
             u"—"_s, true, 1},
            {u"typing: a key's event → the frame after it, 95th percentile"_s, u"ms"_s,
             [](const Run &r) { return r.keyFrameP95Ms; }, From::Media, Goal::None, NAN, u"—"_s,
             true, 1},
            {u"CPU time of 10 s of video playback (process tree)"_s, u"ms"_s,
             [](const Run &r) { return r.videoCpuMs; }, From::Media, Goal::None, NAN, u"—"_s,
             true, 0},
    };
    return pair(figures, without, u"capture off"_s, with, u"capture on"_s);
}

// Tells which renderer the client picked and how long picking took. Unlike the tables it also
// counts failed runs, as long as they have a renderer, since the choice was made before or despite
// the failure.
QString Tables::choice(const QString &key) const
{
    QStringList paths;
    QList<double> times;
    for (const Run &run : m_runs) {
        if (run.key != key || run.renderer.isEmpty())
            continue;
        // Each renderer is named once, in order of first appearance, while each start adds a time.
        // Starts with software, software and gl give "software and gl in 3 starts", which shows
        // that the choice was not stable.
        if (!paths.contains(run.renderer))
            paths.append(run.renderer);
        times.append(run.detectionMs);
    }
    if (paths.isEmpty())
        return u"the client wrote no line about its renderer"_s;
    const stats::Summary s = stats::summarize(times);
    return u"the client chose %1 in %2 starts; the choice took %3 ms (median, max %4 ms)"_s
            .arg(paths.join(u" and "_s))
            .arg(times.size())
            .arg(number(s.median, 1), number(s.max, 1));
}

} // namespace report
