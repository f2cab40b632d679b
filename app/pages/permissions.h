#pragma once

#include "prompts/prompts.h"
#include "twebbrowser.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <list>
#include <optional>

class BrowserPage;
class BrowserPages;

// Answers what the pages ask to be allowed (notifications, location, microphone ...): every
// request gets an answer. The start site's own requests are asked of the user once per feature,
// and the answer is kept in the settings (group "Permissions" of the program's settings file);
// any other site's are refused without asking.
class Permissions : public QObject
{
    Q_OBJECT

public:
    // startAddress: its scheme, host and port make the one origin that may ask; ask puts the
    // question to the user.
    Permissions(BrowserPages *pages, const QString &startAddress,
                std::function<bool(QWidget *, const QString &)> ask, QObject *parent = nullptr);

    // The question for a site and feature, in Chinese.
    static QString question(const QUrl &origin, TWebBrowser::Feature feature);
    static QString featureName(TWebBrowser::Feature feature);
    // Whether the origin is the start site's (same scheme, host and port).
    bool isStartSite(const QUrl &origin) const;

    // The kept answer, if any.
    static std::optional<bool> remembered(const QUrl &origin, TWebBrowser::Feature feature);
    // Keeps an answer (reports when the settings cannot be written).
    static void remember(const QUrl &origin, TWebBrowser::Feature feature, bool granted);
    // Forgets every kept answer.
    static void forgetAll();

signals:
    // A request was answered; asked says whether the user was.
    void answered(const QUrl &origin, TWebBrowser::Feature feature, bool granted, bool asked);

private:
    // A question to the user about an origin and feature, from the first request until it is
    // answered: every page that asks the same meanwhile waits for the same answer. A question
    // that closes without the user's answer (its page went or lost its renderer, every page
    // stopped asking) keeps nothing; pages still waiting are asked again.
    struct OpenQuestion
    {
        QUrl origin;
        TWebBrowser::Feature feature;
        QList<QPointer<BrowserPage>> waiting;
        // Every page stopped asking while the question showed.
        bool dismissed = false;
        // The question's dialog is its child, so a cancel closes this question only.
        QPointer<QWidget> anchor;
    };
    void connectPage(BrowserPage *page);
    void ask(std::list<OpenQuestion>::iterator open);
    void requested(BrowserPage *page, const QUrl &origin, TWebBrowser::Feature feature);
    void canceled(BrowserPage *page, const QUrl &origin, TWebBrowser::Feature feature);
    void answer(TWebBrowser *browser, const QUrl &origin, TWebBrowser::Feature feature,
                bool granted, bool asked);

    std::list<OpenQuestion> m_open;
    QUrl m_start;
    std::function<bool(QWidget *, const QString &)> m_ask;
};
