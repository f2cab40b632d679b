// What assistive technology (a screen reader) gets of the main window, its tab strip and the
// pages, through Qt's accessibility interfaces. Runs on a display of its own with the desktop's
// accessibility bus and a screen reader said to be on (tests/atspi/a11y-session.sh), so Qt's
// accessibility is active there as on such a desktop; run by hand elsewhere, what needs that is
// skipped.
#include "browseraccessibility.h"
#include "demoserver.h"
#include "testsupport.h"
#include "pages/tpagecontrol.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>

using namespace Qt::StringLiterals;
using testsupport::browserOf;
using testsupport::evaluate;

namespace {

// Drives a TForm1 fed by a local demo server and compares what Qt's accessibility interfaces say
// of it with what the page control reports. initTestCase() fills the server and installs record(),
// so events gather in s_told while a test acts, and toldAbout() picks them out by role and type.
// init() builds a fresh form, waits for its page and then empties the list, so a test counts its
// own events. What is told as events is checked when m_onBus is set, while the state of the strip
// and window is checked without it too; reading web content and the activity rule need the bus
// throughout.
const QString MainCaption = u"主界面"_s;
// Pages opened by window.open() share this caption whatever their title, so a name cannot tell two
// such tabs apart. The tests here use the index or the accessible id for that.
const QString NewCaption = u"双击关闭"_s;

// Title and body go in as they are, without escaping, so a caller may pass markup but has to
// escape plain text itself. The declared charset matches the toUtf8() at the end, since tests look
// up Chinese titles and names.
QByteArray page(const QString &title, const QString &body)
{
    return (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title
            + u"</title></head><body>"_s + body + u"</body></html>"_s)
            .toUtf8();
}

// What an event said, taken when it came: the interfaces it names may go right after.
struct Told
{
    QAccessible::Event type;
    // Still usable as a key once the interface is gone: a test compares it with the uniqueId() of
    // a tab it holds, which works where names are equal.
    QAccessible::Id id;
    QAccessible::Role role;
    QString name;
    // The state at the moment of the event; the tab may have gained or lost the selection since.
    bool selected;
};

// Global because installUpdateHandler() takes a plain function, which has no test object to store
// into. Entries stand in order of arrival, and whoever wants to count the events of one step has
// to clear the list just before it.
QList<Told> s_told;

// Qt calls this for its accessibility updates from initTestCase() until cleanupTestCase(). The
// handler it took over from is not called from here.
void record(QAccessibleEvent *event)
{
    QAccessibleInterface *target = event->accessibleInterface();
    // Without an interface there is no role, name or state to keep, so such an event leaves no
    // entry.
    if (!target)
        return;
    s_told.append({event->type(), QAccessible::uniqueId(target), target->role(),
                   target->text(QAccessible::Name), bool(target->state().selected)});
}

// Gives copies in order of arrival, so constFirst() and constLast() of the result are the earliest
// and the latest match since s_told was cleared. With no match the list is empty, and neither of
// the two may be called on it.
QList<Told> toldAbout(QAccessible::Role role, QAccessible::Event type)
{
    QList<Told> found;
    for (const Told &told : std::as_const(s_told)) {
        if (told.role == role && told.type == type)
            found.append(told);
    }
    return found;
}

// The accessible tree below an interface, depth first, as far as it goes.
QAccessibleInterface *findAccessible(QAccessibleInterface *root, QAccessible::Role role,
                                     const QString &name, int depth = 0)
{
    // A null root counts as not found, so callers may pass on what a query or child() returned
    // without looking. The limit of 40 levels ends the walk in a tree that is very deep or leads
    // back into itself.
    if (!root || depth > 40)
        return nullptr;
    // The root itself can be the match. The name has to be equal as a whole, and of several
    // matches the first in depth-first order is returned.
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *found = findAccessible(root->child(i), role, name, depth + 1))
            return found;
    }
    return nullptr;
}

// Sets one property of the desktop's accessibility status through the standard D-Bus Properties
// interface. call() blocks until the reply or an error is there, so two calls in a row take effect
// in that order. The reply is not looked at.
void setA11yStatus(const QString &property, bool value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
            u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    // Set expects its third argument to be a variant. A bare bool would be sent with the signature
    // "ssb" instead of "ssv" and would not fit the method, hence the QDBusVariant.
    call << u"org.a11y.Status"_s << property << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection::sessionBus().call(call);
}

} // namespace

