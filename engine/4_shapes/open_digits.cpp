// The digits drawn with open strokes: 7, 3, 2, 4 and 5 (table entries 36,
// 32, 31, 33, 34).
//
// Sections: 7; 3; 2; 4; 5.
//
// All but 5 refuse a short glyph that floats just above the baseline (the
// baseline float check); the 5 test asks the s test before its own float
// check and answers the set with S and s where the shape alone cannot tell.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "1_base/intmath.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

// First (last) vertex of a fit's range whose value is at least t.
int find_ge_fwd(const PolyProfile* P, int lo, int hi, int t) {
  return vx_find_ge_fwd(P, P->value, lo, hi, t);
}

// The first column 0..n-1 of a side whose distance is at most t; -1 when none.
int first_sample_le(const EdgeProfileSet* s, int n, int t) {
  for (int c = 0; c < n && c < s->count && c < 64; ++c)
    if (s->samples[c] <= t) return c;
  return -1;
}
int last_sample_le(const EdgeProfileSet* s, int n, int t) {
  for (int c = std::min({n, static_cast<int>(s->count), 64}) - 1; c >= 0; --c)
    if (s->samples[c] <= t) return c;
  return -1;
}

}  // namespace

// ---- 7 ---------------------------------------------------------------------------------------

namespace {

bool seven_left_edge(const LetterGlyph& g) {
  const PolyProfile* L = fine_of(g.left);
  const int H = g.R;
  const int W = g.W;
  const int last = last_of(L);
  // 1.
  const int a = poly_vertex_at_or_before(L, H >> 1);
  const int vn = vx_argmin_back(L, L->value, 0, a);
  if (vn < 0 || pct(L->value[vn], W) > 30) return false;
  // 2. The edge jumps in under the bar.
  const int i = find_ge_fwd(L, vn, a, frac128(51, W));
  if (i <= 0) return false;
  // 3.
  if (L->angle[i - 1] < (W < 14 ? 50 : 70)) return false;
  // 4.
  const int e = L->angle[i];
  if (e < -70 || e > -8) {
    if (i + 1 >= last) return false;
    if (!in_range(L->angle[i + 1], -70, -10)) return false;
    if (pct(L->pos[i + 1], H) > 50) return false;
  }
  // 5.
  const int end = poly_vertex_at_or_after(L, frac128(115, H));
  for (int v = i + 1; v <= end - 1; ++v)
    if (L->turn[v] > 70) return false;
  return true;
}

bool seven_right_edge(const LetterGlyph& g) {
  const PolyProfile* R = fine_of(g.right);
  const int H = g.R;
  const int W = g.W;
  const int last = last_of(R);
  // 1.
  const int v = vx_argmin_back(R, R->value, 0, last);
  const int c = pct(R->pos[v], H);
  if (c > 50) return false;
  if (c > 40 && poly_mean_angle(R, 0, v) < -18) return false;
  // 2.
  if (poly_mean_angle(R, v, last) < 13 && pct(H, W) < 140) return false;
  // 3.
  const int p = find_ge_fwd(R, v, last, frac128(45, W));
  if (p >= 0 && pct(R->pos[p], H) < 25) return false;
  // 4.
  const int e = vx_argmax_back(R, R->value, v, poly_vertex_at_or_after(R, H - 3));
  if (e < 0) return false;
  const int f = pct(R->pos[e], H);
  if (f <= 58 || (f <= 74 && R->angle[e] < -7)) return false;
  // 5.
  for (int s = v; s <= e - 1; ++s) {
    if (R->angle[s] < -20) return false;
    if (R->angle[s] > 60 && R->value[s + 1] - R->value[s] > frac128(26, W)) return false;
  }
  return true;
}

}  // namespace

