#include "errorreporter.h"

#include <QApplication>
#include <QMessageBox>

ErrorReporter *ErrorReporter::instance()
{
    static auto *reporter = new ErrorReporter(qApp);
    return reporter;
}

void ErrorReporter::report(const QString &message)
{
    emit reported(message);
    if (!m_showsMessageBoxes)
        return;
    auto *box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                message, QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // open() returns at once: a nested loop here could re-enter the handler that failed.
    box->open();
}
