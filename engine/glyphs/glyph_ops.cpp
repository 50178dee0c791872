#include "glyphs/glyph_ops.h"

#include <algorithm>
#include <cstring>

#include "core/bits.h"

namespace {

void glyph_ops_clear_size(BitImage& h) {
  h.rows = 0;
  h.width = 0;
  h.size = 0;
  h.bytes_per_row = 0;
}

}  // namespace

// ---- cropping -----------------------------------------------------------------

void glyph_extract_rect(GlyphImage* dst, const GlyphImage* src, int r0, int c0, int r1, int c1) {
  // Everything is read from src's header before dst's is written: they may
  // be the same.
  const BitImage s = src->header;
  const int shift = s.scale_shift;
  const int width = c1 - c0 + 1;
  const int rows = r1 - r0 + 1;
  const int dst_bpr = width > 0 ? (width + 7) / 8 : 0;
  const long dst_size = static_cast<long>(dst_bpr) * std::max(rows, 0);

  BitImage& d = dst->header;
  d.scale_shift = s.scale_shift;
  d.flags = s.flags;
  d.top = static_cast<int16_t>(s.top + (r0 << shift));
  d.left = static_cast<int16_t>(s.left + (c0 << shift));
  if (rows <= 0 || width <= 0 || dst_size > kGlyphRecordBitmapBytes) {
    glyph_ops_clear_size(d);
    return;
  }

  const uint8_t* in = src->header.bits();
  uint8_t* out = dst->header.bits();
  const int src_bpr = s.bytes_per_row;
  const bool inside = r0 >= 0 && r1 < s.rows && c0 >= 0 && c1 < s.width && s.width <= 8 * src_bpr;

  if (inside) {
    // Each destination byte comes from two neighbouring source bytes. A
    // destination byte never lies after the source bytes it is built from,
    // and rows are written in order, so this works in place.
    const int bit_shift = c0 & 7;
    const int first = c0 >> 3;
    const unsigned last_mask = left_mask[((c1 - c0) & 7) + 1];
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* row = in + static_cast<ptrdiff_t>(r) * src_bpr;
      for (int j = 0; j < dst_bpr; ++j) {
        const int k = first + j;
        unsigned v = unsigned{row[k]} << bit_shift;
        if (bit_shift != 0 && k + 1 < src_bpr) v |= unsigned{row[k + 1]} >> (8 - bit_shift);
        if (j == dst_bpr - 1) v &= last_mask;
        *out++ = static_cast<uint8_t>(v);
      }
    }
  } else {
    // The rectangle reaches outside src: copy the part that overlaps it. In
    // place the rows could move forward over unread ones, so the source
    // bits are read from a copy then.
    uint8_t staged[kGlyphRecordBitmapBytes];
    const int readable_rows =
        src_bpr > 0 ? std::min<int>(s.rows, static_cast<int>(kGlyphRecordBitmapBytes / src_bpr)) : 0;
    if (static_cast<const void*>(dst) == static_cast<const void*>(src) && readable_rows > 0) {
      std::memcpy(staged, in, static_cast<size_t>(readable_rows) * src_bpr);
      in = staged;
    }
    const int from_col = std::max(c0, 0);
    const int to_col = std::min(c1, std::min<int>(s.width, 8 * src_bpr) - 1);
    std::memset(out, 0, static_cast<size_t>(dst_size));
    for (int r = std::max(r0, 0); r <= std::min(r1, readable_rows - 1); ++r) {
      if (from_col > to_col) break;
      bits_copy_span(out + static_cast<ptrdiff_t>(r - r0) * dst_bpr, from_col - c0,
                     in + static_cast<ptrdiff_t>(r) * src_bpr, from_col, to_col - from_col + 1);
    }
  }

  d.rows = static_cast<int16_t>(rows);
  d.width = static_cast<int16_t>(width);
  d.bytes_per_row = static_cast<int16_t>(dst_bpr);
  d.size = static_cast<uint16_t>(dst_size);
}

int glyph_ink_bounds(GlyphImage* dst, const GlyphImage* src) {
  const BitImage& s = src->header;
  const int bpr = s.bytes_per_row;
  const uint8_t* bits = src->header.bits();
  auto row = [&](int r) { return bits + static_cast<ptrdiff_t>(r) * bpr; };

  int first = 0;
  if (bpr > 0)
    while (first < s.rows && !mem_any_set(row(first), bpr)) ++first;
  if (bpr <= 0 || first >= s.rows) {
    glyph_ops_clear_size(dst->header);
    return 0;
  }
  int last = s.rows - 1;
  while (last > first && !mem_any_set(row(last), bpr)) --last;

  // Fewest leading (trailing) clear pixels of one byte column over the ink
  // rows; 8 when the column is empty there.
  auto least = [&](int k, const std::array<uint8_t, 256>& table) {
    int m = 8;
    for (int r = first; r <= last && m > 0; ++r) m = std::min<int>(m, table[row(r)[k]]);
    return m;
  };
  int left_byte = 0;
  int left = 0;
  for (; left_byte < bpr; ++left_byte) {
    const int m = least(left_byte, bits_leading_zeros_table);
    if (m < 8) {
      left = 8 * left_byte + m;
      break;
    }
  }
  int right = left;
  for (int k = bpr - 1; k >= left_byte; --k) {
    const int m = least(k, bits_trailing_zeros_table);
    if (m < 8) {
      right = 8 * k + 7 - m;
      break;
    }
  }

  dst->header.scale_shift = s.scale_shift;
  glyph_extract_rect(dst, src, first, left, last, right);
  return dst->header.rows;
}
