// Brackets, braces and stacked punctuation: ) ( [ ] } { ! : ; ? = (table
// entries 57, 56, 70, 71, 69, 68, 54, 59, 60, 62).
//
// Sections: shared measures (the axis angle, the line-height check, the
// gap between two stacked parts); ( and ); [ and ]; { and }; !; : and ;;
// ?; =.
//
// The mirrored pairs do not share their limits: each test keeps its own.
// Only the ] test changes engine state (it sets the glyph's rows and width
// again from the glyph's header).
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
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

int left_at(const LetterGlyph& g, int r) { return side_sample(g.left, r); }
int right_at(const LetterGlyph& g, int r) { return side_sample(g.right, r); }

// The angle from the vertical of the line through the stroke's mid-points
// in rows 2 and R - 3 (the caller has made sure that R > 5).
int axis_angle(const LetterGlyph& g) {
  return segment_angle(2, (left_at(g, 2) + g.W - right_at(g, 2)) >> 1, g.R - 3,
                       (left_at(g, g.R - 3) + g.W - right_at(g, g.R - 3)) >> 1);
}

// A glyph shorter than the middle of the x-height and the tall height of a
// line that has both fails (the glyph's own rows, not scaled).
bool too_short_for_line(int R) {
  const int xh = line_x_height();
  const int tall = line_tall_height();
  return xh != 0 && tall != 0 && R < ((tall + xh) >> 1);
}

// Ink of rows r0..r1.
int rows_ink(const LetterGlyph& g, int r0, int r1) {
  int sum = 0;
  for (int r = std::max(r0, 0); r <= r1 && r < g.R; ++r) sum += g.ink(r);
  return sum;
}

// Whether any row r0..r1 is crossed (or, with `blank`, is empty).
bool any_row(const LetterGlyph& g, int r0, int r1, bool blank) {
  for (int r = std::max(r0, 0); r <= r1 && r < g.R; ++r)
    if ((g.X(r) == 0) == blank) return true;
  return false;
}

// Upper and lower ink of a paren: the rows above the middle and the rest,
// the middle row of an odd height shared (its lower half to the top).
void half_inks(const LetterGlyph& g, int* t1, int* t2) {
  *t1 = rows_ink(g, 0, (g.R >> 1) - 1);
  *t2 = rows_ink(g, g.R >> 1, g.R - 1);
  if (g.R & 1) {
    const int half = g.ink(g.R >> 1) / 2;
    *t1 += half;
    *t2 -= half;
  }
}

// The gap between two stacked parts (a colon's dots, an equals sign's
// bars): g the last ink row of the upper part, i the first of the lower.
struct Gap {
  bool vertex = false;  // the left fine fit reaches a blank row
  int g = 0;
  int i = 0;
};
// False when the glyph shows no gap at all (no blank row).
bool find_gap(const LetterGlyph& g, Gap* out) {
  const int k1 = vx_find_ge_fwd(g.G, vals(g.G), 0, last_of(g.G), g.W);
  if (k1 < 1) {
    if (g.H(0) == 0) return false;
    out->g = out->i = (g.M(0) * g.R) / 100;
  } else {
    const int k2 = vx_find_ge_back(g.G, vals(g.G), 0, last_of(g.G), g.W);
    out->vertex = true;
    out->g = g.G->pos[k1];
    out->i = g.G->pos[k2];
  }
  out->g = std::clamp(out->g, 0, g.R - 1);
  out->i = std::clamp(out->i, 0, g.R - 1);
  while (out->g > 0 && left_at(g, out->g) == g.W) --out->g;
  while (out->i < g.R - 1 && left_at(g, out->i) == g.W) ++out->i;
  return true;
}

// Two parts with blank rows between them: the upper ends on ink above the
// lower's first ink row. (A glyph of one row can count as blank in its
// crossing block and so find a "gap" at its only row.)
bool gap_parts_apart(const LetterGlyph& g, const Gap& gp) {
  return gp.g < gp.i && left_at(g, gp.g) != g.W && left_at(g, gp.i) != g.W;
}

// The width of the ink over the fit vertices lo..hi of both sides.
int span_between(const LetterGlyph& g, int lo_row, int hi_row) {
  auto least = [&](const PolyProfile* P) {
    const int lo = lo_row < 0 ? 0 : poly_vertex_at_or_after(P, lo_row);
    const int hi = hi_row < 0 ? last_of(P) : poly_vertex_at_or_before(P, hi_row);
    const int m = vx_min(P, vals(P), lo, hi);
    return m < 0 ? g.W : m;
  };
  return g.W - least(g.G) - least(g.F);
}

}  // namespace

// ---- ( and ) ---------------------------------------------------------------------------------

