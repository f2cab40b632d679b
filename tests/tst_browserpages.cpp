// The main page, new windows taken in as pages, and closing pages by a double click.
#include "demoserver.h"
#include "prompts/errorreporter.h"
#include "testsupport.h"
#include "pages/browserpages.h"
#include "pages/newwindows.h"
#include "pages/tpagecontrol.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QMessageBox>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using testsupport::browserOf;
using testsupport::evaluate;
using testsupport::page;
using testsupport::pageNames;

// Opens the program's form on a small local site and checks how its page control takes in, names,
// keeps and closes pages. A test starts from the main page alone, opens windows by script or
// through openWindows(), and compares object names, the active page and newWindowCount(). The main
// page is named jasfirst, the others jasfirst with a running number, so the list of names shows
// which pages are left and in what order. Opening, loading and closing go on after the call that
// starts them, so results are polled before they are compared.
class TestBrowserPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainPageOpensStartAddress();
    void newWindowBecomesPage_data();
    void newWindowBecomesPage();
    void newWindowFromNewWindowPage();
    void openerCanScriptItsWindow();
    void namedWindowIsReused();
    void namesAreNotReusedAfterClosing();
    void closingByDoubleClick_data();
    void closingByDoubleClick();
    void doubleClickInWebContentClosesNothing();
    void pageClosingItself_data();
    void pageClosingItself();
    void refusedStepIsReported_data();
    void refusedStepIsReported();
    void tabsWrapIntoRows();

private:
    // The count is the total the page control should reach, main page included: 2 for the first
    // new window, 3 for the next.
    TWebBrowser *waitForNewPage(int count);
    void openWindows(int count);

    DemoServer m_server;
    // The form gets its prompts through a pointer to this, so a test can exchange one of them
    // while the form is up. It has to outlive the form, which its place before m_form ensures.
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    // Belongs to the form, and null between tests.
    TPageControl *m_pages = nullptr;
};

void TestBrowserPages::initTestCase()
{
    QVERIFY(m_server.listen());
    // The rows of newWindowBecomesPage() reach the link and the form by their ids. The form posts
    // answer=B, and the test looks for that B in the page that comes back.
    m_server.setPage(
            u"main.html"_s,
            page(u"主页"_s,
                 u"<a id=\"blank\" href=\"child.html?via=blank\" target=\"_blank\">新窗口</a>"
                 u"<form id=\"form\" method=\"post\" action=\"submit\" target=\"_blank\">"
                 u"<input name=\"answer\" value=\"B\"></form>"
                 u"<p id=\"dbl\" style=\"height:300px\">双击这里</p>"_s));
    m_server.setPage(
            u"child.html"_s,
            page(u"子窗口"_s,
                 u"<a id=\"again\" href=\"grandchild.html\" target=\"_blank\">再开</a>"_s));
    m_server.setPage(u"grandchild.html"_s, page(u"孙窗口"_s));
    // The page counts double clicks itself in window.dblclicks, which lets a test tell that one
    // reached the document. The tall block makes sure the point clicked lies on the element that
    // counts.
    m_server.setPage(u"other.html"_s,
                     page(u"另一个"_s,
                          u"<div style=\"height:2000px\" ondblclick=\"window.dblclicks = "
                          u"(window.dblclicks || 0) + 1\">双击</div>"_s));
    m_server.setPage(
            u"closer.html"_s,
            page(u"自关"_s, u"<button id=\"close\" onclick=\"window.close()\">关闭</button>"_s));
}

