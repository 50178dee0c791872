// The round letters with stems: d, b, q, p, g and the second g shape
// (table entries 11, 18, 25, 15, 20, 21).
//
// Sections: shared pieces and the swing searches; d; b; q; p; g; the
// second g shape.
//
// The d, b, q and p tests find the bowl on the side opposite the stem with
// a swing search: a steep step out of the profile followed by a steep step
// back (from the top for d and b, from the foot for q and p).
#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;
using letter_steps::page_rows;

namespace {

// ---- shared pieces ----------------------------------------------------------------------

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The angle of segment i, segment -1 being the virtual rise from (-1, 0)
// to the first vertex and segment `last` the virtual fall from the last
// vertex to value 0 one position further.
int swing_angle(const PolyProfile* p, int i) {
  const int last = last_of(p);
  if (i < 0) return segment_angle(-1, 0, 0, p->value[0]);
  if (i >= last) return segment_angle(p->pos[last], p->value[last], p->pos[last] + 1, 0);
  return p->angle[i];
}

// The first segment (the virtual rise -1 included) rising steeper than 50;
// -2 when none.
int first_steep_rise(const PolyProfile* p) {
  const int last = last_of(p);
  for (int i = -1; i <= last - 1; ++i)
    if (swing_angle(p, i) > 50) return i;
  return -2;
}

// Forward swing with limit 50: *s1 the vertex after the first segment
// (the virtual one included) steeper than 50, *e the first later segment
// other than segment 0 falling steeper than 50 (0 when none). The b form
// also fails when another steep rise comes before e.
bool find_swing(const PolyProfile* p, bool b_form, int* s1, int* e) {
  const int last = last_of(p);
  const int s = first_steep_rise(p);
  if (s < -1) return false;
  *s1 = s + 1;
  *e = 0;
  for (int i = s + 1; i <= last - 1; ++i) {
    if (i != 0 && p->angle[i] < -50) {
      *e = i;
      break;
    }
  }
  if (b_form)
    for (int i = s + 1; i < *e; ++i)
      if (p->angle[i] > 50) return false;
  return true;
}

// Backward swing with limit 50, from the foot: *e the last segment (the
// virtual fall at the end included) falling steeper than 50, *after_rise the vertex
// after the nearest segment before e - 1 that rises steeper than 50.
bool find_swing_back(const PolyProfile* p, int* after_rise, int* e) {
  const int last = last_of(p);
  int ee = -1;
  for (int i = last; i >= 0; --i)
    if (swing_angle(p, i) < -50) {
      ee = i;
      break;
    }
  if (ee < 0 || ee == 1) return false;
  int s = -1;
  for (int i = ee - 2; i >= 0; --i)
    if (p->angle[i] > 50) {
      s = i;
      break;
    }
  if (s <= 1) return false;
  *after_rise = s + 1;
  *e = ee;
  return true;
}

}  // namespace

// ---- d ------------------------------------------------------------------------------------

namespace {

// Work values of the d test, set in the call before they are read.
int d_bowl_row;
int d_bowl_left_min;

bool d_crossings_ok(const LetterGlyph& g) {
  return in_range(g.H(1), 16, 71) && in_range(g.M(1), 5, 47) && in_range(g.H(2), 26, 89) &&
         in_range(g.M(2), 48, 80) && g.H(4) < 15 && g.V(3) < 45 && g.V(4) < 15;
}

bool d_left_check(const LetterGlyph& g) {
  const PolyProfile* fit = g.G;
  int last = last_of(fit);
  // 1.
  if (last >= 1 && fit->run[last - 1] > frac128(15, g.W) && fit->turn[last - 1] < 0) return false;
  // 2. The bowl's top on the fine fit, else on the coarse one.
  int s1 = 0;
  int e = 0;
  if (!find_swing(fit, false, &s1, &e) || !convex(fit, e, last)) {
    fit = g.LC;
    last = last_of(fit);
    if (!find_swing(fit, false, &s1, &e) || !convex(fit, e, last)) return false;
  }
  // 3.
  if (e + 1 <= last && fit->turn[e + 1] > 84) return false;
  // 4.
  const int bowl_row = fit->pos[e];
  d_bowl_row = bowl_row;
  const int bowl_left = fit->value[e];
  if (5 * bowl_row > 3 * g.R || 8 * bowl_row < g.R) return false;
  if (7 * fit->pos[s1] > g.R || s1 == e) return false;
  if (bowl_left < g.W2 || bowl_left == g.W) return false;
  // 5.
  const int lo = vx_argmin_fwd(fit, fit->value, 0, last);
  work_histogram(&g.up->crossings, bowl_row, fit->pos[lo] - bowl_row, 5);
  if (work_pct(3) > 33) return false;
  // 6.
  d_bowl_left_min = vx_min(fit, fit->value, 0, e);
  return d_bowl_left_min >= frac128(32, g.W);
}

bool d_right_check(const LetterGlyph& g) {
  const int last = last_of(g.F);
  CurrentGlyphState& state = current_glyph_state();
  // 1. The stem.
  const int n = poly_longest_segment(g.F);
  if (n < 0 || pct(g.F->run[n], g.R) < 27 || g.F->value[n] > frac128(42, g.W)) return false;
  // 2.
  const int c = g.F->angle[n];
  state.test_slant = c;
  if (c < -13 || c > 30 || poly_mean_angle_dev(g.F, 0, last, c) > 22) return false;
  // 3.
  if (g.F->pos[n + 1] < frac128(77, g.R) &&
      pct(std::abs(vx_min(g.F, g.F->value, n, last) - g.F->value[n + 1]), g.W) > 26)
    return false;
  // 4.
  const int i = poly_longest_segment(g.RC);
  if (i > 1 && pct(g.RC->pos[i - 1], g.R) > 10) return false;
  // 5.
  if (pct(g.RD->value[poly_deepest_vertex(g.RD)], g.W) > 35) return false;
  // 6.
  const int t = static_cast<int>(index_of_max16(g.F->turn, last + 1) - g.F->turn);
  if (g.F->turn[t] > 120 && g.F->pos[t] < frac128(90, g.R)) return false;
  if (t > 2 && *index_of_max16(g.F->turn, t - 1) > 95) return false;
  // 7.
  for (int v = 0; v < last - 1; ++v)
    if (g.F->turn[v] > 80 && g.F->pos[v] > frac128(42, g.R) && g.F->pos[v] < frac128(86, g.R) &&
        g.F->rise[v] >= 2)
      return false;
  // 8.
  const int lo = vx_argmin_fwd(g.F, g.F->value, 0, last);
  if (3 * g.F->pos[lo] >= g.R) return true;
  return pct(g.F->value[n], g.W) <= 20;
}

bool d_bottom_check(const LetterGlyph& g) {
  // 1.
  if (g.BD->vertex_count == 2) return false;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, g.BD);
  if (np > 1) return false;
  if (np == 1) {
    const int dk = g.BD->value[pk[0]];
    if (pct(dk, g.R) > 25 || (pct(dk, g.R) > 10 && pct(g.BD->pos[pk[0]], g.W) < 34)) return false;
  }
  // 2. The foot of the bowl turns up smoothly.
  const int last = last_of(g.BC);
  const int l = vx_argmin_back(g.BC, g.BC->value, 0, last);
  const int t = static_cast<int>(index_of_min16(g.BC->turn + l, last - l + 1) - g.BC->turn);
  if (g.BC->turn[t] >= -25 || pct(g.BC->pos[t], g.W - 1) >= 80 || g.BC->angle[t] >= 20) return true;
  return pct(vx_min(g.BC, g.BC->value, t, last), g.R) <= 14;
}

