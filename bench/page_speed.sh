#!/usr/bin/env bash
# The reader's speed per page, from process start to text, on a corpus
# folder (manifest.tsv with id, lang, image and variant columns):
#
#   bash bench/page_speed.sh CORPUS_DIR [RUNS]     (default 5 runs)
#
# Prints, for the clean pages and then for every page, the median
# milliseconds per page, the peak resident memory and the page faults per
# page, read one process per page and all pages in one process (see
# bench/page_speed.cpp). Needs the Release build: cmake --build build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: bash bench/page_speed.sh CORPUS_DIR [RUNS]" >&2
  exit 2
fi
corpus=$1
runs=${2:-5}
driver=build/bin/page_speed
reader=build/bin/vellumo-ocr
for f in "$driver" "$reader"; do
  if [ ! -x "$f" ]; then
    echo "page_speed: $f is missing; build it with: cmake --build build -j4" >&2
    exit 1
  fi
done
echo "== clean pages"
"$driver" --tool "$reader" --runs "$runs" --variant clean "$corpus"
echo
echo "== every page"
"$driver" --tool "$reader" --runs "$runs" "$corpus"
