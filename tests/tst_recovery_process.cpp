// The program itself, killed while pages hold typed answers and started again: it asks, and
// brings the pages back or starts afresh. On a real X server (Xvfb): the program is driven as a
// user drives it, with the mouse and keyboard through xdotool, and answers its own question box
// the same way.
//
// The program opens its built-in start address; the web engine's own --host-resolver-rules
// (given after --webEngineArgs) sends that address to this test's server on a free port, so the
// executable runs as it ships.
#include "demoserver.h"
#include "recovery/recordfile.h"
#include "recovery/sessionrecovery.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A question page as large as the page area, so a click anywhere in the page types into it. It
// tells the server what it holds when it has loaded and as it is typed into.
QByteArray questionPage(const QString &name, const QString &title, const QString &more = {})
{
    return testsupport::page(
            title,
            u"<textarea id=\"work\" style=\"position:fixed;left:0;top:0;width:100%;height:80%\">"
            u"</textarea>"_s
                    + more
                    + u"<script>"
                      u"const work = document.getElementById('work');"
                      u"function report(event) {"
                      u"  fetch('report?page=%1&event=' + event + '&visible='"
                      u"        + document.visibilityState + '&value='"
                      u"        + encodeURIComponent(work.value));"
                      u"}"
                      u"window.addEventListener('load', () => setTimeout(() => report('load'), "
                      u"200));"
                      u"work.addEventListener('input', () => report('input'));"
                      u"work.addEventListener('focus', () => report('focus'));"
                      u"</script>"_s.arg(name));
}

// A page built with a web library, as the site serves it, with a test's harness: its field
// made as large as the page area, so a click anywhere in the page lands in it (and picks it, for
// a choice), and its state, read through the library, told to the server as it changes.
QByteArray harnessedPage(const QString &name, const QString &page, const QString &field,
                         const QString &state)
{
    const QString harness =
            u"<style>%2 { position: fixed !important; left: 0 !important; top: 0 !important;"
            u" width: 100% !important; height: 80% !important; margin: 0 !important;"
            u" z-index: 100000 !important; }</style>"
            u"<script>(() => {"
            u"  const read = () => { try { return String(%3); } catch (e) { return ''; } };"
            u"  const doc = Math.random().toString(36).slice(2);"
            u"  function report(event) {"
            u"    fetch('report?page=%1&event=' + event + '&visible=' + document.visibilityState"
            u"          + '&doc=' + doc + '&value=' + encodeURIComponent(read()));"
            u"  }"
            u"  document.addEventListener('focusin', () => report('focus'));"
            u"  window.addEventListener('load', () => setTimeout(() => report('load'), 200));"
            u"  let last = null;"
            u"  setInterval(() => {"
            u"    const now = read();"
            u"    if (now !== last) { last = now; report('state'); }"
            u"  }, 200);"
            u"})();</script>"_s.arg(name, field, state);
    QString html = QString::fromUtf8(testsupport::webPage(page));
    html.replace(u"</body>"_s, harness + u"</body>"_s);
    return html.toUtf8();
}

struct Report
{
    QString page;
    QString event;
    QString value;
    bool visible = false;
    // Which document of the page sent it (harnessedPage()).
    QString document;
};

