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
    // The page's renderer ended abnormally, as the engine or a RendererWatch tells: raises the
    // control's RendererTerminated, once for each renderer however many tell of its end.
    void rendererEnded();
    // The load failed for the network (refused, reset, name not resolved, no network, time-out),
    // and it sent no form: loading it again may bring the page back.
    bool failedForNetwork(const QWebEngineLoadingInfo &info) const;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &, const QString &message) override;
    bool javaScriptConfirm(const QUrl &, const QString &message) override;
    bool javaScriptPrompt(const QUrl &, const QString &message, const QString &defaultText,
                          QString *result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &,
                            const QStringList &acceptedMimeTypes) override;

private:
    void noteNavigation(NavigationType type);

    TWebBrowser *m_browser;
    // The main frame's load submits a form, or reloads one that did: not to be repeated unasked.
    bool m_formLoad = false;
    bool m_newWindowByUser = false;
    // The end of the page's current renderer was told; a new document brings a new one.
    bool m_rendererEndTold = false;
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
