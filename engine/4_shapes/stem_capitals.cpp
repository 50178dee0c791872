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
int arm_style(const LetterGlyph& g, int H) {
  if (g.H(2) >= 5) return kTestStyleSerif;
  if (pct(g.cink(1), H) > 90) return kTestStylePlain;
  return kTestStyleNone;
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

}  // namespace

int shape_rule_cap_t() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* TR = remainder_of(g.top);
  const PolyProfile* TD = depth_of(g.top);
  const PolyProfile* TF = fine_of(g.top);
  const PolyProfile* BF = fine_of(g.bottom);
  // 1.
  if (W <= 2) return shape_reject("T 1");
  {
    const LocalHistogram h = rows_histogram(&g.up->crossings, H >> 1, H - 1, 5);
    if (h.pct[2] > 30 || h.pct[3] != 0) return shape_reject("T 1");
  }
  // 2. The step under the bar on the right.
  const int a = step_angle(W);
  int d = vx_find_ge_fwd(R, angs(R), 0, last_of(R) - 1, a);
  if (d < 0) return shape_reject("T 2");
  const int rv = R->value[d + 1];
  if (!in_range(pct(rv, W), 24, 65)) return shape_reject("T 2");
  const int rr = R->pos[d + 1];
  if (pct(rr, H) > 50) return shape_reject("T 2");
  if (R->turn[d + 1] >= -69 && R->run[d + 1] < frac128(19, H)) d += 1;
  // 3.
  int e = poly_vertex_at_or_after(R, frac128(83, H));
  if (e < 0) return shape_reject("T 3");
  for (int i = d + 1; i <= e - 1; ++i)
    if (!in_range(R->angle[i], -20, 35) && iabs(R->rise[i]) > 2) return shape_reject("T 3");
  // 4. The right foot.
  const int fr = pct(side_foot(R, e), W - 1);
  if (fr > 37) return shape_reject("T 4");
  const int rmax = value_at_argmax(R, d, e);
  // 5. The left side.
  const int j = vx_find_ge_fwd(L, angs(L), 0, last_of(L) - 1, a);
  if (j < 0) return shape_reject("T 5");
  int e2 = poly_vertex_at_or_after(L, frac128(83, H));
  if (e2 < 0) return shape_reject("T 5");
  const int fl = pct(side_foot(L, e2), W - 1);
  if (fl > 36) return shape_reject("T 5");
  const int lmax = value_at_argmax(L, j, e2);
  const int lv = L->value[j + 1];
  if (!in_range(pct(lv, W), 24, 65)) return shape_reject("T 5");
  if (fl > 25 && iabs(fr - fl) > 16) return shape_reject("T 5");
  const int lr = L->pos[j + 1];
  if (pct(lr, H) > 50) return shape_reject("T 5");
  if (pct(H, W) > 200 && pct(lr, H) > 30) return shape_reject("T 5");
  // 6. The stem's slant.
  const int s = vx_argmax_fwd(L, runs(L), j, last_of(L) - 1);
  if (s < 0) return shape_reject("T 6");
  const int a0 = L->angle[s];
  if (!in_range(a0, -25, 10)) return shape_reject("T 6");
  const bool upright = iabs(a0) < 5;
  {
    const int s2 = j > 0 ? vx_argmax_fwd(L, runs(L), 0, j - 1) : -1;
    state.test_slant = s2 >= 0 && L->run[s2] > L->run[s] ? -L->angle[s2] : -a0;
  }
  // 7. The stem stands under the middle of the bar.
  if (iabs(lv - rv) > frac128(upright ? 19 : 22, W)) return shape_reject("T 7");
  // 8.
  if (pct(L->run[s], H) < 60) {
    const int end = poly_vertex_at_or_before(L, frac128(83, H));
    for (int v = j + 1; v <= end; ++v)
      if (L->angle[v] < -35 || (L->angle[v] > 20 && L->rise[v] > 2)) return shape_reject("T 8");
  }
  // 9. Both steps at one height.
  if (iabs(rr - lr) > frac128(13, H)) return shape_reject("T 9");
  // 10.
  if (!upright && g.H(3) == 0) {
    int r = 0;
    int c = 0;
    glyph_trace_ink_boundary(g.up, lr, lv - 1, 0, &r, &c, nullptr);
    if (lr - r > 1 && c >= lv - 1) return shape_reject("T 10");
  }
  // 11. The top of the bar.
  if (last_of(TR) + 1 >= 3 && TR->pos[1] < (W >> 1) && TR->turn[1] < -10)
    return shape_reject("T 11");
  const int p0 = poly_vertex_at_or_before(TR, (W + 2) >> 2);
  const int p1 = poly_vertex_at_or_after(TR, frac128(96, W));
  {
    const int v = value_at_argmax(TR, p0, p1);
    if (v < 0 || pct(v, H) > 10) return shape_reject("T 11");
    const int gd = vx_argmax_fwd(TD, vals(TD), 0, last_of(TD));
    if (TD->value[gd] > 0 && pct(TF->value[gd], H) > 10) return shape_reject("T 11");
  }
  // 12. The foot.
  const int ia = vx_find_le_fwd(BF, vals(BF), 0, last_of(BF), 2);
  const int ib = vx_find_le_back(BF, vals(BF), 0, last_of(BF), 2);
  if (ia < 0 || ib < 0) return shape_reject("T 12");
  const int fa = BF->pos[ia];
  const int fb = BF->pos[ib];
  if (((fa + fb) & ~1) > (((73 * W + 64) >> 6) & ~1)) return shape_reject("T 12");
  const int z = pct(fb - fa, W - 1);
  const bool three = g.H(3) != 0 && g.M(3) < 40;
  if (z >= 76 && !three) return shape_reject("T 12");
  const int ab = pct(iabs((TR->pos[p1] - TR->pos[p0]) - (fb - fa)), W);
  if (ab <= 9 && !three) return shape_reject("T 12");
  // 13.
  if (upright) {
    const PolyProfile* LD = depth_of(g.left);
    const PolyProfile* RD = depth_of(g.right);
    if (value_at_argmax(LD, 0, last_of(LD)) > frac128(19, W) &&
        RD->value[poly_deepest_vertex(RD)] < 2)
      return shape_reject("T 13");
    if (pct(iabs(lmax - rmax), W) > 15) return shape_reject("T 13");
  } else if (ab < 50 && !three) {
    return shape_reject("T 13");
  }
  // 14.
  if (second_job_mode_set()) {
    const int i0 = vx_find_le_fwd(BF, vals(BF), 0, last_of(BF), 0);
    const int i1 = vx_find_le_back(BF, vals(BF), 0, last_of(BF), 0);
    if (i0 >= 0 && i1 >= 0 && BF->pos[i1] == W - 1 && pct(BF->pos[i0], W - 1) > 50)
      return shape_reject("T 14");
  }
  // 15.
  if (row_ink_run_check(H >> 1, frac128(96, H), frac128(96, H), H - 1, 1))
    state.test_style = kTestStyleSerif;
  return 'T';
}