namespace {

// Rows whose distance on a side is at most 1: the first, and the last (0
// when none).
void touching_rows(const EdgeProfileSet* s, int R, int* a, int* b) {
  *a = -1;
  *b = 0;
  for (int r = 0; r < R && r < 64; ++r)
    if (side_sample(s, r) <= 1) {
      *a = r;
      break;
    }
  for (int r = std::min(R, 64) - 1; r >= 0; --r)
    if (side_sample(s, r) <= 1) {
      *b = r;
      break;
    }
}

// The hollow side's notch (a, b its feet, t its vertex); false to reject.
bool paren_hollow(const EdgeProfileSet* side, const PolyProfile* fine, int rows, int* a, int* b,
                  int* t) {
  const FitPeaks k = fit_peaks(depth_of(side));
  if (k.n > 1) return false;
  if (k.n == 1) {
    const Feet f = feet_of(fine, k[0]);
    *a = f.left;
    *b = f.right;
    *t = k[0];
  } else {
    const PolyProfile* coarse = coarse_of(side);
    if (last_of(coarse) + 1 < 3 || !poly_all_turns_nonpos(coarse)) return false;
    *a = 0;
    *b = last_of(fine);
    *t = poly_vertex_at_or_before(fine, frac128(77, rows));
  }
  return vx_ok(fine, *a) && vx_ok(fine, *b) && vx_ok(fine, *t) && *a <= *t && *t <= *b;
}

}  // namespace

int shape_rule_paren_close() {
  const LetterGlyph& g = shape_view();
  // 1, 2, 3.
  if (pct(g.W, g.R) > 60) return shape_reject(") 1");
  if (g.V(1) + g.V(2) <= 94 || g.H(1) <= 94) return shape_reject(") 2");
  if (pct(g.INK()->value[poly_deepest_vertex(g.INK())], g.W) > 85) return shape_reject(") 3");
  // 4.
  if (last_of(g.F) < 1 || g.F->angle[last_of(g.F) - 1] <= 6) return shape_reject(") 4");
  if (!poly_all_turns_nonneg(g.RC)) return shape_reject(") 4");
  // 5.
  {
    const int s = poly_longest_segment(g.F);
    const int p = pct(g.F->run[s], g.R);
    if (p > 72 || (p > 40 && (g.F->angle[s] < -30 || g.F->angle[s] > 35)))
      return shape_reject(") 5");
  }
  // 6.
  if (g.F->turn[vx_argmin_fwd(g.F, vals(g.F), 0, last_of(g.F))] >= 56) return shape_reject(") 6");
  // 7. The bulge touches the right border about the middle.
  {
    int a = 0;
    int b = 0;
    touching_rows(g.right, g.R, &a, &b);
    const int m = (a + b) >> 1;
    if (m < frac128(27, g.R) || m > frac128(79, g.R) || g.R <= 5) return shape_reject(") 7");
  }
  // 8, 9.
  const int axis = axis_angle(g);
  {
    const int d = poly_mean_angle_dev(g.G, 0, last_of(g.G), axis);
    if (d < 6 || d > 34) return shape_reject(") 8");
    const int e = poly_mean_angle_dev(g.F, 0, last_of(g.F), -axis);
    if (e < 9 || e > 34 || e - d + 6 > 20) return shape_reject(") 8");
    if (iabs(axis - mean_angle(g.G)) > 7 || iabs(-axis - mean_angle(g.F)) > 8)
      return shape_reject(") 9");
  }
  // 10.
  int a = 0;
  int b = 0;
  int t = 0;
  if (!paren_hollow(g.left, g.G, g.R, &a, &b, &t)) return shape_reject(") 10");
  // 11.
  if (pct(g.G->run[poly_longest_segment(g.G)], g.R) > 72) return shape_reject(") 11");
  // 12.
  if (g.G->value[a] <= 1 && g.R / 20 >= g.G->value[t]) return shape_reject(") 12");
  // 13.
  {
    const int u = vx_argmax_fwd(g.G, angs(g.G), a, t);
    if (u < 0 || g.G->angle[u] > 75 || (u + 1 <= last_of(g.G) && g.G->turn[u + 1] < -55))
      return shape_reject(") 13");
    const int w = vx_argmin_fwd(g.G, angs(g.G), t, b);
    if (w != u + 1 && (g.G->angle[u] < -75 || g.G->turn[u] < -50)) return shape_reject(") 13");
  }
  // 14. The bulge sits at mid-height.
  if (!in_range(pct((g.G->pos[a] + g.G->pos[b]) / 2, g.R), 40, 60)) return shape_reject(") 14");
  // 15.
  {
    const int i = vx_find_le_fwd(g.BF, vals(g.BF), 0, last_of(g.BF), g.R >> 1);
    if (i < 0 || !poly_turns_nonneg(g.BF, i, last_of(g.BF))) return shape_reject(") 15");
  }
  // 16.
  {
    int t1 = 0;
    int t2 = 0;
    half_inks(g, &t1, &t2);
    if (!in_range(pct(t1, t2), 50, 130)) return shape_reject(") 16");
  }
  // 17.
  if (too_short_for_line(g.R)) return shape_reject(") 17");
  return ')';
}

