/*
 * Checks the bit-level helpers of bits.h and glyph transposition against per-pixel models written
 * out here. The lookup tables are checked for every byte, the memory helpers on small worked
 * buffers, and span copies and searches at random alignments. Row shifts, doubling and halving are
 * checked pixel by pixel, and glyph transposition both within and past the record's room. pixel
 * and put_pixel fix the order all models share: pixel 0 is the high bit of byte 0. Each randomized
 * test seeds its own mt19937 with a fixed number, so a failing trial repeats on every run.
 */
#include "1_base/bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "2_records/glyph_image.h"
#include "3_geometry/glyph_reshape.h"

namespace {

// ---- a naive per-pixel model ------------------------------------------------

bool pixel(const uint8_t* row, long x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

void put_pixel(uint8_t* row, long x, bool on) {
  const auto m = static_cast<uint8_t>(0x80u >> (x % 8));
  row[x / 8] = static_cast<uint8_t>(on ? (row[x / 8] | m) : (row[x / 8] & ~m));
}

// Pixel i of byte b, i = 0 leftmost.
bool bit_of(unsigned b, int i) { return (b >> (7 - i)) & 1; }

// n random bytes from the caller's generator, which advances it.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// ---- tables -----------------------------------------------------------------

TEST(BitTables, WorkedValues) {
  // The above table keeps pixels left of the lowest set pixel's left neighbour. 0x01 has pixel 7
  // set, so pixels 0..5 give 0xFC. The below table keeps pixels right of the highest set pixel's
  // right neighbour: 0x10 has pixel 3, so pixels 5..7 give 0x07.
  EXPECT_EQ(bits_mask_above_lowest_table[0x01], 0xFC);
  EXPECT_EQ(bits_mask_below_highest_table[0x10], 0x07);
  EXPECT_EQ(bits_mask_above_lowest_table[0x00], 0x00);
  EXPECT_EQ(bits_mask_above_lowest_table[0x40], 0x00);
  EXPECT_EQ(bits_mask_above_lowest_table[0x20], 0x80);
  EXPECT_EQ(bits_mask_above_lowest_table[0x10], 0xC0);
  EXPECT_EQ(bits_mask_below_highest_table[0x01], 0x00);
  EXPECT_EQ(bits_mask_below_highest_table[0x03], 0x00);
  EXPECT_EQ(bits_mask_below_highest_table[0x80], 0x3F);
  EXPECT_EQ(bits_count_table[0xFF], 8);
  EXPECT_EQ(bits_leading_zeros_table[0x00], 8);
  EXPECT_EQ(bits_leading_zeros_table[0x01], 7);
  EXPECT_EQ(bits_trailing_zeros_table[0x00], 8);
  EXPECT_EQ(bits_trailing_zeros_table[0x80], 7);
  // 00001111 changes once; 10101010 changes between each of its 8 pixels, 7 times.
  EXPECT_EQ(bits_transitions_table[0x0F], 1);
  EXPECT_EQ(bits_transitions_table[0xAA], 7);
  EXPECT_EQ(bits_bridged_transitions_table[0xAA], 1);  // 10101010 -> 11111110
  EXPECT_EQ(bits_bridged_transitions_table[0xA5], 2);  // 10100101 -> 11100111
  EXPECT_EQ(bits_bridged_transitions_table[0x99], 4);  // two-pixel gaps stay
  EXPECT_EQ(bits_reverse_table[0x01], 0x80);
  EXPECT_EQ(bits_reverse_table[0xC4], 0x23);
  // Pixels 0, 2, 4, 6 go to the low nibble, first pixel highest: 0x80 gives 1000, 0x08.
  EXPECT_EQ(bits_pair_select_table[0xAA], 0x0F);
  EXPECT_EQ(bits_pair_select_table[0x55], 0x00);
  EXPECT_EQ(bits_pair_select_table[0x80], 0x08);
  // Each pixel of a 4-bit value becomes two: 0101 becomes 00110011, 0x33.
  EXPECT_EQ(bits_double_table[0x5], 0x33);
  EXPECT_EQ(bits_double_table[0xA], 0xCC);
  // Each pixel of a 4-bit value becomes the low bit of its own byte: pixel 0 of 0x8 lands in the
  // top byte.
  EXPECT_EQ(bits_spread_table[0x8], 0x01000000u);
  EXPECT_EQ(bits_spread_table[0x9], 0x01000001u);
}

// Each table against its rule spelt out pixel by pixel.
TEST(BitTables, AgreeWithAPixelByPixelModelForEveryByte) {
  // All 256 byte values. First and last are the leftmost and rightmost set pixels, -1 when the
  // byte is zero.
  for (unsigned b = 0; b < 256; ++b) {
    int count = 0, first = -1, last = -1, changes = 0;
    for (int i = 0; i < 8; ++i) {
      if (bit_of(b, i)) {
        ++count;
        if (first < 0) first = i;
        last = i;
      }
      if (i > 0 && bit_of(b, i) != bit_of(b, i - 1)) ++changes;
    }
    EXPECT_EQ(bits_count_table[b], count) << b;
    EXPECT_EQ(bits_leading_zeros_table[b], first < 0 ? 8 : first) << b;
    EXPECT_EQ(bits_trailing_zeros_table[b], last < 0 ? 8 : 7 - last) << b;
    EXPECT_EQ(bits_transitions_table[b], changes) << b;

    // A clear pixel with set pixels on both sides counts as set. End pixels have only one
    // neighbour and are never bridged.
    bool bridged[8];
    for (int i = 0; i < 8; ++i)
      bridged[i] = bit_of(b, i) || (i > 0 && i < 7 && bit_of(b, i - 1) && bit_of(b, i + 1));
    int bridged_changes = 0;
    for (int i = 1; i < 8; ++i) bridged_changes += bridged[i] != bridged[i - 1];
    EXPECT_EQ(bits_bridged_transitions_table[b], bridged_changes) << b;

    // Pixels strictly left of the lowest set bit's left neighbour, and
    // strictly right of the highest set bit's right neighbour.
    unsigned above = 0, below = 0;
    for (int i = 0; i < 8; ++i) {
      // Both masks come out empty for a zero byte, since last and first stay -1.
      if (last >= 0 && i < last - 1) above |= 0x80u >> i;
      if (first >= 0 && i > first + 1) below |= 0x80u >> i;
    }
    EXPECT_EQ(bits_mask_above_lowest_table[b], above) << b;
    EXPECT_EQ(bits_mask_below_highest_table[b], below) << b;

    unsigned reversed = 0, pairs = 0;
    // Pixel i becomes bit i from the low end, which mirrors the byte.
    for (int i = 0; i < 8; ++i)
      if (bit_of(b, i)) reversed |= 1u << i;
    for (int k = 0; k < 4; ++k)
      if (bit_of(b, 2 * k)) pairs |= 8u >> k;
    EXPECT_EQ(bits_reverse_table[b], reversed) << b;
    EXPECT_EQ(bits_pair_select_table[b], pairs) << b;
  }
  for (unsigned v = 0; v < 16; ++v) {
    for (int k = 0; k < 4; ++k) {
      // v is read high bit first, so v = 8 has pixel 0 on.
      const bool on = (v >> (3 - k)) & 1;  // pixel k of the 4-bit value
      EXPECT_EQ(bit_of(bits_double_table[v], 2 * k), on) << v;
      EXPECT_EQ(bit_of(bits_double_table[v], 2 * k + 1), on) << v;
      // Pixel k lands in byte 3 - k of the word (from the low end), as bit 0.
      EXPECT_EQ((bits_spread_table[v] >> (8 * (3 - k))) & 0xFF, on ? 1u : 0u) << v;
    }
  }
}

// For n = 0..8 each mask has n pixels. The left and right masks of n and 8 - n split a byte with
// no overlap, and mirroring a left mask gives the right mask of the same n.
TEST(EdgeMasks, CoverComplementaryEnds) {
  for (int n = 0; n <= 8; ++n) {
    EXPECT_EQ(bits_count_table[left_mask[n]], n);
    EXPECT_EQ(bits_count_table[right_mask[n]], n);
    EXPECT_EQ(left_mask[n] | right_mask[8 - n], 0xFF);
    EXPECT_EQ(left_mask[n] & right_mask[8 - n], 0);
    EXPECT_EQ(bits_reverse_table[left_mask[n]], right_mask[n]);
  }
}

TEST(CountSetBits, SumsOverTheBytes) {
  const uint8_t v[] = {0xFF, 0x01, 0x80, 0x00, 0x7E};
  // 8 + 1 + 1 + 0 + 6 set bits.
  EXPECT_EQ(count_set_bits(v, 5), 16);
  EXPECT_EQ(count_set_bits(v, 1), 8);
  EXPECT_EQ(count_set_bits(v, 0), 0);
}

// ---- memory -------------------------------------------------------------------

TEST(Memory, FillsAndTests) {
  // Word alignment lets offsets 1 and 2 start off a word boundary while the words array below
  // starts on one.
  alignas(4) uint8_t buf[12];
  std::memset(buf, 0x5A, sizeof buf);
  // Zeroes bytes 1..6, returns its start, and leaves bytes 0 and 7 alone.
  EXPECT_EQ(mem_zero(buf + 1, 6), buf + 1);
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(buf[7], 0x5A);
  EXPECT_EQ(mem_any_set(buf + 1, 6), 0);
  // Sets bytes 2 and 3 only.
  EXPECT_EQ(mem_fill_ones(buf + 2, 2), buf + 2);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 0xFF);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(mem_any_set(buf + 1, 6), 1);

  alignas(4) uint8_t words[8] = {};
  EXPECT_EQ(mem_any_set(words, 8), 0);  // word-wise path
  words[7] = 1;
  EXPECT_EQ(mem_any_set(words, 8), 1);
  EXPECT_EQ(mem_any_set(words, 7), 0);  // byte-wise path stops before it
  EXPECT_EQ(mem_any_set(words, 0), 0);
}

TEST(Memory, MovesOverlapSafely) {
  uint8_t buf[16];
  for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>(i);
  // The destination overlaps after the source, so the bytes must be read before they are
  // overwritten. The result is 0,1 then 0..5, and byte 8 is untouched.
  mem_move(buf + 2, buf, 6);
  const uint8_t forward[] = {0, 1, 0, 1, 2, 3, 4, 5, 8};
  EXPECT_EQ(std::memcmp(buf, forward, sizeof forward), 0);
  for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>(i);
  // Five bytes move as two whole words.
  mem_move_words(buf, buf + 4, 5);
  // Bytes 0..7 take 4..11, so the 5-byte count rounds up to 8; bytes 8 and 9 keep their values.
  const uint8_t back[] = {4, 5, 6, 7, 8, 9, 10, 11, 8, 9};
  EXPECT_EQ(std::memcmp(buf, back, sizeof back), 0);
}

// ---- spans ----------------------------------------------------------------------

enum class Op { copy, orr, set, clear };

// Applies op one pixel at a time; n of zero or less changes nothing.
void model_span(Op op, std::vector<uint8_t>& dst, int dst_bit, const uint8_t* src, int src_bit,
                int n) {
  for (int i = 0; i < n; ++i) {
    const long x = dst_bit + i;
    switch (op) {
      case Op::copy: put_pixel(dst.data(), x, pixel(src, src_bit + i)); break;
      case Op::orr: put_pixel(dst.data(), x, pixel(dst.data(), x) || pixel(src, src_bit + i)); break;
      case Op::set: put_pixel(dst.data(), x, true); break;
      case Op::clear: put_pixel(dst.data(), x, false); break;
    }
  }
}

TEST(BitSpans, MatchThePixelModelAtAnyAlignment) {
  std::mt19937 rng(1);
  for (int trial = 0; trial < 4000; ++trial) {
    const Op op = static_cast<Op>(trial % 4);
    // n runs from -1 to 10 on every third trial and from -1 to 88 on the others.
    const int n = static_cast<int>(rng() % (trial % 3 == 0 ? 12 : 90)) - 1;  // some n < 1
    const int src_bit = static_cast<int>(rng() % 20);
    const int dst_bit = static_cast<int>(rng() % 20);
    // The source ends with the last byte of its span, so a read past the
    // span faults under the address sanitizer.
    const size_t src_len = static_cast<size_t>((src_bit + std::max(n, 1) + 7) / 8);
    auto src_heap = std::make_unique<uint8_t[]>(src_len);
    for (size_t i = 0; i < src_len; ++i) src_heap[i] = static_cast<uint8_t>(rng());
    // dst_bit below 20 plus at most 88 pixels ends before bit 128, inside the 16 bytes.
    std::vector<uint8_t> dst = random_bytes(rng, 16);
    std::vector<uint8_t> expected = dst;
    model_span(op, expected, dst_bit, src_heap.get(), src_bit, n);
    switch (op) {
      case Op::copy: bits_copy_span(dst.data(), dst_bit, src_heap.get(), src_bit, n); break;
      case Op::orr: bits_or_span(dst.data(), dst_bit, src_heap.get(), src_bit, n); break;
      case Op::set: bits_set_span(dst.data(), dst_bit, n); break;
      case Op::clear: bits_clear_span(dst.data(), dst_bit, n); break;
    }
    ASSERT_EQ(dst, expected) << "op " << static_cast<int>(op) << " dst_bit " << dst_bit
                             << " src_bit " << src_bit << " n " << n;
  }
}

// Copies min(n, 8 * dst_bytes) pixels and clears the rest of the dst_bytes row. The bytes of the
// 8-byte buffer past dst_bytes must stay as they were.
TEST(BitSpans, CopyClearRestClearsToTheRowEndAndStaysInIt) {
  std::mt19937 rng(2);
  for (int trial = 0; trial < 500; ++trial) {
    const int dst_bytes = 1 + static_cast<int>(rng() % 6);
    const int n = static_cast<int>(rng() % 60);
    const int src_bit = static_cast<int>(rng() % 16);
    std::vector<uint8_t> src = random_bytes(rng, 12);
    std::vector<uint8_t> dst = random_bytes(rng, 8);
    std::vector<uint8_t> expected = dst;
    const int kept = std::min(n, 8 * dst_bytes);
    for (int x = 0; x < 8 * dst_bytes; ++x)
      put_pixel(expected.data(), x, x < kept && pixel(src.data(), src_bit + x));
    bits_copy_span_clear_rest(dst.data(), src.data(), src_bit, n, dst_bytes);
    ASSERT_EQ(dst, expected) << dst_bytes << " " << n << " " << src_bit;
  }
}

// Copies n pixels per row over rows rows, each side at its own row, bit offset and stride (7 and 9
// bytes). All other bits must stay.
TEST(BitmapCopyRect, CopiesRowByRow) {
  std::mt19937 rng(4);
  for (int trial = 0; trial < 200; ++trial) {
    const int rows = static_cast<int>(rng() % 5), n = static_cast<int>(rng() % 30);
    const int src_row = static_cast<int>(rng() % 3), dst_row = static_cast<int>(rng() % 3);
    const int src_bit = static_cast<int>(rng() % 17), dst_bit = static_cast<int>(rng() % 17);
    const int src_stride = 7, dst_stride = 9;
    std::vector<uint8_t> src = random_bytes(rng, src_stride * 8);
    std::vector<uint8_t> dst = random_bytes(rng, dst_stride * 8);
    std::vector<uint8_t> expected = dst;
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < n; ++i)
        put_pixel(expected.data() + (dst_row + r) * dst_stride, dst_bit + i,
                  pixel(src.data() + (src_row + r) * src_stride, src_bit + i));
    bitmap_copy_rect(src.data(), src_row, src_bit, src_stride, dst.data(), dst_row, dst_bit,
                     dst_stride, rows, n);
    ASSERT_EQ(dst, expected);
  }
}

