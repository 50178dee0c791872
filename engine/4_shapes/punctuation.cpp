// Brackets, braces and stacked punctuation: ) ( [ ] } { ! : ; ? = (table
// entries 57, 56, 70, 71, 69, 68, 54, 59, 60, 62).
//
// Sections: shared measures (the axis angle, the line-height check, the
// gap between two stacked parts); ( and ); [ and ]; { and }; !; : and ;;
// ?; =.
//
// Each mirrored pair is read by one procedure through the glyph with its
// sides swapped; the limits are not mirror images, so each sign keeps its
// own in a small table. Only the ] test changes engine state (it sets the
// glyph's rows and width again from the glyph's header).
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

// A paren seen from its bulge (the outer curve) and its hollow: the right
// side of ')' is the left side of '('.
struct ParenSides {
  const EdgeProfileSet* bulge_side;
  const EdgeProfileSet* hollow_side;
  const PolyProfile* bulge;  // fine fits
  const PolyProfile* hollow;
  const PolyProfile* bulge_coarse;
};
ParenSides paren_sides(const LetterGlyph& g, bool bulge_left) {
  if (bulge_left) return {g.left, g.right, g.G, g.F, g.LC};
  return {g.right, g.left, g.F, g.G, g.RC};
}

// What ) and ( do not share: their reject labels, their limits (not
// mirror images of each other) and the checks made on one side only.
struct ParenLimits {
  int glyph;
  bool bulge_left;
  // Reject labels, in the order of the checks; nullptr: no such check.
  const char* width;
  const char* crossings;
  const char* ink;
  const char* top_bend;
  const char* bulge_end;
  const char* bulge_coarse;
  const char* bulge_segment;
  const char* bulge_turn;
  const char* touch;
  const char* deviation;
  const char* mean_angle;
  const char* hollow;
  const char* hollow_segment;
  const char* shallow_hollow;
  const char* hollow_turns;
  const char* hollow_feet;
  const char* end_fit;
  const char* halves;
  const char* too_short;
  // The bulge's last segment fails below this angle when it runs over
  // more than end_run_k/128 of the rows (-1: however short).
  int end_angle_min;
  int end_run_k;
  // The angle range of a long straight segment of the bulge.
  int segment_angle_lo;
  int segment_angle_hi;
  // Where the bulge touches its border, k/128 of the rows.
  int touch_lo_k;
  int touch_hi_k;
  // The sides' mean deviation from the axis; past slim_dev_max the glyph
  // must be at least 175% as tall as wide.
  int left_dev_lo;
  int left_dev_hi;
  int slim_dev_max;
  int right_dev_lo;
  int right_dev_hi;
  // How far the left side's mean angle may stray from the axis.
  int left_mean_max;
  // The least turn after the hollow's steepest vertex, and of any inner
  // vertex of the hollow (INT_MIN: not checked).
  int hollow_next_turn_min;
  int hollow_inner_turn_min;
  // ')': the hollow's middle at mid-height; '(': its feet reach the top
  // and the bottom.
  bool feet_centred;
  // '(': the top fit, from its last vertex in the upper half back to its
  // start; ')': the bottom fit, from its first such vertex on.
  bool end_fit_top;
  // Upper against lower ink, at most (INT_MAX: no limit).
  int halves_max;
};