int shape_rule_paren_open() {
  const LetterGlyph& g = shape_view();
  // 1, 2.
  if (pct(g.W, g.R) > 60 || g.V(1) + g.V(2) <= 94 || g.H(1) <= 94) return shape_reject("( 1");
  if (pct(g.INK()->value[poly_deepest_vertex(g.INK())], g.W) > 85) return shape_reject("( 2");
  // 3. The top bends away from the left border at once.
  {
    const int v = poly_vertex_at_or_before(g.G, 1);
    if (v < 0 || g.G->angle[v] >= -9 || (last_of(g.G) >= 1 && g.G->turn[1] > 60))
      return shape_reject("( 3");
  }
  // 4, 5.
  if (last_of(g.G) < 1) return shape_reject("( 4");
  if (g.G->angle[last_of(g.G) - 1] < 4 && g.G->run[last_of(g.G) - 1] > frac128(26, g.R))
    return shape_reject("( 4");
  if (!poly_all_turns_nonneg(g.LC)) return shape_reject("( 5");
  // 6, 7.
  {
    const int s = poly_longest_segment(g.G);
    const int p = pct(g.G->run[s], g.R);
    if (p > 72 || (p > 40 && (g.G->angle[s] < -35 || g.G->angle[s] > 30)))
      return shape_reject("( 6");
    if (g.G->turn[vx_argmin_fwd(g.G, vals(g.G), 0, last_of(g.G))] > 55) return shape_reject("( 7");
  }
  // 8.
  {
    int a = 0;
    int b = 0;
    touching_rows(g.left, g.R, &a, &b);
    const int m = (a + b) >> 1;
    if (m < frac128(49, g.R) || m > frac128(99, g.R) || g.R <= 5) return shape_reject("( 8");
  }
  // 9, 10.
  const int axis = axis_angle(g);
  {
    const int d = poly_mean_angle_dev(g.G, 0, last_of(g.G), axis);
    if (d < 7 || d > 32 || (d > 28 && pct(g.R, g.W) < 175)) return shape_reject("( 9");
    const int e = poly_mean_angle_dev(g.F, 0, last_of(g.F), -axis);
    if (e < 7 || e > 34 || d - e + 6 > 20) return shape_reject("( 9");
    if (iabs(axis - mean_angle(g.G)) > 6 || iabs(-axis - mean_angle(g.F)) > 8)
      return shape_reject("( 10");
  }
  // 11.
  int a = 0;
  int b = 0;
  int t = 0;
  if (!paren_hollow(g.right, g.F, g.R, &a, &b, &t)) return shape_reject("( 11");
  // 12.
  if (pct(g.F->run[poly_longest_segment(g.F)], g.R) > 72) return shape_reject("( 12");
  // 13.
  {
    const int u = vx_argmax_fwd(g.F, angs(g.F), a, t);
    if (u < 0 || g.F->angle[u] > 75 || (u + 1 <= last_of(g.F) && g.F->turn[u + 1] < -50))
      return shape_reject("( 13");
    for (int v = 1; v <= last_of(g.F) - 1; ++v)
      if (g.F->turn[v] < -58) return shape_reject("( 13");
    const int w = vx_argmin_fwd(g.F, angs(g.F), t, b);
    if (w != u + 1 && (g.F->angle[u] < -75 || g.F->turn[u] < -50)) return shape_reject("( 13");
  }
  // 14. The feet of the hollow reach the top and the bottom.
  if (pct(g.F->pos[a], g.R - 1) > 15 || pct(g.F->pos[b], g.R - 1) <= 84)
    return shape_reject("( 14");
  // 15.
  {
    const int i = vx_find_le_back(g.TF, vals(g.TF), 0, last_of(g.TF), g.R >> 1);
    if (i < 0 || !poly_turns_nonneg(g.TF, 0, i)) return shape_reject("( 15");
  }
  // 16.
  {
    int t1 = 0;
    int t2 = 0;
    half_inks(g, &t1, &t2);
    if (pct(t1, t2) < 50) return shape_reject("( 16");
  }
  // 17.
  if (too_short_for_line(g.R)) return shape_reject("( 17");
  return '(';
}

// ---- [ and ] ---------------------------------------------------------------------------------

