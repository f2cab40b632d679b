// Runs the client and the baseline side by side on the same bench pages and prints the table.
// It is the pages' server too: the pages report their progress by asking for beacon addresses,
// and the arrival of each beacon is the time of the event, so neither program is instrumented.

#include "demoserver.h"
#include "proctree.h"
#include "stats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr double MiB = 1024.0;
constexpr int StallTickMs = 5;
constexpr int Kept = 20;
constexpr int Cycled = 200;
constexpr int StallWindows = 50;

volatile std::sig_atomic_t s_interrupted = 0;

// CLOCK_MONOTONIC, the clock of the stall meter's lines too.
double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// What a run goes through: start-up only (warm-up), start-up and the first 20 new windows, or
// everything.
enum class Kind { Start, Short, Full };

struct Program
{
    QString key; // "client", "baseline", a peer's name, or an accessibility variant
    QString path;
    QStringList arguments;
    QStringList environment; // extra NAME=VALUE
    QString preload;         // stall meter to preload, if the program has none
    // Started through this command (path and arguments follow it). The wrapper beacons "spawn"
    // with its process id just before it becomes the program: that is the start, and that
    // process the tree whose memory counts.
    QStringList wrapper;
    Kind deepest = Kind::Full;    // the most a run of this program goes through
    QStringList removedBeforeRun; // files under its home that would change a start (sessions)
};

// The wall clock, in ms since the epoch: the clock of the page's performance timeline.
double wallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Beacon
{
    QString name;
    qint64 index = 0;
    QString checkpoint;
    double atMs = 0;
    double value = NAN; // what the page measured itself, if anything
};

struct Run
{
    QString key;
    int round = -1; // runs of one round ran next to each other; -1: warm-up
    bool full = false;
    QString failure;
    double windowPaintedMs = NAN; // spawn → the main window's first paint is on the screen
    double fcpMs = NAN;           // spawn → the page's first contentful paint (engine's time)
    double coldStartMs = NAN;
    double pssStartMiB = NAN;
    int processesAtStart = 0;
    double newWindowMs = NAN;     // median over the first 20 new windows
    double newWindowLateMs = NAN; // median over the 50 opened with 20..70 tabs
    double pss10MiB = NAN;
    double tenWindowsMiB = NAN; // PSS with 10 new windows less PSS after start
    double pss20MiB = NAN;
    double perTabMiB = NAN;
    double pssClosed20MiB = NAN;
    double pssClosed200MiB = NAN;
    double leakPercent = NAN;
    double browserLeakPercent = NAN; // the main process alone, where a program's own objects live
    double stallMs = NAN;
};

class Bench
{
public:
    Bench(QString logDir, QString homeDir, int settleMs)
        : m_logDir(std::move(logDir))
        , m_homeDir(std::move(homeDir))
        , m_settleMs(settleMs)
    {
        QObject::connect(&m_server, &DemoServer::requested, &m_server,
                         [this](const QString &path, const QUrl &url) { requested(path, url); });
        // The same page is the client's built-in start address and the baseline's argument.
        m_server.setPage(QString(), page(u":/bench/main.html"_s));
        m_server.setPage(u"bench-child.html"_s, page(u":/bench/child.html"_s));
        m_server.setPage(u"beacon"_s, "ok");
        m_server.setPage(u"pause"_s, "ok");
        // Pauses and polls of a page wait here, not on the page's timers, which the engine
        // throttles while the page is hidden behind another tab.
        m_server.setDelay(u"pause"_s, 50);
        m_server.setDelay(u"go"_s, 50);
    }

    bool listen(quint16 port) { return m_server.listen(port); }
    QUrl startUrl() const { return m_server.url(); }

