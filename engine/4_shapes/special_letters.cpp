// The special letters ae, AE, oe, OE, the slashed zero, the sharp s and
// the c cedilla (table entries 74, 75, 76, 79, 78, 80, 83).
//
// Each answers 0 at once in a language that bars its code (the slashed
// zero only when both slashed forms are barred). The slashed zero and the
// cedilla answer the sets of their look-alikes.
#include <algorithm>
#include <cstdlib>

#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

// The max with 0 keeps the result at 0 or above, so callers can test "> 0" to mean some vertex of
// P has a positive value.
int largest_value(const PolyProfile* P) { return std::max(vx_max(P, P->value, 0, last_of(P)), 0); }

// The first vertex from `from` whose turn is at most t; the last vertex
// when none comes first.
int first_turn_le(const PolyProfile* P, int from, int t) {
  // Vertices from `from` up to but excluding the last are checked. A negative `from` is raised to
  // 0.
  for (int i = std::max(from, 0); i < last_of(P); ++i)
    if (P->turn[i] <= t) return i;
  return last_of(P);
}

// The longest segment's run, 0 for a single vertex.
int longest_run(const PolyProfile* P) {
  // A negative segment index from poly_longest_segment is read as a run of 0 rather than used to
  // index run.
  const int s = poly_longest_segment(P);
  return s < 0 ? 0 : P->run[s];
}

// The e's opening on the right side: its sides outside the notch turn
// no way in, and slant moderately.
bool right_sides_ok(const LetterGlyph& g, Feet f) {
  // Both stretches outside the notch's feet must be convex. The upper foot must sit at 13..67
  // percent of g.R. When there is an upper stretch, its mean absolute angle must be 7..65.
  const int fl = last_of(g.F);
  if (!convex(g.F, 0, f.left) || !convex(g.F, f.right, fl)) return false;
  if (!in_range(pct(g.F->pos[f.left], g.R), 13, 67)) return false;
  if (f.left > 0 && !in_range(poly_mean_abs_angle(g.F, 0, f.left), 7, 65)) return false;
  // A steep remainder (mean absolute angle above 75) is refused only when the right foot lies
  // above 102/128 of g.R and is not the last vertex. For g.R = 64 that limit is (6528+64)>>7 = 51.
  if (g.F->pos[f.right] < frac128(102, g.R) && f.right < fl &&
      poly_mean_abs_angle(g.F, f.left, fl) > 75)
    return false;
  return true;
}

}  // namespace

// ---- ae ---------------------------------------------------------------------------------------

namespace {

// The e's opening on the right; its peak, -1 when the check fails.
int ae_right_check(const LetterGlyph& g) {
  // Exactly one RD peak is needed; none or several fail at once.
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n != 1) return -1;
  const int p = k[0];
  const int b = g.RD->value[p];
  // The peak's value must be 17..57 percent of g.W, and g.F's position at that vertex 36..76
  // percent of g.R.
  if (!in_range(pct(b, g.W), 17, 57) || !in_range(pct(g.F->pos[p], g.R), 36, 76)) return -1;
  const Feet f = feet_of(g.RD, p);
  // The depth must be at least two-thirds of the span between the feet. With b = 10, a span of 15
  // passes (30 >= 30), but 16 fails.
  if (3 * b < 2 * iabs(g.F->pos[f.left] - g.F->pos[f.right])) return -1;
  return right_sides_ok(g, f) ? p : -1;
}

// The a's hollow on the left; its peak, -1 when the check fails.
int ae_left_check(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.LD);
  if (k.n != 1) return -1;
  const int q = k[0];
  if (!in_range(pct(g.LD->value[q], g.W), 10, 47) || !in_range(pct(g.LD->pos[q], g.R), 8, 59))
    return -1;
  const Feet f = feet_of(g.LD, q);
  // Here the depth need only be half the span between its feet.
  if (2 * g.LD->value[q] < iabs(g.LD->pos[f.left] - g.LD->pos[f.right])) return -1;
  return q;
}

// At most one BD peak. With none, BF's mean absolute angle must be at most 25. With one, BF's
// value there must not exceed g.R/2. Either way, BF's first vertex with value at most 2 must lie
// within the first 36 percent of g.W.
bool ae_bottom_check(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.BD);
  if (k.n > 1) return false;
  if (k.n == 0 && mean_abs_angle(g.BF) > 25) return false;
  if (k.n == 1 && g.BF->value[k[0]] > g.R / 2) return false;
  const int o = vx_first_le(g.BF, 2);
  return o >= 0 && pct(g.BF->pos[o], g.W) < 36;
}

// Only the first TD peak is checked, to at most 25 percent of g.R. Without peaks, TF must be
// nearly level.
bool ae_top_check(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.TD);
  if (k.n > 0) return pct(g.TD->value[k[0]], g.R) <= 25;
  return mean_abs_angle(g.TF) <= 25;
}

// The first vertex after v of a depth fit back at 0; -1 when none.
int first_zero_after(const PolyProfile* P, int v) {
  // Scans to the last vertex inclusive, so a fit that never returns to 0 yields -1.
  for (int i = v + 1; i <= last_of(P); ++i)
    if (P->value[i] == 0) return i;
  return -1;
}

}  // namespace

