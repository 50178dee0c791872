// Region records of layout: the merged-label bookkeeping, the neighbours
// of each region and the gaps between them, the class of a region, and the
// passes that join stacked lines, absorb fragments into pictures and mark
// the column margins.
//
//   Records      init_merged_regions, store_final_labels, relabel_map,
//                renumber_regions, copy_merged_to_regions,
//                count_merged_regions, region_merge,
//                recompute_merged_regions, reclassify_region
//   Neighbours   find_region_neighbours, side_gap_width, gap_width_median,
//                rule_between_regions, typical_line_gap,
//                region_link_neighbours
//   Passes       join_stacked_lines, absorb_into_nontext,
//                demote_small_column_regions, find_text_margins
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/intmath.h"
#include "8_driver/layout_work.h"

namespace {

// Keeps two region tables in the shared layout work area: one record per region, and merged
// records indexed by merged label, with merged_label mapping each region number to the merged
// record it now belongs to. init_merged_regions seeds one merged record per region, region_merge
// folds a higher label into a lower one, and recompute_merged_regions rebuilds boxes, averages and
// classes from the member regions. renumber_regions, copy_merged_to_regions and relabel_map then
// compact the merged records and write them back to the region table and the label map. The
// neighbour code reads the label and cell maps to set each region's links and side gaps, which
// typical_line_gap and region_link_neighbours then read. The later passes join stacked lines, fold
// text fragments into class-0 regions, demote small ruled text and choose column borders.
LayoutWork& W() { return layout_work(); }

// Clamps before narrowing, so 300 becomes 255 and -3 becomes 0 instead of wrapping round.
uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// ---- records ---------------------------------------------------------------------------

void init_merged_regions() {
  LayoutWork& w = W();
  // Clearing every slot gives unused merged records label 0, so the loops over 1..255 elsewhere
  // skip them.
  std::memset(w.merged, 0, sizeof(PageRegion) * kRegionSlots);
  w.merged_label[0] = 0;
  for (int i = 1; i <= w.region_count; ++i) {
    w.merged_label[i] = static_cast<uint8_t>(i);
    const PageRegion& r = w.region(i);
    PageRegion& m = w.mrec(i);
    // An unlabelled region gets a merged record with label 0 and a merged_label of 0, so no merge
    // or recompute ever reaches it.
    m.label = static_cast<uint8_t>(r.label ? i : 0);
    m.top = r.top;
    m.bottom = r.bottom;
    m.left = r.left;
    m.right = r.right;
    m.other_cells = r.other_cells;
    m.text_cells = r.text_cells;
    m.texture_cells = r.texture_cells;
    m.region_class = r.region_class;
    m.line_height = r.line_height;
    m.lines = r.lines;
    m.density = r.density;
    // Only the kTextLine bit carries over, so every merged record starts without kGrown.
    m.flags = static_cast<uint16_t>(r.flags & kTextLine);
    if (!r.label) w.merged_label[i] = 0;
  }
}

// Gives each labelled region its current merged label; a region whose merged record was dropped
// ends up with label 0.
void store_final_labels() {
  LayoutWork& w = W();
  for (int i = 1; i <= w.region_count; ++i)
    if (w.region(i).label) w.region(i).label = w.merged_label[i];
}

// Rewrites every cell of the label map through merged_label, so each cell then holds the merged
// label of its region.
void relabel_map() {
  LayoutWork& w = W();
  const long n = long{w.cells} * w.rows;
  uint8_t to[256];
  std::memcpy(to, w.merged_label, sizeof to);
  to[0] = 0;  // unlabelled cells stay so
  bool identity = true;
  // When every label maps to itself, the map pass would change nothing and is skipped.
  for (int i = 1; i < 256 && identity; ++i) identity = to[i] == i;
  if (identity) return;
  uint8_t* const map = w.label_map;
  long i = 0;
  // On little-endian hosts, an 8-byte block that loads as zero holds only unlabelled cells and is
  // passed over whole; the remaining tail is done one byte at a time.
  if constexpr (kLittleEndian)
    for (; i + 8 <= n; i += 8)
      if (load8(map + i))
        for (long k = i; k < i + 8; ++k) map[k] = to[map[k]];
  for (; i < n; ++i) map[i] = to[map[i]];
}

// Packs the live merged records into slots 1..n in label order and clears each vacated slot. For
// example, records at 2 and 5 move to 1 and 2, renum maps 2 to 1 and 5 to 2, and every other slot
// maps to 0.
void renumber_regions() {
  LayoutWork& w = W();
  uint8_t renum[256] = {};
  int next = 1;
  for (int i = 1; i <= 255; ++i)
    if (w.mrec(i).label) {
      renum[i] = static_cast<uint8_t>(next);
      if (next != i) {
        w.mrec(next) = w.mrec(i);
        w.mrec(i) = PageRegion{};
      }
      w.mrec(next).label = static_cast<uint8_t>(next);
      ++next;
    }
  // merged_label entries that point at an empty slot map through renum to 0, which detaches their
  // regions.
  for (int i = 1; i <= 255; ++i) w.merged_label[i] = renum[w.merged_label[i]];
}

// Replaces the region table with the merged records, each stored at its own label, and resets
// merged_label so that each surviving label maps to itself and every other entry is 0.
void copy_merged_to_regions() {
  LayoutWork& w = W();
  std::memset(w.regions, 0, sizeof(PageRegion) * kRegionSlots);
  for (int i = 1; i <= 255; ++i) {
    w.merged_label[i] = 0;
  }
  for (int i = 1; i <= 255; ++i) {
    const PageRegion& m = w.mrec(i);
    if (!m.label) continue;
    w.region(m.label) = m;
    w.merged_label[m.label] = m.label;
  }
}

// Counts merged slots 1..255 whose label is nonzero.
int count_merged_regions() {
  LayoutWork& w = W();
  int n = 0;
  for (int i = 1; i <= 255; ++i)
    if (w.mrec(i).label) ++n;
  return n;
}

// Folds the record with the higher label into the one with the lower label, so merge(7, 3) leaves
// record 3 holding the union box and the summed counters while record 7 is cleared. line_height,
// density and lines are left as they were; recompute_merged_regions rebuilds them from the member
// regions.
void region_merge(int a, int b) {
  LayoutWork& w = W();
  if (a == b || a == 0 || b == 0) return;
  const int h = std::max(a, b), l = std::min(a, b);
  PageRegion& hi = w.mrec(h);
  PageRegion& lo = w.mrec(l);
  for (int i = 1; i <= 255; ++i)
    if (w.merged_label[i] == h) w.merged_label[i] = static_cast<uint8_t>(l);
  lo.top = std::min(lo.top, hi.top);
  lo.bottom = std::max(lo.bottom, hi.bottom);
  lo.left = std::min(lo.left, hi.left);
  lo.right = std::max(lo.right, hi.right);
  // Counter sums saturate at 0xFFFF, so they cannot wrap to a small number.
  lo.other_cells = static_cast<uint16_t>(std::min(0xFFFF, lo.other_cells + hi.other_cells));
  lo.text_cells = static_cast<uint16_t>(std::min(0xFFFF, lo.text_cells + hi.text_cells));
  lo.texture_cells = static_cast<uint16_t>(std::min(0xFFFF, lo.texture_cells + hi.texture_cells));
  // kGrown marks the record for fill_merged_holes, which fills the gaps a merge leaves between the
  // parts.
  lo.flags |= kGrown;
  lo.label = static_cast<uint8_t>(l);
  hi.label = 0;
}

// The first test that matches decides the class, and the tests loosen as pass grows. With t = 40,
// o = 20, width 5 and pass 1, the sum 60 is at least 30 and 80 > 60, so the class is text. With t
// = o = 20, no test before the last matches, so the class is mixed.
void reclassify_region(PageRegion& r, int pass) {
  LayoutWork& w = W();
  const int t = r.text_cells, o = r.other_cells, width = r.right - r.left;
  uint8_t cls;
  if (w.single_flow) {
    cls = kClassPicture;
  } else if (w.column_mode()) {
    cls = kClassText;
  } else if (t + o < (pass == 1 ? 30 : 15)) {
    cls = pass == 3 ? kClassText : kClassMixed;
  } else if ((width > 2 || pass >= 2) && 2 * t > 3 * o) {
    cls = kClassText;
  } else if (2 * o > 3 * t) {
    cls = kClassPicture;
  } else if (t > o && width > w.dpi / 8) {
    cls = kClassText;
  } else if (pass == 3 && t > o) {
    cls = kClassText;
  } else {
    cls = kClassMixed;
  }
  r.region_class = cls;
  // The flag is set when texture cells make up at least a quarter of t + o (10 of 40 sets it), and
  // this function never clears it.
  if (4 * r.texture_cells >= t + o) r.flags |= kTextLine;
}

// Rebuilds each live merged record from its member regions: the first member met resets the box,
// each member widens it, and line height and density become averages weighted by each member's
// other, text and filled cells.
void recompute_merged_regions(int pass) {
  LayoutWork& w = W();
  long line_sum[256] = {}, density_sum[256] = {};
  bool seen[256] = {};
  for (int i = 1; i <= w.region_count; ++i) {
    const int m = w.merged_label[i];
    if (!m || !w.mrec(m).label) continue;
    PageRegion& rec = w.mrec(m);
    const PageRegion& r = w.region(i);
    if (!seen[m]) {
      seen[m] = true;
      // Starting from top = rows and left = columns, with bottom and right at 0, lets the first
      // min/max take the member's own edges.
      rec.top = static_cast<int16_t>(w.rows);
      rec.left = static_cast<int16_t>(w.columns);
      rec.bottom = rec.right = 0;
    }
    rec.top = std::min(rec.top, r.top);
    rec.bottom = std::max(rec.bottom, r.bottom);
    rec.left = std::min(rec.left, r.left);
    rec.right = std::max(rec.right, r.right);
    const long weight = long{r.other_cells} + r.text_cells + r.filled_cells;
    line_sum[m] += r.line_height * weight;
    density_sum[m] += r.density * weight;
  }
  for (int m = 1; m <= 255; ++m) {
    PageRegion& rec = w.mrec(m);
    if (!rec.label || !seen[m]) continue;
    // In pass 3 a table record keeps its class, and every other record is classed again.
    if (!(pass == 3 && rec.region_class == kClassTable)) reclassify_region(rec, pass);
    const int cells = rec.other_cells + rec.text_cells;
    // The weighted sum is divided by the merged record's other plus text cells. Members with line
    // heights 10 and 20, weights 20 each and 40 cells give 600 / 40 = 15.
    int lh = cells ? div_round(static_cast<int>(line_sum[m]), cells) : 1;
    // A height of at least 1 keeps the division that gives the line count from dividing by zero.
    if (lh <= 0) lh = 1;
    rec.line_height = clamp8(lh);
    rec.density = clamp8(cells ? div_round(static_cast<int>(density_sum[m]), cells) : 0);
    rec.lines = clamp8((rec.bottom - rec.top + 1) / rec.line_height);
  }
}

// ---- neighbours ----------------------------------------------------------------------------

namespace {

// Length of the shared part of two intervals; it is zero or negative when they do not overlap.
int overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Walks up to n rows away from r's top or bottom edge, within r's columns. The first row that
// holds a foreign merged label ends the walk, and the rows passed before it become the gap. When
// that row holds two different labels, the result is no neighbour. The returned value is a merged
// label, and it is used as an index into the region table.
int find_neighbour_vertical(PageRegion& r, int self, int n, int dir) {
  LayoutWork& w = W();
  const int start = dir < 0 ? r.top - 1 : r.bottom + 1;
  const int stop = dir < 0 ? std::max(r.top - n, 0) : std::min(r.bottom + n, w.rows - 1);
  int passed = 0;
  int found = 0;
  const uint8_t* const merged_label = w.merged_label;
  uint16_t rule_flags = 0;
  for (int y = start; dir < 0 ? y >= stop : y <= stop; y += dir) {
    int one = 0;
    bool two = false;
    const uint8_t* const cell_row = w.cell_map + long{y} * w.cells;
    const uint8_t* const label_row = w.label_map + long{y} * w.cells;
    for (int x = r.left; x <= r.right; ++x) {
      // Eight unlabelled cells no rule crosses change nothing.
      if (kLittleEndian && ((x - r.left) & 7) == 0 && x + 8 <= r.right + 1 && !load8(label_row + x) &&
          !(load8(cell_row + x) & (kEveryByte * kCellHRule))) {
        x += 7;
        continue;
      }
      if (cell_row[x] & kCellHRule) rule_flags = dir < 0 ? kRuleAbove : kRuleBelow;
      const int l = label_row[x];
      const int m = l ? merged_label[l] : 0;
      if (!m || m == self) continue;
      if (!one)
        one = m;
      else if (one != m)
        two = true;
    }
    // Once a row in the walk sees a horizontal rule cell, the rule flag stays set for every later
    // row.
    r.flags |= rule_flags;
    if (one) {
      found = two ? 0 : one;
      break;
    }
    ++passed;
  }
  uint8_t& gap = dir < 0 ? r.above_gap : r.below_gap;
  // When no neighbour lies within n rows, the gap is the number of rows scanned.
  gap = clamp8(passed);
  if (!found) return 0;
  const PageRegion& nb = w.region(found);
  const bool overlaps = dir < 0 ? nb.bottom >= r.top : nb.top <= r.bottom;
  // A neighbour whose box overlaps r's rows must share at least a third of either width. With
  // widths 30 and 12 and an overlap of 3, 3 < 10 and 3 < 4, so the neighbour is rejected.
  if (overlaps) {
    const int ov = overlap(r.left, r.right, nb.left, nb.right);
    if (ov < (r.right - r.left) / 3 && ov < (nb.right - nb.left) / 3) return 0;
  }
  return found;
}

// Walks columns outward from r's left or right edge and returns the first column's label when
// exactly one foreign label appears in r's rows. A column with two labels ends the walk with no
// neighbour, and gap and rule are written only in that no-neighbour case.
int find_neighbour_side(PageRegion& r, int self, int n, int dir) {
  LayoutWork& w = W();
  const int start = dir < 0 ? r.left - 1 : r.right + 1;
  const int stop = dir < 0 ? std::max(r.left - n, 0) : std::min(r.right + n, w.cells - 1);
  int x = start;
  const uint8_t* const merged_label = w.merged_label;
  const long cells = w.cells;
  for (; dir < 0 ? x >= stop : x <= stop; x += dir) {
    int one = 0;
    bool two = false;
    const uint8_t* const label_column = w.label_map + x;
    for (int y = r.top; y <= r.bottom; ++y) {
      const int l = label_column[y * cells];
      const int m = l ? merged_label[l] : 0;
      if (!m || m == self) continue;
      if (!one)
        one = m;
      else if (one != m)
        two = true;
    }
    if (one && !two) return one;
    if (two) break;
  }
  const int edge = dir < 0 ? r.left : r.right;
  // The gap counts two units per cell: stopping four columns left of the edge gives 2 * 4 - 2 = 6.
  // If the walk ran out, x sits one step past stop.
  const int g = std::min(2 * std::abs(edge - x) - 2, 255);
  const uint8_t gv = clamp8(g);
  const int beside = dir < 0 ? r.left - 1 : r.right + 1;
  bool rule = false;
  // Only the single column beside the edge is tested for a vertical rule.
  if (beside >= 0 && beside < w.cells)
    for (int y = r.top; y <= r.bottom; ++y)
      if ((w.cell(y, beside) & kCellClass) == kCellVRule) rule = true;
  if (dir < 0) {
    r.left_gap = r.left_gap_median = gv;
    if (rule) r.flags |= kRuleLeft;
  } else {
    r.right_gap = r.right_gap_median = gv;
    if (rule) r.flags |= kRuleRight;
  }
  return 0;
}

// Any of the low seven bits counts as ink.
bool has_ink(int y, int x) { return (W().cell(y, x) & 0x7F) != 0; }

}  // namespace

// With both regions, checks the columns strictly between them over the rows they share. With only
// one, checks the single column beside it. Returns 1 at the first vertical-rule cell; when the
// regions touch or overlap, the column range is empty and the result is 0.
int rule_between_regions(const PageRegion* left, const PageRegion* right) {
  LayoutWork& w = W();
  if (!left && !right) return 0;
  int x0, x1, y0, y1;
  if (left && right) {
    x0 = left->right + 1;
    x1 = right->left - 1;
    y0 = std::max(left->top, right->top);
    y1 = std::min(left->bottom, right->bottom);
  } else if (left) {
    x0 = x1 = left->right + 1;
    y0 = left->top;
    y1 = left->bottom;
  } else {
    x0 = x1 = right->left - 1;
    y0 = right->top;
    y1 = right->bottom;
  }
  x0 = std::max(x0, 0);
  x1 = std::min(x1, w.cells - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if ((w.cell(y, x) & kCellClass) == kCellVRule) return 1;
  return 0;
}

// For each row shared by both boxes, finds l's first cell, moves right until an unlabelled cell or
// r's label appears, then sums the gap-map weights of the nonzero gap cells that follow. The
// median row sum over all such rows is returned, clamped at 0. Rows where l is absent add nothing.
int gap_width_median(PageRegion& r, PageRegion& l) {
  LayoutWork& w = W();
  const int rl = r.label, ll = l.label;
  uint16_t hist[256] = {};
  int total = 0;
  for (int y = std::max(r.top, l.top); y <= std::min(r.bottom, l.bottom); ++y) {
    int x = l.left;
    while (x <= l.right && w.merged_at(y, x) != ll) ++x;
    if (x > l.right) continue;
    // Cells of other labels inside l's span are stepped over too; only an unlabelled cell or r's
    // label stops the walk.
    while (x < w.cells && x <= l.right) {
      const int m = w.merged_at(y, x);
      if (m == 0 || m == rl) break;
      ++x;
    }
    int sum = 0;
    while (x < w.cells && w.gap(y, x) != 0) {
      const int g = w.gap(y, x);
      // A full-row gap cell counts 2, and each half-gap bit counts 1.
      sum += (g & kGapRow) ? 2 : ((g & kGapLeftHalf) ? 1 : 0) + ((g & kGapRightHalf) ? 1 : 0);
      ++x;
    }
    ++hist[std::min(sum, 255)];
    ++total;
  }
  return std::max(0, histogram_median_index(hist, total, 256));
}

// Measures the white space between l and r over their shared rows: the longest inkless run between
// l's last cell and r's first cell (doubled), plus twice the inkless cells at each region's own
// edge. Each part takes its minimum over those rows.
int side_gap_width(PageRegion& r, PageRegion& l) {
  LayoutWork& w = W();
  if (rule_between_regions(&l, &r)) {
    l.flags |= kRuleRight;
    r.flags |= kRuleLeft;
  }
  int min_b = 255, min_j = 255, min_k = 255;
  bool any = false;
  for (int y = std::max(r.top, l.top); y <= std::min(r.bottom, l.bottom); ++y) {
    int le = -1, rs = -1;
    for (int x = l.right; x >= l.left; --x)
      if (w.merged_at(y, x) == l.label) {
        le = x;
        break;
      }
    for (int x = r.left; x <= r.right; ++x)
      if (w.merged_at(y, x) == r.label) {
        rs = x;
        break;
      }
    // A shared row with no cell of r makes the whole result 0.
    if (rs < 0) return 0;
    if (le < 0 || rs <= le) continue;
    any = true;
    int j = 0;
    for (int x = le; x >= l.left && w.merged_at(y, x) == l.label && !has_ink(y, x); --x) ++j;
    int k = 0;
    for (int x = rs; x <= r.right && w.merged_at(y, x) == r.label && !has_ink(y, x); ++x) ++k;
    int best = 0, run = 0;
    for (int x = le + 1; x < rs; ++x) {
      run = has_ink(y, x) ? 0 : run + 1;
      best = std::max(best, run);
    }
    // Doubling puts the run in the vertical map's units, where each cell spans two columns.
    int b = 2 * best;
    if (best < rs - le - 1) {
      // The vertical map sees white at 8-pixel columns.
      for (int vr = y / 4; vr <= std::min(y / 4 + 1, w.vrows - 1); ++vr) {
        int vb = 0, vrun = 0;
        for (int c = 2 * (le + 1); c < 2 * rs && c < w.columns; ++c) {
          vrun = (w.vmap(c, vr) & 0x7F) <= 3 ? vrun + 1 : 0;
          vb = std::max(vb, vrun);
        }
        b = std::max(b, vb);
      }
    }
    min_b = std::min(min_b, b);
    min_j = std::min(min_j, j);
    min_k = std::min(min_k, k);
  }
  if (!any) return 0;
  // With a minimum run of 3, j = 1 and k = 0, the result is 6 + 2 + 0 = 8.
  return std::min(255, min_b + 2 * min_j + 2 * min_k);
}

// The near search reaches 24 rows and 16 cells, and the far search reaches the whole map. The
// first loop resets every gap and sets the four links. The second loop measures the side gaps to
// each linked neighbour.
void find_region_neighbours(bool far) {
  LayoutWork& w = W();
  const int rows = far ? w.rows : 24;
  const int cells = far ? w.cells : 16;
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    const int self = w.merged_label[i];
    r.left_gap = r.right_gap = r.above_gap = r.below_gap = 0;
    r.left_gap_median = r.right_gap_median = 0;
    r.above_link = clamp8(find_neighbour_vertical(r, self, rows, -1));
    r.below_link = clamp8(find_neighbour_vertical(r, self, rows, 1));
    r.left_link = clamp8(find_neighbour_side(r, self, cells, -1));
    r.right_link = clamp8(find_neighbour_side(r, self, cells, 1));
  }
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    // A gap copied from the partner earlier in this loop makes the median nonzero, so each
    // mutually linked pair is measured only once. The copy is made only when the partner links
    // back to this region's merged label.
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
      r.right_gap_median = clamp8(gap_width_median(n, r));
      r.right_gap = clamp8(side_gap_width(n, r));
      if (n.left_link == w.merged_label[i]) {
        n.left_gap = r.right_gap;
        n.left_gap_median = r.right_gap_median;
      }
    }
  }
}

