/*
 * Starts a program, leads its page through checkpoints held by the server, and fills a Run with
 * what is measured at each stop. Control goes wait for a checkpoint, measure, release: the memory
 * is read before the release, since the page moves on after it. Beacons give the moments on the
 * steady clock, logs written during the run give paints, stalls and the renderer, and proctree
 * gives memory and CPU time. The kind of run decides how far this goes, and figures not reached
 * keep their defaults, NAN or 0. Once the process has started, every way out kills its tree first.
 */
#include "runs.h"

#include "measurements.h"
#include "proctree.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// Memory arrives in KiB, so this divisor gives MiB: 2048 KiB becomes 2.0. As a double it also
// keeps the fraction.
constexpr double MiB = 1024.0;

// xdotool's output, or null when it failed or hung.
std::optional<QString> xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        // Reached on a timeout, a crash, a non-zero exit and a tool that never started. The kill
        // matters for the timeout, so that no hung process is left when the QProcess is destroyed.
        tool.kill();
        tool.waitForFinished(1000);
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A string as QDataStream writes it, the way the record holds an answer.
QByteArray streamed(const QString &text)
{
    // QDataStream puts the length in bytes before the UTF-16 text, so "ab" starts with 4 and "abc"
    // with 6. The bytes of "ab" are therefore not found in a record that holds "abc", and a match
    // means the whole answer.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << text;
    return bytes;
}

// Takes its list by value because it sorts it. The index is q times the count, rounded down and
// capped at the last: of 20 values, 0.5 takes the 11th and 0.95 the largest. An empty list gives
// NAN.
double quantile(QList<double> values, double q)
{
    if (values.isEmpty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(q * values.size())));
}

} // namespace

// The server and the window maps are kept as references, so both must outlive the runner.
Runner::Runner(Server &server, WindowMaps &windows, QString logDir, QString homeDir,
               int settleMs)
    : m_server(server)
    , m_windows(windows)
    , m_logDir(std::move(logDir))
    , m_homeDir(std::move(homeDir))
    , m_settleMs(settleMs)
{}

// Blocks for the settle time before reading. All PSS figures of a run come through here, so they
// are taken after the same wait and can be compared.
proctree::Memory Runner::settledMemory(qint64 pid)
{
    Server::pause(m_settleMs);
    const proctree::Memory memory = proctree::pss(pid);
    m_server.trace(u"memory %1 KiB: %2"_s.arg(memory.pssKiB).arg(memory.detail.join(u"; "_s)));
    return memory;
}

