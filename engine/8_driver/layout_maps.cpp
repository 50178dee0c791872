// Page maps of layout: the cell map with its ink classes and rules, the
// skew and the shears that undo it, the gap map of white separators and
// the labelling of the areas they enclose.
//
//   Cell map     build_page_cell_map, find_horizontal_rules,
//                record_vertical_rule, clip_maps_to_rect_cells,
//                trim_wide_rules, trim_tall_rules
//   Skew         estimate_page_skew, build_shear_table, shear_*,
//                unshear_label_maps
//   Gap map      set_*_gaps, trim_horizontal_gaps, flag_gap_noise,
//                clear_short_*_runs
//   Labelling    label_regions, split_at_shape_change, fill_region
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/page_store.h"
#include "8_driver/layout_work.h"

namespace {

// The one LayoutWork shared by every function here and handed out by layout_work; each pass reads
// and rewrites its maps in place, so it sees what the passes before it left.
LayoutWork work;

// The least transition count that classify_vertical_runs and mark_texture_runs accept as text: 6
// from 250 dpi up, below that scaled by dpi / 300 and rounded down, e.g. 200 dpi gives (1200 +
// 150) / 300 = 4 and 100 dpi gives 2.
int ink_threshold(int dpi) { return dpi >= 250 ? 6 : (6 * dpi + 150) / 300; }

// The page row's bytes sampled for the map: at half resolution every
// second pixel of each byte pair.
void sample_row(const uint8_t* row, int bytes, uint8_t* out, bool full) {
  // At full resolution the row is taken as is and out must hold `bytes` bytes; the half-resolution
  // path writes only bytes / 2.
  if (full) {
    std::memcpy(out, row, static_cast<size_t>(bytes));
    return;
  }
  // Bits 6, 4, 2 and 0 of a become bits 7 to 4 of the output and those of b bits 3 to 0, e.g. a =
  // 0x40 and b = 0x01 give 0x81; an odd last byte is dropped.
  for (int i = 0; i < bytes / 2; ++i) {
    const unsigned a = row[2 * i], b = row[2 * i + 1];
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      v |= ((a >> (6 - 2 * k)) & 1u) << (7 - k);
      v |= ((b >> (6 - 2 * k)) & 1u) << (3 - k);
    }
    out[i] = static_cast<uint8_t>(v);
  }
}

void find_horizontal_rules(int y, const int (*runs)[2], int n) {
  LayoutWork& w = work;
  // Rules are looked for only at full resolution, where map row y is page row 4y; the three page
  // rows above it are read, which row 0 does not have.
  if (!w.full_resolution || y == 0) return;
  const int bytes = w.columns;
  const uint8_t* above[3];
  for (int k = 0; k < 3; ++k) above[k] = strip_row_ptr(4 * y - 1 - k);
  // A byte counts as solid when it is 0xFF in any of the three rows above, so a rule a few pixels
  // thick or slightly broken still widens the run.
  auto solid = [&](int b) {
    return above[0][b] == 0xFF || above[1][b] == 0xFF || above[2][b] == 0xFF;
  };
  for (int r = 0; r < n; ++r) {
    // Runs are half-open cell ranges [start, end), two bytes per cell; the byte span is widened
    // over neighbouring solid bytes on both sides.
    int first = 2 * runs[r][0];
    int last = std::min(2 * runs[r][1] - 1, bytes - 1);
    while (first > 0 && solid(first - 1)) --first;
    while (last + 1 < bytes && solid(last + 1)) ++last;
    // Back to cells, keeping only cells both of whose bytes lie in the span: first = 3 gives cell
    // 2, as byte 3 is the right half of cell 1, and last = 8 gives cell 3.
    const int left = (first + 1) / 2;
    const int right = std::min((last - 1) / 2, w.cells - 1);
    for (int c = left; c <= right; ++c) w.cell(y, c) |= kCellHRule;
    bool joined = false;
    // Every box ending on this row or the one above that overlaps these cells or touches them
    // within one cell is widened, so one run can feed several boxes.
    for (int i = 0; i < w.horizontal_rule_count; ++i) {
      RuleBox& rb = w.horizontal_rules[i];
      if (rb.last_row >= y - 1 && rb.left <= right + 1 && left <= rb.right + 1) {
        rb.left = static_cast<int16_t>(std::min<int>(rb.left, left));
        rb.right = static_cast<int16_t>(std::max<int>(rb.right, right));
        rb.last_row = static_cast<int16_t>(y);
        joined = true;
      }
    }
    // Without a match a new one-row box starts; once kMaxRules boxes exist, further rules are only
    // marked in the cell map.
    if (!joined && w.horizontal_rule_count < kMaxRules)
      w.horizontal_rules[w.horizontal_rule_count++] = {static_cast<int16_t>(y),
                                                       static_cast<int16_t>(y),
                                                       static_cast<int16_t>(left),
                                                       static_cast<int16_t>(right)};
  }
}

void record_vertical_rule(int length, int top_row, int column) {
  LayoutWork& w = work;
  const int end = top_row + length;
  // For each half separately, stretches of that half shorter than 24 rows are cleared, so a rule
  // keeps only the half it runs along.
  for (const uint8_t bit : {kCellLeft, kCellRight}) {
    int y = top_row;
    while (y < end) {
      if (!(w.cell(y, column) & bit)) {
        ++y;
        continue;
      }
      int e = y;
      while (e < end && (w.cell(e, column) & bit)) ++e;
      if (e - y < 24)
        for (int k = y; k < e; ++k) w.cell(k, column) = static_cast<uint8_t>(w.cell(k, column) & ~bit);
      y = e;
    }
  }
  // A rule cell up to three rows above the run bridges the rows between, so a rule broken by one
  // or two rows stays one.
  for (int k = 1; k <= 3 && top_row - k >= 0; ++k) {
    if (w.cell(top_row - k, column) & kCellVRule) {
      for (int j = top_row - k + 1; j < top_row; ++j) w.cell(j, column) |= kCellVRule;
      break;
    }
  }
  // Every cell still nonzero, by a half bit or a horizontal-rule mark, joins the rule.
  for (int y = top_row; y < end; ++y)
    if (w.cell(y, column)) w.cell(y, column) |= kCellVRule;
  // Where both halves were cleared the run is now broken; each nonzero stretch is matched against
  // the known boxes.
  int y = top_row;
  while (y < end) {
    if (!w.cell(y, column)) {
      ++y;
      continue;
    }
    const int t = y;
    while (y < end && w.cell(y, column)) ++y;
    const int b = y - 1;
    const bool last_stretch = y >= end;
    bool joined = false;
    for (int i = 0; i < w.vertical_rule_count && !joined; ++i) {
      RuleBox& rb = w.vertical_rules[i];
      // Columns are scanned left to right, so a box is a candidate only when its right column is
      // at most two cells to the left.
      if (column - rb.right >= 3) continue;
      // A stretch joins a box when their rows overlap by more than two at both ends; the stretch
      // ending at the run's end joins with two rows of slack instead. Only the first matching box
      // takes it.
      const bool overlap = t < rb.last_row - 2 && rb.first_row + 2 < b;
      const bool near = last_stretch && t < rb.last_row + 2 && rb.first_row - 2 < b;
      if (overlap || near) {
        rb.first_row = static_cast<int16_t>(std::min<int>(rb.first_row, t));
        rb.last_row = static_cast<int16_t>(std::max<int>(rb.last_row, b));
        rb.right = static_cast<int16_t>(column);
        joined = true;
      }
    }
    if (!joined && w.vertical_rule_count < kMaxRules)
      w.vertical_rules[w.vertical_rule_count++] = {static_cast<int16_t>(t), static_cast<int16_t>(b),
                                                   static_cast<int16_t>(column),
                                                   static_cast<int16_t>(column)};
  }
}