// ---- searches -------------------------------------------------------------------

int naive_next(const uint8_t* row, int pos, int limit, bool want) {
  // First pixel equal to want in [max(pos, 0), limit), or limit when none; pos at or past limit
  // reads nothing.
  for (int x = std::max(pos, 0); x < limit; ++x)
    if (pixel(row, x) == want) return x;
  return limit;
}

int naive_prev(const uint8_t* row, int pos, int low, bool want) {
  // Scans down from pos and stops before low, so pixel low is never tested. Returns low when
  // nothing matches.
  for (int x = pos; x > low; --x)
    if (pixel(row, x) == want) return x;
  return low;
}

TEST(BitSearch, WorkedCases) {
  const uint8_t zeros[4] = {};
  // No set pixel gives the limit back, while the first clear pixel is pos itself.
  EXPECT_EQ(bits_find_next_set(zeros, 5, 30), 30);
  EXPECT_EQ(bits_find_next_clear(zeros, 5, 30), 5);
  // At or past the limit (or at or below the low bound): no read at all.
  EXPECT_EQ(bits_find_next_set(nullptr, 30, 30), 30);
  EXPECT_EQ(bits_find_next_clear(nullptr, 31, 30), 30);
  EXPECT_EQ(bits_find_prev_set(nullptr, 4, 4), 4);
  EXPECT_EQ(bits_find_prev_clear(nullptr, 3, 4), 4);
  // A set bit past the limit in the limit's own byte is not reported.
  const uint8_t late[2] = {0x00, 0x01};
  // Only pixel 15 is set, so a limit of 12 excludes it and 16 finds it.
  EXPECT_EQ(bits_find_next_set(late, 0, 12), 12);
  EXPECT_EQ(bits_find_next_set(late, 0, 16), 15);
  // The bit at the low bound is never tested.
  const uint8_t first[1] = {0x80};
  // Pixel 0 is set but is the low bound, so 0 comes back only as "none found". With low -1 it is
  // found. A clear search from 7 stops at once, since pixel 7 is clear.
  EXPECT_EQ(bits_find_prev_set(first, 7, 0), 0);
  EXPECT_EQ(bits_find_prev_set(first, 7, -1), 0);
  EXPECT_EQ(bits_find_prev_clear(first, 7, -1), 7);
}