namespace {

bool bracket_crossings(const LetterGlyph& g) {
  return g.H(0) == 0 && g.H(2) == 0 && g.H(3) == 0 && g.H(4) == 0 && g.V(0) == 0 && g.V(3) == 0 &&
         g.V(4) == 0 && g.V(1) >= 20;
}

// The straight run of a side and its mean angle.
struct Run {
  int length = 0;
  int angle = 0;
};
Run bracket_run(const PolyProfile* P) {
  Run r;
  int a = 0;
  int b = 0;
  r.length = poly_longest_straight_run(P, 90, 18, &a, &b, 1);
  r.angle = poly_mean_angle(P, a, b);
  return r;
}

// The bars of a bracket in the row ink: t (top), b (bottom), the tallest
// column c, and top_ink the top bar's ink.
struct Bars {
  int t = -1;
  int b = -1;
  int c = -1;
  int top_ink = 0;
};
Bars bracket_bars(const LetterGlyph& g) {
  const int mid = (g.R + 1) >> 1;
  Bars s;
  s.t = vx_argmax_back(g.INK(), vals(g.INK()), 0, poly_vertex_at_or_before(g.INK(), mid));
  s.b = vx_argmax_fwd(g.INK(), vals(g.INK()), poly_vertex_at_or_after(g.INK(), mid),
                      last_of(g.INK()));
  s.c = vx_argmax_fwd(g.CINK(), vals(g.CINK()), 0, last_of(g.CINK()));
  if (s.t >= 0) s.top_ink = g.INK()->value[s.t];
  return s;
}

// Nothing between the bars as wide as half the top bar.
bool bracket_middle_thin(const LetterGlyph& g, const Bars& s) {
  const Feet ft = feet_of(g.INK(), s.t);
  const Feet fb = feet_of(g.INK(), s.b);
  int m = vx_argmax_fwd(g.INK(), vals(g.INK()), ft.right, fb.left);
  if (m < 0) m = ft.right;
  return vx_ok(g.INK(), m) && g.INK()->value[m] <= (s.top_ink >> 1) + 1;
}

// Peaks of a depth fit deeper than the limit of its length n; the last
// such peak in *at.
int deep_notches(const PolyProfile* depth, int n, int* at) {
  const int limit = n <= 15 ? 1 : (n + 16) >> 5;
  const FitPeaks k = fit_peaks(depth);
  int count = 0;
  for (int i = 0; i < k.n; ++i)
    if (depth->value[k[i]] > limit) {
      ++count;
      if (at != nullptr) *at = k[i];
    }
  return count;
}

}  // namespace

int shape_rule_bracket_open() {
  const LetterGlyph& g = shape_view();
  // 1, 2.
  if (!bracket_crossings(g)) return shape_reject("[ 1");
  if (!poly_all_turns_nonneg(g.G)) return shape_reject("[ 2");
  // 3, 4.
  const Run rl = bracket_run(g.G);
  const Run rr = bracket_run(g.F);
  if (pct(rl.length, g.R - 1) <= 74 || pct(rr.length, g.R - 1) <= 54) return shape_reject("[ 3");
  if (iabs(rl.angle + rr.angle) > 10 || !in_range(rl.angle, -25, 5)) return shape_reject("[ 4");
  // 5. The bars turn away from the right edge.
  {
    const int s1 = vx_argmax_fwd(g.F, angs(g.F), 0, last_of(g.F) - 2);
    const int s2 = vx_argmin_fwd(g.F, angs(g.F), 1, last_of(g.F));
    if (s1 < 0 || s2 < 0) return shape_reject("[ 5");
    if (g.F->pos[s1] > frac128(13, g.R) || g.F->angle[s1] < 30 || g.F->pos[s2] < frac128(90, g.R) ||
        g.F->angle[s2] >= (rl.angle < -5 ? -13 : -26))
      return shape_reject("[ 5");
  }
  // 6, 7.
  const Bars s = bracket_bars(g);
  if (s.t < 0 || s.b < 0 || s.c < 0) return shape_reject("[ 6");
  if (g.INK()->pos[s.t] > frac128(13, g.R) || g.INK()->pos[s.b] < frac128(106, g.R) ||
      s.top_ink < frac128(51, g.W) || iabs(g.INK()->value[s.b] - s.top_ink) > 2 ||
      g.CINK()->value[s.c] < frac128(45, g.R))
    return shape_reject("[ 6");
  if (!bracket_middle_thin(g, s)) return shape_reject("[ 7");
  // 8. One deep notch: the inside of the bracket, on the right.
  if (deep_notches(g.TD, g.R, nullptr) != 0 || deep_notches(g.BD, g.R, nullptr) != 0 ||
      deep_notches(g.LD, g.W, nullptr) != 0 || deep_notches(g.RD, g.W, nullptr) != 1)
    return shape_reject("[ 8");
  // 9.
  if (too_short_for_line(g.R)) return shape_reject("[ 9");
  return '[';
}

