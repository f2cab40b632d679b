/*
 * Tells listeners of reported() about an error, then shows it through the replaceable prompt.
 */
#include "prompts/errorreporter.h"

#include <QApplication>

ErrorReporter::ErrorReporter(QObject *parent)
    : QObject(parent)
    , m_prompt(Prompts::standard().error)
{}

ErrorReporter *ErrorReporter::instance()
{
    // The first call needs qApp, which becomes the owner.
    static auto *reporter = new ErrorReporter(qApp);
    return reporter;
}

void ErrorReporter::report(const QString &message, Prompts::Wait wait)
{
    emit reported(message);
    if (m_prompt)
        m_prompt(QApplication::activeWindow(), message, wait);
}
