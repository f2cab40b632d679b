#include "engineversion.h"

#include <QApplication>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreversion.h>
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#endif

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace browser {

QString engineVersion()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    QString text =
            u"Qt WebEngine %1, Chromium %2"_s.arg(QString::fromLatin1(qWebEngineVersion()),
                                                  QString::fromLatin1(qWebEngineChromiumVersion()));
    const QString fixes = QString::fromLatin1(qWebEngineChromiumSecurityPatchVersion());
    if (!fixes.isEmpty())
        text += u" (security fixes up to %1)"_s.arg(fixes);
    return text;
#else
    // This Qt names its Chromium only in the user agent it sends.
    QWebEngineProfile profile;
    const auto match = QRegularExpression(u"Chrome/([0-9.]+)"_s).match(profile.httpUserAgent());
    return u"Qt WebEngine %1, Chromium %2"_s.arg(QStringLiteral(QTWEBENGINECORE_VERSION_STR),
                                                 match.hasMatch() ? match.captured(1)
                                                                  : u"(unknown)"_s);
#endif
}

bool wantsVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

int printVersion(int argc, char *argv[], const QString &programVersion)
{
    // Nothing is shown, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the engine wants it before the application object, or it says so.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's start-up chatter (no GPU off-screen and the like) is no part of the answer.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication application(argc, argv);
    const QString text = u"cuiling %1\n%2\n"_s.arg(programVersion, engineVersion());
    std::fputs(qUtf8Printable(text), stdout);
    return 0;
}

} // namespace browser
