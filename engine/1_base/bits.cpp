/*
 * Implements the bit-row primitives declared in bits.h, with the leftmost pixel in each byte's
 * most significant bit. Span copies, ORs and fills share one pattern: the first and last
 * destination bytes are written through edge masks built from left_mask and right_mask, and the
 * whole bytes between are written directly, with memcpy or memset when no shift is needed.
 * Searches XOR each byte with a skip value so that looking for clear bits becomes looking for set
 * bits, then take the position from the leading- or trailing-zero table. Halving and doubling go
 * through the pair-select and double tables, and copy_span_halved combines span copies with
 * in-place halving.
 */
#include "1_base/bits.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

enum class SpanOp { copy, set_or };

template <SpanOp op>
void bits_span_transfer(uint8_t* dst, int dst_bit, const uint8_t* src, int src_bit, int n) {
  if (n < 1) return;
  const int d0 = dst_bit >> 3;
  const int d1 = (dst_bit + n - 1) >> 3;
  const int s0 = src_bit >> 3;
  const int s1 = (src_bit + n - 1) >> 3;
  // Source bit that lands on the leftmost pixel of destination byte d is
  // delta + 8d; the shift between the two alignments is the same for all d.
  const int delta = src_bit - dst_bit;

  // Eight source bits for destination byte d; bytes outside the source
  // span are never read (the bits they would give are masked off anyway).
  auto fetch_edge = [&](int d) -> unsigned {
    // Example: dst_bit 3 and src_bit 13 give delta 10; destination byte 0 starts at source bit 10,
    // so q is 1, s is 2 and v is src[1] << 2 | src[2] >> 6.
    const int sb = delta + 8 * d;
    // With a negative delta sb can be negative; the shift and mask floor it, so sb -4 gives q -1
    // and s 4, and at() turns byte -1 into 0.
    const int q = sb >> 3;
    const int s = sb & 7;
    auto at = [&](int i) -> unsigned { return (i >= s0 && i <= s1) ? src[i] : 0u; };
    unsigned v = at(q) << s;
    if (s != 0) v |= at(q + 1) >> (8 - s);
    return v & 0xFF;
  };
  auto store = [&](int d, unsigned v, unsigned mask) {
    if constexpr (op == SpanOp::copy)
      dst[d] = static_cast<uint8_t>((dst[d] & ~mask) | (v & mask));
    else
      dst[d] = static_cast<uint8_t>(dst[d] | (v & mask));
  };

  // Pixels from dst_bit's offset to the byte's end: offset 3 gives right_mask[5], 0x1F. last_mask
  // keeps pixels up to the span's last one: a last bit at offset 4 gives left_mask[5], 0xF8.
  const unsigned first_mask = right_mask[8 - (dst_bit & 7)];
  const unsigned last_mask = left_mask[((dst_bit + n - 1) & 7) + 1];
  // A span inside one byte needs both masks at once.
  if (d0 == d1) {
    store(d0, fetch_edge(d0), first_mask & last_mask);
    return;
  }
  store(d0, fetch_edge(d0), first_mask);

  // Middle bytes lie wholly inside the span, so both source bytes do too.
  if (d1 - d0 > 1) {
    const int sb = delta + 8 * (d0 + 1);
    const int s = sb & 7;
    const uint8_t* in = src + (sb >> 3);
    uint8_t* out = dst + d0 + 1;
    const int count = d1 - d0 - 1;
    // When the shift is a whole number of bytes, source and destination bytes map one to one.
    if (s == 0) {
      if constexpr (op == SpanOp::copy) {
        std::memcpy(out, in, static_cast<size_t>(count));
      } else {
        for (int i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(out[i] | in[i]);
      }
    } else {
      for (int i = 0; i < count; ++i) {
        const unsigned v = ((unsigned{in[i]} << s) | (unsigned{in[i + 1]} >> (8 - s))) & 0xFF;
        store(d0 + 1 + i, v, 0xFF);
      }
    }
  }
  store(d1, fetch_edge(d1), last_mask);
}

void bits_fill_span(uint8_t* row, int bit, int n, bool set) {
  if (n < 1) return;
  const int b0 = bit >> 3;
  const int b1 = (bit + n - 1) >> 3;
  // Same edge masks as the span copy; the whole bytes between are filled with memset.
  const unsigned first_mask = right_mask[8 - (bit & 7)];
  const unsigned last_mask = left_mask[((bit + n - 1) & 7) + 1];
  auto apply = [&](int i, unsigned mask) {
    row[i] = static_cast<uint8_t>(set ? (row[i] | mask) : (row[i] & ~mask));
  };
  if (b0 == b1) {
    apply(b0, first_mask & last_mask);
    return;
  }
  apply(b0, first_mask);
  if (b1 - b0 > 1) std::memset(row + b0 + 1, set ? 0xFF : 0, static_cast<size_t>(b1 - b0 - 1));
  apply(b1, last_mask);
}

// Forward search for the first bit that differs from `skip` (0x00 to find a
// set bit, 0xFF to find a clear one).
int bits_find_next(const uint8_t* row, int pos, int limit, unsigned skip) {
  if (pos < 0) pos = 0;
  if (pos >= limit) return limit;
  int i = pos >> 3;
  const int last = (limit - 1) >> 3;
  // Bits before pos in its byte are masked off: pos 10 keeps right_mask[6], pixels 2 to 7 of byte
  // 1.
  unsigned b = (row[i] ^ skip) & right_mask[8 - (pos & 7)];
  while (b == 0) {
    if (++i > last) return limit;
    b = (row[i] ^ skip) & 0xFF;
  }
  // The leading zeros of the first nonzero byte give the pixel offset within it.
  const int found = 8 * i + bits_leading_zeros_table[b];
  // The last byte may hold bits at or past limit, so a hit there is cut back to limit.
  return found < limit ? found : limit;
}

int bits_find_prev(const uint8_t* row, int pos, int low, unsigned skip) {
  if (pos <= low) return low;
  int i = pos >> 3;
  // The first byte that still holds a bit above low; max keeps a low below -1 from giving a
  // negative byte index.
  const int first = std::max(0, (low + 1) >> 3);
  // Keeps pixels 0 to pos's offset: pos 13 keeps left_mask[6], 0xFC.
  unsigned b = (row[i] ^ skip) & left_mask[(pos & 7) + 1];
  while (b == 0) {
    if (--i < first) return low;
    b = (row[i] ^ skip) & 0xFF;
  }
  // The rightmost set bit sits 7 minus its trailing zeros from the byte's left edge; byte first
  // may hold bits at or below low, hence the clamp.
  const int found = 8 * i + 7 - bits_trailing_zeros_table[b];
  return found > low ? found : low;
}


inline bool pixel_at(const uint8_t* bitmap, int stride, int row, int x) {
  return (bitmap[static_cast<ptrdiff_t>(row) * stride + (x >> 3)] & (0x80u >> (x & 7))) != 0;
}

int column_walk_down(const uint8_t* bitmap, int stride, int row, int x, int limit, bool want) {
  while (row < limit && pixel_at(bitmap, stride, row, x) != want) ++row;
  // A row that starts at or past limit returns limit without testing any pixel.
  return row < limit ? row : limit;
}

int column_walk_up(const uint8_t* bitmap, int stride, int row, int x, int low, bool want) {
  // low itself is never tested; reaching it returns low whatever its pixel.
  if (row <= low) return low;
  while (row > low && pixel_at(bitmap, stride, row, x) != want) --row;
  return row;
}

}  // namespace

