/*
 * Builds a modal sign-in form, runs it, and copies the entries into the caller's strings only when
 * it is accepted; after a cancel both strings are as before.
 */
#include "credentialsdialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

bool askCredentials(QWidget *parent, const QString &prompt, QString *user, QString *password)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("credentials", "需要登录"));
    auto *layout = new QFormLayout(&dialog);
    auto *message = new QLabel(prompt, &dialog);
    message->setWordWrap(true);
    layout->addRow(message);
    // The caller's user name is the preset, so user must point to a string even on the first
    // request.
    auto *userEdit = new QLineEdit(*user, &dialog);
    layout->addRow(QCoreApplication::translate("credentials", "用户名："), userEdit);
    auto *passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addRow(QCoreApplication::translate("credentials", "密码："), passwordEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);

    // The edits are destroyed with the dialog on return, so their text is copied out before that.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = userEdit->text();
    *password = passwordEdit->text();
    return true;
}
