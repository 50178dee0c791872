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
#include "4_shapes/letter_steps.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

namespace {

// Work values of one call, set before they are read.
struct RWork {
  int foot;      // r_arm_end_row: the right side comes back to the stem below the arm
  int foot_ink;  // step 14: the largest row ink of the foot
};

RWork rw;

// The row where the arm's lower edge begins to bend back; 0 when there is
// no arm. Sets rw.foot.
int r_arm_end_row(const LetterGlyph& g, int s, int top_hollow) {
  const int last = poly_last_of(g.F);
  // 1. The right side opens by more than 39 % of the width below the arm.
  const int c = poly_vertex_at_or_after(g.F, s);
  const int m = vx_argmax_fwd(g.F, g.F->value, poly_vertex_at_or_before(g.F, g.R2), c);
  if (c < 0 || m < 0) return shape_reject("r arm 1");
  if (pct(g.F->value[m], g.W) <= 39) return shape_reject("r arm 1");
  // 2.
  const int lo = vx_argmin_fwd(g.F, g.F->value, m, last);
  rw.foot = lo >= 0 && (g.F->value[lo] < 2 || pct(g.F->value[lo], g.W) < 10) ? 1 : 0;
  // 3. At most one real notch on the right.
  uint8_t peaks[kPolyMaxPeaks];
  const int np = poly_count_peaks(peaks, g.RD);
  int deep = 0;
  for (int i = 0; i < np; ++i) deep += g.RD->value[peaks[i]] > 1;
  if (deep > 1) return shape_reject("r arm 3");
  // 4.
  const int d = g.RD->value[poly_deepest_vertex(g.RD)];
  if (pct(d, g.W) > 60 || (pct(top_hollow, g.R) > 30 && d > 2) || g.F->vertex_count < 3)
    return shape_reject("r arm 4");
  // 5.
  work_histogram(&g.up->crossings, 0, frac128(77, g.R), 5);
  if (work_pct(3) >= 19 && top_hollow <= 1 && d > 1) return shape_reject("r arm 5");
  // 6.
  const int n = poly_vertex_at_or_before(g.F, frac128(77, g.R));
  if (n < 1) return shape_reject("r arm 6");
  // 7. The run of inward turns that ends the arm.
  int sum = 0;
  int f = -1;
  int e = n + 1;
  for (int i = 1; i <= n; ++i) {
    if (g.F->turn[i] < 0) {
      sum += g.F->turn[i];
      if (f < 0) f = i;
      continue;
    }
    if (f < 0) continue;
    if (i < n && g.F->turn[i] > 45 && g.F->rise[i] > 2 && g.F->rise[i] > frac128(19, g.W))
      return shape_reject("r arm 7");
    e = i - 1;
    break;
  }
  // 8.
  if (f < 0 || sum > -10 || (sum > -35 && top_hollow > g.R4 && g.H(3) == 0))
    return shape_reject("r arm 8");
  // 9.
  if (e < g.F->vertex_count && g.F->value[e] - g.F->value[f - 1] < frac128(19, g.R))
    return shape_reject("r arm 9");
  // 10.
  return g.F->pos[f];
}

// Decides whether the letter leans and shears it upright into the scratch
// pair: 0 when it stays as it is, -1 for a lean outside the limits (or a
// shape that cannot be measured), else the run of the left side's longest
// segment, and the working pair *work is then the copy.
int r_deslant(const LetterGlyph& g, int v, LetterGlyph* work) {
  const int flast = poly_last_of(g.F);
  const int glast = poly_last_of(g.G);
  // 1. The longest inner segment of the right side; a short full-height
  // stem with a flat left side must show a clear lean there.
  const int low = vx_min(g.G, g.G->value, 0, poly_vertex_at_or_before(g.G, g.R2));
  const bool stem = g.R < 28 && pct(g.CINK()->value[poly_deepest_vertex(g.CINK())], g.R) > 85 &&
                    low >= 0 && low <= 2;
  if (stem && rw.foot_ink > g.W2) return 0;
  const int s = vx_argmax_fwd(g.F, profile_signed(g.F->run), 1, flast - 1);
  if (s < 0) return (shape_reject("r deslant 1"), -1);
  if (stem && g.F->angle[s] < 10) return 0;
  // 2. The longest segment of the left side from the notch down (or from
  // the top).
  const int from = vx_ok(g.G, v) && g.G->pos[v] < g.R2 ? v : 0;
  const int u = vx_argmax_fwd(g.G, profile_signed(g.G->run), from, glast - 1);
  if (u < 0 || g.G->angle[u] > 30) return (shape_reject("r deslant 2"), -1);
  // 3.
  int a = -g.G->angle[u];
  if (g.F->run[s] > g.G->run[u]) a = g.F->angle[s];
  if (a <= 2) return 0;
  if (a > 30)
    return (shape_reject("r deslant 3"), -1);  // a right lean beyond the bound the left side has
  // 4. The copy becomes the working pair.
  const ShapeTestInputs& in = shape_test_inputs();
  const int u_run = g.G->run[u];
  glyph_shear(in.scratch_glyph_a, g.up, a);
  if (in.scratch_glyph_a->header.rows <= 0) return (shape_reject("r deslant 4"), -1);
  *work = letter_steps::working_pair(in.scratch_glyph_a, in.scratch_glyph_b);
  // 5. The copy's stem must stand upright.
  const int k = poly_longest_segment(work->G);
  if (k < 0) return (shape_reject("r deslant 5"), -1);
  if (work->G->run[k] > work->R4 && work->G->angle[k] > 25)
    return (shape_reject("r deslant 5"), -1);
  return u_run;
}

// The steps of the test below. Each answers false when the letter fails it,
// having named the check (shape_reject).

// Steps 5 to 8: the notch of the left side and the stem's left edge. *v
// gets the deepest vertex of the left depth fit, *p the row where the left
// edge stands farthest in.
bool r_left_notch_fits(const LetterGlyph& c, int* v_out, int* p_out) {
  // 5.
  const int v = poly_deepest_vertex(c.LD);
  const int e = pct(c.LD->value[v], c.W - 1);
  if (e > 35 || (rw.foot && e < 15)) return shape_reject("r 5");
  // 6.
  if (c.LD->pos[v] > c.R2) {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(c.LD, v, &f1, &f2);
    if (c.LD->pos[f1] > c.R4) return shape_reject("r 6");
  }
  // 7.
  const int glast = poly_last_of(c.G);
  if (glast >= 1 && c.G->turn[1] < -40 && c.G->pos[1] < c.R2 && c.G->angle[0] < 10)
    return shape_reject("r 7");
  // 8. The stem's left edge stays near the left border.
  const int m8 = vx_argmax_fwd(c.G, c.G->value, poly_vertex_at_or_before(c.G, c.R4),
                               poly_vertex_at_or_after(c.G, c.R - c.R4));
  if (m8 < 0) return shape_reject("r 8");
  const int p = c.G->pos[m8];
  if (pct(c.G->value[m8], c.W) >= 51) return shape_reject("r 8");
  *v_out = v;
  *p_out = p;
  return true;
}

// Steps 9 and 10: the top edge over the arm and the bottom edge.
bool r_top_and_bottom_edges_fit(const LetterGlyph& c) {
  // 9. The top edge over the arm.
  const int qlast = poly_last_of(c.TM);
  {
    const int i = vx_find_le_fwd(c.TM, c.TM->value, 0, qlast, c.R4);
    const int j = vx_find_le_back(c.TM, c.TM->value, 0, qlast, c.R4);
    if (i < 0 || j < 0) return shape_reject("r 9");
    const int steep = poly_mean_abs_angle(c.TM, i, j);
    if (steep > 30 || (steep > 25 && poly_mean_angle(c.TM, i, j) > -5)) return shape_reject("r 9");
  }
  // 10. The bottom edge: no deep hollow under the foot.
  {
    const int u = poly_deepest_vertex(c.BD);
    const int eb = pct(c.BD->value[u], c.R - 1);
    if (eb > 50) return shape_reject("r 10");
    if (eb > 15 && c.BF->value[u] - c.BD->value[u] < 2) return shape_reject("r 10");
  }
  return true;
}

// Steps 11 to 14: the row ink; sets rw.foot_ink.
bool r_row_ink_fits(const LetterGlyph& c, int v) {
  const int qlast = poly_last_of(c.TM);
  // 11. Row ink: the arm is the widest part near the top.
  const int ilast = poly_last_of(c.INK());
  const int k = vx_argmax_fwd(c.INK(), c.INK()->value, 0, poly_vertex_at_or_before(c.INK(), c.R2));
  if (k < 0) return shape_reject("r 11");
  const int t = pct(c.INK()->value[k], c.W);
  if (t < 35) return shape_reject("r 11");
  const int b = pct(vx_min(c.INK(), c.INK()->value, 0, ilast), c.W);
  if (t - b < 20) return shape_reject("r 11");
  const int y = pct(c.INK()->pos[k], c.R);
  if (y > 30) return shape_reject("r 11");
  // 12.
  if (t > 70 && y > 22) {
    const int i = vx_find_le_fwd(c.TM, c.TM->value, 0, qlast, frac128(13, c.R));
    if (i < 0) return shape_reject("r 12");
    if (pct(c.TM->pos[i], c.W) > 20 && poly_mean_angle(c.TM, 0, i) < -10)
      return shape_reject("r 12");
  }
  // 13.
  if (y > 20 && pct(c.W, c.R) < 60)
    for (int i = 1; i <= k - 1; ++i)
      if (c.INK()->turn[i] > 0) return shape_reject("r 13");
  // 14. A wide foot needs a notch on the right above it.
  {
    const int j = poly_vertex_at_or_after(c.INK(), frac128(77, c.R));
    if (j < 0) return shape_reject("r 14");
    rw.foot_ink = vx_max(c.INK(), c.INK()->value, j, ilast);
    if (rw.foot_ink > c.W2 && v != 0 && c.G->value[v] > frac128(45, c.W) &&
        vx_max(c.RD, c.RD->value, j, poly_last_of(c.RD)) < 3)
      return shape_reject("r 14");
  }
  return true;
}

// Steps 15 to 17: the left stem, and the full-height columns in the left
// half.
bool r_left_stem_fits(const LetterGlyph& c, int v, int top_hollow) {
  const int glast = poly_last_of(c.G);
  // 15.
  if (poly_mean_angle(c.G, 0, glast) > 15) return shape_reject("r 15");
  // 16. The left side seen coarsely.
  {
    const int clast = poly_last_of(c.LC);
    if (poly_all_turns_nonneg(c.LC)) {
      if (second_job_mode_set()) {
        if (c.LC->angle[0] < 0 && pct(c.W, c.R) < 40) return shape_reject("r 16");
        if (clast >= 1 && c.LC->angle[0] < -20 && pct(c.LC->pos[1], c.R) > 15)
          return shape_reject("r 16");
        if (clast >= 1 && c.LC->angle[0] < -10 && c.LC->angle[clast - 1] > 35 &&
            pct(c.LC->pos[clast - 1], c.R) < 85)
          return shape_reject("r 16");
      } else {
        const int ls = vx_argmax_fwd(c.LC, profile_signed(c.LC->run), 0, clast);
        if (ls < 0) return shape_reject("r 16");
        if (poly_mean_angle_dev(c.LC, 0, clast, c.LC->angle[ls]) > 15) return shape_reject("r 16");
      }
    }
  }
  // 17.
  if (top_hollow == 0 && v > 0 && pct(c.G->value[v], c.W) > 40) return shape_reject("r 17");
  {
    const int clast = poly_last_of(c.CINK());
    const int i = vx_find_ge_fwd(c.CINK(), c.CINK()->value, 0, clast, frac128(102, c.R));
    const int j = vx_find_ge_back(c.CINK(), c.CINK()->value, 0, clast, frac128(102, c.R));
    if (i >= 0 && j >= 0 && pct((c.CINK()->pos[i] + c.CINK()->pos[j]) >> 1, c.W - 1) > 46)
      return shape_reject("r 17");
  }
  return true;
}

// Steps 19 and 20, on the working pair g: the upper part down to the arm
// end a, and the columns of the upper 83/128.
bool r_upper_columns_fit(const LetterGlyph& g, int a, int lean_run) {
  const ShapeTestInputs& in = shape_test_inputs();
  // 19. The upper part down to the arm end, column by column; the copy
  // goes to the third scratch image so that the working pair stays whole.
  glyph_extract_rect(in.scratch_glyph_c, g.turned, 0, 0, g.W - 1, a);
  glyph_row_crossings(in.scratch_glyph_c);
  if (in.scratch_glyph_c->crossings.class_percent[2] > (lean_run <= 4 ? 16 : 19))
    return shape_reject("r 19");
  // 20.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, g.W - 1, frac128(83, g.R));
  if (work_pct(2) + work_pct(3) > (lean_run != 0 && g.W < 18 ? 35 : 20))
    return shape_reject("r 20");
  if (g.W < 4 || pct(g.W, g.R) < 30 || pct(g.W, g.R) > 150) return shape_reject("r 20");
  return true;
}

// Steps 21 to 24, on the working pair g: the hollows of the top and the
// right side; p is the row of step 8.
bool r_top_hollow_fits(const LetterGlyph& g, int top_hollow, int lean_run, int p) {
  const int fl = poly_last_of(g.F);
  const int gl = poly_last_of(g.G);
  // 21.
  int tv = poly_deepest_vertex(g.TD);
  if (g.TD->value[tv] == 0) tv = 0;
  const int r = poly_deepest_vertex(g.RD);
  if (tv == 0 && pct(g.RD->value[r], g.W) > 20 && poly_all_turns_nonneg(g.G) &&
      (lean_run != 0 || poly_mean_abs_angle(g.G, 0, gl) > 10))
    return shape_reject("r 21");
  // 22.
  if (top_hollow == 0) {
    const int i = vx_argmin_fwd(g.F, g.F->value, poly_vertex_at_or_before(g.F, g.R - g.R4), fl);
    if (i < 0) return shape_reject("r 22");
    if (pct(g.F->value[i], g.W) < 20) {
      if (!vx_ok(g.F, r)) return shape_reject("r 22");
      if (pct(g.F->value[r], g.W) < (g.R / g.W < 2 ? 40 : 50)) return shape_reject("r 22");
    }
  }
  // 23. The hollow of the top edge.
  const int e = pct(g.TD->value[tv], g.R);
  if (e > 50 || pct(poly_area(g.TD), g.RW) > 10) return shape_reject("r 23");
  if (e > 20) {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(g.TD, tv, &f1, &f2);
    if (g.TD->pos[f2] - g.TD->pos[f1] == 2) return shape_reject("r 23");
  }
  // 24.
  if (e > 25 && pct(p, g.R) > 30) {
    const int m = vx_argmax_fwd(g.G, g.G->value, poly_vertex_at_or_before(g.G, g.W4),
                                poly_vertex_at_or_after(g.G, g.R - g.W4));
    if (m < 0) return shape_reject("r 24");
    if (m > 0 && g.G->turn[m] >= -89 && g.G->turn[m] <= -16 && g.G->angle[m - 1] >= 1 &&
        g.G->angle[m - 1] <= 49)
      return shape_reject("r 24");
  }
  return true;
}

// Step 25, on the working pair g: both sides bend out alike (an n-like or
// balanced shape); cross is the top fit's first level crossing of the
// current glyph.
bool r_not_n_like(const LetterGlyph& g, int top_hollow, int lean_run, int cross) {
  const int fl = poly_last_of(g.F);
  const int gl = poly_last_of(g.G);
  if (top_hollow == 0 || (g.W > 17 && top_hollow <= 2 && pct(top_hollow, g.R) < 10)) {
    const int steep_angle = g.W > 17 ? 60 : g.W <= 11 ? 30 : g.W <= 14 ? 40 : 50;
    const int right_steep = vx_find_ge_fwd(g.F, g.F->angle, 0, fl - 1, steep_angle);
    const int left_steep = vx_find_ge_fwd(g.G, g.G->angle, 0, gl - 1, steep_angle);
    if (right_steep >= 0 && fl - right_steep > 1 && left_steep >= 0 && left_steep < gl - 1) {
      const int f = vx_max(g.F, g.F->value, right_steep + 1, fl - 1);
      const int l = vx_max(g.G, g.G->value, left_steep + 1, gl - 1);
      if (pct(f - l, g.W) < 15 && pct(g.F->pos[right_steep] - g.G->pos[left_steep], g.R) < 15) {
        if (lean_run == 0 || g.W > 19) return shape_reject("r 25");
        if (g.TF->vertex_count < 3) return shape_reject("r 25");
        const int kb = poly_shallowest_vertex(g.BF);
        const int bl = poly_last_of(g.BD);
        const bool balanced =
            vx_max(g.BD, g.BD->value, 0, kb) > 0 && vx_max(g.BD, g.BD->value, kb, bl) == 0;
        if (cross <= 500 && !balanced) return shape_reject("r 25");
      }
    }
  }
  return true;
}

// Steps 26 and 27, on the working pair g: no waves in the row ink, and a
// top at least as wide as the foot.
bool r_ink_and_widths_fit(const LetterGlyph& g) {
  // 26. Row-ink waves: a fall, a rise and a fall again above the foot.
  {
    const int z = poly_vertex_at_or_before(g.INK(), frac128(77, g.R));
    const int step = frac128(19, g.W);
    bool fall = false;
    bool rise = false;
    for (int i = 0; i <= z - 1; ++i) {
      if (g.INK()->angle[i] < -30 && g.INK()->rise[i] < -step) {
        if (rise) return shape_reject("r 26");
        fall = true;
      } else if (fall && g.INK()->angle[i] > 30 && g.INK()->rise[i] > step &&
                 g.INK()->pos[i] > frac128(13, g.R)) {
        rise = true;
      }
    }
  }
  // 27. Top and foot widths.
  {
    const int i1 = vx_find_le_fwd(g.TF, g.TF->value, 0, poly_last_of(g.TF), g.R4);
    const int j1 = vx_find_le_back(g.TF, g.TF->value, 0, poly_last_of(g.TF), g.R4);
    const int i2 = vx_find_le_fwd(g.BF, g.BF->value, 0, poly_last_of(g.BF), g.R4);
    const int j2 = vx_find_le_back(g.BF, g.BF->value, 0, poly_last_of(g.BF), g.R4);
    if (i1 < 0 || j1 < 0 || i2 < 0 || j2 < 0) return shape_reject("r 27");
    const int wt = g.TF->pos[j1] - g.TF->pos[i1];
    const int wb = g.BF->pos[j2] - g.BF->pos[i2];
    if (wt - wb < -2 || g.TF->pos[j1] < g.BF->pos[j2]) return shape_reject("r 27");
    if (wb > frac128(77, g.W) && poly_mean_abs_angle(g.BF, i2, j2) > 18)
      return shape_reject("r 27");
  }
  return true;
}

// Step 28: a foot serif sets the style, read on the current glyph c.
bool r_foot_serif(const LetterGlyph& c, int top_hollow) {
  const int ilast = poly_last_of(c.INK());
  CurrentGlyphState& state = current_glyph_state();
  if (top_hollow != 0) {
    const int r0 = (86 * c.R - 22) >> 7;
    const int from = poly_vertex_at_or_after(c.INK(), r0);
    if (from < 0) return shape_reject("r 28");
    const int m = vx_max(c.INK(), c.INK()->value, from, ilast);
    if (c.ink(r0) + 2 < m && pct(c.ink(r0), m) < 82) state.test_style = kTestStyleSerif;
  }
  return true;
}

}  // namespace

