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

#include "2_records/char_codes.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/polyfit.h"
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

const int8_t* poss(const PolyProfile* P) { return profile_signed(P->pos); }

// A convex side whose segments stray from its longest segment's angle by
// more than `limit` on average.
bool convex_side_strays(const PolyProfile* P, int limit) {
  if (!poly_all_turns_nonneg(P)) return false;
  const int s = poly_longest_segment(P);
  return s >= 0 && poly_mean_angle_dev(P, 0, last_of(P), P->angle[s]) > limit;
}

// The peaks of a depth fit whose value exceeds t.
FitPeaks peaks_over(const PolyProfile* depth, int t) {
  const FitPeaks all = fit_peaks(depth);
  FitPeaks out;
  for (int i = 0; i < all.n; ++i)
    if (depth->value[all[i]] > t) out.v[out.n++] = all.v[i];
  return out;
}

// The right side's sharpest inward bend: not a waist between two bulges
// about the middle, and not a high one under a flat arch.
bool cap_m_right_side_fits(const LetterGlyph& g) {
  if (last_of(g.F) + 1 <= 2) return true;
  int q = min_turn_vertex(g.F, 1, last_of(g.F) - 1);
  if (q < 1 || g.F->turn[q] >= -45) return true;
  int t = pct(g.F->pos[q], g.R);
  if (in_range(t, 31, 69) && g.F->rise[q] < -2 && g.F->rise[q - 1] > 2) return false;
  if (t > 49 && q > 1) {
    const int q2 = min_turn_vertex(g.F, 1, q - 1);
    if (g.F->turn[q2] < -45) {
      q = q2;
      t = pct(g.F->pos[q2], g.R);
    }
  }
  return !(t < 50 && g.F->angle[q - 1] < 30);
}

// Three full columns with deep gaps between them and the middle one past
// 40 percent of the width: not an M.
bool cap_m_three_stems(const LetterGlyph& g) {
  const FitPeaks kp = fit_peaks(g.CINK());
  FitPeaks tall;
  for (int i = 0; i < kp.n; ++i)
    if (g.CINK()->value[kp[i]] > frac128(122, g.R)) tall.v[tall.n++] = kp.v[i];
  return tall.n == 3 && vx_min(g.CINK(), vals(g.CINK()), tall[0], tall[1]) < frac128(77, g.R) &&
         vx_min(g.CINK(), vals(g.CINK()), tall[1], tall[2]) < frac128(77, g.R) &&
         pct(g.CINK()->pos[tall[1]], g.W) > 40;
}

// The top corners reach out to the sides and lie well apart.
bool cap_m_top_corners_fit(const LetterGlyph& g) {
  const int f = profile_find_le_back(g.top->samples, 0, std::min(g.W, 64) - 1, 2);
  if (f < (96 * g.W - 32) >> 7) return false;
  const int gc = profile_find_le_fwd(g.top->samples, 0, std::min(g.W, 64) - 1, 2);
  if (gc <= (13 * g.W + 51) >> 7 && f < frac128(109, g.W)) return false;
  return pct(f - gc, g.W - 1) >= 56;
}

// The notches under an M: the side they are read from (the bottom, or the
// right side of the glyph cut above its foot serifs), its depth fit, the
// rows that side spans, and the closed notches kept.
struct MNotches {
  const EdgeProfileSet* side = nullptr;
  const PolyProfile* depth = nullptr;
  int rows = 0;
  FitPeaks kept;
  bool cut = false;
};

// The closed notches of the bottom (one or two); an open deep one rejects.
bool cap_m_bottom_notches(const LetterGlyph& g, MNotches* notches) {
  const FitPeaks bp = fit_peaks(g.BD);
  for (int i = 0; i < bp.n; ++i) {
    const int p = bp[i];
    const int off = iabs(g.BF->value[p] - g.BD->value[p]);
    if (off > 2 && g.BD->value[p] > 2) return false;
    if (off <= 2 && g.BD->value[p] > 1) notches->kept.v[notches->kept.n++] = bp.v[i];
  }
  return !(notches->kept.n == 0 || notches->kept.n > 2);
}

// Foot serifs: the glyph above them is cut out into scratch_glyph_a and
// its bottom profile stands for the notches.
void cap_m_cut_feet(const LetterGlyph& g, MNotches* notches) {
  const FitPeaks kp = fit_peaks(g.INK());
  if (kp.n <= 0) return;
  const int q = kp.last();
  const Feet f = feet_of(g.INK(), q);
  const int s = vx_argmax_fwd(g.INK(), angs(g.INK()), f.left, q);
  const int low = poly_vertex_at_or_after(g.INK(), frac128(96, g.R));
  if (s >= 1 && low >= 0 && s >= low && g.INK()->angle[s] >= 66 && g.H(3) != 0 && g.M(3) > 30 &&
      s + 1 <= last_of(g.INK()) &&
      g.INK()->value[s] <
          vx_max(g.INK(), vals(g.INK()), s + 1, last_of(g.INK())) - (g.INK()->value[s] >> 1)) {
    GlyphImage* cutg = shape_test_inputs().scratch_glyph_a;
    const int end = g.INK()->pos[s] - (g.INK()->angle[s - 1] > 50 ? 1 : 0);
    glyph_extract_rect(cutg, g.turned, 0, 0, g.W - 1, end);
    if (cutg->header.rows > 0 && cutg->header.width > 0) {
      glyph_build_edge_profile(cutg, 1);
      notches->side = &cutg->right;
      notches->depth = depth_of(notches->side);
      notches->kept = fit_peaks(notches->depth);
      notches->rows = cutg->header.width;
      notches->cut = true;
    }
  }
}