TEST(BitSearch, MatchesTheModelOnRandomRows) {
  std::mt19937 rng(6);
  for (int trial = 0; trial < 3000; ++trial) {
    const int bytes = 1 + static_cast<int>(rng() % 8);
    // Sparse or dense rows so that searches cross several bytes.
    auto row = std::make_unique<uint8_t[]>(bytes);
    const int density = static_cast<int>(rng() % 3);
    for (int i = 0; i < bytes; ++i) {
      uint8_t b = static_cast<uint8_t>(rng());
      // density 0 keeps about a quarter of the bytes, each thinned further; density 2 sets most
      // bytes to 0xFF; density 1 is plain random.
      if (density == 0) b = rng() % 4 == 0 ? b & static_cast<uint8_t>(rng()) : 0;
      if (density == 2) b = rng() % 4 == 0 ? b | static_cast<uint8_t>(rng()) : 0xFF;
      row[i] = b;
    }
    const int bits = 8 * bytes;
    const int a = static_cast<int>(rng() % (bits + 1));
    const int b = static_cast<int>(rng() % (bits + 1));
    // 0 <= pos <= limit <= bits, so an empty range (pos == limit) comes up too.
    const int limit = std::max(a, b), pos = std::min(a, b);
    ASSERT_EQ(bits_find_next_set(row.get(), pos, limit), naive_next(row.get(), pos, limit, true));
    ASSERT_EQ(bits_find_next_clear(row.get(), pos, limit),
              naive_next(row.get(), pos, limit, false));
    // The backward search starts at the last pixel inside both the row and the range. Its low
    // bound pos - 1 may be -1, which lets pixel 0 be tested.
    const int hi = std::min(limit, bits - 1), low = pos - 1;
    ASSERT_EQ(bits_find_prev_set(row.get(), hi, low), naive_prev(row.get(), hi, low, true));
    ASSERT_EQ(bits_find_prev_clear(row.get(), hi, low), naive_prev(row.get(), hi, low, false));
  }
}

