// The stem-and-arch letters n and h (table entries 5 and 9): a stem with
// an arch that leaves it near the top and comes down as a second leg (n),
// or a tall stem whose arch leaves it half-way down (h). Both may forbid
// ink in the notch between the legs for later matches of the stored glyph.
//
// Sections: the store repair; n (n_count_high_peaks, n_deslant); h
// (h_crossings_fit, h_top_ok).
#include "4_shapes/arch_letters.h"

#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

// ---- the store repair -----------------------------------------------------------------

void repair_fill_column_run(int v) {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* e = state.current_store_entry;
  if (e == nullptr || state.base_glyph_t == nullptr) return;
  const PolyProfile* BF = fine_of(&state.base_glyph_t->right);
  if (!vx_ok(BF, v)) return;
  const int c = BF->pos[v];
  const int n = BF->value[v] - 2;
  const int stride = stored_glyph_mask_stride(e);
  if (n <= 0 || c >= 8 * stride) return;
  uint8_t* mask = stored_glyph_outer_mask(e);
  // Mask rows Rs, Rs - 1, ..., Rs - n + 1 (the mask has Rs + 1 rows).
  for (int r = e->rows; r > e->rows - n && r >= 0; --r) bits_set_span(mask + r * stride, c, 1);
}

namespace {

// Repairs the stored glyph when the unrepaired twin's bottom shows one
// narrow notch (n step 37, h step 22).
void arch_repair_notch() {
  const CurrentGlyphState& state = current_glyph_state();
  if (state.current_store_entry == nullptr || state.base_glyph_t == nullptr) return;
  const int k = single_narrow_notch(depth_of(&state.base_glyph_t->right));
  if (k >= 0) repair_fill_column_run(k);
}

// ---- n ------------------------------------------------------------------------------------

// Peaks of the vertex values that rise above h: a value above both the
// running level and h opens one (and becomes the level), a value below both
// closes it.
int n_count_high_peaks(const PolyProfile* P, int h) {
  if (P->vertex_count <= 2) return 0;
  int level = 0;
  bool open = false;
  int count = 0;
  for (int v = 0; v <= last_of(P); ++v) {
    const int x = P->value[v];
    if (x > level && x > h) {
      open = true;
      level = x;
    } else if (x < level && x < h) {
      level = x;
      if (open) ++count;
      open = false;
    }
  }
  return count + (open ? 1 : 0);
}

// The lean of the left stem: 0 when upright, -1 outside the limits (or a
// shape that cannot be cut), else the (negative) angle, and the working
// pair *work is then the letter sheared upright and cut to its stems.
int n_deslant(const LetterGlyph& c, LetterGlyph* work) {
  const int glast = last_of(c.G);
  // 1.
  const int s = poly_longest_segment(c.G);
  if (s < 0) return (shape_reject("n deslant 1"), -1);
  const int r90 = frac128(90, c.R);
  int a = 0;
  if (s < glast && c.G->pos[s + 1] < r90) {
    const int e = poly_vertex_at_or_after(c.G, r90);
    if (e < 0) return (shape_reject("n deslant 1"), -1);
    a = poly_mean_angle(c.G, s, e);
  } else if (pct(c.G->pos[s], c.W) > 30 && c.G->turn[s] < -15 &&
             vx_find_ge_back(c.G, c.G->angle, 0, s - 1, 55) < 0) {
    a = poly_mean_angle(c.G, poly_vertex_at_or_before(c.G, frac128(38, c.R)), s + 1);
  } else {
    a = c.G->angle[s];
  }
  // 2.
  if (a < -35 || a > (c.R >= 22 ? 15 : 30)) return (shape_reject("n deslant 2"), -1);
  if (a >= -2) return 0;
  // 3.
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* sheared = in.scratch_glyph_b;
  glyph_shear(sheared, c.up, -a);
  if (sheared->header.rows <= 0) return (shape_reject("n deslant 3"), -1);
  glyph_build_edge_profile(sheared, 0);
  glyph_build_edge_profile(sheared, 1);
  const int sw = sheared->header.width;
  const PolyProfile* SD = depth_of(&sheared->right);
  if (pct(SD->value[poly_deepest_vertex(SD)], sw) > 20) return (shape_reject("n deslant 3"), -1);
  // 4. The columns of the two stems.
  const PolyProfile* SL = fine_of(&sheared->left);
  const PolyProfile* SR = fine_of(&sheared->right);
  const int li = poly_vertex_at_or_before(SL, sheared->header.rows >> 1);
  const int ri = poly_vertex_at_or_after(SR, frac128(51, c.R));
  if (li < 0 || ri < 0) return (shape_reject("n deslant 4"), -1);
  int c0 = SL->value[li];
  if (c0 > 0) --c0;
  int c1 = sw - SR->value[ri];
  if (c1 == sw) --c1;
  if (c0 >= c1) return (shape_reject("n deslant 4"), -1);
  // 5. The cut becomes the working pair.
  glyph_extract_rect(in.scratch_glyph_a, sheared, 0, c0, sheared->header.rows - 1, c1);
  if (in.scratch_glyph_a->header.rows <= 0) return (shape_reject("n deslant 5"), -1);
  *work = letter_steps::working_pair(in.scratch_glyph_a, in.scratch_glyph_b);
  return a;
}

// A step from vertex 1 to last - 2 of a side that falls steeply by more
// than half the width (n step 8).
bool n_steep_step(const PolyProfile* P, const LetterGlyph& g) {
  for (int i = 1; i <= last_of(P) - 2; ++i)
    if (P->angle[i] < -70 && P->pos[i + 1] > frac128(13, g.R) && std::abs(P->rise[i]) > g.W2)
      return true;
  return false;
}
// The steps of the n test. Each answers false when the letter fails it,
// having named the check (shape_reject). Steps 2 to 18 read the current
// glyph c, steps 20 on the working pair g.

// Steps 2 to 5: a straight left stem, and the right side.
bool n_stems_fit(const LetterGlyph& c) {
  const int glast = last_of(c.G);
  const int flast = last_of(c.F);
  const int quarter_rows = c.R >> 2;  // R >> 2, not rounded
  // 2. A straight left stem; an upright one has a single arch.
  const int s = poly_longest_segment(c.G);
  if (s < 0) return shape_reject("n 2");
  if (poly_all_turns_nonneg(c.G) && poly_mean_angle_dev(c.G, 0, glast, c.G->angle[s]) > 20)
    return shape_reject("n 2");
  if (poly_mean_abs_angle(c.G, 0, glast) < 5) {
    glyph_band_row_crossings(shape_test_inputs().scratch_crossings, c.turned, 0, 0, c.W - 1,
                             frac128(86, c.R));
    if (work_pct(2) > 10) return shape_reject("n 2");
  }
  // 3. No sharp ink peak in the middle rows.
  {
    const int k = vx_argmax_fwd(c.INK(), c.INK()->value, 0, last_of(c.INK()));
    if (k < 0) return shape_reject("n 3");
    if (k != 0 && c.INK()->angle[k] < -60 && c.INK()->angle[k - 1] > 60 &&
        quarter_rows < c.INK()->pos[k] && c.INK()->pos[k] < frac128(96, c.R))
      return shape_reject("n 3");
  }
  // 4.
  const int s2 = poly_longest_segment(c.F);
  if (s2 < 0) return shape_reject("n 4");
  if (poly_all_turns_nonneg(c.F) &&
      (c.F->angle[s2] < -15 || (poly_mean_angle_dev(c.F, 0, flast, c.F->angle[s2]) < 15 &&
                                std::abs(c.G->angle[s] + c.F->angle[s2]) > 21)))
    return shape_reject("n 4");
  // 5.
  {
    const int i = vx_argmin_fwd(c.F, c.F->value, 0, flast);
    if (i < 0) return shape_reject("n 5");
    if (c.F->pos[i] > c.R2 && poly_turns_nonpos(c.F, 0, i) && poly_mean_angle(c.F, 0, i) < -15)
      return shape_reject("n 5");
  }
  return true;
}

// Steps 6 to 9: the sharp turns of the sides.
bool n_side_turns_fit(const LetterGlyph& c) {
  const bool mode = second_job_mode_set() != 0;
  const int glast = last_of(c.G);
  const int flast = last_of(c.F);
  // 6. The sharpest left turn.
  if (glast >= 2) {
    const int v = static_cast<int>(index_of_min16(c.G->turn + 1, glast - 1) - c.G->turn);
    if (c.G->turn[v] < -60 && c.G->pos[v] < c.R2) {
      const int d = pct(c.G->value[v] - vx_min(c.G, c.G->value, 0, v), c.W);
      if (d > 20 && poly_mean_abs_angle(c.F, 0, flast) < 7) return shape_reject("n 6");
      if (d > 15 && (d > 30 || c.G->value[v + 1] == 0) && flast >= 2) {
        const int w = static_cast<int>(index_of_min16(c.F->turn + 1, flast - 1) - c.F->turn);
        if (c.F->turn[w] < -40 && c.F->pos[w] > c.W2 &&
            pct(c.F->value[w] - vx_min(c.F, c.F->value, w, flast), c.W) > 10)
          return shape_reject("n 6");
      }
    }
  }
  // 7. The lower parts of the sides do not both lean out.
  {
    const int gi = poly_vertex_at_or_before(c.G, frac128(70, c.R));
    const int fi = poly_vertex_at_or_before(c.F, frac128(70, c.R));
    if (gi < 0 || fi < 0) return shape_reject("n 7");
    const int a = poly_mean_angle(c.G, gi, glast);
    const int b = poly_mean_angle(c.F, fi, flast);
    if ((a > 8 && b > 8) || (a > 11 && b > 5)) return shape_reject("n 7");
  }
  // 8.
  if (n_steep_step(c.G, c) || n_steep_step(c.F, c)) return shape_reject("n 8");
  // 9.
  if (mode) {
    const int tlast = last_of(c.TF);
    const int u = poly_vertex_at_or_after(c.TF, c.W2);
    const int a1 = vx_argmin_fwd(c.TF, c.TF->angle, u, tlast);
    const int a2 = vx_argmax_fwd(c.TF, c.TF->angle, u, tlast);
    if (a1 >= 0 && a2 >= 0 && c.TF->angle[a1] < -40 && c.TF->angle[a2] > 40 && a1 < a2) {
      const int i = poly_vertex_at_or_before(c.F, c.R2);
      const int b1 = vx_argmin_fwd(c.F, c.F->angle, 0, i);
      const int b2 = vx_argmax_fwd(c.F, c.F->angle, 0, i);
      const int low = vx_min(c.F, c.F->angle, i + 1, flast);
      if (b1 < 0 || b2 < 0) return shape_reject("n 9");
      if (i + 1 <= flast && low < -65 && c.F->angle[b1] < -40 && c.F->angle[b2] > 20 && b1 < b2)
        return shape_reject("n 9");
    }
  }
  return true;
}

// Steps 10 to 12: a notch on the left, and the top; *t gets the deepest
// vertex of the top depth fit.
bool n_left_notch_and_top_fit(const LetterGlyph& c, int* t_out) {
  const bool mode = second_job_mode_set() != 0;
  const int quarter_rows = c.R >> 2;  // R >> 2, not rounded
  // 10. A notch on the left in the middle rows must be long.
  const int dl = poly_deepest_vertex(c.LD);
  if (quarter_rows < c.LD->pos[dl] && c.LD->pos[dl] < c.R - quarter_rows &&
      c.LD->value[dl] > frac128(mode ? 13 : 26, c.W)) {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(c.LD, dl, &f1, &f2);
    if (c.LD->pos[f2] - c.LD->pos[f1] < c.R2 || (mode && pct(c.LD->pos[f1], c.R) > 20))
      return shape_reject("n 10");
  }
  // 11. The top.
  if (pct(poly_area(c.TD), c.RW) > 12) return shape_reject("n 11");
  const int t = vx_argmax_fwd(c.TD, c.TD->value, 0, last_of(c.TD));
  if (t < 0) return shape_reject("n 11");
  int e = c.TD->value[t];
  if (c.TD->pos[t] >= c.W2 &&
      (e > frac128(42, c.R) || (t > 0 && c.TD->angle[t] < -30 && c.TD->angle[t - 1] > 30)))
    return shape_reject("n 11");
  // 12. A deep notch in the top: the ink above it must not be slight.
  if (pct(c.R, c.W) > 130) ++e;
  if (e > c.R / 6) {
    const int p = c.TF->value[t];
    const int j = vx_find_le_back(c.TF, c.TF->value, t, last_of(c.TF), c.R2);
    if (j < 0) return shape_reject("n 12");
    if (poly_mean_abs_angle(c.TF, t, j) + std::min(poly_mean_angle(c.TF, t, j), 0) > 20) {
      int m1 = 0;
      int m2 = 0;
      for (int r = p + 1; r <= c.R2; ++r) m1 = std::max(m1, c.ink(r));
      for (int r = 0; r <= p - 1; ++r) m2 = std::max(m2, c.ink(r));
      if (6 * m2 < 5 * m1 && p > 1) return shape_reject("n 12");
    }
  }
  *t_out = t;
  return true;
}

// Step 13: the quote flag, for t the deepest vertex of the top depth fit.
bool n_quote_shape(const LetterGlyph& c, int t) {
  const int dl = poly_deepest_vertex(c.LD);
  const int u = poly_vertex_at_or_after(c.F, c.R - 2);
  return poly_all_turns_nonneg(c.F) && c.LD->value[dl] != 0 && c.TD->value[t] != 0 && u >= 1 &&
         c.F->angle[u - 1] >= 31 && c.F->angle[u - 1] <= 54;
}

// Steps 14 to 16: top and bottom widths, the feet, the upper right side.
bool n_widths_fit(const LetterGlyph& c) {
  // 14. Top and bottom widths.
  {
    const int i = vx_first_le(c.TF, frac128(42, c.R));
    const int j = vx_last_le(c.TF, frac128(42, c.R));
    if (i < 0 || j < 0 || pct(c.TF->pos[j] - c.TF->pos[i], c.W) < 55) return shape_reject("n 14");
    if (pct(vx_min(c.F, c.F->value, 0, poly_vertex_at_or_before(c.F, c.R2)), c.W) > 25)
      return shape_reject("n 14");
    const int bi = vx_first_le(c.BF, frac128(42, c.R));
    const int bj = vx_last_le(c.BF, frac128(42, c.R));
    if (bi < 0 || bj < 0 || pct(c.BF->pos[bj] - c.BF->pos[bi], c.W) < 65)
      return shape_reject("n 14");
  }
  // 15.
  {
    const FitPeaks pk = fit_peaks(c.BD);
    if (pk.n == 2 && pct(c.BD->value[pk.first()], c.R) > 23) return shape_reject("n 15");
  }
  // 16.
  if (vx_max(c.F, c.F->angle, 0, poly_vertex_at_or_before(c.F, c.W2) - 1) > 45)
    return shape_reject("n 16");
  return true;
}

// Steps 17 and 18: *z gets whether the stem may be de-slanted.
bool n_deslant_wanted(const LetterGlyph& c, bool* z_out) {
  const int quarter_rows = c.R >> 2;  // R >> 2, not rounded
  const int s2 = poly_longest_segment(c.F);
  // 17. Whether the stem may be de-slanted.
  bool z = false;
  {
    bool to_b = false;
    if (c.R < 24) {
      const int r = poly_deepest_vertex(c.RD);
      to_b =
          (r == 0 || c.RD->value[r] >= 1) && n_count_high_peaks(c.CINK(), frac128(115, c.R)) == 2;
    }
    bool set = false;
    if (!to_b) {
      if (pct(poly_area(c.LD), c.RW) > 8)
        to_b = true;
      else
        set = true;
    }
    if (to_b) {
      const int from = poly_vertex_at_or_after(c.G, quarter_rows);
      const int to = poly_vertex_at_or_before(c.G, c.R - quarter_rows);
      for (int i = std::max(from, 0); from >= 0 && i <= to; ++i)
        if (c.G->turn[i] < -70) set = true;
    }
    if (set) z = !(c.F->run[s2] > c.R2 && c.F->angle[s2] < 5);
  }
  // 18. A flat bottom: no de-slant, and a plain shape.
  {
    const int m = vx_max(c.BD, c.BD->value, 1, last_of(c.BD) - 1);
    if (m < 2) {
      z = false;
      if (c.V(3) > 15 || c.F->angle[0] > -20) return shape_reject("n 18");
    }
  }
  *z_out = z;
  return true;
}

// Steps 20 to 24: two full stems, the crossings of the lower half, the
// notches of the sides.
bool n_two_stems_fit(const LetterGlyph& g) {
  // 20. Two full stems.
  if (n_count_high_peaks(g.CINK(), frac128(77, g.R)) != 2) return shape_reject("n 20");
  if (g.V(3) > 25 || (g.H(3) > 0 && g.M(3) > 40) || g.H(4) > 10 || (g.H(4) > 0 && g.M(4) > 25))
    return shape_reject("n 20");
  // 21. The lower half is crossed twice.
  work_histogram(&g.up->crossings, g.R2, g.R - g.R2, 4);
  if (work_pct(2) < 60) return shape_reject("n 21");
  if (g.W < 4 || pct(g.W, g.R) < 35 || pct(g.W, g.R) > 200) return shape_reject("n 21");
  // 22. A notch on the right lies low and is small.
  {
    const int r = poly_deepest_vertex(g.RD);
    if (r > 0 && g.RD->value[r] > 2) {
      int f1 = 0;
      int f2 = 0;
      poly_peak_feet(g.RD, r, &f1, &f2);
      if (pct(poly_area(g.RD), g.RW) > 5 || g.RD->pos[f2] < g.R2) return shape_reject("n 22");
    }
  }
  // 23.
  {
    const int i = vx_find_ge_back(g.F, g.F->value, 0, poly_vertex_at_or_before(g.F, g.R2), g.W2);
    if (i > 0 && pct(g.F->pos[i], g.R) > 10) return shape_reject("n 23");
  }
  // 24.
  {
    const int d = poly_deepest_vertex(g.LD);
    if (d > 0 && (pct(g.LD->value[d], g.W) > 25 || pct(g.G->value[d], g.W) > 35))
      return shape_reject("n 24");
  }
  return true;
}

// The gap between the legs (step 25): the bottom notch's row p and its
// feet q1, q2.
struct NGap {
  int p = 0;
  int q1 = 0;
  int q2 = 0;
  int width = 0;  // q2 - q1 - 1
};

// Steps 25 to 28: the gap between the legs of the working pair g; c is the
// current glyph.
bool n_gap_fits(const LetterGlyph& c, const LetterGlyph& g, NGap* out) {
  const int quarter_rows = g.R >> 2;  // R >> 2 of the working pair, not rounded
  const int fl = last_of(g.F);
  const bool rc = poly_all_turns_nonneg(c.RC) != 0;
  // 25. The gap between the legs.
  const int u = poly_deepest_vertex(g.BD);
  const int p = u == 0 ? g.BD->pos[last_of(g.BD)] : g.BD->pos[u];
  int q1 = 0;
  int q2 = 0;
  {
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(g.BD, u, &f1, &f2);
    q1 = g.BD->pos[f1];
    q2 = g.BD->pos[f2];
  }
  const int gap = q2 - q1 - 1;
  if (g.BD->value[u] < g.R2) {
    // 26. A shallow gap: a flat base with a bend on the left.
    if (g.BF->vertex_count > 2) {
      const int k = vx_argmax_fwd(g.BF, g.BF->value,
                                  poly_vertex_at_or_before(g.BF, frac128(13, g.W)), last_of(g.BF));
      if (k < 0 || g.BF->value[k] > 1) return shape_reject("n 26");
    }
    if (poly_all_turns_nonneg(g.G) || (c.turned->header.flags & kGlyphGapBridgedLeft))
      return shape_reject("n 26");
  } else if (gap <= g.W4 && rc) {
    // 27. A narrow deep gap.
    const int fi = poly_vertex_at_or_before(g.F, g.R - quarter_rows);
    if (fi >= 0 && poly_mean_angle(g.F, fi, fl) > 12) {
      const int b =
          vx_argmin_back(g.BF, g.BF->value, poly_vertex_at_or_after(g.BF, g.W2), last_of(g.BF));
      if (b < 0) return shape_reject("n 27");
      if (g.BF->pos[b] <= frac128(115, g.W) && poly_mean_angle(g.BF, b, last_of(g.BF)) > 19)
        return shape_reject("n 27");
    }
    glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, q1, 0, q2 - 1,
                             g.R - quarter_rows);
    if (work_pct(2) + work_pct(3) > 40) return shape_reject("n 27");
  }
  // 28. The right leg reaches down to the base.
  {
    int gcol = g.W - p - 1;
    if (gcol == 0) gcol = g.W / 3;
    int last = -1;
    for (int r = 0; r < g.R; ++r)
      if (side_sample(g.right, r) <= gcol) last = r;
    if (pct(last, g.R - 1) < 86) return shape_reject("n 28");
  }
  *out = NGap{p, q1, q2, gap};
  return true;
}

