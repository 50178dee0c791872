// Line finding: density maps, separators, line records and line paths.
#include "8_driver/line_finding.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/page_store.h"
#include "3_geometry/profile.h"

namespace {


// The single line-finding state this file works on; line_find_select_block fills the block
// geometry that ink_at, next_ink, path_transitions and the path code read, so a block must be
// selected before any of them runs.
LineFindState lf;

// ---- the page seen from the block ----------------------------------------------

const uint8_t* block_row(int row) { return strip_row_ptr(lf.block_top + row); }

// Rows and columns are block pixels; anything outside the block reads as clear. Bit 7 is the
// leftmost pixel of a byte: with block_left 16 and column 10, x is 26, so byte 3 is tested with
// mask 0x20.
bool ink_at(int row, int column) {
  if (row < 0 || row >= lf.block_height || column < 0 || column >= lf.block_width) return false;
  const int x = lf.block_left + column;
  return block_row(row)[x >> 3] & (0x80 >> (x & 7));
}

// First ink of a block row in [from, to), else to.
int next_ink(int row, int from, int to) {
  // The search runs on page bit positions and the result is shifted back to block columns; an
  // empty range gives `to`.
  if (from >= to) return to;
  return bits_find_next_set(block_row(row), lf.block_left + from, lf.block_left + to) -
         lf.block_left;
}

// The first clear pixel of a block row in [from, to), else to; block-relative like next_ink.
int next_clear(int row, int from, int to) {
  if (from >= to) return to;
  return bits_find_next_clear(block_row(row), lf.block_left + from, lf.block_left + to) -
         lf.block_left;
}

// True when the block row has any ink in [from, to); false for an empty range.
bool any_ink(int row, int from, int to) { return next_ink(row, from, to) < to; }

// ---- band scores of one block -----------------------------------------------------

struct BlockWork {
  // Laid out as two leading sentinels, one record per map row, then two trailing sentinels, which
  // is why it holds map rows + 4.
  BandScore* score;  // map rows + 4
  int16_t* seps;     // separator stack
  // Both stacks hold indices into score, each pushed in rising order, so the top of one can be
  // compared with the top of the other to know which came last.
  int16_t* peaks;    // peak stack
  int n;             // records, sentinels included
};

// For each map row, tries three straight paths across the density map (the page slant and the
// slant plus or minus 12, in 1/128 row per map byte) and keeps the one with the least summed
// density; the record's row is in block pixels.
void band_costs(const BlockRecord& block, const uint8_t* map, BandScore* score) {
  const int rows = block.height;
  const int cols = block.map_row_bytes;
  const int height = 8 * rows;
  // The top sentinels start the scan on a fall from 30000 to 0 at row -1, so a separator can sit
  // above the first line; if row 0 has any cost, record 1 becomes a valley.
  score[0] = {-101, 30000, 0, 0};
  score[1] = {-1, 0, 0, 0};
  const int slopes[3] = {lf.slant, lf.slant + 12, lf.slant - 12};
  for (int i = 0; i < rows; ++i) {
    int best = INT_MAX, best_slope = 0;
    bool ends_on_start = true;
    for (int slope : slopes) {
      // Starting half a row off, with the slope's sign, makes the truncating division round to
      // nearest: with slope 12 the path stays on row i for the first five bytes and moves at the
      // sixth.
      int acc = slope > 0 ? 64 : -64;
      int sum = 0, end_row = i;
      bool complete = true;
      for (int k = 0; k < cols; ++k) {
        const int r = i + acc / 128;
        if (r >= 0 && r < rows) sum += map[r * cols + k];
        // The partial sum already ties or beats the best, so this slope cannot win; ties keep the
        // earlier slope, so the page slant is preferred.
        if (sum >= best) {
          complete = false;
          break;
        }
        end_row = r;
        acc += slope;
      }
      if (!complete) continue;
      best = sum;
      best_slope = slope;
      // A path whose last byte still lies on its own row counts as level, and its record gets
      // slope 0.
      ends_on_start = end_row == i;
    }
    const int slope = ends_on_start ? 0 : best_slope;
    // The map row becomes pixels, moved by the slope rounded over 32: map row 3 with slope 64
    // gives 24 - 2 = 22. The clamp keeps it within the block, -1 to height.
    const int row = std::clamp(8 * i - div_round(slope, 32), -1, height);
    score[2 + i] = {static_cast<int16_t>(row), static_cast<int16_t>(std::min(best, 30000)),
                    static_cast<int16_t>(slope), 0};
  }
  // A zero-cost record at the block bottom, followed by the 30000 one, makes the last fall end in
  // a valley so a separator closes the last line.
  score[rows + 2] = {static_cast<int16_t>(height), 0, 0, 0};
  // Beyond the block; kept within 16 bits for the tallest pages.
  score[rows + 3] = {static_cast<int16_t>(std::min(height + 100, 32767)), 30000, 0, 0};
}

// Clears the `clear` bits before adding `set`, so one call can turn a separator into a weak
// record.
void set_flag(BandScore& s, int clear, int set) {
  s.flags = static_cast<int16_t>((s.flags & ~clear) | set);
}

// Flags separators (valley bottoms) and peaks of the band costs.
void find_valleys_and_peaks(BlockWork& w) {
  BandScore* s = w.score;
  int nsep = 0, npeak = 0;
  bool falling = true;
  // Pixel rows a flat valley must span to get two separators: 6/128 of the dpi rounded, 9 rows at
  // 200 dpi and 14 at 300.
  const int wide_rows = (lf.dpi * 6 + 64) >> 7;
  for (int j = 1; j <= w.n - 2; ++j) {
    const int cur = s[j].cost, next = s[j + 1].cost;
    if (falling) {
      // Still falling or flat; a valley is only settled when the next cost rises.
      if (next <= cur) continue;
      int first = j;
      while (first - 1 >= 1 && s[first - 1].cost == cur) --first;
      // len counts the records of the flat bottom, walked back from j while the cost stays equal.
      const int len = j - first + 1;
      int cands[2], ncand = 0;
      // A long flat bottom gets a separator two records in from each end, a short one a single
      // separator in its middle: first 10 and j 12 give record 11.
      if (len > 5 && s[j].row - s[first].row > wide_rows) {
        cands[ncand++] = first + 2;
        cands[ncand++] = j - 2;
      } else {
        cands[ncand++] = first + len / 2;
      }
      for (int c = 0; c < ncand; ++c) {
        const int sep = cands[c];
        set_flag(s[sep], 0, kScoreSeparator);
        // The pattern separator a, peak p, new separator: the peak is cancelled when both drops
        // from it are under 3 or the two separators are at most 15 rows apart, and the costlier
        // separator becomes weak.
        if (nsep > 0 && npeak > 0 && w.peaks[npeak - 1] > w.seps[nsep - 1]) {
          const int p = w.peaks[npeak - 1], a = w.seps[nsep - 1];
          const bool shallow = s[p].cost - s[sep].cost < 3 && s[p].cost - s[a].cost < 3;
          if (shallow || s[sep].row - s[a].row <= 15) {
            set_flag(s[p], kScorePeak, kScoreCancelled);
            --npeak;
            const int weak = s[sep].cost > s[a].cost ? sep : a;
            set_flag(s[weak], kScoreSeparator, kScoreWeak);
            if (weak == a) --nsep;
          }
        }
        // Only a separator that kept its flag is pushed; a weak new one never enters the stack,
        // and a weak old one was popped above.
        if (s[sep].flags & kScoreSeparator) w.seps[nsep++] = static_cast<int16_t>(sep);
      }
      // After a valley the scan looks for the next peak; it alternates, so valleys and peaks
      // interleave.
      falling = false;
    } else {
      // On a flat top, the peak is the last record before the fall.
      if (next >= cur) continue;
      set_flag(s[j], 0, kScorePeak);
      // The pattern peak q, separator, peak j: the valley must be deep enough against the lower
      // peak by line_shape_test, else the separator is weakened and the lower peak cancelled.
      if (npeak > 0 && nsep > 0 && w.seps[nsep - 1] > w.peaks[npeak - 1]) {
        const int q = w.peaks[npeak - 1], sep = w.seps[nsep - 1];
        const int lower = std::min<int>(s[q].cost, cur);
        int measured = s[sep].cost;
        bool passed = line_shape_test(measured, lower) != 0;
        if (!passed) {
          const int row = s[sep].row;
          // When the valley fails, its row is moved up to four pixels either way, nearest first,
          // and its pixel transitions counted along its slope; the first row that passes is taken.
          static const int kMoves[8] = {-1, 1, -2, 2, -3, 3, -4, 4};
          for (int move : kMoves) {
            const int m = path_transitions(row + move, s[sep].slope);
            if (line_shape_test(m, lower)) {
              s[sep].row = static_cast<int16_t>(row + move);
              measured = m;
              passed = true;
              break;
            }
          }
        }
        if (passed) {
          s[sep].cost = static_cast<int16_t>(std::min(measured, 30000));
          // Passed, but the valley is at least half the lower peak: marked shallow, which lets
          // find_block_lines join a short line over it.
          if (2 * measured >= lower) set_flag(s[sep], 0, kScoreShallow);
        } else {
          // Failed: the separator leaves the stack; if the lower peak is the older q it leaves its
          // stack too, else j is simply not pushed below.
          set_flag(s[sep], kScoreSeparator, kScoreWeak);
          --nsep;
          const int low_peak = cur <= s[q].cost ? j : q;
          set_flag(s[low_peak], kScorePeak, kScoreCancelled);
          if (low_peak == q) --npeak;
        }
      }
      if (s[j].flags & kScorePeak) w.peaks[npeak++] = static_cast<int16_t>(j);
      falling = true;
    }
  }
}

// Rows outside the block count as not blank.
bool row_blank_across_block(int row) {
  if (row < 0 || row >= lf.block_height) return false;
  return !any_ink(row, 0, lf.block_width);
}

// Two local fixes of separator positions, each needing a nonzero cost; k runs from 2 to n-3 so k-2
// and k+1 exist.
void correct_separators(BlockWork& w) {
  BandScore* s = w.score;
  for (int k = 2; k <= w.n - 3; ++k) {
    const bool sep = s[k].flags & kScoreSeparator;
    // A separator after two unflagged records, before a peak, whose upper neighbour costs less
    // than its own plus 4, hands its flags one record up.
    if (sep && s[k - 1].flags == 0 && s[k - 2].flags == 0 && (s[k + 1].flags & kScorePeak) &&
        s[k].cost != 0 && s[k - 1].cost < s[k].cost + 4) {
      s[k - 1].flags = s[k].flags;
      s[k].flags = 0;
    } else if ((s[k - 1].flags & kScorePeak) && sep && s[k].cost != 0 &&
               s[k + 1].cost > ((s[k - 1].cost * 38 + 64) >> 7) &&
               row_blank_across_block(s[k].row + 4)) {
      // A separator right after a peak, whose next record costs more than 38/128 of the peak,
      // moves four pixel rows down when that row is blank: a peak of 50 sets the bar at 15.
      s[k].row = static_cast<int16_t>(s[k].row + 4);
    }
  }
}

// Appends top and bottom row and slope from two score records; false, with nothing added, when the
// table is full.
bool add_line(const BandScore& top, const BandScore& bottom) {
  if (lf.line_count >= lf.line_capacity) return false;
  lf.lines[lf.line_count++] = {top.row, top.slope, bottom.row, bottom.slope};
  return true;
}

// Cost of the nearest earlier peak, cancelled ones included; 0 when there is none.
int last_peak_cost_before(const BandScore* s, int k) {
  for (int i = k - 1; i >= 0; --i)
    if (s[i].flags & (kScorePeak | kScoreCancelled)) return s[i].cost;
  return 0;
}

// Opens slot `at` in lf.lines and the same slot of bottom_sep, which is indexed from the block's
// first line. The caller must have checked for room.
void insert_line(int at, const LineRecord& line, int16_t* bottom_sep, int first, int16_t sep) {
  std::memmove(lf.lines + at + 1, lf.lines + at, sizeof(LineRecord) * size_t(lf.line_count - at));
  std::memmove(bottom_sep + (at - first) + 1, bottom_sep + (at - first),
               sizeof(int16_t) * size_t(lf.line_count - at));
  lf.lines[at] = line;
  bottom_sep[at - first] = sep;
  ++lf.line_count;
}

// Closes slot `at` in both parallel arrays, the reverse of insert_line.
void remove_line(int at, int16_t* bottom_sep, int first) {
  std::memmove(lf.lines + at, lf.lines + at + 1, sizeof(LineRecord) * size_t(lf.line_count - at - 1));
  std::memmove(bottom_sep + (at - first), bottom_sep + (at - first) + 1,
               sizeof(int16_t) * size_t(lf.line_count - at - 1));
  --lf.line_count;
}

// A line runs between two successive separators with at least one peak between them; separators
// without a peak between only move the open one. bottom_sep keeps the score index of each line's
// bottom separator.
void find_block_lines(BlockRecord& block, const BlockWork& w, int16_t* bottom_sep) {
  const BandScore* s = w.score;
  const int first = lf.line_count;
  int open = -1;
  bool peak_between = false;
  for (int j = 0; j < w.n; ++j) {
    if (s[j].flags & kScorePeak) peak_between = true;
    if (!(s[j].flags & kScoreSeparator)) continue;
    // Stops at the first line that does not fit in the table.
    if (open >= 0 && peak_between) {
      if (!add_line(s[open], s[j])) break;
      bottom_sep[lf.line_count - 1 - first] = static_cast<int16_t>(j);
    }
    open = j;
    peak_between = false;
  }
  int n = lf.line_count - first;

  if (n > 0) {
    // Median line height (the lower one of an even count) and the mean
    // separator cost.
    int16_t heights[kMaxLines];
    for (int i = 0; i < n; ++i)
      heights[i] = static_cast<int16_t>(
          std::clamp(lf.lines[first + i].bottom - lf.lines[first + i].top, 0, lf.dpi));
    std::sort(heights, heights + n);
    // The lower middle for an even count: 4 lines give index 1, 5 lines give index 2.
    const int median = heights[((n + 1) >> 1) - 1];
    // Every flagged separator of the score counts, the sentinel ones included.
    int sep_sum = 0, seps = 0;
    for (int j = 0; j < w.n; ++j)
      if (s[j].flags & kScoreSeparator) {
        sep_sum += s[j].cost;
        ++seps;
      }
    const int mean_cost = seps ? sep_sum / seps : 0;

    // The count is read anew each time because lines are split and joined inside the loop; a lower
    // half inserted after li is visited next and may split again.
    for (int li = first; li < lf.line_count; ++li) {
      LineRecord& line = lf.lines[li];
      const int height = line.bottom - line.top;
      // Taller than 1.5 times the median: split at a weak record in the middle third. With median
      // 30 and height 48, 96 > 90, and the cut must lie 16 rows from either end.
      if (2 * height > 3 * median) {
        if (lf.line_count >= lf.line_capacity) continue;
        const int lo = line.top + height / 3, hi = line.bottom - height / 3;
        for (int k = 0; k < w.n; ++k) {
          if (s[k].row < lo || s[k].row > hi || !(s[k].flags & kScoreWeak)) continue;
          // The cut needs to cost under half the nearest earlier peak and be either under 8 or
          // under twice the mean separator cost.
          if (2 * s[k].cost >= last_peak_cost_before(s, k)) continue;
          if (!(s[k].cost < 8 || s[k].cost < 2 * mean_cost)) continue;
          const LineRecord lower{s[k].row, s[k].slope, line.bottom, line.bottom_slope};
          const int16_t lower_sep = bottom_sep[li - first];
          line.bottom = s[k].row;
          line.bottom_slope = s[k].slope;
          bottom_sep[li - first] = static_cast<int16_t>(k);
          // The upper part keeps the record and ends at the cut; the lower part takes the old
          // bottom and its separator index.
          insert_line(li + 1, lower, bottom_sep, first, lower_sep);
          break;
        }
      } else if (3 * height <= 2 * median && li + 1 < lf.line_count &&
                 2 * (lf.lines[li + 1].bottom - line.top) <= 3 * median &&
                 (s[bottom_sep[li - first]].flags & kScoreShallow)) {
        // At most 2/3 of the median, with the pair at most 1.5 medians and a shallow separator
        // between: median 30 takes a height of 18 joined with the next when their span is up to
        // 45.
        line.bottom = lf.lines[li + 1].bottom;
        line.bottom_slope = lf.lines[li + 1].bottom_slope;
        bottom_sep[li - first] = bottom_sep[li + 1 - first];
        remove_line(li + 1, bottom_sep, first);
      }
    }
    n = lf.line_count - first;
  }

  // A text block with no line, and room left, becomes one line from row 0 to its bottom pixel row.
  if (n == 0 && lf.line_count < lf.line_capacity) {
    lf.lines[lf.line_count++] = {0, 0, static_cast<int16_t>(8 * block.height), 0};
    n = 1;
  }
  block.first_line = static_cast<int16_t>(first);
  block.line_count = static_cast<int16_t>(n);
}

// ---- profiles ----------------------------------------------------------------------

void profile_append(BandProfile* p, int row, int end) {
  // Vertices are (row, end column); each piece starts where the previous ended, from 0. A vertex
  // on the same row as the last only extends it, to the farther end.
  if (p->count > 0 && p->rows[p->count - 1] == row) {
    p->ends[p->count - 1] = static_cast<int16_t>(std::max<int>(p->ends[p->count - 1], end));
    return;
  }
  // A full path or a piece that would not reach past the previous end is dropped.
  if (p->count >= kProfileVertices) return;
  const int start = p->count > 0 ? p->ends[p->count - 1] : 0;
  if (end <= start) return;
  p->rows[p->count] = static_cast<int16_t>(row);
  p->ends[p->count] = static_cast<int16_t>(end);
  ++p->count;
}

// Cuts the path back to `column`: later vertices shrink to it and those
// that shrink to nothing go.
void profile_cut_back(BandProfile* p, int column) {
  // Ends 10, 30, 50 cut back to 25 lose the last piece, which starts at 30, and the second ends at
  // 25; an earlier end at or before 25 stops the cut.
  while (p->count > 0) {
    const int i = p->count - 1;
    const int start = i > 0 ? p->ends[i - 1] : 0;
    if (p->ends[i] <= column) return;
    if (start < column) {
      p->ends[i] = static_cast<int16_t>(column);
      return;
    }
    --p->count;
  }
}

int profile_end(const BandProfile* p) { return p->count > 0 ? p->ends[p->count - 1] : 0; }

// Both rows inclusive, in either order.
bool column_clear_between(int column, int row_a, int row_b) {
  const int lo = std::min(row_a, row_b), hi = std::max(row_a, row_b);
  for (int r = lo; r <= hi; ++r)
    if (ink_at(r, column)) return false;
  return true;
}

// Widens [s, e) by the ink runs of `row` that reach its ends.
bool widen_span(int row, int& s, int& e) {
  // s is inclusive and e exclusive; an end only moves when its edge pixel is ink, and reports
  // whether anything moved.
  const int s0 = s, e0 = e;
  if (ink_at(row, s))
    while (s > 0 && ink_at(row, s - 1)) --s;
  if (ink_at(row, e - 1))
    while (e < lf.block_width && ink_at(row, e)) ++e;
  return s != s0 || e != e0;
}

// ---- rule tracing on page rows ------------------------------------------------------------

int page_height() { return image_plane(0).height; }
int page_bytes() { return image_plane(0).bytes_per_row; }

// The ink run of a page row that holds the first ink of byte `b`.
void run_in_byte(const uint8_t* row, int b, int16_t* left, int16_t* width) {
  // Byte b must hold ink. The run grows left from its first inked pixel to just after the previous
  // clear pixel and right to the next clear one, both across byte borders.
  const int bits = page_bytes() * 8;
  const int x = bits_find_next_set(row, 8 * b, 8 * b + 8);
  const int s = bits_find_prev_clear(row, x, -1) + 1;
  const int e = bits_find_next_clear(row, x, bits);
  *left = static_cast<int16_t>(s);
  *width = static_cast<int16_t>(e - s);
}

// Follows the rule from `row` in direction `dir`, recording the runs;
// returns the first row not traced.
int trace_rule_direction(int row, int byte, int dir, int line_height, int16_t* left,
                         int16_t* width) {
  // Rows are page rows, and left and width are indexed by them. Runs wider than one inch (dpi
  // pixels) are counted; once more than line_height follow in a row, tracing stops at the first of
  // them.
  const int height = page_height(), bytes = page_bytes();
  int r = row, b = byte;
  bool first = true;
  while (r >= 0 && r < height) {
    const int stretch = r;
    int wide = 0;
    while (r >= 0 && r < height && b >= 0 && b < bytes && strip_row_ptr(r)[b] != 0) {
      run_in_byte(strip_row_ptr(r), b, &left[r], &width[r]);
      if (width[r] > lf.dpi) {
        if (++wide > line_height) return r - dir * (wide - 1);
      } else {
        wide = 0;
      }
      r += dir;
    }
    // After the first stretch, one shorter than half an inch ends the trace at its start; an empty
    // stretch ends it at once.
    const int length = std::abs(r - stretch);
    if (!first && length < lf.dpi / 2) return stretch;
    first = false;
    if (r < 0 || r >= height || length == 0) return r;
    // The rule moves one byte sideways when the clear bits between the last inked byte and its
    // neighbour on the next row add up to fewer than 4, the right neighbour tried first; else the
    // trace ends.
    const unsigned last = strip_row_ptr(r - dir)[b];
    const uint8_t* next = strip_row_ptr(r);
    if (b + 1 < bytes && bits_trailing_zeros_table[last] + bits_leading_zeros_table[next[b + 1]] < 4)
      ++b;
    else if (b > 0 && bits_leading_zeros_table[last] + bits_trailing_zeros_table[next[b - 1]] <= 3)
      --b;
    else
      return r;
  }
  return r;
}

// The fit of a traced rule over rows [top, end); 0 when it is no rule.
int fit_rule(RuleTrace* t, int top, int end, const int16_t* left, const int16_t* width) {
  // Widths are binned by compand_count; the commonest bin below the bin of one inch is the rule's
  // width, and it must hold more than one row.
  uint16_t hist[64] = {};
  for (int r = top; r < end; ++r) ++hist[compand_count(static_cast<uint16_t>(width[r]))];
  const int dpi_class = compand_count(static_cast<uint16_t>(lf.dpi));
  int peak = -1;
  for (int c = 0; c < std::min(dpi_class, 64); ++c)
    if (peak < 0 || hist[c] > hist[peak]) peak = c;
  if (peak < 0 || hist[peak] <= 1) return 0;
  // limit is the first bin above the peak holding at most half the peak's rows, 64 when none does.
  int limit = 64;
  for (int c = peak + 1; c < 64; ++c)
    if (hist[c] <= hist[peak] / 2) {
      limit = c;
      break;
    }
  const int rows = end - top;
  // A wide body, past the bin of a tenth of an inch, is only taken from a trace of at least two
  // inches.
  if (limit > compand_count(static_cast<uint16_t>(lf.dpi / 10)) && rows < 2 * lf.dpi) return 0;
  auto in_body = [&](int r) {
    const int c = compand_count(static_cast<uint16_t>(width[r]));
    return c >= peak - 2 && c < limit;
  };
  int f = top, l = end - 1;
  while (f < l && !in_body(f)) ++f;
  while (l > f && !in_body(l)) --l;
  const int span = l - f;
  // Edge slopes in 1/4096 pixel per row from the first and last body rows, whose bins lie from two
  // below the peak up to limit; over 214, about three degrees, either edge rejects the rule.
  const int left_slope = span ? div_round((left[l] - left[f]) * 4096, span) : 0;
  const int right_slope =
      span ? div_round((left[l] + width[l] - left[f] - width[f]) * 4096, span) : 0;
  if (std::abs(left_slope) > 214 || std::abs(right_slope) > 214) return 0;
  const int slope = (left_slope + right_slope) / 2;
  auto line_at = [&](int column_top, int r) { return column_top + (((r - top) * slope + 2048) >> 12); };
  // The line through the first body row's left edge, extended back to row `top`.
  int column_top = left[f] - (((f - top) * slope + 2048) >> 12);
  // Shifted left until no row under limit has its left edge before the line.
  int shift = 0;
  for (int r = top; r < end; ++r)
    if (compand_count(static_cast<uint16_t>(width[r])) < limit)
      shift = std::min(shift, left[r] - line_at(column_top, r));
  column_top += shift;
  // The width reaches the farthest right edge from the line of any row under limit, at least 1.
  int rule_width = 1;
  for (int r = top; r < end; ++r)
    if (compand_count(static_cast<uint16_t>(width[r])) < limit)
      rule_width = std::max(rule_width, left[r] + width[r] - line_at(column_top, r));
  *t = {static_cast<int16_t>(top),       static_cast<int16_t>(column_top),
        static_cast<int16_t>(rows),      static_cast<int16_t>(slope),
        static_cast<int16_t>(rule_width), static_cast<int16_t>(limit)};
  return 1;
}

}  // namespace

