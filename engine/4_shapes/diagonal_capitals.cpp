// The capitals of diagonal strokes: M, A, N and K (table entries 47, 40,
// 42, 51).
//
// Sections: shared measures; M (its notches, its foot-serif cut); A (its
// legs, ring and cross bar); N (its blank-width profile and diagonal); K
// (its notches and serif cut).
//
// The diagonals show as notches of the top and bottom profiles: one under
// an A, one above and one below an N, two below and one above an M, and
// the upper and lower notch of a K. The M test may cut its foot serifs off
// and the K test its serifs above and below; the cut is measured in the
// scratch images for the rest of the call.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/polyfit.h"
#include "3_geometry/profile.h"
#include "2_records/char_codes.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

const int8_t* poss(const PolyProfile* P) { return profile_signed(P->pos); }

// A convex side whose segments stray from its longest segment's angle by
// more than `limit` on average.
bool convex_side_strays(const PolyProfile* P, int limit) {
  if (!poly_all_turns_nonneg(P)) return false;
  const int s = poly_longest_segment(P);
  return s >= 0 && poly_mean_angle_dev(P, 0, last_of(P), P->angle[s]) > limit;
}

// The peaks of a depth fit whose value exceeds t.
FitPeaks peaks_over(const PolyProfile* D, int t) {
  const FitPeaks all = fit_peaks(D);
  FitPeaks out;
  for (int i = 0; i < all.n; ++i)
    if (D->value[all[i]] > t) out.v[out.n++] = all.v[i];
  return out;
}

}  // namespace

// ---- M ---------------------------------------------------------------------------------------

