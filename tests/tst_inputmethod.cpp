// Chinese is typed through an input method: the text being composed (pinyin, a candidate not yet
// chosen) is shown in the field, and only the text chosen is the student's. The record of the
// answers holds what was chosen at every point of a composition, and after a crash only that
// comes back, into the field and into the site's own state, even where the engine's own form
// state was written during the composition.
#include "demoserver.h"
#include "recovery/recordfile.h"
#include "recovery/sessionrecovery.h"
#include "startup/inputmethod.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using testsupport::evaluate;

namespace {

std::optional<RecoveryRecord> record()
{
    QFile file(recordfile::path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return RecoveryRecord::fromBytes(file.readAll());
}

// The text of the answer the record holds for the field (the only one typed into), markup aside.
QString recordedText()
{
    const std::optional<RecoveryRecord> read = record();
    if (!read || read->pages.isEmpty() || read->pages.first().answers.isEmpty())
        return QString();
    QString value = read->pages.first().answers.first().value;
    return value.remove(QRegularExpression(u"<[^>]*>"_s));
}

// Whether the engine's own state of the page, as the record holds it, has this text in it.
bool engineStateHolds(const QString &text)
{
    const std::optional<RecoveryRecord> read = record();
    if (!read || read->pages.isEmpty())
        return false;
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return read->pages.first().state.contains(utf16);
}

} // namespace

class TestInputMethod : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onlyChosenTextIsKeptAndComesBack_data();
    void onlyChosenTextIsKeptAndComesBack();
    void inputMethodChosenWhereNoneIsNamed_data();
    void inputMethodChosenWhereNoneIsNamed();
    void programDialogsTakeChinese_data();
    void programDialogsTakeChinese();

private:
    QString panel0() const
    {
        return m_form->findChild<TStatusBar *>(u"studystatus"_s)->panelText(0);
    }

    DemoServer m_server;
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    int m_asked = 0;
};

void TestInputMethod::initTestCase()
{
    QVERIFY(m_server.listen());
    QVERIFY(testsupport::serveWebPages(m_server));
    m_server.setPage(u"start.html"_s, testsupport::page(u"起始页"_s));
}

void TestInputMethod::init()
{
    m_asked = 0;
    m_answers = testsupport::headlessPrompts();
    m_answers.restorePages = [this](QWidget *, int, bool) {
        ++m_asked;
        return true;
    };
    recordfile::remove();
}

void TestInputMethod::cleanup()
{
    m_form.reset();
}

void TestInputMethod::onlyChosenTextIsKeptAndComesBack_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("ready");
    // The field, as a script.
    QTest::addColumn<QString>("field");
    // What the input method does, in turn: "compose:<preedit>", "commit:<text>", "cancel".
    QTest::addColumn<QStringList>("steps");
    // What the record must hold after each step: only text that was chosen.
    QTest::addColumn<QStringList>("kept");
    // The site's own state of the field after the restore, as a script ("" when it is the field).
    QTest::addColumn<QString>("state");

    const QString plainReady = u"!!document.getElementById('late')"_s;
    const QString essay = u"document.getElementById('essay')"_s;
    QTest::newRow("commit in one go")
            << u"plain.html"_s << plainReady << essay
            << QStringList{u"compose:n"_s, u"compose:ni"_s, u"compose:ni hao"_s,
                           u"commit:你好"_s}
            << QStringList{QString(), QString(), QString(), u"你好"_s} << QString();
    QTest::newRow("several commits")
            << u"plain.html"_s << plainReady << essay
            << QStringList{u"compose:ni hao"_s, u"commit:你好"_s, u"compose:shi jie"_s,
                           u"commit:世界"_s}
            << QStringList{QString(), u"你好"_s, u"你好"_s, u"你好世界"_s} << QString();
    QTest::newRow("composition open at the crash")
            << u"plain.html"_s << plainReady << essay
            << QStringList{u"compose:ni hao"_s, u"commit:你好"_s, u"compose:wo men"_s,
                           u"compose:我们"_s}
            << QStringList{QString(), u"你好"_s, u"你好"_s, u"你好"_s} << QString();
    QTest::newRow("composition cancelled")
            << u"plain.html"_s << plainReady << essay
            << QStringList{u"commit:你好"_s, u"compose:wo"_s, u"cancel"_s}
            << QStringList{u"你好"_s, u"你好"_s, u"你好"_s} << QString();
    QTest::newRow("text input, composition open at the crash")
            << u"plain.html"_s << plainReady << u"document.getElementById('name')"_s
            << QStringList{u"commit:王"_s, u"compose:xiao ming"_s}
            << QStringList{u"王"_s, u"王"_s} << QString();
    QTest::newRow("contenteditable, composition open at the crash")
            << u"plain.html"_s << plainReady << u"document.getElementById('notes')"_s
            << QStringList{u"compose:bi ji"_s, u"commit:笔记"_s, u"compose:kao shi"_s}
            << QStringList{QString(), u"笔记"_s, u"笔记"_s} << QString();
    QTest::newRow("Vue textarea, composition open at the crash")
            << u"vue.html"_s << u"!!window.vm"_s << essay
            << QStringList{u"compose:ni hao"_s, u"commit:你好"_s, u"compose:lao shi"_s}
            << QStringList{QString(), u"你好"_s, u"你好"_s} << u"vm.essay"_s;
}

