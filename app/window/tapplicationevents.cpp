/*
 * Filters events on the application object and hands them to the handler; without one, they pass
 * on.
 */
#include "window/tapplicationevents.h"

#include <QCoreApplication>

TApplicationEvents::TApplicationEvents(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents()
{
    // The instance is null once the application object is gone.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject *receiver, QEvent *event)
{
    return m_onMessage && m_onMessage(receiver, event);
}
