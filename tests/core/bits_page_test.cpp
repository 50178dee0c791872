// Reduced copies of a page window and the halving of glyph images, checked
// pixel by pixel against naive models on a page held in the page store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "1_base/page_window.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/work_glyph.h"
#include "engine_fixture.h"

namespace {

// Pixels are stored high bit first: pixel x is bit 0x80 >> (x & 7) of byte x >> 3, so x = 10 reads
// byte 1 under mask 0x20.
bool pixel(const uint8_t* row, long x) { return row[x >> 3] & (0x80 >> (x & 7)); }
// Sets or clears the one bit of pixel x and leaves the other seven bits of its byte as they were.
void put_pixel(uint8_t* row, long x, bool on) {
  const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = static_cast<uint8_t>(on ? row[x >> 3] | bit : row[x >> 3] & ~bit);
}

// The page as the store should hand it back: ink where draw() says, inside
// the white frame the store gives every page.
struct PageModel {
  int width = 0;
  int height = 0;
  // Bytes per row, width / 8 with no rounding, so widths must be multiples of 8 (224 gives 28).
  int stride = 0;
  std::vector<uint8_t> bits;
  bool at(long y, long x) const { return pixel(&bits[size_t(y) * stride], x); }
};

// Draws every row into the model first and hands those exact bytes to the store. image_init sizes
// the page, and each 32-row strip is copied into a block taken from page_list and given to
// strip_store_put. Only after that is the frame cleared in the model, so the store holds the drawn
// ink while the model holds what reads should return. Height 160 gives 5 strips. Rows past the
// last whole strip would never be stored.
template <class Draw>
PageModel store_page(int width, int height, Draw draw) {
  PageModel m{width, height, width / 8, {}};
  m.bits.assign(size_t(height) * m.stride, 0);
  for (int y = 0; y < height; ++y) draw(y, &m.bits[size_t(y) * m.stride]);
  image_init(width, height, 1);
  const int strips = height / 32;
  for (int s = 0; s < strips; ++s) {
    auto* buf = static_cast<uint8_t*>(engine_alloc(1, 32L * m.stride, 0, page_list()));
    EXPECT_NE(buf, nullptr);
    // A refused strip block leaves the model without its frame; the EXPECT above already records
    // the failure.
    if (!buf) return m;
    std::memcpy(buf, &m.bits[size_t(s) * 32 * m.stride], 32 * size_t(m.stride));
    strip_store_put(s, strips, buf);
  }
  // Top and bottom rows of the frame; the left and right columns follow in the loop below.
  std::fill_n(m.bits.begin(), m.stride, 0);
  std::fill_n(m.bits.end() - m.stride, m.stride, 0);
  for (int y = 0; y < height; ++y) {
    put_pixel(&m.bits[size_t(y) * m.stride], 0, false);
    put_pixel(&m.bits[size_t(y) * m.stride], width - 1, false);
  }
  return m;
}

// Every byte is random, so the strips hold no long runs, the page the tests treat as
// incompressible.
PageModel noise_page(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  return store_page(width, height, [&](int, uint8_t* row) {
    for (int i = 0; i < width / 8; ++i) row[i] = static_cast<uint8_t>(rng());
  });
}

// Short ink runs far apart: strips that compress.
PageModel sparse_page(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  return store_page(width, height, [&](int, uint8_t* row) {
    // Run starts are 3 to 42 pixels apart, the first within 40 of the left edge. Each run is 1 to
    // 4 pixels long and is cut at the page width.
    for (int x = static_cast<int>(rng() % 40); x < width; x += 3 + static_cast<int>(rng() % 40))
      for (int i = x; i < std::min(width, x + 1 + static_cast<int>(rng() % 4)); ++i)
        put_pixel(row, i, true);
  });
}

// Fields in the argument order of bitmap_copy_reduced. k > 0 keeps one pixel in 2^k each way, and
// k < 0 repeats each pixel 2^-k times each way. dst_stride is a minimum; window_stride widens it
// to fit.
struct Window {
  int top, left, rows, columns, dst_row, dst_bit, dst_stride, k;
};

// Rounds toward minus infinity, also for negative values: floor_to(-9, 4) = -((9 + 3) / 4) * 4 =
// -12, and floor_to(37, 2) = 36.
long floor_to(long v, long grid) { return v >= 0 ? v / grid * grid : -((-v + grid - 1) / grid) * grid; }
// Output rows or columns for n source ones: ceil(n / 2^k) when reducing, n * 2^-k when enlarging.
// For example 77 columns at k = 1 give 39, and 21 columns at k = -2 give 84.
long output_extent(long n, int k) { return k >= 0 ? (n + (1L << k) - 1) >> k : n << -k; }
// Bytes per output row: enough for dst_bit leading bits plus the output columns, or dst_stride if
// that is larger. For {37,13,50,77,2,5,14,0}, (5 + 77 + 7) / 8 = 11, so the given 14 wins. The
// same window at k = 1 with stride 0 gets (3 + 39 + 7) / 8 = 6.
long window_stride(const Window& w) {
  return std::max<long>(w.dst_stride, (w.dst_bit + output_extent(w.columns, w.k) + 7) / 8);
}
// Whole output extent including dst_row leading rows: (2 + 50) * 14 = 728 bytes for the second
// window.
long window_bytes(const Window& w) {
  return (w.dst_row + output_extent(w.rows, w.k)) * window_stride(w);
}

// Pixel by pixel: the window (rounded to the reduction grid) cut to the page,
// every 2^k-th pixel of every 2^k-th row, or every pixel written as a
// 2^-k square, from dst_row and dst_bit on.
void model_copy(const PageModel& page, const Window& w, uint8_t* out) {
  // Only reductions sample on a grid; enlargements read every source pixel.
  const long grid = w.k > 0 ? 1L << w.k : 1;
  // The window start snaps down to the grid, so {37,13} at k = 1 starts at 36,12. rows and columns
  // still count from the snapped start.
  const long top = floor_to(w.top, grid);
  const long left = floor_to(w.left, grid);
  // Clipping to the page drops the part outside rather than leaving room for it. A window at top
  // -9 still writes its first page row into output row dst_row.
  const long y0 = std::max(top, 0L), y1 = std::min(top + w.rows, long{page.height});
  const long x0 = std::max(left, 0L), x1 = std::min(left + w.columns, long{page.width});
  const long stride = window_stride(w);
  const long scale = w.k < 0 ? 1L << -w.k : 1;
  // Each sampled pixel becomes a scale x scale square. Output bits that no loop reaches keep
  // whatever the buffer held.
  for (long i = 0; y0 + i * grid < y1; ++i)
    for (long j = 0; x0 + j * grid < x1; ++j)
      for (long a = 0; a < scale; ++a)
        for (long b = 0; b < scale; ++b)
          put_pixel(out + (w.dst_row + i * scale + a) * stride, w.dst_bit + j * scale + b,
                    page.at(y0 + i * grid, x0 + j * grid));
}

// 28 bytes per row and 5 strips of 32 rows.
constexpr int kPageWidth = 224;
constexpr int kPageHeight = 160;

// At k = 7, {9,100,150,120,...} snaps to 0,0 on a 128 grid and samples rows 0 and 128 in column 0
// only. This matches output_extent(150, 7) = 2. The k = 5 page window gives 5 rows of 7 pixels.
const Window kWindows[] = {
    {0, 0, kPageHeight, kPageWidth, 0, 0, kPageWidth / 8, 0},  // the page as is
    {37, 13, 50, 77, 2, 5, 14, 0},                             // odd alignments
    {37, 13, 50, 77, 1, 3, 0, 1},                              // stride raised
    {70, 29, 41, 150, 0, 7, 9, 2},
    {5, 3, 90, 200, 3, 1, 4, 3},
    {0, 0, kPageHeight, kPageWidth, 0, 0, 0, 5},
    {9, 100, 150, 120, 0, 2, 0, 7},  // past the page: one pixel a row
    {-9, -20, 40, 60, 0, 0, 0, 0},   // above and left of the page
    {-9, -20, 40, 60, 1, 2, 0, 2},
    {kPageHeight - 10, kPageWidth - 17, 40, 60, 0, 4, 0, 0},  // below and right
    {kPageHeight - 11, kPageWidth - 19, 40, 60, 2, 6, 0, 1},
    {20, 11, 9, 21, 0, 3, 0, -1},  // enlargements
    {20, 11, 9, 21, 2, 6, 0, -2},
    {31, 30, 3, 3, 0, 7, 1, -3},
};

class BitmapCopyReducedTest : public EngineHeapTest {
 protected:
  // Copies every window into a caller's patterned buffer (bits outside the
  // copy must keep the pattern) and into a buffer of its own.
  void check_windows(const PageModel& page) {
    for (const Window& w : kWindows) {
      SCOPED_TRACE(::testing::Message() << "window " << w.top << "," << w.left << " " << w.rows
                                        << "x" << w.columns << " at " << w.dst_row << ","
                                        << w.dst_bit << " stride " << w.dst_stride << " k " << w.k);
      // Same byte count for both passes, since neither depends on where the output lives.
      const long bytes = window_bytes(w);
      // Both buffers get 8 bytes of pattern past the window's extent, so a write past window_bytes
      // shows up as a mismatch.
      std::vector<uint8_t> expected(size_t(bytes) + 8, 0xA5);
      std::vector<uint8_t> given = expected;
      model_copy(page, w, expected.data());
      // Heap top before the call: getting back to it shows that any scratch taken during the copy
      // was released.
      BlockHeader* const top = page_heap_top();
      // With a caller's buffer, the function returns that same buffer.
      EXPECT_EQ(bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit,
                                    w.dst_stride, w.k, given.data()),
                given.data());
      EXPECT_EQ(given, expected);
      EXPECT_EQ(page_heap_top(), top) << "the scratch row is given back";

      // The model starts from zeros here because the function's own output block must read as zero
      // wherever nothing was copied.
      std::fill(expected.begin(), expected.end(), 0);
      model_copy(page, w, expected.data());
      const long in_use = pool_bytes_in_use(engine_pool());
      uint8_t* own = bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit,
                                         w.dst_stride, w.k, nullptr);
      ASSERT_NE(own, nullptr);
      EXPECT_EQ(0, std::memcmp(own, expected.data(), size_t(bytes)));
      // The output block is the last on the page list, so the scratch row above it has been
      // popped.
      EXPECT_EQ(page_heap_top(), payload_block(own)) << "only the output stays on the page list";
      // The pool grows by exactly one block sized for the output and nothing more.
      EXPECT_EQ(pool_bytes_in_use(engine_pool()) - in_use, block_bytes_for(bytes));
      // Frees this window's output before the next window takes its own.
      page_heap_pop_to(top);
    }
  }
};

