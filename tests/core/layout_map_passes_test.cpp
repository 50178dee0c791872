// The layout's map passes that look at eight cells at once, or skip what
// cannot change, against the plain cell-by-cell rules they replace, on a
// table of maps: every map and record must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/page_store.h"
#include "8_driver/layout.h"
#include "8_driver/layout_work.h"
#include "engine_fixture.h"

namespace {

// Shorthand for layout_work(), the one shared work record that every pass, plain or fast, reads
// and writes.
LayoutWork& W() { return layout_work(); }
// Saturates to the byte range before narrowing, e.g. 300 gives 255 and -4 gives 0, so a count
// cannot wrap when stored in a one-byte field.
uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// Length of the intersection of the spans a0..a1 and b0..b1: the smaller end minus the larger
// start. For example (0,10,4,20) gives 6; disjoint spans give a negative value, e.g. (0,3,5,9)
// gives -2.
int overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

// ---- the plain rules, one cell at a time ----------------------------------------------

int plain_clip_maps_to_rect_cells(int top, int bottom, int left, int right) {
  // Zeroes each cell and transition outside rows top..bottom-1 and outside the cell span derived
  // from the column bounds, then each vertical-map entry outside the rectangle. Returns 1 if any
  // entry it zeroed was nonzero, otherwise 0.
  LayoutWork& w = layout_work();
  // Columns are half cells, so the left column is halved and rounded down; a cell that is half
  // inside is kept. A negative left clamps to cell 0. For example, left 5 gives cell 2.
  const int cell_left = std::max(0, left / 2);
  // Measured from the right edge: the spare columns beyond right are halved, rounded down, and
  // taken off the cell count. For example, 48 columns, 24 cells and right 43 give 24-2 = 22. A
  // right past the map makes the spare count negative, which clamps to 0 and keeps every cell.
  const int cell_right = w.cells - std::max(0, (w.columns - right) / 2);  // exclusive
  // Records only whether anything nonzero was cut, not how much.
  int cut = 0;
  for (int y = 0; y < w.rows; ++y) {
    const bool outside_row = y < top || y >= bottom;
    for (int x = 0; x < w.cells; ++x) {
      if (outside_row || x < cell_left || x >= cell_right) {
        // Tested before the zeroing below, so the flag reflects what the cell held.
        if (w.cell(y, x) || w.trans(y, x)) cut = 1;
        w.cell(y, x) = 0;
        w.trans(y, x) = 0;
      }
    }
  }
  // Each vertical-map row covers four cell rows. The top is rounded down and the bottom up, so a
  // band only partly inside is kept: top 3 and bottom 10 keep bands 0 to 2. Column bounds are
  // compared unhalved.
  for (int c = 0; c < w.columns; ++c)
    for (int r = 0; r < w.vrows; ++r)
      if (r < top / 4 || r >= (bottom + 3) / 4 || c < left || c >= right) {
        if (w.vmap(c, r)) cut = 1;
        w.vmap(c, r) = 0;
      }
  return cut;
}

// Ignores the first and last rows. Each run of cells carrying any half bit is judged against a
// width limit: a wide run keeps rule codes only at its two ends and turns to ink inside. A short
// run turns every cell that is not of the vertical-rule class into texture.
void plain_trim_wide_rules() {
  LayoutWork& w = layout_work();
  // With the fixture's 200 dpi, this is 600/64 = 9 cells.
  const int limit = 3 * w.dpi / 64;
  for (int y = 1; y < w.rows - 1; ++y) {
    int x = 0;
    while (x < w.cells) {
      if (!(w.cell(y, x) & kCellHalves)) {
        ++x;
        continue;
      }
      // x ends on the first cell without half bits, or at the row end.
      const int start = x;
      while (x < w.cells && (w.cell(y, x) & kCellHalves)) ++x;
      // For example, at 200 dpi a 10-cell run exceeds 9: its end cells become vertical rules that
      // keep their own halves, and the eight inner cells become ink.
      if (x - start > limit) {
        for (int k = start; k < x; ++k) {
          if (k == start || k == x - 1)
            w.cell(y, k) = static_cast<uint8_t>(kCellVRule | (w.cell(y, k) & kCellHalves));
          else
            w.cell(y, k) = kCellInk;
        }
      } else {
        for (int k = start; k < x; ++k)
          if ((w.cell(y, k) & kCellClass) != kCellVRule) w.cell(y, k) = kCellTexture;
      }
    }
  }
}

// Walks each column down to rows-3. Any vertical run of horizontal-rule cells longer than dpi/64
// (3 at 200 dpi) is overwritten with plain ink, which drops the rule bit. The last two rows are
// never examined.
void plain_trim_tall_rules() {
  LayoutWork& w = layout_work();
  const int limit = w.dpi / 64;
  for (int x = 0; x < w.cells; ++x) {
    int y = 0;
    while (y <= w.rows - 3) {
      if (!(w.cell(y, x) & kCellHRule)) {
        ++y;
        continue;
      }
      const int start = y;
      while (y <= w.rows - 3 && (w.cell(y, x) & kCellHRule)) ++y;
      if (y - start > limit)
        for (int k = start; k < y; ++k) w.cell(k, x) = kCellInk;
    }
  }
}

// Clears the whole gap map, then marks each row-wise run of empty or horizontal-rule cells longer
// than min_run. The mark also covers the cell before the run and the cell after it.
void plain_set_horizontal_gaps(int min_run) {
  LayoutWork& w = layout_work();
  std::memset(w.gap_map, 0, static_cast<size_t>(long{w.cells} * w.rows));
  for (int y = 0; y < w.rows; ++y) {
    int x = 0;
    while (x < w.cells) {
      const int v = w.cell(y, x);
      if (!(v == 0 || (v & kCellHRule))) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w.cells && (w.cell(y, x) == 0 || (w.cell(y, x) & kCellHRule))) ++x;
      // A run that does not start at cell 0 counts one extra cell, for the bounding cell on its
      // left. For example, a run over cells 3 to 13 is 11+1 = 12, which does not exceed 12, so
      // nothing is marked.
      const int length = x - start + (start != 0 ? 1 : 0);
      if (length > min_run)
        for (int k = std::max(0, start - 1); k <= std::min(x, w.cells - 1); ++k) w.gap(y, k) |= kGapRow;
    }
  }
  // Done after the row marks, so the top and bottom rows end up as pure frame codes whatever was
  // marked in them.
  for (int x = 0; x < w.cells; ++x) {
    w.gap(0, x) = kGapFrame;
    w.gap(w.rows - 1, x) = kGapFrame;
  }
  // Fixed bit sets are ORed into the first and last cell of every row, frame rows included, after
  // the frame rows are written.
  for (int y = 0; y < w.rows; ++y) {
    w.gap(y, 0) |= 0x18;
    w.gap(y, w.cells - 1) |= 0x11;
  }
}

// Every cell whose code compares numerically at or above kCellVRule ORs its half bits and kGapRule
// into its gap entry. Existing gap bits are kept.
void plain_set_rule_gaps() {
  LayoutWork& w = layout_work();
  for (int y = 0; y < w.rows; ++y)
    for (int x = 0; x < w.cells; ++x)
      if (w.cell(y, x) >= kCellVRule) w.gap(y, x) |= static_cast<uint8_t>((w.cell(y, x) & kCellHalves) | kGapRule);
}

