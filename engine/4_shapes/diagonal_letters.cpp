// The letters of diagonal strokes and the S-curve: s, z, x and k (table
// entries 8, 26, 24, 23).
//
// Sections: s (with its bend count, top and bottom extents and the closed
// bowl check); z (with its bars); x (with its corners); k.
//
// The digit tests for 5 and 8 call shape_rule_s with the digit installed
// and read only whether it answers 0; what it leaves in test_slant and
// test_aux then stays theirs.
#include <algorithm>
#include <climits>
#include <cstdlib>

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

// ---- s ---------------------------------------------------------------------------------------

namespace {

// Work values of the s test, set in the call before they are read.
struct SWork {
  LetterGlyph g;
  int bends;          // sharp bends of the top and bottom edges
  int top_angle;      // mean absolute angle of the top edge
  int top_offset;     // left + right - W + 1 of the top edge
  int bottom_angle;   // mean absolute angle of the bottom edge
  int bottom_margin;  // W - right - 1 of the bottom edge
};
SWork sw;

// Sharp bends of a top or bottom fit between vertices a and b, in the
// middle half of the span: at most one forward and one backward.
int s_count_bends(int a, const PolyProfile* P, int b) {
  const int last = last_of(P);
  if (a < 0 || b < 0 || a > last || b > last) return 0;
  const int x0 = P->pos[a];
  const int span = P->pos[b] - x0;
  const int i0 = poly_vertex_at_or_after(P, x0 + frac128(32, span));
  const int i1 = poly_vertex_at_or_before(P, x0 + frac128(96, span));
  if (i0 < 0 || i1 < 0) return 0;
  int n = 0;
  for (int j = std::max(i0, 1); j <= i1; ++j) {
    if (!(P->angle[j - 1] < 0 && (P->turn[j] > 70 || (j > 1 && P->turn[j - 1] < 0)))) continue;
    if (P->angle[j] <= 20 && (j == i1 || (P->angle[j] >= -20 && P->run[j] >= frac128(45, sw.g.W))))
      continue;
    ++n;
    break;
  }
  for (int i = i1; i >= i0 + 1; --i) {
    if (P->angle[i] > 0 &&
        (P->turn[i] > 70 || (i < b - 1 && i + 1 <= last && P->turn[i + 1] < 0))) {
      ++n;
      break;
    }
  }
  return n;
}

// The top edge's extent (0: rejected); sets the top angle and offset and
// adds the top's bends.
int s_top_extent() {
  const LetterGlyph& g = sw.g;
  const PolyProfile* TF = fine_of(g.top);
  const PolyProfile* TD = depth_of(g.top);
  const int last = last_of(TF);
  const int i = vx_first_le(TF, frac128(51, g.R));
  const int j = vx_last_le(TF, frac128(51, g.R));
  if (i < 0 || j < 0) return 0;
  sw.top_angle = poly_mean_abs_angle(TF, i, j);
  const int right = TF->pos[j == last ? j : j + 1];
  const int ip = std::max(i - 1, 0);
  const int left = TF->pos[ip];
  sw.top_offset = left + right - g.W + 1;
  if (pct(right - left, g.W) < 60) return 0;
  const FitPeaks k = fit_peaks(TD);
  if (k.n > 0 && k[k.n - 1] > ip) {
    const int p = k[k.n - 1];
    if (pct(TD->value[p], g.R) > 15 || pct(TD->pos[p], g.W) < 40) return 0;
  }
  sw.bends += s_count_bends(ip, TF, last);
  return right - left;
}

// The bottom edge's right end (0: rejected); sets the bottom angle and
// margin and adds the bottom's bends.
int s_bottom_extent() {
  const LetterGlyph& g = sw.g;
  const PolyProfile* BM = remainder_of(g.bottom);
  const PolyProfile* BD = depth_of(g.bottom);
  const int last = last_of(BM);
  const int i = vx_last_le(BM, (g.R + 1) >> 1);
  if (i < 0) return 0;
  const int ip = i == last ? i : i + 1;
  const int right = BM->pos[ip];
  sw.bottom_margin = g.W - right - 1;
  if (pct(right, g.W) < 60) return 0;
  const FitPeaks k = fit_peaks(BD);
  for (int n = 0; n < k.n; ++n)
    if (k[n] < ip && (pct(BD->value[k[n]], g.R) > 15 || pct(BD->pos[k[n]], g.W) > 60)) return 0;
  const int c = vx_first_le(BM, frac128(51, g.R));
  if (c < 0) return 0;
  sw.bottom_angle = poly_mean_abs_angle(BM, c, i);
  sw.bends += s_count_bends(std::max(c - 1, 0), BM, ip);
  return right;
}

// Whether the column ink shows a closed bowl (an 8 or a B rather than an
// S); a is the slant.
bool s_closed_bowl(int a) {
  const LetterGlyph& g = sw.g;
  const PolyProfile* C = g.CINK();
  if (C->vertex_count <= 5) return false;
  const int last = last_of(C);
  const FitPeaks k = fit_peaks(C);
  int c = -1;
  Feet f;
  for (int n = 0; n < k.n; ++n) {
    const int v = k[n];
    if (!(((45 * g.W + 19) >> 7) < C->pos[v] && C->pos[v] < ((83 * g.W - 19) >> 7))) continue;
    const Feet ft = feet_of(C, v);
    const int rise = frac128(19, g.R);
    if (C->value[v] - C->value[ft.left] > rise && C->value[v] - C->value[ft.right] > rise) {
      c = v;
      f = ft;
      break;
    }
  }
  if (c < 0) return false;
  const int b = pct(C->value[c], g.R - 1);
  if (a >= 6 && b <= 84) return false;
  if (pct(poly_area_between(C, f.left, f.right), poly_area(C)) < 20) return false;
  if (C->pos[f.right] - C->pos[f.left] - 1 <= frac128(51, g.W)) {
    if (vx_max(C, C->angle, f.left, c - 1) > 79 && vx_min(C, C->angle, c, f.right - 1) < -79 &&
        c - 1 >= f.left && f.right - 1 >= c)
      return true;
  }
  if (b > 84) {
    glyph_row_transitions(g.up, shape_test_inputs().scratch_crossings);
    if (work_pct(3) + work_pct(4) > 15) return true;
  }
  if (C->pos[f.left] < ((32 * g.W + 32) >> 7) || C->pos[f.right] > ((90 * g.W - 26) >> 7))
    return false;
  return vx_max(C, C->value, 0, f.left) <= frac128(77, g.R) &&
         vx_max(C, C->value, f.right, last) <= frac128(77, g.R);
}

}  // namespace

