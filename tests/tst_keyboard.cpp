// The window's keyboard commands, sent where a user's keys go: into the web content of the active
// page. A key that runs a command never reaches the page.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "prompts/errorreporter.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QSignalSpy>
#include <QToolButton>

using namespace Qt::StringLiterals;
using testsupport::browserOf;
using testsupport::evaluate;
using testsupport::pageNames;

namespace {

// Counts the keys it is given (modifiers alone aside).
QByteArray page(const QString &title)
{
    // The title doubles as the document's identity: the tests tell a, b, c and slow apart by it.
    // Leaving modifiers out means Ctrl+P that leaked would add one entry, "p", not two.
    return (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title
            + u"</title></head><body style=\"height:3000px\"><p>"_s + title
            + u"</p><script>window.keys = [];"
              u"addEventListener('keydown', e => {"
              u"  if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) keys.push(e.key); });"
              u"</script></body></html>"_s)
            .toUtf8();
}

} // namespace

// Qt Test drives the private slots. One server serves the whole run, while each data row gets its
// own window on a.html. A case puts its pages in place, sends a key through press(), then compares
// what the window did with what the page's script recorded.
class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each data row, not once per function, so zoom,
    // history and open pages never carry over from one row to the next.
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void stepsFollowTheButtons_data();
    void stepsFollowTheButtons();
    void heldKeyActsOnce_data();
    void heldKeyActsOnce();
    void escapeStopsALoadOrGoesToThePage();
    void zoomIsKeptAndCtrlWheelZooms();

private:
    // Sends a key to the page's content. With a follow-up, then a plain key the page must count,
    // so a command key that leaked to the page would have arrived by then.
    void press(TWebBrowser *browser, int key, Qt::KeyboardModifiers modifiers,
               bool followUp = true);
    // The keys recorded by the document now loaded; a reload or navigation to another document
    // starts a new list.
    QStringList keysSeenBy(TWebBrowser *browser);
    // Sets a flag on the document's window object. A newly loaded document lacks it, so
    // stillMarked() can tell a reload from no reload even though title and address stay the same.
    void marked(TWebBrowser *browser);
    bool stillMarked(TWebBrowser *browser);

    DemoServer m_server;
    // The form is given a pointer to this, so it must outlive the form. Members are destroyed in
    // reverse order, which is why it stands before m_form.
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    // A child of the form, found again by name each time init() opens a new one.
    TPageControl *m_pages = nullptr;
    // Title of the active page at each print request, in order; a second entry means a second
    // request.
    QStringList m_printed;
    // What press() saw right after the key.
    bool m_menuShown = false;
    // Noted before press() brings the original page back to the front, so it still shows where a
    // page-switching key led.
    int m_activeAfter = -1;
};

void TestKeyboard::initTestCase()
{
    QVERIFY(m_server.listen());
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s})
        m_server.setPage(name + u".html"_s, page(name));
    m_server.setPage(u"slow.html"_s, page(u"slow"_s));
    // Held back so that the Escape case finds this load still under way when it sends its key.
    m_server.setDelay(u"slow.html"_s, 30000);
}

