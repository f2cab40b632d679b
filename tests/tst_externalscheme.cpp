// Links to a scheme the engine does not handle start another program only after a click in the
// page the user sees, and only when the user agrees; a script alone, or a page behind, starts
// nothing and asks nothing. A handler of this test stands in for the desktop's.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::waitFor;

namespace {

const QUrl Target(u"cuilingtest://paper/1"_s);

} // namespace

// What the desktop would start, registered for the test's scheme.
class FakeHandler : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestExternalScheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void link_data();
    void link();
    void questionByKeyboard_data();
    void questionByKeyboard();
    void cancelledUntilThePageLoadsAgain();

private:
    // A new-window page on the link page; a click in it follows the link once armed.
    TWebBrowser *openLinkPage();

    std::unique_ptr<DemoServer> m_site;
    std::unique_ptr<TForm1> m_form;
    FakeHandler m_handler;
    Prompts m_answers;
    QStringList m_asked;
};

void TestExternalScheme::initTestCase()
{
    QDesktopServices::setUrlHandler(Target.scheme(), &m_handler, "open");
}

void TestExternalScheme::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(Target.scheme());
}

void TestExternalScheme::init()
{
    m_handler.opened.clear();
    m_asked.clear();
    m_answers = testsupport::headlessPrompts();
    m_site = std::make_unique<DemoServer>();
    QVERIFY(m_site->listen());
    m_site->setPage(u"main.html"_s, testsupport::page(u"主页"_s));
    m_site->setPage(
            u"link.html"_s,
            testsupport::page(u"试卷链接"_s,
                              u"<script>document.addEventListener('click', () => {"
                              u" if (window.armed) location.href = '%1'; });</script>"_s.arg(
                                      Target.toString())));
    m_form = testsupport::openForm(m_site->url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
}

void TestExternalScheme::cleanup()
{
    m_form.reset();
    m_site.reset();
}

TWebBrowser *TestExternalScheme::openLinkPage()
{
    TWebBrowser *browser =
            testsupport::openLoadedWindow(m_form.get(), u"link.html"_s, u"试卷链接"_s);
    if (browser)
        testsupport::waitUntilDrawn(browser);
    return browser;
}

void TestExternalScheme::link_data()
{
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<QString>("answer"); // 打开 or 取消; "closes": 打开 once the page went
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");

    QTest::newRow("clicked, 打开") << true << u"打开"_s << false << true << true;
    QTest::newRow("clicked, 取消") << true << u"取消"_s << false << true << false;
    QTest::newRow("clicked, the page goes while asked")
            << true << u"closes"_s << false << true << false;
    QTest::newRow("clicked, in the background") << true << u"打开"_s << true << false << false;
    QTest::newRow("scripted, 打开") << false << u"打开"_s << false << false << false;
    QTest::newRow("scripted, 取消") << false << u"取消"_s << false << false << false;
    QTest::newRow("scripted, in the background") << false << u"打开"_s << true << false << false;
}

void TestExternalScheme::link()
{
    QFETCH(bool, clicked);
    QFETCH(QString, answer);
    QFETCH(bool, background);
    QFETCH(bool, asked);
    QFETCH(bool, opened);

    TWebBrowser *browser = openLinkPage();
    QVERIFY(browser);
    QPointer<BrowserPage> page = BrowserPage::of(browser);
    QList<QUrl> asking;
    m_answers.openExternal = [&](QWidget *, const QUrl &address, const QUrl &site) {
        m_asked.append(address.scheme());
        asking = {address, site};
        if (answer == u"closes") {
            m_form->pages()->closePage(page);
            return true;
        }
        return answer == u"打开";
    };
    QSignalSpy ended(browser, &TWebBrowser::DownloadComplete);

    if (clicked) {
        // The click the engine counts as the user's, then the link.
        QVERIFY(testsupport::waitUntilTakesInput(browser));
        if (background) {
            m_form->pages()->setActivePage(m_form->mainPage());
            evaluate(browser, u"location.href = '%1'"_s.arg(Target.toString()));
        } else {
            evaluate(browser, u"window.armed = true"_s);
            QWidget *input = browser->inputWidget();
            testsupport::click(input, Qt::LeftButton, input->rect().center());
        }
    } else {
        if (background)
            m_form->pages()->setActivePage(m_form->mainPage());
        evaluate(browser, u"location.href = '%1'"_s.arg(Target.toString()));
    }

    // Started, or refused: the engine ends that navigation as failed.
    QVERIFY(waitFor(u"the link to be followed or refused"_s,
                    [&] { return !m_handler.opened.isEmpty() || !ended.isEmpty() || !page; }));
    QCOMPARE(m_asked, asked ? QStringList{u"cuilingtest"_s} : QStringList());
    if (asked) {
        // Where it leads, and which site asks.
        QCOMPARE(asking, (QList<QUrl>{Target, m_site->url(u"link.html"_s)}));
    }
    QCOMPARE(m_handler.opened, opened ? QList<QUrl>{Target} : QList<QUrl>());
    if (answer == u"closes")
        QVERIFY(waitFor(u"the closed page to be deleted"_s, [&] { return !page; }));
}

void TestExternalScheme::questionByKeyboard_data()
{
    QTest::addColumn<QList<int>>("keys");
    // How long after the question shows the keys come.
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("opened");

    QTest::newRow("Enter: 取消, the default") << QList<int>{Qt::Key_Return} << 0 << false;
    QTest::newRow("Esc") << QList<int>{Qt::Key_Escape} << 0 << false;
    // Keys still typed for the page do not choose 打开.
    QTest::newRow("Tab, Space at once") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << 0 << false;
    QTest::newRow("Tab to 打开, Space, after a second")
            << QList<int>{Qt::Key_Tab, Qt::Key_Space} << 1500 << true;
}

void TestExternalScheme::questionByKeyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, afterMs);
    QFETCH(bool, opened);

    TWebBrowser *browser = openLinkPage();
    QVERIFY(browser);
    m_answers.openExternal = Prompts::standard().openExternal;
    QString text;
    QStringList buttons;
    testsupport::AnswerWhenShown answerer(
            u"the question about another program"_s, [&](QWidget *widget) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                // A person's keys go to it once it is the active window; before that, QTest
                // would hand Esc to the shortcuts of the window behind.
                if (!box || box->objectName() != u"externalProgramQuestion"_s
                    || !box->isActiveWindow())
                    return false;
                text = box->text();
                for (auto *button : box->buttons())
                    buttons.append(button->text());
                if (afterMs > 0)
                    QTest::qWait(afterMs);
                // As a person's keys: to what has the focus.
                for (int key : keys) {
                    QWidget *focus = box->focusWidget();
                    QTest::keyClick(focus ? focus : box, Qt::Key(key));
                }
                return true;
            });
    QSignalSpy ended(browser, &TWebBrowser::DownloadComplete);
    QVERIFY(testsupport::waitUntilTakesInput(browser));
    evaluate(browser, u"window.armed = true"_s);
    QWidget *input = browser->inputWidget();
    testsupport::click(input, Qt::LeftButton, input->rect().center());

    QVERIFY(waitFor(u"the question to be answered"_s, [&] { return answerer.answered() > 0; }));
    QVERIFY(waitFor(u"the link to be followed or refused"_s,
                    [&] { return !m_handler.opened.isEmpty() || !ended.isEmpty(); }));
    QCOMPARE(text,
             u"此网页想要用外部程序打开 cuilingtest 链接。要打开吗？\n\n链接：%1\n网站：%2"_s.arg(
                     Target.toString(), m_site->url().adjusted(QUrl::RemovePath).toString()));
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains(u"打开"_s) && buttons.contains(u"取消"_s));
    QCOMPARE(m_handler.opened, opened ? QList<QUrl>{Target} : QList<QUrl>());
}

