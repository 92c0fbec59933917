#!/usr/bin/env bash
# Intake and composition of one-page invoices against peer tools, every tool timed as a whole process from
# start to exit, reading its input files. Usage:
#   bench/pdf_bench.sh [BUILD_DIR]
# Environment: COUNTS (invoices, default "10 1000 10000"), CORES (default "1 2 all": taskset -c 0, -c 0-1,
# no limit), RUNS (default 5; the runs of all tools are interleaved, median and range printed), BEFORE (a
# build directory of an earlier version, measured in the same runs as "ours before"), TOOLS (the rows to
# measure, default all: intake info md5sum ours mutool plain merge pdftopdf podofoimpose).
# Peers come from Debian's packages only and are installed here when missing (root needed):
# mupdf-tools (mutool: info, merge, and run with the n-up script pdf_nup.js), cups-filters (pdftopdf),
# libpodofo-utils (podofoimpose), poppler-utils, coreutils (md5sum).
# Every composed file is checked (pdftotext -bbox): one sheet per two invoices, each invoice wholly in its
# half of its sheet, in order. A tool that fails or fails the check is reported so and the run goes on.
set -euo pipefail

build=${1:-build/dev}
counts=${COUNTS:-10 1000 10000}
cores=${CORES:-1 2 all}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
bench=$(realpath "$build/bench/pdf_bench")
# Times to the tenth of a millisecond: /usr/bin/time's hundredths round a 10-invoice job to nothing.
timer=$(realpath "$build/bench/timed_run")
before=${BEFORE:+$(realpath "$BEFORE/bench/pdf_bench")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need=()
command -v mutool >/dev/null || need+=(mupdf-tools)
command -v podofoimpose >/dev/null || need+=(libpodofo-utils)
command -v pdfinfo >/dev/null || need+=(poppler-utils)
pdftopdf=/usr/lib/cups/filter/pdftopdf
[ -x "$pdftopdf" ] || need+=(cups-filters)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
  else
    echo "peers missing (${need[*]}); run as root to install them" >&2
  fi
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

tools=" ${TOOLS:-intake info md5sum ours mutool plain merge pdftopdf podofoimpose} "

# One timed run: run KEY OUT command... appends "wall cpu peakKiB" to $work/r.KEY, or "fail" when the command
# fails. OUT (may be -) is the file the command writes; it is kept as $work/o.KEY for the check.
run() {
  local key=$1 out=$2
  shift 2
  [[ $tools == *" ${key%_before} "* ]] || return 0
  [ "$out" = - ] || rm -f "$out"
  if "$timer" -o "$work/time" "$@" >/dev/null 2>"$work/err.$key"; then
    awk '{printf "%.4f %.4f %s\n", $1, $2 + $3, $4}' "$work/time" >>"$work/r.$key"
    if [ "$out" != - ]; then
      md5sum <"$out" | cut -d' ' -f1 >>"$work/md5.$key"
      mv -f "$out" "$work/o.$key"
    fi
  else
    echo fail >>"$work/r.$key"
  fi
}

# Median and range of column 1, median of column 2, largest column 3: "wall lo hi cpu peakKiB", or "fail".
summary() {
  if grep -q fail "$1"; then
    echo fail
    return
  fi
  local n
  n=$(wc -l <"$1")
  local wall cpu
  wall=$(cut -d' ' -f1 "$1" | sort -g | awk -v n="$n" '{a[NR]=$1} END{m=(n%2)?a[(n+1)/2]:(a[n/2]+a[n/2+1])/2; printf "%.3f %.3f %.3f", m, a[1], a[n]}')
  cpu=$(cut -d' ' -f2 "$1" | sort -g | awk -v n="$n" '{a[NR]=$1} END{m=(n%2)?a[(n+1)/2]:(a[n/2]+a[n/2+1])/2; printf "%.3f", m}')
  echo "$wall $cpu $(cut -d' ' -f3 "$1" | sort -g | tail -n 1)"
}

# row LABEL KEY [REFERENCE KEY] [bytes of input]: prints a summary line, and the ratios of the reference
# (ours) to this tool when given.
row() {
  local label=$1 key=$2 ref=${3:-} in=${4:-}
  [ -f "$work/r.$key" ] || return 0
  local s
  s=$(summary "$work/r.$key")
  if [ "$s" = fail ]; then
    printf '  %-28s failed: %s\n' "$label" "$(tail -n 1 "$work/err.$key" 2>/dev/null)"
    return
  fi
  read -r wall lo hi cpu peak <<<"$s"
  printf '  %-28s %8s %17s %8s %8.0f' "$label" "$wall" "$lo-$hi" "$cpu" "$(awk "BEGIN{print $peak/1024}")"
  if [ -f "$work/o.$key" ]; then
    local bytes
    bytes=$(stat -c %s "$work/o.$key")
    printf ' %11s %6.3f' "$bytes" "$(awk "BEGIN{print $bytes/$in}")"
  else
    printf ' %11s %6s' - -
  fi
  if [ -n "$ref" ] && [ "$ref" != "$key" ] && [ -f "$work/r.$ref" ]; then
    local r
    r=$(summary "$work/r.$ref")
    if [ "$r" != fail ]; then
      read -r rwall _ _ rcpu _ <<<"$r"
      printf ' %6.2f %6.2f' "$(awk "BEGIN{print $rwall/$wall}")" "$(awk "BEGIN{print ($cpu > 0) ? $rcpu/$cpu : 0}")"
    fi
  else
    printf ' %6s %6s' - -
  fi
  if [ -f "$work/check.$key" ]; then
    printf '  %s' "$(cat "$work/check.$key")"
  fi
  if [ -f "$work/md5.$key" ] && [ "$(sort -u "$work/md5.$key" | wc -l)" -gt 1 ]; then
    printf ' (output differs run to run)'
  fi
  printf '\n'
}

# check KEY COUNT: the file must hold one sheet per two invoices, each sheet its two invoices (found by their
# numbers, 240nnnnn for invoice nnnnn) in order, the earlier wholly in the top half and the later wholly in
# the bottom half. Writes "ok" or what is wrong.
check() {
  [ -f "$work/o.$1" ] || return 0
  pdftotext -bbox "$work/o.$1" - 2>/dev/null | awk -v count="$2" '
    function fail(what) { print what; failed = 1; exit }
    function close_sheet() {
      if (sheet < 0) return
      want = (2 * sheet + 1 < count) ? 2 : 1
      if (n != want) fail("sheet " sheet + 1 ": " n " invoices found, " want " expected")
    }
    /<page / {
      close_sheet()
      ++sheet; n = 0
      match($0, /height="[0-9.]+"/); h = substr($0, RSTART + 8, RLENGTH - 9) + 0
      match($0, /width="[0-9.]+"/); w = substr($0, RSTART + 7, RLENGTH - 8) + 0
      next
    }
    /<word / && match($0, />[^<]*240[0-9][0-9][0-9][0-9][0-9]</) {
      text = substr($0, RSTART + 1, RLENGTH - 2)
      match(text, /240[0-9][0-9][0-9][0-9][0-9]/); invoice = substr(text, RSTART + 3, 5) + 0
      match($0, /xMin="[0-9.-]+"/); x0 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /yMin="[0-9.-]+"/); y0 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /xMax="[0-9.-]+"/); x1 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /yMax="[0-9.-]+"/); y1 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      top = (n == 0)
      if (invoice != 2 * sheet + n) fail("sheet " sheet + 1 ": invoice " invoice " out of order")
      if (x0 < 0 || x1 > w || (top ? (y0 < 0 || y1 > h / 2) : (y0 < h / 2 || y1 > h)))
        fail("sheet " sheet + 1 ": invoice " invoice " outside its half")
      ++n
    }
    BEGIN { sheet = -1 }
    END {
      if (failed) exit
      close_sheet()
      if (failed) exit
      if (sheet + 1 != int((count + 1) / 2)) { print sheet + 1 " sheets, " int((count + 1) / 2) " expected"; exit }
      print "ok"
    }' >"$work/check.$1"
}