// For each half-cell column, finds runs of zero vertical-map entries, widened both ways over
// entries of 128. A run of at least min_run bands marks every cell row between the first and last
// row-gap cells inside its span.
void plain_set_vertical_gaps(int min_run) {
  LayoutWork& w = layout_work();
  for (int i = 0; i < w.columns; ++i) {
    const int x = i / 2;
    // Stops once the half-cell column maps past the last cell.
    if (x >= w.cells) break;
    int r = 0;
    while (r < w.vrows) {
      // A run can only begin at a 0 entry. Entries of 128 before it are picked up by the backward
      // widening below.
      if (w.vmap(i, r) != 0) {
        ++r;
        continue;
      }
      int start = r;
      while (r < w.vrows && (w.vmap(i, r) == 0 || w.vmap(i, r) == 128)) ++r;
      while (start > 0 && (w.vmap(i, start - 1) == 0 || w.vmap(i, start - 1) == 128)) --start;
      const int length = r - start;
      // r is already past this run, so a run that is too short is skipped without rescanning it.
      if (length < min_run) continue;
      // Band to cell rows: ×4. A run that reaches the last or next-to-last band extends to the
      // map's last row. For example, with 24 bands, bands 3 to 8 (r = 9) give rows 12 to 36.
      const int first = 4 * start;
      const int last = r >= w.vrows - 1 ? w.rows - 1 : std::min(4 * r, w.rows - 1);
      // a and b shrink inward to the first and last rows already marked as row gaps in this cell.
      // If there are none, a passes b and nothing is marked.
      int a = first, b = last;
      while (a <= b && !(w.gap(a, x) & kGapRow)) ++a;
      while (b >= a && !(w.gap(b, x) & kGapRow)) --b;
      // The low two bits, a half flag chosen by the column's parity, and kGapLong for runs longer
      // than 39 bands.
      const uint8_t bits = static_cast<uint8_t>(3 | (i % 2 == 0 ? kGapLeftHalf : kGapRightHalf) |
                                                (length > 39 ? kGapLong : 0));
      for (int y = a; y <= b; ++y) w.gap(y, x) |= bits;
    }
  }
}

// Each run of row-gap cells is cut down to the span between its first and last cells that carry
// any of the low four bits. Cells outside that span become 0, so a run with none of those bits is
// cleared whole.
void plain_trim_horizontal_gaps() {
  LayoutWork& w = layout_work();
  for (int y = 0; y < w.rows; ++y) {
    int x = 0;
    while (x < w.cells) {
      if (!(w.gap(y, x) & kGapRow)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w.cells && (w.gap(y, x) & kGapRow)) ++x;
      int a = start, b = x - 1;
      while (a <= b && !(w.gap(y, a) & 0x0F)) ++a;
      while (b >= a && !(w.gap(y, b) & 0x0F)) --b;
      // When no cell has the low bits, a ends at x, so every k is below a and cleared.
      for (int k = start; k < x; ++k)
        if (k < a || k > b) w.gap(y, k) = 0;
    }
  }
}

// Two passes. First, isolated ink or sparse cells that sit in a gap, with empty neighbours and
// gaps on both sides, get kCellNoise. Second, vertical stacks of two or more noise cells that are
// enclosed by empty cells have their gap entries cleared.
void plain_flag_gap_noise() {
  LayoutWork& w = layout_work();
  // Outside the map a cell reads as empty.
  auto cell_at = [&](int y, int x) -> int { return x < 0 || x >= w.cells || y < 0 || y >= w.rows ? 0 : w.cell(y, x); };
  // Only the cell index is bounds-checked. Reads beyond the row's ends give kGapFrame, which is
  // nonzero, so the map's side edges count as gaps.
  auto gap_at = [&](int y, int x) -> int { return x < 0 || x >= w.cells ? int{kGapFrame} : w.gap(y, x); };
  auto is_rule = [&](int v) { return (v & kCellClass) == kCellVRule; };
  auto empty_or_rule = [&](int v) { return v == 0 || is_rule(v); };
  for (int y = 1; y < w.rows - 1; ++y) {
    for (int x = 0; x < w.cells; ++x) {
      const int c = w.cell(y, x) & kCellClass;
      if (c != kCellInk && c != kCellSparse) continue;
      const int g = w.gap(y, x);
      // Needs one of the low five gap bits and no rule bit.
      if (!(g & 0x1F) || (g & kGapRule)) continue;
      // Gaps must be nonzero for two cells on each side.
      if (!gap_at(y, x - 1) || !gap_at(y, x - 2) || !gap_at(y, x + 1) || !gap_at(y, x + 2)) continue;
      // The direct neighbours must be empty; the ones two away may be empty or rules.
      if (cell_at(y, x - 1) != 0 || cell_at(y, x + 1) != 0) continue;
      if (!empty_or_rule(cell_at(y, x - 2)) || !empty_or_rule(cell_at(y, x + 2))) continue;
      w.cell(y, x) |= kCellNoise;
    }
  }
  // A side is clean if it is empty or noise, or holds a rule. Out-of-map sides read as 0 and pass.
  auto clean_side = [&](int y, int x) {
    const int v = cell_at(y, x);
    return v == 0 || (v & kCellNoise) || is_rule(cell_at(y, x + (x < 0 ? 1 : 0)));
  };
  for (int x = 0; x < w.cells; ++x) {
    // Starts at row 1, so start-1 below is always a real row.
    int y = 1;
    while (y < w.rows) {
      if (!(w.cell(y, x) & kCellNoise)) {
        ++y;
        continue;
      }
      const int start = y;
      while (y < w.rows && (w.cell(y, x) & kCellNoise)) ++y;
      // Stacks shorter than two, and stacks running to the last row, are left alone; y is already
      // past them.
      if (y - start < 2 || y >= w.rows) continue;
      const auto empty_or_noise = [&](int v) { return v == 0 || (v & kCellNoise); };
      // The cell above the stack must be empty, and its diagonal neighbours empty or noise.
      if (cell_at(start - 1, x) != 0 || !empty_or_noise(cell_at(start - 1, x - 1)) ||
          !empty_or_noise(cell_at(start - 1, x + 1)))
        continue;
      if (w.cell(y, x) != 0 || !clean_side(y, x - 1) || !clean_side(y, x + 1)) continue;
      // The loop bound includes row y, the empty cell under the stack. For example, noise in rows
      // 5 to 7 clears gaps in rows 5 to 8.
      for (int k = start; k <= y; ++k) w.gap(k, x) = 0;
    }
  }
}

