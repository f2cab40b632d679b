// One program per profile, with the real executable: a second start brings the first to the
// front and ends; a crashed first start blocks nothing; a hung one is reported.
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStart_data();
    void secondStart();

private:
    // Starts the program on the test's profile; waits until it listens when asked to.
    QProcess *start(bool waitUntilListening = true);
    bool listening() const;
    // The process that holds the profile's lock (0 when none).
    qint64 lockOwner() const;
    // Waits in the event loop, so every program's output keeps flowing (a full pipe would stop it).
    static bool finished(QProcess *process, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess *> m_started;
};

void TestSingleInstance::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).mkpath(u"runtime"_s));
    QFile::setPermissions(m_home->filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSingleInstance::cleanup()
{
    for (QProcess *process : std::as_const(m_started)) {
        ::kill(pid_t(process->processId()), SIGCONT);
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
    m_started.clear();
    m_home.reset();
}

QProcess *TestSingleInstance::start(bool waitUntilListening)
{
    auto *process = new QProcess;
    m_started.append(process);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_home->path();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral(CUILING_EXECUTABLE), {});
    if (!process->waitForStarted(10000))
        qWarning("The program did not start: %s", qPrintable(process->errorString()));
    if (waitUntilListening && !QTest::qWaitFor([this] { return listening(); }, 20000))
        qWarning("The program did not start listening");
    return process;
}

bool TestSingleInstance::finished(QProcess *process, int timeoutMs)
{
    return QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; },
                           timeoutMs);
}

bool TestSingleInstance::listening() const
{
    // A socket a killed program left behind is there too, but takes no connection.
    const QDir runtime(m_home->filePath(u"runtime"_s));
    const QStringList sockets = runtime.entryList({u"cuiling-*"_s}, QDir::System | QDir::Files);
    return std::any_of(sockets.begin(), sockets.end(), [&](const QString &name) {
        if (name.endsWith(u".lock"_s))
            return false;
        QLocalSocket socket;
        socket.connectToServer(runtime.filePath(name));
        return socket.waitForConnected(1000);
    });
}

qint64 TestSingleInstance::lockOwner() const
{
    const QDir runtime(m_home->filePath(u"runtime"_s));
    const QStringList locks = runtime.entryList({u"cuiling-*.lock"_s}, QDir::Files);
    if (locks.isEmpty())
        return 0;
    QFile lock(runtime.filePath(locks.first()));
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
}

void TestSingleInstance::secondStart_data()
{
    QTest::addColumn<QString>("first"); // what became of the first start
    QTest::addColumn<QString>("second"); // what the second does

    QTest::newRow("running") << u"running"_s << u"raises it and ends"_s;
    QTest::newRow("killed") << u"killed"_s << u"runs"_s;
    QTest::newRow("hung") << u"hung"_s << u"says so"_s;
}

void TestSingleInstance::secondStart()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    QProcess *firstStart = start();
    QVERIFY(listening());
    if (first == u"killed") {
        firstStart->kill();
        QVERIFY(finished(firstStart, 5000));
    } else if (first == u"hung") {
        QVERIFY(::kill(pid_t(firstStart->processId()), SIGSTOP) == 0);
    }

    QProcess *secondStart = start(false);
    if (second == u"raises it and ends") {
        QVERIFY(finished(secondStart, 40000));
        QCOMPARE(secondStart->exitStatus(), QProcess::NormalExit);
        QCOMPARE(secondStart->exitCode(), 0);
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return firstStart->readAllStandardError().contains(
                            "Brought to the front by a second start");
                },
                10000));
        QCOMPARE(firstStart->state(), QProcess::Running);
    } else if (second == u"runs") {
        // It took the profile over: it holds the lock, listens, and a third start is raised by
        // it.
        QVERIFY(QTest::qWaitFor([&] { return lockOwner() == secondStart->processId(); }, 20000));
        QVERIFY(QTest::qWaitFor([this] { return listening(); }, 40000));
        QProcess *third = start(false);
        QVERIFY(finished(third, 40000));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(secondStart->state(), QProcess::Running);
    } else {
        QByteArray said;
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             said += secondStart->readAllStandardError();
                             return said.contains("已在运行，但没有响应");
                         },
                         20000),
                 said.constData());
        // Waiting on its message box, not on the profile: no window of its own.
        QVERIFY(!said.contains("Brought to the front"));
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
