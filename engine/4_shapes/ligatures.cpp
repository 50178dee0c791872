// The f-ligatures fi, ffl and ffi, ff and fl (table entries 27 to 30): two
// or three letters drawn as one glyph, joined at the f's crossbar or hook.
// The tests look for the shared crossbar in the row ink, the stems in the
// column ink and the gaps between the feet in the bottom profile.
//
// Sections: fl; fi (fi_histogram_check); ff (ink_peaks_merged); ffl and
// ffi (ffl_top_check, ffl_upper_piece).
#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

namespace {

// Rows r0 .. r1 of the current glyph with exactly n crossings, in percent
// of the rows counted (0 for none).
int lig_rows_with(const LetterGlyph& g, int r0, int r1, int n) {
  r0 = std::max(r0, 0);
  r1 = std::min(r1, g.R - 1);
  if (r1 < r0) return 0;
  return pct(crossing_rows_equal(&g.up->crossings, r0, r1, n), r1 - r0 + 1);
}

// Whether the left side of the stem, the bottom feet and the right side
// below the crossbar row v fit one f-stem and a second letter standing
// beside it (fi steps 14 and 15). e is the stem's lean.
bool lig_feet_ok(const LetterGlyph& g, int v, int i, int e) {
  const int flast = last_of(g.F);
  const int blast = last_of(g.BF);
  // 14. The feet.
  const int k = (g.R + v) >> 1;
  const int lim = ((g.R - k) * 26 + 64) >> 7;
  const int k1 = vx_first_le(g.BF, lim);
  const int k2 = vx_last_le(g.BF, lim);
  if (k1 < 0 || k2 < 0) return false;
  const int span = g.BF->pos[k2] - g.BF->pos[k1] + 1;
  const int sw = g.W - side_sample(g.right, k) - side_sample(g.left, k);
  int sw1 = 0;
  int sw2 = 0;
  if (poly_find_swing(g.BD, 0, 40, 1, g.W, &sw1, &sw2) &&
      std::max(g.BF->value[sw1], g.BF->value[sw2]) > frac128(42, g.R - v)) {
    const int x = (g.BD->pos[sw1] + g.BD->pos[sw2]) >> 1;
    if (3 * x > 2 * g.W || 4 * x < g.W) return false;
    const int mn = std::min(g.BF->value[sw1], g.BF->value[sw2]) - 1;
    const int a2 = vx_find_le_back(g.BF, g.BF->value, 0, sw1, mn);
    const int b2 = vx_find_le_fwd(g.BF, g.BF->value, sw2, blast, mn);
    if (a2 < 0 || b2 < 0) return false;
    const int wide = g.BF->pos[b2] - g.BF->pos[a2];
    if (!(wide > 2 && wide >= frac128(26, g.W)) && span < sw && poly_turns_nonneg(g.F, i, flast)) {
      const int o = vx_argmin_fwd(g.F, g.F->value, 0, flast);
      if (o < 0 || poly_mean_angle(g.F, o, flast) + e > 5) return false;
    }
  } else {
    if (poly_mean_abs_angle(g.BF, 0, blast) > 20 || poly_mean_angle(g.BF, 0, blast) > 10 ||
        span <= sw)
      return false;
    const int thin_foot = g.ink(g.R - 1) <= 1 ? 1 : 0;
    const int z = poly_level_crossing_fwd(g.BF, 0, thin_foot);
    const int y = poly_level_crossing_back(g.BF, 0, thin_foot);
    if (y - z > 256 && pct(z, y) < 60) return false;
  }
  // 15. No notch on the right below the bar, the stem set upright.
  const EdgeProfileSet* side = g.right;
  if (e < -5) {
    GlyphImage* sheared = shape_test_inputs().scratch_glyph_a;
    glyph_shear(sheared, g.up, -e);
    if (sheared->header.rows <= 0) return false;
    glyph_build_edge_profile(sheared, 1);
    side = &sheared->right;
  }
  const PolyProfile* side_depth = depth_of(side);
  const FitPeaks pk = fit_peaks(side_depth);
  for (int n = 0; n < pk.n; ++n)
    if (side_depth->pos[pk.v[n]] > v && side_depth->value[pk.v[n]] > 2) return false;
  return side_sample(side, v) >= (g.W >> 2);
}

}  // namespace

