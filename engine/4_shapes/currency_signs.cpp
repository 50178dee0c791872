// The pound, cent, section and yen signs and the round symbol 242 (table
// entries 73, 77, 84, 85, 86).
//
// The section, 242 and yen tests answer 0 at once in a language that bars
// their code. The yen test's line from the notch to the stem needs the
// stem's row below the notch's; a glyph where the two fall on one row is
// refused.
#include <algorithm>
#include <cstdlib>

#include "2_records/char_codes.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

// The first vertex from `from` whose turn is at most t; the last vertex
// when none comes first.
int first_turn_le_from(const PolyProfile* P, int from, int t) {
  for (int i = std::max(from, 0); i < last_of(P); ++i)
    if (P->turn[i] <= t) return i;
  return last_of(P);
}

int largest_value(const PolyProfile* P) { return std::max(vx_max(P, P->value, 0, last_of(P)), 0); }

// The least (largest) sample of a side profile over indices lo..hi.
int least_sample(const EdgeProfileSet* s, int lo, int hi) {
  int m = s->extent;
  for (int i = std::max(lo, 0); i <= hi && i < s->count && i < 64; ++i)
    m = std::min<int>(m, s->samples[i]);
  return m;
}
int largest_sample(const EdgeProfileSet* s, int lo, int hi) {
  int m = 0;
  for (int i = std::max(lo, 0); i <= hi && i < s->count && i < 64; ++i)
    m = std::max<int>(m, s->samples[i]);
  return m;
}

}  // namespace

// ---- pound ----------------------------------------------------------------------------------

namespace {

struct PoundRight {
  int y1 = 0;  // the upper right notch's row; 0 when the check fails
  int y2 = 0;  // the lower one's
  int f = 0;   // the first notch's lower foot
  int dv = 0;
  int u = 0;
};

PoundRight pound_right_check(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n != 2 && k.n != 3) return {};
  const int p1 = k[0];
  const int p2 = k[1];
  if (!in_range(pct(g.RD->pos[p1], g.R), 17, 63) || pct(g.F->value[p2], g.W) <= 34) return {};
  int a = 0;
  if (!angle_between(g.F->pos[p1], g.F->value[p1], g.F->pos[p2], g.F->value[p2], &a) ||
      a + mean_angle(g.G) > 25)
    return {};
  const Feet f1 = feet_of(g.F, p1);
  const Feet f2 = feet_of(g.F, p2);
  const int gap = g.RD->pos[f2.left] - g.RD->pos[f1.right];
  if (pct(g.RD->pos[f2.left] + g.RD->pos[f1.right], 2 * g.R) < 30 || pct(gap, g.R) > 20 ||
      pct(gap, g.RD->pos[f2.right] - g.RD->pos[f2.left]) > 180)
    return {};
  if (g.F->value[f1.right] == 0 && mean_angle(g.G) >= -17) return {};
  const int m = vx_min(g.F, g.F->value, f1.right, f2.left);
  if (m < 0) return {};
  PoundRight r;
  r.u = pct(m - g.F->value[f2.right], g.W - 1);
  if (pct(g.F->value[p2] - m, g.W - 1) <= 11) return {};
  r.f = g.F->pos[f1.right];
  r.dv = pct(g.RD->value[p2], g.W);
  r.y2 = g.F->pos[p2];
  r.y1 = g.F->pos[p1];
  return r;
}

bool pound_left_check(const LetterGlyph& g, int f) {
  const int i = first_turn_le_from(g.G, 1, 0);
  if (pct(g.G->pos[i], g.R - 1) <= 27) return false;
  const FitPeaks k = fit_peaks(g.LD);
  if (k.n == 0 || k.n > 2) return false;
  int e = k[0];
  if (k.n == 2) {
    if (pct(g.LD->value[k[0]], g.W - 1) > 23 || pct(iabs(f - g.LD->pos[k[0]]), g.R) > 15)
      return false;
    e = k[1];
  }
  if (pct(g.LD->pos[e], g.R - 1) <= 46) return false;
  return pct(g.G->value[e], g.W - 1) < 50;
}

