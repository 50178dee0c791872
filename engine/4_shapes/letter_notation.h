// The measures every letter test reads, under the short names the tests
// use, and vertex searches that answer -1 instead of reading outside a fit.
//
// Sections:
//   sizes             pct, frac128 (shape_util.h), quarter_of, half_of
//   the glyph pair    shape_view: the current glyph's LetterGlyph
//                     (3_geometry/glyph_view.h: R, W, their halves and
//                     quarters, the crossing histograms, the row and
//                     column ink, the four side profiles and their fits
//                     G, F, TF, BF, LD ... BC); crossing_rows_equal
//   line and work     line_tall_height (h0), line_x_height (h1),
//                     line_mid_height, line_band_height,
//                     line_baseline_under, line_has_baseline, work_pct /
//                     work_pos (W0..W4 of the work crossing block),
//                     work_histogram
//   vertex searches   vx_argmax_fwd ... vx_find_le_back, vx_max, vx_min,
//                     vx_ok
//   angles            angle_between (segment_angle without error 2401)
//
// Conventions the tests rely on:
// - k/128 of x is (k x x + 64) >> 7 (frac128); R/2 and W/2 are R >> 1 and
//   W >> 1; R/4 and W/4 are 32/128 of R and of W. pct(a, b) is
//   percent_of: (100a + b/2) / b, 0 for b = 0. Divisions truncate.
// - An argmax or argmin takes the first extreme in its scan direction (fwd:
//   the lowest index, back: the highest). A search whose range has a bound
//   of -1 (a find that failed), or is empty, or in which nothing qualifies
//   answers -1; the caller checks it before it indexes, and the check
//   rejects. The upper bound is held to the fit's last vertex.
// - A test never raises an engine error: angle_between answers false for two
//   equal points, where segment_angle would raise 2401.
#pragma once

#include <algorithm>
#include <cstdint>

#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/glyph_image.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/profile.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_util.h"

// ---- sizes ------------------------------------------------------------------

inline int pct(int a, int b) { return percent_of(a, b); }
// R/4 and W/4 of the letter tests: 32/128, rounded.
inline int quarter_of(int x) { return frac128(32, x); }
// R/2 and W/2: x >> 1.
inline int half_of(int x) { return x >> 1; }

// ---- the glyph pair ---------------------------------------------------------------

// The current glyph's view, built when the glyph was installed.
inline const LetterGlyph& shape_view() { return current_glyph_state().view; }

// Number of rows r0..r1 (held to the glyph) of a crossing block with
// exactly n crossings.
int crossing_rows_equal(const CrossingBlock* block, int r0, int r1, int n);

// ---- line and work buffers -----------------------------------------------------------

// h0, h1 and the middle height of the current line, page pixels; 0 when the
// line gives none.
inline int line_tall_height() { return current_line().tall_height; }
inline int line_x_height() { return current_line().main_height; }
inline int line_mid_height() { return current_line().mid_height; }
// The band around the baseline whose half a glyph bottom may float above
// it and still sit on the line: the depth of the line's descenders (0 when
// the line shows none), so a glyph resting on the baseline never counts as
// floating and one raised by a third of the x-height does.
inline int line_band_height() { return std::max(0, -current_line().descender_depth); }
// The baseline row under page column x, and whether the line has one.
inline int line_baseline_under(int x) { return line_baseline_at(current_line(), x); }
inline bool line_has_baseline() { return current_line().base_row != 0; }
inline int second_job_mode_set() { return shape_test_inputs().second_job_mode != 0 ? 1 : 0; }

// W0..W4: the group percentages and mean positions of the work crossing
// block, as the last fill left them.
inline int work_pct(int i) { return shape_test_inputs().scratch_crossings->class_percent[i]; }
inline int work_pos(int i) { return shape_test_inputs().scratch_crossings->class_position[i]; }

// Histogram of the crossing counts of rows first .. first + n - 1 of a
// block in `bins` groups (at most 5; the last collects the larger counts)
// into the work block (profile_histogram_pct). Rows outside the block are
// left out.
void work_histogram(const CrossingBlock* block, int first, int n, int bins);

// ---- vertex searches ---------------------------------------------------------------------

// Whether v is a vertex of the fit.
inline bool vx_ok(const PolyProfile* p, int v) { return v >= 0 && v <= poly_last_of(p); }

// Searches over one array of a fit (its values, angles, rises, or its runs
// through profile_signed) within [lo, hi]; see the conventions above.
int vx_argmax_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi);
int vx_argmax_back(const PolyProfile* p, const int8_t* field, int lo, int hi);
int vx_argmin_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi);
int vx_argmin_back(const PolyProfile* p, const int8_t* field, int lo, int hi);
int vx_find_ge_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi, int t);
int vx_find_ge_back(const PolyProfile* p, const int8_t* field, int lo, int hi, int t);
int vx_find_le_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi, int t);
int vx_find_le_back(const PolyProfile* p, const int8_t* field, int lo, int hi, int t);
// The largest (smallest) entry of the range; -1 for a range with a failed
// bound or an empty one (as profile_max).
int vx_max(const PolyProfile* p, const int8_t* field, int lo, int hi);
int vx_min(const PolyProfile* p, const int8_t* field, int lo, int hi);

// ---- angles ------------------------------------------------------------------------------

// segment_angle from (x0, y0) to (x1, y1) into *out; false, and no error,
// when the two points are equal.
inline bool angle_between(int x0, int y0, int x1, int y1, int* out) {
  if (x0 == x1 && y0 == y1) return false;
  *out = segment_angle(x0, y0, x1, y1);
  return true;
}