// Walks each cell column's vertical runs of inked cells, summing their transitions. Runs of 48
// rows or more go to record_vertical_rule and keep their bits; every shorter run is reclassified,
// losing its half bits and keeping only the horizontal-rule mark.
void classify_vertical_runs(const uint8_t* ink, int threshold) {
  LayoutWork& w = work;
  const long cells = w.cells;
  const int rows = w.rows;
  uint8_t* const cell_map = w.cell_map;
  const uint8_t* const trans = w.transition_map;
  for (int x = 0; x < cells; ++x) {
    int y = 0;
    while (y < rows) {
      if (!ink[y * cells + x]) {
        ++y;
        continue;
      }
      const int start = y;
      int s = 0;
      while (y < rows && ink[y * cells + x]) s += trans[y++ * cells + x];
      const int i = y - start;
      if (i >= 48) {
        record_vertical_rule(i, start, x);
        continue;
      }
      // Sparse text is a run of 3 to 24 rows whose transitions lie between threshold and 22, e.g.
      // 10 rows with 15 transitions at threshold 6; anything else is plain ink.
      const uint8_t cls = (i >= 3 && i <= 24 && s >= threshold && s <= 22) ? kCellSparse : kCellInk;
      for (int k = start; k < y; ++k)
        cell_map[k * cells + x] = static_cast<uint8_t>((cell_map[k * cells + x] & kCellHRule) | cls);
    }
  }
}

void mark_texture_runs(const uint8_t* ink, int threshold) {
  LayoutWork& w = work;
  const long cells = w.cells;
  // Cells are taken in groups of four, a trailing group of fewer than four being skipped; a run of
  // rows in which any of the four has ink is measured as one.
  for (int g = 0; g + 4 <= w.cells; g += 4) {
    int y = 0;
    auto any_ink = [&](int row) {
      uint32_t four;
      std::memcpy(&four, ink + row * cells + g, sizeof four);
      return four != 0;
    };
    while (y < w.rows) {
      if (!any_ink(y)) {
        ++y;
        continue;
      }
      const int start = y;
      int s = 0;
      while (y < w.rows && any_ink(y)) {
        for (int k = 0; k < 4; ++k) s += w.trans(y, g + k);
        ++y;
      }
      const int i = y - start;
      // Only runs of 12 to 96 rows with 4 * threshold to 154 transitions go on.
      if (i < 12 || i > 96 || s < 4 * threshold || s > 154) continue;
      // m is how far right of g the mark reaches: a run of i rows reaches i / 8 cells, e.g. 48
      // rows reach 6.
      int m = i / 8;
      if (m > 3 && g + m < w.cells) {
        int u = 0;
        for (int r = start; r < y; ++r)
          for (int k = 0; k <= m; ++k) u += w.trans(r, g + k);
        const int l = std::max(i, 40);
        // The wider band is checked again with bounds scaled by the run height taken as at least
        // 40: for i = 40 and threshold 6 its transitions must lie between 42 and 154.
        if (u < l * threshold * 7 / 40 || u > l * 154 / 40) continue;
      } else {
        // A narrow band keeps the four cells of the group and a tighter cap of 110 transitions.
        if (s > 110) continue;
        m = 3;
      }
      // Only cells already holding something get the texture bit, added to the class they have.
      for (int r = start; r < y; ++r)
        for (int k = 0; k <= m && g + k < w.cells; ++k)
          if (w.cell(r, g + k)) w.cell(r, g + k) |= kCellTexture;
    }
  }
}

}  // namespace

LayoutWork& layout_work() { return work; }

// Index of the first byte in [x, end) holding none of `bits`, or end; on little-endian targets
// eight bytes are tested per step.
int skip_bytes_with(const uint8_t* row, int x, int end, uint8_t bits) {
  if constexpr (kLittleEndian) {
    const uint64_t mask = kEveryByte * bits;
    for (; x + 8 <= end; x += 8) {
      const uint64_t t = load8(row + x) & mask;
      // Lowest byte of t that is zero: the first byte without the bits.
      const uint64_t zero = (t - kEveryByte) & ~t & (kEveryByte << 7);
      // Bytes are loaded lowest address first, so the lowest flagged byte is the first such byte
      // in the row.
      if (zero) return x + std::countr_zero(zero) / 8;
    }
  }
  while (x < end && (row[x] & bits)) ++x;
  return x;
}

// Index of the first byte in [x, end) holding any of `bits`, or end.
int skip_bytes_without(const uint8_t* row, int x, int end, uint8_t bits) {
  if constexpr (kLittleEndian) {
    const uint64_t mask = kEveryByte * bits;
    for (; x + 8 <= end; x += 8) {
      const uint64_t t = load8(row + x) & mask;
      if (t) return x + std::countr_zero(t) / 8;
    }
  }
  while (x < end && !(row[x] & bits)) ++x;
  return x;
}

