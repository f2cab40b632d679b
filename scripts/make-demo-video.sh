#!/usr/bin/env bash
# Makes the demo site's short video explanation from a test pattern and a tone (ffmpeg's lavfi
# sources): nothing is downloaded. VP9/Opus in WebM, which every build of the web engine plays.
# Usage: scripts/make-demo-video.sh OUTPUT.webm
set -euo pipefail
out=$1
mkdir -p "$(dirname "$out")"
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=480x270:rate=25:duration=8" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=8" \
    -c:v libvpx-vp9 -b:v 300k -deadline realtime -cpu-used 8 -pix_fmt yuv420p \
    -c:a libopus -b:a 48k -shortest "$out.tmp.webm"
mv "$out.tmp.webm" "$out"
