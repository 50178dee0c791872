// The capitals of upright stems and straight arms: T, E, F, L and H (table
// entries 39, 41, 48, 45, 44).
//
// Sections: T; E; F; L; H (its crossings, its serif cut).
//
// Each answers its capital or 0 and measures the stem on the way: the
// slant of the stem, and whether the feet carry serifs (style 1) or are
// plain (style 2). The H test may cut its serifs off and measure the cut
// (in the scratch images) for the rest of its call.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

// The value at the first largest (fwd) vertex of [lo, hi]; -1 when the
// range is empty or a bound failed.
int value_at_argmax(const PolyProfile* P, int lo, int hi) {
  const int v = vx_argmax_fwd(P, P->value, lo, hi);
  return v < 0 ? -1 : P->value[v];
}

// The steepest segment between the vertex at or after row lo and the one at
// or before row hi (first of equals); -1 when the range is empty.
int steepest_between(const PolyProfile* P, int lo, int hi) {
  return vx_argmax_fwd(P, P->angle, poly_vertex_at_or_after(P, lo),
                       poly_vertex_at_or_before(P, hi));
}

// A local crossing histogram of rows first .. last of a block.
LocalHistogram rows_histogram(const CrossingBlock* b, int first, int last, int bins) {
  return local_histogram(b, first, last - first + 1, bins);
}

// The serif and plain-foot style of E, F and L: serifs when 5 percent of
// the rows or more are crossed twice, plain when the first column is
// nearly full.
int arm_style(const LetterGlyph& g, int R) {
  if (g.H(2) >= 5) return kTestStyleSerif;
  if (pct(g.cink(1), R) > 90) return kTestStylePlain;
  return kTestStyleNone;
}

// The stem of F and L: a full first column (then its longest segment's
// angle; slanted when it leans back more than 5 degrees), or else a long
// straight run on the left at an angle within lo..hi (slanted). Sets the
// slant; false when there is no such stem.
bool arm_stem(const LetterGlyph& g, int lo, int hi, bool* slanted) {
  CurrentGlyphState& state = current_glyph_state();
  const int gs =
      pct(value_at_argmax(g.CINK(), 0, poly_vertex_at_or_before(g.CINK(), g.W >> 1)), g.R);
  int a = 0;
  if (gs >= 80) {
    const int s = poly_longest_segment(g.G);
    a = s >= 0 ? g.G->angle[s] : 0;
    *slanted = a < -5;
  } else {
    int s = 0;
    int e = 0;
    if (pct(straight_run(g.G, 90, 15, &s, &e), g.R) < 45) return false;
    a = angle_of(g.G, s, e);
    if (!in_range(a, lo, hi)) return false;
    *slanted = true;
  }
  state.test_slant = -a;
  return true;
}

}  // namespace

// ---- T ---------------------------------------------------------------------------------------

namespace {

// The smallest segment angle that counts as the step from the bar down to
// the stem, by glyph width (60 from 18 on).
constexpr int8_t cap_t_step_angle[18] = {30, 30, 30, 30, 30, 30, 30, 30, 30,
                                         30, 30, 30, 40, 40, 40, 50, 50, 50};
int step_angle(int W) { return W >= 18 ? 60 : cap_t_step_angle[std::max(W, 0)]; }

// The foot of a side below vertex e: its value less the smallest value
// from e on, 0 when e is the last vertex (then e moves back one).
int side_foot(const PolyProfile* P, int& e) {
  if (e == last_of(P)) {
    e -= 1;
    return 0;
  }
  return P->value[e] - vx_min(P, P->value, e, last_of(P));
}

// The lower half is crossed once: few rows crossed twice, none three times.
bool cap_t_lower_half_single(const LetterGlyph& g) {
  const LocalHistogram h = rows_histogram(&g.up->crossings, g.R >> 1, g.R - 1, 5);
  return !(h.pct[2] > 30 || h.pct[3] != 0);
}

// A short stem keeps straight from below the step at vertex j down to
// 83/128 of the height.
bool cap_t_stem_straight(const LetterGlyph& g, int j) {
  const int end = poly_vertex_at_or_before(g.G, frac128(83, g.R));
  for (int v = j + 1; v <= end; ++v)
    if (g.G->angle[v] < -35 || (g.G->angle[v] > 20 && g.G->rise[v] > 2)) return false;
  return true;
}

// Tracing from under the left end of the bar (row lr, column lv - 1)
// climbs back up beside the stem: a slanted glyph's bar is not hollow.
bool cap_t_bar_hollow(const LetterGlyph& g, int lr, int lv) {
  int r = 0;
  int c = 0;
  glyph_trace_ink_boundary(g.up, lr, lv - 1, 0, &r, &c, nullptr);
  return lr - r > 1 && c >= lv - 1;
}

// The bar's top between vertices p0 and p1 of the top remainder, and the
// top's deepest notch, stay within a tenth of the height.
bool cap_t_bar_top_flat(const LetterGlyph& g, int p0, int p1) {
  const int v = value_at_argmax(g.TM, p0, p1);
  if (v < 0 || pct(v, g.R) > 10) return false;
  const int gd = vx_argmax_fwd(g.TD, vals(g.TD), 0, last_of(g.TD));
  return !(g.TD->value[gd] > 0 && pct(g.TF->value[gd], g.R) > 10);
}

// The bottom touches the border over a stretch that runs from the left
// half out to the last column.
bool cap_t_base_to_right(const LetterGlyph& g) {
  const int i0 = vx_find_le_fwd(g.BF, vals(g.BF), 0, last_of(g.BF), 0);
  const int i1 = vx_find_le_back(g.BF, vals(g.BF), 0, last_of(g.BF), 0);
  return i0 >= 0 && i1 >= 0 && g.BF->pos[i1] == g.W - 1 && pct(g.BF->pos[i0], g.W - 1) > 50;
}

}  // namespace