// Interior rows and cells only. Runs of cells with any of the low four gap bits are measured; a
// rule cell sets the count to 2n, so the run after it is never short. A run holding a kGapLong
// cell is cleared of the 0x8F bits only if three times its length is below n; other runs lose the
// low four bits when shorter than n.
void plain_clear_short_row_runs(int n) {
  LayoutWork& w = layout_work();
  for (int y = 1; y < w.rows - 1; ++y) {
    int x = 1;
    while (x < w.cells - 1) {
      if (!(w.gap(y, x) & 0x0F)) {
        ++x;
        continue;
      }
      const int start = x;
      int length = 0;
      bool long_gap = false;
      while (x < w.cells - 1 && (w.gap(y, x) & 0x0F)) {
        if (w.gap(y, x) & kGapLong) long_gap = true;
        // For example, with n = 9, a run of 4 plain cells is cleared (4 < 9). With a kGapLong cell
        // it is kept, since 12 is not below 9.
        length = (w.gap(y, x) & kGapRule) ? 2 * n : length + 1;
        ++x;
      }
      if (long_gap && 3 * length < n) {
        for (int k = start; k < x; ++k) w.gap(y, k) = static_cast<uint8_t>(w.gap(y, k) & ~0x8F);
      } else if (!long_gap && length < n) {
        for (int k = start; k < x; ++k) w.gap(y, k) = static_cast<uint8_t>(w.gap(y, k) & ~0x0F);
      }
    }
  }
}

// Scans up to n rows above (dir < 0) or below the region, across its columns. The first row
// holding another merged label decides the result: one label there is the neighbour, two mean
// none. The rows passed before it become the region's gap, and horizontal-rule cells seen on the
// way set the rule flag.
int plain_neighbour_vertical(PageRegion& r, int self, int n, int dir) {
  LayoutWork& w = W();
  const int start = dir < 0 ? r.top - 1 : r.bottom + 1;
  // Clamped to the map.
  const int stop = dir < 0 ? std::max(r.top - n, 0) : std::min(r.bottom + n, w.rows - 1);
  int passed = 0;
  int found = 0;
  for (int y = start; dir < 0 ? y >= stop : y <= stop; y += dir) {
    int one = 0;
    bool two = false;
    for (int x = r.left; x <= r.right; ++x) {
      // Set for every row actually scanned, including the row where the search stops.
      if (w.cell(y, x) & kCellHRule) r.flags |= dir < 0 ? kRuleAbove : kRuleBelow;
      const int m = w.merged_at(y, x);
      if (!m || m == self) continue;
      if (!one)
        one = m;
      else if (one != m)
        two = true;
    }
    if (one) {
      // Two different labels on the first occupied row give no neighbour, but the scan still stops
      // there.
      found = two ? 0 : one;
      break;
    }
    ++passed;
  }
  uint8_t& gap = dir < 0 ? r.above_gap : r.below_gap;
  // For example, a region with top 10 and a neighbour first seen on row 6 passes rows 9, 8 and 7,
  // so the gap is 3.
  gap = clamp8(passed);
  if (!found) return 0;
  const PageRegion& nb = w.region(found);
  // Only a neighbour that reaches into the region's rows is tested for horizontal overlap. One
  // that ends outside them is accepted as found.
  const bool overlaps = dir < 0 ? nb.bottom >= r.top : nb.top <= r.bottom;
  if (overlaps) {
    const int ov = overlap(r.left, r.right, nb.left, nb.right);
    // Rejected only if the overlap is under a third of both widths. For example, widths 30 and 12
    // with overlap 3: 3 < 10 and 3 < 4, so it returns 0.
    if (ov < (r.right - r.left) / 3 && ov < (nb.right - nb.left) / 3) return 0;
  }
  return found;
}

// Scans up to n cells left or right, across the region's rows. It returns the only label in the
// first column that holds one, and gives up when a column holds two. With no neighbour it stores a
// gap from how far the scan got, plus a rule flag if the adjacent column has a vertical rule.
int plain_neighbour_side(PageRegion& r, int self, int n, int dir) {
  LayoutWork& w = W();
  const int start = dir < 0 ? r.left - 1 : r.right + 1;
  const int stop = dir < 0 ? std::max(r.left - n, 0) : std::min(r.right + n, w.cells - 1);
  int x = start;
  for (; dir < 0 ? x >= stop : x <= stop; x += dir) {
    int one = 0;
    bool two = false;
    for (int y = r.top; y <= r.bottom; ++y) {
      const int m = w.merged_at(y, x);
      if (!m || m == self) continue;
      if (!one)
        one = m;
      else if (one != m)
        two = true;
    }
    // One label wins here; two stop the search without a neighbour.
    if (one && !two) return one;
    if (two) break;
  }
  const int edge = dir < 0 ? r.left : r.right;
  // x is where the loop stopped: one past the limit, or the column with two labels. For example,
  // left 20, direction left, n 16: stop 4, x ends at 3, so the gap is 2·17-2 = 32.
  const int g = std::min(2 * std::abs(edge - x) - 2, 255);
  const uint8_t gv = clamp8(g);
  const int beside = dir < 0 ? r.left - 1 : r.right + 1;
  bool rule = false;
  if (beside >= 0 && beside < w.cells)
    for (int y = r.top; y <= r.bottom; ++y)
      if ((w.cell(y, beside) & kCellClass) == kCellVRule) rule = true;
  // Both gap and median are written only when no neighbour was found. Found sides stay 0 for the
  // second pass in the caller.
  if (dir < 0) {
    r.left_gap = r.left_gap_median = gv;
    if (rule) r.flags |= kRuleLeft;
  } else {
    r.right_gap = r.right_gap_median = gv;
    if (rule) r.flags |= kRuleRight;
  }
  return 0;
}

// The near search is limited to 24 rows and 16 cells; the far search covers the whole map. The
// first loop resets the gaps and finds the four links of every labelled region. The second fills
// in measured gap widths for linked sides, copying them to the neighbour when it links back.
void plain_find_region_neighbours(bool far) {
  LayoutWork& w = W();
  const int rows = far ? w.rows : 24;
  const int cells = far ? w.cells : 16;
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    // Cells carrying this merged label are skipped in the scans, so parts of a merged region do
    // not find each other.
    const int self = w.merged_label[i];
    r.left_gap = r.right_gap = r.above_gap = r.below_gap = 0;
    r.left_gap_median = r.right_gap_median = 0;
    r.above_link = clamp8(plain_neighbour_vertical(r, self, rows, -1));
    r.below_link = clamp8(plain_neighbour_vertical(r, self, rows, 1));
    r.left_link = clamp8(plain_neighbour_side(r, self, cells, -1));
    r.right_link = clamp8(plain_neighbour_side(r, self, cells, 1));
  }
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    // A zero median means the side was not measured yet, either because a link was found or
    // because the neighbour has not copied its value here. Each linked pair is therefore measured
    // once.
    if (r.left_link && r.left_gap_median == 0) {
      PageRegion& l = w.region(r.left_link);
      r.left_gap_median = clamp8(gap_width_median(r, l));
      r.left_gap = clamp8(side_gap_width(r, l));
      if (l.right_link == w.merged_label[i]) {
        l.right_gap = r.left_gap;
        l.right_gap_median = r.left_gap_median;
      }
    }
    if (r.right_link && r.right_gap_median == 0) {
      PageRegion& n = w.region(r.right_link);
      // Argument order matches the left case: the region lying on the right comes first.
      r.right_gap_median = clamp8(gap_width_median(n, r));
      r.right_gap = clamp8(side_gap_width(n, r));
      if (n.left_link == w.merged_label[i]) {
        n.left_gap = r.right_gap;
        n.left_gap_median = r.right_gap_median;
      }
    }
  }
}

