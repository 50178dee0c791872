// The symbols # * < > @ + (table entries 61, 64, 65, 66, 67).
//
// Sections: the angle brackets (one notch on the open side, a point on the
// other); the hash (two bars each way); the plus; the at sign; the
// asterisk (common checks, then its shape variants in a fixed order).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "1_base/intmath.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"
#include "4_shapes/sign_notch.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

// The first (last) sample index in [lo, hi] of a side profile holding the
// least distance; -1 for an empty range.
int first_least_sample(const EdgeProfileSet* s, int lo, int hi) {
  int best = -1;
  for (int i = std::max(lo, 0); i <= hi && i < 64 && i < s->count; ++i)
    if (best < 0 || s->samples[i] < s->samples[best]) best = i;
  return best;
}
int last_least_sample(const EdgeProfileSet* s, int lo, int hi) {
  int best = -1;
  for (int i = std::max(lo, 0); i <= hi && i < 64 && i < s->count; ++i)
    if (best < 0 || s->samples[i] <= s->samples[best]) best = i;
  return best;
}

// Peaks of a depth fit whose value is above t.
int peaks_above(const PolyProfile* depth, int t) {
  const FitPeaks k = fit_peaks(depth);
  int n = 0;
  for (int i = 0; i < k.n; ++i) n += depth->value[k[i]] > t;
  return n;
}

// Ink of samples first..last of a row-ink profile (held to the profile).
int ink_sum(const LetterGlyph& g, bool columns, int first, int last) {
  int sum = 0;
  for (int i = first; i <= last; ++i) sum += columns ? g.cink(i) : g.ink(i);
  return sum;
}

}  // namespace

// ---- < and > ----------------------------------------------------------------------------------

namespace {

// The pointed side: straight arms meeting in a short point.
bool angle_point_check(const LetterGlyph& g, const EdgeProfileSet* side) {
  const PolyProfile* P = fine_of(side);
  if (!convex(coarse_of(side)) || P->vertex_count > 5) return false;
  if (iabs(mean_angle(P)) > 12 || mean_abs_angle(P) < 30) return false;
  const int t = g.W < 10 ? 1 : 2;
  const int p1 = vx_first_le(P, t);
  const int p2 = vx_last_le(P, t);
  if (p1 < 0 || p2 < 0 || pct(P->pos[p2] - P->pos[p1], g.R) > 30) return false;
  const int arm_tolerance = g.R >= 29 ? 8 : (g.R < 18 ? 16 : 12);
  // Each arm has a segment to measure against.
  const int s1 = vx_argmax_fwd(P, profile_signed(P->run), 0, p1 - 1);
  const int s2 = vx_argmax_fwd(P, profile_signed(P->run), p2, last_of(P) - 1);
  if (s1 < 0 || s2 < 0) return false;
  if (poly_mean_angle_dev(P, 0, p1, P->angle[s1]) > arm_tolerance) return false;
  return poly_mean_angle_dev(P, p2, last_of(P), P->angle[s2]) <= arm_tolerance;
}

// A slanted edge without a notch.
bool angle_slanted_edge(const EdgeProfileSet* side) {
  const PolyProfile* depth = depth_of(side);
  return mean_abs_angle(fine_of(side)) > 16 && vx_max(depth, depth->value, 0, last_of(depth)) == 0;
}

}  // namespace

