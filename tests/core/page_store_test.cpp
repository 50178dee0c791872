// Page image store: the row code, strip codes, storing a page and reading
// it back raw, compressed, cached and under memory pressure.
#include "1_base/page_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "engine_fixture.h"
#include "vellumo/ocr.h"

namespace {

// ---- pages as the caller hands them over ----------------------------------

struct TestPage {
  int width = 0;
  int height = 0;
  // Bytes per row: the width in bits rounded up to whole 32-bit words, e.g. 1728 pixels give 216
  // bytes.
  int stride = 0;
  // Height rounded up to whole 32-row strips, e.g. 2200 rows give 2208; the rows past height stay
  // white in expected.
  int padded = 0;
  std::vector<uint8_t> caller;    // bottom-up rows, set bit = white
  std::vector<uint8_t> expected;  // top-down, padded, set bit = ink, white frame
  const uint8_t* expected_row(int y) const { return &expected[size_t(y) * stride]; }
};

// Pixels are packed most significant bit first, so x = 10 is bit 0x20 of byte 1.
void set_pixel(uint8_t* row, int x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
void clear_pixel(uint8_t* row, int x) { row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7))); }
bool pixel(const uint8_t* row, int x) { return row[x >> 3] & (0x80 >> (x & 7)); }

// `ink_row(y, row)` draws row y (top-down, set bit = ink) of a page whose
// width is a multiple of 32.
template <class InkRow>
TestPage make_page(int width, int height, InkRow ink_row) {
  TestPage p;
  p.width = width;
  p.height = height;
  // Adding 31 and clearing the low two bits of the byte count rounds to whole 32-bit words: (1728
  // + 31) >> 3 = 219, then & ~3 = 216.
  p.stride = ((width + 31) >> 3) & ~3;
  p.padded = (height + 31) & ~31;
  p.expected.assign(size_t(p.padded) * p.stride, 0);
  for (int y = 0; y < height; ++y) ink_row(y, &p.expected[size_t(y) * p.stride]);
  p.caller.assign(size_t(height) * p.stride, 0);
  for (int y = 0; y < height; ++y) {
    // The caller's buffer holds the rows in reverse order, with top-down row y at height - 1 - y,
    // and every bit inverted.
    uint8_t* dst = &p.caller[size_t(height - 1 - y) * p.stride];
    for (int i = 0; i < p.stride; ++i) dst[i] = static_cast<uint8_t>(~p.expected_row(y)[i]);
  }
  // The store gives the page a white frame.
  std::fill_n(p.expected.begin(), p.stride, 0);
  // The caller buffer is built before the frame is applied, so it keeps any ink on the frame; only
  // the store is expected to whiten it. This clears the last padded row, and the line above clears
  // the first.
  std::fill_n(p.expected.begin() + size_t(p.padded - 1) * p.stride, p.stride, 0);
  // The leftmost and rightmost pixel of every padded row are cleared; stride * 8 - 1 is width - 1
  // because make_page takes widths that are multiples of 32.
  for (int y = 0; y < p.padded; ++y) {
    clear_pixel(&p.expected[size_t(y) * p.stride], 0);
    clear_pixel(&p.expected[size_t(y) * p.stride], p.stride * 8 - 1);
  }
  return p;
}

TestPage noise_page(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  return make_page(width, height, [&](int, uint8_t* row) {
    // The row index is ignored. Every byte of the row gets random bits, using the same stride
    // formula as make_page.
    for (int i = 0; i < ((width + 31) >> 3 & ~3); ++i) row[i] = static_cast<uint8_t>(rng());
  });
}

// Bands of short ink runs between long white runs, with blank bands between
// them: a page that compresses like text.
TestPage text_page(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  return make_page(width, height, [&](int y, uint8_t* row) {
    // Rows alternate in bands of 24: rows 24 to 47, 72 to 95 and so on stay blank.
    if ((y / 24) % 2 == 1) return;
    // The first ink run starts somewhere in the first 60 pixels. Each run is 1 to 6 pixels and is
    // followed by a gap of 1 to 60, clipped at the width.
    int x = static_cast<int>(rng() % 60);
    while (x < width) {
      const int run = 1 + static_cast<int>(rng() % 6);
      for (int i = x; i < std::min(width, x + run); ++i) set_pixel(row, i);
      x += run + 1 + static_cast<int>(rng() % 60);
    }
  });
}