// The foot: its span s and, for a shallow middle notch, its depth z.
bool pound_bottom_check(const LetterGlyph& g, int* s, int* z) {
  const int o1 = vx_first_le(g.BF, frac128(38, g.R));
  const int o2 = vx_last_le(g.BF, frac128(38, g.R));
  if (o1 < 0) return false;
  *s = g.BF->pos[o2] - g.BF->pos[o1];
  if (pct(*s, g.W) <= 67 || pct(*s, g.R) <= 32) return false;
  const FitPeaks k = fit_peaks(g.BD);
  if (k.n > 2) return false;
  *z = 0;
  if (k.n == 0) return poly_mean_abs_angle(g.BF, o1, o2) <= 24;
  const int e = k[0];
  if (pct(g.BD->value[e], g.R) > 16) return false;
  if (g.BD->value[e] < g.BF->value[e] - frac128(13, g.R)) return pct(g.BD->pos[e], g.W) > 74;
  if (pct(g.BD->pos[e], g.W) <= 55) {
    *z = g.BD->value[e];
    return true;
  }
  return false;
}

bool pound_top_check(const LetterGlyph& g) {
  if (!in_range(mean_angle(g.TF), -35, 9) || mean_abs_angle(g.TF) <= 13) return false;
  return pct(largest_value(g.TD), g.R) < 10;
}

}  // namespace

int shape_rule_pound() {
  const LetterGlyph& g = shape_view();
  const CurrentGlyphState& cs = current_glyph_state();
  // 1.
  const PoundRight pr = pound_right_check(g);
  if (pr.y1 == 0) return shape_reject("pound 1");
  // 2.
  int s = 0;
  int z = 0;
  if (!pound_left_check(g, pr.f) || !pound_bottom_check(g, &s, &z) || !pound_top_check(g))
    return shape_reject("pound 2");
  // 3.
  if (pct(s, g.W) < 80) {
    const int o = vx_argmin_fwd(g.TF, g.TF->value, 0, last_of(g.TF));
    if (o < 0 || pct(g.TF->pos[o], g.W) < 43) return shape_reject("pound 3");
  }
  // 4.
  {
    const int c = vx_argmax_fwd(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()));
    if (c >= 0 && pct(g.CINK()->value[c], g.R) > 85 && pct(g.CINK()->pos[c], g.W) < 16)
      return shape_reject("pound 4");
  }
  // 5. Every column crossed about once above the upper notch, and at most
  // a few times below the lower.
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, cs.current_glyph_t, 0, 0, g.W - 1,
                           pr.y1);
  if (work_pct(1) < 50 || work_pct(2) > 17 || work_pct(3) != 0 || work_pct(4) != 0)
    return shape_reject("pound 5");
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, cs.current_glyph_t, 0, pr.y2,
                           g.W - 1, g.R - 1);
  if (work_pct(2) > 45 || work_pct(3) > 12 || work_pct(4) != 0) return shape_reject("pound 5");
  // 6.
  work_histogram(&g.up->crossings, pr.f, g.R - pr.f, 5);
  if (work_pct(3) > 30 || work_pct(2) > 70 || work_pct(4) != 0 || work_pct(1) < 20)
    return shape_reject("pound 6");
  // 7.
  if (work_pct(2) > 9 || z != 0) {
    if (work_pct(2) > 9 && work_pos(2) < 30) return shape_reject("pound 7");
    return 140;
  }
  // 8. A bar at or below the upper notch carrying most of the ink.
  const int a = profile_first_peak_ge(g.INK(), pr.y1);
  if (a >= 0 && a < last_of(g.INK())) {
    const int below = vx_max(g.INK(), g.INK()->value, a + 1, last_of(g.INK()));
    if (pct(g.INK()->value[a], below) > 90)
      return mean_angle(g.G) < -17 ? 140 : shape_reject("pound 8");
  }
  // 9.
  if (pr.u >= 20 || pct(s, g.R - 1) >= 73 ||
      pct(side_sample(g.left, pr.y2), side_sample(g.right, pr.y2)) <= 38)
    return 140;
  return shape_reject("pound 9");
}

// ---- cent -----------------------------------------------------------------------------------

