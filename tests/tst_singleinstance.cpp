// One program per profile, with the real executable: a second start brings the first to the
// front and ends; a crashed first start blocks nothing; a hung one is reported. The lock and the
// socket stay in a folder of the user's own.
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStart_data();
    void secondStart();
    void runtimeFolder_data();
    void runtimeFolder();

private:
    // Starts the program on the test's profile; waits until it listens when asked to.
    QProcess *start(bool waitUntilListening = true);
    bool listening() const { return listening(m_home->filePath(u"runtime"_s)); }
    static bool listening(const QString &folder);
    // The process that holds the profile's lock in the folder (0 when none).
    qint64 lockOwner() const { return lockOwner(m_home->filePath(u"runtime"_s)); }
    static qint64 lockOwner(const QString &folder);
    // The profile's lock and socket, by name, as the program names them.
    QString instanceName() const;
    // Waits in the event loop, so every program's output keeps flowing (a full pipe would stop it).
    static bool finished(QProcess *process, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess *> m_started;
    // XDG_RUNTIME_DIR for the program; unset when empty.
    QString m_runtime;
};

void TestSingleInstance::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).mkpath(u"runtime"_s));
    QFile::setPermissions(m_home->filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_runtime = m_home->filePath(u"runtime"_s);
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
    if (m_runtime.isEmpty())
        environment.remove(u"XDG_RUNTIME_DIR"_s);
    else
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime);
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

bool TestSingleInstance::listening(const QString &folder)
{
    // A socket a killed program left behind is there too, but takes no connection.
    const QDir runtime(folder);
    const QStringList sockets = runtime.entryList({u"cuiling-*"_s}, QDir::System | QDir::Files);
    return std::any_of(sockets.begin(), sockets.end(), [&](const QString &name) {
        if (name.endsWith(u".lock"_s))
            return false;
        QLocalSocket socket;
        socket.connectToServer(runtime.filePath(name));
        return socket.waitForConnected(1000);
    });
}

qint64 TestSingleInstance::lockOwner(const QString &folder)
{
    const QDir runtime(folder);
    const QStringList locks = runtime.entryList({u"cuiling-*.lock"_s}, QDir::Files);
    if (locks.isEmpty())
        return 0;
    QFile lock(runtime.filePath(locks.first()));
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
}

void TestSingleInstance::secondStart_data()
{
    QTest::addColumn<QString>("first");  // what became of the first start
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

QString TestSingleInstance::instanceName() const
{
    const QString profile = QDir::cleanPath(m_home->path() + u"/data/cuiling"_s);
    return u"cuiling-"_s
            + QString::fromLatin1(
                    QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256)
                            .toHex()
                            .left(16));
}

void TestSingleInstance::runtimeFolder_data()
{
    QTest::addColumn<QString>("runtime"); // what XDG_RUNTIME_DIR is
    QTest::addColumn<QString>("folder");  // where the lock goes: runtime, cache or none

    QTest::newRow("unset") << u"unset"_s << u"cache"_s;
    QTest::newRow("another user's") << u"another user's"_s << u"cache"_s;
    QTest::newRow("open to everyone, another user's lock and socket in it")
            << u"shared, held by another user"_s << u"cache"_s;
    QTest::newRow("the user's, with a lock a power cut left") << u"power cut"_s << u"runtime"_s;
    QTest::newRow("the user's, the lock cannot be opened") << u"lock unusable"_s << u"none"_s;
}

void TestSingleInstance::runtimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, folder);

    const QString runtimeFolder = m_home->filePath(u"runtime"_s);
    const QString cacheFolder = m_home->filePath(u"cache/cuiling/instance"_s);
    const QString lockName = instanceName() + u".lock"_s;
    const QByteArray runtimePath = QFile::encodeName(runtimeFolder);
    // Another user's lock, held, and a socket of theirs that never answers.
    QFile plantedLock(QDir(runtimeFolder).filePath(lockName));
    QLocalServer plantedSocket;
    if (runtime == u"unset") {
        m_runtime.clear();
    } else if (runtime == u"another user's") {
        QCOMPARE(::chown(runtimePath.constData(), 4321, 4321), 0);
    } else if (runtime == u"shared, held by another user") {
        QCOMPARE(::chmod(runtimePath.constData(), 01777), 0);
        QVERIFY(plantedLock.open(QIODevice::WriteOnly));
        plantedLock.write("1\ncuiling\n\n");
        plantedLock.flush();
        QCOMPARE(::flock(plantedLock.handle(), LOCK_EX | LOCK_NB), 0);
        QCOMPARE(::fchown(plantedLock.handle(), 4321, 4321), 0);
        QVERIFY(plantedSocket.listen(QDir(runtimeFolder).filePath(instanceName())));
        QCOMPARE(::chown(QFile::encodeName(plantedSocket.fullServerName()).constData(), 4321, 4321),
                 0);
    } else if (runtime == u"power cut") {
        // Empty: the program's words never reached the disk.
        QVERIFY(plantedLock.open(QIODevice::WriteOnly));
        plantedLock.close();
    } else if (runtime == u"lock unusable") {
        QVERIFY(QDir(runtimeFolder).mkdir(lockName));
    }

    QProcess *process = start(false);
    if (folder == u"none") {
        QByteArray said;
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             said += process->readAllStandardError();
                             return said.contains("本次不启动");
                         },
                         20000),
                 said.constData());
        QVERIFY(!listening(runtimeFolder));
        return;
    }
    const QString expected = folder == u"runtime" ? runtimeFolder : cacheFolder;
    QVERIFY2(QTest::qWaitFor([&] { return lockOwner(expected) == process->processId(); }, 20000),
             qPrintable(expected));
    QVERIFY(QTest::qWaitFor([&] { return listening(expected); }, 40000));
    QCOMPARE(process->state(), QProcess::Running);
    // A folder only the user can enter.
    QFileInfo info(expected);
    QCOMPARE(info.ownerId(), ::geteuid());
    QCOMPARE(info.permissions()
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    // Nothing in a shared folder, nor in one that is not the user's.
    const QString userName = qEnvironmentVariable("USER", u"root"_s);
    for (const QString &shared :
         QStringList{QDir::tempPath(), QDir::tempPath() + u"/runtime-"_s + userName})
        QVERIFY2(!QFileInfo::exists(QDir(shared).filePath(lockName)), qPrintable(shared));
    if (expected != runtimeFolder && runtime != u"shared, held by another user")
        QVERIFY(QDir(runtimeFolder)
                        .entryList({u"cuiling-*"_s}, QDir::AllEntries | QDir::System)
                        .isEmpty());
    // And a second start finds it there.
    QProcess *second = start(false);
    QVERIFY(finished(second, 40000));
    QCOMPARE(second->exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