// Each step either rejects with its own label, accepts with 141 (the code entry 74 recognises), or
// falls through. The early accepts in steps 4, 5 and 6 let an obvious bottom notch or closed
// hollow skip the crossing scans.
int shape_rule_ae() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(141)) return shape_reject("ae 1");
  if (g.H(4) > 33 || g.V(3) <= 14) return shape_reject("ae 1");
  // 2.
  const int p = ae_right_check(g);
  if (p < 0) return shape_reject("ae 2");
  const int q = ae_left_check(g);
  if (q < 0 || !ae_bottom_check(g) || !ae_top_check(g)) return shape_reject("ae 2");
  // 3. The a's hollow well below the e's opening: its lower side is not
  // flat.
  const int b = pct(std::max(0, g.LD->pos[q] - g.RD->pos[p]), g.R);
  const int z = first_zero_after(g.LD, q);
  // Only when the hollow is more than 4 percent lower and not at vertex 0. g.G's mean angle from q
  // to the zero after it (or LD's last vertex) must not drop below -65.
  if (b > 4 && q > 0) {
    const int j = z < 0 ? last_of(g.LD) : z;
    if (poly_mean_angle(g.G, q, j) < -65) return shape_reject("ae 3");
  }
  // 4.
  if (z >= 0 && pct(g.LD->pos[z], g.R) <= 60) return 141;
  // 5.
  const FitPeaks bk = fit_peaks(g.BD);
  if (bk.n == 0) return shape_reject("ae 5");
  const int s = bk[0];
  // A bottom notch at least 30 percent of g.R deep accepts. A shallower one leads to the crossing
  // scans, which use its position.
  if (pct(g.BD->value[s], g.R) >= 30) return 141;
  // 6. Two crossings in the corner under the a's hollow.
  const int e = g.BD->pos[s];
  const int y = g.LD->pos[q];
  // scratch_crossings is shared by all tests. The second scan overwrites the first, so each
  // work_pct(2) is read before the next call refills the block.
  CrossingBlock* work = shape_test_inputs().scratch_crossings;
  glyph_band_row_crossings(work, g.up, y, 0, g.R - 1, e);
  if (work_pct(2) >= 10) return 141;
  glyph_band_row_crossings(work, g.turned, 0, y, e, g.R - 1);
  if (work_pct(2) >= 10) return 141;
  return shape_reject("ae 7");
}

// ---- AE and OE: the E's arms -----------------------------------------------------------------

namespace {

// The E's three arms on the right side. first_limit is the angle of the
// top arm's end; the later arms use `limit`.
bool e_arms_check(const LetterGlyph& g, int first_limit, int limit, bool bound_arm) {
  // b is the first vertex whose angle reaches first_limit; it must lie in the top 40 percent of
  // g.R and within 36 percent of g.W. f and o are the first and last vertices with angle at most
  // -limit. The rows between them bound how far apart the later arms may sit.
  const int fl = last_of(g.F);
  const int b = vx_find_ge_fwd(g.F, g.F->angle, 0, fl - 1, first_limit);
  if (b < 0 || pct(g.F->pos[b], g.R) > 40 || pct(g.F->value[b], g.W) > 36) return false;
  if (bound_arm && pct(g.F->value[b + 1], g.W) > 70) return false;
  const int f = vx_find_le_fwd(g.F, g.F->angle, b, fl - 1, -limit);
  if (f < 0) return false;
  // y is the row just past the top arm.
  const int y = g.F->pos[b + 1];
  if (b + 1 < f && g.F->pos[f] - y > g.R / 2) return false;
  const int o = vx_find_le_back(g.F, g.F->angle, f, fl - 1, -limit);
  if (o < 0) return false;
  int m = o;
  if (f != o) {
    const int k = vx_find_ge_back(g.F, g.F->angle, f, o, limit);
    m = k < 0 ? o : k + 1;
  }
  const int s = f != o ? f : b + 1;
  if (pct(g.F->pos[m] - g.F->pos[s], g.R) > 53) return false;
  // o's distance from the bottom must match y within 17 percent of g.R. For example, with g.R =
  // 60, y = 8 and o at row 50, |60-50-8| = 2 gives 3 percent, which passes.
  return pct(iabs(g.R - g.F->pos[o] - y), g.R) < 17;
}

// LC's longest segment must cover at least 40 percent of g.R at an angle of -45..-3, and the whole
// fit must stay within 22 degrees of it on mean. Then g.G's sharpest inner turn, if below -30,
// must not sit between 30 and 70 percent of g.R.
bool cap_ae_left_check(const LetterGlyph& g) {
  const int s = poly_longest_segment(g.LC);
  if (s < 0 || pct(g.LC->run[s], g.R) < 40 || !in_range(g.LC->angle[s], -45, -3) ||
      poly_mean_angle_dev(g.LC, 0, last_of(g.LC), g.LC->angle[s]) > 22)
    return false;
  int v = -1;
  for (int i = 1; i <= last_of(g.G) - 1; ++i)
    if (v < 0 || g.G->turn[i] < g.G->turn[v]) v = i;
  if (v < 0 || g.G->turn[v] >= -30) return true;
  const int at = pct(g.G->pos[v], g.R);
  return !(at > 30 && at < 70);
}

// TF must first reach value 2 or less at some vertex o past 0, within 60 percent of g.W, after a
// steep lead-in (mean absolute angle at least 40). From o to the last such vertex, TF must be
// level (at most 15) and longer than 25 percent of g.W. A TD peak is tolerated only at the far end
// (90 percent or more of g.W), shallow (13 percent or less of g.R), with TF above 64 percent
// there.
bool cap_ae_top_check(const LetterGlyph& g) {
  const int o = vx_first_le(g.TF, 2);
  if (o <= 0 || pct(g.TF->pos[o], g.W) > 60 || poly_mean_abs_angle(g.TF, 0, o) < 40) return false;
  const int l = vx_last_le(g.TF, 2);
  if (poly_mean_abs_angle(g.TF, o, l) > 15 || pct(g.TF->pos[l] - g.TF->pos[o], g.W) <= 25)
    return false;
  const FitPeaks k = fit_peaks(g.TD);
  if (k.n > 1) return false;
  if (k.n == 0) return true;
  const int p = k[0];
  if (pct(g.TD->pos[p], g.W) < 90 || pct(g.TD->value[p], g.R) > 13) return false;
  return pct(g.TF->value[p], g.R) > 64;
}

bool cap_ae_bottom_check(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.BD);
  if (k.n == 0 || k.n > 2) return false;
  const int p = k[0];
  // The notch depth bound keeps its own rounding.
  if (g.BD->value[p] <= 2 || g.BD->value[p] < ((17 * g.R + 47) >> 7) ||
      pct(g.BD->value[p], g.R) > 60 || g.BD->value[p] < g.BF->value[p] - 2)
    return false;
  const int a = vx_find_le_back(g.BD, g.BD->value, 0, p, 2);
  const int e = vx_find_le_fwd(g.BD, g.BD->value, p, last_of(g.BD), 2);
  if (a < 0 || e < 0 || !in_range(pct((g.BD->pos[e] + g.BD->pos[a]) >> 1, g.W), 20, 44))
    return false;
  int n;
  if (k.n == 2) {
    n = k[1];
    if (g.BD->value[n] >= g.BF->value[n] - 2 || pct(g.BF->value[n], g.R) < 75) return false;
    n = n - 1;
  } else {
    n = vx_find_ge_back(g.BF, g.BF->angle, p, last_of(g.BF) - 1, 75);
    if (n < 0) n = last_of(g.BD);
  }
  return pct(g.BF->pos[n] - g.BF->pos[e], g.W) > 32 && poly_mean_abs_angle(g.BF, e, n) < 17;
}

}  // namespace

