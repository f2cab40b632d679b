// What users expect of a browser when content misbehaves or asks for more: renderer crashes,
// sign-in challenges, bad certificates, script dialogs, file choosers and popup storms.
#include "browserprofile.h"
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"
#include "prompts/errorreporter.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QHttpServerRequest>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>

#include <csignal>

using namespace Qt::StringLiterals;
using testsupport::browserOf;
using testsupport::evaluate;
using testsupport::page;

// Runs a browser window against a local HTTP server and checks titles, script results and tab
// counts to see how it reacts. The server and its pages are set up once, while init() opens a
// fresh form on the main page before each test and cleanup() destroys it. Dialogs are answered by
// the hooks in m_answers, which a test replaces before it triggers the dialog. Those hooks capture
// locals of the test by reference, so they are meant for that test alone, and init() overwrites
// them before the next. Page loads and process events arrive asynchronously, hence the polling
// QTRY checks.
class TestRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void profileKeepsDataOnDisk();
    void rendererCrashShowsMessageAndReloads();
    void signInChallenge_data();
    void signInChallenge();
    void badCertificateIsRefused();
    void scriptDialogs_data();
    void scriptDialogs();
    void leavingUnsavedPageAsks_data();
    void leavingUnsavedPageAsks();
    void fileChooser();
    void popupStormBecomesTabsAndCloses();

private:
    // Shared by the tests, so the pages set in initTestCase() stay available; tests that need
    // other behaviour create a server of their own.
    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
    // Not owned: it is a child of m_form, so it is valid from init() until cleanup() and has to be
    // looked up again for each form.
    TPageControl *m_pages = nullptr;
    // The form is handed the address of this member, so a hook assigned after the form has opened
    // still takes effect.
    Prompts m_answers;
};

void TestRobustness::initTestCase()
{
    // A failure here makes Qt Test skip the test functions altogether, since none could load a
    // page.
    QVERIFY(m_server.listen());
    m_server.setPage(u"main.html"_s, page(u"主页"_s));
    m_server.setPage(u"other.html"_s, page(u"另一页"_s));
    // The handler objects to every attempt to leave. The large textarea makes sure a click at
    // (100, 100) lands in it.
    m_server.setPage(u"unsaved.html"_s,
                     page(u"作答中"_s,
                          u"<textarea id=\"t\" style=\"width:600px;height:400px\"></textarea>"
                          u"<script>window.onbeforeunload = e => { e.preventDefault(); "
                          u"e.returnValue = ''; };</script>"_s));
    // Pinned to the corner at 400 by 200, so a click at (100, 100) hits the input. It has no
    // "multiple" attribute, which fileChooser() relies on.
    m_server.setPage(u"upload.html"_s,
                     page(u"上传"_s,
                          u"<input id=\"f\" type=\"file\" style=\"position:absolute;left:0;top:0;"
                          u"width:400px;height:200px\">"_s));
    // storm(n) returns how many window.open calls gave a window, not how many were tried; a
    // refused call yields null and is not counted.
    m_server.setPage(u"storm.html"_s,
                     page(u"弹窗"_s,
                          u"<script>window.storm = n => { let opened = 0; for (let i = 0; i < n; "
                          u"++i) if (window.open('other.html?n=' + i, '_blank')) ++opened; "
                          u"return opened; };</script>"_s));
}