void TestInputMethod::onlyChosenTextIsKeptAndComesBack()
{
    QFETCH(QString, page);
    QFETCH(QString, ready);
    QFETCH(QString, field);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, kept);
    QFETCH(QString, state);

    const QString title = QString::fromUtf8(testsupport::webPage(page))
                                  .section(u"<title>"_s, 1)
                                  .section(u"</title>"_s, 0, 0);
    m_form = testsupport::openForm(m_server.url(page), title, testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    TWebBrowser *browser = m_form->mainBrowser();
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(browser, ready).toBool(), 15000);
    QVERIFY(testsupport::waitUntilDrawn(browser));
    QVERIFY(testsupport::waitUntilTakesKeys(browser));
    evaluate(browser, field + u".focus()"_s);
    const QString shown = u"(f => f.isContentEditable ? f.textContent : f.value)(%1)"_s.arg(field);

    QString preedit;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString step = steps.at(i);
        const QString text = step.section(u':', 1);
        QWidget *input = browser->inputWidget();
        if (step.startsWith(u"compose:"_s)) {
            testsupport::compose(input, text);
            preedit = text;
        } else if (step.startsWith(u"commit:"_s)) {
            testsupport::commit(input, text);
            preedit.clear();
        } else {
            testsupport::cancelComposition(input);
            preedit.clear();
        }
        // The field shows what was chosen and what is being composed.
        QTRY_COMPARE(evaluate(browser, shown).toString(), kept.at(i) + preedit);
        if (preedit.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(recordedText(), kept.at(i), 5000);
        } else {
            // Time for the capture and a write to follow (they take well under a second)...
            QTest::qWait(1000);
            m_form->recovery()->waitForWrites();
            // ...and still only what was chosen is kept.
            QCOMPARE(recordedText(), kept.at(i));
        }
    }
    const QString chosen = kept.last();
    if (!preedit.isEmpty() && !field.contains(u"notes"_s)) {
        // The engine's own form state is written a moment later, with the composition in it: the
        // answer the program kept is newer, and wins.
        QTRY_VERIFY_WITH_TIMEOUT(engineStateHolds(preedit), 10000);
    }

    // A crash: the window goes without its end.
    m_form.reset();
    m_form = std::make_unique<TForm1>(testsupport::profile(),
                                      testsupport::answeredBy(&m_answers),
                                      m_server.url(u"start.html"_s).toString());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTRY_COMPARE(m_asked, 1);
    browser = m_form->mainBrowser();
    QTRY_COMPARE(browser->url(), m_server.url(page));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(browser, ready).toBool(), 15000);
    QTRY_COMPARE(panel0(), u"已恢复 1 个答案"_s);
    QCOMPARE(evaluate(browser, shown).toString(), chosen);
    if (!state.isEmpty())
        QTRY_COMPARE(evaluate(browser, state).toString(), chosen);
}

