#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Batch conversion against vips, in one run on the same cores: each row pairs
# lumivance-convert (A) with vips under GNU parallel (B) through bench/pair.sh
# (A and B in turn, medians, the time ratio, peak memory of the largest
# process):
#   COUNT GIF 640 × 480 → PNG          ours --to png        vips copy {} out.png
#   COUNT JPEG 4000 × 3000 → JPEG q80  ours --to jpg        vips jpegsave --Q 80
#   COUNT JPEG 4000 × 3000 → WebP q80  ours --to webp       vips webpsave --Q 80
#   one 8000 × 6000 JPEG → PNG, JPEG q80, WebP q80 (one picture, one process each)
# The inputs are made on first use in WORK-DIR: the GIFs by
# lumivance-make-batch-inputs (each different), one 4000 × 3000 photo-like
# JPEG (ImageMagick, quality 92) copied COUNT times, and the 8000 × 6000 one
# tiled from it by vips.
#
#   bench/vips_batch.sh [BUILD-DIR] [WORK-DIR] [JOBS] [COUNT] [RUNS]
#   bench/vips_batch.sh build /tmp/lumivance-vips-batch 15 200 3
#   CPUS=7,8,9,10,11,12,13,14 bench/vips_batch.sh build /tmp/lumivance-vips-batch 8 200 3
# CPUS (a comma list of cores, 0 to JOBS-1 by default)
# keeps both programs on cores that other work on a shared machine leaves free.
set -eu
. "$(dirname "$0")/pair.sh"
build=${1:-build}
work=${2:-/tmp/lumivance-vips-batch}
jobs=${3:-$(nproc)}
count=${4:-200}
runs=${5:-3}
ours=$(realpath "$build/src/cli/lumivance-convert")
make=$build/bench/lumivance-make-batch-inputs
im=/usr/bin/convert
[ -x "$im" ] || im=convert
cpus=${CPUS:-$(seq -s, 0 $((jobs - 1)))}
last=$(printf '%04d' $((count - 1)))
mkdir -p "$work/gif" "$work/jpeg" "$work/out"
[ -f "$work/gif/photo-$last.gif" ] || "$make" "$work/gif" "$count" 640 480
if [ ! -f "$work/photo.jpg" ]; then
    $im -seed 9 -size 4000x3000 plasma:fractal -blur 0x1.5 -attenuate 0.15 +noise Gaussian -quality 92 "$work/photo.jpg"
fi
i=0
while [ $i -lt "$count" ]; do
    f=$work/jpeg/photo-$(printf '%04d' $i).jpg
    [ -f "$f" ] || cp "$work/photo.jpg" "$f"
    i=$((i + 1))
done
[ -f "$work/big.jpg" ] || vips replicate "$work/photo.jpg" "$work/big.jpg[Q=92]" 2 2

row() {  # TITLE OURS-COMMAND VIPS-COMMAND
    echo "== $1 [cpus $cpus]"
    pair "$runs" "$cpus" "$2" "$3"
}
o=$work/out
par="parallel -j$jobs"
row "$count GIF 640x480 -> PNG" \
    "exec $ours --to png --jobs $jobs --on-exists overwrite --output-dir $o/a-png $work/gif" \
    "sh -c 'mkdir -p $o/b-png && exec $par vips copy {} $o/b-png/{/.}.png ::: $work/gif/*.gif'"
row "$count JPEG 4000x3000 -> JPEG q80" \
    "exec $ours --to jpg --jobs $jobs --on-exists overwrite --output-dir $o/a-jpg $work/jpeg" \
    "sh -c 'mkdir -p $o/b-jpg && exec $par vips jpegsave {} $o/b-jpg/{/.}.jpg --Q 80 ::: $work/jpeg/*.jpg'"
row "$count JPEG 4000x3000 -> WebP q80" \
    "exec $ours --to webp --jobs $jobs --on-exists overwrite --output-dir $o/a-webp $work/jpeg" \
    "sh -c 'mkdir -p $o/b-webp && exec $par vips webpsave {} $o/b-webp/{/.}.webp --Q 80 ::: $work/jpeg/*.jpg'"
row "one 8000x6000 JPEG -> PNG" "exec $ours $work/big.jpg $o/big-a.png" "vips copy $work/big.jpg $o/big-b.png"
row "one 8000x6000 JPEG -> JPEG q80" "exec $ours $work/big.jpg $o/big-a.jpg" "vips jpegsave $work/big.jpg $o/big-b.jpg --Q 80"
row "one 8000x6000 JPEG -> WebP q80" "exec $ours $work/big.jpg $o/big-a.webp" "vips webpsave $work/big.jpg $o/big-b.webp --Q 80"
