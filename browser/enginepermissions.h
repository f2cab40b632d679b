#pragma once

#include "twebbrowser.h"

#include <QObject>
#include <QUrl>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

class QWebEnginePage;

// What a page asks to be allowed, between the engine and the control: the page's requests become
// PermissionRequested and PermissionRequestCanceled, and answer() takes the user's answer back.
// Qt 6.4 asks and is answered through the page; 6.8 through the request itself, kept here.
class EnginePermissions : public QObject
{
public:
    // Lives with the page.
    EnginePermissions(QWebEnginePage *page, TWebBrowser *browser);

    // Answers every request of the page for this origin and feature.
    void answer(const QUrl &origin, TWebBrowser::Feature feature, bool granted);

private:
    QWebEnginePage *m_page;
    TWebBrowser *m_browser;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Requests that wait for the user's answer.
    QList<QWebEnginePermission> m_pending;
#endif
};
