#include "application.h"
#include "browserprofile.h"
#include "unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The web engine shares GL contexts with the widgets; it must be said before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    configureApplication();

    // Made before the window and so gone after it: every page goes before the profile.
    BrowserProfile profile;
    TForm1 form(&profile);
    form.show();
    return QApplication::exec();
}