// For each row, gaps of one or two unlabelled cells between labels are closed. A split cell is
// chosen where the vertical map is lowest. Cells left of it take the label on the left, cells
// right of it the label on the right (or 0 at the row's end). The split cell gets a gap code, and
// a cell with half bits stops the fill and passes its halves to the gap map.
void plain_close_region_borders() {
  LayoutWork& w = W();
  for (int y = 0; y < w.rows; ++y) {
    // Clamped, because row counts that are not multiples of four would index past the last band.
    const int vr = std::min(y / 4, w.vrows - 1);
    int x = 0;
    while (x < w.cells) {
      if (w.label(y, x)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w.cells - 1 && !w.label(y, x)) ++x;
      // x: the closing cell (labelled, or the row's last cell).
      const int end = x - 1;
      const int length = end - start + 1;
      const bool closed_by_label = w.label(y, x) != 0;
      // Steps past the row end so the outer loop ends.
      if (x == w.cells - 1 && !closed_by_label) ++x;
      // Runs longer than two are left open, and so are empty ones. The extra step guarantees
      // progress when x did not move.
      if (length < 1 || length > 2) {
        if (x == start) ++x;
        continue;
      }
      // Finds the lowest vertical-map value over the run's 2·length half-cell columns. first is
      // where it first occurs; later counts equal values after it.
      int m = 255, first = 0, later = 0;
      for (int k = 0; k < 2 * length; ++k) {
        const int c = 2 * start + k;
        if (c >= w.columns || vr < 0) break;
        const int v = w.vmap(c, vr);
        if (v < m) {
          m = v;
          first = k;
          later = 0;
        } else if (v == m) {
          ++later;
        }
      }
      // For example, a length-2 run with values 9,3,3,7: m = 3, first = 1, later = 1, so b = 1.
      // The split is start+0 on its right half.
      const int b = first + later / 2;
      const int split = start + b / 2;
      const bool left_half = (b % 2) == 0;
      auto halves = [&](int c) { return c >= 0 && c < w.cells ? (w.cell(y, c) & kCellHalves) : 0; };
      // Needs a labelled cell on the left to copy from.
      if (start > 0) {
        for (int c = start; c <= split; ++c) {
          if (halves(c)) {
            w.gap(y, c) |= static_cast<uint8_t>(halves(c));
            break;
          }
          if (c == split) {
            // The split cell gets a fixed gap code that depends on which half the minimum fell in,
            // unless the cell next to it has halves and b < 2.
            if (b >= 2 || !halves(c + 1)) w.gap(y, c) = left_half ? 8 : 4;
          } else {
            // Copies from the left, so the label spreads rightward up to the split.
            w.label(y, c) = w.label(y, c - 1);
            w.gap(y, c) = 0;
          }
        }
      }
      // Works back from the run's end to the split; the split cell may be rewritten here after the
      // left fill.
      for (int c = end; c >= split; --c) {
        if (halves(c)) {
          w.gap(y, c) |= static_cast<uint8_t>(halves(c));
          break;
        }
        if (c == split) {
          if (b >= 2 || (x >= 2 && !halves(c - 1))) {
            w.gap(y, c) = left_half ? 2 : 1;
            w.label(y, c) = 0;
          }
        } else {
          // Takes the label to the right, which spreads leftward, or 0 when the run ended at the
          // row edge rather than at a label.
          w.label(y, c) = closed_by_label ? w.label(y, c + 1) : 0;
          w.gap(y, c) = 0;
        }
      }
    }
  }
}

// Indices outside the table read as 0, which means no shift.
int plain_shear_entry(int index) {
  const LayoutWork& w = layout_work();
  if (index < 0 || index >= w.shear_count) return 0;
  return w.shear[index];
}

// Eight rows share one entry, around shear_centre offset back by rows/16. (y+7)/8 rounds up, so
// row 0 has its own entry and rows 1 to 8 the next. For example, with 96 rows and centre 50: y 0
// uses 44, and y 1 to 8 use 45.
int plain_row_entry(int y) { return plain_shear_entry(layout_work().shear_centre - layout_work().rows / 16 + (y + 7) / 8); }

