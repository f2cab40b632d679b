// The answer to a form, loaded again, would send the form again: an exam's answers a second
// time. F5, Ctrl+F5 and the crash panel's 重新加载 ask first, whatever the page did since (a link
// that became a download, Back and Forward); 取消 leaves the page as it is, and a page that goes
// while it asks sends nothing. The server counts what it was sent.
#include "demoserver.h"
#include "pages/browserpage.h"
#include "pages/browserpages.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QHttpServerRequest>
#include <QPushButton>

#include <csignal>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::waitFor;

class TestResendForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answerPageAsksBeforeSendingAgain_data();
    void answerPageAsksBeforeSendingAgain();

private:
    DemoServer m_server;
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    int m_posts = 0;
    int m_asked = 0;
};

void TestResendForm::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"exam.html"_s,
                     testsupport::page(
                             u"考试"_s,
                             u"<form method=\"post\" action=\"submit\" id=\"exam\">"
                             u"<input name=\"answer\" value=\"42\"></form>"_s));
    m_server.setHandler(u"submit"_s, [this](const QHttpServerRequest &request) {
        if (request.method() == QHttpServerRequest::Method::Post)
            ++m_posts;
        return DemoServer::Reply{
                testsupport::page(u"已交卷"_s,
                                  u"第 %1 次<a id=\"file\" href=\"paper.pdf\" download>试卷</a>"
                                  u"<a id=\"next\" href=\"next.html\">下一页</a>"_s.arg(m_posts))};
    });
    m_server.setReply(u"paper.pdf"_s,
                      {"%PDF-1.4", "application/octet-stream", 200,
                       {{"Content-Disposition", "attachment; filename=paper.pdf"}}});
    m_server.setPage(u"next.html"_s, testsupport::page(u"下一页"_s));
}

void TestResendForm::init()
{
    m_posts = 0;
    m_asked = 0;
    m_answers = testsupport::headlessPrompts();
    m_form = testsupport::openForm(m_server.url(u"exam.html"_s), u"考试"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
}

void TestResendForm::cleanup()
{
    m_form.reset();
}

void TestResendForm::answerPageAsksBeforeSendingAgain_data()
{
    // What the student did on the answer page first.
    QTest::addColumn<QString>("before");
    // How the page is loaded again: F5, Ctrl+F5, or the crash panel's button.
    QTest::addColumn<QString>("reload");
    // The answer: 再次提交 (true) or 取消; "gone" closes the page while it asks.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("posts");

    QTest::newRow("F5, 取消") << QString() << u"F5"_s << u"取消"_s << 1;
    QTest::newRow("F5, 再次提交") << QString() << u"F5"_s << u"再次提交"_s << 2;
    QTest::newRow("Ctrl+F5, 取消") << QString() << u"Ctrl+F5"_s << u"取消"_s << 1;
    QTest::newRow("a link that became a download, then F5, 取消")
            << u"download"_s << u"F5"_s << u"取消"_s << 1;
    QTest::newRow("Back and Forward, then F5, 取消")
            << u"back and forward"_s << u"F5"_s << u"取消"_s << 1;
    QTest::newRow("renderer ended, 重新加载, 取消") << QString() << u"crash panel"_s << u"取消"_s
                                                << 1;
    QTest::newRow("renderer ended, 重新加载, 再次提交")
            << QString() << u"crash panel"_s << u"再次提交"_s << 2;
    QTest::newRow("the page goes while it asks") << QString() << u"F5"_s << u"gone"_s << 1;
}

void TestResendForm::answerPageAsksBeforeSendingAgain()
{
    QFETCH(QString, before);
    QFETCH(QString, reload);
    QFETCH(QString, answer);
    QFETCH(int, posts);

    // The answer comes in a page of its own, which may close as a window does.
    TWebBrowser *main = m_form->mainBrowser();
    evaluate(main, u"document.getElementById('exam').target = '_blank';"
                   u"document.getElementById('exam').submit()"_s);
    TWebBrowser *browser = testsupport::waitForNewPage(m_form.get(), 2);
    QVERIFY(browser);
    QTRY_COMPARE(browser->title(), u"已交卷"_s);
    QTRY_VERIFY(!browser->Busy());
    QCOMPARE(m_posts, 1);
    QVERIFY(browser->showsFormAnswer());
    BrowserPage *page = m_form->pages()->activePage();
    QCOMPARE(page->browser(), browser);

    if (before == u"download"_s) {
        evaluate(browser, u"document.getElementById('file').click()"_s);
        QTest::qWait(500);
    } else if (before == u"back and forward"_s) {
        // A page the user never touched is skipped by Back.
        QVERIFY(testsupport::waitUntilTakesInput(browser));
        evaluate(browser, u"document.getElementById('next').click()"_s);
        QTRY_COMPARE(browser->title(), u"下一页"_s);
        QVERIFY(!browser->showsFormAnswer());
        browser->GoBack();
        QTRY_COMPARE(browser->title(), u"已交卷"_s);
        browser->GoForward();
        QTRY_COMPARE(browser->title(), u"下一页"_s);
        browser->GoBack();
        QTRY_COMPARE(browser->title(), u"已交卷"_s);
        QTRY_VERIFY(!browser->Busy());
    }
    QCOMPARE(m_posts, 1);

    const QPointer<BrowserPage> held(page);
    m_answers.resendForm = [&](QWidget *) {
        ++m_asked;
        if (answer == u"gone"_s) {
            // The page closes itself while the question is open.
            evaluate(browser, u"window.close()"_s);
            waitFor([&] { return !held || held->isClosed(); });
            return true;
        }
        return answer == u"再次提交"_s;
    };
    if (reload == u"crash panel"_s) {
        ::kill(pid_t(browser->rendererProcessId()), SIGKILL);
        QTRY_VERIFY(browser->hasCrashed());
        auto *button = browser->findChild<QPushButton *>(u"reloadButton"_s);
        QVERIFY(button);
        button->click();
    } else {
        QVERIFY(testsupport::waitUntilTakesKeys(browser));
        QTest::keyClick(browser->inputWidget(), Qt::Key_F5,
                        reload == u"Ctrl+F5"_s ? Qt::ControlModifier : Qt::NoModifier);
    }
    QTRY_COMPARE(m_asked, 1);
    // Time for a form sent again to arrive.
    QTest::qWait(1500);
    QCOMPARE(m_posts, posts);
    if (answer == u"gone"_s) {
        QTRY_VERIFY(!held);
        QCOMPARE(m_form->pages()->pages().size(), 1);
    } else if (answer == u"取消"_s && reload != u"crash panel"_s) {
        // Left as it was.
        QCOMPARE(browser->title(), u"已交卷"_s);
        QCOMPARE(evaluate(browser, u"document.body.textContent.includes('第 1 次')"_s), true);
    }
}

CUILING_TEST_MAIN(TestResendForm)
#include "tst_resendform.moc"