// Builds a histogram of values 0..60 from text-heavy regions, each value weighted by the region's
// line count, and returns its median. The values are the spacing to the linked regions above and
// below, minus the line height, and for regions of more than two lines also the box height divided
// by the line height.
int typical_line_gap() {
  LayoutWork& w = W();
  uint16_t hist[61] = {};
  int total = 0;
  auto add = [&](int v, int weight) {
    if (v < 0 || v > 60) return;
    hist[v] = static_cast<uint16_t>(std::min(0xFFFF, hist[v] + weight));
    total += weight;
  };
  for (int i = 1; i <= w.region_count; ++i) {
    const PageRegion& r = w.region(i);
    if (!r.label || r.text_cells <= r.other_cells || r.lines < 1 || r.line_height == 0) continue;
    if (r.above_link) {
      const PageRegion& a = w.region(r.above_link);
      // With bottom 139, 4 lines, line height 8 and the region above ending at row 90, (139 - 90)
      // / 4 rounds to 12, giving a gap of 4 with weight 4.
      if (a.bottom < r.top) add(div_round(r.bottom - a.bottom, r.lines) - r.line_height, r.lines);
    }
    if (r.below_link) {
      const PageRegion& b = w.region(r.below_link);
      if (b.top > r.bottom) add(div_round(b.top - r.top, r.lines) - r.line_height, r.lines);
    }
    if (r.lines > 2) add(div_round(r.bottom - r.top, r.line_height), r.lines);
  }
  // When no region contributes, the result is 2.
  if (total == 0) return 2;
  return std::max(0, histogram_median_index(hist, total, 61));
}