TEST(ColumnWalk, MatchesTheModel) {
  std::mt19937 rng(8);
  const int stride = 3, rows = 12;
  for (int trial = 0; trial < 1000; ++trial) {
    std::vector<uint8_t> bitmap = random_bytes(rng, stride * rows);
    // About half the bytes become all clear or all set, making long vertical runs.
    for (auto& b : bitmap) b = rng() % 2 ? b : (rng() % 2 ? 0x00 : 0xFF);
    const int x = static_cast<int>(rng() % (8 * stride));
    const int row = static_cast<int>(rng() % rows);
    const int limit = static_cast<int>(rng() % (rows + 1));
    const int low = static_cast<int>(rng() % rows) - 1;
    auto at = [&](int r) { return pixel(bitmap.data() + r * stride, x); };
    for (bool want : {true, false}) {
      // Walks down from row to the first match before limit. Starting at or past limit gives
      // limit: row 9, limit 4 gives 4.
      int down = row;
      while (down < limit && at(down) != want) ++down;
      down = std::min(down, limit);
      // Walks up from row, or from low when row is below it, and stops at low without testing it.
      int up = std::max(row, low);
      while (up > low && at(up) != want) --up;
      const int got_down = want ? column_find_next_set(bitmap.data(), stride, row, x, limit)
                                : column_find_next_clear(bitmap.data(), stride, row, x, limit);
      const int got_up = want ? column_find_prev_set(bitmap.data(), stride, row, x, low)
                              : column_find_prev_clear(bitmap.data(), stride, row, x, low);
      ASSERT_EQ(got_down, down) << "x " << x << " row " << row << " limit " << limit;
      ASSERT_EQ(got_up, up) << "x " << x << " row " << row << " low " << low;
    }
  }
}