constexpr ParenLimits kParenClose = {
    .glyph = ')',
    .bulge_left = false,
    .width = ") 1",
    .crossings = ") 2",
    .ink = ") 3",
    .top_bend = nullptr,
    .bulge_end = ") 4",
    .bulge_coarse = ") 4",
    .bulge_segment = ") 5",
    .bulge_turn = ") 6",
    .touch = ") 7",
    .deviation = ") 8",
    .mean_angle = ") 9",
    .hollow = ") 10",
    .hollow_segment = ") 11",
    .shallow_hollow = ") 12",
    .hollow_turns = ") 13",
    .hollow_feet = ") 14",
    .end_fit = ") 15",
    .halves = ") 16",
    .too_short = ") 17",
    .end_angle_min = 7,
    .end_run_k = -1,
    .segment_angle_lo = -30,
    .segment_angle_hi = 35,
    .touch_lo_k = 27,
    .touch_hi_k = 79,
    .left_dev_lo = 6,
    .left_dev_hi = 34,
    .slim_dev_max = INT_MAX,
    .right_dev_lo = 9,
    .right_dev_hi = 34,
    .left_mean_max = 7,
    .hollow_next_turn_min = -55,
    .hollow_inner_turn_min = INT_MIN,
    .feet_centred = true,
    .end_fit_top = false,
    .halves_max = 130,
};
constexpr ParenLimits kParenOpen = {
    .glyph = '(',
    .bulge_left = true,
    .width = "( 1",
    .crossings = "( 1",
    .ink = "( 2",
    .top_bend = "( 3",
    .bulge_end = "( 4",
    .bulge_coarse = "( 5",
    .bulge_segment = "( 6",
    .bulge_turn = "( 7",
    .touch = "( 8",
    .deviation = "( 9",
    .mean_angle = "( 10",
    .hollow = "( 11",
    .hollow_segment = "( 12",
    .shallow_hollow = nullptr,
    .hollow_turns = "( 13",
    .hollow_feet = "( 14",
    .end_fit = "( 15",
    .halves = "( 16",
    .too_short = "( 17",
    .end_angle_min = 4,
    .end_run_k = 26,
    .segment_angle_lo = -35,
    .segment_angle_hi = 30,
    .touch_lo_k = 49,
    .touch_hi_k = 99,
    .left_dev_lo = 7,
    .left_dev_hi = 32,
    .slim_dev_max = 28,
    .right_dev_lo = 7,
    .right_dev_hi = 34,
    .left_mean_max = 6,
    .hollow_next_turn_min = -50,
    .hollow_inner_turn_min = -58,
    .feet_centred = false,
    .end_fit_top = true,
    .halves_max = INT_MAX,
};