// Gives other code the file's single state.
LineFindState& line_find_state() { return lf; }

// ---- density maps ---------------------------------------------------------------------

uint8_t* alloc_block_density_maps() {
  // One density map per text block; the others get an offset but no space. The buffer is zeroed,
  // at least one byte, and failure throws.
  LayoutState& layout = layout_state();
  long total = 0;
  for (int k = 0; k < layout.block_count; ++k) {
    BlockRecord& b = layout.blocks[k];
    // Map bytes per row: the block's transition words, four byte columns each, with the first
    // rounded up and the last down, taken eight per map byte. Left 5 and width 800 give words 2 to
    // 26, so 3 bytes.
    const int bytes = ((b.left + b.width / 8) / 4 - (b.left + 3) / 4 + 7) / 8;
    b.map_row_bytes = static_cast<int16_t>(std::max(bytes, 0));
    lf.density_offset[k] = static_cast<int>(total);
    b.map_offset = static_cast<int16_t>(total);
    if (b.flags & kBlockText) total += long{b.map_row_bytes} * std::max<int>(b.height, 0);
  }
  lf.density = static_cast<uint8_t*>(
      engine_alloc(1, std::max(total, 1L), kAllocLargeBlock | kAllocZero, page_list()));
  if (!lf.density) throw_error(kErrNoMemory);
  return lf.density;
}

