#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory and time of streamed conversions, in one run, with
# /usr/bin/time -v: each JPEG conversion streamed, then whole (the same
# conversion with --color-noise 0, a step that changes no pixel but cannot
# go by rows; the outputs are compared with cmp), then vips:
#   one 8000 × 6000 and one 12,000 × 9,000 JPEG → PNG and → JPEG q80
#   COUNT JPEG 4000 × 3000 → JPEG q80 at JOBS jobs, with and without --memory 300M,
#   against parallel -jJOBS vips jpegsave --Q 80
# The inputs are vips_batch.sh's (made there on first use); the
# 12,000 × 9,000 one is tiled from its photo by vips.
#
#   bench/stream_memory.sh [BUILD-DIR] [WORK-DIR] [JOBS] [INPUTS-DIR]
#   bench/stream_memory.sh build /tmp/lumivance-stream 15 /tmp/lumivance-vips-batch
set -eu
build=${1:-build}
work=${2:-/tmp/lumivance-stream}
jobs=${3:-15}
inputs=${4:-/tmp/lumivance-vips-batch}
ours=$(realpath "$build/src/cli/lumivance-convert")
[ -f "$inputs/big.jpg" ] || { echo "run bench/vips_batch.sh first (inputs in $inputs)" >&2; exit 1; }
o=$work/out
mkdir -p "$o"
[ -f "$work/big12k.jpg" ] || vips replicate "$inputs/photo.jpg" "$work/big12k.jpg[Q=92]" 3 3

measure() {  # COMMAND...: wall time and peak RSS
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p; s/.*Maximum resident set size (kbytes): //p' |
        tr '\n' ' '
    echo " kB <- $*"
}
for big in "$inputs/big.jpg" "$work/big12k.jpg"; do
    for ext in png jpg; do
        measure "$ours" "$big" "$o/s.$ext"
        measure "$ours" --color-noise 0 "$big" "$o/w.$ext"
        cmp "$o/s.$ext" "$o/w.$ext"
        if [ $ext = png ]; then
            measure vips copy "$big" "$o/v.png"
        else
            measure vips jpegsave "$big" "$o/v.jpg" --Q 80
        fi
    done
done
rm -rf "$o/s-jpg" "$o/w-jpg" "$o/v-jpg" "$o/m-jpg"
mkdir -p "$o/v-jpg"
measure "$ours" --to jpg --jobs "$jobs" --on-exists overwrite --output-dir "$o/s-jpg" "$inputs/jpeg"
measure "$ours" --to jpg --jobs "$jobs" --color-noise 0 --on-exists overwrite --output-dir "$o/w-jpg" "$inputs/jpeg"
diff -r "$o/s-jpg" "$o/w-jpg"
measure sh -c "parallel -j$jobs vips jpegsave {} $o/v-jpg/{/.}.jpg --Q 80 ::: $inputs/jpeg/*.jpg"
measure "$ours" --to jpg --jobs "$jobs" --memory 300M --on-exists overwrite --output-dir "$o/m-jpg" "$inputs/jpeg"
measure "$ours" --to jpg --jobs "$jobs" --memory 300M --color-noise 0 --on-exists overwrite --output-dir "$o/w-jpg" "$inputs/jpeg"