int shape_rule_s() {
  sw = SWork{};
  sw.g = shape_view();
  const LetterGlyph& g = sw.g;
  CurrentGlyphState& state = current_glyph_state();
  const int R = g.R;
  const int W = g.W;
  if (W <= 0 || R <= 0) return shape_reject("s 1");
  const int q = 100 * R / W;
  const int half = W / 2;
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* RD = depth_of(g.right);
  const int gl = last_of(G);
  const int fl = last_of(F);

  // 1.
  if ((q > 320 && g.H(2) < 25) || q < 50 || g.V(4) > 5) return shape_reject("s 1");
  // 2. Top and bottom edges lean alike.
  if (iabs(mean_abs_angle(remainder_of(g.top)) - mean_abs_angle(remainder_of(g.bottom))) > 26)
    return shape_reject("s 2");
  // 3. The left bulge.
  const FitPeaks lp = fit_peaks(LD);
  if (lp.n != 1) return shape_reject("s 3");
  const int p = lp[0];
  if (G->value[p] == W) return shape_reject("s 3");
  const int rowL = G->pos[p];
  if (!in_range(pct(rowL, R), 40, 85)) return shape_reject("s 3");
  const Feet f = feet_of(LD, p);
  if (f.left + 1 > gl) return shape_reject("s 3");
  if (pct(G->pos[f.left], R) <= 7 || pct(G->pos[f.left + 1], R) <= 29 || !convex(G, 0, f.left + 1))
    return shape_reject("s 3");
  const int vL = G->value[p];
  const int mL = poly_mean_angle_ends(G, f.left, f.right);
  if (mL < -25) return shape_reject("s 3");
  if (gl >= 1 && G->angle[gl - 1] < -18 && poly_mean_abs_angle(G, 0, gl) < 23)
    return shape_reject("s 3");
  // 4. The right bulge.
  const FitPeaks rp = fit_peaks(RD);
  if (rp.n != 1) return shape_reject("s 4");
  const int qv = rp[0];
  {
    const int gdiff = vx_min(G, G->value, p, gl) - vx_min(G, G->value, 0, p);
    if (gdiff < 0) {
      const int gr = vx_min(F, F->value, 0, qv) - vx_min(F, F->value, qv, fl);
      if (pct(iabs(gdiff) - iabs(gr), W) > 27) return shape_reject("s 4");
    }
  }
  const int rowR = F->pos[qv];
  if (!in_range(pct((rowL + rowR) / 2, R), 30, 55) || !in_range(pct(rowR, R), 10, 50))
    return shape_reject("s 4");
  // 5.
  const Feet fr = feet_of(RD, qv);
  if (pct(F->pos[fr.right], R) <= 19 || fr.right < 1) return shape_reject("s 5");
  {
    const int a = F->pos[fr.right - 1];
    if (pct(a, R) > 70) return shape_reject("s 5");
    const PolyProfile* C = coarse_of(g.right);
    const int from = poly_vertex_at_or_before(C, a);
    if (from < 0 || !convex(C, from, last_of(C))) return shape_reject("s 5");
  }
  const int vR = F->value[qv];
  const int mR = poly_mean_angle_ends(F, fr.left, fr.right);
  if (fr.right != fl && max_turn(F, fr.right, fl - 1) > 90) return shape_reject("s 5");
  if (mR > 25) return shape_reject("s 5");
  // 6.
  if (pct(iabs(vR - vL), W) > 55) return shape_reject("s 6");
  if (g.H(2) < 10 && (pct(vL, W) < 30 || pct(vR, W) < 30)) return shape_reject("s 6");
  // 7. The tail of the row ink.
  {
    const PolyProfile* INK = g.INK();
    const int il = last_of(INK);
    const int k = vx_argmax_back(INK, INK->value, poly_vertex_at_or_before(INK, 2 * R / 3), il);
    int v = -1;
    for (int i = k + 1; k >= 0 && i <= il; ++i)
      if (v < 0 || INK->turn[i] > INK->turn[v]) v = i;
    if (v >= 0 && INK->turn[v] >= 26 && v + 1 == il && INK->value[v] < quarter_of(W)) sw.bends = 1;
  }
  // 8.
  const int tw = s_top_extent();
  if (tw == 0) return shape_reject("s 8");
  const int bw = s_bottom_extent();
  if (bw == 0) return shape_reject("s 8");
  if (vR >= tw / 2 && vL >= bw / 2 && rowR >= rowL) return shape_reject("s 8");
  // 9. The ends of the curve come back towards the spine.
  const int apct = pct(iabs(rowL - rowR), R);
  if (g.H(1) + g.H(2) <= 84) return shape_reject("s 9");
  bool side1 = false;
  bool side2 = false;
  if (g.H(2) > 10) {
    if (!(pct(rowR, R) < 16 || pct(vR, tw) > 64 ||
          (apct > 14 && (mR < -9 || F->angle[qv] >= 70)))) {
      int ex = 0;
      int ey = 0;
      glyph_walk_edge(g.up, rowR, W - vR, 2, &ex, &ey);
      if (rowR + W - ex - ey - vR < frac128(19, R)) return shape_reject("s 9a");
      if (ex > frac128(13, R) && g.X(ex) < 2 && g.X(ex + 1) < 2) return shape_reject("s 9a");
      side1 = true;
    }
    if (pct(rowL, R) < 85 && pct(vL, bw) <= 64 && (apct < 15 || (mL < 10 && G->angle[p] >= -69))) {
      int ex = 0;
      int ey = 0;
      glyph_walk_edge(g.up, rowL, vL - 1, 1, &ex, &ey);
      if (ex + ey - vL - rowL < 2) return shape_reject("s 9b");
      if (g.X(ex) < 2 && g.X(ex - 1) < 2) return shape_reject("s 9b");
      side2 = true;
    }
  }
  // 10. The slant of the line joining the upper and lower mid-points.
  const int i1 = vx_argmin_fwd(F, F->value, 0, qv);
  const int j1 = vx_argmin_fwd(G, G->value, 0, p);
  const int i2 = vx_argmin_back(F, F->value, qv, fl);
  const int j2 = vx_argmin_back(G, G->value, p, gl);
  if (i1 < 0 || j1 < 0 || i2 < 0 || j2 < 0) return shape_reject("s 10");
  int s = state.test_slant;
  if (G->value[j1] >= 2) {
    int a = 0;
    if (!angle_between((F->pos[i1] + G->pos[j1]) >> 1, (G->value[j1] + W - F->value[i1]) >> 1,
                       (G->pos[j2] + F->pos[i2]) >> 1, (G->value[j2] + W - F->value[i2]) >> 1, &a))
      return shape_reject("s 10");
    s = -a;
    state.test_slant = s;
  }
  // 11.
  if (s_closed_bowl(s)) return shape_reject("s 11");
  // 12. The spine crosses once.
  {
    int r1 = qv;
    if (qv >= 1 && F->angle[qv - 1] <= 15 && !side1) r1 = qv - 1;
    int r2 = p;
    if (G->angle[p] >= -14 && !side2 && p + 1 <= gl) r2 = p + 1;
    const int n = multi_crossing_rows(&g.up->crossings, F->pos[r1], G->pos[r2]);
    if (pct(n, R) > 13) return shape_reject("s 12");
  }
  // 13. The result and the aux value.
  int dA = 0;
  if (state.test_slant < 10 && sw.top_offset < frac128(19, W)) {
    dA = sw.bottom_angle - sw.top_angle;
    if (dA == 0) dA = 1;
  }
  const int c2 = crossing_rows_equal(&g.up->crossings, 0, rowR - 1, 2);
  const int tpct = pct(c2, rowR);
  int result = dA > 0 && dA < 15 && c2 > 3 ? kSetCaseS : kSetS5;
  const int aux = shape_aux_pack(dA, c2, g.up->header.scale_shift);
  // 14.
  if (sw.bends > 1) {
    state.test_aux = aux;
    return kSetSDollar;
  }
  // 15.
  if (W >= 13 && F->value[i2] == 0 && pct(G->value[j1], W) < 15 && tpct < 10 &&
      pct(poly_level_crossing_fwd(G, 0, G->value[j1]), poly_level_crossing_back(F, 0, 0)) < 40)
    return shape_reject("s 15");
  // 16.
  if (shape_pair_option() && W > 11) {
    const int a = poly_mean_abs_angle(G, 0, gl);
    const int b = pct(G->value[j1], W);
    if (a <= 20 && b > 14) return shape_reject("s 16");
    if (a > 25 && b < 10) result = kSetCaseS;
  }
  // 17.
  {
    const int e = vx_argmax_back(G, G->angle, 0, p);
    if (e >= 0 && G->angle[e] > 80 && poly_mean_angle(G, f.left, e + 1) > 55) {
      int ex = 0;
      int ey = 0;
      glyph_walk_edge(g.up, rowL, vL - 1, 2, &ex, &ey);
      if (G->value[e] < ey && G->pos[e] > ex) return shape_reject("s 17");
    }
  }
  // 18. The top-left corner of a 5.
  bool check_twos = false;
  if (W > 15 && state.test_slant <= 10) {
    if (vR < half || vL < half) {
      result = kSetCaseS;
    } else {
      if (sw.bottom_angle > 15 && mL - mR < 5) return shape_reject("s 18");
      const int a0 = G->angle[0];
      if (a0 <= -71 && gl >= 1 && G->turn[1] > 64) {
        check_twos = true;
      } else if (a0 <= -23) {
        const int h = vx_find_ge_fwd(G, G->angle, 0, p, 30);
        if (h > 0) {
          if (G->turn[h] + G->angle[h] > 170) return shape_reject("s 18b");
          const int kk = G->run[h - 1] <= frac128(15, R) ? G->turn[h - 1] : 0;
          if (G->turn[h] > 70 || (G->turn[h] + kk > 55 && G->angle[h] > 40) ||
              vx_max(G, G->angle, 0, p) >= 70) {
            state.test_aux = aux;
            return result;
          }
        }
        if (F->angle[0] <= 0 || (gl >= 1 && G->angle[gl - 1] <= 0)) result = kSetCaseS;
        state.test_aux = aux;
        return result;
      } else {
        check_twos = true;
      }
    }
  }
  // 19.
  if (check_twos && tpct < 10) return shape_reject("s 19");
  // 20.
  state.test_aux = aux;
  return result;
}