// The server and its two pages last for the whole run; the form, and with it the page control, is
// made anew for each test and each data row.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these four by name: the first two run once around everything, init() and
    // cleanup() around each test and each of its rows.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void windowIsFrame();
    void tabStripIsPageTabList();
    void tabsFollowPages_data();
    void tabsFollowPages();
    void pressActivatesTab();
    void keysMoveActivePage_data();
    void keysMoveActivePage();
    void tabReachesStrip_data();
    void tabReachesStrip();
    void clickLeavesFocusAlone();
    void keyboardFollowsActivePage();
    void focusFrameOnActiveTab();
    void contentIsReadable();
    void assistiveTechnologyRule_data();
    void assistiveTechnologyRule();

private:
    // Follows from the session script's environment variable and not from QAccessible::isActive()
    // alone, so in a run by hand it stays false even if a screen reader happens to be on.
    bool onBus() const { return m_onBus; }
    bool activate();
    bool tabToStrip(bool backwards = false);
    QString keyboardPosition() const;
    void openPages(int count);
    QAccessibleInterface *stripAccessible() const;
    // The names of the tabs in order, and the index of the one selected tab (-1: none or more).
    QStringList tabNames() const;
    int selectedTab() const;

    // Declared before the form and so destroyed after it: the form loads its start address from
    // here.
    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
    // Belongs to the form. It is looked up in init() and null between tests.
    TPageControl *m_pages = nullptr;
    bool m_onBus = false;
    // What was installed before record(), put back at the end so that updates during shutdown no
    // longer reach this file's list.
    QAccessible::UpdateHandler m_previousHandler = nullptr;
};

void TestAccessibility::initTestCase()
{
    // The server has to listen before init() asks it for the address of main.html.
    QVERIFY(m_server.listen());
    // The label gives the field its accessible name, which contentIsReadable() looks up along with
    // the heading and the link. Field and link are also the stops at which Tab halts on its way
    // through the page to the strip.
    m_server.setPage(u"main.html"_s,
                     page(u"主页"_s,
                          u"<h1>第一题</h1><p>下列哪个数是质数？</p>"
                          u"<label for=\"answer\">答案</label><input id=\"answer\">"
                          u"<a id=\"open\" href=\"child.html\" target=\"_blank\">打开练习</a>"_s));
    m_server.setPage(u"child.html"_s, page(u"练习"_s, u"<p>练习</p>"_s));
    // Inside the session the screen reader is on: Qt must be on the bus then.
    if (qEnvironmentVariableIsSet("CUILING_A11Y_SESSION")) {
        // Qt learns over the bus that a screen reader is on, some time after the start, hence the
        // wait. If it never does, the macro returns with a failure and Qt Test runs none of the
        // tests.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        m_onBus = true;
    }
    m_previousHandler = QAccessible::installUpdateHandler(record);
}

void TestAccessibility::cleanupTestCase()
{
    QAccessible::installUpdateHandler(m_previousHandler);
}

void TestAccessibility::init()
{
    m_form = std::make_unique<TForm1>(testsupport::profile(), testsupport::headlessPrompts(),
                                      m_server.url(u"main.html"_s).toString());
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // The title can arrive while the page is still loading, so the end of the load is waited for
    // as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->mainBrowser()->title(), u"主页"_s, 20000);
    QTRY_VERIFY(!m_form->mainBrowser()->Busy());
    // Comes last, so that the events of building the form and loading its page are dropped.
    // tabsFollowPages() compares exact numbers of created and destroyed tabs and would count them
    // otherwise.
    s_told.clear();
}

void TestAccessibility::cleanup()
{
    testsupport::closePopups();
    m_form.reset();
    // The page control was destroyed along with the form, so the pointer must not outlive this
    // call.
    m_pages = nullptr;
}