int shape_rule_cap_t() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.W <= 2 || !cap_t_lower_half_single(g)) return shape_reject("T 1");
  // 2. The step under the bar on the right.
  const int a = step_angle(g.W);
  int d = vx_find_ge_fwd(g.F, angs(g.F), 0, last_of(g.F) - 1, a);
  if (d < 0) return shape_reject("T 2");
  const int rv = g.F->value[d + 1];
  if (!in_range(pct(rv, g.W), 24, 65)) return shape_reject("T 2");
  const int rr = g.F->pos[d + 1];
  if (pct(rr, g.R) > 50) return shape_reject("T 2");
  if (g.F->turn[d + 1] >= -69 && g.F->run[d + 1] < frac128(19, g.R)) d += 1;
  // 3.
  int e = poly_vertex_at_or_after(g.F, frac128(83, g.R));
  if (e < 0) return shape_reject("T 3");
  for (int i = d + 1; i <= e - 1; ++i)
    if (!in_range(g.F->angle[i], -20, 35) && iabs(g.F->rise[i]) > 2) return shape_reject("T 3");
  // 4. The right foot.
  const int fr = pct(side_foot(g.F, e), g.W - 1);
  if (fr > 37) return shape_reject("T 4");
  const int rmax = value_at_argmax(g.F, d, e);
  // 5. The left side.
  const int j = vx_find_ge_fwd(g.G, angs(g.G), 0, last_of(g.G) - 1, a);
  if (j < 0) return shape_reject("T 5");
  int e2 = poly_vertex_at_or_after(g.G, frac128(83, g.R));
  if (e2 < 0) return shape_reject("T 5");
  const int fl = pct(side_foot(g.G, e2), g.W - 1);
  if (fl > 36) return shape_reject("T 5");
  const int lmax = value_at_argmax(g.G, j, e2);
  const int lv = g.G->value[j + 1];
  if (!in_range(pct(lv, g.W), 24, 65)) return shape_reject("T 5");
  if (fl > 25 && iabs(fr - fl) > 16) return shape_reject("T 5");
  const int lr = g.G->pos[j + 1];
  if (pct(lr, g.R) > 50) return shape_reject("T 5");
  if (pct(g.R, g.W) > 200 && pct(lr, g.R) > 30) return shape_reject("T 5");
  // 6. The stem's slant.
  const int s = vx_argmax_fwd(g.G, runs(g.G), j, last_of(g.G) - 1);
  if (s < 0) return shape_reject("T 6");
  const int a0 = g.G->angle[s];
  if (!in_range(a0, -25, 10)) return shape_reject("T 6");
  const bool upright = iabs(a0) < 5;
  {
    const int s2 = j > 0 ? vx_argmax_fwd(g.G, runs(g.G), 0, j - 1) : -1;
    state.test_slant = s2 >= 0 && g.G->run[s2] > g.G->run[s] ? -g.G->angle[s2] : -a0;
  }
  // 7. The stem stands under the middle of the bar.
  if (iabs(lv - rv) > frac128(upright ? 19 : 22, g.W)) return shape_reject("T 7");
  // 8.
  if (pct(g.G->run[s], g.R) < 60 && !cap_t_stem_straight(g, j)) return shape_reject("T 8");
  // 9. Both steps at one height.
  if (iabs(rr - lr) > frac128(13, g.R)) return shape_reject("T 9");
  // 10.
  if (!upright && g.H(3) == 0 && cap_t_bar_hollow(g, lr, lv)) return shape_reject("T 10");
  // 11. The top of the bar.
  if (last_of(g.TM) + 1 >= 3 && g.TM->pos[1] < (g.W >> 1) && g.TM->turn[1] < -10)
    return shape_reject("T 11");
  const int p0 = poly_vertex_at_or_before(g.TM, (g.W + 2) >> 2);
  const int p1 = poly_vertex_at_or_after(g.TM, frac128(96, g.W));
  if (!cap_t_bar_top_flat(g, p0, p1)) return shape_reject("T 11");
  // 12. The foot.
  const int ia = vx_find_le_fwd(g.BF, vals(g.BF), 0, last_of(g.BF), 2);
  const int ib = vx_find_le_back(g.BF, vals(g.BF), 0, last_of(g.BF), 2);
  if (ia < 0 || ib < 0) return shape_reject("T 12");
  const int fa = g.BF->pos[ia];
  const int fb = g.BF->pos[ib];
  if (((fa + fb) & ~1) > (((73 * g.W + 64) >> 6) & ~1)) return shape_reject("T 12");
  const int z = pct(fb - fa, g.W - 1);
  const bool three = g.H(3) != 0 && g.M(3) < 40;
  if (z >= 76 && !three) return shape_reject("T 12");
  const int ab = pct(iabs((g.TM->pos[p1] - g.TM->pos[p0]) - (fb - fa)), g.W);
  if (ab <= 9 && !three) return shape_reject("T 12");
  // 13.
  if (upright) {
    if (value_at_argmax(g.LD, 0, last_of(g.LD)) > frac128(19, g.W) &&
        g.RD->value[poly_deepest_vertex(g.RD)] < 2)
      return shape_reject("T 13");
    if (pct(iabs(lmax - rmax), g.W) > 15) return shape_reject("T 13");
  } else if (ab < 50 && !three) {
    return shape_reject("T 13");
  }
  // 14.
  if (second_job_mode_set() && cap_t_base_to_right(g)) return shape_reject("T 14");
  // 15.
  if (row_ink_run_check(g.R >> 1, frac128(96, g.R), frac128(96, g.R), g.R - 1, 1))
    state.test_style = kTestStyleSerif;
  return 'T';
}

// ---- E ---------------------------------------------------------------------------------------