// Hands the page to the store as the entry does: strips of 32 rows from the
// top, each complemented. 2 when done, 1 when a strip buffer was refused.
uint8_t* encode_buffer = nullptr;

int feed_page(const TestPage& p) {
  const int strips = p.padded / 32;
  // The encode tests read strip codes from the buffer that image_init returns, so it is kept in
  // encode_buffer. The width is rounded to 32 as the store requires.
  encode_buffer = image_init((p.width + 31) & ~31, p.padded, 1);
  for (int s = 0; s < strips; ++s) {
    // Each strip gets its own 32-row buffer on the page list. The loop never frees it. On a
    // refusal the strips already handed over stay stored, which is what
    // NoisePageInASmallArenaFailsCleanly reads back.
    auto* buf = static_cast<uint8_t*>(engine_alloc(1, 32L * p.stride, 0, page_list()));
    if (!buf) return 1;
    for (int r = 0; r < 32; ++r) {
      const int y = s * 32 + r;
      uint8_t* dst = buf + size_t(r) * p.stride;
      // Rows of the last strip past the page height go in as white.
      if (y >= p.height) {
        std::memset(dst, 0, p.stride);
        continue;
      }
      // This undoes the caller layout: it takes row height - 1 - y and complements it back to
      // top-down, set bit = ink, without the frame.
      const uint8_t* src = &p.caller[size_t(p.height - 1 - y) * p.stride];
      for (int i = 0; i < p.stride; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    }
    strip_store_put(s, strips, buf);
  }
  return 2;
}

::testing::AssertionResult rows_match(const TestPage& p, const std::vector<int>& rows) {
  // Each row is checked through both read paths, strip_row_ptr first and then strip_row_copy, so a
  // shuffled order also moves the cache between the two calls. The first differing row is
  // reported.
  for (int y : rows) {
    const uint8_t* direct = strip_row_ptr(y);
    if (std::memcmp(direct, p.expected_row(y), p.stride) != 0)
      return ::testing::AssertionFailure() << "strip_row_ptr differs at row " << y;
    const uint8_t* copy = strip_row_copy(y);
    if (std::memcmp(copy, p.expected_row(y), p.stride) != 0)
      return ::testing::AssertionFailure() << "strip_row_copy differs at row " << y;
  }
  return ::testing::AssertionSuccess();
}

std::vector<int> all_rows(const TestPage& p) {
  // The rows include the padding rows up to padded, so the white rows below the page and the
  // bottom frame row are checked too.
  std::vector<int> rows(p.padded);
  for (int y = 0; y < p.padded; ++y) rows[y] = y;
  return rows;
}

std::vector<int> shuffled_rows(const TestPage& p, unsigned seed) {
  std::vector<int> rows = all_rows(p);
  std::shuffle(rows.begin(), rows.end(), std::mt19937(seed));
  return rows;
}

int encoded_strips() {
  const StorePlane& p = image_plane(0);
  int n = 0;
  // The encoded flags of plane 0's descriptors are summed, giving how many strips are held as
  // codes.
  for (int i = 0; i < p.strip_count; ++i) n += p.table[i].encoded;
  return n;
}

// Nibbles of a code, high nibble first.
std::vector<int> nibbles(const uint8_t* codes, int bytes) {
  std::vector<int> out;
  for (int i = 0; i < bytes; ++i) {
    // The high nibble comes first, the order in which the row code is read.
    out.push_back(codes[i] >> 4);
    out.push_back(codes[i] & 15);
  }
  return out;
}

using PageStoreTest = EngineHeapTest;

// ---- the row code ----------------------------------------------------------------

TEST(RowCode, RunLengthsCodeAsTheTableSays) {
  // A width wide enough for the longest case run plus its ink pixel.
  constexpr int kWidth = 4400;
  struct Case {
    int clear_run;
    std::vector<int> code;  // of the clear run
  } cases[] = {
      {1, {1}},
      {13, {13}},
      {14, {0, 1}},
      {28, {0, 15}},
      {29, {14, 0, 0}},
      {284, {14, 15, 15}},
      {285, {15, 0, 0, 0}},
      {4378, {15, 15, 15, 13}},
      // 4379 keeps the colour; the zero-length run then changes it.
      {4379, {15, 15, 15, 14, 15, 15, 15, 15}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row(kWidth / 8, 0);
    // Setting the pixel at index clear_run leaves exactly clear_run white pixels before a
    // one-pixel ink run.
    set_pixel(row.data(), c.clear_run);
    uint8_t out[64];
    const int n = rle_encode_row(out, row.data(), kWidth);
    std::vector<int> expected = c.code;
    expected.push_back(1);  // the one-pixel ink run
    // The end code 0, 0 follows. When the nibble count is then odd, a zero nibble fills the last
    // byte: 14 gives 0, 1, 1, 0, 0 and then a 0.
    expected.insert(expected.end(), {0, 0});
    if (expected.size() % 2) expected.push_back(0);
    EXPECT_EQ(nibbles(out, n), expected) << c.clear_run;
    std::vector<uint8_t> back(kWidth / 8, 0);
    // The decoder returns the number of code bytes it consumed, so it must use exactly the n bytes
    // the encoder wrote.
    EXPECT_EQ(rle_decode_row(back.data(), out, kWidth, n), n) << c.clear_run;
    EXPECT_EQ(back, row) << c.clear_run;
  }
}

TEST(RowCode, InkAtTheStartAndClearRows) {
  uint8_t row[8] = {0xFF, 0xF0, 0, 0, 0, 0, 0, 0};
  uint8_t out[32];
  const int n = rle_encode_row(out, row, 64);
  // A row that starts with ink begins with a zero-length clear run, the same 15, 15, 15, 15 as in
  // the 4379 case. Then come the 12-pixel ink run (0xFF, 0xF0), the end code and a padding nibble.
  EXPECT_EQ(nibbles(out, n), (std::vector<int>{15, 15, 15, 15, 12, 0, 0, 0}));
  uint8_t clear[8] = {};
  // A row with no ink codes to a single zero byte.
  EXPECT_EQ(rle_encode_row(out, clear, 64), 1);
  EXPECT_EQ(out[0], 0);
  // A row that ends in ink: the end code gives the rest of the row ink.
  uint8_t tail[8] = {0, 0, 0, 0, 0, 0, 0x0F, 0xFF};
  const int m = rle_encode_row(out, tail, 64);
  uint8_t back[8] = {};
  EXPECT_EQ(rle_decode_row(back, out, 64, m), m);
  EXPECT_EQ(std::memcmp(back, tail, 8), 0);
}

TEST(RowCode, RandomRowsRoundTrip) {
  std::mt19937 rng(7);
  // Every width is a multiple of 8, so width / 8 bytes hold the row exactly.
  for (int width : {8, 64, 1728, 9000}) {
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<uint8_t> row(width / 8, 0);
      // Runs of mixed lengths, long ones included.
      int x = 0;
      bool ink = rng() % 2;
      while (x < width) {
        const int pick = rng() % 10;
        // About one run in ten is up to 9000 pixels, longer than one 12-bit value can carry, so
        // the multi-code runs are exercised.
        const int run = pick < 6 ? 1 + rng() % 20 : pick < 9 ? 1 + rng() % 400 : 1 + rng() % 9000;
        for (int i = x; i < std::min(width, x + run); ++i)
          if (ink) set_pixel(row.data(), i);
        x += run;
        ink = !ink;
      }
      // The output buffer gets width + 16 bytes of room.
      std::vector<uint8_t> out(width + 16);
      const int n = rle_encode_row(out.data(), row.data(), width);
      ASSERT_EQ(out[n - 1], 0) << "every row's code ends with a zero byte";
      std::vector<uint8_t> back(width / 8, 0);
      ASSERT_EQ(rle_decode_row(back.data(), out.data(), width, n), n);
      ASSERT_EQ(back, row) << width << " " << trial;
    }
  }
}

TEST(RowCode, DamagedCodesAreRejected) {
  uint8_t row[4] = {};
  struct Case {
    std::vector<uint8_t> codes;
    const char* what;
  } cases[] = {
      {{0xD1}, "no end code before the codes end"},
      {{0xDD, 0xD0, 0x00}, "runs past the row's end (13 + 13 + 13 > 32)"},
      {{0xF0}, "a 12-bit value cut short"},
  };
  for (const Case& c : cases) {
    // Each damaged code is decoded into a fresh clear row of 32 pixels, and each must return -1.
    std::memset(row, 0, sizeof row);
    EXPECT_EQ(rle_decode_row(row, c.codes.data(), 32, static_cast<long>(c.codes.size())), -1) << c.what;
  }
}

// ---- strip codes -----------------------------------------------------------------

using StripCode = PageStoreTest;

// The middle strip (index 1) of a three-strip page drawn by `draw`.
template <class Draw>
TestPage three_strips(int width, Draw draw) {
  // A 96-row page has three strips, and only rows 32 to 63 are drawn. draw receives the row index
  // within the strip (0 to 31).
  return make_page(width, 96, [&](int y, uint8_t* row) {
    if (y >= 32 && y < 64) draw(y - 32, row);
  });
}

std::vector<uint16_t> code_offsets(const uint8_t* code) {
  // A strip code starts with 32 two-byte row offsets (64 bytes) in host byte order. Each offset is
  // counted from the start of the code.
  std::vector<uint16_t> offsets(32);
  std::memcpy(offsets.data(), code, 64);
  return offsets;
}

TEST_F(StripCode, AllWhiteStripIsSixtyFiveBytes) {
  TestPage p = three_strips(64, [](int, uint8_t*) {});
  ASSERT_EQ(feed_page(p), 2);
  ASSERT_EQ(strip_encode(&image_plane(0).table[1]), 65);
  // Every row of a white strip points at the one zero byte at offset 64: 64 + 1 = 65 bytes.
  EXPECT_EQ(code_offsets(encode_buffer), std::vector<uint16_t>(32, 64));
  EXPECT_EQ(encode_buffer[64], 0);
}

TEST_F(StripCode, ClearRowsPointAtZeroBytes) {
  TestPage p = three_strips(64, [](int r, uint8_t* row) {
    if (r == 5) set_pixel(row, 10);
  });
  ASSERT_EQ(feed_page(p), 2);
  const int size = strip_encode(&image_plane(0).table[1]);
  ASSERT_EQ(size, 66);  // the offsets, then 10, 1, end
  EXPECT_EQ(nibbles(encode_buffer + 64, 2), (std::vector<int>{10, 1, 0, 0}));
  const std::vector<uint16_t> offsets = code_offsets(encode_buffer);
  for (int r = 0; r < 32; ++r) {
    EXPECT_EQ(offsets[r], r == 5 ? 64 : 65) << r;
    // The 31 clear rows share byte 65, the zero byte that ends row 5's code 0xA1, 0x00, so they
    // cost no bytes of their own.
    EXPECT_EQ(encode_buffer[offsets[r]], r == 5 ? 0xA1 : 0) << r;
  }
}

TEST_F(StripCode, AlternatingPixelsStayRaw) {
  TestPage p = three_strips(64, [](int, uint8_t* row) { std::memset(row, 0x55, 8); });
  ASSERT_EQ(feed_page(p), 2);
  // Alternating pixels need one nibble per pixel, more than the raw rows. strip_encode returns 0
  // and the strip is kept raw.
  EXPECT_EQ(strip_encode(&image_plane(0).table[1]), 0);
  strips_compress_some();
  // Strip 0 is blank and does get encoded, so the page mixes raw and encoded strips, and both read
  // back.
  EXPECT_FALSE(image_plane(0).table[1].encoded);
  EXPECT_TRUE(image_plane(0).table[0].encoded);
  EXPECT_TRUE(rows_match(p, all_rows(p)));
}

// Seven clear rows, 24 rows of one pixel (2 bytes each) and a last row of
// 30 one-pixel runs (16 bytes): 64 + 48 + 16 = 128 bytes, the size of the
// raw rows. Such a strip must still be read as a code.
TEST_F(StripCode, CodeAsLongAsTheRawRowsIsStillACode) {
  TestPage p = three_strips(32, [](int r, uint8_t* row) {
    if (r >= 7 && r < 31) set_pixel(row, 5);
    if (r == 31)
      for (int x = 1; x < 30; x += 2) set_pixel(row, x);
  });
  ASSERT_EQ(feed_page(p), 2);
  // One call is expected to return 3 for this three-strip page. The other tests call it until it
  // returns 0.
  EXPECT_EQ(strips_compress_some(), 3);
  const StripDescriptor& d = image_plane(0).table[1];
  ASSERT_TRUE(d.encoded);
  // The stored size equals the raw 32 rows of 4 bytes, yet the encoded flag, not the size, decides
  // how the strip is read.
  ASSERT_EQ(d.stored_size, 32 * 4);
  // Single rows from the code, then the whole strip through the cache.
  for (int y = 32; y < 64; ++y)
    ASSERT_EQ(std::memcmp(strip_row_copy(y), p.expected_row(y), 4), 0) << y;
  EXPECT_TRUE(rows_match(p, all_rows(p)));
}

TEST_F(StripCode, DamagedStoredCodeRaisesItsError) {
  TestPage p = text_page(256, 96, 3);
  ASSERT_EQ(feed_page(p), 2);
  while (strips_compress_some() > 0) {
  }
  StripDescriptor* d = &image_plane(0).table[0];
  ASSERT_TRUE(d->encoded);
  // The stored code is reached through a const pointer and is changed in place here to damage it.
  auto* code = const_cast<uint8_t*>(strip_load_encoded(d));
  ASSERT_NE(code, nullptr);
  // A row offset beyond the code.
  const uint16_t beyond = static_cast<uint16_t>(d->stored_size + 10);
  // Row 3's offset sits at byte 2 * 3 of the offset table.
  std::memcpy(code + 2 * 3, &beyond, 2);
  // run_guarded gives the status of an error raised inside the call, here 3012 from both read
  // paths.
  EXPECT_EQ(run_guarded([] { return strip_row_copy(3)[0]; }), 3012);
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(3)[0]; }), 3012);
  // A row offset into the offset table.
  const uint16_t inside = 10;
  std::memcpy(code + 2 * 3, &inside, 2);
  EXPECT_EQ(run_guarded([] { return strip_row_copy(3)[0]; }), 3012);
  // A stored size the block cannot hold.
  d->stored_size = 1 << 20;
  EXPECT_EQ(run_guarded([] { return strip_row_copy(5)[0]; }), 3012);
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(5)[0]; }), 3012);
}

