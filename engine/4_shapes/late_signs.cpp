// Late signs of the table: the guillemets (entry 81), the inverted question
// sign (82) and the body of an i whose dot stands apart (87).
//
// The guillemet and inverted-question tests answer 0 at once when the
// page's language bars their code; none of the three declines or sets a
// side output.
#include <algorithm>
#include <cstring>
#include <utility>

#include "2_records/char_codes.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"
#include "4_shapes/sign_notch.h"

using namespace letter_fits;
using namespace letter_steps;

// ---- guillemets ------------------------------------------------------------------

namespace {

// The one peak of a depth fit between 30 and 70 percent of the width; -1
// when there is not exactly one or it lies outside.
int guillemet_middle_peak(const PolyProfile* depth, int width) {
  const FitPeaks k = fit_peaks(depth);
  if (k.n != 1 || !in_range(pct(depth->pos[k[0]], width), 30, 70)) return -1;
  return k[0];
}

// The pointed side: no inward turn, level on the whole, and steep.
bool guillemet_straight_side(const PolyProfile* P) {
  return convex(P) && iabs(mean_angle(P)) <= 9 && mean_abs_angle(P) >= 20;
}

}  // namespace

int shape_rule_guillemets() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(152)) return shape_reject("guillemets 1");
  if (g.V(3) > 20 || (g.V(3) != 0 && !in_range(g.VM(3), 40, 60)) || g.H(3) != 0)
    return shape_reject("guillemets 1");
  // 2. A notch between the two signs at the bottom ...
  const int n = guillemet_middle_peak(g.BD, g.W);
  if (n <= 0) return shape_reject("guillemets 2");
  // 3. ... and at the top.
  {
    const int p = guillemet_middle_peak(g.TD, g.W);
    if (p < 0 || pct(g.TF->value[p], g.R) > 77) return shape_reject("guillemets 3");
  }
  // 4.
  const FitPeaks k = fit_peaks(g.LD);
  if (k.n > 1) return shape_reject("guillemets 4");
  // 5. Open to the left: the signs point right.
  if (k.n == 1) {
    if (!sign_notch_at_mid_height(g, g.left, k[0], false) || !guillemet_straight_side(g.F))
      return shape_reject("guillemets 5");
    return poly_mean_angle(g.BF, n, last_of(g.BF)) >= 3 ? 153 : shape_reject("guillemets 5");
  }
  // 6. Open to the right: they point left.
  const FitPeaks r = fit_peaks(g.RD);
  if (r.n != 1) return shape_reject("guillemets 6");
  if (!sign_notch_at_mid_height(g, g.right, r[0], false) || !guillemet_straight_side(g.G))
    return shape_reject("guillemets 6");
  return poly_mean_angle(g.BF, 0, n) <= -2 ? 152 : shape_reject("guillemets 6");
}

// ---- inverted question sign -------------------------------------------------------

int shape_rule_question_inverted() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(154)) return shape_reject("inverted question 1");
  if (g.H(2) != 0 && g.M(2) < 55) return shape_reject("inverted question 1");
  // 2. Both images turned a half turn, their features built.
  const ShapeTestInputs& in = shape_test_inputs();
  const CurrentGlyphState& s = current_glyph_state();
  for (auto [dst, src] : {std::pair{in.scratch_glyph_a, s.current_glyph},
                          std::pair{in.scratch_glyph_b, s.current_glyph_t}}) {
    dst->header = src->header;
    std::memcpy(dst->bitmap, src->bitmap, std::min<size_t>(src->header.size, kGlyphBitmapBytes));
    glyph_rotate_half_aligned(dst);
    glyph_prepare_features(dst);
  }
  // 3. Turned, it is a question sign.
  int flag = 0;
  if (shape_is_question_mark(in.scratch_glyph_a, in.scratch_glyph_b, &flag) == 0 || flag != 0)
    return shape_reject("inverted question 3");
  // 4.
  return pct(g.R, g.W) <= 300 ? 154 : shape_reject("inverted question 4");
}

// ---- i body ----------------------------------------------------------------------------

