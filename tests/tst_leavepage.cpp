// A typed answer is never lost without asking: closing a page or the window asks a page that
// holds input first, and staying keeps everything.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "printing/pagesetup.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"
#include "window/windowclosing.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using testsupport::browserOf;
using testsupport::evaluate;
using testsupport::pageNames;

namespace {

QByteArray page(const QString &title, const QString &body)
{
    return (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title
            + u"</title></head><body style=\"margin:0\">"_s + body + u"</body></html>"_s)
            .toUtf8();
}

// Asks before it is left once something is typed, as the site's answer pages do.
const QString AnswerBody =
        u"<textarea id=\"t\" style=\"width:600px;height:200px\"></textarea>"
        u"<script>let typed = false;"
        u"document.getElementById('t').addEventListener('input', () => { typed = true; });"
        u"window.addEventListener('beforeunload', e => {"
        u"  if (typed) { e.preventDefault(); e.returnValue = ''; } });</script>"_s;

} // namespace

class TestLeavePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closingAsksFirst_data();
    void closingAsksFirst();
    void severalPagesAskAtWindowClose_data();
    void severalPagesAskAtWindowClose();
    void sessionEnd_data();
    void sessionEnd();
    void pageThatAsksNothingClosesAtOnce_data();
    void pageThatAsksNothingClosesAtOnce();
    void pageThatNeverAnswersStillCloses_data();
    void pageThatNeverAnswersStillCloses();
    void demoQuestionPageAsksUntilSubmitted_data();
    void demoQuestionPageAsksUntilSubmitted();

private:
    // The main window on a start page that has loaded with this title.
    bool openWindowOn(const QString &path, const QString &title);
    // The main window on a plain page, with two new-window pages holding typed answers ("first",
    // "second"); the main page in front.
    void openTwoAnsweredPages(TWebBrowser **first, TWebBrowser **second);
    // Types into the page's answer field as a user does, so the engine lets the page ask.
    void typeAnswer(TWebBrowser *browser, const QString &text);
    QString answerIn(TWebBrowser *browser);

    DemoServer m_server;
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    TPageControl *m_pages = nullptr;
    // Each time the leave-page question was asked: the active page then.
    QStringList m_askedOn;
    QList<bool> m_leave;
};

void TestLeavePage::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"plain.html"_s, page(u"普通"_s, u"<p>没有作答区</p>"_s));
    m_server.setPage(u"answer.html"_s, page(u"作答"_s, AnswerBody));
    m_server.setPage(u"stuck.html"_s,
                     page(u"卡住"_s,
                          u"<script>window.addEventListener('beforeunload', () => {"
                          u"  for (;;) {} });</script>"_s));
}

void TestLeavePage::init()
{
    m_askedOn.clear();
    m_leave.clear();
    m_answers = testsupport::headlessPrompts();
    m_answers.leavePage = [this](QWidget *) {
        m_askedOn.append(m_pages->activePage()->objectName());
        return m_leave.isEmpty() ? false : m_leave.takeFirst();
    };
    // A page's own confirm is not the leave-page question.
    m_answers.confirm = [](QWidget *, const QString &message) {
        qWarning("unexpected confirm: %s", qPrintable(message));
        return false;
    };
}

void TestLeavePage::cleanup()
{
    // Whatever a case left asking, the next one starts afresh.
    m_leave = QList<bool>(16, true);
    m_form.reset();
    m_pages = nullptr;
}

bool TestLeavePage::openWindowOn(const QString &path, const QString &title)
{
    m_form = testsupport::openForm(m_server.url(path), title, testsupport::answeredBy(&m_answers));
    m_pages = m_form ? m_form->findChild<TPageControl *>(u"PageControl1"_s) : nullptr;
    return m_form != nullptr;
}

void TestLeavePage::openTwoAnsweredPages(TWebBrowser **first, TWebBrowser **second)
{
    QVERIFY(openWindowOn(u"plain.html"_s, u"普通"_s));
    TWebBrowser *one = testsupport::openLoadedWindow(m_form.get(), u"answer.html"_s, u"作答"_s);
    QVERIFY(one);
    TWebBrowser *two = testsupport::openLoadedWindow(m_form.get(), u"answer.html"_s, u"作答"_s);
    QVERIFY(two);
    typeAnswer(one, u"first"_s);
    typeAnswer(two, u"second"_s);
    m_pages->setActivePageIndex(0);
    *first = one;
    *second = two;
}