// Noise strips stay stored as written, so every row is read straight from a strip.
TEST_F(BitmapCopyReducedTest, RawStripsMatchTheModel) {
  check_windows(noise_page(kPageWidth, kPageHeight, 3));
}

TEST_F(BitmapCopyReducedTest, CompressedAndCachedStripsMatchTheModel) {
  const PageModel page = sparse_page(kPageWidth, kPageHeight, 4);
  // Compresses until a pass reports no more work, leaving the store in its most encoded state.
  while (strips_compress_some() > 0) {
  }
  const StorePlane& plane = image_plane(0);
  int encoded = 0;
  // Counts encoded strips across the plane; at least 3 of the 5 must be encoded for the test to
  // reach compressed reads.
  for (int i = 0; i < plane.strip_count; ++i) encoded += plane.table[i].encoded;
  ASSERT_GE(encoded, 3);
  strip_row_ptr(40);  // one strip decoded into the cache, the others read a row at a time
  check_windows(page);
}

// Selecting plane 1 must change neither what is copied (plane 0, as the model holds) nor the
// selection itself.
TEST_F(BitmapCopyReducedTest, ReadsPlaneZeroWhateverPlaneIsSelected) {
  const PageModel page = noise_page(kPageWidth, kPageHeight, 5);
  image_plane_select(1);
  const Window w{13, 7, 60, 90, 0, 1, 0, 1};
  std::vector<uint8_t> expected(size_t(window_bytes(w)), 0);
  model_copy(page, w, expected.data());
  std::vector<uint8_t> got(expected.size(), 0);
  bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit, w.dst_stride, w.k,
                      got.data());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(image_plane_current(), 1);
}

