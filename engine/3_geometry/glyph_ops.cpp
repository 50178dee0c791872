/*
 * Crops, builds, splits, erodes, turns and shears the one-bit-per-pixel bitmaps of GlyphImage
 * records, whose rows are bytes_per_row bytes each with column c at bit 7 - (c & 7) of byte c >>
 * 3. Most operations end by calling glyph_ink_bounds, which finds the ink's bounding box and hands
 * it to glyph_extract_rect_sized, so the results come out cropped to their ink. Erosion and the
 * shear's halving write into the shared scratch glyph (glyph_scratch_image), so anything a caller
 * left there is overwritten. glyph_ink_stats leaves its percentage in the file's single
 * GlyphOpsState, and the glyph shear, the sample-row shear and the cut-column shear all use the
 * same rounded tangent offsets.
 */
#include "3_geometry/glyph_ops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/page_store.h"
#include "3_geometry/features.h"
#include "3_geometry/profile.h"
#include "3_geometry/trig_tables.h"
#include "3_geometry/work_glyph.h"

namespace {

// Only the four size fields are zeroed; position, scale shift, flags and ink values stay, so an
// emptied glyph still records where it was on the page.
void glyph_ops_clear_size(BitImage& h) {
  h.rows = 0;
  h.width = 0;
  h.size = 0;
  h.bytes_per_row = 0;
}

}  // namespace

// ---- cropping -----------------------------------------------------------------

void glyph_extract_rect(GlyphImage* dst, const GlyphImage* src, int r0, int c0, int r1, int c1) {
  glyph_extract_rect_sized(dst, kGlyphRecordBitmapBytes, src, r0, c0, r1, c1);
}

