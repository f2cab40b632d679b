// The choice between software and OpenGL drawing: what the client makes of the option, the
// environment and the machine, and that the path this test program started on draws a page.
// Runs twice under Xvfb: as chosen here (software: Xvfb draws GL in software), and forced to
// OpenGL with CUILING_RENDERER=gl.
#include "demoserver.h"
#include "startup/renderer.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickWindow>

using namespace Qt::StringLiterals;
using renderer::Facts;
using renderer::Path;

// The macro specialises a template of Qt's and has to stand in the global namespace, so it cannot
// move into the anonymous one below.
Q_DECLARE_METATYPE(renderer::Path)
Q_DECLARE_METATYPE(renderer::Facts::Display)

namespace {

// Starts from an empty environment, so variables of the machine running the tests do not leak in.
// Each setting is cut at its first "=" and the value keeps later ones:
// "QT_QPA_PLATFORM=wayland:foo=1;xcb" gives the value "wayland:foo=1;xcb".
QProcessEnvironment environmentOf(const QStringList &settings)
{
    QProcessEnvironment environment;
    for (const QString &setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return environment;
}

// A machine's /sys/class/drm and /dev under a folder of the test's: "renderD128=i915" makes a
// render node whose device is driven by i915; "nvidiactl" makes NVIDIA's control device.
void makeMachine(const QString &root, const QStringList &devices)
{
    // A QVERIFY that fails in here leaves this function but not the test that called it, so the
    // caller has to ask QTest::currentTestFailed() before going on.
    for (const QString &device : devices) {
        if (device == u"nvidiactl") {
            QDir().mkpath(root + u"/dev"_s);
            QFile file(root + u"/dev/nvidiactl"_s);
            // Opening for writing creates the file; it stays empty, as its presence is all that
            // the rows with "nvidiactl" need.
            QVERIFY(file.open(QIODevice::WriteOnly));
            continue;
        }
        // "renderD128=i915" gives the node "renderD128" and the driver folder ".../drivers/i915".
        const QString node = device.section(u'=', 0, 0);
        const QString driverDir = root + u"/sys/bus/pci/drivers/"_s + device.section(u'=', 1);
        const QString deviceDir = root + u"/sys/devices/pci0000:00/"_s + node;
        QVERIFY(QDir().mkpath(driverDir));
        QVERIFY(QDir().mkpath(deviceDir));
        // The driver's name appears nowhere as file content: it is the last part of the folder
        // this link leads to. QFile::link takes the target first and the link's own path second.
        QVERIFY(QFile::link(driverDir, deviceDir + u"/driver"_s));
        QVERIFY(QDir().mkpath(root + u"/sys/class/drm/"_s + node));
        // From the node the way to the driver is device, then driver: two links, both staying
        // under root.
        QVERIFY(QFile::link(deviceDir, root + u"/sys/class/drm/"_s + node + u"/device"_s));
    }
}

} // namespace

// The cases follow the order of a start: takeOption removes the option from the arguments,
// readFacts gathers what the system says, and choose turns facts into a path. These are tested
// with made-up input and need no particular machine. The last two cases depend on the display and
// the path this program really runs with.
class TestRenderer : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void facts_data();
    void facts();
    void option_data();
    void option();
    void remoteDisplay_data();
    void remoteDisplay();
    void displayAnswers();
    void startedPathDrawsThePage();
};

