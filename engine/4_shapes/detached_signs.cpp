// The detached-sign test (table entry 88): lone accents, dots, commas,
// quotes and bars, the catch-all for glyphs too small or too plain for the
// letter tests. It never declines: a glyph no branch takes is rejected.
#include <algorithm>
#include <cstdlib>

#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"

namespace {

using letter_fits::convex;
using letter_fits::mean_abs_angle;
using letter_fits::mean_angle;
using letter_steps::page_rows;

// What the test measures of one side or end of the glyph.
struct SignMeasure {
  // 1 when the side's coarse fit (mode 3: its fine fit) is convex, else 0.
  int convex;
  // For a side, the fine fit's mean angle; for an end, that angle scaled by 100 / a.
  int mean_angle;
  // For a side with one deep notch, that notch's row in percent of g.R; 0 on the notch-free path.
  int notch_row;
  int foot_a;
  int foot_b;
  // Where the first and last lowest fine-fit values lie, in percent of g.R for sides and of g.W
  // for ends.
  int near_first;
  int near_last;
  // Sharp turns or steep segments counted along a notch-free side; 1 on the notch path.
  int bends;
  // 1 only when mode 0 finds a steep early segment on a low value followed by values above g.W /
  // 2.
  int step;
};

int largest_value(const PolyProfile* p) { return profile_max(p->value, 0, poly_last_of(p)); }

// The cast reads each sample as an unsigned byte, so a sample above 127 counts as 128 to 255, not
// as a negative number.
int ink_row(const LetterGlyph& g, int r) { return static_cast<uint8_t>(g.up->row_ink.samples[r]); }

int total_ink(const LetterGlyph& g) {
  int sum = 0;
  for (int r = 0; r < g.R; ++r) sum += ink_row(g, r);
  return sum;
}

// The lower half's ink as a percentage of the upper half's.
int half_ink_ratio(const LetterGlyph& g) {
  // h is half of g.R rounded down, so an odd g.R leaves its middle row out of both sums: g.R = 7
  // gives h = 3, adding rows 0 to 2 against rows 4 to 6 and skipping row 3.
  const int h = g.R >> 1;
  int upper = 0;
  int lower = 0;
  for (int r = 0; r < h; ++r) upper += ink_row(g, r);
  for (int r = g.R - h; r < g.R; ++r) lower += ink_row(g, r);
  return percent_of(lower, upper);
}

// ---- the accents ----------------------------------------------------------------------

bool sign_circumflex_check(const LetterGlyph& g, int a) {
  // Every check must pass; the first failure returns false.
  if (g.V(1) != 100) return false;
  uint8_t peaks[kPolyMaxPeaks];
  if (poly_count_peaks(peaks, g.BD) != 1) return false;
  if (g.BF->turn[peaks[0]] < -110) return false;
  if (mean_angle(g.G) > -5 || mean_angle(g.F) > -5) return false;
  int s = 0;
  int e = 0;
  // Finding a swing in the bottom depth fit rejects the glyph.
  if (poly_find_swing(g.BD, 0, 65, g.W / 3, g.W, &s, &e)) return false;
  if (!convex(g.TF) || std::abs(mean_angle(g.TF)) > 10) return false;
  const int steep = mean_abs_angle(g.TF);
  // A shallow top (mean absolute angle below 25) passes only if it is at least 16, a is at most
  // 50, the coarse top fit has three vertices with one end leaning by 10 or more, and its middle
  // vertex lies 30 to 70 percent across.
  if (steep < 25) {
    if (steep < 16 || a > 50) return false;
    if (g.TC->vertex_count != 3) return false;
    if (!(g.TC->angle[0] <= -10 || g.TC->angle[1] >= 10)) return false;
    // For example g.W = 21 and pos[1] = 10 gives 50, inside the 30 to 70 band.
    const int mid = percent_of(g.TC->pos[1], g.W - 1);
    if (mid < 30 || mid > 70) return false;
  }
  return convex(g.F) && convex(g.G);
}

bool sign_diaeresis_check(const LetterGlyph& g, int a) {
  if (g.V(2) != 0 || g.V(3) != 0 || g.V(4) != 0 || g.H(3) != 0 || g.H(4) != 0 || a > 70)
    return false;
  int c = 0;
  // With g.V(0) set, the centre c comes from g.VM(0); otherwise it is taken from an empty, sharply
  // turning gap in the column ink between its first and last vertex.
  if (g.V(0) != 0) {
    if (g.V(0) > 40) return false;
    c = g.VM(0);
  } else {
    if (g.CINK()->vertex_count < 3) return false;
    const int last = poly_last_of(g.CINK());
    const int gap = profile_argmin_fwd(g.CINK()->value, 1, last - 1);
    if (gap < 0 || g.CINK()->value[gap] != 0 || g.CINK()->turn[gap] < 100) return false;
    c = percent_of(g.CINK()->pos[gap], g.W);
  }
  // c must sit within 10 of the middle: 58 passes, 61 fails.
  if (std::abs(50 - c) > 10) return false;
  if (!convex(g.G) || !convex(g.F)) return false;
  return std::abs(mean_angle(g.F) - mean_angle(g.G)) <= 30;
}

// The slant of an acute (lean 1) or a grave accent (lean -1, every angle
// read the other way): the ends and both sides lean alike. test_aux gets
// 50 less the left side's mean angle plus the right side's, as measured.
bool sign_slant(const LetterGlyph& g, int code, int lean) {
  if (!code_allowed(code)) return false;
  const int left = mean_angle(g.G);
  // With lean 1 this needs BF's mean angle at least 9, TF's at most -9 and the left side's at most
  // -5; lean -1 flips every sign, for example the left side's mean angle must then be at least 5.
  if (lean * mean_angle(g.BF) < 9 || lean * mean_angle(g.TF) > -9 || lean * left > -5) return false;
  CurrentGlyphState& s = current_glyph_state();
  // test_aux is written before the right side is checked, so a failed acute try leaves it set
  // until the grave try overwrites it.
  s.test_aux = 50 - left;
  const int right = mean_angle(g.F);
  if (lean * right < 5) return false;
  // For example a left angle of -12 and a right angle of 10 leave test_aux at 50 + 12 + 10 = 72.
  s.test_aux += right;
  return true;
}

int sign_acute_grave_check(const LetterGlyph& g, int a) {
  // All four coarse fits must be convex and no side may have any depth, so the glyph has no notch
  // at all.
  for (const EdgeProfileSet* s : {g.left, g.right, g.bottom, g.top})
    if (!convex(&s->coarse)) return 0;
  for (const EdgeProfileSet* s : {g.left, g.right, g.bottom, g.top})
    if (largest_value(&s->depth) > 0) return 0;
  if (!(g.V(1) == 100 || g.H(1) == 100)) return 0;
  if (a < 50) return 0;
  // Ink may fill at most 75 percent of the g.R by g.W box: g.R = 4, g.W = 10 and 28 inked samples
  // give 70, which passes.
  if (percent_of(total_ink(g), g.R * g.W) > 75) return 0;
  // The acute slant is tried first, so a glyph fitting both slants is returned as 1.
  if (sign_slant(g, 131, 1)) return 1;
  if (sign_slant(g, 130, -1)) return -1;
  return 0;
}

int sign_tilde_check(const LetterGlyph& g, int a) {
  if (g.V(1) != 100 || a < 20 || a > 55) return 0;
  // g.W must exceed g.R by at least 3.
  if (g.W - g.R < 3) return 0;
  const int pb = poly_deepest_vertex(g.BD);
  const int pt = poly_deepest_vertex(g.TD);
  if (pb < 0 || pt < 0) return 0;
  const int eb = g.BD->value[pb];
  const int et = g.TD->value[pt];
  // When either deepest notch is deeper than half of g.R, the two depths may differ by at most 30
  // percent of g.R.
  if ((et > g.R >> 1 || eb > g.R >> 1) && percent_of(std::abs(et - eb), g.R) > 30) return 0;
  // Two notches within 15 percent of g.W of each other across the glyph reject it.
  if (eb != 0 && et != 0 && percent_of(std::abs(g.TF->pos[pt] - g.BF->pos[pb]), g.W) < 15) return 0;
  if (mean_angle(g.BF) > 18) return 0;
  if (g.TF->vertex_count > 2) {
    // For g.W = 20 this reads (2180 - 45) >> 7 = 16, the last top-fit vertex at or before 16.
    const int v = poly_vertex_at_or_before(g.TF, (109 * g.W - 45) >> 7);
    if (v >= 1 && profile_max(g.TF->angle, 1, v) > 50) return 0;
  }
  if (g.BF->vertex_count > 2) {
    const int last = poly_last_of(g.BF);
    if (profile_max(g.BF->angle, 0, last - 2) > 50) return 0;
  }
  if (largest_value(g.LD) > 0 || largest_value(g.RD) > 0) return 0;
  // A missing notch, a top notch in the left half or a bottom notch in the right half settles on
  // 1; only the opposite layout reaches the area and angle balance below.
  if (eb == 0 || et == 0 || g.TF->pos[pt] <= g.W >> 1 || g.BF->pos[pb] >= g.W >> 1) return 1;
  if (percent_of(poly_area(g.TD), g.RW) <= 5 && mean_angle(g.TF) >= -8 &&
      poly_mean_abs_angle(g.TF, 0, pt) - poly_mean_abs_angle(g.TF, pt, poly_last_of(g.TF)) <= 8)
    return 1;
  if (percent_of(poly_area(g.BD), g.RW) > 5 || mean_angle(g.BF) > 8) return -1;
  if (poly_mean_abs_angle(g.BF, pb, poly_last_of(g.BF)) - poly_mean_abs_angle(g.BF, 0, pb) <= 8)
    return 1;
  return -1;
}

// ---- the bars ---------------------------------------------------------------------------

bool sign_dash_check(const LetterGlyph& g) {
  if (g.V(0) != 0 || g.V(1) <= 90 || g.V(2) != 0 || g.V(3) != 0 || g.V(4) != 0) return false;
  // The width-to-height check in 64ths: g.W = 9, g.R = 5 gives 576 / 5 = 115 and passes; g.W = 8
  // gives 102 and fails.
  if (64 * g.W / g.R < 115) return false;
  const int steep_limit = g.W <= 10 ? 24 : 20;
  if (mean_abs_angle(g.TF) > steep_limit || mean_abs_angle(g.BF) > steep_limit ||
      std::abs(mean_angle(g.TF)) > 10 || std::abs(mean_angle(g.BF)) > 10)
    return false;
  const int h = g.R >> 1;
  const int tn = g.TF->vertex_count;
  const int bn = g.BF->vertex_count;
  // Both fits' second-to-last vertices past h, with the top one falling and the bottom one rising
  // there, reject the glyph; the next line does the same for the first segments.
  if (tn >= 2 && bn >= 2 && g.TF->pos[tn - 2] > h && g.BF->pos[bn - 2] > h &&
      g.TF->angle[tn - 2] < -5 && g.BF->angle[bn - 2] > 5)
    return false;
  if (g.TF->run[0] < h && g.BF->run[0] < h && g.TF->angle[0] > 5 && g.BF->angle[0] < -5)
    return false;
  const int tlast = poly_last_of(g.TF);
  const int u = profile_argmin_fwd(g.TF->value, 0, tlast);
  const int v = profile_argmin_back(g.TF->value, 0, tlast);
  // A dip in the top fit lying between a quarter and three quarters of g.W, falling by more than
  // 20 before it and rising by more than 20 after it, rejects the glyph.
  if (u >= 0 && v >= 0 && u <= v && g.TF->pos[u] > g.W >> 2 && g.TF->pos[v] < (3 * g.W) >> 2 &&
      poly_mean_angle(g.TF, 0, u) < -20 && poly_mean_angle(g.TF, v, tlast) > 20)
    return false;
  uint8_t peaks[kPolyMaxPeaks];
  if (poly_count_peaks(peaks, g.RD) > 0 && g.RD->value[peaks[0]] > g.W >> 1) return false;
  for (const EdgeProfileSet* s : {g.bottom, g.top}) {
    const int e = largest_value(&s->depth);
    // The depth limit grows with g.R: g.R = 20 gives (10240 - 448) >> 7 = 76, so a depth of 5 (80)
    // rejects and 4 (64) passes.
    if (e >= 2 && 16 * e > (512 * g.R - 448) >> 7) return false;
  }
  // At four rows or fewer the ink share is not checked; otherwise at least half of the box must be
  // inked.
  if (g.R <= 4) return true;
  return total_ink(g) >= (g.R * g.W) >> 1;
}

// ---- quotes, commas and dots -------------------------------------------------------------

bool sign_double_quote_check(const LetterGlyph& g, int a) {
  if (a < 60 || a > 85 || g.V(1) != 100) return false;
  if (g.H(2) < 50 || g.H(1) + g.H(2) < 95 || g.M(1) > 35 || g.M(2) < 60) return false;
  if (!convex(g.TC) || mean_abs_angle(g.TF) > 15) return false;
  if (!convex(g.LC)) return false;
  const int left = mean_angle(g.G);
  if (left < 0 || left > 20) return false;
  if (!convex(g.RC)) return false;
  const int f = mean_angle(g.F);
  if (f < 0 || f > 20) return false;
  uint8_t peaks[kPolyMaxPeaks];
  if (poly_count_peaks(peaks, g.BD) != 1) return false;
  const int p = peaks[0];
  // The single bottom notch must reach at least half of g.R.
  if (g.BD->value[p] < g.R >> 1) return false;
  int fa = 0;
  int fb = 0;
  poly_peak_feet(g.BD, p, &fa, &fb);
  // The notch's two feet must straddle 40 percent of g.W.
  return percent_of(g.BD->pos[fa], g.W) <= 40 && percent_of(g.BD->pos[fb], g.W) >= 40;
}

// One side of the glyph: mode 0 the left, 1 the right, 3 a second look at
// the left on its fine fit. m is the ink median row in percent.
bool sign_side_measure(const LetterGlyph& g, SignMeasure* rec, const EdgeProfileSet* side, int mode,
                       int m) {
  const PolyProfile* P = &side->fine;
  const PolyProfile* depth = &side->depth;
  const int last = poly_last_of(P);
  *rec = SignMeasure{};
  rec->near_first = percent_of(P->pos[profile_argmin_fwd(P->value, 0, last)], g.R);
  rec->mean_angle = mean_angle(P);
  rec->near_last = percent_of(P->pos[profile_argmin_back(P->value, 0, last)], g.R);
  rec->convex = convex(mode == 3 ? P : &side->coarse) ? 1 : 0;
  rec->step = 0;

  uint8_t peaks[kPolyMaxPeaks];
  const int k = poly_count_peaks(peaks, depth);
  // Two or more depth peaks on one side fail the whole quote, comma and dot test.
  if (k > 1) return false;
  if (k == 1 && depth->value[peaks[0]] > g.W / 4) {
    const int p = peaks[0];
    poly_peak_feet(P, p, &rec->foot_a, &rec->foot_b);
    const int u = percent_of(P->pos[p], g.R);
    // The notch must not lie at the end away from the ink median: m = 60 with u = 80 rejects, as
    // does m = 30 with u = 20.
    if ((m >= 50 && u > 75) || (m < 50 && u < 25)) return false;
    rec->notch_row = u;
    rec->bends = 1;
    // On the notch path the side passes only if the fit turns no negative way outside the notch's
    // feet.
    return poly_turns_nonneg(P, 0, rec->foot_a) && poly_turns_nonneg(P, rec->foot_b, last);
  }

  // The upper part.
  const int top_angle = mean_angle(g.TF);
  if (top_angle >= -14 && top_angle <= 14) {
    if (mode == 0) {
      // The real segments only: the entry past the last one holds no angle.
      const int l = last >= 1 ? profile_argmax_fwd(P->angle, 0, last - 1) : -1;
      // The step needs the steepest segment above 65, lying before 50, starting below g.W / 3 with
      // every later value above g.W / 2.
      if (l >= 0 && P->angle[l] > 65 && P->pos[l] < 50 && P->value[l] < g.W / 3 &&
          profile_min(P->value, l + 1, last) > g.W / 2)
        rec->step = 1;
    }
    if (rec->step == 0)
      for (int i = 0; i <= last - 2; ++i)
        if (P->angle[i] - rec->mean_angle > 35 && P->rise[i] > 1) {
          // Only the first segment steeper than the mean by over 35 is looked at; lying in the top
          // 40 percent of the rows rejects the side.
          if (percent_of(P->pos[i + 1], g.R - 1) < 40) return false;
          break;
        }
  }

  // The lower part.
  const int bottom_angle = mean_angle(g.BF);
  if (bottom_angle >= -14 && bottom_angle <= 14)
    for (int i = last - 1; i >= 1; --i)
      if (P->angle[i] + rec->mean_angle < -35) {
        if (percent_of(P->pos[i], g.R - 1) > 60 && (P->rise[i] > 2 || P->run[i] > 2)) return false;
        break;
      }

  // Counted from the end back to vertex 1; each vertex with a sharp inward turn or a steep segment
  // on either side adds one.
  rec->bends = 0;
  for (int i = last - 1; i >= 1; --i)
    if (P->turn[i] < -60 || P->angle[i - 1] > 70 || P->angle[i] < -70) ++rec->bends;
  rec->notch_row = 0;
  return true;
}

// One end of the glyph (top or bottom).
bool sign_end_measure(const LetterGlyph& g, SignMeasure* rec, const EdgeProfileSet* end, int a) {
  const PolyProfile* P = &end->fine;
  const int last = poly_last_of(P);
  *rec = SignMeasure{};
  // Vertices at or under this threshold bound the span whose turns must all be non-negative.
  const int t = frac128(51, g.R);
  const int f = profile_find_le_fwd(P->value, 0, last, t);
  const int l = profile_find_le_back(P->value, 0, last, t);
  if (f < 0 || l < 0 || !poly_turns_nonneg(P, f, l)) return false;
  // Scaling by 100 / a needs a to be nonzero, which the caller ensures by requiring a of at least
  // 50; for example a mean angle of 10 with a = 200 gives 5.
  rec->mean_angle = mean_angle(P) * 100 / a;
  rec->near_first = percent_of(P->pos[profile_argmin_fwd(P->value, 0, last)], g.W);
  rec->near_last = percent_of(P->pos[profile_argmin_back(P->value, 0, last)], g.W);
  return true;
}

int sign_quote_comma_period(const LetterGlyph& g, int a) {
  CurrentGlyphState& state = current_glyph_state();
  if (a < 50 || a > 500) return 0;
  // Rows crossed once in fewer than 80 percent leave only the double-quote check.
  if (g.H(1) < 80) return sign_double_quote_check(g, a) ? 34 : 0;
  if (g.V(3) + g.V(4) != 0) return 0;
  if (g.W < 16 && g.R < 16) {
    CrossingBlock* scratch = shape_test_inputs().scratch_crossings;
    // Small glyphs are checked by plain row transitions written into the shared scratch block.
    glyph_row_transitions(g.turned, scratch);
    if (scratch->class_percent[3] > 15) return 0;
  }
  const int m = percent_of(poly_weighted_median(g.INK(), 0, poly_last_of(g.INK())), g.R - 1);

  SignMeasure Ls, Rs, Ts, Bs;
  // Left, right, top and bottom are measured in that order, and the first that fails returns 0.
  if (!sign_side_measure(g, &Ls, g.left, 0, m) || !sign_side_measure(g, &Rs, g.right, 1, m) ||
      !sign_end_measure(g, &Ts, g.top, a) || !sign_end_measure(g, &Bs, g.bottom, a))
    return 0;
  if (Ls.bends + Rs.bends > 1) return 0;
  const int LR = Ls.mean_angle - Rs.mean_angle;
  const int TB = Ts.mean_angle - Bs.mean_angle;
  // This replaces any test_aux left by the slant checks: Ls 12 and Rs -3 give LR = 15 and test_aux
  // = 35.
  state.test_aux = 50 - LR;

  // A comma with a tail.
  if (a >= 106 && a <= 144 && Ls.step == 1 && Ls.bends == 1 && Rs.bends == 0 &&
      Bs.mean_angle + Ls.mean_angle >= -9 && Bs.mean_angle + Ls.mean_angle <= 14 &&
      std::abs(Ts.mean_angle) < 10 && std::abs(Rs.mean_angle) < 10)
    return shape_pair_option() ? 44 : kSetCommaQuotes;

  if (g.H(1) < 100) return 0;

  // This block only rejects; it never chooses a code.
  if (shape_test_inputs().second_job_mode != 0) {
    const int glast = poly_last_of(g.G);
    const int flast = poly_last_of(g.F);
    const int hl = poly_longest_segment(g.G);
    const int hr = poly_longest_segment(g.F);
    if (hl < 0 || hr < 0) return 0;
    const int left_run = percent_of(g.G->run[hl], g.R);
    const int right_run = percent_of(g.F->run[hr], g.R);
    const int ge = poly_vertex_at_or_after(g.G, g.R >> 1);
    const int fe = poly_vertex_at_or_after(g.F, g.R >> 1);
    if (ge < 0 || fe < 0) return 0;
    const int left_steepest = profile_max(g.G->angle, ge, glast);
    const int right_steepest = profile_min(g.F->angle, fe, flast);
    if (a > 250) {
      if ((left_run > 70 || right_run > 70) && left_steepest - right_steepest > 35) return 0;
      if ((left_run > 80 || right_run > 80) && right_steepest + left_steepest > 50) return 0;
    }
    if (left_run > 55 && right_run > 55 && std::abs(g.G->angle[hl] - g.F->angle[hr]) > 100)
      return 0;
    const int n = poly_deepest_vertex(g.RD);
    if (n < 0 || percent_of(g.RD->value[n], g.W) > 75) return 0;
    const int right_at_notch = percent_of(g.F->value[n], g.W);
    int left_reach = right_run;
    if (right_at_notch >= 50) {
      left_reach = percent_of(largest_value(g.G), g.W);
      if (left_reach < 20) return 0;
    }
    if (a > 250 && right_at_notch > 40 && left_reach < 25) return 0;
  }

  const LineGeometry& line = current_line();
  const BitImage& hdr = g.up->header;
  const int x = line.main_height;

  // The dot.
  if (Ls.convex == 1 && Rs.convex == 1 && std::abs(LR) < 10 && std::abs(TB) < 10 && a >= 81 &&
      a <= 119) {
    // A tall glyph more than 5 right of the line's base_x is not taken for a dot when the main
    // height exceeds 10.
    if (x > 10 && hdr.left - line.base_x > 5 && page_rows(g) >= frac128(115, x)) return 0;
    if (g.R < 8) return 46;
    const int v = half_ink_ratio(g);
    // A half ink ratio of 65 to 69 falls to a second look at the left side's fine fit, whose
    // convex field is set even if that measure returns false.
    if (v < 65) return kSetQuoteComma;
    if (v >= 70) return 46;
    SignMeasure Xs;
    sign_side_measure(g, &Xs, g.left, 3, m);
    return Xs.convex == 1 ? kSetDotCommaQuotes : kSetQuoteComma;
  }

  // The height against the line.
  if (x > 10) {
    // With a known baseline the glyph's span is compared with it; otherwise only its height
    // against the main height is checked.
    if (line.base_row != 0) {
      const int b = line_baseline_at(line, hdr.left);
      const int top = hdr.top;
      if (page_rows(g) >= frac128(115, x) && b - (x >> 1) < top + page_rows(g)) return 0;
      if (a < 65 && percent_of(b - top, x) < 75 && percent_of(b - top - page_rows(g), x) > 25)
        return 0;
    } else if (page_rows(g) >= frac128(122, x)) {
      return 0;
    }
  }

  // A solid blob.
  if (a >= 61 && a <= 179) {
    if (g.R < 8) return kSetDotCommaQuotes;
    // The blob test needs more than four fifths of (g.R - 1)(g.W - 1) inked: g.R = 10, g.W = 12
    // gives 4 * 9 * 11 / 5 = 79.
    if (poly_area(g.INK()) > 4 * (g.R - 1) * (g.W - 1) / 5)
      return half_ink_ratio(g) < 75 ? kSetQuoteComma : kSetDotCommaQuotes;
  }

  // A notch on one side decides only when the other side is convex; otherwise the glyph is
  // rejected.
  if (Rs.notch_row != 0) return Ls.convex == 1 ? 39 : 0;
  if (Ls.notch_row != 0) return Rs.convex == 1 ? kSetQuoteComma : 0;
  if (LR > 35 || (LR > 15 && TB > 30)) return 39;
  if (LR < -35 || (LR < -15 && TB < -30)) return m < 40 ? kSetQuoteComma : kSetCommaQuotes;
  // The mean of the bottom's first and last low points in percent of g.W: 10 and 30 give 20, under
  // 25.
  const int s = (Bs.near_first + Bs.near_last) >> 1;
  if (s < 25) return kSetQuoteComma;
  if (s > 75) return 39;
  return a <= 250 ? kSetDotCommaQuotes : kSetCommaQuotes;
}

}  // namespace

// The tests run in a fixed order and the first that accepts decides, so a glyph passing the
// circumflex test never reaches the later ones; shape_rule_marks returns 0 when nothing accepts.
int shape_rule_marks() {
  const LetterGlyph& g = shape_view();
  // Guards the percentages below against empty glyphs.
  if (g.R < 1 || g.W < 1) return 0;

  // For example g.R = 6 and g.W = 12 give a = 50.
  const int a = percent_of(g.R, g.W);
  if (sign_circumflex_check(g, a)) return 128;
  // The diaeresis test only runs when code 129 is allowed.
  if (code_allowed(129) && sign_diaeresis_check(g, a)) return 129;
  const int c = sign_acute_grave_check(g, a);
  if (c == 1) return kSetAcuteCommaQuote;
  if (c == -1) return kSetGraveBackquote;
  const int d = sign_tilde_check(g, a);
  if (d == 1) return kSetRuleTilde;
  if (d == -1) return 132;
  if (sign_dash_check(g)) return kSetRule;
  return sign_quote_comma_period(g, a);
}
