#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The GIF writer against ImageMagick and gifsicle in the same run: time on
# one core, file size and PSNR (against the pictures every program was
# given) for
#   - a 4000 × 3000 photo-like JPEG (a fractal plasma, blurred): ours
#     against `convert photo.jpg out.gif`;
#   - a 100-frame animation resized to half: 640 × 480 frames made by
#     gif_encode_tool, halved by ImageMagick into PNG frames that every
#     program encodes: ours against `convert -layers optimize` and against
#     `gifsicle -O3` applied to ImageMagick's file.
# Each timed command runs RUNS times on core CORE (taskset); medians.
#
#   bench/gif_encode.sh [BUILD_DIR] [WORK_DIR]
#   RUNS=5 CORE=2 bench/gif_encode.sh build /tmp/lumivance-gif-encode
set -eu
build=${1:-build}
work=${2:-/tmp/lumivance-gif-encode}
runs=${RUNS:-3}
core=${CORE:-0}
tool=$build/bench/gif_encode_tool
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi
mkdir -p "$work/frames" "$work/half" "$work/out"

[ -f "$work/photo.jpg" ] || $im -seed 11 -size 4000x3000 plasma:fractal -blur 0x2 -quality 92 "$work/photo.jpg"
[ -f "$work/photo.png" ] || $im "$work/photo.jpg" "$work/photo.png"
if [ ! -f "$work/half/ref-100.png" ]; then
    "$tool" make-frames "$work/frames" 100 640 480
    for f in "$work"/frames/frame-*.png; do
        n=$(basename "$f" .png | sed 's/frame-//')
        $im "$f" -resize 50% "$work/half/ref-$n.png"
    done
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed LABEL COMMAND...: median wall time in seconds
timed() {
    label=$1
    shift
    : >"$work/t"
    i=0
    while [ $i -lt "$runs" ]; do
        start=$(date +%s%N)
        taskset -c "$core" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        echo "$start $end" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }' >>"$work/t"
        i=$((i + 1))
    done
    t=$(median <"$work/t")
    echo "$label $t"
}

size() { stat -c %s "$1"; }
psnr() { "$tool" psnr "$1" "$2" | awk '{ print $2 }'; }
psnr_frames() { f=$1; shift; "$tool" psnr-frames "$f" "$@" | awk '{ print $2 }'; }

echo "== photo 4000 x 3000, one core (core $core), $runs runs"
o=$(timed ours "$tool" encode "$work/out/ours.gif" "$work/photo.jpg")
m=$(timed convert env MAGICK_THREAD_LIMIT=1 $im "$work/photo.jpg" "$work/out/im.gif")
echo "$o"
echo "$m"
echo "$o $m" | awk '{ printf "time ratio ours / convert: %.2f\n", $2 / $4 }'
if [ -x "$build/src/cli/lumivance-convert" ]; then
    c=$(timed lumivance-convert "$build/src/cli/lumivance-convert" "$work/photo.jpg" "$work/out/twin.gif")
    echo "$c"
    echo "$c $m" | awk '{ printf "time ratio lumivance-convert / convert: %.2f\n", $2 / $4 }'
fi
for d in fs none; do
    "$tool" encode --dither $d "$work/out/ours-$d.gif" "$work/photo.png" >/dev/null
done
$im "$work/photo.png" "$work/out/im-png.gif"
$im "$work/photo.png" +dither "$work/out/im-png-nodither.gif"
printf "%-28s %10s %8s\n" file bytes PSNR
for f in ours-fs ours-none im-png im-png-nodither; do
    printf "%-28s %10s %8s\n" "$f" "$(size "$work/out/$f.gif")" "$(psnr "$work/photo.png" "$work/out/$f.gif")"
done

echo "== animation: 100 frames of 320 x 240 (halved from 640 x 480)"
o=$(timed ours "$tool" encode "$work/out/anim-ours.gif" "$work"/half/ref-*.png)
m=$(timed convert env MAGICK_THREAD_LIMIT=1 $im -delay 4 -loop 0 "$work"/half/ref-*.png -layers optimize "$work/out/anim-im.gif")
echo "$o"
echo "$m"
g=$(timed gifsicle gifsicle -O3 "$work/out/anim-im.gif" -o "$work/out/anim-im-gifsicle.gif")
echo "$g"
gifsicle -O3 "$work/out/anim-ours.gif" -o "$work/out/anim-ours-gifsicle.gif"
printf "%-28s %10s %8s\n" file bytes PSNR
for f in anim-ours anim-im anim-im-gifsicle anim-ours-gifsicle; do
    printf "%-28s %10s %8s\n" "$f" "$(size "$work/out/$f.gif")" "$(psnr_frames "$work/out/$f.gif" "$work"/half/ref-*.png)"
done
