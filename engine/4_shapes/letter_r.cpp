// The stem letter r (table entry 7): a stem with an arm that leaves it at
// the top right and ends well above the baseline. A leaning r is sheared
// upright half-way through and measured again on the copy.
#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

namespace {

// Work values of one call, set before they are read.
struct RWork {
  LetterGlyph g;    // the working pair: the current glyph or its sheared copy
  LetterGlyph cur;  // the current glyph
  int foot;         // r_arm_end_row: the right side comes back to the stem below the arm
  int foot_ink;     // step 14: the largest row ink of the foot
};

RWork rw;

// The row where the arm's lower edge begins to bend back; 0 when there is
// no arm. Sets rw.foot.
int r_arm_end_row(const PolyProfile* F, int s, int N) {
  const LetterGlyph& g = rw.g;
  const int last = poly_last_of(F);
  // 1. The right side opens by more than 39 % of the width below the arm.
  const int c = poly_vertex_at_or_after(F, s);
  const int m = vx_argmax_fwd(F, F->value, poly_vertex_at_or_before(F, g.R2), c);
  if (c < 0 || m < 0) return shape_reject("r arm 1");
  if (pct(F->value[m], g.W) <= 39) return shape_reject("r arm 1");
  // 2.
  const int lo = vx_argmin_fwd(F, F->value, m, last);
  rw.foot = lo >= 0 && (F->value[lo] < 2 || pct(F->value[lo], g.W) < 10) ? 1 : 0;
  // 3. At most one real notch on the right.
  const PolyProfile* RD = depth_of(g.right);
  uint8_t peaks[kPolyMaxPeaks];
  const int np = poly_count_peaks(peaks, RD);
  int deep = 0;
  for (int i = 0; i < np; ++i) deep += RD->value[peaks[i]] > 1;
  if (deep > 1) return shape_reject("r arm 3");
  // 4.
  const int d = RD->value[poly_deepest_vertex(RD)];
  if (pct(d, g.W) > 60 || (pct(N, g.R) > 30 && d > 2) || F->vertex_count < 3)
    return shape_reject("r arm 4");
  // 5.
  work_histogram(&g.up->crossings, 0, frac128(77, g.R), 5);
  if (work_pct(3) >= 19 && N <= 1 && d > 1) return shape_reject("r arm 5");
  // 6.
  const int n = poly_vertex_at_or_before(F, frac128(77, g.R));
  if (n < 1) return shape_reject("r arm 6");
  // 7. The run of inward turns that ends the arm.
  int sum = 0;
  int f = -1;
  int e = n + 1;
  for (int i = 1; i <= n; ++i) {
    if (F->turn[i] < 0) {
      sum += F->turn[i];
      if (f < 0) f = i;
      continue;
    }
    if (f < 0) continue;
    if (i < n && F->turn[i] > 45 && F->rise[i] > 2 && F->rise[i] > frac128(19, g.W))
      return shape_reject("r arm 7");
    e = i - 1;
    break;
  }
  // 8.
  if (f < 0 || sum > -10 || (sum > -35 && N > g.R4 && g.H(3) == 0)) return shape_reject("r arm 8");
  // 9.
  if (e < F->vertex_count && F->value[e] - F->value[f - 1] < frac128(19, g.R))
    return shape_reject("r arm 9");
  // 10.
  return F->pos[f];
}

// Decides whether the letter leans and shears it upright into the scratch
// pair: 0 when it stays as it is, -1 for a lean outside the limits (or a
// shape that cannot be measured), else the run of the left side's longest
// segment, and rw.g is then the copy.
int r_deslant(int v) {
  const LetterGlyph& g = rw.g;
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* G = fine_of(g.left);
  const int flast = poly_last_of(F);
  const int glast = poly_last_of(G);
  // 1. The longest inner segment of the right side; a short full-height
  // stem with a flat left side must show a clear lean there.
  const PolyProfile* CINK = g.CINK();
  const int low = vx_min(G, G->value, 0, poly_vertex_at_or_before(G, g.R2));
  const bool stem =
      g.R < 28 && pct(CINK->value[poly_deepest_vertex(CINK)], g.R) > 85 && low >= 0 && low <= 2;
  if (stem && rw.foot_ink > g.W2) return 0;
  const int s = vx_argmax_fwd(F, profile_signed(F->run), 1, flast - 1);
  if (s < 0) return (shape_reject("r deslant 1"), -1);
  if (stem && F->angle[s] < 10) return 0;
  // 2. The longest segment of the left side from the notch down (or from
  // the top).
  const int from = vx_ok(G, v) && G->pos[v] < g.R2 ? v : 0;
  const int u = vx_argmax_fwd(G, profile_signed(G->run), from, glast - 1);
  if (u < 0 || G->angle[u] > 30) return (shape_reject("r deslant 2"), -1);
  // 3.
  int a = -G->angle[u];
  if (F->run[s] > G->run[u]) a = F->angle[s];
  if (a <= 2) return 0;
  if (a > 30)
    return (shape_reject("r deslant 3"), -1);  // a right lean beyond the bound the left side has
  // 4. The copy becomes the working pair.
  const ShapeTestInputs& in = shape_test_inputs();
  const int u_run = G->run[u];
  glyph_shear(in.scratch_glyph_a, rw.cur.up, a);
  if (in.scratch_glyph_a->header.rows <= 0) return (shape_reject("r deslant 4"), -1);
  glyph_transpose(in.scratch_glyph_b, in.scratch_glyph_a);
  glyph_prepare_features(in.scratch_glyph_a);
  glyph_prepare_features(in.scratch_glyph_b);
  rw.g = glyph_view(in.scratch_glyph_a, in.scratch_glyph_b);
  // 5. The copy's stem must stand upright.
  const PolyProfile* C = fine_of(rw.g.left);
  const int k = poly_longest_segment(C);
  if (k < 0) return (shape_reject("r deslant 5"), -1);
  if (C->run[k] > rw.g.R4 && C->angle[k] > 25) return (shape_reject("r deslant 5"), -1);
  return u_run;
}

}  // namespace

