// The window first: its designed layout is on the screen before the engine starts, the profile
// and the main page come right after its first paint, and a window that ends in between ends
// cleanly, with nothing of a page left half made.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// What the window shows, as far as a jump between two moments would be seen.
struct Layout
{
    int stripHeight;
    QRect mainTab;
    QList<int> panelWidths;
    bool operator==(const Layout &) const = default;
};

Layout layoutOf(TForm1 *form)
{
    const auto *pages = form->findChild<TPageControl *>(u"PageControl1"_s);
    const auto *status = form->findChild<TStatusBar *>(u"studystatus"_s);
    Layout layout{pages->tabStrip()->height(), pages->tabRect(0), {}};
    for (int i = 0; i < 4; ++i)
        layout.panelWidths.append(status->panelWidth(i));
    return layout;
}

int browsersAlive()
{
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets())
        count += qobject_cast<TWebBrowser *>(widget) ? 1 : 0;
    return count;
}

// Runs what once, at the window's first paint, before the window's own reaction to it.
class AtFirstPaint : public QObject
{
public:
    AtFirstPaint(QWidget *window, std::function<void()> what)
        : m_what(std::move(what))
    {
        window->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            watched->removeEventFilter(this);
            m_what();
        }
        return false;
    }

private:
    std::function<void()> m_what;
};

// A window whose paints never reach it, as one started minimized or on no screen.
class NoPaint : public QObject
{
public:
    explicit NoPaint(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Paint; }
};

} // namespace

class TestWindowFirst : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void windowBeforeEngine();
    void endsBeforeEngine_data();
    void endsBeforeEngine();
    void startsWhenNeverPainted();

private:
    // A profile made only when the window asks for it, and how often it asked.
    TForm1::ProfileStart countedProfile()
    {
        return [this] {
            ++m_profilesAsked;
            return testsupport::profile();
        };
    }

    DemoServer m_server;
    int m_profilesAsked = 0;
};

void TestWindowFirst::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"main.html"_s, testsupport::page(u"主页"_s, u"<p>题目</p>"_s));
}

void TestWindowFirst::windowBeforeEngine()
{
    m_profilesAsked = 0;
    TForm1 form(countedProfile(), testsupport::headlessPrompts(),
                m_server.url(u"main.html"_s).toString());
    const auto *pages = form.findChild<TPageControl *>(u"PageControl1"_s);

    int askedAtPaint = -1;
    QStringList tabsAtPaint;
    QString clockAtPaint;
    QStringList readAtPaint;
    Layout layoutAtPaint;
    AtFirstPaint watch(&form, [&] {
        askedAtPaint = m_profilesAsked;
        for (int i = 0; i < pages->pageCount(); ++i)
            tabsAtPaint.append(pages->page(i)->caption());
        clockAtPaint = form.findChild<TStatusBar *>(u"studystatus"_s)->panelText(2);
        layoutAtPaint = layoutOf(&form);
        // What a screen reader finds in the tab strip then.
        QAccessibleInterface *strip = QAccessible::queryAccessibleInterface(pages->tabStrip());
        for (int i = 0; strip && i < strip->childCount(); ++i)
            readAtPaint.append(strip->child(i)->text(QAccessible::Name));
    });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(watch.painted);

    QCOMPARE(askedAtPaint, 0);
    QCOMPARE(tabsAtPaint, QStringList{u"主界面"_s});
    QCOMPARE(readAtPaint, QStringList{u"主界面"_s});
    QVERIFY2(clockAtPaint.startsWith(u"当前时间："_s), qPrintable(clockAtPaint));
    QVERIFY(form.findChild<QToolButton *>(u"btn_back"_s)->isVisible());

    // Right after it: the engine, and the main page in the tab that was there.
    QTRY_VERIFY(form.mainBrowser());
    QTRY_COMPARE_WITH_TIMEOUT(form.mainBrowser()->title(), u"主页"_s, 20000);
    QCOMPARE(m_profilesAsked, 1);
    QCOMPARE(testsupport::pageNames(&form), QStringList{u"jasfirst"_s});
    QCOMPARE(pages->page(0)->caption(), u"主界面"_s);
    QCOMPARE(form.pages()->activePage(), form.mainPage());
    QCOMPARE(layoutOf(&form), layoutAtPaint);
    // The keyboard is in the page, as when the page is there at show.
    QVERIFY(form.focusWidget());
    QVERIFY(form.mainBrowser()->isAncestorOf(form.focusWidget())
            || form.focusWidget() == form.mainBrowser());
}

void TestWindowFirst::endsBeforeEngine_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("window closed") << u"close"_s;
    QTest::newRow("window deleted") << u"delete"_s;
    QTest::newRow("program quit") << u"quit"_s;
}

void TestWindowFirst::endsBeforeEngine()
{
    QFETCH(QString, end);
    m_profilesAsked = 0;
    const int browsersBefore = browsersAlive();
    auto form = std::make_unique<TForm1>(countedProfile(), testsupport::headlessPrompts(),
                                         m_server.url(u"main.html"_s).toString());
    // Ends the window in the moment between its first paint and the engine's start.
    AtFirstPaint watch(form.get(), [&] {
        QMetaObject::invokeMethod(
                qApp,
                [&] {
                    if (end == u"close"_s)
                        QVERIFY(form->close());
                    else if (end == u"delete"_s)
                        form.reset();
                    else
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
    });
    form->show();
    if (end == u"quit"_s) {
        // The program's own loop, which a quit ends.
        QCOMPARE(QCoreApplication::exec(), 0);
    } else {
        QTRY_VERIFY(watch.painted);
    }
    QVERIFY(watch.painted);
    // Whatever was queued for the start has had its turn.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCOMPARE(m_profilesAsked, 0);
    QCOMPARE(browsersAlive(), browsersBefore);
    if (form) {
        if (end == u"close"_s)
            QVERIFY(!form->isVisible());
        QVERIFY(!form->mainPage());
        QVERIFY(form->pages()->pages().isEmpty());
    }
    form.reset();
    QCOMPARE(browsersAlive(), browsersBefore);
}

void TestWindowFirst::startsWhenNeverPainted()
{
    // Shown but never on a screen (as a window started minimized): the page still comes.
    m_profilesAsked = 0;
    TForm1 form(countedProfile(), testsupport::headlessPrompts(),
                m_server.url(u"main.html"_s).toString());
    NoPaint noPaint(&form);
    form.show();
    QTRY_VERIFY(form.mainBrowser());
    QTRY_COMPARE_WITH_TIMEOUT(form.mainBrowser()->title(), u"主页"_s, 20000);
    QCOMPARE(m_profilesAsked, 1);
}

CUILING_TEST_MAIN(TestWindowFirst)
#include "tst_windowfirst.moc"
