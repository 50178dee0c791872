// Character cell segmentation of a line image.
#include "8_driver/segment.h"

#include <algorithm>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/char_buffer.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/classify.h"
#include "5_glyphs/glyph_queue.h"
#include "5_glyphs/underline.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/line_finding.h"
#include "8_driver/recognise.h"

namespace {

// Runs wider than this many line columns always count as wide in cell_is_wide, and a cell must
// still be wider than this after any cut before segment_line tries to erase it as an underline.
constexpr int kWideRun = 64;
// Caps consecutive underline erasures; segment_line resets the count after each cell it
// classifies.
constexpr int kMaxUnderlines = 16;
// At most this many runs, taken from the left, are measured for the line geometry, which bounds
// the stack arrays in segment_line.
constexpr int kGeometryRuns = 150;
// reduce_cell checks the glyph's bitmap plus 20 more bytes against this size, in both row-wise and
// column-wise layouts.
constexpr int kGlyphRecordBytes = static_cast<int>(sizeof(GlyphImage));
// Glyphs at least this wide are passed on unclassified by classify_holder.
constexpr int kUnclassifiedWidth = 128;
constexpr int16_t kCodeUnderline = '_';

// The one file-wide instance: the shared segmenter state, the line under work, rule positions, the
// underline count and a scratch row used when halving cells.
struct SegmenterModule {
  SegmenterState s{};
  BitImage* line = nullptr;
  // Line columns where rules were erased, sorted and zero-terminated by sort_rule_positions; 0
  // marks an empty slot.
  int16_t rules[kRulePositions] = {};
  int underlines = 0;
  uint8_t* scratch = nullptr;  // one unhalved line row
  // Read through segment_line_open; OpenLine sets it and puts the previous value back.
  bool line_open = false;
};
SegmenterModule seg;

// Marks the line open while it is cut, also when an error unwinds it.
class OpenLine {
 public:
  // Saves the previous flag so that nested or repeated use puts back what was there.
  OpenLine() : was_(seg.line_open) { seg.line_open = true; }
  ~OpenLine() { close(); }
  OpenLine(const OpenLine&) = delete;
  OpenLine& operator=(const OpenLine&) = delete;
  // May run twice, once explicitly and once from the destructor; both restore the same saved
  // value.
  void close() { seg.line_open = was_; }

 private:
  bool was_;
};

// The row index is widened to long before the multiply, so the offset is computed in long.
uint8_t* line_row(int row) { return seg.s.line_bits + long{row} * seg.s.bytes_per_row; }

// Counts whole bytes, so it includes up to 7 padding columns past the last ink.
int line_width() { return 8 * seg.s.bytes_per_row; }

// Ink in [from, to) of a line row.
bool row_has_ink(int row, int from, int to) {
  // An empty or reversed range holds no ink.
  if (from >= to) return false;
  return bits_find_next_set(line_row(row), from, to) < to;
}

// In a cut cell the right edge differs per row, but it never passes run_end.
int cell_right_on_path(int row) { return std::min<int>(cut_path_column(row), seg.s.run_end); }

}  // namespace

SegmenterState& segmenter_state() { return seg.s; }

// Example: a run 40 columns wide and 20 rows tall is wide because 80 > 60; a cell of 10 rows or
// fewer is wide only when the run exceeds 64 columns.
bool cell_is_wide(int run_width, int rows) {
  return run_width > kWideRun || (rows > 10 && 2 * run_width > 3 * rows);
}

// Works per byte column: projection bit set where any row has ink in that byte, column_top and
// column_bottom give the first and last inked row, or line_rows and -1 when empty; from and to are
// widened to whole bytes.
void column_projection(int from, int to) {
  SegmenterState& s = seg.s;
  if (to <= from) return;
  const int last = std::min((to - 1) >> 3, s.bytes_per_row - 1);
  for (int b = std::max(from >> 3, 0); b <= last; ++b) {
    uint8_t any = 0;
    int first_row = s.line_rows, last_row = -1;
    for (int r = 0; r < s.line_rows; ++r) {
      const uint8_t v = s.line_bits[long{r} * s.bytes_per_row + b];
      if (!v) continue;
      any |= v;
      if (first_row == s.line_rows) first_row = r;
      last_row = r;
    }
    s.projection[b] = any;
    s.column_top[b] = static_cast<int16_t>(first_row);
    s.column_bottom[b] = static_cast<int16_t>(last_row);
  }
}

