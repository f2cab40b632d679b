#include "browserprofile.h"

#include "browseraccessibility.h"
#include "browserdownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

using namespace Qt::StringLiterals;

namespace {

// A folder the engine can keep its data in: there, or made, and writable.
bool usableFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    QTemporaryFile probe(QDir(path).filePath(u"probe-XXXXXX"_s));
    return probe.open() && probe.write("x", 1) == 1 && probe.flush();
}

} // namespace

BrowserProfile::BrowserProfile(QObject *parent)
    : QObject(parent)
{
    // The first profile starts the engine, which settles its accessibility then.
    browser::enableContentAccessibility();

    const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(u"webengine"_s);
    const QString cache = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                  .filePath(u"webengine"_s);
    if (usableFolder(data) && usableFolder(cache)) {
        // Qt's default profile is off the record; a named one keeps its data on disk.
        m_profile = new QWebEngineProfile(u"cuiling"_s);
        m_profile->setPersistentStoragePath(data);
        m_profile->setCachePath(cache);
    } else {
        // Better a browser that forgets than none at all.
        m_profile = new QWebEngineProfile;
        m_problem = QCoreApplication::translate(
                            "browser",
                            "无法使用浏览数据文件夹“%1”（不存在且无法创建，或不可写入）。"
                            "本次运行改用临时数据：关闭程序后，登录状态和网站数据不会保留。")
                            .arg(QDir::toNativeSeparators(data));
    }
    // PDF papers open in their page, in the engine's own viewer; one the server marks as an
    // attachment still goes to the Save dialog.
    m_profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    m_profile->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The answers to sites' requests are the program's own (its settings file), not the engine's.
    m_profile->setPersistentPermissionsPolicy(
            QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
#endif
    m_downloads = new browser::Downloads(m_profile);
}

BrowserProfile::~BrowserProfile()
{
    // Running downloads go with the profile and clean up after themselves.
    delete m_profile;
}

bool BrowserProfile::isOffTheRecord() const
{
    return m_profile->isOffTheRecord();
}

QString BrowserProfile::storagePath() const
{
    return m_profile->persistentStoragePath();
}
