#include "startup/application.h"

#include "startup/accessibility.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

void configureApplication()
{
    QApplication::setApplicationName(u"cuiling"_s);
    QApplication::setApplicationDisplayName(u"翠岭题库网络集成系统"_s);
    QApplication::setWindowIcon(QIcon(u":/glyphs/cuiling.svg"_s));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(u"cn.cuiling.tiku"_s);
    installAccessibility();

    // Qt's dialogs (print, message boxes) and the web engine's own pages speak the program's
    // language, Simplified Chinese. Dates and times still follow the user's settings, which the
    // program reads from the system locale.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    for (const QString &catalog : {u"qtbase"_s, u"qtwebengine"_s}) {
        auto *translator = new QTranslator(qApp);
        if (translator->load(chinese, catalog, u"_"_s,
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
}