// The first two kept notches deeper than one pixel into *p1, *p2; false
// unless there are exactly two.
bool cap_m_two_notches(const MNotches& notches, int* p1, int* p2) {
  int n = 0;
  for (int i = 0; i < notches.kept.n; ++i)
    if (notches.depth->value[notches.kept[i]] > 1) {
      if (n == 0) *p1 = notches.kept[i];
      if (n == 1) *p2 = notches.kept[i];
      ++n;
    }
  return n == 2;
}

// The one closed notch on top; -1 when there is none, or more, or an open
// deep one.
int cap_m_top_notch(const LetterGlyph& g) {
  const FitPeaks tp = fit_peaks(g.TD);
  int pt = -1;
  int n = 0;
  for (int i = 0; i < tp.n; ++i) {
    const int p = tp[i];
    if (iabs(g.TF->value[p] - g.TD->value[p]) > 3 && g.TD->value[p] > 2) return -1;
    if (iabs(g.TF->value[p] - g.TD->value[p]) <= 3) {
      pt = p;
      ++n;
    }
  }
  return n == 1 ? pt : -1;
}

// The arches either side of the top notch pt are narrow and alike.
bool cap_m_top_arches_fit(const LetterGlyph& g, int pt) {
  const int i0 = vx_find_le_fwd(g.TF, vals(g.TF), 0, pt, 2);
  const int i1 = vx_find_le_back(g.TF, vals(g.TF), 0, pt, 2);
  const int j0 = vx_find_le_fwd(g.TF, vals(g.TF), pt, last_of(g.TF), 2);
  const int j1 = vx_find_le_back(g.TF, vals(g.TF), pt, last_of(g.TF), 2);
  if (i0 < 0 || i1 < 0 || j0 < 0 || j1 < 0) return false;
  const int w1 = pct(g.TF->pos[i1] - g.TF->pos[i0], g.W);
  const int w2 = pct(g.TF->pos[j1] - g.TF->pos[j0], g.W);
  return !(w1 > 40 || w2 > 40 || iabs(w1 - w2) > 30);
}

// The top notch's walls between its rims ta and tb: no sharp outward
// turn, and no sharp inward one on a right wall that steps back in.
bool cap_m_top_notch_turns_fit(const LetterGlyph& g, int pt, int ta, int tb) {
  const int k = max_turn_vertex(g.TD, ta + 1, tb - 1);
  if (k >= 0 && g.TD->turn[k] > 55) return false;
  if (pt < tb - 1 && g.TD->value[pt + 1] < g.TD->value[pt] - 1) {
    const int k2 = min_turn_vertex(g.TD, pt + 1, tb - 1);
    if (k2 >= 0 && g.TD->turn[k2] < -45) return false;
  }
  return true;
}

// The top notch's walls are steep, with no long flat floor between them.
bool cap_m_top_notch_steep(const LetterGlyph& g, int pt, int ta, int tb) {
  const int m = vx_argmax_fwd(g.TD, angs(g.TD), ta, pt);
  const int n = vx_argmin_back(g.TD, angs(g.TD), pt, tb);
  if (m < 0 || n < 0 || g.TD->angle[m] <= 39 || g.TD->angle[n] >= -44) return false;
  for (int s = m + 1; s <= n - 1; ++s)
    if (iabs(g.TD->angle[s]) < 30 && g.TD->run[s] > 4) return false;
  return true;
}

// The rows above the deeper notch's top (av its distance from the
// notch side's border) are not crossed three or four times too often.
bool cap_m_upper_crossings_fit(const LetterGlyph& g, int notch_rows, int av) {
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.up, 0, 0, notch_rows - av - 1,
                           g.W - 1);
  return !(work_pct(3) > 45 || work_pct(4) > 60);
}

// An edge walk from the first notch of the cut (scratch_glyph_a) gets
// away from its border.
bool cap_m_cut_walk_leaves(const MNotches& notches, int p1) {
  int rr = 0;
  int cc = 0;
  glyph_walk_edge(shape_test_inputs().scratch_glyph_a, notches.depth->pos[p1], notches.rows, 3, &rr,
                  &cc);
  return !(rr == 0 || cc == 0);
}

// The number of column-ink peaks that fill a column of `rows` rows all
// but a pixel.
int cap_m_full_columns(const LetterGlyph& g, int rows) {
  const FitPeaks kp = fit_peaks(g.CINK());
  int full = 0;
  for (int i = 0; i < kp.n; ++i) full += rows - g.CINK()->value[kp[i]] < 2;
  return full;
}

// No empty row or column, no row crossed more than four times, and few
// columns crossed three times or more.
bool cap_m_crossings_fit(const LetterGlyph& g) {
  if (g.H(0) != 0 || g.H(4) > 75 || g.V(0) != 0 || g.V(3) > 15 || g.V(4) != 0) return false;
  for (int r = 0; r < g.R; ++r)
    if (g.X(r) > 4) return false;
  return true;
}

