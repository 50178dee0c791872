// The detached-sign test (table entry 88): lone accents, dots, commas,
// quotes and bars, the catch-all for glyphs too small or too plain for the
// letter tests. It never declines: a glyph no branch takes is rejected.
#include <algorithm>
#include <cstdlib>

#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/profile.h"
#include "2_records/char_codes.h"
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
  int convex;
  int mean_angle;
  int notch_row;
  int foot_a;
  int foot_b;
  int near_first;
  int near_last;
  int bends;
  int step;
};

// The glyph as the sign test sees it; set at the start of every call.
LetterGlyph sv;

const PolyProfile* G() { return &sv.left->fine; }
const PolyProfile* F() { return &sv.right->fine; }
const PolyProfile* T() { return &sv.top->fine; }
const PolyProfile* Bf() { return &sv.bottom->fine; }

int largest_value(const PolyProfile* p) { return profile_max(p->value, 0, poly_last_of(p)); }

int ink_row(int r) { return static_cast<uint8_t>(sv.up->row_ink.samples[r]); }

int total_ink() {
  int sum = 0;
  for (int r = 0; r < sv.R; ++r) sum += ink_row(r);
  return sum;
}

// The lower half's ink as a percentage of the upper half's.
int half_ink_ratio() {
  const int h = sv.R >> 1;
  int upper = 0;
  int lower = 0;
  for (int r = 0; r < h; ++r) upper += ink_row(r);
  for (int r = sv.R - h; r < sv.R; ++r) lower += ink_row(r);
  return percent_of(lower, upper);
}

// ---- the accents ----------------------------------------------------------------------

bool sign_circumflex_check(int a) {
  if (sv.V(1) != 100) return false;
  const PolyProfile* D = &sv.bottom->depth;
  uint8_t peaks[kPolyMaxPeaks];
  if (poly_count_peaks(peaks, D) != 1) return false;
  if (Bf()->turn[peaks[0]] < -110) return false;
  if (mean_angle(G()) > -5 || mean_angle(F()) > -5) return false;
  int s = 0;
  int e = 0;
  if (poly_find_swing(D, 0, 65, sv.W / 3, sv.W, &s, &e)) return false;
  if (!convex(T()) || std::abs(mean_angle(T())) > 10) return false;
  const int steep = mean_abs_angle(T());
  if (steep < 25) {
    if (steep < 16 || a > 50) return false;
    const PolyProfile* C = &sv.top->coarse;
    if (C->vertex_count != 3) return false;
    if (!(C->angle[0] <= -10 || C->angle[1] >= 10)) return false;
    const int mid = percent_of(C->pos[1], sv.W - 1);
    if (mid < 30 || mid > 70) return false;
  }
  return convex(F()) && convex(G());
}

bool sign_diaeresis_check(int a) {
  if (sv.V(2) != 0 || sv.V(3) != 0 || sv.V(4) != 0 || sv.H(3) != 0 || sv.H(4) != 0 || a > 70)
    return false;
  int c = 0;
  if (sv.V(0) != 0) {
    if (sv.V(0) > 40) return false;
    c = sv.VM(0);
  } else {
    const PolyProfile* cink = &sv.turned->row_ink.fine;
    if (cink->vertex_count < 3) return false;
    const int last = poly_last_of(cink);
    const int g = profile_argmin_fwd(cink->value, 1, last - 1);
    if (g < 0 || cink->value[g] != 0 || cink->turn[g] < 100) return false;
    c = percent_of(cink->pos[g], sv.W);
  }
  if (std::abs(50 - c) > 10) return false;
  if (!convex(G()) || !convex(F())) return false;
  return std::abs(mean_angle(F()) - mean_angle(G())) <= 30;
}

bool sign_acute_slant() {
  if (!code_allowed(131)) return false;
  const int g = mean_angle(G());
  if (mean_angle(Bf()) < 9 || mean_angle(T()) > -9 || g > -5) return false;
  CurrentGlyphState& s = current_glyph_state();
  s.test_aux = 50 - g;
  const int f = mean_angle(F());
  if (f < 5) return false;
  s.test_aux += f;
  return true;
}

