/*
 * Sets QT_IM_MODULE on X11 when the user has set neither it nor QT_IM_MODULES, from the first
 * source that names fcitx or ibus: XMODIFIERS, then GTK_IM_MODULE, then the services on the
 * session bus. chooseAtStart() gathers the facts and acts on the result, while choose() decides
 * from them alone, touching no environment, disk or bus. Both rely on the short names that named()
 * returns, which are also the keys in pluginFiles(), so another input method must be added to both
 * and to askTheBus().
 */
#include "startup/inputmethod.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

using namespace Qt::StringLiterals;

namespace inputmethod {

namespace {

// The input method a desktop variable names: "@im=fcitx" or "fcitx" (fcitx5 answers to fcitx's
// names), "ibus".
QString named(QString value)
{
    value = value.trimmed().toLower();
    if (value.startsWith(u"@im="_s))
        value = value.mid(4);
    if (value == u"fcitx"_s || value == u"fcitx5"_s)
        return u"fcitx"_s;
    if (value == u"ibus"_s)
        return u"ibus"_s;
    // An unknown value counts as no answer: "@im=none" gives an empty string, and the caller goes
    // on to its next source.
    return QString();
}

// The plugins' files as Debian installs them: fcitx5-frontend-qt6's, and Qt's own for ibus.
const QList<std::pair<QString, QString>> &pluginFiles()
{
    static const QList<std::pair<QString, QString>> files{
            {u"fcitx"_s, u"libfcitx5platforminputcontextplugin.so"_s},
            {u"ibus"_s, u"libibusplatforminputcontextplugin.so"_s}};
    return files;
}

QStringList installedPlugins()
{
    // Skipping empty parts matters: an empty folder would turn the path below into one at the file
    // system's root.
    QStringList folders =
            qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    QStringList installed;
    for (const auto &[module, file] : pluginFiles()) {
        for (const QString &folder : std::as_const(folders)) {
            if (QFileInfo::exists(folder + u"/platforminputcontexts/"_s + file)) {
                installed.append(module);
                // One hit is enough; going on would list the module again for each further folder
                // that has it.
                break;
            }
        }
    }
    return installed;
}

bool onX11()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // An explicit platform settles it by its first entry: "xcb;wayland" counts as X11,
    // "wayland;xcb" does not.
    if (!platform.isEmpty())
        return platform.startsWith(u"xcb"_s);
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || qEnvironmentVariable("XDG_SESSION_TYPE") == u"x11"_s;
}

// Asked of the session bus without starting anything: both names can be activated, and a call
// to either would start the input method.
void askTheBus(Facts &facts)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString name = u"cuiling-input-method"_s;
    {
        // A named connection of its own, apart from the shared sessionBus(); the inner block drops
        // this handle before the name is disconnected.
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) {
            const QDBusConnectionInterface *daemon = bus.interface();
            facts.fcitx5Running = daemon->isServiceRegistered(u"org.fcitx.Fcitx5"_s);
            facts.ibusRunning = daemon->isServiceRegistered(u"org.freedesktop.IBus"_s);
        }
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace

Choice choose(const Facts &facts)
{
    if (!facts.qtModule.isEmpty() || !facts.qtModules.isEmpty() || !facts.x11)
        return {};
    QString wanted = named(facts.xModifiers);
    if (wanted.isEmpty())
        wanted = named(facts.gtkModule);
    // With both running, fcitx wins.
    if (wanted.isEmpty())
        wanted = facts.fcitx5Running ? u"fcitx"_s : facts.ibusRunning ? u"ibus"_s : QString();
    if (wanted.isEmpty())
        return {};
    if (!facts.installed.contains(wanted)) {
        const QString package = wanted == u"fcitx"_s ? u"fcitx5-frontend-qt6"_s : u"libqt6gui6"_s;
        // The module stays empty here, so QT_IM_MODULE is left unset and only the warning appears.
        return {QString(), u"%1 is the input method here, but Qt 6 has no plugin for it: Chinese "
                           u"input needs the package %2."_s.arg(wanted, package)};
    }
    return {wanted, QString()};
}

void chooseAtStart()
{
    Facts facts;
    facts.qtModule = qEnvironmentVariable("QT_IM_MODULE");
    facts.qtModules = qEnvironmentVariable("QT_IM_MODULES");
    facts.x11 = onX11();
    if (!facts.qtModule.isEmpty() || !facts.qtModules.isEmpty() || !facts.x11)
        return;
    facts.xModifiers = qEnvironmentVariable("XMODIFIERS");
    facts.gtkModule = qEnvironmentVariable("GTK_IM_MODULE");
    // Tests the parsed names, so a variable holding an unknown value still leads to the bus.
    if (named(facts.xModifiers).isEmpty() && named(facts.gtkModule).isEmpty())
        askTheBus(facts);
    facts.installed = installedPlugins();
    const Choice choice = choose(facts);
    if (!choice.problem.isEmpty())
        qWarning("%s", qUtf8Printable(choice.problem));
    if (!choice.module.isEmpty())
        qputenv("QT_IM_MODULE", choice.module.toUtf8());
}

} // namespace inputmethod