# Sums two tools' runs run by run (a merge and the filter that reads what it wrote).
sum_runs() { # A B KEY
  [ -f "$work/r.$1" ] && [ -f "$work/r.$2" ] || return 0
  if grep -q fail "$work/r.$1" "$work/r.$2"; then
    echo fail >"$work/r.$3"
  else
    paste -d' ' "$work/r.$1" "$work/r.$2" | awk '{printf "%.4f %.4f %d\n", $1 + $4, $2 + $5, ($3 > $6) ? $3 : $6}' >"$work/r.$3"
  fi
  cp "$work/o.$2" "$work/o.$3" 2>/dev/null || true
  cp "$work/check.$2" "$work/check.$3" 2>/dev/null || true
}

header() {
  printf '  %-28s %8s %17s %8s %8s %11s %6s %6s %6s  %s\n' "" "wall s" "range" "cpu s" "peak MiB" \
    "bytes" "out/in" "wall" "cpu" "check"
}

printf 'PDF intake and composition, %s runs each, interleaved; machine: %s cores, %s\n' "$runs" "$(nproc)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf 'ratios: ours / tool (median wall-clock, median processor time); below 1: ours faster\n'
for count in $counts; do
  in="$work/in$count"
  "$bench" generate "$in" "$count" >/dev/null
  files=("$in"/invoice*.pdf)
  input_bytes=$(cat "${files[@]}" | wc -c)
  sheets=$(((count + 1) / 2))
  # podofoimpose reads a plan of "source page; sheet; rotation; x; y; scale x; scale y;" records. Its plan
  # language has a min operator ("), and $SourceWidth/$SourceHeight are the first invoice's size, which all
  # the generated invoices share.
  {
    printf '$PageWidth=595.276\n$PageHeight=841.89\n'
    printf '$Scale=(595.276/$SourceWidth)"(420.945/$SourceHeight)\n'
    for ((i = 1; i <= count; i++)); do
      if ((i % 2)); then y=420.945; else y=0; fi
      printf '%d;%d;0;0;%s;$Scale;$Scale;\n' "$i" $(((i + 1) / 2)) "$y"
    done
  } >"$work/impose.plan"
  # The list of inputs must not end in a newline: this podofoimpose fails on an empty last line.
  printf '%s\n' "${files[@]}" | head -c -1 >"$work/impose.list"

  for core in $cores; do
    case $core in
    all) pin=() ;;
    1) pin=(taskset -c 0) ;;
    *) pin=(taskset -c "0-$((core - 1))") ;;
    esac
    rm -f "$work"/r.* "$work"/o.* "$work"/md5.* "$work"/check.* "$work"/err.*
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    for ((k = 0; k < runs; ++k)); do
      run intake - "${pin[@]}" "$bench" intake "$in"
      [ -z "$before" ] || run intake_before - "${pin[@]}" "$before" intake "$in"
      run info - "${pin[@]}" mutool info -M "${files[@]}"
      run md5sum - "${pin[@]}" md5sum "${files[@]}"
      run ours "$work/ours.pdf" "${pin[@]}" "$bench" compose "$in" "$work/ours.pdf"
      run mutool "$work/mutool.pdf" "${pin[@]}" mutool run "$here/pdf_nup.js" "$work/mutool.pdf" "$in/seal.png" \
        "${files[@]}"
      run plain "$work/plain.pdf" "${pin[@]}" "$bench" compose "$in" "$work/plain.pdf" plain
      if [ -n "$before" ]; then
        run ours_before "$work/ours_before.pdf" "${pin[@]}" "$before" compose "$in" "$work/ours_before.pdf"
        run plain_before "$work/plain_before.pdf" "${pin[@]}" "$before" compose "$in" "$work/plain_before.pdf" plain
      fi
      run merge "$work/merged.pdf" "${pin[@]}" mutool merge -o "$work/merged.pdf" "${files[@]}"
      # Without a PPD the filter takes the sheet from PageSize; orientation-requested=4 keeps the A4 sheet
      # upright with the first invoice on top, and print-scaling=fit scales each invoice to its half.
      run pdftopdf "$work/pdftopdf.pdf" "${pin[@]}" bash -c 'out=$1; shift; exec "$@" >"$out"' _ \
        "$work/pdftopdf.pdf" env -u PPD CONTENT_TYPE=application/pdf FINAL_CONTENT_TYPE=application/pdf \
        "$pdftopdf" 1 bench invoices 1 "number-up=2 PageSize=A4 orientation-requested=4 print-scaling=fit" \
        "$work/o.merge"
      run podofoimpose "$work/podofoimpose.pdf" "${pin[@]}" podofoimpose "$work/impose.list" \
        "$work/podofoimpose.pdf" "$work/impose.plan"
    done
    load_after=$(cut -d' ' -f1-3 /proc/loadavg)
    for key in ours plain ours_before plain_before mutool pdftopdf podofoimpose; do check "$key" "$count"; done
    sum_runs merge pdftopdf merged_pdftopdf

    printf '\n%d invoices (%d bytes, %d sheets), cores: %s; load average before %s, after %s\n' "$count" \
      "$input_bytes" "$sheets" "$core" "$load_before" "$load_after"
    header
    printf '  intake\n'
    row "ours (pdf_bench intake)" intake intake
    [ -z "$before" ] || row "ours before" intake_before intake
    row "mutool info -M, one process" info intake
    row "md5sum" md5sum intake
    printf '  two to an A4 sheet, watermark, stamp, caption\n'
    row "ours (pdf_bench compose)" ours ours "$input_bytes"
    [ -z "$before" ] || row "ours before" ours_before ours "$input_bytes"
    row "mutool run pdf_nup.js" mutool ours "$input_bytes"
    printf '  two to an A4 sheet, pages only\n'
    row "ours (compose plain)" plain plain "$input_bytes"
    [ -z "$before" ] || row "ours before" plain_before plain "$input_bytes"
    row "mutool merge" merge plain "$input_bytes"
    row "pdftopdf number-up=2" pdftopdf plain "$input_bytes"
    row "mutool merge + pdftopdf" merged_pdftopdf plain "$input_bytes"
    row "podofoimpose" podofoimpose plain "$input_bytes"
  done
done
printf '\ncpu s: processor time of all threads (user + system). Peers draw no Chinese text; mutool merge\n'
printf 'only joins the invoices (its check is skipped), pdftopdf and podofoimpose only place the pages.\n'