int shape_rule_cap_ae() {
  const LetterGlyph& g = shape_view();
  if (!code_allowed(142)) return shape_reject("AE 1");
  // Rejects, among other cases, any glyph whose g.R exceeds 1.4 times g.W.
  if (pct(g.R, g.W) > 140 || g.H(0) != 0 || g.V(3) <= 8 || g.V(4) > 10) return shape_reject("AE 1");
  // Narrow glyphs (g.W under 15) accept arm angles from 40 rather than 60, for both the top arm
  // and the later ones.
  const int t = g.W < 15 ? 40 : 60;
  if (e_arms_check(g, t, t, true) && cap_ae_left_check(g) && cap_ae_bottom_check(g) &&
      cap_ae_top_check(g))
    return 142;
  return shape_reject("AE 2");
}

namespace {

bool cap_oe_top_check(const LetterGlyph& g) {
  if (pct(longest_run(g.TF), g.W) <= 28) return false;
  const FitPeaks k = fit_peaks(g.TD);
  if (k.n > 1) return false;
  if (k.n == 0) return true;
  const int e = k[0];
  int limit;
  if (g.TD->value[e] < frac128(64, g.TF->value[e])) {
    if (pct(g.TD->pos[e], g.W) < 85) return false;
    limit = 11;
  } else {
    if (!in_range(pct(g.TD->pos[e], g.W), 40, 70)) return false;
    limit = 21;
  }
  return pct(g.TD->value[e], g.R) < limit;
}

// Uses the same two peak placements as the top, with the depth capped at 20 percent of g.R. o is
// where BD falls back to 1 after the peak, or BF's first vertex at value 2 or less when there is
// no peak; in that case it must lie within 35 percent of g.W.
bool cap_oe_bottom_check(const LetterGlyph& g) {
  if (pct(longest_run(g.BF), g.W) <= 28) return false;
  const FitPeaks k = fit_peaks(g.BD);
  if (k.n > 1) return false;
  int o;
  if (k.n == 1) {
    const int e = k[0];
    if (pct(g.BD->value[e], g.R) > 20) return false;
    if (g.BD->value[e] < frac128(64, g.BF->value[e])) {
      if (pct(g.BD->pos[e], g.W) < 85) return false;
    } else if (!in_range(pct(g.BD->pos[e], g.W), 40, 70)) {
      return false;
    }
    o = vx_find_le_fwd(g.BD, g.BD->value, e, last_of(g.BD), 1);
  } else {
    o = vx_first_le(g.BF, 2);
    if (o >= 0 && pct(g.BF->pos[o], g.W) > 35) return false;
  }
  // l is BF's last vertex at or below g.R/2. BF from o to l must be nearly level (under 11).
  const int l = vx_last_le(g.BF, g.R >> 1);
  return o >= 0 && l >= 0 && poly_mean_abs_angle(g.BF, o, l) < 11;
}

}  // namespace

// Steps 3 and 4 split the glyph by columns: a run of columns crossed twice on the left, then the
// remaining columns from j, which must often be crossed three times.
int shape_rule_cap_oe() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(149)) return shape_reject("OE 1");
  if (g.V(3) <= 8 || g.V(2) <= 11 || g.H(2) + g.H(3) <= 29) return shape_reject("OE 1");
  // 2.
  if (pct(largest_value(g.RD), g.W) > 40 || !e_arms_check(g, 60, g.W < 15 ? 40 : 60, false) ||
      !(convex(g.G) && pct(longest_run(g.G), g.R) <= 70 && g.G->vertex_count > 3) ||
      !cap_oe_bottom_check(g) || !cap_oe_top_check(g))
    return shape_reject("OE 2");
  // 3. The O's columns crossed twice on the left.
  int i = -1;
  // i is the first column whose XC is 2. It must lie within 37 percent of g.W.
  for (int c = 0; c < g.W; ++c)
    if (g.XC(c) == 2) {
      i = c;
      break;
    }
  if (i < 0 || pct(i, g.W) > 37) return shape_reject("OE 3");
  // j ends the run of such columns. The run must end by 70 percent of g.W and be narrower than 61
  // percent of it.
  int j = i;
  while (j < g.W && g.XC(j) == 2) ++j;
  if (pct(j, g.W) > 70 || pct(j - i + 1, g.W) >= 61) return shape_reject("OE 3");
  // 4. The E's columns crossed three times on the right.
  work_histogram(&g.turned->crossings, j, g.W - j, 5);
  return work_pct(3) >= 17 ? 149 : shape_reject("OE 4");
}

// ---- oe ---------------------------------------------------------------------------------------

namespace {

// The e's opening: its row, 0 when the check fails.
int oe_right_check(const LetterGlyph& g) {
  // A row of 0 can never pass the 30 percent floor, so 0 is free to mean failure.
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n != 1) return 0;
  const int p = k[0];
  const int b = g.RD->value[p];
  if (!in_range(pct(b, g.W), 25, 50) || !in_range(pct(g.F->pos[p], g.R), 30, 75)) return 0;
  // h is half the peak depth, rounded up. d1 and d2 are where RD falls to h on either side,
  // clamped to vertex 0 and the last vertex. For b = 12 and h = 6, the span at half depth must be
  // at least a quarter of the feet's span, and b at least two-thirds of it.
  const int h = (b + 1) >> 1;
  const int d1 = std::max(vx_find_le_back(g.RD, g.RD->value, 0, p - 1, h), 0);
  int d2 = vx_find_le_fwd(g.RD, g.RD->value, p + 1, last_of(g.RD), h);
  if (d2 < 0) d2 = last_of(g.RD);
  const Feet f = feet_of(g.RD, p);
  const int l = iabs(g.F->pos[f.right] - g.F->pos[f.left]);
  if (4 * iabs(g.F->pos[d2] - g.F->pos[d1]) < l || 3 * b < 2 * l) return 0;
  return right_sides_ok(g, f) ? g.F->pos[p] : 0;
}

