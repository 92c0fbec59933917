#!/usr/bin/env bash
# The arrangement engine against the MaxRects best-short-side-fit packer, each timed as a whole process
# (`arrange_bench one ...`: make the windows, arrange them once, exit), with the program's allocator
# (arrange_bench) and with the C library's (arrange_bench_libc). Usage:
#   bench/arrange_bench.sh [BUILD_DIR]
# Environment: COUNTS (windows, default "1000 10000"), KINDS (window sets, default "mixed"), PAPERS (0 A4
# strip, 1 A3 strip, 2 roll 610, 3 roll 914; default all), CORES (default "1 2 all": taskset -c 0, -c 0-1,
# no limit), RUNS (default 7; the runs of all programs are interleaved, the median printed), BEFORE (a
# build directory of an earlier version, measured in the same runs as "before").
# Ratios are ours over the packer's (median wall-clock, median processor time).
set -euo pipefail

build=${1:-build/dev}
counts=${COUNTS:-1000 10000}
kinds=${KINDS:-mixed}
papers=${PAPERS:-0 1 2 3}
cores=${CORES:-1 2 all}
runs=${RUNS:-7}
timer=$(realpath "$build/bench/timed_run")
bench=$(realpath "$build/bench/arrange_bench")
libc=$(realpath "$build/bench/arrange_bench_libc")
before=${BEFORE:+$(realpath "$BEFORE/bench/arrange_bench")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
paper_names=("A4 strip" "A3 strip" "roll 610" "roll 914")

# run KEY command...: appends "wall cpu" to $work/r.KEY and the paper used to $work/u.KEY.
run() {
  local key=$1
  shift
  if "$timer" -o "$work/time" "$@" >"$work/out" 2>/dev/null; then
    awk '{printf "%.5f %.5f\n", $1, $2 + $3}' "$work/time" >>"$work/r.$key"
    cat "$work/out" >>"$work/u.$key"
  else
    echo "fail fail" >>"$work/r.$key"
  fi
}

# median COLUMN FILE
median() {
  cut -d' ' -f"$1" "$2" | sort -g | awk '{a[NR]=$1} END{if (a[1] == "fail") {print "fail"; exit} m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.4f", m}'
}

row() { # LABEL KEY PEER
  local label=$1 key=$2 peer=$3 wall cpu pw pc used
  wall=$(median 1 "$work/r.$key")
  cpu=$(median 2 "$work/r.$key")
  pw=$(median 1 "$work/r.$peer")
  pc=$(median 2 "$work/r.$peer")
  used=$(sort -u "$work/u.$key" | tr '\n' ' ')
  if [ "$wall" = fail ] || [ "$pw" = fail ]; then
    printf '    %-22s failed\n' "$label"
    return
  fi
  printf '    %-22s %9s %9s %7.2f %7.2f   %s\n' "$label" "$wall" "$cpu" "$(awk "BEGIN{print $wall/$pw}")" \
    "$(awk "BEGIN{print ($pc > 0) ? $cpu/$pc : 0}")" "$used"
}

printf 'Arrangement as whole processes, %s runs each, interleaved; machine: %s cores, %s\n' "$runs" "$(nproc)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf 'ratios: ours / MaxRects BSSF of the same build (median wall-clock, median processor time)\n'
for kind in $kinds; do
  for count in $counts; do
    for core in $cores; do
      case $core in
      all) pin=() ;;
      1) pin=(taskset -c 0) ;;
      *) pin=(taskset -c "0-$((core - 1))") ;;
      esac
      load_before=$(cut -d' ' -f1-3 /proc/loadavg)
      rm -f "$work"/r.* "$work"/u.*
      for ((k = 0; k < runs; ++k)); do
        for p in $papers; do
          for m in save easy bssf; do
            run "$p.$m" "${pin[@]}" "$bench" one "$kind" "$p" "$count" "$m"
            run "$p.libc.$m" "${pin[@]}" "$libc" one "$kind" "$p" "$count" "$m"
            [ "$m" = bssf ] || [ -z "$before" ] || run "$p.before.$m" "${pin[@]}" "$before" one "$kind" "$p" "$count" "$m"
          done
        done
      done
      load_after=$(cut -d' ' -f1-3 /proc/loadavg)
      printf '\n%s windows x %d, cores: %s; load average before %s, after %s\n' "$kind" "$count" "$core" \
        "$load_before" "$load_after"
      printf '    %-22s %9s %9s %7s %7s   %s\n' "" "wall s" "cpu s" "wall" "cpu" "paper used (mm)"
      for p in $papers; do
        printf '  %s\n' "${paper_names[$p]}"
        for m in save easy; do
          row "$m" "$p.$m" "$p.bssf"
          [ -z "$before" ] || row "$m before" "$p.before.$m" "$p.bssf"
        done
        row "MaxRects BSSF" "$p.bssf" "$p.bssf"
        for m in save easy; do
          row "$m, C allocator" "$p.libc.$m" "$p.libc.bssf"
        done
        row "BSSF, C allocator" "$p.libc.bssf" "$p.libc.bssf"
      done
    done
  done
done
