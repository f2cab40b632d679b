// A right-button press anywhere in the main window shows the program's own menu and nothing else.
// Runs on a real X server (Xvfb): the cursor position and the web content's input matter.
#include "demoserver.h"
#include "testsupport.h"
#include "pages/tpagecontrol.h"
#include "window/tstatusbar.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using testsupport::evaluate;

namespace {

// Records the mouse events that reach a widget, after every application-wide filter.
class Recorder : public QObject
{
public:
    // The target is only watched, not owned. Create the recorder before the input is sent, since
    // it counts nothing that came earlier.
    explicit Recorder(QWidget *target)
        : m_target(target)
    {
        target->installEventFilter(this);
    }
    ~Recorder() override
    {
        if (m_target)
            m_target->removeEventFilter(this);
    }

    // Type and button must both match, so a double click is counted apart from a press: a press,
    // release, double click and release of the left button give 1 for MouseButtonPress, not 2.
    int count(QEvent::Type type, Qt::MouseButton button) const
    {
        return int(std::count(m_events.cbegin(), m_events.cend(), std::make_pair(type, button)));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The cast holds because only the three mouse types above lead here; a type added to
            // those cases must also arrive as a QMouseEvent.
            m_events.append({event->type(), static_cast<QMouseEvent *>(event)->button()});
            break;
        default:
            break;
        }
        // False lets the event go on to the widget, so recording changes nothing in what is
        // tested.
        return false;
    }

private:
    // Turns null when the widget is deleted first, which is what the destructor checks before it
    // touches the target.
    QPointer<QWidget> m_target;
    QList<std::pair<QEvent::Type, Qt::MouseButton>> m_events;
};

// The listeners sit on the document and catch what bubbles up from any element. A left click on
// the text leaves mousedown0, mouseup0 and click0 at 1 each; a key that never occurred is missing
// rather than 0. The title is what the tests wait for to know that this page is showing.
const QByteArray CountingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>计数</title></head><body style="height:2000px">
<script>
// By type and button, e.g. counts.mousedown2 for right presses; a context menu by type alone.
window.counts = {};
for (const type of ['mousedown', 'mouseup', 'click', 'auxclick', 'contextmenu'])
    document.addEventListener(type, e => {
        const key = type === 'contextmenu' ? type : type + e.button;
        window.counts[key] = (window.counts[key] || 0) + 1;
    });
</script><p>右键点这里</p></body></html>)";

} // namespace

// The server is shared by all tests, while each test and each data row gets a new form from
// init(), so no history, extra page or open menu carries over.
class TestRightClick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rightPressShowsMenu_data();
    void rightPressShowsMenu();
    void webContentSeesNoRightPress();
    void onlyTheRightPressIsTaken_data();
    void onlyTheRightPressIsTaken();
    void leftPressPassesThrough();
    void menuOfDisabledCommandsStillShows();
    void chosenEntryActsOnActivePage();
    void dialogKeepsItsOwnRightClick();

private:
    QWidget *area(const QString &name, QPoint *pos) const;
    // Looked up on every call, so it is always the menu of the form that init() opened last.
    QMenu *menu() const { return m_form->findChild<QMenu *>(u"rightPopupMenu"_s); }
    // Puts the real pointer over the widget, then presses there through the window system path.
    void rightPressAt(QWidget *widget, const QPoint &pos);

    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
    // Belongs to m_form and goes with it; init() looks it up again for each new form.
    TPageControl *m_pages = nullptr;
};

void TestRightClick::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"count.html"_s, CountingPage);
    m_server.setPage(u"b.html"_s, "<title>b</title>");
}

void TestRightClick::init()
{
    // Without a window manager a maximized window is not laid out; the designed size will do.
    m_form = testsupport::openForm(m_server.url(u"count.html"_s), u"计数"_s,
                                   testsupport::headlessPrompts(), testsupport::Show::Normal);
    QVERIFY(m_form);
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
    // The input widget may not exist yet when the form is opened, hence the null check first. The
    // tests map positions through it, so it has to be there and visible before they start.
    QTRY_VERIFY(m_form->mainBrowser()->inputWidget()
                && m_form->mainBrowser()->inputWidget()->isVisible());
}

void TestRightClick::cleanup()
{
    // Popups are closed while the form that owns the menu still exists.
    testsupport::closePopups();
    m_form.reset();
}

