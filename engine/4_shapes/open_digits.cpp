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
  // The scan stops at n, at the side's count or at 64 samples, whichever comes first.
  for (int c = 0; c < n && c < s->count && c < 64; ++c)
    if (s->samples[c] <= t) return c;
  return -1;
}
int last_sample_le(const EdgeProfileSet* s, int n, int t) {
  // The scan starts at the smallest of n, count and 64, minus one, and walks back.
  for (int c = std::min({n, static_cast<int>(s->count), 64}) - 1; c >= 0; --c)
    if (s->samples[c] <= t) return c;
  return -1;
}

}  // namespace

// ---- 7 ---------------------------------------------------------------------------------------

namespace {

bool seven_left_edge(const LetterGlyph& g) {
  const int last = last_of(g.G);
  // 1.
  const int a = poly_vertex_at_or_before(g.G, g.R >> 1);
  const int vn = vx_argmin_back(g.G, g.G->value, 0, a);
  if (vn < 0 || pct(g.G->value[vn], g.W) > 30) return false;
  // 2. The edge jumps in under the bar.
  const int i = find_ge_fwd(g.G, vn, a, frac128(51, g.W));
  if (i <= 0) return false;
  // 3.
  if (g.G->angle[i - 1] < (g.W < 14 ? 50 : 70)) return false;
  // 4.
  const int e = g.G->angle[i];
  if (e < -70 || e > -8) {
    if (i + 1 >= last) return false;
    if (!in_range(g.G->angle[i + 1], -70, -10)) return false;
    if (pct(g.G->pos[i + 1], g.R) > 50) return false;
  }
  // 5.
  const int end = poly_vertex_at_or_after(g.G, frac128(115, g.R));
  for (int v = i + 1; v <= end - 1; ++v)
    if (g.G->turn[v] > 70) return false;
  return true;
}

bool seven_right_edge(const LetterGlyph& g) {
  const int last = last_of(g.F);
  // 1.
  const int v = vx_argmin_back(g.F, g.F->value, 0, last);
  const int c = pct(g.F->pos[v], g.R);
  if (c > 50) return false;
  if (c > 40 && poly_mean_angle(g.F, 0, v) < -18) return false;
  // 2.
  if (poly_mean_angle(g.F, v, last) < 13 && pct(g.R, g.W) < 140) return false;
  // 3.
  const int p = find_ge_fwd(g.F, v, last, frac128(45, g.W));
  if (p >= 0 && pct(g.F->pos[p], g.R) < 25) return false;
  // 4.
  const int e = vx_argmax_back(g.F, g.F->value, v, poly_vertex_at_or_after(g.F, g.R - 3));
  if (e < 0) return false;
  const int f = pct(g.F->pos[e], g.R);
  if (f <= 58 || (f <= 74 && g.F->angle[e] < -7)) return false;
  // 5.
  for (int s = v; s <= e - 1; ++s) {
    // Between v and e no segment may fall below -20, and a steep segment (above 60) may add at
    // most frac128(26, W) to the F value.
    if (g.F->angle[s] < -20) return false;
    if (g.F->angle[s] > 60 && g.F->value[s + 1] - g.F->value[s] > frac128(26, g.W)) return false;
  }
  return true;
}

}  // namespace

int shape_rule_7() {
  // Step 1 allows at most 8 in H(0), 50 in H(2), and 15 in H(3) and H(4) together.
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.H(0) > 8 || g.H(2) > 50 || g.H(3) + g.H(4) > 15) return shape_reject("7 1");
  // 2, 3.
  if (!seven_left_edge(g)) return shape_reject("7 2");
  if (!seven_right_edge(g)) return shape_reject("7 3");
  // 4. The top.
  const int tl = last_of(g.TF);
  // d is the deepest TD vertex. A non-zero d refuses a TF value over 20 percent of R, or over 10
  // percent and above 2 when d lies 26 to 59 percent along W.
  const int d = poly_deepest_vertex(g.TD);
  if (d != 0) {
    const int gv = g.TF->value[d];
    if (pct(gv, g.R) > 20) return shape_reject("7 4");
    if (pct(gv, g.R) > 10 && gv > 2 && in_range(pct(g.TF->pos[d], g.W), 26, 59))
      return shape_reject("7 4");
  } else {
    // When d is 0, the INK vertex from poly_deepest_vertex must lie within the top 30 percent of
    // R, with a value of at least 70 percent of W.
    const int r = poly_deepest_vertex(g.INK());
    if (pct(g.INK()->pos[r], g.R) > 30 || pct(g.INK()->value[r], g.W) < 70)
      return shape_reject("7 4");
    // The longest TF segment must stay within 15 of 0, or within 25 when W is under 14.
    const int s = poly_longest_segment(g.TF);
    if (s >= 0 && iabs(g.TF->angle[s]) > (g.W >= 14 ? 15 : 25)) return shape_reject("7 4");
    // s2 is the TF segment of least angle from a quarter of W on. One below 45 that falls by more
    // than 10 percent of R refuses; s2 = 0 is not tested.
    const int s2 =
        vx_argmin_fwd(g.TF, g.TF->angle, poly_vertex_at_or_after(g.TF, (g.W + 2) >> 2), tl - 1);
    if (s2 > 0 && g.TF->angle[s2] < 45 && pct(-g.TF->rise[s2], g.R) > 10)
      return shape_reject("7 4");
  }
  // 5. The bar spans the top.
  if (convex(g.TF)) {
    // For a convex TF, the vertices within t of the border (R / 10, or 2 when W is under 14) must
    // spread over at least 70 percent of W, or 50 percent when W is under 14.
    const int t = g.W >= 14 ? g.R / 10 : 2;
    const int f = vx_first_le(g.TF, t);
    const int b = vx_last_le(g.TF, t);
    if (f < 0 || b < 0 || pct(g.TF->pos[b] - g.TF->pos[f], g.W) < (g.W >= 14 ? 70 : 50))
      return shape_reject("7 5");
  }
  // 6. A narrow foot.
  {
    // BF vertices within R / 5 of the border must spread over no more than 60 percent of W.
    const int f = vx_first_le(g.BF, g.R / 5);
    const int b = vx_last_le(g.BF, g.R / 5);
    if (f >= 0 && b >= 0 && pct(g.BF->pos[b] - g.BF->pos[f], g.W) > 60) return shape_reject("7 6");
  }
  // 7.
  if (floats_above_baseline(g, float_bound())) return shape_reject("7 7");
  // 8.
  if (g.R / g.W < 3) return '7';
  // Just before this line, R / W below 3 in integer division answers '7'; for example, R = 40 and
  // W = 14 give 2. A taller glyph with an RD depth above 2 is refused; otherwise the answer is
  // kSet17.
  if (g.RD->value[poly_deepest_vertex(g.RD)] > 2) return shape_reject("7 8");
  return kSet17;
}

// ---- 3 ---------------------------------------------------------------------------------------