// ---- set-up ------------------------------------------------------------------------

using StoreSetup = PageStoreTest;

void keep_line(void* lines, const char* line) {
  // lines is the context pointer given to ocr_set_log.
  static_cast<std::vector<std::string>*>(lines)->push_back(line);
}

TEST_F(StoreSetup, TraceLineGoesToTheCallersLogOnly) {
  std::vector<std::string> lines;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  image_init(64, 32, 1);
  ocr_set_log(keep_line, &lines);
  // Only this call runs while a log is set. The calls before and after it must write nothing to
  // stdout or stderr.
  image_init(1728, 2208, 1);
  ocr_set_log(nullptr, nullptr);
  image_init(96, 64, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(lines, std::vector<std::string>{"iinit x = 1728 y = 2208 bps = 1\n"});
}

TEST_F(StoreSetup, Geometry) {
  image_init(1728, 2208, 1);
  const StorePlane& p = image_plane(0);
  // 1728 / 8 = 216 bytes, 216 / 4 = 54 words, 2208 / 32 = 69 strips and 2208 / 8 = 276 eighths.
  EXPECT_EQ(p.bytes_per_row, 216);
  EXPECT_EQ(p.words_per_row, 54);
  EXPECT_EQ(p.strip_count, 69);
  EXPECT_EQ(p.height_eighths, 276);
  EXPECT_EQ(p.cache_counter, 1);
  EXPECT_EQ(image_plane(1).cache_counter, 3);
  EXPECT_EQ(image_plane(1).table, nullptr);
  EXPECT_EQ(image_plane_current(), 0);
}

TEST_F(StoreSetup, BadSizesAndPlanesRaise) {
  struct Case {
    int width, height, bits, status;
  } cases[] = {{1728, 2208, 1, 0}, {1720, 2208, 1, 3002}, {1728, 2200, 1, 3002},
               {0, 32, 1, 3002},   {64, 36, 8, 0},       {64, 36, 3, 3002}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_guarded([&] {
                image_init(c.width, c.height, c.bits);
                return 0;
              }),
              c.status)
        << c.width << " x " << c.height << " x " << c.bits;
  }
  image_init(64, 64, 1);
  EXPECT_EQ(run_guarded([] {
              image_plane_select(2);
              return 0;
            }),
            3011);
  image_plane_select(1);
  // A row read fails with 3013 on a plane without a table, and on rows outside 0 to 63 of plane 0.
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(0)[0]; }), 3013) << "plane 1 holds no strips";
  image_plane_select(0);
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(64)[0]; }), 3013);
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(-1)[0]; }), 3013);
}