// Presses Tab or Shift+Tab until the strip has focus, twelve times at most, and returns whether it
// got there. After each press it waits up to five seconds for keyboardPosition() to change, or the
// next key could go to a widget that is just losing the keyboard. The window has to be active, so
// call activate() first.
bool TestAccessibility::tabToStrip(bool backwards)
{
    QWidget *strip = m_pages->tabStrip();
    // Through the page's own fields and links and out of it, as often as it takes: each press
    // moves the keyboard somewhere, and the page hands it on to the window in its own time.
    for (int i = 0; i < 12 && !strip->hasFocus(); ++i) {
        const QString before = keyboardPosition();
        // While no widget has focus the key goes to the form, since keyClick() needs a widget to
        // send it to.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_form.get();
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, so both have to
        // be given to look like a real key press.
        QTest::keyClick(focus, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (!testsupport::waitFor(
                    u"Tab to move the keyboard on from %1"_s.arg(before),
                    [&] {
                        // A page lets go of its element before the window takes the keyboard.
                        const QString now = keyboardPosition();
                        // A page without a focused element reports "element body" at the end. That
                        // differs from, say, "element INPUT 8" but is a passing state, so the wait
                        // goes on until another element or widget has the keyboard.
                        return now != before && !now.endsWith(u"element body"_s);
                    },
                    5000))
            return false;
    }
    return strip->hasFocus();
}

// Where the keyboard is: the widget with focus and, in a page, the element with focus there.
QString TestAccessibility::keyboardPosition() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return u"nowhere"_s;
    // Class and object name can be the same for the views of two pages; the address in hexadecimal
    // keeps them apart.
    QString position = QString::fromLatin1(focus->metaObject()->className()) + u" \""_s
            + focus->objectName() + u"\" "_s + QString::number(quintptr(focus), 16);
    // The widget with focus lies somewhere below the browser it belongs to, so the page concerned
    // is the one whose browser is its ancestor. If the focus is outside the pages, on the strip
    // for example, nothing is added.
    for (int i = 0; i < m_pages->pageCount(); ++i) {
        TWebBrowser *browser = browserOf(m_pages->page(i));
        if (browser->isAncestorOf(focus)) {
            // The script returns 'body' if nothing in the page has focus, and otherwise the tag
            // name with the element's index among all elements, which tells two links apart. In
            // main.html as it is served the field gives "INPUT 8" and the link "A 9", counting
            // html as 0.
            position += u", element "_s
                    + evaluate(browser,
                               u"(e => e === document.body ? 'body' : e.tagName + ' '"
                               u" + [...document.querySelectorAll('*')].indexOf(e))"
                               u"(document.activeElement || document.body)"_s)
                              .toString();
        }
    }
    return position;
}

bool TestAccessibility::activate()
{
    // There is no window manager to do it.
    m_form->activateWindow();
    // Widgets of an inactive window do not have the application's focus, so tests that look at
    // hasFocus() or focusWidget() must not go on before this returns true.
    return QTest::qWaitForWindowActive(m_form.get());
}

// Opens pages by script from the main page, one at a time, and leaves the last one active. A
// QVERIFY that fails returns from this helper alone: the test is marked as failed, but its caller
// still goes on.
void TestAccessibility::openPages(int count)
{
    const int before = m_pages->pageCount();
    for (int i = 0; i < count; ++i) {
        evaluate(m_form->mainBrowser(), u"window.open('child.html?n=%1')"_s.arg(i));
        // Waiting within the loop keeps the tabs in the order of the calls. Starting from one page
        // with a count of 2, it waits for 2 pages and then for 3.
        QVERIFY(testsupport::waitFor([&] { return m_pages->pageCount() == before + i + 1; },
                                     15000));
    }
}

// Qt keeps the interface in its cache and owns it, so callers must not delete it.
QAccessibleInterface *TestAccessibility::stripAccessible() const
{
    return QAccessible::queryAccessibleInterface(m_pages->tabStrip());
}

QStringList TestAccessibility::tabNames() const
{
    QStringList names;
    QAccessibleInterface *strip = stripAccessible();
    for (int i = 0; i < strip->childCount(); ++i)
        names.append(strip->child(i)->text(QAccessible::Name));
    return names;
}

int TestAccessibility::selectedTab() const
{
    QAccessibleInterface *strip = stripAccessible();
    int selected = -1;
    for (int i = 0; i < strip->childCount(); ++i) {
        if (strip->child(i)->state().selected) {
            // A second selected tab turns the answer into -1, so a strip that reports two of them
            // fails against any expected index instead of passing on the first.
            if (selected >= 0)
                return -1;
            selected = i;
        }
    }
    return selected;
}