void TestKeyboard::init()
{
    m_printed.clear();
    m_answers = testsupport::headlessPrompts();
    // Stands in for the print prompt and records the request. The lambda reads m_form only when a
    // print is asked for, by which time the assignment below has been made.
    m_answers.print = [this](QWidget *, QPrinter *) {
        m_printed.append(m_form->activeBrowser()->title());
        return false;
    };
    m_form = testsupport::openForm(m_server.url(u"a.html"_s), u"a"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
}

void TestKeyboard::cleanup()
{
    testsupport::closePopups();
    m_form.reset();
}

// Works in two stages: send the key and note its immediate effects, then return to the same page
// and send a plain X. Once the page has counted the X, a command key that got through would
// already be in its list.
void TestKeyboard::press(TWebBrowser *browser, int key, Qt::KeyboardModifiers modifiers,
                         bool followUp)
{
    QTRY_VERIFY(browser->inputWidget() && browser->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilDrawn(browser));
    // Remembered before the key is sent, because Ctrl+Tab and its kind put another page in front.
    const TTabSheet *page = BrowserPage::of(browser);
    QTest::keyClick(browser->inputWidget(), Qt::Key(key), modifiers);
    // Both values are read straight after the key: closing the popups and reactivating the page
    // below would wipe them out.
    m_menuShown = QApplication::activePopupWidget() != nullptr;
    m_activeAfter = m_pages->activePageIndex();
    testsupport::closePopups();
    // From here on the browser's document must survive the key; after a reload or a close there is
    // nothing to wait on.
    if (!followUp)
        return;
    m_pages->setActivePage(const_cast<TTabSheet *>(page));
    // Shown again, a page takes keys once its renderer knows it is shown: Qt WebEngine 6.10 drops
    // the ones that come before.
    QVERIFY(testsupport::waitUntilTakesKeys(browser));
    QTest::keyClick(browser->inputWidget(), Qt::Key_X);
    QTRY_VERIFY(keysSeenBy(browser).contains(u"x"_s));
}

QStringList TestKeyboard::keysSeenBy(TWebBrowser *browser)
{
    return evaluate(browser, u"window.keys || []"_s).toStringList();
}

void TestKeyboard::marked(TWebBrowser *browser)
{
    evaluate(browser, u"window.marker = true"_s);
}

bool TestKeyboard::stillMarked(TWebBrowser *browser)
{
    return evaluate(browser, u"window.marker === true"_s).toBool();
}

// Builds 34 rows: 17 keys, each on the main page and on a new-window page. The effect text is what
// commands() branches on, so a new wording here needs a matching branch there; "zoom " must be
// followed by the expected factor.
void TestKeyboard::commands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("onMainPage"); // else the second of two new-window pages
    QTest::addColumn<QString>("effect");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    for (const bool main : {true, false}) {
        const char *where = main ? "main page" : "new-window page";
        auto row = [&](const char *name, int key, int modifiers, const char *effect) {
            QTest::addRow("%s, %s", name, where)
                    << key << modifiers << main << QString::fromLatin1(effect);
        };
        row("F5", Qt::Key_F5, none, "reload");
        row("Ctrl+R", Qt::Key_R, ctrl, "reload");
        row("Ctrl+F5", Qt::Key_F5, ctrl, "reload");
        row("Ctrl+Shift+R", Qt::Key_R, ctrlShift, "reload");
        row("Ctrl+P", Qt::Key_P, ctrl, "print");
        row("Ctrl+plus", Qt::Key_Plus, ctrl, "zoom 1.1");
        row("Ctrl+=", Qt::Key_Equal, ctrl, "zoom 1.1");
        // With Shift held, the = key of a US layout yields a plus, so the event carries Key_Plus
        // and not Key_Equal.
        row("Ctrl+Shift+=", Qt::Key_Plus, ctrlShift, "zoom 1.1");
        row("Ctrl+minus", Qt::Key_Minus, ctrl, "zoom 0.9");
        row("Ctrl+Tab", Qt::Key_Tab, ctrl, "next page");
        row("Ctrl+PgDn", Qt::Key_PageDown, ctrl, "next page");
        // Qt reports Tab with Shift as Key_Backtab, a key code of its own.
        row("Ctrl+Shift+Tab", Qt::Key_Backtab, ctrlShift, "previous page");
        row("Ctrl+PgUp", Qt::Key_PageUp, ctrl, "previous page");
        // The main page is expected to stay open, yet the key still counts as taken: the page must
        // not see it.
        row("Ctrl+W", Qt::Key_W, ctrl, main ? "nothing" : "close page");
        row("Shift+F10", Qt::Key_F10, Qt::ShiftModifier, "menu");
        row("Menu key", Qt::Key_Menu, none, "menu");
        // The one row whose key belongs to the page, which therefore records two keys: Backspace
        // and the follow-up X.
        row("Backspace does not navigate", Qt::Key_Backspace, none, "page");
    }
}

