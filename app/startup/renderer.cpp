#include "startup/renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstring>

#ifdef CUILING_HAVE_XCB
#include <xcb/xcb.h>

#include <chrono>
#include <future>
#include <thread>
#endif

using namespace Qt::StringLiterals;

namespace renderer {

namespace {

const QString OptionName = u"--renderer"_s;
const QString VariableName = u"CUILING_RENDERER"_s;

// Qt platforms that draw without a GPU whatever the machine has.
const QStringList SoftwarePlatforms = {u"offscreen"_s, u"minimal"_s, u"vnc"_s, u"linuxfb"_s,
                                       u"bsdfb"_s};
// Kernel drivers with a render node but no 3D: Mesa draws on them with llvmpipe.
const QStringList DriversWithout3D = {u"vgem"_s, u"vkms"_s};

bool truthy(const QString &value)
{
    return !value.isEmpty() && value != u"0" && value.compare(u"false"_s, Qt::CaseInsensitive);
}

// The platform Qt will pick, as far as the program can tell before Qt does.
QString platformOf(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QString platform;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if ((argument == u"-platform" || argument == u"--platform") && i + 1 < arguments.size())
            platform = arguments.at(i + 1);
        else if (argument.startsWith(u"-platform="_s) || argument.startsWith(u"--platform="_s))
            platform = argument.section(u'=', 1);
    }
    if (platform.isEmpty())
        platform = environment.value(u"QT_QPA_PLATFORM"_s);
    // "wayland;xcb" tries the first one first; "offscreen:option" carries options.
    platform = platform.section(u';', 0, 0).section(u':', 0, 0).trimmed();
    if (!platform.isEmpty())
        return platform;
#if defined(Q_OS_LINUX)
    if (environment.value(u"XDG_SESSION_TYPE"_s) == u"wayland"
        && environment.contains(u"WAYLAND_DISPLAY"_s))
        return u"wayland"_s;
    return u"xcb"_s;
#else
    return QString();
#endif
}

QString displayOf(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const qsizetype at = arguments.indexOf(u"-display"_s);
    if (at > 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    return environment.value(u"DISPLAY"_s);
}

QString softwareByEnvironment(const QProcessEnvironment &environment)
{
    const auto value = [&](const QString &name) {
        return environment.value(name);
    };
    for (const QString &name : {u"LIBGL_ALWAYS_SOFTWARE"_s, u"LIBGL_ALWAYS_INDIRECT"_s}) {
        if (truthy(value(name)))
            return name + u'=' + value(name);
    }
    const QStringList softwareDrivers = {u"llvmpipe"_s, u"softpipe"_s, u"swr"_s, u"swrast"_s,
                                         u"kms_swrast"_s};
    for (const QString &name : {u"GALLIUM_DRIVER"_s, u"MESA_LOADER_DRIVER_OVERRIDE"_s}) {
        if (softwareDrivers.contains(value(name)))
            return name + u'=' + value(name);
    }
    for (const QString &name : {u"QT_QUICK_BACKEND"_s, u"QMLSCENE_DEVICE"_s, u"QT_OPENGL"_s}) {
        if (value(name) == u"software")
            return name + u'=' + value(name);
    }
    if (value(u"QT_XCB_GL_INTEGRATION"_s) == u"none")
        return u"QT_XCB_GL_INTEGRATION=none"_s;
    return QString();
}

// The drivers of the render nodes, read from sysfs: opening a node could wake a sleeping GPU.
QStringList gpuDrivers(const QString &root)
{
    QStringList drivers;
    const QDir drm(QDir(root).filePath(u"sys/class/drm"_s));
    const QStringList nodes =
            drm.entryList({u"renderD*"_s}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &node : nodes) {
        const QString driver =
                QFileInfo(QFileInfo(drm.filePath(node + u"/device/driver"_s)).symLinkTarget())
                        .fileName();
        drivers.append(driver.isEmpty() ? u"unknown"_s : driver);
    }
    // NVIDIA's own driver may run without its DRM module, and so without a render node.
    if (QFileInfo::exists(QDir(root).filePath(u"dev/nvidiactl"_s))
        && !drivers.contains(u"nvidia"_s))
        drivers.append(u"nvidia"_s);
    return drivers;
}

} // namespace

#ifdef CUILING_HAVE_XCB
namespace {

// Blocking: the X server answers when it gets the CPU, which on a busy machine can take long.
Facts::Display queryDisplay(const QByteArray &display)
{
    xcb_connection_t *connection =
            xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    Facts::Display answer = Facts::Display::NoAnswer;
    if (!xcb_connection_has_error(connection)) {
        const char *const names[] = {"DRI3", "DRI2", "NV-GLX"};
        xcb_query_extension_cookie_t cookies[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_query_extension(connection, std::strlen(names[i]), names[i]);
        bool direct = false;
        bool all = true;
        for (const xcb_query_extension_cookie_t &cookie : cookies) {
            xcb_query_extension_reply_t *reply =
                    xcb_query_extension_reply(connection, cookie, nullptr);
            direct = direct || (reply && reply->present);
            all = all && reply;
            free(reply);
        }
        answer = direct ? Facts::Display::Direct
                : all   ? Facts::Display::Indirect
                        : Facts::Display::NoAnswer;
    }
    xcb_disconnect(connection);
    return answer;
}

} // namespace

Facts::Display askDisplay(const QString &name, int deadlineMs)
{
    // On a thread of its own, so that a slow server holds the start for the deadline at most;
    // the thread ends by itself once the server has answered.
    std::packaged_task<Facts::Display()> task(
            [display = name.toLocal8Bit()] { return queryDisplay(display); });
    std::future<Facts::Display> answer = task.get_future();
    std::thread(std::move(task)).detach();
    if (answer.wait_for(std::chrono::milliseconds(deadlineMs)) != std::future_status::ready)
        return Facts::Display::NoAnswer;
    return answer.get();
}
#else
Facts::Display askDisplay(const QString &, int)
{
    return Facts::Display::NoAnswer;
}
#endif

namespace {

// The one warning Qt WebEngine's start-up causes when the software path has switched GL off:
// it makes its shared GL context regardless, which then fails as intended. It does so in the
// application object's constructor, after afterPlatform() below.
QtMessageHandler s_previousHandler = nullptr;

void quietGlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(u"Cannot create platform OpenGL context"_s))
        return;
    if (s_previousHandler)
        s_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

// Runs inside the application object's constructor, once the platform exists: the programs the
// client starts (a browser, a viewer for a download) get the environment as the user had it.
void afterPlatform()
{
    // Makes the platform settle its GL integration now, if nothing has yet.
    (void)QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv("QT_XCB_GL_INTEGRATION");
    // The warning is past once the event loop runs; a handler installed since (QtTest's) stays.
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                const QtMessageHandler current = qInstallMessageHandler(s_previousHandler);
                if (current != quietGlWarning)
                    qInstallMessageHandler(current);
            },
            Qt::QueuedConnection);
}