bool d_top_check(const LetterGlyph& g) {
  const int last = last_of(g.TF);
  const bool mode = second_job_mode_set() != 0;
  // 1.
  const int a = vx_argmin_fwd(g.TF, g.TF->value, 0, last);
  int v = vx_find_ge_back(g.TF, g.TF->value, 0, a, d_bowl_row);
  if (v < 0) return false;
  if (v > 0 && pct(g.TF->run[v - 1], g.W - 1) < 15 && g.TF->angle[v - 1] <= 0) v = v - 1;
  if (!convex(g.TF, 0, v)) return false;
  // 2.
  if (mode && (g.up->header.flags & 2)) {
    const int ls = poly_longest_segment(g.TF);
    if (ls >= 0 && ls < v && pct(g.TF->run[ls], g.TF->pos[v]) > 85) return false;
  }
  // 3.
  if (d_bowl_left_min < frac128(51, g.W)) {
    const int o = vx_last_le(g.TF, frac128(38, g.R));
    if (o < 0 || g.TF->pos[o] > g.R - d_bowl_row - 1) return false;
  }
  // 4.
  if (pct(poly_area(g.TD), g.RW) > 15) return false;
  // 5.
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, g.TD);
  if (np > 2) return false;
  if (np == 2 && pct(g.TD->value[pk[1]], g.R) > 7) return false;
  if (np == 0) return true;
  // 6.
  const int p = pk[0];
  if (g.TF->value[p] > g.R2) {
    const int i = vx_find_le_back(g.TD, g.TD->value, 0, p, 2);
    if (i < 0 || pct(g.TD->pos[i], g.W - 1) < 43) return false;
    const int j = vx_find_le_fwd(g.TD, g.TD->value, p, last_of(g.TD), 2);
    if (j < 0 || pct(g.TD->pos[j] - g.TD->pos[i], g.W - 1) > 22) return false;
  }
  // 7.
  const int m = g.TF->value[p];
  int y = 0;
  int x = 0;
  if (m < frac128(90, g.R)) {
    glyph_walk_edge(g.up, m - 1, g.TF->pos[p], 1, &y, &x);
    if (y > g.R2 && g.H(3) > 10) return false;
  }
  // 8.
  if (!mode) return true;
  glyph_walk_edge(g.up, m - 1, g.TF->pos[p], 1, &y, &x);
  return pct(y, g.R) <= 75;
}

}  // namespace

int shape_rule_d() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  d_bowl_row = 0;
  d_bowl_left_min = 0;
  // 1.
  if (!d_crossings_ok(g)) return shape_reject("d crossings");
  if (!d_left_check(g)) return shape_reject("d left");
  if (!d_right_check(g)) return shape_reject("d right");
  if (!d_bottom_check(g)) return shape_reject("d bottom");
  if (!d_top_check(g)) return shape_reject("d top");
  // 2. The bowl, column by column.
  const int bowl_row = d_bowl_row;
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, 0, bowl_row, g.W - 1,
                           g.R - 1);
  if (work_pct(2) < 9 || work_pct(3) > 13 || (work_pct(3) > 7 && work_pos(3) < 38))
    return shape_reject("d 2");
  // 3. The part above the bowl's middle, turned.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, (g.R + bowl_row) / 2);
  glyph_build_edge_profile(copy, 1);
  {
    const PolyProfile* copy_depth = &copy->right.depth;
    uint8_t pk[kPolyMaxPeaks];
    if (poly_count_peaks(pk, copy_depth) == 2) {
      if (copy_depth->value[pk[1]] == copy->header.width) {
        int lf = 0;
        int rf = 0;
        poly_peak_feet(copy_depth, pk[1], &lf, &rf);
        if (pct(copy_depth->pos[rf] - copy_depth->pos[lf], g.W - 1) > 19)
          return shape_reject("d 3");
      } else if (poly_mean_abs_angle(copy_depth, pk[0], pk[1]) < 60) {
        return shape_reject("d 3");
      }
    }
  }
  // 4. As tall as an ascender.
  const int x_height = line_x_height();
  const int tall_height = line_tall_height();
  if (x_height != 0 && tall_height != 0 && page_rows(g) < (x_height + tall_height) / 2)
    return shape_reject("d 4");
  // 5. The foot of the stem.
  const int o = bowl_row - frac128(77, bowl_row);
  if (row_ink_run_check(o, bowl_row, 0, o, 1)) {
    state.test_style = kTestStyleSerif;
    return 'd';
  }
  if (pct(g.cink(1), g.R) > 90 || state.test_slant > 4) state.test_style = kTestStylePlain;
  return 'd';
}

// ---- b ------------------------------------------------------------------------------------