// Steps 29 to 31: a notch in the top, a round top, the row ink's rise.
bool n_top_notch_fits(const LetterGlyph& g, int lean, int p) {
  const int quarter_rows = g.R >> 2;  // R >> 2 of the working pair, not rounded
  // 29. A notch in the top: not too deep, near the stem.
  {
    const int tl = last_of(g.TD);
    int tt = vx_argmax_back(g.TD, g.TD->value, tl > 1 ? 1 : 0, tl - 1);
    if (tt < 0) return shape_reject("n 29");
    if (n_count_high_peaks(g.TD, frac128(26, g.R)) > 1) return shape_reject("n 29");
    if (g.TF->value[tt] - g.TD->value[tt] > g.R2) {
      tt = vx_argmax_back(g.TD, g.TD->value, 1, tt - 1);
      if (tt < 0) return shape_reject("n 29");
    }
    // The depth check belongs to a notch: without one, v would be the
    // height of the arch's round right shoulder, which every n has.
    const int et = g.TD->value[tt];
    if (tt > 0 && et > 0) {
      if (et > (lean != 0 ? g.R2 : frac128(38, g.R)) || g.TD->pos[tt] > frac128(77, g.W) ||
          g.TD->pos[tt] - p > frac128(13, g.W) || vx_min(g.TD, g.TD->angle, 0, tl - 1) < -80)
        return shape_reject("n 29");
      const int v = g.TF->value[tt];
      if (2 * (g.W - g.TD->pos[tt]) < 3 * v) {
        int most = 0;
        for (int r = 0; r <= v; ++r) most = std::max(most, g.X(r));
        if (most < 3) return shape_reject("n 29");
      }
    }
  }
  // 30. A round top wider than tall.
  if (poly_all_turns_nonneg(g.TF)) {
    const int i = vx_first_le(g.TF, g.R2);
    const int j = vx_last_le(g.TF, g.R2);
    if (i < 0 || j < 0) return shape_reject("n 30");
    if (poly_mean_abs_angle(g.TF, i, j) > 25 && g.R < g.W) return shape_reject("n 30");
  }
  // 31. No steep rise of the row ink in the upper half.
  if (g.R > g.W) {
    const int k =
        vx_argmax_fwd(g.INK(), g.INK()->angle, poly_vertex_at_or_after(g.INK(), quarter_rows),
                      poly_vertex_at_or_before(g.INK(), g.R2));
    if (k > 0 && g.INK()->angle[k] > 45 && g.INK()->rise[k] >= frac128(26, g.W))
      return shape_reject("n 31");
  }
  return true;
}