void build_block_density_maps() {
  // Each map byte sums the eight transition words under it on one map row, counting only words
  // inside the current band and inside the transition map; the bands follow the block's rows from
  // the top and rows past them stay zero.
  LayoutState& layout = layout_state();
  const uint8_t* tmap = layout.transition_map;
  if (!tmap) return;
  for (int k = 0; k < layout.block_count; ++k) {
    BlockRecord& b = layout.blocks[k];
    if (!(b.flags & kBlockText)) continue;
    uint8_t* map = lf.density + lf.density_offset[k];
    const int cols = b.map_row_bytes;
    const int first_word = (b.left + 3) / 4;
    int row = 0;
    for (int i = 0; i < b.band_count && row < b.height; ++i) {
      const BandRecord& band = layout.bands[b.first_band + i];
      const int lo = (band.left + 3) / 4, hi = band.right / 4;
      for (int r = 0; r < band.rows && row < b.height; ++r, ++row) {
        const int trow = b.top + row;
        uint8_t* out = map + long{row} * cols;
        for (int c = 0; c < cols; ++c) {
          unsigned sum = 0;
          for (int w = first_word + 8 * c; w < first_word + 8 * c + 8; ++w)
            if (w >= lo && w < hi && w < layout.transition_words && trow < layout.transition_rows)
              sum += tmap[long{trow} * layout.transition_words + w];
          out[c] = static_cast<uint8_t>(sum);
        }
      }
    }
  }
}

