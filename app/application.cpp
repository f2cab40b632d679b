/*
 * Sets the names, icon and Qt translation of the QApplication, which must already exist.
 */
#include "application.h"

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

    // Qt's dialogs (print, message boxes) speak the program's language, Simplified Chinese.
    auto *translator = new QTranslator(qApp);
    // Looks for names such as qtbase_zh_CN.qm. installTranslator takes no ownership, so the parent
    // qApp is what frees a translator that loaded.
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}