TEST_F(StoreSetup, ASingleStripPageGetsBothFrameRows) {
  // One strip is both the first and the last, so it gets the top and the bottom frame rows. Its
  // left and right columns are cleared too.
  TestPage p = make_page(64, 32, [](int, uint8_t* row) { std::memset(row, 0xFF, 8); });
  ASSERT_EQ(feed_page(p), 2);
  EXPECT_TRUE(rows_match(p, all_rows(p)));
  EXPECT_FALSE(pixel(strip_row_ptr(0), 5));
  EXPECT_FALSE(pixel(strip_row_ptr(31), 5));
  EXPECT_TRUE(pixel(strip_row_ptr(1), 5));
  EXPECT_FALSE(pixel(strip_row_ptr(1), 0));
  EXPECT_FALSE(pixel(strip_row_ptr(1), 63));
  EXPECT_TRUE(pixel(strip_row_ptr(1), 62));
}

TEST_F(StoreSetup, RowCopyReadsPlaneZeroWhateverIsSelected) {
  TestPage p = text_page(128, 64, 9);
  ASSERT_EQ(feed_page(p), 2);
  image_plane_select(1);
  // The copy reads plane 0 while plane 1 is selected and leaves the selection unchanged.
  EXPECT_EQ(std::memcmp(strip_row_copy(40), p.expected_row(40), p.stride), 0);
  EXPECT_EQ(image_plane_current(), 1);
  // Plane 0 is selected again.
  image_plane_select(0);
}