// ---- E ---------------------------------------------------------------------------------------

int shape_rule_cap_e() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* K = g.INK();
  const PolyProfile* KT = g.CINK();
  // 1.
  const int hw = pct(H, W);
  if (hw <= 77) return shape_reject("E 1");
  if (g.V(3) < 20 || g.V(4) > 5) return shape_reject("E 1");
  // 2. The stem.
  const int sc = pct(value_at_argmax(KT, 0, poly_vertex_at_or_before(KT, W >> 1)), H);
  int a = 0;
  int b = 0;
  const int h = pct(straight_run(L, 90, 15, &a, &b), H);
  if (sc < 80 && h <= 44) return shape_reject("E 2");
  const int l = angle_of(L, a, b);
  bool slanted = false;
  if (sc < 80) {
    if (l >= -4 || l < -25) return shape_reject("E 2");
    slanted = true;
  } else {
    slanted = h > 60 && l < -4;
  }
  state.test_slant = -l;
  // 3.
  const int q = H >> 2;
  {
    const int s = steepest_between(L, q, H - q);
    if (s >= 0 && L->angle[s] > 20) return shape_reject("E 3");
  }
  // 4.
  if (!slanted) {
    const int w = profile_find_le_fwd(g.left->samples, 0, std::min(H >> 1, 63), 2);
    if (w > 0 && pct(w, H) > 9) return shape_reject("E 4");
  }
  // 5.
  {
    const PolyProfile* LD = depth_of(g.left);
    if (pct(LD->value[poly_deepest_vertex(LD)], W) > 25) return shape_reject("E 5");
    if (pct(poly_area(depth_of(g.right)), W * H) <= 2) return shape_reject("E 5");
  }
  // 6. The top arm.
  int ti = value_at_argmax(K, 0, poly_vertex_at_or_before(K, q));
  if (ti < 0) return shape_reject("E 6");
  ti = pct(ti, W);
  if (!slanted && ti <= 64) return shape_reject("E 6");
  if (ti < 70 || hw > 240) {
    ti = pct(straight_run(remainder_of(g.top), 0, 20), W);
    if (ti < 55) return shape_reject("E 6");
  }
  // 7.
  {
    const PolyProfile* TD = depth_of(g.top);
    if (pct(TD->value[poly_deepest_vertex(TD)], H) > 20) return shape_reject("E 7");
    if (mean_abs_angle(fine_of(g.top)) > 33) return shape_reject("E 7");
  }
  // 8.
  {
    const PolyProfile* BD = depth_of(g.bottom);
    const int gb = vx_argmax_fwd(BD, vals(BD), 0, last_of(BD));
    if (pct(BD->value[gb], H) > 26) return shape_reject("E 8");
    if (gb != 0 && BD->value[gb] > 1 && pct(fine_of(g.bottom)->value[gb], H) < 60)
      return shape_reject("E 8");
  }
  // 9. The bottom arm.
  int bi = value_at_argmax(K, poly_vertex_at_or_after(K, H - q), last_of(K));
  if (bi < 0) return shape_reject("E 9");
  bi = pct(bi, W);
  if (!slanted && bi <= 64) return shape_reject("E 9");
  if (bi < 70) {
    bi = pct(straight_run(remainder_of(g.bottom), 0, 20), W);
    if (bi < 55) return shape_reject("E 9");
  }
  if (ti - bi > 25) return shape_reject("E 9");
  // 10. The middle arm.
  {
    const int mv =
        value_at_argmax(K, poly_vertex_at_or_after(K, q), poly_vertex_at_or_before(K, H - q));
    if (mv < 0) return shape_reject("E 10");
    const int mi = pct(mv, W);
    if (mi >= 91 && (ti <= 84 || bi <= 84)) return shape_reject("E 10");
  }
  // 11. The notches on the right.
  const int sw = W < 15 ? 40 : 60;
  int s1 = 0;
  int e1 = 0;
  if (!poly_find_swing(R, 0, sw, 2, (95 * H) / 100, &s1, &e1) || !vx_ok(R, s1) || !vx_ok(R, e1))
    return shape_reject("E 11");
  if (s1 < e1 && R->pos[e1] - R->pos[s1] > frac128(26, H)) {
    const int m = poly_mean_angle(R, s1, e1);
    if (m > 27 || iabs(state.test_slant - m) > 25) return shape_reject("E 11");
  }
  // 12. The arms above and below the notches lie alike.
  const int c1 = R->pos[s1];
  const int d1 = R->pos[e1];
  int s2 = 0;
  int e2 = 0;
  const bool second = e1 + 1 <= last_of(R) &&
                      poly_find_swing(R, e1 + 1, sw, 2, (60 * H) / 100, &s2, &e2) && vx_ok(R, e2);
  int end = e1;
  int k = 0;
  bool to_14 = false;
  if (second) {
    k = pct(iabs(H - R->pos[e2] - c1), H);
    end = e2;
  } else {
    k = pct(iabs(H - d1 - c1), H);
    if (k < 16) {
      to_14 = true;
    } else if (c1 < (H >> 1) && e1 < last_of(R) - 2 && R->angle[e1 + 2] < (W < 12 ? -50 : -60)) {
      e1 += 2;
      k = pct(iabs(H - R->pos[e1] - c1), H);
    } else if (d1 > (H >> 1) && s1 > 3 && R->angle[s1 - 3] > (W < 12 ? 47 : 52)) {
      s1 -= 3;
      k = pct(iabs(H - d1 - R->pos[s1]), H);
    }
    end = e1;
  }
  // 13.
  if (!to_14 && k > 15) return shape_reject("E 13");
  // 14. One notch only: the arm above it must reach out. The trace starts
  // in the first white column right of the notch's floor (inside the
  // glyph even when the floor touches the border).
  if (!second && end - s1 <= 1) {
    const PolyProfile* RD = depth_of(g.right);
    if (pct(RD->value[poly_deepest_vertex(RD)], W) > 60) return shape_reject("E 14");
    int r = 0;
    int c = 0;
    const int col = std::min(W - R->value[s1], W - 1);
    glyph_trace_ink_boundary(g.up, R->pos[s1], col, 0, &r, &c, nullptr);
    if (R->pos[s1] - r < 3 || c > frac128(115, W)) return shape_reject("E 14");
  }
  // 15.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, R->pos[end], W - 1, H - 1);
  if (work_pct(2) > 30) return shape_reject("E 15");
  // 16.
  state.test_style = arm_style(g, H);
  return 'E';
}

