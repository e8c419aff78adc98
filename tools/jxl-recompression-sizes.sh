#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sizes of photos' JPEG files against their lossless JPEG XL
# recompression: photo-like pictures drawn by ImageMagick (fractal plasma
# blurred, with grain), written as a camera does (quality 92, 4:2:0), as a
# web export does (quality 80, progressive) and by our own JPEG writer
# (quality 80), recompressed by lumivance-jxl-sizes, each checked bit for
# bit through djxl.
#   tools/jxl-recompression-sizes.sh [BUILD]   (BUILD: build/ by default)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
im=/usr/bin/convert
n=0
for size in 4000x3000 3000x2000 1600x1067; do
  for seed in 1 2; do
    n=$((n + 1))
    $im -seed "$seed" -size "$size" plasma:fractal -blur 0x3 -attenuate 0.4 +noise Gaussian -depth 8 "$tmp/p$n.ppm"
    $im "$tmp/p$n.ppm" -quality 92 -sampling-factor 2x2 "$tmp/camera-$size-$seed.jpg"
    $im "$tmp/p$n.ppm" -quality 80 -interlace Plane "$tmp/web-$size-$seed.jpg"
    "$build/src/cli/lumivance-convert" "$tmp/p$n.ppm" "$tmp/ours-$size-$seed.jpg"
  done
done
cd "$tmp"
"$build/tools/lumivance-jxl-sizes" --write camera-*.jpg web-*.jpg ours-*.jpg
# Each rebuilt bit for bit by the library's own decoder.
for f in *.jpg; do
  djxl "$f.jxl" "back-$f" >/dev/null 2>&1
  cmp -s "$f" "back-$f" || { echo "$f: la reconstruction diffère" >&2; exit 1; }
done
echo "Chaque JPEG est reconstruit à l'identique par djxl."
