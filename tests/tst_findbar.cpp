// Find in page: Ctrl+F opens a bar under the active page that finds as the user types, steps
// through the matches with the keyboard, and gives the keyboard back to the page when it closes.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/findbar.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QAccessible>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::waitFor;

namespace {

// 400 questions; every tenth is about 函数 but the 380th, which alone is about 光的折射. The page
// counts the keys it gets.
QByteArray longList()
{
    return testsupport::page(
            u"题目总览"_s,
            u"<ol id=\"list\"></ol><script>"
            u"for (let i = 1; i <= 400; ++i) { const li = document.createElement('li');"
            u"  li.id = 'q' + i;"
            u"  li.textContent = '第' + i + '题 ' + (i === 380 ? '光的折射' "
            u"    : i % 10 === 0 ? '函数的图像' : '集合的运算');"
            u"  document.getElementById('list').appendChild(li); }"
            u"window.keys = [];"
            u"addEventListener('keydown', e => {"
            u"  if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) keys.push(e.key); });"
            u"</script>"_s);
}

// Types text as a keyboard (an input method) does: QTest::keyClicks() knows only ASCII.
void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findsFarDown();
    void findsWhatAnInputMethodCommits();
    void steps_data();
    void steps();
    void escapeGivesTheKeyboardBack();
    void belongsToTheActivePage();
    void accessibleNames();

private:
    FindBar *openBar();
    QStringList keysSeenByPage();

    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
    TWebBrowser *m_browser = nullptr;
};

void TestFindBar::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"list.html"_s, longList());
}

void TestFindBar::init()
{
    m_form = testsupport::openForm(m_server.url(u"list.html"_s), u"题目总览"_s,
                                   testsupport::headlessPrompts());
    QVERIFY(m_form);
    m_browser = m_form->mainBrowser();
    QVERIFY(testsupport::waitUntilTakesKeys(m_browser));
}

void TestFindBar::cleanup()
{
    m_form.reset();
}

FindBar *TestFindBar::openBar()
{
    QTest::keyClick(m_browser->inputWidget(), Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = m_form->pages()->activePage()->findBar();
    if (!bar || !waitFor([&] { return bar->isVisible() && bar->field()->hasFocus(); }))
        return nullptr;
    return bar;
}

QStringList TestFindBar::keysSeenByPage()
{
    return evaluate(m_browser, u"window.keys"_s).toStringList();
}

void TestFindBar::findsFarDown()
{
    FindBar *bar = openBar();
    QVERIFY(bar);
    QCOMPARE(evaluate(m_browser, u"window.scrollY"_s).toInt(), 0);
    type(bar->field(), u"光的折射"_s);

    QTRY_COMPARE(bar->resultText(), u"第 1 个，共 1 个"_s);
    // The page scrolled to it: the match is in view.
    QVERIFY(waitFor([&] {
        return evaluate(m_browser,
                        u"(() => { const r = document.getElementById('q380')"
                        u".getBoundingClientRect(); return r.top >= 0 && "
                        u"r.bottom <= innerHeight; })()"_s)
                .toBool();
    }));
    QVERIFY(evaluate(m_browser, u"window.scrollY"_s).toInt() > 0);
    // The keys went to the bar, not to the page.
    QCOMPARE(keysSeenByPage(), QStringList());

    bar->field()->selectAll();
    type(bar->field(), u"没有这个词"_s);
    QTRY_COMPARE(bar->resultText(), u"无匹配"_s);
}

// Through an input method: what is being composed finds nothing yet, the chosen text finds.
void TestFindBar::findsWhatAnInputMethodCommits()
{
    FindBar *bar = openBar();
    QVERIFY(bar);
    testsupport::compose(bar->field(), u"guang de"_s);
    QCOMPARE(bar->field()->text(), QString());
    testsupport::commit(bar->field(), u"光的折射"_s);
    QCOMPARE(bar->field()->text(), u"光的折射"_s);
    QTRY_COMPARE(bar->resultText(), u"第 1 个，共 1 个"_s);
    QCOMPARE(keysSeenByPage(), QStringList());
}

void TestFindBar::steps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inPage"); // the key pressed in the page, else in the field
    QTest::addColumn<int>("active");  // the match active afterwards, from the first

    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 2;
    QTest::newRow("F3 in the field") << int(Qt::Key_F3) << int(Qt::NoModifier) << false << 2;
    QTest::newRow("F3 in the page") << int(Qt::Key_F3) << int(Qt::NoModifier) << true << 2;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << 39;
    QTest::newRow("Shift+F3") << int(Qt::Key_F3) << int(Qt::ShiftModifier) << false << 39;
    QTest::newRow("Shift+F3 in the page")
            << int(Qt::Key_F3) << int(Qt::ShiftModifier) << true << 39;
}

