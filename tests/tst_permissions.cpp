// What pages ask to be allowed: every request is answered, the start site's by the user once per
// feature (and kept), any other site's refused without asking.
#include "demoserver.h"
#include "engineversion.h"
#include "pages/browserpages.h"
#include "pages/permissions.h"
#include "pages/tpagecontrol.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;
using testsupport::evaluate;
using testsupport::waitFor;

Q_DECLARE_METATYPE(TWebBrowser::Feature)

namespace {

// The error a page's getUserMedia() gets when the program refuses. Qt answers a refused request
// as "invalid state", which Chromium 122 names NotAllowedError, as for a refusal, and Chromium 134
// (Qt WebEngine 6.10) AbortError: the page can no longer tell a refusal from a failed device.
QString mediaRefusal()
{
    const auto match = QRegularExpression(u"Chromium (\\d+)\\."_s).match(browser::engineVersion());
    return match.hasMatch() && match.captured(1).toInt() >= 134 ? u"AbortError"_s
                                                                : u"NotAllowedError"_s;
}

// What each feature's request is in a page; it sets window.result to 'granted' or 'denied'.
QString requestScript(TWebBrowser::Feature feature)
{
    static const QString refusal = mediaRefusal();
    const auto media = [](const QString &constraints) {
        return u"navigator.mediaDevices.getUserMedia(%1).then("
               u"s => { s.getTracks().forEach(t => t.stop()); return 'granted'; },"
               u"e => e.name === '%2' ? 'denied' : 'error ' + e.name)"_s.arg(constraints, refusal);
    };
    QString request;
    switch (feature) {
    case TWebBrowser::Notifications:
        request = u"Notification.requestPermission()"_s;
        break;
    case TWebBrowser::Location:
        // Allowed, there may still be no position to give.
        // A time-out: with no position source the engine at times never answers an allowed
        // request, and an allowed one is all this asks.
        request = u"new Promise(r => navigator.geolocation.getCurrentPosition("
                  u"() => r('granted'), e => r(e.code === e.PERMISSION_DENIED ? 'denied' "
                  u": 'granted'), {timeout: 5000}))"_s;
        break;
    case TWebBrowser::Microphone:
        request = media(u"{audio: true}"_s);
        break;
    case TWebBrowser::Camera:
        request = media(u"{video: true}"_s);
        break;
    case TWebBrowser::MicrophoneAndCamera:
        request = media(u"{audio: true, video: true}"_s);
        break;
    default:
        break;
    }
    return u"window.result = 'pending'; %1.then(r => { window.result = r; })"_s.arg(request);
}

QString resultOf(TWebBrowser *browser)
{
    return evaluate(browser, u"window.result"_s).toString();
}

} // namespace

class TestPermissions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answered_data();
    void answered();
    void closedPageIsRefused_data();
    void closedPageIsRefused();
    void unansweredKeepsNothing_data();
    void unansweredKeepsNothing();
    void oneQuestionForSeveralPages();
    void keptAcrossRestarts();
    void clipboardReadIsAnswered();
    void featureNames();

private:
    // Opens the window on a site of its own: the engine keeps answers per site for the run.
    void openOnNewSite();

    std::unique_ptr<DemoServer> m_site;
    std::unique_ptr<TForm1> m_form;
    Prompts m_answers;
    QStringList m_questions;
    bool m_allow = true;
};

void TestPermissions::init()
{
    m_questions.clear();
    m_allow = true;
    m_answers = testsupport::headlessPrompts();
    m_answers.permission = [this](QWidget *, const QString &question) {
        m_questions.append(question);
        return m_allow;
    };
}

void TestPermissions::cleanup()
{
    m_form.reset();
    m_site.reset();
    Permissions::forgetAll();
}

