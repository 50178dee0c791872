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
  // The left bulge: its peak p, feet f, row, depth and mean angle.
  int p;
  Feet f;
  int rowL, vL, mL;
  // The right bulge: its peak qv, feet fr, row, depth and mean angle.
  int qv;
  Feet fr;
  int rowR, vR, mR;
  int tw, bw;          // the top's extent and the bottom's right end
  bool side1, side2;   // the curve's ends come back on the right, on the left
  int i1, j1, i2, j2;  // the least right and left values above and below the bulges
  int slant;
  int tpct;  // rows crossed twice above the right bulge, percent of its row
  int result;
  int aux;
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
  const int last = last_of(g.TF);
  const int i = vx_first_le(g.TF, frac128(51, g.R));
  const int j = vx_last_le(g.TF, frac128(51, g.R));
  if (i < 0 || j < 0) return 0;
  sw.top_angle = poly_mean_abs_angle(g.TF, i, j);
  const int right = g.TF->pos[j == last ? j : j + 1];
  const int ip = std::max(i - 1, 0);
  const int left = g.TF->pos[ip];
  sw.top_offset = left + right - g.W + 1;
  if (pct(right - left, g.W) < 60) return 0;
  const FitPeaks k = fit_peaks(g.TD);
  if (k.n > 0 && k[k.n - 1] > ip) {
    const int p = k[k.n - 1];
    if (pct(g.TD->value[p], g.R) > 15 || pct(g.TD->pos[p], g.W) < 40) return 0;
  }
  sw.bends += s_count_bends(ip, g.TF, last);
  return right - left;
}

// The bottom edge's right end (0: rejected); sets the bottom angle and
// margin and adds the bottom's bends.
int s_bottom_extent() {
  const LetterGlyph& g = sw.g;
  const int last = last_of(g.BM);
  const int i = vx_last_le(g.BM, (g.R + 1) >> 1);
  if (i < 0) return 0;
  const int ip = i == last ? i : i + 1;
  const int right = g.BM->pos[ip];
  sw.bottom_margin = g.W - right - 1;
  if (pct(right, g.W) < 60) return 0;
  const FitPeaks k = fit_peaks(g.BD);
  for (int n = 0; n < k.n; ++n)
    if (k[n] < ip && (pct(g.BD->value[k[n]], g.R) > 15 || pct(g.BD->pos[k[n]], g.W) > 60)) return 0;
  const int c = vx_first_le(g.BM, frac128(51, g.R));
  if (c < 0) return 0;
  sw.bottom_angle = poly_mean_abs_angle(g.BM, c, i);
  sw.bends += s_count_bends(std::max(c - 1, 0), g.BM, ip);
  return right;
}

// Whether the column ink shows a closed bowl (an 8 or a B rather than an
// S); a is the slant.
bool s_closed_bowl(int a) {
  const LetterGlyph& g = sw.g;
  const PolyProfile* CINK = g.CINK();
  if (CINK->vertex_count <= 5) return false;
  const int last = last_of(CINK);
  const FitPeaks k = fit_peaks(CINK);
  int c = -1;
  Feet f;
  for (int n = 0; n < k.n; ++n) {
    const int v = k[n];
    if (!(((45 * g.W + 19) >> 7) < CINK->pos[v] && CINK->pos[v] < ((83 * g.W - 19) >> 7))) continue;
    const Feet ft = feet_of(CINK, v);
    const int rise = frac128(19, g.R);
    if (CINK->value[v] - CINK->value[ft.left] > rise &&
        CINK->value[v] - CINK->value[ft.right] > rise) {
      c = v;
      f = ft;
      break;
    }
  }
  if (c < 0) return false;
  const int b = pct(CINK->value[c], g.R - 1);
  if (a >= 6 && b <= 84) return false;
  if (pct(poly_area_between(CINK, f.left, f.right), poly_area(CINK)) < 20) return false;
  if (CINK->pos[f.right] - CINK->pos[f.left] - 1 <= frac128(51, g.W)) {
    if (vx_max(CINK, CINK->angle, f.left, c - 1) > 79 &&
        vx_min(CINK, CINK->angle, c, f.right - 1) < -79 && c - 1 >= f.left && f.right - 1 >= c)
      return true;
  }
  if (b > 84) {
    glyph_row_transitions(g.up, shape_test_inputs().scratch_crossings);
    if (work_pct(3) + work_pct(4) > 15) return true;
  }
  if (CINK->pos[f.left] < ((32 * g.W + 32) >> 7) || CINK->pos[f.right] > ((90 * g.W - 26) >> 7))
    return false;
  return vx_max(CINK, CINK->value, 0, f.left) <= frac128(77, g.R) &&
         vx_max(CINK, CINK->value, f.right, last) <= frac128(77, g.R);
}

}  // namespace

namespace {

// Step 3: one bulge on the left, in the lower part, its upper foot clear
// of the top and the side above it convex.
bool s_left_bulge_found() {
  const LetterGlyph& g = sw.g;
  const int gl = last_of(g.G);
  const FitPeaks lp = fit_peaks(g.LD);
  if (lp.n != 1) return shape_reject("s 3");
  const int p = sw.p = lp[0];
  if (g.G->value[p] == g.W) return shape_reject("s 3");
  sw.rowL = g.G->pos[p];
  if (!in_range(pct(sw.rowL, g.R), 40, 85)) return shape_reject("s 3");
  const Feet f = sw.f = feet_of(g.LD, p);
  if (f.left + 1 > gl) return shape_reject("s 3");
  if (pct(g.G->pos[f.left], g.R) <= 7 || pct(g.G->pos[f.left + 1], g.R) <= 29 ||
      !convex(g.G, 0, f.left + 1))
    return shape_reject("s 3");
  sw.vL = g.G->value[p];
  sw.mL = poly_mean_angle_ends(g.G, f.left, f.right);
  if (sw.mL < -25) return shape_reject("s 3");
  if (gl >= 1 && g.G->angle[gl - 1] < -18 && poly_mean_abs_angle(g.G, 0, gl) < 23)
    return shape_reject("s 3");
  return true;
}

// Steps 4 and 5: one bulge on the right, above the left one, with a
// convex side below it.
bool s_right_bulge_found() {
  const LetterGlyph& g = sw.g;
  const int gl = last_of(g.G);
  const int fl = last_of(g.F);
  const int p = sw.p;
  // 4. The right bulge.
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n != 1) return shape_reject("s 4");
  const int qv = sw.qv = rp[0];
  const int gdiff = vx_min(g.G, g.G->value, p, gl) - vx_min(g.G, g.G->value, 0, p);
  if (gdiff < 0) {
    const int gr = vx_min(g.F, g.F->value, 0, qv) - vx_min(g.F, g.F->value, qv, fl);
    if (pct(iabs(gdiff) - iabs(gr), g.W) > 27) return shape_reject("s 4");
  }
  sw.rowR = g.F->pos[qv];
  if (!in_range(pct((sw.rowL + sw.rowR) / 2, g.R), 30, 55) || !in_range(pct(sw.rowR, g.R), 10, 50))
    return shape_reject("s 4");
  // 5.
  const Feet fr = sw.fr = feet_of(g.RD, qv);
  if (pct(g.F->pos[fr.right], g.R) <= 19 || fr.right < 1) return shape_reject("s 5");
  const int a = g.F->pos[fr.right - 1];
  if (pct(a, g.R) > 70) return shape_reject("s 5");
  const int from = poly_vertex_at_or_before(g.RC, a);
  if (from < 0 || !convex(g.RC, from, last_of(g.RC))) return shape_reject("s 5");
  sw.vR = g.F->value[qv];
  sw.mR = poly_mean_angle_ends(g.F, fr.left, fr.right);
  if (fr.right != fl && max_turn(g.F, fr.right, fl - 1) > 90) return shape_reject("s 5");
  if (sw.mR > 25) return shape_reject("s 5");
  return true;
}