void TestRobustness::init()
{
    // Has to come before openForm(), and resets whatever hooks the previous test installed.
    m_answers = testsupport::headlessPrompts();
    m_form = testsupport::openForm(m_server.url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    m_pages = m_form->findChild<TPageControl *>(u"PageControl1"_s);
}

void TestRobustness::cleanup()
{
    m_form.reset();
}

void TestRobustness::profileKeepsDataOnDisk()
{
    BrowserProfile *profile = testsupport::profile();
    // An off-the-record profile would keep cookies and storage in memory, so they would be gone
    // after the program ends.
    QVERIFY(!profile->isOffTheRecord());
    QVERIFY(profile->problem().isEmpty());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY2(profile->storagePath().startsWith(data), qPrintable(profile->storagePath()));
    // Compares pointers: the window has to use this very profile object, not another one with
    // equal settings.
    QCOMPARE(m_form->mainBrowser()->profile(), profile);
}

void TestRobustness::rendererCrashShowsMessageAndReloads()
{
    // Another site, with no opener, so the engine gives it a renderer of its own.
    QUrl elsewhere = m_server.url(u"other.html"_s);
    elsewhere.setHost(u"localhost"_s);
    evaluate(m_form->mainBrowser(),
             u"window.open('%1', '_blank', 'noopener')"_s.arg(elsewhere.toString()));
    TWebBrowser *other = testsupport::waitForNewPage(m_form.get(), 2);
    QVERIFY(other);
    QTRY_COMPARE_WITH_TIMEOUT(other->title(), u"另一页"_s, 15000);
    // The first tab has to be in front, because isVisible() is false for a button on a hidden page
    // and the click below needs it shown.
    m_pages->setActivePageIndex(0);

    TWebBrowser *main = m_form->mainBrowser();
    const qint64 pid = main->rendererProcessId();
    // Guards the kill() below: a pid of 0 would signal the test's own process group, and -1 every
    // process it may signal.
    QVERIFY(pid > 0);
    // With a shared renderer the kill would take down both tabs, and the checks on the other tab
    // would mean nothing.
    QVERIFY(pid != other->rendererProcessId());
    // SIGKILL cannot be caught, so the renderer gets no chance to shut down in order.
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);

    QTRY_VERIFY_WITH_TIMEOUT(main->hasCrashed(), 15000);
    auto *reload = main->findChild<QPushButton *>(u"reloadButton"_s);
    QVERIFY(reload && reload->isVisible());
    // The other tab and the program carry on.
    QVERIFY(!other->hasCrashed());
    // A script result needs a live renderer, so this proves more than the crash flag does.
    QCOMPARE(evaluate(other, u"1 + 1"_s).toInt(), 2);
    QCOMPARE(m_pages->pageCount(), 2);

    QTest::mouseClick(reload, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!main->hasCrashed(), 15000);
    // Asks the page itself, which shows that the new renderer has loaded the document and runs
    // scripts again.
    QTRY_COMPARE(evaluate(main, u"document.title"_s).toString(), u"主页"_s);
}

void TestRobustness::signInChallenge_data()
{
    QTest::addColumn<QStringList>("answers"); // user:password per challenge, "" cancels
    QTest::addColumn<QString>("title");

    QTest::newRow("right at once") << QStringList({u"教师:口令123"_s}) << u"教师专区"_s;
    QTest::newRow("wrong, then right")
            << QStringList({u"教师:错的"_s, u"教师:口令123"_s}) << u"教师专区"_s;
    // A null string in the list stands for pressing cancel, so the body of the 401 reply is what
    // stays on show.
    QTest::newRow("cancelled") << QStringList({QString()}) << u"未登录"_s;
    QTest::newRow("wrong, then cancelled") << QStringList({u"学生:1"_s, QString()}) << u"未登录"_s;
}

void TestRobustness::signInChallenge()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, title);

    // A server of its own: the engine remembers sign-ins for a site while it runs.
    DemoServer server;
    QVERIFY(server.listen());
    server.setHandler(u"secret.html"_s, [](const QHttpServerRequest &request) {
        // Basic credentials are the base64 of user:password. The text is UTF-8 here, and the
        // challenge below announces the same charset, so the non-ASCII name and password match
        // byte for byte.
        const QByteArray expected = "Basic " + QByteArray("教师:口令123").toBase64();
        if (request.value("Authorization") == expected)
            return DemoServer::Reply{page(u"教师专区"_s)};
        return DemoServer::Reply{page(u"未登录"_s),
                                 "text/html; charset=utf-8",
                                 401,
                                 {{"WWW-Authenticate", "Basic realm=\"tiku\", charset=\"UTF-8\""}},
                                 0};
    });
    QStringList prompts;
    m_answers.signIn = [&](QWidget *, const QString &prompt, QString *user, QString *password) {
        prompts.append(prompt);
        // The prompt has just been appended, so size() - 1 is the index of this challenge: the
        // first takes answers[0], the second answers[1]. Past the end value() gives an empty
        // string, which cancels instead of looping for ever.
        const QString answer = answers.value(prompts.size() - 1);
        if (answer.isEmpty())
            return false;
        *user = answer.section(u':', 0, 0);
        *password = answer.section(u':', 1);
        // The user is the part before the first colon and the password all that follows, so a
        // password may itself contain colons.
        return true;
    };
    m_form->mainBrowser()->Navigate(server.url(u"secret.html"_s).toString());
    QTRY_COMPARE_WITH_TIMEOUT(m_form->mainBrowser()->title(), title, 15000);
    // One prompt per answer: a wrong password must ask again, and a right one or a cancel must end
    // the asking.
    QCOMPARE(prompts.size(), answers.size());
    QVERIFY2(prompts.first().contains(u"127.0.0.1"_s) && prompts.first().contains(u"tiku"_s),
             qPrintable(prompts.first()));
}

