#!/usr/bin/env bash
# Takes docs/screenshot.png (or OUTPUT.png): the client on the demo site, on a virtual display
# with a window manager, so the window is maximized as on a desktop.
# SCREENSHOT_SCALE=2 takes it at Qt scale factor 2, on a screen twice as wide and high.
# Usage: scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${BUILD_DIR:-build}")
scale=${SCREENSHOT_SCALE:-1}
width=$((1280 * scale)) height=$((800 * scale))

if [ "${1:-}" != --on-display ]; then
    out=$(realpath -m "${1:-docs/screenshot.png}")
    scripts/install-deps.sh
    scripts/build.sh cuiling cuiling-demo-site
    mkdir -p "$(dirname "$out")"
    exec xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" --on-display "$out"
fi
out=$2

# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# A fresh home: no earlier visit's history or cookies shows in the picture.
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -m 700 -p "$HOME" "$XDG_RUNTIME_DIR"

# Polls a condition (a command) every half second for at most $1 seconds.
wait_for() {
    local seconds=$1
    shift
    for ((i = 0; i < seconds * 2; i++)); do
        "$@" && return 0
        sleep 0.5
    done
    return 1
}
die() {
    echo "$*" >&2
    for log in "$tmp"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; } >&2; done
    exit 1
}

"$build_dir/demo/cuiling-demo-site" --port 8765 >"$tmp/site.log" 2>&1 &
site=$!
pids+=("$site")
site_up() { kill -0 "$site" 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; }
wait_for 20 site_up || die "The demo site did not start on 127.0.0.1:8765 (is it already running?)."

openbox --startup "touch $tmp/wm-ready" >"$tmp/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 test -e "$tmp/wm-ready" || die "The window manager did not start."

QT_SCALE_FACTOR=$scale "$build_dir/app/cuiling" >"$tmp/client.log" 2>&1 &
client=$!
pids+=("$client")
timeout 60 xdotool search --sync --onlyvisible --class cuiling >/dev/null \
    || die "The client's window did not show."

# The page has shown when the screen above the status bar (whose clock ticks) has many colours
# and stays the same for two looks in a row.
above_status=$((height * 9 / 10))
look() { import -window root -crop "${width}x${above_status}+0+0" +repage "$tmp/look.png"; }
page_shown() {
    kill -0 "$client" 2>/dev/null || die "The client quit."
    look
    local colours sum
    colours=$(identify -format '%k' "$tmp/look.png")
    sum=$(md5sum <"$tmp/look.png")
    if [ "$colours" -ge 64 ] && [ "$sum" = "${last_sum:-}" ]; then
        return 0
    fi
    last_sum=$sum
    return 1
}
wait_for 60 page_shown || die "The page did not show within a minute."

import -window root png:- | convert - -strip "$out"
echo "Wrote $out"
