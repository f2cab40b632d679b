/*
 * Runs the conversation between the driver and the bench's pages over HTTP. What a page reports
 * arrives as a request for "beacon", which requested() stores in m_beacons; what the driver
 * answers goes out as the body of "go", which release() sets. The waiting methods spin an event
 * loop in which those requests are delivered, and look through m_beacons until the awaited one is
 * there. beginRun() has to come before each run, because beacons, released checkpoint and trace
 * file are kept from one run to the next until it resets them.
 */
#include "server.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace bench {

// waitFor() reads this at its 10 ms check, so a signal ends a wait at the next tick. Nothing here
// sets it back to 0, so later waits end at their first tick too unless their condition already
// holds.
volatile std::sig_atomic_t interrupted = 0;

double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double wallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

namespace {

QByteArray resource(const QString &name)
{
    QFile file(name);
    // Built in: without its pages the bench would measure nothing.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The bench's page %s is not built in: %s", qPrintable(name),
               qPrintable(file.errorString()));
    return file.readAll();
}

} // namespace

Server::Server()
{
    QObject::connect(&m_server, &DemoServer::requested, &m_server,
                     [this](const QString &path, const QUrl &url) { requested(path, url); });
    // The same page is the client's built-in start address and the baseline's argument.
    m_server.setPage(QString(), resource(u":/bench/main.html"_s));
    m_server.setPage(u"bench-child.html"_s, resource(u":/bench/child.html"_s));
    m_server.setPage(u"beacon"_s, "ok");
    m_server.setPage(u"pause"_s, "ok");
    // Pauses and polls of a page wait here, not on the page's timers, which the engine
    // throttles while the page is hidden behind another tab.
    m_server.setDelay(u"pause"_s, 50);
    m_server.setDelay(u"go"_s, 50);
    // One request that lasts while the video plays: polling would add to the CPU it measures.
    DemoServer::Reply hold;
    hold.body = "ok";
    // Held open until releaseVideo() lets this name go.
    hold.holdAfter = 0;
    m_server.setReply(u"video-hold"_s, hold);
    // Stands until setVideo() puts a real reply under the same name.
    DemoServer::Reply missing;
    missing.status = 404;
    m_server.setReply(u"bench-video.webm"_s, missing);
}

void Server::setVideo(const QByteArray &webm)
{
    DemoServer::Reply video;
    video.body = webm;
    video.contentType = "video/webm";
    m_server.setReply(u"bench-video.webm"_s, video);
}

void Server::beginRun(const QString &traceFile, double startedAt)
{
    // find() returns the first match, so a beacon left from the last run would satisfy a wait in
    // this one.
    m_beacons.clear();
    // An empty body names no checkpoint; the last run's name would otherwise still be served to
    // the new page.
    m_server.setPage(u"go"_s, QByteArray());
    // QFile takes a new name only while it is closed.
    m_trace.close();
    m_trace.setFileName(traceFile);
    // The run goes on without its trace; the trace's lines are only for reading afterwards.
    if (!m_trace.open(QIODevice::WriteOnly | QIODevice::Text))
        qWarning("No trace for this run: %s: %s", qPrintable(traceFile),
                 qPrintable(m_trace.errorString()));
    m_startedAt = startedAt;
}

void Server::trace(const QString &line)
{
    if (!m_trace.isOpen())
        return;
    // With m_startedAt at 1000 and the clock at 1234.56, the line starts with "234.6".
    m_trace.write(u"%1 %2\n"_s.arg(steadyMs() - m_startedAt, 0, 'f', 1).arg(line).toUtf8());
    m_trace.flush();
}

void Server::requested(const QString &path, const QUrl &url)
{
    // Other paths are only served and leave no record.
    if (path != u"beacon")
        return;
    const QUrlQuery query(url);
    bool measured = false;
    // A missing or unreadable "t" is stored as NaN, so a measured 0 stays distinct from no
    // measurement.
    const double value = query.queryItemValue(u"t"_s).toDouble(&measured);
    // A missing "i" turns into index 0, not -1. The time is taken here, on arrival, so the 10 ms
    // polling in waitFor() does not blur it.
    m_beacons.append({query.queryItemValue(u"name"_s), query.queryItemValue(u"i"_s).toLongLong(),
                      query.queryItemValue(u"c"_s), steadyMs(), measured ? value : NAN, query});
    const Beacon &b = m_beacons.last();
    if (m_trace.isOpen()) {
        // The three strings go into one arg() call, which fills them in a single pass: a "%3"
        // inside a page's name is not replaced in turn.
        m_trace.write(u"%1 %2 %3 %4\n"_s.arg(b.atMs - m_startedAt, 0, 'f', 1)
                              .arg(b.name, QString::number(b.index), b.checkpoint)
                              .toUtf8());
        m_trace.flush();
    }
    if (b.name == u"error") {
        QTextStream(stderr) << "  page error: "
                            << query.queryItemValue(u"what"_s, QUrl::FullyDecoded) << Qt::endl;
    }
}

bool Server::waitFor(const QProcess *process, const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Checked before any waiting, so a condition that already holds succeeds even with a timeout
    // of 0 or a process that has exited.
    bool met = condition();
    if (met)
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // The condition comes before the other reasons to stop, so it wins when it becomes true on
        // the same tick as the time-out or the exit. A process that is still starting also ends
        // the wait, so callers need one that is already running.
        met = condition();
        if (met || deadline.hasExpired() || interrupted
            || (process && process->state() != QProcess::Running))
            loop.quit();
    });
    check.start();
    loop.exec();
    return met;
}

// A wait whose condition is never met, so pages are still served meanwhile. It lasts until the
// first tick after ms, or less when interrupted.
void Server::pause(int ms)
{
    waitFor(
            nullptr, [] { return false; }, ms);
}

// Gives a copy of the earliest match, which stays valid as m_beacons grows. Any negative index and
// an empty checkpoint match everything.
std::optional<Beacon> Server::find(const QString &name, qint64 index,
                                   const QString &checkpoint) const
{
    for (const Beacon &beacon : m_beacons) {
        if (beacon.name == name && (index < 0 || beacon.index == index)
            && (checkpoint.isEmpty() || beacon.checkpoint == checkpoint))
            return beacon;
    }
    return std::nullopt;
}

std::optional<Beacon> Server::waitBeacon(const QProcess &process, const QString &name, qint64 index,
                                         int timeoutMs)
{
    waitFor(
            &process, [&] { return find(name, index).has_value(); }, timeoutMs);
    // waitFor() tells only whether it succeeded, so the beacon is looked up again; after a
    // time-out this gives nullopt.
    return find(name, index);
}

bool Server::waitCheckpoint(const QProcess &process, const QString &name, int timeoutMs)
{
    return waitFor(
            &process, [&] { return find(u"checkpoint"_s, 0, name).has_value(); }, timeoutMs);
}

// There is room for one name: a second release replaces the first, whether or not the page has
// asked for it yet.
void Server::release(const QString &checkpoint)
{
    m_server.setPage(u"go"_s, checkpoint.toUtf8());
}

void Server::releaseVideo()
{
    m_server.release(u"video-hold"_s);
}

// The leading space lets the note be appended to a message as it is; without such a beacon it is
// empty.
QString Server::blockedNote() const
{
    for (const Beacon &beacon : m_beacons) {
        if (beacon.name == u"blocked")
            return u" (window.open was refused)"_s;
    }
    return {};
}

} // namespace bench