int estimate_block_slant() {
  LayoutState& layout = layout_state();
  int sum = 0, steps = 0;
  for (int k = 0; k < layout.block_count; ++k) {
    const BlockRecord& b = layout.blocks[k];
    if (!(b.flags & kBlockText)) continue;
    const int rows = b.height, cols = b.map_row_bytes;
    if (rows <= 0 || cols <= 0) continue;
    const uint8_t* map = lf.density + lf.density_offset[k];
    // Local minima below 10 at the end of a descent, per column.
    auto flagged = [&](int r, int c) -> bool {
      // A flagged cell is a value under 10 with a higher value below it and, past its flat run, a
      // higher value above: the bottom of a valley in one map column.
      if (r <= 0 || r >= rows - 1) return false;
      const int v = map[r * cols + c];
      if (v >= 10 || map[(r + 1) * cols + c] <= v) return false;
      // Walk back over equal values to the start of the flat bottom.
      int q = r - 1;
      while (q >= 0 && map[q * cols + c] == v) --q;
      return q >= 0 && map[q * cols + c] > v;
    };
    for (int c = 0; c + 1 < cols; ++c) {
      for (int r = 0; r < rows; ++r) {
        if (!flagged(r, c)) continue;
        // The same valley row in the next column is a level step of 0.
        if (flagged(r, c + 1)) {
          ++steps;
          continue;
        }
        // Else the nearest flagged cell within 3 rows in the next column, found on one side only,
        // adds plus d below or minus d above; a tie or nothing adds no step.
        for (int d = 1; d <= 3; ++d) {
          const bool above = flagged(r - d, c + 1), below = flagged(r + d, c + 1);
          if (above == below) continue;
          sum += below ? d : -d;
          ++steps;
          break;
        }
      }
    }
  }
  // The mean step in 1/128 row per map column, the unit band_costs uses: a sum of 5 over 40 steps
  // gives 16.
  lf.slant = steps ? div_round(sum * 128, steps) : 0;
  return lf.slant;
}