// Gives the widget to press and, through pos, a point in that widget's own coordinates. An unknown
// name gives null and leaves pos as it was.
QWidget *TestRightClick::area(const QString &name, QPoint *pos) const
{
    if (name == u"web content") {
        QWidget *input = m_form->mainBrowser()->inputWidget();
        *pos = input->rect().center();
        return input;
    }
    // The last tab: with two pages that is index 1, which is not the active one when page 0 is
    // active.
    if (name == u"tab strip") {
        *pos = m_pages->tabRect(m_pages->pageCount() - 1).center();
        return m_pages->tabStrip();
    }
    if (name == u"toolbar") {
        *pos = QPoint(300, 20);
        return m_form->findChild<QWidget *>(u"Panel2"_s);
    }
    if (name == u"status bar") {
        auto *status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
        *pos = status->panel(1)->geometry().center();
        return status;
    }
    return nullptr;
}

// Leaves the button down; a caller that needs the release sends it itself. A failed check in here
// returns only from this helper, and the calling test runs on.
void TestRightClick::rightPressAt(QWidget *widget, const QPoint &pos)
{
    QCursor::setPos(widget->mapToGlobal(pos));
    // The window system moves the pointer in its own time, so the press waits until the new
    // position is reported.
    QTRY_COMPARE(QCursor::pos(), widget->mapToGlobal(pos));
    QWidget *top = widget->window();
    // Sent to the native window rather than to the widget, so that Qt finds the receiver and runs
    // the application's filters as for real input. The point must therefore be in window
    // coordinates: (100, 100) in a widget placed at (0, 80) becomes (100, 180).
    QTest::mousePress(top->windowHandle(), Qt::RightButton, {}, widget->mapTo(top, pos));
}

void TestRightClick::rightPressShowsMenu_data()
{
    // The value is the key that area() compares, so a new row needs a branch there too.
    QTest::addColumn<QString>("area");
    QTest::newRow("web content") << u"web content"_s;
    QTest::newRow("tab strip") << u"tab strip"_s;
    QTest::newRow("toolbar") << u"toolbar"_s;
    QTest::newRow("status bar") << u"status bar"_s;
}

void TestRightClick::rightPressShowsMenu()
{
    QFETCH(QString, area);

    // A second page, so a right press on its tab could select it.
    QVERIFY(testsupport::openWindow(m_form.get(), u"b.html"_s));
    // With page 0 active, the tab strip row presses tab 1; had the press got through and selected
    // it, the index checked below would be 1.
    m_pages->setActivePageIndex(0);
    QTRY_VERIFY(m_form->mainBrowser()->inputWidget()->isVisible());

    QPoint pos;
    // The fetched string hides the method of the same name, hence this->.
    QWidget *target = this->area(area, &pos);
    QVERIFY(target);
    Recorder recorder(target);
    rightPressAt(target, pos);

    QTRY_VERIFY(menu()->isVisible());
    // The menu's top left corner lies exactly at the pressed point, which also requires that the
    // menu fits on the screen from there.
    QCOMPARE(menu()->pos(), target->mapToGlobal(pos));
    QCOMPARE(recorder.count(QEvent::MouseButtonPress, Qt::RightButton), 0);
    QCOMPARE(m_pages->activePageIndex(), 0);
    QTest::mouseRelease(target->window()->windowHandle(), Qt::RightButton, {},
                        target->mapTo(target->window(), pos));
}

void TestRightClick::webContentSeesNoRightPress()
{
    TWebBrowser *browser = m_form->mainBrowser();
    QWidget *input = browser->inputWidget();
    const QPoint at(100, 100);
    // Input that comes sooner may be dropped, and a right press dropped proves nothing.
    QVERIFY(testsupport::waitUntilDrawn(browser));
    rightPressAt(input, at);
    QTest::mouseRelease(m_form->windowHandle(), Qt::RightButton, {},
                        input->mapTo(m_form.get(), at));
    // The only popup is ours: the engine's own menu never came up.
    QTRY_VERIFY(menu()->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), menu());

    // The engine passes input on in order: once the page has counted a later left click, a right
    // press that leaked through would have been counted too.
    testsupport::closePopups();
    // The menu has to be closed first, or this click would go to the popup instead of the page.
    testsupport::click(input, Qt::LeftButton, at);
    // Until the click is counted the script yields undefined, which toInt() turns into 0, so the
    // wait simply goes on.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(browser, u"window.counts.click0"_s).toInt(), 1, 15000);
    const QVariantMap counts = evaluate(browser, u"window.counts"_s).toMap();
    // Shows that presses are counted at all, which gives the zeros below their weight; a missing
    // key also reads as 0.
    QCOMPARE(counts.value(u"mousedown0"_s).toInt(), 1);
    QCOMPARE(counts.value(u"mousedown2"_s).toInt(), 0);
    QCOMPARE(counts.value(u"auxclick2"_s).toInt(), 0);
    QCOMPARE(counts.value(u"contextmenu"_s).toInt(), 0);
}

