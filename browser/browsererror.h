#pragma once

#include <QString>

#include <stdexcept>

// What the browser control throws when it refuses an operation. Callers catch it at their own
// handler boundary and pass message() to the application-wide reporter.
class BrowserError : public std::runtime_error
{
public:
    explicit BrowserError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    QString message() const { return m_message; }

private:
    QString m_message;
};