// ---- fl -----------------------------------------------------------------------------------

int shape_rule_lig_fl() {
  const LetterGlyph& g = shape_view();
  const ShapeTestInputs& in = shape_test_inputs();
  const int glast = last_of(g.G);
  // 1.
  if (pct(g.R, g.W) < 110 || pct(g.R, g.W) > 200) return shape_reject("fl 1");
  // 2. Most rows cross the two stems.
  if (g.H(1) > 64 || g.H(2) <= 35 || g.M(2) <= 40 || g.M(2) >= 75 || g.H(3) >= 10 || g.H(4) >= 5)
    return shape_reject("fl 2");
  // 3.
  if (g.V(1) <= 25 || g.VM(1) <= 30 || g.VM(1) >= 70 ||
      (g.up->header.flags & kGlyphGapBridgedRight))
    return shape_reject("fl 3");
  // 4. The right edge of the l has no bump.
  {
    int s = 0;
    int e = 0;
    if (poly_find_swing(g.F, -1, 50, frac128(26, g.R), frac128(77, g.R), &s, &e) && s != e)
      return shape_reject("fl 4");
  }
  // 5. ... and runs straight.
  {
    int first = 0;
    int last = 0;
    const int run = poly_longest_straight_run(g.RC, 90, 15, &first, &last, 1);
    int a = 0;
    if (pct(run, g.R) < 50 ||
        !angle_between(g.RC->pos[first], g.RC->value[first], g.RC->pos[last], g.RC->value[last],
                       &a) ||
        a < -8 || a > 30)
      return shape_reject("fl 5");
  }
  // 6. The top edge has no notch.
  if (vx_max(g.TD, g.TD->value, 0, last_of(g.TD)) > 1) return shape_reject("fl 6");
  // 7.
  if (pct(poly_area(g.RD), g.RW) > 5) return shape_reject("fl 7");
  // 8. One deep gap between the feet of f and l.
  {
    const FitPeaks pk = fit_peaks(g.BD);
    if (pk.n != 1) return shape_reject("fl 8");
    const int p = pk.first();
    if (pct(g.BD->value[p], g.R) <= 39 || pct(g.BF->value[p], g.R) <= 44)
      return shape_reject("fl 8");
  }
  // 9. The crossbar.
  const int b =
      vx_argmax_back(g.INK(), g.INK()->value, 0, poly_vertex_at_or_before(g.INK(), g.R >> 1));
  if (b < 0) return shape_reject("fl 9");
  const int c = g.INK()->pos[b];
  if (pct(g.INK()->value[b], g.W - side_sample(g.left, c)) <= 60) return shape_reject("fl 9");
  // 10.
  {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(g.INK(), b, &f1, &f2);
    if (f1 + 1 <= last_of(g.INK()) && g.INK()->value[f1 + 1] == g.INK()->value[f1]) ++f1;
    if (f1 == 0) return shape_reject("fl 10");
  }
  // 11. Two stems above the bar.
  if (lig_rows_with(g, 0, c - 1, 2) <= 34) return shape_reject("fl 11");
  // 12. ... also column by column, between the sides of the row under the bar.
  {
    GlyphImage* band = in.scratch_glyph_a;
    glyph_band_row_crossings(&band->crossings, g.turned, side_sample(g.left, c + 1), 0,
                             g.W - side_sample(g.right, c + 1) - 1, c + 1);
    if (band->crossings.class_percent[2] <= 9) return shape_reject("fl 12");
  }
  // 13.
  if (pct(vx_max(g.LD, g.LD->value, 0, last_of(g.LD)), g.W) > 22) return shape_reject("fl 13");
  // 14.
  if (poly_all_turns_nonneg(g.G) && poly_mean_abs_angle(g.G, 0, glast) > 20)
    return shape_reject("fl 14");
  // 15. The f's hook starts at the crossbar.
  const int q = poly_vertex_at_or_before(g.G, c);
  if (q <= 0) return shape_reject("fl 15");
  if (c - g.G->pos[q] <= frac128(13, g.R) && poly_mean_angle(g.G, 0, q) < -9) return 135;
  return shape_reject("fl 15");
}

