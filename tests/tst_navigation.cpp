// Back and Forward: what they act on, and how their enabled state follows the active page.
// The status bar's navigation texts.
#include "demoserver.h"
#include "prompts/errorreporter.h"
#include "testsupport.h"
#include "pages/tpagecontrol.h"
#include "window/tstatusbar.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QAction>
#include <QSignalSpy>
#include <QToolButton>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::page;
using testsupport::shown;

namespace {

// The texts are compared exactly, so the leading spaces, and the trailing one here, matter.
const QString Searching = u"  正在搜索... "_s;
const QString Opening = u"  正在打开..."_s;
const QString Done = u"  完毕"_s;

// Back or Forward with its button and its entry both enabled, or both disabled.
const QString On = shown(true);
const QString Off = shown(false);

} // namespace

// Drives Back, Forward and the first status panel both by calling the window's handlers directly
// and by loading real pages from a local server. Each test gets a new window on a.html, so history
// starts empty and both commands start off. Child windows open as further tabs, and the tests
// switch, navigate or close those tabs to see whose history and loading the main window reflects.
// Page changes arrive asynchronously and are polled, whereas handler calls and tab switches are
// expected to take effect at once.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandStateChange_data();
    void commandStateChange();
    void backAndForwardWalkHistory_data();
    void backAndForwardWalkHistory();
    void stateFollowsActivePage();
    void closingPageTakesStateOfNextActive();
    void sameDocumentStepsInNewWindow_data();
    void sameDocumentStepsInNewWindow();

    void statusTexts_data();
    void statusTexts();
    void statusAfterRealLoads_data();
    void statusAfterRealLoads();
    void backgroundPageDoesNotFinishWhileMainLoads();

private:
    void navigate(TWebBrowser *browser, const QString &path, const QString &title);
    // How Back and Forward show: button and entry each.
    QString backState() const
    {
        return testsupport::stateOf(m_form.get(), testsupport::Command::Back);
    }
    QString forwardState() const
    {
        return testsupport::stateOf(m_form.get(), testsupport::Command::Forward);
    }

    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
    // This pointer and m_status refer to components found inside m_form. They are valid from
    // init() until cleanup() destroys the window, and are looked up anew for the next test.
    TPageControl *m_pages = nullptr;
    TStatusBar *m_status = nullptr;
};

void TestNavigation::initTestCase()
{
    QVERIFY(m_server.listen());
    // Each page's title is its own name, so a browser's title tells which page has loaded.
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"slow"_s, u"child"_s})
        m_server.setPage(name + u".html"_s, page(name, name));
    // The 2.5 second delay keeps the main page busy long enough for other events to happen
    // meanwhile.
    m_server.setDelay(u"slow.html"_s, 2500);
    // Status 500 with a body: a failed answer that still delivers a page.
    m_server.setReply(u"broken.html"_s, {page(u"broken"_s, u"broken"_s), "text/html", 500, {}, 0});
}

void TestNavigation::init()
{
    m_form = testsupport::openForm(m_server.url(u"a.html"_s), u"a"_s,
                                   testsupport::headlessPrompts());
    QVERIFY(m_form);
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
    m_status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
}

void TestNavigation::cleanup()
{
    testsupport::closePopups();
    m_form.reset();
}

// Waits for the title first and for the end of loading second. The target's title must differ from
// the current one, or the first wait is satisfied by the old page.
void TestNavigation::navigate(TWebBrowser *browser, const QString &path, const QString &title)
{
    browser->Navigate(m_server.url(path).toString());
    QTRY_COMPARE_WITH_TIMEOUT(browser->title(), title, 15000);
    QTRY_VERIFY(!browser->Busy());
}

void TestNavigation::commandStateChange_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("enable");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("forward");

    // Command 2 stands for Back and 1 for Forward; the last two rows expect other numbers to
    // change nothing.
    QTest::newRow("back on") << 2 << 1 << true << false;
    QTest::newRow("back on, true as -1") << 2 << -1 << true << false;
    // 0x100 has a zero low byte, so a handler that narrowed the value to eight bits would take it
    // for false.
    QTest::newRow("back on, any non-zero") << 2 << 0x100 << true << false;
    QTest::newRow("back off") << 2 << 0 << false << false;
    QTest::newRow("forward on") << 1 << 1 << false << true;
    QTest::newRow("forward on, true as -1") << 1 << -1 << false << true;
    QTest::newRow("other command") << 3 << 1 << false << false;
    QTest::newRow("update command") << -1 << 1 << false << false;
}

void TestNavigation::commandStateChange()
{
    QFETCH(int, command);
    QFETCH(int, enable);
    QFETCH(bool, back);
    QFETCH(bool, forward);

    // The starting point: with only a.html in the history, neither direction is available, so a
    // change below comes from the call.
    QCOMPARE(backState(), Off);
    QCOMPARE(forwardState(), Off);
    // The cast keeps every value in the table: -1 stays -1 and 0x100 stays 256.
    m_form->WebBrowser1CommandStateChange(command, qint16(enable));
    QCOMPARE(backState(), shown(back));
    QCOMPARE(forwardState(), shown(forward));
    // N1 stays greyed whatever happens.
    QVERIFY(!m_form->findChild<QAction *>(u"N1"_s)->isEnabled());
}