// ---- F ---------------------------------------------------------------------------------------

int shape_rule_cap_f() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* K = g.INK();
  const PolyProfile* KT = g.CINK();
  const PolyProfile* TF = fine_of(g.top);
  // 1.
  if (g.V(2) < 5 || g.V(3) > 50 || g.V(2) + g.V(3) < 20 || g.V(4) > 5 || g.H(3) > 22 || g.H(4) != 0)
    return shape_reject("F 1");
  // 2. The stem.
  const int gs = pct(value_at_argmax(KT, 0, poly_vertex_at_or_before(KT, W >> 1)), H);
  int a = 0;
  bool slanted = false;
  if (gs >= 80) {
    const int s = poly_longest_segment(L);
    a = s >= 0 ? L->angle[s] : 0;
    slanted = a < -5;
  } else {
    int s = 0;
    int e = 0;
    if (pct(straight_run(L, 90, 15, &s, &e), H) < 45) return shape_reject("F 2");
    a = angle_of(L, s, e);
    if (!in_range(a, -25, 5)) return shape_reject("F 2");
    slanted = true;
  }
  state.test_slant = -a;
  // 3.
  const int q = H >> 2;
  {
    const int s = steepest_between(L, q, H - q);
    if (s >= 0) {
      const int an = L->angle[s];
      const int run = L->run[s];
      if ((an > 20 && run > 2) || an > 65 || (run == 2 && an > 50)) return shape_reject("F 3");
    }
  }
  // 4.
  {
    const PolyProfile* LD = depth_of(g.left);
    if (pct(LD->value[poly_deepest_vertex(LD)], W) > 25) return shape_reject("F 4");
  }
  // 5. The top arm.
  int t = value_at_argmax(K, 0, poly_vertex_at_or_before(K, q));
  if (t < 0) return shape_reject("F 5");
  t = pct(t, W);
  if (!slanted && t < 65) return shape_reject("F 5");
  if (t < 70) {
    t = pct(straight_run(remainder_of(g.top), 0, 20), W);
    if (t < 50) return shape_reject("F 5");
  }
  // 6.
  const PolyProfile* TD = depth_of(g.top);
  const int gt = poly_deepest_vertex(TD);
  if (pct(TD->value[gt], H) > 8) return shape_reject("F 6");
  const int xg = TD->pos[gt];
  const int vg = TF->value[gt];
  // 7. The foot.
  {
    const int bv = value_at_argmax(K, poly_vertex_at_or_after(K, H - q), last_of(K));
    if (bv < 0) return shape_reject("F 7");
    const int b = pct(bv, W);
    if (b > 75 || t - b <= 14) return shape_reject("F 7");
  }
  // 8.
  {
    const PolyProfile* BR = remainder_of(g.bottom);
    const PolyProfile* BD = depth_of(g.bottom);
    if (last_of(BR) + 1 <= 2) return shape_reject("F 8");
    const int v = value_at_argmax(BR, poly_vertex_at_or_before(BR, W >> 1), last_of(BR) - 1);
    if (v < 0 || pct(v, H) <= 24) return shape_reject("F 8");
    const int d = vx_max(BD, vals(BD), 0, last_of(BD));
    if (pct(d, H - 1) > 36) return shape_reject("F 8");
    if (g.H(3) != 0 && pct(d, H - 1) < g.H(3)) return shape_reject("F 8");
  }
  // 9. The right side.
  if (last_of(R) + 1 <= 4) return shape_reject("F 9");
  if (side_sample(g.right, 0) != 0 && pct(side_sample(g.right, 1), W - 1) > 16)
    return shape_reject("F 9");
  {
    const int v = value_at_argmax(R, poly_vertex_at_or_after(R, 2 * q), last_of(R));
    if (v < 0 || pct(v, W) <= 49) return shape_reject("F 9");
  }
  // 10. The steps of the right edge.
  const int a0 = W < 12 ? 50 : 60;
  int j = vx_find_ge_fwd(R, angs(R), 0, last_of(R) - 3, a0);
  if (j < 0) return shape_reject("F 10");
  if (R->angle[j + 1] > R->angle[j]) j += 1;
  const int yj = R->pos[j + 1];
  if (vg > yj && W - xg < R->value[j + 1]) return shape_reject("F 10");
  const int k = vx_find_ge_fwd(R, angs(R), j + 2, last_of(R) - 1, a0);
  if (k < 0) return shape_reject("F 10");
  // 11. The middle arm.
  bool found = false;
  if (RD->value[j + 1] <= 2) {
    if (R->pos[k] > (H >> 1)) {
      const int dv = vx_argmax_fwd(RD, vals(RD), 0, last_of(RD));
      if (RD->pos[dv] < (H >> 1)) return shape_reject("F 11");
    }
  } else {
    const int p = vx_argmax_fwd(RD, vals(RD), j, k);
    if (p < 0) return shape_reject("F 11");
    const Feet f = feet_of(RD, p);
    if (f.left < f.right - 2 && R->pos[f.left + 1] < R->pos[f.right - 1] - 1) {
      const LocalHistogram hs =
          rows_histogram(&g.up->crossings, R->pos[f.left + 1], R->pos[f.right - 1], 4);
      if (hs.pct[2] + hs.pct[3] > 20) return shape_reject("F 11");
    }
    const int o = R->pos[f.right];
    const int n = R->pos[k];
    const int m =
        vx_argmax_fwd(K, vals(K), poly_vertex_at_or_after(K, yj), poly_vertex_at_or_before(K, n));
    if (m < 0) return shape_reject("F 11");
    if (pct(o + n, 2 * H) > 75 || o > n) return shape_reject("F 11");
    int y = o;
    while (y < H &&
           W - side_sample(g.left, y) - side_sample(g.right, y) > frac128(141, K->value[m]))
      ++y;
    if (y > n) return shape_reject("F 11");
    if (f.right < k && n - o > frac128(19, H)) {
      const FitPeaks kp = fit_peaks(K);
      bool peak = false;
      for (int i = 0; i < kp.n; ++i) peak = peak || kp[i] == m;
      if (!peak || m < 1) return shape_reject("F 11");
      const LocalHistogram hs = rows_histogram(&g.up->crossings, o, n - 1, 4);
      if (hs.pct[3] > 10) return shape_reject("F 11");
      if (hs.pct[2] >= 31) {
        const int c = K->value[m - 1] < K->value[m] - 1 || o >= K->pos[m - 1]
                          ? K->pos[m]
                          : (K->pos[m - 1] + K->pos[m]) >> 1;
        if (pct(c - o, n - o) > 72) return shape_reject("F 11");
      }
      found = true;
    }
  }
  // 12. Exactly two steps out of the right edge.
  {
    int count = 0;
    int prev = -2;
    int prev_value = 0;
    for (int i = 0; i <= last_of(R) - 2; ++i) {
      if (R->angle[i] <= a0 || R->rise[i] <= frac128(19, W) || i == prev + 1) continue;
      if (count == 0 || R->value[i] < prev_value || R->pos[i] - R->pos[prev] > frac128(26, H)) {
        ++count;
        prev = i;
        prev_value = R->value[i + 1];
      }
    }
    if (count != 2) return shape_reject("F 12");
  }
  // 13. The top edge.
  {
    int m0 = W < 12 ? 25 : 20;
    const int deep = vx_find_ge_back(RD, vals(RD), 0, last_of(RD), 2);
    if (!found && deep >= 0 && RD->pos[deep] > (2 * H) / 3) m0 >>= 1;
    const int ta = vx_find_le_fwd(TF, vals(TF), 0, last_of(TF), frac128(19, H));
    const int tb = vx_find_le_back(TF, vals(TF), 0, last_of(TF), frac128(19, H));
    if (ta < 0 || tb < 0) return shape_reject("F 13");
    if (ta > 0 || tb < last_of(TF)) {
      if (ta == tb) return shape_reject("F 13");
      if (poly_mean_abs_angle(TF, ta, tb) > m0) return shape_reject("F 13");
      if (!slanted && pct(TF->pos[ta], W) > 20 && ta > 0 && TF->angle[ta - 1] > -80)
        return shape_reject("F 13");
    }
  }
  // 14.
  state.test_style = arm_style(g, H);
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

}  // namespace

