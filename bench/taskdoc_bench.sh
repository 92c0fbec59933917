#!/bin/bash
# Task document benchmark: the product structure curve, save and load of a 50,000-object task, and the
# intake of invoices through the program's own path against a print log of 100,000 rows, beside the PDF
# reader's own intake and md5sum on the same files in the same run.
#   bench/taskdoc_bench.sh [build dir] [invoices]
set -euo pipefail
BUILD=${1:-build/dev}
COUNT=${2:-1000}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

echo "== product structure while windows are added (1,000 / 10,000 / 50,000)"
"$BUILD/bench/taskdoc_bench" structure 1000 10000 50000
echo "== save and load of a task of 10,000 invoices"
"$BUILD/bench/taskdoc_bench" saveload 10000 "$WORK"

echo "== intake of $COUNT invoices"
"$BUILD/bench/pdf_bench" generate "$WORK/in" "$COUNT" >/dev/null
mkdir -p "$WORK/home/Corvane"
"$BUILD/bench/taskdoc_bench" log "$WORK/home/Corvane/EventsLog.mdb" 100000
echo "-- the program's path (reader, digest, print-log look-up, windows, product structure, arrangement)"
QV_BENCH_HOME="$WORK/home" QV_BENCH_SAVE="$WORK/intake.qzt" "$BUILD/bench/taskdoc_bench" intake "$WORK/in"
echo "-- the reader's own intake"
"$BUILD/bench/pdf_bench" intake "$WORK/in"
echo "-- md5sum"
/usr/bin/time -f "seconds=%e cpu=%U+%S peak_kib=%M" md5sum "$WORK"/in/*.pdf >/dev/null