void TestRobustness::badCertificateIsRefused()
{
    const QTemporaryDir keys;
    const QString keyFile = keys.filePath(u"key.pem"_s);
    const QString certificateFile = keys.filePath(u"cert.pem"_s);
    QProcess openssl;
    // Makes a throwaway self-signed certificate, which no authority vouches for. -nodes leaves the
    // key unencrypted, so QSslKey can read it without a passphrase. The openssl program has to be
    // on the PATH.
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                   u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-keyout"_s, keyFile, u"-out"_s,
                   certificateFile});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    QFile certificate(certificateFile);
    QFile key(keyFile);
    QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));

    DemoServer tls;
    tls.useTls(QSslCertificate(&certificate), QSslKey(&key, QSsl::Rsa));
    QVERIFY(tls.listen());
    tls.setPage(u"exam.html"_s, page(u"考试"_s));
    // Attached before navigating, so that even an early request would be counted.
    QSignalSpy served(&tls, &DemoServer::requested);

    TWebBrowser *main = m_form->mainBrowser();
    // Also created before Navigate(), since a signal sent before the spy exists would be missed.
    QSignalSpy completed(main, &TWebBrowser::DownloadComplete);
    main->Navigate(tls.url(u"exam.html"_s).toString());
    QVERIFY(completed.wait(15000));
    QTRY_VERIFY(!main->Busy());
    // Nothing was asked of the server: the connection ended at the certificate.
    QCOMPARE(served.size(), 0);
    QVERIFY(main->title() != u"考试"_s);
    const QString text =
            evaluate(main, u"document.body ? document.body.innerText : ''"_s).toString();
    QVERIFY2(text.contains(u"ERR_CERT"_s), qPrintable(text));
    // The engine's own error page, in Chinese.
    static const QRegularExpression han(u"[\\x{4e00}-\\x{9fff}]"_s);
    QVERIFY2(text.contains(han), qPrintable(text));
}

void TestRobustness::scriptDialogs_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answer"); // for confirm: "yes"/"no"; for prompt: the text or ""
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariant>("result");

    // The comma expression discards alert's undefined and yields 'shown', which proves that the
    // script carried on after the dialog closed.
    QTest::newRow("alert") << u"alert('答题时间到！'), 'shown'"_s << QString() << u"答题时间到！"_s
                           << QVariant(u"shown"_s);
    QTest::newRow("confirm, yes") << u"confirm('确定交卷吗？')"_s << u"yes"_s << u"确定交卷吗？"_s
                                  << QVariant(true);
    QTest::newRow("confirm, no") << u"confirm('确定交卷吗？')"_s << u"no"_s << u"确定交卷吗？"_s
                                 << QVariant(false);
    QTest::newRow("prompt") << u"prompt('请输入姓名', '同学')"_s << u"李雷"_s << u"请输入姓名"_s
                            << QVariant(u"李雷"_s);
    // A cancelled prompt gives null; String() turns it into the text "null", which can be told
    // apart from a missing result.
    QTest::newRow("prompt cancelled") << u"String(prompt('请输入姓名', '同学'))"_s << QString()
                                      << u"请输入姓名"_s << QVariant(u"null"_s);
}

void TestRobustness::scriptDialogs()
{
    QFETCH(QString, script);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(QVariant, result);

    QStringList shown;
    QString promptDefault;
    m_answers.alert = [&](QWidget *, const QString &text) {
        shown.append(text);
    };
    m_answers.confirm = [&](QWidget *, const QString &text) {
        shown.append(text);
        return answer == u"yes";
    };
    m_answers.prompt = [&](QWidget *, const QString &text, const QString &defaultText,
                           QString *reply) {
        shown.append(text);
        promptDefault = defaultText;
        *reply = answer;
        // An empty answer means cancel, so a row cannot express accepting a prompt with empty
        // text.
        return !answer.isEmpty();
    };
    QCOMPARE(evaluate(m_form->mainBrowser(), script), result);
    // Comparing the whole list also catches a dialog shown twice or by the wrong hook.
    QCOMPARE(shown, QStringList{message});
    if (script.contains(u"prompt"_s))
        QCOMPARE(promptDefault, u"同学"_s);
}

void TestRobustness::leavingUnsavedPageAsks_data()
{
    QTest::addColumn<bool>("leave");
    QTest::newRow("stay") << false;
    QTest::newRow("leave") << true;
}