// Fills the cell, transition and vertical maps from the page strip, and the ink map with each
// cell's count from bits_count_table; a null ink_map gets a temporary one. Returns 1 when scratch
// memory runs out, else 0.
int build_page_cell_map(uint8_t* ink_map) {
  LayoutWork& w = work;
  w.horizontal_rule_count = 0;
  w.vertical_rule_count = 0;
  const long map_bytes = long{w.cells} * w.rows;
  // Everything allocated after this point is released by popping back to it; a caller-given
  // ink_map is not among it and keeps its content.
  BlockHeader* top = page_heap_top();
  uint8_t* ink = ink_map;
  if (!ink) {
    ink = static_cast<uint8_t*>(engine_alloc(w.cells, w.rows, kAllocUncounted, page_list()));
    if (!ink) return 1;
  }
  // acc sums, per sampled byte column, the counts of bytes whose count exceeds one; every four map
  // rows it is emptied into the vertical map.
  auto* acc = static_cast<uint16_t*>(engine_alloc(w.columns + 2, 2, kAllocZero | kAllocUncounted, page_list()));
  // Four spare zero bytes past the row let the eight-byte look at 2 * c read up to columns + 4.
  auto* sampled = static_cast<uint8_t*>(engine_alloc(w.columns + 4, 1, kAllocZero | kAllocUncounted, page_list()));
  if (!acc || !sampled) {
    page_heap_pop_to(top);
    return 1;
  }
  std::memset(w.cell_map, 0, static_cast<size_t>(map_bytes));
  std::memset(w.transition_map, 0, static_cast<size_t>(map_bytes));
  std::memset(w.vertical_map, 0, static_cast<size_t>(long{w.columns} * w.vrows));
  const int threshold = ink_threshold(w.dpi);
  // One map row per four page rows at full resolution, per eight at half, where twice as many page
  // bytes are sampled down to `columns`.
  const int step = w.full_resolution ? 4 : 8;
  const int page_bytes = w.full_resolution ? w.columns : 2 * w.columns;
  // Up to five solid stretches of ten or more cells per row are handed to find_horizontal_rules.
  int runs[5][2];
  const int cells = w.cells, columns = w.columns;
  for (int y = 0; y < w.rows; ++y) {
    sample_row(strip_row_ptr(step * y), page_bytes, sampled, w.full_resolution);
    uint8_t* const trans_row = w.transition_map + long{y} * cells;
    uint8_t* const cell_row = w.cell_map + long{y} * cells;
    uint8_t* const ink_row = ink + long{y} * cells;
    // previous is the last pixel of the byte before, so a colour change across a byte boundary
    // counts as a transition too.
    int previous = 0;
    int n_runs = 0, run_start = -1;
    for (int c = 0; c < cells; ++c) {
      // Four white cells after a white pixel: nothing to count, and the
      // maps already hold zero there (no run can be open: a solid cell
      // ends on ink).
      if (previous == 0 && c + 4 <= cells && 2 * c + 8 <= columns + 4) {
        uint64_t eight;
        std::memcpy(&eight, sampled + 2 * c, sizeof eight);
        if (eight == 0) {
          std::memset(ink_row + c, 0, 4);
          c += 3;
          continue;
        }
        if constexpr (kLittleEndian) {
          // The white cells before the first inked byte go the same way.
          const int white = std::countr_zero(eight) / 16;
          std::memset(ink_row + c, 0, static_cast<size_t>(white));
          c += white;
        }
      }
      int t = 0, inked = 0;
      uint8_t halves = 0;
      for (int k = 0; k < 2; ++k) {
        const int col = 2 * c + k;
        // Past the last byte column the cell's right half counts as white.
        const unsigned b = col < columns ? sampled[col] : 0;
        if (b) {
          // Colour changes inside the byte come from bits_transitions_table, plus one when its
          // first pixel differs from the previous; a white byte after ink adds one.
          t += bits_transitions_table[b] + ((b >> 7) != static_cast<unsigned>(previous) ? 1 : 0);
          const int pc = bits_count_table[b];
          inked += pc;
          if (pc > 1) acc[col] = static_cast<uint16_t>(acc[col] + pc);
          halves |= k == 0 ? kCellLeft : kCellRight;
        } else if (previous) {
          ++t;
        }
        previous = static_cast<int>(b & 1);
      }
      trans_row[c] = static_cast<uint8_t>(t);
      ink_row[c] = static_cast<uint8_t>(std::min(inked, 255));
      cell_row[c] = halves;
      // A solid cell has ink and no transitions; the last cell is never solid, so a run still open
      // at the row's end is closed there.
      const bool solid = inked > 0 && t == 0 && c != cells - 1;
      if (solid) {
        if (run_start < 0) run_start = c;
      } else if (run_start >= 0) {
        // Example: solid from c = 20 to 31 closes at c = 32 with 12 cells and is kept.
        if (c - run_start >= 10 && n_runs < 5) {
          runs[n_runs][0] = run_start;
          runs[n_runs][1] = c;
          ++n_runs;
        }
        run_start = -1;
      }
    }
    if (n_runs) find_horizontal_rules(y, runs, n_runs);
    // After every fourth map row acc goes to vertical-map row y / 4, capped at 127, and restarts;
    // the vertical map is stored column by column, vrows bytes each.
    if ((y & 3) == 3 && y / 4 < w.vrows) {
      uint8_t* const vcol = w.vertical_map + y / 4;
      const long vrows = w.vrows;
      for (int col = 0; col < columns; ++col) {
        vcol[col * vrows] = static_cast<uint8_t>(std::min<int>(acc[col], 127));
        acc[col] = 0;
      }
    }
  }
  // Classification needs each cell column whole and texture marking needs the classes, so both run
  // after the last row.
  classify_vertical_runs(ink, threshold);
  mark_texture_runs(ink, threshold);
  page_heap_pop_to(top);
  return 0;
}

namespace {

// Clears n bytes; true when one of them was set.
bool clear_span(uint8_t* p, long n) {
  if (n <= 0) return false;
  uint8_t any = 0;
  for (long i = 0; i < n; ++i) any |= p[i];
  std::memset(p, 0, static_cast<size_t>(n));
  return any != 0;
}

}  // namespace

// Clears every map outside the rectangle; top and bottom are map rows, left and right byte
// columns, halved for the cell maps. Returns 1 when any nonzero byte was cleared.
int clip_maps_to_rect_cells(int top, int bottom, int left, int right) {
  LayoutWork& w = work;
  const int cells = w.cells;
  const int cell_left = std::max(0, left / 2);
  // Example: 200 byte columns with left 10 and right 190 keep cells 5 to 94 of 100.
  const int cell_right = w.cells - std::max(0, (w.columns - right) / 2);  // exclusive
  // Cells kept in a row inside the rectangle: [lo, hi).
  const int lo = std::clamp(cell_left, 0, cells);
  const int hi = std::clamp(cell_right, lo, cells);
  bool cut = false;
  for (int y = 0; y < w.rows; ++y) {
    uint8_t* const cell_row = w.cell_map + long{y} * cells;
    uint8_t* const trans_row = w.transition_map + long{y} * cells;
    if (y < top || y >= bottom) {
      cut |= clear_span(cell_row, cells);
      cut |= clear_span(trans_row, cells);
      continue;
    }
    cut |= clear_span(cell_row, lo);
    cut |= clear_span(trans_row, lo);
    cut |= clear_span(cell_row + hi, cells - hi);
    cut |= clear_span(trans_row + hi, cells - hi);
  }
  const int vrows = w.vrows;
  const int r_lo = std::clamp(top / 4, 0, vrows);
  // A vertical row covers four map rows; the bottom is rounded up so a partly covered row is kept.
  const int r_hi = std::clamp((bottom + 3) / 4, r_lo, vrows);
  for (int c = 0; c < w.columns; ++c) {
    uint8_t* const column = w.vertical_map + long{c} * vrows;
    if (c < left || c >= right) {
      cut |= clear_span(column, vrows);
      continue;
    }
    cut |= clear_span(column, r_lo);
    cut |= clear_span(column + r_hi, vrows - r_hi);
  }
  return cut ? 1 : 0;
}

