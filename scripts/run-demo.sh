#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo site on 127.0.0.1:8765 and the client on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what it runs: the tests and the bench are built by the test command.
scripts/build.sh cuiling cuiling-demo-site

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "The client is a desktop program and needs a display; none is set (DISPLAY is empty)." >&2
    echo "Run it from a desktop session, or on a virtual display: xvfb-run -a $0" >&2
    exit 1
fi
# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

build_dir=${BUILD_DIR:-build}
"$build_dir/demo/cuiling-demo-site" --port 8765 &
site=$!
trap 'kill $site 2>/dev/null' EXIT
"$build_dir/app/cuiling"
