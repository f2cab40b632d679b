#include "recovery/recordfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace recordfile {

namespace {

void removeAnything(const QString &path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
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
    const bool folderMade = QDir().mkpath(folder)
            && QFile::setPermissions(folder,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!folderMade) {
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
    QFile mark(restoringPath());
    if (mark.open(QIODevice::WriteOnly))
        mark.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

bool wasRestoring()
{
    return QFileInfo::exists(restoringPath());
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
