#include "prompts/prompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("prompts", text);
}

constexpr int MaxAddressShown = 200;
constexpr int ExternalYesAfterMs = 1000;

QString pageMessageTitle()
{
    return tr("来自网页的消息");
}

// Every text of a question is shown as it is: much of it comes from a page (its alert, a sign-in
// realm, a site's name), and as rich text it could dress up as the system or carry a link that
// the box would open with the desktop's opener, past the external-program question.
QMessageBox *messageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                        QMessageBox::StandardButtons buttons, QWidget *parent)
{
    auto *box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

QLabel *textLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Shows a box made by messageBox() until it is answered; a box that went with its parent
// meanwhile counts as cancelled.
QMessageBox::StandardButton execBox(QMessageBox *made)
{
    const QPointer<QMessageBox> box(made);
    const int answer = box->exec();
    if (!box)
        return QMessageBox::Cancel;
    delete box;
    return QMessageBox::StandardButton(answer);
}

// A page's prompt(): its message and a field with its default text.
bool askText(QWidget *parent, const QString &message, const QString &defaultText,
             QString *result)
{
    const QPointer dialog = new QDialog(parent);
    dialog->setWindowTitle(pageMessageTitle());
    auto *layout = new QVBoxLayout(dialog);
    QLabel *label = textLabel(message, dialog);
    layout->addWidget(label);
    auto *field = new QLineEdit(defaultText, dialog);
    // A screen reader names the field by the page's message.
    label->setBuddy(field);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return false;
    if (accepted)
        *result = field->text();
    delete dialog;
    return accepted;
}

bool askCredentials(QWidget *parent, const QString &prompt, QString *user, QString *password)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("需要登录"));
    auto *layout = new QFormLayout(&dialog);
    layout->addRow(textLabel(prompt, &dialog));
    auto *userEdit = new QLineEdit(*user, &dialog);
    layout->addRow(tr("用户名："), userEdit);
    auto *passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addRow(tr("密码："), passwordEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = userEdit->text();
    *password = passwordEdit->text();
    return true;
}

// A question with two answers, on the heap and watched: its parent (a page, the window) may go
// while it asks and take it along, which counts as no. Esc answers no.
struct Question
{
    QString title;
    QString text;
    QString yes;
    QString no;
    bool yesByDefault = false;
    QString objectName = {};
    // For a step out of the program: yes can be chosen only after this long, so keys typed for
    // the page before the question showed do not answer it.
    int yesAfterMs = 0;
};

bool ask(QWidget *parent, const Question &question)
{
    QPointer box = messageBox(QMessageBox::Question, question.title, question.text,
                              QMessageBox::NoButton, parent);
    box->setObjectName(question.objectName);
    QPushButton *yes = box->addButton(question.yes, QMessageBox::AcceptRole);
    QPushButton *no = box->addButton(question.no, QMessageBox::RejectRole);
    box->setDefaultButton(question.yesByDefault ? yes : no);
    box->setEscapeButton(no);
    if (question.yesAfterMs > 0) {
        yes->setEnabled(false);
        QTimer::singleShot(question.yesAfterMs, yes, [yes] { yes->setEnabled(true); });
    }
    box->exec();
    if (!box)
        return false;
    const bool answeredYes = box->clickedButton() == yes;
    delete box;
    return answeredYes;
}

bool askLeavePage(QWidget *parent)
{
    // What is typed is worth more than a keystroke: Enter and Esc keep the page.
    return ask(parent,
               {pageMessageTitle(), tr("要离开此网页吗？\n您在此网页上填写的内容可能不会保存。"),
                tr("离开"), tr("留下")});
}

bool askResendForm(QWidget *parent)
{
    // Sent twice, an exam's answers may count as a second attempt: Enter and Esc send nothing.
    return ask(parent,
               {pageMessageTitle(),
                tr("此网页是提交表单后的结果，重新加载会再次提交表单。要再次提交吗？"),
                tr("再次提交"), tr("取消"), false, QStringLiteral("resendFormQuestion")});
}

bool askPermission(QWidget *parent, const QString &question)
{
    return ask(parent,
               {tr("权限请求"), question, tr("允许"), tr("拒绝"), false,
                QStringLiteral("permissionQuestion")});
}

// The error boxes that are showing, by message: the same error again does not stack a box.
QList<QMessageBox *> &openErrorBoxes()
{
    static QList<QMessageBox *> boxes;
    return boxes;
}