void TestRobustness::leavingUnsavedPageAsks()
{
    QFETCH(bool, leave);

    TWebBrowser *main = m_form->mainBrowser();
    main->Navigate(m_server.url(u"unsaved.html"_s).toString());
    QTRY_COMPARE_WITH_TIMEOUT(main->title(), u"作答中"_s, 15000);
    QTRY_VERIFY(main->inputWidget() && main->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilTakesInput(main));
    // The engine asks only on pages the user has touched.
    testsupport::click(main->inputWidget(), Qt::LeftButton, QPoint(100, 100));
    QTest::keyClicks(main->inputWidget(), u"abc"_s);
    // Waits until the keys have reached the page, so the navigation below does not overtake the
    // typing.
    QTRY_COMPARE(evaluate(main, u"document.getElementById('t').value"_s).toString(), u"abc"_s);

    int asked = 0;
    QStringList confirmed;
    m_answers.leavePage = [&](QWidget *) {
        ++asked;
        return leave;
    };
    // Answers yes but records the text, so a leave question sent to the wrong hook shows up in the
    // comparison below.
    m_answers.confirm = [&](QWidget *, const QString &text) {
        confirmed.append(text);
        return true;
    };
    main->Navigate(m_server.url(u"other.html"_s).toString());
    QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 15000);
    // The program's own question, not a page's confirm.
    QCOMPARE(confirmed, QStringList());
    if (leave) {
        QTRY_COMPARE_WITH_TIMEOUT(main->title(), u"另一页"_s, 15000);
    } else {
        // Staying cancels the navigation, so the window must come to rest with the old title
        // instead of loading on.
        QTRY_VERIFY(!main->Busy());
        QCOMPARE(main->title(), u"作答中"_s);
    }
}

void TestRobustness::fileChooser()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"作业.txt"_s);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The inner scope closes the file here, so its content is written out before the browser
        // is given the path.
        f.write("answers");
    }
    QStringList offered;
    m_answers.chooseFiles = [&](QWidget *, bool multiple, const QStringList &) {
        offered.append(multiple ? u"many"_s : u"one"_s);
        return QStringList{file};
    };
    TWebBrowser *main = m_form->mainBrowser();
    main->Navigate(m_server.url(u"upload.html"_s).toString());
    QTRY_COMPARE_WITH_TIMEOUT(main->title(), u"上传"_s, 15000);
    QTRY_VERIFY(main->inputWidget() && main->inputWidget()->isVisible());
    QVERIFY(testsupport::waitUntilTakesInput(main));
    testsupport::click(main->inputWidget(), Qt::LeftButton, QPoint(100, 100));
    // "one" shows that the single-file nature of the input reached the hook, and that it was asked
    // just once.
    QTRY_COMPARE_WITH_TIMEOUT(offered, QStringList{u"one"_s}, 15000);
    // Scripts see the bare file name without its folder, so this compares with the name and not
    // with the full path.
    QTRY_COMPARE(evaluate(main, u"document.getElementById('f').files[0].name"_s).toString(),
                 u"作业.txt"_s);
}

void TestRobustness::popupStormBecomesTabsAndCloses()
{
    TWebBrowser *main = m_form->mainBrowser();
    main->Navigate(m_server.url(u"storm.html"_s).toString());
    QTRY_COMPARE_WITH_TIMEOUT(main->title(), u"弹窗"_s, 15000);
    // A script alone: five become tabs, the rest get null.
    QCOMPARE(evaluate(main, u"window.storm(200)"_s, 120000).toInt(), 5);
    // The main page plus the five popups; the last of them therefore has index 5.
    QTRY_COMPARE_WITH_TIMEOUT(m_pages->pageCount(), 6, 120000);
    QCOMPARE(m_pages->page(5)->objectName(), u"jasfirst5"_s);
    QTRY_COMPARE_WITH_TIMEOUT(browserOf(m_pages->page(5))->title(), u"另一页"_s, 60000);

    // Every one closes the way a user closes it: a double click on its tab, through the window.
    while (m_pages->pageCount() > 1) {
        // Serves twice: with 6 pages it is 5, the index of the last tab and also the count
        // expected once that tab has closed.
        const int last = m_pages->pageCount() - 1;
        testsupport::doubleClick(m_pages->tabStrip(), Qt::LeftButton,
                                 m_pages->tabRect(last).center());
        // Waits for each close to finish, as the next round takes its index and tab rectangle from
        // the current pages.
        QTRY_COMPARE_WITH_TIMEOUT(m_pages->pageCount(), last, 15000);
    }
    QCOMPARE(m_pages->activePage(), m_form->mainPage());
    // The page that opened the popups must still answer scripts after they are gone.
    QCOMPARE(evaluate(main, u"document.title"_s).toString(), u"弹窗"_s);
}

CUILING_TEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
