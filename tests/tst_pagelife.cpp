// A page may go while a dialog about it is open: it closes itself, its close is answered (or
// times out), its renderer ends, the window closes or the session ends. The program lives on,
// the dialog goes, a print is dropped with a word to the user, and the other pages stay.
#include "demoserver.h"
#include "downloads/downloadcontroller.h"
#include "downloads/downloadswindow.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "printing/pagesetup.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"
#include "window/windowclosing.h"

#include <QDialog>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::pageNames;

namespace {

const QString VictimBody =
        u"<input id=\"f\" type=\"file\" style=\"position:absolute;left:0;top:0;width:400px;"
        u"height:200px\">"
        u"<textarea id=\"t\" style=\"position:absolute;left:0;top:250px;width:400px;"
        u"height:100px\"></textarea>"
        u"<script>let typed = false;"
        u"document.getElementById('t').addEventListener('input', () => { typed = true; });"
        u"addEventListener('beforeunload', e => {"
        u"  if (typed) { e.preventDefault(); e.returnValue = ''; } });</script>"_s;

bool anyDialogShowing()
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [](QWidget *widget) {
        return qobject_cast<QDialog *>(widget) && widget->isVisible();
    });
}

} // namespace

class TestPageLife : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageGoesUnderDialog_data();
    void pageGoesUnderDialog();
    void printAnsweredAfterThePageWent();
    void saveAsAnsweredAfterThePageWent();

private:
    // Runs action once a modal dialog shows, from inside that dialog's own wait.
    void whenDialogShows(std::function<void()> action);

    DemoServer m_server;
    Prompts m_answers;
    std::unique_ptr<TForm1> m_form;
    TPageControl *m_pages = nullptr;
    QStringList m_errors;
};

void TestPageLife::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"main.html"_s, testsupport::page(u"主页"_s));
    m_server.setPage(u"victim.html"_s, testsupport::page(u"题目"_s, VictimBody));
    m_server.setPage(u"other.html"_s,
                     testsupport::page(u"另一页"_s, u"<textarea id=\"t\"></textarea>"_s));
    DemoServer::Reply challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"tiku\""}};
    challenge.body = "no";
    m_server.setReply(u"auth.html"_s, challenge);
    DemoServer::Reply download{"PK answers", "application/zip"};
    download.headers = {{"Content-Disposition", "attachment; filename=\"answers.zip\""}};
    m_server.setReply(u"answers.zip"_s, download);
}

