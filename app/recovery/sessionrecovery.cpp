#include "recovery/sessionrecovery.h"

#include "browserprofile.h"
#include "pages/browserpages.h"
#include "prompts/errorreporter.h"
#include "recovery/recordfile.h"
#include "twebbrowser.h"
#include "window/navigationstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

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
{
    // A profile that keeps nothing this run: nor does the record.
    if (profile->isOffTheRecord())
        m_state = State::Finished;
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SessionRecovery::look);
}

SessionRecovery::~SessionRecovery()
{
    // Gone without finish(): the record stays, as after a crash.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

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
    const bool restoring = ask && ask(m_window, int(found.record->pages.size()));
    if (!self || m_state != State::Waiting)
        return;
    if (restoring)
        restore(*found.record);
    else
        recordfile::remove();
    startRecording();
}

void SessionRecovery::restore(const RecoveryRecord &record)
{
    QList<BrowserPage *> restored;
    for (const PageSnapshot &snapshot : record.pages) {
        // New windows open as the site's do, at the end of the row.
        BrowserPage *page = snapshot.mainPage ? m_pages->mainPage() : m_pages->openNewWindowPage();
        restored.append(page);
        if (page)
            page->restore(snapshot);
    }
    if (BrowserPage *active = restored.value(record.activeIndex))
        m_pages->setActivePage(active);
    if (TWebBrowser *browser = m_pages->activeBrowser())
        browser->setFocus();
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
    // Typing reaches the page as key and input-method events, a choice as a click: the engine
    // raises nothing when the page's state follows.
    QCoreApplication::instance()->installEventFilter(this);
    m_pages->watchPages(this, [this](BrowserPage *page) { watch(page); });
    connect(m_pages, &BrowserPages::pageOpened, this, &SessionRecovery::pagesChanged);
    connect(m_pages, &BrowserPages::pageClosed, this, &SessionRecovery::pagesChanged);
    connect(m_pages, &BrowserPages::activePageChanged, this, &SessionRecovery::changed);
    pagesChanged();
}

void SessionRecovery::watch(BrowserPage *page)
{
    connect(page->browser(), &TWebBrowser::BeforeNavigate2, this, &SessionRecovery::changed);
    connect(page->browser(), &TWebBrowser::DownloadComplete, this, &SessionRecovery::changed);
}

void SessionRecovery::finish()
{
    if (m_state == State::Finished)
        return;
    m_state = State::Finished;
    m_timer.stop();
    QCoreApplication::instance()->removeEventFilter(this);
    recordfile::remove();
}

bool SessionRecovery::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window) {
            // The user is at work: a notice about the last run has been seen.
            m_status->takeBackNotice(this);
            changed();
        }
        break;
    default:
        break;
    }
    return false;
}

void SessionRecovery::changed()
{
    if (m_state != State::Recording)
        return;
    if (const std::optional<int> delay = m_schedule.changed(now()))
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
    QString error;
    if (!recordfile::write(bytes, &error)) {
        // Said once: the pages work on, only they would not come back after a crash.
        if (!m_writeFailureSaid) {
            m_writeFailureSaid = true;
            ErrorReporter::instance()->report(
                    tr("无法保存页面恢复记录“%1”（%2）。程序意外退出时，打开的网页将无法恢复。")
                            .arg(QDir::toNativeSeparators(recordfile::path()), error));
        }
        return;
    }
    m_written = bytes;
    m_schedule.wrote(now());
    emit written();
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