// The two notches p1, p2 (u and v percent of the notch side's rows deep)
// are deep, neither runs through, and they are of like depth.
bool cap_m_notches_alike(const MNotches& notches, int p1, int p2, int u, int v) {
  if (u <= 24 || v <= 24 || notches.depth->value[p1] == notches.rows ||
      notches.depth->value[p2] == notches.rows)
    return false;
  return !(v >= u + (u >> 2) + (u >> 1) || u >= 2 * v + (v >> 2) + (v >> 3));
}

}  // namespace

// ---- M ---------------------------------------------------------------------------------------

int shape_rule_cap_m() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (pct(g.R, g.W) < 55) return shape_reject("M 1");
  if (!cap_m_crossings_fit(g)) return shape_reject("M 1");
  // 2.
  if (inner_max_pct(g.G, g.W - 1) > 40) return shape_reject("M 2");
  // 3.
  if (!cap_m_right_side_fits(g)) return shape_reject("M 3");
  // 4.
  if (inner_max_pct(g.F, g.W - 1) > 35) return shape_reject("M 4");
  // 5.
  const int dl = g.LD->value[poly_deepest_vertex(g.LD)];
  const int r = poly_deepest_vertex(g.RD);
  const int dr = g.RD->value[r];
  if (pct(dl, g.W) > 20 || pct(dr, g.W) > 18 || iabs(dl - dr) > ((13 * g.W + 51) >> 7) + 2)
    return shape_reject("M 5");
  // 6.
  if (convex_side_strays(g.G, 12) || convex_side_strays(g.F, 12)) return shape_reject("M 6");
  // 7.
  const SideRuns runs = side_runs(g, 10);
  const int sl = runs.left;
  const int sr = runs.right;
  if (sl == 0 || sr == 0) return shape_reject("M 7");
  // 8. Full columns at the sides.
  const int c1 = vx_argmax_fwd(
      g.CINK(), vals(g.CINK()), 0,
      vx_find_le_back(g.CINK(), poss(g.CINK()), 0, last_of(g.CINK()), frac128(26, g.W)));
  const int c2 = vx_argmax_fwd(
      g.CINK(), vals(g.CINK()), 0,
      vx_find_ge_fwd(g.CINK(), poss(g.CINK()), 0, last_of(g.CINK()), frac128(102, g.W)));
  if (c1 < 0 || c2 < 0) return shape_reject("M 8");
  if (sl < 50 && sr < 50 && g.CINK()->value[c1] < frac128(109, g.R) &&
      g.CINK()->value[c2] < frac128(109, g.R))
    return shape_reject("M 8");
  // 9.
  const int la = poly_mean_angle(g.G, runs.a, runs.b);
  const int ra = poly_mean_angle(g.F, runs.c, runs.d);
  if ((la > 10 || la < -30) && g.CINK()->value[c1] < dl - 2) return shape_reject("M 9");
  if (iabs(ra) > 10 && iabs(la + ra) > 16 && iabs(la - ra) > 16) return shape_reject("M 9");
  // 10.
  if (cap_m_three_stems(g)) return shape_reject("M 10");
  // 11. The top corners.
  if (!cap_m_top_corners_fit(g)) return shape_reject("M 11");
  // 12. The two notches under the M.
  MNotches notches{g.bottom, g.BD, g.R, {}, false};
  if (!cap_m_bottom_notches(g, &notches)) return shape_reject("M 12");
  // 13. Foot serifs: the glyph above them is cut out and its bottom profile
  // stands for the notches.
  cap_m_cut_feet(g, &notches);
  const PolyProfile* notch_depth = notches.depth;
  const int notch_rows = notches.rows;
  // 14.
  if (notches.kept.n <= 1) return shape_reject("M 14");
  int p1 = -1;
  int p2 = -1;
  if (!cap_m_two_notches(notches, &p1, &p2)) return shape_reject("M 14");
  // 15. Notches of like depth.
  const int u = pct(notch_depth->value[p1], notch_rows);
  const int v = pct(notch_depth->value[p2], notch_rows);
  if (!cap_m_notches_alike(notches, p1, p2, u, v)) return shape_reject("M 15");
  // 16.
  if (notch_depth->pos[p2] > g.W - g.F->value[r] &&
      notch_rows - notch_depth->value[p2] < g.RD->value[r])
    return shape_reject("M 16");
  // 17.
  if (!cap_m_upper_crossings_fit(g, notch_rows, fine_of(notches.side)->value[v < u ? p1 : p2]))
    return shape_reject("M 17");
  // 18.
  if (notches.cut && !cap_m_cut_walk_leaves(notches, p1)) return shape_reject("M 18");
  // 19. One notch on top.
  const int pt = cap_m_top_notch(g);
  if (pt < 0) return shape_reject("M 19");
  if (g.TD->value[pt] <= 1) return shape_reject("M 19");
  const int st = pct(g.TD->value[pt], notch_rows);
  if (st <= 12 || (st < 35 && g.H(2) < 35)) return shape_reject("M 19");
  // 20. The top arches.
  if (!cap_m_top_arches_fit(g, pt)) return shape_reject("M 20");
  // 21. The top notch lies between the bottom ones.
  if (!(notch_depth->pos[p1] < g.TD->pos[pt] && g.TD->pos[pt] < notch_depth->pos[p2]))
    return shape_reject("M 21");
  // 22.
  const int ta = vx_find_le_back(g.TD, vals(g.TD), 0, pt, 2);
  const int tb = vx_find_le_fwd(g.TD, vals(g.TD), pt, last_of(g.TD), 2);
  if (ta < 0 || tb < 0) return shape_reject("M 22");
  if (!cap_m_top_notch_turns_fit(g, pt, ta, tb)) return shape_reject("M 22");
  // 23.
  if (!cap_m_top_notch_steep(g, pt, ta, tb)) return shape_reject("M 23");
  // 24.
  if (cap_m_full_columns(g, notch_rows) > 3 && st > 40) return shape_reject("M 24");
  // 25.
  state.test_slant = (ra - la) >> 1;
  if (pct(g.cink(1), notch_rows) > 90) state.test_style = kTestStylePlain;
  return 'M';
}

