#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class BrowserPage;
class BrowserPages;

// Panel 0 of the status bar, its one writer: what the pages are doing ("  正在搜索... " and the
// like, from every page's loads), and over it the lasting notices of features (a page waiting for
// the network, pages that could not be restored), which navigation texts do not write over. The
// newest notice shows until its owner takes it back; then the latest navigation text shows again.
// The window decides where the text goes (show).
class NavigationStatus : public QObject
{
    Q_OBJECT

public:
    using Show = std::function<void(const QString &text)>;

    // progress: what the panel says until a page does something.
    NavigationStatus(BrowserPages *pages, Show show, const QString &progress,
                     QObject *parent = nullptr);

    // A page's load, as its browser tells it: a navigation begins, its download begins, the
    // download is complete ("  完毕" once the main page is not busy any more).
    void navigationBegins();
    void downloadBegins();
    void downloadCompletes();

    // The pages' progress; it shows unless a notice does.
    void showProgress(const QString &text);
    // A notice of this owner, shown until it is taken back (or its owner goes).
    void showNotice(const QObject *owner, const QString &text);
    void takeBackNotice(const QObject *owner);
    bool hasNotice(const QObject *owner) const;

private:
    void watch(BrowserPage *page);
    void refresh();

    struct Notice
    {
        const QObject *owner;
        QString text;
    };
    BrowserPages *m_pages;
    Show m_show;
    QString m_progress;
    // Oldest first; the last one shows.
    QList<Notice> m_notices;
    QSet<const QObject *> m_owners;
};