// ---- whole pages ---------------------------------------------------------------

using WholePage = PageStoreTest;

TEST_F(WholePage, RandomPageReadsBackAsStored) {
  // 2200 rows are padded to 2208, giving 69 strips of 6912 bytes.
  TestPage p = noise_page(1728, 2200, 1);
  const long start = pool_bytes_in_use(engine_pool());
  ASSERT_EQ(feed_page(p), 2);
  EXPECT_TRUE(rows_match(p, all_rows(p)));
  EXPECT_TRUE(rows_match(p, shuffled_rows(p, 2)));
  EXPECT_EQ(encoded_strips(), 0) << "no pressure, no compression";
  image_store_release();
  page_heap_pop_to(page_list());
  // Once the store is released and the page list popped, the pool is back to its usage before the
  // page.
  EXPECT_EQ(pool_bytes_in_use(engine_pool()), start);
}

TEST_F(WholePage, SmallArenaForcesCompressionAndPurge) {
  make_heap(300000);  // the raw page alone would take 477 kB
  TestPage p = text_page(1728, 2200, 4);
  ASSERT_EQ(feed_page(p), 2);
  EXPECT_GT(encoded_strips(), 0);
  EXPECT_GE(strip_cache_buffer_count(), 1);
  EXPECT_TRUE(rows_match(p, all_rows(p)));
  EXPECT_TRUE(rows_match(p, shuffled_rows(p, 5)));
  // Squeeze the heap: every refused request purges (compresses the rest,
  // gives cache buffers back) before it fails.
  BlockHeader* top = page_heap_top();
  int taken = 0;
  while (engine_alloc(1, 3000, 0, page_list())) ++taken;
  EXPECT_GT(taken, 0);
  EXPECT_EQ(encoded_strips(), image_plane(0).strip_count);
  EXPECT_EQ(strip_cache_buffer_count(), 1);
  EXPECT_TRUE(rows_match(p, shuffled_rows(p, 6)));
  // Popping to top frees the squeeze blocks but leaves the store, which must still read back.
  page_heap_pop_to(top);
  EXPECT_TRUE(rows_match(p, all_rows(p)));
}