namespace {

// The bottom's deepest notch is shallow, and unless it lies at the left
// end, closed by a bottom arm reaching low.
bool cap_e_bottom_notch_fits(const LetterGlyph& g) {
  const int gb = vx_argmax_fwd(g.BD, vals(g.BD), 0, last_of(g.BD));
  if (pct(g.BD->value[gb], g.R) > 26) return false;
  return !(gb != 0 && g.BD->value[gb] > 1 && pct(g.BF->value[gb], g.R) < 60);
}

// The middle arm (q the quarter height) is not a full bar unless both
// other arms are long too.
bool cap_e_middle_arm_fits(const LetterGlyph& g, int q, int ti, int bi) {
  const int mv = value_at_argmax(g.INK(), poly_vertex_at_or_after(g.INK(), q),
                                 poly_vertex_at_or_before(g.INK(), g.R - q));
  if (mv < 0) return false;
  const int mi = pct(mv, g.W);
  return !(mi >= 91 && (ti <= 84 || bi <= 84));
}

// The notches on the right paired up: the first swing s1..e1 and, when
// there is one, a second swing below it. s1 and end are the first notch's
// start and the last vertex the notches take; k how far the arms above
// and below them differ, in percent of the height (skip: alike enough
// without looking further).
struct ENotches {
  int s1 = 0;
  int end = 0;
  int k = 0;
  bool second = false;
  bool skip = false;
};
ENotches cap_e_notches(const LetterGlyph& g, int s1, int e1, int sw) {
  ENotches n;
  const int c1 = g.F->pos[s1];
  const int d1 = g.F->pos[e1];
  int s2 = 0;
  int e2 = 0;
  n.second = e1 + 1 <= last_of(g.F) &&
             poly_find_swing(g.F, e1 + 1, sw, 2, (60 * g.R) / 100, &s2, &e2) && vx_ok(g.F, e2);
  if (n.second) {
    n.k = pct(iabs(g.R - g.F->pos[e2] - c1), g.R);
    n.end = e2;
  } else {
    n.k = pct(iabs(g.R - d1 - c1), g.R);
    if (n.k < 16) {
      n.skip = true;
    } else if (c1 < (g.R >> 1) && e1 < last_of(g.F) - 2 &&
               g.F->angle[e1 + 2] < (g.W < 12 ? -50 : -60)) {
      e1 += 2;
      n.k = pct(iabs(g.R - g.F->pos[e1] - c1), g.R);
    } else if (d1 > (g.R >> 1) && s1 > 3 && g.F->angle[s1 - 3] > (g.W < 12 ? 47 : 52)) {
      s1 -= 3;
      n.k = pct(iabs(g.R - d1 - g.F->pos[s1]), g.R);
    }
    n.end = e1;
  }
  n.s1 = s1;
  return n;
}

// One notch only, starting at vertex s1: the arm above it reaches out.
// The trace starts in the first white column right of the notch's floor
// (inside the glyph even when the floor touches the border).
bool cap_e_upper_arm_reaches(const LetterGlyph& g, int s1) {
  if (pct(g.RD->value[poly_deepest_vertex(g.RD)], g.W) > 60) return false;
  int r = 0;
  int c = 0;
  const int col = std::min(g.W - g.F->value[s1], g.W - 1);
  glyph_trace_ink_boundary(g.up, g.F->pos[s1], col, 0, &r, &c, nullptr);
  return !(g.F->pos[s1] - r < 3 || c > frac128(115, g.W));
}

}  // namespace

int shape_rule_cap_e() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  const int hw = pct(g.R, g.W);
  if (hw <= 77) return shape_reject("E 1");
  if (g.V(3) < 20 || g.V(4) > 5) return shape_reject("E 1");
  // 2. The stem.
  const int sc =
      pct(value_at_argmax(g.CINK(), 0, poly_vertex_at_or_before(g.CINK(), g.W >> 1)), g.R);
  int a = 0;
  int b = 0;
  const int h = pct(straight_run(g.G, 90, 15, &a, &b), g.R);
  if (sc < 80 && h <= 44) return shape_reject("E 2");
  const int l = angle_of(g.G, a, b);
  bool slanted = false;
  if (sc < 80) {
    if (l >= -4 || l < -25) return shape_reject("E 2");
    slanted = true;
  } else {
    slanted = h > 60 && l < -4;
  }
  state.test_slant = -l;
  // 3.
  const int q = g.R >> 2;
  {
    const int s = steepest_between(g.G, q, g.R - q);
    if (s >= 0 && g.G->angle[s] > 20) return shape_reject("E 3");
  }
  // 4.
  if (!slanted) {
    const int w = profile_find_le_fwd(g.left->samples, 0, std::min(g.R >> 1, 63), 2);
    if (w > 0 && pct(w, g.R) > 9) return shape_reject("E 4");
  }
  // 5.
  {
    if (pct(g.LD->value[poly_deepest_vertex(g.LD)], g.W) > 25) return shape_reject("E 5");
    if (pct(poly_area(g.RD), g.RW) <= 2) return shape_reject("E 5");
  }
  // 6. The top arm.
  int ti = value_at_argmax(g.INK(), 0, poly_vertex_at_or_before(g.INK(), q));
  if (ti < 0) return shape_reject("E 6");
  ti = pct(ti, g.W);
  if (!slanted && ti <= 64) return shape_reject("E 6");
  if (ti < 70 || hw > 240) {
    ti = pct(straight_run(g.TM, 0, 20), g.W);
    if (ti < 55) return shape_reject("E 6");
  }
  // 7.
  {
    if (pct(g.TD->value[poly_deepest_vertex(g.TD)], g.R) > 20) return shape_reject("E 7");
    if (mean_abs_angle(g.TF) > 33) return shape_reject("E 7");
  }
  // 8.
  if (!cap_e_bottom_notch_fits(g)) return shape_reject("E 8");
  // 9. The bottom arm.
  int bi = value_at_argmax(g.INK(), poly_vertex_at_or_after(g.INK(), g.R - q), last_of(g.INK()));
  if (bi < 0) return shape_reject("E 9");
  bi = pct(bi, g.W);
  if (!slanted && bi <= 64) return shape_reject("E 9");
  if (bi < 70) {
    bi = pct(straight_run(g.BM, 0, 20), g.W);
    if (bi < 55) return shape_reject("E 9");
  }
  if (ti - bi > 25) return shape_reject("E 9");
  // 10. The middle arm.
  if (!cap_e_middle_arm_fits(g, q, ti, bi)) return shape_reject("E 10");
  // 11. The notches on the right.
  const int sw = g.W < 15 ? 40 : 60;
  int s1 = 0;
  int e1 = 0;
  if (!poly_find_swing(g.F, 0, sw, 2, (95 * g.R) / 100, &s1, &e1) || !vx_ok(g.F, s1) ||
      !vx_ok(g.F, e1))
    return shape_reject("E 11");
  if (s1 < e1 && g.F->pos[e1] - g.F->pos[s1] > frac128(26, g.R)) {
    const int m = poly_mean_angle(g.F, s1, e1);
    if (m > 27 || iabs(state.test_slant - m) > 25) return shape_reject("E 11");
  }
  // 12. The arms above and below the notches lie alike.
  const ENotches notches = cap_e_notches(g, s1, e1, sw);
  // 13.
  if (!notches.skip && notches.k > 15) return shape_reject("E 13");
  // 14. One notch only: the arm above it must reach out.
  if (!notches.second && notches.end - notches.s1 <= 1 && !cap_e_upper_arm_reaches(g, notches.s1))
    return shape_reject("E 14");
  // 15.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, g.F->pos[notches.end], g.W - 1,
                           g.R - 1);
  if (work_pct(2) > 30) return shape_reject("E 15");
  // 16.
  state.test_style = arm_style(g, g.R);
  return 'E';
}

