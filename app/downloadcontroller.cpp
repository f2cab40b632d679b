#include "downloadcontroller.h"

#include "browserdownload.h"
#include "downloadswindow.h"
#include "errorreporter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

DownloadController::DownloadController(QWidget *parent)
    : QObject(parent)
    , m_parentWidget(parent)
    , m_window(new DownloadsWindow(parent))
{
    m_saveDialog = [this](const QString &suggested) {
        QDir().mkpath(QFileInfo(suggested).absolutePath());
        return QFileDialog::getSaveFileName(m_parentWidget, u"保存文件"_s, suggested);
    };
    connect(browser::Downloads::instance(), &browser::Downloads::requested, this,
            &DownloadController::handleRequest);
}

void DownloadController::setSaveDialog(SaveDialog dialog)
{
    m_saveDialog = std::move(dialog);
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
    // The engine keeps the request only until this returns, so the dialog is asked right here.
    const QString chosen = m_saveDialog(suggestedPath(download->suggestedFileName()));
    if (chosen.isEmpty())
        return;
    if (browser::Downloads::instance()->isSavingTo(chosen)) {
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
