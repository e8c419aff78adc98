#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A folder of 4000 × 3000 JPEGs to 800 px on the long edge, JPEG quality 80,
# in one run on the same cores (taskset): lumivance-convert as one batch,
# vipsthumbnail over the same files with GNU parallel (one process per
# core), and ImageMagick's mogrify -thumbnail. Prints the median wall time
# of RUNS runs for each (the three run in turn), the median peak resident
# memory of its largest process (/usr/bin/time -v), and the ratios. CPUS
# (a taskset list, 0 to CORES-1 by default) picks the cores.
#
#   bench/thumbnail.sh [BUILD_DIR] [WORK_DIR]
#   CORES=4 COUNT=40 RUNS=3 bench/thumbnail.sh build
#   CPUS=7-14 CORES=8 COUNT=40 RUNS=5 bench/thumbnail.sh build
set -eu
build=${1:-build}
work=${2:-/tmp/lumivance-thumbnail-bench}
cores=${CORES:-4}
count=${COUNT:-40}
runs=${RUNS:-3}
ours=$(realpath "$build/src/cli/lumivance-convert")
cpus=${CPUS:-0-$((cores - 1))}
in="$work/in"
mkdir -p "$in"

# The inputs: photo-like pictures (gradients, waves, noise) written by a
# Pillow script, each with its own seed.
if [ ! -f "$in/photo-$(printf %03d $((count - 1))).jpg" ]; then
    /usr/bin/python3 - "$in" "$count" <<'PY'
import sys, random
from PIL import Image, ImageFilter
out, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    random.seed(i)
    w, h = 4000, 3000
    small = Image.new("RGB", (40, 30))
    small.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(40 * 30)])
    base = small.resize((w, h), Image.BICUBIC)
    noise = Image.effect_noise((w, h), 24).convert("RGB")
    Image.blend(base, noise, 0.15).save(f"{out}/photo-{i:03d}.jpg", quality=92)
PY
fi

# once COMMAND...: "seconds peak-KiB" of one run, checked to write COUNT files
once() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
    /usr/bin/time -v -o "$work/time.txt" taskset -c "$cpus" "$@" >/dev/null 2>"$work/err.txt" || {
        cat "$work/err.txt" >&2
        exit 1
    }
    outputs=$(ls "$work/out" | wc -l)
    [ "$outputs" -eq "$count" ] || { echo "$* wrote $outputs files, not $count" >&2; exit 1; }
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; t = s }
        /Maximum resident set size/ { m = $2 } END { print t, m }' "$work/time.txt"
}

# The three programs in turn, RUNS times, so that a change in the machine's
# load reaches all three alike; the medians of time and of peak memory.
: >"$work/ours.txt"
: >"$work/vips.txt"
: >"$work/im.txt"
i=0
while [ $i -lt "$runs" ]; do
    once "$ours" --to jpg --quality 80 --long-edge 800 --jobs "$cores" --output-dir "$work/out" "$in" >>"$work/ours.txt"
    once parallel -j "$cores" vipsthumbnail {} --size 800 -o "$work/out/%s.jpg[Q=80]" ::: "$in"/*.jpg >>"$work/vips.txt"
    once mogrify -path "$work/out" -thumbnail 800x800 -quality 80 "$in"/*.jpg >>"$work/im.txt"
    i=$((i + 1))
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
medians() { echo "$(cut -d' ' -f1 "$1" | median) $(cut -d' ' -f2 "$1" | median)"; }
set -- $(medians "$work/ours.txt")
ours_t=$1 ours_m=$2
set -- $(medians "$work/vips.txt")
vips_t=$1 vips_m=$2
set -- $(medians "$work/im.txt")
im_t=$1 im_m=$2

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "$count × 4000 × 3000 JPEG → 800 px long edge, JPEG q80, $cores cores on cores $cpus (medians of $runs runs, the three in turn):"
printf '  lumivance-convert          %7.2f s  peak %7d KiB\n' "$ours_t" "$ours_m"
printf '  parallel vipsthumbnail     %7.2f s  peak %7d KiB  (ours/vips: time %s, memory %s)\n' "$vips_t" "$vips_m" \
    "$(ratio "$ours_t" "$vips_t")" "$(ratio "$ours_m" "$vips_m")"
printf '  mogrify -thumbnail         %7.2f s  peak %7d KiB  (ours/mogrify: time %s, memory %s)\n' "$im_t" "$im_m" \
    "$(ratio "$ours_t" "$im_t")" "$(ratio "$ours_m" "$im_m")"
