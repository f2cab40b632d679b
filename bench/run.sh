#!/usr/bin/env bash
# Measures the client on both its drawing paths (software and OpenGL) against the baseline (the
# least program on the same engine) and prints the table. Builds what it needs into build-bench/
# with the client pointed at the bench server.
#
#   bench/run.sh [--quick] [--peers] [--install-peers] [--a11y] [--record]
#                [cuiling-bench options: --runs N --short-runs N --no-media --one-path
#                 --client-env K=V ...]
#
# --quick          1 full + 3 short rounds instead of 2 + 5 (for trying a change)
# --peers          also Debian's chromium --app=URL and falkon URL, if installed
# --install-peers  installs them first (apt-get), then as --peers
# --a11y           also the client's start with an assistive technology active and not
# --record         appends the tables, the date, the machine and the command to bench/RESULTS.md
# --no-media       no scrolling and video runs (and no ffmpeg)
# --one-path       the client only on the drawing path it chooses here
set -euo pipefail
cd "$(dirname "$0")/.."

record=0
peers=0
install_peers=0
a11y=0
media=1
args=()
for arg in "$@"; do
    case "$arg" in
        --record) record=1 ;;
        --quick) args+=(--runs 1 --short-runs 3) ;;
        --peers) peers=1 ;;
        --install-peers) peers=1 install_peers=1 ;;
        --a11y) a11y=1 ;;
        --no-media) media=0 args+=("$arg") ;;
        *) args+=("$arg") ;;
    esac
done

port=${BENCH_PORT:-18765}
build_dir=${BENCH_BUILD_DIR:-build-bench}
began=$(date +%s)

scripts/install-deps.sh
# The client's start address is built in, so the bench has a client of its own for its port.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCUILING_BUILD_BENCH=ON -DCUILING_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" \
    --target cuiling cuiling-baseline cuiling-bench cuiling_stallmeter_preload

work="$build_dir/bench-work"
mkdir -p "$work"
if [ "$media" = 1 ]; then
    # The video is made here by ffmpeg (Debian's), not downloaded.
    if ! command -v ffmpeg >/dev/null; then
        if [ "$(id -u)" -eq 0 ]; then
            apt-get update -qq
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
        else
            echo "ffmpeg is missing (apt-get install ffmpeg): no video figure"
        fi
    fi
    if command -v ffmpeg >/dev/null; then
        bench/make-video.sh "$work/video.webm"
        args+=(--video "$work/video.webm")
    fi
fi

if [ "$install_peers" = 1 ]; then
    missing=()
    command -v chromium >/dev/null || missing+=(chromium)
    command -v falkon >/dev/null || missing+=(falkon)
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi
if [ "$peers" = 1 ]; then
    for peer in chromium falkon; do
        if command -v "$peer" >/dev/null; then
            args+=("--$peer" "$(command -v "$peer")")
        else
            echo "$peer is not installed: no $peer column (bench/run.sh --install-peers installs it)"
        fi
    done
fi
if [ "$a11y" = 1 ]; then
    # The accessibility bus, a D-Bus session and busctl, as on a desktop.
    if [ ! -x /usr/libexec/at-spi-bus-launcher ] || ! command -v dbus-run-session >/dev/null \
        || ! command -v busctl >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            at-spi2-core dbus dbus-bin systemd >/dev/null
    fi
    args+=(--a11y-session bench/a11y-session.sh)
fi

# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Xvfb, not the offscreen platform: the programs run on xcb with real windows, GL contexts and
# X events, as on a desktop. Both programs get the same virtual screen.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

table="$work/table.md"
rm -f "$table"

pid=
cleanup() {
    if [ -n "$pid" ]; then
        # The bench, Xvfb and every program they started share one process group.
        kill -TERM -- "-$pid" 2>/dev/null || true
        sleep 1
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

set -m
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$build_dir/bench/cuiling-bench" \
    --client "$build_dir/app/cuiling" \
    --baseline "$build_dir/bench/cuiling-baseline" \
    --stall-preload "$build_dir/bench/libcuiling_stallmeter_preload.so" \
    --port "$port" --work "$work" --markdown "$table" ${args[@]+"${args[@]}"} &
pid=$!
set +m
status=0
wait "$pid" || status=$?
elapsed=$(( $(date +%s) - began ))
echo "bench/run.sh took ${elapsed} s (build included); logs in $work/logs"

if [ "$record" = 1 ] && [ -s "$table" ]; then
    {
        echo
        echo "## $(date -u '+%Y-%m-%d %H:%M UTC')"
        echo
        echo "Machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo) memory;" \
             "$(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo 6), Xvfb."
        echo "Command: \`bench/run.sh${*:+ $*}\` (${elapsed} s, build included)"
        echo
        cat "$table"
    } >> bench/RESULTS.md
fi
exit "$status"
