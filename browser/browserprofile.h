#pragma once

#include <QObject>
#include <QString>

class QWebEngineProfile;

namespace browser {
class Downloads;
}

// The one disk-backed profile every page shares, so cookies and sign-ins survive a restart. Made
// once by whoever runs the program (main(), each test) and handed to every browser; it must
// outlive the pages made on it.
class BrowserProfile : public QObject
{
    Q_OBJECT

public:
    explicit BrowserProfile(QObject *parent = nullptr);
    ~BrowserProfile() override;

    // Why the profile keeps nothing on disk this time (its folder cannot be used); empty when it
    // does.
    QString problem() const { return m_problem; }
    bool isOffTheRecord() const;
    QString storagePath() const;
    // Everything the pages of this profile download.
    browser::Downloads *downloads() const { return m_downloads; }

    QWebEngineProfile *engineProfile() const { return m_profile; }

private:
    QWebEngineProfile *m_profile;
    QString m_problem;
    browser::Downloads *m_downloads;
};