namespace {

bool b_crossings_ok(const LetterGlyph& g) {
  return in_range(g.H(1), 16, 69) && in_range(g.M(1), 5, 47) && in_range(g.H(2), 26, 89) &&
         in_range(g.M(2), 48, 84) && g.H(3) < 22 && g.H(4) == 0 && g.H(0) < 5;
}

bool b_top_check(const LetterGlyph& g, int k) {
  const int t = g.TF->value[k];
  if (3 * t > 2 * g.R && ((g.H(3) > 8 && in_range(g.M(3), 56, 79)) || g.V(3) > 8)) return true;
  return second_job_mode_set() && pct(t, g.R) > 78;
}

// Asks the stored glyph of a narrow b for ink in the bottom of its bowl.
void b_tighten_store(const LetterGlyph& g, int c) {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* s = state.current_store_entry;
  if (s == nullptr || state.base_glyph == nullptr) return;
  int y = 0;
  int x = 0;
  glyph_trace_ink_boundary(state.base_glyph, (c + g.R) / 2, g.W / 2, 2, &y, &x, nullptr);
  const int row = std::clamp((g.R + y) / 2, 0, std::max(g.R - 2, 0));
  inner_mask_set(s, row, x - 1, 3);
}

// The rows above the bowl (row c) cross one stroke, most below it two, and
// the middle third of the bowl few three.
bool b_bowl_rows_fit(const LetterGlyph& g, int c) {
  work_histogram(&g.up->crossings, 0, c, 5);
  if (work_pct(2) > 5) return false;
  work_histogram(&g.up->crossings, c, g.R - c, 5);
  if (work_pct(2) <= 37) return false;
  work_histogram(&g.up->crossings, c + (g.R - c) / 3, (g.R - c) / 3, 5);
  return work_pct(3) <= 35;
}

// The top: a small notch only, not deep at the right, not that of a
// letter with an arm, and in the second job mode one stroke right of it.
bool b_top_fits(const LetterGlyph& g) {
  if (pct(poly_area(g.TD), g.RW) > 10) return false;
  const int k = poly_deepest_vertex(g.TD);
  if (g.TD->value[k] < 2) return true;
  if (3 * g.TD->pos[k] > g.W && g.TF->value[k] > g.R2) return false;
  if (b_top_check(g, k)) return false;
  if (second_job_mode_set()) {
    int ones = 0;
    for (int col = g.TD->pos[k]; col < g.W; ++col) ones += g.XC(col) == 1;
    if (pct(ones, g.W - g.TD->pos[k]) < 70) return false;
  }
  return true;
}

// A flat bowl bottom (below row c) as wide as the bowl.
bool b_bowl_bottom_fits(const LetterGlyph& g, int c) {
  const int i1 = vx_first_le(g.BF, g.R - c);
  const int i2 = vx_last_le(g.BF, g.R - c);
  if (i1 < 0 || i2 < 0) return false;
  const int lo = vx_argmin_back(g.F, g.F->value, 0, last_of(g.F));
  if (poly_mean_abs_angle(g.BF, i1, i2) < 10 && 4 * g.F->pos[lo] > 3 * g.R) {
    const int r = (c + g.R) / 2;
    if (g.W - side_sample(g.right, r) - side_sample(g.left, r) + 1 <
        g.BF->pos[i2] - g.BF->pos[i1] + 1)
      return false;
  }
  return true;
}

}  // namespace

int shape_rule_b() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (pct(g.R, g.W) < 85 || !b_crossings_ok(g) || (g.V(3) >= 16 && g.VM(3) > 45))
    return shape_reject("b 1");
  // 2. The bowl on the right.
  int s1 = 0;
  int e = 0;
  if (!find_swing(g.F, true, &s1, &e) || !convex(g.F, e, last_of(g.F))) return shape_reject("b 2");
  const int c = g.F->pos[e];
  // 3.
  if (!b_bowl_rows_fit(g, c)) return shape_reject("b 3");
  // 4.
  if (5 * c > 3 * g.R || 6 * c < g.R || 7 * g.F->pos[s1] > g.R) return shape_reject("b 4");
  if (3 * g.F->value[e] < g.W || e == s1) return shape_reject("b 4");
  // 5.
  if (shape_pair_option() && pct(c, g.R) > 35) return shape_reject("b 5");
  // 6. The stem.
  int run_first = 0;
  int run_last = 0;
  const int run = poly_longest_straight_run(g.G, 90, 15, &run_first, &run_last, 1);
  const int stem_pct = pct(run, g.R);
  if (stem_pct < 35 || g.G->pos[run_last] < g.R2) return shape_reject("b 6");
  int a = 0;
  if (!angle_between(g.G->pos[run_first], g.G->value[run_first], g.G->pos[run_last],
                     g.G->value[run_last], &a))
    return shape_reject("b 6");
  state.test_slant = -a;
  if (a + poly_mean_angle(g.F, s1, e) > 15 || a < -30) return shape_reject("b 6");
  // 7.
  {
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, g.LD);
    if (pct(poly_area(g.LD), g.RW) > 15 || np > 1 || (np == 1 && 3 * g.LD->value[pk[0]] > g.W))
      return shape_reject("b 7");
  }
  // 8. The top.
  if (!b_top_fits(g)) return shape_reject("b 8");
  // 9. The bottom: a notch there is the foot of an h.
  {
    if (pct(poly_area(g.BD), g.RW) > 10) return shape_reject("b 9");
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, g.BD);
    int j = -1;
    if (np == 0) {
      if (stem_pct < 70 && poly_mean_angle(g.G, 0, run_last) < -7 && convex(g.G))
        return shape_reject("b 9");
    } else if (np == 1) {
      j = pk[0];
    } else if (np == 2) {
      const int k1 = pk[0];
      if (g.BD->value[k1] > 1 || g.BF->value[k1] <= g.BD->value[k1] + 1 || 4 * g.BD->pos[k1] >= g.W)
        return shape_reject("b 9");
      j = pk[1];
    } else {
      return shape_reject("b 9");
    }
    if (j >= 0) {
      const int foot_depth = pct(g.BD->value[j], g.R);
      if (foot_depth > 30) return shape_reject("b 9");
      const int row = g.R - g.BD->value[j] - 1;
      const int col = g.BD->pos[j];
      int y = 0;
      int x = 0;
      glyph_walk_edge(g.up, row, col, 0, &y, &x);
      if (y < g.R - frac128(90, row - c) && x > col) {
        if (state.test_slant < 16) return shape_reject("b 9");
        state.test_style = kTestStyleItalic;
        return 'h';
      }
      glyph_walk_edge(g.up, row, col, 2, &y, &x);
      if (y < frac128(77, g.R) || foot_depth > 25) return shape_reject("b 9");
      if (foot_depth >= 6 && pct(g.BF->pos[j], g.W - 1) > 45) return shape_reject("b 9");
    }
  }
  // 10. A flat bowl bottom as wide as the bowl.
  if (!b_bowl_bottom_fits(g, c)) return shape_reject("b 10");
  // 11.
  if (g.W < 15) b_tighten_store(g, c);
  return 'b';
}

// ---- q ------------------------------------------------------------------------------------

