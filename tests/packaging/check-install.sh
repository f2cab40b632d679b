#!/usr/bin/env bash
# Installs the build into a temporary root and checks the desktop integration is complete and valid.
# Usage: check-install.sh BUILD_DIR PROJECT_VERSION
set -uo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
source_dir=$(cd "$here/../.." && pwd)

require_tool desktop-file-validate desktop-file-utils
require_tool appstreamcli appstream
require_tool readelf binutils

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
usr=$root/usr
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

# Exactly the client: no demo server, static libraries or tests.
(cd "$usr" && find . \( -type f -o -type l \) -printf '%P\n') >"$tmp/files"
[ -z "$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files installed outside the prefix"
check_file_list "the install" "$tmp/files"

# The executable runs from the install, not from the build tree.
if [ -f "$usr/bin/cuiling" ]; then
    [ -x "$usr/bin/cuiling" ] || fail "bin/cuiling is not executable"
    if readelf -d "$usr/bin/cuiling" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "bin/cuiling keeps a run path into the build directory"
    fi
fi

# Icons: the scalable one is the program's own, and each PNG has the size its folder names.
icons=$usr/share/icons/hicolor
[ -f "$icons/scalable/apps/cuiling.svg" ] && ! cmp -s "$icons/scalable/apps/cuiling.svg" "$source_dir/resources/cuiling.svg" \
    && fail "the scalable icon differs from resources/cuiling.svg"
for s in "${icon_sizes[@]}"; do
    png=$icons/${s}x${s}/apps/cuiling.png
    [ -f "$png" ] || continue
    got=$(png_size "$png")
    [ "$got" = "$s $s" ] || fail "${s}x${s}/apps/cuiling.png is '$got', not '$s $s'"
done

# The menu entry: valid, and naming what was installed.
desktop=$usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
    out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
    exec_cmd=$(desktop_key "$desktop" Exec)
    [ -x "$usr/bin/${exec_cmd%% *}" ] || fail "Exec=$exec_cmd is not an installed executable"
    icon=$(desktop_key "$desktop" Icon)
    [ -f "$icons/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable icon"
    for s in "${icon_sizes[@]}"; do
        [ -f "$icons/${s}x${s}/apps/$icon.png" ] || fail "Icon=$icon has no ${s}x${s} icon"
    done
    [ "$(desktop_key "$desktop" Name)" = "翠岭题库网络集成系统" ] || fail "Name= is not the program's name"
    grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "no Chinese Comment"
    [ "$(desktop_key "$desktop" StartupWMClass)" = cuiling ] \
        || fail "StartupWMClass must be the window class Qt gives the window (the executable's name)"
fi

# AppStream: valid alone and against the installed tree (which finds the desktop file it launches).
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"
    id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo" | head -n1)
    [ "$id" = "$app_id" ] || fail "metainfo id '$id' is not $app_id"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [ "$launchable" = "$app_id.desktop" ] || fail "metainfo launches '$launchable', not $app_id.desktop"
    newest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n1 | sed 's/.*version="//;s/"$//')
    [ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the project is $version"
fi

finish