// Takes the union of the byte-column extents over the run, then trims rows with no ink inside the
// exact run columns, since a byte column can hold a neighbour's ink; the result is the half-open
// row range [cell_top, cell_bottom).
void cell_vertical_extent() {
  SegmenterState& s = seg.s;
  const int b0 = s.run_start >> 3, b1 = (s.run_end - 1) >> 3;
  int top = s.line_rows, bottom = -1;
  for (int b = b0; b <= b1; ++b) {
    top = std::min<int>(top, s.column_top[b]);
    bottom = std::max<int>(bottom, s.column_bottom[b]);
  }
  while (top <= bottom && !row_has_ink(top, s.run_start, s.run_end)) ++top;
  while (bottom >= top && !row_has_ink(bottom, s.run_start, s.run_end)) --bottom;
  s.cell_top = top;
  s.cell_bottom = bottom + 1;
  // With no ink, top stays line_rows and bottom+1 is 0, so the range collapses to empty at top.
  if (s.cell_bottom < s.cell_top) s.cell_bottom = s.cell_top;
}

// For each traced rule overlapping the line, computes where it crosses the line's top row; slope
// is fixed point over 4096 and +2048 rounds. Example: 100 rows down at slope 41 gives
// (4100+2048)>>12 = 1 column of drift. The nearest projection ink to the rule's centre, within
// min(rule width, 20), is taken; a narrow ink run there is only hidden from the projection,
// otherwise the rule's columns are cleared from every row.
void erase_crossing_rules(const BitImage* line) {
  const LineFindState& lf = line_find_state();
  SegmenterState& s = seg.s;
  const int width = line_width();
  for (int i = 0; i < lf.rule_count && i < kMaxRuleTraces; ++i) {
    const RuleTrace& t = lf.rules[i];
    if (line->top + line->rows < t.top || line->top >= t.top + t.length) continue;
    int x = (((line->top - t.top) * t.slope + 2048) >> 12) + t.column - line->left;
    if (x > width) continue;
    int end = std::min(x + t.width, width);
    x = std::max(x, 0);
    if (end <= x) continue;
    const int w = end - x;
    const int tolerance = std::min<int>(t.width, 20);
    const int c = x + w / 2;
    const int after = bits_find_next_set(s.projection, c, width);
    const int before = bits_find_prev_set(s.projection, c, -1);
    int ink = -1;
    if (after < width) ink = after;
    // On a tie the ink after the centre wins, since the test is strict.
    if (before >= 0 && (ink < 0 || c - before < ink - c)) ink = before;
    if (ink < 0 || std::abs(ink - c) > tolerance) continue;
    const int run_start = bits_find_prev_clear(s.projection, ink, -1) + 1;
    const int run_end = bits_find_next_clear(s.projection, ink, width);
    // Example: tolerance 3 and a 5-column run, 5 < 6, so the run is dropped from the projection
    // but its pixels stay.
    if (run_end - run_start < 2 * tolerance) {
      bits_clear_span(s.projection, run_start, run_end - run_start);
      seg.rules[i] = static_cast<int16_t>(run_start);
    } else {
      for (int r = 0; r < s.line_rows; ++r) bits_clear_span(line_row(r), x, w);
      bits_clear_span(s.projection, x, w);
      seg.rules[i] = static_cast<int16_t>(x);
    }
  }
}

