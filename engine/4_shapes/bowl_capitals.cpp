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

#include "2_records/page_glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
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
  const int b = vx_find_le_fwd(g.TF, vals(g.TF), 0, last_of(g.TF), a);
  const int c = vx_find_le_back(g.TF, vals(g.TF), 0, last_of(g.TF), r);
  if (c < 0) return 0;
  if (!poly_turns_nonneg(g.TF, std::max(b, 0), c)) return 0;
  const int d = g.ink(0) == 1 ? 1 : 0;
  const int first = vx_find_le_fwd(g.TF, vals(g.TF), 0, last_of(g.TF), r);
  if (first < 0) return 0;
  const int e = poly_level_crossing_fwd(g.TF, g.TF->pos[first], d);
  const int f = poly_level_crossing_back(g.TF, g.W - g.TF->pos[c] - 1, d);
  return pct(f, e) >= 38 ? 1 : -1;
}

// The rows y0 .. H - 1, held transposed in scratch_glyph_a, and their
// notches seen from above: 0 (no tail), 1 or 2.
int cap_q_lower_part(const LetterGlyph& g, int y0) {
  GlyphImage* a = shape_test_inputs().scratch_glyph_a;
  if (y0 < 0 || y0 >= g.R) return 0;
  glyph_extract_rect(a, g.turned, 0, y0, g.W - 1, g.R - 1);
  if (a->header.rows <= 0 || a->header.width <= 0) return 0;
  glyph_build_edge_profile(a, 0);
  glyph_row_crossings(a);
  const PolyProfile* SD = depth_of(&a->left);
  const FitPeaks k = fit_peaks(SD);
  if (k.n == 0 || k.n > 2) return 0;
  for (int i = 0; i < k.n; ++i)
    if (SD->value[k[i]] == g.R - y0) return 0;
  if (k.n == 2) {
    const int p1 = k[0];
    const int p2 = k[1];
    const int e = vx_argmin_fwd(SD, vals(SD), p1, p2);
    const int f = vx_argmin_back(SD, vals(SD), p1, p2);
    if (SD->value[e] == 0) return 0;
    if (!in_range(pct((SD->pos[e] + SD->pos[f]) >> 1, g.W), 35, 63)) return 0;
    if (SD->pos[e] >= SD->pos[f] - 1) {
      glyph_row_transitions(a, &a->crossings);
      const int row = SD->pos[e];
      const int count = row < a->crossings.count && row < 64 ? a->crossings.crossings[row] : 0;
      if (f + 1 <= last_of(SD) && SD->pos[f + 1] <= SD->pos[e] + 2 && count > 1) return 0;
    }
    const int r = poly_mean_angle(SD, f, p2) < 53 ? 1 : 2;
    if (pct(SD->value[p1] - SD->value[p2], g.W) > 20) return 1;
    return r;
  }
  const int p1 = k[0];
  if (pct(SD->value[p1], g.W) > 65) return 0;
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
  // 1.
  if (g.V(3) > 40) return 0;
  // 2, 3.
  int i = last_of(g.F) <= 1 ? 1 : first_bend(g.F);
  if (i >= 0 && last_of(g.F) > 1 && pct(g.F->pos[i], g.R) < 75) return 0;
  if (i < 0) i = last_of(g.F);
  const int c = poly_mean_abs_angle(g.F, 0, i);
  if (!in_range(c, 5, 40)) return 0;
  int j = last_of(g.G) <= 1 ? 1 : first_bend(g.G);
  if (j >= 0 && last_of(g.G) > 1 && pct(g.G->pos[j], g.R) < 75) return 0;
  if (j < 0) j = last_of(g.G);
  const int gl = poly_mean_abs_angle(g.G, 0, j);
  if (!in_range(gl, 5, 40) || iabs(c - gl) > 18) return 0;
  // 4.
  if (!vx_ok(g.F, i) || cap_q_level_ratio(g, g.F->pos[i], g.F->pos[i]) < 1) return 0;
  // 5.
  const int l = cap_q_lower_part(g, (g.M(2) * g.R) / 100);
  if (l == 0) return 0;
  // 6.
  const int lo = vx_argmin_fwd(g.BF, vals(g.BF), 0, last_of(g.BF));
  const int u = vx_find_le_back(g.BF, vals(g.BF), 0, last_of(g.BF), 1);
  if (lo < 0 || u < 0) return 0;
  if (l == 1) return pct(g.BF->pos[u], g.W) >= 82 ? 1 : 0;
  const int mid = (g.BF->pos[lo] + g.BF->pos[u]) >> 1;
  if (mid < frac128(54, g.W) || mid > frac128(74, g.W)) return 0;
  if (lo >= u) return 1;
  if (u < last_of(g.BF) - 1 && lo >= 2 && g.BF->turn[u + 1] <= 0 && g.BF->turn[lo - 1] <= 0)
    return 1;
  return 0;
}