// Steps 32 to 35: the arch over the gap.
bool n_arch_fits(const LetterGlyph& g, const NGap& legs) {
  const int p = legs.p;
  const int q1 = legs.q1;
  const int q2 = legs.q2;
  const int gap = legs.width;
  // 32. The arch: the upper 70/128 of the letter, column by column; its
  // right profile is the underside of the arch. The cut goes to the third
  // scratch image so that the working pair stays whole.
  GlyphImage* arch = shape_test_inputs().scratch_glyph_c;
  glyph_extract_rect(arch, g.turned, 0, 0, g.W - 1, frac128(70, g.R));
  if (arch->header.rows <= 0) return shape_reject("n 32");
  glyph_build_edge_profile(arch, 1);
  const PolyProfile* AF = fine_of(&arch->right);
  const PolyProfile* AD = depth_of(&arch->right);
  const int alast = last_of(AD);
  const int m = vx_argmax_fwd(AD, AD->value, 0, alast);
  const int a = vx_find_le_back(AD, AD->value, 0, m, 2);
  const int b = vx_find_le_fwd(AD, AD->value, m, alast, 2);
  if (m < 0 || a < 0 || b < 0) return shape_reject("n 32");
  {
    int sum = 0;
    for (int i = a + 1; i <= b - 1; ++i) {
      sum += AD->turn[i];
      if (sum < 0) sum = 0;
      if (sum > 50) return shape_reject("n 32");
    }
  }
  // 33. The legs under the arch are alike.
  {
    const int cc = vx_find_ge_back(AF, AF->value, 0, a - 1, 2);
    const int dd = vx_find_ge_fwd(AF, AF->value, b + 1, last_of(AF), 2);
    const int c1 = cc < 0 ? 0 : cc + 1;
    const int d1 = dd < 0 ? last_of(AF) : dd - 1;
    if (d1 > b && c1 < a) {
      const int y = std::abs(AF->pos[d1] - AF->pos[b] - AF->pos[a] + AF->pos[c1]);
      if (y > 2 && pct(y, g.W) > 21) return shape_reject("n 33");
    }
  }
  // 34. The arch stands over the gap.
  if (p < g.W - 1 && gap < (g.W >> 2) && AF->pos[b] - AF->pos[a] > gap &&
      pct(AF->pos[a] + AF->pos[b] - q1 - q2, g.W) > 25)
    return shape_reject("n 34");
  // 35. A narrow gap: the arch's columns are not crossed twice low down.
  if (pct(gap, g.W) < 20) {
    glyph_row_crossings(arch);
    if (arch->crossings.class_percent[2] > 10 && arch->crossings.class_position[2] > 47)
      return shape_reject("n 35");
  }
  return true;
}

}  // namespace