namespace {

// The span of the top (bottom) coarse fit P within 51/128 of R of its
// border when it bulges one way only; else 0.
int bar_span(const LetterGlyph& g, const PolyProfile* P) {
  const int t = frac128(51, g.R);
  const int f = vx_first_le(P, t);
  const int b = vx_last_le(P, t);
  if (f < 0 || b < 0) return 0;
  return convex(P, f, b) ? P->pos[b] - P->pos[f] : 0;
}

// A right side that is not convex bulges as a 3's: its inward bends lie
// high, and its one notch, if any, sits between a fifth and the middle
// and is not too deep.
bool three_right_bulge_fits(const LetterGlyph& g) {
  const int rl = last_of(g.F);
  // i is the first inner F vertex with a non-positive turn, and it must lie no lower than
  // frac128(77, R).
  int i = -1;
  for (int k = 1; k < rl; ++k)
    if (g.F->turn[k] <= 0) {
      i = k;
      break;
    }
  if (i >= 0 && g.F->pos[i] > frac128(77, g.R)) return false;
  // j is the last such vertex, searched from rl - 1. With none, j stays 0 and the row of vertex 0
  // is tested.
  int j = 0;
  for (int k = rl - 1; k >= 1; --k)
    if (g.F->turn[k] <= 0) {
      j = k;
      break;
    }
  if (g.F->pos[j] > frac128(77, g.R)) return false;
  // More than one RD peak refuses. A single peak must lie 20 to 55 percent down R with an F value
  // of at most 60 percent of W, and its right foot may not start a segment above 35 while lying
  // above 58 percent of R.
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n > 1) return false;
  if (k.n == 1) {
    const int p = k[0];
    if (!in_range(pct(g.F->pos[p], g.R), 20, 55) || pct(g.F->value[p], g.W) > 60) return false;
    const Feet f = feet_of(g.F, p);
    if (g.F->angle[f.right] > 35 && pct(g.F->pos[f.right], g.R) < 58) return false;
  }
  return true;
}

// One notch on the left (vertex p1, feet lf, depth gdepth): it is wide
// and does not lean up, the glyph's three-crossing columns start right of
// a fifth, and edge walks from half their column above and below the
// notch run into the arms.
bool three_one_notch_arms(const LetterGlyph& g, int p1, const Feet& lf, int gdepth) {
  const int ll = last_of(g.G);
  // The notch must not average below -10 between its feet and must span at least 25 percent of R.
  if (poly_mean_angle(g.G, lf.left, lf.right) < -10) return false;
  if (pct(g.G->pos[lf.right] - g.G->pos[lf.left], g.R) < 25) return false;
  // c is the first column with XC above 2, or W when there is none. It must lie at least 20
  // percent along W.
  int c = g.W;
  for (int k = 0; k < g.W; ++k)
    if (g.XC(k) > 2) {
      c = k;
      break;
    }
  if (pct(c, g.W) < 20) return false;
  // cp, half of c, is the column both edge walks start from, and it must be less than the notch
  // depth.
  const int cp = c >> 1;
  if (cp >= gdepth) return false;
  // l is the last vertex at or before p1 with a G value of at most cp. It must not be the last
  // vertex, and it must lie at least 20 percent down R.
  int l = -1;
  for (int k = p1; k >= 0; --k)
    if (g.G->value[k] <= cp) {
      l = k;
      break;
    }
  if (l < 0 || l + 1 > ll || pct(g.G->pos[l], g.R) < 20) return false;
  int r1 = 0;
  int c1 = 0;
  // A walk in direction 0 from the row after l must end in the right half, right of the left
  // sample on its end row, within the top 30 percent, and off both row 0 and the last column.
  glyph_walk_edge(g.up, g.G->pos[l + 1], cp, 0, &r1, &c1);
  if (c1 < (g.W >> 1) || side_sample(g.left, r1) >= c1 || pct(r1, g.R) > 30 || r1 == 0 ||
      c1 == g.W - 1)
    return false;
  // j is the first vertex from p1 on with a G value of at most cp. It must be at least 1, because
  // the row of the vertex before it is used.
  int j = -1;
  for (int k = p1; k < ll; ++k)
    if (g.G->value[k] <= cp) {
      j = k;
      break;
    }
  if (j < 1) return false;
  int r2 = 0;
  int c2 = 0;
  // The walk in direction 1 must end in the right half, below its start row, and off the last
  // column.
  glyph_walk_edge(g.up, g.G->pos[j - 1], cp, 1, &r2, &c2);
  return c2 >= (g.W >> 1) && r2 > g.G->pos[j - 1] && c2 != g.W - 1;
}

}  // namespace