void TestAccessibility::windowIsFrame()
{
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_form.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), u"翠岭题库网络集成系统"_s);
    // Assistive technology comes down to the window from the application object, so the link is
    // checked both ways: the parent of the window, and the window among that parent's children.
    QCOMPARE(window->parent()->role(), QAccessible::Application);
    QVERIFY(window->parent()->indexOfChild(window) >= 0);
    // Accessible rectangles are in screen coordinates, which is why the form's corner is mapped.
    // The size is the widget's own, without a window frame.
    QCOMPARE(window->rect(), QRect(m_form->mapToGlobal(QPoint(0, 0)), m_form->size()));
    // Its parts are still plain parts, not windows of their own.
    QCOMPARE(QAccessible::queryAccessibleInterface(m_pages)->role(), QAccessible::Client);
}

void TestAccessibility::tabStripIsPageTabList()
{
    QAccessibleInterface *strip = stripAccessible();
    QVERIFY(strip);
    QCOMPARE(strip->role(), QAccessible::PageTabList);
    QVERIFY(strip->state().focusable);
    // The form has just started, so the main page's tab is the one child.
    QCOMPARE(strip->childCount(), 1);

    QAccessibleInterface *tab = strip->child(0);
    QVERIFY(tab && tab->isValid());
    QCOMPARE(tab->role(), QAccessible::PageTab);
    QCOMPARE(tab->text(QAccessible::Name), MainCaption);
    QVERIFY(tab->state().selectable);
    QVERIFY(tab->state().selected);
    QVERIFY(!tab->state().invisible);
    QCOMPARE(tab->parent(), strip);
    QCOMPARE(strip->indexOfChild(tab), 0);
    // The same tab each time it is asked for: a screen reader keeps hold of it.
    QCOMPARE(strip->child(0), tab);
    // tabRect() is relative to the strip. Only the corner needs mapping to the screen; the size
    // stays the same.
    const QRect onScreen(m_pages->tabStrip()->mapToGlobal(m_pages->tabRect(0).topLeft()),
                         m_pages->tabRect(0).size());
    QCOMPARE(tab->rect(), onScreen);
    // The way back from a point to a tab, as needed for what lies under the pointer. childAt()
    // takes screen coordinates too.
    QCOMPARE(strip->childAt(onScreen.center().x(), onScreen.center().y()), tab);
}

void TestAccessibility::tabsFollowPages_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("activated");      // -1: the last opened page stays active
    QTest::addColumn<int>("closed");         // -1: none
    QTest::addColumn<bool>("byDoubleClick"); // else the page closes itself (window.close())
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selected");

    QTest::newRow("a page opens") << 1 << -1 << -1 << false << QStringList{MainCaption, NewCaption}
                                  << 1;
    QTest::newRow("two pages open")
            << 2 << -1 << -1 << false << QStringList{MainCaption, NewCaption, NewCaption} << 2;
    // Of the pages 0, 1 and 2 the active page 2 goes. Index 0 is selected afterwards: closing the
    // last tab leads to the main page and not to the left neighbour.
    QTest::newRow("the active last page is double-clicked away")
            << 2 << -1 << 2 << true << QStringList{MainCaption, NewCaption} << 0;
    // With page 1 gone the former page 2 moves down to index 1 and is selected, so the index stays
    // while the page behind it is another one.
    QTest::newRow("the active middle page is double-clicked away")
            << 2 << 1 << 1 << true << QStringList{MainCaption, NewCaption} << 1;
    // The reverse case: page 2 is active and stays so, but as page 1 before it goes, its index
    // drops from 2 to 1.
    QTest::newRow("a page behind the active one closes itself")
            << 2 << -1 << 1 << false << QStringList{MainCaption, NewCaption} << 1;
    QTest::newRow("the only new page closes itself")
            << 1 << -1 << 1 << false << QStringList{MainCaption} << 0;
}