void glyph_extract_rect_sized(GlyphImage* dst, long capacity, const GlyphImage* src, int r0, int c0,
                              int r1, int c1) {
  // Everything is read from src's header before dst's is written: they may
  // be the same.
  const BitImage s = src->header;
  // The page position moves by source pixels scaled up by this shift: with shift 1, r0 = 3 moves
  // top down by 6 page rows.
  const int shift = s.scale_shift;
  const int width = c1 - c0 + 1;
  const int rows = r1 - r0 + 1;
  const int dst_bpr = width > 0 ? (width + 7) / 8 : 0;
  const long dst_size = static_cast<long>(dst_bpr) * std::max(rows, 0);

  const int src_bpr = s.bytes_per_row;
  // The rectangle counts as inside only when every column also lies within the stored row bytes;
  // otherwise the slower span copy below pads with clear pixels.
  const bool inside = r0 >= 0 && r1 < s.rows && c0 >= 0 && c1 < s.width && s.width <= 8 * src_bpr;
  // A rectangle inside src, copied in place, never outgrows src's own rows,
  // so a work image larger than a record can still be cropped in itself.
  const bool in_place = static_cast<const void*>(dst) == static_cast<const void*>(src);
  // A copy in place from outside src stages the source in a record-sized
  // buffer, so it stays within a record whatever dst holds.
  if (in_place && !inside) capacity = std::min(capacity, kGlyphRecordBitmapBytes);

  BitImage& d = dst->header;
  d.scale_shift = s.scale_shift;
  d.flags = s.flags;
  d.top = static_cast<int16_t>(s.top + (r0 << shift));
  d.left = static_cast<int16_t>(s.left + (c0 << shift));
  // top and left are updated before this test, so even an emptied dst carries the rectangle's page
  // position.
  if (rows <= 0 || width <= 0 || (dst_size > capacity && !(in_place && inside))) {
    glyph_ops_clear_size(d);
    return;
  }

  const uint8_t* in = src->header.bits();
  uint8_t* out = dst->header.bits();

  if (inside) {
    // Each destination byte comes from two neighbouring source bytes. A
    // destination byte never lies after the source bytes it is built from,
    // and rows are written in order, so this works in place.
    const int bit_shift = c0 & 7;
    const int first = c0 >> 3;
    // The index is the number of pixels the last output byte holds: for width 10, (9 & 7) + 1 = 2,
    // so only the two leading bits of the second byte are kept and the source bits beyond c1 are
    // dropped.
    const unsigned last_mask = left_mask[((c1 - c0) & 7) + 1];
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* row = in + static_cast<ptrdiff_t>(r) * src_bpr;
      for (int j = 0; j < dst_bpr; ++j) {
        const int k = first + j;
        unsigned v = unsigned{row[k]} << bit_shift;
        // The guard keeps the read inside the source row when the rectangle's last byte is also
        // the row's last byte.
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
    // Only as many source rows as fit in the staging buffer are read: with 8 bytes per row, at
    // most kGlyphRecordBitmapBytes / 8 rows; lower rectangle rows stay clear.
    const int readable_rows =
        src_bpr > 0 ? std::min<int>(s.rows, static_cast<int>(kGlyphRecordBitmapBytes / src_bpr)) : 0;
    if (in_place && readable_rows > 0) {
      std::memcpy(staged, in, static_cast<size_t>(readable_rows) * src_bpr);
      in = staged;
    }
    const int from_col = std::max(c0, 0);
    // The last column is bounded by both the declared width and the bits the row bytes can hold.
    const int to_col = std::min(c1, std::min<int>(s.width, 8 * src_bpr) - 1);
    // dst is cleared first because only the overlap is copied; everything outside src reads as
    // clear.
    std::memset(out, 0, static_cast<size_t>(dst_size));
    for (int r = std::max(r0, 0); r <= std::min(r1, readable_rows - 1); ++r) {
      // Inside the loop the test also keeps rows from being touched when the rectangle lies wholly
      // left or right of src.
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
  return glyph_ink_bounds_sized(dst, kGlyphRecordBitmapBytes, src);
}

int glyph_ink_bounds_sized(GlyphImage* dst, long capacity, const GlyphImage* src) {
  const BitImage& s = src->header;
  const int bpr = s.bytes_per_row;
  const uint8_t* bits = src->header.bits();
  auto row = [&](int r) { return bits + static_cast<ptrdiff_t>(r) * bpr; };

  // Rows are scanned from the top for the first one with any set byte, then from the bottom for
  // the last, so ink rows first..last include any blank rows between.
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
    // The scan stops early once a row shows ink in the column's first bit, since no smaller count
    // is possible.
    for (int r = first; r <= last && m > 0; ++r) m = std::min<int>(m, table[row(r)[k]]);
    return m;
  };
  int left_byte = 0;
  int left = 0;
  // The first byte column with ink gives left: 8 times its index plus the fewest leading clear
  // bits, e.g. byte 1 with 3 leading clear bits gives column 11.
  for (; left_byte < bpr; ++left_byte) {
    const int m = least(left_byte, bits_leading_zeros_table);
    if (m < 8) {
      left = 8 * left_byte + m;
      break;
    }
  }
  int right = left;
  // The right edge is searched from the last byte back only to left_byte, which surely has ink,
  // and starts from left so a one-column glyph gets left == right.
  for (int k = bpr - 1; k >= left_byte; --k) {
    const int m = least(k, bits_trailing_zeros_table);
    if (m < 8) {
      right = 8 * k + 7 - m;
      break;
    }
  }

  dst->header.scale_shift = s.scale_shift;
  // Cropping rows first..last and columns left..right also moves dst's page position by the crop
  // offsets.
  glyph_extract_rect_sized(dst, capacity, src, first, left, last, right);
  return dst->header.rows;
}

// ---- ink statistics -------------------------------------------------------------

namespace {
GlyphOpsState glyph_ops_state_instance;
}

GlyphOpsState& glyph_ops_state() { return glyph_ops_state_instance; }

int glyph_ink_stats(GlyphImage* glyph) {
  BitImage& h = glyph->header;
  // count_set_bits runs over all size bytes, so any set spare bits past the width also count as
  // ink.
  const int ink = count_set_bits(h.bits(), h.size);
  const int percent = percent_of(ink, h.rows * h.width);
  h.ink_percent = static_cast<uint8_t>(percent);
  glyph_ops_state_instance.glyph_ink_percent = percent;
  const int half = (ink + 1) / 2;
  int taken = 0;
  int count = 0;
  // Rows are taken while the running count is at most half: with 10 set pixels (half 5) and rows
  // holding 3, 3 and 4, the count reaches 6 after two rows, so taken is 2 and the median row is 3.
  while (taken < h.rows && count <= half) {
    count += count_set_bits(h.row(taken), h.bytes_per_row);
    ++taken;
  }
  h.median_ink_row = static_cast<uint8_t>(taken + 1);
  return taken + 1;
}

// ---- closed counters -------------------------------------------------------------

namespace {

// Grows `reach` within `white` (one 64-bit row each, bit c = column c) to
// every pixel joined to it by edges.
void flood_rows(uint64_t* reach, const uint64_t* white, int rows) {
  // Repeats until a full round changes no row; reach only grows and is bounded by white, so this
  // ends.
  bool changed = true;
  while (changed) {
    changed = false;
    // A downward then an upward sweep per round lets a region spread through many rows in one
    // round instead of one row per round.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < rows; ++i) {
        const int r = pass == 0 ? i : rows - 1 - i;
        uint64_t x = reach[r];
        if (r > 0) x |= reach[r - 1];
        if (r + 1 < rows) x |= reach[r + 1];
        x &= white[r];
        // Within a row the set spreads one column each way per step, masked by white, until it
        // stops growing, which fills the whole white run it touches.
        for (uint64_t y = 0; y != x;) {
          y = x;
          x = (x | (x << 1) | (x >> 1)) & white[r];
        }
        if (x != reach[r]) {
          reach[r] = x;
          changed = true;
        }
      }
    }
  }
}

}  // namespace