    Run run(const Program &program, Kind kind, int number)
    {
        Run result;
        result.key = program.key;
        result.full = kind == Kind::Full;
        m_beacons.clear();
        m_server.setPage(u"go"_s, QByteArray());

        const QString tag = u"%1-%2"_s.arg(program.key).arg(number);
        const QString stallLog = QDir(m_logDir).filePath(u"stall-"_s + tag + u".log"_s);
        const QString paintLog = QDir(m_logDir).filePath(u"paint-"_s + tag + u".log"_s);
        QFile::remove(stallLog);
        QFile::remove(paintLog);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each program keeps its own profile from run to run, as a user's would.
        const QString home = QDir(m_homeDir).filePath(program.key);
        environment.insert(u"HOME"_s, home);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
        QDir().mkpath(home + u"/runtime"_s);
        QFile::setPermissions(home + u"/runtime"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString &file : program.removedBeforeRun)
            QFile::remove(QDir(home).filePath(file));
        environment.insert(u"CUILING_STALL_LOG"_s, stallLog);
        environment.insert(u"CUILING_PAINT_LOG"_s, paintLog);
        // A wrapper sets it itself just before it becomes the program, so that neither it nor
        // the processes it starts load the meter.
        if (!program.preload.isEmpty())
            environment.insert(program.wrapper.isEmpty() ? u"LD_PRELOAD"_s
                                                         : u"CUILING_BENCH_PRELOAD"_s,
                               program.preload);
        for (const QString &setting : program.environment) {
            const qsizetype eq = setting.indexOf(u'=');
            if (eq > 0)
                environment.insert(setting.left(eq), setting.mid(eq + 1));
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(QDir(m_logDir).filePath(program.key + u".log"_s),
                                      QIODevice::Append);

        m_trace.close();
        m_trace.setFileName(QDir(m_logDir).filePath(u"beacons-"_s + tag + u".log"_s));
        m_trace.open(QIODevice::WriteOnly | QIODevice::Text);
        // The page times its paints on the wall clock, the bench on the steady one.
        const double wallOffsetMs = wallMs() - steadyMs();
        double startedAt = m_startedAt = steadyMs();
        if (program.wrapper.isEmpty())
            process.start(program.path, program.arguments);
        else
            process.start(program.wrapper.first(),
                          program.wrapper.mid(1) + QStringList{program.path} + program.arguments);
        if (!process.waitForStarted(10000)) {
            result.failure = u"does not start: "_s + process.errorString();
            return result;
        }
        qint64 pid = process.processId();
        const qint64 startedPid = pid;
        auto finish = [&] {
            proctree::kill(startedPid);
            process.waitForFinished(5000);
        };
        auto fail = [&](const QString &what) {
            result.failure = what;
            finish();
            return result;
        };

        if (!program.wrapper.isEmpty()) {
            const std::optional<Beacon> spawned = waitBeacon(process, u"spawn"_s, -1, 30000);
            if (!spawned)
                return fail(u"the wrapper did not start the program"_s);
            startedAt = spawned->atMs;
            pid = spawned->index;
        }

        const std::optional<Beacon> loaded = waitBeacon(process, u"main-load"_s, 0, 60000);
        if (!loaded)
            return fail(u"no load beacon from the main page"_s);
        result.coldStartMs = loaded->atMs - startedAt;
        if (waitBeacon(process, u"fcp"_s, 0, 10000)) {
            const double paintedAt = find(u"fcp"_s, 0)->value;
            if (paintedAt > 0)
                result.fcpMs = paintedAt - (startedAt + wallOffsetMs);
        }

        if (!waitCheckpoint(process, u"start"_s, 30000))
            return fail(u"main page stopped before its first checkpoint"_s);
        const proctree::Memory atStart = settledMemory(pid);
        result.pssStartMiB = atStart.pssKiB / MiB;
        result.processesAtStart = atStart.processes;
        result.windowPaintedMs = firstPaint(paintLog) - startedAt;
        if (kind == Kind::Start) {
            finish();
            return result;
        }

        release(u"start"_s);
        if (!waitCheckpoint(process, u"open10"_s, 120000))
            return fail(u"the first 10 new windows did not load"_s + blockedNote());
        result.pss10MiB = settledMemory(pid).pssKiB / MiB;
        result.tenWindowsMiB = result.pss10MiB - result.pssStartMiB;

        release(u"open10"_s);
        if (!waitCheckpoint(process, u"open20"_s, 120000))
            return fail(u"the first %1 new windows did not load"_s.arg(Kept) + blockedNote());
        result.newWindowMs = newWindowMedian(1, Kept);
        result.pss20MiB = settledMemory(pid).pssKiB / MiB;
        result.perTabMiB = (result.pss20MiB - result.pssStartMiB) / Kept;
        if (kind == Kind::Short) {
            finish();
            return result;
        }

        release(u"open20"_s);
        if (!waitCheckpoint(process, u"closed20"_s, 60000))
            return fail(u"the first %1 new windows did not close"_s.arg(Kept));
        const proctree::Memory closed20 = settledMemory(pid);
        result.pssClosed20MiB = closed20.pssKiB / MiB;

        release(u"closed20"_s);
        if (!waitCheckpoint(process, u"closed200"_s, 300000))
            return fail(u"opening and closing %1 new windows did not finish"_s.arg(Cycled)
                        + blockedNote());
        const proctree::Memory closed200 = settledMemory(pid);
        result.pssClosed200MiB = closed200.pssKiB / MiB;
        result.leakPercent = (result.pssClosed200MiB / result.pssClosed20MiB - 1.0) * 100.0;
        if (closed20.rootPssKiB > 0)
            result.browserLeakPercent =
                    (double(closed200.rootPssKiB) / closed20.rootPssKiB - 1.0) * 100.0;

        release(u"closed200"_s);
        const std::optional<Beacon> stallBegin = waitBeacon(process, u"stall-begin"_s, 0, 30000);
        const std::optional<Beacon> stallEnd =
                stallBegin ? waitBeacon(process, u"stall-end"_s, 0, 180000) : std::nullopt;
        if (!stallEnd)
            return fail(u"the %1 windows of the stall phase did not load"_s.arg(StallWindows));
        result.newWindowLateMs = newWindowMedian(Cycled + 1, Cycled + StallWindows);
        // The meter writes a line per 100 ms period, at its first tick after the period.
        const double begin = stallBegin->atMs;
        const double end = stallEnd->atMs;
        waitFor(
                &process, [] { return false; }, 200);
        result.stallMs = longestStall(stallLog, begin, end + 150);
        finish();
        return result;
    }

private:
    static QByteArray page(const QString &resource)
    {
        QFile file(resource);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    void requested(const QString &path, const QUrl &url)
    {
        if (path != u"beacon")
            return;
        const QUrlQuery query(url);
        bool measured = false;
        const double value = query.queryItemValue(u"t"_s).toDouble(&measured);
        m_beacons.append({query.queryItemValue(u"name"_s),
                          query.queryItemValue(u"i"_s).toLongLong(), query.queryItemValue(u"c"_s),
                          steadyMs(), measured ? value : NAN});
        if (m_trace.isOpen()) {
            const Beacon &b = m_beacons.last();
            m_trace.write(u"%1 %2 %3 %4\n"_s.arg(b.atMs - m_startedAt, 0, 'f', 1)
                                  .arg(b.name, QString::number(b.index), b.checkpoint)
                                  .toUtf8());
            m_trace.flush();
        }
        if (m_beacons.last().name == u"error")
            err() << "  page error: " << query.queryItemValue(u"what"_s, QUrl::FullyDecoded)
                  << Qt::endl;
    }

    // Serves requests until the condition holds; false on time-out, exit or interruption.
    // Blocks in the event loop between checks: the machine's cores belong to the programs.
    static bool waitFor(const QProcess *process, const std::function<bool()> &condition,
                        int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        bool met = condition();
        if (met)
            return true;
        QEventLoop loop;
        QTimer check;
        check.setInterval(10);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            met = condition();
            if (met || deadline.hasExpired() || s_interrupted
                || (process && process->state() != QProcess::Running))
                loop.quit();
        });
        check.start();
        loop.exec();
        return met;
    }