void TestAccessibility::tabsFollowPages()
{
    QFETCH(int, opened);
    QFETCH(int, activated);
    QFETCH(int, closed);
    QFETCH(bool, byDoubleClick);
    QFETCH(QStringList, names);
    QFETCH(int, selected);

    // Asked for first, as a screen reader walking the window does.
    QCOMPARE(tabNames(), QStringList{MainCaption});
    openPages(opened);
    if (activated >= 0)
        m_pages->setActivePageIndex(activated);
    if (closed >= 0) {
        const int before = m_pages->pageCount();
        if (byDoubleClick) {
            // The rows with a double click name the page that is active at that moment, so that
            // these cases are about losing the active page.
            QCOMPARE(m_pages->activePageIndex(), closed);
            testsupport::doubleClick(m_pages->tabStrip(), Qt::LeftButton,
                                     m_pages->tabRect(closed).center());
        } else {
            evaluate(browserOf(m_pages->page(closed)), u"window.close()"_s);
        }
        // Closing is not over when the click or the script returns, so the count is polled before
        // names and selection are read.
        QTRY_COMPARE(m_pages->pageCount(), before - 1);
    }

    QCOMPARE(tabNames(), names);
    QCOMPARE(selectedTab(), selected);
    QCOMPARE(selectedTab(), m_pages->activePageIndex());
    QAccessibleInterface *strip = stripAccessible();
    for (int i = 0; i < strip->childCount(); ++i) {
        // Child and index have to stay inverse to each other after tabs have moved up, or a screen
        // reader would announce the wrong position.
        QCOMPARE(strip->indexOfChild(strip->child(i)), i);
        QCOMPARE(strip->child(i)->rect().size(), m_pages->tabRect(i).size());
    }

    // Everything above reads interfaces directly and holds without the bus. The skip ends the row
    // here, with those checks already made.
    if (!onBus())
        QSKIP("Qt's accessibility is not active: nothing is told");
    // The main page's tab is not in this number, since init() cleared the list once the form was
    // up.
    QCOMPARE(toldAbout(QAccessible::PageTab, QAccessible::ObjectCreated).size(), opened);
    QCOMPARE(toldAbout(QAccessible::PageTab, QAccessible::ObjectDestroyed).size(),
             closed >= 0 ? 1 : 0);
    // The last word on selection is about the tab now selected.
    const QList<Told> selections = toldAbout(QAccessible::PageTab, QAccessible::Selection);
    // Has to come before constLast(), which may not be called on an empty list.
    QVERIFY(!selections.isEmpty());
    QVERIFY(selections.constLast().selected);
    // Compared by id, because with two new pages both tabs have the same name.
    QCOMPARE(selections.constLast().id, QAccessible::uniqueId(strip->child(selected)));
    // The tab that lost the selection said so.
    QVERIFY(!toldAbout(QAccessible::PageTab, QAccessible::SelectionRemove).isEmpty());
}

void TestAccessibility::pressActivatesTab()
{
    // The new page is active now, so pressing the first tab has something to change.
    openPages(1);
    QAccessibleInterface *first = stripAccessible()->child(0);
    QAccessibleActionInterface *actions = first->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Drops the selection events from opening the page; the last one found below then stems from
    // the press.
    s_told.clear();
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Read without waiting: the action has to have switched pages by the time doAction() returns.
    QCOMPARE(m_pages->activePageIndex(), 0);
    QCOMPARE(selectedTab(), 0);
    // Pressing a tab is not a click: no page closes, no menu opens.
    QCOMPARE(m_pages->pageCount(), 2);
    QVERIFY(!QApplication::activePopupWidget());
    if (onBus())
        QCOMPARE(toldAbout(QAccessible::PageTab, QAccessible::Selection).constLast().id,
                 QAccessible::uniqueId(first));
}

void TestAccessibility::keysMoveActivePage_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("to");

    QTest::newRow("Left") << 2 << int(Qt::Key_Left) << 0 << 1;
    // At either end the key does nothing and does not wrap round: Left at 0 stays at 0 and does
    // not go to 2.
    QTest::newRow("Left at the first tab stays") << 0 << int(Qt::Key_Left) << 0 << 0;
    QTest::newRow("Right") << 0 << int(Qt::Key_Right) << 0 << 1;
    QTest::newRow("Right at the last tab stays") << 2 << int(Qt::Key_Right) << 0 << 2;
    QTest::newRow("Home") << 2 << int(Qt::Key_Home) << 0 << 0;
    QTest::newRow("End") << 0 << int(Qt::Key_End) << 0 << 2;
    // Arrow keys on the keypad arrive with KeypadModifier set. Code that accepts keys only without
    // any modifier would miss them, unlike Alt or Ctrl, which are meant to keep the strip from
    // acting.
    QTest::newRow("keypad Right") << 0 << int(Qt::Key_Right) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Alt+Left belongs to the window")
            << 2 << int(Qt::Key_Left) << int(Qt::AltModifier) << 2;
    QTest::newRow("Ctrl+Right belongs to the window")
            << 0 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 0;
}