// ---- A ---------------------------------------------------------------------------------------

namespace {

bool cap_a_crossings(const CrossingBlock* block, const LetterGlyph& g) {
  return block->class_percent[2] > 10 && block->class_position[2] > 45 &&
         block->class_percent[3] < 5 && block->class_percent[4] < 5 && g.V(1) > 25 &&
         g.VM(1) > 30 && g.VM(1) < 70;
}

// The legs spread: the sides stand further apart low down than high up.
bool cap_a_legs_spread(const LetterGlyph& g) {
  const int r3 = frac128(96, g.R);
  const int r1 = frac128(32, g.R);
  if (r3 >= g.R) return false;
  const int spread = (side_sample(g.left, r1) + side_sample(g.right, r1)) -
                     (side_sample(g.left, r3) + side_sample(g.right, r3));
  return spread >= frac128(26, g.R >> 1);
}

// A ring on top (an A with a ring): the first row crossed twice lies
// high and the twice-crossed run from it is short. The row under that
// run; 0 when there is no ring.
int cap_a_ring_end(const LetterGlyph& g, const CrossingBlock* block) {
  const auto y_at = [&](int row) {
    return row >= 0 && row < g.R && row < 64 ? block->crossings[row] : 0;
  };
  int j = g.R;
  for (int row = 0; row < g.R; ++row)
    if (y_at(row) == 2) {
      j = row;
      break;
    }
  if (pct(j, g.R) >= 16) return 0;
  int i = g.R;
  for (int row = j + 1; row < g.R; ++row)
    if (y_at(row) != 2) {
      i = row;
      break;
    }
  return pct(i - j, g.R) < 14 ? i : 0;
}

// The notch p between the legs (dv deep) is centred a little right of the
// middle, between its rims.
bool cap_a_notch_centred(const LetterGlyph& g, int p, int dv) {
  const int ia = vx_find_le_back(g.BD, vals(g.BD), 0, p, 2);
  const int from = p + 1 <= last_of(g.BD) && g.BD->value[p + 1] == dv ? p + 1 : p;
  const int ib = vx_find_le_fwd(g.BD, vals(g.BD), from, last_of(g.BD), 2);
  if (ia < 0 || ib < 0) return false;
  const int centre = (g.BD->pos[ia] + g.BD->pos[ib]) >> 1;
  return !(centre < frac128(45, g.W) || centre > frac128(77, g.W));
}

// The cross bar above the notch's top row y: the rows above it are not
// mostly crossed twice when the notch is shallow, and the band between
// the legs shows the bar (unless the legs are single strokes).
bool cap_a_bar_fits(const LetterGlyph& g, const CrossingBlock* block, int y, int dv, int top) {
  CrossingBlock upper;
  own_histogram(&upper, block, 0, y - 1, 5);
  if (dv <= (26 * g.R + 38) >> 7 && upper.class_percent[2] > 70) return false;
  CrossingBlock* bar = &shape_test_inputs().scratch_glyph_a->crossings;
  glyph_band_row_crossings(bar, g.turned, side_sample(g.left, y), top,
                           g.W - side_sample(g.right, y) - 1, y);
  return !(bar->class_percent[2] < 10 && (last_of(g.LC) + 1 > 2 || last_of(g.RC) + 1 > 2));
}

}  // namespace

