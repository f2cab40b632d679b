#pragma once

#include <QObject>
#include <QString>

#include <functional>

class BrowserDownload;
class DownloadsWindow;
class QWidget;

// Takes in what the engine downloads instead of showing: asks where to save it, starts it, and
// shows its progress and end in the downloads window.
class DownloadController : public QObject
{
    Q_OBJECT

public:
    // Gets the suggested path; returns the chosen one, or an empty string to cancel. It must ask
    // before an existing file is replaced (QFileDialog does).
    using SaveDialog = std::function<QString(const QString &suggestedPath)>;

    explicit DownloadController(QWidget *parent);

    void setSaveDialog(SaveDialog dialog);
    DownloadsWindow *window() const { return m_window; }

    // The suggested name in the user's Downloads folder.
    static QString suggestedPath(const QString &suggestedFileName);

private:
    void handleRequest(BrowserDownload *download);
    void start(BrowserDownload *download);

    QWidget *m_parentWidget;
    SaveDialog m_saveDialog;
    DownloadsWindow *m_window;
};
