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

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>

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

struct Program
{
    QString key;       // "client" or "baseline"
    QString path;
    QStringList arguments;
    QStringList environment; // extra NAME=VALUE
    QString preload;         // stall meter to preload, if the program has none
};

struct Beacon
{
    QString name;
    int index = 0;
    QString checkpoint;
    double atMs = 0;
};

// What a run goes through: start-up only (warm-up), start-up and the first 20 new windows, or
// everything.
enum class Kind { Start, Short, Full };

struct Run
{
    QString key;
    bool full = false;
    QString failure;
    double coldStartMs = NAN;
    double pssStartMiB = NAN;
    int processesAtStart = 0;
    double newWindowMs = NAN;       // median over the first 20 new windows
    double newWindowLateMs = NAN;   // median over the 50 opened with 20..70 tabs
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
        QFile::remove(stallLog);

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
        QFile::setPermissions(home + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"CUILING_STALL_LOG"_s, stallLog);
        if (!program.preload.isEmpty())
            environment.insert(u"LD_PRELOAD"_s, program.preload);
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
        const double startedAt = m_startedAt = steadyMs();
        process.start(program.path, program.arguments);
        if (!process.waitForStarted(10000)) {
            result.failure = u"does not start: "_s + process.errorString();
            return result;
        }
        const qint64 pid = process.processId();
        auto finish = [&] {
            proctree::kill(pid);
            process.waitForFinished(5000);
        };
        auto fail = [&](const QString &what) {
            result.failure = what;
            finish();
            return result;
        };

        const std::optional<Beacon> loaded = waitBeacon(process, u"main-load"_s, 0, 60000);
        if (!loaded)
            return fail(u"no load beacon from the main page"_s);
        result.coldStartMs = loaded->atMs - startedAt;

        if (!waitCheckpoint(process, u"start"_s, 30000))
            return fail(u"main page stopped before its first checkpoint"_s);
        const proctree::Memory atStart = settledMemory(pid);
        result.pssStartMiB = atStart.pssKiB / MiB;
        result.processesAtStart = atStart.processes;
        if (kind == Kind::Start) {
            finish();
            return result;
        }

        release(u"start"_s);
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
        waitFor(&process, [] { return false; }, 200);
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
        m_beacons.append({query.queryItemValue(u"name"_s), query.queryItemValue(u"i"_s).toInt(),
                          query.queryItemValue(u"c"_s), steadyMs()});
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

    std::optional<Beacon> find(const QString &name, int index, const QString &checkpoint = {}) const
    {
        for (const Beacon &beacon : m_beacons) {
            if (beacon.name == name && beacon.index == index
                && (checkpoint.isEmpty() || beacon.checkpoint == checkpoint))
                return beacon;
        }
        return std::nullopt;
    }

    std::optional<Beacon> waitBeacon(const QProcess &process, const QString &name, int index,
                                     int timeoutMs)
    {
        waitFor(&process, [&] { return find(name, index).has_value(); }, timeoutMs);
        return find(name, index);
    }

    bool waitCheckpoint(const QProcess &process, const QString &name, int timeoutMs)
    {
        return waitFor(&process, [&] { return find(u"checkpoint"_s, 0, name).has_value(); },
                       timeoutMs);
    }

    void release(const QString &checkpoint) { m_server.setPage(u"go"_s, checkpoint.toUtf8()); }

