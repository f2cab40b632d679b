#include "recovery/sessionrecovery.h"

#include "browserprofile.h"
#include "pages/browserpages.h"
#include "prompts/errorreporter.h"
#include "recovery/recordfile.h"
#include "twebbrowser.h"
#include "pages/navigationstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SessionRecovery", text);
}

} // namespace

SessionRecovery::SessionRecovery(QWidget *window, BrowserPages *pages,
                                 const BrowserProfile *profile, Ask ask, NavigationStatus *status)
    : QObject(window)
    , m_window(window)
    , m_pages(pages)
    , m_ask(std::move(ask))
    , m_status(status)
    , m_putByPage(pages)
{
    // A profile that keeps nothing this run: nor does the record.
    if (profile->isOffTheRecord())
        m_state = State::Finished;
    connect(&m_timer, &ClockTimer::timeout, this, &SessionRecovery::look);
    connect(&m_restoreTimer, &ClockTimer::timeout, this, &SessionRecovery::restoreOver);
    connect(&m_writer, &RecordWriter::wrote, this, &SessionRecovery::wrote);
}

// Gone without finish(): the record stays, as after a crash.
SessionRecovery::~SessionRecovery() = default;

void SessionRecovery::setIntervals(WriteIntervals intervals)
{
    m_schedule = WriteSchedule(intervals);
}

void SessionRecovery::start()
{
    if (m_state != State::Waiting)
        return;
    offer();
}

void SessionRecovery::offer()
{
    const recordfile::Found found = recordfile::read();
    if (!found.found) {
        startRecording();
        return;
    }
    if (!found.record) {
        setAside(found.problem);
        startRecording();
        return;
    }
    // The window, and this with it, may go while the user is asked: then nothing is decided and
    // the record stays for the next start.
    const QPointer self(this);
    const Ask ask = m_ask;
    const bool restoring =
            ask && ask(m_window, int(found.record->pages.size()), recordfile::wasRestoring());
    if (!self || m_state != State::Waiting)
        return;
    if (restoring)
        restore(*found.record);
    else
        recordfile::remove();
    startRecording();
}

void SessionRecovery::restore(RecoveryRecord record)
{
    // Should a page take the program down, the next start knows, and does not simply do it again.
    recordfile::markRestoring(true);
    QStringList left;
    if (record.pages.size() > MaxRestoredPages) {
        // The main page always comes back; new windows in tab order.
        const bool hasMain = std::any_of(record.pages.cbegin(), record.pages.cend(),
                                         [](const PageSnapshot &page) { return page.mainPage; });
        int windows = MaxRestoredPages - (hasMain ? 1 : 0);
        QList<PageSnapshot> kept;
        for (const PageSnapshot &snapshot : std::as_const(record.pages)) {
            if (snapshot.mainPage || windows-- > 0)
                kept.append(snapshot);
            else
                left.append(snapshot.address.toDisplayString());
        }
        if (record.activeIndex >= kept.size())
            record.activeIndex = 0;
        record.pages = kept;
    }
    QList<BrowserPage *> restored;
    for (const PageSnapshot &snapshot : std::as_const(record.pages)) {
        // New windows open as the site's do, at the end of the row.
        BrowserPage *page = snapshot.mainPage ? m_pages->mainPage() : m_pages->openNewWindowPage();
        restored.append(page);
        if (!page)
            continue;
        m_restoring.append(page);
        connect(page->browser(), &TWebBrowser::DownloadComplete, this,
                [this, page] { restoreLoaded(page); });
        connect(page->browser(), &TWebBrowser::RendererTerminated, this,
                [this, page] { restoreLoaded(page); });
        connect(page->browser(), &TWebBrowser::AnswersPut, this,
                [this, page](int count) { answersPutInto(page, count); });
        page->restore(snapshot);
    }
    if (BrowserPage *active = restored.value(record.activeIndex))
        m_pages->setActivePage(active);
    if (TWebBrowser *browser = m_pages->activeBrowser())
        browser->setFocus();
    m_restoreTimer.start(RestoreWindowMs);
    if (!left.isEmpty()) {
        ErrorReporter::instance()->report(
                tr("一次最多恢复 %1 个网页。以下 %2 个网页没有重新打开：\n%3")
                        .arg(MaxRestoredPages)
                        .arg(left.size())
                        .arg(left.join(u'\n')));
    }
}

void SessionRecovery::restoreLoaded(BrowserPage *page)
{
    if (!m_restoreTimer.isActive())
        return;
    m_restoring.removeAll(page);
    m_restoring.removeAll(nullptr);
    if (m_restoring.isEmpty())
        restoreOver();
}

void SessionRecovery::restoreOver()
{
    m_restoreTimer.stop();
    m_restoring.clear();
    recordfile::markRestoring(false);
}

void SessionRecovery::answersPutInto(BrowserPage *page, int count)
{
    m_putByPage[page] = count;
    m_answersPut = 0;
    for (const auto &[putInto, n] : m_putByPage.all())
        m_answersPut += n;
    // Lasting, so the student can look the answers over; typing in the pages does not take it
    // back, going to another page does.
    m_status->showNotice(&m_putNotice, tr("已恢复 %1 个答案").arg(m_answersPut));
}

