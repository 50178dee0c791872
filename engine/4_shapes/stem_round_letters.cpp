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
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "2_records/glyph_store.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

namespace {

// ---- shared pieces ----------------------------------------------------------------------

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

int page_rows(const LetterGlyph& g) { return g.R << g.up->header.scale_shift; }

// The angle of segment i, segment -1 being the virtual rise from (-1, 0)
// to the first vertex and segment `last` the virtual fall from the last
// vertex to value 0 one position further.
int swing_angle(const PolyProfile* p, int i) {
  const int last = last_of(p);
  if (i < 0) return segment_angle(-1, 0, 0, p->value[0]);
  if (i >= last) return segment_angle(p->pos[last], p->value[last], p->pos[last] + 1, 0);
  return p->angle[i];
}

// Forward swing with limit 50: *s1 the vertex after the first segment
// (the virtual one included) steeper than 50, *e the first later segment
// other than segment 0 falling steeper than 50 (0 when none). The b form
// also fails when another steep rise comes before e.
bool find_swing(const PolyProfile* p, bool b_form, int* s1, int* e) {
  const int last = last_of(p);
  int s = -2;
  for (int i = -1; i <= last - 1; ++i)
    if (swing_angle(p, i) > 50) {
      s = i;
      break;
    }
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
// virtual fall at the end included) falling steeper than 50, *A the vertex
// after the nearest segment before e - 1 that rises steeper than 50.
bool find_swing_back(const PolyProfile* p, int* A, int* e) {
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
  *A = s + 1;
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
  const PolyProfile* F = fine_of(g.left);
  int last = last_of(F);
  // 1.
  if (last >= 1 && F->run[last - 1] > frac128(15, g.W) && F->turn[last - 1] < 0) return false;
  // 2. The bowl's top on the fine fit, else on the coarse one.
  int s1 = 0;
  int e = 0;
  if (!find_swing(F, false, &s1, &e) || !convex(F, e, last)) {
    F = coarse_of(g.left);
    last = last_of(F);
    if (!find_swing(F, false, &s1, &e) || !convex(F, e, last)) return false;
  }
  // 3.
  if (e + 1 <= last && F->turn[e + 1] > 84) return false;
  // 4.
  const int P = F->pos[e];
  d_bowl_row = P;
  const int V = F->value[e];
  if (5 * P > 3 * g.R || 8 * P < g.R) return false;
  if (7 * F->pos[s1] > g.R || s1 == e) return false;
  if (V < g.W2 || V == g.W) return false;
  // 5.
  const int lo = vx_argmin_fwd(F, F->value, 0, last);
  work_histogram(&g.up->crossings, P, F->pos[lo] - P, 5);
  if (work_pct(3) > 33) return false;
  // 6.
  d_bowl_left_min = vx_min(F, F->value, 0, e);
  return d_bowl_left_min >= frac128(32, g.W);
}

bool d_right_check(const LetterGlyph& g) {
  const PolyProfile* F = fine_of(g.right);
  const int last = last_of(F);
  CurrentGlyphState& state = current_glyph_state();
  // 1. The stem.
  const int n = poly_longest_segment(F);
  if (n < 0 || pct(F->run[n], g.R) < 27 || F->value[n] > frac128(42, g.W)) return false;
  // 2.
  const int c = F->angle[n];
  state.test_slant = c;
  if (c < -13 || c > 30 || poly_mean_angle_dev(F, 0, last, c) > 22) return false;
  // 3.
  if (F->pos[n + 1] < frac128(77, g.R) &&
      pct(std::abs(vx_min(F, F->value, n, last) - F->value[n + 1]), g.W) > 26)
    return false;
  // 4.
  const PolyProfile* C = coarse_of(g.right);
  const int i = poly_longest_segment(C);
  if (i > 1 && pct(C->pos[i - 1], g.R) > 10) return false;
  // 5.
  const PolyProfile* D = depth_of(g.right);
  if (pct(D->value[poly_deepest_vertex(D)], g.W) > 35) return false;
  // 6.
  const int t = static_cast<int>(index_of_max16(F->turn, last + 1) - F->turn);
  if (F->turn[t] > 120 && F->pos[t] < frac128(90, g.R)) return false;
  if (t > 2 && *index_of_max16(F->turn, t - 1) > 95) return false;
  // 7.
  for (int v = 0; v < last - 1; ++v)
    if (F->turn[v] > 80 && F->pos[v] > frac128(42, g.R) && F->pos[v] < frac128(86, g.R) &&
        F->rise[v] >= 2)
      return false;
  // 8.
  const int lo = vx_argmin_fwd(F, F->value, 0, last);
  if (3 * F->pos[lo] >= g.R) return true;
  return pct(F->value[n], g.W) <= 20;
}

bool d_bottom_check(const LetterGlyph& g) {
  // 1.
  const PolyProfile* D = depth_of(g.bottom);
  if (D->vertex_count == 2) return false;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, D);
  if (np > 1) return false;
  if (np == 1) {
    const int dk = D->value[pk[0]];
    if (pct(dk, g.R) > 25 || (pct(dk, g.R) > 10 && pct(D->pos[pk[0]], g.W) < 34)) return false;
  }
  // 2. The foot of the bowl turns up smoothly.
  const PolyProfile* C = coarse_of(g.bottom);
  const int last = last_of(C);
  const int l = vx_argmin_back(C, C->value, 0, last);
  const int t = static_cast<int>(index_of_min16(C->turn + l, last - l + 1) - C->turn);
  if (C->turn[t] >= -25 || pct(C->pos[t], g.W - 1) >= 80 || C->angle[t] >= 20) return true;
  return pct(vx_min(C, C->value, t, last), g.R) <= 14;
}

bool d_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const int last = last_of(T);
  const bool mode = second_job_mode_set() != 0;
  // 1.
  const int a = vx_argmin_fwd(T, T->value, 0, last);
  int v = vx_find_ge_back(T, T->value, 0, a, d_bowl_row);
  if (v < 0) return false;
  if (v > 0 && pct(T->run[v - 1], g.W - 1) < 15 && T->angle[v - 1] <= 0) v = v - 1;
  if (!convex(T, 0, v)) return false;
  // 2.
  if (mode && (g.up->header.flags & 2)) {
    const int ls = poly_longest_segment(T);
    if (ls >= 0 && ls < v && pct(T->run[ls], T->pos[v]) > 85) return false;
  }
  // 3.
  if (d_bowl_left_min < frac128(51, g.W)) {
    const int o = vx_last_le(T, frac128(38, g.R));
    if (o < 0 || T->pos[o] > g.R - d_bowl_row - 1) return false;
  }
  // 4.
  const PolyProfile* D = depth_of(g.top);
  if (pct(poly_area(D), g.RW) > 15) return false;
  // 5.
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, D);
  if (np > 2) return false;
  if (np == 2 && pct(D->value[pk[1]], g.R) > 7) return false;
  if (np == 0) return true;
  // 6.
  const int p = pk[0];
  if (T->value[p] > g.R2) {
    const int i = vx_find_le_back(D, D->value, 0, p, 2);
    if (i < 0 || pct(D->pos[i], g.W - 1) < 43) return false;
    const int j = vx_find_le_fwd(D, D->value, p, last_of(D), 2);
    if (j < 0 || pct(D->pos[j] - D->pos[i], g.W - 1) > 22) return false;
  }
  // 7.
  const int m = T->value[p];
  int y = 0;
  int x = 0;
  if (m < frac128(90, g.R)) {
    glyph_walk_edge(g.up, m - 1, T->pos[p], 1, &y, &x);
    if (y > g.R2 && g.H(3) > 10) return false;
  }
  // 8.
  if (!mode) return true;
  glyph_walk_edge(g.up, m - 1, T->pos[p], 1, &y, &x);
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
  const int P = d_bowl_row;
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, 0, P, g.W - 1, g.R - 1);
  if (work_pct(2) < 9 || work_pct(3) > 13 || (work_pct(3) > 7 && work_pos(3) < 38))
    return shape_reject("d 2");
  // 3. The part above the bowl's middle, turned.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, (g.R + P) / 2);
  glyph_build_edge_profile(copy, 1);
  {
    const PolyProfile* D = &copy->right.depth;
    uint8_t pk[kPolyMaxPeaks];
    if (poly_count_peaks(pk, D) == 2) {
      if (D->value[pk[1]] == copy->header.width) {
        int lf = 0;
        int rf = 0;
        poly_peak_feet(D, pk[1], &lf, &rf);
        if (pct(D->pos[rf] - D->pos[lf], g.W - 1) > 19) return shape_reject("d 3");
      } else if (poly_mean_abs_angle(D, pk[0], pk[1]) < 60) {
        return shape_reject("d 3");
      }
    }
  }
  // 4. As tall as an ascender.
  const int X = line_x_height();
  const int T = line_tall_height();
  if (X != 0 && T != 0 && page_rows(g) < (X + T) / 2) return shape_reject("d 4");
  // 5. The foot of the stem.
  const int o = P - frac128(77, P);
  if (row_ink_run_check(o, P, 0, o, 1)) {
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
  const int t = fine_of(g.top)->value[k];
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

}  // namespace

