#!/usr/bin/env bash
# Intake of a folder of invoices through the running program (intake_frame_bench: the program's start-up
# and main frame, the add-folder command answered with the folder's files, a 2 ms timer on the event loop)
# against `mutool run bench/pdf_nup.js` composing the same invoices, offscreen and on X under a private
# Xvfb, on one core (taskset -c 0) and on all. Writes, per case, the medians over RUNS runs of: the
# command to all sheets arranged (wall and processor seconds), the first sheet shown, the largest gap
# between event-loop turns, the memory the intake added per invoice and the event that took longest (its
# receiver's class and event type, the most frequent over the runs); mutool's whole process (wall,
# processor, peak memory per invoice); and the load average. Every run's five longest gaps follow, each
# with the event that held it.
#   bench/intake_frame_bench.sh [BUILD_DIR] [COUNTS]     COUNTS default "1000 10000"; RUNS default 3
# INTERACT=1: the view is scrolled and zoomed every 200 ms and the intake cancelled at half (the time is
# then the cancelled intake's end); SAVE=1: the task is saved after the end and the save's turn printed;
# CORES (default "1 all"), PLATFORMS (default "offscreen xcb"); MUTOOL=0 leaves mutool out.
# LOADS="0 2" (default "0"): every case runs once per load, the machine kept busy meanwhile by LOAD times as
# many busy loops as it has cores, started by this script and ended by their process ids after the case. They
# run in a session of their own, as other work started from a terminal or a service does (the kernel shares
# the processors between sessions first); LOAD_SESSION=same keeps them in the program's session, where each
# loop weighs as much as the program's window thread.
# PRINT="printer:colour pdf:grey ..." (KIND printer or pdf, MODE colour, grey or bw): after the intake of each
# run the task is printed through its print command in each of those ways, a run each (to a raw queue of a
# CUPS daemon of the bench's own, or to PDF files, one a sheet); per way the medians of the command to the end
# of the export run (wall and processor seconds), the largest gap between event-loop turns over the print
# (median and highest) and the event that took longest, and every run's longest gaps.
set -euo pipefail
build=${1:-build/dev}
counts=${2:-1000 10000}
runs=${RUNS:-3}
options=()
[ "${INTERACT:-0}" = 1 ] && options+=(--interact)
[ "${SAVE:-0}" = 1 ] && options+=(--save)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

ours=$(realpath "$build/bench/intake_frame_bench")
pdf=$(realpath "$build/bench/pdf_bench")
timer=$(realpath "$build/bench/timed_run")
folder=$(realpath "$build/corvane")

load_pids=()
start_load() {
  local n=$(($1 * $(nproc)))
  local session=setsid
  [ "${LOAD_SESSION:-own}" = same ] && session=
  for ((i = 0; i < n; i++)); do
    # Not a process group leader here, so setsid makes the session in place: the pid is the loop's.
    $session bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
}
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT

median() { sort -g | awk '{a[NR]=$1} END{if (NR) print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
field() { sed -nE "s/.*[ ^]?$1=([-0-9.]+).*/\1/p"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for count in $counts; do
  in="$work/in$count"
  "$pdf" generate "$in" "$count" >/dev/null
  mv "$in/seal.png" "$work/seal.png"
  for load in ${LOADS:-0}; do
  start_load "$load"
  [ "$load" != 0 ] && echo "load: $load busy loops per core ($(nproc) cores), load average $(cut -d' ' -f1 /proc/loadavg)"
  for cores in ${CORES:-1 all}; do
    pin=""
    [ "$cores" = 1 ] && pin="taskset -c 0"
    : >"$work/mutool"
    for ((run = 0; run < runs; run++)); do
      [ "${MUTOOL:-1}" = 0 ] && break
      # shellcheck disable=SC2086
      $timer -o "$work/time" $pin mutool run "$here/pdf_nup.js" "$work/out.pdf" "$work/seal.png" "$in"/*.pdf \
        >/dev/null 2>&1
      cat "$work/time" >>"$work/mutool"
    done
    mw=$(awk '{print $1}' "$work/mutool" | median)
    mc=$(awk '{print $2 + $3}' "$work/mutool" | median)
    mk=$(awk -v n="$count" '{print $4 / n}' "$work/mutool" | median)
    echo "$count invoices, $cores core(s): mutool run wall $mw s, processor $mc s, $mk KiB per invoice"
    for platform in ${PLATFORMS:-offscreen xcb}; do
      if [ -n "${PRINT:-}" ]; then
        for way in $PRINT; do
          : >"$work/print"
          for ((run = 0; run < runs; run++)); do
            rm -rf "$HOME/.config" "$HOME/.local"
            if [ "$platform" = offscreen ]; then
              # shellcheck disable=SC2086
              QT_QPA_PLATFORM=offscreen $pin "$ours" "$folder" "$in" "--print=$way" >>"$work/print" 2>/dev/null || true
            else
              # shellcheck disable=SC2086
              QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" $pin "$ours" "$folder" "$in" \
                "--print=$way" >>"$work/print" 2>/dev/null || true
            fi
          done
          w=$(field printed <"$work/print" | median)
          c=$(field print_cpu <"$work/print" | median)
          g=$(field print_largest_gap_ms <"$work/print" | median)
          g_hi=$(field print_largest_gap_ms <"$work/print" | sort -g | tail -1)
          o=$(field output_lines <"$work/print" | median)
          lw=$(sed -nE 's/.*print_longest_event=([^ ]+).*/\1/p' <"$work/print" | sort | uniq -c | sort -rn | awk 'NR==1{print $2}')
          echo "  $platform, print $way: printed $w s (processor $c s), largest gap $g ms (highest $g_hi)," \
            "longest event ${lw:-none over 50 ms}, $o output lines ($(grep -c '^print=' "$work/print")/$runs runs)"
          awk '/^print=/ { r++; print "    run " r ":"; next }
               /^ *print_gap_ms/ { sub(/^ */, ""); print "      " $0 }' "$work/print"
        done
        continue
      fi
      : >"$work/ours"
      for ((run = 0; run < runs; run++)); do
        rm -rf "$HOME/.config" "$HOME/.local"
        if [ "$platform" = offscreen ]; then
          # shellcheck disable=SC2086
          QT_QPA_PLATFORM=offscreen $pin "$ours" "$folder" "$in" "${options[@]}" >>"$work/ours" 2>/dev/null || true
        else
          # shellcheck disable=SC2086
          QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" $pin "$ours" "$folder" "$in" \
            "${options[@]}" >>"$work/ours" 2>/dev/null || true
        fi
      done
      w=$(field arranged <"$work/ours" | median)
      c=$(field cpu <"$work/ours" | median)
      f=$(field first_sheet <"$work/ours" | median)
      g=$(field largest_gap_ms <"$work/ours" | median)
      g_hi=$(field largest_gap_ms <"$work/ours" | sort -g | tail -1)
      k=$(field kib_per_invoice <"$work/ours" | median)
      le=$(field longest_event_ms <"$work/ours" | median)
      lw=$(sed -nE 's/.*longest_event=([^ ]+).*/\1/p' <"$work/ours" | sort | uniq -c | sort -rn | awk 'NR==1{print $2}')
      ratio=$(awk -v a="$w" -v b="$mw" 'BEGIN{if (b > 0) printf "%.2f", a / b}')
      cratio=$(awk -v a="$c" -v b="$mc" 'BEGIN{if (b > 0) printf "%.2f", a / b}')
      echo "  $platform: arranged $w s (${ratio}x mutool; processor $c s, ${cratio}x), first sheet $f s," \
        "largest gap $g ms (highest $g_hi), $k KiB per invoice, longest event $le ms ($lw)" \
        "($(grep -c arranged "$work/ours")/$runs runs)"
      awk '/^invoices=/ { r++; s = ""; if (match($0, /inputs=.*/)) s = " " substr($0, RSTART); print "    run " r ":" s; next }
           /^ *(gap_ms|first_save|second_save)/ { sub(/^ */, ""); print "      " $0 }' "$work/ours"
    done
  done
  stop_load
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