int shape_rule_cap_a() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  for (int j = 0; j <= last_of(g.F) - 1; ++j)
    if (g.F->angle[j] < -65 && g.F->pos[j] > frac128(26, g.R) && g.F->pos[j] < frac128(77, g.R) &&
        iabs(g.F->rise[j]) > (g.W >> 2))
      return shape_reject("A 1");
  // 2. The left leg reaches furthest out low down.
  if (pct(g.G->pos[vx_argmin_fwd(g.G, vals(g.G), 0, last_of(g.G))], g.R) <= 44)
    return shape_reject("A 2");
  // 3. The left leg.
  int a = 0;
  int b = 0;
  if (pct(straight_run(g.LC, 90, 15, &a, &b), g.R) <= 34) return shape_reject("A 3");
  const int al = angle_of(g.LC, a, b);
  if (!in_range(al, -47, 0)) return shape_reject("A 3");
  if (poly_all_turns_nonneg(g.G)) {
    const int s = poly_longest_segment(g.G);
    if (s >= 0 && poly_mean_angle_dev(g.G, 0, last_of(g.G), g.G->angle[s]) > 20)
      return shape_reject("A 3");
  }
  // 4. The right leg.
  if (pct(straight_run(g.RC, 90, 15, &a, &b), g.R) <= 34) return shape_reject("A 4");
  const int ar = angle_of(g.RC, a, b);
  if (!in_range(ar, -45, 15) || al + ar > -15 || al - ar > 20) return shape_reject("A 4");
  // 5. The legs spread.
  if (!cap_a_legs_spread(g)) return shape_reject("A 5");
  // 6.
  {
    const int dl = poly_mean_angle_dev(g.LC, 0, last_of(g.LC), al);
    const int dr = poly_mean_angle_dev(g.RC, 0, last_of(g.RC), ar);
    if (dr - dl > 12 || dl > 30 || dr > 21) return shape_reject("A 6");
  }
  // 7.
  if (pct(poly_area(g.TD), g.RW) > 1 || pct(poly_area(g.RD), g.RW) > 5 ||
      pct(poly_area(g.LD), g.RW) > 15)
    return shape_reject("A 7");
  // 8. Small glyphs count plain runs instead of bridged crossings.
  const CrossingBlock* block = &g.up->crossings;
  if (g.R <= 15) {
    glyph_row_transitions(g.up, in.scratch_crossings);
    block = in.scratch_crossings;
  }
  if (!cap_a_crossings(block, g)) return shape_reject("A 8");
  // 9. A ring on top.
  int result = 'A';
  const int top = cap_a_ring_end(g, block);
  if (top != 0) {
    if (!code_allowed(173)) return shape_reject("A 9");
    result = 173;
  }
  // 10.
  if (mean_abs_angle(g.BM) > 20) return shape_reject("A 10");
  // 11. The notch between the legs.
  const FitPeaks bp = fit_peaks(g.BD);
  if (bp.n != 1) return shape_reject("A 11");
  const int p = bp[0];
  const int dv = g.BD->value[p];
  if (pct(dv, g.R - top) <= 12 || dv < g.BF->value[p] - 2) return shape_reject("A 11");
  if (!cap_a_notch_centred(g, p, dv)) return shape_reject("A 11");
  // 12. The cross bar.
  const int y = std::clamp(g.R - g.BF->value[p], 0, g.R - 1);
  if (!cap_a_bar_fits(g, block, y, dv, top)) return shape_reject("A 12");
  // 13.
  if (second_job_mode_set()) {
    const int i0 = vx_find_le_fwd(g.G, vals(g.G), 0, last_of(g.G), 0);
    const int v = vx_find_le_back(g.G, vals(g.G), 0, last_of(g.G), 0);
    if (i0 >= 0 && v >= 0 && pct(g.G->pos[i0], g.R) <= 64 && v != last_of(g.G) &&
        g.G->angle[v] > 30)
      return shape_reject("A 13");
  }
  // 14.
  if (y + 2 < g.R && row_ink_run_check(y + 1, y + 2, y + 2, g.R - 1, 2))
    state.test_style = kTestStyleSerif;
  return result;
}

// ---- N ---------------------------------------------------------------------------------------

