#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the seed corpora of the TIFF and icon reader fuzz targets: small
# generated pictures written by ImageMagick in the layouts those readers meet.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tiff="$top/fuzz/corpus/tiff_reader"
ico="$top/fuzz/corpus/ico_reader"
mkdir -p "$tiff" "$ico"
while IFS=: read -r name options; do
  # shellcheck disable=SC2086
  convert -size 11x7 plasma:fractal $options "$tiff/$name.tif"
done <<'LIST'
none:
lzw:-compress lzw
zip16:-depth 16 -compress zip
palette:-type palette
grey:-colorspace gray
bilevel:-type bilevel
alpha:-alpha on
jpeg:-compress jpeg
tiles:-define tiff:tile-geometry=8x8
LIST
convert -size 11x7 plasma:fractal "$ico/rgba32.ico"
convert -size 11x7 plasma:fractal -type palette "$ico/palette.ico"
convert -size 16x16 plasma:fractal -type bilevel "$ico/bilevel.ico"
