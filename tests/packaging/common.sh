# Shared by the packaging checks: what an install of the client must hold, and small helpers.
# Paths are relative to the install prefix (/usr in the package).

app_id=cn.cuiling.tiku
icon_sizes=(16 32 48 64 128 256)

expected_files() {
    echo bin/cuiling
    echo share/applications/$app_id.desktop
    echo share/metainfo/$app_id.metainfo.xml
    echo share/icons/hicolor/scalable/apps/cuiling.svg
    for s in "${icon_sizes[@]}"; do
        echo "share/icons/hicolor/${s}x${s}/apps/cuiling.png"
    done
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# Compares a sorted file list with the expected one; the diff shows extra and missing files.
check_file_list() {
    local what=$1 actual=$2
    local diff
    if ! diff=$(diff <(expected_files | sort) <(sort "$actual")); then
        fail "$what holds other files than expected ('>' extra, '<' missing):"$'\n'"$diff"
    fi
}

# The width and height in a PNG's IHDR chunk, as "W H".
png_size() {
    local signature
    signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
    [ "$signature" = 89504e470d0a1a0a ] || { echo "not-a-png"; return; }
    local w h
    w=$(od -An -tu4 --endian=big -j16 -N4 "$1" | tr -d ' ')
    h=$(od -An -tu4 --endian=big -j20 -N4 "$1" | tr -d ' ')
    echo "$w $h"
}

# One key's untranslated value from the [Desktop Entry] group.
desktop_key() {
    sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1" | head -n1
}

require_tool() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (Debian package $2; scripts/install-deps.sh installs it)" >&2; exit 1; }
}
