#!/usr/bin/env bash
# The reader's speed per page, from process start to text, on a corpus
# folder (manifest.tsv with id, lang and image columns; an optional variant
# column marks the clean pages):
#
#   bash bench/page_speed.sh CORPUS_DIR [RUNS]     (default 5 runs)
#
# Prints, for the clean pages (when the manifest has a variant column) and
# then for every page, the median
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
if [ ! -r "$corpus/manifest.tsv" ]; then
  echo "page_speed: $corpus/manifest.tsv is missing" >&2
  exit 1
fi
# A folder of the corpus form marks its pages clean or not; any other
# folder has only one kind of page.
if head -n 1 "$corpus/manifest.tsv" | tr -d '\r' | tr '\t' '\n' | grep -qx variant; then
  echo "== clean pages"
  "$driver" --tool "$reader" --runs "$runs" --variant clean "$corpus"
  echo
fi
echo "== every page"
"$driver" --tool "$reader" --runs "$runs" "$corpus"
