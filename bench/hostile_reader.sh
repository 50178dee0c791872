#!/usr/bin/env bash
# Times the reader on heavy and hostile files (bench/hostile_files.cpp makes
# them): the median wall seconds and peak memory of several runs each,
# against the pixels the file holds (all its pages, as its headers state
# them), with the exit status, the lines of text and the first message.
#
#   bash bench/hostile_reader.sh [RUNS]      (default 5)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_BENCH=ON >/dev/null || exit 2
cmake --build build -j4 --target vellumo-ocr hostile_files >/dev/null || exit 2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
build/bin/hostile_files "$folder" || exit 2
mkfifo "$folder/fifo.png"
echo "fifo.png 0" >>"$folder/pixels.txt"
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '%-17s %12s %8s %10s %5s %6s  %s\n' file megapixels seconds peak_MB exit lines message
while read -r name pixels; do
  : >"$folder/times"
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f '%e %M' -o "$folder/time" build/bin/vellumo-ocr "$folder/$name" >"$folder/out" 2>"$folder/err"
    echo "$? $(tail -n 1 "$folder/time")" >>"$folder/times"
  done
  seconds=$(awk '{print $2}' "$folder/times" | median)
  peak=$(awk '{print $3 / 1024}' "$folder/times" | median)
  status=$(awk '{print $1}' "$folder/times" | sort -u | tr '\n' ' ')
  printf '%-17s %12.1f %8s %10.1f %5s %6s  %s\n' "$name" "$(awk -v p="$pixels" 'BEGIN {print p / 1e6}')" \
    "$seconds" "$peak" "$status" "$(wc -l <"$folder/out")" "$(head -n 1 "$folder/err" | sed "s|$folder/||")"
done <"$folder/pixels.txt"
