#include "browserprofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

namespace browser {

namespace {
QPointer<QWebEngineProfile> s_profile;
}

QWebEngineProfile *sharedProfile()
{
    if (!s_profile) {
        // Qt's default profile is off the record; a named one keeps its data on disk.
        s_profile = new QWebEngineProfile(u"cuiling"_s);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        s_profile->setPersistentStoragePath(QDir(data).filePath(u"webengine"_s));
        s_profile->setCachePath(QDir(cache).filePath(u"webengine"_s));
    }
    return s_profile;
}

void releaseProfile()
{
    delete s_profile;
}

} // namespace browser