namespace {

// The next region of the chain down (dir 1) or up (dir -1) along the left
// (side 0) or right (side 1) edge of `cur`, or 0.
int chain_next(int cur, int dir, int side) {
  LayoutWork& w = W();
  const PageRegion& c = w.region(cur);
  const int link = dir > 0 ? c.below_link : c.above_link;
  // The stored link is followed first, but only to a region whose line height is at least 2.
  if (link && w.region(link).line_height >= 2) return link;
  const int edge = side == 0 ? c.left : c.right;
  if (side == 0 && edge >= w.cells - 3) return 0;
  // Otherwise probes up to 24 rows past the edge, in the three cells inward from the chosen side.
  // A horizontal rule or the end of the map ends the chain.
  for (int k = 1; k <= 24; ++k) {
    const int y = dir > 0 ? c.bottom + k : c.top - k;
    if (y < 0 || y >= w.rows) return 0;
    for (int d = 0; d < 3; ++d) {
      const int x = side == 0 ? edge + d : edge - d;
      if (x < 0 || x >= w.cells) continue;
      if (w.cell(y, x) & kCellHRule) return 0;
      const int m = w.merged_at(y, x);
      if (m && m != w.merged_label[cur] && w.region(m).line_height >= 2) return m;
    }
  }
  return 0;
}

// Two regions join a chain when the vertical gap is at most 3 * (larger height + typical). When
// their line heights are within a factor of two, their chosen edges must also lie within 2 cells;
// otherwise they join only if the smaller height is below 2. Heights 10 and 12 with typical 2
// allow gaps up to 42.
bool chain_joins(const PageRegion& a, const PageRegion& b, int dir, int side, int typical) {
  const int ha = a.line_height, hb = b.line_height;
  const int hi = std::max(ha, hb), lo = std::min(ha, hb);
  const int gap = dir > 0 ? b.top - a.bottom : a.top - b.bottom;
  const bool near = gap <= 3 * hi + 3 * typical;
  const int edge_diff = side == 0 ? std::abs(a.left - b.left) : std::abs(a.right - b.right);
  if (hi < 2 * lo) return near && edge_diff <= 2;
  return lo < 2 && near;
}

}  // namespace