void TestNavigation::backAndForwardWalkHistory_data()
{
    // The same walk is made once with the toolbar buttons and once with the popup menu entries.
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("toolbar") << false;
    QTest::newRow("popup menu") << true;
}

void TestNavigation::backAndForwardWalkHistory()
{
    QFETCH(bool, fromMenu);

    TWebBrowser *browser = m_form->mainBrowser();
    navigate(browser, u"b.html"_s, u"b"_s);
    navigate(browser, u"c.html"_s, u"c"_s);
    // History is now a, b, c with c current: something behind, nothing ahead.
    QTRY_COMPARE(backState(), On);
    QCOMPARE(forwardState(), Off);

    auto back = [&] {
        if (fromMenu)
            m_form->findChild<QAction *>(u"N2"_s)->trigger();
        else
            QTest::mouseClick(m_form->findChild<QToolButton *>(u"btn_back"_s), Qt::LeftButton);
    };
    auto forward = [&] {
        if (fromMenu)
            m_form->findChild<QAction *>(u"N3"_s)->trigger();
        else
            QTest::mouseClick(m_form->findChild<QToolButton *>(u"btn_prov"_s), Qt::LeftButton);
    };

    // From c to b, which leaves c ahead and so turns Forward on; the next step reaches a, where
    // nothing lies behind.
    back();
    QTRY_COMPARE(browser->title(), u"b"_s);
    QTRY_COMPARE(forwardState(), On);
    back();
    QTRY_COMPARE(browser->title(), u"a"_s);
    QTRY_COMPARE(backState(), Off);
    // Back on b, between a and c, the one position in this walk where both commands are on.
    forward();
    QTRY_COMPARE(browser->title(), u"b"_s);
    QTRY_COMPARE(backState(), On);
    QTRY_COMPARE(forwardState(), On);
}

void TestNavigation::stateFollowsActivePage()
{
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);
    TWebBrowser *child = testsupport::openWindow(m_form.get(), u"child.html"_s);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"child"_s);
    // A new window's page becomes the active one, next to the main page at index 0.
    QCOMPARE(m_pages->activePageIndex(), 1);

    // The main page in the background gains history: the active page still has none.
    navigate(m_form->mainBrowser(), u"b.html"_s, u"b"_s);
    // Makes sure the main page really has history; otherwise the Off below would prove nothing
    // about which page is followed.
    QTRY_VERIFY(m_form->mainBrowser()->canGoBack());
    QCOMPARE(backState(), Off);

    // No loading is involved in a tab switch, so the state is compared at once rather than polled.
    m_pages->setActivePageIndex(0);
    QCOMPARE(backState(), On);
    m_pages->setActivePageIndex(1);
    QCOMPARE(backState(), Off);

    // Back acts on the active page only.
    navigate(child, u"c.html"_s, u"c"_s);
    QTRY_COMPARE(backState(), On);
    // Both pages could go back here, so the main page keeping title b shows that only the child
    // moved.
    m_form->btn_backClick();
    QTRY_COMPARE(child->title(), u"child"_s);
    QCOMPARE(m_form->mainBrowser()->title(), u"b"_s);
    QTRY_COMPARE(backState(), Off);
    QCOMPARE(forwardState(), On);
    // None of the steps may have reported an error.
    QCOMPARE(reported.size(), 0);
}

void TestNavigation::closingPageTakesStateOfNextActive()
{
    TWebBrowser *child = testsupport::openWindow(m_form.get(), u"child.html"_s);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"child"_s);
    // Gives the child a history, so that Back is on just before its tab is closed.
    navigate(child, u"b.html"_s, u"b"_s);
    QTRY_COMPARE(backState(), On);

    // A double click on a tab asks for its page to close; index 1 is the child.
    testsupport::doubleClick(m_pages->tabStrip(), Qt::LeftButton, m_pages->tabRect(1).center());
    // The page is asked first; it closes once it has said it may go.
    QTRY_COMPARE(m_pages->pageCount(), 1);
    // The main page has only loaded a.html, so Back staying on would be left over from the closed
    // page.
    QCOMPARE(backState(), Off);
    QCOMPARE(forwardState(), Off);
}

void TestNavigation::sameDocumentStepsInNewWindow_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("fragment");
    // Both steps change only the address's fragment, one through the location and one through the
    // history interface.
    QTest::newRow("anchor") << u"location.hash = 'part2'"_s << u"part2"_s;
    QTest::newRow("pushState") << u"history.pushState({}, '', '#part3')"_s << u"part3"_s;
}

