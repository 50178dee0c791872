// The capitals with a closed bowl: Q, R and D (table entries 52, 43, 46).
//
// Sections: shared measures; Q (its level ratio, lower part, loop and
// round checks); R (its waist); D (its stem, and the stored glyph's masks
// it restores when it accepts).
//
// Q and R find where the bowl meets the tail or the leg and look at the
// part beyond it, often cut into a scratch image. Only the D test changes
// state beyond its side outputs: on acceptance it rebuilds the strict
// match masks of the current stored glyph at the left ends of its top and
// bottom quarters.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "2_records/page_glyph_store.h"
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

// The first vertex of 1 .. last - 1 whose turn is at most 0; -1 when none.
int first_bend(const PolyProfile* P) {
  for (int v = 1; v <= last_of(P) - 1; ++v)
    if (P->turn[v] <= 0) return v;
  return -1;
}

}  // namespace

// ---- Q ---------------------------------------------------------------------------------------

namespace {

// How far the top profile stays flat from the right compared with the
// left: 1 when the right stretch is at least 38 percent of the left, -1
// when shorter, 0 when the top does not bulge one way.
int cap_q_level_ratio(const LetterGlyph& g, int a, int r) {
  const PolyProfile* P = fine_of(g.top);
  const int b = vx_find_le_fwd(P, vals(P), 0, last_of(P), a);
  const int c = vx_find_le_back(P, vals(P), 0, last_of(P), r);
  if (c < 0) return 0;
  if (!poly_turns_nonneg(P, std::max(b, 0), c)) return 0;
  const int d = g.ink(0) == 1 ? 1 : 0;
  const int first = vx_find_le_fwd(P, vals(P), 0, last_of(P), r);
  if (first < 0) return 0;
  const int e = poly_level_crossing_fwd(P, P->pos[first], d);
  const int f = poly_level_crossing_back(P, g.W - P->pos[c] - 1, d);
  return pct(f, e) >= 38 ? 1 : -1;
}

// The rows y0 .. H - 1, held transposed in scratch_glyph_a, and their
// notches seen from above: 0 (no tail), 1 or 2.
int cap_q_lower_part(const LetterGlyph& g, int y0) {
  GlyphImage* a = shape_test_inputs().scratch_glyph_a;
  const int W = g.W;
  const int H = g.R;
  if (y0 < 0 || y0 >= H) return 0;
  glyph_extract_rect(a, g.turned, 0, y0, W - 1, H - 1);
  if (a->header.rows <= 0 || a->header.width <= 0) return 0;
  glyph_build_edge_profile(a, 0);
  glyph_row_crossings(a);
  const PolyProfile* SD = depth_of(&a->left);
  const FitPeaks k = fit_peaks(SD);
  if (k.n == 0 || k.n > 2) return 0;
  for (int i = 0; i < k.n; ++i)
    if (SD->value[k[i]] == H - y0) return 0;
  if (k.n == 2) {
    const int p1 = k[0];
    const int p2 = k[1];
    const int e = vx_argmin_fwd(SD, vals(SD), p1, p2);
    const int f = vx_argmin_back(SD, vals(SD), p1, p2);
    if (SD->value[e] == 0) return 0;
    if (!in_range(pct((SD->pos[e] + SD->pos[f]) >> 1, W), 35, 63)) return 0;
    if (SD->pos[e] >= SD->pos[f] - 1) {
      glyph_row_transitions(a, &a->crossings);
      const int row = SD->pos[e];
      const int count = row < a->crossings.count && row < 64 ? a->crossings.crossings[row] : 0;
      if (f + 1 <= last_of(SD) && SD->pos[f + 1] <= SD->pos[e] + 2 && count > 1) return 0;
    }
    const int r = poly_mean_angle(SD, f, p2) < 53 ? 1 : 2;
    if (pct(SD->value[p1] - SD->value[p2], W) > 20) return 1;
    return r;
  }
  const int p1 = k[0];
  if (pct(SD->value[p1], W) > 65) return 0;
  if (p1 + 1 > last_of(SD) || SD->value[p1 + 1] <= 1 || SD->turn[p1 + 1] < 60) return 0;
  return 2;
}

// 1 when no loop sits above row y (the rows crossed twice there end high
// enough, or the part below them shows no tail).
int cap_q_no_loop_above(const LetterGlyph& g, int y) {
  while (y > 0 && g.X(y) != 2) --y;
  if (y < frac128(51, g.R)) return 1;
  return cap_q_lower_part(g, y - 2) == 0 ? 1 : 0;
}

// A Q whose right side shows no notch: a round glyph with its tail below.
int cap_q_round(const LetterGlyph& g) {
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* B = fine_of(g.bottom);
  // 1.
  if (g.V(3) > 40) return 0;
  // 2, 3.
  int i = last_of(R) <= 1 ? 1 : first_bend(R);
  if (i >= 0 && last_of(R) > 1 && pct(R->pos[i], H) < 75) return 0;
  if (i < 0) i = last_of(R);
  const int c = poly_mean_abs_angle(R, 0, i);
  if (!in_range(c, 5, 40)) return 0;
  int j = last_of(L) <= 1 ? 1 : first_bend(L);
  if (j >= 0 && last_of(L) > 1 && pct(L->pos[j], H) < 75) return 0;
  if (j < 0) j = last_of(L);
  const int gl = poly_mean_abs_angle(L, 0, j);
  if (!in_range(gl, 5, 40) || iabs(c - gl) > 18) return 0;
  // 4.
  if (!vx_ok(R, i) || cap_q_level_ratio(g, R->pos[i], R->pos[i]) < 1) return 0;
  // 5.
  const int l = cap_q_lower_part(g, (g.M(2) * H) / 100);
  if (l == 0) return 0;
  // 6.
  const int lo = vx_argmin_fwd(B, vals(B), 0, last_of(B));
  const int u = vx_find_le_back(B, vals(B), 0, last_of(B), 1);
  if (lo < 0 || u < 0) return 0;
  if (l == 1) return pct(B->pos[u], W) >= 82 ? 1 : 0;
  const int A = (B->pos[lo] + B->pos[u]) >> 1;
  if (A < frac128(54, W) || A > frac128(74, W)) return 0;
  if (lo >= u) return 1;
  if (u < last_of(B) - 1 && lo >= 2 && B->turn[u + 1] <= 0 && B->turn[lo - 1] <= 0) return 1;
  return 0;
}

}  // namespace

