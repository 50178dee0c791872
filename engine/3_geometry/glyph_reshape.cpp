#include "3_geometry/glyph_reshape.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/page_store.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"

namespace {

void transpose_into(GlyphImage* dst, const GlyphImage* src, bool or_into) {
  const BitImage& s = src->header;
  BitImage& d = dst->header;
  const int new_rows = s.width > 0 && s.rows > 0 ? s.width : 0;
  const int new_width = new_rows > 0 ? s.rows : 0;
  const int new_bpr = (new_width + 7) / 8;
  const long new_size = static_cast<long>(new_bpr) * new_rows;

  d.top = s.left;
  d.left = s.top;
  d.scale_shift = s.scale_shift;
  d.flags = s.flags;
  if (new_size == 0 || new_size > kGlyphRecordBitmapBytes) {
    d.rows = d.width = d.bytes_per_row = 0;
    d.size = 0;
    return;
  }
  d.rows = static_cast<int16_t>(new_rows);
  d.width = static_cast<int16_t>(new_width);
  d.bytes_per_row = static_cast<int16_t>(new_bpr);
  d.size = static_cast<uint16_t>(new_size);

  uint8_t* out = dst->header.bits();
  if (!or_into) std::memset(out, 0, static_cast<size_t>(new_size));
  const uint8_t* in = src->header.bits();

  // One 8 x 8 block at a time: source rows rb..rb+7 of byte column cb
  // become destination rows 8cb..8cb+7 of byte column rb / 8.
  const int src_byte_columns = std::min<int>(s.bytes_per_row, (s.width + 7) / 8);
  for (int rb = 0; rb < s.rows; rb += 8) {
    const int block_rows = std::min(8, s.rows - rb);
    for (int cb = 0; cb < src_byte_columns; ++cb) {
      uint32_t high = 0;
      uint32_t low = 0;
      for (int i = 0; i < block_rows; ++i) {
        const unsigned v = in[static_cast<ptrdiff_t>(rb + i) * s.bytes_per_row + cb];
        high |= bits_spread_table[v >> 4] << (7 - i);
        low |= bits_spread_table[v & 15] << (7 - i);
      }
      if ((high | low) == 0) continue;
      const int block_cols = std::min(8, s.width - 8 * cb);
      for (int c = 0; c < block_cols; ++c) {
        const uint32_t word = c < 4 ? high : low;
        const auto v = static_cast<uint8_t>(word >> (8 * (3 - (c & 3))));
        uint8_t& target = out[static_cast<ptrdiff_t>(8 * cb + c) * new_bpr + rb / 8];
        target = static_cast<uint8_t>(target | v);
      }
    }
  }
}

}  // namespace

// ---- glyph transposition ----------------------------------------------------

void glyph_transpose(GlyphImage* dst, const GlyphImage* src) { transpose_into(dst, src, false); }

void glyph_transpose_or(GlyphImage* dst, const GlyphImage* src) { transpose_into(dst, src, true); }

// ---- glyph reduction ------------------------------------------------------------

int glyph_reduce_to_fit(GlyphImage* dst, const GlyphImage* src, int max_rows, int max_width) {
  max_rows = std::max(max_rows, 1);
  max_width = std::max(max_width, 1);
  const StorePlane& page = image_plane(image_plane_current());
  BitImage& d = dst->header;
  const GlyphImage* from = src;
  do {
    const BitImage s = from->header;
    if (from != dst) d = s;
    const int shift = s.scale_shift;
    // A shift that cannot grow further covers more than any page.
    if (s.rows < 1 || s.bytes_per_row < 1 || shift < 0 || shift > 29) {
      d.rows = d.width = d.bytes_per_row = 0;
      d.size = 0;
      return 0;
    }
    // At the new scale a row (column) stands for 2 << shift page pixels;
    // none may start below the page's bottom (right) edge.
    long rows = (s.rows + 1) >> 1;
    long width = (std::max<int>(s.width, 0) + 1) >> 1;
    if (s.top + (rows << (shift + 1)) > page.height)
      rows = std::max(0L, (long{page.height} - s.top) >> (shift + 1));
    if (s.left + (width << (shift + 1)) > page.width)
      width = std::max(0L, (long{page.width} - s.left) >> (shift + 1));
    const int bpr = (s.bytes_per_row + 1) >> 1;
    const long size = rows * bpr;
    if (from != dst && size > kGlyphRecordBitmapBytes) {
      d.rows = d.width = d.bytes_per_row = 0;
      d.size = 0;
      return 0;
    }
    // Row r comes from row 2r, which lies at or after it, so the rows can be
    // halved in place in order. Pixels past the (cut) width are cleared, so
    // that the crop to the ink cannot bring back what lies past the page.
    const uint8_t* in = from->header.bits();
    for (long r = 0; r < rows; ++r) {
      uint8_t* out = d.bits() + r * bpr;
      halve_row(out, in + 2 * r * s.bytes_per_row, s.bytes_per_row);
      bits_clear_span(out, static_cast<int>(width), static_cast<int>(8 * bpr - width));
    }
    d.rows = static_cast<int16_t>(rows);
    d.width = static_cast<int16_t>(width);
    d.bytes_per_row = static_cast<int16_t>(bpr);
    d.size = static_cast<uint16_t>(size);
    d.scale_shift = static_cast<int16_t>(shift + 1);
    glyph_ink_bounds(dst, dst);
    from = dst;
  } while (d.rows > max_rows || d.width > max_width);
  return d.rows;
}

int glyph_reduce_to_64(GlyphImage* dst, const GlyphImage* src) {
  return glyph_reduce_to_fit(dst, src, 64, 64);
}
