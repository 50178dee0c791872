// Page store throughput: stores a 1728 x 2200 page strip by strip and reads
// it back row by row, with an arena large enough to keep every strip raw and
// with arenas that force compression. Prints rates and the peak heap use.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"

namespace {

constexpr int kWidth = 1728;
constexpr int kHeight = 2200;
constexpr int kStride = kWidth / 8;
// Rows are rounded up to whole 32-row strips: 2200 becomes 2208, so the store holds 69 strips of
// 32 rows of 216 bytes.
constexpr int kPadded = (kHeight + 31) & ~31;
constexpr int kRounds = 20;

// Caller's bitmap: bottom-up, set bit = white.
std::vector<uint8_t> make_bitmap(bool text) {
  // Starts all white; the fixed seed makes the text and noise pages the same on every run, so
  // results can be compared between runs.
  std::vector<uint8_t> bits(size_t(kHeight) * kStride, 0xFF);
  std::mt19937 rng(1);
  for (int y = 0; y < kHeight; ++y) {
    // Row y of the page is stored at kHeight - 1 - y, so the buffer's first row is the page's
    // last.
    uint8_t* row = &bits[size_t(kHeight - 1 - y) * kStride];
    if (!text) {
      for (int i = 0; i < kStride; ++i) row[i] = static_cast<uint8_t>(rng());
      continue;
    }
    // Alternate 24-row bands stay blank, giving lines of text separated by white gaps.
    if ((y / 24) % 2 == 1) continue;
    // Each line is runs of 1 to 6 black pixels (cleared bits) separated by 1 to 60 white pixels,
    // starting somewhere in the first 60 columns.
    int x = static_cast<int>(rng() % 60);
    while (x < kWidth) {
      const int run = 1 + static_cast<int>(rng() % 6);
      for (int i = x; i < std::min(kWidth, x + run); ++i)
        row[i >> 3] &= static_cast<uint8_t>(~(0x80 >> (i & 7)));
      x += run + 1 + static_cast<int>(rng() % 60);
    }
  }
  return bits;
}

long heap_use() { return pool_bytes_in_use(engine_pool()) + large_block_bytes(); }

struct Result {
  double store_seconds = 0;
  double read_seconds = 0;
  double copy_seconds = 0;
  long peak = 0;
  int encoded = 0;
  bool ok = true;
};

// One round: heap over `arena_bytes`, feed, read every row twice.
void run_round(void* arena, long arena_bytes, const std::vector<uint8_t>& bits, Result& r) {
  using Clock = std::chrono::steady_clock;
  // Each round, the warm one included, calls heap_init on the same arena before anything is
  // stored.
  heap_init(arena, arena_bytes);
  long peak = heap_use();
  const int strips = kPadded / 32;
  // The set-up's trace line is not part of the figures.
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE* null = std::fopen("/dev/null", "w");
  dup2(fileno(null), 1);
  image_init(kWidth, kPadded, 1);
  // Flushed before stdout is restored, so text that image_init buffered goes to /dev/null and not
  // into the report.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(null);

  const auto t0 = Clock::now();
  for (int s = 0; s < strips; ++s) {
    auto* buf = static_cast<uint8_t*>(engine_alloc(1, 32L * kStride, 0, page_list()));
    if (!buf) {
      r.ok = false;
      return;
    }
    for (int i = 0; i < 32; ++i) {
      const int y = s * 32 + i;
      uint8_t* dst = buf + size_t(i) * kStride;
      // Rows 2200 to 2207 exist only as strip padding and are stored clear.
      if (y >= kHeight) {
        std::memset(dst, 0, kStride);
        continue;
      }
      // Converts the caller's layout to the store's: the bottom-up row is read and inverted 4
      // bytes at a time (216 bytes is 54 words), so white-set becomes ink-set.
      const auto* src = reinterpret_cast<const uint32_t*>(&bits[size_t(kHeight - 1 - y) * kStride]);
      auto* out = reinterpret_cast<uint32_t*>(dst);
      for (int w = 0; w < kStride / 4; ++w) out[w] = ~src[w];
    }
    strip_store_put(s, strips, buf);
    peak = std::max(peak, heap_use());
  }
  const auto t1 = Clock::now();
  unsigned sum = 0;
  for (int y = 0; y < kPadded; ++y) {
    // One byte per row is enough to make the access happen; sum keeps the reads from being
    // dropped, and the impossible test below keeps sum in use.
    sum += strip_row_ptr(y)[y % kStride];
    if (y % 32 == 0) peak = std::max(peak, heap_use());
  }
  const auto t2 = Clock::now();
  for (int y = kPadded - 1; y >= 0; --y) sum += strip_row_copy(y)[y % kStride];
  const auto t3 = Clock::now();
  if (sum == 0xFFFFFFFFu) std::printf(" ");
  const StorePlane& p = image_plane(0);
  r.encoded = 0;
  // Counted from the last round only, while the times add up over all rounds.
  for (int i = 0; i < p.strip_count; ++i) r.encoded += p.table[i].encoded;
  r.store_seconds += std::chrono::duration<double>(t1 - t0).count();
  r.read_seconds += std::chrono::duration<double>(t2 - t1).count();
  r.copy_seconds += std::chrono::duration<double>(t3 - t2).count();
  r.peak = std::max(r.peak, peak);
}

void report(const char* name, long arena_bytes, const std::vector<uint8_t>& bits, void* arena) {
  Result r;
  // One round first, so that page faults of first use are not timed.
  int status = run_guarded([&] {
    Result warm;
    run_round(arena, arena_bytes, bits, warm);
    return 0;
  });
  // Stops at the first round that raises or is refused a strip buffer; the rates are then not
  // printed.
  for (int i = 0; i < kRounds && r.ok && status == 0; ++i) {
    status = run_guarded([&] {
      run_round(arena, arena_bytes, bits, r);
      return 0;
    });
  }
  if (!r.ok || status != 0) {
    if (status != 0)
      std::printf("%-24s arena %8ld  raised %d\n", name, arena_bytes, status);
    else
      std::printf("%-24s arena %8ld  a strip buffer was refused: the page does not fit\n", name,
                  arena_bytes);
    return;
  }
  // Megabytes moved over all timed rounds: 2208 x 216 = 476928 bytes a round, 9.54 MB over 20
  // rounds.
  const double page_mb = double(kPadded) * kStride / 1e6 * kRounds;
  std::printf("%-24s arena %8ld  store %8.1f MB/s  read %8.1f MB/s  row copy %8.1f MB/s  "
              "peak %8ld bytes  compressed strips %2d/%d\n",
              name, arena_bytes, page_mb / r.store_seconds, page_mb / r.read_seconds,
              page_mb / r.copy_seconds, r.peak, r.encoded, kPadded / 32);
}

}  // namespace

int main() {
  // 2300000 bytes holds the 476928-byte raw page several times over; the smaller arenas passed
  // below are less than the raw page, so strips must be compressed to fit. The one arena is reused
  // by every report.
  void* arena = engine_arena_take(2300000);
  if (!arena) {
    std::printf("no arena\n");
    return 1;
  }
  std::printf("page %d x %d (%d rows stored, %d bytes raw), %d rounds each\n", kWidth, kHeight,
              kPadded, kPadded * kStride, kRounds);
  const std::vector<uint8_t> text = make_bitmap(true);
  const std::vector<uint8_t> noise = make_bitmap(false);
  report("text, full arena", 2300000, text, arena);
  report("text, 300000 arena", 300000, text, arena);
  report("text, 200000 arena", 200000, text, arena);
  report("text, 150000 arena", 150000, text, arena);
  report("noise, full arena", 2300000, noise, arena);
  report("noise, 300000 arena", 300000, noise, arena);
  return 0;
}
