#!/usr/bin/env bash
# Installs the Debian packages the client, its demo site and its tests need, on Debian 12
# "bookworm" (Qt 6.4), Debian 13 "trixie" (Qt 6.8, or its backports' Qt WebEngine 6.10 where
# they are pinned) or Debian's next release "forky" (Qt 6.11). Only what is missing is installed;
# safe to run again.
set -euo pipefail

. /etc/os-release

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-httpserver-dev qt6-websockets-dev
    qt6-declarative-dev qt6-svg-dev qt6-pdf-dev qt6-translations-l10n qt6-l10n-tools libgl-dev
    libxcb1-dev
    fonts-noto-cjk fonts-dejavu-core openssl poppler-utils
    xvfb xauth xdotool imagemagick ffmpeg
    librsvg2-bin desktop-file-utils appstream dpkg-dev file openbox
    dbus at-spi2-core python3-gi gir1.2-atspi-2.0
    # Chinese typed through a real input method in the tests: fcitx5 with pinyin, and its Qt 6
    # plugin (the .deb recommends the plugin; ibus's comes with Qt itself).
    fcitx5 fcitx5-pinyin fcitx5-frontend-qt6
)
case "${VERSION_CODENAME:-}" in
    bookworm) ;;
    # Qt's SVG icon engine (the toolbar glyphs) is a package of its own there.
    trixie | forky) packages+=(qt6-svg-plugins) ;;
    *) echo "Not Debian 12, 13 or forky (${PRETTY_NAME:-unknown}): trying the Debian 13 names." >&2
       packages+=(qt6-svg-plugins) ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The tests' web pages are built with libraries from the npm registry: Node.js and npm, from
# Debian unless another Node.js with its npm is there.
command -v npm >/dev/null || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run this script as root (or install them with sudo apt-get install)." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The libraries the answer-recovery tests build their pages with, at the lock file's versions.
web="$(dirname "$0")/../tests/web"
if [ ! -f "$web/node_modules/.package-lock.json" ] \
    || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
fi