bool holds(const QByteArray &bytes, const QString &text)
{
    return bytes.contains(
            QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
}


// The real fcitx5 with pinyin, on the test's display and on a session bus of its own (one that
// starts nothing by itself: a call to fcitx5's name would otherwise start another fcitx5), with a
// home of its own where pinyin is on from the start.
class Fcitx5
{
public:
    ~Fcitx5()
    {
        for (QProcess *process : {&m_fcitx5, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
    }

    // Empty when it runs; otherwise what is wrong.
    QString start()
    {
        if (!m_home.isValid())
            return u"no temporary folder"_s;
        for (const QString &tool : {u"dbus-daemon"_s, u"fcitx5"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool + u" is missing; scripts/install-deps.sh installs it"_s;
        }
        write(u"bus.conf"_s,
              u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              u" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              u"<busconfig><type>session</type><listen>unix:dir=%1</listen>"
              u"<auth>EXTERNAL</auth><policy context=\"default\">"
              u"<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              u"<allow own=\"*\"/></policy></busconfig>"_s.arg(m_home.path()));
        write(u"config/fcitx5/profile"_s,
              u"[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
              u"[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
              u"[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n"_s);
        write(u"config/fcitx5/config"_s,
              u"[Behavior]\nActiveByDefault=True\nShareInputState=No\n"
              u"ShowInputMethodInformation=False\nPreloadInputMethod=True\n"_s);
        write(u"config/fcitx5/conf/pinyin.conf"_s,
              u"CloudPinyinEnabled=False\nSpellEnabled=False\nEmojiEnabled=False\n"_s);

        m_bus.start(u"dbus-daemon"_s, {u"--nofork"_s, u"--print-address=1"_s,
                                       u"--config-file="_s + m_home.filePath(u"bus.conf"_s)});
        if (!m_bus.waitForReadyRead(10000))
            return u"dbus-daemon gave no address: "_s + QString::fromUtf8(m_bus.readAllStandardError());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        m_fcitx5.setProcessEnvironment(environment);
        m_fcitx5.setProcessChannelMode(QProcess::MergedChannels);
        m_fcitx5.start(u"fcitx5"_s, {u"--disable=wayland,waylandim,kimpanel,notificationitem,"
                                     u"notifications,clipboard,fcitx4frontend,ibusfrontend,"
                                     u"cloudpinyin"_s});
        const QString name = u"cuiling-test-fcitx5"_s;
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
        QByteArray log;
        const bool ready = testsupport::waitFor(
                [&] {
                    log += m_fcitx5.readAll();
                    return bus.isConnected()
                            && bus.interface()->isServiceRegistered(u"org.fcitx.Fcitx5"_s)
                            && log.contains("Loaded addon pinyin");
                },
                30000);
        QDBusConnection::disconnectFromBus(name);
        return ready ? QString() : u"fcitx5 did not come up: "_s + QString::fromUtf8(log);
    }

    QString busAddress() const { return m_address; }

private:
    void write(const QString &name, const QString &text)
    {
        const QString path = m_home.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_fcitx5;
    QString m_address;
};

} // namespace

class TestRecoveryProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void killedProgramOffersItsPages_data();
    void killedProgramOffersItsPages();
    void answersComeBackIntoTheSiteState_data();
    void answersComeBackIntoTheSiteState();
    void chineseTypedThroughFcitx5ComesBackAsChosen();

private:
    // extra: variables to set (an empty value takes the variable away).
    void startProgram(const QHash<QString, QString> &extra = {});
    // As a power cut: the program and every process it started, at once.
    void killProgram();
    QString xdotool(const QStringList &args, int *exitCode = nullptr);
    QString findWindow(const QString &namePattern);
    // A report of the page since the reports were cleared, with this value (any value when
    // null). Reports may come in another order than sent.
    std::optional<Report> reportOf(const QString &page, const QString &value = QString()) const;
    // Clicks into the page's question until it has the keyboard: a page may drop the first
    // clicks after it has shown.
    bool clickInto(const QString &window, const QString &page);
    // Answers the program's question whether to bring its pages back with this key, as soon as
    // the box takes keys; true once the box has gone.
    bool answerQuestion(const QString &key);
    QByteArray recordBytes() const;
    std::optional<RecoveryRecord> record() const;

    DemoServer m_server;
    QString m_xdotool;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_program;
    QList<Report> m_reports;
    QStringList m_requested;
};

void TestRecoveryProcess::initTestCase()
{
    m_xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    QVERIFY2(!m_xdotool.isEmpty(), "xdotool is missing; scripts/install-deps.sh installs it");
    QVERIFY2(QFile::exists(QStringLiteral(CUILING_EXECUTABLE)), CUILING_EXECUTABLE);
    QVERIFY(m_server.listen());
    QVERIFY(testsupport::serveWebPages(m_server));
    m_server.setPage(u"window.html"_s, questionPage(u"window"_s, u"新窗口题目"_s));
    m_server.setHandler(u"report"_s, [this](const QHttpServerRequest &request) {
        const QUrlQuery query(request.url());
        m_reports.append({query.queryItemValue(u"page"_s), query.queryItemValue(u"event"_s),
                          query.queryItemValue(u"value"_s, QUrl::FullyDecoded),
                          query.queryItemValue(u"visible"_s) == u"visible",
                          query.queryItemValue(u"doc"_s)});
        return DemoServer::Reply{{}, "text/plain", 204};
    });
    connect(&m_server, &DemoServer::requested, this,
            [this](const QString &path) { m_requested.append(path); });
}

void TestRecoveryProcess::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).mkdir(u"runtime"_s));
    QFile::setPermissions(m_home->filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_reports.clear();
    m_requested.clear();
    // The program's start address.
    m_server.setPage(QString(),
                     questionPage(u"main"_s, u"主页题目"_s,
                                  u"<a href=\"window.html\" target=\"_blank\">新窗口</a>"_s));
}

void TestRecoveryProcess::cleanup()
{
    killProgram();
}

void TestRecoveryProcess::startProgram(const QHash<QString, QString> &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    const QString home = m_home->path();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program->setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that a kill takes the engine's processes along.
    m_program->setChildProcessModifier([] { ::setsid(); });
    m_program->start(QStringLiteral(CUILING_EXECUTABLE),
                     {u"--webEngineArgs"_s,
                      u"--host-resolver-rules=MAP %1 127.0.0.1:%2"_s.arg(
                              QStringLiteral(CUILING_HOST), QString::number(m_server.port()))});
    QVERIFY2(m_program->waitForStarted(), qPrintable(m_program->errorString()));
}

void TestRecoveryProcess::killProgram()
{
    if (!m_program)
        return;
    if (m_program->state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_program->processId()), SIGKILL);
        m_program->waitForFinished(10000);
    }
    m_program.reset();
}

