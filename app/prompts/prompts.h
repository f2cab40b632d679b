#pragma once

#include <QString>
#include <QStringList>

#include <QUrl>

#include <functional>

class QPrinter;
class QWidget;

// Every question the program asks a person, in one place: the real dialogs by default, a test's
// own answers in tests. Each takes the window it belongs to.
struct Prompts
{
    // Where and how to print; false cancels.
    std::function<bool(QWidget *parent, QPrinter *printer)> print;
    // A user name and password for a sign-in challenge; false cancels. What is typed is handed
    // on, never kept.
    std::function<bool(QWidget *parent, const QString &prompt, QString *user, QString *password)>
            signIn;
    // Where to save a download, starting from the suggested path; empty cancels. It must ask
    // before an existing file is replaced.
    std::function<QString(QWidget *parent, const QString &suggestedPath)> saveAs;
    // A page's alert, confirm and prompt.
    std::function<void(QWidget *parent, const QString &message)> alert;
    std::function<bool(QWidget *parent, const QString &message)> confirm;
    // True with *result set when the user answers, false when the prompt is cancelled.
    std::function<bool(QWidget *parent, const QString &message, const QString &defaultText,
                       QString *result)>
            prompt;
    // A page holds input and asks before it is left; true leaves it.
    std::function<bool(QWidget *parent)> leavePage;
    // A reload of a page that is the answer to a form would send the form again; true sends it.
    std::function<bool(QWidget *parent)> resendForm;
    // Files to upload; none when cancelled.
    std::function<QStringList(QWidget *parent, bool multiple, const QStringList &mimeTypes)>
            chooseFiles;
    // An error message. Wait::No returns at once, so a handler that failed is not re-entered;
    // Wait::Yes returns once the user has read it (when the program is about to end).
    enum class Wait { No, Yes };
    std::function<void(QWidget *parent, const QString &message, Wait wait)> error;
    // A site asks for a feature (the question names both); true allows it. parent is the page's
    // browser: the standard dialog goes with it.
    std::function<bool(QWidget *parent, const QString &question)> permission;
    // The last run ended abnormally: whether to open its pageCount pages again. duringRestore:
    // it ended while it restored them (then not restoring is the default).
    std::function<bool(QWidget *parent, int pageCount, bool duringRestore)> restorePages;
    // A page of site has a link to address, which would start another program; true lets it.
    // parent is the page's browser.
    std::function<bool(QWidget *parent, const QUrl &address, const QUrl &site)> openExternal;

    // The program's own dialogs, in Chinese.
    static Prompts standard();

    // Calls f with each question's member pointer, so what holds for every question (leaving
    // fullscreen first, a test's scripted answers) is written once.
    template<typename F>
    static void forEach(F &&f)
    {
        f(&Prompts::print);
        f(&Prompts::signIn);
        f(&Prompts::saveAs);
        f(&Prompts::alert);
        f(&Prompts::confirm);
        f(&Prompts::prompt);
        f(&Prompts::leavePage);
        f(&Prompts::resendForm);
        f(&Prompts::chooseFiles);
        f(&Prompts::error);
        f(&Prompts::permission);
        f(&Prompts::restorePages);
        f(&Prompts::openExternal);
    }

    // The same prompts, each running before() first.
    Prompts withBefore(const std::function<void()> &before) const;
};

// A question added to Prompts must be added to forEach too.
static_assert(sizeof(Prompts) == 13 * sizeof(std::function<void()>));
