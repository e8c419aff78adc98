#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every writer of lumivance-convert under valgrind's memcheck, from inputs of
# every kind the program reads, at widths whose rows need padding: no byte
# the program did not set may reach a file (memcheck reports any write of
# uninitialised memory), and no other memory error may happen. Then every
# export repeated, one picture at a time and on every core, gives the same
# bytes as the first.
# Usage: memcheck.sh LUMIVANCE_CONVERT [WORK_DIR]
set -euo pipefail
convert_bin=$1
work=${2:-$(mktemp -d)}
rm -rf "$work" && mkdir -p "$work/in"
cd "$work"
writers=(bmp jpg pcx png tga tif ico webp avif)
fail=0

# Inputs: 5 × 3 of every kind read (24-bit rows of 15 bytes, padded to 16
# in BMP), 7 × 2 (21 bytes, padded to 24), 1 × 1, an animated GIF and a
# transparent one. Every name is distinct, so the batch writes them all.
convert -size 5x3 gradient:red-blue -fill lime -draw 'point 1,1' seed5.png
convert -size 7x2 gradient:yellow-purple seed7.png
for kind in gif bmp jpg pcx png tga tif ico webp ppm psd sgi; do
  convert seed5.png "in/a5-$kind.$kind"
done
"$convert_bin" seed5.png in/a5-avif.avif
convert seed7.png in/a7-gif.gif
convert seed7.png in/a7-png.png
convert -size 1x1 xc:'#123456' in/one.gif
convert -size 3x2 xc:none -fill red -draw 'point 0,0' in/clear.gif
convert -delay 5 -size 5x3 xc:red -size 5x3 xc:blue -loop 0 in/anim.gif

memcheck() {
  valgrind -q --error-exitcode=99 --leak-check=no "$convert_bin" "$@"
}
export -f memcheck
export convert_bin

# One run a line: input and writer; run two at a time.
mkdir -p single
for input in in/*; do
  for w in "${writers[@]}"; do
    base=$(basename "$input"); echo "$input single/${base//./_}.$w"
  done
done > runs.txt
if ! xargs -P 2 -L 1 bash -c 'memcheck "$0" "$1" 2> "$1.log" || { echo "memcheck: $0 -> $1"; cat "$1.log"; exit 255; }' < runs.txt; then
  fail=1
fi

# The same bytes again: the batch with one picture at a time and with every
# core gives each output exactly as the single form did.
for w in "${writers[@]}"; do
  for jobs in 1 0; do
    out="batch-$w-$jobs"
    args=(--to "$w" --output-dir "$out")
    [ "$jobs" = 1 ] && args+=(--jobs 1)
    "$convert_bin" "${args[@]}" in >/dev/null 2>&1 || { echo "batch to $w (jobs $jobs) failed"; fail=1; }
    for input in in/*; do
      base=$(basename "$input")
      if ! cmp -s "single/${base//./_}.$w" "$out/${base%.*}.$w"; then
        echo "differs: $input to $w, batch with jobs $jobs"; fail=1
      fi
    done
  done
done
# A second single run of each: the same bytes.
for input in in/a5-gif.gif in/a7-png.png in/anim.gif; do
  for w in "${writers[@]}"; do
    base=$(basename "$input")
    "$convert_bin" "$input" "again.$w"
    cmp -s "again.$w" "single/${base//./_}.$w" || { echo "differs on a second run: $input to $w"; fail=1; }
  done
done
[ "$fail" = 0 ] && echo "memcheck: every writer clean, every export the same twice"
exit "$fail"
