// Runs the client on both its drawing paths, the baseline and the peers side by side on the same
// bench pages and prints the table. The pages' server is in server.*, one run of a program in
// runs.*, the readings of logs, /proc and the X server in measurements.*, proctree.*, windowmaps.*
// and stats.*, the tables in report.*; here are the options, the programs and the rounds.

#include "report.h"
#include "runs.h"
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;
using bench::Kind;
using bench::Program;
using bench::Run;
using report::number;

namespace {

// The stream is built on first use and then shared. A QTextStream keeps its text in a buffer that
// '\n' does not flush, so a line of progress has to end with Qt::endl to be seen while the bench
// is still running.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The messages written here end in plain '\n' and so wait in the buffer. They come out when the
// static stream is destroyed after main returns, which is why the error paths return from main
// instead of ending the process abruptly.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// A signal handler may do very little, so this one just sets a flag. The rounds in main read it
// before each run, and main then leaves with 130 instead of building tables.
void onSignal(int)
{
    bench::interrupted = 1;
}

// A settings file the peer reads at start; written once, before its warm-up.
void writeFile(const QString &path, const QByteArray &contents)
{
    // Opening a file for writing does not create its folders, and before a peer's first run its
    // profile folder is not there yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

// Makes the text behind one run's entry in the progress output. A failed run shows its reason in
// place of figures. The start figures stand in each successful line; the kind decides what follows
// them. Short and full runs read the same here, as the figures shown stop at ten windows and the
// time of a new window.
QString describe(const Run &run, Kind kind)
{
    if (!run.failure.isEmpty())
        return u"FAILED: "_s + run.failure;
    QString text = u"mapped %1 ms, painted %2 ms, fcp %3 ms, loaded %4 ms, %5 MiB"_s.arg(
            number(run.windowMappedMs, 0), number(run.windowPaintedMs, 0), number(run.fcpMs, 0),
            number(run.coldStartMs, 0), number(run.pssStartMiB, 0));
    // The first arg() call fills %1 and %2 together, and each later one takes the lowest number
    // left, so the calls must keep the order of the numbers. The bare percent signs in "95 %" are
    // followed by a comma or a bracket, not a digit, and stay as text. The key figures are a
    // string of their own and count from %1 again.
    if (kind == Kind::Media)
        text += u", scroll gaps %1 / %2 ms (median / 95 %, %3 frames), video %4 ms CPU in 10 s "
                u"(%5 frames, %6 dropped)"_s
                        .arg(number(run.scrollMedianMs, 1), number(run.scrollP95Ms, 1))
                        .arg(run.scrollFrames)
                        .arg(number(run.videoCpuMs, 0))
                        .arg(run.videoFrames)
                        .arg(run.videoDropped)
                + u", key → frame %1 ms, key → disk %2 / %3 ms (median / 95 %)"_s.arg(
                        number(run.keyFrameMedianMs, 1), number(run.keyDiskMedianMs, 0),
                        number(run.keyDiskP95Ms, 0));
    else if (kind != Kind::Start)
        text += u", 10 windows %1 MiB, new window %2 ms"_s.arg(number(run.tenWindowsMiB, 0),
                                                               number(run.newWindowMs, 1));
    return text;
}

} // namespace

// Goes through fixed stages: options, empty work folders, the page server, the list of programs,
// warm-ups, the rounds, then tables and files. Later stages lean on earlier ones: the client's
// warm-up decides which further program joins the list, and the tables are built from what the
// rounds collected. Returns 2 for missing options, 1 when the server cannot listen or a counted
// run other than a peer's failed, 130 after an interruption, otherwise 0.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"cuiling-bench"_s);
    // By default each of these three signals ends the process on the spot; with the handler set,
    // main can stop between runs and return in the ordinary way.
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
    // With the defaults, 2 full and 5 short runs, there are 7 rounds.
    const QCommandLineOption runsOption(u"runs"_s, u"Full runs of each program."_s, u"n"_s, u"2"_s);
    const QCommandLineOption shortRunsOption(
            u"short-runs"_s, u"Further runs of each program up to the first 20 new windows."_s,
            u"n"_s, u"5"_s);
    const QCommandLineOption settleOption(u"settle"_s, u"Wait before reading memory (ms)."_s,
                                          u"ms"_s, u"1500"_s);
    const QCommandLineOption workOption(u"work"_s, u"Directory for homes and logs."_s, u"dir"_s);
    const QCommandLineOption markdownOption(u"markdown"_s, u"Also write the table here."_s,
                                            u"file"_s);
    const QCommandLineOption videoOption(
            u"video"_s, u"The WebM video the media runs play (bench/make-video.sh makes one)."_s,
            u"file"_s);
    const QCommandLineOption noMediaOption(u"no-media"_s,
                                           u"No media runs (scrolling and video playback)."_s);
    const QCommandLineOption onePathOption(
            u"one-path"_s, u"Run the client only on the drawing path it chooses here."_s);
    const QCommandLineOption clientEnvOption(
            u"client-env"_s, u"NAME=VALUE for the client only (repeatable)."_s, u"setting"_s);
    const QCommandLineOption baselineEnvOption(
            u"baseline-env"_s, u"NAME=VALUE for the baseline only (repeatable)."_s, u"setting"_s);
    // The names are compared with the programs' keys, so variants are named by the key given to
    // them, and the client's other drawing path by client-gl or client-software, whichever was
    // added after the warm-up.
    const QCommandLineOption onlyOption(
            u"only"_s, u"Run these programs only (repeatable: client, client-gl, baseline, ...)."_s,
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
    const QCommandLineOption variantOption(
            u"variant"_s,
            u"Also run this build of the client (KEY=PATH, repeatable) as the client runs, start "
            u"and 20 windows, against the client of each round: for trying a change."_s,
            u"key=path"_s);
    const QCommandLineOption a11yOption(
            u"a11y-session"_s,
            u"Also start the client through this wrapper with an assistive technology active "
            u"and not (start only)."_s,
            u"script"_s);
    parser.addOptions({clientUrlOption,   clientLabelOption, onlyOption,    clientOption,
                       baselineOption,    preloadOption,     portOption,    runsOption,
                       shortRunsOption,   settleOption,      workOption,    markdownOption,
                       videoOption,       noMediaOption,     onePathOption, clientEnvOption,
                       baselineEnvOption, chromiumOption,    falkonOption,  variantOption,
                       a11yOption});
    // Answers --help and unknown options by itself and ends the program there, before the work
    // folders are emptied.
    parser.process(application);

    if (!parser.isSet(clientOption) || !parser.isSet(baselineOption) || !parser.isSet(workOption)) {
        err() << "--client, --baseline and --work are required\n";
        return 2;
    }
    // Text that is not a number reads as 0 and a negative number is raised to 0. With both counts
    // at 0 there are no rounds: the warm-ups run and the tables get an empty list.
    const int runs = qMax(0, parser.value(runsOption).toInt());
    const int shortRuns = qMax(0, parser.value(shortRunsOption).toInt());
    const bool media = !parser.isSet(noMediaOption);
    const QDir work(QFileInfo(parser.value(workOption)).absoluteFilePath());
    const QString logDir = work.filePath(u"logs"_s);
    const QString homeDir = work.filePath(u"home"_s);
    // Logs and homes of an earlier bench in the same work folder are deleted, so no program starts
    // on an old profile. Anything worth keeping from the last run, runs.csv included, must be
    // copied away first; other contents of the work folder stay.
    QDir(logDir).removeRecursively();
    QDir(homeDir).removeRecursively();
    QDir().mkpath(logDir);
    QDir().mkpath(homeDir);

    bench::Server server;
    // Kept as text as well, because the accessibility wrapper gets the port as an argument.
    const QString port = parser.value(portOption);
    if (!server.listen(quint16(port.toUInt()))) {
        err() << "cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // Filled when media runs are wanted but there is no video to play, and then shown twice: now
    // and under the tables. The media runs still take place for their other figures. With
    // --no-media it stays empty, even if --video was given.
    QString videoNote;
    if (media && parser.isSet(videoOption)) {
        QFile video(parser.value(videoOption));
        if (video.open(QIODevice::ReadOnly))
            server.setVideo(video.readAll());
        else
            videoNote = u"cannot read the video "_s + video.fileName();
    } else if (media) {
        videoNote = u"no video given (--video): no video figure"_s;
    }
    if (!videoNote.isEmpty())
        out() << videoNote << Qt::endl;
    bench::WindowMaps windows;
    // Not fatal: the bench goes on and lacks just this figure.
    if (!windows.watching())
        out() << "cannot watch the X server's windows ($DISPLAY): no window-mapped figure"
              << Qt::endl;
    // Declared after the server and the window watcher, so it is destroyed before both of them.
    bench::Runner runner(server, windows, logDir, homeDir, parser.value(settleOption).toInt());
    const QString url = server.startUrl().toString();

    Program client{u"client"_s, parser.value(clientOption), {}, parser.values(clientEnvOption)};
    if (parser.isSet(clientUrlOption))
        client.arguments = QStringList{url};
    // Every run ends by a kill: without this the next would start by offering the pages back.
    client.recordFile = u"data/cuiling/recovery/pages"_s;
    // The recovery record is named twice for two uses: as the program's record file, and in the
    // list of what is deleted before a run.
    client.removedBeforeRun = {client.recordFile};
    client.media = media;
    // The baseline takes exactly one argument, the address, and exits with a usage message
    // otherwise.
    Program baseline{
            u"baseline"_s, parser.value(baselineOption), {url}, parser.values(baselineEnvOption)};
    baseline.media = media;
    // A client with its own meter reads the same variable; otherwise the bench lends it one.
    QString stallNote;
    {
        QFile binary(client.path);
        // Looks for the variable's name among the bytes of the executable. A client that contains
        // it needs no help; one that does not gets the preloaded meter if a path was given, and
        // otherwise runs without. The note stays empty in the first case and goes into the main
        // table in the other two.
        const bool ownMeter =
                binary.open(QIODevice::ReadOnly) && binary.readAll().contains("CUILING_STALL_LOG");
        if (!ownMeter && parser.isSet(preloadOption)) {
            client.preload = QFileInfo(parser.value(preloadOption)).absoluteFilePath();
            stallNote = u" (client: preloaded meter)"_s;
        } else if (!ownMeter) {
            stallNote = u" (client: no meter)"_s;
        }
    }

    // The list holds copies. Whatever belongs to the client, such as the preloaded meter, must be
    // set before this line, or the listed client and the copies made of it below would differ from
    // each other.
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
        // Chromium refuses to start as root while its sandbox is on.
        if (::geteuid() == 0)
            arguments.prepend(u"--no-sandbox"_s);
        Program chromium{u"chromium"_s, parser.value(chromiumOption), arguments};
        // In a full round this peer still does a short run, because session() lowers the kind to
        // the deepest one a program allows.
        chromium.deepest = Kind::Short;
        programs.append(chromium);
        peerKeys.append(chromium.key);
    }
    if (parser.isSet(falkonOption)) {
        Program falkon{u"falkon"_s, parser.value(falkonOption), {url}};
        falkon.deepest = Kind::Short;
        // Falkon blocks a page's window.open unless told otherwise, and opens a restore page
        // after a run that was killed.
        writeFile(QDir(homeDir).filePath(u"falkon/config/falkon/profiles/default/settings.ini"_s),
                  "[Web-Browser-Settings]\nallowJavaScriptOpenWindow=true\n"
                  "[Browser-Tabs-Settings]\nOpenPopupsInTabs=true\n");
        // Deleted before each run, unlike settings.ini beside them, which has to stay. The paths
        // here leave out the home/falkon part that the call above spells out.
        falkon.removedBeforeRun = {u"config/falkon/profiles/default/session.dat"_s,
                                   u"config/falkon/profiles/default/session.dat.old"_s};
        programs.append(falkon);
        peerKeys.append(falkon.key);
    }
    QStringList variantKeys;
    for (const QString &variant : parser.values(variantOption)) {
        // Starts as a copy of the client, so it inherits the arguments, environment, record file
        // and any preloaded meter. What differs is set below, and the comparison is then about the
        // build alone.
        Program build = client;
        build.key = variant.section(u'=', 0, 0);
        // Takes everything after the first equals sign, so a path may contain more of them:
        // new=/opt/a=b/client gives the key new and the path /opt/a=b/client.
        build.path = variant.section(u'=', 1);
        build.deepest = Kind::Short;
        build.media = false;
        programs.append(build);
        variantKeys.append(build.key);
    }
    // The client's capture of answers off, for what it costs while typing (media runs only).
    const QString noCaptureKey = u"client-no-capture"_s;
    if (media) {
        Program variant = client;
        variant.key = noCaptureKey;
        variant.environment.append(u"CUILING_NO_ANSWER_CAPTURE=1"_s);
        // The list of files to delete is still the client's, so the recovery record is removed
        // before these runs too.
        variant.recordFile.clear();
        variant.deepest = Kind::Media;
        // Keeps this program out of the ordinary start and window runs of a round; it still gets
        // its warm-up.
        variant.mediaOnly = true;
        programs.append(variant);
    }
    if (parser.isSet(a11yOption)) {
        const QString script = QFileInfo(parser.value(a11yOption)).absoluteFilePath();
        // Gives two programs, client-at-off and client-at-on, which differ in the state handed to
        // the wrapper. The accessibility table at the end asks for exactly these two keys, so both
        // places must change together.
        for (const QString &state : {u"off"_s, u"on"_s}) {
            Program variant = client;
            variant.key = u"client-at-"_s + state;
            variant.wrapper = QStringList{script, state, port};
            // Whatever kind a round has, these two do no more than start.
            variant.deepest = Kind::Start;
            variant.media = false;
            programs.append(variant);
        }
    }

    out() << "bench server: " << url << ", load average " << report::loadAverage() << Qt::endl;
    // Read before the first warm-up, to stand in the summary beside a reading taken after the last
    // round.
    const QString loadBefore = report::loadAverage();
    QList<Run> results;
    int sessions = 0;
    // Does one run, prints its line and returns it. A negative round marks a warm-up: it is
    // printed but not added to the results, so it reaches neither the tables, runs.csv nor the
    // exit status.
    auto session = [&](const Program &program, Kind kind, int round) {
        // Relies on the order of the kinds, with Start below Short and Short below Full. Asked for
        // Full, a program whose deepest is Short gets Short; asked for Short, one whose deepest is
        // Start gets Start.
        kind = qMin(kind, program.deepest);
        const double began = bench::steadyMs();
        // Warm-ups count here too, so no two runs of one bench share a number.
        Run run = runner.run(program, kind, ++sessions);
        run.round = round;
        out() << QString(u"  %1 %2 %3: "_s)
                         .arg(round >= 0 ? u"run"_s : u"warm-up"_s, program.key.leftJustified(16),
                              kind == Kind::Full            ? u"full "_s
                                      : kind == Kind::Short ? u"short"_s
                                      : kind == Kind::Media ? u"media"_s
                                                            : u"start"_s)
              << describe(run, kind) << "  ("
              << QString::number((bench::steadyMs() - began) / 1000, 'f', 0) << " s)" << Qt::endl;
        if (round >= 0)
            results.append(run);
        return run;
    };

    // The client's warm-up tells which path it chooses here; the other path runs forced beside
    // it. A client that writes no line about it (a baseline variant) is taken as drawing with GL.
    const Run warmUp = session(client, Kind::Start, -1);
    report::Paths paths;
    const QString chosen = warmUp.renderer.isEmpty() ? u"gl"_s : warmUp.renderer;
    // Any answer other than software counts as drawing with GL.
    paths.softwareChosen = chosen == u"software";
    if (!parser.isSet(onePathOption) && !warmUp.renderer.isEmpty()) {
        const QString other = paths.softwareChosen ? u"gl"_s : u"software"_s;
        Program forced = client;
        // If the client chose software, the forced copy is called client-gl and paths.gl names it,
        // while paths.software names the plain client. If it chose GL, the two change places. The
        // tables find both paths through these keys.
        forced.key = u"client-"_s + other;
        forced.arguments.append(u"--renderer="_s + other);
        // Put right behind the client, so that the two paths run next to each other in rounds of
        // either direction.
        programs.insert(1, forced);
        (paths.softwareChosen ? paths.gl : paths.software) = forced.key;
    }
    (paths.softwareChosen ? paths.software : paths.gl) = client.key;
    if (parser.isSet(onlyOption)) {
        // Done after the forced path has joined the list, so that it can be picked by name as
        // well. The client's own warm-up has run by now even if the client is not picked, since
        // the drawing path had to be known first.
        const QStringList only = parser.values(onlyOption);
        programs.removeIf([&](const Program &p) { return !only.contains(p.key); });
    }

    // Profiles created and files cached before anything counts.
    for (const Program &program : std::as_const(programs)) {
        // The client had its warm-up above, when its drawing path was read.
        if (program.key != client.key)
            session(program, Kind::Start, -1);
    }
    // Rounds of every program, alternating in mirrored order, the full rounds spread among the
    // short ones, so that a drift of the machine weighs on all alike.
    const int rounds = runs + shortRuns;
    QList<bool> fullRound(rounds, false);
    // Spreads the full rounds evenly. With 2 full and 5 short runs, k = 0 gives 0 and k = 1 gives
    // 7 / 2 = 3, so rounds 0 and 3 are full. No two values of k fall on the same round, because
    // there are at least as many rounds as full runs; with no full runs the division is never
    // reached.
    for (int k = 0; k < runs; ++k)
        fullRound[k * rounds / runs] = true;
    // Taken after the warm-ups, so the time per round in the summary leaves them out.
    const double roundsBegan = bench::steadyMs();
    for (int i = 0; i < rounds && !bench::interrupted; ++i) {
        const Kind kind = fullRound[i] ? Kind::Full : Kind::Short;
        // A copy for this round: odd rounds reverse it, and the list itself keeps its order.
        // Programs A, B, C run as A B C, then C B A, then A B C again.
        QList<Program> order = programs;
        if (i % 2)
            std::reverse(order.begin(), order.end());
        for (const Program &program : std::as_const(order)) {
            // A program with media does two runs in a round, the media run first. The flag is read
            // before each of them, so a signal during the first also prevents the second.
            if (program.media && !bench::interrupted)
                session(program, Kind::Media, i);
            if (!program.mediaOnly && !bench::interrupted)
                session(program, kind, i);
        }
    }
    if (bench::interrupted) {
        err() << "interrupted\n";
        // The shell's usual code for a program ended by Ctrl+C, 128 + 2, used here for all three
        // signals. Leaving at this point drops the runs already made: no table and no runs.csv are
        // written.
        return 130;
    }
    // Without rounds there is nothing to divide by, and the time is given as 0.
    const double secondsPerRound = rounds ? (bench::steadyMs() - roundsBegan) / 1000 / rounds : 0;

    report::Tables tables(results, rounds, secondsPerRound);
    QString result = tables.main(paths, stallNote);
    const QStringList undecided = tables.undecided();
    if (!undecided.isEmpty())
        result += u"\nOpen targets of the chosen path (the 95 % interval straddles the limit):"
                  u"\n\n- "_s
                + undecided.join(u"\n- "_s) + u"\n"_s;
    result += u"\nRenderer: %1.\n"_s.arg(tables.choice(client.key));
    if (!videoNote.isEmpty())
        result += u"\nVideo: %1.\n"_s.arg(videoNote);
    if (!peerKeys.isEmpty()) {
        result += u"\nPeers, same rounds and pages (start and the first 20 windows; a peer's "
                  u"ratio is peer / client on its chosen path, of the same round):\n\n"_s
                + tables.peers(peerKeys, client.key);
        for (const QString &key : std::as_const(peerKeys)) {
            if (!tables.has(key))
                result += u"\n%1: every run failed, see the log above.\n"_s.arg(key);
        }
    }
    if (!variantKeys.isEmpty())
        result += u"\nVariants of the client, same rounds and pages (start and the first 20 "
                  u"windows; a variant's ratio is variant / client on its chosen path, of the "
                  u"same round):\n\n"_s
                + tables.peers(variantKeys, client.key);
    if (media)
        result += u"\nTyping into the media page's answer box, the client on its chosen path "
                  u"with its capture of answers and without (CUILING_NO_ANSWER_CAPTURE=1), same "
                  u"rounds:\n\n"_s
                + tables.capture(noCaptureKey, client.key);
    if (parser.isSet(a11yOption))
        result += u"\nWeb-content accessibility: the client on its chosen path in a D-Bus "
                  u"session with the AT-SPI bus, with org.a11y.Status IsEnabled set and not (start "
                  u"only; the tree's memory leaves out the bus and the registry):\n\n"_s
                + tables.accessibility(u"client-at-off"_s, u"client-at-on"_s);
    // Each arg() call fills the lowest number still open, so their order must follow the numbers
    // in the text; the last one fills %5 and %6 together. The counts of windows and resamples are
    // plain words here, not read from the code that uses them, and have to be kept in step by
    // hand.
    const QString summary =
            u"Rounds: %1 (%2 full: start, 200 windows and the stall phase; the rest short: start "
            u"and the first 20 windows%3), each program once per round in mirrored order, after "
            u"one warm-up each; %4 s per round. Intervals: percentile bootstrap over the rounds "
            u"(4000 resamples); a target is met only when its whole interval is on the right "
            u"side. Full-run figures have only the full rounds. Load average (1/5/15 min) "
            u"before: %5, after: %6."_s.arg(rounds)
                    .arg(runs)
                    .arg(media ? u"; in every round also a media run of the client's paths and the "
                                 u"baseline: start, the long page scrolled, the video played"_s
                               : QString())
                    .arg(number(secondsPerRound, 0))
                    .arg(loadBefore, report::loadAverage());
    out() << '\n'
          << result << '\n'
          << summary << '\n'
          << "Machine: " << report::machine() << '.' << Qt::endl;

    // Holds the counted runs one by one. It lies in the log folder, which the next bench with the
    // same work folder empties at its start.
    QFile raw(QDir(logDir).filePath(u"runs.csv"_s));
    if (raw.open(QIODevice::WriteOnly | QIODevice::Text))
        raw.write(report::rawLines(results).toUtf8());
    if (parser.isSet(markdownOption)) {
        QFile markdown(parser.value(markdownOption));
        // Gets the tables and the summary; the line about the machine is printed to the terminal
        // and not written here.
        if (markdown.open(QIODevice::WriteOnly | QIODevice::Text))
            markdown.write((result + u"\n"_s + summary + u"\n"_s).toUtf8());
    }
    // Looks at the counted runs alone. One failed run of the client, the baseline or a variant is
    // enough for exit status 1, even if the other rounds went well.
    bool failed = false;
    for (const Run &run : results) {
        // A peer that will not run here is reported, not a failure of the bench.
        if (!peerKeys.contains(run.key))
            failed = failed || !run.failure.isEmpty();
    }
    return failed ? 1 : 0;
}