void SessionRecovery::setAside(RecoveryRecord::Problem problem)
{
    const bool kept = recordfile::setAside();
    const QString why = problem == RecoveryRecord::Problem::Newer ? tr("恢复记录来自更新版本的程序")
                                                                  : tr("恢复记录已损坏或无法读取");
    // Shown until the user does something in the window.
    m_status->showNotice(
            this,
            kept ? tr("上次打开的网页无法恢复：%1，已另存为“%2”。")
                            .arg(why, QDir::toNativeSeparators(recordfile::setAsidePath()))
                 : tr("上次打开的网页无法恢复：%1。").arg(why));
}

void SessionRecovery::startRecording()
{
    m_state = State::Recording;
    m_pages->watchPages(this, [this](BrowserPage *page) { watch(page); });
    connect(m_pages, &BrowserPages::pageOpened, this, &SessionRecovery::pagesChanged);
    connect(m_pages, &BrowserPages::pageClosed, this, &SessionRecovery::pagesChanged);
    connect(m_pages, &BrowserPages::activePageChanged, this, &SessionRecovery::changed);
    pagesChanged();
}

void SessionRecovery::watch(BrowserPage *page)
{
    connect(page->browser(), &TWebBrowser::BeforeNavigate2, this, [this] {
        // The student goes on elsewhere: the navigation texts have the panel again.
        m_status->takeBackNotice(&m_putNotice);
        changed();
    });
    connect(page->browser(), &TWebBrowser::DownloadComplete, this, &SessionRecovery::changed);
    connect(page->browser(), &TWebBrowser::AnswersChanged, this, &SessionRecovery::answered);
}

void SessionRecovery::finish(End end)
{
    if (m_state == State::Finished)
        return;
    // Asked at start and not answered: the last run's record is left for the next start.
    const bool recording = m_state == State::Recording;
    if (recording && end == End::Unasked)
        write();
    // What was asked for is on disk before the window goes, and no late write lands after.
    m_writer.wait();
    m_state = State::Finished;
    m_timer.stop();
    m_restoreTimer.stop();
    if (!recording || end == End::Unasked)
        return;
    // Pages whose renderer had ended agreed without being asked: what was typed in them stays.
    RecoveryRecord ended;
    for (BrowserPage *page : m_pages->pages()) {
        if (page->browser()->hasCrashed())
            ended.pages.append(page->save());
    }
    if (ended.pages.isEmpty()) {
        recordfile::remove();
        return;
    }
    QString error;
    recordfile::markRestoring(false);
    recordfile::write(ended.toBytes(), &error);
}

void SessionRecovery::userActed(UserAction action)
{
    if (m_state != State::Recording || action == UserAction::Click)
        return;
    m_status->takeBackNotice(this);
    changed();
}

void SessionRecovery::changed()
{
    if (m_state != State::Recording)
        return;
    if (const std::optional<int> delay = m_schedule.changed(now()))
        m_timer.start(*delay);
}

void SessionRecovery::answered()
{
    if (m_state != State::Recording)
        return;
    if (const std::optional<int> delay = m_schedule.answered(now()))
        m_timer.start(*delay);
}

void SessionRecovery::pagesChanged()
{
    if (m_state != State::Recording || m_writeQueued)
        return;
    // Several pages may open or close in one turn (a script's windows): one write for them.
    m_writeQueued = true;
    QMetaObject::invokeMethod(
            this,
            [this] {
                m_writeQueued = false;
                if (m_state != State::Recording)
                    return;
                write();
                changed();
            },
            Qt::QueuedConnection);
}

void SessionRecovery::look()
{
    write();
    if (m_state != State::Recording)
        return;
    if (const std::optional<int> delay = m_schedule.looked(now()))
        m_timer.start(*delay);
}

void SessionRecovery::write()
{
    if (m_state != State::Recording)
        return;
    const RecoveryRecord record = currentRecord();
    if (record.pages.isEmpty())
        return;
    const QByteArray bytes = record.toBytes();
    if (bytes == m_written)
        return;
    m_written = bytes;
    m_schedule.wrote(now());
    m_writer.write(bytes);
}

void SessionRecovery::wrote(bool ok, const QString &error)
{
    if (ok) {
        emit written();
        return;
    }
    // Not written: the next look writes it again.
    m_written.clear();
    // Said once: the pages work on, only they would not come back after a crash.
    if (!m_writeFailureSaid) {
        m_writeFailureSaid = true;
        ErrorReporter::instance()->report(
                tr("无法保存页面恢复记录“%1”（%2）。程序意外退出时，打开的网页将无法恢复。")
                        .arg(QDir::toNativeSeparators(recordfile::path()), error));
    }
}

RecoveryRecord SessionRecovery::currentRecord() const
{
    RecoveryRecord record;
    for (BrowserPage *page : m_pages->pages()) {
        if (page == m_pages->activePage())
            record.activeIndex = int(record.pages.size());
        record.pages.append(page->save());
    }
    return record;
}