int shape_rule_angle() {
  const LetterGlyph& g = shape_view();
  // 1. One crossing in every row.
  if (g.H(0) != 0 || g.H(2) != 0 || g.H(3) != 0 || g.H(4) != 0 || g.V(0) != 0 || g.V(3) != 0 ||
      g.V(4) != 0)
    return shape_reject("angle 1");
  // 2. Which side opens.
  const FitPeaks a = fit_peaks(g.LD);
  if (a.n >= 2) return shape_reject("angle 2");
  const bool right_pointing = a.n == 1;
  const EdgeProfileSet* open = right_pointing ? g.left : g.right;
  const EdgeProfileSet* pointed = right_pointing ? g.right : g.left;
  const FitPeaks notch = fit_peaks(depth_of(open));
  if (notch.n != 1) return shape_reject("angle 2");
  // 3.
  if (!sign_notch_at_mid_height(g, open, notch[0], true) || !angle_point_check(g, pointed))
    return shape_reject("angle 3");
  // 4.
  if (!angle_slanted_edge(g.bottom) || !angle_slanted_edge(g.top)) return shape_reject("angle 4");
  // 5. The row ink stays level.
  if (iabs(mean_angle(g.INK())) > 8) return shape_reject("angle 5");
  if (g.INK()->vertex_count > 3) {
    int lo = INT8_MAX;
    int hi = INT8_MIN;
    for (int i = 1; i <= last_of(g.INK()) - 2; ++i) {
      lo = std::min<int>(lo, g.INK()->rise[i]);
      hi = std::max<int>(hi, g.INK()->rise[i]);
    }
    if (pct(lo, g.W) < -25 || pct(hi, g.W) > 25) return shape_reject("angle 5");
  }
  // 6. Both halves carry about as much ink.
  const int half = g.R >> 1;
  const int t1 = ink_sum(g, false, 0, half - 1);
  const int t2 = ink_sum(g, false, g.R - half, g.R - 1);
  if (!in_range(pct(t1, t2), 70, 160)) return shape_reject("angle 6");
  return right_pointing ? '>' : '<';
}

// ---- # ------------------------------------------------------------------------------------------

namespace {

// The peaks of the top (bottom) depth fit that open from the border: kept
// in *kept; false when a deep one does not.
bool hash_open_peaks(const EdgeProfileSet* side, FitPeaks* kept) {
  const PolyProfile* depth = depth_of(side);
  const PolyProfile* fine = fine_of(side);
  const FitPeaks k = fit_peaks(depth);
  kept->n = 0;
  for (int i = 0; i < k.n; ++i) {
    const int v = k[i];
    if (iabs(fine->value[v] - depth->value[v]) < 3)
      kept->v[kept->n++] = static_cast<uint8_t>(v);
    else if (depth->value[v] > 2)
      return false;
  }
  return true;
}

}  // namespace

int shape_rule_hash() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.H(0) != 0 || g.V(0) != 0 || g.H(3) != 0 || g.H(4) != 0 || g.V(3) > 50 || g.V(4) > 15)
    return shape_reject("hash 1");
  if (g.G->vertex_count <= 5) return shape_reject("hash 1");
  // 2.
  const FitPeaks lp = fit_peaks(g.LD);
  const FitPeaks rp = fit_peaks(g.RD);
  if (lp.n == 0 || rp.n == 0 || fit_peaks(g.TD).n == 0 || fit_peaks(g.BD).n == 0 || lp.n > 2 ||
      rp.n > 2)
    return shape_reject("hash 2");
  // 3. One open notch at the top and one at the bottom.
  FitPeaks tk;
  FitPeaks bk;
  if (!hash_open_peaks(g.top, &tk) || !hash_open_peaks(g.bottom, &bk) || tk.n != 1 || bk.n != 1)
    return shape_reject("hash 3");
  const int tp = tk[0];
  const int bp = bk[0];
  // 4. As wide at the top, the middle and the bottom.
  {
    const int k = std::max(g.R >> 3, 1);
    const int w1 = g.W - side_sample(g.left, k) - side_sample(g.right, k);
    const int w2 = g.W - side_sample(g.left, g.R - k - 1) - side_sample(g.right, g.R - k - 1);
    const int wm = g.W - side_sample(g.left, g.R / 2) - side_sample(g.right, g.R / 2);
    if (iabs(w1 - w2) > 2 || w1 - wm > 2 || w2 - wm > 2) return shape_reject("hash 4");
  }
  // 5.
  {
    const int d = g.TF->pos[tp];
    const int e = g.BF->pos[bp];
    const int fl = g.G->value[lp[0]];
    const int fr =
        rp.n == 2 ? std::max<int>(g.F->value[rp[0]], g.F->value[rp[1]]) : g.F->value[rp[0]];
    if (g.W - fr - fl <= 0 || fl >= d || e >= g.W - fr) return shape_reject("hash 5");
    if (g.R - g.BF->value[bp] - g.TF->value[tp] <= 3 && e >= d) return shape_reject("hash 5");
  }
  // 6. The two bars in the row ink.
  const FitPeaks ip = fit_peaks(g.INK());
  const int mid = (g.R + 1) >> 1;
  int u = -1;
  int i = 0;
  for (; i < ip.n && i < 7 && g.INK()->pos[ip[i]] < mid; ++i)
    if (u < 0 || g.INK()->value[ip[i]] >= g.INK()->value[u]) u = ip[i];
  int l = -1;
  for (; i < ip.n; ++i)
    if (l < 0 || g.INK()->value[ip[i]] > g.INK()->value[l]) l = ip[i];
  if (u < 0 || l < 0) return shape_reject("hash 6");
  const int lower_bar = g.INK()->value[l];
  const int upper_bar = g.INK()->value[u];
  if (iabs(lower_bar - upper_bar) > 2 || ((lower_bar + upper_bar) >> 1) < ((g.W + 1) >> 1))
    return shape_reject("hash 6");
  // 7.
  if (g.INK()->pos[u] < (g.R >> 2) || g.INK()->pos[l] > g.R - (g.R >> 2))
    return shape_reject("hash 7");
  // 8. Less ink between the bars.
  {
    const int y = ((lower_bar + upper_bar) >> 1) - vx_min(g.INK(), g.INK()->value, u, l);
    if (y < (g.W >> 2) || y <= 2) return shape_reject("hash 8");
  }
  // 9. A notch on each side between the bars.
  bool left_between = false;
  bool right_between = false;
  for (int n = 0; n < lp.n; ++n)
    left_between |= in_range(g.G->pos[lp[n]], g.INK()->pos[u], g.INK()->pos[l]);
  for (int n = 0; n < rp.n; ++n)
    right_between |= in_range(g.F->pos[rp[n]], g.INK()->pos[u], g.INK()->pos[l]);
  return left_between && right_between ? '#' : shape_reject("hash 9");
}

