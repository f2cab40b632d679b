#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One program per profile. The first start holds a lock beside the profile's local socket and
// listens on it; a later start finds the lock held, asks the running program to come to the
// front and ends. Both live in a folder only the user can use: the runtime folder when it is the
// user's alone, otherwise one under the user's cache folder. The lock is the holder's lock on the
// file, so a file left by a crash or a power cut is taken over when no process holds it.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        First,  // this is the program on the profile
        Raised, // a running program was brought to the front
        Hung,   // a program runs on the profile but did not answer
        Failed, // the lock could not be had nor found held: problem() says why
    };

    // profileFolder names the profile.
    explicit SingleInstance(const QString &profileFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // A running program that is still starting (it listens once its window is up) is waited
    // for up to startTimeoutMs; once reached, it must answer within answerTimeoutMs.
    Role claim(int answerTimeoutMs = DefaultAnswerTimeoutMs,
               int startTimeoutMs = DefaultStartTimeoutMs);
    // Why claim() failed, in Chinese.
    QString problem() const { return m_problem; }
    // The first program takes requests from later starts from now on.
    void listen();
    QString serverName() const { return m_name; }

    static constexpr int DefaultAnswerTimeoutMs = 5000;
    static constexpr int DefaultStartTimeoutMs = 30000;

signals:
    // A later start asks for the window.
    void activationRequested();

private:
    enum class Lock { Taken, HeldByAnother, Failed };
    Lock takeLock();

    QString m_name;
    QString m_problem;
#ifdef Q_OS_UNIX
    int m_lockFd = -1;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
    QLocalServer *m_server = nullptr;
};