// The row ink's peaks: two or more, none in the upper half standing on a
// steep flank.
bool cap_q_ink_peaks_fit(const LetterGlyph& g) {
  const FitPeaks kp = fit_peaks(g.INK());
  if (kp.n < 2) return false;
  for (int i = 1; i < kp.n; ++i) {
    const int p = kp[i];
    if (g.INK()->pos[p] < (g.R >> 1) && (g.INK()->rise[p - 1] < -2 || g.INK()->rise[p] > 2))
      return false;
  }
  return true;
}

// The vertex where the bowl's right side ends above the notch at p: p
// itself when the side turns one way down to it, else the vertex before a
// short bend there; -1 when the side is not shaped so.
int cap_q_bowl_end(const LetterGlyph& g, int p) {
  if (poly_turns_nonneg(g.F, 0, p)) return p;
  if (p <= 3 || g.F->turn[p - 1] > 0 || pct(g.F->run[p - 1], g.R) > 12) return -1;
  const int q = p - 1;
  if (g.F->rise[p - 2] > 2) {
    const int v = vx_argmin_back(g.F, vals(g.F), 0, q);
    if (v >= 0 && poly_mean_angle(g.F, v, q) > 45) return -1;
  }
  if (!poly_turns_nonneg(g.F, 0, q)) return -1;
  return q;
}

// The crossings of the rows above the notch row r0: a ring, with three
// crossings only low in it and no loop above them.
bool cap_q_upper_crossings_fit(const LetterGlyph& g, int r0) {
  const LocalHistogram hs = local_histogram(&g.up->crossings, 0, r0, 5);
  if (hs.pct[1] > 60 || hs.pct[2] < 36 || hs.pct[3] > 38 || hs.pct[4] > 18) return false;
  if (hs.pct[3] > 20) {
    if (hs.pos[3] < 65) return false;
    if (hs.pos[3] < 75 && cap_q_no_loop_above(g, (hs.pos[3] * r0) / 100) == 1) return false;
  }
  return true;
}

// The tail seen from below: at most one notch, not both below the notch
// row r0 and right of the bowl's end value vR. Its column, 0 when there is
// no notch; -1 rejects.
int cap_q_tail_column(const LetterGlyph& g, int r0, int vR) {
  const FitPeaks bp = fit_peaks(g.BD);
  if (bp.n > 1) return -1;
  if (bp.n == 0) return 0;
  const int b = bp[0];
  if (g.BF->value[b] >= g.R - r0 && g.BF->pos[b] >= g.W - vR) return -1;
  return g.BF->pos[b];
}

// No wide row-ink peak between the top quarter and the middle (no bar).
bool cap_q_no_bar(const LetterGlyph& g) {
  const FitPeaks kp = fit_peaks(g.INK());
  for (int k = 0; k < kp.n; ++k)
    if (g.INK()->pos[kp[k]] > (g.R >> 2) && g.INK()->pos[kp[k]] < (g.R >> 1) &&
        g.INK()->value[kp[k]] > frac128(93, g.W))
      return false;
  return true;
}

}  // namespace