namespace {

// The c's arc meeting the top (bottom) border about the middle.
bool cent_arc_check(const LetterGlyph& g, bool bottom) {
  const PolyProfile* P = fine_of(bottom ? g.bottom : g.top);
  const int o1 = vx_first_le(P, 2);
  const int o2 = vx_last_le(P, 2);
  if (o1 < 0) return false;
  const int x = (P->pos[o1] + P->pos[o2]) >> 1;
  if (bottom ? (x > frac128(70, g.W) || x < frac128(26, g.W))
             : (x > frac128(102, g.W) || x < frac128(45, g.W)))
    return false;
  if (o1 >= 2 && o2 + 1 < last_of(P)) {
    if (bottom && poly_mean_angle(P, o2 + 1, last_of(P)) < 10) return false;
    if (!bottom && poly_mean_angle(P, 0, o1 - 1) > 5) return false;
  }
  // The arc comes in from both sides: a segment before o1 is needed.
  if (o1 < 1) return false;
  if (P->pos[o2] - P->pos[o1] > frac128(26, g.W) || P->angle[o1 - 1] >= -39 || P->angle[o2] < -30)
    return false;
  const int k = bottom ? g.R - 3 : 2;
  const int w = g.W - side_sample(g.left, k) - side_sample(g.right, k);
  return w <= frac128(bottom ? 41 : 54, g.W);
}

}  // namespace

int shape_rule_cent() {
  const LetterGlyph& g = shape_view();
  const int gl = last_of(g.G);
  // 1.
  if (g.V(4) != 0 || g.V(3) > 35) return shape_reject("cent 1");
  // 2.
  if (pct(g.G->value[0], g.W) <= 34 || g.G->angle[0] > 0) return shape_reject("cent 2");
  // 3. The left side's slant from end to end.
  int c = 0;
  if (!angle_between(0, g.G->value[0], g.G->pos[gl], g.G->value[gl], &c) || !in_range(c, -32, 4))
    return shape_reject("cent 3");
  // 4.
  if (convex(g.G)) {
    if (!in_range(poly_mean_angle_dev(g.G, 0, gl, c), 20, 35)) return shape_reject("cent 4");
  } else {
    if (gl < 4) return shape_reject("cent 4");
    int s = 1;
    if (g.G->turn[1] < 0) {
      if (!in_range(g.G->turn[1], -65, -20)) return shape_reject("cent 4");
      s = 2;
    }
    const int i = first_turn_le_from(g.G, s, 0);
    if (pct(g.G->pos[i], g.R) < 65) return shape_reject("cent 4");
  }
  // 5.
  if (largest_value(g.BD) > 1 || largest_value(g.TD) > 1) return shape_reject("cent 5");
  // 6. The right notch.
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n == 0 || k.n > 2) return shape_reject("cent 6");
  const int p = k[k.n - 1];
  const int a = vx_find_le_back(g.RD, g.RD->value, 0, p, 1);
  const int b = vx_find_le_fwd(g.RD, g.RD->value, p, last_of(g.RD), 1);
  if (a < 0 || b < 0 || a >= b - 2 ||
      !in_range(pct((g.RD->pos[a] + g.RD->pos[b]) >> 1, g.R), 38, 58) ||
      pct(g.F->value[p], g.W) <= 29)
    return shape_reject("cent 6");
  // 7.
  work_histogram(&g.up->crossings, g.RD->pos[a + 1], g.RD->pos[b - 1] - g.RD->pos[a + 1] + 1, 5);
  if (work_pct(2) < 75 && (!cent_arc_check(g, true) || !cent_arc_check(g, false)))
    return shape_reject("cent 7");
  // 8. The bar does not end in a foot.
  return pct(g.ink(g.R - 1), g.W) < 24 ? 145 : shape_reject("cent 8");
}

// ---- section --------------------------------------------------------------------------------

