#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// How the pages reach the screen: Qt Quick's software scene graph, or OpenGL. Where OpenGL is
// only a software rasteriser (no GPU: virtual machines, remote desktops, basic drivers) it adds
// the emulation's cost to every view and makes the window wait for a GL context before it
// paints, so the client draws in software there and uses OpenGL where a GPU driver is present.
//
// `--renderer=software|gl|auto` on the command line, or CUILING_RENDERER with the same values,
// forces the choice; the command line wins.
namespace renderer {

enum class Path { Software, OpenGL };

// What the choice is made from. Every fact is cheap to learn: nothing here loads OpenGL.
struct Facts
{
    // "software", "gl", or empty for the automatic choice, and where it was asked for
    // ("--renderer" or "CUILING_RENDERER").
    QString requested;
    QString requestedBy;
    // A requested value that is none of the known ones (then the choice is automatic).
    QString badRequest;
    // The Qt platform plugin the program will run on: xcb, wayland, offscreen, ...
    QString platform;
    // What in the environment makes OpenGL a software rasteriser or asks Qt Quick to draw in
    // software ("LIBGL_ALWAYS_SOFTWARE=1", "QT_QUICK_BACKEND=software", ...); empty when nothing.
    QString softwareByEnvironment;
    // Kernel drivers of the GPUs that can render (/dev/dri/renderD*, and NVIDIA's own device);
    // nullopt where the system does not tell (not Linux).
    std::optional<QStringList> gpuDrivers;
    // Whether the X server lets the program render on the GPU itself (DRI3, DRI2 or NVIDIA's GLX)
    // or draws GL for it in software (Xvfb, VNC, a display over the network). Asked only on xcb
    // when a GPU was found.
    enum class Display { NotAsked, Direct, Indirect, NoAnswer };
    Display display = Display::NotAsked;
};

struct Choice
{
    Path path = Path::OpenGL;
    // Why, in a few words for the log.
    QString reason;
};

// The decision itself, from the facts alone.
Choice choose(const Facts &facts);

// Takes --renderer=VALUE (or --renderer VALUE) out of the arguments; nullopt when not given.
std::optional<QString> takeOption(int &argc, char **argv);

// Everything but the X server's answer: from the option's value, the other arguments (-platform,
// -display), the environment and the file system under root (sys/class/drm and dev there).
Facts readFacts(const std::optional<QString> &option, const QStringList &arguments,
                const QProcessEnvironment &environment, const QString &root = QStringLiteral("/"));

// Asks the X server of this display (empty: DISPLAY) whether it offers DRI3, DRI2 or NVIDIA's
// GLX; NoAnswer when it cannot be reached or does not answer within the deadline (the start
// waits 20 ms at most).
Facts::Display askDisplay(const QString &name, int deadlineMs = 20);

// Whether a display of this name is reached over the network (ssh -X, a remote X server): GL is
// then drawn by that server, never on the program's GPU.
bool isRemoteDisplay(const QString &name);

// The value of --renderer / CUILING_RENDERER that forces this path.
QString optionValue(Path path);

// For main(), before the application object exists: learns the facts, chooses, logs the choice
// in one line and sets Qt up for it. Takes --renderer out of the arguments.
Choice chooseAtStart(int &argc, char **argv);

} // namespace renderer
