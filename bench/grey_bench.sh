#!/usr/bin/env bash
# Composition of one-page invoices in each colour mode (colour, grey, black-and-white), two to an A4 sheet
# with watermark, stamp and captions (pdf_bench compose), beside `mutool run pdf_nup.js` as the peer.
# Usage: bench/grey_bench.sh [BUILD_DIR]
# Environment: COUNTS (default "1000"), CORES (default "1 all": taskset -c 0, no limit), RUNS (default 5,
# interleaved; the median is printed with the range). Grey modes recolour each source in the reader's worker
# processes: their processor time (read from /proc while they are idle after the save) is added to the
# program's own, so that the column counts every process's work.
set -euo pipefail

build=${1:-build/dev}
counts=${COUNTS:-1000}
cores=${CORES:-1 all}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
bench=$(realpath "$build/bench/pdf_bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

median() { sort -g | awk '{a[NR]=$1} END {printf "%.3f (%.3f-%.3f)", a[int((NR+1)/2)], a[1], a[NR]}'; }

for count in $counts; do
  in="$work/in$count"
  "$bench" generate "$in" "$count" >/dev/null
  files=("$in"/*.pdf)
  for core in $cores; do
    pin=()
    [ "$core" = all ] || pin=(taskset -c 0)
    rm -f "$work"/r.*
    echo "== $count invoices, cores: $core, load $(cut -d' ' -f1-3 /proc/loadavg)"
    for ((k = 0; k < runs; ++k)); do
      for mode in colour grey bw; do
        start=$(date +%s.%N)
        out=$(PDF_BENCH_COLOUR=$([ "$mode" = colour ] || echo "$mode") "${pin[@]}" "$bench" compose "$in" \
          "$work/$mode.pdf")
        end=$(date +%s.%N)
        own=$(sed -n 's/.*compose_cpu_seconds=\([0-9.]*\).*/\1/p' <<<"$out")
        workers=$(sed -n 's/^worker_cpu_seconds=\([0-9.]*\).*/\1/p' <<<"$out")
        echo "$end - $start" | bc >>"$work/r.$mode.wall"
        echo "$own + ${workers:-0}" | bc >>"$work/r.$mode.cpu"
      done
      start=$(date +%s.%N)
      /usr/bin/time -f "%U %S" -o "$work/t" "${pin[@]}" mutool run "$here/pdf_nup.js" "$work/mutool.pdf" \
        "$in/seal.png" "${files[@]}" >/dev/null
      end=$(date +%s.%N)
      echo "$end - $start" | bc >>"$work/r.mutool.wall"
      awk '{print $1 + $2}' "$work/t" >>"$work/r.mutool.cpu"
    done
    for mode in colour grey bw mutool; do
      echo "$mode: wall $(median <"$work/r.$mode.wall") s, processor $(median <"$work/r.$mode.cpu") s"
    done
    # Each round runs the modes one after the other, so its own ratio sees the same load on both sides.
    for mode in grey bw; do
      echo "$mode / colour, each round's own processor-time ratio: $(paste -d' ' "$work/r.$mode.cpu" "$work/r.colour.cpu" |
        awk '{printf "%.4f\n", $1 / $2}' | median)"
    done
    # Grey pages hold no colour and the same texts.
    [ "$(pdftotext "$work/colour.pdf" - | md5sum)" = "$(pdftotext "$work/bw.pdf" - | md5sum)" ] ||
      echo "texts differ between colour and black-and-white"
  done
done