// ---- +
// -------------------------------------------------------------------------------------------

namespace {

// First and last vertex of a fit with value <= 2, both within [lo, hi];
// false when there is none.
bool touches_within(const PolyProfile* P, int lo, int hi, int* first, int* last) {
  *first = vx_first_le(P, 2);
  *last = vx_last_le(P, 2);
  return *first >= 0 && *last >= 0 && P->pos[*first] >= lo && P->pos[*last] <= hi;
}

// A bar of the plus in a row-ink fit (or a column-ink fit, for the bar
// down): its fullest samples (the first in *at, the last) lie between
// 45/128 and hi_k/128 of the fit's length `along`, and it is at least
// len_k/128 of `across` long.
bool plus_bar(const PolyProfile* P, int along, int across, int hi_k, int len_k, int* at) {
  const int first = vx_argmax_fwd(P, P->value, 0, last_of(P));
  const int last = vx_argmax_back(P, P->value, 0, last_of(P));
  *at = first;
  return !(first < 0 || P->pos[first] < frac128(45, along) || P->pos[last] > frac128(hi_k, along) ||
           P->value[first] < frac128(len_k, across));
}

// The area under a fit outside its stretch first..last.
int area_outside(const PolyProfile* P, int first, int last) {
  return poly_area_between(P, 0, first) + poly_area_between(P, last, last_of(P));
}

}  // namespace

