#!/usr/bin/env bash
# The rooms of the code depend downward only: main → startup, window → recovery, printing,
# downloads → pages → prompts → browser. A room includes its own headers and those of rooms below
# it, never one above or beside it; a lower room reports upward with a signal or a sink it is
# handed. Only browser/ includes the web engine's headers.
# Usage: check-rooms.sh SOURCE_DIR
set -uo pipefail
top=$1
declare -A rank=(
    [main]=0 [startup]=1 [window]=1 [recovery]=2 [printing]=2 [downloads]=2 [pages]=3
    [prompts]=4 [browser]=5
)
# The room of a file, by its path below the source tree.
room_of() {
    case $1 in
        app/main.cpp) echo main ;;
        app/*/*) local rest=${1#app/}; echo "${rest%%/*}" ;;
        browser/*) echo browser ;;
        *) echo "?" ;;
    esac
}
failures=0
cd "$top" || exit 1
while IFS= read -r file; do
    from=$(room_of "$file")
    while IFS= read -r included; do
        if [[ $included == */* ]]; then
            to=${included%%/*}
        elif [ -f "browser/$included" ]; then
            to=browser
        else
            continue
        fi
        if [ -z "${rank[$to]:-}" ]; then
            echo "FAIL: $file includes \"$included\", of no known room" >&2
            failures=$((failures + 1))
        elif [ "$to" != "$from" ] && [ "${rank[$to]}" -le "${rank[$from]}" ]; then
            echo "FAIL: $file ($from) includes \"$included\" ($to), a room above or beside it" >&2
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    if [ "$from" != browser ] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(QtWebEngine|QWebEngine)' "$file"; then
        echo "FAIL: $file includes a web engine header outside browser/" >&2
        failures=$((failures + 1))
    fi
done < <(find app browser -name '*.cpp' -o -name '*.h' | sort)
if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures include(s) out of order" >&2
    exit 1
fi
echo "PASS: every include runs down the rooms"