// ---- fi -----------------------------------------------------------------------------------

namespace {

bool fi_histogram_check(const LetterGlyph& g) {
  return g.H(1) > 15 && g.H(1) <= 64 && g.M(1) > 5 && g.M(1) < 60 && g.H(2) > 25 && g.H(2) < 90 &&
         g.M(2) > 40 && g.M(2) < 82;
}

// The notch in the top between the hook and the dot: none, or one of the
// i's dot gap (shallow when the top there is low).
bool fi_top_notch_fits(const LetterGlyph& g) {
  const FitPeaks pk = fit_peaks(g.TD);
  if (pk.n > 1) return false;
  if (pk.n == 0) return true;
  const int p = pk.first();
  const int depth = pct(g.TD->value[p], g.R);
  const int col = pct(g.TD->pos[p], g.W);
  const int top = pct(g.TF->value[p], g.R);
  if (top <= 80 && (depth < 15 || depth > 35 || col < 65 || col > 75)) return false;
  if (top > 80 && depth > 10) return false;
  const int a = vx_find_le_back(g.TD, g.TD->value, 0, p, 2);
  const int b = vx_find_le_fwd(g.TD, g.TD->value, p, last_of(g.TD), 2);
  return !(a < 0 || b < 0 || pct(g.TD->pos[b] - g.TD->pos[a], g.W - 1) > 30);
}

// A hooked form (a sharp turn back above the step at vertex i, row v; e
// the stem's lean) has its crossbar just below the step; *feet when the
// edge traced from the step (to row sr) stays near it.
bool fi_hooked_bar_fits(const LetterGlyph& g, int i, int v, int e, int sr, bool* feet) {
  if (i <= 1) return true;
  bool hooked = g.F->turn[i] < -120;
  for (int w = i - 1; w >= 1 && !hooked; --w)
    if (g.F->turn[w] < -50 && e + g.F->angle[w - 1] > 30) hooked = true;
  if (!hooked) return true;
  const bool near = sr <= v + 2;
  const FitPeaks ip = fit_peaks(g.INK());
  bool bar = false;
  for (int k = 0; k < ip.n && !bar; ++k) {
    const int p = ip.v[k];
    bar = g.INK()->pos[p] >= v && g.INK()->pos[p] < v + frac128(26, g.R) &&
          g.INK()->value[p] > frac128(77, g.W) && g.INK()->pos[p] < frac128(70, g.R);
  }
  if (!bar) return false;
  *feet = near;
  return true;
}

}  // namespace

