#!/usr/bin/env bash
# Installs what is missing, builds the program and what it loads, and starts it. Only the program is built:
# its libraries, the language library, the launcher, the PDF worker and the modules it opens at run time
# (drawing, composer, qpdf side); tests, benchmarks and the other tools are built by tools/run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)" --target corvane CorvaneRes skiffgate quillstone_pdf_worker \
  quillstone_poppler quillstone_compose quillstone_qpdf
exec build/dev/corvane/corvane "$@"
