#include "startup/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QByteArray RaiseRequest = "raise\n";
const QByteArray RaiseAnswer = "raised\n";

#ifdef Q_OS_UNIX
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder of the user's that no one else can enter.
bool isUsersAlone(const QString &folder)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
            && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The folder for the lock and the socket; empty, with *problem, when there is none to be had.
QString instanceFolder(QString *problem)
{
    // Set by the desktop's session; su, ssh or cron may leave it out or point at someone else's.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isUsersAlone(runtime))
        return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = QDir(cache).filePath(u"instance"_s);
    QDir().mkpath(cache);
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = u"无法建立文件夹“%1”：%2"_s.arg(folder, systemError(errno));
        return {};
    }
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid()) {
        *problem = u"“%1”不是属于当前用户的文件夹。"_s.arg(folder);
        return {};
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *problem = u"无法把文件夹“%1”设为仅当前用户可用：%2"_s.arg(folder, systemError(errno));
        return {};
    }
    return folder;
}
#else
QString instanceFolder(QString *)
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
#endif

} // namespace

SingleInstance::SingleInstance(const QString &profileFolder, QObject *parent)
    : QObject(parent)
{
    const QString folder = instanceFolder(&m_problem);
    if (folder.isEmpty())
        return;
    m_name = QDir(folder).filePath(
            u"cuiling-"_s
            + QString::fromLatin1(QCryptographicHash::hash(QDir::cleanPath(profileFolder).toUtf8(),
                                                           QCryptographicHash::Sha256)
                                          .toHex()
                                          .left(16)));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
#ifdef Q_OS_UNIX
    if (m_lockFd >= 0)
        ::close(m_lockFd);
#endif
}

SingleInstance::Lock SingleInstance::takeLock()
{
    const QString lockName = m_name + u".lock"_s;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(lockName).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_problem = u"无法打开锁文件“%1”：%2"_s.arg(lockName, systemError(errno));
        return Lock::Failed;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        m_problem = u"锁文件“%1”不是属于当前用户的普通文件。"_s.arg(lockName);
        return Lock::Failed;
    }
    // Held while the process lives, by the kernel: whatever the file holds, a lock whose holder
    // is gone is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::HeldByAnother;
        m_problem = u"无法锁定锁文件“%1”：%2"_s.arg(lockName, systemError(error));
        return Lock::Failed;
    }
    // Who holds it, for a person who looks.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0)
        qWarning("Cannot write the process id into %s", qPrintable(lockName));
    m_lockFd = fd;
    return Lock::Taken;
#else
    m_lock = std::make_unique<QLockFile>(lockName);
    // Held for as long as the program runs: never stale by age, only when its process is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Lock::Taken;
    if (m_lock->error() == QLockFile::LockFailedError)
        return Lock::HeldByAnother;
    m_problem = u"无法使用锁文件“%1”。"_s.arg(lockName);
    return Lock::Failed;
#endif
}

SingleInstance::Role SingleInstance::claim(int answerTimeoutMs, int startTimeoutMs)
{
    // Without a lock of its own, a start could be a second program on the same profile.
    if (m_name.isEmpty())
        return Role::Failed;
    switch (takeLock()) {
    case Lock::Taken:
        return Role::First;
    case Lock::Failed:
        return Role::Failed;
    case Lock::HeldByAnother:
        break;
    }
    // The running program may still be on its way to listening (a double click too many).
    const QDeadlineTimer started(startTimeoutMs);
    while (!started.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (!socket.waitForConnected(int(started.remainingTime()))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(RaiseRequest);
        const QDeadlineTimer answered(answerTimeoutMs);
        QByteArray answer;
        while (!answer.endsWith('\n') && socket.waitForReadyRead(int(answered.remainingTime())))
            answer += socket.readAll();
        return answer == RaiseAnswer ? Role::Raised : Role::Hung;
    }
    return Role::Hung;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a program that crashed.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) {
        qWarning("Cannot listen at %s: %s", qPrintable(m_name),
                 qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const bool raise = socket->readLine() == RaiseRequest;
                if (raise) {
                    emit activationRequested();
                    socket->write(RaiseAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}