int shape_rule_cap_m() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* K = g.INK();
  const PolyProfile* KT = g.CINK();
  const PolyProfile* TF = fine_of(g.top);
  const PolyProfile* TD = depth_of(g.top);
  // 1.
  if (pct(H, W) < 55) return shape_reject("M 1");
  if (g.H(0) != 0 || g.H(4) > 75 || g.V(0) != 0 || g.V(3) > 15 || g.V(4) != 0)
    return shape_reject("M 1");
  for (int r = 0; r < H; ++r)
    if (g.X(r) > 4) return shape_reject("M 1");
  // 2.
  if (inner_max_pct(L, W - 1) > 40) return shape_reject("M 2");
  // 3.
  if (last_of(R) + 1 > 2) {
    int q = min_turn_vertex(R, 1, last_of(R) - 1);
    if (q >= 1 && R->turn[q] < -45) {
      int t = pct(R->pos[q], H);
      if (in_range(t, 31, 69) && R->rise[q] < -2 && R->rise[q - 1] > 2) return shape_reject("M 3");
      if (t > 49 && q > 1) {
        const int q2 = min_turn_vertex(R, 1, q - 1);
        if (R->turn[q2] < -45) {
          q = q2;
          t = pct(R->pos[q2], H);
        }
      }
      if (t < 50 && R->angle[q - 1] < 30) return shape_reject("M 3");
    }
  }
  // 4.
  if (inner_max_pct(R, W - 1) > 35) return shape_reject("M 4");
  // 5.
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* RD = depth_of(g.right);
  const int dl = LD->value[poly_deepest_vertex(LD)];
  const int r = poly_deepest_vertex(RD);
  const int dr = RD->value[r];
  if (pct(dl, W) > 20 || pct(dr, W) > 18 || iabs(dl - dr) > ((13 * W + 51) >> 7) + 2)
    return shape_reject("M 5");
  // 6.
  if (convex_side_strays(L, 12) || convex_side_strays(R, 12)) return shape_reject("M 6");
  // 7.
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  const int sl = pct(straight_run(L, 90, 10, &a, &b), H - 1);
  const int sr = pct(straight_run(R, 90, 10, &c, &d), H - 1);
  if (sl == 0 || sr == 0) return shape_reject("M 7");
  // 8. Full columns at the sides.
  const int c1 =
      vx_argmax_fwd(KT, vals(KT), 0, vx_find_le_back(KT, poss(KT), 0, last_of(KT), frac128(26, W)));
  const int c2 =
      vx_argmax_fwd(KT, vals(KT), 0, vx_find_ge_fwd(KT, poss(KT), 0, last_of(KT), frac128(102, W)));
  if (c1 < 0 || c2 < 0) return shape_reject("M 8");
  if (sl < 50 && sr < 50 && KT->value[c1] < frac128(109, H) && KT->value[c2] < frac128(109, H))
    return shape_reject("M 8");
  // 9.
  const int la = poly_mean_angle(L, a, b);
  const int ra = poly_mean_angle(R, c, d);
  if ((la > 10 || la < -30) && KT->value[c1] < dl - 2) return shape_reject("M 9");
  if (iabs(ra) > 10 && iabs(la + ra) > 16 && iabs(la - ra) > 16) return shape_reject("M 9");
  // 10.
  {
    const FitPeaks kp = fit_peaks(KT);
    FitPeaks tall;
    for (int i = 0; i < kp.n; ++i)
      if (KT->value[kp[i]] > frac128(122, H)) tall.v[tall.n++] = kp.v[i];
    if (tall.n == 3 && vx_min(KT, vals(KT), tall[0], tall[1]) < frac128(77, H) &&
        vx_min(KT, vals(KT), tall[1], tall[2]) < frac128(77, H) && pct(KT->pos[tall[1]], W) > 40)
      return shape_reject("M 10");
  }
  // 11. The top corners.
  {
    const int f = profile_find_le_back(g.top->samples, 0, std::min(W, 64) - 1, 2);
    if (f < (96 * W - 32) >> 7) return shape_reject("M 11");
    const int gc = profile_find_le_fwd(g.top->samples, 0, std::min(W, 64) - 1, 2);
    if (gc <= (13 * W + 51) >> 7 && f < frac128(109, W)) return shape_reject("M 11");
    if (pct(f - gc, W - 1) < 56) return shape_reject("M 11");
  }
  // 12. The two notches under the M.
  const EdgeProfileSet* notch_side = g.bottom;
  const PolyProfile* D = depth_of(g.bottom);
  int h = H;
  FitPeaks kept;
  {
    const FitPeaks bp = fit_peaks(D);
    const PolyProfile* BF = fine_of(g.bottom);
    for (int i = 0; i < bp.n; ++i) {
      const int p = bp[i];
      const int off = iabs(BF->value[p] - D->value[p]);
      if (off > 2 && D->value[p] > 2) return shape_reject("M 12");
      if (off <= 2 && D->value[p] > 1) kept.v[kept.n++] = bp.v[i];
    }
    if (kept.n == 0 || kept.n > 2) return shape_reject("M 12");
  }
  // 13. Foot serifs: the glyph above them is cut out and its bottom profile
  // stands for the notches.
  bool cut = false;
  {
    const FitPeaks kp = fit_peaks(K);
    if (kp.n > 0) {
      const int q = kp.last();
      const Feet f = feet_of(K, q);
      const int s = vx_argmax_fwd(K, angs(K), f.left, q);
      const int low = poly_vertex_at_or_after(K, frac128(96, H));
      if (s >= 1 && low >= 0 && s >= low && K->angle[s] >= 66 && g.H(3) != 0 && g.M(3) > 30 &&
          s + 1 <= last_of(K) &&
          K->value[s] < vx_max(K, vals(K), s + 1, last_of(K)) - (K->value[s] >> 1)) {
        GlyphImage* cutg = in.scratch_glyph_a;
        const int end = K->pos[s] - (K->angle[s - 1] > 50 ? 1 : 0);
        glyph_extract_rect(cutg, g.turned, 0, 0, W - 1, end);
        if (cutg->header.rows > 0 && cutg->header.width > 0) {
          glyph_build_edge_profile(cutg, 1);
          notch_side = &cutg->right;
          D = depth_of(notch_side);
          kept = fit_peaks(D);
          h = cutg->header.width;
          cut = true;
        }
      }
    }
  }
  // 14.
  if (kept.n <= 1) return shape_reject("M 14");
  int p1 = -1;
  int p2 = -1;
  {
    int n = 0;
    for (int i = 0; i < kept.n; ++i)
      if (D->value[kept[i]] > 1) {
        if (n == 0) p1 = kept[i];
        if (n == 1) p2 = kept[i];
        ++n;
      }
    if (n != 2) return shape_reject("M 14");
  }
  // 15. Notches of like depth.
  const int u = pct(D->value[p1], h);
  const int v = pct(D->value[p2], h);
  if (u <= 24 || v <= 24 || D->value[p1] == h || D->value[p2] == h) return shape_reject("M 15");
  if (v >= u + (u >> 2) + (u >> 1) || u >= 2 * v + (v >> 2) + (v >> 3)) return shape_reject("M 15");
  // 16.
  if (D->pos[p2] > W - R->value[r] && h - D->value[p2] < RD->value[r]) return shape_reject("M 16");
  // 17.
  {
    const PolyProfile* NF = fine_of(notch_side);
    const int av = NF->value[v < u ? p1 : p2];
    glyph_band_row_crossings(in.scratch_crossings, g.up, 0, 0, h - av - 1, W - 1);
    if (work_pct(3) > 45 || work_pct(4) > 60) return shape_reject("M 17");
  }
  // 18.
  if (cut) {
    int rr = 0;
    int cc = 0;
    glyph_walk_edge(in.scratch_glyph_a, D->pos[p1], h, 3, &rr, &cc);
    if (rr == 0 || cc == 0) return shape_reject("M 18");
  }
  // 19. One notch on top.
  int pt = -1;
  {
    const FitPeaks tp = fit_peaks(TD);
    int n = 0;
    for (int i = 0; i < tp.n; ++i) {
      const int p = tp[i];
      if (iabs(TF->value[p] - TD->value[p]) > 3 && TD->value[p] > 2) return shape_reject("M 19");
      if (iabs(TF->value[p] - TD->value[p]) <= 3) {
        pt = p;
        ++n;
      }
    }
    if (n != 1) return shape_reject("M 19");
  }
  if (TD->value[pt] <= 1) return shape_reject("M 19");
  const int st = pct(TD->value[pt], h);
  if (st <= 12 || (st < 35 && g.H(2) < 35)) return shape_reject("M 19");
  // 20. The top arches.
  {
    const int i0 = vx_find_le_fwd(TF, vals(TF), 0, pt, 2);
    const int i1 = vx_find_le_back(TF, vals(TF), 0, pt, 2);
    const int j0 = vx_find_le_fwd(TF, vals(TF), pt, last_of(TF), 2);
    const int j1 = vx_find_le_back(TF, vals(TF), pt, last_of(TF), 2);
    if (i0 < 0 || i1 < 0 || j0 < 0 || j1 < 0) return shape_reject("M 20");
    const int w1 = pct(TF->pos[i1] - TF->pos[i0], W);
    const int w2 = pct(TF->pos[j1] - TF->pos[j0], W);
    if (w1 > 40 || w2 > 40 || iabs(w1 - w2) > 30) return shape_reject("M 20");
  }
  // 21. The top notch lies between the bottom ones.
  if (!(D->pos[p1] < TD->pos[pt] && TD->pos[pt] < D->pos[p2])) return shape_reject("M 21");
  // 22.
  const int ta = vx_find_le_back(TD, vals(TD), 0, pt, 2);
  const int tb = vx_find_le_fwd(TD, vals(TD), pt, last_of(TD), 2);
  if (ta < 0 || tb < 0) return shape_reject("M 22");
  {
    const int k = max_turn_vertex(TD, ta + 1, tb - 1);
    if (k >= 0 && TD->turn[k] > 55) return shape_reject("M 22");
    if (pt < tb - 1 && TD->value[pt + 1] < TD->value[pt] - 1) {
      const int k2 = min_turn_vertex(TD, pt + 1, tb - 1);
      if (k2 >= 0 && TD->turn[k2] < -45) return shape_reject("M 22");
    }
  }
  // 23.
  {
    const int m = vx_argmax_fwd(TD, angs(TD), ta, pt);
    const int n = vx_argmin_back(TD, angs(TD), pt, tb);
    if (m < 0 || n < 0 || TD->angle[m] <= 39 || TD->angle[n] >= -44) return shape_reject("M 23");
    for (int s = m + 1; s <= n - 1; ++s)
      if (iabs(TD->angle[s]) < 30 && TD->run[s] > 4) return shape_reject("M 23");
  }
  // 24.
  {
    const FitPeaks kp = fit_peaks(KT);
    int full = 0;
    for (int i = 0; i < kp.n; ++i) full += h - KT->value[kp[i]] < 2;
    if (full > 3 && st > 40) return shape_reject("M 24");
  }
  // 25.
  state.test_slant = (ra - la) >> 1;
  if (pct(g.cink(1), h) > 90) state.test_style = kTestStylePlain;
  return 'M';
}