namespace {

// The first vertex from 1 whose turn is at most t; the last vertex when
// none comes first.
int first_turn_le(const PolyProfile* P, int t) {
  for (int i = 1; i < last_of(P); ++i)
    if (P->turn[i] <= t) return i;
  return last_of(P);
}

// The right side of a bent body: a lean that bends back low down.
bool ibody_bent_right_check(const LetterGlyph& g) {
  const int last = last_of(g.F);
  int i = first_turn_le(g.F, 0);
  if (!in_range(pct(g.F->pos[i], g.R), 45, 85) || !in_range(poly_mean_abs_angle(g.F, 0, i), 7, 30))
    return false;
  if (i < last && g.F->turn[i + 1] < 0 && g.F->turn[i] < 0) {
    if (g.F->turn[i] < -37) return false;
    ++i;
  }
  if (g.F->turn[i] > -40) return false;
  if (!convex(g.F, i, last) || !in_range(poly_mean_angle(g.F, i, last), -5, 40)) return false;
  const int o = vx_argmin_fwd(g.F, g.F->value, i, last);
  return o >= 0 && in_range(poly_mean_angle(g.F, o, last), 23, 67);
}

// The left side of a bent body: a slanted entry stroke high up.
bool ibody_bent_left_check(const LetterGlyph& g) {
  const int last = last_of(g.G);
  int i = first_turn_le(g.G, 0);
  const int b = g.G->pos[i];
  if (g.H(2) > 15) {
    int s = 0;
    int c = 0;
    glyph_walk_edge(g.up, b, g.G->value[i] - 1, 0, &s, &c);
    if (b - s < 2) return false;
  }
  if (!in_range(pct(b, g.R), 9, 42) || poly_mean_abs_angle(g.G, 0, i) < 25) return false;
  if (i < last && g.G->turn[i + 1] < 0) {
    if (g.G->turn[i + 1] < -37) return false;
    ++i;
  }
  if (g.G->angle[i] < -35 || !convex(g.G, i, last) ||
      !in_range(poly_mean_angle(g.G, i, last), -28, 2))
    return false;
  return last >= 1 && g.G->turn[last - 1] <= 85;
}

bool ibody_bent_top_check(const LetterGlyph& g) {
  const int f = vx_first_le(g.TF, g.R >> 1);
  const int l = vx_last_le(g.TF, g.R >> 1);
  if (f < 0 || l < 0) return false;
  return in_range(poly_mean_angle(g.TF, f, l), -50, 5) && poly_mean_abs_angle(g.TF, f, l) >= 12;
}

bool ibody_bent_form(const LetterGlyph& g) {
  if (g.H(0) != 0 || g.H(3) != 0 || g.H(4) != 0 || g.H(2) > 60) return false;
  if (!ibody_bent_right_check(g) || !ibody_bent_left_check(g) || !ibody_bent_top_check(g))
    return false;
  const int k = frac128(42, g.R);
  work_histogram(&g.up->crossings, k, k, 5);
  return work_pct(1) >= 77;
}

bool ibody_plain_right_check(const LetterGlyph& g) {
  if (g.F->vertex_count < 3) return false;
  const int i = first_turn_le(g.F, -30);
  if (pct(g.F->pos[i], g.R) < 60 || !in_range(poly_mean_angle(g.F, 0, i), -12, 6)) return false;
  // A right distance against the rows, as the plain body is measured.
  if (i == last_of(g.F)) return pct(g.F->run[0], g.R) >= 75;
  return pct(g.F->value[i], g.R) <= 50;
}

bool ibody_plain_left_check(const LetterGlyph& g) {
  const int i = first_turn_le(g.G, 0);
  if (pct(g.G->pos[i], g.R) > 33) return false;
  const int j = vx_argmin_fwd(g.G, g.G->angle, i, last_of(g.G) - 1);
  if (j < 0 || g.G->angle[j] >= -25 || pct(g.G->pos[j], g.R) < 57) return false;
  return iabs(poly_mean_angle(g.G, i, j)) <= 10;
}

bool ibody_plain_form(const LetterGlyph& g) {
  if (pct(g.R, g.W) > 270 || g.H(1) != 100) return false;
  if (g.V(0) != 0 || g.V(3) != 0 || g.V(4) != 0 || g.V(1) < 50) return false;
  return ibody_plain_right_check(g) && ibody_plain_left_check(g);
}

}  // namespace

int shape_rule_i_body() {
  const LetterGlyph& g = shape_view();
  if (ibody_bent_form(g)) return 199;
  if (ibody_plain_form(g)) return 199;
  return shape_reject("i body");
}
