#!/usr/bin/env bash
# corvane --print of generated invoices to one PDF file, against the same job through the window's export
# path (export_bench: the task document, export run and printing pass the print command drives, without the
# window's start-up) and against mutool composing the same invoices, in one run. Whole processes are timed,
# start-up and the reading of the invoices included on every side.
#   bench/cmdline_bench.sh [BUILD_DIR] [COUNT] [COLOUR] [code|mix]
# COLOUR: colour, grey or bw (colour unless given); code: each invoice carries its QR code as a picture, as
# the tax platform's do (without it the intake searches each page for a code: its corners, then the whole page);
# mix: as an office receives them, a fifth scanned, a fifth with the code drawn as squares, the rest with it as a
# picture.
set -euo pipefail

build=${1:-build/dev}
count=${2:-1000}
colour=${3:-colour}
codes=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display, no printer: a server that does not exist keeps the machine's CUPS out of it.
unset DISPLAY WAYLAND_DISPLAY
export CUPS_SERVER="$work/no-cups.sock"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$build/bench/pdf_bench" generate "$work/in" "$count" $codes >/dev/null
files=("$work"/in/invoice*.pdf)
mkdir -p "$work/one"
cp "${files[0]}" "$work/one/"

# The settings set of the job: the whole task into one file, as export_bench asks of its task.
"$build/corvane/corvane" --check "$work/one" >/dev/null 2>&1
version_folder=$(dirname "$(find "$XDG_DATA_HOME" -name EventsLog.mdb | head -1)")
version_folder=$(find "$version_folder" -mindepth 1 -maxdepth 1 -type d | head -1)
mkdir -p "$version_folder/Settings/Bench"
sed -e 's|<TaskToPDFOption>0</TaskToPDFOption>|<TaskToPDFOption>1</TaskToPDFOption>|' \
  -e 's|<WholeTaskPDFFileName/>|<WholeTaskPDFFileName>export</WholeTaskPDFFileName>|' \
  "$here/../tests/data/settings/PdfConvertConfig.default.xml" >"$version_folder/Settings/Bench/PdfConvertConfig.xml"

n=0
measure() { # best of three under /usr/bin/time: "seconds cpu"; each run with an output folder and log of its own
  local s="" c="" e u k
  for _ in 1 2 3; do
    n=$((n + 1))
    local cmd=("${@//@OUT@/$work/out$n}")
    cmd=("${cmd[@]//@LOG@/$work/log$n.db}")
    /usr/bin/time -f "%e %U %S" -o "$work/time" "${cmd[@]}" >/dev/null 2>&1 || return 1
    read -r e u k <"$work/time"
    if [ -z "$s" ] || awk "BEGIN{exit !($e < $s)}"; then s=$e; c=$(awk "BEGIN{printf \"%.2f\", $u + $k}"); fi
  done
  echo "$s $c"
}

read -r cli cli_cpu < <(measure "$build/corvane/corvane" --print --settings Bench --colour "$colour" \
  --log sqlite:@LOG@ --to pdf:@OUT@ "$work/in")
# The shipped settings write one PDF file per sheet.
read -r each each_cpu < <(measure "$build/corvane/corvane" --print --colour "$colour" --log sqlite:@LOG@ \
  --to pdf:@OUT@ "$work/in")
read -r win win_cpu < <(measure "$build/bench/export_bench" export "$work/in" @OUT@ "$colour")
# The reader's worker processes outlive the program: perf counts their processor time with it (one run).
cli_all=""
if command -v perf >/dev/null &&
  perf stat -x, -e task-clock -o "$work/perf" "$build/corvane/corvane" --print --settings Bench --colour "$colour" \
    --log sqlite:"$work/perf.db" --to pdf:"$work/perf-out" "$work/in" >/dev/null 2>&1; then
  cli_all=$(awk -F, '/task-clock/{printf "%.2f", $1 / 1000}' "$work/perf")
fi
sheets=$(pdfinfo "$work/out1/export.PDF" 2>/dev/null | awk '/^Pages:/{print $2}')

printf '%d one-page invoices%s to one PDF file in %s (%s sheets)\n\n' "$count" "${codes:+ ($codes)}" "$colour" \
  "${sheets:-?}"
printf '%-46s %9s %9s %10s\n' "" "seconds" "cpu s" "cli/this"
printf '%-46s %9s %9s\n' "corvane --print (whole process)" "$cli" "$cli_cpu"
printf '%-46s %9s %9s %10.2f\n' "  one PDF file per sheet (this/cli)" "$each" "$each_cpu" \
  "$(awk "BEGIN{print $each/$cli}")"
[ -z "$cli_all" ] || printf '%-46s %9s %9s\n' "  with its workers (perf stat, one run)" "" "$cli_all"
printf '%-46s %9s %9s %10.2f   target <= 1.2\n' "window's export path (export_bench, whole)" "$win" "$win_cpu" \
  "$(awk "BEGIN{print $cli/$win}")"
if command -v mutool >/dev/null && r=$(measure mutool run "$here/pdf_sheets.js" "$work/mutool.pdf" "${files[@]}"); then
  read -r mu mu_cpu <<<"$r"
  printf '%-46s %9s %9s %10.2f   target <= 1.5\n' "mutool run pdf_sheets.js" "$mu" "$mu_cpu" "$(awk "BEGIN{print $cli/$mu}")"
  # The peer's sheets are the program's: as many, of the same size.
  same() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:|^Page size:/'; }
  [ "$(same "$work/mutool.pdf")" = "$(same "$work/out1/export.PDF")" ] ||
    printf '%-46s its sheets differ from the program'"'"'s\n' "mutool run pdf_sheets.js"
else
  printf '%-46s not measured (mutool missing or failed)\n' "mutool run pdf_sheets.js"
fi
printf '\ncpu s: processor time of all threads and of the processes waited for (the reader'"'"'s worker processes,\n'
printf 'which end after the program, are not in it: perf stat -e task-clock counts them).\n'