// A first call armed with a count far above need refuses nothing and only counts requests. Then
// each request n is refused, once and then from n on. A null result is accepted only when refusals
// persist or the second request is refused. After each case a copy into a given buffer must still
// match, so purging and compressing strips must keep the page unchanged.
TEST_F(BitmapCopyReducedTest, RefusedMemoryLeavesNothingBehind) {
  // A compressible page, so that the purge of a refused request has work.
  const PageModel page = sparse_page(kPageWidth, kPageHeight, 6);
  // Wide enough for the output to fall back to a large block.
  const Window w{3, 5, 150, 210, 1, 3, 0, 0};
  // Window {3,5,150,210,1,3,0,0} needs a stride of (3 + 210 + 7) / 8 = 27 and 151 rows, so 4077
  // bytes.
  std::vector<uint8_t> expected(size_t(window_bytes(w)), 0);
  model_copy(page, w, expected.data());
  ASSERT_GT(expected.size(), 512u);

  fault_arm(1000000);
  BlockHeader* const top = page_heap_top();
  ASSERT_NE(bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit,
                                w.dst_stride, w.k, nullptr),
            nullptr);
  const long requests = fault_requests_seen();
  ASSERT_EQ(requests, 2) << "the output and one scratch row";
  page_heap_pop_to(top);

  // persist false refuses request n alone, while true refuses n and every later request until
  // disarmed.
  for (bool persist : {false, true}) {
    for (long n = 1; n <= requests; ++n) {
      SCOPED_TRACE(::testing::Message() << "request " << n << (persist ? " and later" : ""));
      const long large = large_block_count();
      fault_arm(n, persist);
      uint8_t* own = bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit,
                                         w.dst_stride, w.k, nullptr);
      fault_disarm();
      if (own) {
        // The output came from a large block instead.
        EXPECT_EQ(0, std::memcmp(own, expected.data(), expected.size()));
        EXPECT_EQ(page_heap_top(), payload_block(own));
        page_heap_pop_to(top);
      } else {
        EXPECT_TRUE(persist || n == 2) << "a refused output block falls back to a large one";
        // A failed copy leaves the page list exactly as before the call.
        EXPECT_EQ(page_heap_top(), top);
      }
      // Pool bytes are no measure here: the purge compressed strips.
      EXPECT_EQ(large_block_count(), large);

      std::vector<uint8_t> given(expected.size(), 0);
      ASSERT_NE(bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit,
                                    w.dst_stride, w.k, given.data()),
                nullptr);
      EXPECT_EQ(given, expected) << "the page reads the same after the purge";
    }
  }
}