// Along each inner row, stretches of cells with half bits longer than 3 * dpi / 64 cells (14 at
// 300 dpi) keep a rule cell at each end and become plain ink between; shorter stretches turn to
// texture except their rule cells.
void trim_wide_rules() {
  LayoutWork& w = work;
  const int limit = 3 * w.dpi / 64;
  const int cells = w.cells;
  for (int y = 1; y < w.rows - 1; ++y) {
    uint8_t* const row = w.cell_map + long{y} * cells;
    int x = 0;
    while (true) {
      x = skip_bytes_without(row, x, cells, kCellHalves);
      if (x >= cells) break;
      const int start = x;
      x = skip_bytes_with(row, x, cells, kCellHalves);
      if (x - start > limit) {
        for (int k = start; k < x; ++k) {
          if (k == start || k == x - 1)
            row[k] = static_cast<uint8_t>(kCellVRule | (row[k] & kCellHalves));
          else
            row[k] = kCellInk;
        }
      } else {
        for (int k = start; k < x; ++k)
          if ((row[k] & kCellClass) != kCellVRule) row[k] = kCellTexture;
      }
    }
  }
}

// In each cell column, horizontal-rule marks stacked more than dpi / 64 rows (4 at 300 dpi) are
// too thick for a rule and become plain ink.
void trim_tall_rules() {
  LayoutWork& w = work;
  const int limit = w.dpi / 64;
  const long cells = w.cells;
  const int last = w.rows - 3;
  uint8_t* const cell_map = w.cell_map;
  // Only rows that a rule crosses somewhere hold runs; when there are
  // many, every row is looked at.
  constexpr int kListed = 256;
  int16_t listed[kListed];
  int n = 0;
  bool every_row = false;
  for (int y = 0; y <= last && !every_row; ++y) {
    // Rows with no rule mark are skipped; the last two rows are never looked at.
    if (skip_bytes_without(cell_map + y * cells, 0, static_cast<int>(cells), kCellHRule) >= cells) continue;
    if (n == kListed)
      every_row = true;
    else
      listed[n++] = static_cast<int16_t>(y);
  }
  // With more than 256 marked rows, index i simply stands for row i.
  if (every_row) n = std::max(last + 1, 0);
  auto row_at = [&](int i) { return every_row ? i : int{listed[i]}; };
  for (int x = 0; x < cells; ++x) {
    uint8_t* const column = cell_map + x;
    int i = 0;
    while (i < n) {
      const int start = row_at(i);
      if (!(column[start * cells] & kCellHRule)) {
        ++i;
        continue;
      }
      int j = i + 1;
      while (j < n && row_at(j) == start + (j - i) && (column[row_at(j) * cells] & kCellHRule)) ++j;
      if (j - i > limit)
        for (int k = start; k < start + (j - i); ++k) column[k * cells] = kCellInk;
      i = j;
    }
  }
}

// ---- skew ---------------------------------------------------------------------------------

int estimate_page_skew(const uint8_t* cell_map) {
  LayoutWork& w = work;
  for (int i = 0; i < w.vertical_rule_count; ++i) {
    const RuleBox& r = w.vertical_rules[i];
    // A vertical rule at least 200 rows long, at most two cells wide and six or more cells from
    // both sides shows the page straight.
    if (r.right <= w.cells - 6 && r.left >= 6 && r.right - r.left < 2 && r.last_row - r.first_row >= 200)
      return 0;
  }
  // A horizontal rule that stays within so few rows over its length that
  // the page cannot be turned by more than the least skew ever corrected
  // (a rule of a ruled table, a straight underline) shows the page straight.
  for (int i = 0; i < w.horizontal_rule_count; ++i) {
    const RuleBox& r = w.horizontal_rules[i];
    // Example: a one-row rule 31 cells wide passes, as 1024 ≤ 1054, while one 30 cells wide does
    // not.
    if ((r.last_row - r.first_row + 1) * 1024 <= 34 * (r.right - r.left + 1)) return 0;
  }
  auto at = [&](int y, int x) -> int {
    if (x < 0 || x >= w.cells) return 0;
    return cell_map[long{y} * w.cells + x];
  };
  auto texty = [&](int y, int x) {
    const int v = at(y, x);
    return v == kCellSparse || v == kCellTexture;
  };
  long sum = 0, samples = 0;
  // Every second cell column c is paired with c + 1; each run of rows where either holds a sparse
  // or texture cell is traced.
  for (int c = 2; c < w.cells - 2; c += 2) {
    int y = 0;
    while (y < w.rows) {
      if (!texty(y, c) && !texty(y, c + 1)) {
        ++y;
        continue;
      }
      // On the left, rows with the two cells beside them empty count -1 until the run has met ink
      // there and +1 after; the right side counts with the opposite signs.
      int left_step = -1, right_step = 1;
      while (y < w.rows && (texty(y, c) || texty(y, c + 1))) {
        if (at(y, c - 1) == 0 && at(y, c - 2) == 0) {
          sum += left_step;
          ++samples;
        } else {
          left_step = 1;
        }
        if (at(y, c + 2) == 0 && at(y, c + 3) == 0) {
          sum += right_step;
          ++samples;
        } else {
          right_step = -1;
        }
        ++y;
      }
    }
  }
  // The mean step scaled by 288: all samples -1 give -288, no samples 0.
  return samples ? static_cast<int>(sum * 288 / samples) : 0;
}

// Fills max(rows, columns) entries around the centre, entry i about (i - centre) * v / 1024, the
// two halves mirrored with opposite sign.
void build_shear_table(int v) {
  LayoutWork& w = work;
  const int c = std::max(w.rows, w.columns);
  w.shear_count = c;
  w.shear_centre = c / 2;
  std::fill(w.shear, w.shear + c, int16_t{0});
  const long step = long{v} * c >> 10;
  long d = -long{c / 2} * step;
  // Filled from both ends inward; magnitudes shrink toward the centre, so the first zero ends the
  // loop and the middle keeps the zeros set above. E.g. v = 288 and c = 1000 give step 281 and
  // entry 0 about -140.
  for (int i = 0; i <= c - 1 - i; ++i) {
    const int e = div_round(static_cast<int>(d), c);
    if (e == 0) break;
    w.shear[i] = static_cast<int16_t>(e);
    w.shear[c - 1 - i] = static_cast<int16_t>(-e);
    d += step;
  }
}

