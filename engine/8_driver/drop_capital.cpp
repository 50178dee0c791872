// The drop capital of a block: a blob near the block's top-left corner that
// spans several lines, traced, read as one upper-case letter and taken out
// of the block's following line images.
#include <algorithm>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/page_store.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/classify.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/line_finding.h"

namespace {

constexpr int kCapitalFlags = 48;
// The glyph handed to classification is at most 64 rows by 8 bytes (64 pixels) per row; larger
// blobs are halved until they fit.
constexpr int kMaxCapitalRows = 64;
constexpr int kMaxCapitalBytes = 8;

// Coordinates are block-relative, and anything outside the block reads as white, so the trace
// treats the block border as the blob's edge.
bool ink(int row, int column) {
  const LineFindState& lf = line_find_state();
  if (row < 0 || row >= lf.block_height || column < 0 || column >= lf.block_width) return false;
  const int x = lf.block_left + column;
  // Bits are stored most significant first: column x = 10 is mask 0x20 of byte 1.
  return strip_row_ptr(lf.block_top + row)[x >> 3] & (0x80 >> (x & 7));
}

// The eight neighbours clockwise from west.
constexpr int kDr[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// Directions d and (d + 4) & 7 are opposite, and odd indices are the diagonals.
constexpr int kDc[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

}  // namespace

int trace_blob_outline(int row, int column) {
  LineFindState& lf = line_find_state();
  // Only rows below square and columns below dpi are recorded. The outline must stay within that
  // square at the block's top-left corner, and leaving it returns 0.
  const int square = std::min(lf.dpi, lf.crossing_rows);
  if (!lf.crossing_first || square <= 0 || !ink(row, column)) return 0;
  for (int r = 0; r < lf.crossing_rows; ++r) {
    lf.crossing_first[r] = 0x7FFF;
    lf.crossing_last[r] = -1;
  }
  // Start on the outer boundary: the left end of the run.
  while (column > 0 && ink(row, column - 1)) --column;
  auto note = [&](int r, int c) -> bool {
    if (r < 0 || r >= square || c < 0 || c >= lf.dpi) return false;
    lf.crossing_first[r] = static_cast<int16_t>(std::min<int>(lf.crossing_first[r], c));
    lf.crossing_last[r] = static_cast<int16_t>(std::max<int>(lf.crossing_last[r], c));
    return true;
  };
  if (!note(row, column)) return 0;
  const int start_r = row, start_c = column;
  int r = row, c = column;
  int from = 0;  // the white neighbour west of the start
  int first_move = -1;
  const long limit = 4L * square * square + 8;
  for (long step = 0; step < limit; ++step) {
    int k = 0;
    // Searches the neighbours clockwise from `from` for the first inked one.
    for (; k < 8 && !ink(r + kDr[(from + k) & 7], c + kDc[(from + k) & 7]); ++k) {
    }
    if (k == 8) return 1;  // a single pixel
    const int d = (from + k) & 7;
    // Back at the start and leaving it as the first time: the outline is
    // closed.
    if (r == start_r && c == start_c) {
      // A mere return to the start does not end the trace, because a thin outline can pass the
      // start more than once. It ends only when the start is left again in the first move's
      // direction.
      if (d == first_move) return 1;
      if (first_move < 0) first_move = d;
    }
    r += kDr[d];
    c += kDc[d];
    if (!note(r, c)) return 0;
    // The next search starts at the white pixel passed on the way here.
    from = (d & 1) ? (d + 5) & 7 : (d + 6) & 7;
  }
  return 0;
}

int take_drop_capital(int row, int column) {
  LineFindState& lf = line_find_state();
  if (!trace_blob_outline(row, column)) return 0;
  int first = -1, last = -1, left = 0x7FFF, right = -1;
  // Per-row outline extremes give the bounding box: the first and last inked rows, the smallest
  // left column and the largest right column.
  for (int r = 0; r < lf.crossing_rows; ++r) {
    if (lf.crossing_last[r] < 0) continue;
    if (first < 0) first = r;
    last = r;
    left = std::min<int>(left, lf.crossing_first[r]);
    right = std::max<int>(right, lf.crossing_last[r]);
  }
  if (first < 0) return 0;
  const int rows = last - first + 1, width = right - left + 1;

  // Everything taken from the page heap from here on is released by popping back to top on each
  // return.
  BlockHeader* top = page_heap_top();
  GlyphHolder* holder = heap_alloc_blocks(1);
  auto* scratch = static_cast<uint8_t*>(engine_alloc(1, (width + 7) / 8 + 4, 0, page_list()));
  if (!holder || !scratch) {
    page_heap_pop_to(top);
    return 0;
  }
  int out_rows = rows, out_bytes = (width + 7) / 8, halvings = 0;
  // Rows and bytes are halved together, rounding up, until both fit. For example, 150 rows of 13
  // bytes become 75 by 7, then 38 by 4, with halvings 2.
  while (out_rows > kMaxCapitalRows || out_bytes > kMaxCapitalBytes) {
    out_rows = (out_rows + 1) / 2;
    out_bytes = (out_bytes + 1) / 2;
    ++halvings;
  }
  // One source row is used per output row, step rows apart and clamped to the last row. It is cut
  // into scratch and reduced halvings times before out_bytes of it are stored.
  const int step = div_round(rows, out_rows);
  BitImage& h = holder->glyph_image->header;
  const int full_bytes = (width + 7) / 8;
  for (int i = 0; i < out_rows; ++i) {
    const int source = std::min(first + i * step, last);
    const uint8_t* page_row = strip_row_ptr(lf.block_top + source);
    bits_copy_span_clear_rest(scratch, page_row, lf.block_left + left, width, full_bytes);
    if (halvings) halve_rows_in_place(scratch, full_bytes, halvings);
    std::memcpy(h.bits() + long{i} * out_bytes, scratch, static_cast<size_t>(out_bytes));
  }
  h.rows = static_cast<int16_t>(out_rows);
  // The width scales rounding up: 100 pixels with halvings 2 give 25, capped at 8 * out_bytes
  // pixels.
  h.width = static_cast<int16_t>(std::min((width + (1 << halvings) - 1) >> halvings, 8 * out_bytes));
  h.bytes_per_row = static_cast<int16_t>(out_bytes);
  h.size = static_cast<uint16_t>(out_rows * out_bytes);
  h.top = static_cast<int16_t>(lf.block_top + first);
  h.left = static_cast<int16_t>(lf.block_left + left);
  h.scale_shift = static_cast<int16_t>(halvings);
  h.flags = 0;
  // An image that shows no ink after scaling is not classified.
  if (glyph_ink_bounds(holder->glyph_image, holder->glyph_image) == 0) {
    page_heap_pop_to(top);
    return 0;
  }

  GlyphHolder* result = classify_glyph(holder, kClassifyLetterOrDigit, kCapitalFlags, &page_stats(), 0);
  int taken = 0;
  if (result) {
    CharRecord* record = result->char_record;
    // An ambiguity set is narrowed to its upper-case member when it has one.
    if (code_is_set(record->code)) {
      const int upper = upper_member_of(*record);
      if (upper > 0) {
        record->code = static_cast<int16_t>(upper);
        record->member_mask = 0;
      }
    }
    // Only a single upper-case code is taken. It is flagged to join the next character and
    // appended as a ring of one, followed by an unforced line end.
    if (!code_is_set(record->code) && (code_class(record->code) & kClassUpper)) {
      record->line_flags |= kLineJoinNext;
      result->next = result->prev = result;
      if (char_buffer_append_results(result) == 0) {
        char_append_line_end(0);
        lf.crossing = true;
        taken = 1;
      }
    }
  }
  // The pop also runs on success, releasing the holder and the scratch row.
  page_heap_pop_to(top);
  return taken;
}
