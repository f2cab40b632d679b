#include "sessionrecovery.h"

#include "browserpages.h"
#include "browserprofile.h"
#include "errorreporter.h"
#include "tpagecontrol.h"
#include "twebbrowser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

QString tr(const char *text)
{
    return QCoreApplication::translate("SessionRecovery", text);
}

QByteArray checksum(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

QByteArray RecoveryRecord::toBytes() const
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        out << qint32(activeIndex) << qint32(pages.size());
        for (const Page &page : pages)
            out << page.mainPage << page.address << page.state;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << Version << payload << checksum(payload);
    return bytes;
}

std::optional<RecoveryRecord> RecoveryRecord::fromBytes(const QByteArray &bytes, Problem *problem)
{
    Problem ignored;
    Problem &why = problem ? *problem : ignored;
    why = Problem::Damaged;

    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != Magic || version == 0)
        return std::nullopt;
    if (version > Version) {
        why = Problem::Newer;
        return std::nullopt;
    }
    QByteArray payload;
    QByteArray sum;
    in >> payload >> sum;
    if (in.status() != QDataStream::Ok || !in.atEnd() || sum != checksum(payload))
        return std::nullopt;

    QDataStream pageStream(payload);
    pageStream.setVersion(StreamVersion);
    RecoveryRecord record;
    qint32 active = 0;
    qint32 count = 0;
    pageStream >> active >> count;
    if (pageStream.status() != QDataStream::Ok || count <= 0 || active < 0 || active >= count)
        return std::nullopt;
    int mainPages = 0;
    for (qint32 i = 0; i < count; ++i) {
        Page page;
        pageStream >> page.mainPage >> page.address >> page.state;
        if (pageStream.status() != QDataStream::Ok)
            return std::nullopt;
        mainPages += page.mainPage ? 1 : 0;
        record.pages.append(page);
    }
    if (!pageStream.atEnd() || mainPages > 1)
        return std::nullopt;
    record.activeIndex = active;
    why = Problem::None;
    return record;
}

SessionRecovery::SessionRecovery(QWidget *window, BrowserPages *pages,
                                 const BrowserProfile *profile, Ask ask)
    : QObject(window)
    , m_window(window)
    , m_pages(pages)
    , m_ask(std::move(ask))
{
    // A profile that keeps nothing this run: nor does the record.
    if (profile->isOffTheRecord())
        m_state = State::Finished;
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

QString SessionRecovery::recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(u"recovery/pages"_s);
}

QString SessionRecovery::setAsidePath()
{
    return recordPath() + u".unusable"_s;
}

void SessionRecovery::start()
{
    if (m_state != State::Waiting)
        return;
    offer();
}

void SessionRecovery::offer()
{
    const QString path = recordPath();
    const QFileInfo info(path);
    if (!info.exists()) {
        startRecording();
        return;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        setAside(RecoveryRecord::Problem::Damaged);
        startRecording();
        return;
    }
    RecoveryRecord::Problem problem;
    const std::optional<RecoveryRecord> record =
            RecoveryRecord::fromBytes(file.readAll(), &problem);
    file.close();
    if (!record) {
        setAside(problem);
        startRecording();
        return;
    }

    // The window, and this with it, may go while the user is asked: then nothing is decided and
    // the record stays for the next start.
    const QPointer self(this);
    const Ask ask = m_ask;
    const bool restoring = ask && ask(m_window, int(record->pages.size()));
    if (!self || m_state != State::Waiting)
        return;
    if (restoring)
        restore(*record);
    else
        QFile::remove(path);
    startRecording();
}

void SessionRecovery::restore(const RecoveryRecord &record)
{
    TPageControl *control = m_pages->pageControl();
    QList<TTabSheet *> restored;
    for (const RecoveryRecord::Page &page : record.pages) {
        TTabSheet *sheet = nullptr;
        if (page.mainPage) {
            sheet = m_pages->mainPage();
        } else {
            // Opened as the site's new windows are, at the end of the row.
            m_pages->openNewWindowPage();
            sheet = control->page(control->pageCount() - 1);
        }
        restored.append(sheet);
        TWebBrowser *browser = BrowserPages::browserOf(sheet);
        if (!browser || browser->restoreState(page.state) || !page.address.isValid())
            continue;
        // A state this build cannot read: the page at its address, at least.
        reportErrors([&] { browser->Navigate(page.address.toString()); });
    }
    if (TTabSheet *active = restored.value(record.activeIndex))
        control->setActivePage(active);
    if (TWebBrowser *browser = m_pages->activeBrowser())
        browser->setFocus();
}