namespace {

int shear_entry(int index) {
  const LayoutWork& w = work;
  if (index < 0 || index >= w.shear_count) return 0;
  return w.shear[index];
}

// One table entry per eight cell-map rows, the map's middle row at the centre: for 800 rows, row
// 400 reads the centre entry.
int row_entry(int y) { return shear_entry(work.shear_centre - work.rows / 16 + (y + 7) / 8); }

// Moves one cell-map row right by e half cells (left when negative).
// Moves a row right by `whole` bytes (left when negative), `fill` coming in.
void shift_bytes(uint8_t* row, int n, int whole, uint8_t fill) {
  // A shift of n or more bytes moves nothing and fills the whole row.
  const int moved = std::max(0, n - std::abs(whole));
  if (whole > 0) {
    std::memmove(row + whole, row, static_cast<size_t>(moved));
    std::memset(row, fill, static_cast<size_t>(n - moved));
  } else {
    std::memmove(row, row - whole, static_cast<size_t>(moved));
    std::memset(row + moved, fill, static_cast<size_t>(n - moved));
  }
}

void shift_cell_row(uint8_t* row, uint8_t* tmp, int cells, int e) {
  // e counts half cells; e = -3 gives whole = -1 and half = -1, as division truncates toward zero.
  const int whole = e / 2;
  const int half = e % 2;
  if (half == 0) {
    shift_bytes(row, cells, whole, 0);
    return;
  }
  // With an odd half, each cell's halves come from the two source cells it now straddles, e.g.
  // shifting right, its left half from the right half of src - 1.
  for (int x = 0; x < cells; ++x) {
    const int src = x - whole;
    auto get = [&](int i) -> int { return i >= 0 && i < cells ? row[i] : 0; };
    if (src < 0 || src >= cells) {
      tmp[x] = 0;
      continue;
    }
    if (half == 0) {
      tmp[x] = row[src];
      continue;
    }
    int halves;
    if (half > 0)
      halves = ((get(src - 1) & kCellRight) ? kCellLeft : 0) | ((get(src) & kCellLeft) ? kCellRight : 0);
    else
      halves = ((get(src) & kCellRight) ? kCellLeft : 0) | ((get(src + 1) & kCellLeft) ? kCellRight : 0);
    const int own = row[src];
    if (halves)
      tmp[x] = static_cast<uint8_t>(kCellVRule | halves | (own & kCellHRule));
    else if ((own & kCellClass) == kCellVRule)
      tmp[x] = static_cast<uint8_t>(own & kCellHRule);
    else
      tmp[x] = static_cast<uint8_t>(own & (kCellClass | kCellHRule | kCellNoise));
  }
  std::memcpy(row, tmp, static_cast<size_t>(cells));
}

}  // namespace

void shear_cell_map_rows() {
  LayoutWork& w = work;
  uint8_t tmp[1024];
  // Rows wider than the 1024-byte scratch are not sheared.
  if (w.cells > 1024) return;
  for (int y = 0; y < w.rows; ++y) {
    const int e = row_entry(y);
    if (e) shift_cell_row(w.cell_map + long{y} * w.cells, tmp, w.cells, e);
  }
}

// Shifts the columns of a row-major map vertically; step 1 reads one table entry per column,
// otherwise one per two columns, and back negates them to undo the shear.
void shear_map_columns(uint8_t* map, bool back, int rows, int columns, uint8_t fill, int step) {
  LayoutWork& w = work;
  if (rows <= 0) return;
  auto entry = [&](int x) {
    const int e = step == 1 ? shear_entry(w.shear_centre - columns / 2 + x)
                            : shear_entry(w.shear_centre - columns / 4 + x / 2);
    return back ? -e : e;
  };
  // Neighbouring columns mostly move by the same rows: each stretch of
  // them moves row by row, a row taking the one e rows below (above when
  // e is negative) before that one is overwritten.
  int x = 0;
  while (x < columns) {
    const int e = entry(x);
    int end = x + 1;
    while (end < columns && entry(end) == e) ++end;
    if (e) {
      const size_t width = static_cast<size_t>(end - x);
      auto move_row = [&](int y) {
        uint8_t* const to = map + long{y} * columns + x;
        const int src = y + e;
        if (src >= 0 && src < rows)
          std::memcpy(to, map + long{src} * columns + x, width);
        else
          std::memset(to, fill, width);
      };
      // Rows pulled from outside the map take fill, e.g. e = 2 fills the last two rows.
      if (e > 0)
        for (int y = 0; y < rows; ++y) move_row(y);
      else
        for (int y = rows - 1; y >= 0; --y) move_row(y);
    }
    x = end;
  }
}

void shear_vertical_map_columns() {
  LayoutWork& w = work;
  uint8_t tmp[1024];
  if (w.vrows > 1024) return;
  for (int i = 0; i < w.columns; ++i) {
    // Each byte column moves by the entry for its group of eight columns, zero coming in; more
    // than 1024 vertical rows are left as they are.
    const int e = shear_entry(w.shear_centre - w.columns / 16 + (i + 7) / 8);
    if (!e) continue;
    uint8_t* col = w.vertical_map + long{i} * w.vrows;
    for (int r = 0; r < w.vrows; ++r) {
      const int src = r + e;
      tmp[r] = src >= 0 && src < w.vrows ? col[src] : 0;
    }
    std::memcpy(col, tmp, static_cast<size_t>(w.vrows));
  }
}

// Applies the negated row shift to the gap and label maps so they line up with the unsheared page;
// gap cells entering from outside are kGapFrame, labels 0.
void unshear_label_maps() {
  LayoutWork& w = work;
  uint8_t gap_row[1024], label_row[1024];
  if (w.cells > 1024) return;
  for (int y = 0; y < w.rows; ++y) {
    const int e = -row_entry(y);
    if (!e) continue;
    uint8_t* g = w.gap_map + long{y} * w.cells;
    uint8_t* l = w.label_map + long{y} * w.cells;
    const int whole = e / 2;
    const int half = e % 2;
    if (half == 0) {
      shift_bytes(g, w.cells, whole, kGapFrame);
      shift_bytes(l, w.cells, whole, 0);
      continue;
    }
    for (int x = 0; x < w.cells; ++x) {
      const int src = x - whole;
      if (src < 0 || src >= w.cells) {
        gap_row[x] = kGapFrame;
        label_row[x] = 0;
        continue;
      }
      int gv = g[src];
      int lv = l[src];
      if (half) {
        // The source cell a half cell away on the side the row comes from.
        const int other = half > 0 ? src - 1 : src + 1;
        const int og = other >= 0 && other < w.cells ? g[other] : int{kGapFrame};
        const int ol = other >= 0 && other < w.cells ? l[other] : 0;
        // Gap bits 1 and 2 play the role of the cell halves and are rebuilt from the two straddled
        // cells as in shift_cell_row.
        const int halves = half > 0 ? (((og & 1) ? 2 : 0) | ((gv & 2) ? 1 : 0))
                                    : (((gv & 1) ? 2 : 0) | ((og & 2) ? 1 : 0));
        gv = (gv & ~3) | halves;
        if (halves) {
          // A cell gaining a half drops its label when its left neighbour already has it; one
          // without halves or label takes the other cell's label.
          if (x > 0 && label_row[x - 1] == lv) lv = 0;
        } else if (lv == 0) {
          lv = ol;
        }
      }
      gap_row[x] = static_cast<uint8_t>(gv);
      label_row[x] = static_cast<uint8_t>(lv);
    }
    std::memcpy(g, gap_row, static_cast<size_t>(w.cells));
    std::memcpy(l, label_row, static_cast<size_t>(w.cells));
  }
}

// ---- gap map --------------------------------------------------------------------------

