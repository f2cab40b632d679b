// The main window as designed: components, captions, sizes and initial states.
#include "demoserver.h"
#include "testsupport.h"
#include "pages/tpagecontrol.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

// Checks the main window against its design by looking components up by object name and comparing
// their properties, texts and sizes. A single TForm1, built in initTestCase, serves nearly every
// test, so what one test changes is seen by those after it. Qt Test runs the slots in the order
// declared here, each with its _data rows. A test that alters the shared window therefore restores
// it, or works on a window of its own as the maximizing test does.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void designedProperties_data();
    void designedProperties();
    void statusPanels_data();
    void statusPanels();
    void startUpStatusSettings();
    void glyphsHaveDisabledVariants();
    void popupMenuEntriesInOrder();
    void opensMaximizedAndRestoresDesignedGeometry();
    void clockText_data();
    void clockText();
    void timerRefreshesClock();
    void errorBoxes();

private:
    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_server.listen());
    m_form = std::make_unique<TForm1>(testsupport::profile(), testsupport::headlessPrompts(),
                                      m_server.url().toString());
}

void TestMainWindow::cleanupTestCase()
{
    // Destroys the window while m_server, whose address it was given, still exists.
    m_form.reset();
}

void TestMainWindow::designedProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // The QVariant column lets one table hold strings, numbers, booleans and rectangles.
    auto row = [](const char *tag, const QString &name, const QByteArray &property,
                  const QVariant &expected) {
        QTest::newRow(tag) << name << property << expected;
    };
    row("title", u"Form1"_s, "windowTitle", u"翠岭题库网络集成系统"_s);
    // The empty value is a placeholder: designedProperties() compares the point size for this row
    // and never reads it.
    row("font size", u"Form1"_s, "font", QVariant());
    row("toolbar height", u"Panel2"_s, "height", 41);
    row("back caption", u"btn_back"_s, "text", u"后退"_s);
    // The button covers x 8 to 64 and the forward button starts at 89, so 24 pixels lie between
    // them. With y 5 and height 30 it ends inside the 41 pixel toolbar.
    row("back geometry", u"btn_back"_s, "geometry", QRect(8, 5, 57, 30));
    row("back flat", u"btn_back"_s, "autoRaise", true);
    row("back disabled", u"btn_back"_s, "enabled", false);
    row("forward caption", u"btn_prov"_s, "text", u"前进"_s);
    row("forward geometry", u"btn_prov"_s, "geometry", QRect(89, 5, 49, 30));
    row("forward flat", u"btn_prov"_s, "autoRaise", true);
    row("forward disabled", u"btn_prov"_s, "enabled", false);
    row("N1 caption", u"N1"_s, "text", u"打印预览"_s);
    row("N1 disabled", u"N1"_s, "enabled", false);
    row("N2 caption", u"N2"_s, "text", u"后退"_s);
    row("N2 disabled", u"N2"_s, "enabled", false);
    row("N3 caption", u"N3"_s, "text", u"前进"_s);
    row("N3 disabled", u"N3"_s, "enabled", false);
    row("status bar height", u"studystatus"_s, "height", 20);
    row("size grip", u"studystatus"_s, "sizeGripEnabled", true);
    row("timer interval", u"studytimer"_s, "interval", 1000);
    row("timer running", u"studytimer"_s, "active", true);
    row("tab control enabled", u"PageControl1"_s, "enabled", true);
}

void TestMainWindow::designedProperties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    // findChild() searches descendants only, so the form has to be matched by its own name first.
    QObject *object =
            m_form->objectName() == name ? m_form.get() : m_form->findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(u"no component "_s + name));
    if (property == "font") {
        // 8 points, as designed.
        QCOMPARE(m_form->font().pointSize(), 8);
        return;
    }
    // The cast result is used unchecked, so a row asking for a height must name a widget.
    if (property == "height") {
        QCOMPARE(qobject_cast<QWidget *>(object)->height(), expected.toInt());
        return;
    }
    // property() gives an invalid QVariant for an unknown name, so a misspelt property fails its
    // row instead of passing.
    QCOMPARE(object->property(property), expected);
}