    // An index of -1 takes any.
    std::optional<Beacon> find(const QString &name, qint64 index,
                               const QString &checkpoint = {}) const
    {
        for (const Beacon &beacon : m_beacons) {
            if (beacon.name == name && (index < 0 || beacon.index == index)
                && (checkpoint.isEmpty() || beacon.checkpoint == checkpoint))
                return beacon;
        }
        return std::nullopt;
    }

    std::optional<Beacon> waitBeacon(const QProcess &process, const QString &name, qint64 index,
                                     int timeoutMs)
    {
        waitFor(
                &process, [&] { return find(name, index).has_value(); }, timeoutMs);
        return find(name, index);
    }

    bool waitCheckpoint(const QProcess &process, const QString &name, int timeoutMs)
    {
        return waitFor(
                &process, [&] { return find(u"checkpoint"_s, 0, name).has_value(); }, timeoutMs);
    }

    void release(const QString &checkpoint) { m_server.setPage(u"go"_s, checkpoint.toUtf8()); }

    // Memory once the engine has had time to finish what the last step started.
    proctree::Memory settledMemory(qint64 pid)
    {
        waitFor(
                nullptr, [] { return false; }, m_settleMs);
        const proctree::Memory memory = proctree::pss(pid);
        if (m_trace.isOpen()) {
            m_trace.write(u"%1 memory %2 KiB: %3\n"_s.arg(steadyMs() - m_startedAt, 0, 'f', 1)
                                  .arg(memory.pssKiB)
                                  .arg(memory.detail.join(u"; "_s))
                                  .toUtf8());
            m_trace.flush();
        }
        return memory;
    }

    double newWindowMedian(int first, int last) const
    {
        QList<double> samples;
        for (int i = first; i <= last; ++i) {
            const std::optional<Beacon> open = find(u"open"_s, i);
            const std::optional<Beacon> load = find(u"child-load"_s, i);
            if (open && load)
                samples.append(load->atMs - open->atMs);
        }
        return stats::median(samples);
    }

    QString blockedNote() const
    {
        for (const Beacon &beacon : m_beacons) {
            if (beacon.name == u"blocked")
                return u" (window.open was refused)"_s;
        }
        return {};
    }

    // When the main window's first paint was on the screen (steady clock), from the paint log.
    static double firstPaint(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return NAN;
        double painted = NAN;
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
            if (fields.size() < 2)
                continue;
            if (fields.at(1) == "flushed")
                return fields.at(0).toDouble();
            if (fields.at(1) == "paint")
                painted = fields.at(0).toDouble();
        }
        return painted;
    }

    // The longest time between two ticks of the meter, less the tick, within [begin, end].
    static double longestStall(const QString &path, double begin, double end)
    {
        QFile file(path);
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
            const double stall = qMax(0.0, fields.at(1).toDouble() - StallTickMs);
            longest = std::isnan(longest) ? stall : qMax(longest, stall);
        }
        return longest;
    }

    DemoServer m_server;
    QList<Beacon> m_beacons;
    // Every beacon of the current run, in ms from its start, for a look at what went wrong.
    QFile m_trace;
    double m_startedAt = 0;
    QString m_logDir;
    QString m_homeDir;
    int m_settleMs;
};

// ---- The tables ----