// Compacts nonzero positions from all but the last slot, sorts them ascending and zero-fills the
// rest, so at least the last slot stays 0 as the terminator segment_line's rule loop relies on.
void sort_rule_positions() {
  int n = 0;
  int16_t kept[kRulePositions];
  for (int i = 0; i < kRulePositions - 1; ++i)
    if (seg.rules[i] != 0) kept[n++] = seg.rules[i];
  std::sort(kept, kept + n);
  std::fill(std::begin(seg.rules), std::end(seg.rules), int16_t{0});
  std::copy(kept, kept + n, seg.rules);
}

// Reads the path after its first value in strides of four, taking a column then a row; returns the
// column of the first entry whose row range (y, previous] holds row, the closing entry's column,
// or the value at end.
int cut_path_column(int row) {
  const int16_t* p = seg.s.path_begin;
  const int16_t* end = seg.s.path_end;
  // With no path the cell keeps its full run.
  if (!p || !end || end <= p) return seg.s.run_end;
  int previous = p[0];
  for (const int16_t* q = p + 1; q + 1 <= end; q += 4) {
    const int x = q[0], y = q[1];
    const bool closing = q + 2 == end;
    if (closing) return x;
    if (row > y && row <= previous) return x;
    previous = y;
  }
  return *end;
}

// Asks for a cut path through the run with a one-pixel margin above and to the left; on success
// records it, counts a split, narrows run_end to the path's rightmost column and trims rows that
// have no ink left of the path. Returns 0 with state untouched when no path is found.
int cut_path_cell() {
  SegmenterState& s = seg.s;
  int16_t* begin = nullptr;
  int16_t* end = nullptr;
  if (!find_run_cut_path(s.line_bits, s.bytes_per_row, s.cell_top - 1, s.run_start - 1,
                         s.cell_bottom, s.run_end, &begin, &end))
    return 0;
  s.path_begin = begin;
  s.path_end = end;
  ++page_stats().stroke_cut_splits;
  s.run_end = std::min(find_run_extremes_max(begin, end), line_width());
  while (s.cell_top < s.cell_bottom && !row_has_ink(s.cell_top, s.run_start, cell_right_on_path(s.cell_top)))
    ++s.cell_top;
  while (s.cell_bottom > s.cell_top &&
         !row_has_ink(s.cell_bottom - 1, s.run_start, cell_right_on_path(s.cell_bottom - 1)))
    --s.cell_bottom;
  return 1;
}

namespace {

// Takes the cut cell's pixels out of the line; the rest of the touching
// pair becomes the next run.
void clear_cut_path_cell() {
  SegmenterState& s = seg.s;
  // Clearing starts one row above cell_top to match the margin cut_path_cell gave the path search.
  const int leftmost = std::max(find_run_extremes_min(s.path_begin, s.path_end), 0);
  for (int r = std::max(s.cell_top - 1, 0); r < s.cell_bottom && r < s.line_rows; ++r) {
    const int cut = std::min(cut_path_column(r), line_width());
    if (cut > leftmost) bits_clear_span(line_row(r), leftmost, cut - leftmost);
  }
  // Saved because run_end is about to move to leftmost.
  const int run_end = s.run_end;
  column_projection(leftmost, run_end);
  // The next run search in segment_line resumes at leftmost, so the pair's remaining part is
  // segmented next.
  s.run_end = leftmost;
}

struct Reduction {
  int rows, width, bytes, halvings;
};

// Halves the cell until it fits a glyph record; halvings -1 when one side
// reaches 1 first.
Reduction reduce_cell(int rows, int width) {
  Reduction r{rows, width, (width + 7) / 8, 0};
  auto fits = [](const Reduction& c) {
    // Under 128 rows, at most 24 bytes a row, under 16 bytes when over 64 rows, and both layouts
    // fit the record. Example: 200 rows by 100 columns halves to 100 by 50 in 7 bytes, which
    // passes the first three tests.
    return c.rows < 128 && c.bytes <= 24 && (c.rows <= 64 || c.bytes < 16) &&
           c.bytes * c.rows + 20 <= kGlyphRecordBytes &&
           ((c.rows + 7) / 8) * c.width + 20 <= kGlyphRecordBytes;
  };
  while (!fits(r)) {
    if (r.rows == 1 || r.width == 1) return {0, 0, 0, -1};
    // Halving rounds up, so odd sizes never drop to 0.
    r.rows = (r.rows + 1) / 2;
    r.width = (r.width + 1) / 2;
    r.bytes = (r.width + 7) / 8;
    ++r.halvings;
  }
  return r;
}

// Skip mode clears the record and sets aside glyphs larger than 5 by 5, leaving tiny ones at code
// 0; otherwise classification uses mask 0xFE for wide cells and 0xFF else, falling back to the
// holder when no result ring comes back.
GlyphHolder* classify_holder(GlyphHolder* holder, bool wide) {
  GlyphImage* glyph = holder->glyph_image;
  CharRecord* record = holder->char_record;
  if (glyph->header.width >= kUnclassifiedWidth) return holder;
  if (recognition_state().block_skip_recognition) {
    *record = CharRecord{};
    if (glyph->header.rows > 5 || glyph->header.width > 5) record->code = kCodeSetAside;
    return holder;
  }
  record->code = 0;
  GlyphHolder* ring = classify_glyph(holder, kClassifyAny, wide ? 0xFE : 0xFF, &page_stats(), 0);
  return ring ? ring : holder;
}

}  // namespace

