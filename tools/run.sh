#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
if [ -x build/dev/corvane/corvane ]; then
  exec build/dev/corvane/corvane "$@"
fi
echo "The main program is not built yet: this build holds the libraries and their tests." >&2
