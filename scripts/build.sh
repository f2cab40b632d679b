#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): the named targets, or everything.
#
#   scripts/build.sh                             # the client, the demo site, tests and bench
#   scripts/build.sh cuiling cuiling-demo-site   # only these
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