void set_horizontal_gaps(int min_run) {
  // Clears the gap map and marks kGapRow over runs of open cells longer than min_run, one cell
  // wider on each side; the border is then set.
  LayoutWork& w = work;
  const int cells = w.cells;
  std::memset(w.gap_map, 0, static_cast<size_t>(long{cells} * w.rows));
  auto open = [](int v) { return v == 0 || (v & kCellHRule); };
  for (int y = 0; y < w.rows; ++y) {
    const uint8_t* const row = w.cell_map + long{y} * cells;
    uint8_t* const gap_row = w.gap_map + long{y} * cells;
    int x = 0;
    while (x < cells) {
      if (!open(row[x])) {
        ++x;
        continue;
      }
      const int start = x;
      if constexpr (kLittleEndian) {
        // A cell is open when empty or crossed by a rule.
        for (; x + 8 <= cells; x += 8) {
          const uint64_t v = load8(row + x);
          const uint64_t shut = nonzero_bytes(v) & ~((v & (kEveryByte * kCellHRule)) << 5);
          if (shut) {
            x += std::countr_zero(shut) / 8;
            break;
          }
        }
      }
      while (x < cells && open(row[x])) ++x;
      // A run not at the row start counts the cell before it: 5 open cells from cell 3 give length
      // 6, from cell 0 length 5.
      const int length = x - start + (start != 0 ? 1 : 0);
      if (length > min_run)
        for (int k = std::max(0, start - 1); k <= std::min(x, cells - 1); ++k) gap_row[k] |= kGapRow;
    }
  }
  for (int x = 0; x < w.cells; ++x) {
    w.gap(0, x) = kGapFrame;
    w.gap(w.rows - 1, x) = kGapFrame;
  }
  for (int y = 0; y < w.rows; ++y) {
    // The edge columns get their fixed bits added to what the row runs left.
    w.gap(y, 0) |= 0x18;
    w.gap(y, w.cells - 1) |= 0x11;
  }
}

void set_rule_gaps() {
  LayoutWork& w = work;
  const long n = long{w.cells} * w.rows;
  const uint8_t* const cell_map = w.cell_map;
  uint8_t* const gap_map = w.gap_map;
  for (long i = 0; i < n; ++i) {
    const uint8_t v = cell_map[i];
    // Each cell whose whole value is kCellVRule or more brings its half bits and kGapRule to the
    // gap map.
    gap_map[i] |= v >= kCellVRule ? static_cast<uint8_t>((v & kCellHalves) | kGapRule) : uint8_t{0};
  }
}

// For each byte column, runs of white vertical rows (0, or 128 with no other bits) of min_run or
// more mark its cell column, only between the first and last rows there already carrying kGapRow.
void set_vertical_gaps(int min_run) {
  LayoutWork& w = work;
  for (int i = 0; i < w.columns; ++i) {
    const int x = i / 2;
    if (x >= w.cells) break;
    int r = 0;
    while (r < w.vrows) {
      if (w.vmap(i, r) != 0) {
        ++r;
        continue;
      }
      int start = r;
      // White: 0, or 128 alone.
      r = skip_bytes_without(w.vertical_map + long{i} * w.vrows, r, w.vrows, 0x7F);
      while (start > 0 && (w.vmap(i, start - 1) == 0 || w.vmap(i, start - 1) == 128)) --start;
      const int length = r - start;
      if (length < min_run) continue;
      const int first = 4 * start;
      // A run reaching the last or second-to-last vertical row extends to the map's bottom;
      // otherwise vertical rows 10 to 59 give map rows 40 to 240.
      const int last = r >= w.vrows - 1 ? w.rows - 1 : std::min(4 * r, w.rows - 1);
      const long cells = w.cells;
      uint8_t* const column = w.gap_map + x;
      int a = first, b = last;
      while (a <= b && !(column[a * cells] & kGapRow)) ++a;
      while (b >= a && !(column[b * cells] & kGapRow)) --b;
      // Value 3, the half by column parity, and kGapLong for runs over 39 vertical rows.
      const uint8_t bits = static_cast<uint8_t>(3 | (i % 2 == 0 ? kGapLeftHalf : kGapRightHalf) |
                                                (length > 39 ? kGapLong : 0));
      for (int y = a; y <= b; ++y) column[y * cells] |= bits;
    }
  }
}

void trim_horizontal_gaps() {
  // Trims each kGapRow run back to its first and last cells holding any of the low four bits,
  // clearing the whole run when none does.
  LayoutWork& w = work;
  const int cells = w.cells;
  for (int y = 0; y < w.rows; ++y) {
    uint8_t* const row = w.gap_map + long{y} * cells;
    int x = 0;
    while (true) {
      x = skip_bytes_without(row, x, cells, kGapRow);
      if (x >= cells) break;
      const int start = x;
      x = skip_bytes_with(row, x, cells, kGapRow);
      // Only the ends of the run outside [a, b] are cleared.
      int a = start, b = x - 1;
      while (a <= b && !(row[a] & 0x0F)) ++a;
      while (b >= a && !(row[b] & 0x0F)) --b;
      if (a > b) {
        std::memset(row + start, 0, static_cast<size_t>(x - start));
      } else {
        std::memset(row + start, 0, static_cast<size_t>(a - start));
        std::memset(row + b + 1, 0, static_cast<size_t>(x - 1 - b));
      }
    }
  }
}