int shape_rule_cap_q() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!cap_q_ink_peaks_fit(g)) return shape_reject("Q 1");
  // 2. The notch where the tail leaves the bowl.
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n == 0) return cap_q_round(g) == 1 ? 'Q' : shape_reject("Q 2");
  if (rp.n > 1) return shape_reject("Q 2");
  const int p = rp[0];
  // 3.
  const int r0 = g.RD->pos[p];
  const int c = pct(r0, g.R);
  if (!in_range(c, 63, 94) || pct(g.RD->value[p], g.W) > 75 || g.F->value[p] == g.W)
    return shape_reject("Q 3");
  const int h = pct(g.F->value[p], g.W);
  // 4.
  const int q = cap_q_bowl_end(g, p);
  if (q < 0) return shape_reject("Q 4");
  // 5.
  const int m = poly_mean_abs_angle(g.F, 0, q);
  if (!in_range(m, 7, 40)) return shape_reject("Q 5");
  // 6.
  {
    int rr = 0;
    int cc = 0;
    glyph_walk_edge(g.up, r0, g.W - g.F->value[q], 3, &rr, &cc);
    if (rr == g.R - 1) return shape_reject("Q 6");
  }
  // 7.
  if (!cap_q_upper_crossings_fit(g, r0)) return shape_reject("Q 7");
  // 8.
  const int vR = g.F->value[q];
  if (last_of(g.G) + 1 <= 3) return shape_reject("Q 8");
  int i = first_bend(g.G);
  bool smooth = false;
  if (i >= 0) {
    const int w = pct(g.G->pos[i], g.R);
    if (!in_range(w, 65, 95)) return shape_reject("Q 8");
    if (w < 77 && pct(g.G->value[i], g.W) > 52) return shape_reject("Q 8");
    if (poly_mean_angle(g.G, i, last_of(g.G)) < -20 && mean_abs_angle(g.BF) < 10)
      return shape_reject("Q 8");
  } else {
    i = last_of(g.G) <= 1 ? 1 : last_of(g.G);
    smooth = true;
  }
  // 9.
  {
    const int v = poly_mean_abs_angle(g.G, 0, i);
    if (!in_range(v, 10, 40) || poly_mean_angle(g.G, 0, i) < -17 || iabs(m - v) > 18)
      return shape_reject("Q 9");
  }
  // 10.
  const int t = cap_q_level_ratio(g, g.G->pos[i], r0);
  if (t == 0) return shape_reject("Q 10");
  const bool cut = t < 0;
  // 11.
  if (smooth && h > 55) {
    const int k = vx_find_le_back(g.TF, vals(g.TF), 0, last_of(g.TF), r0);
    if (k < 0 || pct(r0, g.TF->pos[k]) < 107) return shape_reject("Q 11");
  }
  // 12.
  {
    const int k = vx_find_le_back(g.BF, vals(g.BF), 0, last_of(g.BF), g.R - r0);
    if (k < 0 || pct(g.BF->pos[k], g.W) < 50 || g.BF->turn[k] > 150) return shape_reject("Q 12");
  }
  // 13. The tail.
  const int tail = cap_q_tail_column(g, r0, vR);
  if (tail < 0) return shape_reject("Q 13");
  // 14.
  if (!cap_q_no_bar(g)) return shape_reject("Q 14");
  // 15.
  if (!cut) return 'Q';
  if (in_range(pct(tail, g.W), 35, 65) && in_range(c, 65, 85) && h <= 40 &&
      in_range(pct(g.W, g.R), 58, 72))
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
  w->found = false;
  w->wv = last_of(g.F);
  for (int v = 1; v < last_of(g.F); ++v)
    if (g.F->turn[v] <= 0) {
      w->wv = v;
      break;
    }
  if (w->wv == last_of(g.F)) {
    w->wr = g.R >> 1;
    return 1;
  }
  const int y = g.F->pos[w->wv];
  const int v = g.F->value[w->wv];
  int e = y;
  while (e < g.R && side_sample(g.right, e) == v) ++e;
  int s = y - 1;
  while (s > 0 && side_sample(g.right, s) == v) --s;
  if (s < 0) s = 0;
  if (e - s - 1 >= (51 * g.R + 13) >> 7) return 0;
  w->wr = (e + s) >> 1;
  if (w->wr < frac128(45, g.R) || w->wr > frac128(90, g.R)) return 0;
  int x = w->wv + 1;
  if (g.F->value[w->wv + 1] != v || g.F->run[w->wv] >= frac128(19, g.R)) x = w->wv;
  if (g.F->angle[x] < -70) return 0;
  w->found = true;
  return 1;
}