namespace {

int section_right_row;
int section_left_row;

bool section_right_check(const LetterGlyph& g, int* e) {
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n != 1 && k.n != 2) return false;
  const int b = k[0];
  if (!in_range(pct(g.RD->value[b], g.W), 25, 75)) return false;
  section_right_row = g.RD->pos[b];
  if (!in_range(pct(g.RD->pos[b], g.R), 9, 32) || !convex(g.F, 0, b)) return false;
  *e = crossing_rows_equal(&g.up->crossings, 0, section_right_row - 1, 2) == 0 ? 1 : 0;
  int s = 1;
  if (b + 1 <= last_of(g.F) && g.F->turn[b + 1] < 0 &&
      (pct(g.F->run[b], g.R) <= 11 || g.F->run[b] <= 2))
    s = 2;
  int i = -1;
  for (int v = b + s; v <= last_of(g.F); ++v)
    if (g.F->turn[v] <= 0) {
      i = v;
      break;
    }
  if (i < 0) return g.V(4) >= 20;
  if (!in_range(pct(g.F->pos[i], g.R), 55, 80)) return false;
  return pct(g.RD->value[i], g.W) < 26;
}

bool section_left_check(const LetterGlyph& g) {
  if (g.G->vertex_count <= 5) return false;
  int j = first_turn_le_from(g.G, 1, 0);
  if (pct(g.G->pos[j], g.R) <= 16 || poly_mean_angle(g.G, 0, j) > 15) return false;
  const int d = pct(g.LD->value[j], g.W);
  int o = 0;
  if (pct(g.G->pos[j], g.R) <= 40) {
    if (d > 23) return false;
    const int i = first_turn_le_from(g.G, j + 1, 0);
    if (pct(g.LD->value[i], g.W) < 30) return false;
    o = j;
    j = i;
  } else {
    if (d < 34) return false;
    const int m = vx_argmin_fwd(g.G, g.G->value, j, last_of(g.G));
    if (m < 0 || pct(g.G->pos[m], g.R) < 71) return false;
    o = 0;
  }
  section_left_row = g.G->pos[j];
  if (pct(g.G->pos[j], g.R) > 85 || poly_mean_abs_angle(g.G, o, j) <= 19) return false;
  return pct(g.G->pos[j] - g.G->pos[o], g.R) >= 32;
}

bool section_bottom_check(const LetterGlyph& g, int e) {
  if (e == 1 && mean_abs_angle(g.BF) > 25) return false;
  return largest_value(g.BD) == 0;
}

}  // namespace

int shape_rule_section() {
  const LetterGlyph& g = shape_view();
  section_right_row = 0;
  section_left_row = 0;
  // 1.
  if (!code_allowed(175)) return shape_reject("section 1");
  if (g.H(0) != 0 || g.H(3) != 0 || g.H(4) != 0 || g.H(2) > 80) return shape_reject("section 1");
  // 2.
  int e = 0;
  if (!section_right_check(g, &e) || !section_left_check(g) || !section_bottom_check(g, e))
    return shape_reject("section 2");
  // 3.
  if (largest_value(g.TD) != 0) return shape_reject("section 3");
  // 4. The left notch well below the right one.
  if (pct(section_left_row - section_right_row, g.R) <= 34) return shape_reject("section 4");
  // 5.
  work_histogram(&g.up->crossings, section_right_row, section_left_row - section_right_row, 5);
  return work_pct(2) >= 20 ? 175 : shape_reject("section 5");
}

// ---- 242 ------------------------------------------------------------------------------------