QString TestRecoveryProcess::xdotool(const QStringList &args, int *exitCode)
{
    // Waited for on the event loop: the program may need this test's server meanwhile.
    QProcess process;
    process.start(m_xdotool, args);
    testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString TestRecoveryProcess::findWindow(const QString &namePattern)
{
    QString found;
    testsupport::waitFor(
            [&] {
                const QStringList ids =
                        xdotool({u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
                                 QString::number(m_program->processId()), u"--name"_s, namePattern})
                                .split(u'\n', Qt::SkipEmptyParts);
                found = ids.value(0);
                return !found.isEmpty();
            },
            30000);
    return found;
}

std::optional<Report> TestRecoveryProcess::reportOf(const QString &page, const QString &value) const
{
    for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it) {
        if (it->page == page && (value.isNull() || it->value == value))
            return *it;
    }
    return std::nullopt;
}

bool TestRecoveryProcess::clickInto(const QString &window, const QString &page)
{
    return testsupport::waitFor(
            [&] {
                m_reports.removeIf([&](const Report &r) { return r.event == u"focus"; });
                xdotool({u"mousemove"_s, u"--window"_s, window, u"400"_s, u"200"_s, u"click"_s,
                         u"1"_s});
                return testsupport::waitFor(
                        [&] {
                            return std::any_of(m_reports.cbegin(), m_reports.cend(),
                                               [&](const Report &r) {
                                                   return r.page == page && r.event == u"focus";
                                               });
                        },
                        1000);
            },
            20000);
}

bool TestRecoveryProcess::answerQuestion(const QString &key)
{
    const QString question = findWindow(u"恢复网页"_s);
    if (question.isEmpty())
        return false;
    // Answered with the keyboard, as soon as the box takes keys: until it has gone.
    return testsupport::waitFor(
            [&] {
                xdotool({u"windowfocus"_s, u"--sync"_s, question, u"key"_s, key});
                return testsupport::waitFor(
                        [&] {
                            int status = 0;
                            xdotool({u"getwindowname"_s, question}, &status);
                            return status != 0;
                        },
                        1000);
            },
            20000);
}

