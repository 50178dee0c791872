// Short forms the diagonal-letter and digit tests share beyond those of
// letter_fits.h: peak feet, whole-fit angles, guarded turn searches, the
// baseline float check, and the glyph pair that a de-slanted or cut copy
// becomes.
//
// Everything here keeps the letter tests' rule: a search that finds
// nothing answers -1 (or a neutral value stated with it) instead of
// reading outside a fit or a profile.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/shape_util.h"

namespace letter_steps {

// The four fits, side samples, peak lists, first / last vertex under a
// threshold and the whole-fit angles are those of letter_fits.h.
using letter_fits::convex;
using letter_fits::FitPeaks;
using letter_fits::last_of;
using letter_fits::mean_abs_angle;
using letter_fits::mean_angle;

inline bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }
inline int iabs(int v) { return v < 0 ? -v : v; }

// The feet of peak k (poly_peak_feet).
struct Feet {
  int left = 0;
  int right = 0;
};
inline Feet feet_of(const PolyProfile* p, int k) {
  Feet f;
  poly_peak_feet(p, k, &f.left, &f.right);
  return f;
}

// The largest (smallest) turn at vertices lo..hi held to the fit; INT_MIN
// (INT_MAX) for an empty range.
inline int max_turn(const PolyProfile* p, int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, last_of(p));
  int m = INT_MIN;
  for (int i = lo; i <= hi; ++i) m = std::max<int>(m, p->turn[i]);
  return m;
}
inline int min_turn(const PolyProfile* p, int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, last_of(p));
  int m = INT_MAX;
  for (int i = lo; i <= hi; ++i) m = std::min<int>(m, p->turn[i]);
  return m;
}

// Number of rows r0..r1 of a crossing block with more than one crossing.
inline int multi_crossing_rows(const CrossingBlock* b, int r0, int r1) {
  r0 = std::max(r0, 0);
  r1 = std::min({r1, static_cast<int>(b->count) - 1, 63});
  int n = 0;
  for (int r = r0; r <= r1; ++r) n += b->crossings[r] > 1;
  return n;
}

// Histogram of the crossing counts of rows first .. first + n - 1 of a
// block in `bins` groups into a block of the caller's own (rows outside
// the block left out), as work_histogram does into the work block.
inline void own_histogram(CrossingBlock* out, const CrossingBlock* block, int first, int n,
                          int bins) {
  first = std::max(first, 0);
  n = std::clamp(n, 0, std::max(std::min(static_cast<int>(block->count), 64) - first, 0));
  *out = CrossingBlock{};
  profile_histogram_pct(out->class_percent, out->class_position, std::clamp(bins, 1, 5),
                        block->crossings + std::min(first, 63), n);
}

// The glyph's height in page pixels.
inline int page_rows(const LetterGlyph& g) { return g.R << g.up->header.scale_shift; }

// A copy in `up` with its twin transposed into `turned`, every feature of
// both built, as a working pair.
inline LetterGlyph working_pair(GlyphImage* up, GlyphImage* turned) {
  glyph_transpose(turned, up);
  glyph_prepare_features(up);
  glyph_prepare_features(turned);
  return glyph_view(up, turned);
}

// glyph_shear into dst, false (and no error) for an angle outside -89..89
// or a copy that came out empty.
inline bool shear_into(GlyphImage* dst, const GlyphImage* src, int angle) {
  if (angle < -89 || angle > 89) return false;
  glyph_shear(dst, src, angle);
  return dst->header.rows > 0 && dst->header.width > 0;
}

// The aux value of the s and 5 tests: the low 8 bits of an angle
// difference, and from bit 8 + scale up a count of rows.
inline int shape_aux_pack(int angle_difference, int rows, int scale_shift) {
  return ((angle_difference & 0xFF) | (rows << (scale_shift + 8))) & 0xFFFF;
}

// The glyph's bottom on the page: the row below its last row.
inline int page_bottom(const LetterGlyph& g) { return g.up->header.top + page_rows(g); }
// The baseline row under the glyph's left column.
inline int baseline_under(const LetterGlyph& g) { return line_baseline_under(g.up->header.left); }

// The baseline float check of the digit tests: on a line with both heights
// (and a baseline, unless need_baseline is false), a glyph shorter than
// `bound` page rows whose bottom floats above the baseline by more than half
// the band and by less than two fifths of the x-height.
inline bool floats_above_baseline(const LetterGlyph& g, int bound, bool need_baseline = true) {
  const int tall = line_tall_height();
  const int xh = line_x_height();
  if (xh == 0 || tall == 0 || (need_baseline && !line_has_baseline())) return false;
  if (pct(xh, tall) <= 62 || page_rows(g) >= bound) return false;
  const int D = baseline_under(g);
  const int bot = page_bottom(g);
  return bot < D - (line_band_height() >> 1) && bot > D - (2 * xh) / 5;
}
// The usual height bound: half-way between the x-height and the tall height.
inline int float_bound() { return (line_tall_height() + line_x_height()) >> 1; }

}  // namespace letter_steps