int shape_rule_lig_fi() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int flast = last_of(g.F);
  // 1.
  if (!fi_histogram_check(g)) return shape_reject("fi 1");
  // 2.
  if (vx_max(g.LD, g.LD->value, 0, last_of(g.LD)) > (g.W >> 2)) return shape_reject("fi 2");
  // 3. The end of the hook on the right.
  int j = flast;
  for (int k = 1; k <= flast; ++k)
    if (g.F->turn[k] <= 0) {
      j = k;
      break;
    }
  const int t = g.F->pos[j];
  if (t < frac128(14, g.R) || t > frac128(42, g.R)) return shape_reject("fi 3");
  // 4. The step from the hook down to the i.
  const int i = vx_find_le_fwd(g.F, g.F->angle, j, flast - 1, -66);
  if (i < 0) return shape_reject("fi 4");
  const int u = g.F->value[i];
  const int v = g.F->pos[i];
  // 5.
  if (v > g.R / 2 || u < frac128(38, g.W) || u > frac128(97, g.W)) return shape_reject("fi 5");
  // 6.
  const int m = vx_min(g.F, g.F->value, 0, j);
  if (u - m < frac128(45, g.W) || u - m > frac128(90, g.W)) return shape_reject("fi 6");
  // 7.
  if (lig_rows_with(g, t, v - 1, 2) != 0) return shape_reject("fi 7");
  {
    const int low = vx_min(g.F, g.F->value, i, flast);
    if (m > low && pct(m - low, g.W) > 25) return shape_reject("fi 7");
  }
  // 8. The notch in the top between the hook and the dot.
  if (!fi_top_notch_fits(g)) return shape_reject("fi 8");
  // 9.
  if (poly_mean_abs_angle(g.TF, 0, last_of(g.TF)) < 15 || lig_rows_with(g, v, g.R - 2, 2) < 40)
    return shape_reject("fi 9");
  // 10. The stem slant.
  int e = 0;
  {
    int s1 = 0;
    int s2 = 0;
    poly_longest_straight_run(g.G, 90, 15, &s1, &s2, 1);
    if (!angle_between(g.G->pos[s1], g.G->value[s1], g.G->pos[s2], g.G->value[s2], &e))
      return shape_reject("fi 10");
    const int a = poly_mean_angle(g.F, 0, i);
    if (e - a > 30 || a > 30) return shape_reject("fi 10");
  }
  // 11. Trace the edge down from the step.
  int sr = 0;
  {
    int col = 0;
    glyph_trace_ink_boundary(g.up, v, g.W - u, 2, &sr, &col, nullptr);
  }
  // 12. A hooked form has its crossbar just below the step.
  bool feet = false;
  if (!fi_hooked_bar_fits(g, i, v, e, sr, &feet)) return shape_reject("fi 12");
  // 13. The traced edge reaches the bottom row.
  if (!feet && sr < g.R - 1) return shape_reject("fi 13");
  // 14, 15.
  if (!lig_feet_ok(g, v, i, e)) return shape_reject("fi 14");
  // 16.
  const int q = vx_argmax_fwd(g.F, g.F->angle, i, flast - 1);
  if (q < 0) return shape_reject("fi 16");
  state.test_slant = -e;
  if (g.F->angle[q] > 70 && pct(g.F->pos[q], g.R) < 85) {
    state.test_style = kTestStyleItalic;
    return 134;
  }
  state.test_style =
      row_ink_run_check(frac128(77, g.R), frac128(90, g.R), frac128(90, g.R), g.R - 1, 2)
          ? kTestStyleSerif
          : kTestStylePlain;
  return 134;
}

// ---- ff -----------------------------------------------------------------------------------

namespace {

// The peaks of P merged while one of two neighbours rises less than 5 above
// the foot between them; up to 8 kept peaks with their feet.
struct MergedPeaks {
  int n = 0;
  int peak[8] = {};
  int left[8] = {};
  int right[8] = {};
};

MergedPeaks ink_peaks_merged(const PolyProfile* P) {
  MergedPeaks out;
  if (P->vertex_count <= 2) return out;
  const FitPeaks pk = fit_peaks(P);
  for (int k = 0; k < pk.n; ++k) {
    const int p = pk.v[k];
    int l = 0;
    int r = 0;
    poly_peak_feet(P, p, &l, &r);
    if (out.n > 0) {
      const int last = out.n - 1;
      const int kept = out.peak[last];
      if (P->value[kept] - P->value[out.right[last]] < 5 || P->value[p] - P->value[l] < 5) {
        out.right[last] = r;
        if (P->value[p] > P->value[kept]) out.peak[last] = p;
        continue;
      }
    }
    if (out.n == 8) break;
    out.peak[out.n] = p;
    out.left[out.n] = l;
    out.right[out.n] = r;
    ++out.n;
  }
  if (out.n == 1 && P->value[out.peak[0]] <= 3) out.n = 0;
  return out;
}

// A steep flank of the bar between its feet f1 and f2 in the row ink.
bool ff_bar_flank_steep(const LetterGlyph& g, int f1, int f2) {
  bool steep = false;
  for (int k = f1; k <= f2 - 1 && !steep; ++k) {
    const int a = std::abs(g.INK()->angle[k]);
    steep = a > 75 || (a > 60 && std::abs(g.INK()->value[k] - g.INK()->value[k + 1]) > 4);
  }
  return steep;
}

// Two stems of about the same height in the column ink.
bool ff_two_stems(const LetterGlyph& g) {
  const MergedPeaks cp = ink_peaks_merged(g.CINK());
  if (cp.n != 2) return false;
  return std::abs(g.CINK()->value[cp.peak[0]] - g.CINK()->value[cp.peak[1]]) <=
         ((g.R + 15) >> 4) + 1;
}

// The left side turns most, and enough, between the bar's feet (f1, f2 in
// the row ink).
bool ff_left_turns_at_bar(const LetterGlyph& g, int f1, int f2) {
  int best = -1;
  for (int k = 0; k <= last_of(g.G); ++k)
    if (g.G->pos[k] >= frac128(26, g.R) && g.G->pos[k] <= frac128(96, g.R) &&
        (best < 0 || g.G->turn[k] > g.G->turn[best]))
      best = k;
  return !(best < 0 || g.G->turn[best] <= 19 || g.G->pos[best] < g.INK()->pos[f1] ||
           g.G->pos[best] > g.INK()->pos[f2]);
}

// The right side reaches down and keeps turning below the arm's notch
// (vertex a).
bool ff_right_side_turns(const LetterGlyph& g, int a) {
  const int flast = last_of(g.F);
  if (g.F->pos[flast] < frac128(96, g.R) || a >= flast) return false;
  int sum = 0;
  for (int k = a; k <= flast - 1; ++k) sum += std::abs(g.F->turn[k]);
  return sum > 84;
}

}  // namespace