void find_line_gaps() {
  LayoutState& layout = layout_state();
  int max_rows = 0;
  for (int k = 0; k < layout.block_count; ++k) max_rows = std::max<int>(max_rows, layout.blocks[k].height);
  // Score records for the tallest block: its map rows plus the four sentinels.
  const int n = max_rows + 4;
  // One scratch buffer holds the score, both stacks and bottom_sep; popping the heap back to this
  // mark frees it after every block is done.
  BlockHeader* top = page_heap_top();
  auto* work = static_cast<uint8_t*>(engine_alloc(
      1, long{n} * (sizeof(BandScore) + 2 * sizeof(int16_t)) + kMaxLines * sizeof(int16_t), 0,
      page_list()));
  if (!work) throw_error(kErrNoMemory);
  BlockWork w{reinterpret_cast<BandScore*>(work), nullptr, nullptr, 0};
  w.seps = reinterpret_cast<int16_t*>(w.score + n);
  w.peaks = w.seps + n;
  int16_t* bottom_sep = w.peaks + n;

  for (int k = 0; k < layout.block_count; ++k) {
    BlockRecord& b = layout.blocks[k];
    // Every block, skipped or not, gets first_line at the current count and no lines.
    b.first_line = static_cast<int16_t>(lf.line_count);
    b.line_count = 0;
    if (!(b.flags & kBlockText) || b.height <= 0) continue;
    // Sets the block geometry that the separator moves in find_valleys_and_peaks measure against;
    // the four steps after it must run in this order.
    line_find_select_block(k);
    w.n = b.height + 4;
    band_costs(b, lf.density + lf.density_offset[k], w.score);
    find_valleys_and_peaks(w);
    correct_separators(w);
    find_block_lines(b, w, bottom_sep);
  }
  page_heap_pop_to(top);
}