// ---- z ---------------------------------------------------------------------------------------

namespace {

LetterGlyph zg;

// The top bar: its mean absolute angle (at least 1), -1 for a bar ending
// in a hook right of the middle, 0 when there is no bar.
int z_top_bar() {
  const PolyProfile* TF = fine_of(zg.top);
  const PolyProfile* TD = depth_of(zg.top);
  const int i = vx_first_le(TF, frac128(51, zg.R));
  const int j = vx_last_le(TF, frac128(51, zg.R));
  if (i < 0 || j < 0) return 0;
  if (pct(TF->pos[j] - TF->pos[i], zg.W) < 50) return 0;
  const FitPeaks k = fit_peaks(TD);
  if (k.n > 0) {
    if (k.n > 2 || (k.n == 2 && k[1] < j)) return 0;
    for (int n = 0; n < k.n; ++n) {
      if (k[n] >= j) continue;
      const int f = k[n];
      if (pct(TF->value[f], zg.R) > 20) return 0;
      return pct(TF->pos[f], zg.W) > 49 ? -1 : 0;
    }
  }
  const int a = poly_mean_abs_angle(TF, i, j);
  return a == 0 ? 1 : a;
}

// The bottom bar: 1 or 2 (a foot with a small hook), 0 when there is none.
int z_bottom_bar() {
  const PolyProfile* BF = fine_of(zg.bottom);
  const PolyProfile* BD = depth_of(zg.bottom);
  const int i = vx_first_le(BF, frac128(51, zg.R));
  const int j = vx_last_le(BF, frac128(51, zg.R));
  if (i < 0 || j < 0) return 0;
  if (pct(BF->pos[j] - BF->pos[i], zg.W) <= 59) return 0;
  const FitPeaks k = fit_peaks(BD);
  if (k.n == 0) {
    if (2 * zg.W >= zg.R) return 1;
    return poly_mean_abs_angle(BF, i, j) <= 20 ? 1 : 0;
  }
  if (k.n > 1) return 0;
  const int p = k[0];
  if (pct(BD->value[p], zg.R) > 25 || pct(BF->pos[p], zg.W) > 50) return 0;
  int ey = 0;
  int ex = 0;
  glyph_walk_edge(zg.up, zg.R - BF->value[p], BF->pos[p], 0, &ey, &ex);
  return zg.R - BF->value[p] - ey < 3 ? 2 : 0;
}

}  // namespace