enum class Goal {
    None,
    RatioAtMost, // client / baseline ≤ limit, the whole interval
    ValueAtMost, // the client's median ≤ limit, the whole interval
    EveryAtMost, // every run of the client ≤ limit
};

struct Figure
{
    QString name;
    QString unit;
    std::function<double(const Run &)> value;
    bool fullOnly = false;
    Goal goal = Goal::None;
    double limit = NAN;
    QString target;
    bool ratio = true;
    int decimals = 0;
};

QString number(double value, int decimals)
{
    return std::isnan(value) ? u"n/a"_s : QString::number(value, 'f', decimals);
}

QString medianText(const stats::Summary &s, int decimals)
{
    if (s.count == 0)
        return u"n/a"_s;
    return u"%1 (%2–%3)"_s.arg(number(s.median, decimals), number(s.min, decimals),
                               number(s.max, decimals));
}

QString estimateText(const stats::Estimate &e, int decimals = 2)
{
    if (std::isnan(e.value))
        return u"n/a"_s;
    if (std::isnan(e.low))
        return number(e.value, decimals) + u" [1 pair]"_s;
    return u"%1 [%2–%3]"_s.arg(number(e.value, decimals), number(e.low, decimals),
                               number(e.high, decimals));
}

QString machine()
{
    QFile meminfo(u"/proc/meminfo"_s);
    meminfo.open(QIODevice::ReadOnly);
    const QByteArray total = meminfo.readLine().simplified().split(' ').value(1);
    QFile cpuinfo(u"/proc/cpuinfo"_s);
    cpuinfo.open(QIODevice::ReadOnly);
    QString model;
    while (!cpuinfo.atEnd()) {
        const QByteArray line = cpuinfo.readLine();
        if (line.startsWith("model name")) {
            model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            break;
        }
    }
    return u"%1 CPUs%2, %3 GiB memory"_s.arg(QThread::idealThreadCount())
            .arg(model.isEmpty() ? QString() : u" ("_s + model + u")"_s)
            .arg(total.toDouble() / 1024 / 1024, 0, 'f', 1);
}

// Other work on the machine shows here; the runs alternate so that it weighs on both programs.
QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

class Tables
{
public:
    Tables(const QList<Run> &runs, int rounds, double secondsPerRound)
        : m_runs(runs)
        , m_rounds(rounds)
        , m_secondsPerRound(secondsPerRound)
    {}

    bool has(const QString &key) const
    {
        return std::any_of(m_runs.cbegin(), m_runs.cend(),
                           [&](const Run &r) { return r.key == key && r.failure.isEmpty(); });
    }

    // A program's values by round (NaN where it has none), so that the rounds pair up.
    QList<double> byRound(const QString &key, const Figure &figure) const
    {
        QList<double> values(m_rounds, NAN);
        for (const Run &run : m_runs) {
            if (run.key == key && run.round >= 0 && run.round < m_rounds
                && (!figure.fullOnly || run.full))
                values[run.round] = figure.value(run);
        }
        return values;
    }