bool oe_bottom_check(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.BD);
  // No BD peak needs a BF nearly level (under 26). One peak needs it at most 30 percent of g.R
  // deep and past 34 percent of g.W. Two or more peaks fail.
  if (k.n == 0) return mean_abs_angle(g.BF) < 26;
  if (k.n == 1) return pct(g.BD->value[k[0]], g.R) <= 30 && pct(g.BD->pos[k[0]], g.W) > 34;
  return false;
}

// The top: *a gets the slant after its notch (0 without one).
bool oe_top_check(const LetterGlyph& g, int* a) {
  // *a is cleared first, so an early true return without a notch leaves 0. shape_rule_oe reads 0
  // as "no slant to compare".
  const FitPeaks k = fit_peaks(g.TD);
  *a = 0;
  if (k.n == 0) return true;
  if (k.n >= 2) return false;
  const int p = k[0];
  // The single TD peak must be at most 27 percent of g.R deep and past 39 percent of g.W. The edge
  // walk from just above TF's value at that peak must stop within 27 percent of g.R.
  if (pct(g.TD->value[p], g.R) > 27 || pct(g.TD->pos[p], g.W) <= 39) return false;
  int stop = 0;
  int col = 0;
  glyph_walk_edge(g.up, g.TF->value[p] - 1, g.TF->pos[p], 3, &stop, &col);
  if (pct(stop, g.R) > 27 || poly_mean_angle(g.TF, 0, p) > 5) return false;
  *a = poly_mean_abs_angle(g.TF, p, last_of(g.TF));
  return true;
}

}  // namespace

int shape_rule_oe() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(143)) return shape_reject("oe 1");
  // Among other limits, rejects glyphs whose g.R exceeds 1.55 times g.W.
  if (pct(g.R, g.W) > 155 || g.VM(3) < 60 || pct(g.V(3), g.V(2)) < 12 || g.H(3) + g.H(4) <= 5 ||
      g.V(2) < 10 || g.V(4) != 0 || g.H(2) < 10)
    return shape_reject("oe 1");
  // 2.
  const int y = oe_right_check(g);
  if (y == 0) return shape_reject("oe 2");
  int a = 0;
  if (fit_peaks(g.LD).n != 0 || !convex(g.G) || !oe_bottom_check(g) || !oe_top_check(g, &a))
    return shape_reject("oe 2");
  // 3. Above the e's opening, one notch between the o and the e.
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, 0, g.W - 1, y);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return shape_reject("oe 3");
  glyph_build_edge_profile(piece, 1);
  if (fit_peaks(&piece->right.depth).n != 1) return shape_reject("oe 3");
  // 4.
  if (a != 0 && iabs(a - mean_abs_angle(g.G)) > 17) return shape_reject("oe 4");
  return 143;
}

// ---- slashed zero -----------------------------------------------------------------------------

namespace {

// The right side's slope below its first turn: *a gets its mean angle.
bool slash0_right_check(const LetterGlyph& g, int* a) {
  // Needs at least 3 vertices. A final inward hook is tolerated only when it starts below 60
  // percent of g.R at an angle of 15..60, and it is then dropped by stepping c back.
  if (g.F->vertex_count <= 2) return false;
  int c = last_of(g.F);
  if (g.F->turn[c - 1] < 0) {
    if (pct(g.F->pos[c - 2], g.R) < 60 || g.F->vertex_count < 4 ||
        !in_range(g.F->angle[c - 1], 15, 60))
      return false;
    --c;
  }
  // i is the last vertex before c that turns at most 0, or 0 if none does. A turn found past
  // vertex 0 must lie in the top third of g.R and stay shallow.
  int i = 0;
  for (int v = c - 1; v >= 0; --v)
    if (g.F->turn[v] <= 0) {
      i = v;
      break;
    }
  if (i >= 1 &&
      (pct(g.F->pos[i], g.R) > 33 || pct(g.RD->value[i], g.W) > 15 || pct(g.F->value[i], g.W) > 30))
    return false;
  *a = poly_mean_angle(g.F, i, c);
  return *a >= -5 && in_range(poly_mean_abs_angle(g.F, i, c), 5, 37);
}

// This mirrors the right check from the start of g.G. A first inward hook in the top 20 percent is
// skipped by starting at s = 1.
bool slash0_left_check(const LetterGlyph& g, int* a) {
  if (g.G->vertex_count <= 2) return false;
  int s = 0;
  if (g.G->turn[1] < 0) {
    if (pct(g.G->pos[1], g.R) > 20 || g.G->vertex_count < 4 || !in_range(g.G->angle[0], -60, -15))
      return false;
    s = 1;
  }
  // first_turn_le returns the last vertex when no turn qualifies, so i < last means a real turn
  // was found.
  const int i = first_turn_le(g.G, s + 1, 0);
  if (i < last_of(g.G) &&
      (pct(g.G->pos[i], g.R) < 60 || pct(g.LD->value[i], g.W) > 15 || pct(g.G->value[i], g.W) > 30))
    return false;
  *a = poly_mean_angle(g.G, s, i);
  return *a <= 5 && in_range(poly_mean_abs_angle(g.G, s, i), 5, 37);
}

// Applies the same hook and turn scheme to TF. A turn must lie past 42 percent of g.W, with TD at
// most 12 percent of g.R there. The slope from s to i must be -40..5 on mean.
bool slash0_top_check(const LetterGlyph& g) {
  if (g.TF->vertex_count <= 2) return false;
  int s = 0;
  if (g.TF->turn[1] < 0) {
    if (pct(g.TF->pos[1], g.W) > 15 || g.TF->vertex_count < 4 ||
        !in_range(g.TF->angle[0], -60, -15))
      return false;
    s = 1;
  }
  const int i = first_turn_le(g.TF, s + 1, 0);
  if (i < last_of(g.TF) && (pct(g.TF->pos[i], g.W) < 42 || pct(g.TD->value[i], g.R) > 12))
    return false;
  return in_range(poly_mean_angle(g.TF, s, i), -40, 5) &&
         in_range(poly_mean_abs_angle(g.TF, s, i), 5, 42);
}

// The bottom: *v gets the height of its turn's foot (0 without one).
bool slash0_bottom_check(const LetterGlyph& g, int* v) {
  // *v is set to 0 before the foot test, so a bottom with no foot lets step 4 cap d at g.R itself.
  if (g.BF->vertex_count <= 2) return false;
  int c = last_of(g.BF);
  if (g.BF->turn[c - 1] < 0) {
    if (pct(g.BF->pos[c - 2], g.R) <= 64 || g.BF->vertex_count < 4 ||
        !in_range(g.BF->angle[c - 1], 15, 60))
      return false;
    --c;
  }
  int o = 0;
  for (int u = c - 1; u >= 0; --u)
    if (g.BF->turn[u] <= 0) {
      o = u;
      break;
    }
  *v = 0;
  if (o >= 1) {
    if (pct(g.BF->pos[o], g.W) > 58 || pct(g.BD->value[o], g.R) > 15 ||
        pct(g.BF->value[o], g.R) > 30)
      return false;
    *v = g.BF->value[o];
  }
  return in_range(poly_mean_angle(g.BF, o, c), -5, 35) &&
         in_range(poly_mean_abs_angle(g.BF, o, c), 5, 42);
}

// k/128 of size with k the rounded 128ths of a percentage.
int percent_row(int percent, int size) { return ((((percent * 128 + 50) / 100) * size) + 64) >> 7; }

}  // namespace