int shape_rule_z() {
  zg = shape_view();
  const LetterGlyph& g = zg;
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* RD = depth_of(g.right);
  const int gl = last_of(G);
  const ShapeTestInputs& in = shape_test_inputs();

  // 1.
  if (g.H(0) != 0 || g.H(3) > 17) return shape_reject("z 1");
  if (g.H(3) != 0) {
    const int n = frac128(42, W);
    work_histogram(&g.turned->crossings, n, n, 5);
    if (work_pct(1) > 20) return shape_reject("z 1");
  }
  // 2. The upper-left corner.
  const FitPeaks lp = fit_peaks(LD);
  if (lp.n != 1) return shape_reject("z 2");
  const int p = lp[0];
  const int rowL = G->pos[p];
  if (pct(rowL, R) >= 66) return shape_reject("z 2");
  const Feet f = feet_of(LD, p);
  {
    const int e = vx_find_le_back(G, G->value, p, gl, frac128(51, W));
    for (int i = p; e >= 0 && i < e; ++i)
      if (G->pos[i] > R / 2 && G->turn[i] < -30) return shape_reject("z 2");
  }
  // 3.
  const int vL = G->value[p];
  if (pct(LD->value[p], W) <= 24 || poly_mean_angle(G, p, f.right) < -63)
    return shape_reject("z 3");
  const int mL = poly_mean_angle_ends(G, f.left, f.right);
  if (mL > 0) return shape_reject("z 3");
  // 4. Few double crossings left of the corner, above it.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, std::min(vL, W - 1), rowL);
  if (work_pct(2) > 27) return shape_reject("z 4");
  // 5. The lower-right corner.
  const FitPeaks rp = fit_peaks(RD);
  if (rp.n != 1) return shape_reject("z 5");
  const int q = rp[0];
  const int rowR = F->pos[q];
  if (pct(rowR, R) <= 34) return shape_reject("z 5");
  const Feet fr = feet_of(RD, q);
  const int vR = F->value[q];
  if (pct(RD->value[q], W) <= 24) return shape_reject("z 5");
  const int mR = poly_mean_angle_ends(F, fr.left, fr.right);
  if (mR < 0) return shape_reject("z 5");
  if (poly_mean_angle(F, fr.left, fr.right) - poly_mean_angle(G, f.left, f.right) <= 5)
    return shape_reject("z 5");
  // 6.
  if (pct(iabs(rowL - rowR), R) > 14) {
    if (R < 2 * W && (mL >= -9 || mR < 10)) return shape_reject("z 6");
  } else {
    int ey = 0;
    int ex = 0;
    glyph_walk_edge(g.up, rowL, vL - 1, 0, &ey, &ex);
    if (rowL - ey < 2) return shape_reject("z 6");
    glyph_walk_edge(g.up, rowR, W - vR, 3, &ey, &ex);
    if (ey - rowR < 2) return shape_reject("z 6");
  }
  // 7. The bars.
  const int tb = z_top_bar();
  if (tb == 0 || tb > 20) return shape_reject("z 7");
  const int bb = z_bottom_bar();
  if (bb == 0 || g.V(4) > 5) return shape_reject("z 7");
  // 8. The second shape flag.
  int z2 = 0;
  if (F->value[0] > 0) {
    const int i2 = q >= 1 ? vx_find_ge_fwd(F, F->angle, 0, q - 1, 15) : -1;
    const int i3 = vx_find_le_back(G, G->angle, p, gl - 1, -15);
    if (i2 > 0 && i3 > 0 && i3 + 1 <= gl && tb + pct(F->pos[i2] + G->pos[i3 + 1] - R - 1, R) > 20)
      return shape_reject("z 8");
    const int c = poly_level_crossing_fwd(F, 0, vx_min(F, F->value, 0, q));
    if (c > 30 * W) return shape_reject("z 8");
    if (c > 23 * W) z2 = 1;
  }
  if (second_job_mode_set() && G->value[0] != 0 && pct(F->value[0] + G->value[0], W) <= 84) z2 = 1;
  // 9.
  if (bb == 2 && fr.right >= 1 && F->angle[fr.right - 1] >= -69) {
    int ey = 0;
    int ex = 0;
    glyph_walk_edge(g.up, rowR, W - vR, 1, &ey, &ex);
    if (ex == W - 1 || ex < W - (2 * vR) / 3) return shape_reject("z 9");
  }
  // 10. No middle bar (a stroke across the middle reads as another sign).
  {
    const PolyProfile* INK = g.INK();
    const int j = poly_vertex_at_or_before(INK, R >> 2);
    const int m = j >= 0 ? vx_find_ge_fwd(INK, INK->value, j, last_of(INK), frac128(96, W)) : -1;
    const int lo = poly_vertex_at_or_after(INK, R - (R >> 2));
    if (m > 0 && in_range(pct(INK->pos[m], R), 36, 64) && pct(INK->value[j], W) < 30 && lo >= 0 &&
        pct(INK->value[lo], W) < 30)
      return shape_reject("z 10");
  }
  // 11.
  if (R >= 3 * W) return kSetLZ;
  return z2 ? kSet2Zz : kSetCaseZ;
}