// Lays out three pages, b at index 0, a at 1 and c at 2, sends one key to the first or the last,
// and checks every possible effect, so a key that does something extra fails too.
void TestKeyboard::commands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, onMainPage);
    QFETCH(QString, effect);

    // History behind each page, so a Backspace that navigated would show.
    m_form->mainBrowser()->Navigate(m_server.url(u"b.html"_s).toString());
    QTRY_COMPARE_WITH_TIMEOUT(m_form->mainBrowser()->title(), u"b"_s, 15000);
    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"a.html"_s, u"a"_s));
    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"c.html"_s, u"c"_s));
    // The two ends of the tab row, so that stepping is also tested where it wraps: back from 0 and
    // on from 2.
    const int active = onMainPage ? 0 : 2;
    m_pages->setActivePageIndex(active);
    TWebBrowser *browser = m_form->activeBrowser();
    const QString title = browser->title();
    marked(browser);
    // Created after all pages have loaded, so the first request it records is one that followed
    // the key.
    QSignalSpy served(&m_server, &DemoServer::requested);
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);

    // A reload or a close leaves no document to count the follow-up key.
    const bool followUp = effect != u"reload" && effect != u"close page";
    press(browser, key, Qt::KeyboardModifiers(modifiers), followUp);

    const int count = 3;
    if (effect == u"reload") {
        // Both conditions are needed: Busy() may still be false before the reload has begun, and
        // the marker goes before the new document has finished loading.
        QTRY_VERIFY_WITH_TIMEOUT(!stillMarked(browser) && !browser->Busy(), 15000);
        QVERIFY(served.size() >= 1);
        QCOMPARE(served.at(0).at(0).toString(), title + u".html"_s);
    } else {
        QVERIFY(stillMarked(browser));
        QCOMPARE(browser->title(), title);
    }
    if (effect == u"print")
        QTRY_COMPARE(m_printed, QStringList{title});
    else
        QCOMPARE(m_printed, QStringList());
    // mid(5) drops "zoom ", so "zoom 1.1" gives 1.1. Every other key must leave the factor at 1.0.
    if (effect.startsWith(u"zoom "_s))
        QCOMPARE(browser->zoomFactor(), effect.mid(5).toDouble());
    else
        QCOMPARE(browser->zoomFactor(), 1.0);
    // Adding count before subtracting keeps the remainder from going negative: from 0, previous is
    // (0 + 3 - 1) % 3 = 2; from 2, next is (2 + 1) % 3 = 0.
    const int expectedActive = effect == u"next page" ? (active + 1) % count
            : effect == u"previous page"              ? (active + count - 1) % count
                                                      : active;
    // The closed page is jasfirst2, the last tab. The main page comes to the front then, not
    // jasfirst1 beside it.
    if (effect == u"close page") {
        QTRY_COMPARE(pageNames(m_form.get()), QStringList({u"jasfirst"_s, u"jasfirst1"_s}));
        QCOMPARE(m_pages->activePage()->objectName(), u"jasfirst"_s);
    } else {
        QCOMPARE(m_pages->pageCount(), count);
        QCOMPARE(m_activeAfter, expectedActive);
    }
    QCOMPARE(m_menuShown, effect == u"menu");
    // The page saw the key only when no command took it.
    if (followUp) {
        const QStringList seen = keysSeenBy(browser);
        // One key is the follow-up X alone; two means the tested key arrived before it.
        QCOMPARE(seen.size(), effect == u"page" ? 2 : 1);
        QCOMPARE(seen.last(), u"x"_s);
    }
    QCOMPARE(reported.size(), 0);
}

void TestKeyboard::heldKeyActsOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");

    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << u"close page"_s;
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << u"print"_s;
    QTest::newRow("Ctrl+Tab still repeats")
            << int(Qt::Key_Tab) << int(Qt::ControlModifier) << u"next page"_s;
}

// Four pages are open and the one at index 1 is in front, so a repeat of Ctrl+W that acted would
// close a further page and show up in the list of names.
void TestKeyboard::heldKeyActsOnce()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);

    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"b.html"_s, u"b"_s));
    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"c.html"_s, u"c"_s));
    QVERIFY(testsupport::openLoadedWindow(m_form.get(), u"a.html"_s, u"a"_s));
    m_pages->setActivePageIndex(1);
    TWebBrowser *browser = m_form->activeBrowser();
    QTRY_VERIFY(browser->inputWidget() && browser->inputWidget()->isVisible());

    // A key held down: one press, then the window system's repeats.
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
        QApplication::sendEvent(m_form->activeBrowser()->inputWidget(), &event);
    };
    send(QEvent::KeyPress, false);
    // The first press must have taken effect before the repeats start, so that they meet the
    // window as it is after the close or print.
    if (effect == u"close page")
        QTRY_COMPARE(pageNames(m_form.get()),
                     QStringList({u"jasfirst"_s, u"jasfirst2"_s, u"jasfirst3"_s}));
    else if (effect == u"print")
        QTRY_COMPARE(m_printed, QStringList{u"b"_s});
    const int repeats = 3;
    for (int i = 0; i < repeats; ++i) {
        // Taken before the key goes out: Ctrl+Tab changes the active page, and the script below
        // has to run in the page that received the key.
        TWebBrowser *active = m_form->activeBrowser();
        send(QEvent::KeyPress, true);
        // A close or print the repeat asked for has been answered by the time the page answers
        // a script sent after it.
        evaluate(active, u"1"_s);
    }
    send(QEvent::KeyRelease, false);

    if (effect == u"close page") {
        QCOMPARE(pageNames(m_form.get()),
                 QStringList({u"jasfirst"_s, u"jasfirst2"_s, u"jasfirst3"_s}));
    } else if (effect == u"print") {
        QCOMPARE(m_printed, QStringList{u"b"_s});
    } else {
        QCOMPARE(m_pages->pageCount(), 4);
        QCOMPARE(m_pages->activePageIndex(), (1 + repeats + 1) % 4);
    }
}

void TestKeyboard::stepsFollowTheButtons_data()
{
    QTest::addColumn<bool>("onMainPage");
    QTest::addColumn<bool>("withHistory");
    QTest::newRow("main page, Back enabled") << true << true;
    QTest::newRow("main page, Back disabled") << true << false;
    QTest::newRow("new-window page, Back enabled") << false << true;
    QTest::newRow("new-window page, Back disabled") << false << false;
}