// Marks as noise lone ink or sparse cells lying in a non-rule gap, with gaps two cells either
// side, empty neighbours and empty or rule cells beyond; then reopens the gap along short vertical
// chains of noise.
void flag_gap_noise() {
  LayoutWork& w = work;
  auto cell_at = [&](int y, int x) -> int { return x < 0 || x >= w.cells || y < 0 || y >= w.rows ? 0 : w.cell(y, x); };
  auto gap_at = [&](int y, int x) -> int { return x < 0 || x >= w.cells ? int{kGapFrame} : w.gap(y, x); };
  auto is_rule = [&](int v) { return (v & kCellClass) == kCellVRule; };
  auto empty_or_rule = [&](int v) { return v == 0 || is_rule(v); };
  const int cells = w.cells;
  for (int y = 1; y < w.rows - 1; ++y) {
    uint8_t* const row = w.cell_map + long{y} * cells;
    const uint8_t* const gap_row = w.gap_map + long{y} * cells;
    for (int x = 0; x < cells; ++x) {
      if (kLittleEndian && (x & 7) == 0 && x + 8 <= cells) {
        // Eight cells at once: ink or sparse, under a gap that is no rule.
        const uint64_t c = load8(row + x) & (kEveryByte * kCellClass);
        const uint64_t g = load8(gap_row + x);
        const uint64_t candidates = (bytes_equal(c, kCellInk) | bytes_equal(c, kCellSparse)) &
                                    nonzero_bytes(g & (kEveryByte * 0x1F)) &
                                    ~((g & (kEveryByte * kGapRule)) << 2);
        if (!candidates) {
          x += 7;
          continue;
        }
      }
      const int c = row[x] & kCellClass;
      if (c != kCellInk && c != kCellSparse) continue;
      const int g = gap_row[x];
      if (!(g & 0x1F) || (g & kGapRule)) continue;
      // Beyond the map edge gap_at answers kGapFrame, so cells next to the border can qualify.
      if (!gap_at(y, x - 1) || !gap_at(y, x - 2) || !gap_at(y, x + 1) || !gap_at(y, x + 2)) continue;
      if (cell_at(y, x - 1) != 0 || cell_at(y, x + 1) != 0) continue;
      if (!empty_or_rule(cell_at(y, x - 2)) || !empty_or_rule(cell_at(y, x + 2))) continue;
      row[x] |= kCellNoise;
    }
  }
  auto clean_side = [&](int y, int x) {
    const int v = cell_at(y, x);
    return v == 0 || (v & kCellNoise) || is_rule(cell_at(y, x + (x < 0 ? 1 : 0)));
  };
  // Only columns that hold a noise cell below the first row have runs.
  BlockHeader* top = page_heap_top();
  // seen collects which columns hold noise; if it cannot be allocated every column is scanned.
  auto* seen = static_cast<uint8_t*>(engine_alloc(cells, 1, kAllocZero | kAllocUncounted, page_list()));
  if (seen)
    for (int y = 1; y < w.rows; ++y) {
      const uint8_t* const row = w.cell_map + long{y} * cells;
      for (int x = 0; x < cells; ++x) seen[x] |= row[x];
    }
  for (int x = 0; x < cells; ++x) {
    if (seen && !(seen[x] & kCellNoise)) continue;
    const uint8_t* const column = w.cell_map + x;
    const int rows = w.rows;
    int y = 1;
    while (y < rows) {
      if (!(column[long{y} * cells] & kCellNoise)) {
        ++y;
        continue;
      }
      const int start = y;
      while (y < rows && (column[long{y} * cells] & kCellNoise)) ++y;
      // A chain needs two noise rows and a row below it inside the map.
      if (y - start < 2 || y >= w.rows) continue;
      const auto empty_or_noise = [&](int v) { return v == 0 || (v & kCellNoise); };
      // The row above must be empty with empty or noise corners and the row below empty with clean
      // sides; the gap is then cleared down to and including that row below.
      if (cell_at(start - 1, x) != 0 || !empty_or_noise(cell_at(start - 1, x - 1)) ||
          !empty_or_noise(cell_at(start - 1, x + 1)))
        continue;
      if (w.cell(y, x) != 0 || !clean_side(y, x - 1) || !clean_side(y, x + 1)) continue;
      for (int k = start; k <= y; ++k) w.gap(k, x) = 0;
    }
  }
  page_heap_pop_to(top);
}

// Along each inner row, gap runs (cells with any of the low four bits) shorter than n lose those
// bits; a run holding a long gap also loses the 0x80 bit, but only when three times its length is
// below n. Example n = 7: a long-gap run of 2 cells goes, one of 3 stays, a plain run of 6 goes.
void clear_short_row_runs(int n) {
  LayoutWork& w = work;
  const int cells = w.cells;
  for (int y = 1; y < w.rows - 1; ++y) {
    uint8_t* const row = w.gap_map + long{y} * cells;
    int x = 1;
    while (true) {
      x = skip_bytes_without(row, x, cells - 1, 0x0F);
      if (x >= cells - 1) break;
      const int start = x;
      int length = 0;
      bool long_gap = false;
      while (x < cells - 1 && (row[x] & 0x0F)) {
        if (kLittleEndian && x + 8 <= cells - 1) {
          // Eight gap cells, none of them a rule: the run goes on by eight.
          const uint64_t v = load8(row + x);
          if (nonzero_bytes(v & (kEveryByte * 0x0F)) == kHigh && !(v & (kEveryByte * kGapRule))) {
            if (v & (kEveryByte * kGapLong)) long_gap = true;
            length += 8;
            x += 8;
            continue;
          }
        }
        if (row[x] & kGapLong) long_gap = true;
        // A rule cell sets length to 2n, which neither test passes for n > 0, so runs touching a
        // rule are kept.
        length = (row[x] & kGapRule) ? 2 * n : length + 1;
        ++x;
      }
      if (long_gap && 3 * length < n) {
        for (int k = start; k < x; ++k) row[k] = static_cast<uint8_t>(row[k] & ~0x8F);
      } else if (!long_gap && length < n) {
        for (int k = start; k < x; ++k) row[k] = static_cast<uint8_t>(row[k] & ~0x0F);
      }
    }
  }
}

// Vertical kGapRow runs in inner columns of n rows or fewer lose kGapRow; a horizontal-rule cell
// lifts the count above n, so a run crossing a rule stays.
void clear_short_column_runs(int n) {
  LayoutWork& w = work;
  for (int x = 1; x < w.cells - 1; ++x) {
    int y = 0;
    while (y < w.rows) {
      if (!(w.gap(y, x) & kGapRow)) {
        ++y;
        continue;
      }
      const int start = y;
      int count = 0;
      while (y < w.rows && (w.gap(y, x) & kGapRow)) {
        count = (w.cell(y, x) & kCellHRule) ? n + 1 : count + 1;
        ++y;
      }
      if (count <= n)
        for (int k = start; k < y; ++k) w.gap(k, x) = static_cast<uint8_t>(w.gap(k, x) & ~kGapRow);
    }
  }
}

// ---- labelling ----------------------------------------------------------------------

namespace {

bool free_cell(int y, int x) {
  LayoutWork& w = work;
  return w.gap(y, x) == 0 && w.label(y, x) == 0;
}

// Before a region is filled from (row, column), follows the gap-free stretch column..i up and down
// and puts kGapShape walls where its width changes, so one fill does not spread over blocks of
// different shape.
void split_at_shape_change(int row, int column) {
  LayoutWork& w = work;
  int i = column;
  while (i + 1 < w.cells && w.gap(row, i + 1) == 0) ++i;
  for (const int dir : {-1, 1}) {
    int p = i, q = column;
    bool wider_once = false;
    for (int y = row + dir; y >= 1 && y < w.rows - 1; y += dir) {
      int s = column;
      while (s <= p && w.gap(y, s) != 0) ++s;
      if (s > p) break;
      int k = s;
      while (k + 1 < w.cells && w.gap(y, k + 1) == 0) ++k;
      // A row narrows when its stretch ends more than three cells left of i, or starts more than
      // three right of column without ending past i; e.g. with i = 20 a stretch ending at 16 walls
      // that row from s to p.
      const bool narrows = k < i - 3 || (s > column + 3 && k <= i);
      if (narrows) {
        for (int x = s; x <= p; ++x)
          if (w.gap(y, x) == 0) w.gap(y, x) = kGapShape;
        break;
      }
      bool refuse = false;
      // Widening past the previous end is allowed once, up to three cells beyond i and not
      // starting left of the previous start; any other widening, or a start moving left, walls the
      // previous row from column to p.
      if (k > p) {
        if (k > i && !wider_once && k <= i + 3 && s >= q && !(s > column + 3))
          wider_once = true;
        else
          refuse = true;
      } else if (k > i + 3 || s < q) {
        refuse = true;
      }
      if (refuse) {
        const int prev = y - dir;
        for (int x = column; x <= p; ++x)
          if (w.gap(prev, x) == 0) w.gap(prev, x) = kGapShape;
        break;
      }
      p = k;
      q = s;
    }
  }
}

// Rejected cells become gaps of kGapRejected, so the scan does not try them again.
void reject_region_cells(int label, const PageRegion& box) {
  LayoutWork& w = work;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x)
      if (w.label(y, x) == label) {
        w.label(y, x) = 0;
        w.gap(y, x) = kGapRejected;
      }
}