int shape_rule_cap_q() {
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* K = g.INK();
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* B = fine_of(g.bottom);
  // 1.
  {
    const FitPeaks kp = fit_peaks(K);
    if (kp.n < 2) return shape_reject("Q 1");
    for (int i = 1; i < kp.n; ++i) {
      const int p = kp[i];
      if (K->pos[p] < (H >> 1) && (K->rise[p - 1] < -2 || K->rise[p] > 2))
        return shape_reject("Q 1");
    }
  }
  // 2. The notch where the tail leaves the bowl.
  const FitPeaks rp = fit_peaks(RD);
  if (rp.n == 0) return cap_q_round(g) == 1 ? 'Q' : shape_reject("Q 2");
  if (rp.n > 1) return shape_reject("Q 2");
  const int p = rp[0];
  // 3.
  const int r0 = RD->pos[p];
  const int c = pct(r0, H);
  if (!in_range(c, 63, 94) || pct(RD->value[p], W) > 75 || R->value[p] == W)
    return shape_reject("Q 3");
  const int h = pct(R->value[p], W);
  // 4.
  int q = p;
  if (!poly_turns_nonneg(R, 0, p)) {
    if (p <= 3 || R->turn[p - 1] > 0 || pct(R->run[p - 1], H) > 12) return shape_reject("Q 4");
    q = p - 1;
    if (R->rise[p - 2] > 2) {
      const int v = vx_argmin_back(R, vals(R), 0, q);
      if (v >= 0 && poly_mean_angle(R, v, q) > 45) return shape_reject("Q 4");
    }
    if (!poly_turns_nonneg(R, 0, q)) return shape_reject("Q 4");
  }
  // 5.
  const int m = poly_mean_abs_angle(R, 0, q);
  if (!in_range(m, 7, 40)) return shape_reject("Q 5");
  // 6.
  {
    int rr = 0;
    int cc = 0;
    glyph_walk_edge(g.up, r0, W - R->value[q], 3, &rr, &cc);
    if (rr == H - 1) return shape_reject("Q 6");
  }
  // 7.
  {
    const LocalHistogram hs = local_histogram(&g.up->crossings, 0, r0, 5);
    if (hs.pct[1] > 60 || hs.pct[2] < 36 || hs.pct[3] > 38 || hs.pct[4] > 18)
      return shape_reject("Q 7");
    if (hs.pct[3] > 20) {
      if (hs.pos[3] < 65) return shape_reject("Q 7");
      if (hs.pos[3] < 75 && cap_q_no_loop_above(g, (hs.pos[3] * r0) / 100) == 1)
        return shape_reject("Q 7");
    }
  }
  // 8.
  const int vR = R->value[q];
  if (last_of(L) + 1 <= 3) return shape_reject("Q 8");
  int i = first_bend(L);
  bool smooth = false;
  if (i >= 0) {
    const int w = pct(L->pos[i], H);
    if (!in_range(w, 65, 95)) return shape_reject("Q 8");
    if (w < 77 && pct(L->value[i], W) > 52) return shape_reject("Q 8");
    if (poly_mean_angle(L, i, last_of(L)) < -20 && mean_abs_angle(B) < 10)
      return shape_reject("Q 8");
  } else {
    i = last_of(L) <= 1 ? 1 : last_of(L);
    smooth = true;
  }
  // 9.
  {
    const int v = poly_mean_abs_angle(L, 0, i);
    if (!in_range(v, 10, 40) || poly_mean_angle(L, 0, i) < -17 || iabs(m - v) > 18)
      return shape_reject("Q 9");
  }
  // 10.
  const int t = cap_q_level_ratio(g, L->pos[i], r0);
  if (t == 0) return shape_reject("Q 10");
  const bool cut = t < 0;
  // 11.
  if (smooth && h > 55) {
    const int k = vx_find_le_back(T, vals(T), 0, last_of(T), r0);
    if (k < 0 || pct(r0, T->pos[k]) < 107) return shape_reject("Q 11");
  }
  // 12.
  {
    const int k = vx_find_le_back(B, vals(B), 0, last_of(B), H - r0);
    if (k < 0 || pct(B->pos[k], W) < 50 || B->turn[k] > 150) return shape_reject("Q 12");
  }
  // 13. The tail.
  int tail = 0;
  {
    const FitPeaks bp = fit_peaks(depth_of(g.bottom));
    if (bp.n > 1) return shape_reject("Q 13");
    if (bp.n == 1) {
      const int b = bp[0];
      if (B->value[b] >= H - r0 && B->pos[b] >= W - vR) return shape_reject("Q 13");
      tail = B->pos[b];
    }
  }
  // 14.
  {
    const FitPeaks kp = fit_peaks(K);
    for (int k = 0; k < kp.n; ++k)
      if (K->pos[kp[k]] > (H >> 2) && K->pos[kp[k]] < (H >> 1) && K->value[kp[k]] > frac128(93, W))
        return shape_reject("Q 14");
  }
  // 15.
  if (!cut) return 'Q';
  if (in_range(pct(tail, W), 35, 65) && in_range(c, 65, 85) && h <= 40 &&
      in_range(pct(W, H), 58, 72))
    return 'Q';
  return shape_reject("Q 15");
}