QByteArray TestRecoveryProcess::recordBytes() const
{
    // Where the README says it is: in the program's data folder.
    QFile file(m_home->filePath(u"data/cuiling/recovery/pages"_s));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<RecoveryRecord> TestRecoveryProcess::record() const
{
    return RecoveryRecord::fromBytes(recordBytes());
}

void TestRecoveryProcess::killedProgramOffersItsPages_data()
{
    QTest::addColumn<QString>("key"); // the answer, as a key on the question box
    QTest::addColumn<bool>("restored");

    QTest::newRow("恢复 (Enter)") << u"Return"_s << true;
    QTest::newRow("不恢复 (Esc)") << u"Escape"_s << false;
}

void TestRecoveryProcess::killedProgramOffersItsPages()
{
    QFETCH(QString, key);
    QFETCH(bool, restored);

    const QString mainText = u"main page working 12"_s;
    const QString windowText = u"answer in a new window 34"_s;

    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(u"main"_s), 30000);
    const QString window = findWindow(u"^翠岭题库网络集成系统$"_s);
    QVERIFY(!window.isEmpty());

    // Into the main page's question, then by keyboard to its link, which opens a new window.
    QVERIFY(clickInto(window, u"main"_s));
    xdotool({u"type"_s, u"--delay"_s, u"20"_s, mainText});
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(u"main"_s, mainText), 20000);
    xdotool({u"key"_s, u"Tab"_s, u"Return"_s});
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(u"window"_s), 20000);
    QVERIFY(clickInto(window, u"window"_s));
    xdotool({u"type"_s, u"--delay"_s, u"20"_s, windowText});
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(u"window"_s, windowText), 20000);

    // Once both answers are on disk, the program is killed.
    QTRY_VERIFY_WITH_TIMEOUT(record() && record()->pages.size() == 2
                                     && holds(recordBytes(), mainText)
                                     && holds(recordBytes(), windowText),
                             20000);
    killProgram();

    startProgram();
    const QString question = findWindow(u"恢复网页"_s);
    QVERIFY2(!question.isEmpty(), "The program did not ask");
    m_reports.clear();
    m_requested.clear();
    QVERIFY(answerQuestion(key));

    if (restored) {
        // Both questions back with what was typed, the new window's page in front.
        QTRY_VERIFY_WITH_TIMEOUT(reportOf(u"main"_s, mainText) && reportOf(u"window"_s, windowText),
                                 30000);
        QVERIFY(reportOf(u"window"_s, windowText)->visible);
        QVERIFY(!reportOf(u"main"_s, mainText)->visible);
        // In the order and kinds they had, as the restored program records them.
        QTRY_VERIFY_WITH_TIMEOUT(record() && record()->pages.size() == 2
                                         && record()->pages.at(1).address.path()
                                                 == u"/quorvant/window.html"_s,
                                 20000);
        QVERIFY(record()->pages.at(0).mainPage);
        QVERIFY(!record()->pages.at(1).mainPage);
        QCOMPARE(record()->activeIndex, 1);
        QCOMPARE(record()->pages.at(0).address.path(), u"/quorvant/"_s);
    } else {
        // The start as ever: only the main page, and a record of this run alone.
        QTRY_VERIFY_WITH_TIMEOUT(record() && record()->pages.size() == 1, 20000);
        QVERIFY(!holds(recordBytes(), mainText));
        QVERIFY(!holds(recordBytes(), windowText));
        QTest::qWait(1000);
        QVERIFY2(!m_requested.contains(u"window.html"_s), qPrintable(m_requested.join(u' ')));
        QCOMPARE(record()->pages.size(), 1);
    }
}