namespace {

// The diagonal shows as one notch in the bottom profile at the left and one
// in the top profile at the right.
bool cap_n_diagonal(const LetterGlyph& g, const uint8_t* peaks, int k) {
  const CurrentGlyphState& state = current_glyph_state();
  // 1, 2.
  const FitPeaks bp = peaks_over(g.BD, 2);
  if (bp.n != 1) return false;
  const int pb = bp[0];
  const int db = pct(g.BD->value[pb], g.R - 1);
  if (db <= 22) return false;
  const FitPeaks tp = peaks_over(g.TD, 2);
  if (tp.n != 1) return false;
  const int pt = tp[0];
  const int dt = pct(g.TD->value[pt], g.R - 1);
  if (dt <= 25 || !in_range(pct(dt, db), 30, 170)) return false;
  const int xt = g.TD->pos[pt];
  const int xb = g.BD->pos[pb];
  if (xt < xb) return false;
  // 3.
  if (k == 3) {
    const int hp = peaks[1];
    if (g.CINK()->value[hp] > g.R / 2 && g.CINK()->pos[hp] > g.W / 3 &&
        g.CINK()->pos[hp] < (2 * g.W) / 3 && (g.CINK()->pos[hp] < xb || g.CINK()->pos[hp] > xt))
      return false;
  }
  // 4.
  if (g.TF->value[pt] + g.BF->value[pb] - g.R > 3 && g.H(3) == 0) return false;
  // 5. The feet of both notches.
  const int tl = vx_find_le_back(g.TD, vals(g.TD), 0, pt, 2);
  const int tr = vx_find_le_fwd(g.TD, vals(g.TD), pt, last_of(g.TD), 2);
  const int bl = vx_find_le_back(g.BD, vals(g.BD), 0, pb, 2);
  const int br = vx_find_le_fwd(g.BD, vals(g.BD), pb, last_of(g.BD), 2);
  if (tl < 0 || tr < 0 || bl < 0 || br < 0) return false;
  if (pt == tl || pt == tr || pb == bl || pb == br) return false;
  if (tl != 0 && pct(g.TF->run[tl - 1], g.W - 1) > 47) return false;
  if (iabs((g.TD->pos[tr] - g.TD->pos[tl]) - (g.BD->pos[br] - g.BD->pos[bl])) > (g.W >> 2) + 1)
    return false;
  // 6.
  if (g.BF->angle[pb] >= -19 && g.BF->run[pb] >= std::min(frac128(26, g.W), 4)) return false;
  const int lb = angle_of(g.BF, pb, br);
  if (iabs(lb + 60) > 22) return false;
  // 7. Little flat floor in either notch.
  const auto flat_share = [](const PolyProfile* depth, int lo, int hi, int* total) {
    int flat = 0;
    *total = 0;
    for (int s = lo; s <= hi - 1; ++s) {
      *total += depth->run[s];
      if (iabs(depth->angle[s]) <= 30) flat += depth->run[s];
    }
    return pct(flat, *total);
  };
  int sb = 0;
  int st = 0;
  if (flat_share(g.BD, bl, br, &sb) > 40 || flat_share(g.TD, tl, tr, &st) > 40) return false;
  // 8, 9.
  if (g.BF->angle[pb - 1] <= 19 && g.BF->run[pb - 1] >= st) return false;
  if (angle_of(g.BF, bl, pb) <= 59) return false;
  if (g.TF->angle[pt - 1] <= 19 && g.TF->run[pt - 1] >= st) return false;
  const int ut = angle_of(g.TF, tl, pt);
  if (iabs(ut - 60) > 23) return false;
  if (g.TF->angle[pt] >= -19 && g.TF->run[pt] >= st) return false;
  if (angle_of(g.TF, pt, tr) >= -59) return false;
  if (iabs(ut + lb) > 18) return false;
  // 10.
  if (state.test_style != kTestStylePlain || iabs(state.test_slant) >= 4) return true;
  if (poly_mean_angle(g.TF, tl, tr) < 10 || poly_mean_angle(g.BF, bl, br) >= -9) return false;
  return true;
}

}  // namespace

int shape_rule_cap_n() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  if (g.H(0) != 0 || g.V(0) != 0 || g.H(4) != 0 || g.V(4) != 0 || g.H(1) > 50 || g.V(3) > 15 ||
      g.H(2) < 20 || iabs(53 - g.M(2)) > 17 || g.V(1) < 25 || iabs(58 - g.VM(1)) > 17)
    return shape_reject("N 1");
  // 2. Upright sides.
  if (inner_max_pct(g.G, g.W - 1) > 38 || inner_max_pct(g.F, g.W - 1) > 35)
    return shape_reject("N 2");
  // 3.
  const SideRuns runs = side_runs(g, 10);
  const int pl = runs.left;
  const int pr = runs.right;
  if (pl < 50 && pr < 50) return shape_reject("N 3");
  // 4. The blank-width profile: the white beside the strokes per row.
  EdgeProfileSet* blank = &in.scratch_glyph_a->left;
  {
    const int n = std::clamp(g.R, 0, 64);
    int low = INT_MAX;
    for (int row = 0; row < n; ++row)
      low = std::min(low, side_sample(g.left, row) + side_sample(g.right, row));
    *blank = *g.left;
    for (int row = 0; row < n; ++row)
      blank->samples[row] = static_cast<int8_t>(
          std::min(side_sample(g.left, row) + side_sample(g.right, row) - low, g.W));
    profile_fit_polyline_auto(blank);
    edge_profiles_normalise(blank);
    const PolyProfile* SF = fine_of(blank);
    const int from = poly_vertex_at_or_before(SF, g.R / 3);
    const int to = poly_vertex_at_or_after(SF, (2 * g.R) / 3);
    if (from < 0 || to < 0 || iabs(poly_mean_angle(SF, from, to)) > 15) return shape_reject("N 4");
  }
  // 5.
  const int la = angle_of(g.G, runs.a, runs.b);
  const int ra = angle_of(g.F, runs.c, runs.d);
  state.test_slant = (ra - la) >> 1;
  if (pl > 70 && pr > 70 && iabs(la + ra) > 10) return shape_reject("N 5");
  // 6.
  const int fl = mean_angle(g.G);
  const int fr = mean_angle(g.F);
  const int gl = mean_abs_angle(g.G);
  const int gr = mean_abs_angle(g.F);
  if (pct(poly_area(depth_of(blank)), g.RW) < 1) state.test_style = kTestStylePlain;
  // 7.
  {
    int m = -1;
    for (int row = 0; row < g.R && row < 64; ++row)
      if (side_sample(g.left, row) <= 2) {
        m = row;
        break;
      }
    if (m >= 0 && in_range(pct(m, g.R), 11, 49) &&
        poly_mean_angle_dev(g.G, 0, poly_vertex_at_or_after(g.G, m), la) > 25)
      return shape_reject("N 7");
  }
  // 8.
  if (!in_range(fl, -20, 15) || gl > 30 || !in_range(fr, -5, 25) || gr > 25)
    return shape_reject("N 8");
  // 9.
  uint8_t peaks[kPolyMaxPeaks] = {};
  uint8_t lf[kPolyMaxPeaks] = {};
  uint8_t rf[kPolyMaxPeaks] = {};
  const int k = std::min(merge_shallow_peaks(peaks, lf, rf, g.CINK(), 2), kPolyMaxPeaks);
  {
    int full = 0;
    for (int i = 0; i < k; ++i) full += g.R - g.CINK()->value[peaks[i]] <= 2;
    if (full > 2 && g.H(3) > 35) return shape_reject("N 9");
  }
  // 10.
  if (!cap_n_diagonal(g, peaks, k)) return shape_reject("N 10");
  // 11. No bar across the middle.
  {
    const int ka = poly_vertex_at_or_after(g.INK(), (g.R + 2) >> 2);
    const int kb = poly_vertex_at_or_before(g.INK(), frac128(96, g.R));
    if (ka >= 0 && kb >= 0 && ka < kb) {
      const int v = vx_argmax_fwd(g.INK(), vals(g.INK()), ka, kb);
      if (v >= 1 && -g.INK()->rise[v] > frac128(26, g.R) && g.INK()->turn[v] < -120 &&
          g.INK()->rise[v - 1] > frac128(26, g.R))
        return shape_reject("N 11");
    }
  }
  // 12. The right half.
  {
    GlyphImage* half = in.scratch_glyph_a;
    glyph_extract_rect(half, g.up, 0, g.W >> 1, g.R - 1, g.W - 1);
    if (half->header.rows <= 0 || half->header.width <= 0) return shape_reject("N 12");
    glyph_build_edge_profile(half, 0);
    const PolyProfile* P = &half->left.fine;
    const int v = vx_find_le_back(P, vals(P), 0, last_of(P), 1);
    if (v >= 0 && in_range(pct(P->pos[v], g.W), 56, 69) && P->angle[v] > 70)
      return shape_reject("N 12");
  }
  return 'N';
}

