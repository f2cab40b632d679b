#include "browseraccessibility.h"

#include <QtGlobal>

#include <utility>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QVariantMap>
#endif

using namespace Qt::StringLiterals;

namespace browser {

bool assistiveTechnologyActive()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    QDBusConnection session = QDBusConnection::sessionBus();
    // Not there means nobody listens; asking for it would start it.
    const QString service = u"org.a11y.Bus"_s;
    if (!session.isConnected() || !session.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
            service, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    call << u"org.a11y.Status"_s;
    // A bus that does not answer soon stands for no screen reader; the window must not wait.
    const QDBusMessage reply = session.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariantMap status = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    return status.value(u"IsEnabled"_s).toBool() || status.value(u"ScreenReaderEnabled"_s).toBool();
#else
    return true;
#endif
}

void enableContentAccessibility()
{
#ifdef Q_OS_LINUX
    static bool decided = false;
    if (std::exchange(decided, true))
        return;
    // Qt WebEngine keeps page content from assistive technology on Linux unless told by this
    // variable; told, it follows Qt's own accessibility switch. Building the content's tree costs
    // every page time, so it is told only when a screen reader is there: Qt's switch alone is not
    // that, as some Qt versions turn it on for any program that finds the bus address (on the X
    // root window, in AT_SPI_BUS_ADDRESS). A window system without an accessibility bus
    // (offscreen, minimal) has no screen reader to ask about.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen"_L1 || platform == "minimal"_L1)
        return;
    if (assistiveTechnologyActive())
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
#endif
}

} // namespace browser