int shape_rule_b() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* Lf = fine_of(g.left);
  // 1.
  if (pct(g.R, g.W) < 85 || !b_crossings_ok(g) || (g.V(3) >= 16 && g.VM(3) > 45))
    return shape_reject("b 1");
  // 2. The bowl on the right.
  int s1 = 0;
  int e = 0;
  if (!find_swing(R, true, &s1, &e) || !convex(R, e, last_of(R))) return shape_reject("b 2");
  const int c = R->pos[e];
  // 3.
  work_histogram(&g.up->crossings, 0, c, 5);
  if (work_pct(2) > 5) return shape_reject("b 3");
  work_histogram(&g.up->crossings, c, g.R - c, 5);
  if (work_pct(2) <= 37) return shape_reject("b 3");
  work_histogram(&g.up->crossings, c + (g.R - c) / 3, (g.R - c) / 3, 5);
  if (work_pct(3) > 35) return shape_reject("b 3");
  // 4.
  if (5 * c > 3 * g.R || 6 * c < g.R || 7 * R->pos[s1] > g.R) return shape_reject("b 4");
  if (3 * R->value[e] < g.W || e == s1) return shape_reject("b 4");
  // 5.
  if (shape_pair_option() && pct(c, g.R) > 35) return shape_reject("b 5");
  // 6. The stem.
  int f = 0;
  int gv = 0;
  const int run = poly_longest_straight_run(Lf, 90, 15, &f, &gv, 1);
  const int L = pct(run, g.R);
  if (L < 35 || Lf->pos[gv] < g.R2) return shape_reject("b 6");
  int a = 0;
  if (!angle_between(Lf->pos[f], Lf->value[f], Lf->pos[gv], Lf->value[gv], &a))
    return shape_reject("b 6");
  state.test_slant = -a;
  if (a + poly_mean_angle(R, s1, e) > 15 || a < -30) return shape_reject("b 6");
  // 7.
  {
    const PolyProfile* D = depth_of(g.left);
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, D);
    if (pct(poly_area(D), g.RW) > 15 || np > 1 || (np == 1 && 3 * D->value[pk[0]] > g.W))
      return shape_reject("b 7");
  }
  // 8. The top.
  {
    const PolyProfile* D = depth_of(g.top);
    if (pct(poly_area(D), g.RW) > 10) return shape_reject("b 8");
    const int k = poly_deepest_vertex(D);
    if (D->value[k] >= 2) {
      if (3 * D->pos[k] > g.W && fine_of(g.top)->value[k] > g.R2) return shape_reject("b 8");
      if (b_top_check(g, k)) return shape_reject("b 8");
      if (second_job_mode_set()) {
        int ones = 0;
        for (int col = D->pos[k]; col < g.W; ++col) ones += g.XC(col) == 1;
        if (pct(ones, g.W - D->pos[k]) < 70) return shape_reject("b 8");
      }
    }
  }
  // 9. The bottom: a notch there is the foot of an h.
  {
    const PolyProfile* D = depth_of(g.bottom);
    if (pct(poly_area(D), g.RW) > 10) return shape_reject("b 9");
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, D);
    int j = -1;
    if (np == 0) {
      if (L < 70 && poly_mean_angle(Lf, 0, gv) < -7 && convex(Lf)) return shape_reject("b 9");
    } else if (np == 1) {
      j = pk[0];
    } else if (np == 2) {
      const int k1 = pk[0];
      if (D->value[k1] > 1 || fine_of(g.bottom)->value[k1] <= D->value[k1] + 1 ||
          4 * D->pos[k1] >= g.W)
        return shape_reject("b 9");
      j = pk[1];
    } else {
      return shape_reject("b 9");
    }
    if (j >= 0) {
      const int D9 = pct(D->value[j], g.R);
      if (D9 > 30) return shape_reject("b 9");
      const int row = g.R - D->value[j] - 1;
      const int col = D->pos[j];
      int y = 0;
      int x = 0;
      glyph_walk_edge(g.up, row, col, 0, &y, &x);
      if (y < g.R - frac128(90, row - c) && x > col) {
        if (state.test_slant < 16) return shape_reject("b 9");
        state.test_style = kTestStyleItalic;
        return 'h';
      }
      glyph_walk_edge(g.up, row, col, 2, &y, &x);
      if (y < frac128(77, g.R) || D9 > 25) return shape_reject("b 9");
      if (D9 >= 6 && pct(fine_of(g.bottom)->pos[j], g.W - 1) > 45) return shape_reject("b 9");
    }
  }
  // 10. A flat bowl bottom as wide as the bowl.
  {
    const PolyProfile* B = fine_of(g.bottom);
    const int i1 = vx_first_le(B, g.R - c);
    const int i2 = vx_last_le(B, g.R - c);
    if (i1 < 0 || i2 < 0) return shape_reject("b 10");
    const int lo = vx_argmin_back(R, R->value, 0, last_of(R));
    if (poly_mean_abs_angle(B, i1, i2) < 10 && 4 * R->pos[lo] > 3 * g.R) {
      const int r = (c + g.R) / 2;
      if (g.W - side_sample(g.right, r) - side_sample(g.left, r) + 1 < B->pos[i2] - B->pos[i1] + 1)
        return shape_reject("b 10");
    }
  }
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
bool q_bottom_swing(const PolyProfile* F, int* f, int* g) {
  const int last = last_of(F);
  int s = -2;
  for (int i = -1; i <= last - 1; ++i)
    if (swing_angle(F, i) > 50) {
      s = i;
      break;
    }
  if (s < -1) return false;
  *f = s + 1;
  for (int i = *f; i < last && F->value[i] > 1; ++i) {
    if (F->angle[i] > 50) return false;
    if (i != 0 && F->angle[i] < -50) {
      *g = i;
      return true;
    }
  }
  return false;
}

}  // namespace

