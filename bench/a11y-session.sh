#!/usr/bin/env bash
# Starts a program in a D-Bus session of its own with the accessibility bus running, as a
# desktop session has it. "on" also sets org.a11y.Status IsEnabled, as a desktop does while a
# screen reader (Orca) runs; "off" leaves it unset. Just before it becomes the program it
# beacons "spawn" with its process id to the bench server, which starts the clock there.
#
#   bench/a11y-session.sh on|off PORT PROGRAM [ARGUMENT...]
set -euo pipefail

if [ -z "${CUILING_A11Y_SESSION:-}" ]; then
    export CUILING_A11Y_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

state=$1
port=$2
shift 2

# Ends with the session bus.
/usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
for _ in $(seq 200); do
    busctl --user status org.a11y.Bus >/dev/null 2>&1 && break
    sleep 0.02
done
if [ "$state" = on ]; then
    busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true
fi

exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /quorvant/beacon?name=spawn&i=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$$" >&3
read -r -t 5 _ <&3 || true
exec 3<&-

if [ -n "${CUILING_BENCH_PRELOAD:-}" ]; then
    export LD_PRELOAD=$CUILING_BENCH_PRELOAD
fi
unset CUILING_BENCH_PRELOAD CUILING_A11Y_SESSION
exec "$@"
