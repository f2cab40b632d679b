// The client on pages of its own, for tests that drive it from outside the process: serves the
// files of a folder under /quorvant/ on a free port of 127.0.0.1, opens the main window on
// main.html there and writes "requested <path>" to standard output for every request the server
// sees. Otherwise the program as it ships: same window, same set-up, a home of its own.
#include "demoserver.h"
#include "startup/renderer.h"
#include "testsupport.h"
#include "window/unit1.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    testsupport::useTemporaryHome(home);
    renderer::chooseAtStart(argc, argv);
    QApplication application(argc, argv);
    testsupport::prepareApplication();

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: " << argv[0] << " <folder of pages>\n";
        return 2;
    }
    DemoServer server;
    const QDir pages(QString::fromLocal8Bit(argv[1]));
    const QStringList names = pages.entryList(QDir::Files);
    for (const QString &name : names) {
        QFile file(pages.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << file.fileName() << '\n';
            return 2;
        }
        server.setPage(name, file.readAll());
    }
    if (!names.contains(u"main.html"_s) || !server.listen()) {
        err << "no main.html in " << pages.path() << ", or no port to serve it on\n";
        return 2;
    }
    QObject::connect(&server, &DemoServer::requested,
                     [&out](const QString &path) { out << "requested " << path << Qt::endl; });

    int result = 0;
    {
        // The program's own dialogs: a screen reader reads them as a user meets them. And its
        // start: the window first, the engine after its first paint.
        TForm1 form([] { return testsupport::profile(); }, Prompts::standard(),
                    server.url(u"main.html"_s).toString());
        form.show();
        result = QApplication::exec();
    }
    testsupport::finishApplication();
    return result;
}