int shape_rule_bracket_close() {
  // 1. Rows and width from the glyph's own header.
  CurrentGlyphState& state = current_glyph_state();
  state.glyph_rows = state.current_glyph->header.rows;
  state.glyph_width = state.current_glyph->header.width;
  update_current_view();
  const LetterGlyph& g = shape_view();
  // 2.
  if (!bracket_crossings(g)) return shape_reject("] 2");
  // 3, 4.
  const Run rl = bracket_run(g.G);
  const Run rr = bracket_run(g.F);
  if (pct(rl.length, g.R - 1) <= 53 || pct(rr.length, g.R - 1) <= 74) return shape_reject("] 3");
  if (iabs(rl.angle + rr.angle) > 10 || !in_range(rr.angle, -5, 25)) return shape_reject("] 4");
  // 5.
  {
    const int s1 = vx_argmax_fwd(g.G, angs(g.G), 0, last_of(g.G) - 2);
    const int s2 = vx_argmin_fwd(g.G, angs(g.G), 1, last_of(g.G));
    if (s1 < 0 || s2 < 0) return shape_reject("] 5");
    if (g.G->pos[s1] > frac128(19, g.R) || g.G->angle[s1] <= 23 ||
        g.G->pos[s2] < frac128(90, g.R) || g.G->angle[s2] >= (rr.angle < 6 ? -26 : -13))
      return shape_reject("] 5");
  }
  // 6, 7.
  const Bars s = bracket_bars(g);
  if (s.t < 0 || s.b < 0 || s.c < 0) return shape_reject("] 6");
  const bool short_column = g.R - g.CINK()->value[s.c] > 3;
  if (g.INK()->pos[s.t] > frac128(13, g.R) || g.INK()->pos[s.b] < frac128(106, g.R) ||
      s.top_ink < frac128(51, g.W) || iabs(g.INK()->value[s.b] - s.top_ink) > 2 ||
      g.CINK()->value[s.c] < frac128(38, g.R))
    return shape_reject("] 6");
  if (!bracket_middle_thin(g, s)) return shape_reject("] 7");
  // 8.
  {
    const int a = mean_angle(g.F);
    if (short_column ? iabs(a - 10) >= 5 : iabs(a) >= 5) return shape_reject("] 8");
  }
  // 9.
  int p = -1;
  if (deep_notches(g.RD, g.W, nullptr) != 0 || deep_notches(g.TD, g.R, nullptr) != 0 ||
      deep_notches(g.BD, g.R, nullptr) != 0 || deep_notches(g.LD, g.W, &p) != 1)
    return shape_reject("] 9");
  const int depth = g.LD->value[p];
  // 10.
  if (!poly_all_turns_nonneg(g.F)) {
    if (rr.angle < 5 || !poly_all_turns_nonneg(g.RC)) return shape_reject("] 10");
  } else if (depth < 5) {
    return shape_reject("] 10");
  }
  // 11.
  if (too_short_for_line(g.R)) return shape_reject("] 11");
  // 12.
  if (pct(g.CINK()->value[s.c], g.R) <= 89 || depth > 4) return ']';
  // 13.
  {
    int n = 0;
    for (int c = 0; c < g.W; ++c) n += g.cink(c) >= frac128(102, g.R);
    if (n > 2 * depth) return shape_reject("] 13");
  }
  // 14.
  if (g.cink(g.W - 1) > frac128(32, g.R)) return ']';
  // 15.
  {
    int c = g.W - 1;
    while (c >= 0 && side_sample(g.top, c) >= frac128(102, g.R)) --c;
    if (g.W - 1 - c > 1) return shape_reject("] 15");
    if (c == g.W - 1 && g.cink(g.W - 2) > frac128(115, g.R) &&
        side_sample(g.bottom, g.W - 1) > (g.R >> 1))
      return ']';
  }
  // 16.
  return kSetL1BracketClose;
}

// ---- { and } ---------------------------------------------------------------------------------

namespace {

// The ends of a brace's hollow side P: t the top end (least value from 0
// to the vertex at or after q1), b the bottom end (last least value from
// the vertex at or before q3 on).
bool brace_ends(const PolyProfile* P, int q1, int q3, int* t, int* b) {
  const int h = poly_vertex_at_or_after(P, q1);
  const int l = poly_vertex_at_or_before(P, q3);
  *t = vx_argmin_fwd(P, vals(P), 0, h);
  *b = vx_argmin_back(P, vals(P), l, last_of(P));
  return *t >= 0 && *b >= 0;
}

// The arms' bends on the hollow side: i the first vertex from 1 on whose
// turn is at most 0 (the last vertex when none), j the last such from the
// last but one down (0 when none).
void brace_bends(const PolyProfile* P, int* i, int* j) {
  *i = last_of(P);
  for (int v = 1; v <= last_of(P); ++v)
    if (P->turn[v] <= 0) {
      *i = v;
      break;
    }
  *j = 0;
  for (int v = last_of(P) - 1; v >= 0; --v)
    if (P->turn[v] <= 0) {
      *j = v;
      break;
    }
}

// Both arms about equally deep.
bool brace_arms_alike(const PolyProfile* P, int i, int t, int j, int b) {
  const int u1 = P->value[i] - P->value[t];
  const int u2 = P->value[j] - P->value[b];
  return iabs(u1 - u2) <= frac128(26, u1 + u2);
}

}  // namespace