// ---- R ---------------------------------------------------------------------------------------

namespace {

struct Waist {
  int wv = 0;  // the waist vertex (the last vertex when none)
  int wr = 0;  // the waist row
  bool found = false;
};

// The waist between the bowl and the leg on the right side: 1 when there is
// none (the row of half the height stands for it) or a short one about the
// middle; 0 otherwise.
int cap_r_waist(const LetterGlyph& g, Waist* w) {
  const PolyProfile* R = fine_of(g.right);
  const int H = g.R;
  w->found = false;
  w->wv = last_of(R);
  for (int v = 1; v < last_of(R); ++v)
    if (R->turn[v] <= 0) {
      w->wv = v;
      break;
    }
  if (w->wv == last_of(R)) {
    w->wr = H >> 1;
    return 1;
  }
  const int y = R->pos[w->wv];
  const int v = R->value[w->wv];
  int e = y;
  while (e < H && side_sample(g.right, e) == v) ++e;
  int s = y - 1;
  while (s > 0 && side_sample(g.right, s) == v) --s;
  if (s < 0) s = 0;
  if (e - s - 1 >= (51 * H + 13) >> 7) return 0;
  w->wr = (e + s) >> 1;
  if (w->wr < frac128(45, H) || w->wr > frac128(90, H)) return 0;
  int x = w->wv + 1;
  if (R->value[w->wv + 1] != v || R->run[w->wv] >= frac128(19, H)) x = w->wv;
  if (R->angle[x] < -70) return 0;
  w->found = true;
  return 1;
}

}  // namespace