int halve_row(uint8_t* out, const uint8_t* in, int bytes) {
  // Two input bytes give one output byte: the left pixels of in[2j] form the high nibble, those of
  // in[2j + 1] the low. out[j] is written after in[2j] and in[2j + 1] are read, both at or after
  // j, which lets out be in.
  const int halved = (bytes + 1) >> 1;
  for (int j = 0; j < halved; ++j) {
    unsigned v = unsigned{bits_pair_select_table[in[2 * j]]} << 4;
    // An odd final byte has no partner and leaves the low nibble clear.
    if (2 * j + 1 < bytes) v |= bits_pair_select_table[in[2 * j + 1]];
    out[j] = static_cast<uint8_t>(v);
  }
  return halved;
}

// ---- byte tables ----------------------------------------------------------

int count_set_bits(const uint8_t* bytes, long n) {
  int total = 0;
  for (long i = 0; i < n; ++i) total += bits_count_table[bytes[i]];
  return total;
}

// ---- memory ---------------------------------------------------------------

void* mem_zero(void* p, long n) {
  if (n > 0) std::memset(p, 0, static_cast<size_t>(n));
  return p;
}

void* mem_fill_ones(void* p, long n) {
  if (n > 0) std::memset(p, 0xFF, static_cast<size_t>(n));
  return p;
}

