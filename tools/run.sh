#!/usr/bin/env bash
# Installs what is needed, builds the programs and starts Vellumo on the
# display; without a display, says so and reads the sample page with the
# command-line reader instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/bin/vellumo ]; then
  exec build/bin/vellumo
fi
echo "No display to show Vellumo on; reading samples/page.png with the command-line reader."
build/bin/vellumo-ocr samples/page.png