int shape_rule_3() {
  const LetterGlyph& g = shape_view();
  const int ll = last_of(g.G);
  // Step 1 refuses V(3) above 20 when VM(3) is 23 or less.
  const int rl = last_of(g.F);
  // 1.
  if (g.V(3) > 20 && g.VM(3) <= 23) return shape_reject("3 1");
  // 2.
  const int v = vx_argmin_fwd(g.F, g.F->value, 0, rl);
  if (g.F->pos[v] > frac128(104, g.R)) return shape_reject("3 2");
  // 3. The right bulge.
  bool right_bulge = false;
  // A convex F skips the bulge test. right_bulge records that the test ran and passed.
  if (!convex(g.F)) {
    if (!three_right_bulge_fits(g)) return shape_reject("3 3");
    right_bulge = true;
  }
  // 4. The left notches.
  const FitPeaks lk = fit_peaks(g.LD);
  // There must be one or two LD peaks; p1 is the first and lf its feet on G.
  if (lk.n == 0 || lk.n > 2) return shape_reject("3 4");
  const int p1 = lk[0];
  const Feet lf = feet_of(g.G, p1);
  int gdepth = 0;
  // One notch needs either a bulge from step 3 or a V(3) of at least 25. It also needs a first
  // non-positive G turn at 30 percent of R or lower, and the notch itself 30 to 65 percent down.
  if (lk.n == 1) {
    if (!right_bulge && g.V(3) < 25) return shape_reject("3 4");
    int m = -1;
    for (int k = 1; k < ll; ++k)
      if (g.G->turn[k] <= 0) {
        m = k;
        break;
      }
    if (m < 0 || pct(g.G->pos[m], g.R) < 30) return shape_reject("3 4");
    if (!in_range(pct(g.G->pos[p1], g.R), 30, 65)) return shape_reject("3 4");
    gdepth = g.G->value[p1];
  } else {
    // With two notches, the first must lie within the top 40 percent, with its right foot by 60
    // percent and a depth of at least 36 percent of W. The second must lie at 40 percent or lower
    // and be at least 50 percent deep.
    const int p2 = lk[1];
    if (pct(g.G->pos[p1], g.R) > 40 || pct(g.G->pos[lf.right], g.R) > 60)
      return shape_reject("3 4");
    gdepth = g.G->value[p1];
    if (pct(gdepth, g.W) < 36) return shape_reject("3 4");
    if (pct(g.G->pos[p2], g.R) < 40 || pct(g.G->value[p2], g.W) < 50) return shape_reject("3 4");
    // The least G value between the notches may be at most 15 percent of W below the least value
    // above p1.
    if (pct(vx_min(g.G, g.G->value, p1, p2) - vx_min(g.G, g.G->value, 0, p1), g.W) < -15)
      return shape_reject("3 4");
    // work_histogram fills the shared work histogram over the rows from p1's row to p2's. Any
    // share in class 3 refuses.
    work_histogram(&g.up->crossings, g.G->pos[p1], g.G->pos[p2] - g.G->pos[p1], 5);
    if (work_pct(3) != 0) return shape_reject("3 4");
  }
  // 5. Top and bottom bars of like span.
  const int a = bar_span(g, g.TC);
  // Both bar spans must be non-zero, and the top span must be 50 to 115 percent of the bottom one.
  // Example: 20 against 25 gives 80, which passes.
  if (a == 0) return shape_reject("3 5");
  const int b = bar_span(g, g.BC);
  if (b == 0) return shape_reject("3 5");
  if (!in_range(pct(a, b), 50, 115)) return shape_reject("3 5");
  // 6.
  if (lk.n == 1) {
    // With one notch, the arms test uses the depth saved in step 4.
    if (!three_one_notch_arms(g, p1, lf, gdepth)) return shape_reject("3 6");
  } else {
    // With two notches, the least G value between them must lie 30 to 60 percent down R.
    const int m = vx_argmin_fwd(g.G, g.G->value, p1, lk[1]);
    if (m < 0 || !in_range(pct(g.G->pos[m], g.R), 30, 60)) return shape_reject("3 6");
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
// File-level work state: shape_rule_2 clears it on entry, and two_top_bar writes it.
TwoWork two;

int two_top_bar(const LetterGlyph& g) {
  // A top whose first column within 1 of the border lies beyond 60 percent of W refuses.
  const int c = first_sample_le(g.top, g.W, 1);
  if (c >= 0 && pct(c, g.W) > 60) return 0;
  const int t = frac128(51, g.R);
  const int f = vx_first_le(g.TF, t);
  const int b = vx_last_le(g.TF, t);
  if (f < 0 || b < 0) return 0;
  // The last TF vertex within frac128(51, R) must lie beyond 71 percent of W, and the span must be
  // at least 50 percent of W.
  if (pct(g.TF->pos[b], g.W) <= 71) return 0;
  const int span = g.TF->pos[b] - g.TF->pos[f];
  if (pct(span, g.W) < 50) return 0;
  if (!convex(g.TF, f, b)) return 0;
  // A longest segment that runs over 90 percent of the span counts as a flat top.
  const int s = poly_longest_segment(g.TF);
  if (s >= 0 && pct(g.TF->run[s], span) > 90) ++two.flat_tops;
  two.top_angle = poly_mean_abs_angle(g.TF, f, b);
  // A span of 0 reads as a refusal to the caller.
  return span;
}

int two_base(const LetterGlyph& g, int a) {
  const int t = frac128(51, g.R);
  // The BM vertices within frac128(51, R) must spread over at least 60 percent of W.
  const int f = vx_first_le(g.BM, t);
  const int b = vx_last_le(g.BM, t);
  if (f < 0 || b < 0 || pct(g.BM->pos[b] - g.BM->pos[f], g.W) < 60) return 0;
  const FitPeaks k = fit_peaks(g.BD);
  // With no BD peak, the base is flat enough when its mean angle is at most 15 and its mean
  // absolute angle is at most 20.
  if (k.n == 0)
    return poly_mean_angle(g.BM, f, b) <= 15 && poly_mean_abs_angle(g.BM, f, b) <= 20 ? 1 : 0;
  // A single peak passes when it is shallow (at most 20 percent of R), lies in the left half of W,
  // and an edge walk from it ends at row a or lower. More peaks refuse.
  if (k.n == 1) {
    const int p = k[0];
    if (pct(g.BM->value[p], g.R) <= 20 && pct(g.BM->pos[p], g.W) <= 50) {
      int r = 0;
      int c = 0;
      glyph_walk_edge(g.up, g.R - g.BF->value[p], g.BD->pos[p], 0, &r, &c);
      if (r >= a) return 1;
    }
  }
  return 0;
}

int segment_border_crossing8(const PolyProfile* P, int s) {
  const int a = P->value[s + 1];
  const int b = P->value[s];
  const int c = P->run[s];
  // Gives, in eighths, where the segment's line meets value 0: back from pos[s] when the values
  // rise, or on past pos[s + 1] when they fall. Example: pos 4, run 4, and values 2 then 6 give 32
  // - 16 = 16, which is position 2.
  if (a > b) return 8 * P->pos[s] - (8 * b * c) / (a - b);
  if (a < b) return 8 * P->pos[s + 1] - (8 * a * c) / (a - b);
  // A level segment never meets 0, and the result is 0.
  return 0;
}

}  // namespace

int shape_rule_2() {
  two = TwoWork{};
  const LetterGlyph& g = shape_view();
  const int rl = last_of(g.F);
  // state receives only the serif style, at the end. Step 1 refuses any H(0), and any 64 R / W
  // above 200; for example, R = 32 and W = 10 give 204.
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.H(0) != 0 || (64 * g.R) / g.W > 200) return shape_reject("2 1");
  // 2. The notch on the left under the top arc.
  const FitPeaks lk = fit_peaks(g.LD);
  // There must be exactly one LD peak, no lower than 65 percent of R; gr is its row.
  if (lk.n != 1) return shape_reject("2 2");
  const int p = lk[0];
  const int gr = g.G->pos[p];
  if (pct(gr, g.R) > 65) return shape_reject("2 2");
  {
    // Its right foot must lie at 42 percent or lower, its depth over the left foot must be at
    // least 30 percent of W, and its end-to-end angle must be at most 20.
    const Feet f = feet_of(g.G, p);
    if (pct(g.G->pos[f.right], g.R) < 42 || pct(g.G->value[p] - g.G->value[f.left], g.W) < 30 ||
        poly_mean_angle_ends(g.G, f.left, f.right) > 20)
      return shape_reject("2 2");
    // No vertex inside the notch that lies below 70 percent of R - 1 may turn in by more than 35.
    for (int v = p + 1; v <= f.right - 1; ++v)
      if (g.G->turn[v] < -35 && pct(g.G->pos[v], g.R - 1) > 70) return shape_reject("2 2");
  }
  // 3. The bulge on the right over the base.
  const FitPeaks rk = fit_peaks(g.RD);
  // There must be exactly one RD peak q, below gr and in the lower half; a is its row.
  if (rk.n != 1) return shape_reject("2 3");
  const int q = rk[0];
  const int a = g.F->pos[q];
  if (a <= gr || pct(a, g.R) < 50) return shape_reject("2 3");
  {
    const Feet f = feet_of(g.RD, q);
    // F must be convex from vertex 0 to the vertex after q's left foot.
    if (f.left + 1 > rl || !convex(g.F, 0, f.left + 1)) return shape_reject("2 3");
    // q must be at least 18 percent of W deeper than its higher foot, and must lean no lower than
    // -5.
    if (pct(g.F->value[q] - std::max(g.F->value[f.left], g.F->value[f.right]), g.W) < 18)
      return shape_reject("2 3");
    if (poly_mean_angle_ends(g.F, f.left, f.right) < -5) return shape_reject("2 3");
    // Past q, when the least F value comes before rl - 1, F after it may reach no more than 33
    // percent of W.
    const int m = vx_argmin_fwd(g.F, g.F->value, q + 1, rl);
    if (m >= 0 && m < rl - 1 && pct(vx_max(g.F, g.F->value, m, rl - 1), g.W) > 33)
      return shape_reject("2 3");
  }
  // 4. The tail flag.
  int t = 0;
  // t counts signs of a tail. The first sign is H(2) above 5 while crossing_rows_equal finds 0
  // over rows R / 2 to R - 1.
  if (g.H(2) > 5 && crossing_rows_equal(&g.up->crossings, g.R / 2, g.R - 1, 2) == 0) t = 1;
  // 5.
  two.flat_tops = 0;
  // flat_tops is cleared again right before two_top_bar counts into it; s is the top span.
  const int s = two_top_bar(g);
  if (s == 0) return shape_reject("2 5");
  // The base check walks from its notch down to q's row.
  if (two_base(g, g.F->pos[q]) == 0) return shape_reject("2 5");
  // 6.
  if (g.V(4) > 5 && (g.V(4) > 40 || g.VM(4) > 50)) return shape_reject("2 6");
  // Step 6: V(4) above 5 refuses when it is above 40 or VM(4) is above 50. F must not start by
  // rising, and no F segment up to q with an angle of 25 or more may start within the top 12
  // percent.
  if (g.F->angle[0] > 0) return shape_reject("2 6");
  {
    const int i = vx_find_ge_fwd(g.F, g.F->angle, 0, q, 25);
    if (i > 0 && pct(g.F->pos[i], g.R - 1) < 12) return shape_reject("2 6");
  }
  // 7.
  if (floats_above_baseline(g, float_bound())) return shape_reject("2 7");
  // 8. A straight top: a Z-like 2.
  if (two.top_angle < 18) {
    // A top_angle below 18 marks a straight top. t grows when G's area share of RW exceeds F's.
    if (pct(poly_area(g.G), g.RW) > pct(poly_area(g.F), g.RW)) ++t;
    const int s1 = poly_longest_segment(g.G);
    const int s2 = poly_longest_segment(g.F);
    if (s1 < 0 || s2 < 0) return shape_reject("2 8");
    // A near-vertical longest side (angle under 8), with INK narrow at the quarter rows but over
    // 3/4 of W between them, answers '2' under shape_pair_option and kSet2Zz otherwise.
    if (iabs(g.G->angle[s1]) < 8 || iabs(g.F->angle[s2]) < 8) {
      const int q1 = poly_vertex_at_or_after(g.INK(), g.R >> 2);
      const int q2 = poly_vertex_at_or_before(g.INK(), g.R - (g.R >> 2));
      if (q1 >= 0 && q2 >= 0 && g.INK()->value[q1] < g.W / 3 && g.INK()->value[q2] < g.W / 3 &&
          vx_max(g.INK(), g.INK()->value, q1, q2) > (3 * g.W) / 4)
        return shape_pair_option() ? '2' : kSet2Zz;
    }
    {
      const ShapeTestInputs& in = shape_test_inputs();
      // The glyph is sheared by half the angle between the longest G and F segments, transposed,
      // and given new row ink in the shared scratch glyphs. A fullest line above 88 percent of R,
      // after scaling back, refuses.
      if (!shear_into(in.scratch_glyph_a, g.up, (g.F->angle[s2] - g.G->angle[s1]) >> 1))
        return shape_reject("2 8.3");
      glyph_transpose(in.scratch_glyph_b, in.scratch_glyph_a);
      glyph_row_ink_profile(in.scratch_glyph_b);
      const PolyProfile* sheared_cink = &in.scratch_glyph_b->row_ink.fine;
      const int mx = vx_max(sheared_cink, sheared_cink->value, 0, last_of(sheared_cink))
                     << in.scratch_glyph_b->header.scale_shift;
      if (pct(mx, g.R) > 88) return shape_reject("2 8.3");
    }
    // When the two longest segments overlap in rows, F's angle is 26 to 59, and the two angles
    // cancel within 7, their border crossings are compared in eighths.
    if (g.G->pos[s1] <= g.F->pos[s2 + 1] && g.F->pos[s2] <= g.G->pos[s1 + 1] &&
        in_range(g.F->angle[s2], 26, 59) && in_range(g.G->angle[s1] + g.F->angle[s2], -7, 7)) {
      const int zl = segment_border_crossing8(g.G, s1);
      const int zr = segment_border_crossing8(g.F, s2);
      // When 2 zr is at most 3 (8 R - zl), the answer kSet2Zz needs a tail sign in t and no flat
      // top; otherwise the glyph is refused.
      if (2 * zr <= 3 * (8 * g.R - zl)) {
        if (t == 0) return shape_reject("2 8.4");
        return two.flat_tops == 0 ? kSet2Zz : shape_reject("2 8.4");
      }
    } else {
      // Otherwise the last TF vertex within frac128(51, R) sets the column v. An F crossing found
      // at W - v - 1 that is below 20 times the span answers kSet2Zz when t is non-zero.
      const int b = vx_last_le(g.TF, frac128(51, g.R));
      if (b < 0) return shape_reject("2 8.5");
      const int v = g.TF->pos[b];
      const int c = poly_level_crossing_fwd(g.F, 0, g.W - v - 1);
      if (c < 20 * s) return t != 0 ? kSet2Zz : shape_reject("2 8.5");
    }
  }
  // 9.
  if (two.flat_tops != 0) return kSet2Zz;
  // A flat top answers kSet2Zz. Otherwise, twice-crossed rows from the notch row down set
  // test_style to kTestStyleSerif before the answer '2'.
  work_histogram(&g.up->crossings, gr, g.R - gr, 5);
  if (work_pct(2) > 0) state.test_style = kTestStyleSerif;
  return '2';
}