int shape_rule_cap_l() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* K = g.INK();
  const PolyProfile* KT = g.CINK();
  const PolyProfile* BF = fine_of(g.bottom);
  // 1.
  if (pct(H, W) < 80) return shape_reject("L 1");
  // 2. The stem.
  const int gs = pct(value_at_argmax(KT, 0, poly_vertex_at_or_before(KT, W >> 1)), H);
  int a = 0;
  bool slanted = false;
  if (gs >= 80) {
    const int s = poly_longest_segment(L);
    a = s >= 0 ? L->angle[s] : 0;
    slanted = a < -5;
  } else {
    int s = 0;
    int e = 0;
    if (pct(straight_run(L, 90, 15, &s, &e), H) < 45) return shape_reject("L 2");
    a = angle_of(L, s, e);
    if (!in_range(a, -25, -5)) return shape_reject("L 2");
    slanted = true;
  }
  state.test_slant = -a;
  // 3.
  if (second_job_mode_set()) {
    const int h = H >> 1;
    if (upper_angle(L, h) < 0 && lower_angle(L, h) > 0 && last_of(R) > 1 && upper_angle(R, h) < 0 &&
        lower_angle(R, h) >= -59)
      return shape_reject("L 3");
    const PolyProfile* RD = depth_of(g.right);
    if (state.test_slant >= -2 && pct(vx_max(RD, vals(RD), 0, last_of(RD)), W) > 40)
      return shape_reject("L 3");
    const FitPeaks kp = fit_peaks(K);
    if (kp.n == 2) {
      const int p = kp[0];
      if (p + 1 <= last_of(K) && pct(K->value[p] - K->value[p + 1], W) > 18 &&
          in_range(pct(K->pos[p], H), 21, 39))
        return shape_reject("L 3");
    }
  }
  // 4.
  const int q = H >> 2;
  {
    const int s = steepest_between(L, q, H - q);
    if (s >= 0 && L->angle[s] > 20 && (L->angle[s] > 65 || L->run[s] > 2))
      return shape_reject("L 4");
  }
  // 5.
  const PolyProfile* LD = depth_of(g.left);
  const int d = poly_deepest_vertex(LD);
  const int dl = pct(LD->value[d], W);
  if (dl > 27) return shape_reject("L 5");
  if (dl != 0 && pct(L->value[d], W) > 55) return shape_reject("L 5");
  if (state.test_slant < 0 && last_of(L) + 1 > 2 &&
      pct(vx_max(L, vals(L), 1, last_of(L) - 1), W) > 25 && dl < 15)
    return shape_reject("L 5");
  // 6. The foot.
  int f = value_at_argmax(K, poly_vertex_at_or_after(K, H - q), last_of(K));
  if (f < 0) return shape_reject("L 6");
  f = pct(f, W);
  if (f <= 69) return shape_reject("L 6");
  if (f < 90) {
    f = pct(straight_run(remainder_of(g.bottom), 0, 20), W);
    if (f <= 64) return shape_reject("L 6");
  }
  // 7. The bottom edge.
  {
    const int s = steepest_between(BF, W >> 2, (W >> 2) * 3);
    if (s >= 0 && s != last_of(BF) - 1) {
      const int an = BF->angle[s];
      const int run = BF->run[s];
      if ((an > 30 && run > 2) || an > 65 || (run == 2 && an > 50)) return shape_reject("L 7");
    }
    const int m = mean_abs_angle(BF);
    if (m > 20 && (pct(g.ink(H - 2), W - 1) < 80 || m > 23)) return shape_reject("L 7");
  }
  // 8. The right side.
  if (!in_range(mean_angle(R), -15, 25)) return shape_reject("L 8");
  const int v0 = poly_vertex_at_or_before(R, q);
  const int v1 = poly_vertex_at_or_after(R, 2 * q);
  if (v0 < 0 || v1 < 0) return shape_reject("L 8");
  for (int v = v0; v <= v1; ++v) {
    if (R->value[v] < frac128(slanted ? 26 : 51, W)) return shape_reject("L 8");
    if (R->angle[v] > 45) return shape_reject("L 8");
  }
  // 9. The step out to the foot.
  {
    int j = -1;
    for (int i = v1; i < last_of(R); ++i)
      if (R->angle[i] < (W <= 12 ? -50 : -60)) {
        j = i;
        break;
      }
    if (j <= 0) return shape_reject("L 9");
    if (pct(R->value[j], W) < (slanted ? 40 : 45)) return shape_reject("L 9");
  }
  // 10. A short top.
  {
    const int t = pct(value_at_argmax(K, 0, poly_vertex_at_or_before(K, q)), W);
    if (t > 70 || f - t < 15) return shape_reject("L 10");
  }
  // 11.
  {
    const PolyProfile* TD = depth_of(g.top);
    const int gt = vx_argmax_back(TD, vals(TD), 0, last_of(TD));
    if (pct(TD->value[gt], H) > 15 && TD->pos[gt] < (W >> 1) && TD->angle[gt] < -20)
      return shape_reject("L 11");
  }
  // 12.
  if (g.V(3) > (slanted ? 20 : 5)) return shape_reject("L 12");
  {
    const PolyProfile* RD = depth_of(g.right);
    if (pct(value_at_argmax(RD, 0, last_of(RD)), W) + dl < 10 && g.V(2) > 30)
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
  if (pct(g.cink(1), H) > 90 || state.test_slant > 4) state.test_style = kTestStylePlain;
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
bool serif_stem_straight(const PolyProfile* P, int H, int top, int bottom) {
  const int last = last_of(P);
  if (last < 1 || P->pos[1] >= (H >> 1)) return false;
  int v = 1;
  int sum = 0;
  for (; v <= last; ++v) {
    if (P->turn[v] > 0) sum += P->turn[v];
    if (sum > top || v + 1 > last || P->pos[v + 1] >= (H >> 1)) break;
  }
  if (sum <= top || P->pos[std::min(v, last)] > frac128(19, H)) return false;
  int u = v + 1;
  while (u <= last && P->turn[u] <= 0) ++u;
  if (u > last || P->pos[u] < frac128(109, H)) return false;
  sum = 0;
  for (int i = u; i <= last; ++i)
    if (P->turn[i] > 0) sum += P->turn[i];
  return sum > bottom;
}

}  // namespace