int shape_rule_lig_ff() {
  const LetterGlyph& g = shape_view();
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int ilast = last_of(g.INK());
  // 1.
  if (g.H(0) || g.V(0) || g.H(4) || g.V(4) || g.H(2) < 55 || g.H(3) > 15 || g.V(1) < 30 ||
      g.V(2) < 7)
    return shape_reject("ff 1");
  // 2. No three crossings at the feet.
  for (int r = frac128(86, g.R); r < g.R; ++r)
    if (g.X(r) == 3) return shape_reject("ff 2");
  // 3. One common crossbar in the upper middle.
  const MergedPeaks mp = ink_peaks_merged(g.INK());
  if (mp.n == 0) return shape_reject("ff 3");
  int bi = -1;
  for (int k = 0; k < mp.n; ++k)
    if (std::abs(pct(g.INK()->pos[mp.peak[k]], g.R - 1) - 37) <= 13) {
      if (bi >= 0) return shape_reject("ff 3");
      bi = k;
    }
  if (bi < 0) return shape_reject("ff 3");
  const int b = mp.peak[bi];
  const int f1 = mp.left[bi];
  const int f2 = mp.right[bi];
  // 4. The bar ends steeply.
  {
    const int s = vx_find_le_fwd(g.INK(), g.INK()->angle, b, ilast - 1, -60);
    if (s < 0 || pct(g.INK()->pos[s], g.R) > 55) return shape_reject("ff 4");
  }
  // 5.
  for (int k = bi + 1; k < mp.n; ++k)
    if (std::abs(g.INK()->value[mp.peak[k]] - g.INK()->value[b]) <= 1 &&
        g.R - 1 - g.INK()->pos[mp.peak[k]] > 2)
      return shape_reject("ff 5");
  // 6.
  if (pct(g.INK()->value[b], g.up->header.width - 1) <= 64 || f1 >= f2) return shape_reject("ff 6");
  // 7. A steep flank of the bar.
  if (!ff_bar_flank_steep(g, f1, f2)) return shape_reject("ff 7");
  // 8.
  if (g.INK()->pos[f1] + vx_max(g.BD, g.BD->value, 0, last_of(g.BD)) >= g.R)
    return shape_reject("ff 8");
  // 9.
  if (g.G->vertex_count <= 2) return shape_reject("ff 9");
  if (g.G->turn[1] < 0 && pct(g.G->pos[1], g.R) < 20) return shape_reject("ff 9");
  if (pct(vx_max(g.LD, g.LD->value, 0, last_of(g.LD)), g.W) > 17) return shape_reject("ff 9");
  // 10.
  if (g.F->vertex_count <= 2) return shape_reject("ff 10");
  const int d = poly_deepest_vertex(g.RD);
  if (pct(g.RD->value[d], g.W) > 30) return shape_reject("ff 10");
  // 11.
  {
    const int top_notch = pct(vx_max(g.TD, g.TD->value, 0, last_of(g.TD)), g.R);
    if (top_notch < 10 && pct(g.F->value[d], g.W) < 17) return shape_reject("ff 11");
    if (top_notch > 42) return shape_reject("ff 11");
  }
  // 12. Two stems of about the same height.
  if (!ff_two_stems(g)) return shape_reject("ff 12");
  // 13. The left side above the bar does not lean out.
  {
    const int n = poly_vertex_at_or_before(g.G, g.INK()->pos[b]);
    for (int k = 0; k <= n - 1; ++k)
      if (g.G->angle[k] > 0) return shape_reject("ff 13");
  }
  // 14. A notch on the right above the bar: the second f's arm.
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n == 0 || g.RD->pos[rp.first()] >= g.INK()->pos[b]) return shape_reject("ff 14");
  // 15.
  if (pct(vx_max(g.G, profile_signed(g.G->run), 0, glast), g.R) >= 66 &&
      pct(vx_max(g.F, profile_signed(g.F->run), 0, flast), g.R) > 65)
    return shape_reject("ff 15");
  // 16. The left side turns at the bar.
  if (!ff_left_turns_at_bar(g, f1, f2)) return shape_reject("ff 16");
  // 17. The right side reaches down and keeps turning.
  if (!ff_right_side_turns(g, rp.first())) return shape_reject("ff 17");
  // 18. The second f's hook reaches the right end of the top.
  const int k = vx_last_le(g.TF, 2);
  if (k >= 0 && pct(g.TF->pos[k], g.W) >= 83) return 137;
  return shape_reject("ff 18");
}