void TestRenderer::choice_data()
{
    // Empty means that nobody asked for a path and the choice is automatic.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("softwareByEnvironment");
    // "?" stands for a system that does not tell its GPUs.
    QTest::addColumn<QStringList>("gpus");
    QTest::addColumn<Facts::Display>("display");
    QTest::addColumn<Path>("path");

    using D = Facts::Display;
    const QStringList none;
    const QStringList intel{u"i915"_s};
    QTest::newRow("no GPU") << ""
                            << "xcb"
                            << "" << none << D::NotAsked << Path::Software;
    QTest::newRow("GPU, X renders on it") << ""
                                          << "xcb"
                                          << "" << intel << D::Direct << Path::OpenGL;
    // Differs from the row above in the display's answer alone: a GPU in the machine does not help
    // when the X server does not render on it.
    QTest::newRow("GPU, Xvfb or VNC") << ""
                                      << "xcb"
                                      << "" << intel << D::Indirect << Path::Software;
    // Silence does not count against the GPU; a server that is merely slow must not cost the user
    // OpenGL.
    QTest::newRow("GPU, X does not answer in time") << ""
                                                    << "xcb"
                                                    << "" << intel << D::NoAnswer << Path::OpenGL;
    QTest::newRow("GPU on Wayland")
            << ""
            << "wayland"
            << "" << QStringList{u"amdgpu"_s} << D::NotAsked << Path::OpenGL;
    QTest::newRow("NVIDIA's driver") << ""
                                     << "xcb"
                                     << "" << QStringList{u"nvidia"_s} << D::Direct << Path::OpenGL;
    QTest::newRow("only a render node without 3D")
            << ""
            << "xcb"
            << "" << QStringList{u"vgem"_s} << D::NotAsked << Path::Software;
    // One usable driver in the list is enough, even when it is not the first.
    QTest::newRow("a GPU beside a node without 3D")
            << ""
            << "xcb"
            << "" << QStringList{u"vgem"_s, u"i915"_s} << D::Direct << Path::OpenGL;
    QTest::newRow("software GL asked for in the environment")
            << ""
            << "xcb"
            << "LIBGL_ALWAYS_SOFTWARE=1" << intel << D::NotAsked << Path::Software;
    QTest::newRow("offscreen, even with a GPU") << ""
                                                << "offscreen"
                                                << "" << intel << D::NotAsked << Path::Software;
    // The GPU list is empty here and the answer is still OpenGL, so the platform has to be
    // considered before the GPUs.
    QTest::newRow("eglfs knows only GL") << ""
                                         << "eglfs"
                                         << "" << none << D::NotAsked << Path::OpenGL;
    QTest::newRow("system does not tell (Windows)")
            << ""
            << "windows"
            << "" << QStringList{u"?"_s} << D::NotAsked << Path::OpenGL;
    QTest::newRow("forced software over a GPU") << "software"
                                                << "xcb"
                                                << "" << intel << D::Direct << Path::Software;
    QTest::newRow("forced GL without a GPU") << "gl"
                                             << "xcb"
                                             << "" << none << D::NotAsked << Path::OpenGL;
    QTest::newRow("forced GL offscreen") << "gl"
                                         << "offscreen"
                                         << "" << none << D::NotAsked << Path::OpenGL;
    // An explicit request outranks the environment, which by itself would lead to software as in
    // the LIBGL_ALWAYS_SOFTWARE row.
    QTest::newRow("forced GL over a software environment")
            << "gl"
            << "xcb"
            << "QT_QUICK_BACKEND=software" << none << D::NotAsked << Path::OpenGL;
}

void TestRenderer::choice()
{
    QFETCH(QString, requested);
    QFETCH(QString, platform);
    QFETCH(QString, softwareByEnvironment);
    QFETCH(QStringList, gpus);
    QFETCH(Facts::Display, display);
    QFETCH(Path, path);

    Facts facts;
    facts.requested = requested;
    facts.requestedBy = u"--renderer="_s + requested;
    facts.platform = platform;
    facts.softwareByEnvironment = softwareByEnvironment;
    // For "?" gpuDrivers stays unset, which is not the same as an empty list: unset means unknown
    // and leads to OpenGL on "windows", while an empty list means no GPU and leads to software on
    // "xcb".
    if (gpus != QStringList{u"?"_s})
        facts.gpuDrivers = gpus;
    facts.display = display;
    const renderer::Choice choice = renderer::choose(facts);
    QCOMPARE(choice.path, path);
    // The wording is left open; a choice just has to come with some reason.
    QVERIFY(!choice.reason.isEmpty());
}