// Steps 6 to 8: the bulges of like depth, the row ink's tail (a bend),
// and the top and bottom extents.
bool s_bulges_and_extents_fit() {
  const LetterGlyph& g = sw.g;
  // 6.
  if (pct(iabs(sw.vR - sw.vL), g.W) > 55) return shape_reject("s 6");
  if (g.H(2) < 10 && (pct(sw.vL, g.W) < 30 || pct(sw.vR, g.W) < 30)) return shape_reject("s 6");
  // 7. The tail of the row ink.
  const PolyProfile* INK = g.INK();
  const int il = last_of(INK);
  const int k = vx_argmax_back(INK, INK->value, poly_vertex_at_or_before(INK, 2 * g.R / 3), il);
  int v = -1;
  for (int i = k + 1; k >= 0 && i <= il; ++i)
    if (v < 0 || INK->turn[i] > INK->turn[v]) v = i;
  if (v >= 0 && INK->turn[v] >= 26 && v + 1 == il && INK->value[v] < quarter_of(g.W)) sw.bends = 1;
  // 8.
  sw.tw = s_top_extent();
  if (sw.tw == 0) return shape_reject("s 8");
  sw.bw = s_bottom_extent();
  if (sw.bw == 0) return shape_reject("s 8");
  if (sw.vR >= sw.tw / 2 && sw.vL >= sw.bw / 2 && sw.rowR >= sw.rowL) return shape_reject("s 8");
  return true;
}

// Step 9: the ends of the curve come back towards the spine.
bool s_ends_come_back() {
  const LetterGlyph& g = sw.g;
  const int rowL = sw.rowL;
  const int rowR = sw.rowR;
  const int vL = sw.vL;
  const int vR = sw.vR;
  const int apct = pct(iabs(rowL - rowR), g.R);
  if (g.H(1) + g.H(2) <= 84) return shape_reject("s 9");
  sw.side1 = false;
  sw.side2 = false;
  if (g.H(2) > 10) {
    if (!(pct(rowR, g.R) < 16 || pct(vR, sw.tw) > 64 ||
          (apct > 14 && (sw.mR < -9 || g.F->angle[sw.qv] >= 70)))) {
      int ex = 0;
      int ey = 0;
      glyph_walk_edge(g.up, rowR, g.W - vR, 2, &ex, &ey);
      if (rowR + g.W - ex - ey - vR < frac128(19, g.R)) return shape_reject("s 9a");
      if (ex > frac128(13, g.R) && g.X(ex) < 2 && g.X(ex + 1) < 2) return shape_reject("s 9a");
      sw.side1 = true;
    }
    if (pct(rowL, g.R) < 85 && pct(vL, sw.bw) <= 64 &&
        (apct < 15 || (sw.mL < 10 && g.G->angle[sw.p] >= -69))) {
      int ex = 0;
      int ey = 0;
      glyph_walk_edge(g.up, rowL, vL - 1, 1, &ex, &ey);
      if (ex + ey - vL - rowL < 2) return shape_reject("s 9b");
      if (g.X(ex) < 2 && g.X(ex - 1) < 2) return shape_reject("s 9b");
      sw.side2 = true;
    }
  }
  return true;
}

// Step 10: the slant of the line joining the upper and lower mid-points,
// into slant and test_slant.
bool s_slant_measured() {
  const LetterGlyph& g = sw.g;
  CurrentGlyphState& state = current_glyph_state();
  sw.i1 = vx_argmin_fwd(g.F, g.F->value, 0, sw.qv);
  sw.j1 = vx_argmin_fwd(g.G, g.G->value, 0, sw.p);
  sw.i2 = vx_argmin_back(g.F, g.F->value, sw.qv, last_of(g.F));
  sw.j2 = vx_argmin_back(g.G, g.G->value, sw.p, last_of(g.G));
  const int i1 = sw.i1;
  const int j1 = sw.j1;
  const int i2 = sw.i2;
  const int j2 = sw.j2;
  if (i1 < 0 || j1 < 0 || i2 < 0 || j2 < 0) return shape_reject("s 10");
  sw.slant = state.test_slant;
  if (g.G->value[j1] >= 2) {
    int a = 0;
    if (!angle_between(
            (g.F->pos[i1] + g.G->pos[j1]) >> 1, (g.G->value[j1] + g.W - g.F->value[i1]) >> 1,
            (g.G->pos[j2] + g.F->pos[i2]) >> 1, (g.G->value[j2] + g.W - g.F->value[i2]) >> 1, &a))
      return shape_reject("s 10");
    sw.slant = -a;
    state.test_slant = sw.slant;
  }
  return true;
}

// Step 12: the spine crosses once.
bool s_spine_crosses_once() {
  const LetterGlyph& g = sw.g;
  const int qv = sw.qv;
  const int p = sw.p;
  int r1 = qv;
  if (qv >= 1 && g.F->angle[qv - 1] <= 15 && !sw.side1) r1 = qv - 1;
  int r2 = p;
  if (g.G->angle[p] >= -14 && !sw.side2 && p + 1 <= last_of(g.G)) r2 = p + 1;
  const int n = multi_crossing_rows(&g.up->crossings, g.F->pos[r1], g.G->pos[r2]);
  if (pct(n, g.R) > 13) return shape_reject("s 12");
  return true;
}

// Step 13: the result and the aux value.
void s_result_and_aux() {
  const LetterGlyph& g = sw.g;
  int dA = 0;
  if (current_glyph_state().test_slant < 10 && sw.top_offset < frac128(19, g.W)) {
    dA = sw.bottom_angle - sw.top_angle;
    if (dA == 0) dA = 1;
  }
  const int c2 = crossing_rows_equal(&g.up->crossings, 0, sw.rowR - 1, 2);
  sw.tpct = pct(c2, sw.rowR);
  sw.result = dA > 0 && dA < 15 && c2 > 3 ? kSetCaseS : kSetS5;
  sw.aux = shape_aux_pack(dA, c2, g.up->header.scale_shift);
}