int mem_any_set(const void* p, long n) {
  const auto* bytes = static_cast<const uint8_t*>(p);
  long i = 0;
  // Word-wise only when the pointer is 4-aligned and n a multiple of 4; memcpy reads each word
  // without casting the byte pointer.
  if (reinterpret_cast<uintptr_t>(p) % 4 == 0 && n % 4 == 0) {
    for (; i < n; i += 4) {
      uint32_t word;
      std::memcpy(&word, bytes + i, 4);
      if (word != 0) return 1;
    }
    return 0;
  }
  for (; i < n; ++i)
    if (bytes[i] != 0) return 1;
  return 0;
}

void mem_move(void* dst, const void* src, long n) {
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
}

void mem_move_words(void* dst, const void* src, long n) {
  // Rounds n up to whole words: n = 5 moves 8 bytes.
  if (n > 0) std::memmove(dst, src, static_cast<size_t>((n + 3) / 4) * 4);
}

// ---- bit spans ------------------------------------------------------------

void bits_copy_span(uint8_t* dst, int dst_bit, const uint8_t* src, int src_bit, int n) {
  bits_span_transfer<SpanOp::copy>(dst, dst_bit, src, src_bit, n);
}

void bits_copy_span_clear_rest(uint8_t* dst, const uint8_t* src, int src_bit, int n,
                               int dst_bytes) {
  if (dst_bytes < 1) return;
  const int room = 8 * dst_bytes;
  // n is clamped to the row, then everything after the copied bits is cleared; when n fills the
  // row the clear has a count of 0 and does nothing.
  if (n > room) n = room;
  if (n < 0) n = 0;
  bits_copy_span(dst, 0, src, src_bit, n);
  bits_clear_span(dst, n, room - n);
}

void bits_or_span(uint8_t* dst, int dst_bit, const uint8_t* src, int src_bit, int n) {
  bits_span_transfer<SpanOp::set_or>(dst, dst_bit, src, src_bit, n);
}

void bits_set_span(uint8_t* row, int bit, int n) { bits_fill_span(row, bit, n, true); }

void bits_clear_span(uint8_t* row, int bit, int n) { bits_fill_span(row, bit, n, false); }

// ---- bit searches ---------------------------------------------------------

int bits_find_next_set(const uint8_t* row, int pos, int limit) {
  return bits_find_next(row, pos, limit, 0x00);
}

int bits_find_next_clear(const uint8_t* row, int pos, int limit) {
  return bits_find_next(row, pos, limit, 0xFF);
}

int bits_find_prev_set(const uint8_t* row, int pos, int low) {
  return bits_find_prev(row, pos, low, 0x00);
}

int bits_find_prev_clear(const uint8_t* row, int pos, int low) {
  return bits_find_prev(row, pos, low, 0xFF);
}

// ---- column walks ---------------------------------------------------------

int column_find_next_set(const uint8_t* bitmap, int stride, int row, int x, int limit) {
  return column_walk_down(bitmap, stride, row, x, limit, true);
}

int column_find_next_clear(const uint8_t* bitmap, int stride, int row, int x, int limit) {
  return column_walk_down(bitmap, stride, row, x, limit, false);
}

int column_find_prev_set(const uint8_t* bitmap, int stride, int row, int x, int low) {
  return column_walk_up(bitmap, stride, row, x, low, true);
}

int column_find_prev_clear(const uint8_t* bitmap, int stride, int row, int x, int low) {
  return column_walk_up(bitmap, stride, row, x, low, false);
}

void bitmap_copy_rect(const uint8_t* src, int src_row, int src_bit, int src_stride, uint8_t* dst,
                      int dst_row, int dst_bit, int dst_stride, int rows, int n) {
  for (int r = 0; r < rows; ++r) {
    bits_copy_span(dst + static_cast<ptrdiff_t>(dst_row + r) * dst_stride, dst_bit,
                   src + static_cast<ptrdiff_t>(src_row + r) * src_stride, src_bit, n);
  }
}

// ---- row shifts, doubling and halving ---------------------------------------