// Copies the cell into a glyph record, halved when too big, clears a cut cell from the line,
// places the glyph in page coordinates, crops it to its ink and classifies it. Returns 1 only when
// orientation sampling has just been decided, else 0.
int classify_cell(BitImage* line, uint32_t cut_flag, bool wide) {
  SegmenterState& s = seg.s;
  const bool cut = cut_flag != 0;
  const int rows = s.cell_bottom - s.cell_top;
  const int width = s.run_end - s.run_start;
  // Nothing is allocated and a cut cell is not cleared here.
  if (rows <= 0 || width <= 0) return 0;
  GlyphHolder* holder = heap_alloc_blocks(1);
  if (!holder) {
    // A cut cell is cleared even on failure so segmentation moves past it.
    if (cut) clear_cut_path_cell();
    return 0;
  }
  const Reduction red = reduce_cell(rows, width);
  if (red.halvings < 0) {
    if (cut) clear_cut_path_cell();
    engine_free(holder);
    return 0;
  }
  GlyphImage* glyph = holder->glyph_image;
  BitImage& h = glyph->header;
  uint8_t* out = h.bits();
  // Rows are sampled, not merged: 100 rows reduced to 50 take every second row, while columns are
  // halved in the scratch row.
  const int step = red.halvings ? div_round(rows, red.rows) : 1;
  const int full_bytes = (width + 7) / 8;
  for (int r = 0; r < red.rows; ++r) {
    const int source = std::min(s.cell_top + r * step, s.cell_bottom - 1);
    // A cut row copies only the columns left of the path, clamped to 0..width.
    const int n = cut ? std::clamp(cut_path_column(source) - s.run_start, 0, width) : width;
    uint8_t* dst = out + long{r} * red.bytes;
    if (!red.halvings) {
      bits_copy_span_clear_rest(dst, line_row(source), s.run_start, n, red.bytes);
    } else {
      bits_copy_span_clear_rest(seg.scratch, line_row(source), s.run_start, n, full_bytes);
      halve_rows_in_place(seg.scratch, full_bytes, red.halvings);
      std::memcpy(dst, seg.scratch, static_cast<size_t>(red.bytes));
    }
  }
  if (cut) clear_cut_path_cell();
  const int shift = line->scale_shift;
  h.rows = static_cast<int16_t>(red.rows);
  // After halving the width is given in whole bytes.
  h.width = static_cast<int16_t>(red.halvings ? 8 * red.bytes : red.width);
  h.size = static_cast<uint16_t>(red.bytes * red.rows);
  h.bytes_per_row = static_cast<int16_t>(red.bytes);
  // Line-image coordinates are scaled back and offset by the line's origin; the glyph's scale adds
  // the halvings.
  h.top = static_cast<int16_t>((s.cell_top << shift) + line->top);
  h.left = static_cast<int16_t>((s.run_start << shift) + line->left);
  h.scale_shift = static_cast<int16_t>(shift + red.halvings);
  h.flags = cut_flag;
  // A result of 0 drops the glyph.
  if (glyph_ink_bounds(glyph, glyph) == 0) {
    engine_free(holder);
    return 0;
  }

  // On a rejected append the holder's block is released, small print is cleared and the buffer is
  // flushed through the glyph queue (-1) or text is finished, then it is tried once more; a second
  // rejection is dropped.
  for (int attempt = 0; attempt < 2; ++attempt) {
    GlyphHolder* results = classify_holder(holder, wide);
    const int answer = char_buffer_append_results(results);
    if (answer == 0) ++recognition_state().cells_read;
    if (answer == 0 || attempt == 1) break;
    heap_release_block(holder);
    segmenter_line_state().line_small_print = 0;
    CharBufferModule& b = char_buffer_state();
    if (answer == -1) {
      if (glyph_queue_flush(&b.char_count, &b.first_unflushed, b.char_buffer) != 0) finish_text(0);
    } else {
      finish_text(0);
    }
  }

  if (engine_state().engine_mode & kOrientationSampling) {
    // A cell across turned lines gives a sample per letter it holds.
    const int before = recognition_state().orientation.samples;
    orientation_sample_glyph(holder);
    const int samples = recognition_state().orientation.samples;
    // Decisions are checked only when the sample count crosses a multiple of 8, e.g. 15 to 17.
    if (samples / 8 > before / 8 && orientation_decided(0)) {
      engine_free(holder);
      return 1;
    }
  }
  engine_free(holder);
  return 0;
}