void TestBrowserPages::init()
{
    // Set anew for each test, since refusedStepIsReported() replaces one of the answers.
    m_answers = testsupport::headlessPrompts();
    m_form = testsupport::openForm(m_server.url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
}

void TestBrowserPages::cleanup()
{
    testsupport::closePopups();
    m_form.reset();
    m_pages = nullptr;
}

TWebBrowser *TestBrowserPages::waitForNewPage(int count)
{
    return testsupport::waitForNewPage(m_form.get(), count);
}

void TestBrowserPages::openWindows(int count)
{
    // Each from the one before, as a site's script opens them: one chain of such windows opens
    // no more than five in ten seconds. Past that, as the program takes in windows the user
    // asked for.
    TWebBrowser *opener = nullptr;
    // The chain and the numbers in the addresses start afresh with each call, as opener is null at
    // first. With a limit of five, a count of 8 opens numbers 0 to 4 by script and 5 to 7 through
    // the page control.
    for (int i = 0; i < count; ++i) {
        const QString address = u"other.html?n=%1"_s.arg(i);
        if (i < NewWindows::MaxUnasked) {
            opener = testsupport::openWindow(m_form.get(), address, opener);
        } else {
            opener = m_form->pages()->openNewWindowPage()->browser();
            // The page made this way has been given no address yet, unlike one opened by script,
            // so it is sent there explicitly.
            opener->Navigate(m_server.url(address).toString());
        }
        // Returns from this helper alone on failure; the calling test is marked as failed but
        // continues.
        QVERIFY(opener);
    }
}

void TestBrowserPages::mainPageOpensStartAddress()
{
    QCOMPARE(m_pages->pageCount(), 1);
    TTabSheet *main = m_pages->page(0);
    QCOMPARE(main->objectName(), u"jasfirst"_s);
    QCOMPARE(main->caption(), u"主界面"_s);
    QCOMPARE(m_pages->activePage(), main);
    QCOMPARE(m_form->mainPage(), main);
    QCOMPARE(browserOf(main), m_form->mainBrowser());
    QCOMPARE(m_form->mainBrowser()->url(), m_server.url(u"main.html"_s));
    // The main page does not count as a new window, which is why the first one opened is number 1.
    QCOMPARE(m_form->newWindowCount(), 0);
}

void TestBrowserPages::newWindowBecomesPage_data()
{
    QTest::addColumn<QString>("script");
    // Only the path is compared, so the query that the link carries makes no difference.
    QTest::addColumn<QString>("expectedPath");

    QTest::newRow("target=_blank link")
            << u"document.getElementById('blank').click()"_s << u"/quorvant/child.html"_s;
    QTest::newRow("window.open(url)")
            << u"window.open('child.html')"_s << u"/quorvant/child.html"_s;
    QTest::newRow("window.open(url, name)")
            << u"window.open('child.html', 'answer')"_s << u"/quorvant/child.html"_s;
    // A size makes the engine ask for a dialog instead of a plain tab; it has to end up as a page
    // all the same.
    QTest::newRow("window.open with size (a dialog)")
            << u"window.open('child.html', 'small', 'width=300,height=200')"_s
            << u"/quorvant/child.html"_s;
    QTest::newRow("form posted into a new window")
            << u"document.getElementById('form').submit()"_s << u"/quorvant/submit"_s;
}

void TestBrowserPages::newWindowBecomesPage()
{
    QFETCH(QString, script);
    QFETCH(QString, expectedPath);

    evaluate(m_form->mainBrowser(), script);
    TWebBrowser *browser = waitForNewPage(2);
    QVERIFY(browser);
    TTabSheet *added = m_pages->page(1);
    QCOMPARE(m_pages->activePage(), added);
    QCOMPARE(added->objectName(), u"jasfirst1"_s);
    QCOMPARE(added->caption(), u"双击关闭"_s);
    QCOMPARE(m_form->newWindowCount(), 1);
    // The page is added before its document has arrived, so address, title and the end of loading
    // are waited for after the checks on the page itself.
    QTRY_COMPARE_WITH_TIMEOUT(browser->url().path(), expectedPath, 15000);
    QTRY_VERIFY(!browser->title().isEmpty() && !browser->Busy());
    // The caption stays, whatever the page's title.
    QCOMPARE(added->caption(), u"双击关闭"_s);
    // The path alone would not show whether the form's data came along into the new window; the
    // posted value in the text does.
    if (expectedPath.endsWith(u"submit"_s))
        QTRY_VERIFY(evaluate(browser, u"document.body.innerText"_s).toString().contains(u"B"_s));
}

void TestBrowserPages::newWindowFromNewWindowPage()
{
    evaluate(m_form->mainBrowser(), u"window.open('child.html')"_s);
    TWebBrowser *child = waitForNewPage(2);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"子窗口"_s);
    evaluate(child, u"document.getElementById('again').click()"_s);
    TWebBrowser *grandchild = waitForNewPage(3);
    QVERIFY(grandchild);
    QTRY_COMPARE(grandchild->title(), u"孙窗口"_s);
    // A window opened from a new-window page takes its number from the same count as one opened
    // from the main page and is added at the end.
    QCOMPARE(pageNames(m_form.get()), QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s}));
    QCOMPARE(m_pages->activePageIndex(), 2);
}