int shape_rule_n() {
  const LetterGlyph& c = shape_view();
  CurrentGlyphState& state = current_glyph_state();

  // 1.
  if (pct(c.R, c.W) < 60 || pct(c.R, c.W) > 300 || c.H(1) > 40 || c.V(0) > 0)
    return shape_reject("n 1");
  // 2. to 18. Each step has named its check when it fails.
  if (!n_stems_fit(c)) return 0;
  if (!n_side_turns_fit(c)) return 0;
  int t = 0;
  if (!n_left_notch_and_top_fit(c, &t)) return 0;
  const bool quote = n_quote_shape(c, t);
  if (!n_widths_fit(c)) return 0;
  bool z = false;
  if (!n_deslant_wanted(c, &z)) return 0;
  // 19. From here on the working pair may be the de-slanted cut.
  LetterGlyph g = c;  // the working pair: the current glyph or its de-slanted cut
  int lean = 0;
  if (z) {
    lean = n_deslant(c, &g);
    if (lean == -1) return 0;  // n_deslant named the step
  }
  // 20. to 35.
  if (!n_two_stems_fit(g)) return 0;
  NGap legs;
  if (!n_gap_fits(c, g, &legs)) return 0;
  if (!n_top_notch_fits(g, lean, legs.p)) return 0;
  if (!n_arch_fits(g, legs)) return 0;
  // 36. Style and slant.
  work_histogram(&c.up->crossings, c.R2, c.R - c.R2, 5);
  if (work_pct(3) != 0) {
    state.test_style = kTestStyleItalic;
  } else if (lean == 0) {
    state.test_style =
        row_ink_run_check(frac128(70, c.R), frac128(90, c.R), frac128(90, c.R), c.R - 1, 2)
            ? kTestStyleSerif
            : kTestStylePlain;
  }
  state.test_slant = -lean;
  // 37.
  arch_repair_notch();
  return quote ? kSetNDoubleQuote : 'n';
}

