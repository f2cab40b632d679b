#!/usr/bin/env bash
# Measures the client against the baseline (the least program on the same engine) and prints
# the table. Builds what it needs into build-bench/ with the client pointed at the bench server.
#
#   bench/run.sh [--record] [cuiling-bench options: --runs N --short-runs N --client-env K=V ...]
#
# --record also appends the table, the date, the machine and the command to bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."

record=0
args=()
for arg in "$@"; do
    if [ "$arg" = --record ]; then record=1; else args+=("$arg"); fi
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

# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Xvfb, not the offscreen platform: the programs run on xcb with real windows, GL contexts and
# X events, as on a desktop. Both programs get the same virtual screen.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

work="$build_dir/bench-work"
mkdir -p "$work"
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