void apply(const Choice &choice, const Facts &facts)
{
    if (choice.path == Path::OpenGL) {
        // Forced over an environment that asked Qt Quick for software.
        if (qEnvironmentVariable("QT_QUICK_BACKEND") == u"software")
            qunsetenv("QT_QUICK_BACKEND");
        // The web engine shares GL contexts with the widgets; it must be said before the
        // application object.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Nothing on this path draws with GL, yet X's GL integration would still load the GL
    // driver (the software rasteriser) when the application object is made.
    if (facts.platform == u"xcb" && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        s_previousHandler = qInstallMessageHandler(quietGlWarning);
        qAddPreRoutine(afterPlatform);
    }
}

} // namespace

Choice choose(const Facts &facts)
{
    if (facts.requested == u"software")
        return {Path::Software, u"%1 要求"_s.arg(facts.requestedBy)};
    if (facts.requested == u"gl")
        return {Path::OpenGL, u"%1 要求"_s.arg(facts.requestedBy)};
    if (SoftwarePlatforms.contains(facts.platform))
        return {Path::Software, u"Qt 平台 %1 不用 GPU 绘制"_s.arg(facts.platform)};
    if (facts.platform == u"eglfs")
        return {Path::OpenGL, u"Qt 平台 eglfs 只能用 OpenGL 绘制"_s};
    if (!facts.softwareByEnvironment.isEmpty())
        return {Path::Software,
                u"环境变量 %1 使 OpenGL 只能以软件运行"_s.arg(facts.softwareByEnvironment)};
    if (!facts.gpuDrivers)
        return {Path::OpenGL, u"此系统不提供显卡信息，按 Qt 的默认"_s};
    QStringList capable = *facts.gpuDrivers;
    capable.removeIf([](const QString &driver) { return DriversWithout3D.contains(driver); });
    if (facts.gpuDrivers->isEmpty())
        return {Path::Software, u"没有可用的 GPU（/dev/dri 下没有渲染节点）"_s};
    if (capable.isEmpty())
        return {Path::Software, u"GPU 驱动 %1 没有 3D 加速"_s.arg(facts.gpuDrivers->join(u", "_s))};
    const QString gpu = u"有 GPU 驱动 %1"_s.arg(capable.join(u", "_s));
    switch (facts.display) {
    case Facts::Display::Indirect:
        return {Path::Software,
                u"X 服务器不让程序直接使用 GPU（没有 DRI3、DRI2，如 Xvfb、VNC 或网络上的显示）"_s};
    case Facts::Display::Direct:
        return {Path::OpenGL, gpu + u"，X 服务器支持直接渲染"_s};
    case Facts::Display::NoAnswer:
        return {Path::OpenGL, gpu + u"（X 服务器未及时回答）"_s};
    case Facts::Display::NotAsked:
        break;
    }
    return {Path::OpenGL, gpu};
}