namespace {

bool q_crossings_ok(const LetterGlyph& g) {
  return in_range(g.H(1), 16, 79) && g.M(1) > 45 && in_range(g.H(2), 21, 89) &&
         in_range(g.M(2), 21, 54) && g.H(3) < 20 && g.H(4) == 0 && g.V(1) < 90;
}

// The bowl's foot on the bottom fit: a steep rise, then a steep fall
// before the profile leaves the bowl.
bool q_bottom_swing(const PolyProfile* fit, int* rise, int* fall) {
  const int last = last_of(fit);
  const int s = first_steep_rise(fit);
  if (s < -1) return false;
  *rise = s + 1;
  for (int i = *rise; i < last && fit->value[i] > 1; ++i) {
    if (fit->angle[i] > 50) return false;
    if (i != 0 && fit->angle[i] < -50) {
      *fall = i;
      return true;
    }
  }
  return false;
}

// The left side down to the bowl (vertex bowl_vx) is convex, or convex
// from a steep fall near the top.
bool q_left_round(const LetterGlyph& g, int bowl_vx) {
  if (convex(g.G, 0, bowl_vx)) return true;
  int i = bowl_vx - 1;
  for (int s = 1; s < last_of(g.G); ++s)
    if (g.G->angle[s] < -50) {
      i = s;
      break;
    }
  return g.G->pos[i] < frac128(26, g.R) && convex(g.G, i, bowl_vx);
}

// The bowl (row y, left edge v) closes on the left: the left side's lowest
// point lies above it and its edge does not run out below.
bool q_bowl_closed_left(const LetterGlyph& g, int y, int v) {
  const int lo = vx_argmin_back(g.G, g.G->value, 0, last_of(g.G));
  if (g.G->pos[lo] > y) return false;
  int r = 0;
  int x = 0;
  glyph_walk_edge(g.up, y, v - 1, 3, &r, &x);
  return !(r > y && x > side_sample(g.left, r));
}

// A right side that bends at the middle height: q or 9 (*answer the set),
// else it rejects a side that leans or bends out.
bool q_middle_bend_fits(const LetterGlyph& g, int* answer) {
  const int rlast = last_of(g.F);
  const int mid = g.R / 2;
  const int near = (45 * g.R + 19) >> 7;
  const int a = poly_vertex_at_or_after(g.F, mid);
  const int b = poly_vertex_at_or_before(g.F, mid);
  if (a < 0 || b < 0) return false;
  if (mid - g.F->pos[b] < near || g.F->pos[a] - mid < near) {
    const int o = mid - g.F->pos[b] < g.F->pos[a] - mid ? b : a;
    const int lower = poly_mean_angle(g.F, o, rlast);
    const int upper = poly_mean_angle(g.F, 0, o);
    if (lower > upper + 18 && g.F->pos[o] < (115 * g.R - 51) >> 7)
      *answer = kSet9Q;
    else if (upper < -15 || lower > 30)
      return false;
  }
  return true;
}

// Rows with three crossings above the bowl's inner edge (from row y, left
// edge v) lie in its upper half only.
bool q_three_crossings_fit(const LetterGlyph& g, int y, int v) {
  int r = 0;
  int x = 0;
  glyph_walk_edge(g.up, y, v - 2, 0, &r, &x);
  int threes = 0;
  int row_sum = 0;
  for (int i = 0; i < r && i < g.R; ++i)
    if (g.X(i) == 3) {
      ++threes;
      row_sum += i;
    }
  return !(pct(threes, g.R - 1) > 4 && row_sum / threes > r / 2);
}

// A narrow foot (on w, the upright copy): the bowl (row y) must close below.
bool q_narrow_foot_fits(const LetterGlyph& g, const LetterGlyph& w, int y) {
  const int top_crossing = poly_level_crossing_fwd(w.G, 0, 0);
  if (poly_level_crossing_back(w.G, g.R - y - 1, 0) >= frac128(51, top_crossing)) return true;
  int rise = 0;
  int fall = 0;
  if (!q_bottom_swing(g.BF, &rise, &fall) || !convex(g.BF, rise, fall) ||
      g.BF->angle[fall - 1] <= 20 || g.BF->value[fall] >= g.R2)
    return false;
  uint8_t pk[kPolyMaxPeaks];
  return !(poly_count_peaks(pk, g.RD) > 0 && g.RD->value[pk[0]] > 1 && g.RD->pos[pk[0]] < y);
}

// The bowl's depth (below row b) on the left and on the right alike, on w.
bool q_bowl_depths_alike(const LetterGlyph& w, int b) {
  const int r1 = poly_vertex_at_or_after(w.F, b);
  const int l1 = poly_vertex_at_or_after(w.G, b);
  if (r1 < 0 || l1 < 0) return false;
  const int left_low = w.G->value[vx_argmin_back(w.G, w.G->value, l1, last_of(w.G))];
  const int right_low = w.F->value[vx_argmin_back(w.F, w.F->value, r1, last_of(w.F))];
  const int left_drop = std::abs(side_sample(w.left, b) - left_low);
  return !(pct(left_drop, w.W - 1) > 20 &&
           pct(std::abs(left_drop - std::abs(side_sample(w.right, b) - right_low)), w.W - 1) > 40);
}

}  // namespace

int shape_rule_q() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  int answer = 'q';
  // 1.
  if (!q_crossings_ok(g)) return shape_reject("q 1");
  // 2.
  if (pct(poly_area(g.BD), g.RW) > 8) return shape_reject("q 2");
  {
    const int t = vx_argmax_back(g.TD, g.TD->value, 0, last_of(g.TD));
    if (pct(g.TD->value[t], g.R) > 15 || (g.TD->value[t] > 1 && pct(g.TD->pos[t], g.W) < 47))
      return shape_reject("q 2");
  }
  // 3. The bowl on the left, found from the foot.
  int bowl_vx = 0;
  int e = 0;
  if (!find_swing_back(g.G, &bowl_vx, &e)) return shape_reject("q 3");
  const int y = g.G->pos[bowl_vx];
  const int v = g.G->value[bowl_vx];
  // 4.
  work_histogram(&g.up->crossings, y, g.R - y, 5);
  if (work_pct(2) > 15) return shape_reject("q 4");
  // 5.
  if (!q_left_round(g, bowl_vx)) return shape_reject("q 5");
  // 6.
  if (y < frac128(58, g.R) || y > frac128(115, g.R) || g.G->pos[e] < frac128(102, g.R) ||
      e == bowl_vx || 3 * v < g.W || v == g.W)
    return shape_reject("q 6");
  // 7.
  if (g.G->pos[e] - y > 2 && g.G->value[e] > v && poly_mean_angle(g.G, bowl_vx, e) > 30)
    return shape_reject("q 7");
  // 8. The stem on the right.
  const int rlast = last_of(g.F);
  const int n = poly_longest_segment(g.F);
  if (n < 0 || pct(g.F->run[n], g.R) < 35 || g.F->value[n] > frac128(42, g.W))
    return shape_reject("q 8");
  state.test_slant = g.F->angle[n];
  const int slant = state.test_slant;
  if (slant < -13 || slant > 26 || poly_mean_angle_dev(g.F, 0, rlast, slant) > 22)
    return shape_reject("q 8");
  // 9.
  {
    const int d = poly_deepest_vertex(g.RD);
    if (g.RD->value[d] > 1 && d > n + 1 && std::abs(slant - g.RD->angle[d - 1]) > 12)
      return shape_reject("q 9");
  }
  // 10.
  for (int i = 1; i < rlast; ++i)
    if (g.F->turn[i] < -40 && g.F->pos[i] > g.R / 4 && g.F->pos[i] < 3 * g.R / 4)
      return shape_reject("q 10");
  // 11.
  if (!q_bowl_closed_left(g, y, v)) return shape_reject("q 11");
  // 12.
  if (n + 1 < rlast && g.F->pos[n + 1] < g.R - 3) {
    const int o = poly_vertex_at_or_after(g.F, g.R - 3);
    if (o < 0) return shape_reject("q 12");
    if (g.F->value[o] - g.F->value[n + 1] > frac128(13, g.W) &&
        poly_mean_angle(g.F, n + 1, o) - slant > 20)
      return shape_reject("q 12");
  }
  // 13. A right side that bends at the middle height: q or 9.
  if (!q_middle_bend_fits(g, &answer)) return shape_reject("q 13");
  // 14.
  if (!q_three_crossings_fit(g, y, v)) return shape_reject("q 14");
  // 15. A leaning q is measured on its upright copy from here on.
  // Only its width and its left and right sides are read through w.
  LetterGlyph w = g;
  if (slant >= 4) {
    GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
    glyph_shear(copy, g.up, slant);
    if (copy->header.rows <= 0) return shape_reject("q 15");
    glyph_build_edge_profiles(copy);
    w = glyph_view(copy, g.turned, g.R, copy->header.width, &copy->left, &copy->right, g.top,
                   g.bottom);
  }
  // 16. A narrow foot: the bowl must close below.
  if (!q_narrow_foot_fits(g, w, y)) return shape_reject("q 16");
  // 17. The bowl's depth on the left and on the right alike.
  const int b = y;
  if (!q_bowl_depths_alike(w, b)) return shape_reject("q 17");
  // 18. A bowl at the middle height over a straight right side: 9.
  {
    const int at = pct(b, g.R);
    if (at >= 40 && at <= 60 && pct(g.LD->value[bowl_vx], w.W) < 10 && mean_abs_angle(w.F) < 15 &&
        std::abs(mean_angle(w.F)) < 10)
      return shape_pair_option() ? '9' : kSet9Q;
  }
  // 19.
  return answer;
}

