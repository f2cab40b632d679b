// What is typed and chosen in a page comes back after a crash into the site's own state, whatever
// built the page: pages made with the real libraries (SurveyJS, Vue, Quill, React, from the npm
// registry at the lock file's versions) and a plain form, each state read through its library.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "recovery/recordfile.h"
#include "recovery/sessionrecovery.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using testsupport::evaluate;

namespace {

// A file that cannot be opened reads as empty, which matters because init() removes the record and
// the polls below may run before the program has written a new one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the disk afresh at each call, so a repeated check sees the newest write, and what it sees
// is what a crash at that moment would leave behind.
std::optional<RecoveryRecord> record()
{
    return RecoveryRecord::fromBytes(fileBytes(recordfile::path()));
}

// The answers the record holds for its first page.
FieldAnswers recordedAnswers()
{
    // A record that could not be read and one without pages both come out as no answers, so
    // callers can poll without checking for either.
    const std::optional<RecoveryRecord> read = record();
    return read && !read->pages.isEmpty() ? read->pages.first().answers : FieldAnswers();
}

// Looks for the text anywhere inside a value, so "h" is found in "hard". An empty text is held by
// every value, so it then only tells whether there is any answer at all.
bool recordedValueHolds(const QString &text)
{
    for (const FieldAnswer &answer : recordedAnswers()) {
        if (answer.value.contains(text))
            return true;
    }
    return false;
}

} // namespace

// The crash cases run the program twice within one case: the form is destroyed without being
// closed, then start() makes a second one that finds the record on disk. The server and the
// prompts outlast both forms, so the addresses in the record still lead to the same pages.
class TestPageAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersComeBackIntoTheSiteState_data();
    void answersComeBackIntoTheSiteState();
    void secretsAreNeverCaptured();
    void fieldThePageFilledIsLeft();
    void answersOutliveACrashDuringTheRestore();

private:
    void start(const QString &path);
    // A record as a run on prefilled.html leaves it, with these answers for its fields.
    void leaveRecord(const QList<std::pair<QString, QString>> &answers);
    QString panel0() const;

    DemoServer m_server;
    // The form gets a pointer to these prompts, so they are declared before m_form and are
    // destroyed after it.
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    // How often the program offered to restore pages in the current case, added up over all the
    // forms the case starts.
    int m_asked = 0;
};

void TestPageAnswers::initTestCase()
{
    QVERIFY(m_server.listen());
    QVERIFY(testsupport::serveWebPages(m_server));
    m_server.setPage(u"start.html"_s, testsupport::page(u"起始页"_s));
    // The page's own script fills "name" while the page loads and leaves "other" empty, which
    // gives one field to leave alone and one to fill.
    m_server.setPage(u"prefilled.html"_s,
                     testsupport::page(u"已填"_s,
                                       u"<input id=\"name\"><input id=\"other\"><script>"
                                       u"document.getElementById('name').value = '网页自己的';"
                                       u"</script>"_s));
}

void TestPageAnswers::init()
{
    m_asked = 0;
    m_answers = testsupport::headlessPrompts();
    // Agrees to every offer to restore and counts it, so a case can tell that the offer came, and
    // came once per start.
    m_answers.restorePages = [this](QWidget *, int, bool) {
        ++m_asked;
        return true;
    };
    // cleanup() drops the form the same way a crash does, so a record may remain from the case
    // before; it would be offered here and upset the count.
    recordfile::remove();
    // The crash-during-restore case sets a long delay, and a check that fails there returns before
    // the delay is taken back.
    m_server.setDelay(u"prefilled.html"_s, 0);
}

void TestPageAnswers::cleanup()
{
    m_form.reset();
}

