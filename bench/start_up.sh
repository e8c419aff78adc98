#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of two builds of lumivance-convert side by side: a 64 × 64 GIF →
# BMP, `--help` and `--version`, where the dynamic loader and the static
# constructors are most of the work. One run takes about a millisecond,
# below /usr/bin/time's resolution, so each sample runs the command LOOP
# times in a row; pair (bench/pair.sh) alternates the two builds RUNS times
# pinned to CPUS and prints the medians. With valgrind, the exact
# instructions of one run of each (the loader included) come first.
#
#   bench/start_up.sh OLD-CONVERT NEW-CONVERT
#   RUNS=7 LOOP=300 CPUS=13 bench/start_up.sh /tmp/old-build/src/cli/lumivance-convert build/src/cli/lumivance-convert
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pair.sh"
a=$1 b=$2
runs=${RUNS:-7} loop=${LOOP:-300} cpus=${CPUS:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -c "
from PIL import Image
im = Image.new('RGB', (64, 64))
im.putdata([((x * 4) % 256, (y * 4) % 256, ((x + y) * 2) % 256) for y in range(64) for x in range(64)])
im.quantize(200).save('$work/in.gif')"

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); A = $a, B = $b"
for args in "$work/in.gif $work/out.bmp" "--help" "--version"; do
    label=$(echo "$args" | sed "s|$work/||g")
    if command -v valgrind >/dev/null; then
        ia=$(instructions "$a" $args) ib=$(instructions "$b" $args)
        echo "$label : instructions A $ia, B $ib, B/A $(awk -v a="$ia" -v b="$ib" 'BEGIN { printf "%.3f", b / a }')"
    fi
    echo "$label : $loop runs a sample, $runs samples each"
    pair "$runs" "$cpus" \
        "i=0; while [ \$i -lt $loop ]; do '$a' $args >/dev/null; i=\$((i + 1)); done" \
        "i=0; while [ \$i -lt $loop ]; do '$b' $args >/dev/null; i=\$((i + 1)); done" | sed 's/^/  /'
done
