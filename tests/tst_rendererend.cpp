// The control raises RendererTerminated once for each renderer of its page that ends: the engine
// tells of an end, and while a dialog of the page waits the control notices it itself; one end
// is never told twice. After the crash panel brings the page back, its new renderer's end is told
// again, once.
#include "demoserver.h"
#include "testsupport.h"
#include "twebbrowser.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

class TestRendererEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportedOnce_data();
    void reportedOnce();

private:
    // Ends the page's renderer, under the page's dialog when there is one; true when the end was
    // told while the dialog waited.
    bool endRenderer(const QString &dialog);
    // The crash panel's reload, and the page loaded again on a renderer other than ended.
    bool reloadFromCrashPanel(qint64 ended);

    DemoServer m_server;
    std::unique_ptr<TWebBrowser> m_browser;
};

void TestRendererEnd::initTestCase()
{
    m_server.setPage(u"page.html"_s, testsupport::page(u"题目"_s));
    DemoServer::Reply challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"tiku\""}};
    challenge.body = "no";
    m_server.setReply(u"auth.html"_s, challenge);
    QVERIFY(m_server.listen());
}

void TestRendererEnd::init()
{
    m_browser = std::make_unique<TWebBrowser>(testsupport::profile());
    m_browser->resize(800, 600);
    m_browser->show();
    m_browser->Navigate(m_server.url(u"page.html"_s).toString());
    QTRY_VERIFY_WITH_TIMEOUT(m_browser->title() == u"题目"_s && !m_browser->Busy(), 15000);
}

void TestRendererEnd::cleanup()
{
    m_browser.reset();
}

bool TestRendererEnd::endRenderer(const QString &dialog)
{
    const auto kill = [this] {
        ::kill(pid_t(m_browser->rendererProcessId()), SIGKILL);
    };
    if (dialog.isEmpty()) {
        kill();
        return false;
    }
    bool toldInDialog = false;
    // As the program's own dialogs: open until the page's renderer is told ended.
    const auto waitAsDialog = [&] {
        QEventLoop loop;
        connect(m_browser.get(), &TWebBrowser::RendererTerminated, &loop, [&] {
            toldInDialog = true;
            loop.quit();
        });
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        kill();
        loop.exec();
    };
    QObject context;
    connect(m_browser.get(), &TWebBrowser::ScriptAlert, &context, waitAsDialog);
    connect(m_browser.get(), &TWebBrowser::ScriptConfirm, &context, waitAsDialog);
    connect(m_browser.get(), &TWebBrowser::ScriptPrompt, &context, waitAsDialog);
    connect(m_browser.get(), &TWebBrowser::AuthenticationRequired, &context, waitAsDialog);
    if (dialog == u"sign-in")
        m_browser->runJavaScript(u"location.href = 'auth.html'"_s);
    else
        m_browser->runJavaScript(u"setTimeout(() => %1('问题'), 0)"_s.arg(dialog));
    if (!QTest::qWaitFor([&] { return toldInDialog || m_browser->hasCrashed(); }, 30000))
        qWarning("neither the dialog nor the crash panel came");
    return toldInDialog;
}

bool TestRendererEnd::reloadFromCrashPanel(qint64 ended)
{
    auto *reload = m_browser->findChild<QPushButton *>(u"reloadButton"_s);
    if (!reload || !reload->isVisible())
        return false;
    QSignalSpy loaded(m_browser.get(), &TWebBrowser::DownloadComplete);
    reload->click();
    // The engine may leave out the reload's start after a sign-in's load ended with its renderer
    // (and the panel then stays): its end and a new renderer are what count here.
    return testsupport::waitFor(
            u"the page loaded again on a new renderer"_s,
            [&] {
                const qint64 renderer = m_browser->rendererProcessId();
                return !loaded.isEmpty() && !m_browser->Busy() && renderer > 0 && renderer != ended;
            },
            30000);
}

void TestRendererEnd::reportedOnce_data()
{
    // The page's dialog open while its renderer ends; none: only the engine can tell.
    QTest::addColumn<QString>("dialog");
    QTest::newRow("no dialog") << QString();
    QTest::newRow("alert") << u"alert"_s;
    QTest::newRow("confirm") << u"confirm"_s;
    QTest::newRow("prompt") << u"prompt"_s;
    QTest::newRow("sign-in") << u"sign-in"_s;
}

void TestRendererEnd::reportedOnce()
{
    QFETCH(QString, dialog);

    QSignalSpy ended(m_browser.get(), &TWebBrowser::RendererTerminated);
    for (int round = 1; round <= 2; ++round) {
        const qint64 renderer = m_browser->rendererProcessId();
        QVERIFY(renderer > 0);
        // A dialog that waits is closed by the program on this event only.
        QCOMPARE(endRenderer(dialog), !dialog.isEmpty());
        // The panel shows, and the page has no renderer, once the engine has told of the end:
        // whoever tells it, it is told by then, and told once.
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->hasCrashed() && m_browser->rendererProcessId() == 0,
                                 15000);
        QCOMPARE(ended.count(), round);
        // Nothing of the old renderer comes after the page is back on a new one.
        QVERIFY(reloadFromCrashPanel(renderer));
        QCOMPARE(ended.count(), round);
    }
}

CUILING_TEST_MAIN(TestRendererEnd)
#include "tst_rendererend.moc"