// Below the waist vertex wv the right side does not bulge out again as a
// second bowl would, nor come back in at a sharp corner.
bool cap_r_leg_side_fits(const LetterGlyph& g, int wv) {
  if (poly_turns_nonneg(g.F, wv, last_of(g.F))) {
    int e = last_of(g.F) - 1;
    if (wv == e || g.F->angle[last_of(g.F) - 1] <= 80) e = last_of(g.F);
    if (poly_mean_angle(g.F, wv, e) >= -4 && poly_mean_abs_angle(g.F, wv, e) > 15) return false;
  }
  const int k = vx_argmin_fwd(g.F, vals(g.F), wv, last_of(g.F));
  return !(k >= 0 && g.F->pos[k] < frac128(102, g.R) && g.F->turn[k] > 80 && k < last_of(g.F) - 1 &&
           g.F->turn[k + 1] < 0);
}

// The stem's straight run (sh percent of the height at angle l) against
// the right side: without a waist both sides run straight and mirror each
// other.
bool cap_r_stems_fit(const LetterGlyph& g, bool waist, int sh, int l) {
  if (waist) return !(sh < 36 || !in_range(l, -30, 10));
  if (g.H(3) > 5 || g.V(3) > 5) return false;
  int c = 0;
  int d = 0;
  const int rs = pct(straight_run(g.F, 90, 15, &c, &d), g.R);
  const int u = angle_of(g.F, c, d);
  return !(rs < 70 || sh < (second_job_mode_set() ? 75 : 70) || iabs(l + u) > 10 ||
           !in_range(l, -30, 10) || u > 30 || u < -10);
}

// The bowl bulges out between the top and the waist vertex wv.
bool cap_r_bowl_bulges(const LetterGlyph& g, int wv) {
  if (wv < 2) return false;
  const int p = poly_vertex_at_or_before(g.F, 1);
  int ref = 0;
  if (p < 0 || !angle_between(0, g.F->value[p], g.F->pos[wv], g.F->value[wv], &ref)) return false;
  return !(poly_mean_angle_dev(g.F, p, wv, ref) < 13 || g.F->angle[wv - 1] < 0);
}

// At most one notch on top, deeper than the waist row and closed.
bool cap_r_top_notch_fits(const LetterGlyph& g, int wv) {
  const FitPeaks tp = fit_peaks(g.TD);
  if (tp.n > 1) return false;
  if (tp.n == 1) {
    const int p = tp[0];
    const int tv = g.TF->value[p];
    if (tv < g.F->pos[wv] || g.TD->value[p] + 2 >= tv) return false;
  }
  return true;
}

// A bottom that rises to the right in one curve, with the right side's
// last inward bend high up and few triple crossings: a curled leg.
bool cap_r_curled_leg(const LetterGlyph& g) {
  const int q = vx_find_le_back(g.BF, vals(g.BF), 0, last_of(g.BF), 1);
  if (q >= 0 && q < last_of(g.BF) && pct(g.BF->pos[q], g.W) < 88 &&
      poly_turns_nonneg(g.BF, q, last_of(g.BF)) &&
      in_range(poly_mean_angle(g.BF, q, last_of(g.BF)), 21, 54)) {
    int i = 0;
    for (int v = last_of(g.F) - 1; v >= 1; --v)
      if (g.F->turn[v] <= 0) {
        i = v;
        break;
      }
    if (pct(g.F->pos[i], g.R) < 60 && g.H(3) > 0 && g.H(3) < 20) return true;
  }
  return false;
}