bool sign_grave_slant() {
  if (!code_allowed(130)) return false;
  const int g = mean_angle(G());
  if (mean_angle(Bf()) > -9 || mean_angle(T()) < 9 || g < 5) return false;
  CurrentGlyphState& s = current_glyph_state();
  s.test_aux = 50 - g;
  const int f = mean_angle(F());
  if (f > -5) return false;
  s.test_aux += f;
  return true;
}

int sign_acute_grave_check(int a) {
  for (const EdgeProfileSet* s : {sv.left, sv.right, sv.bottom, sv.top})
    if (!convex(&s->coarse)) return 0;
  for (const EdgeProfileSet* s : {sv.left, sv.right, sv.bottom, sv.top})
    if (largest_value(&s->depth) > 0) return 0;
  if (!(sv.V(1) == 100 || sv.H(1) == 100)) return 0;
  if (a < 50) return 0;
  if (percent_of(total_ink(), sv.R * sv.W) > 75) return 0;
  if (sign_acute_slant()) return 1;
  if (sign_grave_slant()) return -1;
  return 0;
}

int sign_tilde_check(int a) {
  const int R = sv.R;
  const int W = sv.W;
  if (sv.V(1) != 100 || a < 20 || a > 55) return 0;
  if (W - R < 3) return 0;
  const PolyProfile* bd = &sv.bottom->depth;
  const PolyProfile* td = &sv.top->depth;
  const int pb = poly_deepest_vertex(bd);
  const int pt = poly_deepest_vertex(td);
  if (pb < 0 || pt < 0) return 0;
  const int eb = bd->value[pb];
  const int et = td->value[pt];
  if ((et > R >> 1 || eb > R >> 1) && percent_of(std::abs(et - eb), R) > 30) return 0;
  if (eb != 0 && et != 0 && percent_of(std::abs(T()->pos[pt] - Bf()->pos[pb]), W) < 15) return 0;
  if (mean_angle(Bf()) > 18) return 0;
  if (T()->vertex_count > 2) {
    const int v = poly_vertex_at_or_before(T(), (109 * W - 45) >> 7);
    if (v >= 1 && profile_max(T()->angle, 1, v) > 50) return 0;
  }
  if (Bf()->vertex_count > 2) {
    const int last = poly_last_of(Bf());
    if (profile_max(Bf()->angle, 0, last - 2) > 50) return 0;
  }
  if (largest_value(&sv.left->depth) > 0 || largest_value(&sv.right->depth) > 0) return 0;
  if (eb == 0 || et == 0 || T()->pos[pt] <= W >> 1 || Bf()->pos[pb] >= W >> 1) return 1;
  const int A = R * W;
  if (percent_of(poly_area(td), A) <= 5 && mean_angle(T()) >= -8 &&
      poly_mean_abs_angle(T(), 0, pt) - poly_mean_abs_angle(T(), pt, poly_last_of(T())) <= 8)
    return 1;
  if (percent_of(poly_area(bd), A) > 5 || mean_angle(Bf()) > 8) return -1;
  if (poly_mean_abs_angle(Bf(), pb, poly_last_of(Bf())) - poly_mean_abs_angle(Bf(), 0, pb) <= 8)
    return 1;
  return -1;
}

// ---- the bars ---------------------------------------------------------------------------

