#pragma once

#include <QObject>
#include <QString>

#include <functional>

class BrowserDownload;
class DownloadsWindow;
class QWidget;

namespace browser {
class Downloads;
}

// Takes in what the engine downloads instead of showing: asks where to save it, starts it, and
// shows its progress and end in the downloads window.
class DownloadController : public QObject
{
    Q_OBJECT

public:
    // Gets the suggested path; returns the chosen one, or an empty string to cancel. It must ask
    // before an existing file is replaced (QFileDialog does).
    using SaveDialog = std::function<QString(QWidget *parent, const QString &suggestedPath)>;

    // Takes in the downloads of a profile for the window parent.
    DownloadController(browser::Downloads *downloads, SaveDialog saveDialog, QWidget *parent);

    DownloadsWindow *window() const { return m_window; }

    // The suggested name in the user's Downloads folder.
    static QString suggestedPath(const QString &suggestedFileName);

private:
    void handleRequest(BrowserDownload *download);
    void start(BrowserDownload *download);

    browser::Downloads *m_downloads;
    QWidget *m_parentWidget;
    SaveDialog m_saveDialog;
    DownloadsWindow *m_window;
};
