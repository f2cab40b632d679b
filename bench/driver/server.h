#pragma once

// The bench pages' server. The pages report their progress by asking for beacon addresses, and
// the arrival of each beacon is the time of the event, so no program is instrumented. Pauses and
// checkpoints also go through it: the server releases the page at each step of a run.

#include "demoserver.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <cmath>
#include <csignal>
#include <functional>
#include <optional>

class QProcess;

namespace bench {

// Set by SIGINT, SIGTERM and SIGHUP: every wait ends, the runs stop.
extern volatile std::sig_atomic_t interrupted;

// CLOCK_MONOTONIC in ms, the clock of the stall meter's and the paint log's lines too.
double steadyMs();
// The wall clock in ms since the epoch: the clock of a page's performance timeline.
double wallMs();

struct Beacon
{
    QString name;
    qint64 index = 0;
    QString checkpoint;
    double atMs = 0;    // arrival, steady clock
    double value = NAN; // what the page measured itself ("t"), if anything
    QUrlQuery query;    // and everything else it said
};

class Server
{
public:
    Server();

    bool listen(quint16 port) { return m_server.listen(port); }
    QUrl startUrl() const { return m_server.url(); }
    // The video the media runs play (WebM); without one they report it missing.
    void setVideo(const QByteArray &webm);

    // A new run: no beacons, no released checkpoint, the run's beacons traced to this file with
    // times from startedAt.
    void beginRun(const QString &traceFile, double startedAt);
    // A line in the run's trace, with the time.
    void trace(const QString &line);

    // Serves requests until the condition holds; false on time-out, the process's exit or an
    // interruption. Blocks in the event loop between checks: the cores belong to the programs.
    static bool waitFor(const QProcess *process, const std::function<bool()> &condition,
                        int timeoutMs);
    static void pause(int ms);

    // An index of -1 takes any.
    std::optional<Beacon> find(const QString &name, qint64 index,
                               const QString &checkpoint = {}) const;
    std::optional<Beacon> waitBeacon(const QProcess &process, const QString &name, qint64 index,
                                     int timeoutMs);
    bool waitCheckpoint(const QProcess &process, const QString &name, int timeoutMs);
    // Lets the page past its checkpoint of this name (or into the step of this name).
    void release(const QString &checkpoint);
    // Ends the page's wait for the video's measurement.
    void releaseVideo();
    const QList<Beacon> &beacons() const { return m_beacons; }
    // Why the page's windows did not come, if the page said.
    QString blockedNote() const;

private:
    void requested(const QString &path, const QUrl &url);

    DemoServer m_server;
    QList<Beacon> m_beacons;
    // Every beacon of the current run, in ms from its start, for a look at what went wrong.
    QFile m_trace;
    double m_startedAt = 0;
};

} // namespace bench
