#include "browserprofile.h"

#include "browseraccessibility.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

namespace browser {

namespace {

QPointer<QWebEngineProfile> s_profile;
QString s_problem;

// A folder the engine can keep its data in: there, or made, and writable.
bool usableFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    QTemporaryFile probe(QDir(path).filePath(u"probe-XXXXXX"_s));
    return probe.open() && probe.write("x", 1) == 1 && probe.flush();
}

} // namespace

QWebEngineProfile *sharedProfile()
{
    if (s_profile)
        return s_profile;
    // The first profile starts the engine, which settles its accessibility then.
    enableContentAccessibility();

    const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(u"webengine"_s);
    const QString cache = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                  .filePath(u"webengine"_s);
    if (usableFolder(data) && usableFolder(cache)) {
        // Qt's default profile is off the record; a named one keeps its data on disk.
        s_profile = new QWebEngineProfile(u"cuiling"_s);
        s_profile->setPersistentStoragePath(data);
        s_profile->setCachePath(cache);
        s_problem.clear();
    } else {
        // Better a browser that forgets than none at all.
        s_profile = new QWebEngineProfile;
        s_problem = QCoreApplication::translate(
                            "browser",
                            "无法使用浏览数据文件夹“%1”（不存在且无法创建，或不可写入）。"
                            "本次运行改用临时数据：关闭程序后，登录状态和网站数据不会保留。")
                            .arg(QDir::toNativeSeparators(data));
    }
    return s_profile;
}

QString profileProblem()
{
    return s_problem;
}

void releaseProfile()
{
    delete s_profile;
}

} // namespace browser