// Noise strips give the purge nothing to win back, so persistent refusal from the first or the
// second request on must fail. The failure must leave both the page list and the pool byte count
// as they were.
TEST_F(BitmapCopyReducedTest, RefusedMemoryOnAnIncompressiblePageReturnsEveryByte) {
  noise_page(kPageWidth, kPageHeight, 7);
  const Window w{0, 0, 40, 100, 0, 0, 0, 1};
  for (long n : {1, 2}) {
    const long in_use = pool_bytes_in_use(engine_pool());
    BlockHeader* const top = page_heap_top();
    fault_arm(n, true);
    EXPECT_EQ(bitmap_copy_reduced(w.top, w.left, w.rows, w.columns, w.dst_row, w.dst_bit,
                                  w.dst_stride, w.k, nullptr),
              nullptr)
        << n;
    fault_disarm();
    EXPECT_EQ(page_heap_top(), top) << n;
    EXPECT_EQ(pool_bytes_in_use(engine_pool()), in_use) << n;
  }
}

// With the store released, reading a row throws EngineError. The heap top and pool bytes must
// still come back to their values before the call.
TEST_F(BitmapCopyReducedTest, AnErrorWhileReadingGivesTheMemoryBack) {
  noise_page(kPageWidth, kPageHeight, 8);
  image_store_release();  // rows can no longer be read
  const long in_use = pool_bytes_in_use(engine_pool());
  BlockHeader* const top = page_heap_top();
  EXPECT_THROW(bitmap_copy_reduced(0, 0, 20, 50, 0, 0, 0, 1, nullptr), EngineError);
  EXPECT_EQ(page_heap_top(), top);
  EXPECT_EQ(pool_bytes_in_use(engine_pool()), in_use);
}