void TestBrowserPages::openerCanScriptItsWindow()
{
    // The script keeps the handle in window.w, so that later scripts in the main page can reach
    // the new window through it.
    evaluate(m_form->mainBrowser(), u"window.w = window.open('child.html')"_s);
    TWebBrowser *child = waitForNewPage(2);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"子窗口"_s);
    QTRY_COMPARE(evaluate(m_form->mainBrowser(), u"window.w.document.title"_s).toString(),
                 u"子窗口"_s);
    // The other direction: the new window has its opener and may read from it.
    QCOMPARE(evaluate(child, u"window.opener.document.title"_s).toString(), u"主页"_s);
    // And the opener can still drive it.
    evaluate(m_form->mainBrowser(), u"window.w.location.href = 'other.html'"_s);
    // It is the same browser that gets the new title, so the window was steered in place.
    QTRY_COMPARE(child->title(), u"另一个"_s);
}

void TestBrowserPages::namedWindowIsReused()
{
    evaluate(m_form->mainBrowser(), u"window.open('child.html', 'answer')"_s);
    TWebBrowser *named = waitForNewPage(2);
    QVERIFY(named);
    QTRY_COMPARE(named->title(), u"子窗口"_s);
    evaluate(m_form->mainBrowser(), u"window.open('other.html', 'answer')"_s);
    // Waited for before the counts are read, so that the second open has taken effect by then and
    // an extra page would show.
    QTRY_COMPARE(named->title(), u"另一个"_s);
    QCOMPARE(m_pages->pageCount(), 2);
    QCOMPARE(m_form->newWindowCount(), 1);
}

void TestBrowserPages::namesAreNotReusedAfterClosing()
{
    openWindows(3);
    QCOMPARE(pageNames(m_form.get()),
             QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s, u"jasfirst3"_s}));
    QWidget *strip = m_pages->tabStrip();
    // Tab 2 is jasfirst2, as the main page has index 0 and the numbers match the indexes until a
    // page is closed.
    testsupport::doubleClick(strip, Qt::LeftButton, m_pages->tabRect(2).center());
    QTRY_COMPARE(pageNames(m_form.get()),
                 QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst3"_s}));
    openWindows(1);
    // Three windows were opened and one closed, so the next page lands at index 3 but is named
    // with 4. The number comes from the windows opened so far and not from the pages present, so a
    // name never comes back.
    QCOMPARE(m_pages->page(3)->objectName(), u"jasfirst4"_s);
    QCOMPARE(m_form->newWindowCount(), 4);
}