void TestLeavePage::typeAnswer(TWebBrowser *browser, const QString &text)
{
    m_pages->setActivePage(BrowserPage::of(browser));
    QTRY_VERIFY(browser->inputWidget() && browser->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilDrawn(browser));
    QVERIFY(testsupport::waitUntilTakesInput(browser));
    testsupport::click(browser->inputWidget(), Qt::LeftButton, QPoint(100, 100));
    QTest::keyClicks(browser->inputWidget(), text);
    QTRY_COMPARE(answerIn(browser), text);
}

QString TestLeavePage::answerIn(TWebBrowser *browser)
{
    return evaluate(browser, u"document.getElementById('t').value"_s).toString();
}

void TestLeavePage::closingAsksFirst_data()
{
    QTest::addColumn<QString>("asking"); // which page holds a typed answer: "", "new", "main"
    QTest::addColumn<bool>("byWindow");  // close the window, not the page's tab
    QTest::addColumn<bool>("leave");     // the answer to the question
    QTest::addColumn<QStringList>("pagesAfter"); // empty: the window closed

    const QStringList all{u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s};
    const QStringList firstClosed{u"jasfirst"_s, u"jasfirst2"_s};
    QTest::newRow("nothing typed, tab: closes at once")
            << QString() << false << false << firstClosed;
    QTest::newRow("typed, tab, leave") << u"new"_s << false << true << firstClosed;
    QTest::newRow("typed, tab, stay") << u"new"_s << false << false << all;
    QTest::newRow("nothing typed, window: closes") << QString() << true << false << QStringList();
    QTest::newRow("typed, window, leave") << u"new"_s << true << true << QStringList();
    QTest::newRow("typed, window, stay") << u"new"_s << true << false << all;
    QTest::newRow("typed on the main page, window, leave")
            << u"main"_s << true << true << QStringList();
    // Nothing closes until every page has agreed.
    QTest::newRow("typed on the main page, window, stay") << u"main"_s << true << false << all;
}

void TestLeavePage::closingAsksFirst()
{
    QFETCH(QString, asking);
    QFETCH(bool, byWindow);
    QFETCH(bool, leave);
    QFETCH(QStringList, pagesAfter);

    QVERIFY(openWindowOn(u"answer.html"_s, u"作答"_s));
    // jasfirst1 is the page closed by its tab; jasfirst2 is its right-hand neighbour.
    TWebBrowser *first = testsupport::openLoadedWindow(m_form.get(), u"answer.html"_s, u"作答"_s);
    QVERIFY(first);
    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"plain.html"_s, u"普通"_s));
    TWebBrowser *typedIn = asking == u"main" ? m_form->mainBrowser()
            : asking == u"new"               ? first
                                             : nullptr;
    if (typedIn)
        typeAnswer(typedIn, u"x=2"_s);
    // Somewhere else in front: a page that asks is brought forward to be asked.
    m_pages->setActivePageIndex(2);
    m_leave = {leave};

    if (byWindow) {
        QCOMPARE(m_form->close(), pagesAfter.isEmpty());
    } else {
        m_pages->setActivePageIndex(1);
        testsupport::doubleClick(m_pages->tabStrip(), Qt::LeftButton, m_pages->tabRect(1).center());
        QTRY_VERIFY_WITH_TIMEOUT(!typedIn || !m_askedOn.isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(pageNames(m_form.get()), pagesAfter, 15000);
    }

    const QString askedOn = asking == u"main" ? u"jasfirst"_s : u"jasfirst1"_s;
    QCOMPARE(m_askedOn, typedIn ? QStringList{askedOn} : QStringList());
    if (pagesAfter.isEmpty()) {
        QVERIFY(!m_form->isVisible());
        // The window closed as it always did: the standard page setup is back.
        QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), pagesetup::StandardHeader.toString());
        return;
    }
    QVERIFY(m_form->isVisible());
    QCOMPARE(pageNames(m_form.get()), pagesAfter);
    if (byWindow) {
        // Not closed: the page setup keeps its empty values, as while running.
        QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), QString());
    }
    if (typedIn && !leave && !byWindow) {
        // Stayed: the page that asked is in front, with everything typed in it.
        QCOMPARE(m_pages->activePage(), BrowserPage::of(typedIn));
        QCOMPARE(answerIn(typedIn), u"x=2"_s);
    } else if (byWindow) {
        // The window stays as it was before the close, the page in front too.
        QCOMPARE(m_pages->activePageIndex(), 2);
        if (typedIn)
            QCOMPARE(answerIn(typedIn), u"x=2"_s);
    } else {
        // Closed by its tab: its right-hand neighbour is in front.
        QCOMPARE(m_pages->activePage()->objectName(), u"jasfirst2"_s);
    }
}

