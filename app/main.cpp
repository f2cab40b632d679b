#include "browserprofile.h"
#include "startup/application.h"
#include "engineversion.h"
#include "startup/inputmethod.h"
#include "startup/renderer.h"
#include "startup/singleinstance.h"
#include "window/unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <memory>

int main(int argc, char *argv[])
{
    if (browser::wantsVersion(argc, argv))
        return browser::printVersion(argc, argv, QStringLiteral(CUILING_VERSION));
    // Software or OpenGL drawing; it must be settled before the application object.
    const renderer::Choice drawing = renderer::chooseAtStart(argc, argv);
    // Chinese input: Qt loads its input method as the application object is made.
    inputmethod::chooseAtStart();
    QApplication application(argc, argv);
    configureApplication();

    // One program per profile: a second start brings the first to the front and ends, before it
    // touches the profile.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    switch (instance.claim()) {
    case SingleInstance::Role::Raised:
        return 0;
    case SingleInstance::Role::Hung: {
        const QString message =
                QCoreApplication::translate("main",
                                            "翠岭题库网络集成系统已在运行，但没有响应。"
                                            "请等它恢复后再试；如果一直没有响应，请先将其关闭。");
        qWarning("%s", qUtf8Printable(message));
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), message);
        return 1;
    }
    case SingleInstance::Role::Failed: {
        // Never a second program on the profile: better not to start at all.
        const QString message =
                QCoreApplication::translate("main",
                                            "无法确认翠岭题库网络集成系统是否已在运行，"
                                            "为免两个程序同时使用同一份资料，本次不启动。\n\n%1")
                        .arg(instance.problem());
        qWarning("%s", qUtf8Printable(message));
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), message);
        return 1;
    }
    case SingleInstance::Role::First:
        break;
    }

    // Declared before the window and so gone after it: every page goes before the profile.
    std::unique_ptr<BrowserProfile> profile;
    std::unique_ptr<TForm1> form;
    if (drawing.path == renderer::Path::Software) {
        // The window on the screen first; the profile starts the engine after its first paint.
        form = std::make_unique<TForm1>([&profile] {
            profile = std::make_unique<BrowserProfile>();
            return profile.get();
        });
    } else {
        // On OpenGL the native window is made again when the first web view joins it once shown
        // (a flash, and the maximize request lost): the engine starts before the window there.
        profile = std::make_unique<BrowserProfile>();
        form = std::make_unique<TForm1>(profile.get());
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, form.get(),
                     &TForm1::bringToFront);
    form->show();
    // Listening once the window is up, so a later start is answered at once.
    instance.listen();
    return QApplication::exec();
}