// a is a valley cost, b the lower peak beside it; b must exceed a by at least 4, then the allowed
// share of b depends on a against the dpi.
int line_shape_test(int a, int b) {
  if (b - a < 4) return 0;
  const int d = lf.dpi;
  // At 300 dpi the bands change at 15, 25 and 37: a = 10 passes with b = 30 because 50 < 60.
  if (a < d / 20) return 5 * a < 2 * b;
  if (a < d / 12) return 2 * a < b;
  if (a >= d / 8) return 7 * a < 4 * b;
  return 8 * a < 5 * b;
}

// Counts colour changes along a sloped path, one block byte per step, the row moving by i * slope
// / 512 rounded; it stops at the first row outside the block.
int path_transitions(int row, int slope) {
  const int bytes = lf.block_width / 8;
  const int first_byte = lf.block_left / 8;
  int n = 0, previous_last = 0;
  for (int i = 0; i < bytes; ++i) {
    const int r = row + div_round(i * slope, 512);
    if (r < 0 || r >= lf.block_height) break;
    const unsigned b = block_row(r)[first_byte + i];
    n += bits_transitions_table[b];
    // A change across the byte border counts too; the first byte is compared with clear, so ink at
    // the block's left edge counts once.
    if (static_cast<int>(b >> 7) != previous_last) ++n;
    previous_last = static_cast<int>(b & 1);
  }
  return n;
}

// ---- the block under work and its band limits ------------------------------------------

void line_find_select_block(int block) {
  // Block records give top and left in byte units, width in pixels and height in map rows; here
  // all become block pixels. Resetting crossing and line_in_block reopens the drop-capital check
  // in route_around_ink.
  const LayoutState& layout = layout_state();
  const BlockRecord& b = layout.blocks[block];
  lf.block = block;
  lf.block_top = 8 * b.top;
  lf.block_left = 8 * b.left;
  lf.block_width = b.width;
  lf.block_height = 8 * b.height;
  lf.crossing = false;
  lf.line_in_block = 0;
}

void block_band_limits() {
  const LayoutState& layout = layout_state();
  const BlockRecord& b = layout.blocks[lf.block];
  // One pair of limits per map row, up to band_limit_rows.
  const int rows = std::min<int>(b.height, lf.band_limit_rows);
  int row = 0;
  int16_t left = 0, right = static_cast<int16_t>(lf.block_width - 1);
  for (int i = 0; i < b.band_count; ++i) {
    const BandRecord& band = layout.bands[b.first_band + i];
    // Band edges in block pixels; the right one is the last pixel of the band's right byte,
    // clipped to the block.
    left = static_cast<int16_t>((band.left - b.left) * 8);
    right = static_cast<int16_t>(std::min((band.right - b.left) * 8 + 7, lf.block_width - 1));
    for (int r = 0; r < band.rows && row < rows; ++r, ++row) {
      lf.band_left[row] = left;
      lf.band_right[row] = right;
    }
  }
  // Rows past the bands repeat the last band, or the whole block width when it has none.
  for (; row < rows; ++row) {
    lf.band_left[row] = left;
    lf.band_right[row] = right;
  }
}