// ---- p ------------------------------------------------------------------------------------

namespace {

bool p_crossings_ok(const LetterGlyph& g) {
  const int h1_max = second_job_mode_set() ? 84 : 79;
  return in_range(g.H(1), 16, h1_max) && g.M(1) > 45 && in_range(g.H(2), 17, 89) &&
         in_range(g.M(2), 21, 54) && g.H(4) < 15 && g.V(2) > 8 && g.V(4) < 12;
}

// Ink of rows r - 1 .. r + 1.
int ink3(const LetterGlyph& g, int r) { return g.ink(r - 1) + g.ink(r) + g.ink(r + 1); }

// The bowl on the right, found from the foot: on the fine fit, else on the
// coarse one. A bowl that is convex only below a steep fall near the top
// is an italic p (test_style set, *italic = 1).
bool p_find_bowl(const LetterGlyph& g, const PolyProfile** bowl_fit, int* bowl_vx, int* e,
                 int* italic) {
  for (const PolyProfile* fit : {g.F, g.RC}) {
    const bool is_coarse = fit == g.RC;
    if (!find_swing_back(fit, bowl_vx, e)) {
      if (is_coarse) return false;
      continue;
    }
    if (convex(fit, 0, *bowl_vx)) {
      *bowl_fit = fit;
      return true;
    }
    int j = -1;
    for (int i = 0; i <= *e - 1; ++i) {
      if (is_coarse && fit->angle[i] > 40) return false;
      if (i >= 1 && fit->angle[i] < -35) {
        j = i;
        break;
      }
    }
    if (j < 0) j = *e - 1;
    if (j >= 0 && fit->pos[j] < frac128(26, g.R) && convex(fit, j, *bowl_vx)) {
      current_glyph_state().test_style = kTestStyleItalic;
      *italic = 1;
      *bowl_fit = fit;
      return true;
    }
  }
  return false;
}

// The stem on the left: its straight run (on the fine fit, else on the
// coarse one) and the run's angle.
struct PStem {
  const PolyProfile* fit = nullptr;
  int run_first = 0;
  int run_last = 0;
  int angle = 0;
};

bool p_stem_fits(const LetterGlyph& g, PStem* stem) {
  stem->fit = g.G;
  if (pct(poly_longest_straight_run(stem->fit, 90, 15, &stem->run_first, &stem->run_last, 1), g.R) <
      40) {
    stem->fit = g.LC;
    if (pct(poly_longest_straight_run(stem->fit, 90, 15, &stem->run_first, &stem->run_last, 1),
            g.R) < 40)
      return false;
  }
  const PolyProfile* fit = stem->fit;
  const int run_first = stem->run_first;
  const int run_last = stem->run_last;
  if (!angle_between(fit->pos[run_first], fit->value[run_first], fit->pos[run_last],
                     fit->value[run_last], &stem->angle) ||
      stem->angle < -30 || stem->angle > 20)
    return false;
  if (run_first > 1) {
    const int k = vx_argmax_fwd(fit, fit->angle, 0, run_first);
    const int at = pct(fit->pos[k], g.R);
    if (fit->angle[k] > stem->angle - 10 && at > 25 && g.M(2) < at) return false;
  }
  const int slast = last_of(fit);
  if (convex(fit) && poly_mean_angle_dev(fit, 0, slast, stem->angle) > 15) return false;
  for (int i = 1; i < slast; ++i)
    if (fit->turn[i] < -45 && fit->pos[i] > frac128(38, g.R) && fit->pos[i] < frac128(90, g.R) &&
        fit->rise[i] < -2 && fit->angle[i] < -50)
      return false;
  return true;
}

// No notch in the bottom left of the bowl's edge (column c), and a glyph
// with many three-stroke rows needs a notch in its top or a sharp turn at
// the stem's upper end.
bool p_foot_fits(const LetterGlyph& g, int c, const PStem& stem) {
  const int z = vx_argmin_back(g.BF, g.BF->value, 0, last_of(g.BF));
  const int d = vx_argmax_fwd(g.BD, g.BD->value, 0, z);
  if (d >= 0 && g.BD->value[d] >= 3 && g.BD->pos[d] < c) return false;
  return !(g.H(3) > 20 && stem.fit->turn[stem.run_first] >= -59 &&
           vx_max(g.TD, g.TD->value, 0, last_of(g.TD)) < frac128(13, g.R));
}

// A deep notch right of the middle of the turned bowl (copy) has few rows
// crossed more than once left of it.
bool p_bowl_notch_rows_fit(const LetterGlyph& g, const GlyphImage* copy, CrossingBlock* scratch) {
  const PolyProfile* copy_depth = &copy->right.depth;
  const int k = poly_deepest_vertex(copy_depth);
  const int x = copy_depth->pos[k];
  if (k > 0 && pct(copy_depth->value[k], g.W) > 7 && pct(x, g.W) > 40) {
    glyph_band_row_crossings(scratch, g.up, 0, 0, g.R - 1, x);
    if (work_pct(2) > 18 || work_pct(3) > 5 || work_pct(4) > 0) return false;
  }
  return true;
}

// A large notch in the turned bowl (copy) is narrow and not far right.
bool p_bowl_notch_fits(const LetterGlyph& g, const GlyphImage* copy) {
  const PolyProfile* copy_depth = &copy->right.depth;
  const int cw = copy->header.width;
  if (pct(poly_area(copy_depth), (cw - 1) * (g.W - 1)) <= 4) return true;
  if (copy->crossings.class_percent[2] < 5) return false;
  const int k = poly_deepest_vertex(copy_depth);
  if (pct(copy_depth->value[k], cw) <= 30) return true;
  const int j1 = vx_find_le_fwd(copy_depth, copy_depth->value, k, last_of(copy_depth), 2);
  const int j2 = vx_find_le_back(copy_depth, copy_depth->value, 0, k, 2);
  if (j1 < 0 || j2 < 0) return false;
  const int span = pct(copy_depth->pos[j1] - copy_depth->pos[j2], g.W);
  if (span > 30) return false;
  if (span > 15) {
    const int deep = vx_find_ge_back(copy_depth, copy_depth->value, k, last_of(copy_depth), cw / 2);
    if (deep >= 0 && pct(copy_depth->pos[deep], g.W) > 55) return false;
  }
  return true;
}

// The top: a notch only shallow, small and not left of the three-stroke
// columns the work block last counted.
bool p_top_fits(const LetterGlyph& g) {
  const int k = poly_deepest_vertex(g.TD);
  const int dk = pct(g.TD->value[k], g.R);
  if (dk > 26) return false;
  if (dk > 3 && pct(g.TD->pos[k], g.W) < work_pos(3)) return false;
  return pct(poly_area(g.TD), g.RW) <= 10;
}

}  // namespace

