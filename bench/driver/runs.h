#pragma once

// One run of one program: started in a home of its own, led through the bench page's steps by
// the server, measured at each step, and killed with everything it started.

#include "proctree.h"
#include "server.h"
#include "windowmaps.h"

#include <QString>
#include <QStringList>

#include <cmath>

namespace bench {

constexpr int StallTickMs = 5;
constexpr int Kept = 20;
constexpr int Cycled = 200;
constexpr int StallWindows = 50;
// How long the video's CPU time is taken over.
constexpr int VideoMs = 10000;
// The keys typed into the media page's answer box, one each TypingGapMs, as a typist's pace.
constexpr int TypedKeys = 20;
constexpr int TypingGapMs = 150;

// What a run goes through. Start: start-up only (warm-up, accessibility). Media: start-up, then
// a long page scrolled by script and a video played in the main page. Short: start-up and the
// first 20 new windows. Full: those closed, 180 more opened and closed one by one, 50 more while
// the stall meter watches.
enum class Kind { Start, Media, Short, Full };

struct Program
{
    QString key; // "client", "baseline", a peer's name, or a variant of the client
    QString path;
    QStringList arguments;
    QStringList environment; // extra NAME=VALUE
    QString preload;         // stall meter to preload, if the program has none
    // Started through this command (path and arguments follow it). The wrapper beacons "spawn"
    // with its process id just before it becomes the program: that is the start, and that
    // process the tree whose memory counts.
    QStringList wrapper;
    Kind deepest = Kind::Full;    // the most a run of this program goes through
    bool media = false;           // also a media run in every round
    bool mediaOnly = false;       // only that run in the rounds
    QStringList removedBeforeRun; // files under its home that would change a start (sessions)
    QString recordFile;           // under its home: where it keeps what the user typed, if anywhere
};

struct Run
{
    QString key;
    int round = -1; // runs of one round ran next to each other; -1: warm-up
    bool full = false;
    bool media = false;
    QString failure;
    QString renderer;             // the client's drawing, as its log line says
    double detectionMs = NAN;     // the time the client took to choose it
    double windowMappedMs = NAN;  // spawn → its first top-level window mapped (any program)
    double windowPaintedMs = NAN; // spawn → the main window's first paint is on the screen (Qt)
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
    double scrollMedianMs = NAN; // gaps between animation frames while a long page scrolls
    double scrollP95Ms = NAN;
    int scrollFrames = 0;
    double videoCpuMs = NAN; // CPU time of the process tree over 10 s of video playing
    int videoFrames = 0;     // frames the page saw decoded, and dropped, in that time
    int videoDropped = 0;
    double keyFrameMedianMs = NAN; // a key's event → the frame after it, as the page times it
    double keyFrameP95Ms = NAN;
    double keyDiskMedianMs = NAN;  // a key sent → the answer with it in the record on disk
    double keyDiskP95Ms = NAN;
};

class Runner
{
public:
    Runner(Server &server, WindowMaps &windows, QString logDir, QString homeDir, int settleMs);

    Run run(const Program &program, Kind kind, int number);

private:
    Run media(QProcess &process, qint64 pid, const QString &recordFile, Run result);
    // Types TypedKeys letters into the window of pid and times each one's way into recordFile
    // (when given); an empty failure when done.
    QString typeKeys(qint64 pid, const QString &recordFile, Run &result);
    // Memory once the engine has had time to finish what the last step started.
    proctree::Memory settledMemory(qint64 pid);

    Server &m_server;
    WindowMaps &m_windows;
    QString m_logDir;
    QString m_homeDir;
    int m_settleMs;
};

} // namespace bench
