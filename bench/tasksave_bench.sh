#!/usr/bin/env bash
# Save and load of a task of 10,000 invoices (50,012 objects): `taskdoc_bench saveload 10000` as a whole
# process (three saves, the first of the process apart, then a load), on 1, 2 and all cores
# (bench/whole_runs.sh; RUNS, CORES); each save's and the load's own wall-clock and processor time are
# taken from its output (medians over the runs). BEFORE=<build dir> runs an earlier build's in the same runs.
#   bench/tasksave_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/dev}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/whole_runs.sh
source "$here/whole_runs.sh"
whole_init "$build"
trap whole_done EXIT
work=$whole_work
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"
mkdir -p "$work/ours" "$work/before"

whole_tool ours "save x3 and load, 50,012 objects" "$(realpath "$build/bench/taskdoc_bench")" saveload 10000 "$work/ours"
keys=(ours)
if [ -n "${BEFORE:-}" ]; then
  whole_tool before "the same, before" "$(realpath "$BEFORE/bench/taskdoc_bench")" saveload 10000 "$work/before"
  keys+=(before)
fi

median() { sort -g | awk '{a[NR]=$1} END{if (NR) print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
field() { sed -nE "s/^$1 .* $2=([0-9.]+).*/\\1/p"; }

echo "task file of 10,000 invoices"
whole_measure
whole_table ${BEFORE:+ours/before}
echo
echo "-- each step's own time (median over the runs; wall / processor seconds)"
for cores in $whole_cores; do
  for key in "${keys[@]}"; do
    out=$(whole_outputs "$cores" "$key")
    line="$cores core(s) $key:"
    for step in save1 save2 save3 load; do
      w=$(field "$step" seconds <<<"$out" | median)
      c=$(field "$step" cpu <<<"$out" | median)
      line+=" $step $w / $c;"
    done
    bytes=$(sed -nE 's/^save3 .* bytes=([0-9]+).*/\1/p' <<<"$out" | tail -n 1)
    echo "$line file $bytes bytes"
  done
done