int shape_rule_7() {
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  // 1.
  if (g.H(0) > 8 || g.H(2) > 50 || g.H(3) + g.H(4) > 15) return shape_reject("7 1");
  // 2, 3.
  if (!seven_left_edge(g)) return shape_reject("7 2");
  if (!seven_right_edge(g)) return shape_reject("7 3");
  // 4. The top.
  const PolyProfile* TF = fine_of(g.top);
  const int tl = last_of(TF);
  const int d = poly_deepest_vertex(depth_of(g.top));
  if (d != 0) {
    const int gv = TF->value[d];
    if (pct(gv, H) > 20) return shape_reject("7 4");
    if (pct(gv, H) > 10 && gv > 2 && in_range(pct(TF->pos[d], W), 26, 59)) return shape_reject("7 4");
  } else {
    const PolyProfile* K = g.INK();
    const int r = poly_deepest_vertex(K);
    if (pct(K->pos[r], H) > 30 || pct(K->value[r], W) < 70) return shape_reject("7 4");
    const int s = poly_longest_segment(TF);
    if (s >= 0 && iabs(TF->angle[s]) > (W >= 14 ? 15 : 25)) return shape_reject("7 4");
    const int s2 = vx_argmin_fwd(TF, TF->angle, poly_vertex_at_or_after(TF, (W + 2) >> 2), tl - 1);
    if (s2 > 0 && TF->angle[s2] < 45 && pct(-TF->rise[s2], H) > 10) return shape_reject("7 4");
  }
  // 5. The bar spans the top.
  if (convex(TF)) {
    const int t = W >= 14 ? H / 10 : 2;
    const int f = vx_first_le(TF, t);
    const int b = vx_last_le(TF, t);
    if (f < 0 || b < 0 || pct(TF->pos[b] - TF->pos[f], W) < (W >= 14 ? 70 : 50))
      return shape_reject("7 5");
  }
  // 6. A narrow foot.
  {
    const PolyProfile* BF = fine_of(g.bottom);
    const int f = vx_first_le(BF, H / 5);
    const int b = vx_last_le(BF, H / 5);
    if (f >= 0 && b >= 0 && pct(BF->pos[b] - BF->pos[f], W) > 60) return shape_reject("7 6");
  }
  // 7.
  if (floats_above_baseline(g, float_bound())) return shape_reject("7 7");
  // 8.
  if (H / W < 3) return '7';
  const PolyProfile* RD = depth_of(g.right);
  if (RD->value[poly_deepest_vertex(RD)] > 2) return shape_reject("7 8");
  return kSet17;
}

// ---- 3 ---------------------------------------------------------------------------------------

namespace {

// The span of the top (bottom) coarse fit within 51/128 of H of its border
// when it bulges one way only; else 0.
int bar_span(const LetterGlyph& g, const EdgeProfileSet* side) {
  const PolyProfile* P = coarse_of(side);
  const int t = frac128(51, g.R);
  const int f = vx_first_le(P, t);
  const int b = vx_last_le(P, t);
  if (f < 0 || b < 0) return 0;
  return convex(P, f, b) ? P->pos[b] - P->pos[f] : 0;
}

}  // namespace

int shape_rule_3() {
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const int ll = last_of(L);
  const int rl = last_of(R);
  // 1.
  if (g.V(3) > 20 && g.VM(3) <= 23) return shape_reject("3 1");
  // 2.
  const int v = vx_argmin_fwd(R, R->value, 0, rl);
  if (R->pos[v] > frac128(104, H)) return shape_reject("3 2");
  // 3. The right bulge.
  bool right_bulge = false;
  if (!convex(R)) {
    int i = -1;
    for (int k = 1; k < rl; ++k)
      if (R->turn[k] <= 0) {
        i = k;
        break;
      }
    if (i >= 0 && R->pos[i] > frac128(77, H)) return shape_reject("3 3");
    int j = 0;
    for (int k = rl - 1; k >= 1; --k)
      if (R->turn[k] <= 0) {
        j = k;
        break;
      }
    if (R->pos[j] > frac128(77, H)) return shape_reject("3 3");
    const FitPeaks k = fit_peaks(depth_of(g.right));
    if (k.n > 1) return shape_reject("3 3");
    if (k.n == 1) {
      const int p = k[0];
      if (!in_range(pct(R->pos[p], H), 20, 55) || pct(R->value[p], W) > 60) return shape_reject("3 3");
      const Feet f = feet_of(R, p);
      if (R->angle[f.right] > 35 && pct(R->pos[f.right], H) < 58) return shape_reject("3 3");
    }
    right_bulge = true;
  }
  // 4. The left notches.
  const FitPeaks lk = fit_peaks(depth_of(g.left));
  if (lk.n == 0 || lk.n > 2) return shape_reject("3 4");
  const int p1 = lk[0];
  const Feet lf = feet_of(L, p1);
  int gdepth = 0;
  if (lk.n == 1) {
    if (!right_bulge && g.V(3) < 25) return shape_reject("3 4");
    int m = -1;
    for (int k = 1; k < ll; ++k)
      if (L->turn[k] <= 0) {
        m = k;
        break;
      }
    if (m < 0 || pct(L->pos[m], H) < 30) return shape_reject("3 4");
    if (!in_range(pct(L->pos[p1], H), 30, 65)) return shape_reject("3 4");
    gdepth = L->value[p1];
  } else {
    const int p2 = lk[1];
    if (pct(L->pos[p1], H) > 40 || pct(L->pos[lf.right], H) > 60) return shape_reject("3 4");
    gdepth = L->value[p1];
    if (pct(gdepth, W) < 36) return shape_reject("3 4");
    if (pct(L->pos[p2], H) < 40 || pct(L->value[p2], W) < 50) return shape_reject("3 4");
    if (pct(vx_min(L, L->value, p1, p2) - vx_min(L, L->value, 0, p1), W) < -15)
      return shape_reject("3 4");
    work_histogram(&g.up->crossings, L->pos[p1], L->pos[p2] - L->pos[p1], 5);
    if (work_pct(3) != 0) return shape_reject("3 4");
  }
  // 5. Top and bottom bars of like span.
  const int a = bar_span(g, g.top);
  if (a == 0) return shape_reject("3 5");
  const int b = bar_span(g, g.bottom);
  if (b == 0) return shape_reject("3 5");
  if (!in_range(pct(a, b), 50, 115)) return shape_reject("3 5");
  // 6.
  if (lk.n == 1) {
    if (poly_mean_angle(L, lf.left, lf.right) < -10) return shape_reject("3 6");
    if (pct(L->pos[lf.right] - L->pos[lf.left], H) < 25) return shape_reject("3 6");
    int c = W;
    for (int k = 0; k < W; ++k)
      if (g.XC(k) > 2) {
        c = k;
        break;
      }
    if (pct(c, W) < 20) return shape_reject("3 6");
    const int cp = c >> 1;
    if (cp >= gdepth) return shape_reject("3 6");
    int l = -1;
    for (int k = p1; k >= 0; --k)
      if (L->value[k] <= cp) {
        l = k;
        break;
      }
    if (l < 0 || l + 1 > ll || pct(L->pos[l], H) < 20) return shape_reject("3 6");
    int r1 = 0;
    int c1 = 0;
    glyph_walk_edge(g.up, L->pos[l + 1], cp, 0, &r1, &c1);
    if (c1 < (W >> 1) || side_sample(g.left, r1) >= c1 || pct(r1, H) > 30 || r1 == 0 || c1 == W - 1)
      return shape_reject("3 6");
    int j = -1;
    for (int k = p1; k < ll; ++k)
      if (L->value[k] <= cp) {
        j = k;
        break;
      }
    if (j < 1) return shape_reject("3 6");
    int r2 = 0;
    int c2 = 0;
    glyph_walk_edge(g.up, L->pos[j - 1], cp, 1, &r2, &c2);
    if (!(c2 >= (W >> 1) && r2 > L->pos[j - 1] && c2 != W - 1)) return shape_reject("3 6");
  } else {
    const int m = vx_argmin_fwd(L, L->value, p1, lk[1]);
    if (m < 0 || !in_range(pct(L->pos[m], H), 30, 60)) return shape_reject("3 6");
  }
  // 7.
  if (floats_above_baseline(g, float_bound())) return shape_reject("3 7");
  return '3';
}