// ---- h ------------------------------------------------------------------------------------

namespace {

bool h_crossings_fit(const LetterGlyph& g) {
  return g.H(1) > 15 && g.H(1) < 65 && g.M(1) > 5 && g.M(1) < 45 && g.H(2) > 25 && g.H(2) < 90 &&
         g.M(2) > 50 && g.M(2) < 82 && g.H(3) < 40 && g.H(4) < 5;
}

bool h_top_ok(const LetterGlyph& g, int p2) {
  // 1.
  const FitPeaks pk = fit_peaks(g.TD);
  if (pk.n > 0) {
    const int v = pk.last();
    if (g.TF->value[v] == g.R) return false;
    if (g.TD->value[v] > 1 && g.TD->pos[v] > frac128(90, g.W) && g.TF->value[v] < frac128(90, g.R))
      return false;
  } else {
    // The crossing counts from the top must not read 1, 2, 1, 2.
    SampleProfile counts{};
    counts.count = std::min<int16_t>(g.up->crossings.count, 64);
    counts.extent = static_cast<int16_t>(g.W);
    for (int r = 0; r < counts.count; ++r) counts.samples[r] = g.up->crossings.crossings[r];
    if (profile_shape_code(&counts, frac128(13, g.R)) == 0650) return false;
  }
  // 2.
  const int i = vx_first_le(g.TF, p2 / 3);
  if (i >= 0 && g.TF->pos[i] > frac128(38, g.W) && poly_mean_angle(g.TF, 0, i) > -30) return false;
  return true;
}

// The sum of the turns of F from vertex `from` on while they are positive
// and their vertex lies above row y: how far the arch turns down. (Asking
// the next vertex to lie above y as well would leave out the one turn of an
// arch whose fit runs straight from the shoulder to the foot.)
int h_shoulder_turns(const PolyProfile* F, int from, int y) {
  int sum = 0;
  for (int j = from; j < last_of(F) && F->turn[j] > 0 && F->pos[j] < y; ++j) sum += F->turn[j];
  return sum;
}

// The steps of the h test. Each answers false when the letter fails it,
// having named the check (shape_reject).

// The shoulder (step 2): where the right side steps out (vertex o1) and
// back in (o2), the row p2 of o2, and the row mid halfway from p2 down.
struct HShoulder {
  int o1 = 0;
  int o2 = 0;
  int p2 = 0;
  int mid = 0;
};

// Steps 2 and 3: the shoulder.
bool h_shoulder_found(const LetterGlyph& g, HShoulder* out) {
  // 2. The shoulder: the right side steps out and back in.
  int o1 = 0;
  int o2 = 0;
  if (!poly_find_swing(g.F, -1, 50, frac128(26, g.R), frac128(79, g.R), &o1, &o2))
    return shape_reject("h 2");
  const int p2 = g.F->pos[o2];
  const int mid = (g.R + p2) >> 1;
  // 3.
  if (g.F->value[o2] == g.W || p2 > frac128(79, g.R) || p2 < (13 * g.R + 51) >> 7 ||
      g.F->pos[o1] > g.R / 7 || o1 == o2)
    return shape_reject("h 3");
  *out = HShoulder{o1, o2, p2, mid};
  return true;
}

// Steps 4 to 7: above the shoulder, the arch and the left side.
bool h_upper_part_fits(const LetterGlyph& g, const HShoulder& sh) {
  const int glast = last_of(g.G);
  const int o2 = sh.o2;
  const int p2 = sh.p2;
  // 4. One stroke above the shoulder.
  {
    const LocalHistogram y = local_histogram(&g.up->crossings, 0, p2, 5);
    if (y.pct[2] > 5 || y.pct[3] > 5 || g.ink(p2) > g.W2) return shape_reject("h 4");
  }
  // 5. The arch turns down.
  {
    const int y = (96 * g.R - 32) >> 7;
    if (g.F->pos[o2 + 1] >= y) return shape_reject("h 5");
    const int sum = h_shoulder_turns(g.F, o2 + 1, y);
    if (sum < 50 || sum > 115) return shape_reject("h 5");
  }
  // 6.
  if (glast >= 2 && g.G->angle[0] > -60 && g.G->angle[0] < -30 && g.G->turn[1] > 60 &&
      g.G->turn[1] < 100 && pct(g.G->run[0], g.R) > 15)
    return shape_reject("h 6");
  if (glast >= 1 && g.G->angle[0] < 0 && g.G->pos[1] < g.R2 && g.G->turn[1] < -20)
    return shape_reject("h 6");
  // 7.
  for (int i = 1; i <= glast - 1; ++i)
    if (g.G->turn[i] < -45 && g.G->pos[i] > frac128(38, g.R) && g.G->pos[i] < frac128(90, g.R) &&
        g.G->rise[i] < -2 && g.G->angle[i] < -50)
      return shape_reject("h 7");
  return true;
}

// Step 8: the stem's angle into *a_s.
bool h_stem_found(const LetterGlyph& g, int* a_s) {
  // 8. The stem.
  {
    const PolyProfile* stem_fit = g.G;
    int f = 0;
    int l = 0;
    int len = poly_longest_straight_run(stem_fit, 90, 15, &f, &l, 1);
    if (pct(len, g.R) < 40) {
      stem_fit = g.LC;
      len = poly_longest_straight_run(stem_fit, 90, 15, &f, &l, 1);
      if (pct(len, g.R) < 40) return shape_reject("h 8");
    }
    if (!angle_between(stem_fit->pos[f], stem_fit->value[f], stem_fit->pos[l], stem_fit->value[l],
                       a_s))
      return shape_reject("h 8");
  }
  return true;
}

// Steps 9 to 14: the arch against the stem, the columns below the
// shoulder, the stem foot, the top, a gap-filled copy.
bool h_lower_part_fits(const LetterGlyph& g, const HShoulder& sh, int a_s) {
  const CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int flast = last_of(g.F);
  const int o1 = sh.o1;
  const int o2 = sh.o2;
  const int p2 = sh.p2;
  // 9. The arch against the stem's lean.
  {
    const int m1 = poly_mean_angle(g.F, o1, o2);
    if (a_s - m1 > 30 || m1 > 30) return shape_reject("h 9");
    const int m2 = poly_mean_angle(g.F, o2 + 1, flast);
    if (a_s + m2 < -30 || (a_s > -5 && m2 > 9)) return shape_reject("h 9");
  }
  // 10. Below the shoulder, column by column.
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, p2, g.W - 1, g.R - 1);
  if (work_pct(3) > 15) return shape_reject("h 10");
  // 11. The stem foot lies at the left.
  int i11 = -1;
  {
    int j = 2;
    for (int r = g.R - 1; r >= 0 && g.ink(r) <= 1; --r) ++j;
    for (int col = 0; col < g.W && i11 < 0; ++col)
      if (side_sample(g.bottom, col) <= j) i11 = col;
    if (i11 < 0 || i11 > frac128(26, g.W)) return shape_reject("h 11");
  }
  // 12.
  if (g.R < g.W) {
    const int m = profile_argmax_fwd(g.bottom->samples, i11, std::min(g.W, 64) - 1);
    if (m >= 0 && 3 * m < 2 * g.W) {
      glyph_band_row_crossings(in.scratch_crossings, g.turned, m, p2, g.W - 1, g.R - 1);
      if (work_pct(3) > 10) return shape_reject("h 12");
    }
  }
  // 13.
  if (!h_top_ok(g, p2)) return shape_reject("h 13");
  // 14. A gap-filled copy must not have been a deep notch from the top.
  if (second_job_mode_set() && (g.up->header.flags & 2) && state.base_glyph_t != nullptr) {
    const PolyProfile* bt = depth_of(&state.base_glyph_t->left);
    const PolyProfile* bb = depth_of(&state.base_glyph_t->right);
    const int a = vx_max(bt, bt->value, 0, last_of(bt));
    const int b = vx_max(bb, bb->value, 0, last_of(bb));
    if (pct(b, g.R) < 5 && pct(a, g.R) > 35) return shape_reject("h 14");
  }
  return true;
}

