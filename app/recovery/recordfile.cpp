#include "recovery/recordfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace recordfile {

namespace {

// A link goes, never what it leads to.
void removeAnything(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// The recovery folder, made the user's alone; false when it is not a folder of its own (a link
// may lead anywhere, and its target would be made the user's alone and written into).
bool makeFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink())
        return false;
    return QDir().mkpath(folder)
            && QFile::setPermissions(folder,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(u"recovery/pages"_s);
}

QString setAsidePath()
{
    return path() + u".unusable"_s;
}

QString restoringPath()
{
    return path() + u".restoring"_s;
}

Found read()
{
    const QFileInfo info(path());
    if (!info.exists() && !info.isSymLink())
        return {};
    Found result;
    result.found = true;
    result.problem = RecoveryRecord::Problem::Damaged;
    // Only a regular file of the user's, of a size a record can have: opening a FIFO or a device
    // would hang the start, a link may lead anywhere.
    bool usable = info.isFile() && !info.isSymLink() && info.size() <= MaxBytes;
#ifdef Q_OS_UNIX
    usable = usable && info.ownerId() == ::geteuid();
#endif
    QFile file(path());
    if (!usable || !file.open(QIODevice::ReadOnly))
        return result;
    // Read no further than a record can go, whatever the file became meanwhile.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes)
        return result;
    result.record = RecoveryRecord::fromBytes(bytes, &result.problem);
    return result;
}

bool write(const QByteArray &bytes, QString *error)
{
    const QString folder = QFileInfo(path()).path();
    // Only the user may read what was typed: the folder and the file are the user's alone.
    if (!makeFolder(folder)) {
        *error = QCoreApplication::translate("SessionRecovery", "无法使用文件夹“%1”")
                         .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QSaveFile file(path());
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
            && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) && file.commit();
    if (!saved)
        *error = file.errorString();
    return saved;
}

void remove()
{
    QFile::remove(path());
    QFile::remove(restoringPath());
}

void markRestoring(bool restoring)
{
    if (!restoring) {
        QFile::remove(restoringPath());
        return;
    }
#ifdef Q_OS_UNIX
    // Never through a link: it would empty the file it leads to.
    const int fd = ::open(QFile::encodeName(restoringPath()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#else
    QFile mark(restoringPath());
    if (mark.open(QIODevice::WriteOnly))
        mark.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
#endif
}

bool wasRestoring()
{
    // A link in its place counts as the mark: the question's safe answer is then the default.
    const QFileInfo mark(restoringPath());
    return mark.exists() || mark.isSymLink();
}

bool setAside()
{
    QFile::remove(restoringPath());
    removeAnything(setAsidePath());
    if (QDir().rename(path(), setAsidePath()))
        return true;
    // Better gone than in the way of every start.
    removeAnything(path());
    return false;
}

} // namespace recordfile
