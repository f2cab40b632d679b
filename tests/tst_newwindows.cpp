// Windows a page opens: one the user's click asked for comes to the front; one a script opened on
// its own comes in behind while the user types in another page, so the typed keys stay where
// they were typed; a page that opens more than five such windows within ten seconds gets no more.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/newwindows.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::waitFor;

class TestNewWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void whileTyping_data();
    void whileTyping();
    void aChainOfScriptWindowsCountsAsOne();
    void scriptWindowsOpenAtOnceAreCapped();

private:
    QString panel0() const
    {
        return m_form->findChild<TStatusBar *>(u"studystatus"_s)->panelText(0);
    }

    // The page (main.html or child.html) asks for a window by script; whether it was refused.
    bool scriptOpens(TWebBrowser *opener, int n)
    {
        return evaluate(opener, u"window.open('child.html?n=%1') === null"_s.arg(n)).toBool();
    }

    std::unique_ptr<DemoServer> m_site;
    std::unique_ptr<TForm1> m_form;
};

void TestNewWindows::init()
{
    m_site = std::make_unique<DemoServer>();
    QVERIFY(m_site->listen());
    m_site->setPage(
            u"main.html"_s,
            testsupport::page(u"作答"_s,
                              u"<textarea id=\"t\" style=\"position:fixed;left:0;top:0;"
                              u"width:300px;height:100px\"></textarea>"
                              u"<button id=\"b\" style=\"position:fixed;left:0;top:200px;"
                              u"width:200px;height:100px\" onclick=\"window.open('child.html')\">"
                              u"看解析</button>"_s));
    m_site->setPage(u"child.html"_s, testsupport::page(u"解析"_s));
    m_form = testsupport::openForm(m_site->url(u"main.html"_s), u"作答"_s,
                                   testsupport::headlessPrompts());
    QVERIFY(m_form);
}

void TestNewWindows::cleanup()
{
    m_form.reset();
    m_site.reset();
}

void TestNewWindows::whileTyping_data()
{
    // How the user types just before: not at all, keys, or through an input method (its keys
    // never reach the window as key presses; its composition is open as the window comes).
    QTest::addColumn<QString>("typing");
    QTest::addColumn<bool>("byClick"); // the page's button opens it, or a script on its own
    QTest::addColumn<int>("asked");    // windows asked for
    QTest::addColumn<int>("opened");   // new pages there are afterwards
    QTest::addColumn<bool>("inFront"); // the last one opened is the active page
    QTest::addColumn<QString>("said"); // panel 0

    const QString none, keys = u"keys"_s, composing = u"input method"_s;
    QTest::newRow("scripted, not typing") << none << false << 1 << 1 << true << QString();
    QTest::newRow("scripted while typing")
            << keys << false << 1 << 1 << false << u"新窗口已在后台打开"_s;
    QTest::newRow("scripted while typing, three in a row")
            << keys << false << 3 << 3 << false << u"新窗口已在后台打开"_s;
    QTest::newRow("scripted while composing")
            << composing << false << 1 << 1 << false << u"新窗口已在后台打开"_s;
    QTest::newRow("scripted while composing, three in a row")
            << composing << false << 3 << 3 << false << u"新窗口已在后台打开"_s;
    QTest::newRow("clicked while typing") << keys << true << 1 << 1 << true << QString();
    QTest::newRow("scripted, the sixth refused")
            << none << false << 6 << 5 << true << u"已阻止此网页打开更多窗口"_s;
    QTest::newRow("scripted while typing, the sixth refused")
            << keys << false << 6 << 5 << false << u"已阻止此网页打开更多窗口"_s;
}