void TestRenderer::facts_data()
{
    // The first four columns are what readFacts is given, the other five what it must return. "-"
    // and an empty option differ: the first is no option at all, the second is "--renderer=" with
    // nothing after it, which is reported as a bad request.
    QTest::addColumn<QString>("option"); // "-" for none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("badRequest");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("softwareByEnvironment");
    QTest::addColumn<QStringList>("gpus");

    const QStringList program{u"cuiling"_s};
    const QStringList x11{u"DISPLAY=:0"_s};
    QTest::newRow("nothing said, no GPU") << "-" << program << x11 << QStringList() << ""
                                          << ""
                                          << "xcb"
                                          << "" << QStringList();
    QTest::newRow("option beats the environment")
            << "gl" << program << QStringList{u"CUILING_RENDERER=software"_s} << QStringList()
            << "gl"
            << ""
            << "xcb"
            << "" << QStringList();
    // The value is compared without regard to case and handed on in lower case, so "Software"
    // becomes "software".
    QTest::newRow("environment, any case")
            << "-" << program << QStringList{u"CUILING_RENDERER=Software"_s} << QStringList()
            << "software"
            << ""
            << "xcb"
            << "" << QStringList();
    // "auto" is a valid value but comes back as an empty request, the same as saying nothing, and
    // badRequest stays empty.
    QTest::newRow("auto is the automatic choice") << "auto" << program << x11 << QStringList() << ""
                                                  << ""
                                                  << "xcb"
                                                  << "" << QStringList();
    // A value that is not known leaves requested empty, so the choice falls back to automatic, and
    // badRequest keeps the text as the user would have typed it.
    QTest::newRow("unknown value") << "vulkan" << program << x11 << QStringList() << ""
                                   << "--renderer=vulkan"
                                   << "xcb"
                                   << "" << QStringList();
    QTest::newRow("empty value") << "" << program << x11 << QStringList() << ""
                                 << "--renderer="
                                 << "xcb"
                                 << "" << QStringList();
    // Here badRequest names the variable, so a message can point to where the value came from.
    QTest::newRow("unknown value in the environment")
            << "-" << program << QStringList{u"CUILING_RENDERER=fast"_s} << QStringList() << ""
            << "CUILING_RENDERER=fast"
            << "xcb"
            << "" << QStringList();
    QTest::newRow("-platform beats QT_QPA_PLATFORM")
            << "-" << QStringList{u"cuiling"_s, u"-platform"_s, u"offscreen"_s}
            << QStringList{u"QT_QPA_PLATFORM=xcb"_s} << QStringList() << ""
            << ""
            << "offscreen"
            << "" << QStringList();
    // The first entry of the list counts, without its plugin options: "wayland:foo=1;xcb" is cut
    // at ";" and then at ":" to "wayland".
    QTest::newRow("platform list and plugin options")
            << "-" << program << QStringList{u"QT_QPA_PLATFORM=wayland:foo=1;xcb"_s}
            << QStringList() << ""
            << ""
            << "wayland"
            << "" << QStringList();
    QTest::newRow("Wayland session")
            << "-" << program
            << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"WAYLAND_DISPLAY=wayland-0"_s}
            << QStringList() << ""
            << ""
            << "wayland"
            << "" << QStringList();
    QTest::newRow("llvmpipe asked for")
            << "-" << program << QStringList{u"GALLIUM_DRIVER=llvmpipe"_s} << QStringList() << ""
            << ""
            << "xcb"
            << "GALLIUM_DRIVER=llvmpipe" << QStringList();
    // The variable being set is not enough; its value is looked at, and 0 does not ask for
    // software.
    QTest::newRow("LIBGL_ALWAYS_SOFTWARE=0 asks for nothing")
            << "-" << program << QStringList{u"LIBGL_ALWAYS_SOFTWARE=0"_s} << QStringList() << ""
            << ""
            << "xcb"
            << "" << QStringList();
    QTest::newRow("Qt Quick told to draw in software")
            << "-" << program << QStringList{u"QT_QUICK_BACKEND=software"_s} << QStringList() << ""
            << ""
            << "xcb"
            << "QT_QUICK_BACKEND=software" << QStringList();
    QTest::newRow("two GPUs") << "-" << program << x11
                              << QStringList{u"renderD128=i915"_s, u"renderD129=amdgpu"_s} << ""
                              << ""
                              << "xcb"
                              << "" << QStringList{u"i915"_s, u"amdgpu"_s};
    QTest::newRow("NVIDIA without its DRM module")
            << "-" << program << x11 << QStringList{u"nvidiactl"_s} << ""
            << ""
            << "xcb"
            << "" << QStringList{u"nvidia"_s};
    // The driver shows up twice, through the render node and through the control device, but must
    // be listed once.
    QTest::newRow("NVIDIA with its DRM module, counted once")
            << "-" << program << x11 << QStringList{u"renderD128=nvidia"_s, u"nvidiactl"_s} << ""
            << ""
            << "xcb"
            << "" << QStringList{u"nvidia"_s};
}

