/*
 * Finds a process and its descendants by scanning /proc, then sums their memory or CPU time or
 * kills them. Each public operation calls tree anew, so it works on the processes present at that
 * moment and keeps no list between calls. Processes may end between the scan and the reading of
 * their files; those whose files no longer open are skipped, so the totals cover what could still
 * be read.
 */
#include "proctree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <csignal>

#include <unistd.h>

namespace proctree {

namespace {

// The parent id from /proc/<pid>/stat; the command name may hold spaces and parentheses.
qint64 parentOf(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The last parenthesis ends the name even if the name contains some itself. For "42 (a) b) S 7
    // ..." the text after it splits into "S" and "7", so the parent is at index 1.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

QString kindOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> arguments = file.readAll().split('\0');
    for (const QByteArray &argument : arguments) {
        // The first --type argument wins; a process without one, or with an empty command line, is
        // reported as browser.
        if (argument.startsWith("--type="))
            return QString::fromLatin1(argument.mid(7));
    }
    return QStringLiteral("browser");
}

} // namespace

QList<qint64> tree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok)
            children.insert(parentOf(entry), pid);
    }
    QList<qint64> result;
    // Without this check a vanished root would still be listed, as the loop below starts from it
    // unconditionally.
    if (!QFile::exists(QStringLiteral("/proc/%1").arg(root)))
        return result;
    result.append(root);
    // The list is also the work queue: children appended here are visited later in the same loop.
    // It goes by index because appending may move the elements and would invalidate an iterator.
    for (qsizetype i = 0; i < result.size(); ++i)
        result.append(children.values(result.at(i)));
    return result;
}

Memory pss(qint64 root)
{
    Memory memory;
    for (const qint64 pid : tree(root)) {
        QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // The colon matters: smaps_rollup also has lines such as "Pss_Anon:", which must not
            // be added on top of the total.
            if (line.startsWith("Pss:")) {
                const qint64 pss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
                memory.pssKiB += pss;
                if (pid == root)
                    memory.rootPssKiB = pss;
                ++memory.processes;
                memory.detail.append(QStringLiteral("%1 %2 %3").arg(pid).arg(kindOf(pid)).arg(pss));
                break;
            }
        }
    }
    return memory;
}

double cpuMs(qint64 root)
{
    // At 100 ticks per second a tick is 10 ms, so 250 user and 50 system ticks add 3000 ms.
    static const double msPerTick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const qint64 pid : tree(root)) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, then ppid ..., utime and stime are the 12th and 13th fields.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 12)
            total += (fields.at(11).toDouble() + fields.at(12).toDouble()) * msPerTick;
    }
    return total;
}

void kill(qint64 root)
{
    for (const qint64 pid : tree(root))
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace proctree