int shape_rule_zero_slash() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(147) && !code_allowed(148)) return shape_reject("slashed zero 1");
  if (g.H(4) != 0) return shape_reject("slashed zero 1");
  // 2.
  int aR = 0;
  int aL = 0;
  int v = 0;
  if (!slash0_right_check(g, &aR) || !slash0_left_check(g, &aL) || !slash0_bottom_check(g, &v) ||
      !slash0_top_check(g))
    return shape_reject("slashed zero 2");
  // The two side slopes must nearly cancel: for example, aR = 20 and aL = -12 sum to 8, which
  // passes.
  if (iabs(aR + aL) >= 15) return shape_reject("slashed zero 2");
  // 3. The slash's band crosses three times at its middle.
  {
    // The step works on rows when V(3) < H(3), otherwise on columns. The index at m percent of g.R
    // or g.W must show exactly 3 in X or XC.
    const bool rows = g.V(3) < g.H(3);
    const int m = rows ? g.M(3) : g.VM(3);
    const int size = rows ? g.R : g.W;
    if (std::max(g.H(3), g.V(3)) < 9 || !in_range(m, 36, 63)) return shape_reject("slashed zero 3");
    const int c = percent_row(m, size);
    if ((rows ? g.X(c) : g.XC(c)) != 3) return shape_reject("slashed zero 3");
  }
  // 4. The middle of the rows crossed twice below the slash.
  int d = g.H(3) != 0 && iabs(50 - g.M(3)) < 8 ? percent_row(g.M(3), g.R) : g.R >> 1;
  while (d < g.R - 1 && g.X(d) != 2) ++d;
  if (d >= g.R - 1) return shape_reject("slashed zero 4");
  int i = d;
  while (i < g.R - 1 && g.X(i) == 2) ++i;
  // Takes the middle of that run of rows, capped at g.R minus the bottom foot's height from
  // slash0_bottom_check.
  d = std::min(d + ((i - d) >> 1), g.R - v);
  // 5. The part above: one notch from below, right of the middle.
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, 0, g.W - 1, d);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return shape_reject("slashed zero 5");
  glyph_build_edge_profile(piece, 1);
  const PolyProfile* upper_BD = &piece->right.depth;
  const FitPeaks k = fit_peaks(upper_BD);
  if (k.n != 1) return shape_reject("slashed zero 5");
  const int o = k[0];
  if (pct(upper_BD->pos[o], g.W) < 47) return shape_reject("slashed zero 5");
  // 6.
  if (pct(d - upper_BD->value[o], g.R) < 30 && g.H(3) < 18) return shape_reject("slashed zero 6");
  // 7. The notch's sides are steep.
  if (upper_BD->angle[o - 1] < 30) {
    if (o <= 2 || pct(upper_BD->pos[o] - upper_BD->pos[o - 1], g.W) > 15 ||
        upper_BD->angle[o - 2] < 30)
      return shape_reject("slashed zero 7");
  }
  if (upper_BD->angle[o] > -55) {
    if (o + 1 > last_of(upper_BD) || pct(upper_BD->pos[o + 1] - upper_BD->pos[o], g.W) > 12 ||
        upper_BD->angle[o + 1] > -72)
      return shape_reject("slashed zero 7");
  }
  // Answers the ambiguity set, not a single code, leaving the choice between its members to the
  // caller.
  return kSetSlashedZeros;
}

// ---- c cedilla -------------------------------------------------------------------------------