void TestRenderer::facts()
{
    QFETCH(QString, option);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, devices);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The folder is new for each row, so devices of an earlier row cannot show up in this one.
    makeMachine(root.path(), devices);
    if (QTest::currentTestFailed())
        return;
    // An empty QString inside the optional still counts as given, which is what the "empty value"
    // row relies on.
    const std::optional<QString> given =
            option == u"-" ? std::nullopt : std::optional<QString>(option);
    const Facts facts =
            renderer::readFacts(given, arguments, environmentOf(environment), root.path());
    QTEST(facts.requested, "requested");
    QTEST(facts.badRequest, "badRequest");
    QTEST(facts.platform, "platform");
    QTEST(facts.softwareByEnvironment, "softwareByEnvironment");
    // Even with no devices made the list must be present, since an unset one would mean that the
    // system does not tell. The check also has to come before the dereference below.
    QVERIFY(facts.gpuDrivers.has_value());
    QTEST(*facts.gpuDrivers, "gpus");
}

void TestRenderer::option_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("value"); // "-" for none
    QTest::addColumn<QStringList>("left");

    QTest::newRow("none") << QStringList{u"cuiling"_s, u"-platform"_s, u"offscreen"_s} << "-"
                          << QStringList{u"cuiling"_s, u"-platform"_s, u"offscreen"_s};
    QTest::newRow("with =") << QStringList{u"cuiling"_s, u"--renderer=gl"_s} << "gl"
                            << QStringList{u"cuiling"_s};
    // With the value in an argument of its own, both arguments are taken out, and "extra" behind
    // them moves up.
    QTest::newRow("value apart, among others")
            << QStringList{u"cuiling"_s,    u"-platform"_s, u"xcb"_s,
                           u"--renderer"_s, u"software"_s,  u"extra"_s}
            << "software" << QStringList{u"cuiling"_s, u"-platform"_s, u"xcb"_s, u"extra"_s};
    // Both options are removed although one value is used, so neither is left for Qt or the client
    // to stumble over.
    QTest::newRow("last one counts")
            << QStringList{u"cuiling"_s, u"--renderer=gl"_s, u"--renderer=software"_s} << "software"
            << QStringList{u"cuiling"_s};
    QTest::newRow("a longer option is not it")
            << QStringList{u"cuiling"_s, u"--renderers=gl"_s} << "-"
            << QStringList{u"cuiling"_s, u"--renderers=gl"_s};
}

void TestRenderer::option()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, value);
    QFETCH(QStringList, left);

    // Owns the characters that argv points to, so it has to live as long as argv is read. The loop
    // below takes each element by reference because data() must point into the stored arrays and
    // not into copies.
    QList<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.append(argument.toLocal8Bit());
    QList<char *> argv;
    for (QByteArray &argument : storage)
        argv.append(argument.data());
    // As in main(), a null pointer follows the last argument and is not counted in argc.
    argv.append(nullptr);
    int argc = int(arguments.size());

    // takeOption changes argc and argv in place. For "value apart, among others" argc goes from 6
    // to 4 and argv[3] becomes "extra".
    const std::optional<QString> taken = renderer::takeOption(argc, argv.data());
    QCOMPARE(taken.value_or(u"-"_s), value);
    QStringList rest;
    for (int i = 0; i < argc; ++i)
        rest.append(QString::fromLocal8Bit(argv[i]));
    QCOMPARE(rest, left);
    // The null pointer has to move along with the new end: in the same row argv[4], which held
    // "software", must now be null.
    QCOMPARE(argv[argc], nullptr);
}

