#include "pagestate.h"

#include <QDataStream>
#include <QIODevice>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <algorithm>

using namespace Qt::StringLiterals;

FramePosts::FramePosts(QWebEnginePage *page, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_page(page)
{}

void FramePosts::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    const bool subFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
    const bool post = subFrame && info.requestMethod() == "POST";
    if (!post && !(m_from && (mainFrame || subFrame)))
        return;
    const int current = m_page->history()->currentItemIndex();
    const auto type = info.navigationType();
    // A new entry comes after the current one, and the entries after that go: a new document
    // of the main frame has no frames of the last one, a frame's load keeps the others.
    if (m_from && type != QWebEngineUrlRequestInfo::NavigationTypeBackForward
        && type != QWebEngineUrlRequestInfo::NavigationTypeReload
        && type != QWebEngineUrlRequestInfo::NavigationTypeRedirect) {
        if (*m_from > current)
            m_from.reset();
        else if (current < m_to)
            m_to = mainFrame ? current + 1 : INT_MAX;
    }
    // From the entry the frame was in: its first load may take that entry's place.
    if (post) {
        m_from = std::min(m_from.value_or(current), current);
        m_to = INT_MAX;
    }
}

namespace {

// The page history as Qt WebEngine writes it to a QDataStream (stream versions 3 and 4, Qt 6.4
// writes 4), read here to leave out the entries that sent a form.
namespace history {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

struct Entry
{
    QUrl url;
    QString title;
    QByteArray pageState;
    qint32 transition = 0;
    bool hasPostData = false;
    QUrl referrer;
    qint32 referrerPolicy = 0;
    QUrl originalUrl;
    bool overridingUserAgent = false;
    qint64 timestamp = 0;
    int httpStatus = 0;
    QUrl icon;
};

struct Stream
{
    int version = 0;
    int current = -1;
    QList<Entry> entries;
};

// Null when the bytes are not a whole history of a version known here.
std::optional<Stream> parse(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    Stream stream;
    int count = 0;
    in >> stream.version >> count >> stream.current;
    if (in.status() != QDataStream::Ok || stream.version < 3 || stream.version > 4 || count < 0
        || count > 100000 || stream.current < -1 || stream.current >= count)
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        Entry e;
        in >> e.url >> e.title >> e.pageState >> e.transition >> e.hasPostData >> e.referrer
                >> e.referrerPolicy >> e.originalUrl >> e.overridingUserAgent >> e.timestamp
                >> e.httpStatus;
        if (stream.version >= 4)
            in >> e.icon;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        stream.entries.append(e);
    }
    if (!in.atEnd())
        return std::nullopt;
    return stream;
}

QByteArray write(const Stream &stream)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << stream.version << int(stream.entries.size()) << stream.current;
    for (const Entry &e : stream.entries) {
        out << e.url << e.title << e.pageState << e.transition << e.hasPostData << e.referrer
            << e.referrerPolicy << e.originalUrl << e.overridingUserAgent << e.timestamp
            << e.httpStatus;
        if (stream.version >= 4)
            out << e.icon;
    }
    return bytes;
}

} // namespace history

// What save() hands out: the history to restore, and the address to load afresh after it.
struct SavedPage
{
    static constexpr qint32 Version = 1;
    QByteArray history;
    QUrl address;
    bool loadAddress = false;
};

QByteArray toBytes(const SavedPage &page)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(history::StreamVersion);
    out << SavedPage::Version << page.history << page.address << page.loadAddress;
    return bytes;
}

std::optional<SavedPage> fromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(history::StreamVersion);
    qint32 version = 0;
    SavedPage page;
    in >> version >> page.history >> page.address >> page.loadAddress;
    if (in.status() != QDataStream::Ok || version != SavedPage::Version || !in.atEnd())
        return std::nullopt;
    return page;
}

bool isBlank(const QUrl &url)
{
    return url.isEmpty() || url == QUrl(u"about:blank"_s);
}

std::optional<history::Stream> historyOf(QWebEnginePage *page)
{
    QByteArray engineHistory;
    {
        QDataStream out(&engineHistory, QIODevice::WriteOnly);
        out.setVersion(history::StreamVersion);
        out << *page->history();
    }
    return history::parse(engineHistory);
}

} // namespace

namespace pagestate {

bool showsFormAnswer(QWebEnginePage *page, const FramePosts &framePosts)
{
    const std::optional<history::Stream> stream = historyOf(page);
    if (!stream || stream->current < 0)
        return false;
    return stream->entries.at(stream->current).hasPostData || framePosts.holds(stream->current);
}

QByteArray save(QWebEnginePage *page, const FramePosts &framePosts)
{
    SavedPage saved;
    const std::optional<history::Stream> stream = historyOf(page);
    if (!stream) {
        // A history this build cannot look into: the address only, loaded afresh.
        saved.address = page->url();
        saved.loadAddress = !isBlank(saved.address);
        return toBytes(saved);
    }
    if (stream->current < 0) {
        // Nothing committed yet: what the page is loading, if anything.
        saved.address = page->url();
        saved.loadAddress = !isBlank(saved.address);
        return toBytes(saved);
    }
    // The engine shows an entry without its page state as about:blank: where a frame sent a
    // form, the entry is left out as well, and the current one loaded afresh at its address, its
    // frames with it (what was typed in the page comes back through the control's answers()).
    const auto sentForm = [&](qsizetype i) {
        return stream->entries.at(i).hasPostData || framePosts.holds(int(i));
    };
    const history::Entry &current = stream->entries.at(stream->current);
    saved.address = current.url;
    // An answer to a form comes back at its address, asked for without the form.
    saved.loadAddress = sentForm(stream->current);
    history::Stream kept{stream->version, -1, {}};
    for (qsizetype i = 0; i < stream->entries.size(); ++i) {
        if (sentForm(i))
            continue;
        kept.entries.append(stream->entries.at(i));
        if (i <= stream->current)
            kept.current = int(kept.entries.size() - 1);
    }
    if (kept.current >= 0)
        saved.history = history::write(kept);
    return toBytes(saved);
}

std::optional<QUrl> restore(QWebEnginePage *page, FramePosts *framePosts, const QByteArray &state)
{
    const std::optional<SavedPage> saved = fromBytes(state);
    if (!saved)
        return std::nullopt;
    bool loadAddress = saved->loadAddress;
    if (!saved->history.isEmpty()) {
        if (history::parse(saved->history)) {
            QDataStream in(saved->history);
            in.setVersion(history::StreamVersion);
            in >> *page->history();
            framePosts->clear();
        } else {
            // Written by an engine this one cannot read: the page at least, without its input.
            loadAddress = true;
        }
    }
    return loadAddress && !isBlank(saved->address) ? saved->address : QUrl();
}

} // namespace pagestate