int shape_rule_cap_r() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* BD = depth_of(g.bottom);
  const PolyProfile* BF = fine_of(g.bottom);
  // 1.
  if (g.H(1) >= 60 || g.H(2) <= 42 || !in_range(g.M(2), 31, 67) || g.H(3) >= 40 || g.V(4) >= 10 ||
      pct(W, H) > 140)
    return shape_reject("R 1");
  // 2.
  Waist w;
  if (cap_r_waist(g, &w) == 0) return shape_reject("R 2");
  int wv = w.wv;
  const int wr = w.wr;
  work_histogram(&g.up->crossings, 0, wr, 5);
  if (work_pct(2) < 20 || work_pct(3) > 9) return shape_reject("R 2");
  // 3. The bowl's columns.
  if (w.found)
    glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0,
                             W - vx_min(R, vals(R), 0, wv) - 1, wr + 1);
  else
    glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, W - 1, frac128(77, H));
  if (work_pct(2) <= 16) return shape_reject("R 3");
  // 4.
  if (wv != 0) {
    if (poly_turns_nonneg(R, wv, last_of(R))) {
      int e = last_of(R) - 1;
      if (wv == e || R->angle[last_of(R) - 1] <= 80) e = last_of(R);
      if (poly_mean_angle(R, wv, e) >= -4 && poly_mean_abs_angle(R, wv, e) > 15)
        return shape_reject("R 4");
    }
    const int k = vx_argmin_fwd(R, vals(R), wv, last_of(R));
    if (k >= 0 && R->pos[k] < frac128(102, H) && R->turn[k] > 80 && k < last_of(R) - 1 &&
        R->turn[k + 1] < 0)
      return shape_reject("R 4");
  }
  // 5. The stem.
  int a = 0;
  int b = 0;
  const int sh = pct(straight_run(L, 90, 15, &a, &b), H);
  const int l = angle_of(L, a, b);
  {
    const int gd = vx_argmax_fwd(LD, vals(LD), 0, last_of(LD));
    const Feet f = feet_of(LD, gd);
    if (poly_mean_abs_angle(LD, f.left, f.right) > 22) return shape_reject("R 5");
    if (l >= -5 && pct(LD->value[gd], W - 1) > 12) state.test_style = kTestStyleSerif;
  }
  // 6.
  if (!w.found) {
    if (g.H(3) > 5 || g.V(3) > 5) return shape_reject("R 6");
    int c = 0;
    int d = 0;
    const int rs = pct(straight_run(R, 90, 15, &c, &d), H);
    const int u = angle_of(R, c, d);
    if (rs < 70 || sh < (second_job_mode_set() ? 75 : 70) || iabs(l + u) > 10 ||
        !in_range(l, -30, 10) || u > 30 || u < -10)
      return shape_reject("R 6");
  } else if (sh < 36 || !in_range(l, -30, 10)) {
    return shape_reject("R 6");
  }
  // 7. The bowl bulges above the waist.
  if (w.found) {
    if (wv < 2) return shape_reject("R 7");
    const int p = poly_vertex_at_or_before(R, 1);
    int ref = 0;
    if (p < 0 || !angle_between(0, R->value[p], R->pos[wv], R->value[wv], &ref))
      return shape_reject("R 7");
    if (poly_mean_angle_dev(R, p, wv, ref) < 13 || R->angle[wv - 1] < 0) return shape_reject("R 7");
  }
  // 8.
  {
    const PolyProfile* TD = depth_of(g.top);
    const FitPeaks tp = fit_peaks(TD);
    if (tp.n > 1) return shape_reject("R 8");
    if (tp.n == 1) {
      const int p = tp[0];
      const int tv = fine_of(g.top)->value[p];
      if (tv < R->pos[wv] || TD->value[p] + 2 >= tv) return shape_reject("R 8");
    }
  }
  // 9. The notch under the bowl, beside the leg.
  const FitPeaks bp = fit_peaks(BD);
  if (bp.n != 1) return shape_reject("R 9");
  const int c = bp[0];
  {
    const int bv = BF->value[c];
    if (bv < frac128(51, H - wr) || BD->value[c] < bv - 3) return shape_reject("R 9");
  }
  // 10.
  {
    const int q = vx_find_le_back(BF, vals(BF), 0, last_of(BF), 1);
    if (q >= 0 && q < last_of(BF) && pct(BF->pos[q], W) < 88 &&
        poly_turns_nonneg(BF, q, last_of(BF)) &&
        in_range(poly_mean_angle(BF, q, last_of(BF)), 21, 54)) {
      int i = 0;
      for (int v = last_of(R) - 1; v >= 1; --v)
        if (R->turn[v] <= 0) {
          i = v;
          break;
        }
      if (pct(R->pos[i], H) < 60 && g.H(3) > 0 && g.H(3) < 20) return shape_reject("R 10");
    }
  }
  // 11.
  {
    const PolyProfile* RD = depth_of(g.right);
    const int n = vx_argmax_fwd(RD, vals(RD), 0, last_of(RD));
    const int m = vx_argmin_fwd(R, vals(R), n, last_of(R));
    if (m >= 0 && n < m && vx_max(R, vals(R), n, m) > W - BD->pos[c] - 1)
      return shape_reject("R 11");
  }
  // 12.
  {
    const int i = vx_find_ge_fwd(BD, vals(BD), 0, c, frac128(77, H - wr));
    if (i >= 1 && BD->angle[i - 1] <= 59 && BD->value[i - 1] <= 1) return shape_reject("R 12");
  }
  // 13. A deep notch: the leg must stand apart.
  if (BD->value[c] > (90 * H - 26) >> 7) {
    const FitPeaks rp = fit_peaks(depth_of(g.right));
    if (rp.n == 1) {
      const int j = vx_find_ge_fwd(BD, vals(BD), 0, c, wr);
      if (j < 0) return shape_reject("R 13");
      if (BD->pos[j] > frac128(32, W) && R->value[rp[0]] < frac128(38, W))
        return shape_reject("R 13");
    }
    const Feet f = feet_of(BD, c);
    if (poly_mean_angle(BF, f.left, f.right) + l >= -4) return shape_reject("R 13");
    int j2 = -1;
    for (int col = BD->pos[c]; col < W; ++col)
      if (g.XC(col) >= 3) {
        j2 = col;
        break;
      }
    if (j2 > 0 && g.XC(j2 - 1) != 2) return shape_reject("R 13");
  }
  // 14.
  if (w.found) {
    if (wv + 1 <= last_of(R) && R->value[wv + 1] == R->value[wv] && R->run[wv] < frac128(26, H))
      wv += 1;
    if (R->pos[wv] > (96 * H - 32) >> 7) return shape_reject("R 14");
    int e = last_of(R);
    if (R->angle[e - 1] > 80 && R->run[e - 1] < 3) e -= 1;
    work_histogram(&g.up->crossings, wr, H - 1 - wr, 5);
    if (!poly_turns_nonneg(R, wv, e)) {
      if (work_pct(2) < 20) return shape_reject("R 14");
    } else {
      const int k = vx_argmin_fwd(R, vals(R), wv, e);
      if (k >= 0 && R->pos[k] < wr + frac128(77, R->pos[e] - wr) &&
          poly_mean_angle(R, k, e) >= 12 && work_pct(3) < 25)
        return shape_reject("R 14");
    }
    int rr = 0;
    int cc = 0;
    glyph_walk_edge(g.up, wr, W - R->value[wv], 0, &rr, &cc);
    if (rr < wr - 1 && cc < W - side_sample(g.right, rr) - 1) return shape_reject("R 14");
  }
  // 15.
  state.test_slant = -l;
  if (pct(g.cink(1), H) > 90) state.test_style = kTestStylePlain;
  return 'R';
}