int shape_rule_r() {
  rw.cur = shape_view();
  rw.g = rw.cur;
  rw.foot = 0;
  rw.foot_ink = 0;
  const LetterGlyph& c = rw.cur;

  // 1.
  if (c.H(2) > 60 || (c.H(2) > 0 && c.M(2) > 50)) return shape_reject("r 1");
  // 2. Few double crossings in the foot.
  const int s = frac128(77, c.R);
  work_histogram(&c.up->crossings, s, c.R - s, 3);
  if (work_pct(2) >= 26) return shape_reject("r 2");
  // 3. The deepest hollow of the top edge.
  const PolyProfile* TDc = depth_of(c.top);
  const int N = vx_max(TDc, TDc->value, 0, poly_last_of(TDc));
  // 4.
  const PolyProfile* F = fine_of(c.right);
  const int a = r_arm_end_row(F, s, N);
  if (a == 0) return 0;
  // 5.
  const PolyProfile* D = depth_of(c.left);
  const int v = poly_deepest_vertex(D);
  int e = pct(D->value[v], c.W - 1);
  if (e > 35 || (rw.foot && e < 15)) return shape_reject("r 5");
  // 6.
  if (D->pos[v] > c.R2) {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(D, v, &f1, &f2);
    if (D->pos[f1] > c.R4) return shape_reject("r 6");
  }
  // 7.
  const PolyProfile* G = fine_of(c.left);
  const int glast = poly_last_of(G);
  if (glast >= 1 && G->turn[1] < -40 && G->pos[1] < c.R2 && G->angle[0] < 10)
    return shape_reject("r 7");
  // 8. The stem's left edge stays near the left border.
  const int m8 = vx_argmax_fwd(G, G->value, poly_vertex_at_or_before(G, c.R4),
                               poly_vertex_at_or_after(G, c.R - c.R4));
  if (m8 < 0) return shape_reject("r 8");
  const int p = G->pos[m8];
  if (pct(G->value[m8], c.W) >= 51) return shape_reject("r 8");
  // 9. The top edge over the arm.
  const PolyProfile* Q = &c.top->remainder;
  const int qlast = poly_last_of(Q);
  {
    const int i = vx_find_le_fwd(Q, Q->value, 0, qlast, c.R4);
    const int j = vx_find_le_back(Q, Q->value, 0, qlast, c.R4);
    if (i < 0 || j < 0) return shape_reject("r 9");
    const int g = poly_mean_abs_angle(Q, i, j);
    if (g > 30 || (g > 25 && poly_mean_angle(Q, i, j) > -5)) return shape_reject("r 9");
  }
  // 10. The bottom edge: no deep hollow under the foot.
  {
    const PolyProfile* E = depth_of(c.bottom);
    const int u = poly_deepest_vertex(E);
    const int eb = pct(E->value[u], c.R - 1);
    if (eb > 50) return shape_reject("r 10");
    if (eb > 15 && fine_of(c.bottom)->value[u] - E->value[u] < 2) return shape_reject("r 10");
  }
  // 11. Row ink: the arm is the widest part near the top.
  const PolyProfile* INK = c.INK();
  const int ilast = poly_last_of(INK);
  const int k = vx_argmax_fwd(INK, INK->value, 0, poly_vertex_at_or_before(INK, c.R2));
  if (k < 0) return shape_reject("r 11");
  const int t = pct(INK->value[k], c.W);
  if (t < 35) return shape_reject("r 11");
  const int b = pct(vx_min(INK, INK->value, 0, ilast), c.W);
  if (t - b < 20) return shape_reject("r 11");
  const int y = pct(INK->pos[k], c.R);
  if (y > 30) return shape_reject("r 11");
  // 12.
  if (t > 70 && y > 22) {
    const int i = vx_find_le_fwd(Q, Q->value, 0, qlast, frac128(13, c.R));
    if (i < 0) return shape_reject("r 12");
    if (pct(Q->pos[i], c.W) > 20 && poly_mean_angle(Q, 0, i) < -10) return shape_reject("r 12");
  }
  // 13.
  if (y > 20 && pct(c.W, c.R) < 60)
    for (int i = 1; i <= k - 1; ++i)
      if (INK->turn[i] > 0) return shape_reject("r 13");
  // 14. A wide foot needs a notch on the right above it.
  {
    const int j = poly_vertex_at_or_after(INK, frac128(77, c.R));
    if (j < 0) return shape_reject("r 14");
    rw.foot_ink = vx_max(INK, INK->value, j, ilast);
    const PolyProfile* RD = depth_of(c.right);
    if (rw.foot_ink > c.W2 && v != 0 && G->value[v] > frac128(45, c.W) &&
        vx_max(RD, RD->value, j, poly_last_of(RD)) < 3)
      return shape_reject("r 14");
  }
  // 15.
  if (poly_mean_angle(G, 0, glast) > 15) return shape_reject("r 15");
  // 16. The left side seen coarsely.
  {
    const PolyProfile* C = &c.left->coarse;
    const int clast = poly_last_of(C);
    if (poly_all_turns_nonneg(C)) {
      if (second_job_mode_set()) {
        if (C->angle[0] < 0 && pct(c.W, c.R) < 40) return shape_reject("r 16");
        if (clast >= 1 && C->angle[0] < -20 && pct(C->pos[1], c.R) > 15)
          return shape_reject("r 16");
        if (clast >= 1 && C->angle[0] < -10 && C->angle[clast - 1] > 35 &&
            pct(C->pos[clast - 1], c.R) < 85)
          return shape_reject("r 16");
      } else {
        const int ls = vx_argmax_fwd(C, profile_signed(C->run), 0, clast);
        if (ls < 0) return shape_reject("r 16");
        if (poly_mean_angle_dev(C, 0, clast, C->angle[ls]) > 15) return shape_reject("r 16");
      }
    }
  }
  // 17.
  if (N == 0 && v > 0 && pct(G->value[v], c.W) > 40) return shape_reject("r 17");
  {
    const PolyProfile* CINK = c.CINK();
    const int clast = poly_last_of(CINK);
    const int i = vx_find_ge_fwd(CINK, CINK->value, 0, clast, frac128(102, c.R));
    const int j = vx_find_ge_back(CINK, CINK->value, 0, clast, frac128(102, c.R));
    if (i >= 0 && j >= 0 && pct((CINK->pos[i] + CINK->pos[j]) >> 1, c.W - 1) > 46)
      return shape_reject("r 17");
  }
  const int cross = poly_level_crossing_fwd(fine_of(c.top), 0, 0);

  // 18. From here on the working pair may be the sheared copy.
  const int S = r_deslant(v);
  if (S == -1) return 0;  // r_deslant named the step
  const LetterGlyph& g = rw.g;
  const PolyProfile* Fw = fine_of(g.right);
  const PolyProfile* Gw = fine_of(g.left);
  const int fl = poly_last_of(Fw);
  const int gl = poly_last_of(Gw);
  const ShapeTestInputs& in = shape_test_inputs();

  // 19. The upper part down to the arm end, column by column; the copy
  // goes to the third scratch image so that the working pair stays whole.
  glyph_extract_rect(in.scratch_glyph_c, g.turned, 0, 0, g.W - 1, a);
  glyph_row_crossings(in.scratch_glyph_c);
  if (in.scratch_glyph_c->crossings.class_percent[2] > (S <= 4 ? 16 : 19))
    return shape_reject("r 19");
  // 20.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, g.W - 1, frac128(83, g.R));
  if (work_pct(2) + work_pct(3) > (S != 0 && g.W < 18 ? 35 : 20)) return shape_reject("r 20");
  if (g.W < 4 || pct(g.W, g.R) < 30 || pct(g.W, g.R) > 150) return shape_reject("r 20");
  // 21.
  const PolyProfile* TD = depth_of(g.top);
  int tv = poly_deepest_vertex(TD);
  if (TD->value[tv] == 0) tv = 0;
  const PolyProfile* RD = depth_of(g.right);
  const int r = poly_deepest_vertex(RD);
  if (tv == 0 && pct(RD->value[r], g.W) > 20 && poly_all_turns_nonneg(Gw) &&
      (S != 0 || poly_mean_abs_angle(Gw, 0, gl) > 10))
    return shape_reject("r 21");
  // 22.
  if (N == 0) {
    const int i = vx_argmin_fwd(Fw, Fw->value, poly_vertex_at_or_before(Fw, g.R - g.R4), fl);
    if (i < 0) return shape_reject("r 22");
    if (pct(Fw->value[i], g.W) < 20) {
      if (!vx_ok(Fw, r)) return shape_reject("r 22");
      if (pct(Fw->value[r], g.W) < (g.R / g.W < 2 ? 40 : 50)) return shape_reject("r 22");
    }
  }
  // 23. The hollow of the top edge.
  e = pct(TD->value[tv], g.R);
  if (e > 50 || pct(poly_area(TD), g.RW) > 10) return shape_reject("r 23");
  if (e > 20) {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(TD, tv, &f1, &f2);
    if (TD->pos[f2] - TD->pos[f1] == 2) return shape_reject("r 23");
  }
  // 24.
  if (e > 25 && pct(p, g.R) > 30) {
    const int m = vx_argmax_fwd(Gw, Gw->value, poly_vertex_at_or_before(Gw, g.W4),
                                poly_vertex_at_or_after(Gw, g.R - g.W4));
    if (m < 0) return shape_reject("r 24");
    if (m > 0 && Gw->turn[m] >= -89 && Gw->turn[m] <= -16 && Gw->angle[m - 1] >= 1 &&
        Gw->angle[m - 1] <= 49)
      return shape_reject("r 24");
  }
  // 25. Both sides bend out alike: an n-like or balanced shape.
  if (N == 0 || (g.W > 17 && N <= 2 && pct(N, g.R) < 10)) {
    const int A = g.W > 17 ? 60 : g.W <= 11 ? 30 : g.W <= 14 ? 40 : 50;
    const int h = vx_find_ge_fwd(Fw, Fw->angle, 0, fl - 1, A);
    const int gg = vx_find_ge_fwd(Gw, Gw->angle, 0, gl - 1, A);
    if (h >= 0 && fl - h > 1 && gg >= 0 && gg < gl - 1) {
      const int f = vx_max(Fw, Fw->value, h + 1, fl - 1);
      const int l = vx_max(Gw, Gw->value, gg + 1, gl - 1);
      if (pct(f - l, g.W) < 15 && pct(Fw->pos[h] - Gw->pos[gg], g.R) < 15) {
        if (S == 0 || g.W > 19) return shape_reject("r 25");
        if (fine_of(g.top)->vertex_count < 3) return shape_reject("r 25");
        const PolyProfile* BF = fine_of(g.bottom);
        const PolyProfile* BD = depth_of(g.bottom);
        const int kb = poly_shallowest_vertex(BF);
        const int bl = poly_last_of(BD);
        const bool balanced =
            vx_max(BD, BD->value, 0, kb) > 0 && vx_max(BD, BD->value, kb, bl) == 0;
        if (cross <= 500 && !balanced) return shape_reject("r 25");
      }
    }
  }
  // 26. Row-ink waves: a fall, a rise and a fall again above the foot.
  {
    const PolyProfile* I = g.INK();
    const int z = poly_vertex_at_or_before(I, frac128(77, g.R));
    const int step = frac128(19, g.W);
    bool fall = false;
    bool rise = false;
    for (int i = 0; i <= z - 1; ++i) {
      if (I->angle[i] < -30 && I->rise[i] < -step) {
        if (rise) return shape_reject("r 26");
        fall = true;
      } else if (fall && I->angle[i] > 30 && I->rise[i] > step && I->pos[i] > frac128(13, g.R)) {
        rise = true;
      }
    }
  }
  // 27. Top and foot widths.
  {
    const PolyProfile* TF = fine_of(g.top);
    const PolyProfile* BF = fine_of(g.bottom);
    const int i1 = vx_find_le_fwd(TF, TF->value, 0, poly_last_of(TF), g.R4);
    const int j1 = vx_find_le_back(TF, TF->value, 0, poly_last_of(TF), g.R4);
    const int i2 = vx_find_le_fwd(BF, BF->value, 0, poly_last_of(BF), g.R4);
    const int j2 = vx_find_le_back(BF, BF->value, 0, poly_last_of(BF), g.R4);
    if (i1 < 0 || j1 < 0 || i2 < 0 || j2 < 0) return shape_reject("r 27");
    const int wt = TF->pos[j1] - TF->pos[i1];
    const int wb = BF->pos[j2] - BF->pos[i2];
    if (wt - wb < -2 || TF->pos[j1] < BF->pos[j2]) return shape_reject("r 27");
    if (wb > frac128(77, g.W) && poly_mean_abs_angle(BF, i2, j2) > 18) return shape_reject("r 27");
  }
  // 28. A foot serif, on the current glyph's own row ink.
  CurrentGlyphState& state = current_glyph_state();
  if (N != 0) {
    const int r0 = (86 * c.R - 22) >> 7;
    const int from = poly_vertex_at_or_after(INK, r0);
    if (from < 0) return shape_reject("r 28");
    const int m = vx_max(INK, INK->value, from, ilast);
    if (c.ink(r0) + 2 < m && pct(c.ink(r0), m) < 82) state.test_style = kTestStyleSerif;
  }
  // 29. No taller than halfway between the x-height and the tall height.
  const int h0 = line_tall_height();
  const int h1 = line_x_height();
  if (h0 != 0 && h1 != 0 && state.current_glyph->header.rows > (h0 + h1) >> 1)
    return shape_reject("r 29");
  return 'r';
}
