#pragma once

#include "prompts/prompts.h"

#include <QObject>
#include <QString>

// The one place errors are shown to the user. Handlers catch at their own boundary and call
// report(); the program carries on.
class ErrorReporter : public QObject
{
    Q_OBJECT

public:
    using Prompt = decltype(Prompts::error);

    static ErrorReporter *instance();

    // Shows the message over the active window. Wait::No returns at once (no nested event loop);
    // Wait::Yes returns once the user has read it.
    void report(const QString &message, Prompts::Wait wait = Prompts::Wait::No);

    // How reports are shown: the standard error box unless a main window put its own prompts
    // here (it puts the one it found back when it goes).
    Prompt prompt() const { return m_prompt; }
    void setPrompt(Prompt prompt) { m_prompt = std::move(prompt); }

    // Shows reports with a prompt while it lives; the prompt before it is back afterwards.
    class PromptScope
    {
    public:
        explicit PromptScope(Prompt prompt)
            : m_previous(instance()->prompt())
        {
            instance()->setPrompt(std::move(prompt));
        }
        ~PromptScope() { instance()->setPrompt(m_previous); }
        PromptScope(const PromptScope &) = delete;
        PromptScope &operator=(const PromptScope &) = delete;

    private:
        Prompt m_previous;
    };

signals:
    void reported(const QString &message);

private:
    explicit ErrorReporter(QObject *parent);

    Prompt m_prompt;
};

// Runs a handler body, turning what it throws into a report.
template<typename Body>
void reportErrors(Body &&body, Prompts::Wait wait = Prompts::Wait::No)
{
    try {
        body();
    } catch (const std::exception &e) {
        ErrorReporter::instance()->report(QString::fromStdString(e.what()), wait);
    }
}
