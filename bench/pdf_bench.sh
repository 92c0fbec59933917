#!/usr/bin/env bash
# Intake and composition of one-page invoices against peer tools, in one run. Usage:
#   bench/pdf_bench.sh [BUILD_DIR] [COUNT]
# Peers come from Debian's packages only and are installed here when missing (root needed):
# poppler-utils (pdfinfo), coreutils (md5sum), mupdf-tools (mutool, with the n-up script pdf_nup.js);
# pdfjam (texlive-extra-utils, large) is measured only when already installed.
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

# Best of three: "<seconds> <peak KiB>" of a command run under /usr/bin/time.
measure() {
  local best="" peak=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r s m <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; peak=$m; fi
  done
  echo "$best $peak"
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
  echo "$best $(sed -E 's/.*peak_kib=([0-9]+).*/\1/' <<<"$line") $line"
}

printf '%d one-page invoices, %d bytes\n\n' "$count" "$input_bytes"
printf '%-34s %9s %9s %10s\n' "intake" "seconds" "files/s" "peak KiB"
read -r s m _ < <(ours intake "$work/in")
ours_intake=$s
printf '%-34s %9s %9.0f %10s\n' "quillstone (reader)" "$s" "$(awk "BEGIN{print $count/$s}")" "$m"
read -r s m < <(measure bash -c 'for f in "$@"; do pdfinfo "$f"; done' _ "${files[@]}")
printf '%-34s %9s %9.0f %10s   ratio %.2f\n' "pdfinfo loop" "$s" "$(awk "BEGIN{print $count/$s}")" "$m" "$(awk "BEGIN{print $ours_intake/$s}")"
read -r s m < <(measure md5sum "${files[@]}")
printf '%-34s %9s %9.0f %10s   ratio %.2f\n' "md5sum" "$s" "$(awk "BEGIN{print $count/$s}")" "$m" "$(awk "BEGIN{print $ours_intake/$s}")"

printf '\n%-34s %9s %10s %12s %8s\n' "composition, two to an A4 sheet" "seconds" "peak KiB" "bytes" "out/in"
compose_only=1
read -r s m line < <(ours compose "$work/in" "$work/ours.pdf")
unset compose_only
ours_compose=$s
bytes=$(stat -c %s "$work/ours.pdf")
printf '%-34s %9s %10s %12s %8.3f\n' "quillstone (composer)" "$s" "$m" "$bytes" "$(awk "BEGIN{print $bytes/$input_bytes}")"
if command -v mutool >/dev/null; then
  read -r s m < <(measure mutool run "$here/pdf_nup.js" "$work/mutool.pdf" "$work/in/seal.png" "${files[@]}")
  bytes=$(stat -c %s "$work/mutool.pdf")
  printf '%-34s %9s %10s %12s %8.3f   ratio %.2f\n' "mutool run pdf_nup.js" "$s" "$m" "$bytes" \
    "$(awk "BEGIN{print $bytes/$input_bytes}")" "$(awk "BEGIN{print $ours_compose/$s}")"
fi
if command -v pdfjam >/dev/null; then
  read -r s m < <(measure pdfjam --nup 1x2 --a4paper --outfile "$work/pdfjam.pdf" "${files[@]}")
  bytes=$(stat -c %s "$work/pdfjam.pdf")
  printf '%-34s %9s %10s %12s %8.3f   ratio %.2f\n' "pdfjam --nup 1x2" "$s" "$m" "$bytes" \
    "$(awk "BEGIN{print $bytes/$input_bytes}")" "$(awk "BEGIN{print $ours_compose/$s}")"
fi
printf '\nratio = quillstone time / peer time (below 1: quillstone faster). Peers draw no Chinese text.\n'