// ---- K ---------------------------------------------------------------------------------------

namespace {

// The upper notch is fairly deep and closed, and the lower one deep enough.
bool cap_k_upper_notch_fits(const LetterGlyph& g) {
  const int t = vx_argmax_fwd(g.TD, vals(g.TD), 0, last_of(g.TD));
  const int dt = pct(g.TD->value[t], g.R - 1);
  if (dt > 62 || dt < 20 || g.TF->value[t] - g.TD->value[t] > 2) return false;
  return pct(vx_max(g.BD, vals(g.BD), 0, last_of(g.BD)), g.R - 1) >= 20;
}

// The notch f on the right is deep, near 40 percent of the height, and the
// right side's deepest inner point.
bool cap_k_right_notch_fits(const LetterGlyph& g, int f) {
  const int e = pct(g.RD->value[f], g.W - 1);
  const int gv = pct(g.F->value[f], g.W - 1);
  const int y = pct(g.F->pos[f], g.R - 1);
  if (e < 13 || (e < 20 && gv < 30) || iabs(y - 40) > 20) return false;
  return f == vx_argmax_fwd(g.F, vals(g.F), 1, last_of(g.F) - 1);
}

// Neither side turns sharply between its quarters.
bool cap_k_sides_smooth(const LetterGlyph& g) {
  for (const PolyProfile* P : {g.G, g.F}) {
    const int lo = vx_find_ge_fwd(P, poss(P), 0, last_of(P), (g.R + 2) >> 2);
    const int hi = vx_find_le_back(P, poss(P), 0, last_of(P), frac128(96, g.R));
    if (lo >= 0 && hi >= 0 && lo <= hi && max_turn(P, lo, hi) >= 90) return false;
  }
  return true;
}

// Serifs above and below: the glyph between them is cut out into the
// scratch images and becomes *g, its height *rows the columns it took;
// else *g and *rows are left as they are.
void cap_k_cut_serifs(const LetterGlyph& cur, LetterGlyph* g, int* rows) {
  const FitPeaks kp = fit_peaks(cur.INK());
  if (kp.n < 2) return;
  const Feet f1 = feet_of(cur.INK(), kp[0]);
  const int s = vx_argmin_fwd(cur.INK(), angs(cur.INK()), kp[0], f1.right);
  const int high = poly_vertex_at_or_before(cur.INK(), frac128(36, cur.R));
  if (!(s >= 0 && high >= 0 && s < high && cur.INK()->angle[s] <= -40)) return;
  const int top = cur.INK()->pos[s + 1];
  const Feet fk = feet_of(cur.INK(), kp.last());
  const int u = vx_argmax_fwd(cur.INK(), angs(cur.INK()), fk.left, kp.last());
  const int low = poly_vertex_at_or_after(cur.INK(), frac128(90, cur.R));
  if (!(u >= 0 && low >= 0 && u >= low && cur.INK()->angle[u] >= 40)) return;
  const int bottom = cur.INK()->pos[u];
  const int steep = vx_argmax_fwd(cur.F, angs(cur.F), 0, poly_vertex_at_or_before(cur.F, top));
  if (!(steep >= 0 && cur.F->angle[steep] > 0 && bottom - 1 >= top)) return;
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* a = in.scratch_glyph_a;
  GlyphImage* b = in.scratch_glyph_b;
  glyph_extract_rect(a, cur.turned, 0, top, cur.W - 1, bottom - 1);
  if (a->header.rows > 0 && a->header.width > 1) {
    glyph_build_edge_profiles(a);
    profile_find_stroke_gap(a, 0);
    profile_find_stroke_gap(a, 1);
    glyph_build_edge_profile(a, 1);
    glyph_row_ink_profile(a);
    glyph_transpose(b, a);
    glyph_build_edge_profiles(b);
    *g = glyph_view(b, a);
    *rows = bottom - top;
  }
}

}  // namespace

