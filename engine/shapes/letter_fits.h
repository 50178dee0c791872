// Short access to the fits of a side profile, its samples and its peaks,
// for the stem, arch and ligature tests.
//
//   fine_of, depth_of, remainder_of, coarse_of   the four fits of a side
//   last_of                                     a fit's last vertex
//   side_sample                                 one sample, the extent
//                                               outside the profile
//   FitPeaks, fit_peaks                         poly_count_peaks with its list
//   vx_first_le, vx_last_le                     first / last vertex of the
//                                               whole fit with value <= t
//   StemAxis                                    a stem's axis between two
//                                               mid-points, in sixteenths
#pragma once

#include <algorithm>
#include <cstdint>

#include "glyphs/glyph_image.h"
#include "glyphs/profile.h"
#include "shapes/letter_notation.h"
#include "shapes/shape_util.h"

namespace letter_fits {

inline const PolyProfile* fine_of(const EdgeProfileSet* s) { return &s->fine; }
inline const PolyProfile* depth_of(const EdgeProfileSet* s) { return &s->depth; }
inline const PolyProfile* remainder_of(const EdgeProfileSet* s) { return &s->remainder; }
inline const PolyProfile* coarse_of(const EdgeProfileSet* s) { return &s->coarse; }
inline int last_of(const PolyProfile* p) { return poly_last_of(p); }

// Sample i of a side profile; its extent (the full distance, as for an
// empty row) outside the profile.
inline int side_sample(const EdgeProfileSet* s, int i) {
  return i >= 0 && i < s->count && i < 64 ? s->samples[i] : s->extent;
}

// The peaks of a fit in vertex order.
struct FitPeaks {
  uint8_t v[kPolyMaxPeaks] = {};
  int n = 0;
  int operator[](int i) const { return v[i]; }
  int first() const { return v[0]; }
  int last() const { return v[n - 1]; }
};
inline FitPeaks fit_peaks(const PolyProfile* p) {
  FitPeaks f;
  f.n = poly_count_peaks(f.v, p);
  return f;
}

// First and last vertex of the whole fit whose value is <= t; -1 when none.
inline int vx_first_le(const PolyProfile* p, int t) {
  return vx_find_le_fwd(p, p->value, 0, last_of(p), t);
}
inline int vx_last_le(const PolyProfile* p, int t) {
  return vx_find_le_back(p, p->value, 0, last_of(p), t);
}

// A histogram of a test's own (Y0..Y4): the crossing counts of rows first ..
// first + n - 1 of a block in `bins` groups (at most 5, the last collecting
// the larger counts); rows outside the block are left out.
struct LocalHistogram {
  uint8_t pct[5] = {};
  uint8_t pos[5] = {};
};
inline LocalHistogram local_histogram(const CrossingBlock* block, int first, int n, int bins) {
  LocalHistogram h;
  first = std::max(first, 0);
  n = std::clamp(n, 0, std::max(std::min(static_cast<int>(block->count), 64) - first, 0));
  profile_histogram_pct(h.pct, h.pos, std::clamp(bins, 1, 5), block->crossings + first, n);
  return h;
}

// The straight line through a stem's upper mid-point (row j, column x1)
// and its lower one (row k, column x2), columns in sixteenths. Two
// mid-points on one row give no line: set() refuses them rather than have
// at() divide by zero.
struct StemAxis {
  int j = 0;
  int k = 1;
  int x1 = 0;
  int x2 = 0;
  bool set(int upper_row, int upper_x, int lower_row, int lower_x) {
    if (lower_row <= upper_row) return false;
    j = upper_row;
    k = lower_row;
    x1 = upper_x;
    x2 = lower_x;
    return true;
  }
  // The column at row y, above, between or below the two points;
  // the division truncates toward zero.
  int at(int y) const {
    if (y == j) return x1;
    return (x1 * (k - y) + x2 * (y - j)) / (k - j);
  }
};

}  // namespace letter_fits