void TestPermissions::openOnNewSite()
{
    m_site = std::make_unique<DemoServer>();
    QVERIFY(m_site->listen());
    m_site->setPage(u"main.html"_s, testsupport::page(u"主页"_s));
    m_form = testsupport::openForm(m_site->url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
}

void TestPermissions::answered_data()
{
    QTest::addColumn<TWebBrowser::Feature>("feature");
    QTest::addColumn<bool>("startSite");
    QTest::addColumn<QString>("remembered"); // none, allow, deny
    QTest::addColumn<bool>("userAllows");    // when asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("result");

    const std::pair<TWebBrowser::Feature, const char *> features[] = {
            {TWebBrowser::Notifications, "notifications"},
            {TWebBrowser::Location, "location"},
            {TWebBrowser::Microphone, "microphone"},
            {TWebBrowser::Camera, "camera"},
            {TWebBrowser::MicrophoneAndCamera, "microphone and camera"},
    };
    for (const auto &[feature, name] : features) {
        QTest::addRow("%s, start site, not asked before, allowed", name)
                << feature << true << u"none"_s << true << true << u"granted"_s;
        QTest::addRow("%s, start site, not asked before, refused", name)
                << feature << true << u"none"_s << false << true << u"denied"_s;
        QTest::addRow("%s, start site, allowed before", name)
                << feature << true << u"allow"_s << false << false << u"granted"_s;
        QTest::addRow("%s, start site, refused before", name)
                << feature << true << u"deny"_s << true << false << u"denied"_s;
        for (const char *remembered : {"none", "allow"})
            QTest::addRow("%s, other site, %s", name, remembered)
                    << feature << false << QString::fromLatin1(remembered) << true << false
                    << u"denied"_s;
    }
}

void TestPermissions::answered()
{
    QFETCH(TWebBrowser::Feature, feature);
    QFETCH(bool, startSite);
    QFETCH(QString, remembered);
    QFETCH(bool, userAllows);
    QFETCH(bool, asked);
    QFETCH(QString, result);

    openOnNewSite();
    DemoServer other;
    QVERIFY(other.listen());
    other.setPage(u"other.html"_s, testsupport::page(u"别处"_s));
    const QUrl origin = startSite ? m_site->url() : other.url();
    const QUrl originOnly = origin.adjusted(QUrl::RemovePath);
    if (remembered != u"none")
        Permissions::remember(originOnly, feature, remembered == u"allow");
    TWebBrowser *browser = m_form->mainBrowser();
    if (!startSite) {
        browser->Navigate(other.url(u"other.html"_s).toString());
        QVERIFY(waitFor([&] { return browser->title() == u"别处"_s && !browser->Busy(); }));
    }
    m_allow = userAllows;
    QSignalSpy answers(m_form->permissions(), &Permissions::answered);

    evaluate(browser, requestScript(feature));
    QVERIFY(waitFor([&] { return resultOf(browser) != u"pending"; }));

    QCOMPARE(resultOf(browser), result);
    QCOMPARE(m_questions.size(), asked ? 1 : 0);
    if (asked) {
        const QString site = u"127.0.0.1:%1"_s.arg(m_site->port());
        QVERIFY2(m_questions.first().contains(site), qPrintable(m_questions.first()));
        QVERIFY2(m_questions.first().contains(Permissions::featureName(feature)),
                 qPrintable(m_questions.first()));
    }
    QCOMPARE(answers.size(), 1);
    // Kept for next time: what the user said, or what was kept already; nothing for another site.
    const std::optional<bool> kept = Permissions::remembered(originOnly, feature);
    if (startSite)
        QCOMPARE(kept, std::optional<bool>(result == u"granted"));
    else
        QCOMPARE(kept, remembered == u"none" ? std::nullopt : std::optional<bool>(true));
}

void TestPermissions::closedPageIsRefused_data()
{
    QTest::addColumn<bool>("realDialog");
    QTest::newRow("the program's dialog") << true;
    QTest::newRow("a prompt that answers after the page went") << false;
}

void TestPermissions::closedPageIsRefused()
{
    QFETCH(bool, realDialog);

    openOnNewSite();
    TWebBrowser *asking = testsupport::openLoadedWindow(m_form.get(), u"main.html"_s, u"主页"_s);
    QVERIFY(asking);
    TTabSheet *page = BrowserPage::of(asking);
    const QPointer<TWebBrowser> browser(asking);
    // The page goes while the question is open; the user then says yes, if anything.
    auto closeThePage = [this, page] {
        m_form->pages()->closePage(page);
    };
    if (realDialog) {
        m_answers.permission = Prompts::standard().permission;
        auto *watch = new QTimer(m_form.get());
        connect(watch, &QTimer::timeout, this, [watch, closeThePage] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != u"permissionQuestion")
                return;
            watch->stop();
            closeThePage();
        });
        watch->start(20);
    } else {
        m_answers.permission = [&](QWidget *, const QString &) {
            closeThePage();
            waitFor([&] { return !browser; });
            return true;
        };
    }
    QSignalSpy answers(m_form->permissions(), &Permissions::answered);

    evaluate(asking, requestScript(TWebBrowser::Notifications));
    QVERIFY(waitFor([&] { return !browser && answers.size() == 1; }));

    QCOMPARE(answers.at(0).at(2).toBool(), false);
    QCOMPARE(Permissions::remembered(m_site->url().adjusted(QUrl::RemovePath),
                                     TWebBrowser::Notifications),
             std::nullopt);
    // The window goes on: the main page still answers.
    QCOMPARE(evaluate(m_form->mainBrowser(), u"1 + 1"_s).toInt(), 2);
}

