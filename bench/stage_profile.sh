#!/usr/bin/env bash
# Where the reader's work on one page goes, stage by stage, counted in
# instructions under callgrind (repeatable whatever the machine's load;
# the time of a stage is roughly its share of the page's time):
#
#   bash bench/stage_profile.sh PAGE [LANG] [READER]
#
# LANG defaults to en, READER to build/bin/vellumo-ocr. Needs valgrind.
# Stages, from the inclusive counts of the functions that run them:
#   process start and exit   everything outside main (loader, libraries)
#   image decoding           PageFile::read_page
#   set-up                   ocr_page less the stages below it
#   storing                  feed_image_strips
#   layout                   page_layout
#   line finding             recognise_blocks less line images and line passes
#   segmentation             extract_line_image less classify_cell
#   classification           classify_cell less orientation_sample_glyph
#   orientation              orientation_sample_glyph
#   line passes              finish_text
#   output                   main less decoding and ocr_page
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: bash bench/stage_profile.sh PAGE [LANG] [READER]" >&2
  exit 2
fi
page=$1
lang=${2:-en}
reader=${3:-build/bin/vellumo-ocr}
command -v valgrind > /dev/null || { echo "stage_profile: valgrind is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$reader" --lang "$lang" "$page" \
  > /dev/null 2> "$work/log"
callgrind_annotate --inclusive=yes --threshold=100 "$work/cg" > "$work/annotated" 2> /dev/null
python3 - "$work/annotated" <<'PY'
import re, sys
total = 0
inclusive = {}
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)", line)
    if not m:
        continue
    count = int(m.group(1).replace(",", ""))
    what = m.group(2)
    if what.startswith("PROGRAM TOTALS"):
        total = count
        continue
    name = what.split(":", 1)[1] if ":" in what else what
    name = name.split(" [", 1)[0].split("(", 1)[0].strip()
    if name.startswith("(anonymous namespace)::"):
        continue
    inclusive[name] = max(inclusive.get(name, 0), count)
get = lambda n: inclusive.get(n, 0)
stages = [
    ("process start and exit", total - get("main")),
    ("image decoding", get("PageFile::read_page")),
    ("set-up", get("ocr_page") - get("feed_image_strips") - get("page_layout")
        - get("recognise_blocks") - get("decode_output_stream")),
    ("storing", get("feed_image_strips")),
    ("layout", get("page_layout")),
    ("line finding", get("recognise_blocks") - get("extract_line_image") - get("finish_text")),
    ("segmentation", get("extract_line_image") - get("classify_cell")),
    ("classification", get("classify_cell") - get("orientation_sample_glyph")),
    ("orientation", get("orientation_sample_glyph")),
    ("line passes", get("finish_text")),
    ("output", get("main") - get("PageFile::read_page") - get("ocr_page")),
]
print("%-24s %14s %7s" % ("stage", "instructions", "share"))
for name, count in stages:
    print("%-24s %14s %6.1f%%" % (name, format(count, ","), 100.0 * count / total if total else 0))
print("%-24s %14s" % ("whole process", format(total, ",")))
PY
