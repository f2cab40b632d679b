#include "downloads/downloadcontroller.h"

#include "browserdownload.h"
#include "downloads/downloadswindow.h"
#include "pages/browserpage.h"
#include "prompts/errorreporter.h"
#include "twebbrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

DownloadController::DownloadController(browser::Downloads *downloads, SaveDialog saveDialog,
                                       QWidget *parent)
    : QObject(parent)
    , m_downloads(downloads)
    , m_parentWidget(parent)
    , m_saveDialog(std::move(saveDialog))
    , m_window(new DownloadsWindow(downloads, parent))
{
    connect(m_downloads, &browser::Downloads::requested, this, &DownloadController::handleRequest);
}

QString DownloadController::suggestedPath(const QString &suggestedFileName)
{
    // Only a name: a folder in what the server suggests has no say in where the file goes.
    QString name = QFileInfo(suggestedFileName).fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        name = u"download"_s;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(name);
}

void DownloadController::handleRequest(BrowserDownload *download)
{
    // Another main window has taken it.
    if (download->state() != BrowserDownload::Requested)
        return;
    // This runs inside the engine's call: nothing may be thrown out of it.
    reportErrors([&] { start(download); });
    if (download->state() == BrowserDownload::Requested)
        download->cancel();
}

void DownloadController::start(BrowserDownload *download)
{
    // The engine keeps the request only until this returns, so the dialog is asked right here:
    // as the page's own dialogs are, with the page held and the dialog going with it.
    const PageHold hold(BrowserPage::of(download->browser()));
    QWidget *parent = hold.browser() ? static_cast<QWidget *>(hold.browser()) : m_parentWidget;
    const QString chosen = m_saveDialog(parent, suggestedPath(download->suggestedFileName()));
    // A page that went meanwhile saves nothing.
    if (chosen.isEmpty() || hold.loss() != BrowserPage::Loss::None)
        return;
    if (m_downloads->isSavingTo(chosen)) {
        ErrorReporter::instance()->report(
                u"“%1”正在下载中，不能再把另一个下载保存到这个文件。请另选一个文件名。"_s.arg(
                        QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath())));
        return;
    }
    if (!download->accept(chosen))
        return;
    m_window->addDownload(download);
    m_window->present();
    // The end shows where the file is, or why it failed, even when the window was closed.
    connect(download, &BrowserDownload::finished, m_window, &DownloadsWindow::present);
}