GlyphHole glyph_largest_hole(const GlyphImage* glyph) {
  GlyphHole best;
  const BitImage& h = glyph->header;
  const int rows = h.rows;
  const int width = h.width;
  // Fewer than 3 rows or columns leave no interior pixel, and the 64-bit row masks cannot hold
  // more than 64 columns.
  if (rows < 3 || width < 3 || rows > kGlyphMaxRows || width > kGlyphMaxWidth) return best;
  // Shifting a 64-bit one by 64 is undefined, so a full-width mask is written out.
  const uint64_t row_mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  uint64_t white[kGlyphMaxRows];
  uint64_t reach[kGlyphMaxRows];
  for (int r = 0; r < rows; ++r) {
    const uint8_t* bytes = h.row(r);
    uint64_t ink = 0;
    for (int c = 0; c < width; ++c)
      if ((bytes[c >> 3] >> (7 - (c & 7))) & 1) ink |= uint64_t{1} << c;
    white[r] = ~ink & row_mask;
    // White on the border is open to the outside.
    const uint64_t border = (r == 0 || r == rows - 1) ? row_mask : (uint64_t{1} | (uint64_t{1} << (width - 1)));
    reach[r] = white[r] & border;
  }
  flood_rows(reach, white, rows);
  uint64_t closed[kGlyphMaxRows];
  // White pixels the flood from the border did not reach are enclosed by ink.
  for (int r = 0; r < rows; ++r) closed[r] = white[r] & ~reach[r];
  for (int r = 0; r < rows; ++r) {
    while (closed[r]) {
      uint64_t region[kGlyphMaxRows] = {};
      // Two's-complement negation isolates the lowest set bit, the leftmost closed pixel of this
      // row, as the seed of one region.
      region[r] = closed[r] & (~closed[r] + 1);
      flood_rows(region, closed, rows);
      GlyphHole hole;
      hole.top = rows;
      hole.left = width;
      for (int y = 0; y < rows; ++y) {
        if (!region[y]) continue;
        // The region's pixels are removed from closed, so the while loop ends once every closed
        // pixel of row r belongs to a measured region.
        closed[y] &= ~region[y];
        hole.pixels += std::popcount(region[y]);
        hole.top = std::min(hole.top, y);
        hole.bottom = y;
        // countr_zero gives the region's leftmost column in this row and 63 - countl_zero its
        // rightmost, because bit c stands for column c.
        hole.left = std::min(hole.left, std::countr_zero(region[y]));
        hole.right = std::max(hole.right, 63 - std::countl_zero(region[y]));
      }
      // Only a strictly larger region replaces the best, so among regions of equal size the first
      // one found (from the top row down, then from the left) is returned.
      if (hole.pixels > best.pixels) best = hole;
    }
  }
  return best;
}

// ---- glyphs from page boxes --------------------------------------------------------

namespace {

// Copies (or ORs) the page pixels [x, x + n) of page row y to bit `at` of
// out; pixels outside the stored row read as clear.
void glyph_ops_page_span(uint8_t* out, int at, int y, int x, int n) {
  // The page row's stored bit length bounds the read; pixels left of 0 or past it are skipped and
  // stay as already set in out.
  const int row_bits = 8 * image_plane(image_plane_current()).bytes_per_row;
  const int from = std::max(x, 0);
  const int to = std::min(x + n, row_bits);
  if (from >= to) return;
  bits_copy_span(out, at + (from - x), strip_row_ptr(y), from, to - from);
}

}  // namespace

int glyph_from_boxes_raw(GlyphImage* glyph, CharRecord* const* records, int n) {
  // The whole record is zeroed, so features and ink values of any earlier glyph are gone and the
  // bitmap starts clear.
  std::memset(glyph, 0, sizeof *glyph);
  if (n <= 0) return 0;
  int top = records[0]->top, left = records[0]->left;
  int bottom = top + records[0]->height, right = left + records[0]->width;
  for (int i = 1; i < n; ++i) {
    const CharRecord* rec = records[i];
    top = std::min<int>(top, rec->top);
    left = std::min<int>(left, rec->left);
    bottom = std::max(bottom, rec->top + rec->height);
    right = std::max(right, rec->left + rec->width);
  }
  int rows = bottom - top;
  int width = right - left;
  if (rows <= 0 || width <= 0) return 0;
  int halvings = 0;
  // Each halving rounds up: 130 rows by 40 columns becomes 65 x 20, then 33 x 10, so halvings is
  // 2.
  while (rows >= 64 || width >= 64) {
    rows = (rows + 1) >> 1;
    width = (width + 1) >> 1;
    ++halvings;
  }
  const int bpr = (width + 7) / 8;
  if (rows * bpr == 0) return 0;
  BitImage& h = glyph->header;
  uint8_t* bits = h.bits();

  if (halvings == 0) {
    // Without scaling, each record's page rows are copied straight to their place in the union's
    // box.
    for (int i = n - 1; i >= 0; --i) {
      const CharRecord* rec = records[i];
      for (int y = rec->top; y < rec->top + rec->height; ++y)
        glyph_ops_page_span(bits + (y - top) * bpr, rec->left - left, y, rec->left, rec->width);
    }
  } else {
    // The line buffer holds one full-resolution page row: the halved row bytes shifted back up by
    // the number of halvings.
    const long line_bytes = static_cast<long>(bpr) << halvings;
    auto* line = static_cast<uint8_t*>(engine_alloc(1, line_bytes, 0, page_list()));
    if (line == nullptr) return 0;
    const int step = 1 << halvings;
    for (int i = 0; i < n; ++i) {
      const CharRecord* rec = records[i];
      int out = (rec->top - top) >> halvings;
      // Page rows that are multiples of the step, from the record's top.
      int y = rec->top >= 0 ? (rec->top + step - 1) / step * step : rec->top / step * step;
      // out starts at the record's offset in the union divided by the step, and stops at the last
      // glyph row.
      for (; y < rec->top + rec->height && out < rows; y += step, ++out) {
        mem_zero(line, line_bytes);
        glyph_ops_page_span(line, rec->left - left, y, rec->left, rec->width);
        halve_rows_in_place(line, static_cast<int>(line_bytes), halvings);
        uint8_t* dst = bits + out * bpr;
        // Each halved row is ORed into the glyph so records that overlap or share rows add their
        // ink together.
        for (int k = 0; k < bpr; ++k) dst[k] |= line[k];
      }
    }
    engine_free(line);
  }
  h.bytes_per_row = static_cast<int16_t>(bpr);
  h.rows = static_cast<int16_t>(rows);
  h.size = static_cast<uint16_t>(rows * bpr);
  h.scale_shift = static_cast<int16_t>(halvings);
  h.width = static_cast<int16_t>(width);
  h.top = static_cast<int16_t>(top);
  h.left = static_cast<int16_t>(left);
  h.flags = 0;
  return 1;
}