int paren_rule(const ParenLimits& lim) {
  const LetterGlyph& g = shape_view();
  const ParenSides s = paren_sides(g, lim.bulge_left);
  const PolyProfile* bulge = s.bulge;
  const PolyProfile* hollow = s.hollow;
  // The outline: narrow, one crossing per row and column, no full row.
  if (pct(g.W, g.R) > 60) return shape_reject(lim.width);
  if (g.V(1) + g.V(2) <= 94 || g.H(1) <= 94) return shape_reject(lim.crossings);
  if (pct(g.INK()->value[poly_deepest_vertex(g.INK())], g.W) > 85) return shape_reject(lim.ink);
  // The top of the bulge bends away from its border at once.
  if (lim.top_bend != nullptr) {
    const int v = poly_vertex_at_or_before(bulge, 1);
    if (v < 0 || bulge->angle[v] >= -9 || (last_of(bulge) >= 1 && bulge->turn[1] > 60))
      return shape_reject(lim.top_bend);
  }
  // The bulge's last segment bends back.
  const int last = last_of(bulge);
  if (last < 1) return shape_reject(lim.bulge_end);
  if (bulge->angle[last - 1] < lim.end_angle_min &&
      (lim.end_run_k < 0 || bulge->run[last - 1] > frac128(lim.end_run_k, g.R)))
    return shape_reject(lim.bulge_end);
  if (!poly_all_turns_nonneg(s.bulge_coarse)) return shape_reject(lim.bulge_coarse);
  {
    const int seg = poly_longest_segment(bulge);
    const int p = pct(bulge->run[seg], g.R);
    if (p > 72 || (p > 40 && (bulge->angle[seg] < lim.segment_angle_lo ||
                              bulge->angle[seg] > lim.segment_angle_hi)))
      return shape_reject(lim.bulge_segment);
  }
  if (bulge->turn[vx_argmin_fwd(bulge, vals(bulge), 0, last)] > 55)
    return shape_reject(lim.bulge_turn);
  // The bulge touches its border about the middle.
  {
    int a = 0;
    int b = 0;
    touching_rows(s.bulge_side, g.R, &a, &b);
    const int m = (a + b) >> 1;
    if (m < frac128(lim.touch_lo_k, g.R) || m > frac128(lim.touch_hi_k, g.R) || g.R <= 5)
      return shape_reject(lim.touch);
  }
  // Both sides follow the axis.
  const int axis = axis_angle(g);
  {
    const int left = poly_mean_angle_dev(g.G, 0, last_of(g.G), axis);
    if (left < lim.left_dev_lo || left > lim.left_dev_hi ||
        (left > lim.slim_dev_max && pct(g.R, g.W) < 175))
      return shape_reject(lim.deviation);
    const int right = poly_mean_angle_dev(g.F, 0, last_of(g.F), -axis);
    const int bulge_dev = lim.bulge_left ? left : right;
    const int hollow_dev = lim.bulge_left ? right : left;
    if (right < lim.right_dev_lo || right > lim.right_dev_hi || bulge_dev - hollow_dev + 6 > 20)
      return shape_reject(lim.deviation);
    if (iabs(axis - mean_angle(g.G)) > lim.left_mean_max || iabs(-axis - mean_angle(g.F)) > 8)
      return shape_reject(lim.mean_angle);
  }
  // The hollow.
  int a = 0;
  int b = 0;
  int t = 0;
  if (!paren_hollow(s.hollow_side, hollow, g.R, &a, &b, &t)) return shape_reject(lim.hollow);
  if (pct(hollow->run[poly_longest_segment(hollow)], g.R) > 72)
    return shape_reject(lim.hollow_segment);
  if (lim.shallow_hollow != nullptr && hollow->value[a] <= 1 && g.R / 20 >= hollow->value[t])
    return shape_reject(lim.shallow_hollow);
  {
    const int u = vx_argmax_fwd(hollow, angs(hollow), a, t);
    if (u < 0 || hollow->angle[u] > 75 ||
        (u + 1 <= last_of(hollow) && hollow->turn[u + 1] < lim.hollow_next_turn_min))
      return shape_reject(lim.hollow_turns);
    if (lim.hollow_inner_turn_min != INT_MIN)
      for (int v = 1; v <= last_of(hollow) - 1; ++v)
        if (hollow->turn[v] < lim.hollow_inner_turn_min) return shape_reject(lim.hollow_turns);
    const int w = vx_argmin_fwd(hollow, angs(hollow), t, b);
    if (w != u + 1 && (hollow->angle[u] < -75 || hollow->turn[u] < -50))
      return shape_reject(lim.hollow_turns);
  }
  if (lim.feet_centred) {
    if (!in_range(pct((hollow->pos[a] + hollow->pos[b]) / 2, g.R), 40, 60))
      return shape_reject(lim.hollow_feet);
  } else if (pct(hollow->pos[a], g.R - 1) > 15 || pct(hollow->pos[b], g.R - 1) <= 84) {
    return shape_reject(lim.hollow_feet);
  }
  // The end across from the bulge's turn turns one way.
  if (lim.end_fit_top) {
    const int i = vx_find_le_back(g.TF, vals(g.TF), 0, last_of(g.TF), g.R >> 1);
    if (i < 0 || !poly_turns_nonneg(g.TF, 0, i)) return shape_reject(lim.end_fit);
  } else {
    const int i = vx_find_le_fwd(g.BF, vals(g.BF), 0, last_of(g.BF), g.R >> 1);
    if (i < 0 || !poly_turns_nonneg(g.BF, i, last_of(g.BF))) return shape_reject(lim.end_fit);
  }
  // About as much ink above the middle as below.
  {
    int t1 = 0;
    int t2 = 0;
    half_inks(g, &t1, &t2);
    if (!in_range(pct(t1, t2), 50, lim.halves_max)) return shape_reject(lim.halves);
  }
  if (too_short_for_line(g.R)) return shape_reject(lim.too_short);
  return lim.glyph;
}

}  // namespace

int shape_rule_paren_close() { return paren_rule(kParenClose); }

int shape_rule_paren_open() { return paren_rule(kParenOpen); }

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

