#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the seed corpora of the WebP, AVIF, four-ink JPEG and PNG-icon fuzz
# targets: small generated pictures written by the format libraries' own
# tools (cwebp, img2webp, avifenc) and ImageMagick.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
webp="$top/fuzz/corpus/webp_reader"
avif="$top/fuzz/corpus/avif_reader"
cmyk="$top/fuzz/corpus/jpeg_cmyk_reader"
icon="$top/fuzz/corpus/ico_png_reader"
mkdir -p "$webp" "$avif" "$cmyk" "$icon"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 13x9 plasma:fractal "$tmp/p.png"
convert -size 13x9 plasma:fractal -alpha set -channel A -fx 'i/w' +channel "$tmp/pa.png"
convert -size 13x9 gradient:white-black -colorspace gray "$tmp/g.png"

cwebp -quiet -q 50 "$tmp/p.png" -o "$webp/lossy.webp"
cwebp -quiet -lossless "$tmp/pa.png" -o "$webp/lossless_alpha.webp"
cwebp -quiet -q 60 -alpha_q 50 "$tmp/pa.png" -o "$webp/lossy_alpha.webp"
img2webp -loop 3 -lossy -d 100 "$tmp/p.png" -lossless -d 200 "$tmp/pa.png" -o "$webp/animated.webp" >/dev/null

avifenc -s 10 "$tmp/p.png" "$avif/rgb8.avif" >/dev/null
avifenc -s 10 -d 10 "$tmp/pa.png" "$avif/alpha10.avif" >/dev/null
avifenc -s 10 -d 12 -y 420 "$tmp/p.png" "$avif/yuv420_12.avif" >/dev/null
avifenc -s 10 -y 400 "$tmp/g.png" "$avif/grey.avif" >/dev/null

# Four inks with the Adobe marker (ImageMagick writes one), progressive, and
# the same scans with the marker cut out (plain inks).
convert "$tmp/p.png" -colorspace CMYK "$cmyk/adobe_cmyk.jpg"
convert "$tmp/p.png" -colorspace CMYK -interlace JPEG "$cmyk/adobe_cmyk_progressive.jpg"
python3 - "$cmyk/adobe_cmyk.jpg" "$cmyk/plain_cmyk.jpg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
out, i = bytearray(data[:2]), 2
while i + 4 <= len(data) and data[i] == 0xFF and data[i + 1] != 0xDA:
    length = (data[i + 2] << 8) | data[i + 3]
    if data[i + 1] != 0xEE:  # every segment but APP14
        out += data[i:i + 2 + length]
    i += 2 + length
out += data[i:]
open(sys.argv[2], "wb").write(out)
PY

# Icons whose 256 × 256 image (and here also the 48 × 48 one) is stored as PNG.
convert -size 256x256 gradient:red-blue -alpha set -channel A -fx "i/w" +channel \
  -define icon:auto-resize=256,16 "$icon/png256.ico"
python3 - "$tmp/pa.png" "$icon/png_only.ico" <<'PY'
import struct, sys
png = open(sys.argv[1], "rb").read()
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", 13, 9, 0, 0, 1, 32, len(png), 6 + 16)
open(sys.argv[2], "wb").write(header + entry + png)
PY