// ---- 4 ---------------------------------------------------------------------------------------

namespace {

bool four_closed_crossings(const LetterGlyph& g) {
  // The closed 4 needs bounded shares and means for H(1) and H(2), and no H(0), H(4) or V(4).
  return in_range(g.H(1), 31, 92) && in_range(g.M(1), 36, 80) && in_range(g.H(2), 8, 70) &&
         in_range(g.M(2), 26, 72) && g.H(0) == 0 && g.H(4) == 0 && g.V(4) == 0;
}

bool four_open_outline(const LetterGlyph& g) {
  // No LD depth is allowed. The least G value must lie below half of R while the last G value is
  // non-zero, and G up to that vertex must be a straight line of -45 to -25 with a deviation of at
  // most 5.
  if (vx_max(g.LD, g.LD->value, 0, last_of(g.LD)) != 0) return false;
  const int v = vx_argmin_fwd(g.G, g.G->value, 0, last_of(g.G));
  if (!(g.G->pos[v] > (g.R >> 1) && g.G->value[last_of(g.G)] != 0)) return false;
  const int a = poly_mean_angle(g.G, 0, v);
  if (!in_range(a, -45, -25) || poly_mean_angle_dev(g.G, 0, v, a) > 5) return false;
  // No RD depth is allowed, and F must stay within a quarter of W.
  if (vx_max(g.RD, g.RD->value, 0, last_of(g.RD)) != 0) return false;
  if (vx_max(g.F, g.F->value, 0, last_of(g.F)) > (g.W >> 2)) return false;
  struct SideFits {
    const PolyProfile* depth;
    const PolyProfile* fine;
  };
  // The top and the bottom must each show no depth, have their least value past half of W, and
  // have a non-zero last value.
  for (const SideFits side : {SideFits{g.TD, g.TF}, SideFits{g.BD, g.BF}}) {
    const PolyProfile* P = side.fine;
    if (vx_max(side.depth, side.depth->value, 0, last_of(side.depth)) != 0) return false;
    if (P->pos[vx_argmin_fwd(P, P->value, 0, last_of(P))] <= (g.W >> 1)) return false;
    if (P->value[last_of(P)] == 0) return false;
  }
  return true;
}

// The bar's underside on the bottom fit: the last steep (below -40
// degrees) segment at or before the fit's lowest vertex, moved back to a
// steeper one before it; the bottom left of it stays flat and about as
// far out. Its vertex, -1 when there is none or the bottom rises.
int four_bar_underside(const LetterGlyph& g) {
  const int n = vx_argmin_fwd(g.BF, g.BF->value, 0, last_of(g.BF));
  int i = -1;
  for (int k = n; k >= 1; --k)
    if (g.BF->angle[k] < -40) {
      i = k;
      break;
    }
  if (i < 0) return -1;
  // i steps back one when the previous segment is steeper still, provided i stays at least 1.
  if (i > 1 && g.BF->angle[i - 1] < g.BF->angle[i]) --i;
  const int bv = g.BF->value[i];
  // Every vertex left of i must avoid rising (above 30 with a rise over 1) and must keep its value
  // at least frac128(90, bv).
  for (int k = i - 1; k >= 0; --k)
    if ((g.BF->angle[k] > 30 && g.BF->rise[k] > 1) || g.BF->value[k] < frac128(90, bv)) return -1;
  return i;
}

// At most one notch at the bottom, and none deep left of the stem beyond
// the bar's underside vertex i.
bool four_bottom_notch_fits(const LetterGlyph& g, int i) {
  const FitPeaks k = fit_peaks(g.BD);
  if (k.n > 1) return false;
  // The single notch refuses only when it lies after i, within frac128(77, W), and is deeper than
  // 1.
  return !(k.n == 1 && i < k[0] && g.BD->pos[k[0]] < frac128(77, g.W) && g.BD->value[k[0]] > 1);
}

// The right notch above the bar row tr (pl the left notch, -1 when none):
// with none, the left notch below the bar is shallow and the right side
// does not lean; with one, it is shallow and, where the stem stands
// apart above it, its depth in percent of the width is the answer (an
// open 4's notch). -1 rejects.
int four_right_notch(const LetterGlyph& g, int pl, int tr) {
  const FitPeaks rk = fit_peaks(g.RD);
  if (rk.n == 0) {
    // With no RD peak, a left notch below tr that is deeper than frac128(26, W) refuses, and F
    // from the top to tr must not average below -15.
    if (pl >= 0 && tr < g.LD->pos[pl] && g.LD->value[pl] > frac128(26, g.W)) return -1;
    const int u = poly_vertex_at_or_after(g.F, tr);
    if (u >= 0 && poly_mean_angle(g.F, 0, u) < -15) return -1;
    return 0;
  }
  const int pr = rk[0];
  // With peaks, the deepest RD value must stay within frac128(58, W), and only rk[0] is examined
  // further.
  if (vx_max(g.RD, g.RD->value, 0, last_of(g.RD)) > frac128(58, g.W)) return -1;
  int nd = 0;
  // For a notch above tr, the crossings above its right-foot row y and those from y to tr are
  // histogrammed into two local blocks.
  if (g.RD->pos[pr] < tr) {
    const Feet f = feet_of(g.RD, pr);
    const int y = g.RD->pos[f.right];
    CrossingBlock upper{};
    CrossingBlock lower{};
    own_histogram(&upper, &g.up->crossings, 0, y, 5);
    own_histogram(&lower, &g.up->crossings, y, tr - y, 5);
    // More than 20 percent twice-crossed below y and more than 80 percent once-crossed above y
    // make nd the notch depth in percent of W - 1, unless the segment into the notch climbs above
    // 80.
    if (lower.class_percent[2] > 20 && upper.class_percent[1] > 80) {
      nd = pct(g.RD->value[pr], g.W - 1);
      if (pr >= 1 && g.RD->angle[pr - 1] > 80) return -1;
    }
  }
  return nd;
}

// The diagonal on the left, below the bar row (vertex r of the row ink):
// *am the left side's mean angle down to it, *k the coarse fit's vertex
// where it meets the stem side and *alpha its angle. False rejects.
bool four_left_diagonal(const LetterGlyph& g, int r, int* am, int* k, int* alpha) {
  // o is the first G vertex at or after the bar row.
  int o = poly_vertex_at_or_after(g.G, g.INK()->pos[r]);
  if (o < 0) return false;
  // x is the greatest G value from o on, stepped back one when its segment falls below -30. An x
  // before o refuses.
  int x = vx_argmax_fwd(g.G, g.G->value, o, last_of(g.G));
  if (g.G->angle[x] < -30) --x;
  if (x < o) return false;
  // o moves to the G vertex of least turn from o to x; index_of_min16 scans x - o + 1 turns.
  o = static_cast<int>(index_of_min16(g.G->turn + o, x - o + 1) - g.G->turn);
  *am = poly_mean_angle(g.G, 0, o);
  *k = poly_vertex_at_or_before(g.LC, g.G->pos[o]);
  // k, the LC vertex at or before o's row, walks back while its value is above W / 4, and it must
  // end below 39 percent of R.
  if (*k < 0) return false;
  while (*k > 0 && g.LC->value[*k] > (g.W >> 2)) --*k;
  if (pct(g.LC->pos[*k], g.R) <= 39) return false;
  *alpha = 0;
  // When LC has no positive turn up to k and k is not 1, the diagonal passes with alpha 0.
  if (poly_turns_nonpos(g.LC, 0, *k) && *k != 1) return true;
  int j = -1;
  // j is the LC vertex of greatest turn among 1 to k - 1. A sharp one (above 30), lying between 31
  // and 69 percent of k's row and with LC flat after it, becomes the new k, and alpha is the angle
  // before it.
  if (*k >= 2) j = static_cast<int>(index_of_max16(g.LC->turn + 1, *k - 1) - g.LC->turn);
  if (*k >= 2 && j >= 1 && g.LC->turn[j] > 30 &&
      in_range(pct(g.LC->pos[j], g.LC->pos[*k]), 31, 69) && poly_mean_angle(g.LC, j, *k - 1) <= 2) {
    *alpha = g.LC->angle[j - 1];
    *k = j;
  } else {
    // Otherwise alpha is the angle of LC's longest run up to k, which must cover at least 35
    // percent of R.
    const int s = vx_argmax_fwd(g.LC, profile_signed(g.LC->run), 0, *k);
    if (s < 0 || pct(g.LC->run[s], g.R) < 35) return false;
    *alpha = g.LC->angle[s];
  }
  // alpha must lie from -52 to 2, and LC from vertex 0 to k must keep within 19 of the chord angle
  // d.
  if (!in_range(*alpha, -52, 2)) return false;
  int d = 0;
  if (!angle_between(0, g.LC->value[0], g.LC->pos[*k], g.LC->value[*k], &d)) return false;
  return poly_mean_angle_dev(g.LC, 0, *k, d) <= 19;
}

// The fullest column stands between the bottom's and the top's last
// border-touching columns and right of the two-crossing columns' middle.
bool four_stem_column_fits(const LetterGlyph& g) {
  // c is the column of the greatest CINK value, last of equals.
  const int c = g.CINK()->pos[vx_argmax_back(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()))];
  const int b0 = first_sample_le(g.bottom, g.W, 0);
  const int t0 = last_sample_le(g.top, g.W, 0);
  // c must lie between the first bottom column at distance 0 and the last top column at distance
  // 0, when these exist. Its percentage of W - 1 must also be at least VM(2).
  if ((b0 >= 0 && c < b0) || (t0 >= 0 && c > t0)) return false;
  return pct(c, g.W - 1) >= g.VM(2);
}

}  // namespace

