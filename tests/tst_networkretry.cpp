// Pages that failed to load for the network come back by themselves once the site can be reached
// again; nothing else is loaded again unasked.
#include "demoserver.h"
#include "pages/browserpages.h"
#include "pages/networkretry.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/tstatusbar.h"
#include "window/unit1.h"

#include <QHttpServerRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::page;
using testsupport::waitFor;

namespace {

const QString Waiting = u"  网络连接失败，正在重试..."_s;

// A port on 127.0.0.1 where nothing listens (yet).
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A site that is down until start() is called.
struct LateSite
{
    LateSite()
        : port(freePort())
    {
        server.setPage(u"main.html"_s, page(u"主页"_s));
        server.setPage(u"x.html"_s, page(u"目标"_s));
    }
    bool start() { return server.listen(port); }
    QUrl url(const QString &path) const
    {
        return QUrl(u"http://127.0.0.1:%1/quorvant/%2"_s.arg(port).arg(path));
    }
    // Requests for a path (without /quorvant/).
    int served(const QString &path) const
    {
        int count = 0;
        for (const QList<QVariant> &request : spy)
            count += request.at(0).toString() == path;
        return count;
    }

    quint16 port;
    DemoServer server;
    QSignalSpy spy{&server, &DemoServer::requested};
};

} // namespace

class TestNetworkRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void comesBackWithTheNetwork_data();
    void comesBackWithTheNetwork();
    void hiddenPageWaitsUntilShown();
    void backOffDoublesToItsLongest();
    void noRetry_data();
    void noRetry();

private:
    // The main window on a page of the always-up site.
    bool openOnMain();
    TStatusBar *status() const { return m_form->findChild<TStatusBar *>(u"studystatus"_s); }

    DemoServer m_server;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_keys;
};

void TestNetworkRetry::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(u"main.html"_s, page(u"主页"_s));
    m_server.setPage(u"other.html"_s, page(u"另一页"_s));
    m_server.setReply(u"broken.html"_s, {page(u"出错了"_s), "text/html; charset=utf-8", 500});
}

void TestNetworkRetry::cleanup()
{
    m_form.reset();
}

bool TestNetworkRetry::openOnMain()
{
    m_form = testsupport::openForm(m_server.url(u"main.html"_s), u"主页"_s,
                                   testsupport::headlessPrompts());
    return bool(m_form);
}

void TestNetworkRetry::comesBackWithTheNetwork_data()
{
    QTest::addColumn<bool>("networkSignal");
    // With the system's signal the back-off is made too long to matter: only the signal can
    // bring the page back. Without, the back-off does.
    QTest::newRow("system says the network is back") << true;
    QTest::newRow("no signal, back-off") << false;
}

void TestNetworkRetry::comesBackWithTheNetwork()
{
    QFETCH(bool, networkSignal);

    LateSite site;
    // The client starts before its site can be reached.
    m_form = std::make_unique<TForm1>(testsupport::profile(), testsupport::headlessPrompts(),
                                      site.url(u"main.html"_s).toString());
    if (networkSignal)
        m_form->networkRetry()->setIntervals(600000, 600000);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    TWebBrowser *main = m_form->mainBrowser();
    QVERIFY(waitFor([&] { return m_form->networkRetry()->isWaiting(main); }));
    QTRY_COMPARE(status()->panelText(0), Waiting);
    // The engine's error page stays meanwhile.
    QVERIFY(main->title() != u"主页"_s);
    QVERIFY(main->waitsForNetwork());

    QVERIFY(site.start());
    if (networkSignal)
        m_form->networkRetry()->networkReachable();
    QVERIFY(waitFor([&] { return main->title() == u"主页"_s && !main->Busy(); }, 90000));
    QCOMPARE(site.served(u"main.html"_s), 1);
    QVERIFY(!m_form->networkRetry()->isWaiting(main));
    QTRY_COMPARE(status()->panelText(0), u"  完毕"_s);
}

void TestNetworkRetry::hiddenPageWaitsUntilShown()
{
    QVERIFY(openOnMain());
    m_form->networkRetry()->setIntervals(100, 100);
    LateSite site;
    TWebBrowser *late = testsupport::openWindow(m_form.get(), site.url(u"x.html"_s).toString());
    QVERIFY(late);
    QVERIFY(waitFor([&] { return m_form->networkRetry()->isWaiting(late); }));
    TPageControl *pages = m_form->pages()->pageControl();
    pages->setActivePage(m_form->mainPage());

    QVERIFY(site.start());
    m_form->networkRetry()->networkReachable();
    // Many back-off turns pass: a page in the background is not loaded meanwhile (the short wait
    // lets a load that was started reach the site).
    Clock::system()->advance(1500);
    QTest::qWait(200);
    QCOMPARE(site.served(u"x.html"_s), 0);
    QVERIFY(m_form->networkRetry()->isWaiting(late));

    pages->setActivePageIndex(1);
    QVERIFY(waitFor([&] { return late->title() == u"目标"_s; }, 30000));
    QCOMPARE(site.served(u"x.html"_s), 1);
}

