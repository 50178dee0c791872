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
#   image decoding           PageFile::read_page and page_rows, and the
#                            rows decoded as the engine asks for them
#                            (page_rows_feed)
#   set-up                   ocr_page or ocr_page_rows less the stages
#                            below it
#   storing                  feed_image_rows (or feed_image_strips) less
#                            the decoding inside it
#   layout                   page_layout
#   line finding             recognise_blocks less line images and line passes
#   segmentation             extract_line_image less classify_cell
#   classification           classify_cell less orientation_sample_glyph
#   orientation              orientation_sample_glyph
#   line passes              finish_text
#   output                   main less decoding and the engine entry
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
    anonymous = name.startswith("(anonymous namespace)::")
    if anonymous:
        name = name[len("(anonymous namespace)::"):]
    name = name.split(" [", 1)[0].split("(", 1)[0].strip()
    if anonymous:
        name = "anonymous::" + name
    inclusive[name] = max(inclusive.get(name, 0), count)
get = lambda n: inclusive.get(n, 0)
# A page is either decoded whole and handed over as a bitmap, or handed
# over row by row, each row decoded inside the feeding (page_rows_feed).
decoding_in_feed = get("anonymous::page_rows_feed")
feeding = max(get("feed_image_rows"), get("feed_image_strips"))
entries = get("ocr_page") + get("ocr_page_rows")
decoding = get("PageFile::read_page") + get("PageFile::page_rows") + decoding_in_feed
stages = [
    ("process start and exit", total - get("main")),
    ("image decoding", decoding),
    ("set-up", entries - feeding - get("page_layout")
        - get("recognise_blocks") - get("decode_output_stream")),
    ("storing", feeding - decoding_in_feed),
    ("layout", get("page_layout")),
    ("line finding", get("recognise_blocks") - get("extract_line_image") - get("finish_text")),
    ("segmentation", get("extract_line_image") - get("classify_cell")),
    ("classification", get("classify_cell") - get("orientation_sample_glyph")),
    ("orientation", get("orientation_sample_glyph")),
    ("line passes", get("finish_text")),
    ("output", get("main") - get("PageFile::read_page") - get("PageFile::page_rows") - entries),
]
print("%-24s %14s %7s" % ("stage", "instructions", "share"))
for name, count in stages:
    print("%-24s %14s %6.1f%%" % (name, format(count, ","), 100.0 * count / total if total else 0))
print("%-24s %14s" % ("whole process", format(total, ",")))
PY