void TestLeavePage::severalPagesAskAtWindowClose_data()
{
    QTest::addColumn<QList<bool>>("answers"); // leave or stay, in the order asked
    QTest::addColumn<QStringList>("asked");

    const QStringList both{u"jasfirst1"_s, u"jasfirst2"_s};
    QTest::newRow("stay on the first") << QList<bool>{false} << QStringList{u"jasfirst1"_s};
    QTest::newRow("leave on the first, stay on the second") << QList<bool>{true, false} << both;
    QTest::newRow("leave on both") << QList<bool>{true, true} << both;
}

void TestLeavePage::severalPagesAskAtWindowClose()
{
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);

    TWebBrowser *first = nullptr;
    TWebBrowser *second = nullptr;
    openTwoAnsweredPages(&first, &second);
    QVERIFY(first && second);

    const bool allLeave = !answers.contains(false);
    m_leave = answers;
    QSignalSpy goes(m_form->closing(), &WindowClosing::windowGoes);
    QCOMPARE(m_form->close(), allLeave);

    // Each was brought forward before it was asked, in tab order.
    QCOMPARE(m_askedOn, asked);
    if (allLeave) {
        QVERIFY(!m_form->isVisible());
        QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), pagesetup::StandardHeader.toString());
        // The window goes once, however many ends follow.
        m_form->closing()->programQuits();
        QCOMPARE(goes.size(), 1);
        return;
    }
    QCOMPARE(goes.size(), 0);
    // One stayed: nothing closed, nothing lost, the same page in front.
    QVERIFY(m_form->isVisible());
    QCOMPARE(pageNames(m_form.get()), QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s}));
    QCOMPARE(m_pages->activePageIndex(), 0);
    QCOMPARE(answerIn(first), u"first"_s);
    QCOMPARE(answerIn(second), u"second"_s);
    QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), QString());
}

void TestLeavePage::sessionEnd_data()
{
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<QList<bool>>("answers"); // for the two pages that hold answers
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<int>("questions"); // asked at the session's end and the close after it

    QTest::newRow("may ask, both leave") << true << QList<bool>{true, true} << true << 2;
    QTest::newRow("may ask, the second stays") << true << QList<bool>{true, false} << false << 2;
    QTest::newRow("may ask, the first stays") << true << QList<bool>{false} << false << 1;
    QTest::newRow("may not ask") << false << QList<bool>{} << true << 0;
}

void TestLeavePage::sessionEnd()
{
    QFETCH(bool, mayAsk);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, agreed);
    QFETCH(int, questions);

    TWebBrowser *first = nullptr;
    TWebBrowser *second = nullptr;
    openTwoAnsweredPages(&first, &second);
    QVERIFY(first && second);
    m_leave = answers;

    QCOMPARE(m_form->closing()->endSession(mayAsk), agreed);
    QCOMPARE(m_askedOn.size(), questions);
    if (!agreed) {
        // The logout was cancelled: everything as it was.
        QCOMPARE(pageNames(m_form.get()),
                 QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s}));
        QCOMPARE(m_pages->activePageIndex(), 0);
        QCOMPARE(answerIn(second), u"second"_s);
        QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), QString());
        return;
    }
    // The close that follows asks nothing more and does not wait.
    m_leave = {false, false};
    QVERIFY(m_form->close());
    QCOMPARE(m_askedOn.size(), questions);
    QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), pagesetup::StandardHeader.toString());
}

void TestLeavePage::pageThatAsksNothingClosesAtOnce_data()
{
    QTest::addColumn<bool>("byWindow");
    QTest::newRow("its tab") << false;
    QTest::newRow("the window") << true;
}

void TestLeavePage::pageThatAsksNothingClosesAtOnce()
{
    QFETCH(bool, byWindow);

    QVERIFY(openWindowOn(u"plain.html"_s, u"普通"_s));
    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"plain.html"_s, u"普通"_s));
    // Well inside the time a page that never answers is given: the page's own answer counts.
    QElapsedTimer clock;
    clock.start();
    if (byWindow) {
        QVERIFY(m_form->close());
    } else {
        m_form->pages()->requestClose(m_pages->page(1));
        QTRY_COMPARE(m_pages->pageCount(), 1);
    }
    QVERIFY2(clock.elapsed() < 1000, qPrintable(u"%1 ms"_s.arg(clock.elapsed())));
    QCOMPARE(m_askedOn, QStringList());
}

void TestLeavePage::pageThatNeverAnswersStillCloses_data()
{
    QTest::addColumn<bool>("closeWindowAtOnce"); // while the tab's close still waits
    QTest::newRow("the tab, then the window") << false;
    QTest::newRow("the window while the tab waits") << true;
}