int band_left_at(int row) {
  // The pixel row becomes its map row, clamped into the table; without a table the block's left
  // edge is used.
  const int i = std::clamp(row >> 3, 0, std::max(lf.band_limit_rows - 1, 0));
  return lf.band_left ? lf.band_left[i] : 0;
}

int band_right_at(int row) {
  const int i = std::clamp(row >> 3, 0, std::max(lf.band_limit_rows - 1, 0));
  return lf.band_right ? lf.band_right[i] : lf.block_width - 1;
}

// ---- separator paths ----------------------------------------------------------------------

void band_profile(BandProfile* p, int row, int slope) {
  // Builds a separator path across the block from `row`, keeping to the band limits and routing
  // around ink; the last vertex always ends at the block width.
  p->count = 0;
  p->spare = 0;
  const int width = lf.block_width;
  const int c = div_round(std::abs(slope), 4);
  // The slope is in rows per 4096 pixels, split into c + 1 level pieces; slope 20 gives c = 5 and
  // pieces of 682 pixels.
  const int piece = std::max(4096 / (c + 1), 1);
  int column = 0;
  for (int k = 0; column < width; ++k) {
    if (p->count >= kProfileVertices) break;
    // Each piece sits on the slope's row at its middle: with slope 20, piece 0 lies 2 rows down
    // and piece 1 lies 5.
    const int prow = row + div_round((2 * k + 1) * slope, 2 * c + 2);
    if (prow < 0 || prow >= lf.block_height) break;
    const int piece_end = std::min(column + piece, width);
    const int left = band_left_at(prow);
    const int right_end = std::min(band_right_at(prow) + 1, width);
    // A piece wholly left of the band runs straight on its row.
    if (piece_end <= left) {
      profile_append(p, prow, piece_end);
      column = piece_end;
      continue;
    }
    if (column < left) {
      profile_append(p, prow, left);
      column = left;
    }
    // At a change of row, the step goes at the nearest pixel column, at or left of the current
    // one, that is clear between the two rows; if none is, it stays at the current column.
    if (p->count > 0 && p->rows[p->count - 1] != prow) {
      // Step where a pixel column between the two rows is clear.
      const int previous_row = p->rows[p->count - 1];
      int step = column;
      for (int x = column; x >= 0; --x)
        if (column_clear_between(x, previous_row, prow)) {
          step = x;
          break;
        }
      profile_cut_back(p, step);
      if (profile_end(p) < step) profile_append(p, previous_row, step);
      column = step;
    }
    // Ink is only routed around between the band's left edge and the nearer of the piece end and
    // the band's right edge.
    int reached = column;
    if (column < std::min(piece_end, right_end))
      reached = route_around_ink(column, prow, p, std::min(piece_end, right_end));
    // What is left of the piece, past the band's right edge, runs straight.
    if (reached < piece_end) {
      profile_append(p, prow, piece_end);
      reached = piece_end;
    }
    column = reached;
  }
  // A path with no vertex still gets one on the start row.
  if (p->count == 0) {
    p->count = 1;
    p->rows[0] = static_cast<int16_t>(row);
  }
  p->ends[p->count - 1] = static_cast<int16_t>(width);
}

// Walks a row to end_column; each ink pixel either gets a detour of up to half a line height over
// or under its ink, or is crossed to the end of its run.
int route_around_ink(int column, int row, BandProfile* p, int end_column) {
  const int half = lf.line_height / 2;
  const int up_rows = std::min(half, row);
  const int down_rows = std::min(half, lf.block_height - 1 - row);
  // Drop capitals are looked for only in the block's first two lines, while not crossing and
  // without the alternate set switch.
  bool capital_allowed = lf.line_in_block < 2 && !lf.crossing && !lf.alt_set_switch;
  const int together = 13 * lf.dpi / 300;
  while (column < end_column && p->count < kProfileVertices) {
    const int x = next_ink(row, column, end_column);
    profile_append(p, row, x);
    if (x >= end_column) return end_column;
    int us = 0, ul = 0, ds = 0, dl = 0;
    const int up = up_rows > 0 ? find_detour(x, row, -up_rows, &us, &ul) : 0;
    const int down = down_rows > 0 ? find_detour(x, row, down_rows, &ds, &dl) : 0;
    int moved = 0, start = 0, length = 0;
    // Up is taken when there is no way down, when it is nearer, or when both sum under `together`,
    // 13 pixels at 300 dpi: up 7 and down 4 go up, up 9 and down 4 go down.
    if (up && (!down || up < down || up + down < together)) {
      moved = -up;
      start = us;
      length = ul;
    } else if (down) {
      moved = down;
      start = ds;
      length = dl;
    }
    // The detour leaves the row at the span's start, passes it on the moved row and comes back;
    // the walk itself stays on `row`.
    if (moved != 0) {
      profile_cut_back(p, start);
      if (profile_end(p) < start) profile_append(p, row, start);
      profile_append(p, row + moved, start + length);
      column = start + length;
      continue;
    }
    // Only ink within one inch of the block's top-left is offered as a capital, and one taken ends
    // the checks for this call.
    if (capital_allowed && row < lf.dpi && x < lf.dpi && take_drop_capital(row, x))
      capital_allowed = false;
    const int run_end = next_clear(row, x, lf.block_width);
    // The checks go on only while every crossed ink is a vertical rule; the lookup may trace and
    // keep a new rule.
    if (capital_allowed && vertical_rule_width_at(lf.block_left + x, lf.block_top + row) == 0)
      capital_allowed = false;
    profile_append(p, row, run_end);
    column = run_end;
  }
  // A path that ran out of vertices is closed straight to end_column.
  if (column < end_column) {
    profile_append(p, row, end_column);
    column = end_column;
  }
  return column;
}