int shape_rule_4() {
  const LetterGlyph& g = shape_view();
  const int ll = last_of(g.G);
  const int rl = last_of(g.F);
  CurrentGlyphState& state = current_glyph_state();
  // Step 1 refuses a W of 141 percent of R or more, and then a glyph floating above the baseline.
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  if (pct(g.W, g.R) >= 141) return shape_reject("4 1");
  if (floats_above_baseline(g, float_bound())) return shape_reject("4 1");
  // 2. An open-topped 4.
  if (!four_closed_crossings(g)) {
    // Without the closed crossing pattern, only H(1) above 90 with H(1) + H(2) above 98, the same
    // for V, and the open outline can answer '4'.
    if (g.H(1) <= 90 || g.H(1) + g.H(2) <= 98) return shape_reject("4 2");
    if (g.V(1) > 90 && g.V(1) + g.V(2) > 98 && four_open_outline(g)) return '4';
    return shape_reject("4 2");
  }
  // 3. The cross bar.
  const int r = vx_argmax_fwd(g.INK(), g.INK()->value, 0, last_of(g.INK()));
  // r is the greatest INK vertex, searched forward. Its row h must lie 50 to 82 percent down and
  // below M(2), and when H(3) exceeds 5, M(3) must be at least h - 15.
  const int h = pct(g.INK()->pos[r], g.R);
  if (!in_range(h, 50, 82) || g.M(2) >= h || (g.H(3) > 5 && g.M(3) < h - 15))
    return shape_reject("4 3");
  // 4. The bar's underside.
  const int i = four_bar_underside(g);
  // i is the vertex of the bar's underside; bv is its BF value and bc its position.
  if (i < 0) return shape_reject("4 4");
  const int bv = g.BF->value[i];
  const int bc = g.BF->pos[i];
  // 5.
  const int tr = g.R - bv;
  // tr = R - bv is the bar row; for example, R = 40 and bv = 12 give 28. The ink on that row must
  // be at least a third, rounded, of the ink on row R / 4.
  if (g.ink(tr) < div_round(g.ink(g.R >> 2), 3)) return shape_reject("4 5");
  // bc must be within frac128(115, W), and bv must lie between frac128(13, R) and half of R.
  if (bc > frac128(115, g.W) || bv < frac128(13, g.R) || bv > (g.R >> 1))
    return shape_reject("4 5");
  // Past 2 columns, BF up to i must average -20 to 25. At 2 or less, bv must stay within
  // frac128(26, ...) of BF's first value.
  if (bc > 2 && !in_range(poly_mean_angle(g.BF, 0, i), -20, 25)) return shape_reject("4 5");
  if (bc <= 2 && iabs(bv - g.BF->value[0]) > frac128(26, g.BF->value[0]))
    return shape_reject("4 5");
  // The least BF value left of i must be above 69 percent of bv.
  if (pct(vx_min(g.BF, g.BF->value, 0, i), bv) <= 69) return shape_reject("4 5");
  // 6.
  {
    int r1 = 0;
    int c1 = 0;
    // An edge walk from (tr, bc) in direction 0 must end at or below the INK row of r.
    glyph_walk_edge(g.up, tr, bc, 0, &r1, &c1);
    if (r1 < g.INK()->pos[r]) return shape_reject("4 6");
  }
  // 7.
  glyph_band_row_crossings(&in.scratch_glyph_a->crossings, g.turned, 0, 0, g.W - 1, tr);
  // This fills the scratch glyph's crossing block over the turned twin from row 0 to tr. A class 3
  // share above 15 percent refuses.
  if (in.scratch_glyph_a->crossings.class_percent[3] > 15) return shape_reject("4 7");
  // 8.
  if (!four_bottom_notch_fits(g, i)) return shape_reject("4 8");
  // 9.
  const FitPeaks lk = fit_peaks(g.LD);
  // At most one LD peak is allowed; pl is -1 when there is none. A notch above tr deeper than 2
  // refuses.
  if (lk.n > 1) return shape_reject("4 9");
  const int pl = lk.n == 1 ? lk[0] : -1;
  if (pl >= 0 && g.LD->pos[pl] < tr && g.LD->value[pl] > 2) return shape_reject("4 9");
  // 10.
  const int nd = four_right_notch(g, pl, tr);
  // nd is 0 or the right notch depth, and -1 from four_right_notch refuses.
  if (nd < 0) return shape_reject("4 10");
  // 11.
  {
    // e, the last F vertex up to the bar row that reaches half of W, refuses when it lies below 40
    // percent and F above it averages below 15.
    const int e = vx_find_ge_back(g.F, g.F->value, 0, poly_vertex_at_or_after(g.F, g.INK()->pos[r]),
                                  g.W >> 1);
    if (e > 0 && pct(g.F->pos[e], g.R) > 40 && poly_mean_angle(g.F, 0, e) < 15)
      return shape_reject("4 11");
  }
  // 12. The diagonal on the left.
  int am = 0;
  int k = 0;
  int alpha = 0;
  // am, k and alpha come from the left diagonal. k = 1 marks a diagonal that meets LC at its first
  // inner vertex.
  if (!four_left_diagonal(g, r, &am, &k, &alpha)) return shape_reject("4 12");
  // 13.
  const bool deep_top = pct(vx_max(g.TD, g.TD->value, 0, last_of(g.TD)), g.R) > 20;
  // A diagonal meeting at vertex 1 with a shallow alpha refuses when nd is large, or when R is
  // under 200 percent of W and there is no deep top.
  if (k == 1) {
    if (alpha >= -4 && nd > 5) return shape_reject("4 13");
    if (alpha >= -14 && nd > 15) return shape_reject("4 13");
    if (alpha >= -14 && pct(g.R, g.W) < 200 && !deep_top) return shape_reject("4 13");
  }
  // 14.
  {
    const int ar = poly_mean_angle(g.F, 0, poly_vertex_at_or_after(g.F, g.R >> 1));
    // lim = -18 W / R, truncated toward zero; for example, W = 20 and R = 30 give -12. When the
    // least F value lies within 10 percent of R of the bar row, lim is quartered with rounding,
    // giving -3.
    int lim = (-18 * g.W) / g.R;
    const int mn = vx_argmin_fwd(g.F, g.F->value, poly_vertex_at_or_after(g.F, g.R / 3), rl);
    if (mn >= 0 && pct(iabs(g.F->pos[mn] - g.INK()->pos[r]), g.R) < 10) lim = div_round(lim, 4);
    // The glyph is refused when ar + am is above lim, there is no deep top, and nd is at most 4.
    if (lim < ar + am && !deep_top && nd <= 4) return shape_reject("4 14");
  }
  // 15. A foot serif.
  {
    // The row at r's right INK foot and the rows below it go to row_ink_run_check. A hit sets
    // kTestStyleSerif without refusing.
    const Feet f = feet_of(g.INK(), r);
    if (f.right < last_of(g.INK())) {
      const int y = g.INK()->pos[f.right];
      if (row_ink_run_check(y, y + 1, y + 1, g.R - 1, 1)) state.test_style = kTestStyleSerif;
    }
  }
  // 16.
  if (!second_job_mode_set()) return '4';
  // 17.
  if (!four_stem_column_fits(g)) return shape_reject("4 17");
  // 18.
  if (poly_mean_angle(g.G, 0, ll) < -4 ||
      pct(vx_max(g.RD, g.RD->value, 0, last_of(g.RD)), g.W) <= 20)
    return '4';
  // Steps 17 and 18 run only under second_job_mode_set. Reaching this line means G averages no
  // lower than -4 and RD is deeper than 20 percent of W.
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
// File-level work state: shape_rule_5 clears it on entry, and five_top_bar and five_base write it.
FiveWork five;

int five_top_bar(const LetterGlyph& g, int a) {
  // e is the first TF vertex within frac128(19, R) when a is 1, or within frac128(32, R)
  // otherwise. x is the last within (R + 2) / 4, which is 8 for R = 30.
  const int e = vx_first_le(g.TF, frac128(a == 1 ? 19 : 32, g.R));
  const int x = vx_last_le(g.TF, (g.R + 2) >> 2);
  if (e < 0 || x < 0) return 0;
  five.bar_span = g.TF->pos[x] - g.TF->pos[e];
  // With a = 0 the span must cover at least 35 percent of W. With a = 1 only the span and the
  // angle are stored.
  if (a == 0 && pct(five.bar_span, g.W) < 35) return 0;
  five.bar_angle = poly_mean_abs_angle(g.TF, e, x);
  if (a == 1) return 1;
  const int gg = vx_first_le(g.TF, frac128(51, g.R));
  // bar_start is the position of the vertex before the first one within frac128(51, R), or of
  // vertex 0 when no vertex comes before it.
  five.bar_start = gg > 0 ? g.TF->pos[gg - 1] : g.TF->pos[0];
  const FitPeaks k = fit_peaks(g.TD);
  // With no TD peak, the bar is flat enough when its mean angle is at most 11 and its mean
  // absolute angle is at most 30.
  if (k.n == 0) return poly_mean_angle(g.TF, e, x) <= 11 && five.bar_angle <= 30 ? 1 : 0;
  for (int n = k.n - 1; n >= 0; --n) {
    const int p = k[n];
    // Each peak between e and x must be no deeper than 10 percent of R. A peak outside that range
    // must lie within the first 30 percent of W.
    const bool ok = e < p && p < x ? pct(g.TF->value[p], g.R) <= 10 : pct(g.TF->pos[p], g.W) <= 30;
    if (!ok) return 0;
  }
  return 1;
}

int five_base(const LetterGlyph& g) {
  // c is half of R, rounded up. BF within c must spread over at least 60 percent of W, and BC
  // within c must be convex.
  const int c = (g.R + 1) >> 1;
  const int f = vx_first_le(g.BF, c);
  const int b = vx_last_le(g.BF, c);
  if (f < 0 || b < 0 || pct(g.BF->pos[b] - g.BF->pos[f], g.W) < 60) return 0;
  // base_angle is stored even when the BC test that follows fails.
  five.base_angle = poly_mean_abs_angle(g.BF, f, b);
  const int f2 = vx_first_le(g.BC, c);
  const int b2 = vx_last_le(g.BC, c);
  return f2 >= 0 && b2 >= 0 && convex(g.BC, f2, b2) ? 1 : 0;
}

// A 5 whose bar starts at the left edge, read from the top of its left
// side (p the left notch, lf its feet; z and z2 the shares of rows crossed
// twice above and below the bulges; al and ar the bulges' angles): '5',
// the S-or-5 set, or 0 to reject.
int five_left_top(const LetterGlyph& g, int p, const Feet& lf, int z, int z2, int al, int ar) {
  const int ll = last_of(g.G);
  const int a0 = g.G->angle[0];
  // A steep first G segment (-71 or beyond) followed by a sharp turn above 64 answers '5'. It
  // answers kSetS5 instead when z is 10 or more, or when R is under W and z2 is 0.
  if (a0 <= -71 && ll >= 1 && g.G->turn[1] > 64) {
    if (z >= 10) return kSetS5;
    if (g.R < g.W && z2 == 0) return kSetS5;
    return '5';
  }
  if (a0 <= -30) {
    // i2 is the first vertex before p whose angle is 30 or more.
    const int i2 = vx_find_ge_fwd(g.G, g.G->angle, 0, p, 30);
    if (i2 >= 1) {
      // i1 is the vertex after the last one before i2 whose angle is -50 or below, or 0 when there
      // is none. The chord from i1 to i2 sets sa, and a G deviation from it above 25 (above 22
      // when z is non-zero) refuses.
      const int f = vx_find_le_back(g.G, g.G->angle, 0, i2, -50);
      const int i1 = f < 0 ? 0 : f + 1;
      if (i1 >= i2) return 0;
      int sa = 0;
      if (!angle_between(g.G->pos[i1], g.G->value[i1], g.G->pos[i2], g.G->value[i2], &sa)) return 0;
      const int d = poly_mean_angle_dev(g.G, i1, i2, sa);
      if (d > 25 || (d > 22 && z != 0)) return 0;
      const int tn = g.G->turn[i2];
      const int an = g.G->angle[i2];
      // A turn plus angle above 160 at i2 answers '5'. A turn above 70, a combined turn over 55 at
      // an angle over 40 (the previous turn counts only when its G value is within frac128(15,
      // R)), or any angle of 70 before p answers kSetS5.
      if (tn + an > 160) return '5';
      const int tp = g.G->value[i2 - 1] <= frac128(15, g.R) ? g.G->turn[i2 - 1] : 0;
      if (tn > 70) return kSetS5;
      if (tn + tp > 55 && an > 40) return kSetS5;
      if (vx_find_ge_fwd(g.G, g.G->angle, 0, p, 70) > 0) return kSetS5;
    }
    // An F that starts rising together with a rising last G segment answers kSetS5. Otherwise an
    // al of at least ar refuses.
    if (g.F->angle[0] > 0 && ll >= 1 && g.G->angle[ll - 1] > 0) return kSetS5;
    if (al - ar >= 0) return 0;
    return kSetS5;
  }
  // When the first G segment is above -30, a passing chord check along the left side to lf.left,
  // with z under 10, answers '5'.
  if (poly_chord_check(g.left, 0, lf.left) && z < 10) return '5';
  return kSetS5;
}

}  // namespace

