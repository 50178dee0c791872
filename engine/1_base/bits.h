// Bit-row primitives: byte tables, edge masks, bit spans and searches on
// packed 1-bit rows, column walks, row shifts, doubling and halving, and
// the memory fills and moves.
//
// Bit order everywhere: the most significant bit of a byte is the leftmost
// pixel, so bit position x of a row is bit 7 - (x mod 8) of byte x / 8.
// A set bit is ink.
#pragma once

#include <array>
#include <cstdint>

// ---- byte tables ----------------------------------------------------------
// Built at compile time from their rules; index = byte value.

namespace bits_detail {

constexpr int popcount8(unsigned b) {
  int n = 0;
  for (; b != 0; b &= b - 1) ++n;
  return n;
}

constexpr int leading_zeros8(unsigned b) {
  int n = 0;
  for (unsigned m = 0x80; m != 0 && (b & m) == 0; m >>= 1) ++n;
  return n;
}

constexpr int trailing_zeros8(unsigned b) {
  int n = 0;
  for (unsigned m = 0x01; m != 0x100 && (b & m) == 0; m <<= 1) ++n;
  return n;
}

// Changes between the 7 pairs of neighbouring bits.
constexpr int transitions8(unsigned b) { return popcount8((b ^ (b >> 1)) & 0x7F); }

template <class T, class F>
constexpr std::array<T, 256> make_byte_table(F rule) {
  std::array<T, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<T>(rule(b));
  return t;
}

}  // namespace bits_detail

// Number of set bits.
inline constexpr auto bits_count_table =
    bits_detail::make_byte_table<uint8_t>([](unsigned b) { return bits_detail::popcount8(b); });

// Clear bits before the first set bit from the left; 8 for 0.
inline constexpr auto bits_leading_zeros_table = bits_detail::make_byte_table<uint8_t>(
    [](unsigned b) { return bits_detail::leading_zeros8(b); });

// Clear bits after the last set bit from the right; 8 for 0.
inline constexpr auto bits_trailing_zeros_table = bits_detail::make_byte_table<uint8_t>(
    [](unsigned b) { return bits_detail::trailing_zeros8(b); });

// Transitions after every one-pixel gap between two set bits is filled, so
// that a stroke broken by a single pixel counts as one run.
inline constexpr auto bits_bridged_transitions_table =
    bits_detail::make_byte_table<uint8_t>([](unsigned b) {
      unsigned bridged = (b | ((b << 1) & (b >> 1))) & 0xFF;
      return bits_detail::transitions8(bridged);
    });

// Changes between the 7 pairs of neighbouring bits.
inline constexpr auto bits_transitions_table = bits_detail::make_byte_table<uint8_t>(
    [](unsigned b) { return bits_detail::transitions8(b); });

// The bits left of the lowest set bit's left neighbour; 0 for 0.
inline constexpr auto bits_mask_above_lowest_table =
    bits_detail::make_byte_table<uint8_t>([](unsigned b) {
      if (b == 0) return 0u;
      return (0xFFu << (bits_detail::trailing_zeros8(b) + 2)) & 0xFF;
    });

// The bits right of the highest set bit's right neighbour; 0 below 2.
inline constexpr auto bits_mask_below_highest_table =
    bits_detail::make_byte_table<uint8_t>([](unsigned b) {
      if (b < 2) return 0u;
      int h = 7 - bits_detail::leading_zeros8(b);
      return (1u << (h - 1)) - 1;
    });

// The byte with its bit order reversed.
inline constexpr auto bits_reverse_table = bits_detail::make_byte_table<uint8_t>([](unsigned b) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= 0x80u >> i;
  return r;
});

// The 4-bit value of pixels 0, 2, 4, 6 (the left pixel of each pair).
inline constexpr auto bits_pair_select_table =
    bits_detail::make_byte_table<uint8_t>([](unsigned b) {
      return ((b >> 4) & 0x8) | ((b >> 3) & 0x4) | ((b >> 2) & 0x2) | ((b >> 1) & 0x1);
    });

// A 4-bit value with every bit standing twice, as a byte.
inline constexpr std::array<uint8_t, 16> bits_double_table = [] {
  std::array<uint8_t, 16> t{};
  for (unsigned v = 0; v < 16; ++v) {
    unsigned r = 0;
    for (int i = 0; i < 4; ++i)
      if (v & (1u << i)) r |= 3u << (2 * i);
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}();

// A 4-bit value spread one bit per byte (as bit 0 of each byte), its
// leftmost pixel in the most significant byte; used to move 8 x 8 blocks
// in transposition.
inline constexpr std::array<uint32_t, 16> bits_spread_table = [] {
  std::array<uint32_t, 16> t{};
  for (unsigned v = 0; v < 16; ++v) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
      if (v & (1u << i)) r |= uint32_t{1} << (8 * i);
    t[v] = r;
  }
  return t;
}();

