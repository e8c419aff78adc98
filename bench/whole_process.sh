#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process time and peak memory of lumivance-convert against its peers in
# the same run: the giflib + libpng/BMP/libjpeg program (bench/peers/) writing
# the same file, the same program decoding with wuffs (when it was built) for
# GIF → BMP, and ImageMagick's convert for GIF → PNG. Each command runs
# RUNS times pinned to CORES with taskset; the medians and their ratios are
# printed. Inputs come from tools/make-gif-bench-files.sh; the 16 and 64 Mpx
# pictures are tiled from the 4000 × 3000 one on first use.
#
#   bench/whole_process.sh [BUILD_DIR] [INPUT_DIR]
#   CORES=0-3 RUNS=5 bench/whole_process.sh build-rel
set -eu
build=${1:-build-rel}
in=${2:-/tmp/lumivance-gif-bench}
cores=${CORES:-0-$(($(nproc) - 1))}
runs=${RUNS:-5}
ours=$build/src/cli/lumivance-convert
peer=$build/bench/gif_convert_peer
wuffs=$build/bench/gif_convert_peer_wuffs
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi

[ -f "$in/photo-4000x3000.gif" ] || tools/make-gif-bench-files.sh "$in" >/dev/null
[ -f "$in/photo-16mpx.gif" ] || "$peer" --tile 4000 4000 "$in/photo-4000x3000.gif" "$in/photo-16mpx.gif"
[ -f "$in/photo-64mpx.gif" ] || "$peer" --tile 8000 8000 "$in/photo-4000x3000.gif" "$in/photo-64mpx.gif"
[ -f "$in/one-pixel.gif" ] || $im -size 1x1 xc:red "$in/one-pixel.gif"

# median of the numbers on stdin
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure CORES LABEL COMMAND...: prints "LABEL seconds peak-KiB" (medians;
# the time includes taskset and time themselves, alike for both sides)
measure() {
    c=$1 label=$2
    shift 2
    : >"$out/t"
    : >"$out/m"
    i=0
    while [ $i -lt "$runs" ]; do
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$out/r" taskset -c "$c" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        echo "$start $end" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }' >>"$out/t"
        cat "$out/r" >>"$out/m"
        i=$((i + 1))
    done
    echo "$label $(median <"$out/t") $(median <"$out/m")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# compare CORES NAME OUR-OUTPUT PEER-LABEL PEER-COMMAND...
compare() {
    c=$1 name=$2 file=$3 plabel=$4
    shift 4
    set -- $(measure "$c" ours "$ours" "$name" "$out/$file") $(measure "$c" peer "$@")
    printf '%-44s ours %7.4f s %7d KiB | %-10s %7.4f s %7d KiB | time %s× memory %s×\n' \
        "$(basename "$name") → $file [$c]" "$2" "$3" "$plabel" "$5" "$6" "$(ratio "$2" "$5")" "$(ratio "$3" "$6")"
}

echo "cores $cores, $runs runs each, medians"
for ext in png bmp jpg; do
    compare "$cores" "$in/photo-4000x3000.gif" "a.$ext" "giflib+" "$peer" "$in/photo-4000x3000.gif" "$out/p.$ext"
done
if [ -x "$wuffs" ]; then
    compare "$cores" "$in/photo-4000x3000.gif" a.bmp wuffs "$wuffs" "$in/photo-4000x3000.gif" "$out/w.bmp"
    compare "$cores" "$in/one-pixel.gif" a.bmp wuffs "$wuffs" "$in/one-pixel.gif" "$out/w.bmp"
fi
compare "$cores" "$in/photo-4000x3000.gif" a.png ImageMagick $im "$in/photo-4000x3000.gif" "$out/m.png"
compare 0 "$in/photo-4000x3000.gif" a.png "giflib+" "$peer" "$in/photo-4000x3000.gif" "$out/p.png"
for size in 16mpx 64mpx; do
    for ext in png bmp; do
        compare "$cores" "$in/photo-$size.gif" "a.$ext" "giflib+" "$peer" "$in/photo-$size.gif" "$out/p.$ext"
    done
done
compare "$cores" "$in/one-pixel.gif" a.bmp "giflib+" "$peer" "$in/one-pixel.gif" "$out/p.bmp"
