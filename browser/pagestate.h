#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <climits>
#include <optional>

class QWebEnginePage;

// The history entries that may hold a form a frame of the page sent: the engine keeps its body in
// the entry's page state, with the frame's address, and would send it again on a restore. Noted
// from the page's own requests (Qt 6 asks on the GUI thread), as a range of history indices.
class FramePosts : public QWebEngineUrlRequestInterceptor
{
public:
    FramePosts(QWebEnginePage *page, QObject *parent);

    bool holds(int index) const { return m_from && index >= *m_from && index < m_to; }
    // A history of another run: nothing of this one is in it.
    void clear() { m_from.reset(); }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QWebEnginePage *m_page;
    std::optional<int> m_from;
    int m_to = INT_MAX;
};

// A page's state for another run (see TWebBrowser::saveState() and restoreState()).
namespace pagestate {

// Whether the entry the page shows is the answer to a form, its own or a frame's: loaded again, it
// would send the form again.
bool showsFormAnswer(QWebEnginePage *page, const FramePosts &framePosts);
// The page's history with what was typed, less the entries that sent a form.
QByteArray save(QWebEnginePage *page, const FramePosts &framePosts);
// Puts the history of state into the page. Returns the address to load afresh after it (empty
// for none), or nothing, with the page as it was, when the state cannot be read.
std::optional<QUrl> restore(QWebEnginePage *page, FramePosts *framePosts, const QByteArray &state);

} // namespace pagestate