// Steps 15 to 17: the left side of a 5 or an S that is none.
bool s_left_side_fits() {
  const LetterGlyph& g = sw.g;
  const int gl = last_of(g.G);
  const int j1 = sw.j1;
  // 15.
  if (g.W >= 13 && g.F->value[sw.i2] == 0 && pct(g.G->value[j1], g.W) < 15 && sw.tpct < 10 &&
      pct(poly_level_crossing_fwd(g.G, 0, g.G->value[j1]), poly_level_crossing_back(g.F, 0, 0)) <
          40)
    return shape_reject("s 15");
  // 16.
  if (shape_pair_option() && g.W > 11) {
    const int a = poly_mean_abs_angle(g.G, 0, gl);
    const int b = pct(g.G->value[j1], g.W);
    if (a <= 20 && b > 14) return shape_reject("s 16");
    if (a > 25 && b < 10) sw.result = kSetCaseS;
  }
  // 17.
  const int e = vx_argmax_back(g.G, g.G->angle, 0, sw.p);
  if (e >= 0 && g.G->angle[e] > 80 && poly_mean_angle(g.G, sw.f.left, e + 1) > 55) {
    int ex = 0;
    int ey = 0;
    glyph_walk_edge(g.up, sw.rowL, sw.vL - 1, 2, &ex, &ey);
    if (g.G->value[e] < ey && g.G->pos[e] > ex) return shape_reject("s 17");
  }
  return true;
}

// What step 18 leaves to the rule.
enum class SCorner { reject, check_twos, go_on };

// Step 18: the top-left corner of a 5.
SCorner s_top_left_corner() {
  const LetterGlyph& g = sw.g;
  const int gl = last_of(g.G);
  const int half = g.W / 2;
  if (!(g.W > 15 && current_glyph_state().test_slant <= 10)) return SCorner::go_on;
  if (sw.vR < half || sw.vL < half) {
    sw.result = kSetCaseS;
    return SCorner::go_on;
  }
  if (sw.bottom_angle > 15 && sw.mL - sw.mR < 5) return (shape_reject("s 18"), SCorner::reject);
  const int a0 = g.G->angle[0];
  if (a0 <= -71 && gl >= 1 && g.G->turn[1] > 64) return SCorner::check_twos;
  if (a0 > -23) return SCorner::check_twos;
  const int h = vx_find_ge_fwd(g.G, g.G->angle, 0, sw.p, 30);
  if (h > 0) {
    if (g.G->turn[h] + g.G->angle[h] > 170) return (shape_reject("s 18b"), SCorner::reject);
    const int kk = g.G->run[h - 1] <= frac128(15, g.R) ? g.G->turn[h - 1] : 0;
    if (g.G->turn[h] > 70 || (g.G->turn[h] + kk > 55 && g.G->angle[h] > 40) ||
        vx_max(g.G, g.G->angle, 0, sw.p) >= 70)
      return SCorner::go_on;
  }
  if (g.F->angle[0] <= 0 || (gl >= 1 && g.G->angle[gl - 1] <= 0)) sw.result = kSetCaseS;
  return SCorner::go_on;
}

}  // namespace

int shape_rule_s() {
  sw = SWork{};
  sw.g = shape_view();
  const LetterGlyph& g = sw.g;
  CurrentGlyphState& state = current_glyph_state();
  if (g.W <= 0 || g.R <= 0) return shape_reject("s 1");
  const int q = 100 * g.R / g.W;
  // 1.
  if ((q > 320 && g.H(2) < 25) || q < 50 || g.V(4) > 5) return shape_reject("s 1");
  // 2. Top and bottom edges lean alike.
  if (iabs(mean_abs_angle(g.TM) - mean_abs_angle(g.BM)) > 26) return shape_reject("s 2");
  if (!s_left_bulge_found() || !s_right_bulge_found() || !s_bulges_and_extents_fit() ||
      !s_ends_come_back() || !s_slant_measured())
    return 0;
  // 11.
  if (s_closed_bowl(sw.slant)) return shape_reject("s 11");
  if (!s_spine_crosses_once()) return 0;
  s_result_and_aux();
  // 14.
  if (sw.bends > 1) {
    state.test_aux = sw.aux;
    return kSetSDollar;
  }
  if (!s_left_side_fits()) return 0;
  // 18. The top-left corner of a 5.
  const SCorner corner = s_top_left_corner();
  if (corner == SCorner::reject) return 0;
  // 19.
  if (corner == SCorner::check_twos && sw.tpct < 10) return shape_reject("s 19");
  // 20.
  state.test_aux = sw.aux;
  return sw.result;
}

// ---- z ---------------------------------------------------------------------------------------

namespace {

LetterGlyph zg;

// The top bar: its mean absolute angle (at least 1), -1 for a bar ending
// in a hook right of the middle, 0 when there is no bar.
int z_top_bar() {
  const int i = vx_first_le(zg.TF, frac128(51, zg.R));
  const int j = vx_last_le(zg.TF, frac128(51, zg.R));
  if (i < 0 || j < 0) return 0;
  if (pct(zg.TF->pos[j] - zg.TF->pos[i], zg.W) < 50) return 0;
  const FitPeaks k = fit_peaks(zg.TD);
  if (k.n > 0) {
    if (k.n > 2 || (k.n == 2 && k[1] < j)) return 0;
    for (int n = 0; n < k.n; ++n) {
      if (k[n] >= j) continue;
      const int f = k[n];
      if (pct(zg.TF->value[f], zg.R) > 20) return 0;
      return pct(zg.TF->pos[f], zg.W) > 49 ? -1 : 0;
    }
  }
  const int a = poly_mean_abs_angle(zg.TF, i, j);
  return a == 0 ? 1 : a;
}

// The bottom bar: 1 or 2 (a foot with a small hook), 0 when there is none.
int z_bottom_bar() {
  const int i = vx_first_le(zg.BF, frac128(51, zg.R));
  const int j = vx_last_le(zg.BF, frac128(51, zg.R));
  if (i < 0 || j < 0) return 0;
  if (pct(zg.BF->pos[j] - zg.BF->pos[i], zg.W) <= 59) return 0;
  const FitPeaks k = fit_peaks(zg.BD);
  if (k.n == 0) {
    if (2 * zg.W >= zg.R) return 1;
    return poly_mean_abs_angle(zg.BF, i, j) <= 20 ? 1 : 0;
  }
  if (k.n > 1) return 0;
  const int p = k[0];
  if (pct(zg.BD->value[p], zg.R) > 25 || pct(zg.BF->pos[p], zg.W) > 50) return 0;
  int ey = 0;
  int ex = 0;
  glyph_walk_edge(zg.up, zg.R - zg.BF->value[p], zg.BF->pos[p], 0, &ey, &ex);
  return zg.R - zg.BF->value[p] - ey < 3 ? 2 : 0;
}

}  // namespace

