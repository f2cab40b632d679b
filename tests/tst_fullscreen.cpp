// A page's fullscreen request (a video's fullscreen button): the page alone over the whole
// screen, and the window exactly as before once it ends, however it ends.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/fullscreen.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

#include <QFrame>
#include <QLabel>

#include <csignal>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::waitFor;

namespace {

// Keys stand for the video's buttons: a key press is the user's gesture the engine asks for.
QByteArray fullScreenPage(const QString &title)
{
    // The script acts on three keys: f asks for fullscreen on the box, e leaves it, and a raises
    // an alert. The title differs for each page because the tests wait for a window by its title.
    return testsupport::page(
            title,
            u"<div id=\"box\" style=\"width:200px;height:120px;background:#246\"></div>"
            u"<script>addEventListener('keydown', e => {"
            u"  if (e.key === 'f') document.getElementById('box').requestFullscreen();"
            u"  if (e.key === 'e') document.exitFullscreen();"
            u"  if (e.key === 'a') alert('时间到');"
            u"});</script>"_s);
}

} // namespace

// Each test, and each data row, gets a window of its own from init(), while the server and its two
// pages are shared by them all.
class TestFullScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void leavesAsItWas_data();
    void leavesAsItWas();
    void backgroundPageIsRefused();
    void windowClosesOutOfFullScreen();

private:
    // Asks the page's document, not the window: the two change separately, so the tests check both
    // this and the form's isFullScreen().
    bool pageIsFullScreen(TWebBrowser *browser);
    QStringList statusTexts() const;

    DemoServer m_server;
    // Handed to the window by address in init(), so it is declared before m_form and destroyed
    // after it.
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    // Belongs to the current window, so init() fetches it anew each time.
    TPageControl *m_pages = nullptr;
    // Whether the window was still fullscreen when a dialog asked.
    QList<bool> m_fullScreenAtDialog;
};

void TestFullScreen::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"main.html"_s, fullScreenPage(u"主页"_s));
    m_server.setPage(u"video.html"_s, fullScreenPage(u"视频"_s));
}

void TestFullScreen::init()
{
    m_fullScreenAtDialog.clear();
    m_answers = testsupport::headlessPrompts();
    // Answers at once without showing a dialog, and notes the window's state at the moment the
    // program asks.
    m_answers.alert = [this](QWidget *, const QString &) {
        m_fullScreenAtDialog.append(m_form->isFullScreen());
    };
    m_form = testsupport::openForm(m_server.url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    // The status texts are compared before and after fullscreen. A running clock could make them
    // differ, so the time stands still at 07:08:09.
    m_form->setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    m_form->studytimerTimer();
    m_pages = m_form->pages()->pageControl();
}

void TestFullScreen::cleanup()
{
    m_form.reset();
}

bool TestFullScreen::pageIsFullScreen(TWebBrowser *browser)
{
    return evaluate(browser, u"document.fullscreenElement !== null"_s).toBool();
}

QStringList TestFullScreen::statusTexts() const
{
    const auto *status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
    QStringList texts;
    for (int i = 0; i < status->panelCount(); ++i)
        texts.append(status->panelText(i));
    return texts;
}

void TestFullScreen::leavesAsItWas_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("activeAfter"); // the page active afterwards

    // Seven ways to end, each from a maximized and a normal window, make 14 rows, with names such
    // as "Esc, maximized".
    for (const bool maximized : {true, false}) {
        const char *window = maximized ? "maximized" : "normal";
        QTest::addRow("Esc, %s", window) << maximized << u"Esc"_s << 1;
        QTest::addRow("F11, %s", window) << maximized << u"F11"_s << 1;
        QTest::addRow("the page's own exit, %s", window) << maximized << u"page"_s << 1;
        // The main page is at index 0 and the video at 1. Ctrl+Tab goes on from the last page to
        // the first, and closing the video leaves only the first, so both expect 0.
        QTest::addRow("Ctrl+Tab, %s", window) << maximized << u"Ctrl+Tab"_s << 0;
        QTest::addRow("page closed, %s", window) << maximized << u"close"_s << 0;
        QTest::addRow("dialog, %s", window) << maximized << u"dialog"_s << 1;
        QTest::addRow("the page's renderer ends, %s", window) << maximized << u"renderer"_s << 1;
    }
}