// Returns when the window is exposed, without waiting for any page to load, so that callers can
// watch a restore while it is under way.
void TestPageAnswers::start(const QString &path)
{
    m_form = std::make_unique<TForm1>(testsupport::profile(), testsupport::answeredBy(&m_answers),
                                      m_server.url(path).toString());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

QString TestPageAnswers::panel0() const
{
    return m_form->findChild<TStatusBar *>(u"studystatus"_s)->panelText(0);
}

void TestPageAnswers::answersComeBackIntoTheSiteState_data()
{
    QTest::addColumn<QString>("page");
    // A script that holds once the page can be answered.
    QTest::addColumn<QString>("ready");
    // The field, as a script; typed into, or clicked when there is nothing to type.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // The answer as the page's own state holds it, read through its library.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("expected");

    const QString surveyReady = u"!!document.querySelector('textarea')"_s;
    // The input's id is asked of the survey, by question name. With "essay" for %1 the script
    // becomes document.getElementById(survey.getQuestionByName('essay').inputId).
    const QString surveyField =
            u"document.getElementById(survey.getQuestionByName('%1').inputId)"_s;
    QTest::newRow("SurveyJS text") << u"survey.html"_s << surveyReady << surveyField.arg(u"name"_s)
                                   << u"Li Lei"_s << u"survey.data.name"_s << u"Li Lei"_s;
    QTest::newRow("SurveyJS comment")
            << u"survey.html"_s << surveyReady << surveyField.arg(u"essay"_s) << u"because x > 2"_s
            << u"survey.data.essay"_s << u"because x > 2"_s;
    QTest::newRow("SurveyJS radio group")
            << u"survey.html"_s << surveyReady << u"document.querySelector('input[value=B]')"_s
            << QString() << u"survey.data.pick"_s << u"B"_s;
    // The answer to a check box question is an array, so it is turned into JSON text to be
    // compared with the expected string.
    QTest::newRow("SurveyJS check boxes")
            << u"survey.html"_s << surveyReady
            << u"document.querySelector('input[type=checkbox][value=y]')"_s << QString()
            << u"JSON.stringify(survey.data.many)"_s << u"[\"y\"]"_s;

    const QString vueReady = u"!!window.vm"_s;
    QTest::newRow("Vue textarea") << u"vue.html"_s << vueReady
                                  << u"document.getElementById('essay')"_s << u"x = 3"_s
                                  << u"vm.essay"_s << u"x = 3"_s;
    QTest::newRow("Vue input") << u"vue.html"_s << vueReady << u"document.getElementById('name')"_s
                               << u"Han Meimei"_s << u"vm.name"_s << u"Han Meimei"_s;
    QTest::newRow("Vue radio group")
            << u"vue.html"_s << vueReady << u"document.querySelector('input[value=C]')"_s
            << QString() << u"vm.pick"_s << u"C"_s;
    QTest::newRow("Vue check box")
            << u"vue.html"_s << vueReady << u"document.getElementById('agree')"_s << QString()
            << u"String(vm.agree)"_s << u"true"_s;
    // A key typed in a focused select picks an option by its first letters: "h" goes in and the
    // state becomes "hard". This is the one row whose typed text is not part of the state word for
    // word.
    QTest::newRow("Vue select") << u"vue.html"_s << vueReady
                                << u"document.getElementById('level')"_s << u"h"_s << u"vm.level"_s
                                << u"hard"_s;

    // The page goes on to its next address in the same document once the answer is in.
    QTest::newRow("Vue, address changed by pushState after typing")
            << u"steps.html"_s << vueReady << u"document.getElementById('essay')"_s << u"x = 4"_s
            << u"location.search + ' ' + vm.essay"_s << u"?step=2 x = 4"_s;

    // Quill's getText() ends with a line break, hence the trim().
    QTest::newRow("Quill editor (made after the load)")
            << u"quill.html"_s << u"!!document.querySelector('.ql-editor')"_s
            << u"document.querySelector('.ql-editor')"_s << u"An essay"_s
            << u"quill.getText().trim()"_s << u"An essay"_s;

    const QString reactReady = u"!!document.getElementById('answer')"_s;
    // Reads the component's state and not the input's value: text put into the input without React
    // noticing would show in the field but fail here.
    QTest::newRow("React controlled input")
            << u"react.html"_s << reactReady << u"document.getElementById('answer')"_s
            << u"forty-two"_s << u"state.text"_s << u"forty-two"_s;
    QTest::newRow("React check box")
            << u"react.html"_s << reactReady << u"document.getElementById('agree')"_s << QString()
            << u"String(state.agree)"_s << u"true"_s;

    // Waits for the field that is made after the load, so the rows for the fields already in the
    // page can share it.
    const QString plainReady = u"!!document.getElementById('late')"_s;
    QTest::newRow("plain text input")
            << u"plain.html"_s << plainReady << u"document.getElementById('name')"_s << u"Wang"_s
            << u"document.getElementById('name').value"_s << u"Wang"_s;
    QTest::newRow("plain radio group")
            << u"plain.html"_s << plainReady << u"document.querySelector('input[value=B]')"_s
            << QString() << u"document.querySelector('input[name=pick]:checked').value"_s << u"B"_s;
    QTest::newRow("plain contenteditable")
            << u"plain.html"_s << plainReady << u"document.getElementById('notes')"_s
            << u"my notes"_s << u"document.getElementById('notes').textContent"_s << u"my notes"_s;
    QTest::newRow("plain field made after the load")
            << u"plain.html"_s << plainReady << u"document.getElementById('late')"_s
            << u"came later"_s << u"document.getElementById('late').value"_s << u"came later"_s;
    QTest::newRow("plain field in a frame")
            << u"plain.html"_s << plainReady
            << u"document.getElementById('frame').contentDocument.getElementById('inframe')"_s
            << u"framed"_s
            << u"document.getElementById('frame').contentDocument.getElementById('inframe').value"_s
            << u"framed"_s;
}

void TestPageAnswers::answersComeBackIntoTheSiteState()
{
    QFETCH(QString, page);
    QFETCH(QString, ready);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, state);
    QFETCH(QString, expected);

    // Cuts the title out of the page's source: from "a<title>T</title>b" the first section leaves
    // "T</title>b" and the second leaves "T".
    const QString title = QString::fromUtf8(testsupport::webPage(page))
                                  .section(u"<title>"_s, 1)
                                  .section(u"</title>"_s, 0, 0);
    m_form = testsupport::openForm(m_server.url(page), title, testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    TWebBrowser *browser = m_form->mainBrowser();
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(browser, ready).toBool(), 15000);
    if (typed.isEmpty()) {
        // The click is made by script, so it needs no position on the screen and no drawn page.
        evaluate(browser, field + u".click()"_s);
    } else {
        QVERIFY(testsupport::waitUntilDrawn(browser));
        QVERIFY(testsupport::waitUntilTakesKeys(browser));
        // Only the focus is set by script; the text then goes in as key events on the input
        // widget, so the library sees ordinary typing.
        evaluate(browser, field + u".focus()"_s);
        QTest::keyClicks(browser->inputWidget(), typed);
        // And on to somewhere else, as a student does (SurveyJS takes text as the field is left).
        QVERIFY(testsupport::waitUntilTakesInput(browser));
    }
    // As the library took it from the user...
    QTRY_COMPARE(evaluate(browser, state).toString(), expected);
    // ...and as the program's own script saw it, on disk within a second.
    QTRY_VERIFY_WITH_TIMEOUT(recordedValueHolds(typed.isEmpty() ? QString() : typed)
                                     && !recordedAnswers().isEmpty(),
                             5000);

    // A crash: the window goes without its end.
    m_form.reset();
    // Starts on a different page from the one answered, so the address checked below can only have
    // come from the record.
    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, 1);
    // The earlier browser went with the first form, so the pointer must be fetched again.
    browser = m_form->mainBrowser();
    // The pushState row is restored at "?step=2", while the server's address for the page has no
    // query; without the query the two compare equal in every row.
    QTRY_COMPARE(browser->url().adjusted(QUrl::RemoveQuery), m_server.url(page));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(browser, ready).toBool(), 15000);
    // The answers may go in some time after the page is ready, so the state is polled and not read
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(browser, state).toString(), expected, 10000);
    QTRY_COMPARE(panel0(), u"已恢复 1 个答案"_s);
    // One answer in means exactly one put back: a radio group must not count once per button.
    QCOMPARE(m_form->recovery()->answersPut(), 1);
}