void TestRecoveryProcess::answersComeBackIntoTheSiteState_data()
{
    QTest::addColumn<QString>("page"); // in tests/web/pages, served at the start address
    // The field, as a CSS selector; typed into, or picked with a click when there is no text.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // The answer as the page's own state holds it, read through its library.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("expected");
    // What the record holds for the field, and the query of the address it holds it at.
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("query");

    QTest::newRow("SurveyJS quiz")
            << u"survey.html"_s << u"textarea"_s << u"because x > 2"_s << u"survey.data.essay"_s
            << u"because x > 2"_s << u"because x > 2"_s << QString();
    QTest::newRow("Vue 3 v-model textarea")
            << u"vue.html"_s << u"#essay"_s << u"x = 3"_s << u"vm.essay"_s << u"x = 3"_s
            << u"x = 3"_s << QString();
    QTest::newRow("Quill essay") << u"quill.html"_s << u"#editor"_s << u"An essay"_s
                                 << u"quill.getText().trim()"_s << u"An essay"_s << u"An essay"_s
                                 << QString();
    QTest::newRow("React controlled input")
            << u"react.html"_s << u"#answer"_s << u"forty-two"_s << u"state.text"_s
            << u"forty-two"_s << u"forty-two"_s << QString();
    QTest::newRow("plain form, radio pick")
            << u"plain.html"_s << u"input[value=B]"_s << QString()
            << u"new FormData(document.getElementById('quiz')).get('pick')"_s << u"B"_s << u"B"_s
            << QString();
    // The page goes on to its next address in the same document once the answer is in.
    QTest::newRow("address changed by pushState after typing")
            << u"steps.html"_s << u"#essay"_s << u"x = 4"_s << u"location.search + ' ' + vm.essay"_s
            << u"?step=2 x = 4"_s << u"x = 4"_s << u"step=2"_s;
}

// Each kind of page, typed into by a user, the program killed and started again and its question
// answered with Enter: the answer is back in the page's own state.
void TestRecoveryProcess::answersComeBackIntoTheSiteState()
{
    QFETCH(QString, page);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, state);
    QFETCH(QString, expected);
    QFETCH(QString, recorded);
    QFETCH(QString, query);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).section(u' ', 0, 0);
    m_server.setPage(QString(), harnessedPage(name, page, field, state));

    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(name), 30000);
    const QString window = findWindow(u"^翠岭题库网络集成系统$"_s);
    QVERIFY(!window.isEmpty());
    QVERIFY(clickInto(window, name));
    if (!typed.isEmpty()) {
        xdotool({u"type"_s, u"--delay"_s, u"20"_s, typed});
        // And on, out of the field, as a student goes on (SurveyJS takes text as it is left).
        xdotool({u"key"_s, u"Tab"_s});
    }
    // As the library took it from the user...
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(name, expected), 20000);
    // ...and as the program's own script saw it, at the page's address, on disk.
    const auto onDisk = [&] {
        const std::optional<RecoveryRecord> read = record();
        if (!read || read->pages.size() != 1)
            return false;
        const PageSnapshot &snapshot = read->pages.at(0);
        const QUrl address = snapshot.address.adjusted(QUrl::RemoveFragment);
        return std::any_of(snapshot.answers.cbegin(), snapshot.answers.cend(),
                           [&](const FieldAnswer &answer) {
                               return answer.value.contains(recorded) && answer.address == address;
                           })
                && address.query() == query;
    };
    QTRY_VERIFY_WITH_TIMEOUT(onDisk(), 20000);
    killProgram();
    const QString typedIn = reportOf(name, expected)->document;

    startProgram();
    m_reports.clear();
    QVERIFY2(answerQuestion(u"Return"_s), "The program did not ask, or the question stayed");
    // In the page as the restarted program shows it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_reports.cbegin(), m_reports.cend(),
                                         [&](const Report &r) {
                                             return r.page == name && r.value == expected
                                                     && r.document != typedIn;
                                         }),
                             30000);
}