int shape_rule_plus() {
  // The side profiles kept inside the two images.
  const CurrentGlyphState& s = current_glyph_state();
  const LetterGlyph g = glyph_view(s.current_glyph, s.current_glyph_t);
  // 1.
  if (g.H(0) != 0 || g.H(3) != 0 || g.H(4) != 0 || g.V(0) != 0 || g.V(3) != 0 || g.V(4) != 0 ||
      g.H(1) <= 90 || g.V(1) < 76)
    return shape_reject("plus 1");
  // 2. The bar across.
  int b1 = -1;
  if (!plus_bar(g.INK(), g.R, g.W, 77, 115, &b1)) return shape_reject("plus 2");
  // 3. The bar down.
  int c1 = -1;
  if (!plus_bar(g.CINK(), g.W, g.R, 70, 64, &c1)) return shape_reject("plus 3");
  // 4. Each bar is thin.
  {
    const int i1 =
        vx_find_ge_fwd(g.INK(), g.INK()->value, 0, last_of(g.INK()), g.INK()->value[b1] / 2);
    const int i2 =
        vx_find_ge_back(g.INK(), g.INK()->value, 0, last_of(g.INK()), g.INK()->value[b1] / 2);
    const int j1 =
        vx_find_ge_fwd(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()), g.CINK()->value[c1] / 2);
    const int j2 =
        vx_find_ge_back(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()), g.CINK()->value[c1] / 2);
    if (i1 < 0 || j1 < 0 || g.INK()->pos[i1] < frac128(45, g.R) ||
        g.INK()->pos[i2] > frac128(77, g.R) || g.CINK()->pos[j1] < frac128(45, g.W) ||
        g.CINK()->pos[j2] > frac128(83, g.W))
      return shape_reject("plus 4");
  }
  // 5. The arms reach the sides in the middle rows.
  int gl1, gl2, fr1, fr2;
  if (!touches_within(g.G, frac128(45, g.R), frac128(77, g.R), &gl1, &gl2) ||
      !touches_within(g.F, frac128(45, g.R), frac128(77, g.R), &fr1, &fr2))
    return shape_reject("plus 5");
  // 6. Empty corners.
  if (area_outside(g.G, gl1, gl2) < frac128(29, g.W * g.R) ||
      area_outside(g.F, fr1, fr2) < ((g.W * g.R + 2) >> 2))
    return shape_reject("plus 6");
  // 7. The stem reaches top and bottom in the middle columns, straight.
  const int it1 = vx_first_le(g.TF, 2);
  const int it2 = vx_last_le(g.TF, 2);
  const int iu1 = vx_first_le(g.BF, 2);
  const int iu2 = vx_last_le(g.BF, 2);
  if (it1 < 0 || iu1 < 0) return shape_reject("plus 7");
  const int t1 = g.TF->pos[it1];
  const int t2 = g.TF->pos[it2];
  const int u1 = g.BF->pos[iu1];
  const int u2 = g.BF->pos[iu2];
  if (t1 < frac128(49, g.W) || t2 > frac128(90, g.W) || t2 - t1 > frac128(26, g.W) ||
      u1 < frac128(32, g.W) || u2 > frac128(77, g.W) || u2 - u1 > frac128(26, g.W))
    return shape_reject("plus 7");
  if (!in_range(t1 + u2, frac128(102, g.W), frac128(134, g.W)) ||
      !in_range(u1 + t2, frac128(102, g.W), frac128(134, g.W)))
    return shape_reject("plus 7");
  // 8.
  if (area_outside(g.TF, it1, it2) < ((g.W * g.R + 2) >> 2) ||
      area_outside(g.BF, iu1, iu2) < ((g.W * g.R + 2) >> 2))
    return shape_reject("plus 8");
  // 9. No deep notch above or below; the side notches come in a pair.
  const int tv = g.R <= 15 ? 1 : (g.R + 16) >> 5;
  const int sv = g.W <= 15 ? 2 : ((g.W + 16) >> 5) + 1;
  const int nt = peaks_above(g.TD, tv);
  const int nb = peaks_above(g.BD, tv);
  const int nl = peaks_above(g.LD, sv);
  const int nr = peaks_above(g.RD, sv);
  if (nt == 0 && nb == 0 && ((nl == 0 && nr == 0) || (nl == 1 && nr == 1))) return '+';
  return shape_reject("plus 9");
}

// ---- @
// -------------------------------------------------------------------------------------------

namespace {

// Peaks of an ink profile that stand out by more than t on both sides.
int at_significant_peaks(const PolyProfile* P, int t) {
  const FitPeaks k = fit_peaks(P);
  int n = 0;
  for (int i = 0; i < k.n; ++i) {
    const int v = k[i];
    const Feet f = feet_of(P, v);
    const int e = f.left == 0 ? P->value[v] : P->value[v] - P->value[f.left];
    const int d = f.right == last_of(P) ? P->value[v] : P->value[v] - P->value[f.right];
    n += e > t && d > t && e + d > 5 * t;
  }
  return n;
}

// The one peak of a depth fit above 2; -1 when there is none.
int deep_peak(const PolyProfile* depth) {
  const FitPeaks k = fit_peaks(depth);
  for (int i = 0; i < k.n; ++i)
    if (depth->value[k[i]] > 2) return k[i];
  return -1;
}

}  // namespace

