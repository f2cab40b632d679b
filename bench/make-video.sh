#!/usr/bin/env bash
# Makes the video the bench's media runs play: 12 s of ffmpeg's moving test picture (nothing is
# downloaded), 1280×720 at 30 frames per second, VP9 in WebM as sites serve it. Kept once made.
#
#   bench/make-video.sh OUT.webm
set -euo pipefail
out=$1
[ -s "$out" ] && exit 0
mkdir -p "$(dirname "$out")"
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 12 \
    -c:v libvpx-vp9 -b:v 1500k -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p \
    "$out.part.webm"
mv "$out.part.webm" "$out"