// For each side, builds a chain from region i downward and then upward. It then writes the chain's
// line total to the left or right chain count of each member whose gap on that side is less than
// the map width.
void region_link_neighbours() {
  LayoutWork& w = W();
  if (w.single_flow) return;
  for (int side = 0; side < 2; ++side) {
    for (int i = 1; i <= w.region_count; ++i) {
      PageRegion& r = w.region(i);
      if (!r.label || r.line_height <= 1) continue;
      // A nonzero count means the region already belongs to a chain counted on this side.
      if ((side == 0 ? r.left_chain_lines : r.right_chain_lines) != 0) continue;
      uint8_t members[256];
      int n = 0;
      bool in_chain[256] = {};
      members[n++] = static_cast<uint8_t>(i);
      in_chain[i] = true;
      for (const int dir : {1, -1}) {
        int cur = i;
        while (n < 255) {
          const int next = chain_next(cur, dir, side);
          if (!next || in_chain[next] || !w.region(next).label) break;
          if (!chain_joins(w.region(cur), w.region(next), dir, side, w.typical_gap)) break;
          in_chain[next] = true;
          members[n++] = static_cast<uint8_t>(next);
          cur = next;
        }
      }
      int sum = 0;
      for (int k = 0; k < n; ++k) {
        const PageRegion& m = w.region(members[k]);
        const int g = side == 0 ? m.left_gap : m.right_gap;
        // The starting region always counts its lines; later members count theirs only when their
        // line height exceeds 1.
        if (g < w.cells && (k == 0 || m.line_height > 1)) sum += m.lines;
      }
      const uint8_t value = clamp8(sum);
      for (int k = 0; k < n; ++k) {
        PageRegion& m = w.region(members[k]);
        const int g = side == 0 ? m.left_gap : m.right_gap;
        // Members with a gap of at least the map width keep a count of 0, so they can still start
        // a chain of their own.
        if (g < w.cells) (side == 0 ? m.left_chain_lines : m.right_chain_lines) = value;
      }
    }
  }
}

