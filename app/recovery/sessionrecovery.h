#pragma once

#include "pages/browserpage.h"
#include "pages/clock.h"
#include "pages/perpage.h"
#include "pages/useraction.h"
#include "recovery/recoveryrecord.h"
#include "recovery/recordwriter.h"
#include "recovery/writeschedule.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class BrowserPages;
class BrowserProfile;
class NavigationStatus;
class QWidget;

// Brings the open pages back after a crash, a kill or a power cut. While the window lives, a
// record of its pages is kept (recordfile) and written as the WriteSchedule says; a normal end
// removes it. A record found at the start means the last run did not end normally, and the user
// is offered its pages.
class SessionRecovery : public QObject
{
    Q_OBJECT

public:
    using Ask = std::function<bool(QWidget *parent, int pageCount, bool duringRestore)>;
    // How the window ended (see finish()).
    enum class End { Agreed, Unasked };
    // A restore opens at most this many pages: a record of more would take the machine down.
    static constexpr int MaxRestoredPages = 30;
    // A restore is over when its pages have loaded once, or after this long.
    static constexpr int RestoreWindowMs = 30000;

    // Records the pages of the window; nothing when the profile keeps nothing on disk. Why the
    // last run's pages cannot come back is a notice in the status.
    SessionRecovery(QWidget *window, BrowserPages *pages, const BrowserProfile *profile, Ask ask,
                    NavigationStatus *status);
    ~SessionRecovery() override;

    void setIntervals(WriteIntervals intervals);
    const WriteIntervals &intervals() const { return m_schedule.intervals(); }
    // Whether a look at the pages is due; once they have settled, nothing runs until a change.
    bool isLooking() const { return m_timer.isActive() || m_writeQueued; }
    // Returns once what was asked to be written so far is on disk (or failed).
    void waitForWrites() { m_writer.wait(); }

    // At start: offers back the pages of a record the last run left (or says why they cannot
    // come back), then keeps the record of this run.
    void start();
    // The window ends, and no record is written after. With every page's agreement the record
    // goes, but for the pages whose renderer had ended (their work is kept for the next start);
    // otherwise it is written once more and stays. While the question at start is open, the
    // last run's record stays as it is.
    void finish(End end = End::Agreed);
    // How many answers went back into the restored pages so far.
    int answersPut() const { return m_answersPut; }
    // The user did something in the window. Typing reaches a page as key and input-method
    // events, a choice as a click let go or a drop: the engine raises nothing when the page's
    // state follows, so each is a change; and a notice about the last run has been seen.
    void userActed(UserAction action);

signals:
    // The record was written.
    void written();

private:
    void offer();
    void restore(RecoveryRecord record);
    void restoreLoaded(BrowserPage *page);
    void restoreOver();
    void answersPutInto(BrowserPage *page, int count);
    void setAside(RecoveryRecord::Problem problem);
    void startRecording();
    void watch(BrowserPage *page);
    // Something changed in a page: write soon, at most once per interval.
    void changed();
    // The program's own script saw an answer change: written within a second.
    void answered();
    // A page came or went: write at once (once for the pages of one turn).
    void pagesChanged();
    void look();
    void write();
    void wrote(bool ok, const QString &error);
    RecoveryRecord currentRecord() const;
    qint64 now() const { return Clock::system()->now(); }

    enum class State { Waiting, Recording, Finished };

    QWidget *m_window;
    BrowserPages *m_pages;
    Ask m_ask;
    NavigationStatus *m_status;
    State m_state = State::Waiting;
    WriteSchedule m_schedule;
    ClockTimer m_timer;
    RecordWriter m_writer;
    // What was last asked to be written: the same bytes are not written again.
    QByteArray m_written;
    bool m_writeQueued = false;
    bool m_writeFailureSaid = false;
    // Restored pages that have not loaded yet; the restore is over without them.
    QList<QPointer<BrowserPage>> m_restoring;
    ClockTimer m_restoreTimer;
    // Answers put back, by page; the notice says their sum, and stays (its own owner).
    PerPage<int> m_putByPage;
    int m_answersPut = 0;
    QObject m_putNotice;
};