// Returns how many rows, upwards for negative `rows`, lie between the ink at (row, column) and the
// first row clear across the ink's span, with that span's start and length; 0 when there is no ink
// there or no clear row within reach.
int find_detour(int column, int row, int rows, int* start_out, int* length_out) {
  *start_out = 0;
  *length_out = 0;
  if (rows == 0 || !ink_at(row, column)) return 0;
  const int dir = rows < 0 ? -1 : 1;
  const int limit = std::abs(rows);
  int s = column, e = column + 1;
  widen_span(row, s, e);
  // Rounds repeat while the span grows; a span can only grow as far as the block width, so the
  // bound ends the loop.
  for (int round = 0; round < lf.block_width + 2; ++round) {
    int found = 0;
    for (int d = 1; d <= limit; ++d) {
      const int r = row + dir * d;
      if (r < 0 || r >= lf.block_height) break;
      if (!any_ink(r, s, e)) {
        found = d;
        break;
      }
      widen_span(r, s, e);
    }
    // The block edge or the reach limit came first.
    if (!found) return 0;
    bool grew = false;
    // The rows crossed are widened again, since a wider span found further on may touch more ink
    // on them; any growth means the clear row must be looked for again.
    for (int d = found - 1; d >= 0; --d) grew = widen_span(row + dir * d, s, e) || grew;
    if (!grew) {
      *start_out = s;
      *length_out = e - s;
      return found;
    }
  }
  return 0;
}

// Walks both vertex lists together, cutting at whichever end comes first, so each segment has one
// top and one bottom row; segments with the same pair join, and the count is capped at
// kPathSegments.
void line_path_segments(const BandProfile& top, const BandProfile& bottom, PathSegments* out) {
  out->count = 0;
  out->spare = 0;
  int i = 0, j = 0;
  while (i < top.count && j < bottom.count) {
    const int end = std::min(top.ends[i], bottom.ends[j]);
    const int n = out->count;
    if (n > 0 && out->top[n - 1] == top.rows[i] && out->bottom[n - 1] == bottom.rows[j]) {
      out->ends[n - 1] = static_cast<int16_t>(end);
    } else {
      if (n >= kPathSegments) break;
      out->top[n] = top.rows[i];
      out->bottom[n] = bottom.rows[j];
      out->ends[n] = static_cast<int16_t>(end);
      ++out->count;
    }
    // Both lists advance when their ends coincide.
    if (top.ends[i] == end) ++i;
    if (bottom.ends[j] == end) ++j;
  }
}

// ---- vertical rules --------------------------------------------------------------------------

int vertical_rule_width_at(int page_column, int page_row) {
  // Looks in the rules already traced first: the rule's column at this row is its top column plus
  // the rounded slope offset, and the pixel must lie within its width.
  for (int i = 0; i < lf.rule_count; ++i) {
    const RuleTrace& t = lf.rules[i];
    if (page_row < t.top || page_row >= t.top + t.length) continue;
    const int column = t.column + (((page_row - t.top) * t.slope + 2048) >> 12);
    if (column <= page_column && page_column - column < t.width) return t.width;
  }
  // Without a table or room in it nothing is traced; a failed trace is not kept, so the same pixel
  // is traced again on the next call.
  if (!lf.rules || lf.rule_count >= kMaxRuleTraces) return 0;
  RuleTrace t{};
  if (!trace_vertical_rule(&t, page_row, page_column, lf.line_height)) return 0;
  lf.rules[lf.rule_count++] = t;
  return t.width;
}

// Page coordinates; the byte under the pixel must hold ink. Two scratch arrays of page height hold
// each row's run and are freed by popping the heap back.
int trace_vertical_rule(RuleTrace* trace, int page_row, int page_column, int line_height) {
  const int height = page_height();
  if (page_row < 0 || page_row >= height || page_column < 0 || page_column >= 8 * page_bytes())
    return 0;
  const int byte = page_column >> 3;
  if (strip_row_ptr(page_row)[byte] == 0) return 0;
  BlockHeader* top = page_heap_top();
  auto* left = static_cast<int16_t*>(engine_alloc(2, height, 0, page_list()));
  auto* width = static_cast<int16_t*>(engine_alloc(2, height, 0, page_list()));
  int found = 0;
  if (left && width) {
    const int end = trace_rule_direction(page_row, byte, 1, line_height, left, width);
    // The upward trace starts one row above and returns the first row not traced, hence +1; it
    // only runs when the downward one advanced.
    const int first = end > page_row
                          ? trace_rule_direction(page_row - 1, byte, -1, line_height, left, width) + 1
                          : page_row;
    // A trace shorter than two line heights is no rule.
    if (end - first >= 2 * line_height && end > first)
      found = fit_rule(trace, first, end, left, width);
  }
  page_heap_pop_to(top);
  return found;
}

// ---- ink in a pixel column ----------------------------------------------------------------------

int column_first_ink(int row_limit, int row, int column) {
  // Block rows from `row`, never above 0, down to just before row_limit; row_limit when the column
  // has no ink there.
  for (int r = std::max(row, 0); r < row_limit && r < lf.block_height; ++r)
    if (ink_at(r, column)) return r;
  return row_limit;
}

// Block rows from `row`, never past the last, up to just after row_limit; row_limit when the
// column has no ink there.
int column_last_ink(int row_limit, int row, int column) {
  for (int r = std::min(row, lf.block_height - 1); r > row_limit && r >= 0; --r)
    if (ink_at(r, column)) return r;
  return row_limit;
}