// ---- passes ---------------------------------------------------------------------------------

int join_stacked_lines() {
  // For each region, keeps joining the region linked below while the two link to each other, lie
  // at most 2 rows apart, include a single line, are not both mixed and have heights where the
  // larger is at most 3 or at least twice the smaller. The row below r must also hold a kGapShape
  // cell at or right of the later left edge. The guard limits one region to 256 joins.
  LayoutWork& w = W();
  int joined = 0;
  // Only the records joined away leave the table: a region whose columns
  // mostly hold no ink has a median of 0 lines too, and keeps its text.
  bool gone[256] = {};
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    for (int guard = 0; guard < 256; ++guard) {
      if (!r.label || r.region_class == 0 || r.lines == 0 || !r.below_link) break;
      const int di = r.below_link;
      if (di == i) break;
      PageRegion& d = w.region(di);
      if (!d.label || d.above_link != i || d.top - r.bottom > 2 || d.region_class == 0) break;
      if (r.lines != 1 && d.lines != 1) break;
      if (r.region_class == kClassMixed && d.region_class == kClassMixed) break;
      const int hh = std::min(r.line_height, d.line_height), ii = std::max(r.line_height, d.line_height);
      if (!(ii <= 3 || ii >= 2 * hh)) break;
      const int gy = r.bottom + 1;
      if (gy >= w.rows) break;
      int sx = -1;
      for (int x = std::max(r.left, d.left); x < w.cells; ++x)
        if (w.gap(gy, x) == kGapShape) {
          sx = x;
          break;
        }
      if (sx < 0) break;
      r.other_cells = static_cast<uint16_t>(std::min(0xFFFF, r.other_cells + d.other_cells));
      r.text_cells = static_cast<uint16_t>(std::min(0xFFFF, r.text_cells + d.text_cells));
      r.texture_cells = static_cast<uint16_t>(std::min(0xFFFF, r.texture_cells + d.texture_cells));
      r.left_gap_median = r.right_gap_median = 0;
      // Heights 2 and 3 add to 5, while 4 and 10 give 10 + 4 / 2 = 12.
      r.line_height = ii <= 3 ? clamp8(r.line_height + d.line_height) : clamp8(ii + hh / 2);
      r.lines = 1;
      r.bottom = d.bottom;
      const int left = std::min(r.left, d.left), right = std::max(r.right, d.right);
      // Only the lower region's columns are repainted, over the rows from r's top to the lower
      // region's bottom.
      for (int y = r.top; y <= d.bottom; ++y)
        for (int x = d.left; x <= d.right; ++x) w.label(y, x) = static_cast<uint8_t>(w.merged_label[i]);
      r.left = static_cast<int16_t>(left);
      r.right = static_cast<int16_t>(right);
      for (int k = 1; k <= w.region_count; ++k)
        if (w.merged_label[k] == di) w.merged_label[k] = w.merged_label[i];
      // The link chain is spliced so that r now points at the region below the absorbed one, and
      // that region points back at r.
      r.below_link = d.below_link;
      if (d.below_link && w.region(d.below_link).above_link == di) w.region(d.below_link).above_link = static_cast<uint8_t>(i);
      r.region_class = kClassText;
      d.lines = 0;
      gone[di] = true;
      // Clearing the shape-gap run stops the same gap from allowing another join.
      for (int x = sx; x < w.cells && w.gap(gy, x) == kGapShape; ++x) w.gap(gy, x) = 0;
      joined = 1;
    }
  }
  if (!joined) return 0;
  // Joined records leave the table; the later ones move up.
  uint8_t position[256] = {};
  int n = 0;
  for (int i = 1; i <= w.region_count; ++i) {
    const PageRegion& r = w.region(i);
    if (gone[i]) continue;
    // position maps each remaining record's old index to its new one. With five regions and region
    // 3 gone, regions 4 and 5 move to 3 and 4, and region_count becomes 4.
    position[i] = static_cast<uint8_t>(++n);
    if (n != i) w.region(n) = r;
  }
  for (int i = n + 1; i <= w.region_count; ++i) w.region(i) = PageRegion{};
  uint8_t remap[256] = {};
  for (int i = 1; i <= w.region_count; ++i) {
    const int m = w.merged_label[i];
    // Entries that point at a removed record map to position 0 and lose their region.
    remap[i] = m ? position[m] : 0;
  }
  for (int i = 1; i <= w.region_count; ++i) w.merged_label[i] = 0;
  for (int i = 1; i <= 255; ++i) w.merged_label[i] = remap[i];
  for (int i = 1; i <= n; ++i)
    if (w.region(i).label) w.region(i).label = static_cast<uint8_t>(i);
  w.region_count = n;
  return 1;
}