int glyph_from_boxes(GlyphImage* glyph, CharRecord* const* records, int n) {
  if (!glyph_from_boxes_raw(glyph, records, n)) return 0;
  // The raw glyph is cropped in place; it yields 0 when the boxes held no ink.
  return glyph_ink_bounds(glyph, glyph) > 0 ? 1 : 0;
}

// ---- splits ------------------------------------------------------------------------

namespace {

// Clears columns [from, to] of every row, within the width.
void glyph_ops_clear_columns(BitImage& h, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, h.width - 1);
  // A span from > to gives a negative count, which the callers avoid by passing columns within the
  // glyph.
  for (int r = 0; r < h.rows; ++r) bits_clear_span(h.row(r), from, to - from + 1);
}

// The piece that goes to the first argument starts as the glyph's
// rectangle (a copy that never outgrows the record), with its ink values.
void glyph_ops_copy_piece(GlyphImage* piece, const GlyphImage* glyph, int r1, int c1,
                          long capacity = kGlyphRecordBitmapBytes) {
  // The rectangle starts at (0, 0), so the piece's page position stays the glyph's own until it is
  // cropped to its ink.
  glyph_extract_rect_sized(piece, capacity, glyph, 0, 0, r1, c1);
  piece->header.ink_percent = glyph->header.ink_percent;
  piece->header.median_ink_row = glyph->header.median_ink_row;
}

}  // namespace

int glyph_split_at_column(GlyphImage* left, GlyphImage* glyph, int c) {
  BitImage& h = glyph->header;
  // The left piece takes columns 0..c - 1, limited to the width; the glyph then loses columns
  // 0..c, so column c is in neither.
  glyph_ops_copy_piece(left, glyph, h.rows - 1, std::min(c, static_cast<int>(h.width)) - 1);
  glyph_ink_bounds(left, left);
  glyph_ops_clear_columns(h, 0, c);
  return glyph_ink_bounds(glyph, glyph);
}

int glyph_split_at_row(GlyphImage* top, GlyphImage* glyph, int r) {
  BitImage& h = glyph->header;
  glyph_ops_copy_piece(top, glyph, std::min(r, static_cast<int>(h.rows)) - 1, h.width - 1);
  const int rows = glyph_ink_bounds(top, top);
  // Rows 0..r are cleared in the glyph, bounded by its rows; with r past the bottom every row is
  // cleared and cropping then empties it.
  const int cleared = std::clamp(r + 1, 0, static_cast<int>(h.rows));
  // The top rows of a row-major bitmap are contiguous, so one zeroing clears them all.
  mem_zero(h.bits(), static_cast<long>(cleared) * h.bytes_per_row);
  glyph_ink_bounds(glyph, glyph);
  return rows;
}

int glyph_split_along_path(GlyphImage* left, GlyphImage* glyph, const GlyphCutColumn* cuts) {
  return glyph_split_along_path_sized(left, kGlyphRecordBitmapBytes, glyph, cuts);
}

