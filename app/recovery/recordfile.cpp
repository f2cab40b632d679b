#include "recovery/recordfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

Found read()
{
    const QFileInfo info(path());
    if (!info.exists())
        return {};
    Found result;
    result.found = true;
    result.problem = RecoveryRecord::Problem::Damaged;
    QFile file(path());
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return result;
    result.record = RecoveryRecord::fromBytes(file.readAll(), &result.problem);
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
}

bool setAside()
{
    removeAnything(setAsidePath());
    if (QDir().rename(path(), setAsidePath()))
        return true;
    // Better gone than in the way of every start.
    removeAnything(path());
    return false;
}

} // namespace recordfile
