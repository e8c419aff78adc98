#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The batch soak: a folder of every kind lumivance-convert reads (animated
# GIF, WebP and PNG included, with a cut GIF, an empty file, a FIFO and a
# sub-folder among them) converted to every format, again and again, with
# every policy, each run stopped at a random moment by Ctrl-C, SIGTERM or
# SIGKILL, or left to end. Every run is under a time limit (no hang); every
# file written decodes (no damaged output); a run that ends adds no hidden
# file; a last run with skip completes the union: every input has its
# output. Reruns beside the inputs convert nothing twice.
# Usage: soak.sh LUMIVANCE_CONVERT [WORK_DIR] [SEED]
set -uo pipefail
convert_bin=$1
work=${2:-$(mktemp -d)}
RANDOM=${3:-$$}
rm -rf "$work" && mkdir -p "$work/in/sub"
cd "$work" || exit 1
fail=0
limit=60   # seconds any run may take
writers=(bmp jpg pcx png tga tif ico webp avif)

# --- The folder -------------------------------------------------------------
for i in 1 2 3; do
  convert -size 400x300 plasma:fractal -seed "$i" "seed$i.png" 2>/dev/null ||
    convert -size 400x300 gradient:red-blue "seed$i.png"
  for kind in gif bmp jpg pcx png tga tif ico webp ppm psd sgi; do
    convert "seed$i.png" "in/p$i-$kind.$kind"
  done
  "$convert_bin" "seed$i.png" "in/p$i-avif.avif"
done
convert -delay 4 -size 60x40 xc:red -size 60x40 xc:blue -size 60x40 xc:lime -loop 0 in/anim.gif
"$convert_bin" --frame all in/anim.gif in/anim-webp.webp
"$convert_bin" --frame all in/anim.gif in/anim-apng.png
head -c 1500 in/p1-gif.gif > in/cut.gif
: > in/empty.gif
mkfifo in/tube.gif
cp in/p2-bmp.bmp in/sub/deep.bmp
# What the last run must leave: one output per input that can be read.
expected=$(cd in && ls -p | grep -v / | grep -v -e '^empty.gif$' -e '^tube.gif$' | sed 's/\.[^.]*$//' | sort)

hidden() { find "$1" -name '.*' -type f 2>/dev/null | wc -l; }

check_outputs() {  # every file written decodes
  local dir=$1 f
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    if ! timeout -s KILL "$limit" "$convert_bin" --info "$f" >/dev/null 2>"$work/info.err"; then
      echo "soak: damaged output $f: $(cat "$work/info.err")"; fail=1
    fi
  done
}

# --- Interrupted and finished runs ------------------------------------------
policies=(skip rename overwrite)
signals=(INT TERM KILL none)
for w in "${writers[@]}"; do
  out="out-$w"
  # How long a whole run takes, so the signals fall inside runs.
  start=$(date +%s%N)
  timeout -s KILL "$limit" "$convert_bin" --to "$w" --output-dir "time-$w" in >/dev/null 2>&1
  whole=$((($(date +%s%N) - start) / 1000000 + 1))
  rm -rf "time-$w"
  for round in 1 2 3 4 5 6; do
    policy=${policies[RANDOM % 3]}
    signal=${signals[RANDOM % 4]}
    delay_ms=$((RANDOM % whole))
    before=$(hidden "$out")
    start=$(date +%s%N)
    timeout -s KILL "$limit" "$convert_bin" --to "$w" --on-exists "$policy" --output-dir "$out" in \
      >/dev/null 2>"$work/run.err" &
    pid=$!
    if [ "$signal" != none ]; then
      sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
      # The signal goes to the converter, the timeout's child.
      pkill -"$signal" -P "$pid" 2>/dev/null
    fi
    wait "$pid"; status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    if [ "$status" = 137 ] && [ "$signal" != KILL ]; then
      echo "soak: to $w ($policy, $signal after ${delay_ms} ms) did not end within ${limit} s"; fail=1
    fi
    case "$signal:$status" in
      none:0|none:2|INT:*|TERM:*|KILL:*) ;;
      *) echo "soak: to $w ($policy) ended with $status: $(tail -3 "$work/run.err")"; fail=1 ;;
    esac
    if [ "$signal" != KILL ] && [ "$(hidden "$out")" -gt "$before" ]; then
      echo "soak: to $w ($policy, $signal): a run that ended left hidden files:"; find "$out" -name '.*'; fail=1
    fi
    check_outputs "$out"
    echo "to $w, $policy, $signal after ${delay_ms} of ${whole} ms: status $status in ${took} ms"
  done
  # The last run completes the set.
  timeout -s KILL "$limit" "$convert_bin" --to "$w" --output-dir "$out" in >/dev/null 2>"$work/run.err"
  status=$?
  [ "$status" = 2 ] || { echo "soak: last run to $w: status $status (2 for the empty file): $(cat "$work/run.err")"; fail=1; }
  got=$(cd "$out" && ls | grep -v -- '-[0-9]*\.' | sed 's/\.[^.]*$//' | sort -u)
  if [ "$got" != "$expected" ]; then
    echo "soak: outputs to $w are not the union of the inputs:"; diff <(echo "$expected") <(echo "$got"); fail=1
  fi
  check_outputs "$out"
done

# --- Beside the inputs ------------------------------------------------------
mkdir -p beside && cp in/p1-gif.gif in/p1-bmp.bmp in/anim.gif beside/
for run in 1 2; do
  timeout -s KILL "$limit" "$convert_bin" --to png beside >/dev/null 2>"$work/run.err" ||
    { echo "soak: rerun $run beside the inputs: $(cat "$work/run.err")"; fail=1; }
done
[ "$(ls beside | wc -l)" = 6 ] || { echo "soak: beside the inputs: $(ls beside)"; fail=1; }
# The input folder given as the outputs' folder, twice.
mkdir -p same && cp in/p1-bmp.bmp in/anim.gif same/
for run in 1 2; do
  (cd same && timeout -s KILL "$limit" "$convert_bin" --to jpg --output-dir . . >/dev/null 2>"$work/run.err") ||
    { echo "soak: rerun $run into the input folder: $(cat "$work/run.err")"; fail=1; }
done
[ "$(ls same | wc -l)" = 4 ] || { echo "soak: into the input folder: $(ls same)"; fail=1; }

[ "$fail" = 0 ] && echo "soak: every run ended, every output whole, every set complete"
exit "$fail"