void TestBrowserPages::closingByDoubleClick_data()
{
    QTest::addColumn<int>("tab"); // -1: the strip right of the last tab
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("active");

    // The pages at the start of each row, with jasfirst3 active as the last one opened.
    const QStringList all = {u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s, u"jasfirst3"_s};
    QTest::newRow("main page stays") << 0 << int(Qt::LeftButton) << true << all << u"jasfirst"_s;
    QTest::newRow("last page: main page becomes active")
            << 3 << int(Qt::LeftButton) << true
            << QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s}) << u"jasfirst"_s;
    // jasfirst3 moves from index 3 into the gap at 2 and becomes active, unlike in the row before,
    // where no right neighbour exists and the main page is chosen.
    QTest::newRow("middle page: right neighbour becomes active")
            << 2 << int(Qt::LeftButton) << true
            << QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst3"_s}) << u"jasfirst3"_s;
    QTest::newRow("single click only selects")
            << 2 << int(Qt::LeftButton) << false << all << u"jasfirst2"_s;
    // The other buttons neither close the tab nor select it: jasfirst3 stays active although the
    // click was on jasfirst2.
    QTest::newRow("middle button") << 2 << int(Qt::MiddleButton) << true << all << u"jasfirst3"_s;
    QTest::newRow("right button") << 2 << int(Qt::RightButton) << true << all << u"jasfirst3"_s;
    // Beside the tabs a double click closes the active page. That is jasfirst3, the last one, so
    // the main page follows.
    QTest::newRow("empty strip while a new page is active")
            << -1 << int(Qt::LeftButton) << true
            << QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s}) << u"jasfirst"_s;
}

void TestBrowserPages::closingByDoubleClick()
{
    QFETCH(int, tab);
    QFETCH(int, button);
    QFETCH(bool, doubleClick);
    QFETCH(QStringList, remaining);
    QFETCH(QString, active);

    openWindows(3);
    QCOMPARE(m_pages->activePageIndex(), 3);
    QWidget *strip = m_pages->tabStrip();
    const QRect last = m_pages->tabRect(3);
    // For -1 the point is 20 pixels right of the last tab, at half its height.
    const QPoint at = tab >= 0 ? m_pages->tabRect(tab).center()
                               : QPoint(last.right() + 20, last.center().y());
    // Makes sure the point is where the row wants it. For -1 tabAt() must find no tab there, or
    // the row would test something else.
    QVERIFY(m_pages->tabAt(at) == tab);
    if (doubleClick)
        testsupport::doubleClick(strip, Qt::MouseButton(button), at);
    else
        testsupport::click(strip, Qt::MouseButton(button), at);
    testsupport::closePopups();
    // A page is asked before it closes, so it goes once its renderer has answered.
    QTRY_COMPARE(pageNames(m_form.get()), remaining);
    QCOMPARE(m_pages->activePage()->objectName(), active);
    // And nothing more goes after a round trip to every renderer that is left.
    for (int i = 0; i < m_pages->pageCount(); ++i)
        QVERIFY(evaluate(browserOf(m_pages->page(i)), u"true"_s).toBool());
    // In rows where nothing closes, the first comparison passes at once, before a late close could
    // have shown. Asking each renderer in between gives such a close the time to arrive.
    QCOMPARE(pageNames(m_form.get()), remaining);
}

void TestBrowserPages::doubleClickInWebContentClosesNothing()
{
    openWindows(1);
    TWebBrowser *browser = browserOf(m_pages->page(1));
    QTRY_COMPARE(browser->title(), u"另一个"_s);
    // Input widget and picture have to be there first, or the click could come before the document
    // is able to take it.
    QTRY_VERIFY(browser->inputWidget() && browser->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilDrawn(browser));
    QSignalSpy mouseDown(m_pages, &TPageControl::mouseDown);
    testsupport::doubleClick(browser->inputWidget(), Qt::LeftButton, QPoint(50, 50));
    // Proves that the double click reached the page; without it, the zero signals and unchanged
    // count below could also mean that it got lost.
    QTRY_COMPARE(evaluate(browser, u"window.dblclicks"_s).toInt(), 1);
    QCOMPARE(mouseDown.size(), 0);
    QCOMPARE(m_pages->pageCount(), 2);
}

void TestBrowserPages::pageClosingItself_data()
{
    QTest::addColumn<bool>("inMainPage");
    QTest::newRow("new-window page closes") << false;
    QTest::newRow("main page never closes") << true;
}