int shape_rule_q() {
  const LetterGlyph g0 = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const LetterGlyph& g = g0;
  int answer = 'q';
  // 1.
  if (!q_crossings_ok(g)) return shape_reject("q 1");
  // 2.
  if (pct(poly_area(depth_of(g.bottom)), g.RW) > 8) return shape_reject("q 2");
  {
    const PolyProfile* TD = depth_of(g.top);
    const int t = vx_argmax_back(TD, TD->value, 0, last_of(TD));
    if (pct(TD->value[t], g.R) > 15 || (TD->value[t] > 1 && pct(TD->pos[t], g.W) < 47))
      return shape_reject("q 2");
  }
  // 3. The bowl on the left, found from the foot.
  const PolyProfile* L = fine_of(g.left);
  int A = 0;
  int e = 0;
  if (!find_swing_back(L, &A, &e)) return shape_reject("q 3");
  const int y = L->pos[A];
  const int v = L->value[A];
  // 4.
  work_histogram(&g.up->crossings, y, g.R - y, 5);
  if (work_pct(2) > 15) return shape_reject("q 4");
  // 5.
  if (!convex(L, 0, A)) {
    int i = A - 1;
    for (int s = 1; s < last_of(L); ++s)
      if (L->angle[s] < -50) {
        i = s;
        break;
      }
    if (L->pos[i] >= frac128(26, g.R) || !convex(L, i, A)) return shape_reject("q 5");
  }
  // 6.
  if (y < frac128(58, g.R) || y > frac128(115, g.R) || L->pos[e] < frac128(102, g.R) || e == A ||
      3 * v < g.W || v == g.W)
    return shape_reject("q 6");
  // 7.
  if (L->pos[e] - y > 2 && L->value[e] > v && poly_mean_angle(L, A, e) > 30)
    return shape_reject("q 7");
  // 8. The stem on the right.
  const PolyProfile* R = fine_of(g.right);
  const int rlast = last_of(R);
  const int n = poly_longest_segment(R);
  if (n < 0 || pct(R->run[n], g.R) < 35 || R->value[n] > frac128(42, g.W))
    return shape_reject("q 8");
  state.test_slant = R->angle[n];
  const int slant = state.test_slant;
  if (slant < -13 || slant > 26 || poly_mean_angle_dev(R, 0, rlast, slant) > 22)
    return shape_reject("q 8");
  // 9.
  {
    const PolyProfile* D = depth_of(g.right);
    const int d = poly_deepest_vertex(D);
    if (D->value[d] > 1 && d > n + 1 && std::abs(slant - D->angle[d - 1]) > 12)
      return shape_reject("q 9");
  }
  // 10.
  for (int i = 1; i < rlast; ++i)
    if (R->turn[i] < -40 && R->pos[i] > g.R / 4 && R->pos[i] < 3 * g.R / 4)
      return shape_reject("q 10");
  // 11.
  {
    const int lo = vx_argmin_back(L, L->value, 0, last_of(L));
    if (L->pos[lo] > y) return shape_reject("q 11");
    int r = 0;
    int x = 0;
    glyph_walk_edge(g.up, y, v - 1, 3, &r, &x);
    if (r > y && x > side_sample(g.left, r)) return shape_reject("q 11");
  }
  // 12.
  if (n + 1 < rlast && R->pos[n + 1] < g.R - 3) {
    const int o = poly_vertex_at_or_after(R, g.R - 3);
    if (o < 0) return shape_reject("q 12");
    if (R->value[o] - R->value[n + 1] > frac128(13, g.W) &&
        poly_mean_angle(R, n + 1, o) - slant > 20)
      return shape_reject("q 12");
  }
  // 13. A right side that bends at the middle height: q or 9.
  {
    const int K = g.R / 2;
    const int M = (45 * g.R + 19) >> 7;
    const int a = poly_vertex_at_or_after(R, K);
    const int b = poly_vertex_at_or_before(R, K);
    if (a < 0 || b < 0) return shape_reject("q 13");
    if (K - R->pos[b] < M || R->pos[a] - K < M) {
      const int o = K - R->pos[b] < R->pos[a] - K ? b : a;
      const int N = poly_mean_angle(R, o, rlast);
      const int O = poly_mean_angle(R, 0, o);
      if (N > O + 18 && R->pos[o] < (115 * g.R - 51) >> 7)
        answer = kSet9Q;
      else if (O < -15 || N > 30)
        return shape_reject("q 13");
    }
  }
  // 14.
  {
    int r = 0;
    int x = 0;
    glyph_walk_edge(g.up, y, v - 2, 0, &r, &x);
    int Q = 0;
    int S = 0;
    for (int i = 0; i < r && i < g.R; ++i)
      if (g.X(i) == 3) {
        ++Q;
        S += i;
      }
    if (pct(Q, g.R - 1) > 4 && S / Q > r / 2) return shape_reject("q 14");
  }
  // 15. A leaning q is measured on its upright copy from here on.
  const EdgeProfileSet* left = g.left;
  const EdgeProfileSet* right = g.right;
  int width = g.W;
  if (slant >= 4) {
    GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
    glyph_shear(copy, g.up, slant);
    if (copy->header.rows <= 0) return shape_reject("q 15");
    width = copy->header.width;
    glyph_build_edge_profiles(copy);
    left = &copy->left;
    right = &copy->right;
  }
  const PolyProfile* Lw = fine_of(left);
  const PolyProfile* Rw = fine_of(right);
  // 16. A narrow foot: the bowl must close below.
  {
    const int U = poly_level_crossing_fwd(Lw, 0, 0);
    if (poly_level_crossing_back(Lw, g.R - y - 1, 0) < frac128(51, U)) {
      const PolyProfile* B = fine_of(g.bottom);
      int f = 0;
      int gg = 0;
      if (!q_bottom_swing(B, &f, &gg) || !convex(B, f, gg) || B->angle[gg - 1] <= 20 ||
          B->value[gg] >= g.R2)
        return shape_reject("q 16");
      const PolyProfile* D = depth_of(g.right);
      uint8_t pk[kPolyMaxPeaks];
      if (poly_count_peaks(pk, D) > 0 && D->value[pk[0]] > 1 && D->pos[pk[0]] < y)
        return shape_reject("q 16");
    }
  }
  // 17. The bowl's depth on the left and on the right alike.
  const int b = y;
  {
    const int r1 = poly_vertex_at_or_after(Rw, b);
    const int l1 = poly_vertex_at_or_after(Lw, b);
    if (r1 < 0 || l1 < 0) return shape_reject("q 17");
    const int VL = Lw->value[vx_argmin_back(Lw, Lw->value, l1, last_of(Lw))];
    const int VR = Rw->value[vx_argmin_back(Rw, Rw->value, r1, last_of(Rw))];
    const int X = std::abs(side_sample(left, b) - VL);
    if (pct(X, width - 1) > 20 &&
        pct(std::abs(X - std::abs(side_sample(right, b) - VR)), width - 1) > 40)
      return shape_reject("q 17");
  }
  // 18. A bowl at the middle height over a straight right side: 9.
  {
    const int at = pct(b, g.R);
    if (at >= 40 && at <= 60 && pct(depth_of(g.left)->value[A], width) < 10 &&
        mean_abs_angle(Rw) < 15 && std::abs(mean_angle(Rw)) < 10)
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

}  // namespace

int shape_rule_p() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (!p_crossings_ok(g) || g.R * 64 / g.W <= 44) return shape_reject("p 1");
  // 2.
  {
    const PolyProfile* D = depth_of(g.left);
    const int k = poly_deepest_vertex(D);
    if (4 * D->value[k] > g.W && 2 * fine_of(g.left)->value[k] > g.W) return shape_reject("p 2");
  }
  // 3.
  {
    const PolyProfile* D = depth_of(g.right);
    if (D->value[poly_deepest_vertex(D)] > frac128(51, g.W)) return shape_reject("p 3");
  }
  // 4. The bowl on the right, found from the foot: on the fine fit, else on
  // the coarse one.
  const PolyProfile* F = nullptr;
  int A = 0;
  int e = 0;
  int h = 0;
  for (const PolyProfile* fit : {fine_of(g.right), coarse_of(g.right)}) {
    const bool is_coarse = fit == coarse_of(g.right);
    if (!find_swing_back(fit, &A, &e)) {
      if (is_coarse) return shape_reject("p 4");
      continue;
    }
    if (convex(fit, 0, A)) {
      F = fit;
      break;
    }
    int j = -1;
    for (int i = 0; i <= e - 1; ++i) {
      if (is_coarse && fit->angle[i] > 40) return shape_reject("p 4");
      if (i >= 1 && fit->angle[i] < -35) {
        j = i;
        break;
      }
    }
    if (j < 0) j = e - 1;
    if (j >= 0 && fit->pos[j] < frac128(26, g.R) && convex(fit, j, A)) {
      state.test_style = kTestStyleItalic;
      h = 1;
      F = fit;
      break;
    }
  }
  if (F == nullptr) return shape_reject("p 4");
  // 5.
  const int y = F->pos[A];
  const int c = F->value[A];
  if (y < frac128(58, g.R) || y > frac128(115, g.R) || F->pos[e] < frac128(102, g.R) || e == A ||
      2 * c < g.W || c == g.W)
    return shape_reject("p 5");
  // 6.
  {
    const PolyProfile* Rf = fine_of(g.right);
    const int m = vx_argmin_fwd(Rf, Rf->value, 0, last_of(Rf));
    if (2 * Rf->pos[m] < y && Rf->angle[m] > 40) return shape_reject("p 6");
  }
  // 7. The bowl's rows.
  work_histogram(&g.up->crossings, 0, y, 5);
  if (work_pct(2) < (h ? 20 : 25) || work_pct(3) > 40 || work_pct(4) > 16)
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
    const PolyProfile* Lf = fine_of(g.left);
    const int k = vx_argmax_fwd(Lf, Lf->angle, 0, last_of(Lf) - 1);
    if (k >= 0 && Lf->rise[k] > 2 && Lf->angle[k] > 60 && Lf->pos[k] > frac128(58, g.R) &&
        Lf->pos[k] < frac128(109, g.R))
      return shape_reject("p 10");
  }
  // 11. The stem on the left.
  const PolyProfile* S = fine_of(g.left);
  int f = 0;
  int gv = 0;
  if (pct(poly_longest_straight_run(S, 90, 15, &f, &gv, 1), g.R) < 40) {
    S = coarse_of(g.left);
    if (pct(poly_longest_straight_run(S, 90, 15, &f, &gv, 1), g.R) < 40)
      return shape_reject("p 11");
  }
  int G = 0;
  if (!angle_between(S->pos[f], S->value[f], S->pos[gv], S->value[gv], &G) || G < -30 || G > 20)
    return shape_reject("p 11");
  if (f > 1) {
    const int k = vx_argmax_fwd(S, S->angle, 0, f);
    const int at = pct(S->pos[k], g.R);
    if (S->angle[k] > G - 10 && at > 25 && g.M(2) < at) return shape_reject("p 11");
  }
  const int slast = last_of(S);
  if (convex(S) && poly_mean_angle_dev(S, 0, slast, G) > 15) return shape_reject("p 11");
  for (int i = 1; i < slast; ++i)
    if (S->turn[i] < -45 && S->pos[i] > frac128(38, g.R) && S->pos[i] < frac128(90, g.R) &&
        S->rise[i] < -2 && S->angle[i] < -50)
      return shape_reject("p 11");
  // 12.
  {
    const PolyProfile* B = fine_of(g.bottom);
    const PolyProfile* BD = depth_of(g.bottom);
    const int z = vx_argmin_back(B, B->value, 0, last_of(B));
    const int d = vx_argmax_fwd(BD, BD->value, 0, z);
    if (d >= 0 && BD->value[d] >= 3 && BD->pos[d] < c) return shape_reject("p 12");
    if (g.H(3) > 20 && S->turn[f] >= -59 &&
        vx_max(depth_of(g.top), depth_of(g.top)->value, 0, last_of(depth_of(g.top))) <
            frac128(13, g.R))
      return shape_reject("p 12");
  }
  // 13.
  {
    const PolyProfile* T = fine_of(g.top);
    const int P = frac128(86, y);
    const int i1 = vx_first_le(T, P);
    const int i2 = vx_last_le(T, P);
    if (i1 < 0 || i2 < 0 || pct(T->pos[i2] - T->pos[i1], g.W) < 55) return shape_reject("p 13");
  }
  // 14.
  if (vx_min(F, F->value, A, last_of(F)) <= c / 2 && pct(poly_area(depth_of(g.left)), g.RW) < 5)
    return shape_reject("p 14");
  // 15. The bowl, turned.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, y);
  glyph_build_edge_profile(copy, 1);
  glyph_row_crossings(copy);
  const PolyProfile* CD = &copy->right.depth;
  const int cw = copy->header.width;
  {
    const int k = poly_deepest_vertex(CD);
    const int x = CD->pos[k];
    if (k > 0 && pct(CD->value[k], g.W) > 7 && pct(x, g.W) > 40) {
      glyph_band_row_crossings(scratch, g.up, 0, 0, g.R - 1, x);
      if (work_pct(2) > 18 || work_pct(3) > 5 || work_pct(4) > 0) return shape_reject("p 15");
    }
  }
  // 16.
  if (pct(poly_area(CD), (cw - 1) * (g.W - 1)) > 4) {
    if (copy->crossings.class_percent[2] < 5) return shape_reject("p 16");
    const int k = poly_deepest_vertex(CD);
    if (pct(CD->value[k], cw) > 30) {
      const int j1 = vx_find_le_fwd(CD, CD->value, k, last_of(CD), 2);
      const int j2 = vx_find_le_back(CD, CD->value, 0, k, 2);
      if (j1 < 0 || j2 < 0) return shape_reject("p 16");
      const int span = pct(CD->pos[j1] - CD->pos[j2], g.W);
      if (span > 30) return shape_reject("p 16");
      if (span > 15) {
        const int deep = vx_find_ge_back(CD, CD->value, k, last_of(CD), cw / 2);
        if (deep >= 0 && pct(CD->pos[deep], g.W) > 55) return shape_reject("p 16");
      }
    }
  }
  // 17. The top.
  {
    const PolyProfile* TD = depth_of(g.top);
    const int k = poly_deepest_vertex(TD);
    const int dk = pct(TD->value[k], g.R);
    if (dk > 26) return shape_reject("p 17");
    if (dk > 3 && pct(TD->pos[k], g.W) < work_pos(3)) return shape_reject("p 17");
    if (pct(poly_area(TD), g.RW) > 10) return shape_reject("p 17");
  }
  // 18.
  if (state.test_style != kTestStyleItalic)
    state.test_style =
        row_ink_run_check(y, y + 1, y + 1, g.R - 1, 1) ? kTestStyleSerif : kTestStylePlain;
  state.test_slant = -G;
  return kSetCaseP;
}

