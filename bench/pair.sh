# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the whole-process benchmarks: pair RUNS CPUS A-COMMAND B-COMMAND
# runs the two shell commands in turn RUNS times, pinned to CPUS (a taskset
# list), each under /usr/bin/time -v, and prints for each the median, least
# and largest wall time and the median peak memory of its largest process,
# then the ratio of the median wall times (A/B). A run that fails or takes
# longer than an hour is reported and stops the pairing.
pair() {
    runs=$1 cpus=$2 a=$3 b=$4
    log=$(mktemp -d)
    i=0
    while [ "$i" -lt "$runs" ]; do
        for side in A B; do
            if [ "$side" = A ]; then cmd=$a; else cmd=$b; fi
            if ! timeout 3600 taskset -c "$cpus" /usr/bin/time -v sh -c "$cmd" >/dev/null 2>"$log/err"; then
                echo "$side exit non-zero: $cmd"
                tail -n 5 "$log/err"
                rm -rf "$log"
                return 1
            fi
            awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' \
                "$log/err" >>"$log/$side.wall"
            awk -F': ' '/Maximum resident set size/ { print $2 }' "$log/err" >>"$log/$side.peak"
        done
        i=$((i + 1))
    done
    for side in A B; do
        sort -n "$log/$side.wall" | awk -v s="$side" '{ v[NR] = $1 } END {
            printf "%s wall s  median %.3f  min %.3f  max %.3f\n", s, v[int((NR + 1) / 2)], v[1], v[NR] }'
        sort -n "$log/$side.peak" | awk -v s="$side" '{ v[NR] = $1 } END { printf "%s peak MiB %.1f\n", s, v[int((NR + 1) / 2)] / 1024 }'
    done
    paste "$log/A.wall" "$log/B.wall" | awk '{ printf "%.6f\n", ($2 > 0 ? $1 / $2 : 0) }' | sort -n |
        awk '{ v[NR] = $1 } END { printf "A/B wall  median %.3f (of the pairs)\n", v[int((NR + 1) / 2)] }'
    rm -rf "$log"
}