// Labels the region from (row, column) rightward; 1 when it is kept.
int fill_region(int row, int column, int label) {
  LayoutWork& w = work;
  PageRegion box{};
  box.top = static_cast<int16_t>(row);
  box.bottom = static_cast<int16_t>(row);
  box.left = static_cast<int16_t>(column);
  box.right = static_cast<int16_t>(column);
  long text = 0, texture = 0, other = 0, transitions = 0;
  long h_sum = 0, h_count = 0;
  uint16_t hist[121] = {};
  int columns_seen = 0;
  int top = row, bottom = row;
  // The fill labels free cells downward from start in one column, then continues in the next
  // column from the lowest free cell beside this stretch, extended upward; only one stretch per
  // column is followed.
  int x = column;
  int start = row;
  while (true) {
    // Label the stretch from `start` downward.
    int y = start;
    int stretches = 0, h = 0;
    bool in_ink = false;
    while (y < w.rows && free_cell(y, x)) {
      w.label(y, x) = static_cast<uint8_t>(label);
      const int v = w.cell(y, x) & 0x7F;
      if (v) {
        if (!in_ink) {
          ++stretches;
          in_ink = true;
          h = 0;
        }
        transitions += w.trans(y, x);
        if (v == kCellSparse) {
          ++text;
          ++h;
        } else if (v == kCellTexture) {
          ++text;
          ++texture;
          ++h;
        } else {
          ++other;
        }
      } else if (in_ink) {
        in_ink = false;
        if (h) {
          h_sum += std::min(h, 40);
          ++h_count;
        }
      }
      ++y;
    }
    if (in_ink && h) {
      h_sum += std::min(h, 40);
      ++h_count;
    }
    // Ink stretches per column go into a histogram capped at 120, whose median becomes the number
    // of lines.
    ++hist[std::min(stretches, 120)];
    ++columns_seen;
    top = std::min(top, start);
    bottom = std::max(bottom, y - 1);
    box.right = static_cast<int16_t>(x);
    const int stretch_top = start, stretch_bottom = y - 1;
    if (x + 1 >= w.cells) break;
    int found = -1;
    // Searching from the stretch bottom upward starts the next column at the lowest free row the
    // two share.
    for (int r = stretch_bottom; r >= stretch_top; --r)
      if (free_cell(r, x + 1)) {
        found = r;
        break;
      }
    if (found < 0) break;
    ++x;
    start = found;
    while (start > 0 && free_cell(start - 1, x)) --start;
  }
  box.top = static_cast<int16_t>(top);
  box.bottom = static_cast<int16_t>(bottom);
  const long ink = text + other;
  // A region with no ink, or without text and either one row tall or holding one ink cell, is
  // rejected and its label reused.
  if (ink == 0 || (text == 0 && (bottom == top || ink == 1))) {
    reject_region_cells(label, box);
    return 0;
  }
  PageRegion& r = w.region(label);
  r = PageRegion{};
  r.label = static_cast<uint8_t>(label);
  r.texture_cells = static_cast<uint16_t>(std::min<long>(texture, 0xFFFF));
  r.other_cells = static_cast<uint16_t>(std::min<long>(other, 0xFFFF));
  r.text_cells = static_cast<uint16_t>(std::min<long>(text, 0xFFFF));
  r.top = box.top;
  r.bottom = box.bottom;
  r.left = box.left;
  r.right = box.right;
  r.lines = static_cast<uint8_t>(std::max(0, histogram_median_index(hist, columns_seen, 121)));
  // Without any text stretch the line height falls back to the region's height.
  const int lh = h_count ? div_round(static_cast<int>(h_sum), static_cast<int>(h_count)) : bottom - top + 1;
  r.line_height = static_cast<uint8_t>(std::clamp(lh, 0, 255));
  // Transitions per ink cell times ten, e.g. 45 transitions over 15 cells give 30.
  r.density = static_cast<uint8_t>(std::min<long>(transitions * 10 / ink, 255));
  uint8_t cls;
  if (w.single_flow)
    cls = kClassPicture;
  else if (w.column_mode())
    cls = kClassText;
  else if (ink <= 30)
    cls = kClassMixed;
  else if (text > other && r.right - r.left > 6 && 2 * r.line_height * r.lines >= bottom - top)
    cls = kClassText;
  else if (other > 2 * text || (other > text && ink > 200))
    cls = kClassPicture;
  else
    cls = kClassMixed;
  r.region_class = cls;
  // Texture making up half the ink or more flags the region as a text line.
  if (texture >= ink / 2) r.flags |= kTextLine;
  return 1;
}

}  // namespace

// Labels regions column by column, top down; split_at_shape_change may wall the cell first, so it
// is checked again before filling. Returns the number of kept regions, labelled from 1, or -1 as
// soon as 254 have been kept.
int label_regions() {
  LayoutWork& w = work;
  std::memset(w.label_map, 0, static_cast<size_t>(long{w.cells} * w.rows));
  std::memset(w.regions, 0, sizeof(PageRegion) * kRegionSlots);
  int next = 1;
  const long cells = w.cells;
  const int rows = w.rows;
  const uint8_t* const gap_map = w.gap_map;
  const uint8_t* const label_map = w.label_map;
  for (int x = 0; x < cells; ++x) {
    for (int y = 0; y < rows; ++y) {
      if (gap_map[y * cells + x] != 0 || label_map[y * cells + x] != 0) continue;
      split_at_shape_change(y, x);
      if (!free_cell(y, x)) continue;
      if (fill_region(y, x, next)) {
        ++next;
        if (next >= 255) return -1;
      }
    }
  }
  return next - 1;
}

int label_regions_smoothing() {
  struct Step {
    bool rows;
    int n;
  };
  // Each failed labelling removes longer gap runs, alternating column and row steps with growing
  // n, and labels again; a row step also retrims the horizontal gaps. If all seven steps still
  // give -1, -1 is returned.
  static constexpr Step kSteps[] = {{false, 2}, {false, 4}, {true, 5}, {false, 8},
                                    {true, 7},  {false, 16}, {true, 9}};
  int n = label_regions();
  for (const Step& s : kSteps) {
    if (n >= 0) break;
    if (s.rows) {
      clear_short_row_runs(s.n);
      trim_horizontal_gaps();
    } else {
      clear_short_column_runs(s.n);
    }
    n = label_regions();
  }
  return n;
}
