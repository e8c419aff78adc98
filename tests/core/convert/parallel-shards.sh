#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# One batch spread by GNU parallel over its logins (here the local host
# alone, ":"), one shard per job: the shards' union is the whole batch,
# each picture once, byte for byte what one process writes.
# Usage: parallel-shards.sh LUMIVANCE-CONVERT LUMIVANCE-MAKE-SAMPLE
set -eu
convert=$1
sample=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivance-parallel-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub"
"$sample" "$work/in/sunset"
for i in 1 2 3 4 5 6 7 8; do
    cp "$work/in/sunset.gif" "$work/in/p$i.gif"
    cp "$work/in/sunset.bmp" "$work/in/sub/q$i.bmp"
done
rm "$work/in/sunset.bmp"

"$convert" --brightness 25 --to png --recursive --output-dir "$work/whole" "$work/in"

# The documented command, with the local host as the one login.
N=4
parallel --will-cite -S : --jobs 2 \
    "$convert" --brightness 25 --to png --recursive --shard {}/$N --output-dir "$work/shards" "$work/in" \
    ::: $(seq 0 $((N - 1)))

whole=$(cd "$work/whole" && find . -type f | sort)
shards=$(cd "$work/shards" && find . -type f | sort)
[ "$whole" = "$shards" ] || { echo "the shards do not add up to the batch"; exit 1; }
[ "$(echo "$whole" | wc -l)" -eq 17 ] || { echo "expected 17 pictures"; exit 1; }
(cd "$work/whole" && find . -type f) | while read -r f; do
    cmp -s "$work/whole/$f" "$work/shards/$f" || { echo "$f differs"; exit 1; }
done
# Each shard alone holds a disjoint part: converting every shard into its
# own folder gives 17 files in all.
for k in $(seq 0 $((N - 1))); do
    "$convert" --brightness 25 --to png --recursive --shard "$k/$N" --output-dir "$work/s$k" "$work/in"
done
total=$(find "$work"/s[0-9] -type f | wc -l)
[ "$total" -eq 17 ] || { echo "shards overlap or miss pictures: $total files"; exit 1; }
echo "ok"