// ---- ffl and ffi -----------------------------------------------------------------------

namespace {

bool ffl_top_check(const LetterGlyph& g) {
  const FitPeaks pk = fit_peaks(g.TD);
  if (pk.n >= 3) return false;
  if (pk.n == 0) return true;
  if (pk.n == 1) return pct(g.TF->value[pk.first()], g.R - 1) < 16;
  const int p = pk.v[1];
  if (pct(g.TF->value[p], g.R - 1) > 40) return false;
  const int a = vx_find_le_back(g.TD, g.TD->value, 0, p, 2);
  const int b = vx_find_le_fwd(g.TD, g.TD->value, p, last_of(g.TD), 2);
  if (a < 0 || b < 0) return false;
  return pct(g.TD->pos[b] - g.TD->pos[a], g.W - 1) < 24;
}

// The height of the letter above a bar that joins its feet, cut into
// scratch_glyph_a (turned) with its bottom profile; 0 when there is none.
int ffl_upper_piece(const LetterGlyph& g, int rows) {
  if (poly_mean_abs_angle(g.BF, 0, last_of(g.BF)) > 30) return 0;
  int r = -1;
  for (int row = rows - 2, run = 0; row >= 0; --row) {
    run = g.X(row) == 3 ? run + 1 : 0;
    if (run == 3) {
      r = row;
      break;
    }
  }
  if (r < 0 || pct(r + 2, rows - 1) < 60) return 0;
  const LocalHistogram upper = local_histogram(&g.up->crossings, 0, r, 5);
  if (upper.pct[3] < 30 || upper.pos[3] < 35 || upper.pos[3] > 72 || upper.pct[2] > 45) return 0;
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, 0, g.turned->header.rows - 1, r);
  if (piece->header.rows <= 0) return 0;
  glyph_build_edge_profile(piece, 1);
  return r + 1;
}

}  // namespace

