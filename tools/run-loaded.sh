#!/usr/bin/env bash
# Runs a command while every core is kept busy by other processes, to show that the tests hold on a machine
# that does other work. The load is plain spinning processes at the same priority as the command, started
# before it and ended by their pids when it ends, whatever its outcome.
# Usage: tools/run-loaded.sh [-f FACTOR] [--] COMMAND [ARGS...]
#   FACTOR: busy processes per core (default 2); the command's exit status is the script's.
# Example: tools/run-loaded.sh -f 3 -- ctest --preset dev -j "$(nproc)"
set -euo pipefail

factor=2
while [ $# -gt 0 ]; do
  case "$1" in
    -f) factor="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [-f FACTOR] [--] COMMAND [ARGS...]" >&2
  exit 2
fi

count=$(( $(nproc) * factor ))
pids=()
stop_load() {
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
  fi
  pids=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT TERM

for _ in $(seq "$count"); do
  # A shell loop that never sleeps: one full core's worth of work each, no memory or disk to speak of.
  bash -c 'while :; do :; done' &
  pids+=("$!")
done
echo "run-loaded: ${count} busy processes on $(nproc) cores (pids ${pids[0]}..${pids[-1]})" >&2

status=0
"$@" || status=$?
stop_load
echo "run-loaded: the command ended with status ${status}; the busy processes are stopped" >&2
exit "$status"