void TestLeavePage::pageThatNeverAnswersStillCloses()
{
    QFETCH(bool, closeWindowAtOnce);

    QVERIFY(openWindowOn(u"plain.html"_s, u"普通"_s));
    // Waited out here, so shorter than the program's own.
    m_form->pages()->setAnswerTimeout(1500);
    // Another site, with no opener: a renderer of its own, which the stuck script hangs.
    QUrl elsewhere = m_server.url(u"stuck.html"_s);
    elsewhere.setHost(u"localhost"_s);
    for (int i = 0; i < 2; ++i) {
        evaluate(m_form->mainBrowser(),
                 u"window.open('%1', '_blank', 'noopener')"_s.arg(elsewhere.toString()));
        QTRY_COMPARE(m_pages->pageCount(), i + 2);
        QTRY_COMPARE_WITH_TIMEOUT(browserOf(m_pages->page(i + 1))->title(), u"卡住"_s, 15000);
    }

    // The tab closes though the page never answers.
    m_pages->setActivePageIndex(2);
    testsupport::doubleClick(m_pages->tabStrip(), Qt::LeftButton, m_pages->tabRect(2).center());
    if (!closeWindowAtOnce)
        QTRY_COMPARE_WITH_TIMEOUT(m_pages->pageCount(), 2, 3 * m_form->pages()->answerTimeout());
    // And so does the window.
    QVERIFY(m_form->close());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), pagesetup::StandardHeader.toString());
}

void TestLeavePage::demoQuestionPageAsksUntilSubmitted_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("submitted");
    QTest::addColumn<bool>("asks");

    QTest::newRow("untouched") << false << false << false;
    QTest::newRow("working written down") << true << false << true;
    QTest::newRow("answer submitted") << true << true << false;
}

void TestLeavePage::demoQuestionPageAsksUntilSubmitted()
{
    QFETCH(bool, typed);
    QFETCH(bool, submitted);
    QFETCH(bool, asks);

    // The demo site's own pages, as the server serves them.
    QVERIFY(openWindowOn(u"math.html"_s, u"数学 - 翠岭题库"_s));
    evaluate(m_form->mainBrowser(), u"document.querySelector('a[target=_blank]').click()"_s);
    QTRY_COMPARE(m_pages->pageCount(), 2);
    TWebBrowser *question = browserOf(m_pages->page(1));
    QTRY_VERIFY_WITH_TIMEOUT(question->title().contains(u"第 1 题"_s) && !question->Busy(), 15000);
    if (typed) {
        QTRY_VERIFY(question->inputWidget() && question->inputWidget()->isVisible());
        QVERIFY(testsupport::waitUntilDrawn(question));
        QVERIFY(testsupport::waitUntilTakesInput(question));
        evaluate(question,
                 u"document.querySelector('textarea').scrollIntoView();"
                 u"document.querySelector('input[value=B]').click()"_s);
        const QVariantList box = evaluate(question,
                                          u"(r => [r.left + 10, r.top + 10])(document."
                                          u"querySelector('textarea').getBoundingClientRect())"_s)
                                         .toList();
        QCOMPARE(box.size(), 2);
        testsupport::click(question->inputWidget(), Qt::LeftButton,
                           QPoint(box.at(0).toInt(), box.at(1).toInt()));
        QTest::keyClicks(question->inputWidget(), u"abc"_s);
        QTRY_COMPARE(evaluate(question, u"document.querySelector('textarea').value"_s).toString(),
                     u"abc"_s);
    }
    if (submitted) {
        evaluate(question, u"document.querySelector('button[type=submit]').click()"_s);
        QTRY_COMPARE(m_pages->pageCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(browserOf(m_pages->page(2))->title().contains(u"答题结果"_s),
                                 15000);
    }
    m_pages->setActivePageIndex(1);
    m_leave = {false};
    testsupport::doubleClick(m_pages->tabStrip(), Qt::LeftButton, m_pages->tabRect(1).center());
    if (asks) {
        QTRY_COMPARE_WITH_TIMEOUT(m_askedOn, QStringList{u"jasfirst1"_s}, 15000);
        QCOMPARE(evaluate(question, u"document.querySelector('textarea').value"_s).toString(),
                 u"abc"_s);
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(!pageNames(m_form.get()).contains(u"jasfirst1"_s),
                                  qPrintable(m_askedOn.join(u',')), 15000);
        QCOMPARE(m_askedOn, QStringList());
    }
}

CUILING_TEST_MAIN(TestLeavePage)
#include "tst_leavepage.moc"