// Steps 15 and 16: the shoulder traced down; a sharp one sets the italic
// style.
bool h_shoulder_trace_fits(const LetterGlyph& g, const HShoulder& sh, int a_s) {
  CurrentGlyphState& state = current_glyph_state();
  const int o1 = sh.o1;
  const int o2 = sh.o2;
  const int p2 = sh.p2;
  // 15. Trace the shoulder down.
  int e = 0;
  {
    int col = 0;
    glyph_trace_ink_boundary(g.up, p2, g.W - g.F->value[o2], 2, &e, &col, nullptr);
    if (o2 - o1 > 1) {
      bool sharp = g.F->turn[o2] < -120;
      for (int k = o2 - 1; k >= 1 && !sharp; --k)
        if (g.F->turn[k] < -50 && g.F->angle[k - 1] + a_s > 30) sharp = true;
      if (sharp) {
        if (e <= p2 + 2) return shape_reject("h 15");
        state.test_style = kTestStyleItalic;
      }
    }
  }
  // 16.
  if (e > p2 + frac128(77, g.R - p2)) return shape_reject("h 16");
  return true;
}

// Steps 17 to 20: the feet and the hollow between the legs; a slanted
// last foot sets the italic style; *footless gets whether one wide flat
// foot stands for both.
bool h_legs_fit(const LetterGlyph& g, const HShoulder& sh, int a_s, bool* footless_out) {
  CurrentGlyphState& state = current_glyph_state();
  const int flast = last_of(g.F);
  const int blast = last_of(g.BF);
  const int o2 = sh.o2;
  const int p2 = sh.p2;
  const int mid = sh.mid;
  // 17. A slanted last foot.
  {
    const int i = vx_find_le_back(g.BF, g.BF->value, 0, blast, 1);
    if (i > 0 && g.BF->run[i] > 2 && g.BF->angle[i] > 30 && g.BF->angle[i] < 50) {
      const LocalHistogram y = local_histogram(&g.turned->crossings, g.BF->pos[i], g.BF->run[i], 5);
      if (y.pct[2] > 30 && a_s > -4) return shape_reject("h 17");
      state.test_style = kTestStyleItalic;
    }
  }
  // 18. The feet.
  const int thr = frac128(26, g.R - mid);
  const int i1 = vx_first_le(g.BF, thr);
  const int j1 = vx_last_le(g.BF, thr);
  if (i1 < 0 || j1 < 0) return shape_reject("h 18");
  const int foot = g.BF->pos[j1] - g.BF->pos[i1] + 1;
  const int span = g.W - side_sample(g.left, mid) - side_sample(g.right, mid);
  // 19. The hollow between the legs.
  bool footless = false;
  int d1 = 0;
  int d2 = 0;
  if (poly_find_swing(g.BD, 0, 40, 1, g.W, &d1, &d2) &&
      std::max(g.BF->value[d1], g.BF->value[d2]) > frac128(42, g.R - p2)) {
    // a.
    const int cc = (g.BD->pos[d1] + g.BD->pos[d2]) >> 1;
    if (3 * cc > 2 * g.W || cc < g.W4) return shape_reject("h 19");
    // b.
    const int lo = std::min(g.BF->value[d1], g.BF->value[d2]) - 1;
    d1 = vx_find_le_back(g.BF, g.BF->value, 0, d1, lo);
    d2 = vx_find_le_fwd(g.BF, g.BF->value, d2, blast, lo);
    if (d1 < 0 || d2 < 0) return shape_reject("h 19");
    // c. The legs are alike in row mid.
    if (a_s > -5 && mid < g.R) {
      const uint8_t* row = g.up->header.row(mid);
      const int x0 = bits_find_next_set(row, 0, g.W);
      const int x1 = bits_find_next_clear(row, x0, g.W);
      const int y = g.BF->pos[d1] - x1;
      const int x = x0 - g.BF->pos[i1];
      if (y > 1 && y > x && pct(std::abs(y - x), g.W) > 17) return shape_reject("h 19");
    }
    // d. The right leg.
    if (poly_turns_nonneg(g.F, o2, flast)) {
      const int k = vx_argmin_back(g.F, g.F->value, o2, flast);
      if (k < 0) return shape_reject("h 19");
      if (g.F->pos[k] < frac128(102, g.R) && poly_mean_angle(g.F, k, flast) > 40)
        return shape_reject("h 19");
      if (g.BF->pos[d2] - g.BF->pos[d1] <= 2 || g.BF->pos[d2] - g.BF->pos[d1] < g.W4) {
        const int k2 = vx_argmin_fwd(g.F, g.F->value, 0, flast);
        if (foot < span - 1 && poly_mean_angle(g.F, k2, flast) + a_s > 5)
          return shape_reject("h 19");
      }
    }
  } else {
    // 20. No hollow: one wide flat foot.
    if (poly_mean_abs_angle(g.BF, 0, blast) > 20 || poly_mean_angle(g.BF, 0, blast) > 10)
      return shape_reject("h 20");
    if (span + frac128(4, g.R) >= foot) return shape_reject("h 20");
    if (g.BF->pos[j1] < g.W - side_sample(g.right, mid) - 1) return shape_reject("h 20");
    const int lv = g.ink(g.R - 1) < 2 ? 1 : 0;
    const int z1 = poly_level_crossing_fwd(g.BF, 0, lv);
    const int z2 = poly_level_crossing_back(g.BF, 0, lv);
    if (z2 - z1 > 256 && pct(z1, z2) < 60) return shape_reject("h 20");
    if (side_sample(g.right, mid) == 0) return shape_reject("h 20");
    footless = true;
  }
  *footless_out = footless;
  return true;
}