int shape_rule_z() {
  zg = shape_view();
  const LetterGlyph& g = zg;
  const int gl = last_of(g.G);
  const ShapeTestInputs& in = shape_test_inputs();

  // 1.
  if (g.H(0) != 0 || g.H(3) > 17) return shape_reject("z 1");
  if (g.H(3) != 0) {
    const int n = frac128(42, g.W);
    work_histogram(&g.turned->crossings, n, n, 5);
    if (work_pct(1) > 20) return shape_reject("z 1");
  }
  // 2. The upper-left corner.
  const FitPeaks lp = fit_peaks(g.LD);
  if (lp.n != 1) return shape_reject("z 2");
  const int p = lp[0];
  const int rowL = g.G->pos[p];
  if (pct(rowL, g.R) >= 66) return shape_reject("z 2");
  const Feet f = feet_of(g.LD, p);
  {
    const int e = vx_find_le_back(g.G, g.G->value, p, gl, frac128(51, g.W));
    for (int i = p; e >= 0 && i < e; ++i)
      if (g.G->pos[i] > g.R / 2 && g.G->turn[i] < -30) return shape_reject("z 2");
  }
  // 3.
  const int vL = g.G->value[p];
  if (pct(g.LD->value[p], g.W) <= 24 || poly_mean_angle(g.G, p, f.right) < -63)
    return shape_reject("z 3");
  const int mL = poly_mean_angle_ends(g.G, f.left, f.right);
  if (mL > 0) return shape_reject("z 3");
  // 4. Few double crossings left of the corner, above it.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, std::min(vL, g.W - 1), rowL);
  if (work_pct(2) > 27) return shape_reject("z 4");
  // 5. The lower-right corner.
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n != 1) return shape_reject("z 5");
  const int q = rp[0];
  const int rowR = g.F->pos[q];
  if (pct(rowR, g.R) <= 34) return shape_reject("z 5");
  const Feet fr = feet_of(g.RD, q);
  const int vR = g.F->value[q];
  if (pct(g.RD->value[q], g.W) <= 24) return shape_reject("z 5");
  const int mR = poly_mean_angle_ends(g.F, fr.left, fr.right);
  if (mR < 0) return shape_reject("z 5");
  if (poly_mean_angle(g.F, fr.left, fr.right) - poly_mean_angle(g.G, f.left, f.right) <= 5)
    return shape_reject("z 5");
  // 6.
  if (pct(iabs(rowL - rowR), g.R) > 14) {
    if (g.R < 2 * g.W && (mL >= -9 || mR < 10)) return shape_reject("z 6");
  } else {
    int ey = 0;
    int ex = 0;
    glyph_walk_edge(g.up, rowL, vL - 1, 0, &ey, &ex);
    if (rowL - ey < 2) return shape_reject("z 6");
    glyph_walk_edge(g.up, rowR, g.W - vR, 3, &ey, &ex);
    if (ey - rowR < 2) return shape_reject("z 6");
  }
  // 7. The bars.
  const int tb = z_top_bar();
  if (tb == 0 || tb > 20) return shape_reject("z 7");
  const int bb = z_bottom_bar();
  if (bb == 0 || g.V(4) > 5) return shape_reject("z 7");
  // 8. The second shape flag.
  int z2 = 0;
  if (g.F->value[0] > 0) {
    const int i2 = q >= 1 ? vx_find_ge_fwd(g.F, g.F->angle, 0, q - 1, 15) : -1;
    const int i3 = vx_find_le_back(g.G, g.G->angle, p, gl - 1, -15);
    if (i2 > 0 && i3 > 0 && i3 + 1 <= gl &&
        tb + pct(g.F->pos[i2] + g.G->pos[i3 + 1] - g.R - 1, g.R) > 20)
      return shape_reject("z 8");
    const int c = poly_level_crossing_fwd(g.F, 0, vx_min(g.F, g.F->value, 0, q));
    if (c > 30 * g.W) return shape_reject("z 8");
    if (c > 23 * g.W) z2 = 1;
  }
  if (second_job_mode_set() && g.G->value[0] != 0 && pct(g.F->value[0] + g.G->value[0], g.W) <= 84)
    z2 = 1;
  // 9.
  if (bb == 2 && fr.right >= 1 && g.F->angle[fr.right - 1] >= -69) {
    int ey = 0;
    int ex = 0;
    glyph_walk_edge(g.up, rowR, g.W - vR, 1, &ey, &ex);
    if (ex == g.W - 1 || ex < g.W - (2 * vR) / 3) return shape_reject("z 9");
  }
  // 10. No middle bar (a stroke across the middle reads as another sign).
  {
    const PolyProfile* INK = g.INK();
    const int j = poly_vertex_at_or_before(INK, g.R >> 2);
    const int m = j >= 0 ? vx_find_ge_fwd(INK, INK->value, j, last_of(INK), frac128(96, g.W)) : -1;
    const int lo = poly_vertex_at_or_after(INK, g.R - (g.R >> 2));
    if (m > 0 && in_range(pct(INK->pos[m], g.R), 36, 64) && pct(INK->value[j], g.W) < 30 &&
        lo >= 0 && pct(INK->value[lo], g.W) < 30)
      return shape_reject("z 10");
  }
  // 11.
  if (g.R >= 3 * g.W) return kSetLZ;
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
  const PolyProfile* fine = fine_of(side);
  const PolyProfile* depth = depth_of(side);
  const int last = last_of(fine);
  const int lim = frac128(77, side->extent);
  const FitPeaks k = fit_peaks(depth);
  if (k.n == 0) return 0;
  if (k.n > 1) {
    int mid = 0;
    for (int n = 0; n < k.n; ++n) mid += in_range(fine->value[k[n]], 2, lim - 1);
    if (mid >= 2) return 0;
  }
  int best = -1;
  for (int i = 0; i <= last; ++i)
    if (depth->value[i] > 1 && fine->value[i] < lim &&
        (best < 0 || fine->value[i] > fine->value[best]))
      best = i;
  if (best <= 0) return 0;
  const int fv = fine->value[best];
  const int dv = depth->value[best];
  if (fv - dv > 2 && pct(dv, fv) < 40) return 0;
  out->pos = fine->pos[best];
  out->value = fv;
  const int a = iabs(fine->angle[best - 1]);
  const int b = best < last ? iabs(fine->angle[best]) : 0;
  if ((a > 70 && b < 30) || (a > 40 && b < 5))
    out->pos += fine->run[best] / 2;
  else if ((a < 30 && b > 70) || (a < 5 && b > 30))
    out->pos -= fine->run[best - 1] / 2;
  return best;
}

// The longest run of a depth fit's segments within 9 degrees of flat, leaving
// out those lying flat at 0 or 1.
int x_flat_run(const PolyProfile* depth) {
  int best = 0;
  for (int i = 0; i < last_of(depth); ++i) {
    if (iabs(depth->angle[i]) > 9) continue;
    if (depth->angle[i] == 0 && depth->value[i] <= 1) continue;
    best = std::max<int>(best, depth->run[i]);
  }
  return best;
}

}  // namespace