// Moves one cell-map row right by e half cells (left when negative).
void plain_shift_cell_row(uint8_t* row, uint8_t* tmp, int cells, int e) {
  // Division truncates toward zero and % keeps e's sign, so e = -3 gives whole -1 and half -1.
  const int whole = e / 2;
  const int half = e % 2;
  for (int x = 0; x < cells; ++x) {
    const int src = x - whole;
    auto get = [&](int i) -> int { return i >= 0 && i < cells ? row[i] : 0; };
    // Cells shifted in from outside the row become 0.
    if (src < 0 || src >= cells) {
      tmp[x] = 0;
      continue;
    }
    if (half == 0) {
      tmp[x] = row[src];
      continue;
    }
    int halves;
    // For an odd shift, each output cell's halves come from the facing halves of the two source
    // cells straddling it. The code is then rebuilt: a vertical rule with those halves, a former
    // rule with no halves kept as just its horizontal-rule bit, and anything else kept as only its
    // class, horizontal-rule and noise bits.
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
  // Written back only after the whole row is built, so no read sees an already-shifted value.
  std::memcpy(row, tmp, static_cast<size_t>(cells));
}


// Uses a 1024-byte stack row, so a wider map is left unsheared. Rows whose entry is 0 are not
// touched.
void plain_shear_cell_map_rows() {
  LayoutWork& w = layout_work();
  uint8_t tmp[1024];
  if (w.cells > 1024) return;
  for (int y = 0; y < w.rows; ++y) {
    const int e = plain_row_entry(y);
    if (e) plain_shift_cell_row(w.cell_map + long{y} * w.cells, tmp, w.cells, e);
  }
}

// Shifts each column of a row-major map vertically by its shear entry (negated when back), filling
// vacated entries with fill. With step 1 each column has its own entry centred at columns/2; with
// step 2 pairs of columns share one, centred at columns/4.
void plain_shear_map_columns(uint8_t* map, bool back, int rows, int columns, uint8_t fill, int step) {
  LayoutWork& w = layout_work();
  if (rows <= 0) return;
  std::vector<uint8_t> tmp(static_cast<size_t>(rows));
  for (int x = 0; x < columns; ++x) {
    int e = step == 1 ? plain_shear_entry(w.shear_centre - columns / 2 + x)
                      : plain_shear_entry(w.shear_centre - columns / 4 + x / 2);
    if (back) e = -e;
    if (!e) continue;
    for (int y = 0; y < rows; ++y) {
      // A positive e pulls from further down. For example, with e = 2, row 0 takes row 2 and the
      // last two rows get fill.
      const int src = y + e;
      tmp[size_t(y)] = src >= 0 && src < rows ? map[long{src} * columns + x] : fill;
    }
    for (int y = 0; y < rows; ++y) map[long{y} * columns + x] = tmp[size_t(y)];
  }
}

// Reverses the row shear on the gap and label maps with negated entries, one row at a time. Cells
// shifted in get kGapFrame and label 0. On an odd shift the gap's low two bits are rebuilt from
// the half-cell neighbour and the rest come from the source cell.
void plain_unshear_label_maps() {
  LayoutWork& w = layout_work();
  uint8_t gap_row[1024], label_row[1024];
  if (w.cells > 1024) return;
  for (int y = 0; y < w.rows; ++y) {
    const int e = -plain_row_entry(y);
    if (!e) continue;
    uint8_t* g = w.gap_map + long{y} * w.cells;
    uint8_t* l = w.label_map + long{y} * w.cells;
    const int whole = e / 2;
    const int half = e % 2;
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
        const int halves = half > 0 ? (((og & 1) ? 2 : 0) | ((gv & 2) ? 1 : 0))
                                    : (((gv & 1) ? 2 : 0) | ((og & 2) ? 1 : 0));
        gv = (gv & ~3) | halves;
        if (halves) {
          // A cell left with halves drops its label if the cell just written to its left has the
          // same one.
          if (x > 0 && label_row[x - 1] == lv) lv = 0;
        } else if (lv == 0) {
          // A cell with no halves and no label inherits the neighbour's label.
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

// Maps every nonzero label through merged_label; zero stays zero.
void plain_relabel_map() {
  LayoutWork& w = layout_work();
  const long n = long{w.cells} * w.rows;
  for (long i = 0; i < n; ++i)
    if (w.label_map[i]) w.label_map[i] = w.merged_label[w.label_map[i]];
}

// ---- maps to run them on ----------------------------------------------------------------

enum class Kind { Noise, Text, Rules };

// One drawing setup: its name for the test output, how to draw, the map size in rows and cells,
// and a seed, so every run draws the same maps.
struct Shape {
  const char* name;
  Kind kind;
  int rows, cells;
  unsigned seed;
};

// Shapes of maps: random runs of every code, pages of text lines with
// margins and word gaps, and ruled pages (tall and many-row rules take the
// other paths); widths that are and are not multiples of eight cells.
const Shape kShapes[] = {
    {"noise 40x24", Kind::Noise, 40, 24, 1},     {"noise 64x37", Kind::Noise, 64, 37, 2},
    {"noise 96x61", Kind::Noise, 96, 61, 3},     {"noise 33x9", Kind::Noise, 33, 9, 4},
    {"text 220x106", Kind::Text, 220, 106, 5},   {"text 160x53", Kind::Text, 160, 53, 6},
    {"text 300x130", Kind::Text, 300, 130, 7},   {"rules 120x64", Kind::Rules, 120, 64, 8},
    {"rules 600x40", Kind::Rules, 600, 40, 9},   {"rules 90x87", Kind::Rules, 90, 87, 10},
};

// gtest prints the parameter by this name instead of its raw bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

template <size_t N>
uint8_t pick(std::mt19937& rng, const uint8_t (&palette)[N]) {
  // Picks by modulo, so repeated entries weight a code. For example, 4 of the 20 cell codes are 0,
  // so about a fifth of the runs are empty.
  return palette[rng() % N];
}

// The passes take their scratch tables from the engine heap.
class MapPasses : public EngineHeapTest, public ::testing::WithParamInterface<Shape> {
 protected:
  // Saves the shared work record for TearDown, then points every map in it at this fixture's
  // vectors. The passes then write straight into them, and take/put can snapshot and restore them.
  void SetUp() override {
    EngineHeapTest::SetUp();
    saved_ = layout_work();
    const Shape& s = GetParam();
    rows_ = s.rows;
    cells_ = s.cells;
    columns_ = 2 * cells_;
    // A quarter of the rows, but at least one, e.g. 33 rows give 8 bands.
    vrows_ = std::max(1, rows_ / 4);
    const size_t n = size_t(rows_) * cells_;
    cell_.assign(n, 0);
    trans_.assign(n, 0);
    gap_.assign(n, 0);
    label_.assign(n, 0);
    vmap_.assign(size_t(columns_) * vrows_, 0);
    regions_.assign(kRegionSlots, PageRegion{});
    merged_.assign(kRegionSlots, PageRegion{});
    merged_label_.assign(kRegionSlots, 0);
    // Long enough for an entry per row or per column, whichever is more.
    shear_.assign(size_t(std::max(rows_, columns_)), 0);
    LayoutWork& w = layout_work();
    w.shear = shear_.data();
    w.cell_map = cell_.data();
    w.transition_map = trans_.data();
    w.gap_map = gap_.data();
    w.label_map = label_.data();
    w.vertical_map = vmap_.data();
    w.regions = regions_.data();
    w.merged = merged_.data();
    w.merged_label = merged_label_.data();
    w.rows = rows_;
    w.cells = cells_;
    w.columns = columns_;
    w.vrows = vrows_;
    // Fixes the plain rule limits: 9 cells for wide runs and 3 rows for tall runs.
    w.dpi = 200;
    w.full_resolution = true;
    w.single_flow = false;
    w.column_count = 0;
    w.region_count = 0;
    w.horizontal_rule_count = 0;
    w.vertical_rule_count = 0;
    // Seeded just before drawing, so each shape's maps depend only on its seed.
    rng_.seed(s.seed);
    draw(s.kind);
  }
  void TearDown() override {
    // The work record is restored before the base fixture tears down the heap.
    layout_work() = saved_;
    EngineHeapTest::TearDown();
  }

  void draw(Kind kind) {
    static const uint8_t kCellCodes[] = {0,    0,    0,    0,    0x10, 0x20, 0x30, 0x41, 0x42, 0x43,
                                         0x04, 0x14, 0x24, 0x44, 0x90, 0xA0, 0x01, 0x02, 0x03, 0xC3};
    static const uint8_t kGapCodes[] = {0,    0,    0,    0x10, 0x10, 0x07, 0x0B, 0x87, 0x8B, 0x17,
                                        0x23, 0x22, 0x21, 0x30, 0x50, 0x1F, 0x97, 0x04, 0x08, 0x13};
    static const uint8_t kTextCodes[] = {0x10, 0x20, 0x20, 0x20, 0x30, 0x30, 0x14};
    static const uint8_t kWhite[] = {0, 0, 0, 0, 128, 1, 2, 3, 5, 40, 127};
    // Fills a row with runs of 1 to longest copies of one drawn code; the last run is cut at the
    // row's end.
    auto runs = [&](uint8_t* row, int n, auto code, int longest) {
      for (int x = 0; x < n;) {
        const int len = 1 + static_cast<int>(rng_() % static_cast<unsigned>(longest));
        const uint8_t v = code();
        for (int k = 0; k < len && x < n; ++k) row[x++] = v;
      }
    };
    // Noise fills every cell row and gap row with random runs, and every vertical-map column with
    // runs of white values.
    if (kind == Kind::Noise) {
      for (int y = 0; y < rows_; ++y) {
        runs(&cell_[size_t(y) * cells_], cells_, [&] { return pick(rng_, kCellCodes); }, 12);
        runs(&gap_[size_t(y) * cells_], cells_, [&] { return pick(rng_, kGapCodes); }, 12);
      }
      for (int c = 0; c < columns_; ++c)
        runs(&vmap_[size_t(c) * vrows_], vrows_, [&] { return pick(rng_, kWhite); }, 9);
    } else {
      // Lines of words between margins, paragraphs apart; a few specks.
      const int left = 2 + static_cast<int>(rng_() % 9), right = cells_ - 2 - static_cast<int>(rng_() % 9);
      int y = 3;
      // A line is at most five rows tall, so starting above rows-6 keeps every line inside the
      // map.
      while (y < rows_ - 6) {
        const int lines = 1 + static_cast<int>(rng_() % 6);
        for (int l = 0; l < lines && y < rows_ - 6; ++l) {
          const int height = 3 + static_cast<int>(rng_() % 3);
          int x = left;
          const int end = right - static_cast<int>(rng_() % 12);
          while (x < end) {
            const int word = 2 + static_cast<int>(rng_() % 7);
            for (int k = x; k < std::min(x + word, end); ++k)
              for (int r = y; r < y + height; ++r) cell_[size_t(r) * cells_ + k] = pick(rng_, kTextCodes);
            x += word + 1 + static_cast<int>(rng_() % 2);
          }
          y += height + 1 + static_cast<int>(rng_() % 2);
        }
        y += 2 + static_cast<int>(rng_() % 4);
      }
      // About one cell in 150 is overwritten with one of two ink codes.
      for (int k = 0; k < rows_ * cells_ / 150; ++k)
        cell_[rng_() % cell_.size()] = static_cast<uint8_t>(0x10 | (rng_() % 2 ? 0x20 : 0));
      if (kind == Kind::Rules) {
        // A tall stack of rule rows, rule rows all down a band, and two
        // vertical rules.
        const int x0 = static_cast<int>(rng_() % static_cast<unsigned>(cells_ / 2));
        // Nine rows, or fewer on short maps, of horizontal-rule bits over a third of the width.
        // That is taller than the 3-row limit, so the tall-rule trim rewrites it.
        for (int r = 5; r < std::min(rows_ - 3, 14); ++r)
          for (int x = x0; x < std::min(cells_, x0 + cells_ / 3); ++x) cell_[size_t(r) * cells_ + x] |= kCellHRule;
        // From row 20 down, every one or two rows, cells 1 to cells/4-1 become rule-and-ink cells.
        for (int r = 20; r < rows_; r += 1 + static_cast<int>(rng_() % 2))
          for (int x = 1; x < cells_ / 4; ++x) cell_[size_t(r) * cells_ + x] = kCellHRule | kCellInk;
        // Two full-height vertical rules; every seventh row gets a different half code.
        for (const int x : {cells_ / 3, cells_ - 4})
          for (int r = 2; r < rows_ - 2; ++r) cell_[size_t(r) * cells_ + x] = kCellVRule | (r % 7 ? 3 : 1);
      }
      for (int c = 0; c < columns_; ++c)
        for (int r = 0; r < vrows_; ++r) {
          const int x = c / 2;
          bool ink = false;
          for (int y2 = 4 * r; y2 < std::min(rows_, 4 * r + 4); ++y2) ink |= cell_[size_t(y2) * cells_ + x] != 0;
          // Inked bands get 4 to 103. Blank bands get 0 or 128, since masking keeps only the 128
          // entry of the white table.
          vmap_[size_t(c) * vrows_ + r] = ink ? static_cast<uint8_t>(4 + rng_() % 100) : pick(rng_, kWhite) & 0x80;
        }
    }
    // Transition counts are random for every kind of map, so only clipping gives them meaning.
    for (auto& t : trans_) t = static_cast<uint8_t>(rng_() % 7);
  }

  // A snapshot of everything a pass may write, so the fast and plain runs can start from the same
  // state.
  struct Maps {
    std::vector<uint8_t> cell, trans, gap, label, vmap, merged_label;
    std::vector<PageRegion> regions, merged;
    bool operator==(const Maps&) const = default;
  };
  Maps take() const {
    return {cell_, trans_, gap_, label_, vmap_, merged_label_, regions_, merged_};
  }
  void put(const Maps& m) {
    cell_ = m.cell;
    trans_ = m.trans;
    gap_ = m.gap;
    label_ = m.label;
    vmap_ = m.vmap;
    merged_label_ = m.merged_label;
    regions_ = m.regions;
    merged_ = m.merged;
  }
  // Runs the faster pass and then the plain rule from the same maps; both
  // must leave the same maps (the faster one's are kept).
  template <class Fast, class Plain>
  void same(const std::string& what, Fast fast, Plain plain) {
    const Maps before = take();
    // The fast pass runs first on the drawn state; its maps are saved and then replaced by the
    // snapshot before the plain rule runs.
    const auto fast_result = fast();
    const Maps after_fast = take();
    put(before);
    const auto plain_result = plain();
    const Maps after_plain = take();
    EXPECT_EQ(fast_result, plain_result) << what;
    EXPECT_TRUE(after_fast.cell == after_plain.cell) << what << ": cell map";
    EXPECT_TRUE(after_fast.trans == after_plain.trans) << what << ": transitions";
    EXPECT_TRUE(after_fast.gap == after_plain.gap) << what << ": gap map";
    EXPECT_TRUE(after_fast.label == after_plain.label) << what << ": label map";
    EXPECT_TRUE(after_fast.vmap == after_plain.vmap) << what << ": vertical map";
    EXPECT_TRUE(after_fast.merged_label == after_plain.merged_label) << what << ": merged labels";
    // Region records are compared byte for byte over all slots.
    EXPECT_EQ(0, std::memcmp(after_fast.regions.data(), after_plain.regions.data(),
                             sizeof(PageRegion) * kRegionSlots))
        << what << ": region records";
    // The fast pass's output is kept, so the next comparison in a test starts from it.
    put(after_fast);
  }

  int rows_ = 0, cells_ = 0, columns_ = 0, vrows_ = 0;
  std::vector<uint8_t> cell_, trans_, gap_, label_, vmap_, merged_label_;
  std::vector<PageRegion> regions_, merged_;
  std::vector<int16_t> shear_;
  std::mt19937 rng_;
  LayoutWork saved_;
};

// Wraps a void pass so it returns 0, which gives `same` a result to compare.
auto none(void (*f)()) {
  return [f] {
    f();
    return 0;
  };
}

// Runs in pipeline order. Each pass starts from the gap and cell maps the previous fast pass left,
// so later passes see maps built the way the layout builds them.
TEST_P(MapPasses, GapPassesGiveWhatTheCellByCellRulesGive) {
  same("trim_wide_rules", none(trim_wide_rules), none(plain_trim_wide_rules));
  same("trim_tall_rules", none(trim_tall_rules), none(plain_trim_tall_rules));
  same("set_horizontal_gaps", [] { set_horizontal_gaps(12); return 0; },
       [] { plain_set_horizontal_gaps(12); return 0; });
  same("set_rule_gaps", none(set_rule_gaps), none(plain_set_rule_gaps));
  // Kept below the band count so a run can qualify. For example, 9 rows give 2 bands, so min_run
  // is 1.
  const int min_run = std::min(vrows_ - 1, 6);
  same("set_vertical_gaps", [=] { set_vertical_gaps(min_run); return 0; },
       [=] { plain_set_vertical_gaps(min_run); return 0; });
  same("trim_horizontal_gaps", none(trim_horizontal_gaps), none(plain_trim_horizontal_gaps));
  same("flag_gap_noise", none(flag_gap_noise), none(plain_flag_gap_noise));
  for (const int n : {2, 5, 7, 9})
    same("clear_short_row_runs " + std::to_string(n), [=] { clear_short_row_runs(n); return 0; },
         [=] { plain_clear_short_row_runs(n); return 0; });
  // Trimmed again after the short runs are cleared, on the maps those passes left.
  same("trim_horizontal_gaps again", none(trim_horizontal_gaps), none(plain_trim_horizontal_gaps));
}

TEST_P(MapPasses, PassesOnRandomGapMapsGiveWhatTheCellByCellRulesGive) {
  // The gap passes straight on the drawn gap map, not one the passes made.
  static const uint8_t kGapCodes[] = {0,    0,    0x10, 0x10, 0x10, 0x07, 0x0B, 0x87, 0x8B, 0x17,
                                      0x23, 0x22, 0x21, 0x30, 0x50, 0x1F, 0x97, 0x04, 0x08, 0x13};
  // Replaces the gap map with random runs from a table with fewer zeros than the drawing uses.
  for (int y = 0; y < rows_; ++y)
    for (int x = 0; x < cells_;) {
      const int len = 1 + static_cast<int>(rng_() % 14);
      const uint8_t v = pick(rng_, kGapCodes);
      for (int k = 0; k < len && x < cells_; ++k) gap_[size_t(y) * cells_ + x++] = v;
    }
  same("trim_horizontal_gaps", none(trim_horizontal_gaps), none(plain_trim_horizontal_gaps));
  same("flag_gap_noise", none(flag_gap_noise), none(plain_flag_gap_noise));
  same("set_rule_gaps", none(set_rule_gaps), none(plain_set_rule_gaps));
  for (const int n : {2, 4, 9})
    same("clear_short_row_runs " + std::to_string(n), [=] { clear_short_row_runs(n); return 0; },
         [=] { plain_clear_short_row_runs(n); return 0; });
}

TEST_P(MapPasses, ClippingToARectangleGivesWhatTheCellByCellRuleGives) {
  struct Rect {
    int top, bottom, left, right;  // map rows, 8-pixel columns
  };
  // The full map, an inset, a thin band, bounds beyond every edge, inverted bounds, an empty
  // rectangle, and the lower right part.
  const Rect rects[] = {{0, rows_, 0, columns_},
                        {3, rows_ - 5, 4, columns_ - 6},
                        {rows_ / 2, rows_ / 2 + 3, 1, 7},
                        {-8, rows_ + 9, -3, columns_ + 5},
                        {10, 4, 9, 2},
                        {0, 0, 0, 0},
                        {rows_ / 3, rows_, columns_ / 2 + 1, columns_}};
  for (const Rect& r : rects) {
    const Maps drawn = take();
    same("clip " + std::to_string(r.top) + " " + std::to_string(r.bottom) + " " + std::to_string(r.left) + " " +
             std::to_string(r.right),
         [&] { return clip_maps_to_rect_cells(r.top, r.bottom, r.left, r.right); },
         [&] { return plain_clip_maps_to_rect_cells(r.top, r.bottom, r.left, r.right); });
    // Each rectangle starts again from the drawn maps, since `same` keeps the clipped ones.
    put(drawn);
  }
}

TEST_P(MapPasses, RegionPassesGiveWhatTheCellByCellRulesGive) {
  LayoutWork& w = layout_work();
  // The real passes build the gap map and the region labels, so the region passes run on realistic
  // regions.
  set_horizontal_gaps(12);
  set_rule_gaps();
  set_vertical_gaps(std::min(vrows_ - 1, 6));
  trim_horizontal_gaps();
  const int labels = label_regions_smoothing();
  // The region loops below need at least one label.
  ASSERT_GT(labels, 0);
  w.region_count = labels;
  init_merged_regions();
  same("find_region_neighbours near", [] { find_region_neighbours(false); return 0; },
       [] { plain_find_region_neighbours(false); return 0; });
  same("find_region_neighbours far", [] { find_region_neighbours(true); return 0; },
       [] { plain_find_region_neighbours(true); return 0; });
  // Merge some regions into earlier ones, as the passes do, then relabel.
  for (int i = 2; i <= labels; ++i)
    if (rng_() % 3 == 0) region_merge(w.merged_label[1 + rng_() % static_cast<unsigned>(i - 1)], w.merged_label[i]);
  same("relabel_map", none(relabel_map), none(plain_relabel_map));
  // Labels strewn one cell at a time, in every lane of a word.
  for (auto& l : label_) l = rng_() % 5 == 0 ? static_cast<uint8_t>(1 + rng_() % static_cast<unsigned>(labels)) : 0;
  same("relabel_map strewn", none(relabel_map), none(plain_relabel_map));
  same("find_region_neighbours merged", [] { find_region_neighbours(false); return 0; },
       [] { plain_find_region_neighbours(false); return 0; });
  // With the identity mapping, relabelling must leave every label as it is.
  for (int i = 0; i < kRegionSlots; ++i) merged_label_[size_t(i)] = static_cast<uint8_t>(i);
  same("relabel_map unchanged", none(relabel_map), none(plain_relabel_map));
  same("close_region_borders", none(close_region_borders), none(plain_close_region_borders));
}

TEST_P(MapPasses, ShearsGiveWhatTheCellByCellRulesGive) {
  // Random labels 0 to 8 and sparse random gap codes, so the label and gap unshear has something
  // to move.
  for (auto& l : label_) l = static_cast<uint8_t>(rng_() % 4 ? rng_() % 9 : 0);
  for (auto& g : gap_) g = static_cast<uint8_t>(rng_() % 3 ? 0 : rng_() % 0x20);
  // Turns either way, small and large, at both ends of the tables.
  for (const int skew : {-400, -143, -61, 38, 97, 260}) {
    // Builds the shared shear table for this skew; every shear below reads it.
    build_shear_table(skew);
    same("shear_cell_map_rows " + std::to_string(skew), none(shear_cell_map_rows),
         none(plain_shear_cell_map_rows));
    LayoutWork& w = layout_work();
    for (const bool back : {false, true}) {
      const std::string turn = std::to_string(skew) + (back ? " back" : "");
      same("shear cell map columns " + turn, [&] { shear_map_columns(w.cell_map, back, rows_, cells_, 0, 1); return 0; },
           [&] { plain_shear_map_columns(w.cell_map, back, rows_, cells_, 0, 1); return 0; });
      // The vertical map is stored column by column, so its columns are passed as rows and its
      // bands as columns.
      same("shear vertical map " + turn,
           [&] { shear_map_columns(w.vertical_map, back, columns_, vrows_, 0, 2); return 0; },
           [&] { plain_shear_map_columns(w.vertical_map, back, columns_, vrows_, 0, 2); return 0; });
      same("shear gap map " + turn,
           [&] { shear_map_columns(w.gap_map, back, rows_, cells_, kGapFrame, 1); return 0; },
           [&] { plain_shear_map_columns(w.gap_map, back, rows_, cells_, kGapFrame, 1); return 0; });
    }
    // Undoes the row shear on the label and gap maps left by the column shears above.
    same("unshear_label_maps " + std::to_string(skew), none(unshear_label_maps), none(plain_unshear_label_maps));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MapPasses, ::testing::ValuesIn(kShapes), [](const auto& info) {
  // gtest parameter names may hold only letters, digits and underscores, e.g. "noise 40x24"
  // becomes "noise_40x24".
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// ---- scans of a row, eight bytes at a time ----------------------------------------------------

TEST(RowScans, EightBytesAtATimeStopWhereTheBytewiseScanStops) {
  // Checks that skip_bytes_with stops at the first byte in x..end-1 with none of the bits (or at
  // end), and that skip_bytes_without stops at the first byte with any of them, against bytewise
  // loops.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 70);
    std::vector<uint8_t> row(static_cast<size_t>(n));
    // Long runs of one byte with single odd bytes, so that stops fall in
    // every lane of a word.
    uint8_t v = static_cast<uint8_t>(rng());
    for (auto& b : row) {
      // Now and then the run byte changes; a quarter of those changes are to zero.
      if (rng() % 9 == 0) v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
      b = rng() % 23 == 0 ? static_cast<uint8_t>(rng()) : v;
    }
    for (const uint8_t bits : {uint8_t{0x01}, uint8_t{0x03}, uint8_t{0x0F}, uint8_t{0x10}, uint8_t{0x7F},
                               uint8_t{0x80}, uint8_t{0xFF}})
      for (int x = 0; x <= n; ++x)
        for (const int end : {n, std::max(x, n - 1), std::min(n, x + 9)}) {
          int with = x;
          while (with < end && (row[size_t(with)] & bits)) ++with;
          int without = x;
          while (without < end && !(row[size_t(without)] & bits)) ++without;
          ASSERT_EQ(skip_bytes_with(row.data(), x, end, bits), with) << trial << " " << x << " " << end;
          ASSERT_EQ(skip_bytes_without(row.data(), x, end, bits), without) << trial << " " << x << " " << end;
        }
  }
}

// ---- the cell map from a stored page ------------------------------------------------------------

// Pages of short blobs: every cell's colour changes and every vertical-map
// entry as counted from the stored pixels, and a cell marked where its
// sampled row holds ink, whatever the white around it.
class CellMapFromPage : public EngineHeapTest {
 protected:
  struct Maps {
    std::vector<uint8_t> cell, trans, vmap;
  };
  // Stores the page and sizes the layout state from it: a map row per 4 pixel rows, a cell per 16
  // pixels, a vertical-map column per 8 pixels, and a band per 4 map rows. Buffers are prefilled
  // with 0xEE so unwritten entries show, and the state is reset afterwards.
  Maps build(const TestBitmap& page) {
    store_page(page);
    engine_state().page_dpi = 200;
    LayoutState& s = layout_state();
    s = LayoutState{};
    s.map_rows = 2 * (page.height / 8);
    s.cells = 2 * (page.width / 32);
    s.vertical_rows = 2 * (page.height / 32);
    s.columns = page.width / 8;
    s.full_resolution = true;
    Maps m{std::vector<uint8_t>(size_t(s.map_rows) * s.cells, 0xEE),
           std::vector<uint8_t>(size_t(s.map_rows) * s.cells, 0xEE),
           std::vector<uint8_t>(size_t(s.columns) * s.vertical_rows, 0xEE)};
    s.cell_map = m.cell.data();
    s.transition_map = m.trans.data();
    s.vertical_map = m.vmap.data();
    EXPECT_EQ(build_page_cell_map(), 0);
    s = LayoutState{};
    return m;
  }
};

TEST_F(CellMapFromPage, EveryCellCountsWhatItsPixelsShow) {
  struct Page {
    const char* what;
    int width, height;
    unsigned seed;
    int blobs;
  };
  // "edges" has no blobs, only the edge patterns drawn below.
  const Page pages[] = {{"sparse", 512, 256, 1, 40},  {"dense", 384, 192, 2, 400},
                        {"edges", 256, 128, 3, 0},    {"wide", 1024, 96, 4, 120}};
  for (const Page& p : pages) {
    TestBitmap page(p.width, p.height);
    std::mt19937 rng(p.seed);
    for (int k = 0; k < p.blobs; ++k)
      page.fill(static_cast<int>(rng() % static_cast<unsigned>(p.height)),
                static_cast<int>(rng() % static_cast<unsigned>(p.width)), 1 + static_cast<int>(rng() % 30),
                1 + static_cast<int>(rng() % 40));
    // Ink that ends on a cell's last pixel before white cells, ink that
    // starts on a cell's first, single pixels on byte edges.
    for (int y = 0; y < p.height; y += 4) {
      // Ink over pixels 16k+12 to 16k+15, ending on a cell's last pixel.
      page.fill(y, 16 * ((y / 4) % (p.width / 16)) + 12, 1, 4);
      // A single pixel on a cell's first pixel.
      page.set(y, 16 * ((y / 4 + 3) % (p.width / 16)));
      // A single pixel on the last bit of a byte.
      page.set(y, 8 * ((y / 4 + 5) % (p.width / 8)) + 7);
    }
    const Maps m = build(page);
    const int cells = 2 * (p.width / 32), rows = 2 * (p.height / 8), columns = p.width / 8;
    const int vrows = 2 * (p.height / 32);
    // The store clears the page's frame; count from what it holds.
    auto pixel = [&](int y, int x) { return x >= 0 && (strip_row_ptr(y)[x / 8] & (0x80 >> (x % 8))) != 0; };
    for (int y = 0; y < rows; ++y)
      for (int c = 0; c < cells; ++c) {
        int changes = 0;
        bool ink = false;
        for (int x = 16 * c; x < 16 * c + 16; ++x) {
          // Map row y samples only pixel row 4y. Each cell's count includes the change from the
          // previous cell's last pixel.
          changes += pixel(4 * y, x) != pixel(4 * y, x - 1);
          ink |= pixel(4 * y, x);
        }
        ASSERT_EQ(m.trans[size_t(y) * cells + c], changes) << p.what << " row " << y << " cell " << c;
        ASSERT_EQ(m.cell[size_t(y) * cells + c] != 0, ink) << p.what << " row " << y << " cell " << c;
      }
    for (int col = 0; col < columns; ++col)
      for (int r = 0; r < vrows; ++r) {
        int sum = 0;
        for (int y = 4 * r; y < 4 * r + 4; ++y) {
          int count = 0;
          for (int x = 8 * col; x < 8 * col + 8; ++x) count += pixel(4 * y, x);
          // Only pixel rows with more than one inked pixel in the 8 add to the sum. For example,
          // counts 1, 3, 0, 8 give 11.
          if (count > 1) sum += count;
        }
        // The expected value is capped at 127.
        ASSERT_EQ(m.vmap[size_t(col) * vrows + r], std::min(sum, 127)) << p.what << " column " << col << " row " << r;
      }
  }
}

}  // namespace