int glyph_split_along_path_sized(GlyphImage* left, long capacity, GlyphImage* glyph,
                                 const GlyphCutColumn* cuts) {
  BitImage& h = glyph->header;
  glyph_ops_copy_piece(left, glyph, h.rows - 1, h.width - 1, capacity);
  // A glyph too large for the left image gives no left piece; it is still cut.
  const bool has_left = left->header.rows == h.rows;
  for (int r = 0; r < h.rows; ++r) {
    // Column c is cleared from both pieces when it is below the width, since the glyph loses 0..c
    // and the left piece loses c onward.
    const int c = cuts[r];
    uint8_t* row = h.row(r);
    if (c < h.width) {
      bits_clear_span(row, 0, c + 1);
      if (has_left) bits_clear_span(left->header.row(r), c, h.width - c);
    } else if (c == h.width) {
      bits_clear_span(row, 0, h.width);
    } else if (has_left) {
      bits_clear_span(left->header.row(r), 0, h.width);
    }
  }
  glyph_ink_bounds(left, left);
  return glyph_ink_bounds(glyph, glyph);
}

int glyph_split_at_blank_column(GlyphImage* left, GlyphImage* glyph) {
  BitImage& h = glyph->header;
  if (h.rows <= 0 || h.width <= 0 || h.bytes_per_row <= 0) return 0;
  // The zeroed buffer receives the OR of all rows, so a clear bit marks a column with no ink in
  // any row.
  auto* any = static_cast<uint8_t*>(engine_alloc(1, h.bytes_per_row, kAllocZero, page_list()));
  if (any == nullptr) return 0;
  for (int r = 0; r < h.rows; ++r)
    for (int k = 0; k < h.bytes_per_row; ++k) any[k] |= h.row(r)[k];
  const int c = bits_find_next_clear(any, 0, h.width);
  engine_free(any);
  // A blank column 0 or no blank column within the width gives no two-sided split.
  if (c == 0 || c == h.width) return 0;
  glyph_split_at_column(left, glyph, c);
  return 1;
}

int glyph_split_at_blank_row(GlyphImage* top, GlyphImage* glyph) {
  BitImage& h = glyph->header;
  int r = 0;
  while (r < h.rows && mem_any_set(h.row(r), h.bytes_per_row)) ++r;
  if (r == 0 || r == h.rows) return 0;
  glyph_split_at_row(top, glyph, r);
  return 1;
}

// ---- erosion and rotation ----------------------------------------------------------

int glyph_erode(GlyphImage* dst, const GlyphImage* src) {
  return glyph_erode_sized(dst, kGlyphRecordBitmapBytes, src);
}

int glyph_erode_sized(GlyphImage* dst, long capacity, const GlyphImage* src) {
  const BitImage s = src->header;
  const long size = static_cast<long>(s.rows - 2) * s.bytes_per_row;
  // The eroded rows are built in the scratch glyph, so they must fit its bitmap; a glyph of two
  // rows or fewer has no interior row.
  if (s.rows <= 2 || s.bytes_per_row <= 0 || size > kWorkGlyphBitmapBytes) {
    glyph_ops_clear_size(dst->header);
    return 0;
  }
  GlyphImage* scratch = glyph_scratch_image();
  BitImage& w = scratch->header;
  w = s;
  w.rows = static_cast<int16_t>(s.rows - 2);
  w.size = static_cast<uint16_t>(size);
  const int bpr = s.bytes_per_row;
  // The last byte of a row holds ((width - 1) & 7) + 1 pixels, e.g. 3 for width 11; the mask keeps
  // just those.
  const unsigned last_mask = s.width > 0 ? left_mask[((s.width - 1) & 7) + 1] : 0;
  const int last_byte = (s.width - 1) >> 3;
  const uint8_t* in = src->header.bits();
  uint8_t* out = w.bits();
  // Bits past the width read as clear, whatever the row's spare bits hold
  // (a half turn leaves ink there), so the last column has a clear right
  // neighbour.
  auto byte_at = [&](const uint8_t* row, int k) -> unsigned {
    if (k < 0 || k > last_byte) return 0;
    return k == last_byte ? row[k] & last_mask : row[k];
  };
  // Row r of the result is source row r + 1. Each output byte is written
  // after the source bytes it needs, so src may be the scratch glyph.
  for (int r = 0; r < w.rows; ++r) {
    const uint8_t* up = in + static_cast<ptrdiff_t>(r) * bpr;
    const uint8_t* mid = up + bpr;
    const uint8_t* down = mid + bpr;
    uint8_t* o = out + static_cast<ptrdiff_t>(r) * bpr;
    for (int k = 0; k < bpr; ++k) {
      const unsigned cur = byte_at(mid, k);
      const unsigned prev = byte_at(mid, k - 1);
      const unsigned next = byte_at(mid, k + 1);
      // Shifting right by one puts each pixel's left neighbour in its place, with the previous
      // byte's last bit entering at bit 7; the left shift likewise brings the right neighbour,
      // taking the next byte's first bit.
      const unsigned left_n = (cur >> 1) | ((prev & 1) << 7);
      const unsigned right_n = ((cur << 1) | (next >> 7)) & 0xFF;
      // A pixel stays set only when it and its four neighbours (left, right, above, below) are all
      // set.
      o[k] = static_cast<uint8_t>(cur & left_n & right_n & byte_at(up, k) & byte_at(down, k));
    }
  }
  // Cropping from the scratch glyph into dst writes dst's header from the scratch copy, including
  // the scale shift and position taken from src.
  const int rows = glyph_ink_bounds_sized(dst, capacity, scratch);
  if (rows > 0) dst->header.left = static_cast<int16_t>(dst->header.left - (1 << s.scale_shift));
  return rows;
}