bool sign_dash_check() {
  const int R = sv.R;
  const int W = sv.W;
  if (sv.V(0) != 0 || sv.V(1) <= 90 || sv.V(2) != 0 || sv.V(3) != 0 || sv.V(4) != 0) return false;
  if (64 * W / R < 115) return false;
  const int L = W <= 10 ? 24 : 20;
  if (mean_abs_angle(T()) > L || mean_abs_angle(Bf()) > L || std::abs(mean_angle(T())) > 10 ||
      std::abs(mean_angle(Bf())) > 10)
    return false;
  const int h = R >> 1;
  const PolyProfile* t = T();
  const PolyProfile* b = Bf();
  const int tn = t->vertex_count;
  const int bn = b->vertex_count;
  if (tn >= 2 && bn >= 2 && t->pos[tn - 2] > h && b->pos[bn - 2] > h && t->angle[tn - 2] < -5 &&
      b->angle[bn - 2] > 5)
    return false;
  if (t->run[0] < h && b->run[0] < h && t->angle[0] > 5 && b->angle[0] < -5) return false;
  const int tlast = poly_last_of(t);
  const int u = profile_argmin_fwd(t->value, 0, tlast);
  const int v = profile_argmin_back(t->value, 0, tlast);
  if (u >= 0 && v >= 0 && u <= v && t->pos[u] > W >> 2 && t->pos[v] < (3 * W) >> 2 &&
      poly_mean_angle(t, 0, u) < -20 && poly_mean_angle(t, v, tlast) > 20)
    return false;
  uint8_t peaks[kPolyMaxPeaks];
  if (poly_count_peaks(peaks, &sv.right->depth) > 0 && sv.right->depth.value[peaks[0]] > W >> 1)
    return false;
  for (const EdgeProfileSet* s : {sv.bottom, sv.top}) {
    const int e = largest_value(&s->depth);
    if (e >= 2 && 16 * e > (512 * R - 448) >> 7) return false;
  }
  if (R <= 4) return true;
  return total_ink() >= (R * W) >> 1;
}

// ---- quotes, commas and dots -------------------------------------------------------------

bool sign_double_quote_check(int a) {
  if (a < 60 || a > 85 || sv.V(1) != 100) return false;
  if (sv.H(2) < 50 || sv.H(1) + sv.H(2) < 95 || sv.M(1) > 35 || sv.M(2) < 60) return false;
  if (!convex(&sv.top->coarse) || mean_abs_angle(T()) > 15) return false;
  if (!convex(&sv.left->coarse)) return false;
  const int g = mean_angle(G());
  if (g < 0 || g > 20) return false;
  if (!convex(&sv.right->coarse)) return false;
  const int f = mean_angle(F());
  if (f < 0 || f > 20) return false;
  const PolyProfile* D = &sv.bottom->depth;
  uint8_t peaks[kPolyMaxPeaks];
  if (poly_count_peaks(peaks, D) != 1) return false;
  const int p = peaks[0];
  if (D->value[p] < sv.R >> 1) return false;
  int fa = 0;
  int fb = 0;
  poly_peak_feet(D, p, &fa, &fb);
  return percent_of(D->pos[fa], sv.W) <= 40 && percent_of(D->pos[fb], sv.W) >= 40;
}

// One side of the glyph: mode 0 the left, 1 the right, 3 a second look at
// the left on its fine fit. m is the ink median row in percent.
bool sign_side_measure(SignMeasure* rec, const EdgeProfileSet* side, int mode, int m) {
  const int R = sv.R;
  const int W = sv.W;
  const PolyProfile* P = &side->fine;
  const PolyProfile* D = &side->depth;
  const int last = poly_last_of(P);
  *rec = SignMeasure{};
  rec->near_first = percent_of(P->pos[profile_argmin_fwd(P->value, 0, last)], R);
  rec->mean_angle = mean_angle(P);
  rec->near_last = percent_of(P->pos[profile_argmin_back(P->value, 0, last)], R);
  rec->convex = convex(mode == 3 ? P : &side->coarse) ? 1 : 0;
  rec->step = 0;

  uint8_t peaks[kPolyMaxPeaks];
  const int k = poly_count_peaks(peaks, D);
  if (k > 1) return false;
  if (k == 1 && D->value[peaks[0]] > W / 4) {
    const int p = peaks[0];
    poly_peak_feet(P, p, &rec->foot_a, &rec->foot_b);
    const int u = percent_of(P->pos[p], R);
    if ((m >= 50 && u > 75) || (m < 50 && u < 25)) return false;
    rec->notch_row = u;
    rec->bends = 1;
    return poly_turns_nonneg(P, 0, rec->foot_a) && poly_turns_nonneg(P, rec->foot_b, last);
  }

  // The upper part.
  const int top_angle = mean_angle(T());
  if (top_angle >= -14 && top_angle <= 14) {
    if (mode == 0) {
      // The real segments only: the entry past the last one holds no angle.
      const int l = last >= 1 ? profile_argmax_fwd(P->angle, 0, last - 1) : -1;
      if (l >= 0 && P->angle[l] > 65 && P->pos[l] < 50 && P->value[l] < W / 3 &&
          profile_min(P->value, l + 1, last) > W / 2)
        rec->step = 1;
    }
    if (rec->step == 0)
      for (int i = 0; i <= last - 2; ++i)
        if (P->angle[i] - rec->mean_angle > 35 && P->rise[i] > 1) {
          if (percent_of(P->pos[i + 1], R - 1) < 40) return false;
          break;
        }
  }

  // The lower part.
  const int bottom_angle = mean_angle(Bf());
  if (bottom_angle >= -14 && bottom_angle <= 14)
    for (int i = last - 1; i >= 1; --i)
      if (P->angle[i] + rec->mean_angle < -35) {
        if (percent_of(P->pos[i], R - 1) > 60 && (P->rise[i] > 2 || P->run[i] > 2)) return false;
        break;
      }

  rec->bends = 0;
  for (int i = last - 1; i >= 1; --i)
    if (P->turn[i] < -60 || P->angle[i - 1] > 70 || P->angle[i] < -70) ++rec->bends;
  rec->notch_row = 0;
  return true;
}