Run Runner::run(const Program &program, Kind kind, int number)
{
    Run result;
    result.key = program.key;
    result.full = kind == Kind::Full;
    result.media = kind == Kind::Media;

    // The stall, paint and beacon logs are named per run, such as stall-client-3.log, while the
    // output log is shared by all runs of a key.
    const QString tag = u"%1-%2"_s.arg(program.key).arg(number);
    const QString stallLog = QDir(m_logDir).filePath(u"stall-"_s + tag + u".log"_s);
    const QString paintLog = QDir(m_logDir).filePath(u"paint-"_s + tag + u".log"_s);
    const QString outputLog = QDir(m_logDir).filePath(program.key + u".log"_s);
    // Logs left by an earlier run with the same tag would otherwise be read as this run's paints
    // and stalls.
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
    // Also creates the home itself on a first run. A runtime directory must be open to its owner
    // alone, hence the permissions set next.
    QDir().mkpath(home + u"/runtime"_s);
    QFile::setPermissions(home + u"/runtime"_s,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &file : program.removedBeforeRun)
        QFile::remove(QDir(home).filePath(file));
    // The meter's ticks would count in the media run's CPU time; stalls are not taken there.
    if (kind != Kind::Media)
        environment.insert(u"CUILING_STALL_LOG"_s, stallLog);
    environment.insert(u"CUILING_PAINT_LOG"_s, paintLog);
    // A wrapper sets it itself just before it becomes the program, so that neither it nor
    // the processes it starts load the meter.
    if (!program.preload.isEmpty())
        environment.insert(program.wrapper.isEmpty() ? u"LD_PRELOAD"_s : u"CUILING_BENCH_PRELOAD"_s,
                           program.preload);
    // Applied last, so a program's own setting wins over those above. The split is at the first
    // equals sign: A=b=c sets A to b=c. Entries without a name or without the sign are skipped.
    for (const QString &setting : program.environment) {
        const qsizetype eq = setting.indexOf(u'=');
        if (eq > 0)
            environment.insert(setting.left(eq), setting.mid(eq + 1));
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(outputLog, QIODevice::Append);
    // The output log is appended to, so its size before the start marks where this run's lines
    // begin.
    const qint64 outputFrom = QFileInfo(outputLog).size();

    // The page times its paints on the wall clock, the bench on the steady one.
    const double wallOffsetMs = wallMs() - steadyMs();
    double startedAt = steadyMs();
    // Comes before the start, so that the server is ready for the run before the program can send
    // anything.
    m_server.beginRun(QDir(m_logDir).filePath(u"beacons-"_s + tag + u".log"_s), startedAt);
    if (program.wrapper.isEmpty())
        process.start(program.path, program.arguments);
    else
        process.start(program.wrapper.first(),
                      program.wrapper.mid(1) + QStringList{program.path} + program.arguments);
    // Returns directly instead of through finish, as there is no process tree to kill yet.
    if (!process.waitForStarted(10000)) {
        result.failure = u"does not start: "_s + process.errorString();
        return result;
    }
    qint64 pid = process.processId();
    // With a wrapper, pid is replaced below by the one it reports; the kill still begins at the
    // process started here.
    const qint64 startedPid = pid;
    // The log is read after the process has ended, from this run's offset on. Failed runs pass
    // here too, so they also carry the renderer when its line was written.
    auto finish = [&] {
        proctree::kill(startedPid);
        process.waitForFinished(5000);
        QFile output(outputLog);
        if (output.open(QIODevice::ReadOnly) && output.seek(outputFrom)) {
            const measure::Renderer renderer = measure::rendererLine(output.readAll());
            result.renderer = renderer.path;
            result.detectionMs = renderer.detectionMs;
        }
        return result;
    };
    auto fail = [&](const QString &what) {
        result.failure = what;
        return finish();
    };

    // Both the clock and the pid restart at the beacon, which carries the process id as its index.
    // If the wrapper takes 400 ms and the page loads at 1400 ms, the cold start is 1000 ms.
    if (!program.wrapper.isEmpty()) {
        const std::optional<Beacon> spawned = m_server.waitBeacon(process, u"spawn"_s, -1, 30000);
        if (!spawned)
            return fail(u"the wrapper did not start the program"_s);
        startedAt = spawned->atMs;
        pid = spawned->index;
    }

    const std::optional<Beacon> loaded = m_server.waitBeacon(process, u"main-load"_s, 0, 60000);
    if (!loaded)
        return fail(u"no load beacon from the main page"_s);
    result.coldStartMs = loaded->atMs - startedAt;
    // The paint time is on the wall clock, so the start is moved there first: a start at 5000 with
    // an offset of 1000000 and a paint at 1005800 gives 800 ms. Without this beacon the run goes
    // on and the figure stays NAN.
    if (const auto fcp = m_server.waitBeacon(process, u"fcp"_s, 0, 10000); fcp && fcp->value > 0)
        result.fcpMs = fcp->value - (startedAt + wallOffsetMs);

    if (!m_server.waitCheckpoint(process, u"start"_s, 30000))
        return fail(u"main page stopped before its first checkpoint"_s);
    const proctree::Memory atStart = settledMemory(pid);
    result.pssStartMiB = atStart.pssKiB / MiB;
    result.processesAtStart = atStart.processes;
    result.windowPaintedMs = measure::firstPaint(paintLog) - startedAt;
    // Searched over the whole process tree, since the window may belong to a child of pid.
    const WindowMaps::Map mapped = m_windows.firstMap(proctree::tree(pid), startedAt);
    result.windowMappedMs = mapped.atMs - startedAt;
    m_server.trace(u"window 0x%1 (%2×%3) mapped at %4 ms"_s.arg(QString::number(mapped.window, 16))
                           .arg(mapped.size.width())
                           .arg(mapped.size.height())
                           .arg(result.windowMappedMs, 0, 'f', 0));
    if (kind == Kind::Start)
        return finish();
    if (kind == Kind::Media) {
        // An empty name must stay empty: typeKeys takes that as no record to watch, whereas joined
        // to the home it would become a path.
        const QString recordFile = program.recordFile.isEmpty()
                ? QString()
                : QDir(home).filePath(program.recordFile);
        result = media(process, pid, recordFile, result);
        return finish();
    }

    m_server.release(u"start"_s);
    if (!m_server.waitCheckpoint(process, u"open10"_s, 120000))
        return fail(u"the first 10 new windows did not load"_s + m_server.blockedNote());
    result.pss10MiB = settledMemory(pid).pssKiB / MiB;
    result.tenWindowsMiB = result.pss10MiB - result.pssStartMiB;

    m_server.release(u"open10"_s);
    if (!m_server.waitCheckpoint(process, u"open20"_s, 120000))
        return fail(u"the first %1 new windows did not load"_s.arg(Kept) + m_server.blockedNote());
    // Window indices start at 1 here, 0 being the main page.
    result.newWindowMs = measure::newWindowMedian(m_server.beacons(), 1, Kept);
    result.pss20MiB = settledMemory(pid).pssKiB / MiB;
    // The average growth per window: from 500 MiB at start to 1500 MiB with 20 open is 50 MiB
    // each.
    result.perTabMiB = (result.pss20MiB - result.pssStartMiB) / Kept;
    if (kind == Kind::Short)
        return finish();

    m_server.release(u"open20"_s);
    if (!m_server.waitCheckpoint(process, u"closed20"_s, 60000))
        return fail(u"the first %1 new windows did not close"_s.arg(Kept));
    // The base for both leak figures: it is taken with the first windows closed again, so that the
    // later reading differs by the further cycles and not by open windows.
    const proctree::Memory closed20 = settledMemory(pid);
    result.pssClosed20MiB = closed20.pssKiB / MiB;

    m_server.release(u"closed20"_s);
    if (!m_server.waitCheckpoint(process, u"closed200"_s, 300000))
        return fail(u"opening and closing %1 new windows did not finish"_s.arg(Cycled)
                    + m_server.blockedNote());
    const proctree::Memory closed200 = settledMemory(pid);
    result.pssClosed200MiB = closed200.pssKiB / MiB;
    // Growth in percent: 400 MiB rising to 420 MiB is 5.
    result.leakPercent = (result.pssClosed200MiB / result.pssClosed20MiB - 1.0) * 100.0;
    // Without a reading for the root process the division would be by zero, so the figure stays
    // NAN.
    if (closed20.rootPssKiB > 0)
        result.browserLeakPercent =
                (double(closed200.rootPssKiB) / closed20.rootPssKiB - 1.0) * 100.0;

    m_server.release(u"closed200"_s);
    const std::optional<Beacon> stallBegin =
            m_server.waitBeacon(process, u"stall-begin"_s, 0, 30000);
    // The end is awaited only after a beginning, so the one check below covers both and stallBegin
    // can be dereferenced further down.
    const std::optional<Beacon> stallEnd =
            stallBegin ? m_server.waitBeacon(process, u"stall-end"_s, 0, 180000) : std::nullopt;
    if (!stallEnd)
        return fail(u"the %1 windows of the stall phase did not load"_s.arg(StallWindows));
    result.newWindowLateMs =
            measure::newWindowMedian(m_server.beacons(), Cycled + 1, Cycled + StallWindows);
    // The meter writes a line per 100 ms period, at its first tick after the period.
    Server::pause(200);
    // The extra 150 ms lets in the line for the period in which the phase ended, and the pause
    // above is longer than that, so the line can be there.
    result.stallMs =
            measure::longestStall(stallLog, stallBegin->atMs, stallEnd->atMs + 150, StallTickMs);
    return finish();
}

QString Runner::typeKeys(qint64 pid, const QString &recordFile, Run &result)
{
    const std::optional<QString> windows = xdotool(
            {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)});
    // The search prints one window id per line; the first is used.
    const QString window = windows ? windows->split(u'\n').value(0) : QString();
    if (window.isEmpty())
        return u"no window of the program to type into (xdotool search)"_s;
    // Focus, and a click into the box that fills the page, as a student starts an answer.
    if (!xdotool({u"windowfocus"_s, u"--sync"_s, window})
        || !xdotool({u"mousemove"_s, u"--window"_s, window, u"300"_s, u"300"_s, u"click"_s,
                     u"1"_s}))
        return u"cannot focus the program's window (xdotool)"_s;
    Server::pause(300);

    // The letters are all different and there are 26 of them, so TypedKeys must not exceed 26: the
    // loop below indexes this string.
    const QString letters = u"abcdefghijklmnopqrstuvwxyz"_s.left(TypedKeys);
    QList<double> sent(TypedKeys, NAN);
    QList<double> onDisk(TypedKeys, NAN);
    int found = 0; // keys seen on disk: the record holds the answer up to this one
    // Polled both during and after the typing; true means there is nothing left to wait for. A
    // record that cannot be opened is simply tried again at the next poll.
    const auto look = [&] {
        if (recordFile.isEmpty())
            return true;
        QFile file(recordFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const double now = steadyMs();
        // Tries the longest sent prefix first. If 3 keys were found and the record now holds
        // "abcdef", keys 4 to 6 all get this moment, as one save brought them to disk together.
        for (int m = TypedKeys; m > found; --m) {
            if (!std::isnan(sent.at(m - 1)) && bytes.contains(streamed(letters.left(m)))) {
                for (int k = found; k < m; ++k)
                    onDisk[k] = now;
                found = m;
                break;
            }
        }
        return found == TypedKeys;
    };
    for (int k = 0; k < TypedKeys; ++k) {
        // Taken before xdotool starts, so the lag to disk includes the tool's own run time.
        sent[k] = steadyMs();
        if (!xdotool({u"key"_s, letters.at(k)}))
            return u"xdotool could not type"_s;
        // Returns false whatever look finds, so that the full gap passes between keys while the
        // record is still being watched.
        Server::waitFor(nullptr, [&] { look(); return false; }, TypingGapMs);
    }
    Server::waitFor(nullptr, look, 5000);
    if (recordFile.isEmpty())
        return QString();
    // Past this check each key has a time on disk, so no NAN gets into the lags that are sorted
    // below.
    if (found < TypedKeys)
        return u"the record held %1 of %2 typed keys after 5 s"_s.arg(found).arg(TypedKeys);
    QList<double> lags;
    for (int k = 0; k < TypedKeys; ++k)
        lags.append(onDisk.at(k) - sent.at(k));
    result.keyDiskMedianMs = quantile(lags, 0.5);
    result.keyDiskP95Ms = quantile(lags, 0.95);
    return QString();
}

// The page scrolls a long article of its own at the window's size and reports the gaps between
// its animation frames; then it plays the video over the window while the tree's CPU time is
// taken for 10 s.
Run Runner::media(QProcess &process, qint64 pid, const QString &recordFile, Run result)
{
    m_server.release(u"media"_s);
    const std::optional<Beacon> scrolled = m_server.waitBeacon(process, u"scroll"_s, 0, 60000);
    if (!scrolled) {
        result.failure = u"the long page did not scroll"_s;
        return result;
    }
    result.scrollMedianMs = scrolled->query.queryItemValue(u"median"_s).toDouble();
    result.scrollP95Ms = scrolled->query.queryItemValue(u"p95"_s).toDouble();
    result.scrollFrames = scrolled->query.queryItemValue(u"n"_s).toInt();

    if (!m_server.waitCheckpoint(process, u"typing"_s, 30000)) {
        result.failure = u"the answer box did not come"_s;
        return result;
    }
    // The keys must be typed before "typed" is released, as the page's report on them is awaited
    // after that.
    if (const QString failure = typeKeys(pid, recordFile, result); !failure.isEmpty()) {
        result.failure = failure;
        return result;
    }
    m_server.release(u"typed"_s);
    const std::optional<Beacon> typed = m_server.waitBeacon(process, u"typing"_s, 0, 30000);
    if (!typed) {
        result.failure = u"the answer box did not report"_s;
        return result;
    }
    // Timings from a box that missed keys or got extra ones would not compare with other runs, so
    // a wrong count fails the run.
    if (typed->query.queryItemValue(u"n"_s).toInt() != TypedKeys) {
        result.failure = u"the answer box saw %1 of %2 keys (%3)"_s.arg(
                typed->query.queryItemValue(u"n"_s), QString::number(TypedKeys),
                typed->query.queryItemValue(u"value"_s, QUrl::FullyDecoded));
        return result;
    }
    result.keyFrameMedianMs = typed->query.queryItemValue(u"median"_s).toDouble();
    result.keyFrameP95Ms = typed->query.queryItemValue(u"p95"_s).toDouble();

    // Either beacon ends the wait, so a missing video does not cost the full minute. It is no
    // failure: the run keeps its scroll and typing figures and leaves the video's unset.
    const auto playing = [&] {
        return m_server.find(u"video-playing"_s, 0) || m_server.find(u"video-missing"_s, 0);
    };
    Server::waitFor(&process, playing, 60000);
    if (m_server.find(u"video-missing"_s, 0))
        return result;
    if (!m_server.find(u"video-playing"_s, 0)) {
        result.failure = u"the video did not play"_s;
        return result;
    }
    // The tree's CPU time is read on both sides of the pause and scaled by the time that really
    // passed: 3060 ms over 10200 ms counts as 3000 ms.
    const double cpuBefore = proctree::cpuMs(pid);
    const double began = steadyMs();
    Server::pause(VideoMs);
    const double cpuAfter = proctree::cpuMs(pid);
    // Scaled to exactly 10 s, should the pause have run over.
    result.videoCpuMs = (cpuAfter - cpuBefore) * VideoMs / (steadyMs() - began);
    // Released after the second CPU reading, so that the page's work on its report stays out of
    // the figure.
    m_server.releaseVideo();
    const std::optional<Beacon> played = m_server.waitBeacon(process, u"video"_s, 0, 30000);
    if (!played) {
        result.failure = u"the video page did not report"_s;
        return result;
    }
    result.videoFrames = played->query.queryItemValue(u"frames"_s).toInt();
    result.videoDropped = played->query.queryItemValue(u"dropped"_s).toInt();
    // A failure here is noted, but the figures already taken stay in the result.
    if (!m_server.waitCheckpoint(process, u"done"_s, 30000))
        result.failure = u"the media page did not finish"_s;
    return result;
}

} // namespace bench
