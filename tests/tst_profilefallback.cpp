// When the browsing-data folder cannot be used, the program still starts, on a profile that
// keeps nothing, and says so once. A program of its own: one profile of that name at a time.
#include "browserprofile.h"
#include "demoserver.h"
#include "prompts/errorreporter.h"
#include "testsupport.h"
#include "twebbrowser.h"
#include "window/unit1.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

class TestProfileFallback : public QObject
{
    Q_OBJECT

private slots:
    void startsOnTemporaryProfileAndSaysSoOnce();
};

void TestProfileFallback::startsOnTemporaryProfileAndSaysSoOnce()
{
    // A file where the data folder should be: nothing can be made below it, even as root.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(QFileInfo(data).path()));
    QFile blocker(data);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    DemoServer server;
    QVERIFY(server.listen());
    server.setPage(u"main.html"_s, "<!DOCTYPE html><title>主页</title>");
    QSignalSpy reported(ErrorReporter::instance(), &ErrorReporter::reported);

    BrowserProfile profile;
    QVERIFY(profile.isOffTheRecord());
    TForm1 form(&profile, testsupport::headlessPrompts(), server.url(u"main.html"_s).toString());
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.mainBrowser()->title(), u"主页"_s, 20000);
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported.at(0).at(0).toString().contains(QDir::toNativeSeparators(data)),
             qPrintable(reported.at(0).at(0).toString()));

    // New windows use the same profile and say nothing more.
    QVERIFY(testsupport::openWindow(&form, u"main.html"_s));
    QCOMPARE(reported.size(), 1);
}

CUILING_TEST_MAIN(TestProfileFallback)
#include "tst_profilefallback.moc"
