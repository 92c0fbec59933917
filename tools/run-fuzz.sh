#!/usr/bin/env bash
# Builds the fuzz targets with clang (build/fuzz), writes their seed corpora with the project's own
# writers and runs each target for a short, bounded time. Usage: tools/run-fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${QV_FUZZ_SECONDS:-10}}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
targets=(fuzz_taskfile fuzz_small_deflate fuzz_settings_xml fuzz_zip fuzz_pdf_reader fuzz_pdf_graft fuzz_pdf_worker fuzz_script fuzz_registry
  fuzz_launcher_answers fuzz_curve_stream fuzz_region fuzz_arc_pairs fuzz_overlay_text fuzz_ofd_reader fuzz_ofd_pdf
  fuzz_recolour fuzz_stream_deflate
  fuzz_invoice_payload fuzz_plain_pictures fuzz_picture_grey fuzz_jpeg_grey fuzz_log_location fuzz_truetype_subset)
cmake --build "$build" -j "$(nproc)" --target qv_fuzz_seeds "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/qv_fuzz_seeds" "$seeds"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
status=0
for target in "${targets[@]}"; do
  corpus_name="${target#fuzz_}"
  case "$corpus_name" in
    settings_xml) corpus_name=settings ;;
    small_deflate) corpus_name=taskfile ;;
    pdf_reader | pdf_graft | plain_pictures) corpus_name=pdf ;;
    launcher_answers) corpus_name=launcher ;;
    curve_stream) corpus_name=curves ;;
    invoice_payload) corpus_name=invoice ;;
    ofd_pdf) corpus_name=ofd_pdf ;;
    log_location) corpus_name=log_location ;;
  esac
  # Targets whose inputs are plain numbers start from no seeds.
  mkdir -p "$seeds/$corpus_name"
  # Qt looks through every installed family the first time a face meets a script that none covers: under
  # the sanitizers and a loaded machine that alone can take more than 10 s.
  timeout=10
  [ "$target" = fuzz_overlay_text ] && timeout=60
  # An OFD document's first drawing loads the CJK fonts it names.
  [ "$target" = fuzz_ofd_reader ] && timeout=30
  [ "$target" = fuzz_ofd_pdf ] && timeout=30
  [ "$target" = fuzz_recolour ] && timeout=30
  corpus="$build/corpus/$target"
  # Targets whose inputs are plain bytes start from an empty seed folder.
  mkdir -p "$corpus" "$seeds/$corpus_name"
  start=$(date +%s)
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/$target-" \
      -print_final_stats=0 "$corpus" "$seeds/$corpus_name" >"$build/$target.log" 2>&1; then
    echo "FUZZ FAILED: $target (see $build/$target.log)" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  else
    echo "fuzz $target: $(( $(date +%s) - start )) s, $(ls "$corpus" | wc -l) inputs in corpus"
  fi
done
exit $status
