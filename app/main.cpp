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

    int result = 0;
    {
        TForm1 form;
        form.show();
        result = QApplication::exec();
    }
    // Every page is gone with the window; only now may the profile go.
    browser::releaseProfile();
    return result;
}