void TestInputMethod::inputMethodChosenWhereNoneIsNamed_data()
{
    QTest::addColumn<QString>("qtModule");
    QTest::addColumn<QString>("xModifiers");
    QTest::addColumn<QString>("gtkModule");
    QTest::addColumn<bool>("x11");
    // Which input method owns its name on the session bus: "fcitx5", "ibus", both, or none.
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("problem");

    const QStringList both{u"fcitx"_s, u"ibus"_s};
    const QStringList onlyIbus{u"ibus"_s};
    QTest::newRow("the user's choice stands")
            << u"xim"_s << u"@im=fcitx"_s << u"fcitx"_s << true << QStringList{u"fcitx5"_s}
            << both << QString() << false;
    QTest::newRow("fcitx5 as im-config sets it for X and GTK")
            << QString() << u"@im=fcitx"_s << u"fcitx"_s << true << QStringList() << both
            << u"fcitx"_s << false;
    QTest::newRow("ibus named for X, fcitx for GTK: X's")
            << QString() << u"@im=ibus"_s << u"fcitx"_s << true << QStringList() << both
            << u"ibus"_s << false;
    QTest::newRow("named for GTK only")
            << QString() << QString() << u"fcitx5"_s << true << QStringList() << both
            << u"fcitx"_s << false;
    QTest::newRow("named nowhere, fcitx5 on the bus")
            << QString() << QString() << QString() << true << QStringList{u"fcitx5"_s} << both
            << u"fcitx"_s << false;
    QTest::newRow("named nowhere, ibus on the bus")
            << QString() << QString() << QString() << true << QStringList{u"ibus"_s} << both
            << u"ibus"_s << false;
    QTest::newRow("XMODIFIERS of no input method, nothing on the bus")
            << QString() << u"@im=none"_s << QString() << true << QStringList() << both
            << QString() << false;
    QTest::newRow("nothing anywhere") << QString() << QString() << QString() << true
                                      << QStringList() << both << QString() << false;
    QTest::newRow("fcitx5 without its Qt 6 plugin")
            << QString() << u"@im=fcitx"_s << u"fcitx"_s << true << QStringList{u"fcitx5"_s}
            << onlyIbus << QString() << true;
    QTest::newRow("on Wayland: the compositor's text input")
            << QString() << u"@im=fcitx"_s << u"fcitx"_s << false << QStringList{u"fcitx5"_s}
            << both << QString() << false;
}

void TestInputMethod::inputMethodChosenWhereNoneIsNamed()
{
    QFETCH(QString, qtModule);
    QFETCH(QString, xModifiers);
    QFETCH(QString, gtkModule);
    QFETCH(bool, x11);
    QFETCH(QStringList, running);
    QFETCH(QStringList, installed);
    QFETCH(QString, chosen);
    QFETCH(bool, problem);

    inputmethod::Facts facts;
    facts.qtModule = qtModule;
    facts.xModifiers = xModifiers;
    facts.gtkModule = gtkModule;
    facts.x11 = x11;
    facts.fcitx5Running = running.contains(u"fcitx5"_s);
    facts.ibusRunning = running.contains(u"ibus"_s);
    facts.installed = installed;
    const inputmethod::Choice choice = inputmethod::choose(facts);
    QCOMPARE(choice.module, chosen);
    QCOMPARE(!choice.problem.isEmpty(), problem);
    if (problem)
        QVERIFY2(choice.problem.contains(u"fcitx5-frontend-qt6"_s), qPrintable(choice.problem));
}

void TestInputMethod::programDialogsTakeChinese_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("a page's prompt()") << u"prompt"_s;
    QTest::newRow("sign-in, user name") << u"sign-in"_s;
    QTest::newRow("Save dialog, file name") << u"save"_s;
}

// The program's own dialogs, as they show: pinyin composed into the field that has the keyboard
// is not its text; the chosen text is, and the dialog hands it on.
void TestInputMethod::programDialogsTakeChinese()
{
    QFETCH(QString, dialog);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString composedText;
    const testsupport::AnswerWhenShown student(u"the dialog"_s, [&](QWidget *widget) {
        auto *dialogWidget = qobject_cast<QDialog *>(widget);
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!dialogWidget || !field || field->window() != widget)
            return false;
        field->clear();
        testsupport::compose(field, u"ni hao"_s);
        composedText = field->text();
        testsupport::commit(field, u"你好"_s);
        QTest::keyClick(field, Qt::Key_Return);
        return true;
    });

    const Prompts prompts = Prompts::standard();
    QString result;
    if (dialog == u"prompt"_s) {
        QVERIFY(prompts.prompt(nullptr, u"姓名"_s, QString(), &result));
    } else if (dialog == u"sign-in"_s) {
        QString password;
        QVERIFY(prompts.signIn(nullptr, u"题库登录"_s, &result, &password));
    } else {
        result = QFileInfo(prompts.saveAs(nullptr, folder.filePath(u"试卷.pdf"_s))).fileName();
    }
    QCOMPARE(composedText, QString());
    QVERIFY2(result.startsWith(u"你好"_s), qPrintable(result));
}

CUILING_TEST_MAIN(TestInputMethod)
#include "tst_inputmethod.moc"