// A bracket seen from its stem and its open side (the bars' ends): the
// left side of '[' is the right side of ']'.
struct BracketSides {
  const PolyProfile* stem;  // fine fits
  const PolyProfile* open;
  const PolyProfile* stem_depth;
  const PolyProfile* open_depth;
};
BracketSides bracket_sides(const LetterGlyph& g, bool stem_left) {
  if (stem_left) return {g.G, g.F, g.LD, g.RD};
  return {g.F, g.G, g.RD, g.LD};
}

// What [ and ] do not share in their frame (the checks both make first):
// reject labels, limits, and the stem check that only '[' makes there.
struct BracketLimits {
  bool stem_left;
  // Reject labels, in the order of the checks; nullptr: no such check.
  const char* crossings;
  const char* stem_convex;
  const char* runs;
  const char* stem_angle;
  const char* bar_turns;
  const char* bars;
  const char* middle;
  // The open side's straight run, more than this percent of the rows.
  int open_run_min;
  // The stem's mean angle.
  int stem_angle_lo;
  int stem_angle_hi;
  // The top bar's turn on the open side: within k/128 of the rows from
  // the top, and at least this steep.
  int bar_top_k;
  int bar_top_angle_min;
  // The tallest column, at least k/128 of the rows.
  int column_k;
};

constexpr BracketLimits kBracketOpen = {
    .stem_left = true,
    .crossings = "[ 1",
    .stem_convex = "[ 2",
    .runs = "[ 3",
    .stem_angle = "[ 4",
    .bar_turns = "[ 5",
    .bars = "[ 6",
    .middle = "[ 7",
    .open_run_min = 54,
    .stem_angle_lo = -25,
    .stem_angle_hi = 5,
    .bar_top_k = 13,
    .bar_top_angle_min = 30,
    .column_k = 45,
};
constexpr BracketLimits kBracketClose = {
    .stem_left = false,
    .crossings = "] 2",
    .stem_convex = nullptr,
    .runs = "] 3",
    .stem_angle = "] 4",
    .bar_turns = "] 5",
    .bars = "] 6",
    .middle = "] 7",
    .open_run_min = 53,
    .stem_angle_lo = -5,
    .stem_angle_hi = 25,
    .bar_top_k = 19,
    .bar_top_angle_min = 24,
    .column_k = 38,
};

// What the frame found: the stem's straight run and the bars.
struct BracketFrame {
  Run stem;
  Bars bars;
};

// The frame of a bracket: one crossing a row, a long straight stem, bars
// at the top and the bottom that turn away on the open side, and a thin
// middle. The label of the check that fails; nullptr when all pass.
const char* bracket_frame(const LetterGlyph& g, const BracketLimits& lim, BracketFrame* out) {
  const BracketSides s = bracket_sides(g, lim.stem_left);
  if (!bracket_crossings(g)) return lim.crossings;
  if (lim.stem_convex != nullptr && !poly_all_turns_nonneg(s.stem)) return lim.stem_convex;
  const Run stem = bracket_run(s.stem);
  const Run open = bracket_run(s.open);
  out->stem = stem;
  if (pct(stem.length, g.R - 1) <= 74 || pct(open.length, g.R - 1) <= lim.open_run_min)
    return lim.runs;
  if (iabs(stem.angle + open.angle) > 10 ||
      !in_range(stem.angle, lim.stem_angle_lo, lim.stem_angle_hi))
    return lim.stem_angle;
  // The bars turn away from the open side's edge; less sharply at the
  // bottom when the stem leans out.
  {
    const PolyProfile* P = s.open;
    const int s1 = vx_argmax_fwd(P, angs(P), 0, last_of(P) - 2);
    const int s2 = vx_argmin_fwd(P, angs(P), 1, last_of(P));
    if (s1 < 0 || s2 < 0) return lim.bar_turns;
    const bool leaning = (lim.stem_left ? -stem.angle : stem.angle) > 5;
    if (P->pos[s1] > frac128(lim.bar_top_k, g.R) || P->angle[s1] < lim.bar_top_angle_min ||
        P->pos[s2] < frac128(90, g.R) || P->angle[s2] >= (leaning ? -13 : -26))
      return lim.bar_turns;
  }
  const Bars& bars = out->bars = bracket_bars(g);
  if (bars.t < 0 || bars.b < 0 || bars.c < 0) return lim.bars;
  if (g.INK()->pos[bars.t] > frac128(13, g.R) || g.INK()->pos[bars.b] < frac128(106, g.R) ||
      bars.top_ink < frac128(51, g.W) || iabs(g.INK()->value[bars.b] - bars.top_ink) > 2 ||
      g.CINK()->value[bars.c] < frac128(lim.column_k, g.R))
    return lim.bars;
  if (!bracket_middle_thin(g, bars)) return lim.middle;
  return nullptr;
}

