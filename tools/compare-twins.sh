#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs two builds of lumivance-convert (OLD, NEW) over one set of generated
# inputs × every writable format × a spread of effects and output options,
# one picture at a time, as batches and as frame exports, and compares every
# output byte for byte. Prints the number of outputs compared and lists any
# that differ; exits 1 when one differs.
#   tools/compare-twins.sh OLD NEW [WORK]
set -u
old=$1 new=$2
work=${3:-$(mktemp -d)}
mkdir -p "$work/in"
in="$work/in"
here=$(cd "$(dirname "$0")/.." && pwd)

# Inputs: the program's own GIF fixtures and pictures made by ImageMagick
# and the format libraries' tools.
cp "$here/tests/fixtures/gif/animated-loop.gif" "$here/tests/fixtures/gif/transparent.gif" \
   "$here/tests/fixtures/gif/interlaced-177x33.gif" "$in/"
convert -size 97x61 plasma:fractal -seed 7 "$in/photo.png"
convert -size 41x29 plasma:fractal -alpha set -channel A -fx 'i/w' +channel "$in/alpha.png"
convert "$in/photo.png" -quality 85 "$in/photo.jpg"
convert "$in/photo.png" -colors 16 -type Palette BMP3:"$in/palette.bmp"
convert "$in/photo.png" -compress lzw "$in/photo.tif"
convert "$in/photo.png" "$in/photo.tga"
convert "$in/photo.png" "$in/photo.pcx"
convert "$in/photo.png" "$in/photo.ppm"
convert "$in/alpha.png" "$in/alpha.psd" 2>/dev/null || true
convert -size 17x13 gradient:white-black -colorspace gray "$in/grey.pgm"
cwebp -quiet -q 70 "$in/photo.png" -o "$in/photo.webp"
img2webp -loop 2 -lossy -d 120 "$in/photo.png" -lossless -d 80 "$in/photo.png" -o "$in/anim.webp" >/dev/null
avifenc -s 10 "$in/photo.png" "$in/photo.avif" >/dev/null
convert "$in/photo.png" -resize 32x32 "$in/icon.ico"

formats="bmp jpg pcx png tga tif ico webp avif"
effects=(
  ""
  "--brightness 20"
  "--contrast -30 --saturation 40"
  "--grayscale --invert"
  "--posterize 3 --solarize 128"
  "--lightness 30 --darkness 10 --splitlight 2"
  "--color-noise 25 --mono-noise 10"
  "--emboss --mosaic 4"
  "--split-blur 3 --gaussian-blur 2"
  "--anti-alias 2 --trace 1 --tile 3"
)
options=("" "--quality 55" "--lossless" "--speed 9")

compared=0 differ=0
jobs="$work/jobs.txt"
: > "$jobs"
i=0
for f in "$in"/*; do
  for fmt in $formats; do
    for e in "${effects[@]}"; do
      o=""
      case $fmt in jpg) o="--quality 55";; webp) o="${options[$((i % 2 + 1))]}";; avif) o="--speed 9";; esac
      [ $((i % 3)) -eq 0 ] || o=""
      echo "$i|$f|$fmt|$e $o" >> "$jobs"
      i=$((i + 1))
    done
  done
done
mkdir -p "$work/old" "$work/new"
run_one() {
  IFS='|' read -r n f fmt args <<< "$1"
  # shellcheck disable=SC2086
  timeout 120 "$old" $args "$f" "$work/old/$n.$fmt" 2>/dev/null; echo "$n $?" >> "$work/old.status"
  # shellcheck disable=SC2086
  timeout 120 "$new" $args "$f" "$work/new/$n.$fmt" 2>/dev/null; echo "$n $?" >> "$work/new.status"
}
export -f run_one
export old new work
xargs -P 4 -I{} -d '\n' bash -c 'run_one "$@"' _ {} < "$jobs"

# Batches: every format with three effect settings, and frame exports.
# (An animated GIF in a batch without --frame is left out: that batch never
# ends in the builds before this script.)
mkdir -p "$work/still"
for f in "$in"/*; do case $f in *.gif) ;; *) cp "$f" "$work/still/";; esac; done
b=0
for fmt in $formats; do
  for e in "" "--brightness -40 --gaussian-blur 1" "--invert --mosaic 3"; do
    for bin in old new; do
      # shellcheck disable=SC2086
      timeout 120 "${!bin}" $e --to "$fmt" --output-dir "$work/batch-$bin/$b" "$work/still" >/dev/null 2>&1
    done
    b=$((b + 1))
  done
  for frame in "--frame 2" "--frame all"; do
    for bin in old new; do
      # shellcheck disable=SC2086
      timeout 120 "${!bin}" $frame --to "$fmt" --output-dir "$work/batch-$bin/$b" "$in/animated-loop.gif" "$in/anim.webp" "$in/photo.png" >/dev/null 2>&1
    done
    b=$((b + 1))
  done
done

# Compare: the status of every single run, every file of both trees.
if ! cmp -s <(sort -n "$work/old.status") <(sort -n "$work/new.status"); then
  echo "exit statuses differ:"; diff <(sort -n "$work/old.status") <(sort -n "$work/new.status") | head
  differ=$((differ + 1))
fi
for tree in old new batch-old batch-new; do mkdir -p "$work/$tree"; done
while IFS= read -r rel; do
  compared=$((compared + 1))
  if ! cmp -s "$work/old/$rel" "$work/new/$rel"; then echo "differs: $rel"; differ=$((differ + 1)); fi
done < <(cd "$work/old" && find . -type f | sort)
while IFS= read -r rel; do
  compared=$((compared + 1))
  if ! cmp -s "$work/batch-old/$rel" "$work/batch-new/$rel"; then echo "differs: batch $rel"; differ=$((differ + 1)); fi
done < <(cd "$work/batch-old" && find . -type f | sort)
extra=$( (cd "$work/new" && find . -type f; cd "$work/batch-new" && find . -type f | sed 's/^/b/') | wc -l)
echo "outputs compared: $compared, differing: $differ, written by the new build: $extra, work: $work"
[ "$differ" -eq 0 ]