    QString main(const QString &stallNote, const QString &clientLabel)
    {
        const QList<Figure> figures = {
                {u"main window painted: spawn → first paint of the window on the screen"_s, u"ms"_s,
                 [](const Run &r) { return r.windowPaintedMs; }, false, Goal::RatioAtMost, 0.5,
                 u"≤ 0.5×"_s},
                {u"first contentful paint: spawn → the page's first-contentful-paint"_s, u"ms"_s,
                 [](const Run &r) { return r.fcpMs; }, false, Goal::RatioAtMost, 0.95,
                 u"≤ 0.95×"_s},
                {u"start → main page load beacon"_s, u"ms"_s,
                 [](const Run &r) { return r.coldStartMs; }, false, Goal::RatioAtMost, 1.0,
                 u"≤ 1.0×"_s},
                {u"memory after start (PSS, process tree)"_s, u"MiB"_s,
                 [](const Run &r) { return r.pssStartMiB; }, false, Goal::None, NAN, u"—"_s, true,
                 1},
                {u"memory of 10 extra windows (PSS with 10 new windows − after start)"_s, u"MiB"_s,
                 [](const Run &r) { return r.tenWindowsMiB; }, false, Goal::RatioAtMost, 0.75,
                 u"≤ 0.75×"_s, true, 1},
                {u"new window: window.open → new tab's load beacon (first 20)"_s, u"ms"_s,
                 [](const Run &r) { return r.newWindowMs; }, false, Goal::RatioAtMost, 1.05,
                 u"≤ 1.05×"_s, true, 1},
                {u"memory per extra tab (20 new windows)"_s, u"MiB"_s,
                 [](const Run &r) { return r.perTabMiB; }, false, Goal::RatioAtMost, 1.05,
                 u"≤ 1.05×"_s, true, 2},
                {u"new window with 20–70 tabs open (50 more)"_s, u"ms"_s,
                 [](const Run &r) { return r.newWindowLateMs; }, true, Goal::RatioAtMost, 1.0,
                 u"≤ 1.0×"_s, true, 1},
                {u"memory after 20 windows closed (PSS, process tree)"_s, u"MiB"_s,
                 [](const Run &r) { return r.pssClosed20MiB; }, true, Goal::None, NAN, u"—"_s, true,
                 1},
                {u"memory after 200 windows opened and closed (PSS, process tree)"_s, u"MiB"_s,
                 [](const Run &r) { return r.pssClosed200MiB; }, true, Goal::None, NAN, u"—"_s,
                 true, 1},
                {u"leak: PSS after 200 new windows opened and closed vs after 20"_s, u"%"_s,
                 [](const Run &r) { return r.leakPercent; }, true, Goal::ValueAtMost, 5.0,
                 u"≤ 5 %"_s, false, 1},
                {u"leak, main process only (the program's own objects live there)"_s, u"%"_s,
                 [](const Run &r) { return r.browserLeakPercent; }, true, Goal::None, NAN, u"—"_s,
                 false, 1},
                {u"longest UI-thread stall while 50 windows open"_s + stallNote, u"ms"_s,
                 [](const Run &r) { return r.stallMs; }, true, Goal::EveryAtMost, 100.0,
                 u"≤ 100 ms, every run"_s, false, 0},
        };

        QString text;
        QTextStream stream(&text);
        stream << "| figure | unit | " << clientLabel << " median (min–max) "
               << "| baseline median (min–max) | " << clientLabel
               << " / baseline [95 % interval] | target | met |\n";
        stream << "|---|---|---|---|---|---|---|\n";
        for (const Figure &figure : figures) {
            const QList<double> client = byRound(u"client"_s, figure);
            const QList<double> baseline = byRound(u"baseline"_s, figure);
            const stats::Summary c = stats::summarize(client);
            const stats::Summary b = stats::summarize(baseline);
            const stats::Estimate ratio = stats::pairedRatio(client, baseline);
            QString ratioText = u"—"_s;
            if (figure.ratio)
                ratioText = estimateText(ratio);
            else if (figure.goal == Goal::ValueAtMost)
                ratioText = u"client's median: "_s
                        + estimateText(stats::medianInterval(client), figure.decimals);
            QString met = u"—"_s;
            switch (figure.goal) {
            case Goal::None:
                break;
            case Goal::RatioAtMost:
                met = verdict(figure, ratio);
                break;
            case Goal::ValueAtMost:
                met = verdict(figure, stats::medianInterval(client));
                break;
            case Goal::EveryAtMost:
                met = c.count == 0 ? u"n/a"_s : c.max <= figure.limit ? u"yes"_s : u"**no**"_s;
                break;
            }
            stream << "| " << figure.name << " | " << figure.unit << " | "
                   << medianText(c, figure.decimals) << " | " << medianText(b, figure.decimals)
                   << " | " << ratioText << " | " << figure.target << " | " << met << " |\n";
        }
        return text;
    }