void TestMainWindow::statusPanels_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("width");

    const QString welcome = u"欢迎使用翠岭题库网络集成系统"_s;
    // Panel 0's width and panel 2's text are set at start-up; see startUpStatusSettings.
    QTest::newRow("navigation status") << 0 << welcome << int(Qt::AlignLeft) << -1;
    // The fixed widths of panels 1 to 3 add up to 120 + 260 + 100 = 480, the amount
    // startUpStatusSettings() subtracts. Changing one of them means changing that figure too.
    QTest::newRow("location") << 1 << u"当前位置：翠岭题库"_s << int(Qt::AlignHCenter) << 120;
    QTest::newRow("clock") << 2 << QString() << int(Qt::AlignHCenter) << 260;
    QTest::newRow("welcome") << 3 << welcome << int(Qt::AlignHCenter) << 100;
}

void TestMainWindow::statusPanels()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(int, width);

    auto *status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
    // Checked before panel(index) is used, so that indexes 0 to 3 are known to exist.
    QCOMPARE(status->panelCount(), 4);
    QLabel *panel = status->panel(index);
    // An empty text means "not compared here", as a negative width does below.
    if (!text.isEmpty())
        QCOMPARE(panel->text(), text);
    // The mask drops vertical flags such as AlignVCenter, which the table does not list.
    QCOMPARE(int(panel->alignment() & Qt::AlignHorizontal_Mask), alignment);
    if (width >= 0)
        QCOMPARE(status->panelWidth(index), width);
}

void TestMainWindow::startUpStatusSettings()
{
    auto *status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
    // The window's outer width when it was created, less the 480 that panels 1 to 3 take. Its
    // frame may not exist yet then (the platform adds it when the window is made), so the width
    // lies between the designed 948 and the outer width now.
    QVERIFY(m_form->frameGeometry().width() >= 948);
    // The lower bound is 948 - 480 = 468. If the frame made the outer width 964, anything from 468
    // to 484 would pass.
    QVERIFY2(status->panelWidth(0) >= 948 - 480
                     && status->panelWidth(0) <= m_form->frameGeometry().width() - 480,
             qPrintable(QString::number(status->panelWidth(0))));
    // Taken before the resize, to show afterwards that the extra width went to the last panel and
    // not to this one.
    const int designedWidth = status->panelWidth(0);
    // Only the prefix is compared, because the rest depends on the current time.
    QVERIFY2(status->panelText(2).startsWith(u"当前时间："_s), qPrintable(status->panelText(2)));

    // The last panel runs on to the right edge, whatever its width.
    m_form->showNormal();
    // At 1400 pixels the first three panels take roughly 468 + 120 + 260 = 848, which leaves the
    // last one far more than its nominal 100.
    m_form->resize(1400, 600);
    QTRY_COMPARE(m_form->width(), 1400);
    // The 40 pixels of tolerance allow for whatever sits at the right end, such as the size grip.
    QTRY_VERIFY(status->panel(3)->geometry().right() > status->width() - 40);
    QVERIFY(status->panel(3)->width() > 100);
    QCOMPARE(status->panel(0)->width(), designedWidth);
    m_form->hide();
}