int shape_rule_at() {
  const LetterGlyph& g = shape_view();
  // 1. Rings in the row and column ink.
  const int a = at_significant_peaks(g.INK(), g.W <= 15 ? 1 : (g.W + 16) >> 5);
  const int c = at_significant_peaks(g.CINK(), g.R <= 15 ? 1 : (g.R + 16) >> 5);
  if (a < 3 || a > 5 || c < 3 || c > 4 || (a == 3 && c != 3)) return shape_reject("at 1");
  // 2. Deep notches per side.
  const int nt = peaks_above(g.TD, 2);
  const int nb = peaks_above(g.BD, 2);
  const int nl = peaks_above(g.LD, 2);
  const int nr = peaks_above(g.RD, 2);
  if (g.V(4) == 0) {
    // 3. The tail does not cross the ring: the notch opens to the left.
    if (g.H(4) != 0 || g.H(2) < 20 || g.H(3) < 20 || g.V(3) < 15 || g.V(2) < 40)
      return shape_reject("at 3.1");
    if (iabs(g.M(2) - 35) > 10 || iabs(g.M(3) - 70) > 5 || iabs(g.VM(3) - 30) > 10 ||
        iabs(g.VM(2) - 45) > 10)
      return shape_reject("at 3.1");
    if (nt != 0 || nb != 0 || nr != 0 || nl != 1) return shape_reject("at 3.2");
    const int p = deep_peak(g.LD);
    if (p < 0 || iabs(pct(g.LD->pos[p], g.R - 1) - 35) > 15 || pct(g.G->value[p], g.W - 1) < 50 ||
        pct(g.LD->value[p], g.W - 1) < 45)
      return shape_reject("at 3.3");
    if (convex(g.BF) && convex(g.F) && convex(g.TF)) return '@';
    return shape_reject("at 3.4");
  }
  // 4. The tail crosses it: one notch on the right, perhaps one below.
  if (g.V(4) < 10 || a < 4 || nt != 0 || nl != 0 || nr != 1 || nb > 1)
    return shape_reject("at 4.1");
  if (nb == 1) {
    const int p = deep_peak(g.BD);
    const int fine = pct(g.BF->value[p], g.R - 1);
    if (iabs(pct(g.BD->pos[p], g.W - 1) - 75) > 15 || fine < 20 ||
        pct(g.BD->value[p], g.R - 1) > fine / 2)
      return shape_reject("at 4.2");
  }
  {
    const int p = deep_peak(g.RD);
    if (p < 0 || iabs(pct(g.RD->pos[p], g.R - 1) - 75) > 15 || pct(g.F->value[p], g.W - 1) < 20 ||
        pct(g.RD->value[p], g.W - 1) < 16)
      return shape_reject("at 4.3");
  }
  if (convex(g.TF) && convex(g.G)) return '@';
  return shape_reject("at 4.4");
}

// ---- *
// -------------------------------------------------------------------------------------------

