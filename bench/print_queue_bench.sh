#!/usr/bin/env bash
# corvane --print of generated invoices to a CUPS queue in each colour mode, against corvane --check of the
# same invoices, whose reading and identifying the print run does too: the difference is the job's own share
# (arranging, composing, handing over to CUPS and following the job to its end). The queue is a raw queue of
# a CUPS daemon of the bench's own writing into /dev/null (no filter runs, so the times are the program's).
#   bench/print_queue_bench.sh [BUILD_DIR] [COUNT]
# Environment: RUNS (default 3, interleaved; medians with the range), MODES (default "colour bw grey").
# Processor time is that of the program's process and the processes it waited for; the reader's worker
# processes, which end after it, are not counted on either side.
set -euo pipefail

build=${1:-build/dev}
count=${2:-1000}
runs=${RUNS:-3}
modes=${MODES:-colour bw grey}
work=$(mktemp -d)
cupsd_pid=
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY LPDEST PRINTER
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The daemon's folders lie in the work folder; its helpers run as another user, who must reach them.
cups="$work/cups"
mkdir -p "$cups"/{spool,cache,state,log}
chmod 755 "$work" "$cups"
cat >"$cups/cups-files.conf" <<EOF
ServerRoot $cups
RequestRoot $cups/spool
TempDir $cups/spool
CacheDir $cups/cache
StateDir $cups/state
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
FileDevice Yes
EOF
cat >"$cups/cupsd.conf" <<EOF
Listen $cups/cups.sock
Browsing No
WebInterface No
LogLevel warn
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
/usr/sbin/cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER="$cups/cups.sock"
for _ in $(seq 100); do [ -S "$cups/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
/usr/sbin/lpadmin -p Bench -E -v file:/dev/null

"$build/bench/pdf_bench" generate "$work/in" "$count" >/dev/null

median() { sort -g | awk '{a[NR]=$1} END {printf "%.2f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
n=0
# name, then the command. Appends the whole run's wall-clock and processor seconds to r.NAME.wall and
# r.NAME.cpu, and the job's wall-clock (from the intake's closing line on standard error, stamped as it comes,
# to the end of the process) to j.NAME.wall.
run() {
  local name=$1 e u k end intake
  shift
  n=$((n + 1))
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" --log "sqlite:$work/log$n.db" "$work/in" \
    2> >(perl -MTime::HiRes=time -ne '$| = 1; printf "%.4f %s", time, $_' >"$work/err$n") >/dev/null ||
    { echo "$name failed:" >&2; sleep 1; tail -5 "$work/err$n" >&2; return 1; }
  end=$(date +%s.%N)
  sleep 0.2 # the stamper's last lines
  read -r e u k <"$work/time"
  echo "$e" >>"$work/r.$name.wall"
  awk "BEGIN{print $u + $k}" >>"$work/r.$name.cpu"
  intake=$(grep -F '==========累计' "$work/err$n" | tail -1 | cut -d' ' -f1)
  [ -n "$intake" ] && awk "BEGIN{print $end - $intake}" >>"$work/j.$name.wall"
  grep -c 'OK$' "$work/err$n" >"$work/ok.$name" || true
}

echo "== $count invoices, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < runs; ++r)); do
  run check "$build/corvane/corvane" --check
  for mode in $modes; do
    run "$mode" "$build/corvane/corvane" --print --colour "$mode" --to printer:Bench
  done
done
for name in check $modes; do
  echo "$name: wall $(median <"$work/r.$name.wall") s, processor $(median <"$work/r.$name.cpu") s"
done
# The job's own share: its wall-clock from the end of the intake, its processor time less the check run's
# of the same round.
for mode in $modes; do
  paste "$work/r.$mode.cpu" "$work/r.check.cpu" | awk '{print $1 - $2}' >"$work/j.$mode.cpu"
  echo "$mode, the job: wall $(median <"$work/j.$mode.wall") s after the intake, processor" \
    "$(median <"$work/j.$mode.cpu") s over the check run; sheet ranges reported OK: $(cat "$work/ok.$mode")"
done
for mode in $modes; do
  [ "$mode" = colour ] && continue
  paste "$work/j.$mode.wall" "$work/j.colour.wall" | awk '{print $1 / $2}' >"$work/q.$mode.wall"
  paste "$work/j.$mode.cpu" "$work/j.colour.cpu" | awk '{print $1 / $2}' >"$work/q.$mode.cpu"
  echo "$mode / colour (the job, same round): wall $(median <"$work/q.$mode.wall"), processor" \
    "$(median <"$work/q.$mode.cpu")"
done
