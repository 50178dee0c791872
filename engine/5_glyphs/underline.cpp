/*
 * Finds a horizontal rule through a band of a bit image, judges whether it is an underline and
 * erases it. erase_underline takes the trace arrays from the page list and tries each solid byte
 * of the first few byte columns as a start: trace_path records the path's row per byte column,
 * judge_cut_path measures the thickness from the runs around the path and may test a copy's
 * outline, and cut_along_path clears the rule, adding wedges of ink where a letter met it. All
 * steps share the module-level trace; cut_along_path reads the run tops and extents that
 * judge_cut_path left there. The first rule cut, or the first path given up, ends the search.
 */
#include "5_glyphs/underline.h"

#include <algorithm>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/records.h"
#include "2_records/glyph_image.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"

namespace {

// ---- the trace state ----------------------------------------------------------

struct UnderlineTrace {
  int stride;
  int16_t* path;          // row of the path per byte column, -1 where it does not pass
  int16_t* run_top;       // first row of the non-zero run holding the path row
  int16_t* run_extent;    // its length, -1 when the path byte is 0
  int16_t* solid_extent;  // rows between the nearest non-solid bytes around the path row
  int16_t* pixel_runs;    // fine mode: first ink run at or below the path, per pixel column
  int16_t* thickness_hist;
  int16_t* extent_hist;
  int rows;
  bool fine;
  // first and last are the byte columns of x0 and x1 - 1, and count is their span; every
  // per-column array and byte_at count columns from first.
  int first, last, count;
  int band_width;
  int states[3];   // new, last, before the last
  int state_x[2];  // where the last state began, where the one before it began
};

UnderlineTrace trace;

// The judge's copies of the image: engine-owned, overwritten by every
// shape check.
GlyphImage spare_glyph;
GlyphImage work_glyph;

constexpr uint8_t kSolid = 0xFF;

// Wedge action per 16 x (state before the last) + 4 x (last) + (new).
constexpr auto kWedgeActions = [] {
  struct Table {
    uint8_t a[64];
  } t{};
  auto put = [&](int before, int last, int next, int action) {
    t.a[16 * before + 4 * last + next] = static_cast<uint8_t>(action);
  };
  // States, as cut_along_path sets them: 0 plain rule cleared, 1 a stroke stands above the rule, 2
  // one stands below, 3 one crosses it. Actions 2, 4 and 6 close a run of state 1, and 3, 1 and 5
  // a run of state 2: the first of each when the run began after plain rule, the second when it
  // returns to plain rule, the third when it lies between two stroke states; every other triple
  // paints nothing.
  for (int n : {2, 3}) put(0, 1, n, 2);
  for (int b : {2, 3}) put(b, 1, 0, 4);
  for (int b : {2, 3})
    for (int n : {2, 3}) put(b, 1, n, 6);
  for (int n : {1, 3}) put(0, 2, n, 3);
  for (int b : {1, 3}) put(b, 2, 0, 1);
  for (int b : {1, 3})
    for (int n : {1, 3}) put(b, 2, n, 5);
  return t;
}();

inline uint8_t byte_at(const BitImage* image, int row, int column) {
  return image->row(row)[trace.first + column];
}

// ---- column statistics ------------------------------------------------------------

void path_pixel_runs(int pixel_index, BitImage* image, int path_row) {
  // Fills pixel_runs for the eight pixel columns of byte column pixel_index / 8: from the path row
  // it finds the first ink pixel of each column and stores the height of the ink run holding it,
  // the clear row after minus the clear row before minus one (clear rows 4 and 8 give 3). Columns
  // past the image width or without ink get 0.
  const uint8_t* bits = image->bits();
  const int stride = image->bytes_per_row;
  const int rows = image->rows;
  const int x0 = 8 * trace.first + pixel_index;
  for (int k = 0; k < 8; ++k) {
    const int x = x0 + k;
    int16_t run = 0;
    if (x < image->width) {
      const int t = column_find_next_set(bits, stride, path_row, x, rows);
      if (t < rows)
        run = static_cast<int16_t>(column_find_next_clear(bits, stride, t, x, rows) -
                                   column_find_prev_clear(bits, stride, t, x, 0) - 1);
    }
    trace.pixel_runs[pixel_index + k] = run;
  }
}

void path_column_stats(BitImage* image) {
  const int rows = image->rows;
  for (int i = 0; i < trace.count; ++i) {
    const int d = trace.path[i];
    if (d < 0) continue;
    // Walks up and down over non-zero bytes: with non-zero bytes in rows 7 .. 12 around path row
    // 10, n stops at 6 and m at 13, so the run starts at 7 and is 6 rows; a path byte of 0 stops
    // both walks at once and gives -1.
    int n = d;
    while (n >= 0 && byte_at(image, n, i) != 0) --n;
    int m = d;
    while (m < rows && byte_at(image, m, i) != 0) ++m;
    trace.run_top[i] = static_cast<int16_t>(n + 1);
    trace.run_extent[i] = static_cast<int16_t>(m - n - 1);
    int q = d - 1;
    while (q >= 0 && byte_at(image, q, i) == kSolid) --q;
    int k = d + 1;
    while (k < rows && byte_at(image, k, i) == kSolid) ++k;
    trace.solid_extent[i] = static_cast<int16_t>(k - q - 1);
    if (trace.fine) path_pixel_runs(8 * i, image, d);
  }
}

// Counts values a .. b - 1 of `values` into hist (rows bins, the last one
// collecting larger values).
void histogram_entries(int16_t* hist, const int16_t* values, int a, int b, int rows) {
  std::fill(hist, hist + rows, int16_t{0});
  for (int i = a; i < b; ++i) {
    const int v = values[i];
    if (v < 0) continue;
    ++hist[std::min(v, rows - 1)];
  }
}

// ---- the judge ----------------------------------------------------------------------

// Returns 0 when a side of the glyph is cut off above the rule without the
// rule's own notch to explain it.
bool side_profiles_fit(int R, int F, int H, int z) {
  // For each side, finds the first edge-profile sample of at most 2 and scales its index back to
  // image rows by z; none found gives -(1 << z). A side reaching within H rows of the rule row R
  // passes; a side ending higher passes only when the last peak of its depth profile lies between
  // R - F and R.
  for (int side = 0; side < 2; ++side) {
    glyph_build_edge_profile(&spare_glyph, side);
    const EdgeProfileSet& s = side == 0 ? spare_glyph.left : spare_glyph.right;
    const int i = profile_find_le_fwd(s.samples, 0, spare_glyph.header.rows - 1, 2);
    const int at = i < 0 ? -(1 << z) : i << z;
    if (at >= R - H) continue;
    uint8_t peaks[kPolyMaxPeaks];
    const int n = poly_count_peaks(peaks, &s.depth);
    if (n == 0) return false;
    const int v = s.depth.pos[peaks[n - 1]] << z;
    if (v > R || v < R - F) return false;
  }
  return true;
}

// Returns T to accept the rule's shape, 0 to reject it. R must lie in the bottom F = 3T / 2 + 2
// rows: T 4 gives F 8 and H 2, so a 40-row image needs R of at least 32. A wide glyph in glyph
// mode, at most 3 / 7 as high as wide, skips the side test; then the depth profile of side 1 of
// the transposed copy must have no peak value above 1 and a mean absolute angle of at most 9.
int judge_shape(BitImage* image, int T, int glyph_mode) {
  const int rows = image->rows;
  // The path's row one byte column after its first.
  int first_column = 0;
  while (first_column < trace.count && trace.path[first_column] < 0) ++first_column;
  if (first_column + 1 >= trace.count || trace.path[first_column + 1] < 0) return 0;
  const int R = trace.path[first_column + 1];
  const int F = ((3 * T) >> 1) + 2;
  const int H = (T + 1) >> 1;
  if (R < rows - F) return 0;
  const auto* glyph = reinterpret_cast<const GlyphImage*>(image);
  if (trace.fine) {
    const long bytes = long{image->bytes_per_row} * rows;
    if (bytes > kGlyphRecordBitmapBytes) return 0;
    std::memcpy(&spare_glyph, image, sizeof(BitImage) + static_cast<size_t>(bytes));
    spare_glyph.header.size = static_cast<uint16_t>(bytes);
  } else {
    glyph_reduce_to_64(&spare_glyph, glyph);
    if (spare_glyph.header.rows <= 0 || spare_glyph.header.width <= 0) return 0;
  }
  // Halvings from the image's scale to the copy's: R is in image rows.
  const int z = std::max(0, spare_glyph.header.scale_shift - image->scale_shift);
  const bool wide = glyph_mode != 0 && 7 * rows <= 3 * image->width;
  if (!wide && !side_profiles_fit(R, F, H, z)) return 0;
  glyph_transpose(&work_glyph, &spare_glyph);
  if (work_glyph.header.rows <= 0) return 0;
  glyph_build_edge_profile(&work_glyph, 1);
  const PolyProfile& bottom = work_glyph.right.depth;
  uint8_t peaks[kPolyMaxPeaks];
  const int n = poly_count_peaks(peaks, &bottom);
  for (int k = 0; k < n; ++k)
    if (bottom.value[peaks[k]] > 1) return 0;
  if (poly_mean_abs_angle(&bottom, 0, bottom.last_vertex) > 9) return 0;
  return T;
}

// Returns the rule's thickness T in rows, 0 to try the next start, or -1 to give the band up. a ..
// b and D count pixels in fine mode and byte columns otherwise. The trace penalty may be at most
// about pixels / 32 ((4 * 200 + 64) >> 7 = 6 for 200 pixels), and the path must cover p percent of
// the band: 30 for paths of 38 units or more, 80 for shorter ones.
int judge_cut_path(BitImage* image, int a, int b, int penalty, int strict, int shape_check,
                   int glyph_mode) {
  const int rows = image->rows;
  const int D = b - a;
  // The path's length in pixels: D is in pixels in fine mode, in bytes else.
  const int pixels = trace.fine ? D : 8 * D;
  if (penalty > ((pixels * 4 + 64) >> 7)) return 0;
  const int p = D >= 38 ? 30 : 80;
  const int W = trace.fine ? trace.band_width : trace.count;
  // The percentage is scaled to 1/128: p 30 gives (3840 + 50) / 100 = 38, so a band of 100 units
  // needs D of at least (38 * 100 + 64) >> 7 = 30.
  if (D < ((((128 * p + 50) / 100) * W + 64) >> 7)) return 0;
  // Fills run_top and run_extent for cut_along_path; every non-zero return comes after this call.
  path_column_stats(image);
  histogram_entries(trace.thickness_hist, trace.fine ? trace.pixel_runs : trace.solid_extent, a,
                    b, rows);
  const int m = static_cast<int>(index_of_max16(trace.thickness_hist, rows) - trace.thickness_hist);
  const int M = trace.thickness_hist[m];
  if (!trace.fine && glyph_mode == 0) {
    histogram_entries(trace.extent_hist, trace.run_extent, a, b, rows);
    bool any = false;
    for (int bin = std::max(0, m - 1); bin <= std::min(rows - 1, m + 1); ++bin)
      any = any || trace.extent_hist[bin] != 0;
    if (!any) return -1;
  }
  // A thick bar is no rule: give the band up.
  if (m > ((rows + 2) >> 2) && pixels / m < 20) return -1;
  if (m == 0) return 0;
  const int q = trace.fine ? 35 : 30;
  // The most common thickness must hold q percent of the path (35 in fine mode, 30 otherwise); a
  // path that falls short gives the band up when it is at least 20 times longer than that
  // thickness.
  if (M < ((((128 * q + 50) / 100) * D + 64) >> 7)) return pixels / m >= 20 ? -1 : 0;
  // u is about a fifth of M ((26 * 50 + 64) >> 7 = 10 for M 50), and T takes in the following bins
  // while each holds more than u: with m 3, M 50 and bins 4 and 5 holding 12 and 4, T is 4. With
  // no such bin, T is m + 1 when m is the last bin or bin m + 1 holds half of M or more.
  const int u = std::max(1, (26 * M + 64) >> 7);
  int T = m;
  int bin = m + 1;
  while (bin < rows && trace.thickness_hist[bin] > u) ++bin;
  if (bin > m + 1) {
    T = bin - 1;
  } else if (m + 1 == rows || percent_of(trace.thickness_hist[m + 1], M) >= 50) {
    T = m + 1;
  }
  if (strict != 0 && (!trace.fine || glyph_mode != 0))
    for (int above = T + 1; above < rows; ++above)
      if (trace.thickness_hist[above] != 0) return 0;
  if (pixels / T < 5) return -1;
  if (shape_check == 0) return T;
  return judge_shape(image, T, glyph_mode);
}

// ---- the cut -------------------------------------------------------------------------

void paint_path_wedge(int x, int top, int bottom, BitImage* image) {
  // change_state has already stored the new state and moved state_x, so P is where the ending
  // state began, x is where the new one begins and c is their midpoint, where actions 5 and 6
  // split the run into two wedges; afterwards the new state counts as the last.
  const int action = kWedgeActions.a[16 * trace.states[2] + 4 * trace.states[1] + trace.states[0]];
  trace.states[2] = trace.states[1];
  trace.states[1] = trace.states[0];
  // Where the state that has just ended began.
  const int P = trace.state_x[1];
  const int c = (P + x) >> 1;
  switch (action) {
    case 1: fill_wedge(x - 1, P, bottom, image, top, 0); break;
    case 2: fill_wedge(x - 1, P, bottom, image, top, 1); break;
    case 3: fill_wedge(P, x - 1, bottom, image, top, 0); break;
    case 4: fill_wedge(P, x - 1, bottom, image, top, 1); break;
    case 5:
      fill_wedge(c - 1, P - 1, bottom, image, top, 0);
      fill_wedge(c, x, bottom, image, top, 0);
      break;
    case 6:
      fill_wedge(c, P, bottom, image, top, 1);
      fill_wedge(c - 1, x - 1, bottom, image, top, 1);
      break;
    default: break;
  }
}

// A new cut state begins at pixel column x.
void change_state(int next, int x, int top, int bottom, BitImage* image) {
  trace.states[0] = next;
  trace.state_x[1] = trace.state_x[0];
  trace.state_x[0] = x;
  paint_path_wedge(x, top, bottom, image);
}

void clear_column_rows(BitImage* image, int x, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, image->rows - 1);
  for (int r = from; r <= to; ++r) bits_clear_span(image->row(r), x, 1);
}