int shape_rule_cap_k() {
  const LetterGlyph cur = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  int rows = cur.R;
  // 1.
  if (cur.H(0) != 0 || cur.V(0) != 0 || cur.H(4) != 0) return shape_reject("K 1");
  // 2. The stem.
  {
    if (convex_side_strays(cur.G, 15) || inner_max_pct(cur.G, cur.W - 1) > 40)
      return shape_reject("K 2");
  }
  // 3. The upper notch.
  if (!cap_k_upper_notch_fits(cur)) return shape_reject("K 3");
  // 4. The notch on the right.
  const int f = vx_argmax_fwd(cur.RD, vals(cur.RD), 0, last_of(cur.RD));
  if (!cap_k_right_notch_fits(cur, f)) return shape_reject("K 4");
  // 5.
  {
    if (cur.LD->value[vx_argmax_fwd(cur.LD, vals(cur.LD), 0, last_of(cur.LD))] >=
        (96 * cur.RD->value[f] + 64) >> 7)
      return shape_reject("K 5");
  }
  // 6.
  if (!cap_k_sides_smooth(cur)) return shape_reject("K 6");
  // 7. Serifs above and below: the glyph between them is cut out and
  // measured from here on (its height is the columns it took).
  LetterGlyph g = cur;
  cap_k_cut_serifs(cur, &g, &rows);
  // 8. One notch below and one above.
  const FitPeaks bp = peaks_over(g.BD, 1);
  if (bp.n != 1) return shape_reject("K 8");
  const int pb = bp[0];
  if (g.BF->value[pb] - g.BD->value[pb] > 2) return shape_reject("K 8");
  const FitPeaks tp = peaks_over(g.TD, 1);
  if (tp.n != 1) return shape_reject("K 8");
  const int pt = tp[0];
  if (g.TF->value[pt] - g.TD->value[pt] > 2) return shape_reject("K 8");
  if (g.TD->value[pt] + g.BD->value[pb] >= rows && g.TD->pos[pt] >= g.BD->pos[pb])
    return shape_reject("K 8");
  // 9. The upper arm.
  int m1 = 0;
  {
    const Feet ft = feet_of(g.TD, pt);
    const int o = vx_find_le_fwd(g.TF, angs(g.TF), pt, ft.right, -15);
    if (o < 0) return shape_reject("K 9");
    m1 = poly_mean_angle(g.TF, o, ft.right);
    if (!in_range(m1, -75, -25)) return shape_reject("K 9");
  }
  // 10. The lower arm.
  {
    const FitPeaks rp = fit_peaks(g.RD);
    if (rp.n != 1) return shape_reject("K 10");
    const int pr = rp[0];
    const Feet fr = feet_of(g.RD, pr);
    const int j = vx_find_le_fwd(g.F, angs(g.F), fr.left, pr, 15);
    if (j < 0) return shape_reject("K 10");
    const int m2 = poly_mean_angle(g.F, fr.left, j);
    if (iabs(m1 - m2 + 85) > 22) return shape_reject("K 10");
    const int s = vx_argmax_fwd(g.F, angs(g.F), fr.left, pr);
    if (s >= 0 && g.F->angle[s] > 75) return shape_reject("K 10");
  }
  // 11. The stem again.
  {
    int x = 0;
    int z = 0;
    const int sl = pct(straight_run(g.G, 90, 15, &x, &z), rows);
    const int k = vx_argmax_fwd(
        g.CINK(), vals(g.CINK()), 0,
        vx_find_le_back(g.CINK(), poss(g.CINK()), 0, last_of(g.CINK()), frac128(26, cur.W)));
    if (k < 0) return shape_reject("K 11");
    if (sl < 65 && g.CINK()->value[k] < frac128(109, rows)) return shape_reject("K 11");
    const int a0 = poly_mean_angle(g.G, x, z);
    if ((a0 > 10 || a0 < -25) && g.CINK()->value[k] < rows - 2) return shape_reject("K 11");
    state.test_slant = -a0;
  }
  // 12.
  {
    const int v = vx_find_le_back(g.BD, vals(g.BD), 1, pb, rows >= 15 ? 2 : 1);
    if (v >= 0 && v + 1 <= last_of(g.BF)) {
      const int y0 = g.BF->value[v + 1];
      const int y1 = std::min(y0 + 1, rows - 1);
      if (row_ink_run_check(y0, y1, y1, rows - 1, 2)) {
        state.test_style = kTestStyleSerif;
        return 'K';
      }
    }
    if (pct(g.cink(1), rows) > 90) state.test_style = kTestStylePlain;
  }
  return 'K';
}
