#!/usr/bin/env bash
# The export run's whole path against the composer alone and mutool, on the same invoices, in one run.
#   bench/export_bench.sh [BUILD_DIR] [COUNT]
# mutool comes from Debian's mupdf-tools and is installed when missing (root needed).
set -euo pipefail

build=${1:-build/dev}
count=${2:-1000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
# The benchmark prints to no printer: a server that does not exist keeps the machine's CUPS out of it.
export CUPS_SERVER="$work/no-cups.sock"

if ! command -v mutool >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mupdf-tools >/dev/null
fi

"$build/bench/pdf_bench" generate "$work/in" "$count" >/dev/null
files=("$work"/in/invoice*.pdf)

field() { sed -E "s/.*\\b$1=([0-9.]+).*/\\1/" <<<"$2"; }
best() { # prints "seconds cpu" of the fastest of three runs of a command printing key=value fields
  local kind=$1 s="" c="" out t u
  shift
  for _ in 1 2 3; do
    out=$("$@" 2>/dev/null)
    case $kind in
      ours) t=$(field seconds "$out"); u=$(field cpu_seconds "$out") ;;
      composer)
        t=$(awk -v a="$(field seconds "$out")" -v b="$(field intake_seconds "$out")" 'BEGIN{printf "%.3f", a - b}')
        u=$(field compose_cpu_seconds "$out") ;;
    esac
    if [ -z "$s" ] || awk "BEGIN{exit !($t < $s)}"; then s=$t; c=$u; fi
  done
  echo "$s $c"
}
measure() { # best of three under /usr/bin/time: "seconds cpu"
  local s="" c="" e u k
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || return 1
    read -r e u k <"$work/time"
    if [ -z "$s" ] || awk "BEGIN{exit !($e < $s)}"; then s=$e; c=$(awk "BEGIN{printf \"%.2f\", $u + $k}"); fi
  done
  echo "$s $c"
}

rm -rf "$work/out"
read -r ours ours_cpu < <(best ours "$build/bench/export_bench" export "$work/in" "$work/out")
line=$("$build/bench/export_bench" export "$work/in" "$work/out.check" 2>/dev/null)
read -r comp comp_cpu < <(best composer "$build/bench/pdf_bench" compose "$work/in" "$work/composer.pdf" plain)

printf '%d one-page invoices to one PDF file\n\n' "$count"
printf '%-44s %9s %9s %10s\n' "" "seconds" "cpu s" "ours/this"
printf '%-44s %9s %9s %10s   (%s sheets, %s log rows)\n' "export run (arrange, classify, compose, log, move)" \
  "$ours" "$ours_cpu" "" "$(field sheets "$line")" "$(field rows "$line")"
printf '%-44s %9s %9s %10.2f   target <= 1.5\n' "composer alone (pdf_bench compose plain)" "$comp" "$comp_cpu" \
  "$(awk "BEGIN{print $ours/$comp}")"
if command -v mutool >/dev/null && r=$(measure mutool run "$here/pdf_nup.js" "$work/mutool.pdf" "$work/in/seal.png" "${files[@]}"); then
  read -r mu mu_cpu <<<"$r"
  printf '%-44s %9s %9s %10.2f   target < 1\n' "mutool run pdf_nup.js" "$mu" "$mu_cpu" "$(awk "BEGIN{print $ours/$mu}")"
else
  printf '%-44s not measured (mutool missing or failed)\n' "mutool run pdf_nup.js"
fi
printf '\ncpu s: processor time of all threads. The export places each invoice on a sheet of its own size\n'
printf '(the PDF task'"'"'s sheets); the composer and mutool place two to an A4 sheet, mutool with overlays.\n'