// Clears the rule of thickness T over pixel columns x0 .. x1 - 1; returns 1 when some column was
// cut as rule, and 0 when every inked column met was crossed by a stroke. h and l, the rule's top
// and bottom rows, start T rows deep at the first path row and follow each cleared column; run_top
// and run_extent must come from path_column_stats on the same path.
int cut_along_path(int x1, int x0, BitImage* image, int T) {
  int result = 0;
  int h = 0;
  int l = 0;
  trace.states[0] = trace.states[1] = trace.states[2] = 0;
  const uint8_t* bits = image->bits();
  const int stride = image->bytes_per_row;
  const int rows = image->rows;
  for (int i = 0; i < trace.count; ++i) {
    const int d = trace.path[i];
    if (d < 0) continue;
    if (h == 0) {
      h = d;
      l = d + T - 1;
    }
    int from = 8 * (trace.first + i);
    int to = from + 7;
    bool partial = false;
    if (i == 0 && (x0 & 7) != 0) {
      from = x0;
      partial = true;
    }
    if (i == trace.count - 1) {
      to = x1 - 1;
      partial = true;
    }
    if (!partial && trace.run_extent[i] <= T) {
      // A path byte of no ink has nothing to clear.
      if (trace.run_extent[i] <= 0) continue;
      h = trace.run_top[i];
      l = trace.run_top[i] + trace.run_extent[i] - 1;
      result = 1;
      if (trace.states[1] != 0) change_state(0, from, h, l, image);
      for (int r = h; r <= l; ++r) image->row(r)[trace.first + i] = 0;
      continue;
    }
    for (int x = from; x <= to; ++x) {
      // Per pixel column, the ink run met first from the path row spans v + 1 .. n - 1. Ink more
      // than one row past l is a stroke below, and ink more than one row before h is a stroke
      // above; a one-sided stroke keeps its own rows and loses only the rule's.
      const int t = column_find_next_set(bits, stride, d, x, rows);
      if (t >= rows) continue;
      const int v = column_find_prev_clear(bits, stride, t, x, 0);
      const int n = column_find_next_clear(bits, stride, t, x, rows);
      const bool below = n - l - 1 > 1;
      const bool above = h - v - 1 > 1;
      int next;
      if (below && above) {
        next = 3;  // a stroke crosses the rule
      } else if (below) {
        clear_column_rows(image, x, v + 1, l);
        next = 2;
      } else if (above) {
        clear_column_rows(image, x, h, n - 1);
        next = 1;
      } else {
        clear_column_rows(image, x, v + 1, n - 1);
        h = v + 1;
        next = 0;
      }
      if (next != 3) result = 1;
      if (next != trace.states[1]) change_state(next, x, h, l, image);
    }
  }
  return result;
}