// Projects the line, erases rule crossings, measures geometry from the first runs, then walks runs
// left to right, cutting wide ones, erasing underlines and classifying cells. Returns 1 when
// orientation is decided mid-line, without a line end, else 0.
int segment_line(BitImage* line) {
  OpenLine open;
  SegmenterState& s = seg.s;
  seg.line = line;
  s.line_rows = line->rows;
  s.bytes_per_row = line->bytes_per_row;
  s.line_bits = line->bits();
  s.path_begin = s.path_end = nullptr;
  const int width = line_width();
  const int bytes = std::max(s.bytes_per_row, 1);
  s.projection = static_cast<uint8_t*>(engine_alloc(1, bytes, kAllocZero, page_list()));
  // A failed allocation also returns 0, and no line end is appended.
  if (!s.projection) return 0;
  void* first_block = s.projection;
  s.column_top = static_cast<int16_t*>(engine_alloc(bytes, sizeof(int16_t), 0, page_list()));
  s.column_bottom = static_cast<int16_t*>(engine_alloc(bytes, sizeof(int16_t), 0, page_list()));
  seg.scratch = static_cast<uint8_t*>(engine_alloc(1, bytes + 4, 0, page_list()));
  if (!s.column_top || !s.column_bottom || !seg.scratch) {
    engine_free(first_block);
    return 0;
  }
  column_projection(0, width);
  std::fill(std::begin(seg.rules), std::end(seg.rules), int16_t{0});
  if (line_find_state().rule_count > 0) {
    erase_crossing_rules(line);
    sort_rule_positions();
  }

  // Measure the line from the boxes of its first runs.
  const int shift = line->scale_shift;
  int32_t tops[kGeometryRuns], bottoms[kGeometryRuns], heights[kGeometryRuns];
  int32_t lefts[kGeometryRuns], widths[kGeometryRuns];
  int n = 0;
  // Each run box is converted to page coordinates and inset by one pixel on each side.
  for (int x = bits_find_next_set(s.projection, 0, width); x < width && n < kGeometryRuns;) {
    const int e = bits_find_next_clear(s.projection, x, width);
    s.run_start = x;
    s.run_end = e;
    cell_vertical_extent();
    tops[n] = (s.cell_top << shift) + line->top + 1;
    bottoms[n] = (s.cell_bottom << shift) + line->top - 1;
    heights[n] = s.cell_bottom - s.cell_top - 1;
    lefts[n] = (x << shift) + line->left + 1;
    widths[n] = e - x - 1;
    ++n;
    x = bits_find_next_set(s.projection, e, width);
  }
  LineGeometry geometry{};
  line_geometry_from_boxes(tops, bottoms, heights, lefts, widths, n, &geometry);
  SegmenterLineState& ls = segmenter_line_state();
  ls.line_small_print = 0;
  if (geometry.main_height != 0) {
    ls.current_line = geometry;
    // Main heights from 1 to 16 mark the line as small print.
    if (geometry.main_height >= 1 && geometry.main_height < 17) ls.line_small_print = 1;
  } else {
    // Without geometry only the vertical bounds are zeroed; the other fields keep the previous
    // line's values.
    ls.current_line.min_top = 0;
    ls.current_line.max_bottom = 0;
  }

  // Cells.
  const bool skip = recognition_state().block_skip_recognition != 0;
  int rule = 0;
  s.run_end = 0;
  seg.underlines = 0;
  for (;;) {
    s.run_start = bits_find_next_set(s.projection, s.run_end, width);
    if (s.run_start >= width) break;
    s.run_end = bits_find_next_clear(s.projection, s.run_start, width);
    // Emits a gap for each rule at or left of this run before its cells; the zero terminator stops
    // the loop.
    while (seg.rules[rule] != 0 && s.run_start >= seg.rules[rule]) {
      char_append_gap(line->top, seg.rules[rule] + line->left, line->rows);
      ++rule;
    }
    cell_vertical_extent();
    uint32_t cut_flag = 0;
    bool wide = false;
    if (!skip) {
      const int run = s.run_end - s.run_start;
      const int rows = s.cell_bottom - s.cell_top;
      wide = cell_is_wide(run, rows);
      if (wide) {
        // A cut narrows run_end, so the width is measured again.
        if (cut_path_cell()) cut_flag = kBitImageCutAlongPath;
        const int now = s.run_end - s.run_start;
        int32_t box[kRuleSegmentValues] = {};
        if (now > kWideRun && now > 2 * (s.cell_bottom - s.cell_top) &&
            seg.underlines < kMaxUnderlines &&
            erase_underline(line, s.run_start, s.run_end, now <= 128, 0, box, 0) != 0) {
          ++seg.underlines;
          if (GlyphHolder* holder = heap_alloc_blocks(1)) {
            char_make_rule_box(holder->char_record, box);
            holder->char_record->code = kCodeUnderline;
            char_buffer_append_results(holder);
            engine_free(holder);
          }
          // After erasure the run is projected again, and run_end = run_start makes the search
          // resume at the same column to pick up leftover ink.
          column_projection(s.run_start, s.run_end);
          s.run_end = s.run_start;
          continue;
        }
      }
    }
    if (classify_cell(line, cut_flag, wide) == 1) {
      engine_free(first_block);
      return 1;
    }
    // The underline count only limits consecutive erasures.
    seg.underlines = 0;
  }
  // The line's records are complete: a batch its end flushes may read.
  open.close();
  char_append_line_end(0);
  engine_free(first_block);
  return 0;
}

bool segment_line_open() { return seg.line_open; }

// Allocates a page-list record when none is given; returns null if that fails.
SegmenterState* segment_state_save(SegmenterState* record) {
  if (!record) {
    record = static_cast<SegmenterState*>(engine_alloc(1, sizeof(SegmenterState), 0, page_list()));
    if (!record) return nullptr;
  }
  *record = seg.s;
  return record;
}

void segment_state_restore(SegmenterState* record) {
  if (!record) return;
  seg.s = *record;
  // Only records inside the engine's range are freed; others stay with the caller.
  if (engine_range_contains(record)) engine_free(record);
}