TEST_F(WholePage, NoisePageInASmallArenaFailsCleanly) {
  make_heap(300000);
  TestPage p = noise_page(1728, 2200, 8);
  EXPECT_EQ(feed_page(p), 1) << "noise does not compress";
  EXPECT_EQ(encoded_strips(), 0);
  // What was stored still reads back.
  std::vector<int> rows;
  // Only the first 10 strips (320 rows) are read. The store stopped at the refused strip, and
  // these are expected to be stored.
  for (int y = 0; y < 32 * 10; ++y) rows.push_back(y);
  EXPECT_TRUE(rows_match(p, rows));
}

// ---- the cache -------------------------------------------------------------------

using StripCache = PageStoreTest;

TEST_F(StripCache, OneBufferPerMissUpToFortyThenLeastRecentlyUsed) {
  TestPage p = text_page(256, 50 * 32, 11);
  ASSERT_EQ(feed_page(p), 2);
  while (strips_compress_some() > 0) {
  }
  ASSERT_EQ(encoded_strips(), 50);
  strip_cache_fill();
  // After strip_cache_fill one buffer exists, and each miss adds one. The count reaches the cap of
  // 40 at strip 38, and the 40 buffers then hold strips 10 to 49.
  ASSERT_EQ(strip_cache_buffer_count(), 1);
  const StripDescriptor* table = image_plane(0).table;
  for (int s = 0; s < 50; ++s) {
    ASSERT_EQ(std::memcmp(strip_row_ptr(s * 32 + 7), p.expected_row(s * 32 + 7), p.stride), 0);
    EXPECT_EQ(strip_cache_buffer_count(), std::min(s + 2, 40)) << s;
  }
  // The ten least recently read strips gave their buffers up.
  for (int s = 0; s < 50; ++s) {
    EXPECT_EQ(table[s].cached != nullptr, s >= 10) << s;
    // Only the strip read last is the active one.
    EXPECT_EQ(table[s].active != nullptr, s == 49) << s;
  }
  // A hit moves the strip to the front without a new buffer.
  EXPECT_EQ(std::memcmp(strip_row_ptr(20 * 32), p.expected_row(20 * 32), p.stride), 0);
  EXPECT_EQ(strip_cache_buffer_count(), 40);
  EXPECT_NE(table[20].active, nullptr);
  EXPECT_EQ(table[49].active, nullptr);
  // The next miss takes the least recently used buffer, strip 10's.
  strip_row_ptr(0);
  // Reading strip 20 moved it to the front, so strip 10 is the least recently used and loses its
  // buffer to strip 0.
  EXPECT_EQ(table[10].cached, nullptr);
  EXPECT_NE(table[11].cached, nullptr);
  // A row copy of a cached strip reads its buffer and makes it the active one.
  EXPECT_EQ(std::memcmp(strip_row_copy(30 * 32 + 3), p.expected_row(30 * 32 + 3), p.stride), 0);
  EXPECT_NE(table[30].active, nullptr);
  EXPECT_EQ(table[0].active, nullptr);
  EXPECT_EQ(strip_cache_buffer_count(), 40);
}