namespace {

// Steps 1 and 2: no blank row or column, few rows and columns crossed
// three times, hollows on both sides and a shallow top.
bool x_crossings_and_hollows_fit(const LetterGlyph& cur) {
  // 1.
  if (cur.H(0) != 0 || cur.V(0) != 0 || cur.V(3) >= 46) return shape_reject("x 1");
  const int s1 = cur.H(3) + cur.H(4);
  const int s2 = cur.V(3) + cur.V(4);
  if (!((s1 < 26 || s2 < 11) && (s2 < 26 || s1 < 11))) return shape_reject("x 1");
  work_histogram(&cur.up->crossings, cur.R / 3, cur.R / 3, 5);
  if (work_pct(3) != 0 || work_pct(4) != 0) return shape_reject("x 1");
  // 2.
  if (pct(poly_area(cur.LD), cur.RW) <= 3 || pct(poly_area(cur.RD), cur.RW) <= 3)
    return shape_reject("x 2");
  if (vx_max(cur.TD, cur.TD->value, 0, last_of(cur.TD)) > (cur.R >> 1)) return shape_reject("x 2");
  return true;
}

// Step 3: the lean from the bottom centre to the top centre, into *a.
bool x_lean_measured(const LetterGlyph& cur, int* a) {
  const int thr = ((cur.R + 1) * 64) >> 7;
  const int i = vx_first_le(cur.TF, thr);
  const int j = vx_last_le(cur.TF, thr);
  const int i2 = vx_first_le(cur.BF, thr);
  const int j2 = vx_last_le(cur.BF, thr);
  if (i < 0 || j < 0 || i2 < 0 || j2 < 0) return shape_reject("x 3");
  const int tw = cur.TF->pos[j] - cur.TF->pos[i];
  const int tc = (cur.TF->pos[i] + cur.TF->pos[j]) >> 1;
  const int tv = (cur.TF->value[i] + cur.TF->value[j]) >> 1;
  const int bc = (cur.BF->pos[i2] + cur.BF->pos[j2]) >> 1;
  const int bv = cur.R - ((cur.BF->value[i2] + cur.BF->value[j2]) >> 1);
  if (!in_range(pct(tw, cur.BF->pos[j2] - cur.BF->pos[i2]), 70, 133)) return shape_reject("x 3");
  if (!angle_between(tv, bc, bv, tc, a)) return shape_reject("x 3");
  if (*a <= -11) return shape_reject("x 3");
  return true;
}

}  // namespace

int shape_rule_x() {
  const LetterGlyph cur = shape_view();
  LetterGlyph g = cur;
  const ShapeTestInputs& in = shape_test_inputs();
  int a = 0;
  if (!x_crossings_and_hollows_fit(cur) || !x_lean_measured(cur, &a)) return 0;
  // 4. De-slant: from here the sides, the top and bottom and the row
  // crossings are the copy's; R and the band crossings stay the glyph's.
  if (a > 3) {
    if (!shear_into(in.scratch_glyph_a, cur.up, a)) return shape_reject("x 4");
    g = working_pair(in.scratch_glyph_a, in.scratch_glyph_b);
    g.R = cur.R;
  }
  // 5.
  if (!in_range(pct(poly_area(g.G), poly_area(g.F)), 50, 200)) return shape_reject("x 5");
  // 6. The waist.
  XCorner waist_left;
  XCorner waist_right;
  if (x_corner(g.left, &waist_left) == 0) return shape_reject("x 6");
  glyph_band_row_crossings(in.scratch_crossings, cur.turned, 0, waist_left.pos, waist_left.value,
                           g.R - 1);
  if (!(work_pct(2) < 41 && work_pct(3) == 0 && work_pct(4) == 0)) return shape_reject("x 6");
  if (x_corner(g.right, &waist_right) == 0) return shape_reject("x 6");
  const int mid = (waist_left.pos + waist_right.pos) >> 1;
  if (g.X(mid) != 1) return shape_reject("x 6");
  // 7.
  const int s = waist_left.value + waist_right.value;
  if (s > g.W || pct(s, g.W) < 40) return shape_reject("x 7");
  if (pct(iabs(waist_left.pos - waist_right.pos), g.R) > 35) return shape_reject("x 7");
  if (!in_range(pct(mid, g.R), 25, 75)) return shape_reject("x 7");
  {
    const int c = pct(((g.W - waist_right.value) + waist_left.value) >> 1, g.W);
    if (!in_range(c, g.R < 16 ? 35 : 38, 60)) return shape_reject("x 7");
  }
  // 8.
  if (pct(poly_area(g.TD), s) < 4 || pct(poly_area(g.BD), s) < 4) return shape_reject("x 8");
  // 9.
  XCorner top_notch;
  XCorner bottom_notch;
  if (x_corner(g.top, &top_notch) == 0 || x_corner(g.bottom, &bottom_notch) == 0)
    return shape_reject("x 9");
  if (g.X(((g.R - bottom_notch.value) + top_notch.value) / 2) == 2) return shape_reject("x 9");
  // 10.
  {
    const int k = vx_argmax_fwd(g.BD, g.BD->value, 0, last_of(g.BD));
    if (k < 0 || pct(vx_min(g.BF, g.BF->value, k, last_of(g.BD)), g.R - 1) >= 13)
      return shape_reject("x 10");
  }
  glyph_band_row_crossings(in.scratch_crossings, cur.turned, 0, 0, top_notch.pos, waist_left.pos);
  if (work_pct(2) >= 36) return shape_reject("x 10");
  if (top_notch.value + bottom_notch.value > g.R) return shape_reject("x 10");
  // 11.
  if (pct(iabs(top_notch.pos - bottom_notch.pos), g.W) >= 31 &&
      !in_range(pct((top_notch.pos + bottom_notch.pos) >> 1, g.W), 35, 65) &&
      !in_range(pct(((g.R - bottom_notch.value) + top_notch.value) >> 1, g.R), 35, 65))
    return shape_reject("x 11");
  // 12.
  {
    const int u = x_flat_run(g.LD);
    const int v = x_flat_run(g.RD);
    const bool first = u <= frac128(51, g.R) || (((u + 1) * 64) >> 7) <= v ||
                       pct(waist_left.value, g.W - waist_right.value) > 74;
    const bool second = u <= frac128(83, g.R) || v <= frac128(83, g.R);
    if (!(first && second)) return shape_reject("x 12");
  }
  // 13. The lower notch opens to both sides.
  int er = 0;
  int ec = 0;
  glyph_walk_edge(g.up, g.R - bottom_notch.value, bottom_notch.pos, 0, &er, &ec);
  if (ec == g.W - 1) return shape_reject("x 13");
  glyph_walk_edge(g.up, g.R - bottom_notch.value, bottom_notch.pos, 2, &er, &ec);
  return ec != 0 ? kSetCaseX : shape_reject("x 13");
}

