#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Batch conversion benchmark, all in one run, each tool pinned to the same
# cores with taskset:
#  1. 200 photo-like 640 × 480 GIFs → PNG: lumivance-convert on every core
#     against ImageMagick's mogrify and against xargs -P N convert;
#  2. lumivance-convert with 1 job and with 8 jobs (where 8 cores exist);
#  3. 40 pictures of 4000 × 3000 with 15 jobs under a memory budget: peak RSS.
# Usage: bench/batch.sh [BUILD-DIR] [WORK-DIR] [CORES]
set -eu
build=${1:-build}
work=${2:-/tmp/lumivance-batch-bench}
cores=${3:-$(nproc)}
convert=$build/src/cli/lumivance-convert
make=$build/bench/lumivance-make-batch-inputs
im_convert=/usr/bin/convert
im_mogrify=/usr/bin/mogrify
cpus="0-$((cores - 1))"
mkdir -p "$work"
[ -f "$work/small/photo-0199.gif" ] || { mkdir -p "$work/small"; "$make" "$work/small" 200 640 480; }
[ -f "$work/large/photo-0039.gif" ] || { mkdir -p "$work/large"; "$make" "$work/large" 40 4000 3000; }

seconds() {  # command... : wall-clock seconds of the command; its CPU seconds go to $work/cpu
    /usr/bin/time -f "%e %U %S" -o "$work/t.txt" "$@" >/dev/null 2>&1
    read -r wall user sys < "$work/t.txt"
    awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }' > "$work/cpu"
    echo "$wall"
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }
best() {  # runs: best of three
    b=""
    for i in 1 2 3; do
        fresh
        t=$(seconds "$@")
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; cp "$work/cpu" "$work/bestcpu"; fi
    done
    echo "$b"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); pinned to cpus $cpus"
ours=$(best taskset -c "$cpus" "$convert" --to png --jobs "$cores" --output-dir "$work/out" "$work/small"); ours_cpu=$(cat "$work/bestcpu")
[ "$(ls "$work/out" | wc -l)" -eq 200 ] || { echo "lumivance-convert did not write 200 files"; exit 1; }
count() { [ "$(ls "$work/out" | wc -l)" -eq "$1" ] || { echo "$2 did not write $1 files"; exit 1; }; }
mog=$(best taskset -c "$cpus" "$im_mogrify" -path "$work/out" -format png "$work/small/*.gif")
mog_cpu=$(cat "$work/bestcpu"); count 200 mogrify
xar=$(best sh -c "ls '$work/small'/*.gif | taskset -c '$cpus' xargs -P '$cores' -I{} sh -c '$im_convert \"\$1\" \"$work/out/\$(basename \"\$1\" .gif).png\"' _ {}")
xar_cpu=$(cat "$work/bestcpu"); count 200 "xargs convert"
echo "200 × 640×480 GIF → PNG, best of 3, $cores cores:"
echo "  lumivance-convert --jobs $cores : ${ours} s wall, ${ours_cpu} s CPU"
echo "  mogrify -format png            : ${mog} s wall, ${mog_cpu} s CPU   ours/mogrify = $(ratio "$ours" "$mog") (goal ≤ 0.15)"
echo "  xargs -P $cores convert           : ${xar} s wall, ${xar_cpu} s CPU   ours/xargs   = $(ratio "$ours" "$xar") (goal ≤ 0.5)"

if [ "$cores" -ge 8 ]; then
    one=$(best taskset -c 0-7 "$convert" --to png --jobs 1 --output-dir "$work/out" "$work/small")
    eight=$(best taskset -c 0-7 "$convert" --to png --jobs 8 --output-dir "$work/out" "$work/small")
    echo "scaling on cpus 0-7: 1 job ${one} s, 8 jobs ${eight} s, speed-up $(ratio "$one" "$eight") (goal ≥ 5.6)"
else
    echo "scaling: fewer than 8 cores here, not measured"
fi

budget=${LUMIVANCE_BENCH_MEMORY:-2G}
fresh
/usr/bin/time -f "%M %e" -o "$work/time.txt" taskset -c "$cpus" "$convert" --to png --jobs 15 --memory "$budget" \
    --output-dir "$work/out" "$work/large" >/dev/null 2>&1
read -r rss_kb wall < "$work/time.txt"
[ "$(ls "$work/out" | wc -l)" -eq 40 ] || { echo "lumivance-convert did not write 40 large files"; exit 1; }
echo "40 × 4000×3000, --jobs 15 --memory $budget: peak RSS $((rss_kb / 1024)) MiB in ${wall} s"
rm -rf "$work/out"