// Five rejected or empty calls: zero rows and a window starting at the page's bottom row each
// return the buffer untouched. A negative dst_row, a negative dst_bit or k = -40 each return null.
// None of them may write a byte or leave a block on the page list.
TEST_F(BitmapCopyReducedTest, UnusableArgumentsCopyNothing) {
  noise_page(kPageWidth, kPageHeight, 9);
  BlockHeader* const top = page_heap_top();
  uint8_t buffer[16] = {};
  EXPECT_EQ(bitmap_copy_reduced(0, 0, 0, 10, 0, 0, 2, 0, buffer), buffer);
  EXPECT_EQ(bitmap_copy_reduced(0, 0, 10, 10, -1, 0, 2, 0, buffer), nullptr);
  EXPECT_EQ(bitmap_copy_reduced(0, 0, 10, 10, 0, -1, 2, 0, buffer), nullptr);
  EXPECT_EQ(bitmap_copy_reduced(0, 0, 10, 10, 0, 0, 2, -40, nullptr), nullptr);
  EXPECT_EQ(bitmap_copy_reduced(kPageHeight, 0, 10, 10, 0, 0, 2, 0, buffer), buffer);
  EXPECT_EQ(std::count(buffer, buffer + 16, 0), 16);
  EXPECT_EQ(page_heap_top(), top);
}

// ---- glyph halving ---------------------------------------------------------------

// A glyph record with room for a work image.
struct GlyphBuffer {
  // Stored as 64-bit words for alignment, one word more than kWorkGlyphBytes needs, all zero.
  std::vector<uint64_t> storage = std::vector<uint64_t>(kWorkGlyphBytes / 8 + 1, 0);
  GlyphImage* get() { return reinterpret_cast<GlyphImage*>(storage.data()); }
};

// Mirrors the header fields. Each px row is 8 * bpr wide, so padding bits past width are compared
// too.
struct GlyphModel {
  int rows = 0, width = 0, bpr = 0, top = 0, left = 0, shift = 0;
  std::vector<std::vector<bool>> px;  // rows x 8 bpr
};

// Reads every bit of each row, padding included, so nonzero padding in the source shows up in the
// model.
GlyphModel model_of(const BitImage& h) {
  GlyphModel m{h.rows, h.width, h.bytes_per_row, h.top, h.left, h.scale_shift, {}};
  for (int r = 0; r < h.rows; ++r) {
    m.px.emplace_back(size_t(8 * h.bytes_per_row));
    for (int c = 0; c < 8 * h.bytes_per_row; ++c) m.px[r][c] = pixel(h.row(r), c);
  }
  return m;
}