    // The same start and first windows for the peers, each against the client of its round.
    QString peers(const QStringList &keys)
    {
        const QList<Figure> figures = startFigures()
                + QList<Figure>{
                        {u"memory of 10 extra windows"_s,
                         u"MiB"_s,
                         [](const Run &r) { return r.tenWindowsMiB; },
                         false,
                         Goal::None,
                         NAN,
                         {},
                         true,
                         1},
                        {u"new window: window.open → load beacon (first 20)"_s,
                         u"ms"_s,
                         [](const Run &r) { return r.newWindowMs; },
                         false,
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
        stream << "\n|---|---|---|" << QString(u"---|"_s).repeated(keys.size()) << '\n';
        for (const Figure &figure : figures) {
            const QList<double> client = byRound(u"client"_s, figure);
            stream << "| " << figure.name << " | " << figure.unit << " | "
                   << number(stats::median(client), figure.decimals) << " |";
            for (const QString &key : keys) {
                const QList<double> peer = byRound(key, figure);
                const stats::Summary p = stats::summarize(peer);
                if (p.count == 0) {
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

    // The client with an assistive technology active against the same without.
    QString accessibility(const QString &off, const QString &on)
    {
        QString text;
        QTextStream stream(&text);
        stream << "| figure | unit | AT not active median (min–max) | AT active median (min–max) "
                  "| active / not active [95 % interval] |\n|---|---|---|---|---|\n";
        for (const Figure &figure : startFigures()) {
            const QList<double> a = byRound(off, figure);
            const QList<double> b = byRound(on, figure);
            stream << "| " << figure.name << " | " << figure.unit << " | "
                   << medianText(stats::summarize(a), figure.decimals) << " | "
                   << medianText(stats::summarize(b), figure.decimals) << " | "
                   << estimateText(stats::pairedRatio(b, a)) << " |\n";
        }
        return text;
    }

    // For each target the interval straddles: how many pairs would decide it, if the spread
    // stays as it is (the interval narrows with the square root of the pairs).
    QStringList undecided() const { return m_undecided; }

private:
    static QList<Figure> startFigures()
    {
        return {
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
                 false,
                 Goal::None,
                 NAN,
                 {},
                 true,
                 1},
        };
    }

    QString verdict(const Figure &figure, const stats::Estimate &e)
    {
        if (std::isnan(e.value))
            return u"n/a"_s;
        if (std::isnan(e.low))
            return u"open (1 sample)"_s;
        if (e.high <= figure.limit)
            return u"yes"_s;
        if (e.low > figure.limit)
            return u"**no**"_s;
        const double halfWidth = (e.high - e.low) / 2;
        const double distance = std::abs(e.value - figure.limit);
        QString need = u"%1: %2 [%3–%4] straddles %5"_s.arg(figure.name, number(e.value, 2),
                                                            number(e.low, 2), number(e.high, 2),
                                                            number(figure.limit, 2));
        if (distance > 0) {
            const double pairs = std::ceil(e.samples * std::pow(halfWidth / distance, 2));
            need += u"; about %1 pairs would decide it (≈ %2 min of rounds like these)"_s.arg(pairs)
                            .arg(number(pairs * m_secondsPerRound / 60, 0));
        }
        m_undecided.append(need);
        return u"open"_s;
    }

    const QList<Run> &m_runs;
    int m_rounds;
    double m_secondsPerRound;
    QStringList m_undecided;
};

QString rawLines(const QList<Run> &runs)
{
    QString text;
    QTextStream stream(&text);
    stream << "program,round,full,window_painted_ms,fcp_ms,cold_start_ms,pss_start_mib,processes,"
              "pss_10_mib,ten_windows_mib,new_window_ms,new_window_late_ms,pss_20_mib,per_tab_mib,"
              "pss_closed20_mib,pss_closed200_mib,leak_percent,main_process_leak_percent,"
              "stall_ms,failure\n";
    for (const Run &r : runs) {
        stream << r.key << ',' << r.round << ',' << (r.full ? 1 : 0) << ','
               << number(r.windowPaintedMs, 1) << ',' << number(r.fcpMs, 1) << ','
               << number(r.coldStartMs, 1) << ',' << number(r.pssStartMiB, 1) << ','
               << r.processesAtStart << ',' << number(r.pss10MiB, 1) << ','
               << number(r.tenWindowsMiB, 1) << ',' << number(r.newWindowMs, 1) << ','
               << number(r.newWindowLateMs, 1) << ',' << number(r.pss20MiB, 1) << ','
               << number(r.perTabMiB, 2) << ',' << number(r.pssClosed20MiB, 1) << ','
               << number(r.pssClosed200MiB, 1) << ',' << number(r.leakPercent, 2) << ','
               << number(r.browserLeakPercent, 2) << ',' << number(r.stallMs, 0) << ',' << r.failure
               << '\n';
    }
    return text;
}

void onSignal(int)
{
    s_interrupted = 1;
}

// A settings file the peer reads at start; written once, before its warm-up.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"cuiling-bench"_s);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    QCommandLineParser parser;
    parser.setApplicationDescription(
            u"Runs the client, the baseline and peers on the bench pages."_s);
    parser.addHelpOption();
    const QCommandLineOption clientOption(u"client"_s, u"The client executable."_s, u"path"_s);
    const QCommandLineOption baselineOption(u"baseline"_s, u"The baseline executable."_s,
                                            u"path"_s);
    const QCommandLineOption preloadOption(
            u"stall-preload"_s, u"Stall meter to preload into a client without its own."_s,
            u"path"_s);
    const QCommandLineOption portOption(u"port"_s, u"Port of the bench server."_s, u"port"_s,
                                        u"18765"_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Full runs of each program."_s, u"n"_s, u"2"_s);
    const QCommandLineOption shortRunsOption(
            u"short-runs"_s, u"Further runs of each program up to the first 20 new windows."_s,
            u"n"_s, u"5"_s);
    const QCommandLineOption settleOption(u"settle"_s, u"Wait before reading memory (ms)."_s,
                                          u"ms"_s, u"1500"_s);
    const QCommandLineOption workOption(u"work"_s, u"Directory for homes and logs."_s, u"dir"_s);
    const QCommandLineOption markdownOption(u"markdown"_s, u"Also write the table here."_s,
                                            u"file"_s);
    const QCommandLineOption clientEnvOption(
            u"client-env"_s, u"NAME=VALUE for the client only (repeatable)."_s, u"setting"_s);
    const QCommandLineOption baselineEnvOption(
            u"baseline-env"_s, u"NAME=VALUE for the baseline only (repeatable)."_s, u"setting"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Run one program only (client or baseline)."_s,
                                        u"key"_s);
    const QCommandLineOption clientUrlOption(
            u"client-url"_s,
            u"Pass the start address to the client as its argument (for a baseline variant)."_s);
    const QCommandLineOption clientLabelOption(
            u"client-label"_s, u"What to call the client in the table."_s, u"name"_s, u"client"_s);
    const QCommandLineOption chromiumOption(
            u"chromium"_s, u"Also run this Chromium with --app=URL (start and 20 windows)."_s,
            u"path"_s);
    const QCommandLineOption falkonOption(
            u"falkon"_s, u"Also run this Falkon with the URL (start and 20 windows)."_s, u"path"_s);
    const QCommandLineOption a11yOption(
            u"a11y-session"_s,
            u"Also start the client through this wrapper with an assistive technology active "
            u"and not (start only)."_s,
            u"script"_s);
    parser.addOptions({clientUrlOption, clientLabelOption, onlyOption, clientOption, baselineOption,
                       preloadOption, portOption, runsOption, shortRunsOption, settleOption,
                       workOption, markdownOption, clientEnvOption, baselineEnvOption,
                       chromiumOption, falkonOption, a11yOption});
    parser.process(application);

    if (!parser.isSet(clientOption) || !parser.isSet(baselineOption) || !parser.isSet(workOption)) {
        err() << "--client, --baseline and --work are required\n";
        return 2;
    }
    const int runs = qMax(0, parser.value(runsOption).toInt());
    const int shortRuns = qMax(0, parser.value(shortRunsOption).toInt());
    const QDir work(QFileInfo(parser.value(workOption)).absoluteFilePath());
    const QString logDir = work.filePath(u"logs"_s);
    const QString homeDir = work.filePath(u"home"_s);
    QDir(logDir).removeRecursively();
    QDir(homeDir).removeRecursively();
    QDir().mkpath(logDir);
    QDir().mkpath(homeDir);

    Bench bench(logDir, homeDir, parser.value(settleOption).toInt());
    const QString port = parser.value(portOption);
    if (!bench.listen(quint16(port.toUInt()))) {
        err() << "cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    const QString url = bench.startUrl().toString();

    Program client{u"client"_s, parser.value(clientOption), {}, parser.values(clientEnvOption), {}};
    if (parser.isSet(clientUrlOption))
        client.arguments = QStringList{url};
    // Every run ends by a kill: without this the next would start by offering the pages back.
    client.removedBeforeRun = {u"data/cuiling/recovery/pages"_s};
    Program baseline{u"baseline"_s,
                     parser.value(baselineOption),
                     {url},
                     parser.values(baselineEnvOption),
                     {}};
    // A client with its own meter reads the same variable; otherwise the bench lends it one.
    QString stallNote;
    {
        QFile binary(client.path);
        const bool ownMeter =
                binary.open(QIODevice::ReadOnly) && binary.readAll().contains("CUILING_STALL_LOG");
        if (!ownMeter && parser.isSet(preloadOption)) {
            client.preload = QFileInfo(parser.value(preloadOption)).absoluteFilePath();
            stallNote = u" (client: preloaded meter)"_s;
        } else if (!ownMeter) {
            stallNote = u" (client: no meter)"_s;
        }
    }

    QList<Program> programs{client, baseline};
    QStringList peerKeys;
    if (parser.isSet(chromiumOption)) {
        // A closed network: nothing that phones home, a profile of its own, no first-run pages;
        // popups allowed, as the client and the baseline allow the page's window.open.
        QStringList arguments{u"--user-data-dir="_s + QDir(homeDir).filePath(u"chromium/profile"_s),
                              u"--no-first-run"_s,
                              u"--no-default-browser-check"_s,
                              u"--disable-background-networking"_s,
                              u"--disable-component-update"_s,
                              u"--disable-sync"_s,
                              u"--disable-popup-blocking"_s,
                              u"--password-store=basic"_s,
                              u"--window-size=948,521"_s,
                              u"--app="_s + url};
        if (::geteuid() == 0)
            arguments.prepend(u"--no-sandbox"_s);
        Program chromium{u"chromium"_s, parser.value(chromiumOption), arguments, {}, {}};
        chromium.deepest = Kind::Short;
        programs.append(chromium);
        peerKeys.append(chromium.key);
    }
    if (parser.isSet(falkonOption)) {
        Program falkon{u"falkon"_s, parser.value(falkonOption), {url}, {}, {}};
        falkon.deepest = Kind::Short;
        // Falkon blocks a page's window.open unless told otherwise, and opens a restore page
        // after a run that was killed.
        writeFile(QDir(homeDir).filePath(u"falkon/config/falkon/profiles/default/settings.ini"_s),
                  "[Web-Browser-Settings]\nallowJavaScriptOpenWindow=true\n"
                  "[Browser-Tabs-Settings]\nOpenPopupsInTabs=true\n");
        falkon.removedBeforeRun = {u"config/falkon/profiles/default/session.dat"_s,
                                   u"config/falkon/profiles/default/session.dat.old"_s};
        programs.append(falkon);
        peerKeys.append(falkon.key);
    }
    if (parser.isSet(a11yOption)) {
        const QString script = QFileInfo(parser.value(a11yOption)).absoluteFilePath();
        for (const QString &state : {u"off"_s, u"on"_s}) {
            Program variant = client;
            variant.key = u"client-at-"_s + state;
            variant.wrapper = QStringList{script, state, port};
            variant.deepest = Kind::Start;
            programs.append(variant);
        }
    }
    if (parser.isSet(onlyOption)) {
        programs.removeIf([&](const Program &p) { return p.key != parser.value(onlyOption); });
    }

    out() << "bench server: " << url << ", load average " << loadAverage() << Qt::endl;
    const QString loadBefore = loadAverage();
    QList<Run> results;
    int sessions = 0;
    auto session = [&](const Program &program, Kind kind, int round) {
        kind = qMin(kind, program.deepest);
        const double began = steadyMs();
        Run run = bench.run(program, kind, ++sessions);
        run.round = round;
        out() << QString(u"  %1 %2 %3: "_s)
                         .arg(round >= 0 ? u"run"_s : u"warm-up"_s, program.key.leftJustified(14),
                              kind == Kind::Full            ? u"full "_s
                                      : kind == Kind::Short ? u"short"_s
                                                            : u"start"_s);
        if (!run.failure.isEmpty())
            out() << "FAILED: " << run.failure;
        else
            out() << "painted " << number(run.windowPaintedMs, 0) << " ms, fcp "
                  << number(run.fcpMs, 0) << " ms, loaded " << number(run.coldStartMs, 0) << " ms, "
                  << number(run.pssStartMiB, 0) << " MiB"
                  << (kind != Kind::Start ? u", 10 windows "_s + number(run.tenWindowsMiB, 0)
                                      + u" MiB, new window "_s + number(run.newWindowMs, 1)
                                      + u" ms"_s
                                          : QString());
        out() << "  (" << QString::number((steadyMs() - began) / 1000, 'f', 0) << " s)" << Qt::endl;
        if (round >= 0)
            results.append(run);
    };

    // Profiles created and files cached before anything counts.
    for (const Program &program : std::as_const(programs))
        session(program, Kind::Start, -1);
    // Rounds of every program, alternating in mirrored order, the full rounds spread among the
    // short ones, so that a drift of the machine weighs on all alike.
    const int rounds = runs + shortRuns;
    QList<bool> fullRound(rounds, false);
    for (int k = 0; k < runs; ++k)
        fullRound[k * rounds / runs] = true;
    const double roundsBegan = steadyMs();
    for (int i = 0; i < rounds && !s_interrupted; ++i) {
        const Kind kind = fullRound[i] ? Kind::Full : Kind::Short;
        QList<Program> order = programs;
        if (i % 2)
            std::reverse(order.begin(), order.end());
        for (const Program &program : std::as_const(order)) {
            if (!s_interrupted)
                session(program, kind, i);
        }
    }
    if (s_interrupted) {
        err() << "interrupted\n";
        return 130;
    }
    const double secondsPerRound = rounds ? (steadyMs() - roundsBegan) / 1000 / rounds : 0;

    Tables tables(results, rounds, secondsPerRound);
    QString result = tables.main(stallNote, parser.value(clientLabelOption));
    const QStringList undecided = tables.undecided();
    if (!undecided.isEmpty())
        result += u"\nOpen targets (the 95 % interval straddles the limit):\n\n- "_s
                + undecided.join(u"\n- "_s) + u"\n"_s;
    if (!peerKeys.isEmpty()) {
        result += u"\nPeers, same rounds and pages (start and the first 20 windows; a peer's "
                  u"ratio is peer / client of the same round):\n\n"_s
                + tables.peers(peerKeys);
        for (const QString &key : std::as_const(peerKeys)) {
            if (!tables.has(key))
                result += u"\n%1: every run failed, see the log above.\n"_s.arg(key);
        }
    }
    if (parser.isSet(a11yOption))
        result += u"\nWeb-content accessibility: the client in a D-Bus session with the AT-SPI "
                  u"bus, with org.a11y.Status IsEnabled set and not (start only; the tree's "
                  u"memory leaves out the bus and the registry):\n\n"_s
                + tables.accessibility(u"client-at-off"_s, u"client-at-on"_s);
    const QString summary =
            u"Rounds: %1 (%2 full: start, 200 windows and the stall phase; the rest short: start "
            u"and the first 20 windows), each program once per round in mirrored order, after "
            u"one warm-up each; %3 s per round. Intervals: percentile bootstrap over the rounds "
            u"(4000 resamples); a target is met only when its whole interval is on the right "
            u"side. Full-run figures have only the full rounds. Load average (1/5/15 min) "
            u"before: %4, after: %5."_s.arg(rounds)
                    .arg(runs)
                    .arg(number(secondsPerRound, 0))
                    .arg(loadBefore, loadAverage());
    out() << '\n'
          << result << '\n'
          << summary << '\n'
          << "Machine: " << machine() << '.' << Qt::endl;

    QFile raw(QDir(logDir).filePath(u"runs.csv"_s));
    if (raw.open(QIODevice::WriteOnly | QIODevice::Text))
        raw.write(rawLines(results).toUtf8());
    if (parser.isSet(markdownOption)) {
        QFile markdown(parser.value(markdownOption));
        if (markdown.open(QIODevice::WriteOnly | QIODevice::Text))
            markdown.write((result + u"\n"_s + summary + u"\n"_s).toUtf8());
    }
    bool failed = false;
    for (const Run &run : results) {
        // A peer that will not run here is reported, not a failure of the bench.
        if (run.key == u"client" || run.key == u"baseline")
            failed = failed || !run.failure.isEmpty();
    }
    return failed ? 1 : 0;
}
