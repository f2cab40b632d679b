/*
 * Runs the demo site as a console program: serves it on the given port until the process is
 * stopped. It exits with 2 for a bad port and 1 when listening fails.
 */
#include "demoserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"cuiling-demo-site"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Serves the demo question-bank site on 127.0.0.1."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port to listen on."_s, u"port"_s, u"8765"_s);
    parser.addOption(portOption);
    parser.process(application);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // Port 0 is refused because listen() would take any free port for it. 65535 is the quint16
    // limit: 65536 would wrap to 0 in the cast below.
    if (!ok || port == 0 || port > 65535) {
        QTextStream(stderr) << "Invalid port: " << parser.value(portOption) << '\n';
        return 2;
    }
    DemoServer server;
    if (!server.listen(quint16(port))) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << port
                            << " (is the demo site already running?)\n";
        return 1;
    }
    QTextStream(stdout) << "Demo site: " << server.url().toString() << Qt::endl;
    return QCoreApplication::exec();
}