// ---- x ---------------------------------------------------------------------------------------

namespace {

struct XCorner {
  int pos = 0;    // row (left, right) or column (top, bottom) of the corner
  int value = 0;  // its edge distance
};

// The deepest corner of a side's hollow: its vertex index, 0 when the side
// has no usable corner.
int x_corner(const EdgeProfileSet* side, XCorner* out) {
  const PolyProfile* Fp = fine_of(side);
  const PolyProfile* D = depth_of(side);
  const int last = last_of(Fp);
  const int lim = frac128(77, side->extent);
  const FitPeaks k = fit_peaks(D);
  if (k.n == 0) return 0;
  if (k.n > 1) {
    int mid = 0;
    for (int n = 0; n < k.n; ++n) mid += in_range(Fp->value[k[n]], 2, lim - 1);
    if (mid >= 2) return 0;
  }
  int best = -1;
  for (int i = 0; i <= last; ++i)
    if (D->value[i] > 1 && Fp->value[i] < lim && (best < 0 || Fp->value[i] > Fp->value[best]))
      best = i;
  if (best <= 0) return 0;
  const int fv = Fp->value[best];
  const int dv = D->value[best];
  if (fv - dv > 2 && pct(dv, fv) < 40) return 0;
  out->pos = Fp->pos[best];
  out->value = fv;
  const int a = iabs(Fp->angle[best - 1]);
  const int b = best < last ? iabs(Fp->angle[best]) : 0;
  if ((a > 70 && b < 30) || (a > 40 && b < 5))
    out->pos += Fp->run[best] / 2;
  else if ((a < 30 && b > 70) || (a < 5 && b > 30))
    out->pos -= Fp->run[best - 1] / 2;
  return best;
}

// The longest run of a depth fit's segments within 9 degrees of flat, leaving
// out those lying flat at 0 or 1.
int x_flat_run(const PolyProfile* D) {
  int best = 0;
  for (int i = 0; i < last_of(D); ++i) {
    if (iabs(D->angle[i]) > 9) continue;
    if (D->angle[i] == 0 && D->value[i] <= 1) continue;
    best = std::max<int>(best, D->run[i]);
  }
  return best;
}

}  // namespace

int shape_rule_x() {
  const LetterGlyph cur = shape_view();
  LetterGlyph g = cur;
  const int R = cur.R;
  const ShapeTestInputs& in = shape_test_inputs();

  // 1.
  if (cur.H(0) != 0 || cur.V(0) != 0 || cur.V(3) >= 46) return shape_reject("x 1");
  {
    const int s1 = cur.H(3) + cur.H(4);
    const int s2 = cur.V(3) + cur.V(4);
    if (!((s1 < 26 || s2 < 11) && (s2 < 26 || s1 < 11))) return shape_reject("x 1");
    work_histogram(&cur.up->crossings, R / 3, R / 3, 5);
    if (work_pct(3) != 0 || work_pct(4) != 0) return shape_reject("x 1");
  }
  // 2.
  if (pct(poly_area(depth_of(cur.left)), cur.RW) <= 3 ||
      pct(poly_area(depth_of(cur.right)), cur.RW) <= 3)
    return shape_reject("x 2");
  {
    const PolyProfile* TD = depth_of(cur.top);
    if (vx_max(TD, TD->value, 0, last_of(TD)) > (R >> 1)) return shape_reject("x 2");
  }
  // 3. The lean from the bottom centre to the top centre.
  int a = 0;
  {
    const PolyProfile* TF = fine_of(cur.top);
    const PolyProfile* BF = fine_of(cur.bottom);
    const int thr = ((R + 1) * 64) >> 7;
    const int i = vx_first_le(TF, thr);
    const int j = vx_last_le(TF, thr);
    const int i2 = vx_first_le(BF, thr);
    const int j2 = vx_last_le(BF, thr);
    if (i < 0 || j < 0 || i2 < 0 || j2 < 0) return shape_reject("x 3");
    const int tw = TF->pos[j] - TF->pos[i];
    const int tc = (TF->pos[i] + TF->pos[j]) >> 1;
    const int tv = (TF->value[i] + TF->value[j]) >> 1;
    const int bc = (BF->pos[i2] + BF->pos[j2]) >> 1;
    const int bv = R - ((BF->value[i2] + BF->value[j2]) >> 1);
    if (!in_range(pct(tw, BF->pos[j2] - BF->pos[i2]), 70, 133)) return shape_reject("x 3");
    if (!angle_between(tv, bc, bv, tc, &a)) return shape_reject("x 3");
    if (a <= -11) return shape_reject("x 3");
  }
  // 4. De-slant: from here the sides, the top and bottom and the row
  // crossings are the copy's; R and the band crossings stay the glyph's.
  if (a > 3) {
    if (!shear_into(in.scratch_glyph_a, cur.up, a)) return shape_reject("x 4");
    g = working_pair(in.scratch_glyph_a, in.scratch_glyph_b);
    g.R = R;
  }
  const int W = g.W;
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* TD = depth_of(g.top);
  const PolyProfile* BF = fine_of(g.bottom);
  const PolyProfile* BD = depth_of(g.bottom);
  // 5.
  if (!in_range(pct(poly_area(G), poly_area(F)), 50, 200)) return shape_reject("x 5");
  // 6. The waist.
  XCorner l;
  XCorner r;
  if (x_corner(g.left, &l) == 0) return shape_reject("x 6");
  glyph_band_row_crossings(in.scratch_crossings, cur.turned, 0, l.pos, l.value, R - 1);
  if (!(work_pct(2) < 41 && work_pct(3) == 0 && work_pct(4) == 0)) return shape_reject("x 6");
  if (x_corner(g.right, &r) == 0) return shape_reject("x 6");
  const int mid = (l.pos + r.pos) >> 1;
  if (g.X(mid) != 1) return shape_reject("x 6");
  // 7.
  const int s = l.value + r.value;
  if (s > W || pct(s, W) < 40) return shape_reject("x 7");
  if (pct(iabs(l.pos - r.pos), R) > 35) return shape_reject("x 7");
  if (!in_range(pct(mid, R), 25, 75)) return shape_reject("x 7");
  {
    const int c = pct(((W - r.value) + l.value) >> 1, W);
    if (!in_range(c, R < 16 ? 35 : 38, 60)) return shape_reject("x 7");
  }
  // 8.
  if (pct(poly_area(TD), s) < 4 || pct(poly_area(BD), s) < 4) return shape_reject("x 8");
  // 9.
  XCorner t;
  XCorner b;
  if (x_corner(g.top, &t) == 0 || x_corner(g.bottom, &b) == 0) return shape_reject("x 9");
  if (g.X(((R - b.value) + t.value) / 2) == 2) return shape_reject("x 9");
  // 10.
  {
    const int k = vx_argmax_fwd(BD, BD->value, 0, last_of(BD));
    if (k < 0 || pct(vx_min(BF, BF->value, k, last_of(BD)), R - 1) >= 13)
      return shape_reject("x 10");
  }
  glyph_band_row_crossings(in.scratch_crossings, cur.turned, 0, 0, t.pos, l.pos);
  if (work_pct(2) >= 36) return shape_reject("x 10");
  if (t.value + b.value > R) return shape_reject("x 10");
  // 11.
  if (pct(iabs(t.pos - b.pos), W) >= 31 && !in_range(pct((t.pos + b.pos) >> 1, W), 35, 65) &&
      !in_range(pct(((R - b.value) + t.value) >> 1, R), 35, 65))
    return shape_reject("x 11");
  // 12.
  {
    const int u = x_flat_run(LD);
    const int v = x_flat_run(RD);
    const bool first =
        u <= frac128(51, R) || (((u + 1) * 64) >> 7) <= v || pct(l.value, W - r.value) > 74;
    const bool second = u <= frac128(83, R) || v <= frac128(83, R);
    if (!(first && second)) return shape_reject("x 12");
  }
  // 13. The lower notch opens to both sides.
  int er = 0;
  int ec = 0;
  glyph_walk_edge(g.up, R - b.value, b.pos, 0, &er, &ec);
  if (ec == W - 1) return shape_reject("x 13");
  glyph_walk_edge(g.up, R - b.value, b.pos, 2, &er, &ec);
  return ec != 0 ? kSetCaseX : shape_reject("x 13");
}