void TestBrowserPages::pageClosingItself()
{
    QFETCH(bool, inMainPage);

    // Opened in both rows: it is the page that closes itself in one, and in the other a second
    // page that must still be there.
    evaluate(m_form->mainBrowser(), u"window.open('closer.html')"_s);
    TWebBrowser *closer = waitForNewPage(2);
    QVERIFY(closer);
    QTRY_COMPARE(closer->title(), u"自关"_s);
    if (inMainPage) {
        // Waits for the main page's own request to arrive, then sees it did nothing. The
        // request may come while the script's result is on its way (Qt 6.8's engine often is
        // that quick), so the spy is looked at, not only waited on.
        QSignalSpy closing(m_form->mainBrowser(), &TWebBrowser::WindowClosing);
        evaluate(m_form->mainBrowser(), u"window.close()"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!closing.isEmpty(), 15000);
        QCOMPARE(m_pages->pageCount(), 2);
        QCOMPARE(m_pages->page(0), m_form->mainPage());
        QCOMPARE(m_form->mainBrowser()->title(), u"主页"_s);
        // A script still gets its answer, so the page is alive and not merely still shown in its
        // tab.
        QCOMPARE(evaluate(m_form->mainBrowser(), u"document.title"_s).toString(), u"主页"_s);
    } else {
        evaluate(closer, u"window.close()"_s);
        QTRY_COMPARE(m_pages->pageCount(), 1);
        // With its only neighbour gone the main page has to be the active one again.
        QCOMPARE(m_pages->activePage(), m_form->mainPage());
    }
}

void TestBrowserPages::refusedStepIsReported_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    // Worded alike, step for step.
    QTest::newRow("back") << u"btn_backClick"_s << u"无法后退：此页面没有可以后退到的网页。"_s;
    QTest::newRow("forward") << u"btn_provClick"_s << u"无法前进：此页面没有可以前进到的网页。"_s;
}

void TestBrowserPages::refusedStepIsReported()
{
    QFETCH(QString, command);
    QFETCH(QString, message);

    // The real error box.
    m_answers.error = Prompts::standard().error;
    // Set up before the step, as the report is made while the command runs.
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);
    const QUrl before = m_form->mainBrowser()->url();
    // The form lives in this thread, so the call runs directly and the report is in when it
    // returns; hence the comparison below without a wait. The box must not block, since the test
    // has to find it still open.
    QVERIFY(QMetaObject::invokeMethod(m_form.get(), [&] {
        if (command == u"btn_backClick")
            m_form->btn_backClick();
        else
            m_form->btn_provClick();
    }));

    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.at(0).at(0).toString(), message);
    // The box is made inside the program and no pointer comes back, so it is searched for among
    // the visible top-level windows.
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
            box = b;
    }
    QVERIFY(box);
    QCOMPARE(box->text(), reported.at(0).at(0).toString());
    box->close();
    // A refused step must leave the page where it was, besides reporting.
    QCOMPARE(m_form->mainBrowser()->url(), before);
    QCOMPARE(m_pages->pageCount(), 1);
}

void TestBrowserPages::tabsWrapIntoRows()
{
    // A maximised window would not take on the small size set next.
    m_form->showNormal();
    m_form->resize(400, 400);
    // With the main page this makes nine tabs, more than fit side by side in a width of 400.
    openWindows(8);
    QTRY_VERIFY(m_pages->rowCount() > 1);
    // The strip has to grow with its rows: each tab's rectangle, in the strip's coordinates, must
    // lie wholly inside it, or a tab in a later row could not be clicked.
    for (int i = 0; i < m_pages->pageCount(); ++i)
        QVERIFY(m_pages->tabStrip()->rect().contains(m_pages->tabRect(i)));
}

CUILING_TEST_MAIN(TestBrowserPages)
#include "tst_browserpages.moc"