void TestRenderer::remoteDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("remote");
    QTest::newRow("local") << ":0" << false;
    QTest::newRow("local with screen") << ":1.0" << false;
    QTest::newRow("unix socket") << "unix:0" << false;
    QTest::newRow("socket path (macOS XQuartz)")
            << "/private/tmp/com.apple.launchd.x/org:0" << false;
    // A display forwarded by ssh is named localhost, yet the screen is on another machine, so a
    // host name before the colon counts as remote whatever it is.
    QTest::newRow("ssh -X") << "localhost:10.0" << true;
    QTest::newRow("another machine") << "192.168.1.20:0" << true;
    QTest::newRow("none") << "" << false;
}

void TestRenderer::remoteDisplay()
{
    QFETCH(QString, display);
    QTEST(renderer::isRemoteDisplay(display), "remote");
}

// The tests run under Xvfb, which draws GL for its clients in software.
void TestRenderer::displayAnswers()
{
#ifndef CUILING_HAVE_XCB
    QSKIP("built without xcb");
#endif
    // A build with xcb can still run on another platform, such as offscreen, where there is no X
    // server to ask.
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("not on an X server");
    // A busy machine may keep the server from answering within the start's 20 ms.
    QCOMPARE(renderer::askDisplay(QString(), 10000), Facts::Display::Indirect);
    // No server is expected at this display number. A failed connection gives the same NoAnswer as
    // a server that is too slow.
    QCOMPARE(renderer::askDisplay(u":4711"_s, 10000), Facts::Display::NoAnswer);
}

// This program chose its path in main() as the client does; the page must reach the window on
// it, and the software path must have loaded no GL driver and left no trace in the environment
// of the programs the client starts.
void TestRenderer::startedPathDrawsThePage()
{
    const bool software = QQuickWindow::sceneGraphBackend() == u"software";
    const bool forcedGl = qEnvironmentVariable("CUILING_RENDERER") == u"gl";
    // Without CUILING_RENDERER=gl this run must be on the software path, so a wrong automatic
    // choice fails here and not later as a drawing problem.
    QCOMPARE(software, !forcedGl);
    // Qt wants this attribute set before the application object exists, so finding it here shows
    // that main() did so in time.
    if (!software)
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

    // Declared before the form, so it is destroyed after it and can serve the page for as long as
    // the form lives.
    DemoServer server;
    // Without margin and at full height the red covers the whole view, so one pixel in the middle
    // is enough to tell that the page was drawn.
    server.setPage(u"red.html"_s,
                   testsupport::page(u"红"_s,
                                     u"<style>html,body{margin:0;height:100%;"
                                     u"background:#ff0000}</style>"_s));
    QVERIFY(server.listen());
    auto form = testsupport::openForm(server.url(u"red.html"_s), u"红"_s,
                                      testsupport::headlessPrompts(), testsupport::Show::Normal);
    QVERIFY(form);
    TWebBrowser *browser = form->mainBrowser();
    QVERIFY(testsupport::waitUntilDrawn(browser));
    // The lambda runs again on every try, so each one grabs a fresh image. A null image is ruled
    // out first because its middle has no pixel to read.
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage image = browser->grab().toImage();
                return !image.isNull()
                        && image.pixelColor(image.rect().center()) == QColor(Qt::red);
            }(),
            15000);

    // Holds on both paths: a value left in this process's environment would be inherited by
    // programs started from it.
    QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    if (software) {
        // Linux lists here every file mapped into this process, so a driver library that was
        // loaded appears by its path.
        QFile maps(u"/proc/self/maps"_s);
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Parts of names are searched for, as the folder and the version suffix differ between
        // systems. The OpenGL path is left out because it may well load these.
        for (const QByteArray &driver : {"_dri.so", "libGLX_mesa", "libEGL_mesa"})
            QVERIFY2(!mapped.contains(driver), driver.constData());
    }
}

CUILING_TEST_MAIN(TestRenderer)
#include "tst_renderer.moc"