int shape_rule_p() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (!p_crossings_ok(g) || g.R * 64 / g.W <= 44) return shape_reject("p 1");
  // 2.
  {
    const int k = poly_deepest_vertex(g.LD);
    if (4 * g.LD->value[k] > g.W && 2 * g.G->value[k] > g.W) return shape_reject("p 2");
  }
  // 3.
  {
    if (g.RD->value[poly_deepest_vertex(g.RD)] > frac128(51, g.W)) return shape_reject("p 3");
  }
  // 4. The bowl on the right, found from the foot: on the fine fit, else on
  // the coarse one.
  const PolyProfile* bowl_fit = nullptr;
  int bowl_vx = 0;
  int e = 0;
  int italic = 0;
  if (!p_find_bowl(g, &bowl_fit, &bowl_vx, &e, &italic)) return shape_reject("p 4");
  // 5.
  const int y = bowl_fit->pos[bowl_vx];
  const int c = bowl_fit->value[bowl_vx];
  if (y < frac128(58, g.R) || y > frac128(115, g.R) || bowl_fit->pos[e] < frac128(102, g.R) ||
      e == bowl_vx || 2 * c < g.W || c == g.W)
    return shape_reject("p 5");
  // 6.
  {
    const int m = vx_argmin_fwd(g.F, g.F->value, 0, last_of(g.F));
    if (2 * g.F->pos[m] < y && g.F->angle[m] > 40) return shape_reject("p 6");
  }
  // 7. The bowl's rows.
  work_histogram(&g.up->crossings, 0, y, 5);
  if (work_pct(2) < (italic ? 20 : 25) || work_pct(3) > 40 || work_pct(4) > 16)
    return shape_reject("p 7");
  // 8. The bowl's columns.
  CrossingBlock* scratch = shape_test_inputs().scratch_crossings;
  glyph_band_row_crossings(scratch, g.turned, 0, 0, g.W - 1, y);
  if (work_pct(2) < 14 || work_pct(3) > (pct(c, g.R) <= 80 ? 11 : 6) || work_pct(4) > 0)
    return shape_reject("p 8");
  // 9. Ink in the stem below the bowl.
  {
    const int s1 = ink3(g, y / 2);
    if (s1 >= 12 && y < g.R - 2 && pct(ink3(g, (y + g.R) / 2), s1) < 25) return shape_reject("p 9");
  }
  // 10.
  {
    const int k = vx_argmax_fwd(g.G, g.G->angle, 0, last_of(g.G) - 1);
    if (k >= 0 && g.G->rise[k] > 2 && g.G->angle[k] > 60 && g.G->pos[k] > frac128(58, g.R) &&
        g.G->pos[k] < frac128(109, g.R))
      return shape_reject("p 10");
  }
  // 11. The stem on the left.
  PStem stem;
  if (!p_stem_fits(g, &stem)) return shape_reject("p 11");
  // 12.
  if (!p_foot_fits(g, c, stem)) return shape_reject("p 12");
  // 13.
  {
    const int limit = frac128(86, y);
    const int i1 = vx_first_le(g.TF, limit);
    const int i2 = vx_last_le(g.TF, limit);
    if (i1 < 0 || i2 < 0 || pct(g.TF->pos[i2] - g.TF->pos[i1], g.W) < 55)
      return shape_reject("p 13");
  }
  // 14.
  if (vx_min(bowl_fit, bowl_fit->value, bowl_vx, last_of(bowl_fit)) <= c / 2 &&
      pct(poly_area(g.LD), g.RW) < 5)
    return shape_reject("p 14");
  // 15. The bowl, turned.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, y);
  glyph_build_edge_profile(copy, 1);
  glyph_row_crossings(copy);
  if (!p_bowl_notch_rows_fit(g, copy, scratch)) return shape_reject("p 15");
  // 16.
  if (!p_bowl_notch_fits(g, copy)) return shape_reject("p 16");
  // 17. The top.
  if (!p_top_fits(g)) return shape_reject("p 17");
  // 18.
  if (state.test_style != kTestStyleItalic)
    state.test_style =
        row_ink_run_check(y, y + 1, y + 1, g.R - 1, 1) ? kTestStyleSerif : kTestStylePlain;
  state.test_slant = -stem.angle;
  return kSetCaseP;
}

// ---- g ------------------------------------------------------------------------------------