std::optional<QString> takeOption(int &argc, char **argv)
{
    std::optional<QString> value;
    const QByteArray option = OptionName.toLatin1();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (option == argument && i + 1 < argc) {
            value = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (std::strncmp(argument, option.constData(), option.size()) == 0
            && argument[option.size()] == '=') {
            value = QString::fromLocal8Bit(argument + option.size() + 1);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return value;
}

Facts readFacts(const std::optional<QString> &option, const QStringList &arguments,
                const QProcessEnvironment &environment, const QString &root)
{
    Facts facts;
    QString requested;
    if (option) {
        requested = option->trimmed().toLower();
        facts.requestedBy = OptionName + u'=' + *option;
    } else if (environment.contains(VariableName)) {
        requested = environment.value(VariableName).trimmed().toLower();
        facts.requestedBy = VariableName + u'=' + environment.value(VariableName);
    }
    if (requested == u"software" || requested == u"gl")
        facts.requested = requested;
    else if (!facts.requestedBy.isEmpty() && requested != u"auto")
        facts.badRequest = facts.requestedBy;

    facts.platform = platformOf(arguments, environment);
    facts.softwareByEnvironment = softwareByEnvironment(environment);
#ifdef Q_OS_LINUX
    facts.gpuDrivers = gpuDrivers(root);
#else
    Q_UNUSED(root);
#endif
    return facts;
}

bool isRemoteDisplay(const QString &name)
{
    // host:display.screen; no host (or "unix") is this machine's own socket.
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    const QString host = name.left(colon);
    return host != u"unix" && !host.startsWith(u'/');
}

QString optionValue(Path path)
{
    return path == Path::Software ? u"software"_s : u"gl"_s;
}

Choice chooseAtStart(int &argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> option = takeOption(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Facts facts = readFacts(option, arguments, environment);
    // The X server is asked only where its answer can change the choice.
    if (facts.requested.isEmpty() && facts.platform == u"xcb"
        && facts.softwareByEnvironment.isEmpty() && facts.gpuDrivers
        && !facts.gpuDrivers->isEmpty()) {
        const QString display = displayOf(arguments, environment);
        facts.display = isRemoteDisplay(display) ? Facts::Display::Indirect : askDisplay(display);
    }
    const Choice choice = choose(facts);
    const double detectedMs = clock.nsecsElapsed() / 1e6;

    if (!facts.badRequest.isEmpty())
        qWarning("%s",
                 qUtf8Printable(
                         u"未知的渲染方式 %1（可取 software、gl 或 auto），改为自动选择。"_s.arg(
                                 facts.badRequest)));
    const Path other = choice.path == Path::Software ? Path::OpenGL : Path::Software;
    qInfo("%s",
          qUtf8Printable(
                  u"渲染方式：%1（%2）。原因：%3。检测用时 %4 ms。用 %5=%6 或 %7=%6 可改用%8。"_s
                          .arg(optionValue(choice.path),
                               choice.path == Path::Software ? u"Qt Quick 软件绘制"_s : u"OpenGL"_s,
                               choice.reason, QString::number(detectedMs, 'f', 1), OptionName,
                               optionValue(other), VariableName,
                               other == Path::Software ? u"软件绘制"_s : u" OpenGL"_s)));
    apply(choice, facts);
    return choice;
}

} // namespace renderer