namespace {

// 2. Mostly one or two crossings a row and a column, and about as many
// each way.
bool smacker_crossings(const LetterGlyph& g) {
  if (g.H(1) < 15 || g.H(1) > 85 || g.H(1) + g.H(2) <= 84 || (g.H(3) > 9 && g.H(2) < 30) ||
      g.H(3) > 15)
    return false;
  if (g.V(1) < 15 || g.V(1) > 90 || g.V(1) + g.V(2) < 80 || (g.V(3) > 9 && g.V(2) < 40) ||
      g.V(3) > 20)
    return false;
  return iabs(g.V(1) - g.H(1)) <= 40 && iabs(g.V(2) - g.H(2)) <= 40;
}

// 3. The four corners: the top left and the bottom right cut off a
// little, the other two full; held closer when the crossings match well.
bool smacker_corners(const LetterGlyph& g) {
  const int d = iabs(g.V(1) - g.H(1));
  const int gg = iabs(g.V(2) - g.H(2));
  const int top_rows = frac128(26, g.R);
  const int bottom_from = frac128(102, g.R);
  const int tl = pct(least_sample(g.left, 0, top_rows), g.W);
  const int tr = pct(least_sample(g.right, 0, top_rows), g.W);
  const int bl = pct(least_sample(g.left, bottom_from, g.R - 1), g.W);
  const int br = pct(least_sample(g.right, bottom_from, g.R - 1), g.W);
  const int m = iabs(tl - br);
  if (iabs(d - gg) < 6) return !(tl > 20 || br > 25 || m > 7 || tr > 10 || bl > 10);
  return !(tl > 20 || br > 20 || tr > 5 || bl > 5 || m > 10);
}

// 4. The sides bend in no deeper than a third of the width, and alike.
bool smacker_sides_alike(const LetterGlyph& g) {
  const int gv = vx_argmax_fwd(g.G, g.G->value, 1, last_of(g.G) - 1);
  const int fv = vx_argmax_fwd(g.F, g.F->value, 1, last_of(g.F) - 1);
  const int o = gv < 0 ? 0 : pct(g.G->value[gv], g.W);
  const int t = fv < 0 ? 0 : pct(g.F->value[fv], g.W);
  if (t > 35 || o > 35 || iabs(o - t) > 20) return false;
  if (t <= 10 || o <= 10) return !(iabs(o - t) > 10 && (t > 20 || o > 20));
  return iabs(o - t) <= 10;
}

// 5. Shallow notches, about as deep on opposite sides.
bool smacker_notches_alike(const LetterGlyph& g) {
  const int cl = pct(largest_value(g.LD), g.W);
  const int cr = pct(largest_value(g.RD), g.W);
  const int ct = pct(largest_value(g.TD), g.R);
  const int cb = pct(largest_value(g.BD), g.R);
  const int dx = iabs(cl - cr);
  const int dy = iabs(ct - cb);
  const int dd = iabs(dx - dy);
  const int most = std::max({cl, cr, ct, cb});
  return !(most > 25 || dx > 20 || dy > 20 || dd > 20 ||
           (most > 20 && (dx > 10 || dy > 10 || dd > 10)));
}

// 10. A ring crossed twice in its middle rows with a deep notch at top
// and bottom.
bool smacker_notched_ring(const LetterGlyph& g) {
  const int y = frac128(19, g.R);
  const int rows = g.R - 2 * y;
  if (rows <= 0 || pct(crossing_rows_equal(&g.up->crossings, y, g.R - y - 1, 2), rows) < 96)
    return false;
  int gb = 0, hb = 0, gt = 0, ht = 0;
  for (const bool bottom : {true, false}) {
    const PolyProfile* end_depth = depth_of(bottom ? g.bottom : g.top);
    const int n = vx_argmax_fwd(end_depth, end_depth->value, 0, last_of(end_depth));
    const int a = vx_find_le_back(end_depth, end_depth->value, 0, n, 1);
    const int b = vx_find_le_fwd(end_depth, end_depth->value, n, last_of(end_depth), 1);
    const int span = a < 0 || b < 0 ? 0 : pct(end_depth->pos[b] - end_depth->pos[a], g.W);
    const int depth = n < 0 ? 0 : pct(end_depth->value[n], g.R);
    (bottom ? gb : gt) = span;
    (bottom ? hb : ht) = depth;
  }
  return gb < 55 && gt < 55 && hb > 15 && ht > 15;
}

// Where the top and the bottom touch their borders: the first and the
// last touching column of each, in percent of the width (0 when none).
struct SmackerEnds {
  int xb = 0;
  int xt = 0;
  int fb = 0;
  int ft = 0;
};
SmackerEnds smacker_ends(const LetterGlyph& g, int xb, int xt) {
  SmackerEnds e;
  e.xb = xb < 0 ? 0 : pct(xb, g.W);
  e.xt = xt < 0 ? 0 : pct(xt, g.W);
  e.fb = pct(std::max(first_sample_le(g.bottom, 1), 0), g.W);
  e.ft = pct(std::max(first_sample_le(g.top, 1), 0), g.W);
  return e;
}

// 11. The ends touch their borders over spans that suit the ring.
bool smacker_end_spans(const SmackerEnds& e) {
  if (e.xb <= 84 && e.xt <= 84 && e.fb <= 4 && e.ft <= 4) return false;
  return !((e.xb >= 95 && e.xt >= 95 && e.fb > 10 && e.ft > 10) || (e.xt >= 93 && e.ft > 25) ||
           (e.xt > 70 && e.xt < 80 && e.ft <= 6));
}

// 12. A square with straight sides.
bool smacker_straight_square(const LetterGlyph& g, const SmackerEnds& e) {
  if (!(e.xb > 80 && e.fb < 15 && e.xt > 80 && e.ft < 15)) return false;
  const auto straight = [](const PolyProfile* P, int side, bool level) {
    const int s = poly_longest_segment(P);
    return s >= 0 && pct(P->run[s], side) > 55 && (!level || iabs(P->angle[s]) < 5);
  };
  return straight(g.G, g.R, true) && straight(g.F, g.R, true) && straight(g.TF, g.W, true) &&
         straight(g.BF, g.W, true) && g.H(2) > 55;
}

}  // namespace

