#!/bin/sh
# Takes docs/screenshot-main.png: the real window on a virtual screen of
# exactly its client size, a generated GIF open and the sliders moved.
# Usage: tests/desktop/screenshot.sh BUILD_DIR [OUTPUT]
set -eu
build=$1
out=${2:-$(dirname "$0")/../../docs/screenshot-main.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The picture is made here, from ImageMagick's seeded plasma generator.
convert -size 320x240 -seed 1966 plasma:orange-navy -blur 0x1 -colors 200 "$work/paysage.gif"
xvfb-run -a -s "-screen 0 770x568x24" sh -c "
  '$build/tests/desktop/desktop_screenshot_driver' '$work/paysage.gif' 6000 &
  sleep 4
  import -window root '$work/shot.png'
  wait"
mkdir -p "$(dirname "$out")"
convert "$work/shot.png" -strip "$out"
echo "wrote $out"
