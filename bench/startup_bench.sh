#!/usr/bin/env bash
# Start-up to the main window: the program's start-up (startup_bench: the application, the program's start
# with a new task, the main window shown and painted once) against a minimal Qt Widgets program built the
# same way (startup_peer: a main window of the same size painted once), each a whole process that ends at
# its first paint, on the offscreen platform and on X under a private Xvfb, on 1, 2 and all cores
# (bench/whole_runs.sh; RUNS, CORES). PLATFORMS picks the platforms (default "offscreen xcb").
# BEFORE=<build dir> adds an earlier build's start-up. A fresh home folder holds the settings.
#   bench/startup_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/dev}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/whole_runs.sh
source "$here/whole_runs.sh"
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

ours=$(realpath "$build/bench/startup_bench")
peer=$(realpath "$build/bench/startup_peer")
folder=$(realpath "$build/corvane")
# The first start writes the settings a later start reads.
QT_QPA_PLATFORM=offscreen "$ours" "$folder" >/dev/null 2>&1 || true

for platform in ${PLATFORMS:-offscreen xcb}; do
  if [ "$platform" = xcb ]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${display#:}" ] && break
      sleep 0.1
    done
    export DISPLAY=$display
  fi
  export QT_QPA_PLATFORM=$platform
  whole_init "$build"
  whole_tool ours "start-up to the main window ($platform)" "$ours" "$folder"
  whole_tool peer "minimal Qt Widgets program ($platform)" "$peer"
  pairs=(ours/peer)
  if [ -n "${BEFORE:-}" ]; then
    whole_tool before "start-up before ($platform)" "$(realpath "$BEFORE/bench/startup_bench")" \
      "$(realpath "$BEFORE/corvane")"
    pairs+=(before/peer)
  fi
  echo "== $platform"
  whole_measure
  whole_table "${pairs[@]}"
  echo "-- the last start-up's steps (seconds since the process started; the start is known to 10 ms)"
  whole_outputs "${whole_cores##* }" ours | awk '/^application=/{n=0} {line[n++]=$0} END{for (i = 0; i < n; i++) printf "%s  ", line[i]; print ""}' 
  whole_done
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
    unset DISPLAY
  fi
done
