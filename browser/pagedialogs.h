#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace browser {

// How the dialogs a page asks for (alert, confirm, prompt, leaving a page with unsaved input,
// choosing files to upload) reach the user. Headless runs and tests answer them here.
struct PageDialogs
{
    std::function<void(QWidget *parent, const QString &message)> alert;
    std::function<bool(QWidget *parent, const QString &message)> confirm;
    // True with *result set when the user answers, false when the prompt is cancelled.
    std::function<bool(QWidget *parent, const QString &message, const QString &defaultText,
                       QString *result)>
            prompt;
    // The files chosen, none when the user cancels.
    std::function<QStringList(QWidget *parent, bool multiple, const QStringList &mimeTypes)>
            chooseFiles;
};

PageDialogs &pageDialogs();

} // namespace browser