// One end of the glyph (top or bottom).
bool sign_end_measure(SignMeasure* rec, const EdgeProfileSet* end, int a) {
  const PolyProfile* P = &end->fine;
  const int last = poly_last_of(P);
  *rec = SignMeasure{};
  const int t = frac128(51, sv.R);
  const int f = profile_find_le_fwd(P->value, 0, last, t);
  const int l = profile_find_le_back(P->value, 0, last, t);
  if (f < 0 || l < 0 || !poly_turns_nonneg(P, f, l)) return false;
  rec->mean_angle = mean_angle(P) * 100 / a;
  rec->near_first = percent_of(P->pos[profile_argmin_fwd(P->value, 0, last)], sv.W);
  rec->near_last = percent_of(P->pos[profile_argmin_back(P->value, 0, last)], sv.W);
  return true;
}

int sign_quote_comma_period(int a) {
  CurrentGlyphState& g = current_glyph_state();
  const int R = sv.R;
  const int W = sv.W;
  if (a < 50 || a > 500) return 0;
  if (sv.H(1) < 80) return sign_double_quote_check(a) ? 34 : 0;
  if (sv.V(3) + sv.V(4) != 0) return 0;
  if (W < 16 && R < 16) {
    CrossingBlock* scratch = shape_test_inputs().scratch_crossings;
    glyph_row_transitions(sv.turned, scratch);
    if (scratch->class_percent[3] > 15) return 0;
  }
  const PolyProfile* ink = &sv.up->row_ink.fine;
  const int m = percent_of(poly_weighted_median(ink, 0, poly_last_of(ink)), R - 1);

  SignMeasure Ls, Rs, Ts, Bs;
  if (!sign_side_measure(&Ls, sv.left, 0, m) || !sign_side_measure(&Rs, sv.right, 1, m) ||
      !sign_end_measure(&Ts, sv.top, a) || !sign_end_measure(&Bs, sv.bottom, a))
    return 0;
  if (Ls.bends + Rs.bends > 1) return 0;
  const int LR = Ls.mean_angle - Rs.mean_angle;
  const int TB = Ts.mean_angle - Bs.mean_angle;
  g.test_aux = 50 - LR;

  // A comma with a tail.
  if (a >= 106 && a <= 144 && Ls.step == 1 && Ls.bends == 1 && Rs.bends == 0 &&
      Bs.mean_angle + Ls.mean_angle >= -9 && Bs.mean_angle + Ls.mean_angle <= 14 &&
      std::abs(Ts.mean_angle) < 10 && std::abs(Rs.mean_angle) < 10)
    return shape_pair_option() ? 44 : kSetCommaQuotes;

  if (sv.H(1) < 100) return 0;

  if (shape_test_inputs().second_job_mode != 0) {
    const PolyProfile* gl = G();
    const PolyProfile* fr = F();
    const int glast = poly_last_of(gl);
    const int flast = poly_last_of(fr);
    const int hl = poly_longest_segment(gl);
    const int hr = poly_longest_segment(fr);
    if (hl < 0 || hr < 0) return 0;
    const int C = percent_of(gl->run[hl], R);
    const int D = percent_of(fr->run[hr], R);
    const int ge = poly_vertex_at_or_after(gl, R >> 1);
    const int fe = poly_vertex_at_or_after(fr, R >> 1);
    if (ge < 0 || fe < 0) return 0;
    const int E = profile_max(gl->angle, ge, glast);
    const int B = profile_min(fr->angle, fe, flast);
    if (a > 250) {
      if ((C > 70 || D > 70) && E - B > 35) return 0;
      if ((C > 80 || D > 80) && B + E > 50) return 0;
    }
    if (C > 55 && D > 55 && std::abs(gl->angle[hl] - fr->angle[hr]) > 100) return 0;
    const PolyProfile* rd = &sv.right->depth;
    const int n = poly_deepest_vertex(rd);
    if (n < 0 || percent_of(rd->value[n], W) > 75) return 0;
    const int J = percent_of(fr->value[n], W);
    int I = D;
    if (J >= 50) {
      I = percent_of(largest_value(gl), W);
      if (I < 20) return 0;
    }
    if (a > 250 && J > 40 && I < 25) return 0;
  }

  const LineGeometry& line = current_line();
  const BitImage& hdr = sv.up->header;
  const int x = line.main_height;

  // The dot.
  if (Ls.convex == 1 && Rs.convex == 1 && std::abs(LR) < 10 && std::abs(TB) < 10 && a >= 81 &&
      a <= 119) {
    if (x > 10 && hdr.left - line.base_x > 5 && page_rows(sv) >= frac128(115, x)) return 0;
    if (R < 8) return 46;
    const int v = half_ink_ratio();
    if (v < 65) return kSetQuoteComma;
    if (v >= 70) return 46;
    SignMeasure Xs;
    sign_side_measure(&Xs, sv.left, 3, m);
    return Xs.convex == 1 ? kSetDotCommaQuotes : kSetQuoteComma;
  }

  // The height against the line.
  if (x > 10) {
    if (line.base_row != 0) {
      const int b = line_baseline_at(line, hdr.left);
      const int top = hdr.top;
      if (page_rows(sv) >= frac128(115, x) && b - (x >> 1) < top + page_rows(sv)) return 0;
      if (a < 65 && percent_of(b - top, x) < 75 && percent_of(b - top - page_rows(sv), x) > 25)
        return 0;
    } else if (page_rows(sv) >= frac128(122, x)) {
      return 0;
    }
  }

  // A solid blob.
  if (a >= 61 && a <= 179) {
    if (R < 8) return kSetDotCommaQuotes;
    if (poly_area(ink) > 4 * (R - 1) * (W - 1) / 5)
      return half_ink_ratio() < 75 ? kSetQuoteComma : kSetDotCommaQuotes;
  }

  if (Rs.notch_row != 0) return Ls.convex == 1 ? 39 : 0;
  if (Ls.notch_row != 0) return Rs.convex == 1 ? kSetQuoteComma : 0;
  if (LR > 35 || (LR > 15 && TB > 30)) return 39;
  if (LR < -35 || (LR < -15 && TB < -30)) return m < 40 ? kSetQuoteComma : kSetCommaQuotes;
  const int s = (Bs.near_first + Bs.near_last) >> 1;
  if (s < 25) return kSetQuoteComma;
  if (s > 75) return 39;
  return a <= 250 ? kSetDotCommaQuotes : kSetCommaQuotes;
}

}  // namespace

int shape_rule_marks() {
  sv = shape_view();
  if (sv.R < 1 || sv.W < 1) return 0;

  const int a = percent_of(sv.R, sv.W);
  if (sign_circumflex_check(a)) return 128;
  if (code_allowed(129) && sign_diaeresis_check(a)) return 129;
  const int c = sign_acute_grave_check(a);
  if (c == 1) return kSetAcuteCommaQuote;
  if (c == -1) return kSetGraveBackquote;
  const int d = sign_tilde_check(a);
  if (d == 1) return kSetRuleTilde;
  if (d == -1) return 132;
  if (sign_dash_check()) return kSetRule;
  return sign_quote_comma_period(a);
}