void TestNewWindows::whileTyping()
{
    QFETCH(QString, typing);
    QFETCH(bool, byClick);
    QFETCH(int, asked);
    QFETCH(int, opened);
    QFETCH(bool, inFront);
    QFETCH(QString, said);

    TWebBrowser *main = m_form->mainBrowser();
    QVERIFY(testsupport::waitUntilDrawn(main));
    const bool composing = typing == u"input method"_s;
    if (!typing.isEmpty() || byClick) {
        QVERIFY(testsupport::waitUntilTakesInput(main));
        // The keyboard in the answer field.
        testsupport::click(main->inputWidget(), Qt::LeftButton, QPoint(50, 50));
        QTRY_COMPARE(evaluate(main, u"document.activeElement.id"_s).toString(), u"t"_s);
    }

    QList<bool> refused;
    for (int i = 0; i < asked; ++i) {
        if (composing)
            testsupport::compose(main->inputWidget(), u"ni hao"_s.left(2 * (i % 3 + 1)));
        else if (!typing.isEmpty())
            QTest::keyClicks(main->inputWidget(), u"ab"_s);
        if (byClick) {
            testsupport::click(main->inputWidget(), Qt::LeftButton, QPoint(100, 250));
        } else {
            refused.append(
                    evaluate(main, u"window.open('child.html?n=%1') === null"_s.arg(i)).toBool());
        }
        QVERIFY(waitFor(u"the window to be taken in or refused"_s, [&] {
            return m_form->pages()->pageControl()->pageCount() == 1 + qMin(i + 1, opened);
        }));
    }
    if (composing) {
        // The composition goes on in its field, and ends there.
        QCOMPARE(evaluate(main, u"document.activeElement.id"_s).toString(), u"t"_s);
        testsupport::commit(main->inputWidget(), u"你好"_s);
        QTRY_COMPARE(evaluate(main, u"document.getElementById('t').value"_s).toString(),
                     u"你好"_s);
    } else if (!typing.isEmpty()) {
        QTest::keyClicks(main->inputWidget(), u"cd"_s);
        if (!inFront) {
            // Every key where it was typed.
            QTRY_COMPARE(evaluate(main, u"document.getElementById('t').value"_s).toString(),
                         u"ab"_s.repeated(asked) + u"cd"_s);
        }
    }

    QCOMPARE(m_form->pages()->pageControl()->pageCount(), 1 + opened);
    // A typed key is the user's for the engine, which then hands the window over, and the
    // program refuses it; without one the engine refuses it itself and the page gets null.
    if (!byClick && typing.isEmpty()) {
        QList<bool> expected(asked, false);
        for (int i = opened; i < asked; ++i)
            expected[i] = true;
        QCOMPARE(refused, expected);
    }
    const BrowserPage *last = m_form->pages()->pages().last();
    QCOMPARE(m_form->pages()->activePage() == last, inFront);
    if (!inFront)
        QCOMPARE(m_form->pages()->activePage(), m_form->mainPage());
    if (!said.isEmpty())
        QTRY_COMPARE(panel0(), said);
    else
        QVERIFY(panel0() != u"新窗口已在后台打开"_s && panel0() != u"已阻止此网页打开更多窗口"_s);
}

// Each window a script opened opens the next: the chain counts as one page, whose sixth window
// within ten seconds is refused.
void TestNewWindows::aChainOfScriptWindowsCountsAsOne()
{
    TWebBrowser *opener = m_form->mainBrowser();
    QVERIFY(testsupport::waitUntilDrawn(opener));
    for (int n = 0; n < NewWindows::MaxUnasked; ++n) {
        QVERIFY(!scriptOpens(opener, n));
        opener = testsupport::waitForNewPage(m_form.get(), n + 2);
        QVERIFY(opener);
        QTRY_COMPARE(opener->title(), u"解析"_s);
    }
    scriptOpens(opener, NewWindows::MaxUnasked);
    QTest::qWait(500);
    QCOMPARE(m_form->pages()->pageControl()->pageCount(), 1 + NewWindows::MaxUnasked);
    QTRY_COMPARE(panel0(), u"已阻止此网页打开更多窗口"_s);
}

// Windows the user asked for begin chains of their own; however many chains, no more than
// MaxScriptPages windows no user asked for are open at once.
void TestNewWindows::scriptWindowsOpenAtOnceAreCapped()
{
    TWebBrowser *main = m_form->mainBrowser();
    QVERIFY(testsupport::waitUntilDrawn(main));
    int scripted = 0;
    int pages = 1;
    TWebBrowser *root = main;
    while (scripted < NewWindows::MaxScriptPages) {
        for (int n = 0; n < NewWindows::MaxUnasked && scripted < NewWindows::MaxScriptPages;
             ++n, ++scripted) {
            QVERIFY(!scriptOpens(root, scripted));
            QVERIFY(testsupport::waitForNewPage(m_form.get(), ++pages));
        }
        // A window the user asks for (the button), in the main page: the next chain's start.
        m_form->pages()->setActivePage(m_form->mainPage());
        QVERIFY(testsupport::waitUntilTakesInput(main));
        testsupport::click(main->inputWidget(), Qt::LeftButton, QPoint(100, 250));
        root = testsupport::waitForNewPage(m_form.get(), ++pages);
        QVERIFY(root);
        QTRY_COMPARE(root->title(), u"解析"_s);
    }
    // A chain that opened nothing yet is refused too.
    scriptOpens(root, scripted);
    QTest::qWait(500);
    QCOMPARE(m_form->pages()->pageControl()->pageCount(), pages);
    QTRY_COMPARE(panel0(), u"已阻止此网页打开更多窗口"_s);
    // One of them goes: there is room again.
    m_form->pages()->closePage(m_form->pages()->pages().at(1));
    QTRY_COMPARE(m_form->pages()->pageControl()->pageCount(), pages - 1);
    QVERIFY(!scriptOpens(root, scripted + 1));
    QVERIFY(testsupport::waitForNewPage(m_form.get(), pages));
}

CUILING_TEST_MAIN(TestNewWindows)
#include "tst_newwindows.moc"
