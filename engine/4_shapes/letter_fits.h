// Short access to the fits of a side profile, its samples and its peaks,
// for the stem, arch and ligature tests.
//
//   fine_of, depth_of, remainder_of, coarse_of   the four fits of a side
//   last_of                                     a fit's last vertex
//   convex, mean_angle, mean_abs_angle          its turns and angles
//   side_sample                                 one sample, the extent
//                                               outside the profile
//   FitPeaks, fit_peaks                         poly_count_peaks with its list
//   vx_first_le, vx_last_le                     first / last vertex of the
//                                               whole fit with value <= t
//   StemAxis                                    a stem's axis between two
//                                               mid-points, in sixteenths
//   vals, angs, runs                            a fit's arrays as the
//                                               searches read them
//   inner_max_pct, straight_run, angle_of,      small measures of a fit
//   min_turn_vertex, max_turn_vertex
//   first_sample_le, last_sample_le             first / last sample <= t
//   SideRuns, side_runs                         both sides' upright straight
//                                               runs (M, N, H)
#pragma once

#include <algorithm>
#include <cstdint>

#include "1_base/intmath.h"
#include "2_records/glyph_image.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/shape_util.h"

namespace letter_fits {

inline const PolyProfile* fine_of(const EdgeProfileSet* s) { return &s->fine; }
inline const PolyProfile* depth_of(const EdgeProfileSet* s) { return &s->depth; }
inline const PolyProfile* remainder_of(const EdgeProfileSet* s) { return &s->remainder; }
inline const PolyProfile* coarse_of(const EdgeProfileSet* s) { return &s->coarse; }
inline int last_of(const PolyProfile* p) { return poly_last_of(p); }

// Whether the fit turns one way only (no negative turn), over all of it or
// over vertices a..b; its mean angle and mean steepness.
inline bool convex(const PolyProfile* p) { return poly_all_turns_nonneg(p) != 0; }
inline bool convex(const PolyProfile* p, int a, int b) { return poly_turns_nonneg(p, a, b) != 0; }
inline int mean_angle(const PolyProfile* p) { return poly_mean_angle(p, 0, last_of(p)); }
inline int mean_abs_angle(const PolyProfile* p) { return poly_mean_abs_angle(p, 0, last_of(p)); }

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

// Values, angles and runs of a fit as the searches read them.
inline const int8_t* vals(const PolyProfile* P) { return P->value; }
inline const int8_t* angs(const PolyProfile* P) { return P->angle; }
inline const int8_t* runs(const PolyProfile* P) { return profile_signed(P->run); }

// Percentage of `of` that the largest value of the inner vertices (1 ..
// n - 2 when the fit has three or more, else all) makes.
inline int inner_max_pct(const PolyProfile* P, int of) {
  const int n = last_of(P) + 1;
  const int m = n >= 3 ? vx_max(P, P->value, 1, n - 2) : vx_max(P, P->value, 0, n - 1);
  return pct(m, of);
}

// The longest straight run within tol of ref (its vertices in *a, *b).
inline int straight_run(const PolyProfile* P, int ref, int tol, int* a, int* b) {
  *a = *b = 0;
  return poly_longest_straight_run(P, ref, tol, a, b, 1);
}
inline int straight_run(const PolyProfile* P, int ref, int tol) {
  int a = 0;
  int b = 0;
  return straight_run(P, ref, tol, &a, &b);
}

// The angle from vertex a to vertex b of a fit; 0 for one point.
inline int angle_of(const PolyProfile* P, int a, int b) {
  int out = 0;
  if (!vx_ok(P, a) || !vx_ok(P, b)) return 0;
  return angle_between(P->pos[a], P->value[a], P->pos[b], P->value[b], &out) ? out : 0;
}

// The vertex of the smallest (largest) turn among lo..hi, first of equals;
// -1 for an empty range.
inline int min_turn_vertex(const PolyProfile* P, int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, last_of(P));
  if (lo > hi) return -1;
  return static_cast<int>(index_of_min16(P->turn + lo, hi - lo + 1) - P->turn);
}
inline int max_turn_vertex(const PolyProfile* P, int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, last_of(P));
  if (lo > hi) return -1;
  return static_cast<int>(index_of_max16(P->turn + lo, hi - lo + 1) - P->turn);
}

// The first (last) sample index of a side profile with a distance of at
// most t; -1 when none.
inline int first_sample_le(const EdgeProfileSet* s, int t) {
  for (int i = 0; i < s->count && i < 64; ++i)
    if (s->samples[i] <= t) return i;
  return -1;
}
inline int last_sample_le(const EdgeProfileSet* s, int t) {
  for (int i = std::min<int>(s->count, 64) - 1; i >= 0; --i)
    if (s->samples[i] <= t) return i;
  return -1;
}

// The peak of a depth fit with exactly one notch, when the notch is
// narrow: less than 5 positions wide where it is half as deep; -1 for no
// notch, more than one, or a wide one.
inline int single_narrow_notch(const PolyProfile* depth) {
  const FitPeaks pk = fit_peaks(depth);
  if (pk.n != 1) return -1;
  const int k = pk.first();
  const int h = depth->value[k] >> 1;
  const int a = vx_find_le_back(depth, depth->value, 0, k, h);
  const int b = vx_find_le_fwd(depth, depth->value, k, last_of(depth), h);
  if (a < 0 || b < 0 || depth->pos[b] - depth->pos[a] >= 5) return -1;
  return k;
}

// The longest near-upright straight run of each side of a view (within
// tol degrees of 90), in percent of R - 1, and the vertices it spans: a..b
// on the left, c..d on the right.
struct SideRuns {
  int left = 0;
  int right = 0;
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
};
inline SideRuns side_runs(const LetterGlyph& g, int tol) {
  SideRuns s;
  s.left = pct(straight_run(g.G, 90, tol, &s.a, &s.b), g.R - 1);
  s.right = pct(straight_run(g.F, 90, tol, &s.c, &s.d), g.R - 1);
  return s;
}

}  // namespace letter_fits