// A deep notch c under the bowl (wr the waist row, l the stem's angle):
// the leg stands apart from the stem.
bool cap_r_leg_apart(const LetterGlyph& g, int c, int wr, int l) {
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n == 1) {
    const int j = vx_find_ge_fwd(g.BD, vals(g.BD), 0, c, wr);
    if (j < 0) return false;
    if (g.BD->pos[j] > frac128(32, g.W) && g.F->value[rp[0]] < frac128(38, g.W)) return false;
  }
  const Feet f = feet_of(g.BD, c);
  if (poly_mean_angle(g.BF, f.left, f.right) + l >= -4) return false;
  int j2 = -1;
  for (int col = g.BD->pos[c]; col < g.W; ++col)
    if (g.XC(col) >= 3) {
      j2 = col;
      break;
    }
  return !(j2 > 0 && g.XC(j2 - 1) != 2);
}

// The leg below the waist (vertex wv, row wr): it leaves the bowl low
// enough, and an edge walk from the waist does not come back into it.
bool cap_r_leg_below_waist(const LetterGlyph& g, int wv, int wr) {
  if (wv + 1 <= last_of(g.F) && g.F->value[wv + 1] == g.F->value[wv] &&
      g.F->run[wv] < frac128(26, g.R))
    wv += 1;
  if (g.F->pos[wv] > (96 * g.R - 32) >> 7) return false;
  int e = last_of(g.F);
  if (g.F->angle[e - 1] > 80 && g.F->run[e - 1] < 3) e -= 1;
  work_histogram(&g.up->crossings, wr, g.R - 1 - wr, 5);
  if (!poly_turns_nonneg(g.F, wv, e)) {
    if (work_pct(2) < 20) return false;
  } else {
    const int k = vx_argmin_fwd(g.F, vals(g.F), wv, e);
    if (k >= 0 && g.F->pos[k] < wr + frac128(77, g.F->pos[e] - wr) &&
        poly_mean_angle(g.F, k, e) >= 12 && work_pct(3) < 25)
      return false;
  }
  int rr = 0;
  int cc = 0;
  glyph_walk_edge(g.up, wr, g.W - g.F->value[wv], 0, &rr, &cc);
  return !(rr < wr - 1 && cc < g.W - side_sample(g.right, rr) - 1);
}

}  // namespace

int shape_rule_cap_r() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  if (g.H(1) >= 60 || g.H(2) <= 42 || !in_range(g.M(2), 31, 67) || g.H(3) >= 40 || g.V(4) >= 10 ||
      pct(g.W, g.R) > 140)
    return shape_reject("R 1");
  // 2.
  Waist w;
  if (cap_r_waist(g, &w) == 0) return shape_reject("R 2");
  const int wv = w.wv;
  const int wr = w.wr;
  work_histogram(&g.up->crossings, 0, wr, 5);
  if (work_pct(2) < 20 || work_pct(3) > 9) return shape_reject("R 2");
  // 3. The bowl's columns.
  if (w.found)
    glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0,
                             g.W - vx_min(g.F, vals(g.F), 0, wv) - 1, wr + 1);
  else
    glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, g.W - 1, frac128(77, g.R));
  if (work_pct(2) <= 16) return shape_reject("R 3");
  // 4.
  if (wv != 0 && !cap_r_leg_side_fits(g, wv)) return shape_reject("R 4");
  // 5. The stem.
  int a = 0;
  int b = 0;
  const int sh = pct(straight_run(g.G, 90, 15, &a, &b), g.R);
  const int l = angle_of(g.G, a, b);
  {
    const int gd = vx_argmax_fwd(g.LD, vals(g.LD), 0, last_of(g.LD));
    const Feet f = feet_of(g.LD, gd);
    if (poly_mean_abs_angle(g.LD, f.left, f.right) > 22) return shape_reject("R 5");
    if (l >= -5 && pct(g.LD->value[gd], g.W - 1) > 12) state.test_style = kTestStyleSerif;
  }
  // 6.
  if (!cap_r_stems_fit(g, w.found, sh, l)) return shape_reject("R 6");
  // 7. The bowl bulges above the waist.
  if (w.found && !cap_r_bowl_bulges(g, wv)) return shape_reject("R 7");
  // 8.
  if (!cap_r_top_notch_fits(g, wv)) return shape_reject("R 8");
  // 9. The notch under the bowl, beside the leg.
  const FitPeaks bp = fit_peaks(g.BD);
  if (bp.n != 1) return shape_reject("R 9");
  const int c = bp[0];
  {
    const int bv = g.BF->value[c];
    if (bv < frac128(51, g.R - wr) || g.BD->value[c] < bv - 3) return shape_reject("R 9");
  }
  // 10.
  if (cap_r_curled_leg(g)) return shape_reject("R 10");
  // 11.
  {
    const int n = vx_argmax_fwd(g.RD, vals(g.RD), 0, last_of(g.RD));
    const int m = vx_argmin_fwd(g.F, vals(g.F), n, last_of(g.F));
    if (m >= 0 && n < m && vx_max(g.F, vals(g.F), n, m) > g.W - g.BD->pos[c] - 1)
      return shape_reject("R 11");
  }
  // 12.
  {
    const int i = vx_find_ge_fwd(g.BD, vals(g.BD), 0, c, frac128(77, g.R - wr));
    if (i >= 1 && g.BD->angle[i - 1] <= 59 && g.BD->value[i - 1] <= 1) return shape_reject("R 12");
  }
  // 13. A deep notch: the leg must stand apart.
  if (g.BD->value[c] > (90 * g.R - 26) >> 7 && !cap_r_leg_apart(g, c, wr, l))
    return shape_reject("R 13");
  // 14.
  if (w.found && !cap_r_leg_below_waist(g, wv, wr)) return shape_reject("R 14");
  // 15.
  state.test_slant = -l;
  if (pct(g.cink(1), g.R) > 90) state.test_style = kTestStylePlain;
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

