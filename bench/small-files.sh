#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Many small files: N (10,000 by default) 48 × 32 GIFs converted to PNG on
# every core, where the cost of making each file durable shows. Runs each
# given build of lumivance-convert and xargs -P CORES mogrify in the same
# run, best of three each, on the same output file system.
# Usage: bench/small-files.sh WORK-DIR CORES CONVERT... (MAKE=path of lumivance-make-batch-inputs)
set -eu
work=$1; cores=$2; shift 2
make=${MAKE:-build/bench/lumivance-make-batch-inputs}
n=${N:-10000}
mkdir -p "$work"
[ -f "$work/in/.done-$n" ] || { rm -rf "$work/in"; mkdir -p "$work/in"; "$make" "$work/in" "$n" 48 32; touch "$work/in/.done-$n"; }
best() {
    b=""
    for i in 1 2 3; do
        rm -rf "$work/out"; mkdir -p "$work/out"; sync
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        t=$(awk -v s="$s" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
        got=$(ls "$work/out" | wc -l)
        [ "$got" -eq "$n" ] || { echo "  ($* wrote $got files, not $n)" >&2; }
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    done
    echo "$b"
}
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $n × 48×32 GIF → PNG, best of 3, $cores jobs"
for convert in "$@"; do
    echo "  $convert : $(best "$convert" --to png --jobs "$cores" --output-dir "$work/out" "$work/in") s"
done
if command -v mogrify >/dev/null; then
    echo "  xargs -P $cores mogrify : $(best sh -c "find '$work/in' -name '*.gif' | xargs -P '$cores' -n 100 mogrify -path '$work/out' -format png") s"
fi