void row_shift_left_copy(uint8_t* dst, const uint8_t* src, int k, int bytes) {
  if (bytes < 1) return;
  k &= 7;
  // bytes is rounded up to a multiple of 4, e.g. 5 to 8; the last of those bytes gets clear bits
  // shifted in from the right.
  const int count = (bytes + 3) & ~3;
  for (int i = 0; i < count; ++i) {
    unsigned v = unsigned{src[i]} << k;
    // Forward order works in place: src[i + 1] is read before dst[i + 1] is written.
    if (k != 0 && i + 1 < count) v |= unsigned{src[i + 1]} >> (8 - k);
    dst[i] = static_cast<uint8_t>(v);
  }
}

void row_shift_right_copy(uint8_t* dst, const uint8_t* src, int k, int bytes, bool partial) {
  if (bytes < 1) return;
  k &= 7;
  const int count = partial ? bytes : (bytes + 3) & ~3;
  // From the end, so that dst may be src.
  for (int i = count - 1; i >= 0; --i) {
    unsigned v = unsigned{src[i]} >> k;
    if (k != 0 && i > 0) v |= unsigned{src[i - 1]} << (8 - k);
    dst[i] = static_cast<uint8_t>(v);
  }
}

int double_row_bits(int bytes, uint8_t* row, int times) {
  for (int t = 0; t < times && bytes > 0; ++t) {
    // From the end: byte i becomes bytes 2i and 2i + 1, never below i.
    for (int i = bytes - 1; i >= 0; --i) {
      const unsigned v = row[i];
      // The low nibble, the right four pixels, goes to the later byte 2i + 1; the high nibble goes
      // to 2i.
      row[2 * i + 1] = bits_double_table[v & 15];
      row[2 * i] = bits_double_table[v >> 4];
    }
    bytes *= 2;
  }
  return bytes;
}

int halve_rows_in_place(uint8_t* row, int bytes, int times) {
  // The byte count shrinks each pass: 5 becomes 3, then 2.
  for (int t = 0; t < times && bytes > 0; ++t) bytes = halve_row(row, row, bytes);
  return bytes;
}

void copy_span_halved(uint8_t* dst, const uint8_t* src, int src_bit, int n, int bytes,
                      int times) {
  if (bytes < 1) return;
  if (times < 0) times = 0;
  int out_bytes = bytes;
  // Output bytes after `times` halvings, stopping at 1: 64 bytes and 3 halvings give 8.
  for (int t = 0; t < times && out_bytes > 1; ++t) out_bytes = (out_bytes + 1) >> 1;
  // dst is cleared first; the paths below only copy whole chunks or OR in single bits.
  std::memset(dst, 0, static_cast<size_t>(out_bytes));
  n = std::min(n, 8 * bytes);
  if (n < 1) return;
  if (times == 0) {
    bits_copy_span(dst, 0, src, src_bit, n);
    return;
  }
  if (times <= 6) {
    // The row is halved in chunks of 512 bits on the stack instead of as a
    // whole: 512 >> times output bits are whole bytes for up to 6 halvings.
    constexpr int kChunkBits = 512;
    uint8_t chunk[kChunkBits / 8];
    for (int done = 0; done < n; done += kChunkBits) {
      std::memset(chunk, 0, sizeof chunk);
      // chunk is cleared each time, so a short last piece leaves the rest of it zero.
      bits_copy_span(chunk, 0, src, src_bit + done, std::min(kChunkBits, n - done));
      const int chunk_out = halve_rows_in_place(chunk, kChunkBits / 8, times);
      // done source bits become done >> times output bits, which is done >> (times + 3) bytes:
      // done 512 with times 2 gives byte 16.
      const int at = done >> (times + 3);
      // The last chunk can reach past the output row, so the copy is cut at out_bytes.
      std::memcpy(dst + at, chunk, static_cast<size_t>(std::min(chunk_out, out_bytes - at)));
    }
    return;
  }
  // Beyond 6 halvings fewer than one output byte comes from 64 source bytes:
  // take the surviving pixels one by one.
  const long step = times >= 31 ? (1L << 31) : (1L << times);
  for (long p = 0, i = 0; p < n; p += step, ++i) {
    const long bit = src_bit + p;
    // dst is already clear, so only set pixels are written.
    if (src[bit >> 3] & (0x80u >> (bit & 7))) dst[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  }
}