// ---- g ------------------------------------------------------------------------------------

namespace {

// Work value of the g test: the tail was only accepted as a bridged loop.
int g_tail_bridged;

bool g_tail_alt_check(const LetterGlyph& g, int d, int t) {
  const PolyProfile* B = fine_of(g.bottom);
  const PolyProfile* D = depth_of(g.bottom);
  uint8_t pk[kPolyMaxPeaks];
  if (poly_count_peaks(pk, D) != 1) return false;
  const int k = pk[0];
  if (pct(D->value[k], g.W) < 20) return false;
  int lf = 0;
  int rf = 0;
  poly_peak_feet(D, k, &lf, &rf);
  if (!convex(B, d, lf) || !convex(B, rf, t)) return false;
  if (B->pos[rf] - B->pos[lf] > frac128(77, g.W)) return false;
  if (lf < rf && poly_mean_abs_angle(B, lf, rf) > 10) return false;
  return 5 * D->value[k] >= g.W;
}

bool g_tail_check(const LetterGlyph& g, int A) {
  const PolyProfile* B = fine_of(g.bottom);
  const int d = vx_first_le(B, g.R - A - 1);
  const int t = vx_last_le(B, frac128(51, g.R));
  if (d < 0 || t < 0) return false;
  if (!convex(B, d, t)) {
    if (!g_tail_alt_check(g, d, t)) return false;
    g_tail_bridged = 1;
  }
  return mean_abs_angle(B) >= 10;
}

bool g_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const int i1 = vx_first_le(T, frac128(51, g.R));
  const int i2 = vx_last_le(T, frac128(51, g.R));
  if (i1 < 0 || i2 < 0) return false;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, T);
  for (int i = 0; i < np; ++i) {
    const int p = pk[i];
    if (p > i1 && p < i2 && (pct(T->value[p], g.R) > 20 || pct(T->pos[p], g.W) < 50)) return false;
  }
  return poly_mean_angle(T, i1, i2) <= 6;
}

}  // namespace

