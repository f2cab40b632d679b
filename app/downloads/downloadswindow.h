#pragma once

#include "browserdownload.h"

#include <QFrame>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// One download in the downloads window: its name, progress, a cancel button and how it ended.
class DownloadItemWidget : public QFrame
{
    Q_OBJECT

public:
    explicit DownloadItemWidget(BrowserDownload *download, QWidget *parent = nullptr);

    BrowserDownload *download() const { return m_download; }
    bool isFinished() const { return m_finished; }
    QString fileName() const;
    QString statusText() const;
    QProgressBar *progressBar() const { return m_progress; }
    QAbstractButton *cancelButton() const;
    QAbstractButton *openFolderButton() const;
    // A size as the window shows it: 字节 below 1 KB, then KB, MB and GB (of 1024).
    static QString sizeText(qint64 bytes);

signals:
    void finished();

private:
    void showProgress();
    void showEnd(BrowserDownload::State state, const QString &errorText);

    QPointer<BrowserDownload> m_download;
    QString m_path;
    bool m_finished = false;
    QLabel *m_name;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QLabel *m_status;
    QPushButton *m_openFolder;
};

// The downloads of this run, in a small window of its own beside the main window: the pages keep
// their room, several downloads show at once, and it can be closed and comes back with the next.
class DownloadsWindow : public QWidget
{
    Q_OBJECT

public:
    // Shows downloads of these; finished ones it clears go back to them.
    explicit DownloadsWindow(browser::Downloads *downloads, QWidget *parent = nullptr);

    DownloadItemWidget *addDownload(BrowserDownload *download);
    // In the order they were added.
    QList<DownloadItemWidget *> items() const;
    // Shows the window in front without taking the keyboard from the page the user is in.
    void present();
    void clearFinished();

private:
    browser::Downloads *m_downloads;
    QVBoxLayout *m_list;
    QPushButton *m_clear;
};