// Pinyin typed with the real fcitx5 into a Vue 3 v-model textarea, chosen with Space, and the
// program killed while the next composition is open (its pinyin in the field and, a moment later,
// in the engine's own state of the page): after the restart, the field and Vue's state hold
// exactly the chosen text. Nothing tells the program which input method runs but the session bus.
void TestRecoveryProcess::chineseTypedThroughFcitx5ComesBackAsChosen()
{
    Fcitx5 fcitx5;
    const QString problem = fcitx5.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString name = u"pinyin"_s;
    const QString state = u"vm.essay + '|' + document.getElementById('essay').value"_s;
    m_server.setPage(QString(), harnessedPage(name, u"vue.html"_s, u"#essay"_s, state));

    const QHash<QString, QString> desktop{{u"DBUS_SESSION_BUS_ADDRESS"_s, fcitx5.busAddress()},
                                          {u"QT_IM_MODULE"_s, QString()},
                                          {u"QT_IM_MODULES"_s, QString()},
                                          {u"XMODIFIERS"_s, QString()},
                                          {u"GTK_IM_MODULE"_s, QString()}};
    startProgram(desktop);
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(name), 30000);
    const QString window = findWindow(u"^翠岭题库网络集成系统$"_s);
    QVERIFY(!window.isEmpty());
    QVERIFY(clickInto(window, name));

    // fcitx5 takes the keys only once its input context for the window is made, a moment after
    // the focus (fcitx5 5.1 makes it later than 5.0): until then keys arrive as letters. A probe
    // key: composed (Vue's state stays empty), it is cancelled; typed as a letter, taken back.
    const auto composes = [&] {
        xdotool({u"type"_s, u"a"_s});
        testsupport::waitFor([&] { return reportOf(name, u"|a"_s) || reportOf(name, u"a|a"_s); },
                             3000);
        const bool composing = reportOf(name, u"|a"_s).has_value();
        const bool typed = composing || reportOf(name, u"a|a"_s);
        m_reports.clear();
        if (typed) {
            xdotool({u"key"_s, composing ? u"Escape"_s : u"BackSpace"_s});
            testsupport::waitFor([&] { return reportOf(name, u"|"_s).has_value(); }, 3000);
        }
        return composing;
    };
    QVERIFY2(testsupport::waitFor(composes, 30000), "fcitx5 never took the keys");

    // Two words chosen with Space, then a third composed and left open.
    const QString chosen = u"你好我们"_s;
    xdotool({u"type"_s, u"--delay"_s, u"30"_s, u"nihao"_s});
    xdotool({u"key"_s, u"space"_s});
    xdotool({u"type"_s, u"--delay"_s, u"30"_s, u"women"_s});
    xdotool({u"key"_s, u"space"_s});
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(name, chosen + u'|' + chosen), 20000);
    xdotool({u"type"_s, u"--delay"_s, u"30"_s, u"laoshi"_s});
    // Vue ignores what is being composed; the field shows it.
    const QString composing = chosen + u'|' + chosen + u"lao shi"_s;
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(name, composing), 20000);
    // The engine's own state of the page, with the pinyin in it, and the answer, on disk.
    QTRY_VERIFY_WITH_TIMEOUT(holds(recordBytes(), chosen + u"lao shi"_s), 20000);
    const std::optional<RecoveryRecord> written = record();
    QVERIFY(written && written->pages.size() == 1);
    const FieldAnswers answers = written->pages.at(0).answers;
    QVERIFY(std::any_of(answers.cbegin(), answers.cend(),
                        [&](const FieldAnswer &answer) { return answer.value == chosen; }));
    QVERIFY(std::none_of(answers.cbegin(), answers.cend(), [&](const FieldAnswer &answer) {
        return answer.value.contains(u"lao"_s);
    }));
    const QString typedIn = reportOf(name, composing)->document;
    killProgram();

    startProgram(desktop);
    m_reports.clear();
    QVERIFY2(answerQuestion(u"Return"_s), "The program did not ask, or the question stayed");
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_reports.cbegin(), m_reports.cend(),
                                         [&](const Report &r) {
                                             return r.page == name && r.document != typedIn
                                                     && r.value == chosen + u'|' + chosen;
                                         }),
                             30000);
    // And it stays so: nothing of the pinyin comes back later.
    QTest::qWait(1500);
    const Report last = *reportOf(name);
    QCOMPARE(last.value, chosen + u'|' + chosen);
    qInfo("typed nihao Space women Space laoshi (open); kept %s; after the restart: %s",
          qUtf8Printable(chosen), qUtf8Printable(last.value));
}

CUILING_TEST_MAIN(TestRecoveryProcess)
#include "tst_recovery_process.moc"