// left_mask[n]: the n leftmost bits set; right_mask[n]: the n rightmost.
inline constexpr std::array<uint8_t, 9> left_mask = {0x00, 0x80, 0xC0, 0xE0, 0xF0,
                                                     0xF8, 0xFC, 0xFE, 0xFF};
inline constexpr std::array<uint8_t, 9> right_mask = {0x00, 0x01, 0x03, 0x07, 0x0F,
                                                      0x1F, 0x3F, 0x7F, 0xFF};

// Set bits in n bytes.
int count_set_bits(const uint8_t* bytes, long n);

// ---- memory ---------------------------------------------------------------
// Counts of zero or less do nothing.

void* mem_zero(void* p, long n);
void* mem_fill_ones(void* p, long n);
// 1 when any of the n bytes is not zero.
int mem_any_set(const void* p, long n);
// Overlap-safe moves; mem_move_words moves (n + 3) / 4 whole 32-bit words,
// so both areas must extend to n rounded up to a multiple of 4.
void mem_move(void* dst, const void* src, long n);
void mem_move_words(void* dst, const void* src, long n);

// ---- bit spans ------------------------------------------------------------
// Positions and counts in bits; a count below 1 does nothing. Source and
// destination spans must not overlap. Only the bytes holding the span are
// read or written; destination bits outside the span keep their values.

void bits_copy_span(uint8_t* dst, int dst_bit, const uint8_t* src, int src_bit, int n);
// Copies n bits to bit 0 of a row of dst_bytes bytes and clears the rest of
// that row. The copy never runs past the row.
void bits_copy_span_clear_rest(uint8_t* dst, const uint8_t* src, int src_bit, int n,
                               int dst_bytes);
void bits_or_span(uint8_t* dst, int dst_bit, const uint8_t* src, int src_bit, int n);
void bits_set_span(uint8_t* row, int bit, int n);
void bits_clear_span(uint8_t* row, int bit, int n);

// ---- bit searches ---------------------------------------------------------
// Forward: the first set (clear) bit in [pos, limit), else limit; never
// reads when pos >= limit. Backward: the last set (clear) bit in (low, pos],
// else low; never reads when pos <= low. Results stay within the bounds.

int bits_find_next_set(const uint8_t* row, int pos, int limit);
int bits_find_next_clear(const uint8_t* row, int pos, int limit);
int bits_find_prev_set(const uint8_t* row, int pos, int low);
int bits_find_prev_clear(const uint8_t* row, int pos, int low);

// ---- column walks ---------------------------------------------------------
// Down column x from `row` while the pixel is clear (set): the first row in
// [row, limit) where it is set (clear), else limit. Up from `row` while the
// pixel is clear (set) and the row is above low: the row where the walk
// stops (low itself is never tested; the result is never below low).

int column_find_next_set(const uint8_t* bitmap, int stride, int row, int x, int limit);
int column_find_next_clear(const uint8_t* bitmap, int stride, int row, int x, int limit);
int column_find_prev_set(const uint8_t* bitmap, int stride, int row, int x, int low);
int column_find_prev_clear(const uint8_t* bitmap, int stride, int row, int x, int low);

// Copies a rectangle of rows x n bits between two bitmaps.
void bitmap_copy_rect(const uint8_t* src, int src_row, int src_bit, int src_stride, uint8_t* dst,
                      int dst_row, int dst_bit, int dst_stride, int rows, int n);

// ---- row shifts, doubling and halving ---------------------------------------

// Copies a row shifted left (right) by k bits, 0 to 7, over `bytes` rounded
// up to a multiple of 4; bits shifted in are clear. With `partial` the right
// shift writes only the first `bytes` bytes. dst may be src.
void row_shift_left_copy(uint8_t* dst, const uint8_t* src, int k, int bytes);
void row_shift_right_copy(uint8_t* dst, const uint8_t* src, int k, int bytes, bool partial);

// Doubles every pixel of a row in place `times` times; the row must have
// room for the result. Returns the new byte count, bytes << times.
int double_row_bits(int bytes, uint8_t* row, int times);

// Halves a row in place `times` times, keeping the left pixel of every
// horizontal pair (a subsampling, not an OR). A final odd byte yields the
// high half of a byte. Returns the new byte count, (bytes + 1) >> 1 a step.
int halve_rows_in_place(uint8_t* row, int bytes, int times);
// Halves one row of `bytes` bytes from in to out, keeping the left pixel of
// each pair; out may be in or lie before it. Returns the halved byte count.
int halve_row(uint8_t* out, const uint8_t* in, int bytes);

// The row that results from copying n bits from src_bit into a cleared row
// of `bytes` bytes and halving it `times` times, written to dst (all of its
// halved byte count). The span is cut at the end of that row.
void copy_span_halved(uint8_t* dst, const uint8_t* src, int src_bit, int n, int bytes, int times);
