#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test, then a short run of each fuzz
# target and, on machines with the cores for it, the unit and integration tests under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev -j "$(nproc)"

# Seconds per fuzz target (0 skips the fuzz runs).
fuzz_seconds="${QV_FUZZ_SECONDS:-10}"
if [ "$fuzz_seconds" != 0 ]; then
  bash tools/run-fuzz.sh "$fuzz_seconds"
fi

# The sanitizer build and its unit and integration tests cost about three times the processor time of
# the plain run: with 8 cores that is a few minutes, with 2 it would take the whole run past 20 minutes.
# QV_CI_SANITIZE=1 forces the stage, 0 skips it; by default it runs with 8 cores or more.
sanitize="${QV_CI_SANITIZE:-auto}"
if [ "$sanitize" = auto ]; then
  if [ "$(nproc)" -ge 8 ]; then sanitize=1; else sanitize=0; fi
fi
if [ "$sanitize" = 1 ]; then
  cmake --preset asan
  cmake --build --preset asan -j "$(nproc)"
  ctest --preset asan -j "$(nproc)" -L 'unit|integration'
else
  echo "sanitizer stage skipped ($(nproc) cores; QV_CI_SANITIZE=1 runs it)"
fi