// ---- A ---------------------------------------------------------------------------------------

namespace {

bool cap_a_crossings(const CrossingBlock* Y, const LetterGlyph& g) {
  return Y->class_percent[2] > 10 && Y->class_position[2] > 45 && Y->class_percent[3] < 5 &&
         Y->class_percent[4] < 5 && g.V(1) > 25 && g.VM(1) > 30 && g.VM(1) < 70;
}

}  // namespace

int shape_rule_cap_a() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* LC = coarse_of(g.left);
  const PolyProfile* RC = coarse_of(g.right);
  // 1.
  for (int j = 0; j <= last_of(R) - 1; ++j)
    if (R->angle[j] < -65 && R->pos[j] > frac128(26, H) && R->pos[j] < frac128(77, H) &&
        iabs(R->rise[j]) > (W >> 2))
      return shape_reject("A 1");
  // 2. The left leg reaches furthest out low down.
  if (pct(L->pos[vx_argmin_fwd(L, vals(L), 0, last_of(L))], H) <= 44) return shape_reject("A 2");
  // 3. The left leg.
  int a = 0;
  int b = 0;
  if (pct(straight_run(LC, 90, 15, &a, &b), H) <= 34) return shape_reject("A 3");
  const int al = angle_of(LC, a, b);
  if (!in_range(al, -47, 0)) return shape_reject("A 3");
  if (poly_all_turns_nonneg(L)) {
    const int s = poly_longest_segment(L);
    if (s >= 0 && poly_mean_angle_dev(L, 0, last_of(L), L->angle[s]) > 20)
      return shape_reject("A 3");
  }
  // 4. The right leg.
  if (pct(straight_run(RC, 90, 15, &a, &b), H) <= 34) return shape_reject("A 4");
  const int ar = angle_of(RC, a, b);
  if (!in_range(ar, -45, 15) || al + ar > -15 || al - ar > 20) return shape_reject("A 4");
  // 5. The legs spread.
  {
    const int r3 = frac128(96, H);
    const int r1 = frac128(32, H);
    if (r3 >= H) return shape_reject("A 5");
    const int spread = (side_sample(g.left, r1) + side_sample(g.right, r1)) -
                       (side_sample(g.left, r3) + side_sample(g.right, r3));
    if (spread < frac128(26, H >> 1)) return shape_reject("A 5");
  }
  // 6.
  {
    const int dl = poly_mean_angle_dev(LC, 0, last_of(LC), al);
    const int dr = poly_mean_angle_dev(RC, 0, last_of(RC), ar);
    if (dr - dl > 12 || dl > 30 || dr > 21) return shape_reject("A 6");
  }
  // 7.
  if (pct(poly_area(depth_of(g.top)), W * H) > 1 || pct(poly_area(depth_of(g.right)), W * H) > 5 ||
      pct(poly_area(depth_of(g.left)), W * H) > 15)
    return shape_reject("A 7");
  // 8. Small glyphs count plain runs instead of bridged crossings.
  const CrossingBlock* Y = &g.up->crossings;
  if (H <= 15) {
    glyph_row_transitions(g.up, in.scratch_crossings);
    Y = in.scratch_crossings;
  }
  if (!cap_a_crossings(Y, g)) return shape_reject("A 8");
  const auto y_at = [&](int row) {
    return row >= 0 && row < H && row < 64 ? Y->crossings[row] : 0;
  };
  // 9. A ring on top.
  int result = 'A';
  int top = 0;
  {
    int j = H;
    for (int row = 0; row < H; ++row)
      if (y_at(row) == 2) {
        j = row;
        break;
      }
    if (pct(j, H) < 16) {
      int i = H;
      for (int row = j + 1; row < H; ++row)
        if (y_at(row) != 2) {
          i = row;
          break;
        }
      if (pct(i - j, H) < 14) {
        if (!code_allowed(173)) return shape_reject("A 9");
        result = 173;
        top = i;
      }
    }
  }
  // 10.
  if (mean_abs_angle(remainder_of(g.bottom)) > 20) return shape_reject("A 10");
  // 11. The notch between the legs.
  const PolyProfile* BD = depth_of(g.bottom);
  const PolyProfile* BF = fine_of(g.bottom);
  const FitPeaks bp = fit_peaks(BD);
  if (bp.n != 1) return shape_reject("A 11");
  const int p = bp[0];
  const int dv = BD->value[p];
  if (pct(dv, H - top) <= 12 || dv < BF->value[p] - 2) return shape_reject("A 11");
  {
    const int ia = vx_find_le_back(BD, vals(BD), 0, p, 2);
    const int from = p + 1 <= last_of(BD) && BD->value[p + 1] == dv ? p + 1 : p;
    const int ib = vx_find_le_fwd(BD, vals(BD), from, last_of(BD), 2);
    if (ia < 0 || ib < 0) return shape_reject("A 11");
    const int centre = (BD->pos[ia] + BD->pos[ib]) >> 1;
    if (centre < frac128(45, W) || centre > frac128(77, W)) return shape_reject("A 11");
  }
  // 12. The cross bar.
  const int y = std::clamp(H - BF->value[p], 0, H - 1);
  {
    CrossingBlock upper;
    own_histogram(&upper, Y, 0, y - 1, 5);
    if (dv <= (26 * H + 38) >> 7 && upper.class_percent[2] > 70) return shape_reject("A 12");
    CrossingBlock* bar = &in.scratch_glyph_a->crossings;
    glyph_band_row_crossings(bar, g.turned, side_sample(g.left, y), top,
                             W - side_sample(g.right, y) - 1, y);
    if (bar->class_percent[2] < 10 && (last_of(LC) + 1 > 2 || last_of(RC) + 1 > 2))
      return shape_reject("A 12");
  }
  // 13.
  if (second_job_mode_set()) {
    const int i0 = vx_find_le_fwd(L, vals(L), 0, last_of(L), 0);
    const int v = vx_find_le_back(L, vals(L), 0, last_of(L), 0);
    if (i0 >= 0 && v >= 0 && pct(L->pos[i0], H) <= 64 && v != last_of(L) && L->angle[v] > 30)
      return shape_reject("A 13");
  }
  // 14.
  if (y + 2 < H && row_ink_run_check(y + 1, y + 2, y + 2, H - 1, 2))
    state.test_style = kTestStyleSerif;
  return result;
}