int shape_rule_cap_h() {
  const LetterGlyph cur = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  int H = cur.R;
  int W = cur.W;
  const PolyProfile* K = cur.INK();
  // 1.
  if (!cap_h_crossings(cur)) return shape_reject("H 1");
  // 2. One cross bar near the middle.
  const Merged km = merged_peaks(K, 4);
  {
    int bar = -1;
    int count = 0;
    for (int i = 0; i < km.n; ++i)
      if (iabs(pct(K->pos[km.peak[i]], H - 1) - 50) <= 20) {
        ++count;
        bar = i;
      }
    if (count != 1) return shape_reject("H 2");
    // The bar's flanks in the row ink are as steep as the bar is crisp, so
    // the steepness of the segments between its feet is not held against it.
    const int p = km.peak[bar];
    if (pct(K->value[p], W - 1) < 55 || km.left[bar] >= km.right[bar]) return shape_reject("H 2");
  }
  // 3., 4.
  {
    const PolyProfile* L = fine_of(cur.left);
    const PolyProfile* R = fine_of(cur.right);
    const PolyProfile* T = fine_of(cur.top);
    if (last_of(L) >= 1 && in_range(L->angle[0], -66, -34) && pct(L->run[0], H - 1) > 15 &&
        L->turn[1] > 40)
      return shape_reject("H 3");
    if (inner_max_pct(L, W - 1) > 35 || inner_max_pct(R, W - 1) > 35) return shape_reject("H 4");
    if (T->angle[0] > 20 && T->angle[0] < 70 && pct(T->run[0], W) > 20) return shape_reject("H 4");
  }
  // 5. Serifs: three merged peaks of the row ink (top serif, bar, bottom
  // serif) on straight stems; the glyph between them is cut out and
  // measured from here on.
  LetterGlyph g = cur;
  int y0 = 0;
  int y1 = 0;
  const bool three = km.n == 3;
  if (three) {
    const int p0 = km.peak[0];
    const int p1 = km.peak[1];
    const int p2 = km.peak[2];
    const int r0 = km.right[0];
    const int l1 = km.left[1];
    const int l2 = km.left[2];
    y0 = K->pos[r0];
    y1 = K->pos[l1];
    const int bar = K->value[p1] + (K->value[p1] >> 2);
    const PolyProfile* LD = depth_of(cur.left);
    const PolyProfile* RD = depth_of(cur.right);
    const FitPeaks lp = fit_peaks(LD);
    const FitPeaks rp = fit_peaks(RD);
    bool serifs = K->value[p0] >= bar && K->value[p2] >= bar &&
                  iabs(K->value[p0] - K->value[p2]) <= 3 && K->pos[p0] <= ((H + 2) >> 2) &&
                  K->pos[p2] >= frac128(96, H) && lp.n == 1 && rp.n == 1;
    if (serifs) {
      const Feet lf = feet_of(LD, lp[0]);
      const Feet rf = feet_of(RD, rp[0]);
      serifs = LD->pos[lf.left] <= frac128(19, H) && RD->pos[rf.right] >= frac128(109, H) &&
               serif_stem_straight(fine_of(cur.left), H, 64, 59) &&
               serif_stem_straight(fine_of(cur.right), H, 59, 59);
    }
    if (serifs) {
      // 5.1.
      const int s = vx_argmin_fwd(K, angs(K), p0, r0);
      const int u = vx_argmax_fwd(K, angs(K), l2, p2);
      if (s >= 0 && s + 1 <= last_of(K) && u >= 0) {
        const int top = K->pos[s + 1];
        const int bottom = K->pos[u];
        // 5.2. The cut, cropped to its ink; its own height and width stand
        // for H and W from here on.
        GlyphImage* a = in.scratch_glyph_a;
        GlyphImage* b = in.scratch_glyph_b;
        glyph_extract_rect(a, cur.turned, 0, top, W - 1, bottom);
        if (bottom > top && a->header.rows > 0 && glyph_ink_bounds(a, a) > 0 &&
            a->header.width > 1) {
          glyph_build_edge_profiles(a);
          profile_find_stroke_gap(a, 0);
          profile_find_stroke_gap(a, 1);
          glyph_build_edge_profiles(a);
          glyph_row_ink_profile(a);
          glyph_transpose(b, a);
          glyph_build_edge_profiles(b);
          glyph_row_crossings(b);
          g = glyph_view(b, a);
          H = g.R;
          W = g.W;
        }
      }
    }
  }
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* KT = g.CINK();
  // 6.
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  const int sl = pct(straight_run(L, 90, 21, &a, &b), H - 1);
  const int sr = pct(straight_run(R, 90, 21, &c, &d), H - 1);
  // 7. Stems that do not run straight must at least be full columns.
  if (sl < 50 && sr < 50) {
    const int left = value_at_argmax(KT, 0, poly_vertex_at_or_before(KT, (W + 2) >> 2));
    const int right = value_at_argmax(KT, poly_vertex_at_or_after(KT, frac128(96, W)), last_of(KT));
    if (left < H - 3 || right < H - 3) return shape_reject("H 7");
  }
  // 8.
  const int la = poly_mean_angle(L, a, b);
  const int ra = poly_mean_angle(R, c, d);
  if (iabs(la + ra) > 15 || !in_range(la, -25, 10)) return shape_reject("H 8");
  // 9.
  for (const PolyProfile* P : {L, R}) {
    const int lo = poly_vertex_at_or_after(P, (H + 2) >> 2);
    const int hi = poly_vertex_at_or_before(P, frac128(96, H));
    if (lo >= 0 && hi >= 0)
      for (int v = lo + 1; v <= hi - 1; ++v)
        if (iabs(P->turn[v]) > 15) return shape_reject("H 9");
    for (int v = 0; v <= last_of(P); ++v) {
      if (P->pos[v] < frac128(45, H) || P->pos[v] > frac128(83, H)) continue;
      if (P->turn[v] < -30 && (P == L || P->angle[v] < 0)) return shape_reject("H 9");
    }
  }
  // 10. One notch between the stems above the bar and one below.
  const PolyProfile* TD = depth_of(g.top);
  const PolyProfile* BD = depth_of(g.bottom);
  const Merged bm = merged_peaks(BD, 2);
  if (bm.n != 1) return shape_reject("H 10");
  const int pb = bm.peak[0];
  const int db = pct(BD->value[pb], H - 1);
  if (db < 35) return shape_reject("H 10");
  const Merged tm = merged_peaks(TD, 2);
  if (tm.n != 1) return shape_reject("H 10");
  const int pt = tm.peak[0];
  const int dt = pct(TD->value[pt], H - 1);
  if (dt < 22) return shape_reject("H 10");
  if (pct(TD->value[pt] + BD->value[pb], H - 1) > 100) return shape_reject("H 10");
  if (iabs(100 - db - dt - g.H(1)) > 13) return shape_reject("H 10");
  // 11. The notch walls.
  const int ta = vx_argmax_fwd(TD, angs(TD), 0, last_of(TD));
  const int tb = vx_argmin_back(TD, angs(TD), 0, last_of(TD));
  const int ba = vx_argmax_fwd(BD, angs(BD), 0, last_of(BD));
  const int bb = vx_argmin_back(BD, angs(BD), 0, last_of(BD));
  if (tb + 1 > last_of(TD) || bb + 1 > last_of(BD)) return shape_reject("H 11");
  {
    const int m = (TD->pos[tb + 1] - TD->pos[ta]) - (BD->pos[bb + 1] - BD->pos[ba]);
    if (iabs(m) > 3 && pct(iabs(m), W - 1) > 15) return shape_reject("H 11");
  }
  if (BD->angle[bb] > -65 || BD->angle[ba] < 65 || TD->angle[ta] < 63 || TD->angle[tb] > -63)
    return shape_reject("H 11");
  // 12. The notch floors.
  {
    struct Floor {
      const PolyProfile* D;
      const PolyProfile* F;
      int lo, hi, abs_limit, mean_limit;
    };
    const Floor floors[] = {{BD, fine_of(g.bottom), ba, bb, 15, 10},
                            {TD, fine_of(g.top), ta, tb, 25, 15}};
    for (const Floor& f : floors) {
      if (f.hi + 1 - f.lo < 3) {
        if (iabs(f.D->angle[f.lo] + f.D->angle[f.hi]) > 10) return shape_reject("H 12");
      } else {
        const int spread =
            vx_max(f.D, vals(f.D), f.lo + 1, f.hi) - vx_min(f.D, vals(f.D), f.lo + 1, f.hi);
        if (spread > 2) {
          if (iabs(poly_mean_abs_angle(f.F, f.lo + 1, f.hi)) >= f.abs_limit)
            return shape_reject("H 12");
          if (iabs(poly_mean_angle(f.F, f.lo + 1, f.hi)) > f.mean_limit)
            return shape_reject("H 12");
        }
      }
    }
  }
  // 13.
  state.test_slant = (ra - la) >> 1;
  // 14.
  if (three && row_ink_run_check(y0, y1, 0, y0, 2)) {
    state.test_style = kTestStyleSerif;
    return 'H';
  }
  // 15.
  if (pct(cur.cink(1), H) > 90 || state.test_slant > 4) state.test_style = kTestStylePlain;
  return 'H';
}