// One step: every second row and column, cut at the page's edges (nothing
// past the cut width survives), cropped to its ink.
GlyphModel model_halve(const GlyphModel& s, int page_height, int page_width) {
  // rows, width and bpr round up when halved, shift grows by one, and the origin stays.
  GlyphModel h{(s.rows + 1) / 2, (s.width + 1) / 2, (s.bpr + 1) / 2, s.top, s.left, s.shift + 1, {}};
  // Page pixels per image pixel after this step.
  const int scale = 1 << h.shift;
  // The halved image may not reach past the page: rows 503..512 at scale 2 give (9 + 1) / 2 = 5
  // rows, 503 + 10 > 512, so (512 - 503) / 2 = 4 rows.
  if (h.top + h.rows * scale > page_height) h.rows = std::max(0, (page_height - h.top) / scale);
  if (h.left + h.width * scale > page_width) h.width = std::max(0, (page_width - h.left) / scale);
  // r0 and c0 start past every index, and r1 = -1 means no ink found yet.
  int r0 = h.rows, r1 = -1, c0 = 8 * h.bpr, c1 = -1;
  for (int r = 0; r < h.rows; ++r) {
    h.px.emplace_back(size_t(8 * h.bpr));
    for (int c = 0; c < 8 * h.bpr; ++c) {
      // Keeps the pixel at even row and column 2r, 2c. Columns at or past the cut width are off,
      // which clears padding bits.
      const bool on = c < h.width && s.px[2 * r][2 * c];
      h.px[r][c] = on;
      if (on) r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
    }
  }
  GlyphModel out{0, 0, 0, h.top, h.left, h.shift, {}};
  // An image with no ink keeps its origin and shift but has zero rows, width and bytes per row.
  if (r1 < 0) return out;
  out.rows = r1 - r0 + 1;
  out.width = c1 - c0 + 1;
  out.bpr = (out.width + 7) / 8;
  // Cropping moves the origin in page pixels, so a first ink row r0 = 3 at scale 4 adds 12 to top.
  out.top = h.top + r0 * scale;
  out.left = h.left + c0 * scale;
  for (int r = r0; r <= r1; ++r) {
    out.px.emplace_back(size_t(8 * out.bpr));
    // Bits from width up to the end of the cropped row stay false, as emplace_back made them.
    for (int c = c0; c <= c1; ++c) out.px.back()[c - c0] = h.px[r][c];
  }
  return out;
}

::testing::AssertionResult same_glyph(const GlyphModel& m, const BitImage& h) {
  // size must equal rows * bpr. Any header mismatch is reported in one message beside the model's
  // values before pixels are compared.
  if (h.rows != m.rows || h.width != m.width || h.bytes_per_row != m.bpr ||
      h.size != m.rows * m.bpr || h.top != m.top || h.left != m.left || h.scale_shift != m.shift)
    return ::testing::AssertionFailure()
           << "header " << h.rows << "x" << h.width << " bpr " << h.bytes_per_row << " size "
           << h.size << " at " << h.top << "," << h.left << " shift " << h.scale_shift
           << ", model " << m.rows << "x" << m.width << " bpr " << m.bpr << " at " << m.top << ","
           << m.left << " shift " << m.shift;
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < 8 * m.bpr; ++c)
      if (pixel(h.row(r), c) != m.px[r][c])
        return ::testing::AssertionFailure() << "pixel " << r << "," << c;
  return ::testing::AssertionSuccess();
}

// Each pixel is on with odds 1 in 4; padding bits past width stay zero from the memset.
void random_glyph(GlyphImage* g, std::mt19937& rng, int rows, int width, int top, int left,
                  int shift) {
  BitImage& h = g->header;
  h.rows = static_cast<int16_t>(rows);
  h.width = static_cast<int16_t>(width);
  h.bytes_per_row = static_cast<int16_t>((width + 7) / 8);
  h.size = static_cast<uint16_t>(rows * h.bytes_per_row);
  h.top = static_cast<int16_t>(top);
  h.left = static_cast<int16_t>(left);
  h.scale_shift = static_cast<int16_t>(shift);
  // A flag value the tests check comes through reduction unchanged.
  h.flags = 0x100;
  std::memset(h.bits(), 0, h.size);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c) put_pixel(h.row(r), c, rng() % 4 == 0);
}

using GlyphReduceTest = EngineHeapTest;

