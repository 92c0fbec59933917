#!/usr/bin/env bash
# Intake and composition of one-page invoices against peer tools, in one run. Usage:
#   bench/pdf_bench.sh [BUILD_DIR] [COUNT]
# Peers come from Debian's packages only and are installed here when missing (root needed):
# poppler-utils (pdfinfo), coreutils (md5sum), mupdf-tools (mutool, with the n-up script pdf_nup.js),
# qpdf (merges the invoices for pdftopdf), cups-filters (pdftopdf), libpodofo-utils (podofoimpose);
# pdfjam (texlive-extra-utils, large) is measured only when already installed.
# A peer that fails or writes the wrong number of sheets is reported as failed and the run goes on.
set -euo pipefail

build=${1:-build/dev}
count=${2:-1000}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/pdf_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need=()
command -v pdfinfo >/dev/null || need+=(poppler-utils)
command -v mutool >/dev/null || need+=(mupdf-tools)
command -v qpdf >/dev/null || need+=(qpdf)
command -v podofoimpose >/dev/null || need+=(libpodofo-utils)
pdftopdf=/usr/lib/cups/filter/pdftopdf
[ -x "$pdftopdf" ] || need+=(cups-filters)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
  else
    echo "peers missing (${need[*]}); run as root to install them" >&2
  fi
fi

export QT_QPA_PLATFORM=offscreen
"$bench" generate "$work/in" "$count"
files=("$work"/in/invoice*.pdf)
input_bytes=$(cat "${files[@]}" | wc -c)

# Best of three: "<seconds> <peak KiB> <processor seconds>" of a command run under /usr/bin/time; fails when
# the command does.
measure() {
  local best="" peak="" cpu="" s m u k
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || return 1
    read -r s m u k <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then
      best=$s
      peak=$m
      cpu=$(awk "BEGIN{printf \"%.2f\", $u + $k}")
    fi
  done
  echo "$best $peak $cpu"
}

# Ours: the program's own timer (reading or composing only), best of three, and its peak memory.
ours() {
  local best="" line=""
  for _ in 1 2 3; do
    local out
    out=$("$bench" "$@" 2>/dev/null)
    local s
    s=$(sed -E 's/.*\bseconds=([0-9.]+).*/\1/' <<<"$out")
    if [ -n "${compose_only:-}" ]; then
      s=$(awk -v t="$s" -v i="$(sed -E 's/.*intake_seconds=([0-9.]+).*/\1/' <<<"$out")" 'BEGIN{printf "%.3f", t - i}')
    fi
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; line=$out; fi
  done
  echo "$best $(sed -E 's/.*peak_kib=([0-9]+).*/\1/' <<<"$line") $(sed -E 's/.*cpu_seconds=([0-9.]+).*/\1/' <<<"$line") $line"
}

printf '%d one-page invoices, %d bytes\n\n' "$count" "$input_bytes"
printf '%-34s %9s %7s %9s %10s\n' "intake" "seconds" "cpu s" "files/s" "peak KiB"
read -r s m c _ < <(ours intake "$work/in")
ours_intake=$s
printf '%-34s %9s %7s %9.0f %10s\n' "quillstone (reader)" "$s" "$c" "$(awk "BEGIN{print $count/$s}")" "$m"
read -r s m c < <(measure bash -c 'for f in "$@"; do pdfinfo "$f"; done' _ "${files[@]}")
printf '%-34s %9s %7s %9.0f %10s   ratio %.2f\n' "pdfinfo loop" "$s" "$c" "$(awk "BEGIN{print $count/$s}")" "$m" "$(awk "BEGIN{print $ours_intake/$s}")"
read -r s m c < <(measure md5sum "${files[@]}")
printf '%-34s %9s %7s %9.0f %10s   ratio %.2f\n' "md5sum" "$s" "$c" "$(awk "BEGIN{print $count/$s}")" "$m" "$(awk "BEGIN{print $ours_intake/$s}")"

