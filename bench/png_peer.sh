#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# PNG writing on one core, whole process: lumivance-convert IN.ppm OUT.png
# against the libdeflate PNG writer of bench/peers (png_deflate_peer: Sub
# filter, one zlib stream, level 7), on a 4000 × 3000 photo-like picture and
# on the same picture reduced to 256 colours (both given as binary PPM, which
# both programs read). bench/pair.sh runs the two in turn, pinned to one
# core, and prints the medians and their time ratio; the sizes, their ratio
# and pngcheck's verdict follow. The inputs are made on first use with
# ImageMagick into WORK-DIR.
#
#   bench/png_peer.sh [BUILD-DIR] [WORK-DIR] [CORE] [RUNS]
set -eu
. "$(dirname "$0")/pair.sh"
build=${1:-build}
work=${2:-/tmp/lumivance-png-peer}
core=${3:-7}
runs=${4:-5}
ours=$build/src/cli/lumivance-convert
peer=$build/bench/png_deflate_peer
im=/usr/bin/convert
[ -x "$im" ] || im=convert
mkdir -p "$work"
if [ ! -f "$work/photo.ppm" ]; then
    # Smooth light and detail with sensor-like noise, as in a photograph.
    $im -seed 11 -size 4000x3000 plasma:fractal -blur 0x2 -attenuate 0.15 +noise Gaussian -depth 8 "$work/photo.ppm"
fi
[ -f "$work/colours256.ppm" ] || $im "$work/photo.ppm" -dither FloydSteinberg -colors 256 -depth 8 "$work/colours256.ppm"

for picture in photo colours256; do
    echo "== $picture (4000 x 3000), one core"
    pair "$runs" "$core" "$ours $work/$picture.ppm $work/$picture-ours.png" \
        "$peer $work/$picture.ppm $work/$picture-peer.png"
    o=$(stat -c %s "$work/$picture-ours.png")
    p=$(stat -c %s "$work/$picture-peer.png")
    echo "size: ours $o bytes, libdeflate peer $p bytes, ratio $(awk -v a="$o" -v b="$p" 'BEGIN { printf "%.4f", a / b }')"
    pngcheck -q "$work/$picture-ours.png" && echo "pngcheck: ours OK"
    # The same pixels in both files.
    if [ "$($im "$work/$picture-ours.png" rgb:- | md5sum)" = "$($im "$work/$picture-peer.png" rgb:- | md5sum)" ]; then
        echo "pixels: identical"
    else
        echo "pixels: DIFFER"
    fi
done