TEST_F(StripCache, PurgeShrinksTheCacheWhenNothingIsLeftToCompress) {
  TestPage p = text_page(256, 10 * 32, 12);
  ASSERT_EQ(feed_page(p), 2);
  while (strips_compress_some() > 0) {
  }
  strip_cache_fill();
  // Each strip is read once so the cache grows past two buffers.
  for (int s = 0; s < 10; ++s) strip_row_ptr(s * 32);
  const int buffers = strip_cache_buffer_count();
  ASSERT_GT(buffers, 2);
  const long huge = 10L * 1000 * 1000;
  // A request that purging cannot satisfy returns false, though it still gives one cache buffer
  // back.
  EXPECT_FALSE(image_store_purge(0, huge));
  EXPECT_EQ(strip_cache_buffer_count(), buffers - 1);
  EXPECT_TRUE(image_store_purge(0, 100)) << "a request that fits is worth a retry";
  EXPECT_TRUE(rows_match(p, all_rows(p)));
}

// ---- heap and store together ------------------------------------------------------

using HeapWithStore = PageStoreTest;

TEST_F(HeapWithStore, RefusedShrinkOfALargeBlockDoesNotPurge) {
  TestPage p = text_page(256, 320, 13);
  ASSERT_EQ(feed_page(p), 2);
  // Both a large block and a page-list block are shrunk. Each shrink is refused, and neither may
  // start compressing: no strip is encoded and compress_pos stays 0.
  void* big = large_block_alloc(100000);
  ASSERT_NE(big, nullptr);
  void* small = engine_alloc(1, 100, 0, page_list());
  EXPECT_EQ(engine_realloc(big, 1000, 0), nullptr);
  EXPECT_EQ(engine_realloc(small, 10, 0), nullptr);
  EXPECT_EQ(encoded_strips(), 0);
  EXPECT_EQ(image_plane(0).compress_pos, 0);
  // The large block is freed.
  engine_free(big);
}