int shape_rule_g() {
  const LetterGlyph& g = shape_view();
  const PolyProfile* RF = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  g_tail_bridged = 0;
  // 1. The notch between the bowl and the tail on the right.
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, RD);
  if (np >= 3 || np == 0) return shape_reject("g 1");
  if (np == 2 && (pct(RD->pos[pk[0]], g.R) > 25 || pct(RD->value[pk[0]], g.W) > 35))
    return shape_reject("g 1");
  const int p = pk[np - 1];
  int c = RF->pos[p];
  if (!in_range(pct(c, g.R), 40, 65)) return shape_reject("g 1");
  int flag = 0;
  // 2.
  const int e = RF->value[p];
  const int H = pct(RD->value[p], g.W);
  if (H < 20) return shape_reject("g 2");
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
  if (convex(RF, 0, p)) {
    flag = 1;
    if (pct(i, g.R) < 10 || i < j) return shape_reject("g 6");
  }
  // 7.
  if (H >= 40) {
    int top = c;
    int bottom = c;
    while (top > 0 && side_sample(g.right, top - 1) == e) --top;
    while (bottom < g.R - 1 && side_sample(g.right, bottom + 1) == e) ++bottom;
    c = (top + bottom) / 2;
  } else {
    const int v = poly_vertex_at_or_after(RF, c / 2);
    if (v >= 0 && convex(RF, 0, v)) {
      const int lo = vx_argmin_back(RF, RF->value, 0, p);
      if (lo >= 0 && RF->pos[lo] >= c / 2) return shape_reject("g 7");
    }
  }
  // 8.
  {
    int y = 0;
    int x = 0;
    glyph_walk_edge(g.up, c, g.W - e, 3, &y, &x);
    if (pct(y - c, g.R) > 10) return shape_reject("g 8");
  }
  // 9.
  const PolyProfile* LF = fine_of(g.left);
  if (convex(LF) && mean_abs_angle(LF) > 23) return shape_reject("g 9");
  // 10. The left side.
  int A = 0;
  {
    const PolyProfile* LD = depth_of(g.left);
    uint8_t lp[kPolyMaxPeaks];
    const int nl = poly_count_peaks(lp, LD);
    if (nl > 2) return shape_reject("g 10");
    if (nl == 2) {
      const int d0 = pct(LD->value[lp[0]], g.W);
      if (d0 > 25 || (d0 > 5 && pct(LF->pos[lp[0]], g.R) < 28)) return shape_reject("g 10");
    }
    if (nl > 0) {
      const int lk = lp[nl - 1];
      const int C = pct(LD->value[lk], g.W);
      A = LF->pos[lk];
      if (C > 10 && pct(A, g.R) < 30) return shape_reject("g 10");
      int lf = 0;
      int rf = 0;
      poly_peak_feet(LF, lk, &lf, &rf);
      if (pct(LF->pos[lf], g.R) < 8 || pct(LF->pos[rf], g.R) > 93 ||
          (A < c && pct(c - A, g.R) > 20))
        return shape_reject("g 10");
      if (C > 50) {
        flag = 0;
        if (H < 50) return shape_reject("g 10");
      }
    }
  }
  // 11.
  g_tail_bridged = 0;
  if (!g_tail_check(g, A)) return shape_reject("g 11");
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
  const PolyProfile* B = fine_of(g.bottom);
  const int c = vx_first_le(B, (g.R + 2) / 4);
  const int p = vx_last_le(B, frac128(51, g.R));
  if (c < 0 || p < 0) return 0;
  if (!convex(B, c, p) || poly_mean_angle(B, c, p) > 30 || pct(B->pos[c], g.W) > 40) return 0;
  const int span = B->pos[p] - B->pos[c];
  return span == 0 ? 1 : span;
}