int glyph_rotate_quarter(GlyphImage* glyph) {
  BitImage& h = glyph->header;
  const int rows = h.rows;
  const int bpr = h.bytes_per_row;
  // Old rows become columns, so the new row length is the old row count in bytes, and each bit
  // position of the old rows, spare bits included, becomes a new row.
  const int new_bpr = (rows + 7) / 8;
  const int new_rows = 8 * bpr;
  if (rows < 0 || bpr < 0 || rows * bpr > kGlyphBitmapBytes || new_rows * new_bpr > kGlyphBitmapBytes)
    return 0;
  uint8_t copy[kGlyphBitmapBytes];
  // The bits are copied out because the turned image is written over the same bitmap, which is
  // cleared first.
  std::memcpy(copy, h.bits(), static_cast<size_t>(rows) * bpr);
  mem_zero(h.bits(), kGlyphBitmapBytes);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < new_rows; ++c)
      if ((copy[r * bpr + (c >> 3)] >> (7 - (c & 7))) & 1) {
        // Old row r lands in column rows - 1 - r, so the old top row becomes the rightmost column.
        const int x = rows - 1 - r;
        h.bits()[c * new_bpr + (x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
      }
  h.width = static_cast<int16_t>(rows);
  h.rows = static_cast<int16_t>(new_rows);
  h.bytes_per_row = static_cast<int16_t>(new_bpr);
  h.size = static_cast<uint16_t>(new_rows * new_bpr);
  return 1;
}

void glyph_rotate_half(GlyphImage* glyph) {
  uint8_t* bits = glyph->header.bits();
  const int size = glyph->header.size;
  // Swapping bytes from both ends while reversing each byte's bits turns the whole bit string end
  // to end; the header's size fields are unchanged.
  for (int i = 0, j = size - 1; i < j; ++i, --j) {
    const uint8_t t = bits[i];
    bits[i] = bits_reverse_table[bits[j]];
    bits[j] = bits_reverse_table[t];
  }
  // With an odd byte count the middle byte has no partner, so it is only bit-reversed.
  if (size % 2 == 1) bits[size / 2] = bits_reverse_table[bits[size / 2]];
}

void glyph_rotate_half_aligned(GlyphImage* glyph) {
  glyph_rotate_half(glyph);
  const BitImage& h = glyph->header;
  // The number of padding bits per row: width 10 leaves 6, width 16 leaves 0 and nothing needs
  // shifting.
  const int spare = (8 - (h.width & 7)) & 7;
  if (spare == 0 || h.bytes_per_row <= 0) return;
  const int bpr = h.bytes_per_row;
  // Rows are bounded by what size holds, so a header claiming more rows than its bytes touches no
  // bytes beyond size.
  const int rows = std::min<int>(h.rows, h.size / bpr);
  uint8_t* bits = glyph->header.bits();
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = bits + r * bpr;
    for (int b = 0; b < bpr; ++b) {
      const int next = b + 1 < bpr ? row[b + 1] : 0;
      // Each byte takes its own low bits shifted up and the next byte's high bits, moving the
      // row's pixels left over the padding that the half turn put at the front.
      row[b] = static_cast<uint8_t>((row[b] << spare) | (next >> (8 - spare)));
    }
  }
}

// ---- shear ---------------------------------------------------------------------------

