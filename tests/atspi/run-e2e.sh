#!/usr/bin/env bash
# The client end to end over the accessibility bus: starts it (cuiling-atspi-client, serving
# tests/atspi/pages on a free port) in a desktop session of its own and lets reader.py read and
# drive it as a screen reader and its user would.
#
#     run-e2e.sh <cuiling-atspi-client> [<pages folder>]
#
# The session's status says no assistive technology is at work; the client is put on the bus by
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, which must also give the page content. Exits 77 (skipped)
# when a tool is missing; scripts/install-deps.sh installs them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${CUILING_A11Y_SESSION:-}" ]; then
    A11Y_STATUS=off exec "$here/a11y-session.sh" "$0" "$@"
fi

client=$1
pages=${2:-$here/pages}
# Debian's python3-gi belongs to the system's Python, whatever python3 is first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! gi_error=$("$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>&1); then
    echo "$python cannot load Atspi through gi ($(tail -n 1 <<<"$gi_error"));" \
        "python3-gi or gir1.2-atspi-2.0 is missing; scripts/install-deps.sh installs them" >&2
    exit 77
fi
if ! command -v xdotool >/dev/null; then
    echo "xdotool is missing; scripts/install-deps.sh installs it" >&2
    exit 77
fi
# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

work=$(mktemp -d)
pid=
reader=
cleanup() {
    for started in $reader $pid; do
        kill "$started" 2>/dev/null || true
        wait "$started" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The reader listens first; the client starts once it does.
"$python" "$here/reader.py" --log "$work/client.log" --ready "$work/ready" &
reader=$!
while [ ! -e "$work/ready" ] && kill -0 "$reader" 2>/dev/null; do
    sleep 0.05
done
if [ -e "$work/ready" ]; then
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$client" "$pages" >"$work/client.log" 2>"$work/client.err" &
    pid=$!
fi
status=0
wait "$reader" || status=$?
reader=
if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    echo "The client is gone." >&2
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "--- the client's messages (last 40 lines)" >&2
    [ -e "$work/client.err" ] && tail -n 40 "$work/client.err" >&2
fi
exit $status