// ---- 2 ---------------------------------------------------------------------------------------

namespace {

struct TwoWork {
  int flat_tops;  // two_top_bar: a top that is one straight segment
  int top_angle;  // two_top_bar: the top arc's mean absolute angle
};
TwoWork two;

int two_top_bar(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const int c = first_sample_le(g.top, g.W, 1);
  if (c >= 0 && pct(c, g.W) > 60) return 0;
  const int t = frac128(51, g.R);
  const int f = vx_first_le(T, t);
  const int b = vx_last_le(T, t);
  if (f < 0 || b < 0) return 0;
  if (pct(T->pos[b], g.W) <= 71) return 0;
  const int span = T->pos[b] - T->pos[f];
  if (pct(span, g.W) < 50) return 0;
  if (!convex(T, f, b)) return 0;
  const int s = poly_longest_segment(T);
  if (s >= 0 && pct(T->run[s], span) > 90) ++two.flat_tops;
  two.top_angle = poly_mean_abs_angle(T, f, b);
  return span;
}

int two_base(const LetterGlyph& g, int a) {
  const PolyProfile* B = remainder_of(g.bottom);
  const int t = frac128(51, g.R);
  const int f = vx_first_le(B, t);
  const int b = vx_last_le(B, t);
  if (f < 0 || b < 0 || pct(B->pos[b] - B->pos[f], g.W) < 60) return 0;
  const FitPeaks k = fit_peaks(depth_of(g.bottom));
  if (k.n == 0)
    return poly_mean_angle(B, f, b) <= 15 && poly_mean_abs_angle(B, f, b) <= 20 ? 1 : 0;
  if (k.n == 1) {
    const int p = k[0];
    if (pct(B->value[p], g.R) <= 20 && pct(B->pos[p], g.W) <= 50) {
      int r = 0;
      int c = 0;
      glyph_walk_edge(g.up, g.R - fine_of(g.bottom)->value[p], depth_of(g.bottom)->pos[p], 0, &r, &c);
      if (r >= a) return 1;
    }
  }
  return 0;
}

int segment_border_crossing8(const PolyProfile* P, int s) {
  const int a = P->value[s + 1];
  const int b = P->value[s];
  const int c = P->run[s];
  if (a > b) return 8 * P->pos[s] - (8 * b * c) / (a - b);
  if (a < b) return 8 * P->pos[s + 1] - (8 * a * c) / (a - b);
  return 0;
}

}  // namespace