void TestNetworkRetry::backOffDoublesToItsLongest()
{
    QVERIFY(openOnMain());
    // The program's 2, 4, 8 ... 60 s in small steps.
    m_form->networkRetry()->setIntervals(50, 400);
    QList<int> intervals;
    connect(m_form->networkRetry(), &NetworkRetry::waiting, this,
            [&](TWebBrowser *, int intervalMs) { intervals.append(intervalMs); });
    LateSite site;
    TWebBrowser *main = m_form->mainBrowser();
    main->Navigate(site.url(u"x.html"_s).toString());
    QVERIFY(waitFor(
            u"six failed tries"_s, [&] { return intervals.size() >= 6; }, 30000));
    // Each wait within a quarter of its step, and not the same step for all: clients that failed
    // together come back apart.
    const QList<int> steps{50, 100, 200, 400, 400, 400};
    for (int i = 0; i < 6; ++i)
        QVERIFY2(intervals.at(i) >= steps.at(i) * 3 / 4 && intervals.at(i) <= steps.at(i) * 5 / 4,
                 qPrintable(u"wait %1: %2 ms"_s.arg(i).arg(intervals.at(i))));
    QVERIFY(intervals.mid(3, 3) != (QList<int>{400, 400, 400}));
    // Each try was a load of the same address.
    QCOMPARE(main->url(), site.url(u"x.html"_s));
}

void TestNetworkRetry::noRetry_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("HTTP 500") << u"http 500"_s;
    QTest::newRow("certificate error") << u"certificate"_s;
    QTest::newRow("user left the page") << u"left"_s;
    QTest::newRow("form submission (POST)") << u"post"_s;
    QTest::newRow("form submission redirected (307)") << u"post 307"_s;
    QTest::newRow("form submission redirected (308)") << u"post 308"_s;
}

void TestNetworkRetry::noRetry()
{
    QFETCH(QString, failure);
    QVERIFY(openOnMain());
    // Quick turns: a retry that should not happen would show soon.
    m_form->networkRetry()->setIntervals(100, 100);
    TWebBrowser *main = m_form->mainBrowser();
    LateSite site;
    DemoServer tls;

    if (failure == u"http 500") {
        main->Navigate(m_server.url(u"broken.html"_s).toString());
        QVERIFY(waitFor([&] { return main->title() == u"出错了"_s && !main->Busy(); }));
    } else if (failure == u"certificate") {
        QProcess openssl;
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                       u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-keyout"_s,
                       m_keys.filePath(u"key.pem"_s), u"-out"_s, m_keys.filePath(u"cert.pem"_s)});
        QVERIFY(openssl.waitForFinished(30000));
        QFile certificate(m_keys.filePath(u"cert.pem"_s));
        QFile key(m_keys.filePath(u"key.pem"_s));
        QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        tls.useTls(QSslCertificate(&certificate), QSslKey(&key, QSsl::Rsa));
        QVERIFY(tls.listen());
        tls.setPage(u"exam.html"_s, page(u"考试"_s));
        QSignalSpy completed(main, &TWebBrowser::DownloadComplete);
        main->Navigate(tls.url(u"exam.html"_s).toString());
        QVERIFY(completed.wait(15000));
        QTRY_VERIFY(!main->Busy());
    } else if (failure == u"left") {
        main->Navigate(site.url(u"x.html"_s).toString());
        QVERIFY(waitFor([&] { return m_form->networkRetry()->isWaiting(main); }));
        main->Navigate(m_server.url(u"other.html"_s).toString());
        QVERIFY(waitFor([&] { return main->title() == u"另一页"_s && !main->Busy(); }));
        QVERIFY(site.start());
    } else {
        // The site's form posts to the other site, which is down; or ("post 307", "post 308") the
        // site takes the answer and sends it on, form and all, to the other site.
        QUrl action = site.url(u"x.html"_s);
        if (failure.startsWith(u"post ")) {
            m_server.setReply(u"submit.html"_s,
                              {QByteArray(),
                               "text/html",
                               failure.mid(5).toInt(),
                               {{"Location", site.url(u"x.html"_s).toEncoded()}}});
            action = m_server.url(u"submit.html"_s);
        }
        evaluate(main,
                 u"const f = document.createElement('form'); f.method = 'post';"
                 u"f.action = '%1'; const i = document.createElement('input');"
                 u"i.name = 'answer'; i.value = 'B'; f.appendChild(i);"
                 u"document.body.appendChild(f); f.submit();"_s.arg(action.toString()));
        QVERIFY(waitFor([&] { return main->url() == site.url(u"x.html"_s) && !main->Busy(); }));
        QVERIFY(site.start());
    }
    const QString title = main->title();
    QSignalSpy loads(main, &TWebBrowser::DownloadBegin);
    m_form->networkRetry()->networkReachable();
    // The spread and many back-off turns pass; the short wait lets a load that was started reach
    // the site.
    Clock::system()->advance(1500);
    QTest::qWait(200);

    QVERIFY(!m_form->networkRetry()->isWaiting(main));
    QCOMPARE(loads.size(), 0);
    QCOMPARE(site.served(u"x.html"_s), 0);
    QCOMPARE(main->title(), title);
    QVERIFY(status()->panelText(0) != Waiting);
}

CUILING_TEST_MAIN(TestNetworkRetry)
#include "tst_networkretry.moc"