namespace {

// What the star test measures of one side: the notches above 1, and where
// the deepest lies and how deep, in percent.
struct StarSide {
  int n = 0;
  int v = 0;  // first vertex of the largest depth value
  int pos = 0;
  int dep = 0;
};

StarSide star_side(const EdgeProfileSet* side, int along, int across) {
  const PolyProfile* depth = depth_of(side);
  StarSide s;
  s.n = peaks_above(depth, 1);
  s.v = std::max(vx_argmax_fwd(depth, depth->value, 0, last_of(depth)), 0);
  s.pos = pct(depth->pos[s.v], along);
  s.dep = pct(depth->value[s.v], across);
  return s;
}

// Peaks of an ink profile (not at either end) that fall or are reached by
// more than t.
int star_ink_peaks(const PolyProfile* P, int t) {
  const FitPeaks k = fit_peaks(P);
  int n = 0;
  int prev = -1;
  for (int i = 0; i < k.n; ++i) {
    const int e = k[i];
    if (e != 0 && e != last_of(P) &&
        (iabs(P->rise[e]) > t || (prev >= 0 && iabs(P->rise[prev]) > t)))
      ++n;
    prev = e;
  }
  return n;
}

// Where a top or bottom fit comes closest to its border, in columns.
struct StarEnds {
  int first = 0;
  int last = 0;
};
StarEnds star_least_columns(const PolyProfile* P) {
  const int a = vx_argmin_fwd(P, P->value, 0, last_of(P));
  const int b = vx_argmin_back(P, P->value, 0, last_of(P));
  return {P->pos[std::max(a, 0)], P->pos[std::max(b, 0)]};
}

// 3. The ink balanced left and right, top and bottom.
bool star_ink_balanced(const LetterGlyph& g) {
  const int cl = ink_sum(g, true, 0, (g.W >> 1) - 1) + ((g.W & 1) ? g.cink(g.W >> 1) : 0);
  const int cr = ink_sum(g, true, g.W >> 1, g.W - 1);
  if (iabs(cr - cl) >= div_round(g.W * g.R, 10) || !in_range(pct(cl + cr, g.W * g.R), 25, 75))
    return false;
  const int rt = ink_sum(g, false, 0, (g.R >> 1) - 1) + ((g.R & 1) ? g.ink(g.R >> 1) : 0);
  const int rb = ink_sum(g, false, g.R >> 1, g.R - 1);
  return iabs(rb - rt) < div_round(g.R * g.W, 10);
}

// The measures the star's forms are told apart by: each side's notches,
// the row and column ink's peaks (k), their fullest sample (h, in percent
// of the width or the rows) and where it lies (p); where each side comes
// closest to its border (first and last sample: t top, b bottom, l left,
// r right) and where the top fit does.
struct StarMeasures {
  StarSide top, bot, lft, rgt;
  int kI = 0, kC = 0;
  int hI = 0, pI = 0, hC = 0, pC = 0;
  int t1 = 0, t2 = 0, b1 = 0, b2 = 0, l1 = 0, l2 = 0, r1 = 0, r2 = 0;
  StarEnds top_least;
};
StarMeasures star_measures(const LetterGlyph& g) {
  StarMeasures m;
  m.top = star_side(g.top, g.W, g.R);
  m.bot = star_side(g.bottom, g.W, g.R);
  m.lft = star_side(g.left, g.R, g.W);
  m.rgt = star_side(g.right, g.R, g.W);
  m.kI = star_ink_peaks(g.INK(), g.W >> 3);
  m.kC = star_ink_peaks(g.CINK(), g.R >> 3);
  const int im = std::max(vx_argmax_fwd(g.INK(), g.INK()->value, 0, last_of(g.INK())), 0);
  const int cm = std::max(vx_argmax_fwd(g.CINK(), g.CINK()->value, 0, last_of(g.CINK())), 0);
  m.hI = pct(g.INK()->value[im], g.W);
  m.pI = pct(g.INK()->pos[im], g.R);
  m.hC = pct(g.CINK()->value[cm], g.R);
  m.pC = pct(g.CINK()->pos[cm], g.W);
  m.t1 = first_least_sample(g.top, 0, g.W - 1);
  m.t2 = last_least_sample(g.top, 0, g.W - 1);
  m.b1 = first_least_sample(g.bottom, 0, g.W - 1);
  m.b2 = last_least_sample(g.bottom, 0, g.W - 1);
  m.l1 = first_least_sample(g.left, 1, g.R - 2);
  m.l2 = last_least_sample(g.left, 1, g.R - 2);
  m.r1 = first_least_sample(g.right, 1, g.R - 2);
  m.r2 = last_least_sample(g.right, 1, g.R - 2);
  m.top_least = star_least_columns(g.TF);
  return m;
}

// The sides come closest to their borders in the middle rows.
bool star_rows_in_middle(const LetterGlyph& g, const StarMeasures& m) {
  return m.l1 >= frac128(42, g.R) && m.l2 <= frac128(84, g.R) && m.l2 - m.l1 <= frac128(26, g.R) &&
         m.r1 >= frac128(42, g.R) && m.r2 <= frac128(84, g.R) && m.r2 - m.r1 <= frac128(26, g.R);
}

// The top and the bottom come closest to their borders in the middle
// columns.
bool star_columns_in_middle(const LetterGlyph& g, const StarMeasures& m) {
  return m.t1 >= frac128(42, g.W) && m.t2 <= frac128(90, g.W) && m.t2 - m.t1 < ((g.W + 2) >> 2) &&
         m.b1 >= frac128(42, g.W) && m.b2 <= frac128(84, g.W) && m.b2 - m.b1 < ((g.W + 2) >> 2);
}

// A form's test answers '*', rejects, or finds the glyph is not of its
// form and leaves it to the next.
constexpr int kNotThisForm = -1;

// 7. B: a deep notch from below.
int star_form_b(const LetterGlyph& g, const StarMeasures& m) {
  const StarSide& top = m.top;
  const StarSide& bot = m.bot;
  const StarSide& lft = m.lft;
  const StarSide& rgt = m.rgt;
  if (!(bot.n != 0 && bot.dep >= 6 && iabs(bot.pos - 45) <= 16)) return kNotThisForm;
  const bool skip = g.BF->value[bot.v] - g.BD->value[bot.v] >= 3 ||
                    (top.n != 0 && g.TF->value[top.v] - g.TD->value[top.v] <= 2) || m.hI <= 60 ||
                    iabs(m.pI - 40) > 10 || m.top_least.first < frac128(42, g.W) ||
                    m.top_least.last > frac128(96, g.W);
  if (skip) return kNotThisForm;
  const int sh = poly_shallowest_vertex(g.F);
  if (sh < 0 || pct(g.F->pos[sh], g.R - 1) > 60) return shape_reject("asterisk 7.1");
  {
    const int from = g.G->pos[lft.v];
    if (pct(crossing_rows_equal(&g.up->crossings, from, g.R - 1, 3), g.R - from) > 17)
      return shape_reject("asterisk 7.2");
  }
  const int c1 = first_sample_le(g.top, 2);
  const int c2 = last_sample_le(g.top, 2);
  if (c1 < 0) return shape_reject("asterisk 7.3");
  const int off = iabs(g.W - c2 - c1);
  if (pct(off, g.W - 1) > 40) return shape_reject("asterisk 7.3");
  if (bot.dep > 47 && (lft.dep < 10 || rgt.dep < 10 || off > frac128(13, g.W)))
    return shape_reject("asterisk 7.3");
  if (g.H(0) == 0 &&
      (bot.dep > 69 || top.dep > 59 || g.H(2) > 65 || g.F->value[rgt.v] > frac128(83, g.W)))
    return shape_reject("asterisk 7.4");
  if (iabs(lft.dep - rgt.dep) > 25) return shape_reject("asterisk 7.5");
  if (lft.n != 0 || rgt.n != 0) return '*';
  if (g.R > 20 || g.W > 20 || m.hI <= 94 || iabs(m.pI - 37) > 7 || lft.dep <= 4 || rgt.dep <= 4 ||
      iabs(lft.pos - 57) > 7)
    return shape_reject("asterisk 7.6");
  return iabs(rgt.pos - 57) <= 7 ? '*' : shape_reject("asterisk 7.6");
}

// 8. C: notches on the left and right.
int star_form_c(const LetterGlyph& g, const StarMeasures& m) {
  if (!(m.lft.n == 1 && m.rgt.n == 1 && m.lft.dep > 8 && m.rgt.dep > 8 && m.hC > 65 &&
        iabs(m.pC - 48) <= 12 && (m.top.n == 2 || m.bot.n == 2 || m.hC >= 96) &&
        iabs(m.pC - m.bot.pos) > 4))
    return kNotThisForm;
  if ((m.lft.dep >= 50 || m.rgt.dep >= 50) && (m.top.dep <= 8 || m.bot.dep <= 8))
    return shape_reject("asterisk 8.1");
  if (g.H(2) > 15 && iabs(g.M(2) - 50) > 15) return shape_reject("asterisk 8.1");
  return star_columns_in_middle(g, m) ? '*' : shape_reject("asterisk 8.2");
}

// 9. D: notches at the top and bottom.
int star_form_d(const LetterGlyph& g, const StarMeasures& m) {
  if (!(m.top.n == 1 && m.bot.n == 1 && m.top.dep > 10 && m.bot.dep > 10 && m.hI > 60 &&
        iabs(m.pI - 47) <= 12 && (m.lft.n == 2 || m.rgt.n == 2 || m.hI >= 81)))
    return kNotThisForm;
  if ((m.top.dep >= 50 || m.bot.dep >= 50) && (m.rgt.dep <= 9 || m.lft.dep <= 9))
    return shape_reject("asterisk 9.1");
  if (!star_rows_in_middle(g, m)) return shape_reject("asterisk 9.2");
  const int d = iabs(((m.l1 + m.l2) >> 1) - ((m.r1 + m.r2) >> 1));
  return d < 3 || d <= frac128(6, g.R) ? '*' : shape_reject("asterisk 9.3");
}

// 11. E: a small star with one notch from below.
bool star_form_e(const LetterGlyph& g, const StarMeasures& m) {
  return m.bot.n == 1 && m.bot.dep > 19 && iabs(m.bot.pos - 45) <= 10 &&
         g.BF->value[m.bot.v] - g.BD->value[m.bot.v] < 4 && m.lft.pos < m.rgt.pos && m.top.n == 0 &&
         m.hI > 80 && iabs(m.pI - 40) <= 10 && m.top_least.first >= frac128(42, g.W) &&
         m.top_least.last <= frac128(96, g.W);
}

// 12. F: two notches at the top or bottom.
bool star_form_f(const LetterGlyph& g, const StarMeasures& m) {
  return ((m.lft.dep > 5 && m.rgt.dep > 9) || (m.lft.dep > 9 && m.rgt.dep > 5)) && m.hC > 95 &&
         iabs(m.pC - 50) < 10 && (m.top.n == 2 || m.bot.n == 2) && star_columns_in_middle(g, m) &&
         (m.kI == 0 || iabs(m.pI - 50) < 30);
}

// 13. The last form: notches at the top and bottom about the middle.
int star_last_form(const LetterGlyph& g, const StarMeasures& m) {
  if (!((m.top.dep > 5 && m.bot.dep > 9) || (m.top.dep > 9 && m.bot.dep > 5)))
    return shape_reject("asterisk 13");
  if (iabs(m.top.pos - 45) >= 10 || iabs(m.bot.pos - 45) >= 10 || m.hI <= 95 ||
      iabs(m.pI - 47) >= 10)
    return shape_reject("asterisk 13");
  if (m.lft.n != 2 && m.rgt.n != 2 && !(m.kC == 2 && m.hC > 95)) return shape_reject("asterisk 13");
  if (!star_rows_in_middle(g, m)) return shape_reject("asterisk 13");
  return iabs(((m.l1 + m.l2) >> 1) - ((m.r1 + m.r2) >> 1)) <= frac128(6, g.R)
             ? '*'
             : shape_reject("asterisk 13");
}

}  // namespace

