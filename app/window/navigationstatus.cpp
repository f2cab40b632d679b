/*
 * Chooses the text of one status bar panel from two sources, the latest progress and a list of
 * notices. Each change updates its source first and then calls refresh, which alone writes the
 * panel.
 */
#include "window/navigationstatus.h"

#include "window/tstatusbar.h"

NavigationStatus::NavigationStatus(TStatusBar *bar, int panel, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_panel(panel)
    , m_progress(bar->panelText(panel))
{}

void NavigationStatus::showProgress(const QString &text)
{
    m_progress = text;
    refresh();
}

void NavigationStatus::showNotice(const QObject *owner, const QString &text)
{
    // Removing the old entry keeps one notice per owner and makes a renewed one the newest: A, B,
    // then A again leaves B, A, and A shows.
    m_notices.removeIf([owner](const Notice &notice) { return notice.owner == owner; });
    // An owner that goes takes its notice along.
    if (!m_owners.contains(owner)) {
        // Remembered even after its notice is taken back, so an owner is connected only once.
        m_owners.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] {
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
    m_bar->setPanelText(m_panel, m_notices.isEmpty() ? m_progress : m_notices.last().text);
}
