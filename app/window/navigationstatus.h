#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class TStatusBar;

// Panel 0 of the status bar, its one writer: what the pages are doing ("  正在搜索... " and the
// like), and over it the lasting notices of features (a page waiting for the network, pages that
// could not be restored), which navigation texts do not write over. The newest notice shows until
// its owner takes it back; then the latest navigation text shows again.
class NavigationStatus : public QObject
{
    Q_OBJECT

public:
    NavigationStatus(TStatusBar *bar, int panel, QObject *parent = nullptr);

    // The pages' progress; it shows unless a notice does.
    void showProgress(const QString &text);
    // A notice of this owner, shown until it is taken back (or its owner goes).
    void showNotice(const QObject *owner, const QString &text);
    void takeBackNotice(const QObject *owner);
    bool hasNotice(const QObject *owner) const;

private:
    void refresh();

    struct Notice
    {
        const QObject *owner;
        QString text;
    };
    TStatusBar *m_bar;
    int m_panel;
    QString m_progress;
    // Oldest first; the last one shows.
    QList<Notice> m_notices;
    QSet<const QObject *> m_owners;
};