void TestPageAnswers::secretsAreNeverCaptured()
{
    m_form = testsupport::openForm(m_server.url(u"plain.html"_s), u"普通表单"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    TWebBrowser *browser = m_form->mainBrowser();
    QVERIFY(testsupport::waitUntilDrawn(browser));
    const QStringList secrets{u"pw"_s, u"otp"_s, u"card"_s};
    QVERIFY(testsupport::waitUntilTakesKeys(browser));
    // "name" comes last on purpose. It is an ordinary field, and its arrival in the record marks
    // the point from which the absence of the others means something.
    for (const QString &id : secrets + QStringList{u"name"_s}) {
        evaluate(browser, u"document.getElementById('%1').focus()"_s.arg(id));
        // Each field gets a text of its own, such as "secret-otp", so a captured value can be
        // traced to its field.
        QTest::keyClicks(browser->inputWidget(), u"secret-"_s + id);
        // Makes sure the keys reached the field; text that was never typed would be missing from
        // the record for the wrong reason.
        QTRY_COMPARE(evaluate(browser, u"document.activeElement.value"_s).toString(),
                     u"secret-"_s + id);
    }
    // The last field typed is recorded: the ones before had their chance.
    QTRY_VERIFY_WITH_TIMEOUT(recordedValueHolds(u"secret-name"_s), 5000);
    for (const QString &id : secrets)
        QVERIFY2(!recordedValueHolds(u"secret-"_s + id), qPrintable(id));
}

void TestPageAnswers::fieldThePageFilledIsLeft()
{
    // An answer for a field the page now fills itself, and one for a field it leaves empty.
    leaveRecord({{u"name"_s, u"我的"_s}, {u"other"_s, u"我的另一个"_s}});
    const QUrl address = m_server.url(u"prefilled.html"_s);

    start(u"start.html"_s);
    QTRY_COMPARE(m_asked, 1);
    TWebBrowser *browser = m_form->mainBrowser();
    QTRY_COMPARE(browser->url(), address);
    // Until the page has loaded the element is null; the empty object in its place gives undefined
    // instead of a script error, and the check simply tries again.
    QTRY_COMPARE(evaluate(browser, u"(document.getElementById('other') || {}).value"_s).toString(),
                 u"我的另一个"_s);
    // Compared once, without retrying, and only after "other" was filled: by then the answers have
    // been put in, so an overwritten "name" would show.
    QCOMPARE(evaluate(browser, u"document.getElementById('name').value"_s).toString(),
             u"网页自己的"_s);
    // Two answers were in the record, but only the one that was really put back is counted.
    QTRY_COMPARE(panel0(), u"已恢复 1 个答案"_s);
}

void TestPageAnswers::leaveRecord(const QList<std::pair<QString, QString>> &answers)
{
    const QUrl address = m_server.url(u"prefilled.html"_s);
    RecoveryRecord left;
    left.pages = {{true, address, {}, {}}};
    // Each answer names its field by a key built from the id, "|input#other" for "other".
    for (const auto &[id, value] : answers)
        left.pages[0].answers.append({address, QString(), u"|input#"_s + id, u"text"_s, value});
    // Opening a file for writing does not create its folder, which may not exist yet.
    QVERIFY(QDir().mkpath(QFileInfo(recordfile::path()).path()));
    // The file is closed as the function returns, so the bytes are on disk before a caller goes on
    // to start().
    QFile file(recordfile::path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(left.toBytes());
}

// Answers not yet put back stay in the record: a crash before the page loaded loses none.
void TestPageAnswers::answersOutliveACrashDuringTheRestore()
{
    leaveRecord({{u"other"_s, u"留着"_s}});
    // Keeps the page loading for the whole of the first run, so its answer cannot be put back
    // before the crash.
    m_server.setDelay(u"prefilled.html"_s, 60000);
    start(u"start.html"_s);
    // The file from leaveRecord() already holds the answer, so the checks below would pass on it
    // at once. Waiting for this signal makes them read what the running program wrote.
    QSignalSpy written(m_form->recovery(), &SessionRecovery::written);
    QTRY_COMPARE(m_asked, 1);
    // This run's own record, with the page still loading.
    QTRY_VERIFY(!written.isEmpty());
    QVERIFY(recordedValueHolds(u"留着"_s));
    // Still one: the answer carried over must be neither lost nor entered twice.
    QCOMPARE(recordedAnswers().size(), 1);
    // The record must name the page being restored although it has not loaded, and not start.html.
    QCOMPARE(record()->pages.at(0).address, m_server.url(u"prefilled.html"_s));

    m_form.reset();
    // Lifted before the second start, so that this time the page loads and can take its answer.
    m_server.setDelay(u"prefilled.html"_s, 0);
    start(u"start.html"_s);
    // Two because the count runs on from the first start; only init() sets it back.
    QTRY_COMPARE(m_asked, 2);
    TWebBrowser *browser = m_form->mainBrowser();
    QTRY_COMPARE(evaluate(browser, u"(document.getElementById('other') || {}).value"_s).toString(),
                 u"留着"_s);
}

CUILING_TEST_MAIN(TestPageAnswers)
#include "tst_pageanswers.moc"
