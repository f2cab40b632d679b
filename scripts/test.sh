#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless (arguments go to ctest).
#
# A skipped test checked nothing: a test that exits 77 (a tool or the accessibility bus is
# missing) and a test function QtTest skipped are named at the end with what they printed. Under
# CI (CI=true) that fails the run; on a developer's machine it stays a skip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
cd "${BUILD_DIR:-build}"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
ctest --output-on-failure --parallel 2 "$@" | tee "$out" || status=$?

# CTest prints neither the reason for a skip nor QtTest's skips; its log holds every test's
# output. Only the tests of this run count: the log may be older than it.
ran=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*/\1/p' "$out")
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$out")
skips=
if [ -n "$ran" ] && [ -f Testing/Temporary/LastTest.log ]; then
    skips=$(awk -v ran="$ran" -v skipped="$skipped" '
        BEGIN {
            split(ran, list, "\n"); for (i in list) counted[list[i]] = 1
            split(skipped, list, "\n"); for (i in list) whole[list[i]] = 1
        }
        /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
        /^Output:$/ { output = 1; lines = 0; next }
        output && /^<end of output>$/ {
            output = 0
            if ((name in counted) && (name in whole)) {
                printf "%s skipped (exit code 77), saying:\n", name
                for (i = lines > 20 ? lines - 19 : 1; i <= lines; i++)
                    print "    " line[i]
            }
            next
        }
        output && /^-+$/ && lines == 0 { next }
        output && (name in counted) {
            line[++lines] = $0
            if (/^SKIP   : /)
                printf "%s skipped a test function:\n    %s\n", name, substr($0, 10)
        }
    ' Testing/Temporary/LastTest.log)
fi

if [ -n "$skips" ]; then
    case "${CI:-}" in
        true | 1) ci=true ;;
        *) ci=false ;;
    esac
    echo
    echo "=================================================================================="
    if [ "$ci" = true ]; then
        echo "FAILED: under CI a skipped test is a failed test; these checked nothing:"
    else
        echo "SKIPPED: these checked nothing (under CI=true they fail the run):"
    fi
    echo
    echo "$skips"
    echo "=================================================================================="
    [ "$ci" = true ] && [ "$status" -eq 0 ] && status=1
fi
exit "$status"