void TestFindBar::steps()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inPage);
    QFETCH(int, active);

    FindBar *bar = openBar();
    QVERIFY(bar);
    type(bar->field(), u"函数"_s);
    QTRY_COMPARE(bar->resultText(), u"第 1 个，共 39 个"_s);
    QWidget *target = inPage ? m_browser->inputWidget() : bar->field();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(bar->resultText(), u"第 %1 个，共 39 个"_s.arg(active));
    // Taken by the bar while it is open.
    QCOMPARE(keysSeenByPage(), QStringList());
}

void TestFindBar::escapeGivesTheKeyboardBack()
{
    FindBar *bar = openBar();
    QVERIFY(bar);
    type(bar->field(), u"函数"_s);
    QTRY_COMPARE(bar->resultText(), u"第 1 个，共 39 个"_s);
    QTest::keyClick(bar->field(), Qt::Key_Escape);

    QTRY_VERIFY(!bar->isVisible());
    QTRY_VERIFY(m_browser->inputWidget()->hasFocus());
    // Closed, it takes no key: the page gets what is typed, F3 and Enter too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(keysSeenByPage(), QStringList({u"x"_s, u"F3"_s, u"Enter"_s}));
    QVERIFY(!bar->isVisible());
}

void TestFindBar::belongsToTheActivePage()
{
    FindBar *mainBar = openBar();
    QVERIFY(mainBar);
    type(mainBar->field(), u"函数"_s);
    TWebBrowser *other = testsupport::openLoadedWindow(m_form.get(), u"list.html"_s, u"题目总览"_s);
    QVERIFY(other);
    // Opened by a script while the user typed, it came in behind: the user turns to it.
    BrowserPage *otherPage = BrowserPage::of(other);
    m_form->pages()->setActivePage(otherPage);
    // The new page shows no bar until it is asked for there.
    QVERIFY(!otherPage->findBar());
    QVERIFY(!mainBar->isVisible());
    QVERIFY(testsupport::waitUntilTakesKeys(other));
    QTest::keyClick(other->inputWidget(), Qt::Key_F, Qt::ControlModifier);
    FindBar *otherBar = otherPage->findBar();
    QVERIFY(otherBar && otherBar != mainBar);
    QTRY_VERIFY(otherBar->isVisible());
    QCOMPARE(otherBar->field()->text(), QString());
    m_form->pages()->pageControl()->setActivePage(m_form->mainPage());
    QTRY_VERIFY(mainBar->isVisible());
    QCOMPARE(mainBar->field()->text(), u"函数"_s);
}

void TestFindBar::accessibleNames()
{
    FindBar *bar = openBar();
    QVERIFY(bar);
    const auto name = [](QObject *object) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
        return accessible ? accessible->text(QAccessible::Name) : u"none"_s;
    };
    QCOMPARE(name(bar), u"查找栏"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::ToolBar);
    QCOMPARE(name(bar->field()), u"查找"_s);
    QCOMPARE(name(bar->findChild<QToolButton *>(u"findPrevious"_s)), u"上一个"_s);
    QCOMPARE(name(bar->findChild<QToolButton *>(u"findNext"_s)), u"下一个"_s);
    QCOMPARE(name(bar->findChild<QToolButton *>(u"findClose"_s)), u"关闭查找栏"_s);
    type(bar->field(), u"函数"_s);
    QTRY_COMPARE(name(bar->findChild<QWidget *>(u"findResult"_s)), u"第 1 个，共 39 个"_s);
    // The tab strip is named too, not only "page tab list".
    QCOMPARE(name(m_form->pages()->pageControl()->tabStrip()), u"页面标签"_s);
}

CUILING_TEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