namespace {

// Work value of the g test: the tail was only accepted as a bridged loop.
int g_tail_bridged;

bool g_tail_alt_check(const LetterGlyph& g, int d, int t) {
  uint8_t pk[kPolyMaxPeaks];
  if (poly_count_peaks(pk, g.BD) != 1) return false;
  const int k = pk[0];
  if (pct(g.BD->value[k], g.W) < 20) return false;
  int lf = 0;
  int rf = 0;
  poly_peak_feet(g.BD, k, &lf, &rf);
  if (!convex(g.BF, d, lf) || !convex(g.BF, rf, t)) return false;
  if (g.BF->pos[rf] - g.BF->pos[lf] > frac128(77, g.W)) return false;
  if (lf < rf && poly_mean_abs_angle(g.BF, lf, rf) > 10) return false;
  return 5 * g.BD->value[k] >= g.W;
}

bool g_tail_check(const LetterGlyph& g, int notch_row) {
  const int d = vx_first_le(g.BF, g.R - notch_row - 1);
  const int t = vx_last_le(g.BF, frac128(51, g.R));
  if (d < 0 || t < 0) return false;
  if (!convex(g.BF, d, t)) {
    if (!g_tail_alt_check(g, d, t)) return false;
    g_tail_bridged = 1;
  }
  return mean_abs_angle(g.BF) >= 10;
}

bool g_top_check(const LetterGlyph& g) {
  const int i1 = vx_first_le(g.TF, frac128(51, g.R));
  const int i2 = vx_last_le(g.TF, frac128(51, g.R));
  if (i1 < 0 || i2 < 0) return false;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, g.TF);
  for (int i = 0; i < np; ++i) {
    const int p = pk[i];
    if (p > i1 && p < i2 && (pct(g.TF->value[p], g.R) > 20 || pct(g.TF->pos[p], g.W) < 50))
      return false;
  }
  return poly_mean_angle(g.TF, i1, i2) <= 6;
}

// A deep notch (notch_pct of the width; its vertex p, its fine value e)
// is measured at the middle of its flat bottom (*c moved there); a shallow
// one under a convex upper right side must reach down from the bowl.
bool g_notch_row_fits(const LetterGlyph& g, int p, int e, int notch_pct, int* c) {
  if (notch_pct >= 40) {
    int top = *c;
    int bottom = *c;
    while (top > 0 && side_sample(g.right, top - 1) == e) --top;
    while (bottom < g.R - 1 && side_sample(g.right, bottom + 1) == e) ++bottom;
    *c = (top + bottom) / 2;
    return true;
  }
  const int v = poly_vertex_at_or_after(g.F, *c / 2);
  if (v >= 0 && convex(g.F, 0, v)) {
    const int lo = vx_argmin_back(g.F, g.F->value, 0, p);
    if (lo >= 0 && g.F->pos[lo] >= *c / 2) return false;
  }
  return true;
}

// The left side: at most two notches, the last one (its row in *notch_row)
// low enough and near the right notch's row c; a very deep one clears
// *flag and needs a deep right notch (notch_pct) too.
bool g_left_side_fits(const LetterGlyph& g, int c, int notch_pct, int* flag, int* notch_row) {
  uint8_t lp[kPolyMaxPeaks];
  const int nl = poly_count_peaks(lp, g.LD);
  if (nl > 2) return false;
  if (nl == 2) {
    const int d0 = pct(g.LD->value[lp[0]], g.W);
    if (d0 > 25 || (d0 > 5 && pct(g.G->pos[lp[0]], g.R) < 28)) return false;
  }
  if (nl == 0) return true;
  const int lk = lp[nl - 1];
  const int left_notch = pct(g.LD->value[lk], g.W);
  *notch_row = g.G->pos[lk];
  if (left_notch > 10 && pct(*notch_row, g.R) < 30) return false;
  int lf = 0;
  int rf = 0;
  poly_peak_feet(g.G, lk, &lf, &rf);
  if (pct(g.G->pos[lf], g.R) < 8 || pct(g.G->pos[rf], g.R) > 93 ||
      (*notch_row < c && pct(c - *notch_row, g.R) > 20))
    return false;
  if (left_notch > 50) {
    *flag = 0;
    if (notch_pct < 50) return false;
  }
  return true;
}

}  // namespace

int shape_rule_g() {
  const LetterGlyph& g = shape_view();
  g_tail_bridged = 0;
  // 1. The notch between the bowl and the tail on the right.
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, g.RD);
  if (np >= 3 || np == 0) return shape_reject("g 1");
  if (np == 2 && (pct(g.RD->pos[pk[0]], g.R) > 25 || pct(g.RD->value[pk[0]], g.W) > 35))
    return shape_reject("g 1");
  const int p = pk[np - 1];
  int c = g.F->pos[p];
  if (!in_range(pct(c, g.R), 40, 65)) return shape_reject("g 1");
  int flag = 0;
  // 2.
  const int e = g.F->value[p];
  const int notch_pct = pct(g.RD->value[p], g.W);
  if (notch_pct < 20) return shape_reject("g 2");
  // 3.
  if (pct(g.R, g.W) < 160) {
    int y = 0;
    int x = 0;
    glyph_walk_edge(g.up, c, g.W - e, 2, &y, &x);
    if (y < c - 2 && x < g.W - e - 2) return shape_reject("g 3");
  }
  // 4. The bowl's columns.
  CrossingBlock* block = &shape_test_inputs().scratch_glyph_a->crossings;
  glyph_band_row_crossings(block, g.turned, 0, 0, g.W - 1, c);
  if (block->class_percent[2] <= 13 || !in_range(block->class_position[2], 25, 65))
    return shape_reject("g 4");
  // 5.
  const int i = crossing_rows_equal(&g.up->crossings, 0, c - 1, 2);
  for (int r = c; r < g.R; ++r)
    if (g.X(r) > 2) return shape_reject("g 5");
  const int j = crossing_rows_equal(&g.up->crossings, c, g.R - 1, 2);
  // 6.
  if (convex(g.F, 0, p)) {
    flag = 1;
    if (pct(i, g.R) < 10 || i < j) return shape_reject("g 6");
  }
  // 7.
  if (!g_notch_row_fits(g, p, e, notch_pct, &c)) return shape_reject("g 7");
  // 8.
  {
    int y = 0;
    int x = 0;
    glyph_walk_edge(g.up, c, g.W - e, 3, &y, &x);
    if (pct(y - c, g.R) > 10) return shape_reject("g 8");
  }
  // 9.
  if (convex(g.G) && mean_abs_angle(g.G) > 23) return shape_reject("g 9");
  // 10. The left side.
  int notch_row = 0;
  if (!g_left_side_fits(g, c, notch_pct, &flag, &notch_row)) return shape_reject("g 10");
  // 11.
  g_tail_bridged = 0;
  if (!g_tail_check(g, notch_row)) return shape_reject("g 11");
  // 12. The tail's columns.
  glyph_band_row_crossings(block, g.turned, 0, c, g.W - 1, g.R - 1);
  {
    const int two = block->class_percent[2];
    const int at = block->class_position[2];
    if (g_tail_bridged ? two < 15 || !in_range(at, 5, 85) : two < 20 || !in_range(at, 30, 60))
      return shape_reject("g 12");
  }
  // 13.
  if (!g_top_check(g)) return shape_reject("g 13");
  return flag ? kSetGB8 : 'g';
}

// ---- the second g shape -----------------------------------------------------------------