void TestRightClick::onlyTheRightPressIsTaken_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("taken");

    QTest::newRow("right press") << int(QEvent::MouseButtonPress) << int(Qt::RightButton) << true;
    QTest::newRow("right release")
            << int(QEvent::MouseButtonRelease) << int(Qt::RightButton) << false;
    QTest::newRow("right double click")
            << int(QEvent::MouseButtonDblClick) << int(Qt::RightButton) << false;
    QTest::newRow("left press") << int(QEvent::MouseButtonPress) << int(Qt::LeftButton) << false;
    QTest::newRow("middle press") << int(QEvent::MouseButtonPress) << int(Qt::MiddleButton)
                                  << false;
}

// Hands made-up events straight to the form's filter, without the window system, so its return
// value can be checked: true means the event is taken.
void TestRightClick::onlyTheRightPressIsTaken()
{
    QFETCH(int, type);
    QFETCH(int, button);
    QFETCH(bool, taken);

    QWidget *strip = m_pages->tabStrip();
    const QPointF at = m_pages->tabRect(0).center();
    // The second button argument is the state after the event, so a release has no button held
    // while a press or double click has its own.
    QMouseEvent event(QEvent::Type(type), at, strip->mapToGlobal(at), Qt::MouseButton(button),
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButton(button),
                      {});
    QCOMPARE(m_form->ApplicationEvents1Message(strip, &event), taken);
    // Checked without waiting: the menu must already be up when the filter returns.
    QCOMPARE(menu()->isVisible(), taken);
    // Presses outside the main window are none of its business.
    QDialog other;
    if (taken) {
        // Closed first, so that a visible menu afterwards could only come from the second call.
        testsupport::closePopups();
        QVERIFY(!m_form->ApplicationEvents1Message(&other, &event));
        QVERIFY(!menu()->isVisible());
    }
}

// The counterpart of the zero in rightPressShowsMenu: the same recorder does see a press that is
// let through.
void TestRightClick::leftPressPassesThrough()
{
    QWidget *strip = m_pages->tabStrip();
    Recorder recorder(strip);
    testsupport::click(strip, Qt::LeftButton, m_pages->tabRect(0).center());
    QCOMPARE(recorder.count(QEvent::MouseButtonPress, Qt::LeftButton), 1);
    QVERIFY(!menu()->isVisible());
}

void TestRightClick::menuOfDisabledCommandsStillShows()
{
    QPoint pos;
    QWidget *target = area(u"toolbar"_s, &pos);
    rightPressAt(target, pos);
    QTRY_VERIFY(menu()->isVisible());
    // Covers everything in the menu, separators included; as a separator's action is enabled by
    // default, adding one would fail here.
    for (QAction *entry : menu()->actions())
        QVERIFY2(!entry->isEnabled(), qPrintable(entry->objectName()));
}

void TestRightClick::chosenEntryActsOnActivePage()
{
    TWebBrowser *browser = m_form->mainBrowser();
    browser->Navigate(m_server.url(u"b.html"_s).toString());
    QTRY_COMPARE(browser->title(), u"b"_s);
    QPoint pos;
    QWidget *target = area(u"toolbar"_s, &pos);
    rightPressAt(target, pos);
    QTRY_VERIFY(menu()->isVisible());
    // The command's state may follow the page's title with a delay, and a click on an entry still
    // disabled would do nothing.
    QTRY_COMPARE(testsupport::stateOf(m_form.get(), testsupport::Command::Back),
                 testsupport::shown(true));
    auto *back = m_form->findChild<QAction *>(u"N2"_s);
    // Choose it as a user does: a left click on the entry.
    QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->actionGeometry(back).center());
    QTRY_VERIFY(!menu()->isVisible());
    QTRY_COMPARE(browser->title(), u"计数"_s);
}

void TestRightClick::dialogKeepsItsOwnRightClick()
{
    // A child of the form but a window of its own, so being owned by the main window must not be
    // enough for the filter to take the press.
    QDialog dialog(m_form.get());
    auto *edit = new QLineEdit(u"文字"_s, &dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    dialog.show();
    // rightPressAt() needs the dialog's native window and its final place on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Recorder recorder(edit);
    rightPressAt(edit, edit->rect().center());
    QTRY_VERIFY(QApplication::activePopupWidget()); // the line edit's own menu
    QVERIFY(!menu()->isVisible());
    // One press reached the edit, where the areas of the main window record none.
    QCOMPARE(recorder.count(QEvent::MouseButtonPress, Qt::RightButton), 1);
}

CUILING_TEST_MAIN(TestRightClick)
#include "tst_rightclick.moc"