// ---- D ---------------------------------------------------------------------------------------

namespace {

// Rebuilds both match masks of the current stored glyph over the left half
// of its top quarter and of its bottom quarter.
void cap_d_restore_masks() {
  StoredGlyph* e = current_glyph_state().current_store_entry;
  if (e == nullptr) return;
  const int q = e->rows / 4;
  const int hw = e->width / 2;
  stored_glyph_rebuild_outer_mask(e, 0, 0, q, hw);
  stored_glyph_rebuild_inner_mask(e, 0, 0, q, hw);
  stored_glyph_rebuild_outer_mask(e, e->rows - q, 0, q, hw);
  stored_glyph_rebuild_inner_mask(e, e->rows - q, 0, q, hw);
}

}  // namespace

int shape_rule_cap_d() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int H = g.R;
  const int W = g.W;
  const int HW = H * W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* LC = coarse_of(g.left);
  // 1.
  if (g.V(3) >= 20 || (g.V(3) > 5 && g.VM(3) > 36) || g.V(4) != 0) return shape_reject("D 1");
  if (g.H(2) < 40 || !in_range(g.M(2), 40, 60) || (g.H(1) > 40 && !in_range(g.M(1), 40, 60)))
    return shape_reject("D 1");
  // 2.
  if (!poly_all_turns_nonneg(R)) return shape_reject("D 2");
  if (pct(H, W) < 130 && mean_abs_angle(R) < 15 && pct(poly_area(LD), HW) < 3)
    return shape_reject("D 2");
  // 3. The stem.
  const int s = vx_argmax_fwd(L, runs(L), 0, last_of(L));
  if (poly_all_turns_nonneg(L)) {
    if (L->run[s] < (H >> 1)) {
      int run = L->run[s];
      if (s > 0 && iabs(L->rise[s - 1]) <= 1)
        run += L->run[s - 1];
      else if (s + 1 <= last_of(L) && iabs(L->rise[s + 1]) <= 1)
        run += L->run[s + 1];
      if (run < (H >> 1)) return shape_reject("D 3");
    }
    const int e = poly_mean_angle_dev(L, 0, last_of(L), L->angle[s]);
    if (e > 15 || poly_mean_angle_dev(R, 0, last_of(R), L->angle[s]) - e < 5)
      return shape_reject("D 3");
  }
  // 4.
  if (poly_all_turns_nonneg(LC)) {
    if (H < 6) return shape_reject("D 4");
    const int axis =
        segment_angle(2, (side_sample(g.left, 2) + W - side_sample(g.right, 2)) >> 1, H - 3,
                      (side_sample(g.left, H - 3) + W - side_sample(g.right, H - 3)) >> 1);
    if (poly_mean_angle_dev(LC, 0, last_of(LC), axis) > 15) return shape_reject("D 4");
  }
  // 5.
  if (pct(poly_area(depth_of(g.top)), HW) > 1 || pct(poly_area(depth_of(g.bottom)), HW) > 1)
    return shape_reject("D 5");
  if (mean_abs_angle(fine_of(g.bottom)) <= 4) return shape_reject("D 5");
  // 6.
  for (const PolyProfile* P : {fine_of(g.top), fine_of(g.bottom)}) {
    if (last_of(P) + 1 <= 3) continue;
    const int gm = vx_argmin_fwd(P, vals(P), 0, last_of(P));
    const int h = min_turn_vertex(P, std::max(gm, 1), last_of(P) - 1);
    if (h >= 0 && P->turn[h] < -50 && P->angle[h] >= -34) return shape_reject("D 6");
  }
  // 7.
  {
    const int m = vx_argmax_fwd(L, vals(L), 1, last_of(L) - 1);
    if (m > 0 && L->value[m] > frac128(58, W)) return shape_reject("D 7");
  }
  // 8.
  {
    const int gd = vx_argmax_fwd(LD, vals(LD), 0, last_of(LD));
    if (LD->value[gd] > 1 && LD->pos[gd] > ((H + 2) >> 2) && LD->pos[gd] < frac128(96, H)) {
      const Feet f = feet_of(LD, gd);
      if (f.right - f.left == 2 && LD->turn[gd] < -30) return shape_reject("D 8");
    }
  }
  // 9.
  if (last_of(L) + 1 > 2) {
    const int h = min_turn_vertex(L, 1, last_of(L) - 1);
    if (h >= 1) {
      if (L->turn[h] <= -90) {
        if (L->rise[h] < -2 && L->rise[h - 1] > 2) return shape_reject("D 9");
      } else if (L->angle[s] > -5 && L->turn[h] < -30) {
        state.test_style = kTestStyleSerif;
      }
    }
  }
  // 10. The corners of a plain stem against the bowl's.
  if (poly_area(LD) == 0 && !poly_all_turns_nonpos(L)) {
    const int ft = g.cink(1) >= 2 * g.cink(0);
    const int fb = g.cink(W - 2) >= 2 * g.cink(W - 1);
    const int kt = g.ink(1) >= 2 * g.ink(0);
    const int kb = g.ink(H - 2) >= 2 * g.ink(H - 1);
    const int a = poly_level_crossing_fwd(L, kt, ft);
    const int b = poly_level_crossing_back(L, kb, ft);
    const int c = poly_level_crossing_fwd(R, kt, fb);
    const int d = poly_level_crossing_back(R, kb, fb);
    if (a - b < 256 || pct(b, a) > 45) {
      if ((c + d) - (a + b) < 256) return shape_reject("D 10");
      if (pct(a + b, c + d) > 45) return shape_reject("D 10");
    }
    if (d < 256 || pct(d, c) < 50) return shape_reject("D 10");
  }
  // 11.
  {
    int row = H;
    for (int r = 0; r < H && r < 64; ++r)
      if (side_sample(g.right, r) <= 1) {
        row = r;
        break;
      }
    if (row > (H >> 1)) return shape_reject("D 11");
    int col = W;
    for (int c = 0; c < W && c < 64; ++c)
      if (side_sample(g.bottom, c) <= 1) {
        col = c;
        break;
      }
    if (col > frac128(19, W)) return shape_reject("D 11");
  }
  // 12.
  if (pct(g.cink(1), H) > 90) state.test_style = kTestStylePlain;
  {
    const int from = L->angle[0] < -55 ? 1 : 0;
    const int to = last_of(L) >= 1 && L->angle[last_of(L) - 1] > 55 ? last_of(L) - 1 : last_of(L);
    state.test_slant = -poly_mean_angle(L, from, to);
  }
  // 13.
  cap_d_restore_masks();
  return 'D';
}