TEST_F(HeapWithStore, FreeingAStoredStripLeavesThePageListAlone) {
  TestPage p = text_page(256, 320, 14);
  ASSERT_EQ(feed_page(p), 2);
  void* later = engine_alloc(1, 10, 0, page_list());
  BlockHeader* top = page_heap_top();
  // The strip block belongs to its descriptor; freeing it frees it alone.
  StripDescriptor* d = &image_plane(0).table[3];
  // The strip block is linked into its descriptor's ring, not the page list. Freeing it leaves the
  // page heap top at the later block and empties the ring.
  engine_free(d->active);
  EXPECT_EQ(page_heap_top(), top);
  EXPECT_EQ(page_heap_top(), payload_block(later));
  EXPECT_TRUE(block_ring_empty(&d->block));
}

TEST_F(HeapWithStore, ErrorCleanUpForgetsAStoreThatLostItsTables) {
  // A pool too small for the tables: they become a large block.
  make_heap(6000);
  const TestPage p = text_page(64, 200 * 32, 16);
  ASSERT_EQ(run_guarded([&] { return feed_page(p) == 1 ? 0 : 1; }), 0);
  ASSERT_GT(large_block_count(), 0);
  // Row 33 lies in a blank band and in the white frame column, so its first byte reads 0 while the
  // store still exists.
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(33)[0]; }), 0);
  // The error clean-up frees the large blocks. The store that held its table there is then
  // forgotten, so the same read gives 3013.
  EXPECT_EQ(run_guarded([]() -> int { throw_error(kErrNoMemory); }), kErrNoMemory);
  EXPECT_EQ(large_block_count(), 0);
  EXPECT_EQ(run_guarded([] { return strip_row_ptr(33)[0]; }), 3013);
}

TEST_F(HeapWithStore, ErrorCleanUpKeepsAStoreInThePool) {
  const TestPage p = text_page(256, 320, 17);
  ASSERT_EQ(feed_page(p), 2);
  ASSERT_NE(large_block_alloc(5000), nullptr);
  // Here the tables are in the pool, so the clean-up only frees the large block and the page still
  // reads back.
  EXPECT_EQ(run_guarded([]() -> int { throw_error(kErrNoMemory); }), kErrNoMemory);
  EXPECT_EQ(large_block_count(), 0);
  EXPECT_TRUE(rows_match(p, all_rows(p)));
}

// Stores and reads a page; 0 when it reads back, 1 when a strip buffer was
// refused, 2 when a row differs.
int store_workload(const TestPage& p) {
  // A refusal is reported as 1 and a mismatch as 2, so the three outcomes can be told apart.
  if (feed_page(p) != 2) return 1;
  return rows_match(p, shuffled_rows(p, 3)) ? 0 : 2;
}

TEST_F(HeapWithStore, EveryFailureInTurnKeepsThePageIntact) {
  const TestPage p = text_page(256, 640, 15);
  // Each pass arms the n-th fault, once and then persistently. n grows until a run ends without
  // the fault firing.
  for (bool persist : {false, true}) {
    long n = 1;
    for (;; ++n) {
      // 640 rows at 256 pixels make 20 strips of 32 * 32 = 1024 bytes.
      make_heap(16000);  // 20 strips of 1 kB do not fit raw
      const long start = pool_bytes_in_use(engine_pool());
      fault_arm(n, persist);
      const int status = run_guarded([&] { return store_workload(p); });
      const bool fired = fault_fired();
      fault_disarm();
      // A fault either ends in success, in a refused strip (1), or in the raised status 3001. A
      // row mismatch (2) is never allowed.
      ASSERT_TRUE(status == 0 || status == 1 || status == 3001) << "n = " << n << ": " << status;
      if (!fired) {
        EXPECT_EQ(status, 0);
        break;
      }
      // A raised error leaves its clean-up to have freed the large blocks. Otherwise the store is
      // released by hand and the pool must be back to its starting usage.
      if (status == 3001) {
        EXPECT_EQ(large_block_count(), 0) << n;
      } else {
        image_store_release();
        page_heap_pop_to(page_list());
        EXPECT_EQ(pool_bytes_in_use(engine_pool()), start) << n;
        EXPECT_EQ(large_block_count(), 0) << n;
      }
    }
    // More than 20 fault points must have been reached before a run passes untouched.
    EXPECT_GT(n, 20);
  }
}

}  // namespace