// ---- the trace ---------------------------------------------------------------------

struct TracedPath {
  int start_pixel;
  int penalty;
  int last_column;
  int end_row;
};

// Walks right from the solid byte at (r, C), writing each byte column's row into trace.path; the
// rest stays -1. A solid byte straight on, then up, then down is followed. Otherwise cut_path_step
// takes the neighbour with most set bits, and one such step scoring 5 or more is allowed between
// solid bytes, adding 8 - score to the penalty outside the last two columns. A second non-solid
// step before the next solid byte, or a score under 5, ends the walk after that step.
TracedPath trace_path(const BitImage* image, int C, int r) {
  const int rows = image->rows;
  std::fill(trace.path, trace.path + trace.count + 1, int16_t{-1});
  TracedPath t{8 * C, 0, C, r};
  if (C > 0 && byte_at(image, r, C - 1) != 0) {
    trace.path[C - 1] = static_cast<int16_t>(r);
    t.start_pixel -= bits_count_table[byte_at(image, r, C - 1)];
  }
  int row = r;
  int non_solid = 0;
  for (int j = C;; ++j) {
    trace.path[j] = static_cast<int16_t>(row);
    if (j == trace.count - 1) {
      t.last_column = j;
      break;
    }
    if (byte_at(image, row, j + 1) == kSolid) {
      non_solid = 0;
      continue;
    }
    if (row > 0 && byte_at(image, row - 1, j + 1) == kSolid) {
      --row;
      non_solid = 0;
      continue;
    }
    if (row < rows - 1 && byte_at(image, row + 1, j + 1) == kSolid) {
      ++row;
      non_solid = 0;
      continue;
    }
    const int up = row > 0 ? bits_count_table[byte_at(image, row - 1, j + 1)] : 0;
    const int straight = bits_count_table[byte_at(image, row, j + 1)];
    const int down = row < rows - 1 ? bits_count_table[byte_at(image, row + 1, j + 1)] : 0;
    int direction = 1;
    const int score = cut_path_step(down, up, straight, &direction);
    row += direction - 1;
    if (score >= 5 && ++non_solid == 1) {
      if (j < trace.count - 2) t.penalty += 8 - score;
      continue;
    }
    // One last step, then the walk ends.
    trace.path[j + 1] = static_cast<int16_t>(row);
    t.last_column = j + 1;
    break;
  }
  t.end_row = trace.path[t.last_column];
  return t;
}