// A convex left side is a stem: its longest segment s (with a flat
// neighbour) runs half the height, and the side keeps to its angle
// better than the bowl does.
bool cap_d_stem_fits(const LetterGlyph& g, int s) {
  if (g.G->run[s] < (g.R >> 1)) {
    int run = g.G->run[s];
    if (s > 0 && iabs(g.G->rise[s - 1]) <= 1)
      run += g.G->run[s - 1];
    else if (s + 1 <= last_of(g.G) && iabs(g.G->rise[s + 1]) <= 1)
      run += g.G->run[s + 1];
    if (run < (g.R >> 1)) return false;
  }
  const int e = poly_mean_angle_dev(g.G, 0, last_of(g.G), g.G->angle[s]);
  return !(e > 15 || poly_mean_angle_dev(g.F, 0, last_of(g.F), g.G->angle[s]) - e < 5);
}

// The corners of a plain stem against the bowl's: the bowl's corners are
// the rounder ones.
bool cap_d_plain_corners_fit(const LetterGlyph& g) {
  const int ft = g.cink(1) >= 2 * g.cink(0);
  const int fb = g.cink(g.W - 2) >= 2 * g.cink(g.W - 1);
  const int kt = g.ink(1) >= 2 * g.ink(0);
  const int kb = g.ink(g.R - 2) >= 2 * g.ink(g.R - 1);
  const int a = poly_level_crossing_fwd(g.G, kt, ft);
  const int b = poly_level_crossing_back(g.G, kb, ft);
  const int c = poly_level_crossing_fwd(g.F, kt, fb);
  const int d = poly_level_crossing_back(g.F, kb, fb);
  if (a - b < 256 || pct(b, a) > 45) {
    if ((c + d) - (a + b) < 256) return false;
    if (pct(a + b, c + d) > 45) return false;
  }
  return !(d < 256 || pct(d, c) < 50);
}

// The bowl reaches the right border by the middle row and the bottom
// border near the stem.
bool cap_d_bowl_reaches_borders(const LetterGlyph& g) {
  int row = g.R;
  for (int r = 0; r < g.R && r < 64; ++r)
    if (side_sample(g.right, r) <= 1) {
      row = r;
      break;
    }
  if (row > (g.R >> 1)) return false;
  int col = g.W;
  for (int c = 0; c < g.W && c < 64; ++c)
    if (side_sample(g.bottom, c) <= 1) {
      col = c;
      break;
    }
  return col <= frac128(19, g.W);
}

}  // namespace

