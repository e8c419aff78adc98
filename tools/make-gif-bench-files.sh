#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the GIF benchmark inputs with ImageMagick into a folder outside the
# repository (default /tmp/lumivance-gif-bench): photo-like pictures
# (a fractal plasma reduced to 256 dithered colours) small, 640 × 480 and
# 4000 × 3000, each plain and interlaced, and one flat 640 × 480 graphic.
set -eu
out=${1:-/tmp/lumivance-gif-bench}
mkdir -p "$out"
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi
photo() {  # size name
    $im -seed 7 -size "$1" plasma:fractal -blur 0x1 -colors 256 "$out/$2.gif"
    $im "$out/$2.gif" -interlace GIF "$out/$2-interlaced.gif"
}
photo 64x48 photo-small
photo 640x480 photo-640x480
photo 4000x3000 photo-4000x3000
$im -size 640x480 xc:white -fill red -draw "circle 320,240 320,60" -fill blue -draw "rectangle 40,40 200,160" \
    -colors 16 "$out/flat-640x480.gif"
ls -l "$out"
