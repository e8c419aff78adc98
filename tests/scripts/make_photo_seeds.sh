#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the seed files of the HEIF, JPEG XL and APNG fuzz targets
# (fuzz/corpus/{heif,jxl,apng}_reader): small pictures drawn by ImageMagick
# and Pillow, encoded by heif-enc, cjxl and Pillow.
# Usage: tests/scripts/make_photo_seeds.sh [REPOSITORY]
set -eu
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
corpus=$root/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$corpus/heif_reader" "$corpus/jxl_reader" "$corpus/apng_reader"
im=/usr/bin/convert

$im -size 16x12 gradient:red-blue -depth 8 "$work/rgb.png"
$im -size 16x12 gradient:red-blue \( -size 16x12 gradient:white-black \) -alpha off -compose copyopacity -composite \
    -depth 8 "$work/alpha.png"
$im -size 16x12 gradient:red-blue -depth 16 "$work/deep.png"

heif-enc -q 50 -o "$corpus/heif_reader/rgb8.heic" "$work/rgb.png" >/dev/null
heif-enc -q 50 -o "$corpus/heif_reader/alpha8.heic" "$work/alpha.png" >/dev/null
heif-enc -q 50 -b 10 -o "$corpus/heif_reader/rgb10.heic" "$work/deep.png" >/dev/null

cjxl -q 80 "$work/rgb.png" "$corpus/jxl_reader/lossy.jxl" >/dev/null 2>&1
cjxl -d 0 "$work/alpha.png" "$corpus/jxl_reader/lossless_alpha.jxl" >/dev/null 2>&1
cjxl -d 0 "$work/deep.png" "$corpus/jxl_reader/deep16.jxl" >/dev/null 2>&1

/usr/bin/python3 - "$work" "$corpus" <<'PY'
import sys
from PIL import Image
work, corpus = sys.argv[1], sys.argv[2]
frames = []
for i in range(3):
    im = Image.new('RGBA', (12, 10), (0, 0, 0, 0))
    for x in range(5):
        for y in range(5):
            im.putpixel((x + 3 * i, y + 2), (255, 80 * i, 40, 120 + 60 * i))
    frames.append(im)
frames[0].save(corpus + '/apng_reader/blend_dispose.png', save_all=True, append_images=frames[1:],
               duration=[40, 80, 120], loop=2, disposal=[0, 1, 2], blend=[0, 1, 1])
opaque = [Image.new('RGB', (10, 8), c) for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255))]
opaque[0].save(work + '/opaque.png', save_all=True, append_images=opaque[1:], duration=100, loop=0)
opaque[0].save(corpus + '/apng_reader/opaque.png', save_all=True, append_images=opaque[1:], duration=100, loop=0,
               default_image=True)
PY
cjxl -d 0 "$work/opaque.png" "$corpus/jxl_reader/animated.jxl" >/dev/null 2>&1