void showError(QWidget *parent, const QString &message, Prompts::Wait wait)
{
    for (QMessageBox *open : std::as_const(openErrorBoxes())) {
        if (open->text() == message) {
            open->raise();
            open->activateWindow();
            // Already showing, but the program is about to end: it is read first all the same.
            if (wait == Prompts::Wait::Yes) {
                QEventLoop loop;
                QObject::connect(open, &QObject::destroyed, &loop, &QEventLoop::quit);
                loop.exec();
            }
            return;
        }
    }
    QMessageBox *box = messageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                  message, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    openErrorBoxes().append(box);
    QObject::connect(box, &QObject::destroyed, [box] { openErrorBoxes().removeOne(box); });
    if (wait == Prompts::Wait::Yes) {
        box->exec();
        return;
    }
    // Application-modal, yet shown without a nested event loop: one could re-enter the handler
    // that failed.
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

bool askRestorePages(QWidget *parent, int pageCount, bool duringRestore)
{
    // A restore that ended the program may do so again: the safe answer is the default then.
    const QString text = duringRestore
            ? tr("上次程序在恢复网页时意外退出，可能是其中某个网页导致的。"
                 "要再次恢复当时打开的 %1 个网页吗？")
                      .arg(pageCount)
            : tr("上次程序没有正常退出。要恢复当时打开的 %1 个网页吗？").arg(pageCount);
    return ask(parent, {tr("恢复网页"), text, tr("恢复"), tr("不恢复"), !duringRestore});
}

bool askOpenExternal(QWidget *parent, const QUrl &address, const QUrl &site)
{
    // Another program is a step out of the program: a stray Enter does not take it, and the
    // user sees where it leads and who asks.
    QString shown = address.toDisplayString();
    if (shown.size() > MaxAddressShown)
        shown = shown.left(MaxAddressShown) + u'…';
    const QString text = tr("此网页想要用外部程序打开 %1 链接。要打开吗？").arg(address.scheme())
            + u"\n\n"_s + tr("链接：%1").arg(shown) + u'\n'
            + tr("网站：%1").arg(site.adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                                             | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                     .toDisplayString());
    return ask(parent,
               {tr("打开外部程序"), text, tr("打开"), tr("取消"), false,
                QStringLiteral("externalProgramQuestion"), ExternalYesAfterMs});
}

} // namespace

Prompts Prompts::standard()
{
    Prompts prompts;
    prompts.print = [](QWidget *parent, QPrinter *printer) {
        QPrintDialog dialog(printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    prompts.signIn = askCredentials;
    prompts.saveAs = [](QWidget *parent, const QString &suggested) {
        QDir().mkpath(QFileInfo(suggested).absolutePath());
        return QFileDialog::getSaveFileName(parent, tr("保存文件"), suggested);
    };
    prompts.alert = [](QWidget *parent, const QString &message) {
        execBox(messageBox(QMessageBox::Information, pageMessageTitle(), message,
                           QMessageBox::Ok, parent));
    };
    prompts.confirm = [](QWidget *parent, const QString &message) {
        return execBox(messageBox(QMessageBox::Question, pageMessageTitle(), message,
                                  QMessageBox::Ok | QMessageBox::Cancel, parent))
                == QMessageBox::Ok;
    };
    prompts.prompt = askText;
    prompts.leavePage = askLeavePage;
    prompts.resendForm = askResendForm;
    prompts.chooseFiles = [](QWidget *parent, bool multiple, const QStringList &) {
        const QString caption = tr("选择要上传的文件");
        if (multiple)
            return QFileDialog::getOpenFileNames(parent, caption);
        const QString file = QFileDialog::getOpenFileName(parent, caption);
        return file.isEmpty() ? QStringList() : QStringList{file};
    };
    prompts.error = showError;
    prompts.permission = askPermission;
    prompts.restorePages = askRestorePages;
    prompts.openExternal = askOpenExternal;
    return prompts;
}

Prompts Prompts::withBefore(const std::function<void()> &before) const
{
    Prompts prompts = *this;
    forEach([&](auto member) {
        auto &question = prompts.*member;
        if (!question)
            return;
        question = [question, before](auto &&...args) {
            before();
            return question(std::forward<decltype(args)>(args)...);
        };
    });
    return prompts;
}