namespace {

// The shear ratio num / den of an angle of magnitude 0..89.
struct ShearRatio {
  int num;
  int den;
};

ShearRatio glyph_ops_shear_ratio(int magnitude) {
  // Up to 45 degrees the table value is read as num over 256; beyond, num and den swap and the
  // complement's entry is used, as tan(a) = 1 / tan(90 - a).
  if (magnitude <= 44) return {trig_tangent_table[magnitude], 256};
  if (magnitude == 45) return {256, 256};
  return {256, trig_tangent_table[90 - magnitude]};
}

// Offset of row (or sample) i for an angle of sign s.
int glyph_ops_shear_offset(int i, int s, ShearRatio q) { return (s * (q.den / 2) + i * s * q.num) / q.den; }

// dst = src halved (rows 0, 2, 4, ... and the left pixel of each pair) until
// it fits 64 x 64, at least once, then cropped to its ink. dst may be src.
// This is glyph_reduce_to_64 without its clipping at the page's bottom and
// right edges; the shear should call that once it exists.
void glyph_ops_halve_to_64(GlyphImage* dst, const GlyphImage* src) {
  BitImage& d = dst->header;
  const BitImage s = src->header;
  const uint8_t* in = src->header.bits();
  int rows = s.rows, width = s.width, bpr = s.bytes_per_row, shift = s.scale_shift;
  // A 16-bit width needs at most 4096 bytes a row.
  uint8_t line[4096];
  bool first = true;
  // The loop runs at least once, so even a glyph already within 64 x 64 is halved.
  while (first || rows > 64 || width > 64) {
    const int new_rows = (rows + 1) >> 1;
    const int new_bpr = (bpr + 1) >> 1;
    if (rows < 0 || bpr < 0 || bpr > 4096 ||
        static_cast<long>(new_rows) * new_bpr > kWorkGlyphBitmapBytes) {
      glyph_ops_clear_size(d);
      return;
    }
    for (int r = 0; r < new_rows; ++r) {
      // Source row 2r is copied to line before output row r is written, and output row r never
      // lies after input row 2r, so dst may be src.
      std::memcpy(line, in + static_cast<ptrdiff_t>(2 * r) * bpr, bpr);
      halve_rows_in_place(line, bpr, 1);
      std::memcpy(d.bits() + static_cast<ptrdiff_t>(r) * new_bpr, line, new_bpr);
    }
    in = d.bits();
    rows = new_rows;
    width = (width + 1) >> 1;
    bpr = new_bpr;
    ++shift;
    first = false;
  }
  d.top = s.top;
  d.left = s.left;
  d.flags = s.flags;
  d.rows = static_cast<int16_t>(rows);
  d.width = static_cast<int16_t>(width);
  d.bytes_per_row = static_cast<int16_t>(bpr);
  d.size = static_cast<uint16_t>(rows * bpr);
  d.scale_shift = static_cast<int16_t>(shift);
  // Cropping in place also moves top and left to the ink's page position at the new scale.
  glyph_ink_bounds(dst, dst);
}

}  // namespace

int glyph_shear_limited(GlyphImage* dst, const GlyphImage* src, int angle, int limit) {
  if (angle < -89 || angle > 89) throw_error(kErrGlyphShearAngle);
  const int sign = angle > 0 ? 1 : angle < 0 ? -1 : 0;
  const ShearRatio q = glyph_ops_shear_ratio(std::abs(angle));
  auto offset = [&](int r) { return glyph_ops_shear_offset(r, sign, q); };

  const GlyphImage* from = src;
  int min_left = 0;
  int width = 0;
  // Each halving at least halves the source, so a few rounds always do.
  for (int round = 0;; ++round) {
    const BitImage& h = from->header;
    // min_left starts at limit and max_right at 0, so the width measured always covers column 0 up
    // to the rightmost sheared ink.
    min_left = limit;
    int max_right = 0;
    bool ink = false;
    for (int r = 0; r < h.rows; ++r) {
      const uint8_t* row = h.row(r);
      const int first = bits_find_next_set(row, 0, h.width);
      if (first >= h.width) continue;
      const int last = bits_find_prev_set(row, h.width - 1, -1);
      ink = true;
      // Each inked row's first and last set pixels, moved by the row's offset, widen the sheared
      // extent; empty rows do not count.
      min_left = std::min(min_left, first + offset(r));
      max_right = std::max(max_right, last + 1 + offset(r));
    }
    width = max_right - min_left;
    const long size = static_cast<long>(h.rows) * ((width + 7) / 8);
    // Round 16 ends the halving, so the loop stops even if halving never brings the width under
    // the limit.
    if (!ink || limit <= 1 || round > 16) {
      // Nothing to shear, or a limit no image can meet.
      dst->header.top = h.top;
      dst->header.left = h.left;
      dst->header.scale_shift = h.scale_shift;
      glyph_ops_clear_size(dst->header);
      return 0;
    }
    // The result must be narrower than limit and fit a work image; otherwise the source is halved
    // and measured again at the new scale.
    if (width < limit && size <= kWorkGlyphBitmapBytes) break;
    glyph_ops_halve_to_64(glyph_scratch_image(), from);
    from = glyph_scratch_image();
  }

  const BitImage s = from->header;
  const uint8_t* in = from->header.bits();
  const long in_size = static_cast<long>(s.rows) * s.bytes_per_row;
  uint8_t staged[kWorkGlyphBitmapBytes];
  // Only when dst is the image being read, which may be the scratch glyph after halving, are the
  // source rows staged first.
  if (static_cast<const void*>(dst) == static_cast<const void*>(from)) {
    // In place: the rows are read from a copy.
    std::memcpy(staged, in, static_cast<size_t>(std::min<long>(in_size, kWorkGlyphBitmapBytes)));
    in = staged;
  }
  BitImage& d = dst->header;
  d.rows = s.rows;
  d.width = static_cast<int16_t>(width);
  d.bytes_per_row = static_cast<int16_t>((width + 7) / 8);
  d.size = static_cast<uint16_t>(d.rows * d.bytes_per_row);
  d.scale_shift = s.scale_shift;
  d.top = s.top;
  d.left = s.left;
  d.flags = s.flags;
  mem_zero(d.bits(), d.size);
  for (int r = 0; r < s.rows; ++r) {
    const uint8_t* row = in + static_cast<ptrdiff_t>(r) * s.bytes_per_row;
    const int first = bits_find_next_set(row, 0, s.width);
    if (first >= s.width) continue;
    const int last = bits_find_prev_set(row, s.width - 1, -1);
    // Each row's inked span is ORed at its sheared place, shifted back by min_left so the leftmost
    // ink lands in column 0 or later.
    bits_or_span(d.row(r), first + offset(r) - min_left, row, first, last - first + 1);
  }
  // The caller adds this back to place result columns on the source grid: source column c of row r
  // is result column c + offset(r) - min_left.
  return min_left;
}

