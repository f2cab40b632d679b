#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh, with CI=true) on Debian 13 "trixie" (Qt 6.8),
# in a Debian 13 root made with debootstrap from the Debian mirror this machine's apt uses.
#
# The root is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/cuiling/debian13-root and brought up to
# date at each run; a fresh clone of the committed work (HEAD) is built and tested in it. The
# mounts are made inside their own mount and process namespaces: nothing stays mounted and every
# process left in the root ends with the run. Needs root.
#
#   scripts/test-debian13.sh                  # the test command there (arguments go to ctest)
#   scripts/test-debian13.sh --run CMD ...    # another command in the clone there instead
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
suite=trixie

if [ "$(id -u)" -ne 0 ]; then
    echo "The Debian 13 root is made and entered as root (debootstrap, chroot)." >&2
    exit 1
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/cuiling
root=$cache/debian13-root
mkdir -p "$cache"

# The mirror apt uses here (the main archive and its security archive), read from apt's own
# configuration so the root is made from the same registry.
mirrors() {
    {
        apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null || true
    } | awk '{ sub("/$", "", $1); print $1, $2 }' | sort -u
}
main_mirror=$(mirrors | awk '$2 !~ /-(security|updates|backports)$/ { print $1; exit }')
security_mirror=$(mirrors | awk '$2 ~ /-security$/ { print $1; exit }')
if [ -z "$main_mirror" ]; then
    # No lists fetched yet: apt knows its sources but has no index targets.
    apt-get update -qq
    main_mirror=$(mirrors | awk '$2 !~ /-(security|updates|backports)$/ { print $1; exit }')
    security_mirror=$(mirrors | awk '$2 ~ /-security$/ { print $1; exit }')
fi
if [ -z "$main_mirror" ]; then
    echo "No Debian mirror found in apt's sources on this machine." >&2
    exit 1
fi

if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

started=$(date +%s)
if [ ! -x "$root/usr/bin/apt-get" ]; then
    # Made beside and moved into place, so a broken run leaves no half root behind.
    rm -rf "$root.new"
    echo "Making the Debian 13 root from $main_mirror (debootstrap)..."
    debootstrap --variant=minbase "$suite" "$root.new" "$main_mirror" >"$cache/debootstrap.log" 2>&1 ||
        {
            tail -20 "$cache/debootstrap.log" >&2
            exit 1
        }
    rm -rf "$root"
    mv "$root.new" "$root"
fi
{
    echo "deb $main_mirror $suite main"
    echo "deb $main_mirror $suite-updates main"
    [ -n "$security_mirror" ] && echo "deb $security_mirror $suite-security main"
} >"$root/etc/apt/sources.list"
# Services a package installs are not started in the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The authorities this machine trusts beyond Debian's (a proxy's, say) are trusted there too, so
# the root reaches the registries this machine reaches (npm's, for the tests' web pages).
mkdir -p "$root/usr/local/share/ca-certificates"
if [ -d /usr/local/share/ca-certificates ]; then
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi

# A fresh clone of what is committed, replacing the last run's.
rm -rf "$root/src"
git clone --quiet "$repo" "$root/src"
git -C "$root/src" checkout --quiet --detach "$(git rev-parse HEAD)"

if [ "${1:-}" = --run ]; then
    shift
    command=("$@")
else
    command=(env CI=true scripts/test.sh "$@")
fi

# Inside the namespaces: the mounts, the update, then the command as root in the root.
inner='
set -euo pipefail
root=$1
shift
mount --make-rprivate /
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/run/lock"
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    DEBIAN_FRONTEND=noninteractive chroot "$root" sh -c \
    "apt-get update -qq && apt-get -y -qq -o Dpkg::Options::=--force-confold dist-upgrade >/dev/null &&
     if command -v update-ca-certificates >/dev/null; then update-ca-certificates >/dev/null; fi"
echo "Debian 13 root: $(cat "$root/etc/debian_version"), up to date after $(($(date +%s) - $1)) s."
shift
cd "$root/src"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt ${BUILD_DIR:+BUILD_DIR="$BUILD_DIR"} chroot "$root" sh -c "cd /src && exec \"\$@\"" sh "$@"
'
status=0
unshare --mount --pid --fork --kill-child --mount-proc bash -c "$inner" inner "$root" \
    "$started" "${command[@]}" || status=$?
echo "Debian 13 leg: exit $status after $(($(date +%s) - started)) s."
exit "$status"
