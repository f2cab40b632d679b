#pragma once

#include <QObject>
#include <QString>

// The one place errors are shown to the user. Handlers catch at their own boundary and call
// report(); the program carries on.
class ErrorReporter : public QObject
{
    Q_OBJECT

public:
    static ErrorReporter *instance();

    // Shows the message in a message box over the active window, without a nested event loop.
    void report(const QString &message);

    // Headless runs and tests turn the boxes off and listen to reported() instead.
    void setShowsMessageBoxes(bool shows) { m_showsMessageBoxes = shows; }

signals:
    void reported(const QString &message);

private:
    using QObject::QObject;

    bool m_showsMessageBoxes = true;
};

// Runs a handler body, turning what it throws into a report.
template<typename Body>
void reportErrors(Body &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        ErrorReporter::instance()->report(QString::fromStdString(e.what()));
    }
}