void TestAccessibility::keysMoveActivePage()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, to);

    // With the main page this makes three tabs, so the indexes in the rows run from 0 to 2.
    openPages(2);
    m_pages->setActivePageIndex(from);
    QWidget *strip = m_pages->tabStrip();
    QVERIFY(activate());
    // Focus is set directly here; getting there with the Tab key is what tabReachesStrip() checks.
    strip->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(strip->hasFocus());
    // The focus event for the strip gaining the keyboard must be in before the list is cleared. If
    // it came later it would be counted with that of the key, and the size of 1 expected below
    // would not hold.
    if (onBus())
        QTRY_VERIFY(!toldAbout(QAccessible::PageTab, QAccessible::Focus).isEmpty());
    s_told.clear();
    QTest::keyClick(strip, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(m_pages->activePageIndex(), to);
    QCOMPARE(m_pages->pageCount(), 3);
    // Switching pages from the strip must leave the keyboard there, or a second arrow key would go
    // to the page.
    QVERIFY(strip->hasFocus());
    QCOMPARE(selectedTab(), to);
    QAccessibleInterface *active = stripAccessible()->child(to);
    QVERIFY(active->state().focused);
    // The strip is the widget with focus, but to assistive technology the focus is on the active
    // tab in it.
    QCOMPARE(stripAccessible()->focusChild(), active);
    // Rows in which the key changes nothing have no new tab to announce, so they are left out
    // here.
    if (onBus() && from != to) {
        // A screen reader hears the tab it lands on.
        QCOMPARE(toldAbout(QAccessible::PageTab, QAccessible::Focus).size(), 1);
        QVERIFY(toldAbout(QAccessible::PageTab, QAccessible::Focus).constFirst().selected);
    }
}

void TestAccessibility::tabReachesStrip_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

void TestAccessibility::tabReachesStrip()
{
    QFETCH(bool, backwards);

    QVERIFY(activate());
    QWidget *strip = m_pages->tabStrip();
    // The keyboard starts in the page.
    QVERIFY(!strip->hasFocus());
    QVERIFY(browserOf(m_pages->page(0))->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(tabToStrip(backwards));
    QCOMPARE(m_pages->activePageIndex(), 0);
    if (onBus()) {
        // Looked up by the role of a tab: an event that named the strip itself would not be found.
        QTRY_VERIFY(!toldAbout(QAccessible::PageTab, QAccessible::Focus).isEmpty());
        QCOMPARE(toldAbout(QAccessible::PageTab, QAccessible::Focus).constLast().name, MainCaption);
    }
}

void TestAccessibility::clickLeavesFocusAlone()
{
    openPages(1);
    QVERIFY(activate());
    QWidget *strip = m_pages->tabStrip();
    // The new page is active, so this click on the main page's tab does switch pages and the focus
    // has a reason to move.
    testsupport::click(strip, Qt::LeftButton, m_pages->tabRect(0).center());
    QCOMPARE(m_pages->activePageIndex(), 0);
    // Only Tab gives it focus, as with a tab bar; the keyboard stays with the pages.
    QVERIFY(!strip->hasFocus());
    QVERIFY(QApplication::focusWidget());
    QVERIFY(m_form->isAncestorOf(QApplication::focusWidget()));
}

void TestAccessibility::keyboardFollowsActivePage()
{
    QVERIFY(activate());
    // isAncestorOf() is false for a null widget, so this can be polled while the keyboard is
    // between two widgets.
    auto keyboardIn = [](TTabSheet *page) {
        return browserOf(page)->isAncestorOf(QApplication::focusWidget());
    };
    QTRY_VERIFY(keyboardIn(m_pages->page(0)));
    openPages(1);
    QTRY_VERIFY(keyboardIn(m_pages->page(1)));
    // The page's view goes first, and Qt hands focus to the next widget that takes it.
    evaluate(browserOf(m_pages->page(1)), u"window.close()"_s);
    QTRY_COMPARE(m_pages->pageCount(), 1);
    QTRY_VERIFY(keyboardIn(m_pages->page(0)));
    // The strip accepts focus by Tab and is therefore a candidate when Qt looks for the next
    // widget.
    QVERIFY(!m_pages->tabStrip()->hasFocus());
}

void TestAccessibility::focusFrameOnActiveTab()
{
    openPages(2);
    // The middle one of three tabs, so that a frame reaching over on either side would show up
    // outside tabRect(1).
    m_pages->setActivePageIndex(1);
    QVERIFY(activate());
    QWidget *strip = m_pages->tabStrip();
    // Taken before the strip gets the keyboard, with the same tabs and the same active page, so
    // that the focus is the difference between the two pictures.
    const QImage unfocused = strip->grab().toImage();
    QVERIFY(tabToStrip());
    // As when the page hands Tab on to the window: Qt then does not mark it a keyboard move.
    m_form->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage focused = strip->grab().toImage();
    // The loop reads both images at the same coordinates, which needs equal sizes.
    QCOMPARE(focused.size(), unfocused.size());

    // The frame is drawn, and only on the active tab.
    const qreal ratio = focused.devicePixelRatio();
    // grab() gives device pixels while tabRect() is in widget coordinates, so the pixels found
    // below are divided by the ratio: at a ratio of 2, pixel 31 lies at 15.
    const QRect active = m_pages->tabRect(1);
    // Grows into the bounding box of the differing pixels. Uniting with a null rectangle gives the
    // other one, so the first difference stands alone and the point 0,0 does not slip in.
    QRect changed;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) != unfocused.pixel(x, y))
                changed |= QRect(int(x / ratio), int(y / ratio), 1, 1);
        }
    }
    QVERIFY(!changed.isEmpty());
    QVERIFY2(active.contains(changed),
             qPrintable(u"changed %1,%2 %3x%4"_s.arg(changed.x())
                                .arg(changed.y())
                                .arg(changed.width())
                                .arg(changed.height())));
}