namespace {

// The c's opening: *y gets its row.
bool cedilla_right_check(const LetterGlyph& g, int* y) {
  // p is RD's deepest vertex, which must exceed 44 percent of g.W. i is g.F's smallest value from
  // p on, required at 40..70 percent of g.R and within 20 percent of g.W.
  const int p = vx_argmax_fwd(g.RD, g.RD->value, 0, last_of(g.RD));
  if (p < 0 || pct(g.RD->value[p], g.W) <= 44) return false;
  *y = g.RD->pos[p];
  int i = vx_argmin_fwd(g.F, g.F->value, p, last_of(g.F));
  if (i < 0 || pct(g.F->value[i], g.W) > 20 || !in_range(pct(g.F->pos[i], g.R), 40, 70))
    return false;
  // A convex g.F below i requires that at most 23 percent of the histogram from g.up's crossings
  // be at 2. Otherwise, the next turn after i must keep g.F within 63 percent of g.W.
  if (convex(g.F, i, last_of(g.F))) {
    work_histogram(&g.up->crossings, 0, g.F->pos[i], 5);
    if (work_pct(2) > 23) return false;
  } else {
    i = first_turn_le(g.F, i + 1, 0);
    if (pct(g.F->value[i], g.W) > 63) return false;
  }
  // Some g.F segment from p on must fall at -70 or steeper.
  return vx_find_le_fwd(g.F, g.F->angle, p, last_of(g.F) - 1, -70) >= 0;
}

bool cedilla_left_check(const LetterGlyph& g) {
  const int gl = last_of(g.G);
  // i is g.G's first inward turn after vertex 0. Reaching the last vertex means none, so the check
  // fails.
  const int i = first_turn_le(g.G, 1, 0);
  if (i == gl) return false;
  const int y = g.G->pos[i];
  if (!in_range(pct(y, g.R), 65, 90)) return false;
  const int b = poly_mean_angle(g.G, 0, i);
  if (!in_range(b, -20, 7)) return false;
  const int d = pct(g.G->value[i], g.W);
  // The depth range follows the slant b. For example, b = -10 gives b>>1 = -5, so d must be 17..58
  // percent of g.W.
  if (d > (b >> 1) + 63 || d < (b >> 1) + 22) return false;
  // The hook's neck is narrow.
  int least = g.W;
  // Scans from the turn's row halfway to the bottom. For example, g.R = 60 and y = 45 scans rows
  // 45..52.
  for (int r = y; r <= y + (g.R - y - 1) / 2; ++r) least = std::min(least, g.ink(r));
  if (pct(least, g.W) > 40) return false;
  // With vertices left after i, a second turn j must follow within 21 percent of g.R, with LD
  // under 46 percent of g.W. If none follows, the check fails. When i is the second-to-last
  // vertex, only its angle is checked.
  if (i < gl - 1) {
    const int j = first_turn_le(g.G, i + 1, 0);
    if (j < gl) {
      if (pct(g.G->pos[j] - g.G->pos[i], g.R) > 21) return false;
      return pct(g.LD->value[j], g.W) < 46;
    }
    return false;
  }
  return in_range(g.G->angle[i], -40, 5);
}

bool cedilla_top_check(const LetterGlyph& g) {
  int s = 0;
  // A short first inward segment (within 12 percent of g.W) is skipped. The rest of TF must be
  // convex with no TD depth, and TF's lowest vertex must turn by less than 66.
  if (g.TF->turn[1] < 0) {
    if (pct(g.TF->pos[1], g.W) > 12) return false;
    s = 1;
  }
  if (!convex(g.TF, s, last_of(g.TF)) || largest_value(g.TD) > 0) return false;
  const int x = vx_argmin_fwd(g.TF, g.TF->value, 0, last_of(g.TF));
  return x >= 0 && g.TF->turn[x] < 66;
}

}  // namespace

int shape_rule_cedilla() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(157)) return shape_reject("cedilla 1");
  if (g.H(3) != 0 || g.H(4) != 0 || g.H(2) > 55 || g.V(4) > 13) return shape_reject("cedilla 1");
  // 2.
  int y = 0;
  if (!cedilla_right_check(g, &y) || !cedilla_left_check(g)) return shape_reject("cedilla 2");
  // 3. No notch from below reaching up past the c's opening.
  {
    // d is the height from the c's opening row y to the bottom. A nonzero BD peak whose BF value
    // is under d - 1 rejects.
    const int d = g.R - y;
    const int x = vx_argmax_fwd(g.BD, g.BD->value, 0, last_of(g.BF));
    if (x >= 0 && g.BD->value[x] != 0 && g.BF->value[x] < d - 1) return shape_reject("cedilla 3");
  }
  // 4.
  return cedilla_top_check(g) ? kSetCedillas : shape_reject("cedilla 4");
}

// ---- sharp s ----------------------------------------------------------------------------------