int glyph_shear(GlyphImage* dst, const GlyphImage* src, int angle) {
  return glyph_shear_limited(dst, src, angle, 64);
}

void shear_sample_rows(uint8_t** rows, int count, int n, int limit, int angle, int base) {
  if (angle < -89 || angle > 89) throw_error(kErrRowShearAngle);
  const int sign = angle > 0 ? 1 : angle < 0 ? -1 : 0;
  const ShearRatio q = glyph_ops_shear_ratio(std::abs(angle));
  // n is capped at 64 because the offsets are held in a 64-entry array.
  n = std::clamp(n, 0, 64);
  // The upper clamp is also capped at 255, the largest value an unsigned byte sample holds.
  const int high = std::clamp(limit - 1, 0, 255);
  int offset[64];
  // Offsets are computed once per sample index and shared by all count rows.
  for (int i = 0; i < n; ++i) offset[i] = base + glyph_ops_shear_offset(i, sign, q);
  for (int j = 0; j < count; ++j)
    for (int i = 0; i < n; ++i)
      rows[j][i] = static_cast<uint8_t>(std::clamp(rows[j][i] + offset[i], 0, high));
}

void shear_cut_columns(GlyphCutColumn* columns, int n, int limit, int angle, int base) {
  if (angle < -89 || angle > 89) throw_error(kErrRowShearAngle);
  const int sign = angle > 0 ? 1 : angle < 0 ? -1 : 0;
  const ShearRatio q = glyph_ops_shear_ratio(std::abs(angle));
  // Cut columns are 16-bit, so only the limit bounds them; a limit of 0 or less clamps every
  // column to 0.
  const int high = std::max(limit - 1, 0);
  for (int i = 0; i < n; ++i)
    columns[i] = static_cast<GlyphCutColumn>(
        std::clamp(columns[i] + base + glyph_ops_shear_offset(i, sign, q), 0, high));
}

// ---- accent split ------------------------------------------------------------------------

int find_accent_split_row(GlyphImage* glyph, int* row) {
  *row = 0;
  const int r = glyph->header.rows;
  const int w = glyph->header.width;
  if (r <= 0 || w <= 0) return 0;
  // The decision reads the glyph's crossings and fine side profiles, which this prepares first.
  glyph_prepare_features(glyph);
  // R and W give k/128 of the rows or width, rounded: with 40 rows R(26) is (1040 + 64) >> 7 = 8.
  auto R = [r](int k) { return (r * k + 64) >> 7; };
  auto W = [w](int k) { return (w * k + 64) >> 7; };

  // Any share in the first crossing class decides kind 1, with the split a fifth of the way down.
  if (glyph->crossings.class_percent[0] != 0) {
    *row = R(26);
    return 1;
  }
  // The highest vertex among the given share of a fit's vertices.
  struct Peak {
    int value, pos;
  };
  auto highest = [](const PolyProfile& p, int from_k, int to_k) -> Peak {
    const int x = p.last_vertex;
    // The vertex range is the given share of the fit's last vertex index, e.g. 0..51 takes about
    // the first 40 percent of its vertices.
    const int i = profile_argmax_fwd(p.value, (x * from_k + 64) >> 7, (x * to_k + 64) >> 7);
    // A fit with no vertex in range yields value -128, which fails every depth test below.
    if (i < 0) return {-128, 0};
    return {p.value[i], p.pos[i]};
  };
  const Peak l = highest(glyph->left.fine, 0, 51);
  const Peak rt = highest(glyph->right.fine, 0, 51);
  // Kind 2: the left profile reaches past W(38) within the top R(38) rows while the right reaches
  // past W(51) within the top R(6) rows; the split is at the left peak's row.
  if (l.value > W(38) && l.pos < R(38) && rt.value > W(51) && rt.pos < R(6)) {
    *row = l.pos;
    return 2;
  }
  // Kind 3 is the same with the sides swapped, and the split is at the right peak's row.
  if (l.value > W(51) && l.pos < R(6) && rt.value > W(38) && rt.pos < R(38)) {
    *row = rt.pos;
    return 3;
  }
  // Kind 4 looks at the middle half of the left fine fit's vertices for a peak of moderate depth
  // in the upper rows.
  const Peak mid = highest(glyph->left.fine, 32, 96);
  if (mid.value > W(51) && mid.value < W(77) && mid.pos < R(38)) {
    *row = R(26);
    return 4;
  }
  return 0;
}