// ---- F ---------------------------------------------------------------------------------------

namespace {

// The bottom remainder reaches well up beyond the middle column (the foot
// is narrow), and the bottom's notch is neither deep nor, with rows crossed
// three times, shallower than their share.
bool cap_f_foot_fits(const LetterGlyph& g) {
  if (last_of(g.BM) + 1 <= 2) return false;
  const int v = value_at_argmax(g.BM, poly_vertex_at_or_before(g.BM, g.W >> 1), last_of(g.BM) - 1);
  if (v < 0 || pct(v, g.R) <= 24) return false;
  const int d = vx_max(g.BD, vals(g.BD), 0, last_of(g.BD));
  if (pct(d, g.R - 1) > 36) return false;
  return !(g.H(3) != 0 && pct(d, g.R - 1) < g.H(3));
}

// The middle arm between the right edge's steps j and k (yj the row under
// the first): 1 when a separate middle arm is found, 0 when none is
// needed, -1 to reject.
int cap_f_middle_arm(const LetterGlyph& g, int j, int k, int yj) {
  if (g.RD->value[j + 1] <= 2) {
    if (g.F->pos[k] > (g.R >> 1)) {
      const int dv = vx_argmax_fwd(g.RD, vals(g.RD), 0, last_of(g.RD));
      if (g.RD->pos[dv] < (g.R >> 1)) return -1;
    }
    return 0;
  }
  const int p = vx_argmax_fwd(g.RD, vals(g.RD), j, k);
  if (p < 0) return -1;
  const Feet f = feet_of(g.RD, p);
  if (f.left < f.right - 2 && g.F->pos[f.left + 1] < g.F->pos[f.right - 1] - 1) {
    const LocalHistogram hs =
        rows_histogram(&g.up->crossings, g.F->pos[f.left + 1], g.F->pos[f.right - 1], 4);
    if (hs.pct[2] + hs.pct[3] > 20) return -1;
  }
  const int o = g.F->pos[f.right];
  const int n = g.F->pos[k];
  const int m = vx_argmax_fwd(g.INK(), vals(g.INK()), poly_vertex_at_or_after(g.INK(), yj),
                              poly_vertex_at_or_before(g.INK(), n));
  if (m < 0) return -1;
  if (pct(o + n, 2 * g.R) > 75 || o > n) return -1;
  int y = o;
  while (y < g.R &&
         g.W - side_sample(g.left, y) - side_sample(g.right, y) > frac128(141, g.INK()->value[m]))
    ++y;
  if (y > n) return -1;
  if (!(f.right < k && n - o > frac128(19, g.R))) return 0;
  const FitPeaks kp = fit_peaks(g.INK());
  bool peak = false;
  for (int i = 0; i < kp.n; ++i) peak = peak || kp[i] == m;
  if (!peak || m < 1) return -1;
  const LocalHistogram hs = rows_histogram(&g.up->crossings, o, n - 1, 4);
  if (hs.pct[3] > 10) return -1;
  if (hs.pct[2] >= 31) {
    const int c = g.INK()->value[m - 1] < g.INK()->value[m] - 1 || o >= g.INK()->pos[m - 1]
                      ? g.INK()->pos[m]
                      : (g.INK()->pos[m - 1] + g.INK()->pos[m]) >> 1;
    if (pct(c - o, n - o) > 72) return -1;
  }
  return 1;
}

// The steps out of the right edge steeper than a0 degrees, a step counted
// again only when it starts further in or well below the last.
int cap_f_right_steps(const LetterGlyph& g, int a0) {
  int count = 0;
  int prev = -2;
  int prev_value = 0;
  for (int i = 0; i <= last_of(g.F) - 2; ++i) {
    if (g.F->angle[i] <= a0 || g.F->rise[i] <= frac128(19, g.W) || i == prev + 1) continue;
    if (count == 0 || g.F->value[i] < prev_value ||
        g.F->pos[i] - g.F->pos[prev] > frac128(26, g.R)) {
      ++count;
      prev = i;
      prev_value = g.F->value[i + 1];
    }
  }
  return count;
}

// The top edge is flat where it meets the top (found: a middle arm was
// found; slanted: the stem leans).
bool cap_f_top_edge_fits(const LetterGlyph& g, bool found, bool slanted) {
  int m0 = g.W < 12 ? 25 : 20;
  const int deep = vx_find_ge_back(g.RD, vals(g.RD), 0, last_of(g.RD), 2);
  if (!found && deep >= 0 && g.RD->pos[deep] > (2 * g.R) / 3) m0 >>= 1;
  const int ta = vx_find_le_fwd(g.TF, vals(g.TF), 0, last_of(g.TF), frac128(19, g.R));
  const int tb = vx_find_le_back(g.TF, vals(g.TF), 0, last_of(g.TF), frac128(19, g.R));
  if (ta < 0 || tb < 0) return false;
  if (ta > 0 || tb < last_of(g.TF)) {
    if (ta == tb) return false;
    if (poly_mean_abs_angle(g.TF, ta, tb) > m0) return false;
    if (!slanted && pct(g.TF->pos[ta], g.W) > 20 && ta > 0 && g.TF->angle[ta - 1] > -80)
      return false;
  }
  return true;
}

}  // namespace