// ---- k ---------------------------------------------------------------------------------------

namespace {

// Work values of the k test, each set by the step that measures it.
struct KWork {
  LetterGlyph cur;  // the glyph
  LetterGlyph w;    // the working pair: right, top and bottom follow a de-slant (step 12)
  int ar = 0;       // the arm's row
  int sa = 0;       // the stem's angle
  int aw = 0;       // the column of the first notch in the bottom
  int legs = 0;     // 1: a hollow between two legs
  int leg_depth = 0;
  bool sheared = false;
  int ch = -1;  // the right notch under the arm
  int pos3 = 0;
  int c0 = 0;
  int root_row = 0;  // the arm's root
  int e19 = 0;
  int Lflag = 0;
  int t2 = -1;
};

bool k_crossings_fit(const LetterGlyph& g) {
  return g.H(0) < 5 && g.H(1) > 20 && g.H(1) < 80 && g.M(1) > 5 && g.M(1) < 50 && g.H(2) > 20 &&
         g.H(2) < 80 && g.M(2) > 45 && g.M(2) < 80 && g.H(3) < 35 && g.H(4) < 5;
}

// Steps 2 and 3: no full-width row above the foot, no deep notch in the
// bottom of a k that fills its foot row.
bool k_rows_fit(const KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  const PolyProfile* INK = cur.INK();
  // 2. No full-width row above the foot.
  const int m2 = vx_argmax_fwd(INK, INK->value, 0, last_of(INK));
  if (m2 < 0) return shape_reject("k 2");
  if (INK->value[m2] >= w.W - 1 && INK->turn[m2] < -100 && INK->pos[m2] < frac128(102, cur.R))
    return shape_reject("k 2");
  const int qk = pct(INK->value[m2], w.W);
  // 3.
  const int d = vx_argmax_fwd(w.BD, w.BD->value, 0, last_of(w.BD));
  if (d < 0) return shape_reject("k 3");
  if (w.BF->value[d] != cur.R) {
    if (pct(w.BD->value[d], cur.R - 1) > 50) return shape_reject("k 3");
  } else if (qk > 72) {
    return shape_reject("k 3");
  }
  return true;
}

// Steps 4 to 6: tall enough, a lean only on a tall glyph (italic), no
// steep inward fall of the left side.
bool k_stem_side_fits(const KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  // 4.
  const int u = 64 * cur.R / w.W;
  if (u < 50) return shape_reject("k 4");
  // 5.
  if (cur.G->angle[0] < -30 && cur.G->run[0] > frac128(15, cur.R)) {
    if (u < 85) return shape_reject("k 5");
    current_glyph_state().test_style = kTestStyleItalic;
  }
  // 6.
  if (cur.G->vertex_count > 2) {
    const int i = vx_argmin_fwd(cur.G, cur.G->angle, 1, last_of(cur.G) - 1);
    if (i >= 0 && cur.G->angle[i] < -45 && pct(-cur.G->rise[i], w.W - 1) > 26)
      return shape_reject("k 6");
  }
  return true;
}

// Steps 7 and 8: the arm on the right (its row into ar), with one crossing
// on every row above it.
bool k_arm_found(KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  // 7. The arm.
  int s1 = 0;
  int s2 = 0;
  if (!poly_find_swing(w.F, -1, 50, cur.R / 5, frac128(83, cur.R), &s1, &s2))
    return shape_reject("k 7");
  if (s2 + 1 > last_of(w.F) || pct(w.F->value[s2 + 1], w.W) > 30) return shape_reject("k 7");
  kw.ar = w.F->pos[s2];
  if (!in_range(kw.ar, frac128(20, cur.R), frac128(77, cur.R))) return shape_reject("k 7");
  if (w.F->value[s2] == w.W || s2 == s1) return shape_reject("k 7");
  // 8.
  CrossingBlock own{};
  own_histogram(&own, &cur.up->crossings, 0, kw.ar, 5);
  if (own.class_percent[2] > 5) return shape_reject("k 8");
  return true;
}

// Step 9: a long straight stem; its angle into sa and test_slant.
bool k_stem_found(KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  int a = 0;
  int b = 0;
  const int len = poly_longest_straight_run(cur.G, 90, 15, &a, &b, 1);
  if (pct(len, cur.R) <= 39) return shape_reject("k 9");
  if (!vx_ok(cur.G, a) || !vx_ok(cur.G, b) ||
      !angle_between(cur.G->pos[a], cur.G->value[a], cur.G->pos[b], cur.G->value[b], &kw.sa))
    return shape_reject("k 9");
  current_glyph_state().test_slant = -kw.sa;
  return true;
}

// Steps 10 and 11: the bottom's notches and the hollow between the legs
// (legs, leg_depth), or a flat foot.
bool k_legs_found(KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  // 10.
  const FitPeaks bp = fit_peaks(w.BD);
  if (bp.n > 1) {
    bool deep = false;
    for (int n = 0; n < bp.n; ++n) deep = deep || w.BD->value[bp[n]] < w.BF->value[bp[n]] - 2;
    if (!deep) return shape_reject("k 10");
  }
  kw.aw = bp.n > 0 ? w.BD->pos[bp[0]] : w.W >> 1;
  // 11. The hollow between the legs.
  int swing_from = 0;
  int swing_to = 0;
  if (poly_find_swing(w.BD, 0, 20, 1, w.W, &swing_from, &swing_to) && swing_from >= 1) {
    if (((w.BD->pos[swing_from] + w.BD->pos[swing_to]) & ~1) > (((86 * w.W + 64) >> 6) & ~1))
      return shape_reject("k 11");
    kw.leg_depth = std::max(w.BF->value[swing_from], w.BF->value[swing_to]);
    const int ga = poly_vertex_at_or_after(cur.G, cur.R - kw.leg_depth - 1);
    const int gb = poly_vertex_at_or_before(cur.G, cur.R - w.BF->value[swing_from - 1] - 1);
    if (ga >= 0 && gb >= 0 && ga < gb &&
        vx_max(cur.G, cur.G->value, ga, gb) > w.BD->pos[swing_from])
      return shape_reject("k 11");
    kw.legs = 1;
  } else {
    if (pct(poly_area(w.BD), w.W * cur.R) > 2 ||
        poly_mean_value(w.BF, 0, last_of(w.BF)) > frac128(13, cur.R) ||
        poly_mean_abs_angle(w.BF, 0, last_of(w.BF)) > 10)
      return shape_reject("k 11");
    kw.legs = 0;
  }
  return true;
}

// Step 12: a leaning k is de-slanted; the working pair becomes the copy.
bool k_deslanted(KWork& kw) {
  kw.sheared = kw.sa < -5;
  if (!kw.sheared) return true;
  const ShapeTestInputs& in = shape_test_inputs();
  if (!shear_into(in.scratch_glyph_a, kw.cur.up, -kw.sa)) return shape_reject("k 12");
  kw.w = working_pair(in.scratch_glyph_a, in.scratch_glyph_b);
  return true;
}

// Steps 13 to 16: at most two notches in the top, and the notch under the
// arm on the right (ch, its row pos3 and column c0).
bool k_notch_under_arm(KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  const int fl = last_of(w.F);
  // 13.
  const FitPeaks tp = fit_peaks(w.TD);
  if (tp.n > 2) return shape_reject("k 13");
  if (tp.n == 2 && w.TD->value[tp[0]] > 1 && pct(w.TD->value[tp[1]], cur.R) > 17)
    return shape_reject("k 13");
  // 14. The notch under the arm.
  const FitPeaks rp = fit_peaks(w.RD);
  if (rp.n > 1 && pct(w.RD->value[rp[0]], w.W) > 20 &&
      current_glyph_state().test_style != kTestStyleItalic)
    return shape_reject("k 14");
  for (int n = 0; n < rp.n; ++n)
    if (w.RD->pos[rp[n]] > kw.ar && w.RD->value[rp[n]] > 1) {
      kw.ch = rp[n];
      break;
    }
  if (kw.ch < 0) return shape_reject("k 14");
  const int ch = kw.ch;
  kw.pos3 = w.F->pos[ch];
  kw.c0 = w.W - w.F->value[ch] - 1;
  // 15.
  if (cur.V(3) < cur.V(2) && pct(w.F->value[ch], w.W - 1) + cur.VM(2) < 75)
    return shape_reject("k 15");
  // 16.
  if (ch < fl - 1 && pct(kw.pos3, cur.R) < 50 && pct(w.F->run[ch], cur.R) < 15 &&
      w.F->turn[ch + 1] > 0)
    return shape_reject("k 16");
  return true;
}

// Steps 17 and 18: few rows crossed three times below the notch (else an
// italic), few crossed twice left of the column-ink peak.
bool k_lower_crossings_fit(const KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  // 17.
  work_histogram(&cur.up->crossings, kw.pos3, cur.R - kw.pos3, 5);
  if (work_pct(3) > 17) {
    if (kw.sa >= -5) return shape_reject("k 17");
    current_glyph_state().test_style = kTestStyleItalic;
  }
  // 18.
  const PolyProfile* CINK = cur.CINK();
  const int cm = CINK->pos[std::max(vx_argmax_fwd(CINK, CINK->value, 0, last_of(CINK)), 0)];
  if (cm < kw.aw) {
    CrossingBlock own{};
    glyph_band_row_crossings(&own, cur.up, 0, cm, cur.R - 1, kw.aw);
    if (own.class_percent[2] > 38) return shape_reject("k 18");
  }
  return true;
}

// Step 19: the arm's root, the first row above the notch where the right
// side reaches out to it.
void k_find_arm_root(KWork& kw) {
  const LetterGlyph& w = kw.w;
  int i19 = kw.pos3 - 1;
  while (i19 >= 0 && side_sample(w.right, i19) >= w.F->value[kw.ch]) --i19;
  kw.root_row = i19 + 1;
  kw.e19 = kw.cur.R - i19 - 2;
}

// Step 20: the hollow below the arm's root is narrow between the legs, or
// shallow under a flat foot.
bool k_hollow_under_root_fits(const KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  const ShapeTestInputs& in = shape_test_inputs();
  bool skip20 = false;
  if (kw.legs == 1) {
    int b = 0;
    int ep = 0;
    int j = kw.c0;
    for (; j >= 1; --j)
      if (side_sample(w.bottom, j) >= kw.e19) {
        b = j;
        break;
      }
    if (b != 0)
      for (j = b - 1; j >= 1; --j)
        if (side_sample(w.bottom, j) < kw.e19) {
          ep = j;
          break;
        }
    if (b - ep > ((32 * w.W + 32) >> 7)) return shape_reject("k 20a");
  } else {
    if (cur.X(kw.root_row) == 2) {
      int t = cur.R;
      for (int r = kw.root_row + 1; r < cur.R; ++r)
        if (cur.X(r) == 1) {
          t = r;
          break;
        }
      if (t != cur.R && pct(t - kw.root_row, cur.R) <= 15) skip20 = true;
    }
    if (!skip20) {
      glyph_extract_rect(in.scratch_glyph_c, w.turned, 0, kw.root_row, w.W - 1, cur.R - 1);
      if (in.scratch_glyph_c->header.rows > 0 && in.scratch_glyph_c->header.width > 0) {
        glyph_build_edge_profile(in.scratch_glyph_c, 0);
        const PolyProfile* cut_depth = &in.scratch_glyph_c->left.depth;
        if (vx_max(cut_depth, cut_depth->value, 0, last_of(cut_depth)) > frac128(19, cur.R))
          return shape_reject("k 20b");
      }
    }
  }
  return true;
}

// Steps 21 and 22: a deep top notch (Lflag when the stem's right edge runs
// down from it to the bottom) and the top notch left of the arm (t2).
bool k_top_fits(KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  const PolyProfile* INK = cur.INK();
  const int ar = kw.ar;
  const int ch = kw.ch;
  // 21. Top.
  const int t1 = vx_argmax_fwd(w.TD, w.TD->value, 0, last_of(w.TD));
  if (t1 >= 0 && pct(w.TD->value[t1], cur.R) > 30 && w.F->value[ch] < w.W - w.TF->pos[t1] &&
      pct(w.TF->value[t1], cur.R) > 65) {
    const int j1 = poly_vertex_at_or_before(INK, ar);
    const int j2 = poly_vertex_at_or_after(INK, kw.root_row);
    const int x = vx_argmax_back(INK, INK->value, j1, j2);
    if (x >= 0 && 2 * INK->value[x] > 3 * INK->value[j2] &&
        pct(INK->pos[x] - ar, kw.root_row - ar) > 60)
      return shape_reject("k 21");
    int sr = 0;
    int sc = 0;
    glyph_walk_edge(cur.up, w.TF->value[t1] - 1, w.TF->pos[t1], 1, &sr, &sc);
    if (sr == cur.R - 1) kw.Lflag = 1;
  }
  // 22.
  const int j = vx_find_le_back(w.TF, w.TF->value, 0, last_of(w.TD), cur.R >> 1);
  kw.t2 = vx_argmax_fwd(w.TD, w.TD->value, 0, j);
  if (kw.t2 < 0) return shape_reject("k 22");
  if (w.F->value[ch] > w.W - w.TD->pos[kw.t2] - 1 && w.F->pos[ch] < w.TF->value[kw.t2])
    return shape_reject("k 22");
  return true;
}

// Steps 23 to 25: the columns right of the notch, its depth against the
// top notch, and the slope of its sides.
bool k_notch_shape_fits(const KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  const int ch = kw.ch;
  // 23.
  if (kw.sa >= -5) {
    work_histogram(&cur.turned->crossings, kw.c0, w.W - kw.c0, 5);
    if (work_pct(3) > 20 && pct(poly_area(cur.LD), cur.R * w.W) <= 5 &&
        !(cur.G->angle[0] < -30 && cur.G->run[0] > frac128(15, cur.R)))
      return shape_reject("k 23");
  }
  // 24.
  if (w.TD->value[kw.t2] != 0 && pct(w.F->value[ch], w.TD->value[kw.t2]) < 25)
    return shape_reject("k 24");
  // 25.
  const Feet f = feet_of(w.RD, ch);
  if (w.RD->pos[f.left] < kw.ar) return shape_reject("k 25");
  const int a = poly_mean_abs_angle(w.RD, f.left, f.right);
  if (pct(cur.G->run[0], cur.R - 1) > 12 && cur.G->angle[0] > -70 && cur.G->angle[0] < -30 &&
      a < 23)
    return shape_reject("k 25");
  const int k = ((a >> 1) * 128 + 50) / 100;
  if (w.RD->value[ch] + 1 < ((k * (w.W - 1) + 64) >> 7)) return shape_reject("k 25");
  return true;
}

// Steps 26 and 27: the rows between the arm and the notch (arm), and a
// foot that reaches the right edge under a stem running from top to foot.
bool k_arm_rows_fit(KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  // 26.
  CrossingBlock arm{};
  own_histogram(&arm, &cur.up->crossings, kw.ar + 1, kw.pos3 - kw.ar, 5);
  if (arm.class_percent[3] > (cur.R < 20 ? 17 : 22)) {
    if (kw.legs == 1 && kw.leg_depth < frac128(22, cur.R)) return shape_reject("k 26");
    if (vx_max(w.TD, w.TD->value, 0, last_of(w.TD)) > frac128(38, cur.R))
      return shape_reject("k 26");
    if (kw.sa > 0) return shape_reject("k 26");
  }
  // 27.
  if (kw.Lflag == 1) {
    if (arm.class_percent[3] > 10) return shape_reject("k 27");
    int e = -1;
    for (int c = std::min(w.W - 1, 63); c >= 0; --c)
      if (side_sample(w.bottom, c) <= 0) {
        e = c;
        break;
      }
    if (pct(e, w.W) < 80) return shape_reject("k 27");
  }
  return true;
}

// Steps 28 to 30: few double crossings beside the arm, no sharp turn
// halfway down the stem, few double crossings under the notch.
bool k_bands_fit(const KWork& kw) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  const ShapeTestInputs& in = shape_test_inputs();
  const int gl = last_of(cur.G);
  // 28.
  const int t1 = vx_argmax_fwd(w.TD, w.TD->value, 0, last_of(w.TD));
  glyph_band_row_crossings(in.scratch_crossings, w.up, kw.ar, w.TD->pos[std::max(t1, 0)], kw.pos3,
                           w.W - 1);
  if (work_pct(2) > 30 && std::min(poly_mean_angle(cur.G, 0, gl), kw.sa) >= -7)
    return shape_reject("k 28");
  // 29.
  for (int j = 0; j <= gl - 2; ++j)
    if (cur.G->turn[j] > 80 && frac128(26, cur.R) < cur.G->pos[j] &&
        cur.G->pos[j] < frac128(64, cur.R))
      return shape_reject("k 29");
  // 30.
  glyph_band_row_crossings(in.scratch_crossings, w.turned, kw.c0, kw.pos3, w.W - 1, cur.R - 1);
  if (work_pct(2) > 35) return shape_reject("k 30");
  return true;
}