void TestAccessibility::contentIsReadable()
{
    if (!onBus())
        QSKIP("Qt's accessibility is not active: the engine keeps the content to itself");
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_form.get());
    // The engine fills in the content's tree when it is asked for, a little later.
    QTRY_VERIFY_WITH_TIMEOUT(findAccessible(window, QAccessible::Link, u"打开练习"_s), 15000);
    // The wait above was for the link, the last element of the page; heading and field come before
    // it and are looked up without another wait.
    QVERIFY(findAccessible(window, QAccessible::Heading, u"第一题"_s));
    QAccessibleInterface *field = findAccessible(window, QAccessible::EditableText, u"答案"_s);
    QVERIFY(field);
    QVERIFY(field->state().editable);
    // The polling above kept no result, so the link is looked up once more.
    QAccessibleInterface *link = findAccessible(window, QAccessible::Link, u"打开练习"_s);
    // Where it is settles once the page is laid out.
    QTRY_VERIFY(!link->rect().isEmpty() && m_form->geometry().contains(link->rect().center()));
}

// The expected value is true as soon as one of the three inputs is. The rows try each input alone,
// the two bus properties together, and none.
void TestAccessibility::assistiveTechnologyRule_data()
{
    QTest::addColumn<bool>("isEnabled");
    QTest::addColumn<bool>("screenReaderEnabled");
    QTest::addColumn<bool>("alwaysOn");
    QTest::addColumn<bool>("active");

    QTest::newRow("nothing on") << false << false << false << false;
    QTest::newRow("accessibility enabled") << true << false << false << true;
    QTest::newRow("screen reader enabled") << false << true << false << true;
    QTest::newRow("both") << true << true << false << true;
    QTest::newRow("Qt told to be always on") << false << false << true << true;
}

void TestAccessibility::assistiveTechnologyRule()
{
    QFETCH(bool, isEnabled);
    QFETCH(bool, screenReaderEnabled);
    QFETCH(bool, alwaysOn);
    QFETCH(bool, active);

    // onBus() is asked first, so outside the session the bus interface, which is null without a
    // connection, is not touched.
    if (!onBus()
        || !QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.a11y.Bus"_s))
        QSKIP("Needs the session's accessibility bus of tests/atspi/a11y-session.sh");
    const bool wasAlwaysOn = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    setA11yStatus(u"IsEnabled"_s, isEnabled);
    setA11yStatus(u"ScreenReaderEnabled"_s, screenReaderEnabled);
    // The variable has to be removed as well as set: one inherited from the environment would turn
    // the row "nothing on" into an active one.
    if (alwaysOn)
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    else
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");

    // Taken here but compared after everything is put back. A QCOMPARE that fails returns at once,
    // and the changed status and variable would then stay for the rows that follow.
    const bool result = browser::assistiveTechnologyActive();

    // Back as the session started: a screen reader on.
    setA11yStatus(u"IsEnabled"_s, true);
    setA11yStatus(u"ScreenReaderEnabled"_s, false);
    if (wasAlwaysOn)
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    else
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    QCOMPARE(result, active);
}

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included after it.
CUILING_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