// Rounds repeat until none changes, at most 256, so absorption can spread along a stack of
// fragments. A region with at most 100 text cells and no more than twice its texture cells becomes
// class 0 when it is linked to a class-0 region less than 3 rows above or below it. kLinkedAbove
// and kLinkedBelow block that direction.
void absorb_into_nontext() {
  LayoutWork& w = W();
  bool changed = true;
  for (int guard = 0; changed && guard < 256; ++guard) {
    changed = false;
    for (int i = 1; i <= w.region_count; ++i) {
      PageRegion& r = w.region(i);
      if (!r.label || r.region_class == 0) continue;
      if (r.text_cells > 100 || r.text_cells > 2 * r.texture_cells) continue;
      bool absorb = false;
      if (!(r.flags & kLinkedAbove) && r.above_link) {
        const PageRegion& a = w.region(r.above_link);
        if (a.region_class == 0 && r.top - a.bottom < 3) absorb = true;
      }
      if (!absorb && !(r.flags & kLinkedBelow) && r.below_link) {
        const PageRegion& b = w.region(r.below_link);
        if (b.region_class == 0 && b.top - r.bottom < 3) absorb = true;
      }
      if (!absorb) continue;
      r.region_class = 0;
      r.other_cells = static_cast<uint16_t>(std::min(0xFFFF, r.other_cells + r.text_cells));
      const int m = w.merged_label[i];
      if (m) {
        PageRegion& mr = w.mrec(m);
        mr.region_class = 0;
        // The merged record gets the same move, and its text count is floored at 0 instead of
        // wrapping.
        mr.other_cells = static_cast<uint16_t>(std::min(0xFFFF, mr.other_cells + r.text_cells));
        mr.text_cells = static_cast<uint16_t>(mr.text_cells > r.text_cells ? mr.text_cells - r.text_cells : 0);
      }
      r.text_cells = 0;
      changed = true;
    }
  }
}