int shape_rule_smacker() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(242) || !in_range(pct(g.W, g.R), 80, 130)) return shape_reject("242 1");
  // 2.
  if (!smacker_crossings(g)) return shape_reject("242 2");
  // 3. The four corners.
  if (!smacker_corners(g)) return shape_reject("242 3");
  // 4.
  if (!smacker_sides_alike(g)) return shape_reject("242 4");
  // 5.
  if (!smacker_notches_alike(g)) return shape_reject("242 5");
  // 6.
  const int f1 = vx_first_le(g.F, frac128(13, g.W));
  const int f2 = vx_last_le(g.F, frac128(13, g.W));
  const int g2 = vx_last_le(g.G, frac128(13, g.W));
  if (f1 < 0 || g2 < 0) return shape_reject("242 6");
  const int r1 = pct(g.F->pos[f1], g.R);
  const int r2 = pct(g.F->pos[f2], g.R);
  if (r1 > 15 || pct(g.G->pos[g2], g.R) <= 74) return shape_reject("242 6");
  // 7.
  {
    const int last_left = last_sample_le(g.left, 1);
    const int q = last_left < 0 ? 0 : pct(last_left, g.R);
    if (r2 >= 36 && pct(largest_value(g.TD), g.R) == 0 && q <= 84) return shape_reject("242 7");
  }
  // 8.
  {
    const int v = poly_vertex_at_or_before(g.F, g.R >> 1);
    if (r2 <= 69 && v >= 0 && poly_mean_angle(g.F, v, last_of(g.F)) > 25)
      return shape_reject("242 8");
  }
  // 9.
  const int xb = last_sample_le(g.bottom, 1);
  const int xt = last_sample_le(g.top, 1);
  {
    const int back = frac128(19, g.W);
    const int hb = pct(largest_sample(g.bottom, std::max(xb - back, 0), xb), g.R);
    const int ht = pct(largest_sample(g.top, std::max(xt - back, 0), xt), g.R);
    if (pct(xb, g.W) <= 74 && hb <= 9 && ht <= 9) return shape_reject("242 9");
  }
  // 10. A ring crossed twice in its middle rows with a deep notch at top
  // and bottom is refused.
  if (smacker_notched_ring(g)) return shape_reject("242 10");
  // 11.
  const SmackerEnds ends = smacker_ends(g, xb, xt);
  if (!smacker_end_spans(ends)) return shape_reject("242 11");
  // 12. A square with straight sides is not the ring.
  if (smacker_straight_square(g, ends)) return shape_reject("242 12");
  // 13.
  const int i0 = pct(std::max(g.ink(0), g.ink(1)), g.W);
  const int i1 = pct(std::max(g.ink(g.R - 2), g.ink(g.R - 1)), g.W);
  if (i0 <= 70 || i1 <= 70 || i0 + i1 <= 160) return 242;
  if (g.H(2) <= 40 || g.H(2) - g.V(2) <= 20) return 242;
  return shape_reject("242 13");
}

