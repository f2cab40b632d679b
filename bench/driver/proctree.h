#pragma once

#include <QList>
#include <QStringList>

// A process and everything it started, read from /proc (Linux).
namespace proctree {

// The process and its descendants, parents before children.
QList<qint64> tree(qint64 root);

struct Memory
{
    qint64 pssKiB = 0;
    qint64 rootPssKiB = 0;
    int processes = 0;
    // "<pid> <kind> <PSS KiB>" per process; the kind is Chromium's --type or "browser".
    QStringList detail;
};
// Proportional set size of the whole tree, from /proc/<pid>/smaps_rollup: shared pages count
// once across the tree, so it is what the tree costs the machine.
Memory pss(qint64 root);

// CPU time (user and system) the tree has used so far, in ms, from /proc/<pid>/stat; processes
// that already ended are not in it.
double cpuMs(qint64 root);

// SIGKILL to the process and every descendant, collected first so none escapes by re-parenting.
void kill(qint64 root);

} // namespace proctree