void TestFullScreen::leavesAsItWas()
{
    QFETCH(bool, maximized);
    QFETCH(QString, end);
    QFETCH(int, activeAfter);

    if (!maximized) {
        m_form->showNormal();
        m_form->setGeometry(60, 50, 640, 420);
        // The window system applies the new size in its own time. Without the wait, the geometry
        // recorded below could be the old one.
        QTRY_VERIFY(!m_form->isMaximized() && m_form->geometry() == QRect(60, 50, 640, 420));
    }
    TWebBrowser *video = testsupport::openLoadedWindow(m_form.get(), u"video.html"_s, u"视频"_s);
    QVERIFY(video);
    QVERIFY(testsupport::waitUntilDrawn(video));
    // Recorded with the video page already open and in front, so that only fullscreen lies between
    // the two comparisons. WindowActive is masked out because the focus can change for reasons of
    // its own.
    const Qt::WindowStates state = m_form->windowState() & ~Qt::WindowActive;
    const QRect geometry = m_form->geometry();
    const QStringList status = statusTexts();

    QVERIFY(testsupport::waitUntilTakesKeys(video));
    QTest::keyClick(video->inputWidget(), Qt::Key_F);
    QTRY_VERIFY(m_form->isFullScreen());
    QTRY_VERIFY(pageIsFullScreen(video));
    // The page alone: no toolbar, tab strip or status bar, nothing around it.
    for (const QString &chrome : {u"Panel2"_s, u"studystatus"_s, u"PageControl1_tabs"_s})
        QVERIFY2(m_form->findChild<QWidget *>(chrome)->isHidden(), qPrintable(chrome));
    // The browser's corner in window coordinates and its size must give the window's own
    // rectangle: in a window of 1920 by 1080 that is (0, 0) and 1920 by 1080.
    QTRY_COMPARE(QRect(video->mapTo(m_form.get(), QPoint(0, 0)), video->size()), m_form->rect());
    const auto *notice = m_form->fullScreen()->notice();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), u"按 Esc 键退出全屏"_s);

    // Every key goes to the page's input widget, which has the keyboard in fullscreen. E and A are
    // answered by the page's script. The renderer row sends no key: its process is killed, so the
    // page can't end fullscreen itself.
    if (end == u"Esc")
        QTest::keyClick(video->inputWidget(), Qt::Key_Escape);
    else if (end == u"F11")
        QTest::keyClick(video->inputWidget(), Qt::Key_F11);
    else if (end == u"page")
        QTest::keyClick(video->inputWidget(), Qt::Key_E);
    else if (end == u"Ctrl+Tab")
        QTest::keyClick(video->inputWidget(), Qt::Key_Tab, Qt::ControlModifier);
    else if (end == u"close")
        QTest::keyClick(video->inputWidget(), Qt::Key_W, Qt::ControlModifier);
    else if (end == u"renderer")
        QCOMPARE(::kill(pid_t(video->rendererProcessId()), SIGKILL), 0);
    else
        QTest::keyClick(video->inputWidget(), Qt::Key_A);

    // Leaving takes several steps that finish at different times, so the flag, the window state
    // and the geometry are each waited for. The plain comparisons after them rely on that.
    QTRY_VERIFY(!m_form->fullScreen()->isActive());
    QTRY_COMPARE(m_form->windowState() & ~Qt::WindowActive, state);
    QTRY_COMPARE(m_form->geometry(), geometry);
    QCOMPARE(m_pages->activePageIndex(), activeAfter);
    QCOMPARE(statusTexts(), status);
    for (const QString &chrome : {u"Panel2"_s, u"studystatus"_s, u"PageControl1_tabs"_s})
        QVERIFY2(m_form->findChild<QWidget *>(chrome)->isVisible(), qPrintable(chrome));
    QVERIFY(!notice->isVisible());
    // Exactly one alert, asked when the window had already left fullscreen: an empty list or a
    // true in it fails.
    if (end == u"dialog")
        QCOMPARE(m_fullScreenAtDialog, QList<bool>{false});
    // The closed page's browser must not be used any more, and a killed renderer can't run a
    // script, so these two rows are checked without asking the page.
    if (end == u"close")
        QCOMPARE(m_pages->pageCount(), 1);
    else if (end == u"renderer")
        QTRY_VERIFY(video->hasCrashed());
    else // the page knows it is no longer fullscreen
        QTRY_VERIFY(!pageIsFullScreen(video));
}

void TestFullScreen::backgroundPageIsRefused()
{
    TWebBrowser *main = m_form->mainBrowser();
    TWebBrowser *video = testsupport::openLoadedWindow(m_form.get(), u"video.html"_s, u"视频"_s);
    QVERIFY(video);
    QVERIFY(testsupport::waitUntilDrawn(video));
    // A page not in front asks (it got the user's key just before it went to the back).
    evaluate(video,
             u"window.result = 'pending'; window.ask = () => "
             u"document.getElementById('box').requestFullscreen()"
             u".then(() => { result = 'granted'; }, () => { result = 'refused'; });"_s);
    QVERIFY(testsupport::waitUntilTakesKeys(video));
    m_pages->setActivePage(m_form->mainPage());
    evaluate(video, u"ask()"_s);
    // Waits for either outcome, so a request wrongly granted fails at the comparison below and not
    // by running out of time.
    QVERIFY(waitFor([&] { return evaluate(video, u"result"_s).toString() != u"pending"; }));
    QCOMPARE(evaluate(video, u"result"_s).toString(), u"refused"_s);
    QVERIFY(!m_form->isFullScreen());
    // The refused request must not bring its page to the front either.
    QCOMPARE(m_form->activeBrowser(), main);
}

// Alt+F4 asks the window to close, as close() does: the window leaves fullscreen first.
void TestFullScreen::windowClosesOutOfFullScreen()
{
    TWebBrowser *main = m_form->mainBrowser();
    QVERIFY(testsupport::waitUntilDrawn(main));
    const Qt::WindowStates state = m_form->windowState() & ~Qt::WindowActive;
    QVERIFY(testsupport::waitUntilTakesKeys(main));
    QTest::keyClick(main->inputWidget(), Qt::Key_F);
    QTRY_VERIFY(m_form->isFullScreen());

    QVERIFY(m_form->close());

    // Checked without waiting: fullscreen must have ended by the time close() returns.
    QVERIFY(!m_form->fullScreen()->isActive());
    QCOMPARE(m_form->windowState() & ~Qt::WindowActive, state);
    // isHidden() and not isVisible(): in a closed window no child is visible, but isHidden() still
    // tells whether the widget itself was left hidden.
    for (const QString &chrome : {u"Panel2"_s, u"studystatus"_s, u"PageControl1_tabs"_s})
        QVERIFY2(!m_form->findChild<QWidget *>(chrome)->isHidden(), qPrintable(chrome));
}

CUILING_TEST_MAIN(TestFullScreen)
#include "tst_fullscreen.moc"