int shape_rule_2() {
  two = TwoWork{};
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const int rl = last_of(R);
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.H(0) != 0 || (64 * H) / W > 200) return shape_reject("2 1");
  // 2. The notch on the left under the top arc.
  const FitPeaks lk = fit_peaks(depth_of(g.left));
  if (lk.n != 1) return shape_reject("2 2");
  const int p = lk[0];
  const int gr = L->pos[p];
  if (pct(gr, H) > 65) return shape_reject("2 2");
  {
    const Feet f = feet_of(L, p);
    if (pct(L->pos[f.right], H) < 42 || pct(L->value[p] - L->value[f.left], W) < 30 ||
        poly_mean_angle_ends(L, f.left, f.right) > 20)
      return shape_reject("2 2");
    for (int v = p + 1; v <= f.right - 1; ++v)
      if (L->turn[v] < -35 && pct(L->pos[v], H - 1) > 70) return shape_reject("2 2");
  }
  // 3. The bulge on the right over the base.
  const FitPeaks rk = fit_peaks(depth_of(g.right));
  if (rk.n != 1) return shape_reject("2 3");
  const int q = rk[0];
  const int a = R->pos[q];
  if (a <= gr || pct(a, H) < 50) return shape_reject("2 3");
  {
    const Feet f = feet_of(depth_of(g.right), q);
    if (f.left + 1 > rl || !convex(R, 0, f.left + 1)) return shape_reject("2 3");
    if (pct(R->value[q] - std::max(R->value[f.left], R->value[f.right]), W) < 18)
      return shape_reject("2 3");
    if (poly_mean_angle_ends(R, f.left, f.right) < -5) return shape_reject("2 3");
    const int m = vx_argmin_fwd(R, R->value, q + 1, rl);
    if (m >= 0 && m < rl - 1 && pct(vx_max(R, R->value, m, rl - 1), W) > 33)
      return shape_reject("2 3");
  }
  // 4. The tail flag.
  int t = 0;
  if (g.H(2) > 5 && crossing_rows_equal(&g.up->crossings, H / 2, H - 1, 2) == 0) t = 1;
  // 5.
  two.flat_tops = 0;
  const int s = two_top_bar(g);
  if (s == 0) return shape_reject("2 5");
  if (two_base(g, R->pos[q]) == 0) return shape_reject("2 5");
  // 6.
  if (g.V(4) > 5 && (g.V(4) > 40 || g.VM(4) > 50)) return shape_reject("2 6");
  if (R->angle[0] > 0) return shape_reject("2 6");
  {
    const int i = vx_find_ge_fwd(R, R->angle, 0, q, 25);
    if (i > 0 && pct(R->pos[i], H - 1) < 12) return shape_reject("2 6");
  }
  // 7.
  if (floats_above_baseline(g, float_bound())) return shape_reject("2 7");
  // 8. A straight top: a Z-like 2.
  if (two.top_angle < 18) {
    const int WH = W * H;
    if (pct(poly_area(L), WH) > pct(poly_area(R), WH)) ++t;
    const int s1 = poly_longest_segment(L);
    const int s2 = poly_longest_segment(R);
    if (s1 < 0 || s2 < 0) return shape_reject("2 8");
    if (iabs(L->angle[s1]) < 8 || iabs(R->angle[s2]) < 8) {
      const PolyProfile* K = g.INK();
      const int q1 = poly_vertex_at_or_after(K, H >> 2);
      const int q2 = poly_vertex_at_or_before(K, H - (H >> 2));
      if (q1 >= 0 && q2 >= 0 && K->value[q1] < W / 3 && K->value[q2] < W / 3 &&
          vx_max(K, K->value, q1, q2) > (3 * W) / 4)
        return shape_pair_option() ? '2' : kSet2Zz;
    }
    {
      const ShapeTestInputs& in = shape_test_inputs();
      if (!shear_into(in.scratch_glyph_a, g.up, (R->angle[s2] - L->angle[s1]) >> 1))
        return shape_reject("2 8.3");
      glyph_transpose(in.scratch_glyph_b, in.scratch_glyph_a);
      glyph_row_ink_profile(in.scratch_glyph_b);
      const PolyProfile* CK = &in.scratch_glyph_b->row_ink.fine;
      const int mx = vx_max(CK, CK->value, 0, last_of(CK)) << in.scratch_glyph_b->header.scale_shift;
      if (pct(mx, H) > 88) return shape_reject("2 8.3");
    }
    if (L->pos[s1] <= R->pos[s2 + 1] && R->pos[s2] <= L->pos[s1 + 1] &&
        in_range(R->angle[s2], 26, 59) && in_range(L->angle[s1] + R->angle[s2], -7, 7)) {
      const int zl = segment_border_crossing8(L, s1);
      const int zr = segment_border_crossing8(R, s2);
      if (2 * zr <= 3 * (8 * H - zl)) {
        if (t == 0) return shape_reject("2 8.4");
        return two.flat_tops == 0 ? kSet2Zz : shape_reject("2 8.4");
      }
    } else {
      const PolyProfile* T = fine_of(g.top);
      const int b = vx_last_le(T, frac128(51, H));
      if (b < 0) return shape_reject("2 8.5");
      const int v = T->pos[b];
      const int c = poly_level_crossing_fwd(R, 0, W - v - 1);
      if (c < 20 * s) return t != 0 ? kSet2Zz : shape_reject("2 8.5");
    }
  }
  // 9.
  if (two.flat_tops != 0) return kSet2Zz;
  work_histogram(&g.up->crossings, gr, H - gr, 5);
  if (work_pct(2) > 0) state.test_style = kTestStyleSerif;
  return '2';
}

