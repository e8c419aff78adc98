#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The crop/shrink/sharpen benchmark: a 10,000 × 10,000 RGB tiled TIFF (made on
# first use), crop 100 px from every edge, shrink by 10 %, sharpen with the
# 3 × 3 kernel
#     -1 -1 -1
#     -1 16 -1      (divided by 8)
#     -1 -1 -1
# and save as TIFF; run by vips (its command-line tool, one operation a call,
# the steps joined by .v files in WORK-DIR: put WORK-DIR on tmpfs, such as
# /dev/shm, to keep disk time out), by ImageMagick's convert in one command
# and by lumivance-convert (--crop, --resize, --convolve with the same
# kernel: the picture streams through the three steps in bands), paired by
# bench/pair.sh on the same cores (medians, time and peak memory of the
# largest process). The outputs' PSNR against vips's follows.
#
#   bench/vips_bench.sh [BUILD-DIR] [WORK-DIR] [CPUS] [RUNS]
#   bench/vips_bench.sh build /tmp/lumivance-vips 0,1,2,3 3   (CPUS: a taskset list)
set -eu
. "$(dirname "$0")/pair.sh"
build=${1:-build}
work=${2:-/tmp/lumivance-vips-bench}
cpus=${3:-$(seq -s, 0 $(($(nproc) - 1)))}
runs=${4:-3}
ours=$build/src/cli/lumivance-convert
im=/usr/bin/convert
[ -x "$im" ] || im=convert
mkdir -p "$work"
in=$work/in.tif
if [ ! -f "$in" ]; then
    # A 1000 × 1000 photo-like tile, repeated 10 × 10, 8-bit RGB, 128 × 128 tiles.
    $im -seed 5 -size 1000x1000 plasma:fractal -blur 0x1 -attenuate 0.2 +noise Gaussian -depth 8 "$work/tile.ppm"
    vips replicate "$work/tile.ppm" "$in[tile,tile-width=128,tile-height=128]" 10 10
    rm -f "$work/tile.ppm"
fi
printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' >"$work/sharpen.mat"
# Debian's ImageMagick policy caps the pixel cache at 256 MiB of memory and
# 1 GiB of disk, too little for this picture: a policy of our own raises it.
mkdir -p "$work/im-policy"
cat >"$work/im-policy/policy.xml" <<POLICY
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/im-policy"

cat >"$work/vips-steps.sh" <<STEPS
#!/bin/sh
set -e
vips crop "$in" "$work/crop.v" 100 100 9800 9800
vips resize "$work/crop.v" "$work/shrunk.v" 0.9
vips conv "$work/shrunk.v" "$work/out-vips.tif" "$work/sharpen.mat" --precision integer
rm -f "$work/crop.v" "$work/shrunk.v"
STEPS
chmod +x "$work/vips-steps.sh"
magick_steps="$im $in -crop 9800x9800+100+100 +repage -resize 90% -convolve -1,-1,-1,-1,16,-1,-1,-1,-1 $work/out-im.tif"

echo "== ImageMagick convert (A) against vips (B), cpus $cpus"
pair "$runs" "$cpus" "$magick_steps" "$work/vips-steps.sh"
echo "== lumivance-convert (A) against vips (B), cpus $cpus"
pair "$runs" "$cpus" "$ours --crop 9800x9800+100+100 --resize 90% --convolve=-1,-1,-1,-1,16,-1,-1,-1,-1 $in $work/out-ours.tif" \
    "$work/vips-steps.sh"
for f in "$work"/out-*.tif; do vipsheader "$f"; done
for f in out-ours out-im; do
    printf '%s against out-vips: PSNR ' "$f"
    compare -metric PSNR "$work/$f.tif" "$work/out-vips.tif" null: 2>&1 || true
    echo
done
