#!/usr/bin/env bash
# corvane --print of generated invoices to PDF with the print log on a private PostgreSQL server against the
# same run with the user's own SQLite log, whole processes, interleaved; then the log's own work of such a
# run on each store (printlog_bench store).
#   bench/printlog_bench.sh [BUILD_DIR] [COUNT] [RUNS]
set -euo pipefail

build=${1:-build/dev}
count=${2:-10000}
runs=${3:-3}
work=$(mktemp -d)
chmod 755 "$work"
coproc SERVER { "$build/bench/printlog_bench" serve; }
trap 'exec {SERVER[1]}>&-; wait; rm -rf "$work"' EXIT
read -r uri <&"${SERVER[0]}"

unset DISPLAY WAYLAND_DISPLAY
export CUPS_SERVER="$work/no-cups.sock"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/bench/pdf_bench" generate "$work/in" "$count" >/dev/null

# One run: "wall cpu" of the whole process, each with an empty log and an output folder of its own.
run() { # kind n
  local log
  if [ "$1" = sqlite ]; then log="sqlite:$work/log$2.db"; else
    "$build/bench/printlog_bench" reset "$uri"
    log="$uri"
  fi
  "$build/bench/timed_run" -o "$work/time" "$build/corvane/corvane" --print --log "$log" --to "pdf:$work/out$2" \
    "$work/in" >/dev/null 2>"$work/err$2" || { cat "$work/err$2" >&2; return 1; }
  rm -rf "$work/out$2"
  awk '{printf "%.2f %.2f\n", $1, $2 + $3}' "$work/time"
}

declare -a sqlite_wall sqlite_cpu pg_wall pg_cpu
for ((i = 0; i < runs; i++)); do
  read -r w c < <(run sqlite "s$i"); sqlite_wall+=("$w"); sqlite_cpu+=("$c")
  read -r w c < <(run postgresql "p$i"); pg_wall+=("$w"); pg_cpu+=("$c")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
sw=$(median "${sqlite_wall[@]}"); sc=$(median "${sqlite_cpu[@]}")
pw=$(median "${pg_wall[@]}"); pc=$(median "${pg_cpu[@]}")
printf 'corvane --print of %d one-page invoices to PDF, medians of %d (wall s / processor s)\n' "$count" "$runs"
printf '  log in SQLite      %s / %s   (runs: %s)\n' "$sw" "$sc" "${sqlite_wall[*]}"
printf '  log in PostgreSQL  %s / %s   (runs: %s)\n' "$pw" "$pc" "${pg_wall[*]}"
printf '  PostgreSQL / SQLite  %.3f wall, %.3f processor   (goal: at most 1.10)\n' \
  "$(awk "BEGIN{print $pw/$sw}")" "$(awk "BEGIN{print $pc/$sc}")"
echo "the log's own work for $count invoices (look-ups at intake, rows in one commit):"
"$build/bench/printlog_bench" store "$uri" "$work/store.db" "$count"
