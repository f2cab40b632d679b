#pragma once

#include <QString>
#include <QStringList>

// Which input method Qt talks to, settled before the application object. Chinese is typed
// through an input method (fcitx5, ibus), but on X11 Qt loads one only when QT_IM_MODULE (Qt 6.8
// and later: QT_IM_MODULES too) names it; some desktops set only GTK's variables. Where the user
// named none, the one that runs is chosen; what the user set is never overridden.
namespace inputmethod {

// What the choice is made from.
struct Facts
{
    // QT_IM_MODULE, QT_IM_MODULES: set by the user or the desktop.
    QString qtModule;
    QString qtModules;
    // XMODIFIERS ("@im=fcitx"), GTK_IM_MODULE ("fcitx"): what the desktop set for others.
    QString xModifiers;
    QString gtkModule;
    // Whether Qt will run on X11: on Wayland, Qt uses the compositor's text input by itself.
    bool x11 = true;
    // On the session bus: org.fcitx.Fcitx5, org.freedesktop.IBus.
    bool fcitx5Running = false;
    bool ibusRunning = false;
    // Qt's input-method plugins that are installed: "fcitx", "ibus".
    QStringList installed;
};

struct Choice
{
    // The plugin to set QT_IM_MODULE to; empty to leave Qt's own choice.
    QString module;
    // Why an input method that runs cannot be used (its Qt plugin is missing), for the user.
    QString problem;
};

Choice choose(const Facts &facts);

// Learns the facts (the session bus only where the variables say nothing) and sets QT_IM_MODULE
// as choose() says; a problem goes to standard error.
void chooseAtStart();

} // namespace inputmethod
