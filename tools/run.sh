#!/usr/bin/env bash
# Installs what is needed, builds the programs and reads the sample page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/bin/vellumo-ocr ]; then
  build/bin/vellumo-ocr samples/page.png
else
  echo "The command-line reader is not built yet; the engine library and tests are."
fi