// ---- shifts, doubling, halving ------------------------------------------------------

TEST(RowShift, LeftAndRightOverTheRoundedWordCount) {
  std::mt19937 rng(10);
  for (int trial = 0; trial < 400; ++trial) {
    const int bytes = 1 + static_cast<int>(rng() % 9);
    const int k = static_cast<int>(rng() % 8);
    // The shifts cover bytes rounded up to a multiple of 4: 5 bytes act on 8.
    const int rounded = (bytes + 3) / 4 * 4;
    std::vector<uint8_t> src = random_bytes(rng, 12);
    for (bool in_place : {false, true}) {
      std::vector<uint8_t> left = in_place ? src : random_bytes(rng, 12);
      std::vector<uint8_t> expected = left;
      for (int x = 0; x < 8 * rounded; ++x)
        put_pixel(expected.data(), x, x + k < 8 * rounded && pixel(src.data(), x + k));
      // A separate source copy, so the out-of-place call reads unchanged input.
      std::vector<uint8_t> in = src;
      row_shift_left_copy(left.data(), in_place ? left.data() : in.data(), k, bytes);
      ASSERT_EQ(left, expected) << bytes << " " << k;

      for (bool partial : {false, true}) {
        // With partial set only bytes bytes are written; otherwise the whole rounded length is.
        const int written = partial ? bytes : rounded;
        std::vector<uint8_t> right = in_place ? src : random_bytes(rng, 12);
        std::vector<uint8_t> want = right;
        for (int x = 0; x < 8 * written; ++x)
          put_pixel(want.data(), x, x >= k && pixel(src.data(), x - k));
        row_shift_right_copy(right.data(), in_place ? right.data() : in.data(), k, bytes, partial);
        ASSERT_EQ(right, want) << bytes << " " << k << " " << partial;
      }
    }
  }
}