// Alt+Left and Alt+Right must do just what the back and forward buttons allow. Without history
// both are disabled, and the page has to stay on a without an error being reported.
void TestKeyboard::stepsFollowTheButtons()
{
    QFETCH(bool, onMainPage);
    QFETCH(bool, withHistory);

    TWebBrowser *browser = m_form->mainBrowser();
    if (!onMainPage) {
        browser = testsupport::openLoadedWindow(m_form.get(), u"a.html"_s, u"a"_s);
        QVERIFY(browser);
    }
    if (withHistory) {
        browser->Navigate(m_server.url(u"b.html"_s).toString());
        QTRY_COMPARE_WITH_TIMEOUT(browser->title(), u"b"_s, 15000);
    }
    auto *back = m_form->findChild<QToolButton *>(u"btn_back"_s);
    auto *forward = m_form->findChild<QToolButton *>(u"btn_prov"_s);
    // The button state follows the load with some delay, so it is waited for before a key relies
    // on it.
    QTRY_COMPARE(back->isEnabled(), withHistory);
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);

    // A step loads another document: no follow-up key then.
    press(browser, Qt::Key_Left, Qt::AltModifier, !withHistory);
    QTRY_COMPARE_WITH_TIMEOUT(browser->title(), u"a"_s, 15000);
    QTRY_COMPARE(forward->isEnabled(), withHistory);
    press(browser, Qt::Key_Right, Qt::AltModifier, !withHistory);
    // With history the title goes b, a, b over the two keys; without it, it is a throughout.
    QTRY_COMPARE_WITH_TIMEOUT(browser->title(), withHistory ? u"b"_s : u"a"_s, 15000);
    // Nothing happens while a button is disabled: no refusal to report either.
    QCOMPARE(reported.size(), 0);
    // Neither key reached the page it was pressed in.
    QVERIFY(!keysSeenBy(browser).contains(u"ArrowLeft"_s));
    QVERIFY(!keysSeenBy(browser).contains(u"ArrowRight"_s));
}

void TestKeyboard::escapeStopsALoadOrGoesToThePage()
{
    TWebBrowser *browser = m_form->mainBrowser();
    // Idle: the page has Esc.
    press(browser, Qt::Key_Escape, Qt::NoModifier);
    QCOMPARE(keysSeenBy(browser), QStringList({u"Escape"_s, u"x"_s}));

    browser->Navigate(m_server.url(u"slow.html"_s).toString());
    // Esc goes to the page when nothing is loading, as checked above, so the load must have
    // started before the key is sent.
    QTRY_VERIFY(browser->Busy());
    QTest::keyClick(browser->inputWidget(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!browser->Busy(), 10000);
    // The slow document never replaced the old one, so stopping leaves a in place.
    QCOMPARE(browser->title(), u"a"_s);
}

void TestKeyboard::zoomIsKeptAndCtrlWheelZooms()
{
    TWebBrowser *browser = m_form->mainBrowser();
    QTRY_VERIFY(browser->inputWidget() && browser->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilDrawn(browser));
    const QPoint at(100, 100);
    // An angle delta of 120 is one notch of an ordinary wheel, hence a single zoom step from 1.0
    // to 1.1.
    QWheelEvent up(at, browser->inputWidget()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(browser->inputWidget(), &up);
    QCOMPARE(browser->zoomFactor(), 1.1);
    press(browser, Qt::Key_Plus, Qt::ControlModifier);
    // The step after 1.1 is 1.25, so zoom moves through set levels and not by a fixed 0.1.
    QCOMPARE(browser->zoomFactor(), 1.25);

    // Another document, even of another site, keeps the page's zoom.
    QUrl elsewhere = m_server.url(u"b.html"_s);
    // Chromium keeps zoom levels per host, so a different host name shows that the factor stays
    // with the page and not with the site.
    elsewhere.setHost(u"localhost"_s);
    browser->Navigate(elsewhere.toString());
    QTRY_COMPARE_WITH_TIMEOUT(browser->title(), u"b"_s, 15000);
    QTRY_VERIFY(!browser->Busy());
    // The pixel ratio as the document sees it includes the zoom, which shows that the renderer
    // applied the factor and the browser object does not merely remember it.
    QTRY_COMPARE(evaluate(browser, u"window.devicePixelRatio"_s).toDouble(), 1.25);
    QCOMPARE(browser->zoomFactor(), 1.25);

    press(browser, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(browser->zoomFactor(), 1.0);
    QTRY_COMPARE(evaluate(browser, u"window.devicePixelRatio"_s).toDouble(), 1.0);
}

CUILING_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