// ---- 4 ---------------------------------------------------------------------------------------

namespace {

bool four_closed_crossings(const LetterGlyph& g) {
  return in_range(g.H(1), 31, 92) && in_range(g.M(1), 36, 80) && in_range(g.H(2), 8, 70) &&
         in_range(g.M(2), 26, 72) && g.H(0) == 0 && g.H(4) == 0 && g.V(4) == 0;
}

bool four_open_outline(const LetterGlyph& g) {
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  if (vx_max(LD, LD->value, 0, last_of(LD)) != 0) return false;
  const int v = vx_argmin_fwd(L, L->value, 0, last_of(L));
  if (!(L->pos[v] > (H >> 1) && L->value[last_of(L)] != 0)) return false;
  const int a = poly_mean_angle(L, 0, v);
  if (!in_range(a, -45, -25) || poly_mean_angle_dev(L, 0, v, a) > 5) return false;
  if (vx_max(RD, RD->value, 0, last_of(RD)) != 0) return false;
  if (vx_max(R, R->value, 0, last_of(R)) > (W >> 2)) return false;
  for (const EdgeProfileSet* side : {g.top, g.bottom}) {
    const PolyProfile* D = depth_of(side);
    const PolyProfile* Fs = fine_of(side);
    if (vx_max(D, D->value, 0, last_of(D)) != 0) return false;
    if (Fs->pos[vx_argmin_fwd(Fs, Fs->value, 0, last_of(Fs))] <= (W >> 1)) return false;
    if (Fs->value[last_of(Fs)] == 0) return false;
  }
  return true;
}

}  // namespace

