#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One program per profile. The first start holds a lock beside the profile's local socket and
// listens on it; a later start finds the lock held, asks the running program to come to the
// front and ends. A lock left by a program that crashed is taken over (its process is gone).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        First,  // this is the program on the profile
        Raised, // a running program was brought to the front
        Hung,   // a program runs on the profile but did not answer
    };

    // profileFolder names the profile; the lock and the socket live in the user's runtime folder.
    explicit SingleInstance(const QString &profileFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // A running program that is still starting (it listens once its window is up) is waited
    // for up to startTimeoutMs; once reached, it must answer within answerTimeoutMs.
    Role claim(int answerTimeoutMs = DefaultAnswerTimeoutMs,
               int startTimeoutMs = DefaultStartTimeoutMs);
    // The first program takes requests from later starts from now on.
    void listen();
    QString serverName() const { return m_name; }

    static constexpr int DefaultAnswerTimeoutMs = 5000;
    static constexpr int DefaultStartTimeoutMs = 30000;

signals:
    // A later start asks for the window.
    void activationRequested();

private:
    QString m_name;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
