#include "startup/accessibility.h"

#include "pages/tabstripaccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// A top-level window made of a plain widget: to Qt only a client area (a "filler" on the bus),
// to a screen reader it is the window it can switch to, named by its title.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {}

    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (QAccessibleInterface *own = pagesAccessibleFor(object))
        return own;
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // Reached only by classes Qt has no interface of its own for.
    if (className == "QWidget"_L1 && widget->isWindow() && widget->windowType() == Qt::Window)
        return new WindowAccessible(widget);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(accessibleFor);
}
