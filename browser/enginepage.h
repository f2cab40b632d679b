#pragma once

#include <QWebEnginePage>

#include <memory>

class QSocketNotifier;
class QWebEngineLoadingInfo;
class TWebBrowser;

// The engine's page of a TWebBrowser: it hands the page's questions (new windows, its script
// dialogs, files to upload, other programs) to the control's events.
class EnginePage : public QWebEnginePage
{
public:
    EnginePage(TWebBrowser *browser, QWebEngineProfile *profile, QObject *parent);

    // While NewWindow2 runs: whether a click or key of the user's asked for the window.
    bool newWindowByUser() const { return m_newWindowByUser; }
    // The engine tells that the page's renderer ended abnormally: raises the control's
    // RendererTerminated, unless a RendererWatch told of this end while the engine waited.
    void rendererEnded();
    // The load failed for the network (refused, reset, name not resolved, no network, time-out),
    // and it sent no form: loading it again may bring the page back.
    bool failedForNetwork(const QWebEngineLoadingInfo &info) const;
    // How many loads of the main frame the engine was let start so far.
    quint64 mainFrameNavigations() const { return m_mainFrameNavigations; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &, const QString &message) override;
    bool javaScriptConfirm(const QUrl &, const QString &message) override;
    bool javaScriptPrompt(const QUrl &, const QString &message, const QString &defaultText,
                          QString *result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &,
                            const QStringList &acceptedMimeTypes) override;

private:
    friend class RendererWatch;

    void noteNavigation(NavigationType type);
    // A RendererWatch saw its renderer end; engineEnds: the engine's count when it began.
    void watchSawEnd(qint64 pid, int engineEnds);
    // The one place that raises RendererTerminated.
    void tellRendererEnded();

    TWebBrowser *m_browser;
    // The main frame's load submits a form, or reloads one that did: not to be repeated unasked.
    bool m_formLoad = false;
    bool m_newWindowByUser = false;
    quint64 m_mainFrameNavigations = 0;
    // The engine's reports of a renderer's end so far.
    int m_engineEnds = 0;
    // The renderer whose end a watch told and the engine is still to report (0: none).
    qint64 m_endToldByWatch = 0;
};

// While the engine waits for the user (its own dialogs run inside one of its tasks), it hears
// nothing of its renderer: a renderer that ends meanwhile is noticed here, by the process itself.
class RendererWatch
{
public:
    explicit RendererWatch(EnginePage *page);
    ~RendererWatch();
    RendererWatch(const RendererWatch &) = delete;
    RendererWatch &operator=(const RendererWatch &) = delete;

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