TEST(RowDoubling, EveryPixelRepeats) {
  std::mt19937 rng(12);
  for (int bytes = 1; bytes <= 5; ++bytes) {
    for (int times = 0; times <= 3; ++times) {
      // The buffer has room for 8 times the input, enough for times up to 3.
      std::vector<uint8_t> row = random_bytes(rng, static_cast<size_t>(bytes) << 3);
      const std::vector<uint8_t> original = row;
      const int out = double_row_bits(bytes, row.data(), times);
      // Returns bytes << times; times 0 leaves the row as it was.
      ASSERT_EQ(out, bytes << times);
      for (int x = 0; x < 8 * out; ++x)
        ASSERT_EQ(pixel(row.data(), x), pixel(original.data(), x >> times))
            << bytes << " " << times << " " << x;
    }
  }
}

TEST(RowHalving, KeepsTheLeftPixelOfEachPair) {
  uint8_t row[3] = {0x40, 0xFF, 0x80};  // 01000000 11111111 10000000
  EXPECT_EQ(halve_rows_in_place(row, 3, 1), 2);
  // Left pixels of pairs: 0,0,0,0 | 1,1,1,1 | 1,0,0,0 and the missing byte.
  EXPECT_EQ(row[0], 0x0F);
  EXPECT_EQ(row[1], 0x80);

  std::mt19937 rng(14);
  for (int bytes = 1; bytes <= 11; ++bytes) {
    for (int times = 0; times <= 4; ++times) {
      std::vector<uint8_t> row_v = random_bytes(rng, static_cast<size_t>(bytes));
      const std::vector<uint8_t> original = row_v;
      int expected_bytes = bytes;
      // Each halving rounds up: 11 bytes give 6, 3, 2, then 1.
      for (int t = 0; t < times; ++t) expected_bytes = (expected_bytes + 1) >> 1;
      ASSERT_EQ(halve_rows_in_place(row_v.data(), bytes, times), expected_bytes);
      for (int x = 0; x < 8 * expected_bytes; ++x) {
        const long from = static_cast<long>(x) << times;
        // Pixel x is source pixel x << times. Positions whose source lies past the input, from the
        // rounding, are zero.
        ASSERT_EQ(pixel(row_v.data(), x), from < 8 * bytes && pixel(original.data(), from))
            << bytes << " " << times << " " << x;
      }
    }
  }
}