int g_alt_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const int i1 = vx_first_le(T, frac128(51, g.R));
  const int i2 = vx_last_le(T, frac128(51, g.R));
  if (i1 < 0 || i2 < 0) return 0;
  uint8_t pk[kPolyMaxPeaks];
  const int np = poly_count_peaks(pk, T);
  for (int i = 0; i < np; ++i) {
    const int p = pk[i];
    if (p <= i1 || p >= i2) continue;
    if (pct(T->value[p], g.R) > 20) return 0;
    ++g_alt_score;
  }
  const int span = T->pos[i2] - T->pos[i1];
  return span == 0 ? 1 : span;
}

}  // namespace

int shape_rule_g_alt() {
  const LetterGlyph& g = shape_view();
  const PolyProfile* RF = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* LF = fine_of(g.left);
  const PolyProfile* LD = depth_of(g.left);
  const int rlast = last_of(RF);
  // 1.
  g_alt_score = 0;
  {
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, RD);
    if (np > 2) return shape_reject("g' 1");
    for (int i = 0; i < np; ++i)
      if (pct(RD->value[pk[i]], g.W) > 20) return shape_reject("g' 1");
    if (np > 0) {
      const int p1 = pk[0];
      const int v38 = poly_vertex_at_or_after(RF, frac128(38, g.R));
      if (RF->angle[0] < 0 && v38 >= 0 && convex(RF, 0, v38)) return shape_reject("g' 1");
      const int from = poly_vertex_at_or_before(RF, (g.R + 2) / 4);
      for (int v = from + 1; v < p1; ++v)
        if (v >= 0 && RF->turn[v] < 10) return shape_reject("g' 1");
      ++g_alt_score;
    }
  }
  // 2.
  if (rlast >= 1 && RF->angle[rlast - 1] >= -5 && mean_angle(RF) < 10) {
    int k = g.R2;
    while (k < g.R && g.X(k) != 1) ++k;
    if (k >= g.R) return shape_reject("g' 2");
    const int n = crossing_rows_equal(&g.up->crossings, 1, k - 1, 2);
    const int d = crossing_rows_equal(&g.up->crossings, k, g.R - 1, 2);
    if (3 * d / 2 >= n) return shape_reject("g' 2");
  }
  // 3.
  {
    const int ls = poly_longest_segment(RF);
    if (ls >= 0 && pct(RF->run[ls], g.R) > 40 && RF->pos[ls] < g.R2 &&
        (RF->angle[ls] < -8 || RF->angle[ls] > 23))
      return shape_reject("g' 3");
  }
  // 4. One notch on the left between the two loops.
  uint8_t lp[kPolyMaxPeaks];
  if (poly_count_peaks(lp, LD) != 1) return shape_reject("g' 4");
  const int ch = lp[0];
  const int o = LF->pos[ch];
  int F = 0;
  int I = 0;
  {
    int lf = 0;
    int rf = 0;
    poly_peak_feet(LD, ch, &lf, &rf);
    const int from = poly_vertex_at_or_before(RF, o);
    F = LF->value[ch];
    I = pct(F, g.W);
    if (!in_range(pct(o, g.R), 40, 85) || pct(LD->pos[lf], g.R) <= 7 ||
        poly_mean_angle(LF, 0, ch) > 14 || from < 0 || !convex(RF, from, rlast) || I < 20)
      return shape_reject("g' 4");
  }
  // 5.
  {
    const int ls = vx_argmax_fwd(LF, profile_signed(LF->run), 0, ch - 1);
    if (ls >= 0 && pct(LF->run[ls], o) > 80 && LF->angle[ls] < -8) return shape_reject("g' 5");
  }
  // 6.
  const int L = g_alt_top_check(g);
  const int M = g_alt_bottom_check(g);
  if (L == 0 || M == 0 || pct(M, L) < 50 || g.V(4) > 0) return shape_reject("g' 6");
  // 7.
  const int count = crossing_rows_equal(&g.up->crossings, 0, o - 1, 2);
  int i = 0;
  for (int r = o; r < g.R; ++r) i += g.X(r) > 1;
  if (pct(count, o) < 25 || i >= count || g.H(1) + g.H(2) < 75) return shape_reject("g' 7");
  // 8.
  if (I < 50) {
    int y = 0;
    int x = 0;
    glyph_walk_edge(g.up, o, F - 1, 1, &y, &x);
    if (y + x - F - o < 3 && (i > 1 || pct(o, g.R) < 70)) return shape_reject("g' 8");
  }
  // 9. The upper loop, turned.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, o);
  glyph_row_crossings(copy);
  if (copy->crossings.class_percent[2] < 15 || !in_range(copy->crossings.class_position[2], 30, 70))
    return shape_reject("g' 9");
  glyph_build_edge_profile(copy, 1);
  {
    const PolyProfile* CD = &copy->right.depth;
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, CD);
    if (np > 1) return shape_reject("g' 9");
    if (np == 1) {
      const int c = pk[0];
      if (pct(CD->pos[c], g.W) < 45) return shape_reject("g' 9");
      int lf = 0;
      int rf = 0;
      poly_peak_feet(CD, c, &lf, &rf);
      if (pct(CD->value[c], g.R) > 15 && pct(CD->pos[rf] - CD->pos[lf], g.W) > 15 &&
          poly_mean_angle(CD, lf, rf) < 20)
        return shape_reject("g' 9");
    }
  }
  // 10.
  {
    const PolyProfile* CI = g.CINK();
    uint8_t pk[kPolyMaxPeaks];
    const int np = poly_count_peaks(pk, CI);
    int tall = 0;
    for (int k = 0; k < np; ++k)
      tall += pct(CI->pos[pk[k]], g.W - 1) > 45 && pct(CI->value[pk[k]], g.R) > 95;
    if (tall > 1) return shape_reject("g' 10");
  }
  // 11.
  return g_alt_score != 0 ? 156 : kSet9SecondG;
}
