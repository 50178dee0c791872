#!/usr/bin/env bash
# Trawlex's search throughput, memory and longest stall, as medians of
# several runs.
#
#   bash bench/trawlex_bench.sh [RUNS] [BIG_RUNS]   (default 5 and 3 runs)
#
# Makes four trees in a temporary folder:
#   many: 500 files of 200 lines, every line matching (100,000 matching lines);
#   long: one file whose one line is 1 MB with a match every 100 bytes, and
#         one whose 1 MB line holds a single match in its middle;
#   huge: one file whose one line is 100 MB with a match every 10 MB (grep's
#         own time grows fast with the matches on one line);
#   big:  2,500 files of 1,000 lines, every line matching (2.5 million lines,
#         about 400 MB of grep's output).
# and times grep alone (the same command and environment as Trawlex, its
# output read whole) and Trawlex's search on the offscreen platform, from the
# Search click to the end notice handled with the pane filled. "stall" is
# the longest time the window's event loop did not turn during the search
# (on a busy machine this includes the time the program waited for a
# processor); "event" is the longest time one event took to handle. On a
# busy machine the clock figures grow with the load; "cpu" (the processor
# time of Trawlex's two threads during the search, grep's not counted) and
# "event cpu" (that of the longest event) do not. "grep cpu" is grep's own
# processor time in the Trawlex run; "peak" is Trawlex's largest resident
# size and "output" the size of grep's output (for huge, about the size of
# its one long line). The ratios are taken from the medians of the same run.
# Needs the Release build's driver, which bash tools/run.sh builds (or
# cmake --build build --target trawlex_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
big_runs=${2:-3}
driver=${TRAWLEX_BENCH:-build/bin/trawlex_bench}
if [ ! -x "$driver" ]; then
  echo "trawlex_bench: $driver is missing; build it with: cmake --build build --target trawlex_bench" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(500):
    folder = os.path.join(root, "many", "dir%02d" % (f % 20))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%03d.c" % f), "w") as out:
        for i in range(200):
            out.write("    int value_%d = compute(needle, %d); /* line %d of file %d */\n" % (i, 7 * i, i, f))
long_folder = os.path.join(root, "long")
os.makedirs(long_folder)
chunk = "x" * 92 + " needle "           # 100 bytes, one match
with open(os.path.join(long_folder, "dense.txt"), "w") as out:
    out.write("first line\n" + chunk * 10000 + "\nlast line\n")
half = "y" * 500000
with open(os.path.join(long_folder, "single.txt"), "w") as out:
    out.write("first line\n" + half + " needle " + half + "\nlast line\n")
huge_folder = os.path.join(root, "huge")
os.makedirs(huge_folder)
with open(os.path.join(huge_folder, "huge.txt"), "w") as out:
    out.write("first line\n")
    for _ in range(10):
        out.write("z" * 9999992 + " needle ")  # 10 MB, one match
    out.write("\nlast line\n")
for f in range(2500):
    folder = os.path.join(root, "big", "part%02d" % (f % 50))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "text%04d.txt" % f), "w") as out:
        out.write("".join("the needle in line %d of file %d, with words around it\n" % (i, f)
                          for i in range(1000)))
PY

# Prints the median of the values of KEY in the lines on standard input.
median() {
  sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run() { # mode tree runs -> one line per run
  for _ in $(seq "$3"); do
    "$driver" "$1" "$work/$2" needle 2>/dev/null
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "Trawlex search benchmark, medians of $runs runs ($big_runs for huge and big) ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
for tree in many long huge big; do
  n=$runs
  case $tree in big | huge) n=$big_runs ;; esac
  grep_out=$(run grep "$tree" "$n")
  trawlex_out=$(run trawlex "$tree" "$n")
  lines=$(echo "$trawlex_out" | median lines)
  grep_ms=$(echo "$grep_out" | median grep_ms)
  trawlex_ms=$(echo "$trawlex_out" | median trawlex_ms)
  cpu=$(echo "$trawlex_out" | median cpu_ms)
  grep_cpu=$(echo "$trawlex_out" | median grep_cpu_ms)
  peak=$(echo "$trawlex_out" | median peak_mb)
  output=$(echo "$grep_out" | median bytes | awk '{ printf "%.1f", $1 / 1048576 }')
  printf '%-5s %8s lines  grep %8s ms  trawlex %8s ms (x%s)  stall %6s ms  event %6s ms  event cpu %6s ms\n' \
    "$tree" "$lines" "$grep_ms" "$trawlex_ms" "$(ratio "$trawlex_ms" "$grep_ms")" \
    "$(echo "$trawlex_out" | median stall_ms)" "$(echo "$trawlex_out" | median event_ms)" \
    "$(echo "$trawlex_out" | median event_cpu_ms)"
  printf '      cpu %8s ms  grep cpu %8s ms  (cpu - wall - grep cpu: %s ms)  peak %7s MB  output %7s MB (x%s)\n' \
    "$cpu" "$grep_cpu" "$(awk -v c="$cpu" -v w="$trawlex_ms" -v g="$grep_cpu" 'BEGIN { printf "%.0f", c - w - g }')" \
    "$peak" "$output" "$(ratio "$peak" "$output")"
done