int shape_rule_4() {
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* B = fine_of(g.bottom);
  const PolyProfile* BD = depth_of(g.bottom);
  const PolyProfile* K = g.INK();
  const int ll = last_of(L);
  const int rl = last_of(R);
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  if (pct(W, H) >= 141) return shape_reject("4 1");
  if (floats_above_baseline(g, float_bound())) return shape_reject("4 1");
  // 2. An open-topped 4.
  if (!four_closed_crossings(g)) {
    if (g.H(1) <= 90 || g.H(1) + g.H(2) <= 98) return shape_reject("4 2");
    if (g.V(1) > 90 && g.V(1) + g.V(2) > 98 && four_open_outline(g)) return '4';
    return shape_reject("4 2");
  }
  // 3. The cross bar.
  const int r = vx_argmax_fwd(K, K->value, 0, last_of(K));
  const int h = pct(K->pos[r], H);
  if (!in_range(h, 50, 82) || g.M(2) >= h || (g.H(3) > 5 && g.M(3) < h - 15))
    return shape_reject("4 3");
  // 4. The bar's underside.
  const int n = vx_argmin_fwd(B, B->value, 0, last_of(B));
  int i = -1;
  for (int k = n; k >= 1; --k)
    if (B->angle[k] < -40) {
      i = k;
      break;
    }
  if (i < 0) return shape_reject("4 4");
  if (i > 1 && B->angle[i - 1] < B->angle[i]) --i;
  const int bv = B->value[i];
  const int bc = B->pos[i];
  for (int k = i - 1; k >= 0; --k)
    if ((B->angle[k] > 30 && B->rise[k] > 1) || B->value[k] < frac128(90, bv))
      return shape_reject("4 4");
  // 5.
  const int tr = H - bv;
  if (g.ink(tr) < div_round(g.ink(H >> 2), 3)) return shape_reject("4 5");
  if (bc > frac128(115, W) || bv < frac128(13, H) || bv > (H >> 1)) return shape_reject("4 5");
  if (bc > 2 && !in_range(poly_mean_angle(B, 0, i), -20, 25)) return shape_reject("4 5");
  if (bc <= 2 && iabs(bv - B->value[0]) > frac128(26, B->value[0])) return shape_reject("4 5");
  if (pct(vx_min(B, B->value, 0, i), bv) <= 69) return shape_reject("4 5");
  // 6.
  {
    int r1 = 0;
    int c1 = 0;
    glyph_walk_edge(g.up, tr, bc, 0, &r1, &c1);
    if (r1 < K->pos[r]) return shape_reject("4 6");
  }
  // 7.
  glyph_band_row_crossings(&in.scratch_glyph_a->crossings, g.turned, 0, 0, W - 1, tr);
  if (in.scratch_glyph_a->crossings.class_percent[3] > 15) return shape_reject("4 7");
  // 8.
  {
    const FitPeaks k = fit_peaks(BD);
    if (k.n > 1) return shape_reject("4 8");
    if (k.n == 1 && i < k[0] && BD->pos[k[0]] < frac128(77, W) && BD->value[k[0]] > 1)
      return shape_reject("4 8");
  }
  // 9.
  const FitPeaks lk = fit_peaks(LD);
  if (lk.n > 1) return shape_reject("4 9");
  const int pl = lk.n == 1 ? lk[0] : -1;
  if (pl >= 0 && LD->pos[pl] < tr && LD->value[pl] > 2) return shape_reject("4 9");
  // 10.
  int nd = 0;
  {
    const FitPeaks rk = fit_peaks(RD);
    if (rk.n == 0) {
      if (pl >= 0 && tr < LD->pos[pl] && LD->value[pl] > frac128(26, W)) return shape_reject("4 10");
      const int u = poly_vertex_at_or_after(R, tr);
      if (u >= 0 && poly_mean_angle(R, 0, u) < -15) return shape_reject("4 10");
    } else {
      const int pr = rk[0];
      if (vx_max(RD, RD->value, 0, last_of(RD)) > frac128(58, W)) return shape_reject("4 10");
      if (RD->pos[pr] < tr) {
        const Feet f = feet_of(RD, pr);
        const int y = RD->pos[f.right];
        CrossingBlock upper{};
        CrossingBlock lower{};
        own_histogram(&upper, &g.up->crossings, 0, y, 5);
        own_histogram(&lower, &g.up->crossings, y, tr - y, 5);
        if (lower.class_percent[2] > 20 && upper.class_percent[1] > 80) {
          nd = pct(RD->value[pr], W - 1);
          if (pr >= 1 && RD->angle[pr - 1] > 80) return shape_reject("4 10");
        }
      }
    }
  }
  // 11.
  {
    const int e = vx_find_ge_back(R, R->value, 0, poly_vertex_at_or_after(R, K->pos[r]), W >> 1);
    if (e > 0 && pct(R->pos[e], H) > 40 && poly_mean_angle(R, 0, e) < 15) return shape_reject("4 11");
  }
  // 12. The diagonal on the left.
  int o = poly_vertex_at_or_after(L, K->pos[r]);
  if (o < 0) return shape_reject("4 12");
  int x = vx_argmax_fwd(L, L->value, o, ll);
  if (L->angle[x] < -30) --x;
  if (x < o) return shape_reject("4 12");
  o = static_cast<int>(index_of_min16(L->turn + o, x - o + 1) - L->turn);
  const int am = poly_mean_angle(L, 0, o);
  const PolyProfile* C = coarse_of(g.left);
  int k = poly_vertex_at_or_before(C, L->pos[o]);
  if (k < 0) return shape_reject("4 12");
  while (k > 0 && C->value[k] > (W >> 2)) --k;
  if (pct(C->pos[k], H) <= 39) return shape_reject("4 12");
  int alpha = 0;
  if (!(poly_turns_nonpos(C, 0, k) && k != 1)) {
    int j = -1;
    if (k >= 2) j = static_cast<int>(index_of_max16(C->turn + 1, k - 1) - C->turn);
    if (k >= 2 && j >= 1 && C->turn[j] > 30 && in_range(pct(C->pos[j], C->pos[k]), 31, 69) &&
        poly_mean_angle(C, j, k - 1) <= 2) {
      alpha = C->angle[j - 1];
      k = j;
    } else {
      const int s = vx_argmax_fwd(C, profile_signed(C->run), 0, k);
      if (s < 0 || pct(C->run[s], H) < 35) return shape_reject("4 12");
      alpha = C->angle[s];
    }
    if (!in_range(alpha, -52, 2)) return shape_reject("4 12");
    int d = 0;
    if (!angle_between(0, C->value[0], C->pos[k], C->value[k], &d)) return shape_reject("4 12");
    if (poly_mean_angle_dev(C, 0, k, d) > 19) return shape_reject("4 12");
  }
  // 13.
  const bool deep_top =
      pct(vx_max(depth_of(g.top), depth_of(g.top)->value, 0, last_of(depth_of(g.top))), H) > 20;
  if (k == 1) {
    if (alpha >= -4 && nd > 5) return shape_reject("4 13");
    if (alpha >= -14 && nd > 15) return shape_reject("4 13");
    if (alpha >= -14 && pct(H, W) < 200 && !deep_top) return shape_reject("4 13");
  }
  // 14.
  {
    const int ar = poly_mean_angle(R, 0, poly_vertex_at_or_after(R, H >> 1));
    int lim = (-18 * W) / H;
    const int mn = vx_argmin_fwd(R, R->value, poly_vertex_at_or_after(R, H / 3), rl);
    if (mn >= 0 && pct(iabs(R->pos[mn] - K->pos[r]), H) < 10) lim = div_round(lim, 4);
    if (lim < ar + am && !deep_top && nd <= 4) return shape_reject("4 14");
  }
  // 15. A foot serif.
  {
    const Feet f = feet_of(K, r);
    if (f.right < last_of(K)) {
      const int y = K->pos[f.right];
      if (row_ink_run_check(y, y + 1, y + 1, H - 1, 1)) state.test_style = kTestStyleSerif;
    }
  }
  // 16.
  if (!second_job_mode_set()) return '4';
  // 17.
  {
    const PolyProfile* Kt = g.CINK();
    const int c = Kt->pos[vx_argmax_back(Kt, Kt->value, 0, last_of(Kt))];
    const int b0 = first_sample_le(g.bottom, W, 0);
    const int t0 = last_sample_le(g.top, W, 0);
    if ((b0 >= 0 && c < b0) || (t0 >= 0 && c > t0)) return shape_reject("4 17");
    if (pct(c, W - 1) < g.VM(2)) return shape_reject("4 17");
  }
  // 18.
  if (poly_mean_angle(L, 0, ll) < -4 || pct(vx_max(RD, RD->value, 0, last_of(RD)), W) <= 20)
    return '4';
  return shape_reject("4 18");
}