int shape_rule_cap_f() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.V(2) < 5 || g.V(3) > 50 || g.V(2) + g.V(3) < 20 || g.V(4) > 5 || g.H(3) > 22 || g.H(4) != 0)
    return shape_reject("F 1");
  // 2. The stem.
  bool slanted = false;
  if (!arm_stem(g, -25, 5, &slanted)) return shape_reject("F 2");
  // 3.
  const int q = g.R >> 2;
  {
    const int s = steepest_between(g.G, q, g.R - q);
    if (s >= 0) {
      const int an = g.G->angle[s];
      const int run = g.G->run[s];
      if ((an > 20 && run > 2) || an > 65 || (run == 2 && an > 50)) return shape_reject("F 3");
    }
  }
  // 4.
  {
    if (pct(g.LD->value[poly_deepest_vertex(g.LD)], g.W) > 25) return shape_reject("F 4");
  }
  // 5. The top arm.
  int t = value_at_argmax(g.INK(), 0, poly_vertex_at_or_before(g.INK(), q));
  if (t < 0) return shape_reject("F 5");
  t = pct(t, g.W);
  if (!slanted && t < 65) return shape_reject("F 5");
  if (t < 70) {
    t = pct(straight_run(g.TM, 0, 20), g.W);
    if (t < 50) return shape_reject("F 5");
  }
  // 6.
  const int gt = poly_deepest_vertex(g.TD);
  if (pct(g.TD->value[gt], g.R) > 8) return shape_reject("F 6");
  const int xg = g.TD->pos[gt];
  const int vg = g.TF->value[gt];
  // 7. The foot.
  {
    const int bv =
        value_at_argmax(g.INK(), poly_vertex_at_or_after(g.INK(), g.R - q), last_of(g.INK()));
    if (bv < 0) return shape_reject("F 7");
    const int b = pct(bv, g.W);
    if (b > 75 || t - b <= 14) return shape_reject("F 7");
  }
  // 8.
  if (!cap_f_foot_fits(g)) return shape_reject("F 8");
  // 9. The right side.
  if (last_of(g.F) + 1 <= 4) return shape_reject("F 9");
  if (side_sample(g.right, 0) != 0 && pct(side_sample(g.right, 1), g.W - 1) > 16)
    return shape_reject("F 9");
  {
    const int v = value_at_argmax(g.F, poly_vertex_at_or_after(g.F, 2 * q), last_of(g.F));
    if (v < 0 || pct(v, g.W) <= 49) return shape_reject("F 9");
  }
  // 10. The steps of the right edge.
  const int a0 = g.W < 12 ? 50 : 60;
  int j = vx_find_ge_fwd(g.F, angs(g.F), 0, last_of(g.F) - 3, a0);
  if (j < 0) return shape_reject("F 10");
  if (g.F->angle[j + 1] > g.F->angle[j]) j += 1;
  const int yj = g.F->pos[j + 1];
  if (vg > yj && g.W - xg < g.F->value[j + 1]) return shape_reject("F 10");
  const int k = vx_find_ge_fwd(g.F, angs(g.F), j + 2, last_of(g.F) - 1, a0);
  if (k < 0) return shape_reject("F 10");
  // 11. The middle arm.
  const int middle = cap_f_middle_arm(g, j, k, yj);
  if (middle < 0) return shape_reject("F 11");
  const bool found = middle > 0;
  // 12. Exactly two steps out of the right edge.
  if (cap_f_right_steps(g, a0) != 2) return shape_reject("F 12");
  // 13. The top edge.
  if (!cap_f_top_edge_fits(g, found, slanted)) return shape_reject("F 13");
  // 14.
  state.test_style = arm_style(g, g.R);
  return 'F';
}

// ---- L ---------------------------------------------------------------------------------------

