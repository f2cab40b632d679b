#!/usr/bin/env bash
# cuiling --version: without a display, two lines on standard output, the program's version and
# the engine's as the installed Qt WebEngine library reports it.
# Usage: check-version.sh CUILING_EXECUTABLE PROJECT_VERSION
set -uo pipefail
exe=$1 version=$2
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version 2>/dev/null)
status=$?
fail() { echo "FAIL: $*" >&2; printf 'It printed:\n%s\n' "$out" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "exit code $status"
[ "$(wc -l <<<"$out")" -eq 2 ] || fail "not two lines"
[ "$(sed -n 1p <<<"$out")" = "cuiling $version" ] || fail "first line is not 'cuiling $version'"
engine=$(sed -n 2p <<<"$out")
[[ $engine =~ ^Qt\ WebEngine\ ([0-9]+\.[0-9]+\.[0-9]+),\ Chromium\ ([0-9]+)\.[0-9]+\.[0-9]+\.[0-9]+ ]] ||
    fail "second line does not name Qt WebEngine and Chromium versions"
# The library the executable runs with, not the headers it was built against.
library=$(ldd "$exe" | sed -n 's/.*=> \(.*libQt6WebEngineCore\.so[^ ]*\).*/\1/p')
real=$(readlink -f "$library")
[[ $real == *".so.${BASH_REMATCH[1]}" ]] || fail "the engine library is $real, not ${BASH_REMATCH[1]}"
echo "PASS: $out" | tr '\n' ' '
echo