// ---- yen ------------------------------------------------------------------------------------

namespace {

// 2. The V of the arms: one notch from the top, its feet and its depth
// about the middle. Its vertex in *peak.
bool yen_arms(const LetterGlyph& g, int* peak) {
  if (fit_peaks(g.TD).n != 1) return false;
  const int p = vx_argmax_fwd(g.TD, g.TD->value, 0, last_of(g.TD));
  const Feet ft = feet_of(g.TD, p);
  if (pct(g.TD->pos[ft.right] - g.TD->pos[ft.left], g.W) < 12 ||
      pct(g.TD->pos[ft.left], g.W) > 66 || pct(g.TD->pos[ft.right], g.W) < 48)
    return false;
  *peak = p;
  return in_range(pct(g.TD->value[p], g.R), 12, 46) && in_range(pct(g.TD->pos[p], g.W), 24, 70);
}

// 3. Nothing crosses the notch (rows gn - l .. gn, column h) from the
// sides.
bool yen_notch_clear(const LetterGlyph& g, int gn, int h, int l) {
  const int lo = poly_vertex_at_or_after(g.G, gn - l);
  const int hi = poly_vertex_at_or_before(g.G, gn);
  const int lo_f = poly_vertex_at_or_after(g.F, gn - l);
  const int hi_f = poly_vertex_at_or_before(g.F, gn);
  return !(lo < 0 || hi < lo || lo_f < 0 || hi_f < lo_f || !(vx_max(g.G, g.G->value, lo, hi) < h) ||
           g.W - h < vx_max(g.F, g.F->value, lo_f, hi_f));
}

// The middle column of the ink in row r.
int yen_row_centre(const LetterGlyph& g, int r) {
  return side_sample(g.left, r) +
         ((g.W - side_sample(g.right, r) - side_sample(g.left, r) - 1) >> 1);
}

// 7. The stem: its fullest row r among the last three and that row's
// centre c0; the row of the left notch's deepest sample in percent, q0
// (-1 without a left notch).
struct YenStem {
  int r = 0;
  int c0 = 0;
  bool left_notch = false;
  int q0 = -1;
};
YenStem yen_stem(const LetterGlyph& g) {
  YenStem s;
  s.r = g.R - 3;
  for (int y = std::max(g.R - 3, 0); y <= g.R - 1; ++y)
    if (g.ink(y) >= g.ink(s.r)) s.r = y;
  s.c0 = yen_row_centre(g, s.r);
  const FitPeaks lp = fit_peaks(g.LD);
  s.left_notch = lp.n > 0;
  if (lp.n > 0) {
    const int q = lp[0];
    const Feet fq = feet_of(g.LD, q);
    int y0 = g.LD->pos[q];
    for (int y = g.LD->pos[q]; y <= g.LD->pos[fq.right] - 1; ++y)
      if (side_sample(g.left, y) >= side_sample(g.left, y0)) y0 = y;
    s.q0 = pct(y0, g.R);
  }
  return s;
}

// 8. The bars: row-ink peaks above three quarters of the height and below
// the notch (l its depth), wider than 102/128 of the widest of them.
struct YenBars {
  int v[kPolyMaxPeaks] = {};
  int n = 0;
};
YenBars yen_bars(const LetterGlyph& g, int l, const YenStem& stem) {
  const FitPeaks ip = fit_peaks(g.INK());
  bool qualifies[kPolyMaxPeaks] = {};
  int wmax = 0;
  for (int i = 0; i < ip.n; ++i) {
    const int pr = pct(g.INK()->pos[ip[i]], g.R);
    const int pv = pct(g.INK()->value[ip[i]], g.W);
    qualifies[i] = pr < 76 && (pr > pct(l + 1, g.R) ||
                               (stem.left_notch && pr > frac128(96, pct(l, g.R)) && pr > stem.q0));
    if (qualifies[i]) wmax = std::max(wmax, pv);
  }
  YenBars bars;
  for (int i = 0; i < ip.n; ++i)
    if (qualifies[i] && pct(g.INK()->value[ip[i]], g.W) > frac128(102, wmax))
      bars.v[bars.n++] = ip[i];
  return bars;
}

// A bar's turn: the left side's turn where it bends out most steeply
// near the bar's row.
int yen_bar_turn(const LetterGlyph& g, int v) {
  const int y = g.INK()->pos[v];
  const int limit = std::min(g.R, y + ((g.R + 2) >> 2));
  int i = poly_vertex_at_or_after(g.G, y - 3);
  int best = -1;
  for (; i >= 0 && i < last_of(g.G); ++i) {
    if (g.G->angle[i] > 0 && (best < 0 || g.G->angle[i] > g.G->angle[best])) best = i;
    if (g.G->pos[i + 1] >= limit) break;
  }
  return best < 0 ? 0 : static_cast<int>(g.G->turn[best]);
}

// 9. The widest bar's centre lies on the line from the notch (row l,
// column h) to the stem's centre.
bool yen_widest_bar_on_axis(const LetterGlyph& g, const YenBars& bars, const YenStem& stem, int h,
                            int l) {
  if (bars.n == 0) return false;
  int widest = bars.v[0];
  for (int i = 1; i < bars.n; ++i)
    if (g.INK()->value[bars.v[i]] > g.INK()->value[widest]) widest = bars.v[i];
  const int b = g.INK()->pos[widest];
  const int cb = yen_row_centre(g, b);
  // The stem's row falls on the notch's only for a glyph a few rows high.
  if (stem.r == l) return false;
  return pct(iabs(cb - h - (stem.c0 - h) * (b - l) / (stem.r - l)), g.W) <= 25;
}

}  // namespace

