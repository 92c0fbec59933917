#!/usr/bin/env bash
# A 10-invoice composition job (two to an A4 sheet with a tiled watermark, a picture stamp and captions),
# against `mutool run bench/pdf_nup.js` on the same invoices, each a whole process, on 1, 2 and all cores
# (bench/whole_runs.sh; RUNS, CORES):
# - in the running program: `pdf_bench jobs` composes 11 jobs of 10 invoices one after another in one
#   process, as a user prints job after job; the second and later jobs' own times (median of each run's
#   jobs 2 to 11, then the median over the runs) against mutool's whole process;
# - as a whole process: `pdf_bench compose` of 10 invoices (start, read, arrange, compose, exit).
# Both also with the overlays written by Qt's PDF writer (`qt-writer`), as before the composer wrote them
# itself, in the same runs.
# mutool comes from Debian's mupdf-tools, installed when missing (root needed).
#   bench/job10_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/dev}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/whole_runs.sh
source "$here/whole_runs.sh"
whole_init "$build"
trap whole_done EXIT
work=$whole_work
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

if ! command -v mutool >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mupdf-tools >/dev/null
fi
bench=$(realpath "$build/bench/pdf_bench")
"$bench" generate "$work/many" 110 >/dev/null
mkdir -p "$work/ten"
cp "$work/many/seal.png" "$work"/many/invoice0000?.pdf "$work/ten/"
ten=("$work"/ten/invoice*.pdf)

whole_tool jobs "11 jobs of 10 in one process" "$bench" jobs "$work/many" "$work/jobs.pdf" 10
whole_tool jobs_qt "11 jobs of 10, overlays by Qt's writer" "$bench" jobs "$work/many" "$work/jobsqt.pdf" 10 qt-writer
whole_tool compose "one job of 10, whole process" "$bench" compose "$work/ten" "$work/compose.pdf"
whole_tool compose_qt "one job of 10, whole process, overlays by Qt's writer" "$bench" compose "$work/ten" \
  "$work/composeqt.pdf" qt-writer
whole_tool mutool "mutool run pdf_nup.js, whole process" mutool run "$here/pdf_nup.js" "$work/mutool.pdf" \
  "$work/ten/seal.png" "${ten[@]}"
if [ -n "${BEFORE:-}" ]; then
  whole_tool compose_before "one job of 10, whole process, before" "$(realpath "$BEFORE/bench/pdf_bench")" \
    compose "$work/ten" "$work/before.pdf"
fi

median() { sort -g | awk '{a[NR]=$1} END{if (NR) print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "a 10-invoice job"
whole_measure
pairs=(compose/mutool compose_qt/mutool compose/compose_qt)
[ -n "${BEFORE:-}" ] && pairs+=(compose_before/mutool)
whole_table "${pairs[@]}"
echo
echo "-- the second and later jobs in one process, against mutool's whole process"
for cores in $whole_cores; do
  read -r mw _ _ mc _ <<<"$(whole_summary "$cores" mutool)"
  for key in jobs jobs_qt; do
    later=$(whole_outputs "$cores" "$key" | grep '^job=' | grep -v '^job=1 ')
    wall=$(sed -E 's/.* seconds=([0-9.]+).*/\1/' <<<"$later" | median)
    cpu=$(sed -E 's/.* cpu=([0-9.]+).*/\1/' <<<"$later" | median)
    start=$(whole_outputs "$cores" "$key" | sed -nE 's/^start_to_first_job_seconds=([0-9.]+)/\1/p' | median)
    first=$(whole_outputs "$cores" "$key" | grep '^job=1 ' | sed -E 's/.* seconds=([0-9.]+).*/\1/' | median)
    awk -v c="$cores" -v k="$key" -v w="$wall" -v u="$cpu" -v s="$start" -v f="$first" -v mw="$mw" -v mc="$mc" 'BEGIN{
      printf "%s core(s), %s: later job wall %.4f s, cpu %.4f s (mutool %.4f / %.4f: ratio %.2f / %.2f); process start to the first job %.4f s, first job %.4f s\n",
        c, k, w, u, mw, mc, w / mw, u / mc, s, f}'
  done
done