int shape_rule_lig_ffl_ffi() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.H(3) < 30 || g.M(3) <= 34 || g.M(3) > 72 || g.H(2) >= 46) return shape_reject("ffl 1");
  // 2.
  if (!ffl_top_check(g)) return shape_reject("ffl 2");
  // 3. Three equal stems, evenly spaced, in row 70/128 of the height.
  {
    const int row = frac128(70, g.R);
    if (row >= g.R) return shape_reject("ffl 3");
    const uint8_t* bits = g.up->header.row(row);
    const int lim = g.W - 1;
    const int a1 = bits_find_next_set(bits, 0, lim);
    const int b1 = bits_find_next_clear(bits, a1, lim);
    const int a2 = bits_find_next_set(bits, b1, lim);
    const int b2 = bits_find_next_clear(bits, a2, lim);
    const int a3 = bits_find_next_set(bits, b2, lim);
    const int b3 = bits_find_next_clear(bits, a3, lim);
    const int d1 = std::abs((a2 - b1) - (a3 - b2));
    const int d2 = std::abs((b1 - a1) - (b2 - a2));
    const int d3 = std::abs((b1 - a1) - (b3 - a3));
    if ((d1 > 1 && pct(d1, g.W - 1) > 8) || (d2 > 1 && pct(d2, g.W - 1) > 10) ||
        (d3 > 1 && pct(d3, g.W - 1) > 15))
      return shape_reject("ffl 3");
    const int a4 = bits_find_next_set(bits, b3, lim);
    if (a4 < lim && bits_find_next_clear(bits, a4, g.W) < g.W) return shape_reject("ffl 3");
  }
  // 4. Two deep, even gaps between the feet: on the glyph, or above a bar
  // that joins the feet.
  int rows = g.R;
  const PolyProfile* feet = g.BD;
  int limit = 45;
  int c1v = 0;
  int c2v = 0;
  for (int pass = 1;; ++pass) {
    const FitPeaks pk = fit_peaks(feet);
    bool even = false;
    if (pk.n > 1) {
      c1v = feet->value[pk.n == 2 ? pk.v[0] : pk.v[1]];
      c2v = feet->value[pk.n == 2 ? pk.v[1] : pk.v[2]];
      const int c1 = pct(c1v, rows);
      const int c2 = pct(c2v, rows);
      if (c1 == 100 || c2 == 100) return shape_reject("ffl 4");
      even = c1 >= limit && c2 >= limit && std::abs(c1 - c2) <= 17;
    }
    if (even) break;
    if (pass == 2) return shape_reject("ffl 4");
    rows = ffl_upper_piece(g, g.R);
    if (rows == 0) return shape_reject("ffl 4");
    feet = depth_of(&shape_test_inputs().scratch_glyph_a->right);
    limit = 40;
  }
  // 5. The decision.
  {
    const int x = poly_deepest_vertex(g.RD);
    if (g.RD->value[x] != 0 && g.F->value[x] == g.W) return shape_reject("ffl 5");
  }
  const int h = rows - std::max(c1v, c2v);
  if (h - 1 < (38 * rows + 26) >> 7) return shape_reject("ffl 5");
  const int p = vx_argmax_fwd(g.INK(), g.INK()->value, 0, poly_vertex_at_or_before(g.INK(), h - 1));
  if (p < 0) return shape_reject("ffl 5");
  const int y = g.INK()->pos[p];
  bool ffl = false;
  bool ffi = false;
  if (p != 0 && g.INK()->value[p] > frac128(90, g.W)) {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(g.INK(), p, &f1, &f2);
    if (f1 != 0) {
      const LocalHistogram above = local_histogram(&g.up->crossings, 0, y, 5);
      if (above.pct[2] > 20 || above.pct[4] > 35) {
        ffl = above.pct[3] > 65;
        const FitPeaks rp = fit_peaks(g.RD);
        ffi = rp.n == 1 && g.RD->pos[rp.first()] <= y && g.RD->value[rp.first()] > (g.W >> 2);
      } else {
        ffl = above.pct[3] > 35;
      }
    }
  }
  state.test_style =
      row_ink_run_check(frac128(77, rows), frac128(90, rows), frac128(90, rows), rows - 1, 3)
          ? kTestStyleSerif
          : kTestStylePlain;
  if (ffl) return 136;
  if (ffi) return 144;
  return shape_reject("ffl 5");
}