void SessionRecovery::setAside(RecoveryRecord::Problem problem)
{
    const QString path = recordPath();
    const QString aside = setAsidePath();
    if (QFileInfo(aside).isDir())
        QDir(aside).removeRecursively();
    else
        QFile::remove(aside);
    const bool kept = QDir().rename(path, aside);
    if (!kept) {
        // Better gone than in the way of every start.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    const QString why = problem == RecoveryRecord::Problem::Newer ? tr("恢复记录来自更新版本的程序")
                                                                  : tr("恢复记录已损坏或无法读取");
    say(kept ? tr("上次打开的网页无法恢复：%1，已另存为“%2”。")
                        .arg(why, QDir::toNativeSeparators(aside))
             : tr("上次打开的网页无法恢复：%1。").arg(why));
}

void SessionRecovery::say(const QString &message)
{
    emit problem(message);
    // The start page's load, which has not ended yet this early, would write over it at once:
    // said again when it has.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_pages, &BrowserPages::downloadComplete, this,
                          [this, connection, message](TWebBrowser *browser) {
                              if (browser != m_pages->mainBrowser() || browser->Busy())
                                  return;
                              disconnect(*connection);
                              emit problem(message);
                          });
}

void SessionRecovery::startRecording()
{
    m_state = State::Recording;
    // Typing reaches the page as key and input-method events, a choice as a click: the engine
    // raises nothing when the page's state follows.
    QCoreApplication::instance()->installEventFilter(this);
    connect(m_pages->pageControl(), &TPageControl::pagesChanged, this,
            &SessionRecovery::pagesChanged);
    connect(m_pages, &BrowserPages::activeBrowserChanged, this, &SessionRecovery::changed);
    connect(m_pages, &BrowserPages::beforeNavigate, this, &SessionRecovery::changed);
    connect(m_pages, &BrowserPages::downloadComplete, this, &SessionRecovery::changed);
    pagesChanged();
}

void SessionRecovery::finish()
{
    if (m_state == State::Finished)
        return;
    m_state = State::Finished;
    m_timer.stop();
    QCoreApplication::instance()->removeEventFilter(this);
    QFile::remove(recordPath());
}

bool SessionRecovery::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            changed();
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
    m_lastChange.start();
    // The first change since the last look sets the next: once the engine knows of it, and not
    // within an interval of the last write. Later ones wait for that look.
    if (m_changeSinceLook)
        return;
    m_changeSinceLook = true;
    const qint64 sinceWrite = m_sinceWrite.isValid() ? m_sinceWrite.elapsed() : WriteIntervalMs;
    m_timer.start(int(qMax<qint64>(EngineLagMs, WriteIntervalMs - sinceWrite)));
}

void SessionRecovery::pagesChanged()
{
    if (m_state != State::Recording || m_writeQueued)
        return;
    // After the turn that made or took the page: by then it has its name and browser.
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
    m_changeSinceLook = false;
    write();
    // Until the pages have settled, look again; then nothing runs until the next change.
    if (m_state == State::Recording && m_lastChange.isValid() && m_lastChange.elapsed() < SettleMs)
        m_timer.start(WriteIntervalMs);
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
    const QString path = recordPath();
    const QString folder = QFileInfo(path).path();
    QSaveFile file(path);
    // Only the user may read what was typed: the folder and the file are the user's alone.
    const bool folderMade = QDir().mkpath(folder)
            && QFile::setPermissions(folder,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool saved = folderMade && file.open(QIODevice::WriteOnly)
            && file.write(bytes) == bytes.size()
            && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) && file.commit();
    if (!saved) {
        // Said once: the pages work on, only they would not come back after a crash.
        if (!m_writeFailureSaid) {
            m_writeFailureSaid = true;
            const QString reason = folderMade
                    ? file.errorString()
                    : tr("无法使用文件夹“%1”").arg(QDir::toNativeSeparators(folder));
            ErrorReporter::instance()->report(
                    tr("无法保存页面恢复记录“%1”（%2）。程序意外退出时，打开的网页将无法恢复。")
                            .arg(QDir::toNativeSeparators(path), reason));
        }
        return;
    }
    m_written = bytes;
    m_sinceWrite.start();
    emit written();
}

RecoveryRecord SessionRecovery::currentRecord() const
{
    RecoveryRecord record;
    const TPageControl *control = m_pages->pageControl();
    for (int i = 0; i < control->pageCount(); ++i) {
        TTabSheet *page = control->page(i);
        const TWebBrowser *browser = BrowserPages::browserOf(page);
        if (!browser)
            continue;
        if (page == control->activePage())
            record.activeIndex = int(record.pages.size());
        record.pages.append({m_pages->isMainPage(page), browser->url(), browser->saveState()});
    }
    return record;
}