// Steps 32 and 33: the legs part at the bottom and the column-ink peak
// does not lie far left of the hollow; the deepest bottom vertex into *b2.
bool k_legs_part(const KWork& kw, int* b2) {
  const LetterGlyph& cur = kw.cur;
  const LetterGlyph& w = kw.w;
  // 32.
  *b2 = vx_argmax_back(w.BD, w.BD->value, 0, last_of(w.BD));
  if (*b2 < 0) return shape_reject("k 32");
  work_histogram(&w.turned->crossings, w.BD->pos[*b2], w.W - w.BD->pos[*b2], 5);
  if (work_pct(2) < 15 && work_pct(3) < 15) return shape_reject("k 32");
  if (work_pct(3) > 15 && pct(w.BD->value[*b2], cur.R) < 15) return shape_reject("k 32");
  // 33.
  if (kw.sheared) glyph_row_ink_profile(shape_test_inputs().scratch_glyph_b);
  const PolyProfile* CINK = w.CINK();
  const int x = vx_argmax_fwd(CINK, CINK->value, 0, last_of(CINK));
  if (x < 0) return shape_reject("k 33");
  const Feet f = feet_of(CINK, x);
  const int xc = CINK->pos[f.right];
  const int bp2 = w.BD->pos[std::max(vx_argmax_fwd(w.BD, w.BD->value, 0, last_of(w.BD)), 0)];
  if (xc < bp2 - 2) {
    work_histogram(&w.turned->crossings, xc, bp2 - xc, 5);
    if (work_pct(2) != 0 && pct(bp2 - xc, w.W) > 15 && pct(cur.R, w.W) < 95)
      return shape_reject("k 33");
  }
  return true;
}