int shape_rule_brace_close() {
  const LetterGlyph& g = shape_view();
  const int q1 = g.R >> 2;
  const int q3 = (3 * g.R) >> 2;
  // 1.
  if (!glyph_rows_single_stroke()) return shape_reject("} 1");
  // 2, 3. The point of the brace between e and f.
  const int a = poly_vertex_at_or_after(g.F, q1);
  const int d = poly_vertex_at_or_before(g.F, q3);
  if (a < 0 || d < 0) return shape_reject("} 2");
  const int e = a < last_of(g.F) && g.F->value[a + 1] == g.F->value[a] ? a + 1 : a;
  const int f = d > 0 ? (g.F->value[d - 1] == g.F->value[d] ? d - 1 : d) : 0;
  if (g.F->pos[e] > q3 || g.F->pos[f] < q1 || e >= f - 1 || g.F->angle[e] >= -9 ||
      g.F->angle[f - 1] <= 9)
    return shape_reject("} 3");
  // 4.
  if (!poly_turns_nonneg(g.F, e, f) || g.F->turn[e] >= 1 || g.F->turn[f] >= 1 ||
      !poly_turns_nonneg(g.F, 0, a) || !poly_turns_nonneg(g.F, d, last_of(g.F)))
    return shape_reject("} 4");
  // 5. The two ends on the left.
  int t = 0;
  int b = 0;
  if (!brace_ends(g.G, q1, q3, &t, &b)) return shape_reject("} 5");
  if (g.G->pos[t] > frac128(26, g.R) || g.G->pos[b] < frac128(102, g.R)) return shape_reject("} 5");
  // 6, 7.
  int i = 0;
  int j = 0;
  brace_bends(g.G, &i, &j);
  if (g.G->pos[i] > q1 || g.G->pos[j] < q3) return shape_reject("} 6");
  if (g.G->value[i] == g.G->value[t] || g.G->value[j] == g.G->value[b]) return shape_reject("} 7");
  if (!brace_arms_alike(g.G, i, t, j, b)) return shape_reject("} 7");
  // 8.
  {
    bool falling = false;
    for (int s = i; s <= j - 2; ++s) {
      if (falling && g.G->angle[s] > 45) return shape_reject("} 8");
      if (g.G->angle[s] < -45) falling = true;
    }
  }
  // 9.
  if (too_short_for_line(g.R)) return shape_reject("} 9");
  return '}';
}

int shape_rule_brace_open() {
  const LetterGlyph& g = shape_view();
  const int q1 = g.R >> 2;
  const int q3 = (3 * g.R) >> 2;
  // 1.
  if (!glyph_rows_single_stroke()) return shape_reject("{ 1");
  // 2.
  const int b = poly_vertex_at_or_after(g.G, q1);
  const int d = poly_vertex_at_or_before(g.G, q3);
  if (b < 0 || d < 1) return shape_reject("{ 2");
  if (g.G->pos[b] > q3 || g.G->pos[d] < q1 || b >= d - 1 || g.G->angle[b] >= -9 ||
      g.G->angle[d - 1] <= 9 || !poly_turns_nonneg(g.G, b, d))
    return shape_reject("{ 2");
  // 3. The point.
  {
    const int m = vx_argmin_back(g.G, vals(g.G), b, d);
    if (pct(g.G->pos[m], g.R) <= 38 || !poly_turns_nonneg(g.G, 0, b) ||
        !poly_turns_nonneg(g.G, d, last_of(g.G)))
      return shape_reject("{ 3");
  }
  // 4.
  {
    if (pct(vx_max(g.LD, vals(g.LD), 0, b), g.W) > 20) return shape_reject("{ 4");
  }
  // 5. The two ends on the right.
  int t = 0;
  int e = 0;
  if (!brace_ends(g.F, q1, q3, &t, &e)) return shape_reject("{ 5");
  if (g.F->pos[t] > frac128(26, g.R) || g.F->pos[e] < frac128(102, g.R)) return shape_reject("{ 5");
  // 6.
  int i = 0;
  int j = 0;
  brace_bends(g.F, &i, &j);
  if (g.F->pos[i] > q1 || g.F->pos[j] < q3) return shape_reject("{ 6");
  if (!brace_arms_alike(g.F, i, t, j, e)) return shape_reject("{ 6");
  // 7.
  for (int s = i; s <= j - 2; ++s)
    if (g.F->angle[s] < -45) return shape_reject("{ 7");
  // 8.
  if (second_job_mode_set() && pct(g.R, g.W) > 300) {
    int c = -1;
    for (int k = g.W - 1; k >= 0; --k)
      if (side_sample(g.top, k) <= 2) {
        c = k;
        break;
      }
    if (pct(c, g.W) < 80) return shape_reject("{ 8");
  }
  // 9.
  if (too_short_for_line(g.R)) return shape_reject("{ 9");
  return '{';
}