// ---- 5 ---------------------------------------------------------------------------------------

namespace {

struct FiveWork {
  int bar_span;
  int bar_angle;
  int bar_start;
  int base_angle;
};
FiveWork five;

int five_top_bar(const LetterGlyph& g, int a) {
  const PolyProfile* T = fine_of(g.top);
  const int H = g.R;
  const int e = vx_first_le(T, frac128(a == 1 ? 19 : 32, H));
  const int x = vx_last_le(T, (H + 2) >> 2);
  if (e < 0 || x < 0) return 0;
  five.bar_span = T->pos[x] - T->pos[e];
  if (a == 0 && pct(five.bar_span, g.W) < 35) return 0;
  five.bar_angle = poly_mean_abs_angle(T, e, x);
  if (a == 1) return 1;
  const int gg = vx_first_le(T, frac128(51, H));
  five.bar_start = gg > 0 ? T->pos[gg - 1] : T->pos[0];
  const FitPeaks k = fit_peaks(depth_of(g.top));
  if (k.n == 0) return poly_mean_angle(T, e, x) <= 11 && five.bar_angle <= 30 ? 1 : 0;
  for (int n = k.n - 1; n >= 0; --n) {
    const int p = k[n];
    const bool ok = e < p && p < x ? pct(T->value[p], H) <= 10 : pct(T->pos[p], g.W) <= 30;
    if (!ok) return 0;
  }
  return 1;
}

int five_base(const LetterGlyph& g) {
  const PolyProfile* B = fine_of(g.bottom);
  const PolyProfile* BC = coarse_of(g.bottom);
  const int c = (g.R + 1) >> 1;
  const int f = vx_first_le(B, c);
  const int b = vx_last_le(B, c);
  if (f < 0 || b < 0 || pct(B->pos[b] - B->pos[f], g.W) < 60) return 0;
  five.base_angle = poly_mean_abs_angle(B, f, b);
  const int f2 = vx_first_le(BC, c);
  const int b2 = vx_last_le(BC, c);
  return f2 >= 0 && b2 >= 0 && convex(BC, f2, b2) ? 1 : 0;
}

}  // namespace