int shape_rule_cap_d() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.V(3) >= 20 || (g.V(3) > 5 && g.VM(3) > 36) || g.V(4) != 0) return shape_reject("D 1");
  if (g.H(2) < 40 || !in_range(g.M(2), 40, 60) || (g.H(1) > 40 && !in_range(g.M(1), 40, 60)))
    return shape_reject("D 1");
  // 2.
  if (!poly_all_turns_nonneg(g.F)) return shape_reject("D 2");
  if (pct(g.R, g.W) < 130 && mean_abs_angle(g.F) < 15 && pct(poly_area(g.LD), g.RW) < 3)
    return shape_reject("D 2");
  // 3. The stem.
  const int s = vx_argmax_fwd(g.G, runs(g.G), 0, last_of(g.G));
  if (poly_all_turns_nonneg(g.G) && !cap_d_stem_fits(g, s)) return shape_reject("D 3");
  // 4.
  if (poly_all_turns_nonneg(g.LC)) {
    if (g.R < 6) return shape_reject("D 4");
    const int axis =
        segment_angle(2, (side_sample(g.left, 2) + g.W - side_sample(g.right, 2)) >> 1, g.R - 3,
                      (side_sample(g.left, g.R - 3) + g.W - side_sample(g.right, g.R - 3)) >> 1);
    if (poly_mean_angle_dev(g.LC, 0, last_of(g.LC), axis) > 15) return shape_reject("D 4");
  }
  // 5.
  if (pct(poly_area(g.TD), g.RW) > 1 || pct(poly_area(g.BD), g.RW) > 1) return shape_reject("D 5");
  if (mean_abs_angle(g.BF) <= 4) return shape_reject("D 5");
  // 6.
  for (const PolyProfile* P : {g.TF, g.BF}) {
    if (last_of(P) + 1 <= 3) continue;
    const int gm = vx_argmin_fwd(P, vals(P), 0, last_of(P));
    const int h = min_turn_vertex(P, std::max(gm, 1), last_of(P) - 1);
    if (h >= 0 && P->turn[h] < -50 && P->angle[h] >= -34) return shape_reject("D 6");
  }
  // 7.
  {
    const int m = vx_argmax_fwd(g.G, vals(g.G), 1, last_of(g.G) - 1);
    if (m > 0 && g.G->value[m] > frac128(58, g.W)) return shape_reject("D 7");
  }
  // 8.
  {
    const int gd = vx_argmax_fwd(g.LD, vals(g.LD), 0, last_of(g.LD));
    if (g.LD->value[gd] > 1 && g.LD->pos[gd] > ((g.R + 2) >> 2) &&
        g.LD->pos[gd] < frac128(96, g.R)) {
      const Feet f = feet_of(g.LD, gd);
      if (f.right - f.left == 2 && g.LD->turn[gd] < -30) return shape_reject("D 8");
    }
  }
  // 9.
  if (last_of(g.G) + 1 > 2) {
    const int h = min_turn_vertex(g.G, 1, last_of(g.G) - 1);
    if (h >= 1) {
      if (g.G->turn[h] <= -90) {
        if (g.G->rise[h] < -2 && g.G->rise[h - 1] > 2) return shape_reject("D 9");
      } else if (g.G->angle[s] > -5 && g.G->turn[h] < -30) {
        state.test_style = kTestStyleSerif;
      }
    }
  }
  // 10. The corners of a plain stem against the bowl's.
  if (poly_area(g.LD) == 0 && !poly_all_turns_nonpos(g.G) && !cap_d_plain_corners_fit(g))
    return shape_reject("D 10");
  // 11.
  if (!cap_d_bowl_reaches_borders(g)) return shape_reject("D 11");
  // 12.
  if (pct(g.cink(1), g.R) > 90) state.test_style = kTestStylePlain;
  {
    const int from = g.G->angle[0] < -55 ? 1 : 0;
    const int to =
        last_of(g.G) >= 1 && g.G->angle[last_of(g.G) - 1] > 55 ? last_of(g.G) - 1 : last_of(g.G);
    state.test_slant = -poly_mean_angle(g.G, from, to);
  }
  // 13.
  cap_d_restore_masks();
  return 'D';
}
