/*
 * Picks the one text the status panel shows: the newest notice, or the latest progress text when
 * there is no notice. The load signals of every watched page replace m_progress, features add and
 * take back notices by owner, and both end in refresh(), which calls m_show.
 */
#include "pages/navigationstatus.h"

#include "pages/browserpages.h"
#include "twebbrowser.h"

using namespace Qt::StringLiterals;

NavigationStatus::NavigationStatus(BrowserPages *pages, Show show, const QString &progress,
                                   QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_show(std::move(show))
    , m_progress(progress)
{
    pages->watchPages(this, [this](BrowserPage *page) { watch(page); });
}

void NavigationStatus::watch(BrowserPage *page)
{
    // DownloadBegin and DownloadComplete are the page's load, not a file's.
    const TWebBrowser *browser = page->browser();
    connect(browser, &TWebBrowser::BeforeNavigate2, this, &NavigationStatus::navigationBegins);
    connect(browser, &TWebBrowser::DownloadBegin, this, &NavigationStatus::downloadBegins);
    connect(browser, &TWebBrowser::DownloadComplete, this, &NavigationStatus::downloadCompletes);
}

void NavigationStatus::navigationBegins()
{
    showProgress(u"  正在搜索... "_s);
}

void NavigationStatus::downloadBegins()
{
    showProgress(u"  正在打开..."_s);
}

void NavigationStatus::downloadCompletes()
{
    // Done only when the main page is: a new window finishing says nothing of it.
    const TWebBrowser *webbrowser1 = m_pages->mainBrowser();
    // With no main browser there is nothing left to wait for, so that counts as done too.
    if (!webbrowser1 || !webbrowser1->Busy())
        showProgress(u"  完毕"_s);
}

void NavigationStatus::showProgress(const QString &text)
{
    // Stored even while a notice covers it, so the panel is up to date when the notice goes.
    m_progress = text;
    refresh();
}

void NavigationStatus::showNotice(const QObject *owner, const QString &text)
{
    // An owner has one notice at most, and a new one moves to the top: after A, B and A again, A
    // shows.
    m_notices.removeIf([owner](const Notice &notice) { return notice.owner == owner; });
    // An owner that goes takes its notice along.
    if (!m_owners.contains(owner)) {
        // Remembered even after the notice is taken back, so destroyed is connected once per
        // owner.
        m_owners.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] {
            // The owner is already being destroyed here, so its pointer is only compared, not
            // followed.
            m_owners.remove(owner);
            takeBackNotice(owner);
        });
    }
    m_notices.append({owner, text});
    refresh();
}

void NavigationStatus::takeBackNotice(const QObject *owner)
{
    const auto removed =
            m_notices.removeIf([owner](const Notice &notice) { return notice.owner == owner; });
    // An owner without a notice changes nothing, and m_show is not called.
    if (removed)
        refresh();
}

bool NavigationStatus::hasNotice(const QObject *owner) const
{
    return std::any_of(m_notices.begin(), m_notices.end(),
                       [owner](const Notice &notice) { return notice.owner == owner; });
}

void NavigationStatus::refresh()
{
    m_show(m_notices.isEmpty() ? m_progress : m_notices.last().text);
}
