#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its control data and contents.
# Usage: check-deb.sh BUILD_DIR PROJECT_VERSION. Exits 77 (skipped) where cpack cannot make a .deb.
set -uo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (packages dpkg-dev, file)"; exit 77; }
done
require_tool readelf binutils

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack failed" >&2
    exit 1
fi
debs=("$tmp"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: cpack made ${#debs[@]} packages: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "cuiling_${version}_$arch.deb" ] || fail "package file is $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
# True if the comma-separated relation list $1 names package $2 (with or without a version).
names() { tr ',' '\n' <<<"$1" | sed 's/^ *//;s/ .*//' | grep -qx "$2"; }

[ "$(field Package)" = cuiling ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# Found by dpkg-shlibdeps from the executable, so they carry versions.
for lib in libqt6webenginecore6 libqt6webenginewidgets6 libqt6widgets6 libc6; do
    names "$depends" "$lib" || fail "Depends lacks $lib: $depends"
done
grep -Eq '(^|, )libqt6webenginecore6 \(>= [^)]+\)' <<<"$depends" \
    || fail "libqt6webenginecore6 has no version, so it was not found by dpkg-shlibdeps: $depends"
# The SVG icon plugin is loaded, not linked: its package (which differs by release) is named.
svg_plugin=$(dpkg-query -S '*/iconengines/libqsvgicon.so' 2>/dev/null | sed -n '1s/[:,].*//p')
[ -n "$svg_plugin" ] || fail "no installed package holds Qt's SVG icon plugin"
names "$depends" "$svg_plugin" || fail "Depends lacks $svg_plugin (the SVG icon plugin): $depends"
for pkg in fonts-noto-cjk qt6-translations-l10n fcitx5-frontend-qt6; do
    names "$(field Recommends)" "$pkg" || fail "Recommends lacks $pkg"
done

# The same files as cmake --install, under /usr, and nothing else.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' >"$tmp/all"
outside=$(grep -v '^usr/' "$tmp/all") && fail "package has files outside /usr: $outside"
grep '^usr/' "$tmp/all" | sed 's|^usr/||' >"$tmp/files"
check_file_list "the package" "$tmp/files"

# The executable is stripped: debug information belongs in no user package.
dpkg-deb -x "$deb" "$tmp/root"
if [ -f "$tmp/root/usr/bin/cuiling" ] && readelf -S "$tmp/root/usr/bin/cuiling" | grep -q '\.debug_info'; then
    fail "usr/bin/cuiling is not stripped"
fi

finish
