#!/usr/bin/env bash
# The longer fuzz run: generated and mutated pages through the engine and
# the reader's decoders, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Runs in slices of seeds, so that a fault ends
# one slice and is counted, and prints the totals, with the pages read as
# silence (status 0 and no text) and the pages on which the reader would
# end silently (nothing printed, exit status 0).
#
#   bash bench/fuzz_pages.sh [SLICES] [PER_SLICE]      (default 50 x 200)
set -uo pipefail
cd "$(dirname "$0")/.."
slices=${1:-50}
per=${2:-200}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DVELLUMO_SANITIZE=ON -DVELLUMO_BUILD_TESTS=OFF \
  -DVELLUMO_BUILD_GUI=OFF -DVELLUMO_BUILD_BENCH=ON >/dev/null || exit 2
cmake --build build-fuzz -j4 --target page_fuzz >/dev/null || exit 2
fuzz=build-fuzz/bin/page_fuzz
[ -x "$fuzz" ] || { echo "no $fuzz"; exit 2; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
inputs=0 runs=0 failures=0 silent=0 exits=0 faults=0
log=$(mktemp)
for ((s = 0; s < slices; s++)); do
  seed=$((1000 + s * per))
  if timeout 1800 "$fuzz" --pages "$per" --files "$per" --seed "$seed" >"$log" 2>&1; then
    :
  elif ! grep -q '^inputs ' "$log"; then
    faults=$((faults + 1))
    echo "slice from seed $seed ended by a fault:"
    grep -m5 -E 'ERROR|runtime error|SUMMARY' "$log"
    continue
  fi
  grep -E '^(page|file|silent) ' "$log"
  read -r _ i _ r _ f _ q _ e < <(grep '^inputs ' "$log")
  inputs=$((inputs + i)) runs=$((runs + r)) failures=$((failures + f)) silent=$((silent + q)) exits=$((exits + e))
done
rm -f "$log"
echo "inputs $inputs ocr_page runs $runs failures $failures silent $silent silent exits $exits slices ended by a fault $faults"
