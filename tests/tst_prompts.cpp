// What a page hands the program's questions (its alert, confirm and prompt, a sign-in realm, a
// site's name in a permission question) is shown as the text it is: no markup that dresses up as
// the system, no link the box would open with the desktop's opener past the external-program
// question.
#include "prompts/prompts.h"
#include "testsupport.h"

#include <QDialog>
#include <QLabel>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A page's text that, as rich text, shows a link and big red letters.
const QString dressedUp = u"<a href=\"cuilingtest://paper/9\">继续作答</a>"
                          u"<h1 style=\"color:red\">系统错误</h1>"_s;

} // namespace

class TestPrompts : public QObject
{
    Q_OBJECT

private slots:
    void pageTextIsShownAsItIs_data();
    void pageTextIsShownAsItIs();
};

void TestPrompts::pageTextIsShownAsItIs_data()
{
    QTest::addColumn<QString>("question");
    for (const char *question : {"alert", "confirm", "prompt", "sign-in", "permission", "error",
                                 "external program's address"})
        QTest::newRow(question) << QString::fromLatin1(question);
}

void TestPrompts::pageTextIsShownAsItIs()
{
    QFETCH(QString, question);

    QList<QLabel *> labels;
    QStringList formats;
    const testsupport::AnswerWhenShown reader(u"the question"_s, [&](QWidget *widget) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (!dialog)
            return false;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (!label->text().contains(u"继续作答"_s))
                continue;
            labels.append(label);
            // Rich text, also where Qt guesses it (the default): a label of a message box
            // opens its links with the desktop's opener.
            formats.append(label->textFormat() == Qt::PlainText ? u"plain"_s : u"rich"_s);
        }
        dialog->reject();
        return true;
    });

    const Prompts prompts = Prompts::standard();
    QString text;
    QString password;
    if (question == u"alert"_s)
        prompts.alert(nullptr, dressedUp);
    else if (question == u"confirm"_s)
        QVERIFY(!prompts.confirm(nullptr, dressedUp));
    else if (question == u"prompt"_s)
        QVERIFY(!prompts.prompt(nullptr, dressedUp, QString(), &text));
    else if (question == u"sign-in"_s)
        QVERIFY(!prompts.signIn(nullptr, dressedUp, &text, &password));
    else if (question == u"permission"_s)
        QVERIFY(!prompts.permission(nullptr, dressedUp));
    else if (question == u"error"_s)
        prompts.error(nullptr, dressedUp, Prompts::Wait::Yes);
    else
        QVERIFY(!prompts.openExternal(nullptr, QUrl(u"cuilingtest://x/"_s + dressedUp),
                                      QUrl(u"http://127.0.0.1/"_s)));

    QVERIFY2(!labels.isEmpty(), "the text was not shown");
    QCOMPARE(formats, QStringList(labels.size(), u"plain"_s));
}

CUILING_TEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
