#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seed corpus of fuzz/jpeg_reader: small JPEG files of one
# generated picture in the encodings the reader meets (baseline, progressive,
# grayscale, 4:4:4, restart markers, arithmetic coding, optimised tables).
# Needs cjpeg (libjpeg-turbo-progs). Usage: make_fuzz_seeds.sh OUTDIR
set -e
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A 24 × 17 gradient with a few hard edges, as a binary PPM.
python3 - "$tmp/pic.ppm" <<'PY'
import sys
w, h = 24, 17
px = bytearray()
for y in range(h):
    for x in range(w):
        edge = 255 if (x // 6 + y // 5) % 2 else 0
        px += bytes(((x * 10) % 256, (y * 15) % 256, edge))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY
cjpeg -quality 75 "$tmp/pic.ppm" > "$out/baseline.jpg"
cjpeg -progressive "$tmp/pic.ppm" > "$out/progressive.jpg"
cjpeg -grayscale "$tmp/pic.ppm" > "$out/grayscale.jpg"
cjpeg -grayscale -progressive "$tmp/pic.ppm" > "$out/grayscale_progressive.jpg"
cjpeg -sample 1x1 -quality 95 "$tmp/pic.ppm" > "$out/sampling_444.jpg"
cjpeg -restart 1 "$tmp/pic.ppm" > "$out/restart.jpg"
cjpeg -arithmetic "$tmp/pic.ppm" > "$out/arithmetic.jpg"
cjpeg -optimize -sample 2x1 "$tmp/pic.ppm" > "$out/optimized_422.jpg"
