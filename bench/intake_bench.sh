#!/usr/bin/env bash
# Intake of invoices through the task document (reader, digest, print-log look-up against a log of
# 100,000 rows, windows, product structure, arrangement) against the PDF reader's own intake of the same
# files, both as whole processes on 1, 2 and all cores (bench/whole_runs.sh; RUNS, CORES), with each
# intake step's own time taken from the output (medians over the runs). BEFORE=<build dir> runs an
# earlier build's task document in the same runs.
#   bench/intake_bench.sh [BUILD_DIR] [INVOICES]
set -euo pipefail
build=${1:-build/dev}
count=${2:-1000}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/whole_runs.sh
source "$here/whole_runs.sh"
whole_init "$build"
trap whole_done EXIT
work=$whole_work
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

pdf=$(realpath "$build/bench/pdf_bench")
doc=$(realpath "$build/bench/taskdoc_bench")
"$pdf" generate "$work/in" "$count" >/dev/null
mkdir -p "$work/home/Corvane"
"$doc" log "$work/home/Corvane/EventsLog.mdb" 100000 >/dev/null

whole_tool ours "the task document's intake" env QV_BENCH_HOME="$work/home" "$doc" intake "$work/in"
whole_tool reader "the reader's own intake" "$pdf" intake "$work/in"
pairs=(ours/reader)
keys=(ours)
if [ -n "${BEFORE:-}" ]; then
  whole_tool before "the task document's intake, before" env QV_BENCH_HOME="$work/home" \
    "$(realpath "$BEFORE/bench/taskdoc_bench")" intake "$work/in"
  pairs+=(before/reader)
  keys+=(before)
fi

median() { sort -g | awk '{a[NR]=$1} END{if (NR) print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "intake of $count invoices"
whole_measure
whole_table "${pairs[@]}"
echo
echo "-- the intake step alone (median over the runs; wall seconds)"
for cores in $whole_cores; do
  reader=$(whole_outputs "$cores" reader | sed -nE 's/^seconds=([0-9.]+).*/\1/p' | median)
  line="$cores core(s): reader $reader"
  for key in "${keys[@]}"; do
    w=$(whole_outputs "$cores" "$key" | sed -nE 's/^intake .* seconds=([0-9.]+).*/\1/p' | median)
    c=$(whole_outputs "$cores" "$key" | sed -nE 's/^intake .* cpu=([0-9.]+).*/\1/p' | median)
    line+="; $key $w (processor $c, $(awk -v a="$w" -v b="$reader" 'BEGIN{printf "%.2f", a / b}') x the reader)"
  done
  echo "$line"
done