namespace {

// Work value of the second g shape test: signs of the ear and of a closed
// top that make the answer the letter alone.
int g_alt_score;

int g_alt_bottom_check(const LetterGlyph& g) {
  const int c = vx_first_le(g.BF, (g.R + 2) / 4);
  const int p = vx_last_le(g.BF, frac128(51, g.R));
  if (c < 0 || p < 0) return 0;
  if (!convex(g.BF, c, p) || poly_mean_angle(g.BF, c, p) > 30 || pct(g.BF->pos[c], g.W) > 40)
    return 0;
  const int span = g.BF->pos[p] - g.BF->pos[c];
  return span == 0 ? 1 : span;
}

int g_alt_top_check(const LetterGlyph& g) {
  const int i1 = vx_first_le(g.TF, frac128(51, g.R));
  const int i2 = vx_last_le(g.TF, frac128(51, g.R));
  if (i1 < 0 || i2 < 0) return 0;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, g.TF);
  for (int i = 0; i < np; ++i) {
    const int p = pk[i];
    if (p <= i1 || p >= i2) continue;
    if (pct(g.TF->value[p], g.R) > 20) return 0;
    ++g_alt_score;
  }
  const int span = g.TF->pos[i2] - g.TF->pos[i1];
  return span == 0 ? 1 : span;
}

// At most two shallow notches on the right; with one, the upper right side
// turns in before it, and the ear counts for the letter (g_alt_score).
bool g_alt_right_notches_fit(const LetterGlyph& g) {
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, g.RD);
  if (np > 2) return false;
  for (int i = 0; i < np; ++i)
    if (pct(g.RD->value[pk[i]], g.W) > 20) return false;
  if (np > 0) {
    const int p1 = pk[0];
    const int v38 = poly_vertex_at_or_after(g.F, frac128(38, g.R));
    if (g.F->angle[0] < 0 && v38 >= 0 && convex(g.F, 0, v38)) return false;
    const int from = poly_vertex_at_or_before(g.F, (g.R + 2) / 4);
    for (int v = from + 1; v < p1; ++v)
      if (v >= 0 && g.F->turn[v] < 10) return false;
    ++g_alt_score;
  }
  return true;
}

// The upper loop, turned (copy, rows 0 .. o of the glyph as columns): two
// strokes in its middle columns and at most one shallow, narrow notch right
// of its middle.
bool g_alt_upper_loop_fits(const LetterGlyph& g, GlyphImage* copy, int o) {
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, o);
  glyph_row_crossings(copy);
  if (copy->crossings.class_percent[2] < 15 || !in_range(copy->crossings.class_position[2], 30, 70))
    return false;
  glyph_build_edge_profile(copy, 1);
  const PolyProfile* copy_depth = &copy->right.depth;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, copy_depth);
  if (np > 1) return false;
  if (np == 1) {
    const int c = pk[0];
    if (pct(copy_depth->pos[c], g.W) < 45) return false;
    int lf = 0;
    int rf = 0;
    poly_peak_feet(copy_depth, c, &lf, &rf);
    if (pct(copy_depth->value[c], g.R) > 15 &&
        pct(copy_depth->pos[rf] - copy_depth->pos[lf], g.W) > 15 &&
        poly_mean_angle(copy_depth, lf, rf) < 20)
      return false;
  }
  return true;
}

}  // namespace

int shape_rule_g_alt() {
  const LetterGlyph& g = shape_view();
  const int rlast = last_of(g.F);
  // 1.
  g_alt_score = 0;
  if (!g_alt_right_notches_fit(g)) return shape_reject("g' 1");
  // 2.
  if (rlast >= 1 && g.F->angle[rlast - 1] >= -5 && mean_angle(g.F) < 10) {
    int k = g.R2;
    while (k < g.R && g.X(k) != 1) ++k;
    if (k >= g.R) return shape_reject("g' 2");
    const int n = crossing_rows_equal(&g.up->crossings, 1, k - 1, 2);
    const int d = crossing_rows_equal(&g.up->crossings, k, g.R - 1, 2);
    if (3 * d / 2 >= n) return shape_reject("g' 2");
  }
  // 3.
  {
    const int ls = poly_longest_segment(g.F);
    if (ls >= 0 && pct(g.F->run[ls], g.R) > 40 && g.F->pos[ls] < g.R2 &&
        (g.F->angle[ls] < -8 || g.F->angle[ls] > 23))
      return shape_reject("g' 3");
  }
  // 4. One notch on the left between the two loops.
  uint8_t lp[kPolyMaxPeaks];
  if (poly_count_peaks(lp, g.LD) != 1) return shape_reject("g' 4");
  const int ch = lp[0];
  const int o = g.G->pos[ch];
  int notch_left = 0;
  int notch_pct = 0;
  {
    int lf = 0;
    int rf = 0;
    poly_peak_feet(g.LD, ch, &lf, &rf);
    const int from = poly_vertex_at_or_before(g.F, o);
    notch_left = g.G->value[ch];
    notch_pct = pct(notch_left, g.W);
    if (!in_range(pct(o, g.R), 40, 85) || pct(g.LD->pos[lf], g.R) <= 7 ||
        poly_mean_angle(g.G, 0, ch) > 14 || from < 0 || !convex(g.F, from, rlast) || notch_pct < 20)
      return shape_reject("g' 4");
  }
  // 5.
  {
    const int ls = vx_argmax_fwd(g.G, profile_signed(g.G->run), 0, ch - 1);
    if (ls >= 0 && pct(g.G->run[ls], o) > 80 && g.G->angle[ls] < -8) return shape_reject("g' 5");
  }
  // 6.
  const int top_span = g_alt_top_check(g);
  const int bottom_span = g_alt_bottom_check(g);
  if (top_span == 0 || bottom_span == 0 || pct(bottom_span, top_span) < 50 || g.V(4) > 0)
    return shape_reject("g' 6");
  // 7.
  const int count = crossing_rows_equal(&g.up->crossings, 0, o - 1, 2);
  int i = 0;
  for (int r = o; r < g.R; ++r) i += g.X(r) > 1;
  if (pct(count, o) < 25 || i >= count || g.H(1) + g.H(2) < 75) return shape_reject("g' 7");
  // 8.
  if (notch_pct < 50) {
    int y = 0;
    int x = 0;
    glyph_walk_edge(g.up, o, notch_left - 1, 1, &y, &x);
    if (y + x - notch_left - o < 3 && (i > 1 || pct(o, g.R) < 70)) return shape_reject("g' 8");
  }
  // 9. The upper loop, turned.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  if (!g_alt_upper_loop_fits(g, copy, o)) return shape_reject("g' 9");
  // 10.
  {
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, g.CINK());
    int tall = 0;
    for (int k = 0; k < np; ++k)
      tall += pct(g.CINK()->pos[pk[k]], g.W - 1) > 45 && pct(g.CINK()->value[pk[k]], g.R) > 95;
    if (tall > 1) return shape_reject("g' 10");
  }
  // 11.
  return g_alt_score != 0 ? 156 : kSet9SecondG;
}