// Text regions with a rule at their left or right and fewer than 75 text cells become mixed. Their
// merged record follows only if it is also text with fewer than 75 text cells.
void demote_small_column_regions() {
  LayoutWork& w = W();
  if (w.single_flow || w.column_mode()) return;
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label || r.region_class != kClassText) continue;
    if (!(r.flags & (kRuleLeft | kRuleRight)) || r.text_cells >= 75) continue;
    r.region_class = kClassMixed;
    const int m = w.merged_label[i];
    if (m && w.mrec(m).region_class == kClassText && w.mrec(m).text_cells < 75)
      w.mrec(m).region_class = kClassMixed;
  }
}

// h counts labelled cells in each column. The span is trimmed to columns holding at least a
// quarter of the mean of the nonzero counts. Sets of n + 1 equally spaced borders, each snapped to
// a nearby histogram minimum, are tried, and the set with the smallest total count is kept.
void find_text_margins(int n) {
  LayoutWork& w = W();
  // h holds 256 columns, so a wider map is refused.
  if (w.cells > 256) throw_error(kErrMapTooWide);
  int h[256] = {};
  for (int y = 0; y < w.rows; ++y)
    for (int x = 0; x < w.cells; ++x)
      if (w.label(y, x)) ++h[x];
  int sum = 0, nonzero = 0;
  for (int x = 0; x < w.cells; ++x)
    if (h[x]) {
      sum += h[x];
      ++nonzero;
    }
  std::memset(w.column_borders, 0, sizeof w.column_borders);
  // With no labelled cell, or fewer than two columns, every border stays 0.
  if (!nonzero || n < 2) return;
  // With 100 cells, n = 2 and a span from 10 to 89, s is 81, the smallest width f is 40 and the
  // largest width g is 50.
  const int m = div_round(sum, nonzero) / 4;
  int i0 = 0;
  while (i0 < w.cells && h[i0] < m) ++i0;
  int last = w.cells - 2;
  while (last > i0 && h[last] < m) --last;
  const int s = last + 2 - i0;
  const int f = std::max(1, s / n);
  const int g = w.cells / n;
  // Slides from x to lower counts, first rightward and then leftward, at most f / 4 steps each
  // way; x is first clamped into the map.
  auto local_minimum = [&](int x) {
    x = std::clamp(x, 0, w.cells - 1);
    const int start = x;
    while (x + 1 < w.cells && h[x + 1] < h[x] && x + 1 - start <= f / 4) ++x;
    while (x - 1 >= 0 && h[x - 1] < h[x] && start - (x - 1) <= f / 4) --x;
    return x;
  };
  // Each total adds n + 1 counts of at most rows each, so it stays at or below this bound, and any
  // lower total replaces it.
  long best = long{n + 1} * w.rows;
  for (int j = 1; j < n; ++j) {
    int u = local_minimum(i0 + div_round(j * s, n)) - j * g;
    for (int k = g; k >= f; --k) {
      int borders[kColumnBorderSlots];
      long total = 0;
      for (int b = 0; b <= n && b < kColumnBorderSlots; ++b) {
        borders[b] = local_minimum(u + b * k);
        total += h[borders[b]];
      }
      if (total < best) {
        best = total;
        for (int b = 0; b <= n && b < kColumnBorderSlots; ++b)
          w.column_borders[b] = static_cast<uint8_t>(borders[b]);
      }
      // Each narrower width also shifts the first border right by j.
      u += j;
    }
  }
}