int shape_rule_asterisk() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.H(0) >= 31 || (g.H(0) > 15 && iabs(g.M(0) - 50) > 15)) return shape_reject("asterisk 1");
  if (g.H(4) != 0 || g.V(4) != 0 || g.H(3) > 40 || g.V(3) > 40) return shape_reject("asterisk 1");
  // 2. About as wide as tall.
  if (iabs(g.R - g.W) > (std::max(g.R, g.W) >> 2)) return shape_reject("asterisk 2");
  // 3. The ink balanced left and right, top and bottom.
  if (!star_ink_balanced(g)) return shape_reject("asterisk 3");
  // 4. Every side has an inward turn.
  if (convex(g.G) || convex(g.F) || convex(g.TF) || convex(g.BF)) return shape_reject("asterisk 4");
  // The measures of the variants.
  const StarMeasures m = star_measures(g);
  // 5.
  if (m.kC > 4 || m.kI > 4 || m.kI + m.kC > 7) return shape_reject("asterisk 5");
  if ((m.hI > 85 && !in_range(m.pI, 20, 75)) || (m.hC > 85 && !in_range(m.pC, 20, 75)))
    return shape_reject("asterisk 5");
  // 6. A: six arms, a notch on every side.
  if (m.lft.n == 1 && m.rgt.n == 1 && m.top.n == 1 && m.bot.n == 1 && m.lft.dep > 94 &&
      m.top.dep > 94 && iabs(m.lft.pos - 40) <= 5 && iabs(m.top.pos - 40) <= 5)
    return '*';
  // 7. B: a deep notch from below.
  if (const int answer = star_form_b(g, m); answer != kNotThisForm) return answer;
  // 8. C: notches on the left and right.
  if (const int answer = star_form_c(g, m); answer != kNotThisForm) return answer;
  // 9. D: notches at the top and bottom.
  if (const int answer = star_form_d(g, m); answer != kNotThisForm) return answer;
  // 10.
  if (g.R > 22 || g.W > 22) return shape_reject("asterisk 10");
  // 11. E: a small star with one notch from below.
  if (star_form_e(g, m)) return '*';
  // 12. F: two notches at the top or bottom.
  if (star_form_f(g, m)) return '*';
  // 13. The last form.
  return star_last_form(g, m);
}