TEST_F(GlyphReduceTest, FollowsTheModelStepByStep) {
  constexpr int kHeight = 512, kWidth = 1024;
  // Sets the 1024 x 512 page whose edges model_halve cuts against.
  image_init(kWidth, kHeight, 1);
  struct Case {
    int rows, width, top, left, shift, max_rows, max_width;
  } cases[] = {
      {5, 10, 40, 60, 0, 64, 64},    // fits already: halved once
      {100, 70, 10, 20, 0, 64, 64},  // once
      {130, 130, 0, 0, 0, 64, 64},   // twice
      {64, 250, 7, 3, 0, 64, 64},    // the width needs two steps
      {90, 90, 30, 10, 1, 20, 64},   // scaled already; rows need more
      {60, 60, 11, 13, 0, 0, -5},    // maxima below 1 count as 1
      // Ending at the page's bottom and right edges: the halved image may
      // not reach past them.
      {9, 40, kHeight - 9, 100, 0, 64, 64},
      {40, 9, 100, kWidth - 9, 0, 64, 64},
      {66, 66, kHeight - 131, kWidth - 131, 1, 64, 64},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.width << " at " << c.top << ","
                                        << c.left << (in_place ? " in place" : ""));
      GlyphBuffer src, dst;
      random_glyph(src.get(), rng, c.rows, c.width, c.top, c.left, c.shift);
      GlyphModel m = model_of(src.get()->header);
      // Halves at least once, even when the image already fits, then repeats until both sizes are
      // within the limits. Limits below 1 count as 1.
      do m = model_halve(m, kHeight, kWidth);
      while (m.rows > std::max(c.max_rows, 1) || m.width > std::max(c.max_width, 1));
      GlyphImage* out = in_place ? src.get() : dst.get();
      // The function returns the row count of its result.
      EXPECT_EQ(glyph_reduce_to_fit(out, src.get(), c.max_rows, c.max_width), m.rows);
      EXPECT_TRUE(same_glyph(m, out->header));
      EXPECT_EQ(out->header.flags, 0x100u);
    }
  }
}

TEST_F(GlyphReduceTest, KeepsRowsZeroTwoAndFour) {
  image_init(256, 256, 1);
  GlyphBuffer g, out;
  BitImage& h = g.get()->header;
  // 5 rows, width 8, size 5, 1 byte per row, at 50,60, shift 0.
  h = BitImage{5, 8, 5, 1, 50, 60, 0, 0, 0, 0};
  const uint8_t rows[5] = {0x80, 0x3F, 0xA0, 0x7F, 0x08};
  std::memcpy(h.bits(), rows, 5);
  // Rows 0, 2 and 4 are kept. Row 0 (0x80) has pixels 0, 2, 4, 6 = 1,0,0,0 giving 0x80. Row 2
  // (0xA0) gives 1,1,0,0, so 0xC0. Row 4 (0x08) gives 0,0,1,0, so 0x20. The ink spans columns 0 to
  // 2, hence width 3 and 3 rows.
  ASSERT_EQ(glyph_reduce_to_64(out.get(), g.get()), 3);
  const BitImage& r = out.get()->header;
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.scale_shift, 1);
  EXPECT_EQ(r.row(0)[0], 0x80);
  EXPECT_EQ(r.row(1)[0], 0xC0);
  EXPECT_EQ(r.row(2)[0], 0x20);
}

TEST_F(GlyphReduceTest, AHalvingTooLargeForTheRecordGivesAnEmptyImage) {
  image_init(2048, 512, 1);
  // 60 rows of 124 bytes halve to 30 x 62 bytes, beyond a glyph record.
  std::vector<uint64_t> big(sizeof(BitImage) / 8 + 60 * 124 / 8 + 1, ~uint64_t{0});
  auto* src = reinterpret_cast<GlyphImage*>(big.data());
  src->header = BitImage{60, 992, 60 * 124, 124, 0, 0, 0, 0, 0, 0};
  GlyphBuffer dst;
  // The result is zero rows, with size and bytes per row also zero.
  EXPECT_EQ(glyph_reduce_to_64(dst.get(), src), 0);
  EXPECT_EQ(dst.get()->header.rows, 0);
  EXPECT_EQ(dst.get()->header.size, 0);
  EXPECT_EQ(dst.get()->header.bytes_per_row, 0);
}

}  // namespace