printf '\n%-34s %9s %7s %10s %12s %8s\n' "composition, two to an A4 sheet" "seconds" "cpu s" "peak KiB" "bytes" "out/in"
compose_only=1
read -r s m c line < <(ours compose "$work/in" "$work/ours.pdf")
unset compose_only
ours_compose=$s
bytes=$(stat -c %s "$work/ours.pdf")
printf '%-34s %9s %7s %10s %12s %8.3f\n' "quillstone (composer)" "$s" "$c" "$m" "$bytes" "$(awk "BEGIN{print $bytes/$input_bytes}")"
sheets=$(((count + 1) / 2))
pages_of() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}' || true; }
row() { # name seconds cpu peakKiB file [time for the ratio]
  local bytes
  bytes=$(stat -c %s "$5")
  printf '%-34s %9s %7s %10s %12s %8.3f' "$1" "$2" "$3" "$4" "$bytes" "$(awk "BEGIN{print $bytes/$input_bytes}")"
  [ -z "${6:-}" ] || printf '   ratio %.2f' "$(awk "BEGIN{print $ours_compose/$6}")"
  printf '\n'
}
# Measures one peer writing OUT and checks that OUT holds one sheet per two invoices; sets s, m and c.
peer() { # name out command...
  local name=$1 out=$2 r pages
  shift 2
  rm -f "$out"
  if ! r=$(measure "$@"); then
    printf '%-34s failed (%s)\n' "$name" "$(head -n 1 "$work/time")"
    return 1
  fi
  pages=$(pages_of "$out")
  if [ "$pages" != "$sheets" ]; then
    printf '%-34s failed (%s sheets written, %d expected)\n' "$name" "${pages:-no}" "$sheets"
    return 1
  fi
  read -r s m c <<<"$r"
}
# Prefix for filters that write the PDF to standard output: to_file OUT command...
to_file=(bash -c 'out=$1; shift; exec "$@" >"$out"' _)

if command -v mutool >/dev/null &&
  peer "mutool run pdf_nup.js" "$work/mutool.pdf" mutool run "$here/pdf_nup.js" "$work/mutool.pdf" "$work/in/seal.png" "${files[@]}"; then
  row "mutool run pdf_nup.js" "$s" "$c" "$m" "$work/mutool.pdf" "$s"
fi
if command -v pdfjam >/dev/null &&
  peer "pdfjam --nup 1x2" "$work/pdfjam.pdf" pdfjam --nup 1x2 --a4paper --outfile "$work/pdfjam.pdf" "${files[@]}"; then
  row "pdfjam --nup 1x2" "$s" "$c" "$m" "$work/pdfjam.pdf" "$s"
fi

# pdftopdf takes one document: the invoices are merged first, and both steps are timed.
if [ -x "$pdftopdf" ]; then
  merged="$work/merged.pdf"
  if command -v qpdf >/dev/null; then
    merger="qpdf --empty --pages"
    merge=(qpdf --empty --pages "${files[@]}" -- "$merged")
  else
    merger="pdfunite"
    merge=(pdfunite "${files[@]}" "$merged")
  fi
  rm -f "$merged"
  if r=$(measure "${merge[@]}") && [ "$(pages_of "$merged")" = "$count" ]; then
    read -r merge_s merge_m merge_c <<<"$r"
    row "$merger (merge)" "$merge_s" "$merge_c" "$merge_m" "$merged"
    # Without a PPD the filter takes the sheet from PageSize; orientation-requested=4 keeps the A4 sheet
    # upright with the first invoice on top, and print-scaling=fit scales each invoice to its half.
    if peer "pdftopdf number-up=2" "$work/pdftopdf.pdf" "${to_file[@]}" "$work/pdftopdf.pdf" env -u PPD \
      CONTENT_TYPE=application/pdf FINAL_CONTENT_TYPE=application/pdf "$pdftopdf" 1 bench invoices 1 \
      "number-up=2 PageSize=A4 orientation-requested=4 print-scaling=fit" "$merged"; then
      row "pdftopdf number-up=2" "$s" "$c" "$m" "$work/pdftopdf.pdf"
      total=$(awk "BEGIN{printf \"%.2f\", $merge_s + $s}")
      row "merge + pdftopdf" "$total" "$(awk "BEGIN{printf \"%.2f\", $merge_c + $c}")" \
        "$((merge_m > m ? merge_m : m))" "$work/pdftopdf.pdf" "$total"
    fi
  else
    printf '%-34s failed, so pdftopdf is not measured\n' "$merger (merge)"
  fi
fi

# podofoimpose reads a plan of "source page; sheet; rotation; x; y; scale x; scale y;" records. Its plan
# language has a min operator ("), and $SourceWidth/$SourceHeight are the first invoice's size, which all
# the generated invoices share.
if command -v podofoimpose >/dev/null; then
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
  if peer "podofoimpose" "$work/podofoimpose.pdf" podofoimpose "$work/impose.list" "$work/podofoimpose.pdf" \
    "$work/impose.plan"; then
    row "podofoimpose" "$s" "$c" "$m" "$work/podofoimpose.pdf" "$s"
  fi
fi
printf '\nratio = quillstone time / peer time (below 1: quillstone faster); cpu s = processor time of all threads\n'
printf '(the composer copies sources and draws overlays on %d threads). Peers draw no Chinese text;\n' "$(nproc)"
printf 'pdfjam, pdftopdf and podofoimpose only place the pages (no watermark, stamp or caption).\n'