// ---- N ---------------------------------------------------------------------------------------

namespace {

// The diagonal shows as one notch in the bottom profile at the left and one
// in the top profile at the right.
bool cap_n_diagonal(const LetterGlyph& g, const uint8_t* peaks, int k) {
  const CurrentGlyphState& state = current_glyph_state();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* TD = depth_of(g.top);
  const PolyProfile* TF = fine_of(g.top);
  const PolyProfile* BD = depth_of(g.bottom);
  const PolyProfile* BF = fine_of(g.bottom);
  const PolyProfile* KT = g.CINK();
  // 1, 2.
  const FitPeaks bp = peaks_over(BD, 2);
  if (bp.n != 1) return false;
  const int pb = bp[0];
  const int db = pct(BD->value[pb], H - 1);
  if (db <= 22) return false;
  const FitPeaks tp = peaks_over(TD, 2);
  if (tp.n != 1) return false;
  const int pt = tp[0];
  const int dt = pct(TD->value[pt], H - 1);
  if (dt <= 25 || !in_range(pct(dt, db), 30, 170)) return false;
  const int xt = TD->pos[pt];
  const int xb = BD->pos[pb];
  if (xt < xb) return false;
  // 3.
  if (k == 3) {
    const int hp = peaks[1];
    if (KT->value[hp] > H / 2 && KT->pos[hp] > W / 3 && KT->pos[hp] < (2 * W) / 3 &&
        (KT->pos[hp] < xb || KT->pos[hp] > xt))
      return false;
  }
  // 4.
  if (TF->value[pt] + BF->value[pb] - H > 3 && g.H(3) == 0) return false;
  // 5. The feet of both notches.
  const int tl = vx_find_le_back(TD, vals(TD), 0, pt, 2);
  const int tr = vx_find_le_fwd(TD, vals(TD), pt, last_of(TD), 2);
  const int bl = vx_find_le_back(BD, vals(BD), 0, pb, 2);
  const int br = vx_find_le_fwd(BD, vals(BD), pb, last_of(BD), 2);
  if (tl < 0 || tr < 0 || bl < 0 || br < 0) return false;
  if (pt == tl || pt == tr || pb == bl || pb == br) return false;
  if (tl != 0 && pct(TF->run[tl - 1], W - 1) > 47) return false;
  if (iabs((TD->pos[tr] - TD->pos[tl]) - (BD->pos[br] - BD->pos[bl])) > (W >> 2) + 1) return false;
  // 6.
  if (BF->angle[pb] >= -19 && BF->run[pb] >= std::min(frac128(26, W), 4)) return false;
  const int lb = angle_of(BF, pb, br);
  if (iabs(lb + 60) > 22) return false;
  // 7. Little flat floor in either notch.
  const auto flat_share = [](const PolyProfile* D, int lo, int hi, int* total) {
    int flat = 0;
    *total = 0;
    for (int s = lo; s <= hi - 1; ++s) {
      *total += D->run[s];
      if (iabs(D->angle[s]) <= 30) flat += D->run[s];
    }
    return pct(flat, *total);
  };
  int sb = 0;
  int st = 0;
  if (flat_share(BD, bl, br, &sb) > 40 || flat_share(TD, tl, tr, &st) > 40) return false;
  // 8, 9.
  if (BF->angle[pb - 1] <= 19 && BF->run[pb - 1] >= st) return false;
  if (angle_of(BF, bl, pb) <= 59) return false;
  if (TF->angle[pt - 1] <= 19 && TF->run[pt - 1] >= st) return false;
  const int ut = angle_of(TF, tl, pt);
  if (iabs(ut - 60) > 23) return false;
  if (TF->angle[pt] >= -19 && TF->run[pt] >= st) return false;
  if (angle_of(TF, pt, tr) >= -59) return false;
  if (iabs(ut + lb) > 18) return false;
  // 10.
  if (state.test_style != kTestStylePlain || iabs(state.test_slant) >= 4) return true;
  if (poly_mean_angle(TF, tl, tr) < 10 || poly_mean_angle(BF, bl, br) >= -9) return false;
  return true;
}

}  // namespace