// Step 34: the style of an upright k from its feet.
void k_set_foot_style(const KWork& kw, int b2) {
  const LetterGlyph& cur = kw.cur;
  CurrentGlyphState& state = current_glyph_state();
  const int r = cur.R - ((96 * kw.w.BF->value[b2] + 64) >> 7);
  if (row_ink_run_check(r, r + 1, r, cur.R - 1, 2))
    state.test_style = kTestStyleSerif;
  else if (pct(cur.cink(1), cur.R) > 90)
    state.test_style = kTestStylePlain;
}

}  // namespace

int shape_rule_k() {
  KWork kw;
  kw.cur = shape_view();
  kw.w = kw.cur;
  // 1.
  if (!k_crossings_fit(kw.cur)) return shape_reject("k 1");
  if (!k_rows_fit(kw) || !k_stem_side_fits(kw) || !k_arm_found(kw) || !k_stem_found(kw) ||
      !k_legs_found(kw) || !k_deslanted(kw) || !k_notch_under_arm(kw) || !k_lower_crossings_fit(kw))
    return 0;
  k_find_arm_root(kw);
  if (!k_hollow_under_root_fits(kw) || !k_top_fits(kw) || !k_notch_shape_fits(kw) ||
      !k_arm_rows_fit(kw) || !k_bands_fit(kw))
    return 0;
  // 31.
  if (kw.legs == 0) {
    current_glyph_state().test_style = kTestStyleSerif;
    return 'k';
  }
  int b2 = -1;
  if (!k_legs_part(kw, &b2)) return 0;
  // 34.
  if (kw.sheared) return 'k';
  k_set_foot_style(kw, b2);
  return 'k';
}
