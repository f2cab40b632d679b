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
# The library the executable runs with, not the headers it was built against. Its file name
# carries its version, unless it was built on an older Qt than its own (Debian 13's backports
# build Qt WebEngine 6.10 on Qt 6.8, and name the file 6.8.2): then its package's version says it.
engine_version=${BASH_REMATCH[1]}
library=$(ldd "$exe" | sed -n 's/.*=> \(.*libQt6WebEngineCore\.so[^ ]*\).*/\1/p')
real=$(readlink -f "$library")
if [[ $real != *".so.$engine_version" ]]; then
    package=$(dpkg-query -S "$real" 2>/dev/null | sed -n '1s/: .*//p')
    [ -n "$package" ] ||
        fail "the engine library is $real, not $engine_version, and no package owns it"
    packaged=$(dpkg-query -W -f='${Version}' "$package" | sed 's/^[0-9]*://; s/[+~-].*//')
    [ "$packaged" = "$engine_version" ] ||
        fail "the engine library is $real, of $package $packaged, not $engine_version"
fi
echo "PASS: $out" | tr '\n' ' '
echo