TEST(CopySpanHalved, EqualsCopyThenHalve) {
  std::mt19937 rng(16);
  for (int trial = 0; trial < 600; ++trial) {
    // Every fifth trial takes rows up to 200 bytes so the long path is reached.
    const int bytes = 1 + static_cast<int>(rng() % (trial % 5 == 0 ? 200 : 12));
    const int times = static_cast<int>(rng() % 10);
    const int n = static_cast<int>(rng() % (8 * bytes + 20));
    const int src_bit = static_cast<int>(rng() % 13);
    const std::vector<uint8_t> src = random_bytes(rng, static_cast<size_t>(bytes + 6));

    // The reference: a zeroed row of `bytes` bytes, the span copied in (cut
    // at the row's end), halved pixel by pixel.
    std::vector<uint8_t> scratch(static_cast<size_t>(bytes), 0);
    for (int i = 0; i < std::min(n, 8 * bytes); ++i)
      put_pixel(scratch.data(), i, pixel(src.data(), src_bit + i));
    int out_bytes = bytes;
    for (int t = 0; t < times; ++t) out_bytes = (out_bytes + 1) >> 1;
    // Bytes past out_bytes in dst must keep their random values.
    std::vector<uint8_t> dst = random_bytes(rng, static_cast<size_t>(bytes + 4));
    std::vector<uint8_t> expected = dst;
    for (int x = 0; x < 8 * out_bytes; ++x) {
      const long from = static_cast<long>(x) << times;
      put_pixel(expected.data(), x, from < 8 * bytes && pixel(scratch.data(), from));
    }
    // bytes is the row length before halving, and only the first n pixels of the source, cut at
    // that length, can show.
    copy_span_halved(dst.data(), src.data(), src_bit, n, bytes, times);
    ASSERT_EQ(dst, expected) << "bytes " << bytes << " times " << times << " n " << n;
  }
}

// ---- transposition ------------------------------------------------------------------

std::unique_ptr<GlyphImage> random_glyph(std::mt19937& rng, int rows, int width, int bpr) {
  // Filling with 0xA5 leaves padding bits past width nonzero. The header values differ from those
  // the tests place in the target, so a swapped or copied field shows.
  auto g = std::make_unique<GlyphImage>();
  std::memset(g.get(), 0xA5, sizeof(GlyphImage));
  g->header.rows = static_cast<int16_t>(rows);
  g->header.width = static_cast<int16_t>(width);
  g->header.bytes_per_row = static_cast<int16_t>(bpr);
  g->header.size = static_cast<uint16_t>(rows * bpr);
  g->header.top = 100;
  g->header.left = 40;
  g->header.scale_shift = 1;
  g->header.ink_percent = 33;
  g->header.median_ink_row = 4;
  g->header.flags = 0x100;
  uint8_t* bits = g->header.bits();
  for (int i = 0; i < rows * bpr; ++i) bits[i] = static_cast<uint8_t>(rng());
  return g;
}

