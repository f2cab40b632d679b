#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh, with CI=true) on another Debian release and its
# web engine, in a root made with debootstrap from the Debian mirror this machine's apt uses:
#
#   13            Debian 13 "trixie" as it ships (Qt 6.8)
#   13-backports  Debian 13 with the Qt WebEngine of its backports (6.10, on Qt 6.8's base)
#   forky         Debian's next release, today's testing (Qt 6.11)
#
# Each root is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/cuiling/<release>-root and brought up to
# date at each run; a fresh clone of the committed work (HEAD) is built and tested in it. The
# backports root starts as a copy of the Debian 13 root when that exists, and all roots share one
# cache of downloaded packages, so a second root costs little. The mounts are made inside their
# own mount and process namespaces: nothing stays mounted and every process left in the root ends
# with the run. Needs root.
#
#   scripts/test-debian.sh RELEASE                  # the test command there (more arguments go to ctest)
#   scripts/test-debian.sh RELEASE --run CMD ...    # another command in the clone there instead
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

release=${1:-}
case "$release" in
    13) suite=trixie name="Debian 13" ;;
    13-backports) suite=trixie name="Debian 13 with the backports' engine" ;;
    forky) suite=forky name="Debian forky" ;;
    *)
        echo "Usage: $0 13|13-backports|forky [--run CMD ... | ctest arguments]" >&2
        exit 2
        ;;
esac
shift

if [ "$(id -u)" -ne 0 ]; then
    echo "The $name root is made and entered as root (debootstrap, chroot)." >&2
    exit 1
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/cuiling
case "$release" in
    13) root=$cache/debian13-root ;;
    13-backports) root=$cache/debian13-backports-root ;;
    forky) root=$cache/forky-root ;;
esac
# Packages once downloaded are kept here for every root (their file names carry their versions).
archives=$cache/apt-archives
mkdir -p "$archives/partial"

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
    base=$cache/debian13-root
    if [ "$release" = 13-backports ] && [ -x "$base/usr/bin/apt-get" ]; then
        # Debian 13 with everything the tests need, less its last clone and build.
        echo "Making the $name root from the Debian 13 root..."
        mkdir "$root.new"
        tar -C "$base" --exclude=./src -cf - . | tar -C "$root.new" -xpf -
    else
        echo "Making the $name root from $main_mirror (debootstrap)..."
        # The next release may be newer than this debootstrap: its suites are made like sid's.
        script=
        [ -e "/usr/share/debootstrap/scripts/$suite" ] || script=sid
        debootstrap --variant=minbase --cache-dir="$archives" "$suite" "$root.new" "$main_mirror" \
            $script >"$cache/debootstrap-$release.log" 2>&1 ||
            {
                tail -20 "$cache/debootstrap-$release.log" >&2
                exit 1
            }
    fi
    rm -rf "$root"
    mv "$root.new" "$root"
fi
{
    echo "deb $main_mirror $suite main"
    if [ "$suite" = trixie ]; then
        echo "deb $main_mirror $suite-updates main"
        [ -n "$security_mirror" ] && echo "deb $security_mirror $suite-security main"
    fi
    [ "$release" = 13-backports ] && echo "deb $main_mirror $suite-backports main"
} >"$root/etc/apt/sources.list"
if [ "$release" = 13-backports ]; then
    # The web engine (and Qt PDF, built from the same source) from the backports, everything else
    # from Debian 13: what a user gets with "apt install -t trixie-backports" on the engine.
    cat >"$root/etc/apt/preferences.d/cuiling-engine" <<'PIN'
Package: src:qt6-webengine
Pin: release n=trixie-backports
Pin-Priority: 500
PIN
fi
if [ "$release" = forky ]; then
    # Testing's index is valid for a week only, and the mirror's copy may be older than that.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90cuiling-valid"
fi
# Services a package installs are not started in the root; downloaded packages are kept.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
rm -f "$root/etc/apt/apt.conf.d/docker-clean"
echo 'APT::Keep-Downloaded-Packages "true";' >"$root/etc/apt/apt.conf.d/90cuiling-keep"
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
root=$1 archives=$2 name=$3
shift 3
mount --make-rprivate /
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/run/lock"
mount --bind "$archives" "$root/var/cache/apt/archives"
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    DEBIAN_FRONTEND=noninteractive chroot "$root" sh -c \
    "apt-get update -qq && apt-get -y -qq -o Dpkg::Options::=--force-confold dist-upgrade >/dev/null &&
     if command -v update-ca-certificates >/dev/null; then update-ca-certificates >/dev/null; fi"
echo "$name root: $(cat "$root/etc/debian_version"), up to date after $(($(date +%s) - $1)) s."
shift
cd "$root/src"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt ${BUILD_DIR:+BUILD_DIR="$BUILD_DIR"} chroot "$root" sh -c "cd /src && exec \"\$@\"" sh "$@"
'
status=0
unshare --mount --pid --fork --kill-child --mount-proc bash -c "$inner" inner "$root" "$archives" \
    "$name" "$started" "${command[@]}" || status=$?
echo "$name leg: exit $status after $(($(date +%s) - started)) s."
exit "$status"
