#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class BrowserPages;
class BrowserProfile;
class QWidget;

// What is kept of the open pages so that they can come back after the program ended abnormally.
struct RecoveryRecord
{
    struct Page
    {
        // The main page, or a page a new window became.
        bool mainPage = false;
        QUrl address;
        // TWebBrowser::saveState(): the page's history with what was typed into it.
        QByteArray state;
    };
    // In tab order.
    QList<Page> pages;
    int activeIndex = 0;

    static constexpr quint32 Magic = 0x43524543; // "CREC"
    static constexpr quint32 Version = 1;

    enum class Problem { None, Damaged, Newer };
    QByteArray toBytes() const;
    // Null, with the reason in *problem, when the bytes are no record this version can use.
    static std::optional<RecoveryRecord> fromBytes(const QByteArray &bytes,
                                                   Problem *problem = nullptr);
};

// Brings the open pages back after a crash, a kill or a power cut. While the window lives, a
// record of its pages is kept in the program's data folder; a normal end removes it. A record
// found at the start means the last run did not end normally, and the user is offered its pages.
class SessionRecovery : public QObject
{
    Q_OBJECT

public:
    // The record is written at most this often while something changes.
    static constexpr int WriteIntervalMs = 2000;
    // The engine hears of what was typed about a second later: the first look after a quiet
    // spell waits that long, not the whole interval.
    static constexpr int EngineLagMs = 1200;
    // How long after the last change the pages are still looked at: a page in the background
    // tells the engine up to 5 s later.
    static constexpr int SettleMs = 6000;

    using Ask = std::function<bool(QWidget *parent, int pageCount)>;

    // Records the pages of the window; nothing when the profile keeps nothing on disk.
    SessionRecovery(QWidget *window, BrowserPages *pages, const BrowserProfile *profile, Ask ask);
    ~SessionRecovery() override;

    static QString recordPath();
    // Where a record that cannot be used is set aside.
    static QString setAsidePath();

    // At start: offers back the pages of a record the last run left (or says why they cannot
    // come back), then keeps the record of this run.
    void start();
    // The window closed normally: the record goes, and no other is written.
    void finish();

signals:
    // The record was written.
    void written();
    // Why the last run's pages cannot come back, for the status bar.
    void problem(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void offer();
    void restore(const RecoveryRecord &record);
    void setAside(RecoveryRecord::Problem problem);
    void say(const QString &message);
    void startRecording();
    // Something changed in a page: write soon, at most once per interval.
    void changed();
    // A page came or went: write at once.
    void pagesChanged();
    void look();
    void write();
    RecoveryRecord currentRecord() const;

    enum class State { Waiting, Recording, Finished };

    QWidget *m_window;
    BrowserPages *m_pages;
    Ask m_ask;
    State m_state = State::Waiting;
    QTimer m_timer;
    QElapsedTimer m_lastChange;
    QElapsedTimer m_sinceWrite;
    QByteArray m_written;
    bool m_writeQueued = false;
    bool m_changeSinceLook = false;
    bool m_writeFailureSaid = false;
};