void TestPageLife::init()
{
    m_errors.clear();
    // The program's own dialogs, Qt's print dialog too; the pages a case left are not offered
    // back to the next.
    m_answers = Prompts::standard();
    m_answers.restorePages = [](QWidget *, int, bool) {
        return false;
    };
    m_answers.error = [this](QWidget *, const QString &message, Prompts::Wait) {
        m_errors.append(message);
    };
    m_form = testsupport::openForm(m_server.url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    // Rows whose page cannot answer wait this out, not the program's own time-out.
    m_form->pages()->setAnswerTimeout(1500);
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
}

void TestPageLife::cleanup()
{
    m_form.reset();
}

void TestPageLife::whenDialogShows(std::function<void()> action)
{
    auto *timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [timer, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

void TestPageLife::pageGoesUnderDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("how");

    // A page cannot run its own script while its alert, confirm, prompt or leave-page question
    // is open, nor while the engine waits for a sign-in, so those do not close themselves; a
    // page asking the user whether it may be left is not timed out.
    const QStringList dialogs{u"print"_s, u"alert"_s,   u"confirm"_s,   u"prompt"_s,
                              u"files"_s, u"sign-in"_s, u"leave-page"_s};
    const QStringList hows{u"window.close()"_s, u"tab closed"_s, u"renderer killed"_s,
                           u"window closed"_s, u"logout"_s};
    const QStringList blocking{u"alert"_s, u"confirm"_s, u"prompt"_s, u"leave-page"_s,
                               u"sign-in"_s};
    for (const QString &dialog : dialogs) {
        for (const QString &how : hows) {
            if (how == u"window.close()" && blocking.contains(dialog))
                continue;
            if (dialog == u"leave-page" && (how == u"tab closed" || how == u"window closed"))
                continue;
            QTest::addRow("%s, %s", qPrintable(dialog), qPrintable(how)) << dialog << how;
        }
    }
}

void TestPageLife::pageGoesUnderDialog()
{
    QFETCH(QString, dialog);
    QFETCH(QString, how);

    TWebBrowser *other = testsupport::openLoadedWindow(m_form.get(), u"other.html"_s, u"另一页"_s);
    QVERIFY(other);
    evaluate(other, u"document.getElementById('t').value = '保留'"_s);
    // Another site, with no opener: a renderer of its own, which its dialogs block.
    QUrl address = m_server.url(u"victim.html"_s);
    address.setHost(u"localhost"_s);
    evaluate(m_form->mainBrowser(),
             u"window.open('%1', '_blank', 'noopener')"_s.arg(address.toString()));
    QTRY_COMPARE(m_pages->pageCount(), 3);
    const QPointer<TWebBrowser> victim = testsupport::browserOf(m_pages->page(2));
    QTRY_VERIFY_WITH_TIMEOUT(victim->title() == u"题目"_s && !victim->Busy(), 15000);
    TTabSheet *victimPage = BrowserPage::of(victim);

    if (dialog == u"files" || dialog == u"leave-page") {
        QTRY_VERIFY(victim->inputWidget() && victim->inputWidget()->isVisible());
        QVERIFY(testsupport::waitUntilDrawn(victim));
        QVERIFY(testsupport::waitUntilTakesInput(victim));
    }
    if (dialog == u"leave-page") {
        testsupport::click(victim->inputWidget(), Qt::LeftButton, QPoint(100, 300));
        QTest::keyClicks(victim->inputWidget(), u"abc"_s);
        QTRY_COMPARE(evaluate(victim, u"document.getElementById('t').value"_s).toString(),
                     u"abc"_s);
    }

    bool acted = false;
    whenDialogShows([&] {
        acted = true;
        if (how == u"window.close()") {
            victim->runJavaScript(u"window.close()"_s);
        } else if (how == u"tab closed") {
            m_form->pages()->requestClose(victimPage);
        } else if (how == u"renderer killed") {
            QVERIFY(::kill(pid_t(victim->rendererProcessId()), SIGKILL) == 0);
        } else if (how == u"window closed") {
            m_form->close();
        } else if (how == u"logout") {
            QVERIFY(m_form->closing()->endSession(false));
            QVERIFY(m_form->close());
        }
    });

    if (dialog == u"print")
        m_form->WebBrowser1PrintRequested(BrowserPage::of(victim));
    else if (dialog == u"alert")
        victim->runJavaScript(u"setTimeout(() => alert('提示'), 0)"_s);
    else if (dialog == u"confirm")
        victim->runJavaScript(u"setTimeout(() => confirm('确定吗？'), 0)"_s);
    else if (dialog == u"prompt")
        victim->runJavaScript(u"setTimeout(() => prompt('姓名', ''), 0)"_s);
    else if (dialog == u"files")
        testsupport::click(victim->inputWidget(), Qt::LeftButton, QPoint(100, 100));
    else if (dialog == u"sign-in")
        victim->runJavaScript(u"location.href = 'auth.html'"_s);
    else if (dialog == u"leave-page")
        victim->runJavaScript(u"location.href = 'main.html'"_s);

    QTRY_VERIFY_WITH_TIMEOUT(acted, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!anyDialogShowing(), 3 * m_form->pages()->answerTimeout());

    const bool windowGoes = how == u"window closed" || how == u"logout";
    if (windowGoes) {
        QTRY_VERIFY(!m_form->isVisible());
        QCOMPARE(pagesetup::readPageSetupValue(u"header"_s), pagesetup::StandardHeader.toString());
    } else if (how == u"renderer killed") {
        QTRY_VERIFY(victim && victim->hasCrashed());
        QCOMPARE(pageNames(m_form.get()),
                 QStringList({u"jasfirst"_s, u"jasfirst1"_s, u"jasfirst2"_s}));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(pageNames(m_form.get()),
                                  QStringList({u"jasfirst"_s, u"jasfirst1"_s}),
                                  3 * m_form->pages()->answerTimeout());
        // Deleted once nothing waits on it any more.
        QTRY_VERIFY(!victim);
    }
    if (!windowGoes) {
        // The other pages as they were.
        QCOMPARE(evaluate(other, u"document.getElementById('t').value"_s).toString(), u"保留"_s);
        QCOMPARE(m_form->mainBrowser()->title(), u"主页"_s);
    }
    if (dialog == u"print") {
        const QString expected = how == u"renderer killed" ? u"网页已停止运行，没有打印任何内容。"_s
                                                           : u"网页已关闭，没有打印任何内容。"_s;
        QTRY_COMPARE(m_errors, QStringList{expected});
    } else {
        QCOMPARE(m_errors, QStringList());
    }
}

void TestPageLife::printAnsweredAfterThePageWent()
{
    // A print dialog the program cannot close (a platform's own) is answered after the page
    // went: nothing is printed and the user is told.
    TWebBrowser *victim = testsupport::openLoadedWindow(m_form.get(), u"other.html"_s, u"另一页"_s);
    QVERIFY(victim);
    bool asked = false;
    m_answers.print = [&](QWidget *, QPrinter *) {
        asked = true;
        m_form->pages()->closePage(BrowserPage::of(victim));
        return true;
    };
    m_form->printPage(BrowserPage::of(victim));
    QVERIFY(asked);
    QCOMPARE(m_errors, QStringList{u"网页已关闭，没有打印任何内容。"_s});
    QTRY_COMPARE(pageNames(m_form.get()), QStringList{u"jasfirst"_s});
}

void TestPageLife::saveAsAnsweredAfterThePageWent()
{
    // The page goes while its download's Save dialog waits (its own window.close() does not run
    // while the engine waits in that dialog, so it is closed as the user closes it); the user
    // then says where.
    TWebBrowser *victim = testsupport::openLoadedWindow(m_form.get(), u"other.html"_s, u"另一页"_s);
    QVERIFY(victim);
    const QPointer<TWebBrowser> watched(victim);
    bool asked = false;
    m_answers.saveAs = [&](QWidget *, const QString &suggested) {
        asked = true;
        m_form->pages()->closePage(BrowserPage::of(victim));
        return suggested;
    };
    victim->runJavaScript(u"location.href = 'answers.zip'"_s);
    QTRY_VERIFY_WITH_TIMEOUT(asked, 20000);
    QTRY_VERIFY(!watched);
    // Nothing saved, nothing under way, nothing to tell.
    QCOMPARE(m_form->downloads()->window()->items().size(), 0);
    QVERIFY(!QFileInfo::exists(DownloadController::suggestedPath(u"answers.zip"_s)));
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_form->mainBrowser()->title(), u"主页"_s);
}

CUILING_TEST_MAIN(TestPageLife)
#include "tst_pagelife.moc"