// ---- ! ---------------------------------------------------------------------------------------

int shape_rule_exclam() {
  const LetterGlyph& g = shape_view();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1, 2.
  if (g.H(2) + g.H(3) + g.H(4) != 0 || g.H(1) < 60) return shape_reject("! 1");
  if (mean_abs_angle(g.G) > 27) return shape_reject("! 2");
  // 3. The gap between the stem and the dot.
  int e = 0;
  int c = 0;
  {
    const int k1 = vx_find_ge_fwd(g.G, vals(g.G), 0, last_of(g.G), g.W);
    if (k1 < 1) {
      if (g.H(0) == 0) return shape_reject("! 3");
      e = c = (g.M(0) * g.R) / 100;
    } else {
      e = g.G->pos[k1];
      c = g.G->pos[vx_find_ge_back(g.G, vals(g.G), 0, last_of(g.G), g.W)];
    }
  }
  // 4. c down to the first ink row below the gap, e up to the first empty
  // row; both stay within the glyph's rows, and a gap that runs to the
  // last row (no dot) or from the first (no stem) is no '!'.
  c = std::clamp(c, 0, g.R);
  e = std::clamp(e, 0, g.R - 1);
  while (c < g.R && left_at(g, c) == g.W) ++c;
  while (e > 0 && left_at(g, e - 1) == g.W) --e;
  if (c >= g.R || e <= 0) return shape_reject("! 4");
  const int hd = g.R - c;
  // 5.
  const int wd = span_between(g, c, -1);
  // 6.
  const int o = poly_vertex_at_or_before(g.G, e);
  const int t = poly_vertex_at_or_before(g.F, e);
  if (o <= 0 || t <= 0) return shape_reject("! 6");
  // 7. No sharp bends on the stem's sides.
  {
    const int u = frac128(83, e);
    struct Side {
      const PolyProfile* P;
      int last;
      int soft;
    };
    for (const Side& s : {Side{g.G, o, -30}, Side{g.F, t, -35}}) {
      if (s.last <= 1) continue;
      const int k = min_turn_vertex(s.P, 1, s.last - 1);
      if (s.P->turn[k] < -50) return shape_reject("! 7");
      if (s.P->turn[k] < s.soft && !(iabs(s.P->rise[k]) < 3 && s.P->pos[k] <= u))
        return shape_reject("! 7");
    }
  }
  // 8. The stem tapers only a little.
  {
    const int a1 = vx_argmax_fwd(g.F, runs(g.F), 0, t - 1);
    const int a2 = vx_argmax_fwd(g.G, runs(g.G), 0, o - 1);
    if (a1 < 0 || a2 < 0 || iabs(g.G->angle[a2] + g.F->angle[a1]) > 35) return shape_reject("! 8");
  }
  // 9.
  if (any_row(g, 0, e - 2, true) || any_row(g, c, g.R - 1, true)) return shape_reject("! 9");
  // 10, 11.
  if (!in_range(pct(e, g.R), 50, 90) || hd > frac128(70, e) || !in_range(pct(hd, wd), 40, 500))
    return shape_reject("! 10");
  const int gap = c - e;
  if (pct(gap, e) > 54 || pct(hd, gap) < 30) return shape_reject("! 11");
  // 12. A solid dot.
  if (pct(rows_ink(g, c, g.R - 1), hd * wd) < 60) return shape_reject("! 12");
  // 13.
  {
    const int end = poly_vertex_at_or_before(g.G, (2 * e) / 3);
    int rise = 0;
    for (int s = 0; s < end; ++s)
      if (g.G->angle[s] > 65) rise = std::max<int>(rise, g.G->rise[s]);
    if (rise > frac128(32, g.W)) return shape_reject("! 13");
  }
  // 14, 15. A narrow stem.
  const int m1 = vx_min(g.G, vals(g.G), 0, poly_vertex_at_or_after(g.G, e - 1));
  const int m2 = vx_min(g.F, vals(g.F), 0, poly_vertex_at_or_after(g.F, e - 1));
  if (m1 < 0 || m2 < 0 || g.W - m2 - 3 * m1 > 2 * e) return shape_reject("! 14");
  glyph_band_row_crossings(in.scratch_crossings, g.turned, m1, 0, g.W - m2 - 1, e - 1);
  if (work_pct(2) + work_pct(3) + work_pct(4) > 25) return shape_reject("! 15");
  // 16.
  const int q = poly_vertex_at_or_after(g.G, c);
  if (q < 0) return shape_reject("! 16");
  if (pct(vx_min(g.G, vals(g.G), q, last_of(g.G)), g.R) <= 10) return '!';
  return shape_reject("! 16");
}

// ---- : and ; ---------------------------------------------------------------------------------

