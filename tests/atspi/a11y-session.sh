#!/usr/bin/env bash
# Runs a command as on a Linux desktop with a screen reader on: on a display of its own (Xvfb),
# with a session bus of its own and on it the accessibility bus (at-spi-bus-launcher), whose
# org.a11y.Status says IsEnabled. A11Y_STATUS=off starts the accessibility bus but leaves the
# status saying that no assistive technology is at work.
#
# The command gets CUILING_A11Y_SESSION=1. It must not get AT_SPI_BUS_ADDRESS: Qt 6.4 does not put
# a program started with it on the bus. Readers find the bus through the session bus.
# Exits 77 (skipped) when a tool is missing; scripts/install-deps.sh installs them.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
    shift
    enabled=true
    [ "${A11Y_STATUS:-on}" = off ] && enabled=false
    # Setting the status starts the launcher (by D-Bus activation), and with it the bus.
    if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
        "variant:boolean:$enabled" >/dev/null; then
        echo "The accessibility bus did not start (org.a11y.Bus, at-spi-bus-launcher)" >&2
        exit 1
    fi
    export CUILING_A11Y_SESSION=1
    exec "$@"
fi

for tool in Xvfb dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing; scripts/install-deps.sh installs it" >&2
        exit 77
    fi
done

work=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself, so tests running side by side never take the same one,
# and keeps running between clients, as a desktop's does.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
mkdir -m 700 "$work/runtime"

unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
# The launcher keeps the desktop settings it writes in memory, not in the user's dconf, and its
# socket in the runtime folder of this session.
status=0
DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory \
    QT_QPA_PLATFORM=xcb dbus-run-session -- "$0" --inside "$@" || status=$?
exit $status