// 取消 holds for the page until it loads again: a page cannot ask again and again.
void TestExternalScheme::cancelledUntilThePageLoadsAgain()
{
    TWebBrowser *browser = openLinkPage();
    QVERIFY(browser);
    m_answers.openExternal = [&](QWidget *, const QUrl &address, const QUrl &) {
        m_asked.append(address.scheme());
        return false;
    };
    const auto clickLink = [&] {
        QSignalSpy ended(browser, &TWebBrowser::DownloadComplete);
        QVERIFY(testsupport::waitUntilTakesInput(browser));
        evaluate(browser, u"window.armed = true"_s);
        QWidget *input = browser->inputWidget();
        testsupport::click(input, Qt::LeftButton, input->rect().center());
        QVERIFY(waitFor(u"the link to be refused"_s, [&] { return !ended.isEmpty(); }));
    };
    clickLink();
    QCOMPARE(m_asked.size(), 1);
    clickLink();
    QCOMPARE(m_asked.size(), 1);

    const quint64 loads = browser->loadCount();
    browser->reload();
    QTRY_VERIFY(browser->loadCount() > loads && !browser->Busy());
    clickLink();
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(m_handler.opened, QList<QUrl>());
}

CUILING_TEST_MAIN(TestExternalScheme)
#include "tst_externalscheme.moc"