// Checks the header and every pixel of the transpose, then that no byte of the record past the
// result's bitmap was written.
TEST(GlyphTranspose, RowsBecomeColumns) {
  std::mt19937 rng(18);
  struct Size {
    int rows, width, bpr;
  };
  // Includes spare bits beyond the width and a row stride wider than needed,
  // and a cell larger than 64 x 64 whose transpose still fits the record.
  const Size sizes[] = {{1, 1, 1},   {3, 5, 1},   {8, 8, 1},   {9, 17, 3},
                        {64, 64, 8}, {13, 40, 6}, {127, 100, 13}, {63, 1, 1}};
  for (const Size& s : sizes) {
    auto src = random_glyph(rng, s.rows, s.width, s.bpr);
    auto dst = std::make_unique<GlyphImage>();
    std::memset(dst.get(), 0x3C, sizeof(GlyphImage));
    dst->header.ink_percent = 77;
    dst->header.median_ink_row = 9;
    glyph_transpose(dst.get(), src.get());
    const BitImage& d = dst->header;
    // Rows and width swap, and bytes per row is sized to the source's row count.
    ASSERT_EQ(d.rows, s.width);
    ASSERT_EQ(d.width, s.rows);
    ASSERT_EQ(d.bytes_per_row, (s.rows + 7) / 8);
    ASSERT_EQ(d.size, d.bytes_per_row * d.rows);
    // top and left swap; scale_shift and flags come from the source.
    EXPECT_EQ(d.top, 40);
    EXPECT_EQ(d.left, 100);
    EXPECT_EQ(d.scale_shift, 1);
    EXPECT_EQ(d.flags, 0x100u);
    // ink_percent and median_ink_row keep the target's own values and are not taken from the
    // source.
    EXPECT_EQ(d.ink_percent, 77);
    EXPECT_EQ(d.median_ink_row, 9);
    for (int r = 0; r < d.rows; ++r)
      for (int c = 0; c < 8 * d.bytes_per_row; ++c)
        ASSERT_EQ(pixel(dst->header.row(r), c), c < s.rows && pixel(src->header.row(c), r))
            << s.rows << "x" << s.width << " at " << r << "," << c;
    // Nothing written past the result's bitmap.
    const uint8_t* after = dst->header.bits() + d.size;
    // One past the end of the target record.
    const uint8_t* record_end = reinterpret_cast<const uint8_t*>(dst.get() + 1);
    for (const uint8_t* p = after; p < record_end; ++p) ASSERT_EQ(*p, 0x3C);
  }
}

TEST(GlyphTranspose, OrVariantAddsToTheTarget) {
  std::mt19937 rng(20);
  auto src = random_glyph(rng, 11, 19, 3);
  auto dst = std::make_unique<GlyphImage>();
  // The plain transpose also sets the header used by the OR pass below.
  glyph_transpose(dst.get(), src.get());
  const std::vector<uint8_t> plain(dst->header.bits(), dst->header.bits() + dst->header.size);
  std::vector<uint8_t> extra = random_bytes(rng, plain.size());
  std::memcpy(dst->header.bits(), extra.data(), extra.size());
  // Each byte must end as the plain transpose ORed with the random bytes already there.
  glyph_transpose_or(dst.get(), src.get());
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_EQ(dst->header.bits()[i], plain[i] | extra[i]) << i;
}

TEST(GlyphTranspose, ResultTooLargeForTheRecordIsEmpty) {
  // 100 rows x 160 columns: the transpose needs 13 x 160 bytes.
  std::mt19937 rng(22);
  auto src = random_glyph(rng, 100, 160, 18);
  auto dst = std::make_unique<GlyphImage>();
  std::memset(dst.get(), 0x3C, sizeof(GlyphImage));
  // The header's sizes come out zero and the bitmap's first byte keeps its fill, so no pixel was
  // written.
  glyph_transpose(dst.get(), src.get());
  EXPECT_EQ(dst->header.rows, 0);
  EXPECT_EQ(dst->header.width, 0);
  EXPECT_EQ(dst->header.size, 0);
  EXPECT_EQ(dst->header.bytes_per_row, 0);
  EXPECT_EQ(dst->bitmap[0], 0x3C);
}

}  // namespace