// One deep notch, the inside of the bracket on its open side, and none
// elsewhere; that notch's peak in *at.
bool bracket_one_inside_notch(const LetterGlyph& g, bool stem_left, int* at) {
  const BracketSides s = bracket_sides(g, stem_left);
  return deep_notches(g.TD, g.R, nullptr) == 0 && deep_notches(g.BD, g.R, nullptr) == 0 &&
         deep_notches(s.stem_depth, g.W, nullptr) == 0 && deep_notches(s.open_depth, g.W, at) == 1;
}

}  // namespace

int shape_rule_bracket_open() {
  const LetterGlyph& g = shape_view();
  // 1 - 7.
  BracketFrame frame;
  if (const char* at = bracket_frame(g, kBracketOpen, &frame)) return shape_reject(at);
  // 8. One deep notch: the inside of the bracket, on the right.
  if (!bracket_one_inside_notch(g, true, nullptr)) return shape_reject("[ 8");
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
  // 2 - 7.
  BracketFrame frame;
  if (const char* at = bracket_frame(g, kBracketClose, &frame)) return shape_reject(at);
  const Bars& s = frame.bars;
  const bool short_column = g.R - g.CINK()->value[s.c] > 3;
  // 8.
  {
    const int a = mean_angle(g.F);
    if (short_column ? iabs(a - 10) >= 5 : iabs(a) >= 5) return shape_reject("] 8");
  }
  // 9.
  int p = -1;
  if (!bracket_one_inside_notch(g, false, &p)) return shape_reject("] 9");
  const int depth = g.LD->value[p];
  // 10.
  if (!poly_all_turns_nonneg(g.F)) {
    if (frame.stem.angle < 5 || !poly_all_turns_nonneg(g.RC)) return shape_reject("] 10");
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

// The reject labels of a brace's end-side checks; nullptr: no such check.
struct BraceLabels {
  const char* ends;
  const char* bends;
  const char* arm_values;
  const char* arms;
};

// The side a brace's arms end on (the left of '}', the right of '{'): its
// two ends near the top and the bottom, the arms' bends within the outer
// quarters (for '}' standing off the ends), both arms about as deep. The
// bends in *i and *j; the label of the check that fails, nullptr when all
// pass.
const char* brace_end_side(const LetterGlyph& g, const PolyProfile* P, const BraceLabels& at,
                           int* i, int* j) {
  const int q1 = g.R >> 2;
  const int q3 = (3 * g.R) >> 2;
  int t = 0;
  int b = 0;
  if (!brace_ends(P, q1, q3, &t, &b)) return at.ends;
  if (P->pos[t] > frac128(26, g.R) || P->pos[b] < frac128(102, g.R)) return at.ends;
  brace_bends(P, i, j);
  if (P->pos[*i] > q1 || P->pos[*j] < q3) return at.bends;
  if (at.arm_values != nullptr && (P->value[*i] == P->value[t] || P->value[*j] == P->value[b]))
    return at.arm_values;
  if (!brace_arms_alike(P, *i, t, *j, b)) return at.arms;
  return nullptr;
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
  // 5, 6, 7. The two ends on the left.
  int i = 0;
  int j = 0;
  if (const char* at = brace_end_side(g, g.G, {"} 5", "} 6", "} 7", "} 7"}, &i, &j))
    return shape_reject(at);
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
  // 5, 6. The two ends on the right.
  int i = 0;
  int j = 0;
  if (const char* at = brace_end_side(g, g.F, {"{ 5", "{ 6", nullptr, "{ 6"}, &i, &j))
    return shape_reject(at);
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
