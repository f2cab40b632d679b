#include "application.h"
#include "browserprofile.h"
#include "renderer.h"
#include "unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Software or OpenGL drawing; it must be settled before the application object.
    renderer::chooseAtStart(argc, argv);
    QApplication application(argc, argv);
    configureApplication();

    // Made before the window and so gone after it: every page goes before the profile.
    BrowserProfile profile;
    TForm1 form(&profile);
    form.show();
    return QApplication::exec();
}