int shape_rule_cap_n() {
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
  if (g.H(0) != 0 || g.V(0) != 0 || g.H(4) != 0 || g.V(4) != 0 || g.H(1) > 50 || g.V(3) > 15 ||
      g.H(2) < 20 || iabs(53 - g.M(2)) > 17 || g.V(1) < 25 || iabs(58 - g.VM(1)) > 17)
    return shape_reject("N 1");
  // 2. Upright sides.
  if (inner_max_pct(L, W - 1) > 38 || inner_max_pct(R, W - 1) > 35) return shape_reject("N 2");
  // 3.
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  const int pl = pct(straight_run(L, 90, 10, &a, &b), H - 1);
  const int pr = pct(straight_run(R, 90, 10, &c, &d), H - 1);
  if (pl < 50 && pr < 50) return shape_reject("N 3");
  // 4. The blank-width profile: the white beside the strokes per row.
  EdgeProfileSet* S = &in.scratch_glyph_a->left;
  {
    const int n = std::clamp(H, 0, 64);
    int low = INT_MAX;
    for (int row = 0; row < n; ++row)
      low = std::min(low, side_sample(g.left, row) + side_sample(g.right, row));
    *S = *g.left;
    for (int row = 0; row < n; ++row)
      S->samples[row] = static_cast<int8_t>(
          std::min(side_sample(g.left, row) + side_sample(g.right, row) - low, W));
    profile_fit_polyline_auto(S);
    edge_profiles_normalise(S);
    const PolyProfile* SF = fine_of(S);
    const int from = poly_vertex_at_or_before(SF, H / 3);
    const int to = poly_vertex_at_or_after(SF, (2 * H) / 3);
    if (from < 0 || to < 0 || iabs(poly_mean_angle(SF, from, to)) > 15) return shape_reject("N 4");
  }
  // 5.
  const int la = angle_of(L, a, b);
  const int ra = angle_of(R, c, d);
  state.test_slant = (ra - la) >> 1;
  if (pl > 70 && pr > 70 && iabs(la + ra) > 10) return shape_reject("N 5");
  // 6.
  const int fl = mean_angle(L);
  const int fr = mean_angle(R);
  const int gl = mean_abs_angle(L);
  const int gr = mean_abs_angle(R);
  if (pct(poly_area(depth_of(S)), W * H) < 1) state.test_style = kTestStylePlain;
  // 7.
  {
    int m = -1;
    for (int row = 0; row < H && row < 64; ++row)
      if (side_sample(g.left, row) <= 2) {
        m = row;
        break;
      }
    if (m >= 0 && in_range(pct(m, H), 11, 49) &&
        poly_mean_angle_dev(L, 0, poly_vertex_at_or_after(L, m), la) > 25)
      return shape_reject("N 7");
  }
  // 8.
  if (!in_range(fl, -20, 15) || gl > 30 || !in_range(fr, -5, 25) || gr > 25)
    return shape_reject("N 8");
  // 9.
  uint8_t peaks[kPolyMaxPeaks] = {};
  uint8_t lf[kPolyMaxPeaks] = {};
  uint8_t rf[kPolyMaxPeaks] = {};
  const int k = std::min(merge_shallow_peaks(peaks, lf, rf, KT, 2), kPolyMaxPeaks);
  {
    int full = 0;
    for (int i = 0; i < k; ++i) full += H - KT->value[peaks[i]] <= 2;
    if (full > 2 && g.H(3) > 35) return shape_reject("N 9");
  }
  // 10.
  if (!cap_n_diagonal(g, peaks, k)) return shape_reject("N 10");
  // 11. No bar across the middle.
  {
    const int ka = poly_vertex_at_or_after(K, (H + 2) >> 2);
    const int kb = poly_vertex_at_or_before(K, frac128(96, H));
    if (ka >= 0 && kb >= 0 && ka < kb) {
      const int v = vx_argmax_fwd(K, vals(K), ka, kb);
      if (v >= 1 && -K->rise[v] > frac128(26, H) && K->turn[v] < -120 &&
          K->rise[v - 1] > frac128(26, H))
        return shape_reject("N 11");
    }
  }
  // 12. The right half.
  {
    GlyphImage* half = in.scratch_glyph_a;
    glyph_extract_rect(half, g.up, 0, W >> 1, H - 1, W - 1);
    if (half->header.rows <= 0 || half->header.width <= 0) return shape_reject("N 12");
    glyph_build_edge_profile(half, 0);
    const PolyProfile* P = &half->left.fine;
    const int v = vx_find_le_back(P, vals(P), 0, last_of(P), 1);
    if (v >= 0 && in_range(pct(P->pos[v], W), 56, 69) && P->angle[v] > 70)
      return shape_reject("N 12");
  }
  return 'N';
}

