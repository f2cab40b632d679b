/*
 * Records when top-level windows appear on the X server and finds the first one belonging to a
 * given set of processes. A thread sleeps in poll() on its X connection and on an eventfd, and
 * appends each map with its time and pid to a list. firstMap() searches that list from the
 * caller's thread, under the same mutex, and uses a second connection for its own questions. The
 * destructor wakes the thread through the eventfd and joins it before it closes anything the
 * thread uses.
 */
#include "windowmaps.h"

#include "server.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace bench {

namespace {

struct Seen
{
    xcb_window_t window = XCB_NONE;
    double atMs = 0;
    qint64 pid = 0; // 0: not known yet
};

// Creates the atom if the server does not know it yet, so XCB_NONE means that the request failed.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return result;
}

// The window's _NET_WM_PID, or 0 while it has none (or is gone).
qint64 pidOf(xcb_connection_t *connection, xcb_atom_t pidAtom, xcb_window_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = 0;
    // A window without the property still gets a reply, with format 0 and no data, so both are
    // checked before the value is read.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

} // namespace

struct WindowMaps::Watch
{
    // The thread's connection; the caller asks late pids on its own, so that neither reads the
    // other's events off the socket.
    xcb_connection_t *events = nullptr;
    xcb_connection_t *lookups = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t pidAtom = XCB_NONE;
    int stop = -1;
    std::thread thread;
    std::mutex mutex;
    QList<Seen> maps;

    bool open();
    void run();
    ~Watch();
};

// May fail halfway; whatever was opened by then is left to the destructor.
bool WindowMaps::Watch::open()
{
    int screenNumber = 0;
    events = xcb_connect(nullptr, &screenNumber);
    lookups = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
    // the object still has to be disconnected.
    if (xcb_connection_has_error(events) || xcb_connection_has_error(lookups))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(events));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    root = screens.data->root;
    pidAtom = atom(events, "_NET_WM_PID");
    // Only a window manager may redirect the root's children; any client may watch them.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Waits for the server's answer, so the root is already being watched when this returns and a
    // program started afterwards cannot map its window unseen.
    xcb_generic_error_t *error = xcb_request_check(
            events, xcb_change_window_attributes_checked(events, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        return false;
    }
    stop = ::eventfd(0, EFD_CLOEXEC);
    return stop >= 0 && pidAtom != XCB_NONE;
}

void WindowMaps::Watch::run()
{
    pollfd fds[2] = {{xcb_get_file_descriptor(events), POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        // The queue is emptied before each poll(): reading the reply in pidOf() can also pull
        // events off the socket into xcb's queue, and poll() would not wake for those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(events)) {
            // The top bit marks events sent by another client and is not part of the type.
            if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                // Menus, tooltips and drop-downs map override-redirect windows; a program's
                // window does not.
                if (map->event == root && !map->override_redirect) {
                    // Taken before pidOf(), whose round trip to the server would otherwise count
                    // as part of the window's time.
                    const double at = steadyMs();
                    // Qt and Chromium set the pid when they create the window; asked now, it is
                    // still there to be read.
                    const qint64 pid = pidOf(events, pidAtom, map->window);
                    const std::lock_guard lock(mutex);
                    maps.append({map->window, at, pid});
                }
            }
            std::free(event);
        }
        // A broken connection would keep poll() returning at once, and the loop would spin.
        if (xcb_connection_has_error(events))
            return;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
    }
}

WindowMaps::Watch::~Watch()
{
    if (thread.joinable()) {
        const uint64_t one = 1;
        // The thread never reads the eventfd, so it stays readable and ends the loop even when
        // written before the thread reaches poll().
        [[maybe_unused]] const ssize_t written = ::write(stop, &one, sizeof one);
        thread.join();
    }
    if (stop >= 0)
        ::close(stop);
    if (events)
        xcb_disconnect(events);
    if (lookups)
        xcb_disconnect(lookups);
}

WindowMaps::WindowMaps()
    : m_watch(std::make_unique<Watch>())
{
    // The thread starts only after open() has filled in all it reads, since those members have no
    // lock. The plain pointer holds because the Watch lives on the heap and its destructor joins
    // the thread.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && m_watch->open())
        m_watch->thread = std::thread([watch = m_watch.get()] { watch->run(); });
}

WindowMaps::~WindowMaps() = default;

bool WindowMaps::watching() const
{
    return m_watch->thread.joinable();
}

WindowMaps::Map WindowMaps::firstMap(const QList<qint64> &processes, double since)
{
    if (!watching())
        return {};
    // Held during the X requests below as well. The thread may have to wait to append, but it has
    // taken its time before that.
    const std::lock_guard lock(m_watch->mutex);
    // What is dropped here is gone for later calls too, so `since` should not go back from one
    // call to the next.
    m_watch->maps.removeIf([since](const Seen &seen) { return seen.atMs < since; });
    for (Seen &seen : m_watch->maps) {
        // The pid may have been set after the map. If it is still missing, the entry is passed
        // over but stays in the list for the next call.
        if (seen.pid == 0)
            seen.pid = pidOf(m_watch->lookups, m_watch->pidAtom, seen.window);
        if (!processes.contains(seen.pid))
            continue;
        Map map{seen.atMs, seen.window, {}};
        xcb_connection_t *connection = m_watch->lookups;
        // A window that has gone by now gives no reply; its map is still returned, with an invalid
        // size.
        if (xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
                    connection, xcb_get_geometry(connection, seen.window), nullptr)) {
            map.size = QSize(geometry->width, geometry->height);
            std::free(geometry);
        }
        // Entries are in order of arrival, so the first match is the earliest.
        return map;
    }
    return {};
}

} // namespace bench
