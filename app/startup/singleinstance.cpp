#include "startup/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QByteArray RaiseRequest = "raise\n";
const QByteArray RaiseAnswer = "raised\n";

QString runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

SingleInstance::SingleInstance(const QString &profileFolder, QObject *parent)
    : QObject(parent)
    , m_name(QDir(runtimeFolder())
                     .filePath(u"cuiling-"_s
                               + QString::fromLatin1(QCryptographicHash::hash(
                                                             QDir::cleanPath(profileFolder).toUtf8(),
                                                             QCryptographicHash::Sha256)
                                                             .toHex()
                                                             .left(16))))
    , m_lock(m_name + u".lock"_s)
{
    // Held for as long as the program runs: never stale by age, only when its process is gone.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

SingleInstance::Role SingleInstance::claim(int answerTimeoutMs, int startTimeoutMs)
{
    if (m_lock.tryLock(0) || m_lock.error() != QLockFile::LockFailedError) {
        // An unusable runtime folder must not keep the program from starting.
        if (!m_lock.isLocked())
            qWarning("No single-instance lock at %s", qPrintable(m_lock.fileName()));
        return Role::First;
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