int shape_rule_r() {
  const LetterGlyph& c = shape_view();
  rw.foot = 0;
  rw.foot_ink = 0;

  // 1.
  if (c.H(2) > 60 || (c.H(2) > 0 && c.M(2) > 50)) return shape_reject("r 1");
  // 2. Few double crossings in the foot.
  const int s = frac128(77, c.R);
  work_histogram(&c.up->crossings, s, c.R - s, 3);
  if (work_pct(2) >= 26) return shape_reject("r 2");
  // 3. The deepest hollow of the top edge.
  const int top_hollow = vx_max(c.TD, c.TD->value, 0, poly_last_of(c.TD));
  // 4.
  const int a = r_arm_end_row(c, s, top_hollow);
  if (a == 0) return 0;
  // 5. to 17. Each step has named its check when it fails.
  int v = 0;
  int p = 0;
  if (!r_left_notch_fits(c, &v, &p)) return 0;
  if (!r_top_and_bottom_edges_fit(c)) return 0;
  if (!r_row_ink_fits(c, v)) return 0;
  if (!r_left_stem_fits(c, v, top_hollow)) return 0;
  const int cross = poly_level_crossing_fwd(c.TF, 0, 0);

  // 18. From here on the working pair may be the sheared copy.
  LetterGlyph g = c;  // the working pair: the current glyph or its sheared copy
  const int lean_run = r_deslant(c, v, &g);
  if (lean_run == -1) return 0;  // r_deslant named the step
  // 19. to 28.
  if (!r_upper_columns_fit(g, a, lean_run)) return 0;
  if (!r_top_hollow_fits(g, top_hollow, lean_run, p)) return 0;
  if (!r_not_n_like(g, top_hollow, lean_run, cross)) return 0;
  if (!r_ink_and_widths_fit(g)) return 0;
  if (!r_foot_serif(c, top_hollow)) return 0;
  // 29. No taller than halfway between the x-height and the tall height.
  CurrentGlyphState& state = current_glyph_state();
  const int h0 = line_tall_height();
  const int h1 = line_x_height();
  if (h0 != 0 && h1 != 0 && state.current_glyph->header.rows > (h0 + h1) >> 1)
    return shape_reject("r 29");
  return 'r';
}