// ---- k ---------------------------------------------------------------------------------------

namespace {

bool k_crossings_fit(const LetterGlyph& g) {
  return g.H(0) < 5 && g.H(1) > 20 && g.H(1) < 80 && g.M(1) > 5 && g.M(1) < 50 && g.H(2) > 20 &&
         g.H(2) < 80 && g.M(2) > 45 && g.M(2) < 80 && g.H(3) < 35 && g.H(4) < 5;
}

}  // namespace

int shape_rule_k() {
  const LetterGlyph cur = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int R = cur.R;
  int W = cur.W;
  const PolyProfile* G = fine_of(cur.left);
  const PolyProfile* LD = depth_of(cur.left);
  const PolyProfile* INK = cur.INK();
  const int gl = last_of(G);
  // The working pair: right, top and bottom follow a de-slant (step 12).
  LetterGlyph w = cur;
  const PolyProfile* F = fine_of(w.right);
  const PolyProfile* RD = depth_of(w.right);
  const PolyProfile* TF = fine_of(w.top);
  const PolyProfile* TD = depth_of(w.top);
  const PolyProfile* BF = fine_of(w.bottom);
  const PolyProfile* BD = depth_of(w.bottom);

  // 1.
  if (!k_crossings_fit(cur)) return shape_reject("k 1");
  // 2. No full-width row above the foot.
  const int m2 = vx_argmax_fwd(INK, INK->value, 0, last_of(INK));
  if (m2 < 0) return shape_reject("k 2");
  if (INK->value[m2] >= W - 1 && INK->turn[m2] < -100 && INK->pos[m2] < frac128(102, R))
    return shape_reject("k 2");
  const int qk = pct(INK->value[m2], W);
  // 3.
  {
    const int d = vx_argmax_fwd(BD, BD->value, 0, last_of(BD));
    if (d < 0) return shape_reject("k 3");
    if (BF->value[d] != R) {
      if (pct(BD->value[d], R - 1) > 50) return shape_reject("k 3");
    } else if (qk > 72) {
      return shape_reject("k 3");
    }
  }
  // 4.
  const int u = 64 * R / W;
  if (u < 50) return shape_reject("k 4");
  // 5.
  if (G->angle[0] < -30 && G->run[0] > frac128(15, R)) {
    if (u < 85) return shape_reject("k 5");
    state.test_style = kTestStyleItalic;
  }
  // 6.
  if (G->vertex_count > 2) {
    const int i = vx_argmin_fwd(G, G->angle, 1, gl - 1);
    if (i >= 0 && G->angle[i] < -45 && pct(-G->rise[i], W - 1) > 26) return shape_reject("k 6");
  }
  // 7. The arm.
  int s1 = 0;
  int s2 = 0;
  if (!poly_find_swing(F, -1, 50, R / 5, frac128(83, R), &s1, &s2)) return shape_reject("k 7");
  if (s2 + 1 > last_of(F) || pct(F->value[s2 + 1], W) > 30) return shape_reject("k 7");
  const int ar = F->pos[s2];
  if (!in_range(ar, frac128(20, R), frac128(77, R))) return shape_reject("k 7");
  if (F->value[s2] == W || s2 == s1) return shape_reject("k 7");
  // 8.
  {
    CrossingBlock own{};
    own_histogram(&own, &cur.up->crossings, 0, ar, 5);
    if (own.class_percent[2] > 5) return shape_reject("k 8");
  }
  // 9. The stem.
  int sa = 0;
  {
    int a = 0;
    int b = 0;
    const int len = poly_longest_straight_run(G, 90, 15, &a, &b, 1);
    if (pct(len, R) <= 39) return shape_reject("k 9");
    if (!vx_ok(G, a) || !vx_ok(G, b) ||
        !angle_between(G->pos[a], G->value[a], G->pos[b], G->value[b], &sa))
      return shape_reject("k 9");
    state.test_slant = -sa;
  }
  // 10.
  const FitPeaks bp = fit_peaks(BD);
  if (bp.n > 1) {
    bool deep = false;
    for (int n = 0; n < bp.n; ++n) deep = deep || BD->value[bp[n]] < BF->value[bp[n]] - 2;
    if (!deep) return shape_reject("k 10");
  }
  const int aw = bp.n > 0 ? BD->pos[bp[0]] : W >> 1;
  // 11. The hollow between the legs.
  int legs = 0;
  int N = 0;
  {
    int P = 0;
    int Q = 0;
    if (poly_find_swing(BD, 0, 20, 1, W, &P, &Q) && P >= 1) {
      if (((BD->pos[P] + BD->pos[Q]) & ~1) > (((86 * W + 64) >> 6) & ~1))
        return shape_reject("k 11");
      N = std::max(BF->value[P], BF->value[Q]);
      const int ga = poly_vertex_at_or_after(G, R - N - 1);
      const int gb = poly_vertex_at_or_before(G, R - BF->value[P - 1] - 1);
      if (ga >= 0 && gb >= 0 && ga < gb && vx_max(G, G->value, ga, gb) > BD->pos[P])
        return shape_reject("k 11");
      legs = 1;
    } else {
      if (pct(poly_area(BD), W * R) > 2 || poly_mean_value(BF, 0, last_of(BF)) > frac128(13, R) ||
          poly_mean_abs_angle(BF, 0, last_of(BF)) > 10)
        return shape_reject("k 11");
      legs = 0;
    }
  }
  // 12. De-slant a leaning k.
  const bool sheared = sa < -5;
  if (sheared) {
    if (!shear_into(in.scratch_glyph_a, cur.up, -sa)) return shape_reject("k 12");
    w = working_pair(in.scratch_glyph_a, in.scratch_glyph_b);
    W = w.W;
    F = fine_of(w.right);
    RD = depth_of(w.right);
    TF = fine_of(w.top);
    TD = depth_of(w.top);
    BF = fine_of(w.bottom);
    BD = depth_of(w.bottom);
  }
  const int fl = last_of(F);
  // 13.
  const FitPeaks tp = fit_peaks(TD);
  if (tp.n > 2) return shape_reject("k 13");
  if (tp.n == 2 && TD->value[tp[0]] > 1 && pct(TD->value[tp[1]], R) > 17)
    return shape_reject("k 13");
  // 14. The notch under the arm.
  const FitPeaks rp = fit_peaks(RD);
  if (rp.n > 1 && pct(RD->value[rp[0]], W) > 20 && state.test_style != kTestStyleItalic)
    return shape_reject("k 14");
  int ch = -1;
  for (int n = 0; n < rp.n; ++n)
    if (RD->pos[rp[n]] > ar && RD->value[rp[n]] > 1) {
      ch = rp[n];
      break;
    }
  if (ch < 0) return shape_reject("k 14");
  const int pos3 = F->pos[ch];
  const int c0 = W - F->value[ch] - 1;
  // 15.
  if (cur.V(3) < cur.V(2) && pct(F->value[ch], W - 1) + cur.VM(2) < 75) return shape_reject("k 15");
  // 16.
  if (ch < fl - 1 && pct(pos3, R) < 50 && pct(F->run[ch], R) < 15 && F->turn[ch + 1] > 0)
    return shape_reject("k 16");
  // 17.
  work_histogram(&cur.up->crossings, pos3, R - pos3, 5);
  if (work_pct(3) > 17) {
    if (sa >= -5) return shape_reject("k 17");
    state.test_style = kTestStyleItalic;
  }
  // 18.
  {
    const PolyProfile* CI = cur.CINK();
    const int cm = CI->pos[std::max(vx_argmax_fwd(CI, CI->value, 0, last_of(CI)), 0)];
    if (cm < aw) {
      CrossingBlock own{};
      glyph_band_row_crossings(&own, cur.up, 0, cm, R - 1, aw);
      if (own.class_percent[2] > 38) return shape_reject("k 18");
    }
  }
  // 19. The arm's root.
  int i19 = pos3 - 1;
  while (i19 >= 0 && side_sample(w.right, i19) >= F->value[ch]) --i19;
  const int Rp = i19 + 1;
  const int e19 = R - i19 - 2;
  // 20.
  bool skip20 = false;
  if (legs == 1) {
    int b = 0;
    int ep = 0;
    int j = c0;
    for (; j >= 1; --j)
      if (side_sample(w.bottom, j) >= e19) {
        b = j;
        break;
      }
    if (b != 0)
      for (j = b - 1; j >= 1; --j)
        if (side_sample(w.bottom, j) < e19) {
          ep = j;
          break;
        }
    if (b - ep > ((32 * W + 32) >> 7)) return shape_reject("k 20a");
  } else {
    if (cur.X(Rp) == 2) {
      int t = R;
      for (int r = Rp + 1; r < R; ++r)
        if (cur.X(r) == 1) {
          t = r;
          break;
        }
      if (t != R && pct(t - Rp, R) <= 15) skip20 = true;
    }
    if (!skip20) {
      glyph_extract_rect(in.scratch_glyph_c, w.turned, 0, Rp, W - 1, R - 1);
      if (in.scratch_glyph_c->header.rows > 0 && in.scratch_glyph_c->header.width > 0) {
        glyph_build_edge_profile(in.scratch_glyph_c, 0);
        const PolyProfile* SD = &in.scratch_glyph_c->left.depth;
        if (vx_max(SD, SD->value, 0, last_of(SD)) > frac128(19, R)) return shape_reject("k 20b");
      }
    }
  }
  // 21. Top.
  int Lflag = 0;
  {
    const int t1 = vx_argmax_fwd(TD, TD->value, 0, last_of(TD));
    if (t1 >= 0 && pct(TD->value[t1], R) > 30 && F->value[ch] < W - TF->pos[t1] &&
        pct(TF->value[t1], R) > 65) {
      const int j1 = poly_vertex_at_or_before(INK, ar);
      const int j2 = poly_vertex_at_or_after(INK, Rp);
      const int x = vx_argmax_back(INK, INK->value, j1, j2);
      if (x >= 0 && 2 * INK->value[x] > 3 * INK->value[j2] && pct(INK->pos[x] - ar, Rp - ar) > 60)
        return shape_reject("k 21");
      int sr = 0;
      int sc = 0;
      glyph_walk_edge(cur.up, TF->value[t1] - 1, TF->pos[t1], 1, &sr, &sc);
      if (sr == R - 1) Lflag = 1;
    }
  }
  // 22.
  int t2 = -1;
  {
    const int j = vx_find_le_back(TF, TF->value, 0, last_of(TD), R >> 1);
    t2 = vx_argmax_fwd(TD, TD->value, 0, j);
    if (t2 < 0) return shape_reject("k 22");
    if (F->value[ch] > W - TD->pos[t2] - 1 && F->pos[ch] < TF->value[t2])
      return shape_reject("k 22");
  }
  // 23.
  if (sa >= -5) {
    work_histogram(&cur.turned->crossings, c0, W - c0, 5);
    if (work_pct(3) > 20 && pct(poly_area(LD), R * W) <= 5 &&
        !(G->angle[0] < -30 && G->run[0] > frac128(15, R)))
      return shape_reject("k 23");
  }
  // 24.
  if (TD->value[t2] != 0 && pct(F->value[ch], TD->value[t2]) < 25) return shape_reject("k 24");
  // 25.
  {
    const Feet f = feet_of(RD, ch);
    if (RD->pos[f.left] < ar) return shape_reject("k 25");
    const int a = poly_mean_abs_angle(RD, f.left, f.right);
    if (pct(G->run[0], R - 1) > 12 && G->angle[0] > -70 && G->angle[0] < -30 && a < 23)
      return shape_reject("k 25");
    const int k = ((a >> 1) * 128 + 50) / 100;
    if (RD->value[ch] + 1 < ((k * (W - 1) + 64) >> 7)) return shape_reject("k 25");
  }
  // 26.
  CrossingBlock arm{};
  {
    own_histogram(&arm, &cur.up->crossings, ar + 1, pos3 - ar, 5);
    if (arm.class_percent[3] > (R < 20 ? 17 : 22)) {
      if (legs == 1 && N < frac128(22, R)) return shape_reject("k 26");
      if (vx_max(TD, TD->value, 0, last_of(TD)) > frac128(38, R)) return shape_reject("k 26");
      if (sa > 0) return shape_reject("k 26");
    }
  }
  // 27.
  if (Lflag == 1) {
    if (arm.class_percent[3] > 10) return shape_reject("k 27");
    int e = -1;
    for (int c = std::min(W - 1, 63); c >= 0; --c)
      if (side_sample(w.bottom, c) <= 0) {
        e = c;
        break;
      }
    if (pct(e, W) < 80) return shape_reject("k 27");
  }
  // 28.
  {
    const int t1 = vx_argmax_fwd(TD, TD->value, 0, last_of(TD));
    glyph_band_row_crossings(in.scratch_crossings, w.up, ar, TD->pos[std::max(t1, 0)], pos3, W - 1);
    if (work_pct(2) > 30 && std::min(poly_mean_angle(G, 0, gl), sa) >= -7)
      return shape_reject("k 28");
  }
  // 29.
  for (int j = 0; j <= gl - 2; ++j)
    if (G->turn[j] > 80 && frac128(26, R) < G->pos[j] && G->pos[j] < frac128(64, R))
      return shape_reject("k 29");
  // 30.
  glyph_band_row_crossings(in.scratch_crossings, w.turned, c0, pos3, W - 1, R - 1);
  if (work_pct(2) > 35) return shape_reject("k 30");
  // 31.
  if (legs == 0) {
    state.test_style = kTestStyleSerif;
    return 'k';
  }
  // 32.
  const int b2 = vx_argmax_back(BD, BD->value, 0, last_of(BD));
  if (b2 < 0) return shape_reject("k 32");
  work_histogram(&w.turned->crossings, BD->pos[b2], W - BD->pos[b2], 5);
  if (work_pct(2) < 15 && work_pct(3) < 15) return shape_reject("k 32");
  if (work_pct(3) > 15 && pct(BD->value[b2], R) < 15) return shape_reject("k 32");
  // 33.
  {
    if (sheared) glyph_row_ink_profile(in.scratch_glyph_b);
    const PolyProfile* CI = w.CINK();
    const int x = vx_argmax_fwd(CI, CI->value, 0, last_of(CI));
    if (x < 0) return shape_reject("k 33");
    const Feet f = feet_of(CI, x);
    const int xc = CI->pos[f.right];
    const int bp2 = BD->pos[std::max(vx_argmax_fwd(BD, BD->value, 0, last_of(BD)), 0)];
    if (xc < bp2 - 2) {
      work_histogram(&w.turned->crossings, xc, bp2 - xc, 5);
      if (work_pct(2) != 0 && pct(bp2 - xc, W) > 15 && pct(R, W) < 95) return shape_reject("k 33");
    }
  }
  // 34.
  if (sheared) return 'k';
  const int r = R - ((96 * BF->value[b2] + 64) >> 7);
  if (row_ink_run_check(r, r + 1, r, R - 1, 2))
    state.test_style = kTestStyleSerif;
  else if (pct(cur.cink(1), R) > 90)
    state.test_style = kTestStylePlain;
  return 'k';
}