template <class T>
bool take_array(T*& out, long count) {
  out = static_cast<T*>(engine_alloc(std::max(count, 1L), sizeof(T), kAllocZero, page_list()));
  return out != nullptr;
}

}  // namespace

int cut_path_step(int down, int up, int straight, int* direction) {
  if (up > straight && up > down) {
    *direction = 0;
    return up;
  }
  if (straight >= up && straight > down) {
    *direction = 1;
    return straight;
  }
  *direction = 2;
  return down;
}

// The slanted edge moves in 1/256-pixel steps from b to a: with a 10, b 4 and rows 0 .. 3, step is
// 512 and the rows reach 4, 6, 8 and 10, each filled to the anchor. Rows outside the image are
// skipped and spans are clipped to its width.
void fill_wedge(int a, int b, int row_end, BitImage* image, int row_start, int side) {
  if (row_end <= row_start) return;
  const int step = ((a - b) * 256) / (row_end - row_start);
  int x = b * 256;
  const int anchor = side == 0 ? b : a;
  for (int r = row_start; r <= row_end; ++r, x += step) {
    if (r < 0 || r >= image->rows) continue;
    const int xr = x >> 8;
    const int from = std::max(std::min(anchor, xr), 0);
    const int to = std::min(std::max(anchor, xr), image->width - 1);
    if (from <= to) bits_set_span(image->row(r), from, to - from + 1);
  }
}