// ---- K ---------------------------------------------------------------------------------------

int shape_rule_cap_k() {
  const LetterGlyph cur = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  int H = cur.R;
  const int W = cur.W;
  // 1.
  if (cur.H(0) != 0 || cur.V(0) != 0 || cur.H(4) != 0) return shape_reject("K 1");
  // 2. The stem.
  {
    const PolyProfile* L = fine_of(cur.left);
    if (convex_side_strays(L, 15) || inner_max_pct(L, W - 1) > 40) return shape_reject("K 2");
  }
  // 3. The upper notch.
  {
    const PolyProfile* TD = depth_of(cur.top);
    const int t = vx_argmax_fwd(TD, vals(TD), 0, last_of(TD));
    const int dt = pct(TD->value[t], H - 1);
    if (dt > 62 || dt < 20 || fine_of(cur.top)->value[t] - TD->value[t] > 2)
      return shape_reject("K 3");
    const PolyProfile* BD = depth_of(cur.bottom);
    if (pct(vx_max(BD, vals(BD), 0, last_of(BD)), H - 1) < 20) return shape_reject("K 3");
  }
  // 4. The notch on the right.
  const PolyProfile* RD0 = depth_of(cur.right);
  const PolyProfile* R0 = fine_of(cur.right);
  const int f = vx_argmax_fwd(RD0, vals(RD0), 0, last_of(RD0));
  {
    const int e = pct(RD0->value[f], W - 1);
    const int gv = pct(R0->value[f], W - 1);
    const int y = pct(R0->pos[f], H - 1);
    if (e < 13 || (e < 20 && gv < 30) || iabs(y - 40) > 20) return shape_reject("K 4");
    if (f != vx_argmax_fwd(R0, vals(R0), 1, last_of(R0) - 1)) return shape_reject("K 4");
  }
  // 5.
  {
    const PolyProfile* LD = depth_of(cur.left);
    if (LD->value[vx_argmax_fwd(LD, vals(LD), 0, last_of(LD))] >= (96 * RD0->value[f] + 64) >> 7)
      return shape_reject("K 5");
  }
  // 6.
  for (const PolyProfile* P : {fine_of(cur.left), R0}) {
    const int lo = vx_find_ge_fwd(P, poss(P), 0, last_of(P), (H + 2) >> 2);
    const int hi = vx_find_le_back(P, poss(P), 0, last_of(P), frac128(96, H));
    if (lo >= 0 && hi >= 0 && lo <= hi && max_turn(P, lo, hi) >= 90) return shape_reject("K 6");
  }
  // 7. Serifs above and below: the glyph between them is cut out and
  // measured from here on (its height is the columns it took).
  LetterGlyph g = cur;
  {
    const PolyProfile* K = cur.INK();
    const FitPeaks kp = fit_peaks(K);
    if (kp.n >= 2) {
      const Feet f1 = feet_of(K, kp[0]);
      const int s = vx_argmin_fwd(K, angs(K), kp[0], f1.right);
      const int high = poly_vertex_at_or_before(K, frac128(36, H));
      if (s >= 0 && high >= 0 && s < high && K->angle[s] <= -40) {
        const int top = K->pos[s + 1];
        const Feet fk = feet_of(K, kp.last());
        const int u = vx_argmax_fwd(K, angs(K), fk.left, kp.last());
        const int low = poly_vertex_at_or_after(K, frac128(90, H));
        if (u >= 0 && low >= 0 && u >= low && K->angle[u] >= 40) {
          const int bottom = K->pos[u];
          const int steep = vx_argmax_fwd(R0, angs(R0), 0, poly_vertex_at_or_before(R0, top));
          if (steep >= 0 && R0->angle[steep] > 0 && bottom - 1 >= top) {
            GlyphImage* a = in.scratch_glyph_a;
            GlyphImage* b = in.scratch_glyph_b;
            glyph_extract_rect(a, cur.turned, 0, top, W - 1, bottom - 1);
            if (a->header.rows > 0 && a->header.width > 1) {
              glyph_build_edge_profiles(a);
              profile_find_stroke_gap(a, 0);
              profile_find_stroke_gap(a, 1);
              glyph_build_edge_profile(a, 1);
              glyph_row_ink_profile(a);
              glyph_transpose(b, a);
              glyph_build_edge_profiles(b);
              g = glyph_view(b, a);
              H = bottom - top;
            }
          }
        }
      }
    }
  }
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* TD = depth_of(g.top);
  const PolyProfile* TF = fine_of(g.top);
  const PolyProfile* BD = depth_of(g.bottom);
  const PolyProfile* BF = fine_of(g.bottom);
  const PolyProfile* KT = g.CINK();
  // 8. One notch below and one above.
  const FitPeaks bp = peaks_over(BD, 1);
  if (bp.n != 1) return shape_reject("K 8");
  const int pb = bp[0];
  if (BF->value[pb] - BD->value[pb] > 2) return shape_reject("K 8");
  const FitPeaks tp = peaks_over(TD, 1);
  if (tp.n != 1) return shape_reject("K 8");
  const int pt = tp[0];
  if (TF->value[pt] - TD->value[pt] > 2) return shape_reject("K 8");
  if (TD->value[pt] + BD->value[pb] >= H && TD->pos[pt] >= BD->pos[pb]) return shape_reject("K 8");
  // 9. The upper arm.
  int m1 = 0;
  {
    const Feet ft = feet_of(TD, pt);
    const int o = vx_find_le_fwd(TF, angs(TF), pt, ft.right, -15);
    if (o < 0) return shape_reject("K 9");
    m1 = poly_mean_angle(TF, o, ft.right);
    if (!in_range(m1, -75, -25)) return shape_reject("K 9");
  }
  // 10. The lower arm.
  {
    const FitPeaks rp = fit_peaks(RD);
    if (rp.n != 1) return shape_reject("K 10");
    const int pr = rp[0];
    const Feet fr = feet_of(RD, pr);
    const int j = vx_find_le_fwd(R, angs(R), fr.left, pr, 15);
    if (j < 0) return shape_reject("K 10");
    const int m2 = poly_mean_angle(R, fr.left, j);
    if (iabs(m1 - m2 + 85) > 22) return shape_reject("K 10");
    const int s = vx_argmax_fwd(R, angs(R), fr.left, pr);
    if (s >= 0 && R->angle[s] > 75) return shape_reject("K 10");
  }
  // 11. The stem again.
  {
    int x = 0;
    int z = 0;
    const int sl = pct(straight_run(L, 90, 15, &x, &z), H);
    const int k = vx_argmax_fwd(KT, vals(KT), 0,
                                vx_find_le_back(KT, poss(KT), 0, last_of(KT), frac128(26, W)));
    if (k < 0) return shape_reject("K 11");
    if (sl < 65 && KT->value[k] < frac128(109, H)) return shape_reject("K 11");
    const int a0 = poly_mean_angle(L, x, z);
    if ((a0 > 10 || a0 < -25) && KT->value[k] < H - 2) return shape_reject("K 11");
    state.test_slant = -a0;
  }
  // 12.
  {
    const int v = vx_find_le_back(BD, vals(BD), 1, pb, H >= 15 ? 2 : 1);
    if (v >= 0 && v + 1 <= last_of(BF)) {
      const int y0 = BF->value[v + 1];
      const int y1 = std::min(y0 + 1, H - 1);
      if (row_ink_run_check(y0, y1, y1, H - 1, 2)) {
        state.test_style = kTestStyleSerif;
        return 'K';
      }
    }
    if (pct(g.cink(1), H) > 90) state.test_style = kTestStylePlain;
  }
  return 'K';
}