int shape_rule_5() {
  five = FiveWork{};
  const LetterGlyph& g = shape_view();
  const int ll = last_of(g.G);
  CurrentGlyphState& state = current_glyph_state();
  // Step 1 needs exactly one LD peak p; pl is its G row.
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  const FitPeaks lk = fit_peaks(g.LD);
  if (lk.n != 1) return shape_reject("5 1");
  const int p = lk[0];
  const int pl = g.G->pos[p];
  // 2.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, pl, g.W - 1, g.R - 1);
  // These are band crossings of the turned twin from pl down, stored in the shared scratch block.
  // A work_pct(2) above 30 refuses.
  if (work_pct(2) > 30) return shape_reject("5 2");
  // 3. The left bulge.
  if (!in_range(pct(pl, g.R), 40, 85)) return shape_reject("5 3");
  // pl must lie 40 to 85 percent down. The left foot must lie past 19 percent and the vertex after
  // it past 29 percent, with G convex from the first vertex within frac128(96, W) up to that
  // vertex.
  const Feet lf = feet_of(g.LD, p);
  if (lf.left + 1 > ll) return shape_reject("5 3");
  if (pct(g.G->pos[lf.left], g.R) <= 19 || pct(g.G->pos[lf.left + 1], g.R) <= 29)
    return shape_reject("5 3");
  {
    const int from = vx_find_le_fwd(g.G, g.G->value, 0, lf.left + 1, frac128(96, g.W));
    if (from < 0 || !convex(g.G, from, lf.left + 1)) return shape_reject("5 3");
  }
  const int lv = g.G->value[p];
  // A notch as deep as W refuses.
  if (lv == g.W) return shape_reject("5 3");
  // al is the notch's end-to-end angle. A notch spanning 41 percent of R or more may not have an
  // al above 30.
  const int al = poly_mean_angle_ends(g.G, lf.left, lf.right);
  if (pct(g.G->pos[lf.right] - g.G->pos[lf.left], g.R) >= 41 && al > 30) return shape_reject("5 3");
  // 4. The right bulge.
  const FitPeaks rk = fit_peaks(g.RD);
  // There must be exactly one RD peak q, at row rp 5 to 45 percent down, with the midpoint of pl
  // and rp at 25 to 60 percent.
  if (rk.n != 1) return shape_reject("5 4");
  const int q = rk[0];
  const int rp = g.F->pos[q];
  if (!in_range(pct((pl + rp) / 2, g.R), 25, 60) || !in_range(pct(rp, g.R), 5, 45))
    return shape_reject("5 4");
  const Feet rf = feet_of(g.RD, q);
  // The right foot must lie past 19 percent and be at least 1. The row before it must lie within
  // 70 percent, and RC must be convex from there to its end.
  if (pct(g.F->pos[rf.right], g.R) <= 19 || rf.right < 1) return shape_reject("5 4");
  {
    const int y = g.F->pos[rf.right - 1];
    if (pct(y, g.R) > 70) return shape_reject("5 4");
    const int from = poly_vertex_at_or_before(g.RC, y);
    if (from < 0 || !convex(g.RC, from, last_of(g.RC))) return shape_reject("5 4");
  }
  const int rv = g.F->value[q];
  const int ar = poly_mean_angle_ends(g.F, rf.left, rf.right);
  // ar must be at most 25. The left and right depths must be within 50 percent of W of each other,
  // with the left at least 50 percent and the right above 24 percent, and V(4) must be at most 20.
  if (ar > 25 || pct(iabs(rv - lv), g.W) > 50 || pct(lv, g.W) < 50 || pct(rv, g.W) <= 24 ||
      g.V(4) > 20)
    return shape_reject("5 4");
  // 5.
  if (g.H(0) != 0 || g.H(1) + g.H(2) <= 84) return shape_reject("5 5");
  // Step 5 needs no H(0), H(1) + H(2) above 84, a passing top bar and base, and al exceeding ar by
  // no more than 60.
  if (five_top_bar(g, 0) == 0 || five_base(g) == 0) return shape_reject("5 5");
  if (al - ar > 60) return shape_reject("5 5");
  // 6.
  {
    // A full-height fullest column between frac128(51, W) and frac128(77, W), with more than two
    // CINK peaks, refuses.
    const int c = vx_argmax_fwd(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()));
    if (g.CINK()->value[c] == g.R && frac128(51, g.W) < g.CINK()->pos[c] &&
        g.CINK()->pos[c] < frac128(77, g.W) && fit_peaks(g.CINK()).n > 2)
      return shape_reject("5 6");
  }
  // 7.
  const int twos = crossing_rows_equal(&g.up->crossings, 0, rp - 1, 2);
  // z is the share of rows 0 to rp - 1 crossed twice, and over 75 refuses. Three or more such rows
  // with a slanted bar (above 20) and a base no more than 9 steeper than the bar also refuse.
  const int z = pct(twos, rp);
  if (z > 75) return shape_reject("5 7");
  if (twos >= 3 && five.bar_angle > 20 && five.base_angle - five.bar_angle <= 9)
    return shape_reject("5 7");
  // 8.
  const int aux = shape_aux_pack(five.base_angle - five.bar_angle, twos, g.up->header.scale_shift);
  // aux is packed here but stored only on the answering paths. z2 is the twice-crossed share from
  // pl down.
  const int z2 = pct(crossing_rows_equal(&g.up->crossings, pl, g.R - 1, 2), g.R - pl);
  // 9.
  if (z < 15 && z2 < 15 &&
      pct(poly_area_between(g.F, rf.left, rf.right), poly_area_between(g.G, lf.left, lf.right)) <
          50) {
    // Little doubling above and below, together with an F bulge area under half of the G bulge
    // area, answers '5' before the s test runs.
    state.test_aux = aux;
    return '5';
  }
  // 10.
  if (line_x_height() != 0 && line_tall_height() != 0 && shape_rule_s() == 0 &&
      floats_above_baseline(g, float_bound(), false))
    return shape_reject("5 10");
  // Step 10 runs the s test only when both line heights are known; an s result of 0 together with
  // a float above the baseline refuses. Every answer after this point stores aux first.
  auto answer = [&](int r) {
    state.test_aux = aux;
    return r;
  };
  // 11.
  if (g.W >= 14 && pct(five.bar_start, g.W) <= 16) {
    // A W of 14 or more with the bar starting within 16 percent of W is judged from the left top.
    // Any other case answers kSetS5.
    const int code = five_left_top(g, p, lf, z, z2, al, ar);
    if (code == 0) return shape_reject("5 11");
    return answer(code);
  }
  // 12.
  return answer(kSetS5);
}