int shape_rule_5() {
  five = FiveWork{};
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const int ll = last_of(L);
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  const FitPeaks lk = fit_peaks(depth_of(g.left));
  if (lk.n != 1) return shape_reject("5 1");
  const int p = lk[0];
  const int pl = L->pos[p];
  // 2.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, pl, W - 1, H - 1);
  if (work_pct(2) > 30) return shape_reject("5 2");
  // 3. The left bulge.
  if (!in_range(pct(pl, H), 40, 85)) return shape_reject("5 3");
  const Feet lf = feet_of(depth_of(g.left), p);
  if (lf.left + 1 > ll) return shape_reject("5 3");
  if (pct(L->pos[lf.left], H) <= 19 || pct(L->pos[lf.left + 1], H) <= 29) return shape_reject("5 3");
  {
    const int from = vx_find_le_fwd(L, L->value, 0, lf.left + 1, frac128(96, W));
    if (from < 0 || !convex(L, from, lf.left + 1)) return shape_reject("5 3");
  }
  const int lv = L->value[p];
  if (lv == W) return shape_reject("5 3");
  const int al = poly_mean_angle_ends(L, lf.left, lf.right);
  if (pct(L->pos[lf.right] - L->pos[lf.left], H) >= 41 && al > 30) return shape_reject("5 3");
  // 4. The right bulge.
  const FitPeaks rk = fit_peaks(depth_of(g.right));
  if (rk.n != 1) return shape_reject("5 4");
  const int q = rk[0];
  const int rp = R->pos[q];
  if (!in_range(pct((pl + rp) / 2, H), 25, 60) || !in_range(pct(rp, H), 5, 45))
    return shape_reject("5 4");
  const Feet rf = feet_of(depth_of(g.right), q);
  if (pct(R->pos[rf.right], H) <= 19 || rf.right < 1) return shape_reject("5 4");
  {
    const int y = R->pos[rf.right - 1];
    if (pct(y, H) > 70) return shape_reject("5 4");
    const PolyProfile* RC = coarse_of(g.right);
    const int from = poly_vertex_at_or_before(RC, y);
    if (from < 0 || !convex(RC, from, last_of(RC))) return shape_reject("5 4");
  }
  const int rv = R->value[q];
  const int ar = poly_mean_angle_ends(R, rf.left, rf.right);
  if (ar > 25 || pct(iabs(rv - lv), W) > 50 || pct(lv, W) < 50 || pct(rv, W) <= 24 || g.V(4) > 20)
    return shape_reject("5 4");
  // 5.
  if (g.H(0) != 0 || g.H(1) + g.H(2) <= 84) return shape_reject("5 5");
  if (five_top_bar(g, 0) == 0 || five_base(g) == 0) return shape_reject("5 5");
  if (al - ar > 60) return shape_reject("5 5");
  // 6.
  {
    const PolyProfile* Kt = g.CINK();
    const int c = vx_argmax_fwd(Kt, Kt->value, 0, last_of(Kt));
    if (Kt->value[c] == H && frac128(51, W) < Kt->pos[c] && Kt->pos[c] < frac128(77, W) &&
        fit_peaks(Kt).n > 2)
      return shape_reject("5 6");
  }
  // 7.
  const int twos = crossing_rows_equal(&g.up->crossings, 0, rp - 1, 2);
  const int z = pct(twos, rp);
  if (z > 75) return shape_reject("5 7");
  if (twos >= 3 && five.bar_angle > 20 && five.base_angle - five.bar_angle <= 9)
    return shape_reject("5 7");
  // 8.
  const int aux = shape_aux_pack(five.base_angle - five.bar_angle, twos, g.up->header.scale_shift);
  const int z2 = pct(crossing_rows_equal(&g.up->crossings, pl, H - 1, 2), H - pl);
  // 9.
  if (z < 15 && z2 < 15 &&
      pct(poly_area_between(R, rf.left, rf.right), poly_area_between(L, lf.left, lf.right)) < 50) {
    state.test_aux = aux;
    return '5';
  }
  // 10.
  if (line_x_height() != 0 && line_tall_height() != 0 && shape_rule_s() == 0 &&
      floats_above_baseline(g, float_bound(), false))
    return shape_reject("5 10");
  auto answer = [&](int r) {
    state.test_aux = aux;
    return r;
  };
  // 11.
  if (W >= 14 && pct(five.bar_start, W) <= 16) {
    const int a0 = L->angle[0];
    if (a0 <= -71 && ll >= 1 && L->turn[1] > 64) {
      if (z >= 10) return answer(kSetS5);
      if (H < W && z2 == 0) return answer(kSetS5);
      return answer('5');
    }
    if (a0 <= -30) {
      const int i2 = vx_find_ge_fwd(L, L->angle, 0, p, 30);
      if (i2 >= 1) {
        const int f = vx_find_le_back(L, L->angle, 0, i2, -50);
        const int i1 = f < 0 ? 0 : f + 1;
        if (i1 >= i2) return shape_reject("5 11");
        int sa = 0;
        if (!angle_between(L->pos[i1], L->value[i1], L->pos[i2], L->value[i2], &sa))
          return shape_reject("5 11");
        const int d = poly_mean_angle_dev(L, i1, i2, sa);
        if (d > 25 || (d > 22 && z != 0)) return shape_reject("5 11");
        const int tn = L->turn[i2];
        const int an = L->angle[i2];
        if (tn + an > 160) return answer('5');
        const int tp = L->value[i2 - 1] <= frac128(15, H) ? L->turn[i2 - 1] : 0;
        if (tn > 70) return answer(kSetS5);
        if (tn + tp > 55 && an > 40) return answer(kSetS5);
        if (vx_find_ge_fwd(L, L->angle, 0, p, 70) > 0) return answer(kSetS5);
      }
      if (R->angle[0] > 0 && ll >= 1 && L->angle[ll - 1] > 0) return answer(kSetS5);
      if (al - ar >= 0) return shape_reject("5 11");
      return answer(kSetS5);
    }
    if (poly_chord_check(g.left, 0, lf.left) && z < 10) return answer('5');
    return answer(kSetS5);
  }
  // 12.
  return answer(kSetS5);
}