// History made without loading a new document counts in a new window too, and Back steps
// through it.
void TestNavigation::sameDocumentStepsInNewWindow()
{
    QFETCH(QString, step);
    QFETCH(QString, fragment);
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);
    TWebBrowser *child = testsupport::openWindow(m_form.get(), u"child.html"_s);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"child"_s);
    QTRY_VERIFY(!child->Busy());
    QCOMPARE(backState(), Off);

    // From a click: the engine's Back skips entries a page added without the user's doing.
    evaluate(child,
             u"document.addEventListener('mousedown', () => { %1 }, {once: true})"_s.arg(step));
    // The listener removes itself after one event, so this click adds exactly one history entry
    // and a single Back must undo it.
    testsupport::click(child->inputWidget(), Qt::LeftButton, QPoint(20, 20));
    // The title stays the same in these steps, so the fragment is what shows that the page has
    // moved.
    QTRY_COMPARE(child->url().fragment(), fragment);
    QTRY_COMPARE(backState(), On);
    // Leaving the tab and returning shows that the state is taken from the page again, not just
    // kept from its last change.
    m_pages->setActivePageIndex(0);
    QCOMPARE(backState(), Off);
    m_pages->setActivePageIndex(1);
    QCOMPARE(backState(), On);

    m_form->btn_backClick();
    QTRY_COMPARE(child->url().fragment(), QString());
    QTRY_COMPARE(backState(), Off);
    QCOMPARE(forwardState(), On);
    QCOMPARE(reported.size(), 0);
}

void TestNavigation::statusTexts_data()
{
    QTest::addColumn<bool>("mainBusy");
    QTest::addColumn<QString>("events"); // S before navigate, O download begins, C completes
    QTest::addColumn<QString>("expected");

    QTest::newRow("navigate") << false << u"S"_s << Searching;
    QTest::newRow("download begins") << false << u"SO"_s << Opening;
    QTest::newRow("completes, main idle") << false << u"SOC"_s << Done;
    // With the main page busy, the completion leaves the text of the preceding O in place.
    QTest::newRow("completes, main busy") << true << u"SOC"_s << Opening;
    // No earlier event sets a text, so the "?" placeholder must survive.
    QTest::newRow("completes first, main busy") << true << u"C"_s << u"?"_s;
    QTest::newRow("new navigation after done") << false << u"SOCS"_s << Searching;
}

void TestNavigation::statusTexts()
{
    QFETCH(bool, mainBusy);
    QFETCH(QString, events);
    QFETCH(QString, expected);

    if (mainBusy) {
        m_form->mainBrowser()->Navigate(m_server.url(u"slow.html"_s).toString());
        QTRY_VERIFY(m_form->mainBrowser()->Busy());
    }
    // Set after the slow load has begun, to overwrite whatever that load displayed. The loop below
    // runs without returning to the event loop, so the real load cannot interfere before the
    // comparison.
    m_status->setPanelText(0, u"?"_s);
    for (const QChar event : events) {
        if (event == u'S')
            m_form->WebBrowser1BeforeNavigate2();
        else if (event == u'O')
            m_form->WebBrowser1DownloadBegin();
        else
            m_form->WebBrowser1DownloadComplete();
    }
    QCOMPARE(m_status->panelText(0), expected);
}

void TestNavigation::statusAfterRealLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("page loads") << u"b.html"_s;
    QTest::newRow("server error") << u"broken.html"_s;
    // A refused connection must end in a completion too, or the panel would keep its loading text.
    QTest::newRow("nobody listening") << u"http://127.0.0.1:1/quorvant/"_s;
}

void TestNavigation::statusAfterRealLoads()
{
    QFETCH(QString, path);

    TWebBrowser *child = testsupport::openWindow(m_form.get(), u"child.html"_s);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"child"_s);
    // Lets the child's first load finish, so that its completion is not mistaken for the one
    // awaited below.
    QTRY_COMPARE(m_status->panelText(0), Done);

    // Created before Navigate() so that even an early completion is recorded.
    QSignalSpy completed(child, &TWebBrowser::DownloadComplete);
    m_status->setPanelText(0, u"?"_s);
    // A path starting with http is used as it stands; others are resolved against the test server.
    child->Navigate(path.startsWith(u"http"_s) ? path : m_server.url(path).toString());
    QVERIFY(completed.wait(15000));
    QCOMPARE(m_status->panelText(0), Done);
}

void TestNavigation::backgroundPageDoesNotFinishWhileMainLoads()
{
    m_form->mainBrowser()->Navigate(m_server.url(u"slow.html"_s).toString());
    QTRY_VERIFY(m_form->mainBrowser()->Busy());
    TWebBrowser *child = testsupport::openWindow(m_form.get(), u"child.html"_s);
    QVERIFY(child);
    QTRY_COMPARE(child->title(), u"child"_s);
    // Confirms that the child finished within the main page's 2.5 second delay; without this the
    // next check could be comparing against an idle main page.
    QVERIFY(m_form->mainBrowser()->Busy());
    QVERIFY(m_status->panelText(0) != Done);

    QTRY_COMPARE_WITH_TIMEOUT(m_form->mainBrowser()->title(), u"slow"_s, 15000);
    // The main page's own completion is what finally brings the finished text.
    QTRY_COMPARE(m_status->panelText(0), Done);
}

CUILING_TEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
