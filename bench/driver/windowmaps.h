#pragma once

// When a program's first top-level window was mapped on the X server: the one moment of "the
// window is shown" that every program has, Qt or not, so the client, the baseline and the peers
// are measured alike. A thread of its own takes the root window's MapNotify events as they come,
// on the steady clock (the X event carries no time); the driver's own loop may be busy then.

#include <QList>
#include <QSize>

#include <cmath>

#include <memory>

namespace bench {

class WindowMaps
{
public:
    // Watches the display of $DISPLAY; without one (or without X) nothing is recorded.
    WindowMaps();
    ~WindowMaps();
    WindowMaps(const WindowMaps &) = delete;
    WindowMaps &operator=(const WindowMaps &) = delete;

    bool watching() const;

    struct Map
    {
        double atMs = NAN; // steady clock; NaN: none
        quint32 window = 0;
        QSize size; // now, for the run's trace: which window it was
    };
    // The first map at or after `since` of a top-level window whose _NET_WM_PID is one of these
    // processes (a program's tree). Forgets the maps before `since`.
    Map firstMap(const QList<qint64> &processes, double since);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace bench