    // Memory once the engine has had time to finish what the last step started.
    proctree::Memory settledMemory(qint64 pid)
    {
        waitFor(nullptr, [] { return false; }, m_settleMs);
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

// ---- The table ----

struct Figure
{
    QString name;
    QString unit;
    std::function<double(const Run &)> value;
    bool fullOnly;
    QString target;
    // Whether the client meets the target, from the client's and the baseline's medians.
    std::function<std::optional<bool>(double client, double baseline)> meets;
    bool ratio = true;
    int decimals = 0;
};

QString number(double value, int decimals)
{
    return std::isnan(value) ? u"n/a"_s : QString::number(value, 'f', decimals);
}

QString summaryText(const stats::Summary &s, int decimals)
{
    if (s.count == 0)
        return u"n/a"_s;
    return u"%1 / %2 / %3"_s.arg(number(s.min, decimals), number(s.median, decimals),
                                 number(s.max, decimals));
}

std::optional<bool> ratioAtMost(double client, double baseline, double limit)
{
    if (std::isnan(client) || std::isnan(baseline) || baseline <= 0)
        return std::nullopt;
    return client / baseline <= limit;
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

QString table(const QList<Run> &runs, const QString &stallNote, const QString &clientLabel)
{
    const QList<Figure> figures = {
        {u"cold start: process start → main page load beacon"_s, u"ms"_s,
         [](const Run &r) { return r.coldStartMs; }, false, u"≤ 1.05"_s,
         [](double c, double b) { return ratioAtMost(c, b, 1.05); }},
        {u"memory after start (PSS, process tree)"_s, u"MiB"_s,
         [](const Run &r) { return r.pssStartMiB; }, false, u"—"_s,
         [](double, double) { return std::nullopt; }, true, 1},
        {u"new window: window.open → new tab's load beacon (first 20)"_s, u"ms"_s,
         [](const Run &r) { return r.newWindowMs; }, false, u"≤ 1.05"_s,
         [](double c, double b) { return ratioAtMost(c, b, 1.05); }, true, 1},
        {u"memory per extra tab (20 new windows)"_s, u"MiB"_s,
         [](const Run &r) { return r.perTabMiB; }, false, u"≤ 1.05"_s,
         [](double c, double b) { return ratioAtMost(c, b, 1.05); }, true, 2},
        {u"new window with 20–70 tabs open (50 more)"_s, u"ms"_s,
         [](const Run &r) { return r.newWindowLateMs; }, true, u"—"_s,
         [](double, double) { return std::nullopt; }, true, 1},
        {u"leak: PSS after 200 new windows opened and closed vs after 20"_s, u"%"_s,
         [](const Run &r) { return r.leakPercent; }, true, u"within 5 %"_s,
         [](double c, double) {
             return std::isnan(c) ? std::nullopt : std::optional<bool>(std::abs(c) <= 5.0);
         },
         false, 1},
        {u"leak, main process only (the program's own objects live there)"_s, u"%"_s,
         [](const Run &r) { return r.browserLeakPercent; }, true, u"—"_s,
         [](double, double) { return std::nullopt; }, false, 1},
        {u"longest UI-thread stall while 50 windows open"_s + stallNote, u"ms"_s,
         [](const Run &r) { return r.stallMs; }, true, u"≤ 100 ms"_s,
         [](double c, double) {
             return std::isnan(c) ? std::nullopt : std::optional<bool>(c <= 100.0);
         },
         false, 0},
    };

    QString text;
    QTextStream stream(&text);
    stream << "| figure | unit | " << clientLabel << " min / median / max "
           << "| baseline min / median / max | " << clientLabel << " / baseline | target | met |\n";
    stream << "|---|---|---|---|---|---|---|\n";
    for (const Figure &figure : figures) {
        QList<double> client;
        QList<double> baseline;
        for (const Run &run : runs) {
            if (figure.fullOnly && !run.full)
                continue;
            (run.key == u"client" ? client : baseline).append(figure.value(run));
        }
        const stats::Summary c = stats::summarize(client);
        const stats::Summary b = stats::summarize(baseline);
        QString ratio = u"—"_s;
        if (figure.ratio && c.count && b.count && b.median > 0)
            ratio = QString::number(c.median / b.median, 'f', 2);
        const std::optional<bool> met = figure.meets(c.count ? c.median : NAN,
                                                     b.count ? b.median : NAN);
        stream << "| " << figure.name << " | " << figure.unit << " | "
               << summaryText(c, figure.decimals) << " | " << summaryText(b, figure.decimals)
               << " | " << ratio << " | " << figure.target << " | "
               << (met ? (*met ? u"yes"_s : u"**no**"_s) : u"—"_s) << " |\n";
    }
    return text;
}

QString rawLines(const QList<Run> &runs)
{
    QString text;
    QTextStream stream(&text);
    stream << "program,full,cold_start_ms,pss_start_mib,processes,new_window_ms,"
              "new_window_late_ms,pss_20_mib,per_tab_mib,pss_closed20_mib,pss_closed200_mib,"
              "leak_percent,main_process_leak_percent,stall_ms,failure\n";
    for (const Run &r : runs) {
        stream << r.key << ',' << (r.full ? 1 : 0) << ',' << number(r.coldStartMs, 1) << ','
               << number(r.pssStartMiB, 1) << ',' << r.processesAtStart << ','
               << number(r.newWindowMs, 1) << ',' << number(r.newWindowLateMs, 1) << ','
               << number(r.pss20MiB, 1) << ',' << number(r.perTabMiB, 2) << ','
               << number(r.pssClosed20MiB, 1) << ',' << number(r.pssClosed200MiB, 1) << ','
               << number(r.leakPercent, 2) << ',' << number(r.browserLeakPercent, 2) << ','
               << number(r.stallMs, 0) << ','
               << r.failure << '\n';
    }
    return text;
}

void onSignal(int)
{
    s_interrupted = 1;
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
    parser.setApplicationDescription(u"Runs the client and the baseline on the bench pages."_s);
    parser.addHelpOption();
    const QCommandLineOption clientOption(u"client"_s, u"The client executable."_s, u"path"_s);
    const QCommandLineOption baselineOption(u"baseline"_s, u"The baseline executable."_s,
                                            u"path"_s);
    const QCommandLineOption preloadOption(
            u"stall-preload"_s, u"Stall meter to preload into a client without its own."_s,
            u"path"_s);
    const QCommandLineOption portOption(u"port"_s, u"Port of the bench server."_s, u"port"_s,
                                        u"18765"_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Full runs of each program."_s, u"n"_s,
                                        u"2"_s);
    const QCommandLineOption shortRunsOption(
            u"short-runs"_s, u"Further runs of each program up to the first 20 new windows."_s,
            u"n"_s, u"5"_s);
    const QCommandLineOption settleOption(u"settle"_s, u"Wait before reading memory (ms)."_s,
                                          u"ms"_s, u"1500"_s);
    const QCommandLineOption workOption(u"work"_s, u"Directory for homes and logs."_s, u"dir"_s);
    const QCommandLineOption markdownOption(u"markdown"_s, u"Also write the table here."_s,
                                            u"file"_s);
    const QCommandLineOption clientEnvOption(u"client-env"_s,
                                             u"NAME=VALUE for the client only (repeatable)."_s,
                                             u"setting"_s);
    const QCommandLineOption baselineEnvOption(
            u"baseline-env"_s, u"NAME=VALUE for the baseline only (repeatable)."_s, u"setting"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Run one program only (client or baseline)."_s,
                                        u"key"_s);
    const QCommandLineOption clientUrlOption(
            u"client-url"_s,
            u"Pass the start address to the client as its argument (for a baseline variant)."_s);
    const QCommandLineOption clientLabelOption(u"client-label"_s,
                                               u"What to call the client in the table."_s,
                                               u"name"_s, u"client"_s);
    parser.addOptions({clientUrlOption, clientLabelOption, onlyOption, clientOption, baselineOption, preloadOption, portOption, runsOption,
                       shortRunsOption, settleOption, workOption, markdownOption, clientEnvOption,
                       baselineEnvOption});
    parser.process(application);

    if (!parser.isSet(clientOption) || !parser.isSet(baselineOption) || !parser.isSet(workOption)) {
        err() << "--client, --baseline and --work are required\n";
        return 2;
    }
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int shortRuns = qMax(0, parser.value(shortRunsOption).toInt());
    const QDir work(QFileInfo(parser.value(workOption)).absoluteFilePath());
    const QString logDir = work.filePath(u"logs"_s);
    const QString homeDir = work.filePath(u"home"_s);
    QDir(logDir).removeRecursively();
    QDir(homeDir).removeRecursively();
    QDir().mkpath(logDir);
    QDir().mkpath(homeDir);

    Bench bench(logDir, homeDir, parser.value(settleOption).toInt());
    if (!bench.listen(quint16(parser.value(portOption).toUInt()))) {
        err() << "cannot listen on 127.0.0.1:" << parser.value(portOption) << '\n';
        return 1;
    }

    Program client{u"client"_s, parser.value(clientOption), {}, parser.values(clientEnvOption), {}};
    if (parser.isSet(clientUrlOption))
        client.arguments = QStringList{bench.startUrl().toString()};
    Program baseline{u"baseline"_s, parser.value(baselineOption), {bench.startUrl().toString()},
                     parser.values(baselineEnvOption), {}};
    // A client with its own meter reads the same variable; otherwise the bench lends it one.
    QString stallNote;
    {
        QFile binary(client.path);
        const bool ownMeter = binary.open(QIODevice::ReadOnly)
                && binary.readAll().contains("CUILING_STALL_LOG");
        if (!ownMeter && parser.isSet(preloadOption)) {
            client.preload = QFileInfo(parser.value(preloadOption)).absoluteFilePath();
            stallNote = u" (client: preloaded meter)"_s;
        } else if (!ownMeter) {
            stallNote = u" (client: no meter)"_s;
        }
    }

    out() << "bench server: " << bench.startUrl().toString() << ", load average "
          << loadAverage() << Qt::endl;
    const QString loadBefore = loadAverage();
    QList<Run> results;
    int sessions = 0;
    auto session = [&](const Program &program, Kind kind, bool counted) {
        if (parser.isSet(onlyOption) && parser.value(onlyOption) != program.key)
            return;
        const double began = steadyMs();
        Run run = bench.run(program, kind, ++sessions);
        out() << QString(u"  %1 %2 %3: "_s)
                         .arg(counted ? u"run"_s : u"warm-up"_s, program.key.leftJustified(8),
                              kind == Kind::Full    ? u"full "_s
                                      : kind == Kind::Short ? u"short"_s
                                                            : u"start"_s);
        if (!run.failure.isEmpty())
            out() << "FAILED: " << run.failure;
        else
            out() << "start " << number(run.coldStartMs, 0) << " ms, " << number(run.pssStartMiB, 0)
                  << " MiB" << (kind != Kind::Start
                                        ? u", new window "_s + number(run.newWindowMs, 1) + u" ms"_s
                                        : QString());
        out() << "  (" << QString::number((steadyMs() - began) / 1000, 'f', 0) << " s)" << Qt::endl;
        if (counted)
            results.append(run);
    };

    // Profiles created and files cached before anything counts.
    session(client, Kind::Start, false);
    session(baseline, Kind::Start, false);
    // Alternating, in mirrored pairs, the full pairs spread among the short ones, so that a
    // drift of the machine weighs on both programs alike.
    const int pairs = runs + shortRuns;
    QList<bool> fullPair(pairs, false);
    for (int k = 0; k < runs; ++k)
        fullPair[k * pairs / runs] = true;
    for (int i = 0; i < pairs && !s_interrupted; ++i) {
        const Kind kind = fullPair[i] ? Kind::Full : Kind::Short;
        if (i % 2 == 0) {
            session(client, kind, true);
            session(baseline, kind, true);
        } else {
            session(baseline, kind, true);
            session(client, kind, true);
        }
    }
    if (s_interrupted) {
        err() << "interrupted\n";
        return 130;
    }

    const QString result = table(results, stallNote, parser.value(clientLabelOption));
    const QString summary = u"Runs per program: %1 full + %2 short (start-up and the first 20 new "
                            u"windows), alternating, after one warm-up each; the last four "
                            u"figures come from the full runs. A new-window figure is a run's "
                            u"median over its windows. Load average (1/5/15 min) before: %3, "
                            u"after: %4."_s
                                    .arg(runs)
                                    .arg(shortRuns)
                                    .arg(loadBefore, loadAverage());
    out() << '\n' << result << '\n' << summary << '\n' << "Machine: " << machine() << '.' << Qt::endl;

    QFile raw(QDir(logDir).filePath(u"runs.csv"_s));
    if (raw.open(QIODevice::WriteOnly | QIODevice::Text))
        raw.write(rawLines(results).toUtf8());
    if (parser.isSet(markdownOption)) {
        QFile markdown(parser.value(markdownOption));
        if (markdown.open(QIODevice::WriteOnly | QIODevice::Text))
            markdown.write((result + u"\n"_s + summary + u"\n"_s).toUtf8());
    }
    bool failed = false;
    for (const Run &run : results)
        failed = failed || !run.failure.isEmpty();
    return failed ? 1 : 0;
}