namespace {

// The steepest angle of the upper half of a fine fit, and the least of the
// lower half (second mode word checks of the L test).
int upper_angle(const PolyProfile* P, int h) {
  if (last_of(P) == 1 || last_of(P) == 2) return P->angle[0];
  const int m = vx_max(P, angs(P), 0, poly_vertex_at_or_before(P, h));
  return m < 0 ? 0 : m;
}
int lower_angle(const PolyProfile* P, int h) {
  if (last_of(P) == 1) return 0;
  if (last_of(P) == 2) return P->angle[1];
  const int m = vx_min(P, angs(P), poly_vertex_at_or_after(P, h), last_of(P));
  return m < 0 ? 0 : m;
}

// In the second job mode: sides that bow in the middle, a deep notch on the
// right of an upright glyph, or a second row-ink peak high up reject an L.
bool cap_l_second_job_rejects(const LetterGlyph& g) {
  const CurrentGlyphState& state = current_glyph_state();
  const int h = g.R >> 1;
  if (upper_angle(g.G, h) < 0 && lower_angle(g.G, h) > 0 && last_of(g.F) > 1 &&
      upper_angle(g.F, h) < 0 && lower_angle(g.F, h) >= -59)
    return true;
  if (state.test_slant >= -2 && pct(vx_max(g.RD, vals(g.RD), 0, last_of(g.RD)), g.W) > 40)
    return true;
  const FitPeaks kp = fit_peaks(g.INK());
  if (kp.n == 2) {
    const int p = kp[0];
    if (p + 1 <= last_of(g.INK()) && pct(g.INK()->value[p] - g.INK()->value[p + 1], g.W) > 18 &&
        in_range(pct(g.INK()->pos[p], g.R), 21, 39))
      return true;
  }
  return false;
}

// The bottom edge runs flat between its quarters.
bool cap_l_bottom_flat(const LetterGlyph& g) {
  const int s = steepest_between(g.BF, g.W >> 2, (g.W >> 2) * 3);
  if (s >= 0 && s != last_of(g.BF) - 1) {
    const int an = g.BF->angle[s];
    const int run = g.BF->run[s];
    if ((an > 30 && run > 2) || an > 65 || (run == 2 && an > 50)) return false;
  }
  const int m = mean_abs_angle(g.BF);
  return !(m > 20 && (pct(g.ink(g.R - 2), g.W - 1) < 80 || m > 23));
}

// The right side steps out to the foot below vertex v1, far enough from
// the left.
bool cap_l_foot_step(const LetterGlyph& g, int v1, bool slanted) {
  int j = -1;
  for (int i = v1; i < last_of(g.F); ++i)
    if (g.F->angle[i] < (g.W <= 12 ? -50 : -60)) {
      j = i;
      break;
    }
  if (j <= 0) return false;
  return pct(g.F->value[j], g.W) >= (slanted ? 40 : 45);
}

}  // namespace

int shape_rule_cap_l() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (pct(g.R, g.W) < 80) return shape_reject("L 1");
  // 2. The stem.
  bool slanted = false;
  if (!arm_stem(g, -25, -5, &slanted)) return shape_reject("L 2");
  // 3.
  if (second_job_mode_set() && cap_l_second_job_rejects(g)) return shape_reject("L 3");
  // 4.
  const int q = g.R >> 2;
  {
    const int s = steepest_between(g.G, q, g.R - q);
    if (s >= 0 && g.G->angle[s] > 20 && (g.G->angle[s] > 65 || g.G->run[s] > 2))
      return shape_reject("L 4");
  }
  // 5.
  const int d = poly_deepest_vertex(g.LD);
  const int dl = pct(g.LD->value[d], g.W);
  if (dl > 27) return shape_reject("L 5");
  if (dl != 0 && pct(g.G->value[d], g.W) > 55) return shape_reject("L 5");
  if (state.test_slant < 0 && last_of(g.G) + 1 > 2 &&
      pct(vx_max(g.G, vals(g.G), 1, last_of(g.G) - 1), g.W) > 25 && dl < 15)
    return shape_reject("L 5");
  // 6. The foot.
  int f = value_at_argmax(g.INK(), poly_vertex_at_or_after(g.INK(), g.R - q), last_of(g.INK()));
  if (f < 0) return shape_reject("L 6");
  f = pct(f, g.W);
  if (f <= 69) return shape_reject("L 6");
  if (f < 90) {
    f = pct(straight_run(g.BM, 0, 20), g.W);
    if (f <= 64) return shape_reject("L 6");
  }
  // 7. The bottom edge.
  if (!cap_l_bottom_flat(g)) return shape_reject("L 7");
  // 8. The right side.
  if (!in_range(mean_angle(g.F), -15, 25)) return shape_reject("L 8");
  const int v0 = poly_vertex_at_or_before(g.F, q);
  const int v1 = poly_vertex_at_or_after(g.F, 2 * q);
  if (v0 < 0 || v1 < 0) return shape_reject("L 8");
  for (int v = v0; v <= v1; ++v) {
    if (g.F->value[v] < frac128(slanted ? 26 : 51, g.W)) return shape_reject("L 8");
    if (g.F->angle[v] > 45) return shape_reject("L 8");
  }
  // 9. The step out to the foot.
  if (!cap_l_foot_step(g, v1, slanted)) return shape_reject("L 9");
  // 10. A short top.
  {
    const int t = pct(value_at_argmax(g.INK(), 0, poly_vertex_at_or_before(g.INK(), q)), g.W);
    if (t > 70 || f - t < 15) return shape_reject("L 10");
  }
  // 11.
  {
    const int gt = vx_argmax_back(g.TD, vals(g.TD), 0, last_of(g.TD));
    if (pct(g.TD->value[gt], g.R) > 15 && g.TD->pos[gt] < (g.W >> 1) && g.TD->angle[gt] < -20)
      return shape_reject("L 11");
  }
  // 12.
  if (g.V(3) > (slanted ? 20 : 5)) return shape_reject("L 12");
  {
    if (pct(value_at_argmax(g.RD, 0, last_of(g.RD)), g.W) + dl < 10 && g.V(2) > 30)
      return shape_reject("L 12");
  }
  // 13. As tall as a capital.
  {
    const int xh = line_x_height();
    const int tall = line_tall_height();
    if (xh != 0 && tall != 0 && page_rows(g) < ((tall + xh) >> 1)) return shape_reject("L 13");
  }
  // 14.
  if (g.H(2) >= 5) {
    state.test_style = kTestStyleSerif;
    return 'L';
  }
  if (pct(g.cink(1), g.R) > 90 || state.test_slant > 4) state.test_style = kTestStylePlain;
  return 'L';
}

// ---- H ---------------------------------------------------------------------------------------