// Step 21: no notch on the right below the shoulder row p2, the stem set
// upright.
bool h_right_side_fits(const LetterGlyph& g, int p2, int a_s) {
  const ShapeTestInputs& in = shape_test_inputs();
  {
    const EdgeProfileSet* side = g.right;
    if (a_s < -5) {
      glyph_shear(in.scratch_glyph_a, g.up, -a_s);
      if (in.scratch_glyph_a->header.rows <= 0) return shape_reject("h 21");
      glyph_build_edge_profile(in.scratch_glyph_a, 1);
      side = &in.scratch_glyph_a->right;
    }
    const PolyProfile* right_depth = depth_of(side);
    const FitPeaks pk = fit_peaks(right_depth);
    for (int k = 0; k < pk.n; ++k)
      if (right_depth->pos[pk.v[k]] > p2 && right_depth->value[pk.v[k]] > 2)
        return shape_reject("h 21");
    if (side_sample(side, p2) < g.W4) return shape_reject("h 21");
  }
  return true;
}

}  // namespace

int shape_rule_h() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int flast = last_of(g.F);

  // 1.
  if (!h_crossings_fit(g) || pct(g.R, g.W) < 80) return shape_reject("h 1");
  // 2. to 21. Each step has named its check when it fails.
  HShoulder sh;
  if (!h_shoulder_found(g, &sh)) return 0;
  if (!h_upper_part_fits(g, sh)) return 0;
  int a_s = 0;
  if (!h_stem_found(g, &a_s)) return 0;
  if (!h_lower_part_fits(g, sh, a_s)) return 0;
  if (!h_shoulder_trace_fits(g, sh, a_s)) return 0;
  bool footless = false;
  if (!h_legs_fit(g, sh, a_s, &footless)) return 0;
  if (!h_right_side_fits(g, sh.p2, a_s)) return 0;
  const int o2 = sh.o2;
  const int mid = sh.mid;
  // 22.
  arch_repair_notch();
  // 23. Slant and style.
  state.test_slant = -a_s;
  if (state.test_style == kTestStyleNone) {
    int v = -1;
    if (o2 + 1 <= flast - 1)
      v = static_cast<int>(index_of_min16(g.F->turn + o2 + 1, flast - 1 - o2) - g.F->turn);
    if (footless)
      state.test_style = kTestStyleSerif;
    else if (g.H(3) > 15)
      state.test_style = kTestStyleItalic;
    else if (v >= 0 && g.F->turn[v] < -25 && g.F->pos[v] > mid)
      state.test_style = kTestStyleSerif;
    else if (row_ink_run_check(frac128(77, g.R), frac128(96, g.R), frac128(96, g.R), g.R - 1, 2))
      state.test_style = kTestStyleSerif;
    else if (pct(g.cink(1), g.R) > 90 || state.test_slant > 4)
      state.test_style = kTestStylePlain;
  }
  return 'h';
}
