#!/usr/bin/env bash
# The print log: ROWS inserts in one transaction, and ROWS digest look-ups (every other one logged), through
# the print log store against SQLite used directly with the same statements, each a whole process, on 1, 2
# and all cores (bench/whole_runs.sh; RUNS, CORES). BEFORE=<build dir> adds an earlier build's store.
# The files the store and SQLite wrote are compared row by row at the end.
#   bench/logdb_bench.sh [BUILD_DIR] [ROWS]
set -euo pipefail
build=${1:-build/dev}
rows=${2:-100000}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/whole_runs.sh
source "$here/whole_runs.sh"
whole_init "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"; whole_done' EXIT

bin=$(realpath "$build/bench/logdb_bench")
"$bin" create "$work/lookup.db"
"$bin" insert sqlite "$work/lookup.db" "$rows" >/dev/null

whole_tool ins "insert, the store" "$bin" insert ours "$work/ours.db" "$rows"
whole_before ins "$bin" create "$work/ours.db"
whole_tool ins_sqlite "insert, SQLite directly" "$bin" insert sqlite "$work/sqlite.db" "$rows"
whole_before ins_sqlite "$bin" create "$work/sqlite.db"
whole_tool look "look-up, the store" "$bin" lookup ours "$work/lookup.db" "$rows"
whole_tool look_sqlite "look-up, SQLite directly" "$bin" lookup sqlite "$work/lookup.db" "$rows"
pairs=(ins/ins_sqlite look/look_sqlite)
if [ -n "${BEFORE:-}" ]; then
  old=$(realpath "$BEFORE/bench/logdb_bench")
  whole_tool ins_before "insert, the store before" "$old" insert ours "$work/before.db" "$rows"
  whole_before ins_before "$bin" create "$work/before.db"
  whole_tool look_before "look-up, the store before" "$old" lookup ours "$work/lookup.db" "$rows"
  pairs+=(ins_before/ins_sqlite look_before/look_sqlite)
fi

echo "print log: $rows rows"
whole_measure
whole_table "${pairs[@]}"
echo
echo "the store's file:  $("$bin" digest "$work/ours.db")"
echo "SQLite's file:     $("$bin" digest "$work/sqlite.db")"