int shape_rule_yen() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(248)) return shape_reject("yen 1");
  if (g.H(0) > 0 || g.H(1) < 45 || !in_range(g.M(1), 45, 80) || g.H(2) > 55 || g.M(2) > 33 ||
      g.H(3) > 0 || g.H(4) > 0 || g.V(0) > 0)
    return shape_reject("yen 1");
  // 2. The V of the arms.
  int p = 0;
  if (!yen_arms(g, &p)) return shape_reject("yen 2");
  // 3. Nothing crosses the notch from the sides.
  const int gn = g.TF->value[p];
  const int h = g.TF->pos[p];
  const int l = g.TD->value[p];
  if (!yen_notch_clear(g, gn, h, l)) return shape_reject("yen 3");
  // 4.
  {
    const int row = first_sample_le(g.right, 2);
    if (row < 0 || pct(row, g.R) > 7) return shape_reject("yen 4");
  }
  // 5.
  const int sl = profile_max_on_steep_segments(g.G, g.R >> 2);
  const int sr = profile_max_on_steep_segments(g.F, g.R >> 2);
  if (sr > frac128(38, g.W) && sl < frac128(38, g.W)) return shape_reject("yen 5");
  // 6.
  if (g.G->run[0] > frac128(15, g.R) && g.G->angle[0] < -30) return shape_reject("yen 6");
  // 7. The stem's centre and the left notch's row.
  const YenStem stem = yen_stem(g);
  // 8. The bars.
  const YenBars bars = yen_bars(g, l, stem);
  // 9.
  if (!yen_widest_bar_on_axis(g, bars, stem, h, l)) return shape_reject("yen 9");
  // 10.
  const auto pr_of = [&](int v) { return pct(g.INK()->pos[v], g.R); };
  const auto pv_of = [&](int v) { return pct(g.INK()->value[v], g.W); };
  if (bars.n == 1) {
    if (pr_of(bars.v[0]) < 30 || yen_bar_turn(g, bars.v[0]) <= 0) return shape_reject("yen 10");
    return pv_of(bars.v[0]) >= 48 ? 248 : shape_reject("yen 10");
  }
  if (bars.n == 2) {
    if (pr_of(bars.v[0]) < 22 ||
        (yen_bar_turn(g, bars.v[0]) <= 0 && yen_bar_turn(g, bars.v[1]) <= 0))
      return shape_reject("yen 10");
    return pv_of(bars.v[0]) >= 48 || pv_of(bars.v[1]) >= 48 ? 248 : shape_reject("yen 10");
  }
  return 248;
}