void TestMainWindow::glyphsHaveDisabledVariants()
{
    for (const QString &name : {u"btn_back"_s, u"btn_prov"_s}) {
        const QIcon icon = m_form->findChild<QToolButton *>(name)->icon();
        QVERIFY2(!icon.isNull(), qPrintable(name));
        const QImage normal = icon.pixmap(16, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage();
        QVERIFY2(!normal.isNull() && normal != disabled, qPrintable(name));
        // Blue when enabled: some pixel has far more blue than red.
        bool blue = false;
        for (int y = 0; y < normal.height() && !blue; ++y) {
            for (int x = 0; x < normal.width() && !blue; ++x) {
                const QColor c = normal.pixelColor(x, y);
                // Nearly transparent pixels are ignored. A pixel of red 0 and blue 200 passes,
                // while any grey fails because its red and blue are equal.
                blue = c.alpha() > 128 && c.blue() > c.red() + 80;
            }
        }
        QVERIFY2(blue, qPrintable(name));
    }
}

void TestMainWindow::popupMenuEntriesInOrder()
{
    const auto *menu = m_form->findChild<QMenu *>(u"rightPopupMenu"_s);
    QVERIFY(menu);
    QStringList names;
    for (const QAction *action : menu->actions())
        names.append(action->objectName());
    // The list must match in full: an extra entry, even an unnamed separator, would add a name and
    // fail.
    QCOMPARE(names, QStringList({u"N3"_s, u"N2"_s, u"N1"_s}));
}

void TestMainWindow::opensMaximizedAndRestoresDesignedGeometry()
{
    // A separate window, since startUpStatusSettings() has already shown and resized the shared
    // one.
    TForm1 form(testsupport::profile(), testsupport::headlessPrompts(), m_server.url().toString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.isMaximized());
    form.showNormal();
    // The window system may apply the state change later, so both state and size are polled.
    QTRY_VERIFY(!form.isMaximized());
    // The designed position is the outer window's, the size the client area's.
    QTRY_COMPARE(form.size(), QSize(948, 521));
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(207, 129));
}

void TestMainWindow::clockText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    // Single-digit month, day, hour, minute and second must all be padded to two digits. The three
    // spaces between date and time are part of the text.
    QTest::newRow("morning, padded")
            << QDateTime(QDate(2026, 1, 5), QTime(9, 5, 3)) << u"当前时间：2026-01-05   09:05:03"_s;
    QTest::newRow("24-hour clock") << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59))
                                   << u"当前时间：2026-12-15   23:59:59"_s;
    QTest::newRow("midnight") << QDateTime(QDate(2027, 2, 28), QTime(0, 0, 0))
                              << u"当前时间：2027-02-28   00:00:00"_s;
}

void TestMainWindow::clockText()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(TForm1::clockText(time), text);
}

void TestMainWindow::timerRefreshesClock()
{
    auto *status = m_form->findChild<TStatusBar *>(u"studystatus"_s);
    auto *timer = m_form->findChild<QTimer *>(u"studytimer"_s);
    m_form->setClock([] { return QDateTime(QDate(2030, 6, 1), QTime(12, 34, 56)); });
    // Fires the signal by name instead of waiting out the 1000 ms interval. Other code cannot emit
    // QTimer's timeout directly, as it is a private signal.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(status->panelText(2), u"当前时间：2030-06-01   12:34:56"_s);
    // The window is shared, so the frozen time must not outlive this test.
    m_form->setClock([] { return QDateTime::currentDateTime(); });
}

void TestMainWindow::errorBoxes()
{
    // Takes the real error prompt, not the headless prompts the window was built with, because the
    // boxes themselves are under test.
    const auto showError = Prompts::standard().error;
    const auto openBoxes = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                ++count;
        }
        return count;
    };
    showError(m_form.get(), u"无法写入"_s, Prompts::Wait::No);
    QTRY_COMPARE(openBoxes(), 1);
    // The same error again does not stack a second box.
    showError(m_form.get(), u"无法写入"_s, Prompts::Wait::No);
    QCOMPARE(openBoxes(), 1);
    // Before the program ends, the error is read: it returns once the box is closed, also when
    // the box was already showing.
    {
        // The helper has to exist before the call below, which does not return until the box is
        // closed. Returning false for other widgets keeps them from counting as the answer.
        testsupport::AnswerWhenShown user(u"the error box"_s, [](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box)
                box->accept();
            return box != nullptr;
        });
        showError(m_form.get(), u"无法写入"_s, Prompts::Wait::Yes);
        QCOMPARE(user.answered(), 1);
    }
    QTRY_COMPARE(openBoxes(), 0);
}

CUILING_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