void TestPermissions::unansweredKeepsNothing_data()
{
    QTest::addColumn<QString>("closedBy");
    QTest::newRow("the page's renderer ends") << u"renderer"_s;
    QTest::newRow("the window closes") << u"window"_s;
}

// The question closes while nobody answered it: nothing is kept, and the next request asks again.
void TestPermissions::unansweredKeepsNothing()
{
    QFETCH(QString, closedBy);

    openOnNewSite();
    TWebBrowser *browser = m_form->mainBrowser();
    m_answers.permission = Prompts::standard().permission;
    bool closed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != u"permissionQuestion")
            return;
        watch.stop();
        if (closedBy == u"renderer")
            ::kill(pid_t(browser->rendererProcessId()), SIGKILL);
        else
            m_form->close();
        closed = true;
    });
    watch.start(20);

    evaluate(browser, requestScript(TWebBrowser::Notifications));
    QVERIFY(waitFor(u"the question to show and close"_s,
                    [&] { return closed && !QApplication::activeModalWidget(); }));
    // Nobody said 拒绝.
    QCOMPARE(Permissions::remembered(m_site->url().adjusted(QUrl::RemovePath),
                                     TWebBrowser::Notifications),
             std::nullopt);
}

void TestPermissions::oneQuestionForSeveralPages()
{
    openOnNewSite();
    TWebBrowser *second = testsupport::openLoadedWindow(m_form.get(), u"main.html"_s, u"主页"_s);
    QVERIFY(second);
    TWebBrowser *first = m_form->mainBrowser();
    // Both ask before the user has answered either.
    QSignalSpy secondAsks(second, &TWebBrowser::PermissionRequested);
    m_answers.permission = [&](QWidget *, const QString &question) {
        m_questions.append(question);
        waitFor(u"the second page to ask too"_s, [&] { return !secondAsks.isEmpty(); });
        return true;
    };
    evaluate(first, requestScript(TWebBrowser::Microphone));
    evaluate(second, requestScript(TWebBrowser::Microphone));

    QVERIFY(waitFor(
            [&] { return resultOf(first) == u"granted" && resultOf(second) == u"granted"; }));
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(Permissions::remembered(m_site->url().adjusted(QUrl::RemovePath),
                                     TWebBrowser::Microphone),
             std::optional<bool>(true));
}

void TestPermissions::keptAcrossRestarts()
{
    openOnNewSite();
    evaluate(m_form->mainBrowser(), requestScript(TWebBrowser::Notifications));
    QVERIFY(waitFor([&] { return resultOf(m_form->mainBrowser()) == u"granted"; }));
    QCOMPARE(m_questions.size(), 1);

    // The window closes and opens again, on the same site.
    m_form = testsupport::openForm(m_site->url(u"main.html"_s), u"主页"_s,
                                   testsupport::answeredBy(&m_answers));
    QVERIFY(m_form);
    QCOMPARE(Permissions::remembered(m_site->url().adjusted(QUrl::RemovePath),
                                     TWebBrowser::Notifications),
             std::optional<bool>(true));
    evaluate(m_form->mainBrowser(), requestScript(TWebBrowser::Notifications));
    QVERIFY(waitFor([&] { return resultOf(m_form->mainBrowser()) == u"granted"; }));
    QCOMPARE(m_questions.size(), 1);
}

// This engine has no request for reading the clipboard; it must still answer, and ask nobody.
void TestPermissions::clipboardReadIsAnswered()
{
    openOnNewSite();
    TWebBrowser *browser = m_form->mainBrowser();
    evaluate(browser,
             u"window.result = 'pending'; navigator.clipboard.readText()"
             u".then(() => { result = 'granted'; }, () => { result = 'denied'; })"_s);
    QVERIFY(waitFor([&] { return resultOf(browser) != u"pending"; }));
    QCOMPARE(resultOf(browser), u"denied"_s);
    QCOMPARE(m_questions.size(), 0);
}

void TestPermissions::featureNames()
{
    QStringList names;
    for (const auto feature :
         {TWebBrowser::Notifications, TWebBrowser::Location, TWebBrowser::Microphone,
          TWebBrowser::Camera, TWebBrowser::MicrophoneAndCamera, TWebBrowser::ScreenSharing,
          TWebBrowser::ScreenAndAudioSharing, TWebBrowser::MouseLock})
        names.append(Permissions::featureName(feature));
    QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    for (const QString &name : names)
        QVERIFY(!name.isEmpty());
}

CUILING_TEST_MAIN(TestPermissions)
#include "tst_permissions.moc"
