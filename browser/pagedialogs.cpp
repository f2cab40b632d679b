/*
 * Answers a page's dialogs with Qt's modal boxes, kept as one shared table of functions. It is
 * handed out by reference, so an entry assigned by a caller is the one used from then on.
 */
#include "pagedialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace browser {

namespace {

QString title()
{
    return QCoreApplication::translate("browser", "来自网页的消息");
}

} // namespace

PageDialogs &pageDialogs()
{
    static PageDialogs dialogs{
        [](QWidget *parent, const QString &message) {
            QMessageBox::information(parent, title(), message);
        },
        [](QWidget *parent, const QString &message) {
            return QMessageBox::question(parent, title(), message,
                                         QMessageBox::Ok | QMessageBox::Cancel)
                    == QMessageBox::Ok;
        },
        [](QWidget *parent, const QString &message, const QString &defaultText, QString *result) {
            // getText() gives an empty text on cancel too, so *result is overwritten either way;
            // only the returned flag tells a cancelled prompt from an empty answer.
            bool ok = false;
            *result = QInputDialog::getText(parent, title(), message, QLineEdit::Normal,
                                            defaultText, &ok);
            return ok;
        },
        [](QWidget *parent, bool multiple, const QStringList &) {
            const QString caption = QCoreApplication::translate("browser", "选择要上传的文件");
            if (multiple)
                return QFileDialog::getOpenFileNames(parent, caption);
            const QString file = QFileDialog::getOpenFileName(parent, caption);
            // A cancelled box gives an empty name, which must not become a list holding one empty
            // path.
            return file.isEmpty() ? QStringList() : QStringList{file};
        },
    };
    return dialogs;
}

} // namespace browser