namespace {

bool cap_h_crossings(const LetterGlyph& g) {
  return g.H(0) == 0 && g.V(0) == 0 && g.H(4) == 0 && g.V(4) == 0 && g.H(3) <= 7 && g.H(2) >= 55 &&
         g.V(3) <= 50 && iabs(50 - g.M(2)) <= 10 && g.V(1) >= 10 && iabs(50 - g.VM(1)) < 16;
}

// merge_shallow_peaks with its lists.
struct Merged {
  uint8_t peak[kPolyMaxPeaks] = {};
  uint8_t left[kPolyMaxPeaks] = {};
  uint8_t right[kPolyMaxPeaks] = {};
  int n = 0;
};
Merged merged_peaks(const PolyProfile* P, int a) {
  Merged m;
  m.n = std::min(merge_shallow_peaks(m.peak, m.left, m.right, P, a), kPolyMaxPeaks);
  return m;
}

// A stem between serifs runs straight: its side turns by more than `top`
// degrees near the top (the corner under the top serif) and, past the
// bends that follow, by more than `bottom` near the bottom (the corner
// over the bottom serif).
bool serif_stem_straight(const PolyProfile* P, int R, int top, int bottom) {
  const int last = last_of(P);
  if (last < 1 || P->pos[1] >= (R >> 1)) return false;
  int v = 1;
  int sum = 0;
  for (; v <= last; ++v) {
    if (P->turn[v] > 0) sum += P->turn[v];
    if (sum > top || v + 1 > last || P->pos[v + 1] >= (R >> 1)) break;
  }
  if (sum <= top || P->pos[std::min(v, last)] > frac128(19, R)) return false;
  int u = v + 1;
  while (u <= last && P->turn[u] <= 0) ++u;
  if (u > last || P->pos[u] < frac128(109, R)) return false;
  sum = 0;
  for (int i = u; i <= last; ++i)
    if (P->turn[i] > 0) sum += P->turn[i];
  return sum > bottom;
}

// One merged row-ink peak within 20 percent of the middle: the cross bar,
// wide enough and with feet apart.
bool cap_h_one_bar(const LetterGlyph& g, const Merged& km) {
  int bar = -1;
  int count = 0;
  for (int i = 0; i < km.n; ++i)
    if (iabs(pct(g.INK()->pos[km.peak[i]], g.R - 1) - 50) <= 20) {
      ++count;
      bar = i;
    }
  if (count != 1) return false;
  // The bar's flanks in the row ink are as steep as the bar is crisp, so
  // the steepness of the segments between its feet is not held against it.
  const int p = km.peak[bar];
  return !(pct(g.INK()->value[p], g.W - 1) < 55 || km.left[bar] >= km.right[bar]);
}

// Three merged row-ink peaks (top serif, bar, bottom serif) are serifs:
// the outer ones as wide as each other and wider than the bar, at the top
// and bottom, over one notch on each side and straight stems.
bool cap_h_serifs(const LetterGlyph& g, const Merged& km) {
  const int p0 = km.peak[0];
  const int p1 = km.peak[1];
  const int p2 = km.peak[2];
  const int bar = g.INK()->value[p1] + (g.INK()->value[p1] >> 2);
  const FitPeaks lp = fit_peaks(g.LD);
  const FitPeaks rp = fit_peaks(g.RD);
  if (!(g.INK()->value[p0] >= bar && g.INK()->value[p2] >= bar &&
        iabs(g.INK()->value[p0] - g.INK()->value[p2]) <= 3 &&
        g.INK()->pos[p0] <= ((g.R + 2) >> 2) && g.INK()->pos[p2] >= frac128(96, g.R) && lp.n == 1 &&
        rp.n == 1))
    return false;
  const Feet lf = feet_of(g.LD, lp[0]);
  const Feet rf = feet_of(g.RD, rp[0]);
  return g.LD->pos[lf.left] <= frac128(19, g.R) && g.RD->pos[rf.right] >= frac128(109, g.R) &&
         serif_stem_straight(g.G, g.R, 64, 59) && serif_stem_straight(g.F, g.R, 59, 59);
}

// The glyph between the serifs, cut out into the scratch images and
// cropped to its ink, becomes *g; else *g is left as it is.
void cap_h_cut_serifs(const LetterGlyph& cur, const Merged& km, LetterGlyph* g) {
  // 5.1.
  const int s = vx_argmin_fwd(cur.INK(), angs(cur.INK()), km.peak[0], km.right[0]);
  const int u = vx_argmax_fwd(cur.INK(), angs(cur.INK()), km.left[2], km.peak[2]);
  if (!(s >= 0 && s + 1 <= last_of(cur.INK()) && u >= 0)) return;
  const int top = cur.INK()->pos[s + 1];
  const int bottom = cur.INK()->pos[u];
  // 5.2. The cut, cropped to its ink; its own rows and columns stand for R
  // and W from here on.
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* a = in.scratch_glyph_a;
  GlyphImage* b = in.scratch_glyph_b;
  glyph_extract_rect(a, cur.turned, 0, top, cur.W - 1, bottom);
  if (bottom > top && a->header.rows > 0 && glyph_ink_bounds(a, a) > 0 && a->header.width > 1) {
    glyph_build_edge_profiles(a);
    profile_find_stroke_gap(a, 0);
    profile_find_stroke_gap(a, 1);
    glyph_build_edge_profiles(a);
    glyph_row_ink_profile(a);
    glyph_transpose(b, a);
    glyph_build_edge_profiles(b);
    glyph_row_crossings(b);
    *g = glyph_view(b, a);
  }
}

// Both stems run straight between their quarters and do not bend in about
// the bar.
bool cap_h_stems_straight(const LetterGlyph& g) {
  for (const PolyProfile* P : {g.G, g.F}) {
    const int lo = poly_vertex_at_or_after(P, (g.R + 2) >> 2);
    const int hi = poly_vertex_at_or_before(P, frac128(96, g.R));
    if (lo >= 0 && hi >= 0)
      for (int v = lo + 1; v <= hi - 1; ++v)
        if (iabs(P->turn[v]) > 15) return false;
    for (int v = 0; v <= last_of(P); ++v) {
      if (P->pos[v] < frac128(45, g.R) || P->pos[v] > frac128(83, g.R)) continue;
      if (P->turn[v] < -30 && (P == g.G || P->angle[v] < 0)) return false;
    }
  }
  return true;
}

// The floors of the notches between the walls ba..bb (bottom) and ta..tb
// (top) are flat.
bool cap_h_notch_floors_flat(const LetterGlyph& g, int ba, int bb, int ta, int tb) {
  struct Floor {
    const PolyProfile* depth;
    const PolyProfile* fine;
    int lo, hi, abs_limit, mean_limit;
  };
  const Floor floors[] = {{g.BD, g.BF, ba, bb, 15, 10}, {g.TD, g.TF, ta, tb, 25, 15}};
  for (const Floor& f : floors) {
    if (f.hi + 1 - f.lo < 3) {
      if (iabs(f.depth->angle[f.lo] + f.depth->angle[f.hi]) > 10) return false;
    } else {
      const int spread = vx_max(f.depth, vals(f.depth), f.lo + 1, f.hi) -
                         vx_min(f.depth, vals(f.depth), f.lo + 1, f.hi);
      if (spread > 2) {
        if (iabs(poly_mean_abs_angle(f.fine, f.lo + 1, f.hi)) >= f.abs_limit) return false;
        if (iabs(poly_mean_angle(f.fine, f.lo + 1, f.hi)) > f.mean_limit) return false;
      }
    }
  }
  return true;
}

}  // namespace