namespace {

// A side without an inward turn or a notch.
bool esszet_convex_side(const EdgeProfileSet* side) {
  // Used both as a gate in single-side checks and as the "all round" tests in shape_rule_esszet.
  return convex(fine_of(side)) && fit_peaks(depth_of(side)).n == 0;
}

// The right side: the upper bowl's bulge, the waist and the lower bowl.
// The segment where the side turns back in at the waist: *w.
bool esszet_right_check(const LetterGlyph& g, int* w) {
  const int fl = last_of(g.F);
  // 1.
  const int m = vx_max(g.F, g.F->value, poly_vertex_at_or_after(g.F, g.R >> 2),
                       poly_vertex_at_or_before(g.F, g.R - (g.R >> 2)));
  if (m < 0 || pct(m, g.W) >= 66 || mean_angle(g.F) < -10) return false;
  // 2.
  const int p = poly_deepest_vertex(g.RD);
  if (p < 0) return false;
  const int e = g.RD->value[p];
  // Also rejects a notch of 2 or more that pairs a sharp turn (below -100) with a steep first
  // segment of at least 2.
  if (pct(e, g.W) > 43 ||
      (e >= 2 && g.F->turn[p] < -100 && g.F->run[0] >= 2 && g.F->angle[0] < -70))
    return false;
  // 3.
  if (e > 2) {
    const int k1 = vx_find_le_back(g.RD, g.RD->value, 0, p, 2);
    const int k2 = vx_find_le_fwd(g.RD, g.RD->value, p, last_of(g.RD), 2);
    // Refuses a notch whose sides, where RD falls to 2 or less, are both steeper than 70.
    if (k1 >= 0 && k2 >= 1 && g.F->angle[k1] > 70 && g.F->angle[k2 - 1] < -70) return false;
  }
  // 4.
  const int k = fit_peaks(g.RD).n;
  if (k > 1) return false;
  // With one notch, the width left beside it (g.W minus the left side's sample at the notch's row,
  // minus g.F there) must be at least 25 percent of g.W.
  if (k == 1 && pct(g.W - side_sample(g.left, g.RD->pos[p]) - g.F->value[p], g.W) < 25)
    return false;
  if (k == 0) {
    if (g.V(3) < 10 || fl < 1 || g.F->angle[fl - 1] < 10) return false;
    if (convex(g.F) && pct(longest_run(g.G), g.R) < 75) return false;
  }
  // 5.
  if (fl <= 2 || g.F->angle[0] >= 0 || g.F->angle[fl - 1] < 0) return false;
  // 6. Past the falling segments, along the rising ones, to where the side
  // falls again.
  int i = 1;
  while (i < fl && g.F->angle[i] < 0) ++i;
  if (i >= fl) return false;
  for (; i < fl; ++i) {
    if (g.F->angle[i] == 0 && k == 0) {
      *w = i + 1 < fl && g.F->angle[i + 1] <= 0 ? i + 1 : i;
      break;
    }
    if (g.F->angle[i] < 0) {
      *w = i;
      break;
    }
  }
  if (i >= fl) return false;
  // 7.
  if (pct(g.W, g.R) > 60 && !in_range(pct(g.F->pos[*w], g.R), 25, 60)) return false;
  return g.F->turn[1] <= 80;
}

bool esszet_left_check(const LetterGlyph& g, int w) {
  const int gl = last_of(g.G);
  // 1.
  if (g.G->vertex_count < 3) return false;
  const int c = mean_abs_angle(g.G);
  const int a = mean_angle(g.G);
  // 2. The stem leans back (a slanted ß), or bends.
  if (convex(g.G) && convex(g.BF) && fit_peaks(g.LD).n == 0 && fit_peaks(g.BD).n == 0 &&
      esszet_convex_side(g.top) && c > 20 && a >= -19)
    return false;
  // The mean angle must lean negative, and additionally g.G must bend, or be nearly straight (c
  // under 19), or lean below -5.
  if (!(a < 0 && (!convex(g.G) || c < 19 || a < -5))) return false;
  // 3.
  const int p = poly_deepest_vertex(g.LD);
  const int k = fit_peaks(g.LD).n;
  if (p < 0) return false;
  if (k == 0 && c > 20 && in_range(a, -4, 4)) return false;
  if (k > 0 && g.V(3) > 44) return false;
  // 4.
  if (k > 0 && g.LD->value[p] > 1) {
    const int r = vx_argmax_back(g.RD, g.RD->value, 0, last_of(g.RD));
    if (r >= 0 && g.RD->value[r] > 0 && g.RD->angle[r] >= -9) return false;
  }
  // 5.
  if (pct(g.LD->value[p], g.W) > 21 || k > 2) return false;
  // A single notch above 72 percent of g.R with a sharp turn (below -110) rejects. Two notches
  // must each stay within 17 percent of g.W in depth.
  if (k == 1 && pct(g.LD->pos[p], g.R) < 72 && g.LD->turn[p] < -110) return false;
  if (k == 2 && pct(g.LD->value[p], g.W) > 17) return false;
  // 6.
  if (k == 1 && convex(g.G, 0, p) && convex(g.G, p, gl) && in_range(g.G->angle[gl - 1], 31, 69) &&
      g.G->turn[gl - 1] < 70 && g.G->run[gl - 1] > 1)
    return false;
  // 7.
  const int q = g.R >> 2;
  // A single notch deeper than 1 inside the middle half of g.R must start no lower than 55 percent
  // of g.R and span at least 24 percent of it, measured between its zero points.
  if (k == 1 && g.LD->value[p] > 1 && q < g.LD->pos[p] && g.LD->pos[p] < g.R - q) {
    const int a2 = vx_find_le_back(g.LD, g.LD->value, 0, p, 0);
    const int b2 = vx_find_le_fwd(g.LD, g.LD->value, p, last_of(g.LD), 0);
    if (a2 < 0 || b2 < 0 || pct(g.LD->pos[a2], g.R) > 55 ||
        pct(g.LD->pos[b2] - g.LD->pos[a2], g.R) < 24)
      return false;
  }
  // 8.
  if (pct(vx_max(g.G, g.G->value, 0, poly_vertex_at_or_before(g.G, g.R >> 2)), g.W) < 20)
    return false;
  // 9.
  {
    // o is the first segment that no longer falls below -10, or the last vertex. g.G up to o must
    // fall steeper than -16 on mean.
    int o = vx_find_ge_fwd(g.G, g.G->angle, 0, gl - 1, -10);
    if (o < 0) o = gl;
    if (poly_mean_angle(g.G, 0, o) >= -16) return false;
  }
  // 10. The band of rows around the waist.
  const int waist = g.F->pos[w] >= (g.R >> 2) ? g.F->pos[w] : g.R >> 1;
  const int band_top = waist >> 1;
  const int band_last = std::min(waist + band_top, g.R - 1);
  if (band_last < band_top) return false;
  // 11. Across the band, the left side keeps its slant.
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  // scratch_glyph_a is cropped again in steps 12 and 13. Each use of the piece's profiles finishes
  // before the next crop overwrites it.
  glyph_extract_rect(piece, g.up, band_top, 0, band_last, g.W - 1);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return false;
  glyph_build_edge_profile(piece, 0);
  if (largest_value(&piece->left.depth) > 0) {
    glyph_build_edge_profile(piece, 1);
    int s1 = 0;
    int s2 = 0;
    // Only when the band's left and right depths are both nonzero does the slope of g.G's longest
    // straight run count; an angle of 0 or more rejects.
    poly_longest_straight_run(g.G, 90, 30, &s1, &s2, 1);
    int angle = 0;
    if (largest_value(&piece->right.depth) > 0 &&
        angle_between(g.G->pos[s1], g.G->value[s1], g.G->pos[s2], g.G->value[s2], &angle) &&
        angle >= 0)
      return false;
  }
  // 12. From below, the band's deepest notch: a sharp one. Running
  // through the band's whole height in its middle columns, it is the gap
  // between the stem and the bowl and settles the letter; elsewhere it
  // must run through too and the lower part decides.
  glyph_extract_rect(piece, g.turned, 0, band_top, g.W - 1, band_last);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return false;
  glyph_build_edge_profile(piece, 1);
  {
    const PolyProfile* band_BD = &piece->right.depth;
    // The band's deepest notch from below must turn sharply (below -62). Its depth is measured as
    // a percent of the band's row count, so a notch 37 deep in a 37-row band reads 100.
    const int m = vx_argmax_fwd(band_BD, band_BD->value, 0, last_of(band_BD));
    if (m < 0 || band_BD->turn[m] >= -62) return false;
    const int x = pct(band_BD->pos[m], g.W);
    const int y = pct(band_BD->value[m], band_last - band_top + 1);
    if (in_range(x, 20, 60)) {
      if (y >= 100) return true;
    } else if (y != 100) {
      return false;
    }
  }
  // 13. Below the band, no second notch far right.
  const int lower = ((g.R - waist) >> 1) + waist;
  if (lower <= g.R - 1) {
    glyph_extract_rect(piece, g.turned, 0, lower, g.W - 1, g.R - 1);
    if (piece->header.rows > 0 && piece->header.width > 0) {
      glyph_build_edge_profile(piece, 0);
      const PolyProfile* lower_TD = &piece->left.depth;
      const FitPeaks pk = fit_peaks(lower_TD);
      // Two notches in the lower part with the second at 85 percent or more of g.W reject.
      if (pk.n == 2 && pct(lower_TD->pos[pk[1]], g.W) >= 85) return false;
      // 14.
      const int l = vx_argmax_fwd(lower_TD, lower_TD->value, 0, last_of(lower_TD));
      if (l >= 0 && lower_TD->value[l] > 1) {
        const int r0 = vx_find_le_back(lower_TD, lower_TD->value, 0, l, 1);
        const int r1 = vx_find_le_fwd(lower_TD, lower_TD->value, l, last_of(lower_TD), 1);
        if (r0 >= 0 && r1 >= 0) {
          // Rejects when every vertex strictly between the notch's ends turns inward, the deepest
          // vertex is not the last of them, and BD lacks exactly one peak.
          int i = r0 + 1;
          while (i < r1 && lower_TD->turn[i] < 0) ++i;
          if (i == r1 && l != i - 1 && fit_peaks(g.BD).n != 1) return false;
        }
      }
    }
  }
  return true;
}

bool esszet_top_check(const LetterGlyph& g) {
  if (!in_range(mean_abs_angle(g.TF), 20, 60)) return false;
  const int x = vx_argmax_fwd(g.TD, g.TD->value, 0, last_of(g.TD));
  const int y = vx_argmax_fwd(g.TF, g.TF->value, 0, last_of(g.TF));
  if (x < 0 || y < 0) return false;
  // The TD depth limit, 15 percent of TF's largest value, is skipped when TD's mean angle is 0.
  // TD's deepest vertex must lie within 32 percent of g.W.
  if (mean_angle(g.TD) != 0 && pct(g.TD->value[x], g.TF->value[y]) > 15) return false;
  if (pct(g.TD->pos[x], g.W) > 32) return false;
  int v = -1;
  for (int i = 1; i <= last_of(g.TF) - 1; ++i)
    if (v < 0 || g.TF->turn[i] < g.TF->turn[v]) v = i;
  // With no inner TF turn below -10 the top passes. Otherwise the sharpest turn must sit at 20
  // percent of g.R or more.
  if (v < 0 || g.TF->turn[v] >= -10) return true;
  return pct(g.TF->value[v], g.R) >= 20;
}

bool esszet_bottom_check(const LetterGlyph& g) {
  const int bl = last_of(g.BF);
  const FitPeaks k = fit_peaks(g.BD);
  // 1.
  if (k.n > 1 || bl < 1 || g.BF->angle[bl - 1] < 0) return false;
  // 2.
  if (k.n == 1) {
    const int p = k[0];
    // A notch shallower than BF minus 2 must begin at least 7 percent of g.W right of the first
    // column whose top sample stays above g.R minus BF's value there.
    if (g.BD->value[p] < g.BF->value[p] - 2) {
      int c = -1;
      for (int col = 0; col < g.W; ++col)
        if (side_sample(g.top, col) <= g.R - g.BF->value[p] - 1) {
          c = col;
          break;
        }
      if (c < 0 || pct(g.BD->pos[p] - c, g.W) < 7) return false;
    }
  }
  // 3.
  const int b = vx_find_le_back(g.BF, g.BF->angle, 0, bl - 1, 0);
  // Without exactly one notch, BF after its last non-rising segment must rise by more than 20 on
  // mean, and then the bottom passes.
  if (b >= 0 && k.n != 1 && poly_mean_angle(g.BF, b + 1, bl) <= 20) return false;
  if (k.n != 1) return true;
  // 4.
  const int n = vx_find_le_back(g.BF, g.BF->angle, 0, bl - 1, -45);
  // The last steep falling segment (-45 or less) must end within 59 percent of g.W. The deepest
  // notch must lie past 10 percent of g.W.
  if (n >= 0 && pct(g.BF->pos[n + 1], g.W) > 59) return false;
  const int x = vx_argmax_fwd(g.BD, g.BD->value, 0, last_of(g.BD));
  if (x < 0 || pct(g.BD->pos[x], g.W) < 10) return false;
  // 5.
  if (pct(g.BD->value[x], g.R) > 40) {
    // A notch deeper than 40 percent of g.R must be narrow: the span between its feet at most 49
    // percent of its depth.
    const Feet f = feet_of(g.BD, x);
    if (pct(g.BD->pos[f.right] - g.BD->pos[f.left], g.BD->value[x]) > 49) return false;
  }
  return true;
}

}  // namespace