int erase_underline(BitImage* image, int x0, int x1, int strict, int shape_check,
                    int32_t box[kRuleSegmentValues], int glyph_mode) {
  if (!image || image->rows <= 0 || x0 < 0 || x1 > image->width || x1 - x0 < 1) return 0;
  const int rows = image->rows;
  BlockHeader* mark = page_heap_top();
  trace.stride = image->bytes_per_row;
  trace.rows = rows;
  trace.band_width = x1 - x0;
  trace.fine = trace.band_width <= 64 && rows <= 64;
  const long columns = image->bytes_per_row;
  const bool taken = take_array(trace.path, columns + 1) && take_array(trace.run_extent, columns) &&
                     take_array(trace.solid_extent, columns) && take_array(trace.run_top, columns) &&
                     take_array(trace.thickness_hist, rows) && take_array(trace.extent_hist, rows) &&
                     (!trace.fine || take_array(trace.pixel_runs, 8 * columns));
  if (!taken) {
    page_heap_pop_to(mark);
    return 0;
  }
  trace.first = x0 >> 3;
  trace.last = (x1 - 1) >> 3;
  trace.count = trace.last - trace.first + 1;
  int found = 0;
  if (trace.count >= 2) {
    // Starts lie in about the first fifth of the byte columns, at least two: 20 columns give (26 *
    // 20 + 64) >> 7 = 4.
    const int starts = std::max(2, (26 * trace.count + 64) >> 7);
    for (int C = 0; C < starts && found == 0; ++C) {
      for (int r = 0; r < rows; ++r) {
        if (byte_at(image, r, C) != kSolid) continue;
        const TracedPath t = trace_path(image, C, r);
        const int a = trace.fine ? t.start_pixel : C;
        const int b = trace.fine ? 8 * t.last_column : t.last_column;
        const int T = judge_cut_path(image, a, b, t.penalty, strict, shape_check, glyph_mode);
        if (T == 0) continue;
        found = -1;
        // -1 from the judge, or a cut that clears nothing, ends both loops with found -1, so the
        // result is 0.
        if (T < 0 || cut_along_path(x1, x0, image, T) == 0) break;
        const EngineState& page = engine_state();
        const int s = image->scale_shift;
        // The box is in page coordinates, image positions scaled by scale_shift from its top-left
        // and limited to the page; the right edge is the last pixel of the last path byte.
        auto page_y = [&](int y) { return std::min(image->top + (y << s), page.page_height); };
        auto page_x = [&](int x) { return std::min(image->left + (x << s), page.page_width); };
        box[0] = page_y(r);
        box[1] = page_x(8 * trace.first + t.start_pixel);
        box[2] = page_y(t.end_row);
        box[3] = page_x(8 * trace.first + 8 * t.last_column + 7);
        box[4] = T << s;
        found = 1;
        break;
      }
    }
  }
  page_heap_pop_to(mark);
  return found > 0 ? 1 : 0;
}