int shape_rule_cap_h() {
  const LetterGlyph cur = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (!cap_h_crossings(cur)) return shape_reject("H 1");
  // 2. One cross bar near the middle.
  const Merged km = merged_peaks(cur.INK(), 4);
  if (!cap_h_one_bar(cur, km)) return shape_reject("H 2");
  // 3., 4.
  {
    if (last_of(cur.G) >= 1 && in_range(cur.G->angle[0], -66, -34) &&
        pct(cur.G->run[0], cur.R - 1) > 15 && cur.G->turn[1] > 40)
      return shape_reject("H 3");
    if (inner_max_pct(cur.G, cur.W - 1) > 35 || inner_max_pct(cur.F, cur.W - 1) > 35)
      return shape_reject("H 4");
    if (cur.TF->angle[0] > 20 && cur.TF->angle[0] < 70 && pct(cur.TF->run[0], cur.W) > 20)
      return shape_reject("H 4");
  }
  // 5. Serifs: three merged peaks of the row ink (top serif, bar, bottom
  // serif) on straight stems; the glyph between them is cut out and
  // measured from here on.
  LetterGlyph g = cur;
  int y0 = 0;
  int y1 = 0;
  const bool three = km.n == 3;
  if (three) {
    y0 = cur.INK()->pos[km.right[0]];
    y1 = cur.INK()->pos[km.left[1]];
    if (cap_h_serifs(cur, km)) cap_h_cut_serifs(cur, km, &g);
  }
  // 6.
  const SideRuns runs = side_runs(g, 21);
  const int sl = runs.left;
  const int sr = runs.right;
  // 7. Stems that do not run straight must at least be full columns.
  if (sl < 50 && sr < 50) {
    const int left =
        value_at_argmax(g.CINK(), 0, poly_vertex_at_or_before(g.CINK(), (g.W + 2) >> 2));
    const int right = value_at_argmax(g.CINK(), poly_vertex_at_or_after(g.CINK(), frac128(96, g.W)),
                                      last_of(g.CINK()));
    if (left < g.R - 3 || right < g.R - 3) return shape_reject("H 7");
  }
  // 8.
  const int la = poly_mean_angle(g.G, runs.a, runs.b);
  const int ra = poly_mean_angle(g.F, runs.c, runs.d);
  if (iabs(la + ra) > 15 || !in_range(la, -25, 10)) return shape_reject("H 8");
  // 9.
  if (!cap_h_stems_straight(g)) return shape_reject("H 9");
  // 10. One notch between the stems above the bar and one below.
  const Merged bm = merged_peaks(g.BD, 2);
  if (bm.n != 1) return shape_reject("H 10");
  const int pb = bm.peak[0];
  const int db = pct(g.BD->value[pb], g.R - 1);
  if (db < 35) return shape_reject("H 10");
  const Merged tm = merged_peaks(g.TD, 2);
  if (tm.n != 1) return shape_reject("H 10");
  const int pt = tm.peak[0];
  const int dt = pct(g.TD->value[pt], g.R - 1);
  if (dt < 22) return shape_reject("H 10");
  if (pct(g.TD->value[pt] + g.BD->value[pb], g.R - 1) > 100) return shape_reject("H 10");
  if (iabs(100 - db - dt - g.H(1)) > 13) return shape_reject("H 10");
  // 11. The notch walls.
  const int ta = vx_argmax_fwd(g.TD, angs(g.TD), 0, last_of(g.TD));
  const int tb = vx_argmin_back(g.TD, angs(g.TD), 0, last_of(g.TD));
  const int ba = vx_argmax_fwd(g.BD, angs(g.BD), 0, last_of(g.BD));
  const int bb = vx_argmin_back(g.BD, angs(g.BD), 0, last_of(g.BD));
  if (tb + 1 > last_of(g.TD) || bb + 1 > last_of(g.BD)) return shape_reject("H 11");
  {
    const int m = (g.TD->pos[tb + 1] - g.TD->pos[ta]) - (g.BD->pos[bb + 1] - g.BD->pos[ba]);
    if (iabs(m) > 3 && pct(iabs(m), g.W - 1) > 15) return shape_reject("H 11");
  }
  if (g.BD->angle[bb] > -65 || g.BD->angle[ba] < 65 || g.TD->angle[ta] < 63 ||
      g.TD->angle[tb] > -63)
    return shape_reject("H 11");
  // 12. The notch floors.
  if (!cap_h_notch_floors_flat(g, ba, bb, ta, tb)) return shape_reject("H 12");
  // 13.
  state.test_slant = (ra - la) >> 1;
  // 14.
  if (three && row_ink_run_check(y0, y1, 0, y0, 2)) {
    state.test_style = kTestStyleSerif;
    return 'H';
  }
  // 15.
  if (pct(cur.cink(1), g.R) > 90 || state.test_slant > 4) state.test_style = kTestStylePlain;
  return 'H';
}