int shape_rule_esszet() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(150)) return shape_reject("sharp s 1");
  // Rejects on coarse limits over H, M and V before any fit is read.
  if (g.H(2) <= 34 || g.M(2) > 65 || g.M(2) <= 34 || g.H(4) >= 1 ||
      (g.H(1) > 30 && g.M(1) < 16 && g.V(1) < 70) || g.V(2) > 60 || g.V(4) > 28)
    return shape_reject("sharp s 1");
  if (g.V(3) == 0 && g.V(4) == 0 && mean_abs_angle(g.G) > 15) return shape_reject("sharp s 1");
  // 2. Something is not round.
  if (esszet_convex_side(g.right) && esszet_convex_side(g.left) && esszet_convex_side(g.bottom) &&
      esszet_convex_side(g.top))
    return shape_reject("sharp s 2");
  // 3.
  int w = 0;
  if (!esszet_right_check(g, &w)) return shape_reject("sharp s 3");
  if (!esszet_left_check(g, w) || !esszet_bottom_check(g) || !esszet_top_check(g))
    return shape_reject("sharp s 3");
  // 4.
  if (esszet_convex_side(g.left) && esszet_convex_side(g.bottom) && esszet_convex_side(g.top) &&
      in_range(pct(g.R, g.W), 96, 109))
    return shape_reject("sharp s 4");
  // 5.
  const int v = poly_deepest_vertex(g.INK());
  // Accepts unless INK() has a turn sharper than -135 at 35..47 percent of g.R. Only such a glyph
  // reaches the crossing count.
  if (v < 0 || g.INK()->turn[v] >= -135 || !in_range(pct(g.INK()->pos[v], g.R), 35, 47)) return 150;
  // 6.
  work_histogram(&g.up->crossings, g.INK()->pos[v] - 2, 4, 5);
  return work_pct(1) > 50 ? shape_reject("sharp s 6") : 150;
}
