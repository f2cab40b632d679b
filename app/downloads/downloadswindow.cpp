/*
 * Lists downloads as rows in a window of their own, each row following one BrowserDownload through
 * its signals. showProgress updates a row until showEnd sets m_finished, after which progress is
 * ignored. A row that ends while listed enables the clear button, and clearFinished releases the
 * finished downloads and deletes their rows. A download may be gone before its row, so the row
 * tests m_download before use and keeps the path itself.
 */
#include "downloads/downloadswindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Sizes above 2 GiB do not fit a progress bar's int: it counts in thousandths.
constexpr int ProgressSteps = 1000;

} // namespace

// One decimal below 10, none from there on: 1536 bytes give "1.5 KB", 10485760 give "10 MB". GB is
// the largest unit, however big the size.
QString DownloadItemWidget::sizeText(qint64 bytes)
{
    // KB, MB and GB of 1024, as Chinese users read them (not KiB, MiB).
    static const char *const Units[] = {"KB", "MB", "GB"};
    if (bytes < 1024)
        return u"%1 字节"_s.arg(bytes);
    double value = double(bytes);
    // The first division brings this to 0, KB. Sizes under 1024 have already returned, so the loop
    // runs at least once and the index is never -1.
    int unit = -1;
    while (unit < 2 && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    // The C locale keeps the decimal point the same whatever the system's settings are.
    return QLocale(QLocale::C).toString(value, 'f', value < 10 ? 1 : 0) + u' '
            + QLatin1StringView(Units[unit]);
}

DownloadItemWidget::DownloadItemWidget(BrowserDownload *download, QWidget *parent)
    : QFrame(parent)
    , m_download(download)
    , m_path(download->path())
    , m_name(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(u"取消"_s, this))
    , m_status(new QLabel(this))
    , m_openFolder(new QPushButton(u"打开所在文件夹"_s, this))
{
    setObjectName(u"download"_s);
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);

    // The name and the path are the site's: shown as they are, never as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_status->setTextFormat(Qt::PlainText);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_name->setText(QFileInfo(m_path).fileName());
    // toDisplayString leaves out a password contained in the address.
    m_name->setToolTip(download->url().toDisplayString());
    m_progress->setTextVisible(false);
    m_status->setWordWrap(true);
    // The path can be copied from here.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_openFolder->hide();

    auto *layout = new QGridLayout(this);
    layout->addWidget(m_name, 0, 0, 1, 2);
    layout->addWidget(m_progress, 1, 0);
    layout->addWidget(m_cancel, 1, 1);
    layout->addWidget(m_status, 2, 0);
    layout->addWidget(m_openFolder, 2, 1);
    layout->setColumnStretch(0, 1);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_download)
            m_download->cancel();
    });
    connect(m_openFolder, &QPushButton::clicked, this, [this] {
        // Opens the folder, not the file: for /home/u/a.pdf it is /home/u.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()));
    });
    connect(download, &BrowserDownload::progressChanged, this, &DownloadItemWidget::showProgress);
    connect(download, &BrowserDownload::finished, this, &DownloadItemWidget::showEnd);

    // A download that ended before the row connected sends no further signal, so its end is read
    // from its state.
    if (download->isFinished())
        showEnd(download->state(), download->errorText());
    else
        showProgress();
}

QString DownloadItemWidget::fileName() const
{
    return m_name->text();
}

QString DownloadItemWidget::statusText() const
{
    return m_status->text();
}

QAbstractButton *DownloadItemWidget::cancelButton() const
{
    return m_cancel;
}

QAbstractButton *DownloadItemWidget::openFolderButton() const
{
    return m_openFolder;
}

void DownloadItemWidget::showProgress()
{
    // A late progress signal must not overwrite the final text.
    if (!m_download || m_finished)
        return;
    const qint64 received = m_download->receivedBytes();
    const qint64 total = m_download->totalBytes();
    if (total > 0) {
        // Set on every update, because an earlier one with unknown size may have left the range at
        // 0 to 0.
        m_progress->setRange(0, ProgressSteps);
        // Multiplies in 64 bits before dividing: 3 GiB of 4 GiB gives 750, while dividing first
        // would give 0. qMin keeps the bar at 1000 when more arrives than was announced.
        m_progress->setValue(int(qMin(received, total) * ProgressSteps / total));
        m_status->setText(u"正在下载：%1 / %2"_s.arg(sizeText(received), sizeText(total)));
    } else {
        // Size unknown: the bar only shows that something happens.
        m_progress->setRange(0, 0);
        m_status->setText(u"正在下载：%1"_s.arg(sizeText(received)));
    }
}

void DownloadItemWidget::showEnd(BrowserDownload::State state, const QString &errorText)
{
    // Set first, so that the row already counts as finished for whoever hears finished() below.
    m_finished = true;
    m_progress->hide();
    m_cancel->hide();
    switch (state) {
    case BrowserDownload::Completed:
        m_status->setText(u"已完成，保存在 %1"_s.arg(QDir::toNativeSeparators(m_path)));
        m_openFolder->show();
        break;
    case BrowserDownload::Cancelled:
        m_status->setText(u"已取消"_s);
        break;
    // Every state but the two above is shown as a failure with its error text.
    default:
        m_status->setText(u"下载失败：%1"_s.arg(errorText));
        break;
    }
    emit finished();
}

// Qt::Window makes this a top-level window although it has a parent; the parent still deletes it.
DownloadsWindow::DownloadsWindow(browser::Downloads *downloads, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_downloads(downloads)
    , m_clear(new QPushButton(u"清除已完成"_s, this))
{
    setObjectName(u"downloadsWindow"_s);
    setWindowTitle(u"下载"_s);
    // present() also runs when a download ends, and must not take the keyboard from the window in
    // use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(480, 320);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    // The stretch stays last and pushes the rows to the top.
    m_list->addStretch();
    scroll->setWidget(content);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);

    m_clear->setEnabled(false);
    connect(m_clear, &QPushButton::clicked, this, &DownloadsWindow::clearFinished);
}

DownloadItemWidget *DownloadsWindow::addDownload(BrowserDownload *download)
{
    auto *item = new DownloadItemWidget(download);
    // Goes in just before the stretch: with two rows the count is 3 and the new row gets index 2.
    // The layout also gives the row its parent.
    m_list->insertWidget(m_list->count() - 1, item);
    connect(item, &DownloadItemWidget::finished, this, [this] { m_clear->setEnabled(true); });
    return item;
}

QList<DownloadItemWidget *> DownloadsWindow::items() const
{
    QList<DownloadItemWidget *> result;
    for (int i = 0; i < m_list->count(); ++i) {
        // The stretch has no widget, so the cast gives null and it is left out.
        if (auto *item = qobject_cast<DownloadItemWidget *>(m_list->itemAt(i)->widget()))
            result.append(item);
    }
    return result;
}

void DownloadsWindow::present()
{
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    show();
    raise();
}

void DownloadsWindow::clearFinished()
{
    // items() returns a separate list, so deleting rows does not disturb the loop.
    for (DownloadItemWidget *item : items()) {
        if (!item->isFinished())
            continue;
        // Null when the download has already gone; then only the row is left to delete.
        if (BrowserDownload *download = item->download())
            m_downloads->release(download);
        delete item;
    }
    // The rows left are still running, so there is nothing to clear until one of them ends.
    m_clear->setEnabled(false);
}