int shape_rule_colon() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.H(2) + g.H(3) + g.H(4) >= 9) return shape_reject(": 1");
  // 2.
  {
    const FitPeaks lp = fit_peaks(g.LD);
    if (lp.n > 2 || (lp.n == 2 && g.G->turn[lp[1]] < -115)) return shape_reject(": 2");
    if (fit_peaks(g.RD).n > 1) return shape_reject(": 2");
  }
  // 3. The gap.
  Gap gp;
  if (!find_gap(g, &gp)) return shape_reject(": 3");
  if (!gap_parts_apart(g, gp)) return shape_reject(": 3");
  const int n = gp.g + 1;
  const int e = g.R - gp.i;
  const int gap = g.R - e - n;
  // 4.
  const int w = span_between(g, -1, gp.g);
  const int dw = span_between(g, gp.i, -1);
  // 5.
  if (gap > 1 && any_row(g, n, gp.i - 1, false)) return shape_reject(": 5");
  // 6.
  if (iabs(n - w) >= 3 && (2 * n < w || 2 * w < n)) return shape_reject(": 6");
  if (n - e > 3) return shape_reject(": 6");
  // 7.
  if (iabs(dw - w) > 1 && !in_range(pct(dw, w), 68, 260)) return shape_reject(": 7");
  // 8. The upper dot is round.
  {
    const int wm = g.W - right_at(g, n / 2) - left_at(g, n / 2);
    if (w - wm > 2 && pct(wm, w) < 75) return shape_reject(": 8");
  }
  // 9.
  const int upper_ink = rows_ink(g, 0, n - 1);
  const int lower_ink = rows_ink(g, gp.i, g.R - 1);
  if (upper_ink == 0 || !in_range((lower_ink * 32) / upper_ink, 20, 140))
    return shape_reject(": 9");
  if (n > 2 && pct(upper_ink, n * w) < 60) return shape_reject(": 9");
  // 10. A lower part clearly taller than the dot.
  if (iabs(n - e) > 2 && pct(n, e) <= 75) {
    if (pct(gap, g.R) > 35) return ';';
    const int q = pct(e, g.R);
    if (q < 50) return ';';
    if (q <= 70 && pct(dw, e) > 24)
      return code_allowed(167) ? kSetIJSemicolonExclamation : kSetIJSemicolon;
    return shape_reject(": 10");
  }
  // 11.
  if (e > 2 && pct(lower_ink, e * dw) < 60) return shape_reject(": 11");
  return ':';
}

// ---- ? ---------------------------------------------------------------------------------------

int shape_rule_question() {
  const CurrentGlyphState& s = current_glyph_state();
  int out = 0;
  if (shape_is_question_mark(s.current_glyph, s.current_glyph_t, &out) == '?') return '?';
  return shape_reject("? 1");
}

// ---- = ---------------------------------------------------------------------------------------

namespace {

// Two full bars that touch: a glyph twice as wide as tall whose row ink has
// two full peaks, high and low, with a thin waist between them.
bool equals_joined_bars(const LetterGlyph& g) {
  if (g.W < 2 * g.R) return false;
  const int v = vx_argmax_fwd(g.INK(), vals(g.INK()), 0, last_of(g.INK()));
  if (g.INK()->value[v] < g.W - 2) return false;
  const FitPeaks k = fit_peaks(g.INK());
  if (k.n != 2 || g.INK()->value[k[0]] < g.W - 2 || g.INK()->value[k[1]] < g.W - 2) return false;
  if (g.INK()->pos[k[0]] > frac128(51, g.R) || g.INK()->pos[k[1]] < frac128(77, g.R)) return false;
  const int m = vx_argmin_fwd(g.INK(), vals(g.INK()), k[0], k[1]);
  return m >= 0 && g.INK()->value[m] <= frac128(13, g.W);
}

}  // namespace

int shape_rule_equals() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (pct(g.R, g.W) > 100 || g.H(2) + g.H(3) + g.H(4) > 8) return shape_reject("= 1");
  // 2.
  Gap gp;
  if (!find_gap(g, &gp)) return equals_joined_bars(g) ? '=' : shape_reject("= 2");
  if (!gap_parts_apart(g, gp)) return shape_reject("= 2");
  const int n = gp.g + 1;
  const int e = g.R - gp.i;
  // 3.
  const int w1 = span_between(g, -1, gp.g);
  const int w2 = span_between(g, gp.i, -1);
  // 4.
  if (g.R - e - n > 1 && any_row(g, n, gp.i - 1, false)) return shape_reject("= 4");
  // 5.
  if (w1 < 3 * n) return shape_reject("= 5");
  if (iabs(n - e) > 2 && !in_range(pct(n, e), 80, 125)) return shape_reject("= 5");
  // 6.
  if (iabs(w1 - w2) <= 2 || in_range(pct(w1, w2), 80, 125)) return '=';
  return shape_reject("= 6");
}
