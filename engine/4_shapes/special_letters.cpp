// The special letters ae, AE, oe, OE, the slashed zero, the sharp s and
// the c cedilla (table entries 74, 75, 76, 79, 78, 80, 83).
//
// Each answers 0 at once in a language that bars its code (the slashed
// zero only when both slashed forms are barred). The slashed zero and the
// cedilla answer the sets of their look-alikes.
#include <algorithm>
#include <cstdlib>

#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "2_records/char_codes.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"

using namespace letter_fits;
using namespace letter_steps;

namespace {

int largest_value(const PolyProfile* P) { return std::max(vx_max(P, P->value, 0, last_of(P)), 0); }

// The first vertex from `from` whose turn is at most t; the last vertex
// when none comes first.
int first_turn_le(const PolyProfile* P, int from, int t) {
  for (int i = std::max(from, 0); i < last_of(P); ++i)
    if (P->turn[i] <= t) return i;
  return last_of(P);
}

// The longest segment's run, 0 for a single vertex.
int longest_run(const PolyProfile* P) {
  const int s = poly_longest_segment(P);
  return s < 0 ? 0 : P->run[s];
}

// The e's opening on the right side: its sides outside the notch turn
// no way in, and slant moderately.
bool right_sides_ok(const LetterGlyph& g, const PolyProfile* F, Feet f) {
  const int fl = last_of(F);
  if (!convex(F, 0, f.left) || !convex(F, f.right, fl)) return false;
  if (!in_range(pct(F->pos[f.left], g.R), 13, 67)) return false;
  if (f.left > 0 && !in_range(poly_mean_abs_angle(F, 0, f.left), 7, 65)) return false;
  if (F->pos[f.right] < frac128(102, g.R) && f.right < fl && poly_mean_abs_angle(F, f.left, fl) > 75)
    return false;
  return true;
}

}  // namespace

// ---- ae ---------------------------------------------------------------------------------------

namespace {

// The e's opening on the right; its peak, -1 when the check fails.
int ae_right_check(const LetterGlyph& g) {
  const PolyProfile* D = depth_of(g.right);
  const PolyProfile* F = fine_of(g.right);
  const FitPeaks k = fit_peaks(D);
  if (k.n != 1) return -1;
  const int p = k[0];
  const int b = D->value[p];
  if (!in_range(pct(b, g.W), 17, 57) || !in_range(pct(F->pos[p], g.R), 36, 76)) return -1;
  const Feet f = feet_of(D, p);
  if (3 * b < 2 * iabs(F->pos[f.left] - F->pos[f.right])) return -1;
  return right_sides_ok(g, F, f) ? p : -1;
}

// The a's hollow on the left; its peak, -1 when the check fails.
int ae_left_check(const LetterGlyph& g) {
  const PolyProfile* D = depth_of(g.left);
  const FitPeaks k = fit_peaks(D);
  if (k.n != 1) return -1;
  const int q = k[0];
  if (!in_range(pct(D->value[q], g.W), 10, 47) || !in_range(pct(D->pos[q], g.R), 8, 59)) return -1;
  const Feet f = feet_of(D, q);
  if (2 * D->value[q] < iabs(D->pos[f.left] - D->pos[f.right])) return -1;
  return q;
}

bool ae_bottom_check(const LetterGlyph& g) {
  const PolyProfile* Bf = fine_of(g.bottom);
  const FitPeaks k = fit_peaks(depth_of(g.bottom));
  if (k.n > 1) return false;
  if (k.n == 0 && mean_abs_angle(Bf) > 25) return false;
  if (k.n == 1 && Bf->value[k[0]] > g.R / 2) return false;
  const int o = vx_first_le(Bf, 2);
  return o >= 0 && pct(Bf->pos[o], g.W) < 36;
}

bool ae_top_check(const LetterGlyph& g) {
  const PolyProfile* D = depth_of(g.top);
  const FitPeaks k = fit_peaks(D);
  if (k.n > 0) return pct(D->value[k[0]], g.R) <= 25;
  return mean_abs_angle(fine_of(g.top)) <= 25;
}

// The first vertex after v of a depth fit back at 0; -1 when none.
int first_zero_after(const PolyProfile* D, int v) {
  for (int i = v + 1; i <= last_of(D); ++i)
    if (D->value[i] == 0) return i;
  return -1;
}

}  // namespace

int shape_rule_ae() {
  const LetterGlyph& g = shape_view();
  const int R = g.R;
  // 1.
  if (!code_allowed(141)) return shape_reject("ae 1");
  if (g.H(4) > 33 || g.V(3) <= 14) return shape_reject("ae 1");
  // 2.
  const int p = ae_right_check(g);
  if (p < 0) return shape_reject("ae 2");
  const int q = ae_left_check(g);
  if (q < 0 || !ae_bottom_check(g) || !ae_top_check(g)) return shape_reject("ae 2");
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* RD = depth_of(g.right);
  // 3. The a's hollow well below the e's opening: its lower side is not
  // flat.
  const int b = pct(std::max(0, LD->pos[q] - RD->pos[p]), R);
  const int z = first_zero_after(LD, q);
  if (b > 4 && q > 0) {
    const int j = z < 0 ? last_of(LD) : z;
    if (poly_mean_angle(fine_of(g.left), q, j) < -65) return shape_reject("ae 3");
  }
  // 4.
  if (z >= 0 && pct(LD->pos[z], R) <= 60) return 141;
  // 5.
  const PolyProfile* BD = depth_of(g.bottom);
  const FitPeaks bk = fit_peaks(BD);
  if (bk.n == 0) return shape_reject("ae 5");
  const int s = bk[0];
  if (pct(BD->value[s], R) >= 30) return 141;
  // 6. Two crossings in the corner under the a's hollow.
  const int e = BD->pos[s];
  const int y = LD->pos[q];
  CrossingBlock* work = shape_test_inputs().scratch_crossings;
  glyph_band_row_crossings(work, g.up, y, 0, R - 1, e);
  if (work_pct(2) >= 10) return 141;
  glyph_band_row_crossings(work, g.turned, 0, y, e, R - 1);
  if (work_pct(2) >= 10) return 141;
  return shape_reject("ae 7");
}

// ---- AE and OE: the E's arms -----------------------------------------------------------------

namespace {

// The E's three arms on the right side. first_limit is the angle of the
// top arm's end; the later arms use `limit`.
bool e_arms_check(const LetterGlyph& g, int first_limit, int limit, bool bound_arm) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* F = fine_of(g.right);
  const int fl = last_of(F);
  const int b = vx_find_ge_fwd(F, F->angle, 0, fl - 1, first_limit);
  if (b < 0 || pct(F->pos[b], R) > 40 || pct(F->value[b], W) > 36) return false;
  if (bound_arm && pct(F->value[b + 1], W) > 70) return false;
  const int f = vx_find_le_fwd(F, F->angle, b, fl - 1, -limit);
  if (f < 0) return false;
  const int y = F->pos[b + 1];
  if (b + 1 < f && F->pos[f] - y > R / 2) return false;
  const int o = vx_find_le_back(F, F->angle, f, fl - 1, -limit);
  if (o < 0) return false;
  int m = o;
  if (f != o) {
    const int k = vx_find_ge_back(F, F->angle, f, o, limit);
    m = k < 0 ? o : k + 1;
  }
  const int s = f != o ? f : b + 1;
  if (pct(F->pos[m] - F->pos[s], R) > 53) return false;
  return pct(iabs(R - F->pos[o] - y), R) < 17;
}

bool cap_ae_left_check(const LetterGlyph& g) {
  const PolyProfile* C = coarse_of(g.left);
  const PolyProfile* G = fine_of(g.left);
  const int s = poly_longest_segment(C);
  if (s < 0 || pct(C->run[s], g.R) < 40 || !in_range(C->angle[s], -45, -3) ||
      poly_mean_angle_dev(C, 0, last_of(C), C->angle[s]) > 22)
    return false;
  int v = -1;
  for (int i = 1; i <= last_of(G) - 1; ++i)
    if (v < 0 || G->turn[i] < G->turn[v]) v = i;
  if (v < 0 || G->turn[v] >= -30) return true;
  const int at = pct(G->pos[v], g.R);
  return !(at > 30 && at < 70);
}

bool cap_ae_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* D = depth_of(g.top);
  const int o = vx_first_le(T, 2);
  if (o <= 0 || pct(T->pos[o], g.W) > 60 || poly_mean_abs_angle(T, 0, o) < 40) return false;
  const int l = vx_last_le(T, 2);
  if (poly_mean_abs_angle(T, o, l) > 15 || pct(T->pos[l] - T->pos[o], g.W) <= 25) return false;
  const FitPeaks k = fit_peaks(D);
  if (k.n > 1) return false;
  if (k.n == 0) return true;
  const int p = k[0];
  if (pct(D->pos[p], g.W) < 90 || pct(D->value[p], g.R) > 13) return false;
  return pct(T->value[p], g.R) > 64;
}

bool cap_ae_bottom_check(const LetterGlyph& g) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* D = depth_of(g.bottom);
  const PolyProfile* Bf = fine_of(g.bottom);
  const FitPeaks k = fit_peaks(D);
  if (k.n == 0 || k.n > 2) return false;
  const int p = k[0];
  // The notch depth bound keeps its own rounding.
  if (D->value[p] <= 2 || D->value[p] < ((17 * R + 47) >> 7) || pct(D->value[p], R) > 60 ||
      D->value[p] < Bf->value[p] - 2)
    return false;
  const int a = vx_find_le_back(D, D->value, 0, p, 2);
  const int e = vx_find_le_fwd(D, D->value, p, last_of(D), 2);
  if (a < 0 || e < 0 || !in_range(pct((D->pos[e] + D->pos[a]) >> 1, W), 20, 44)) return false;
  int n;
  if (k.n == 2) {
    n = k[1];
    if (D->value[n] >= Bf->value[n] - 2 || pct(Bf->value[n], R) < 75) return false;
    n = n - 1;
  } else {
    n = vx_find_ge_back(Bf, Bf->angle, p, last_of(Bf) - 1, 75);
    if (n < 0) n = last_of(D);
  }
  return pct(Bf->pos[n] - Bf->pos[e], W) > 32 && poly_mean_abs_angle(Bf, e, n) < 17;
}

}  // namespace

int shape_rule_cap_ae() {
  const LetterGlyph& g = shape_view();
  if (!code_allowed(142)) return shape_reject("AE 1");
  if (pct(g.R, g.W) > 140 || g.H(0) != 0 || g.V(3) <= 8 || g.V(4) > 10) return shape_reject("AE 1");
  const int t = g.W < 15 ? 40 : 60;
  if (e_arms_check(g, t, t, true) && cap_ae_left_check(g) && cap_ae_bottom_check(g) && cap_ae_top_check(g))
    return 142;
  return shape_reject("AE 2");
}

namespace {

bool cap_oe_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* D = depth_of(g.top);
  if (pct(longest_run(T), g.W) <= 28) return false;
  const FitPeaks k = fit_peaks(D);
  if (k.n > 1) return false;
  if (k.n == 0) return true;
  const int e = k[0];
  int limit;
  if (D->value[e] < frac128(64, T->value[e])) {
    if (pct(D->pos[e], g.W) < 85) return false;
    limit = 11;
  } else {
    if (!in_range(pct(D->pos[e], g.W), 40, 70)) return false;
    limit = 21;
  }
  return pct(D->value[e], g.R) < limit;
}

bool cap_oe_bottom_check(const LetterGlyph& g) {
  const PolyProfile* Bf = fine_of(g.bottom);
  const PolyProfile* D = depth_of(g.bottom);
  if (pct(longest_run(Bf), g.W) <= 28) return false;
  const FitPeaks k = fit_peaks(D);
  if (k.n > 1) return false;
  int o;
  if (k.n == 1) {
    const int e = k[0];
    if (pct(D->value[e], g.R) > 20) return false;
    if (D->value[e] < frac128(64, Bf->value[e])) {
      if (pct(D->pos[e], g.W) < 85) return false;
    } else if (!in_range(pct(D->pos[e], g.W), 40, 70)) {
      return false;
    }
    o = vx_find_le_fwd(D, D->value, e, last_of(D), 1);
  } else {
    o = vx_first_le(Bf, 2);
    if (o >= 0 && pct(Bf->pos[o], g.W) > 35) return false;
  }
  const int l = vx_last_le(Bf, g.R >> 1);
  return o >= 0 && l >= 0 && poly_mean_abs_angle(Bf, o, l) < 11;
}

}  // namespace

int shape_rule_cap_oe() {
  const LetterGlyph& g = shape_view();
  const int W = g.W;
  // 1.
  if (!code_allowed(149)) return shape_reject("OE 1");
  if (g.V(3) <= 8 || g.V(2) <= 11 || g.H(2) + g.H(3) <= 29) return shape_reject("OE 1");
  // 2.
  const PolyProfile* G = fine_of(g.left);
  if (pct(largest_value(depth_of(g.right)), W) > 40 || !e_arms_check(g, 60, W < 15 ? 40 : 60, false) ||
      !(convex(G) && pct(longest_run(G), g.R) <= 70 && G->vertex_count > 3) || !cap_oe_bottom_check(g) ||
      !cap_oe_top_check(g))
    return shape_reject("OE 2");
  // 3. The O's columns crossed twice on the left.
  int i = -1;
  for (int c = 0; c < W; ++c)
    if (g.XC(c) == 2) {
      i = c;
      break;
    }
  if (i < 0 || pct(i, W) > 37) return shape_reject("OE 3");
  int j = i;
  while (j < W && g.XC(j) == 2) ++j;
  if (pct(j, W) > 70 || pct(j - i + 1, W) >= 61) return shape_reject("OE 3");
  // 4. The E's columns crossed three times on the right.
  work_histogram(&g.turned->crossings, j, W - j, 5);
  return work_pct(3) >= 17 ? 149 : shape_reject("OE 4");
}

// ---- oe ---------------------------------------------------------------------------------------

namespace {

// The e's opening: its row, 0 when the check fails.
int oe_right_check(const LetterGlyph& g) {
  const PolyProfile* D = depth_of(g.right);
  const PolyProfile* F = fine_of(g.right);
  const FitPeaks k = fit_peaks(D);
  if (k.n != 1) return 0;
  const int p = k[0];
  const int b = D->value[p];
  if (!in_range(pct(b, g.W), 25, 50) || !in_range(pct(F->pos[p], g.R), 30, 75)) return 0;
  const int h = (b + 1) >> 1;
  const int d1 = std::max(vx_find_le_back(D, D->value, 0, p - 1, h), 0);
  int d2 = vx_find_le_fwd(D, D->value, p + 1, last_of(D), h);
  if (d2 < 0) d2 = last_of(D);
  const Feet f = feet_of(D, p);
  const int l = iabs(F->pos[f.right] - F->pos[f.left]);
  if (4 * iabs(F->pos[d2] - F->pos[d1]) < l || 3 * b < 2 * l) return 0;
  return right_sides_ok(g, F, f) ? F->pos[p] : 0;
}

bool oe_bottom_check(const LetterGlyph& g) {
  const PolyProfile* D = depth_of(g.bottom);
  const FitPeaks k = fit_peaks(D);
  if (k.n == 0) return mean_abs_angle(fine_of(g.bottom)) < 26;
  if (k.n == 1) return pct(D->value[k[0]], g.R) <= 30 && pct(D->pos[k[0]], g.W) > 34;
  return false;
}

// The top: *a gets the slant after its notch (0 without one).
bool oe_top_check(const LetterGlyph& g, int* a) {
  const PolyProfile* D = depth_of(g.top);
  const PolyProfile* T = fine_of(g.top);
  const FitPeaks k = fit_peaks(D);
  *a = 0;
  if (k.n == 0) return true;
  if (k.n >= 2) return false;
  const int p = k[0];
  if (pct(D->value[p], g.R) > 27 || pct(D->pos[p], g.W) <= 39) return false;
  int stop = 0;
  int col = 0;
  glyph_walk_edge(g.up, T->value[p] - 1, T->pos[p], 3, &stop, &col);
  if (pct(stop, g.R) > 27 || poly_mean_angle(T, 0, p) > 5) return false;
  *a = poly_mean_abs_angle(T, p, last_of(T));
  return true;
}

}  // namespace

int shape_rule_oe() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(143)) return shape_reject("oe 1");
  if (pct(g.R, g.W) > 155 || g.VM(3) < 60 || pct(g.V(3), g.V(2)) < 12 || g.H(3) + g.H(4) <= 5 ||
      g.V(2) < 10 || g.V(4) != 0 || g.H(2) < 10)
    return shape_reject("oe 1");
  // 2.
  const int y = oe_right_check(g);
  if (y == 0) return shape_reject("oe 2");
  int a = 0;
  const PolyProfile* G = fine_of(g.left);
  if (fit_peaks(depth_of(g.left)).n != 0 || !convex(G) || !oe_bottom_check(g) || !oe_top_check(g, &a))
    return shape_reject("oe 2");
  // 3. Above the e's opening, one notch between the o and the e.
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, 0, g.W - 1, y);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return shape_reject("oe 3");
  glyph_build_edge_profile(piece, 1);
  if (fit_peaks(&piece->right.depth).n != 1) return shape_reject("oe 3");
  // 4.
  if (a != 0 && iabs(a - mean_abs_angle(G)) > 17) return shape_reject("oe 4");
  return 143;
}

// ---- slashed zero -----------------------------------------------------------------------------

namespace {

// The right side's slope below its first turn: *a gets its mean angle.
bool slash0_right_check(const LetterGlyph& g, int* a) {
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* D = depth_of(g.right);
  if (F->vertex_count <= 2) return false;
  int c = last_of(F);
  if (F->turn[c - 1] < 0) {
    if (pct(F->pos[c - 2], g.R) < 60 || F->vertex_count < 4 || !in_range(F->angle[c - 1], 15, 60)) return false;
    --c;
  }
  int i = 0;
  for (int v = c - 1; v >= 0; --v)
    if (F->turn[v] <= 0) {
      i = v;
      break;
    }
  if (i >= 1 && (pct(F->pos[i], g.R) > 33 || pct(D->value[i], g.W) > 15 || pct(F->value[i], g.W) > 30))
    return false;
  *a = poly_mean_angle(F, i, c);
  return *a >= -5 && in_range(poly_mean_abs_angle(F, i, c), 5, 37);
}

bool slash0_left_check(const LetterGlyph& g, int* a) {
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* D = depth_of(g.left);
  if (G->vertex_count <= 2) return false;
  int s = 0;
  if (G->turn[1] < 0) {
    if (pct(G->pos[1], g.R) > 20 || G->vertex_count < 4 || !in_range(G->angle[0], -60, -15)) return false;
    s = 1;
  }
  const int i = first_turn_le(G, s + 1, 0);
  if (i < last_of(G) &&
      (pct(G->pos[i], g.R) < 60 || pct(D->value[i], g.W) > 15 || pct(G->value[i], g.W) > 30))
    return false;
  *a = poly_mean_angle(G, s, i);
  return *a <= 5 && in_range(poly_mean_abs_angle(G, s, i), 5, 37);
}

bool slash0_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* D = depth_of(g.top);
  if (T->vertex_count <= 2) return false;
  int s = 0;
  if (T->turn[1] < 0) {
    if (pct(T->pos[1], g.W) > 15 || T->vertex_count < 4 || !in_range(T->angle[0], -60, -15)) return false;
    s = 1;
  }
  const int i = first_turn_le(T, s + 1, 0);
  if (i < last_of(T) && (pct(T->pos[i], g.W) < 42 || pct(D->value[i], g.R) > 12)) return false;
  return in_range(poly_mean_angle(T, s, i), -40, 5) && in_range(poly_mean_abs_angle(T, s, i), 5, 42);
}

// The bottom: *v gets the height of its turn's foot (0 without one).
bool slash0_bottom_check(const LetterGlyph& g, int* v) {
  const PolyProfile* Bf = fine_of(g.bottom);
  const PolyProfile* D = depth_of(g.bottom);
  if (Bf->vertex_count <= 2) return false;
  int c = last_of(Bf);
  if (Bf->turn[c - 1] < 0) {
    if (pct(Bf->pos[c - 2], g.R) <= 64 || Bf->vertex_count < 4 || !in_range(Bf->angle[c - 1], 15, 60))
      return false;
    --c;
  }
  int o = 0;
  for (int u = c - 1; u >= 0; --u)
    if (Bf->turn[u] <= 0) {
      o = u;
      break;
    }
  *v = 0;
  if (o >= 1) {
    if (pct(Bf->pos[o], g.W) > 58 || pct(D->value[o], g.R) > 15 || pct(Bf->value[o], g.R) > 30) return false;
    *v = Bf->value[o];
  }
  return in_range(poly_mean_angle(Bf, o, c), -5, 35) && in_range(poly_mean_abs_angle(Bf, o, c), 5, 42);
}

// k/128 of size with k the rounded 128ths of a percentage.
int percent_row(int percent, int size) { return ((((percent * 128 + 50) / 100) * size) + 64) >> 7; }

}  // namespace

int shape_rule_zero_slash() {
  const LetterGlyph& g = shape_view();
  const int R = g.R;
  const int W = g.W;
  // 1.
  if (!code_allowed(147) && !code_allowed(148)) return shape_reject("slashed zero 1");
  if (g.H(4) != 0) return shape_reject("slashed zero 1");
  // 2.
  int aR = 0;
  int aL = 0;
  int v = 0;
  if (!slash0_right_check(g, &aR) || !slash0_left_check(g, &aL) || !slash0_bottom_check(g, &v) ||
      !slash0_top_check(g))
    return shape_reject("slashed zero 2");
  if (iabs(aR + aL) >= 15) return shape_reject("slashed zero 2");
  // 3. The slash's band crosses three times at its middle.
  {
    const bool rows = g.V(3) < g.H(3);
    const int m = rows ? g.M(3) : g.VM(3);
    const int size = rows ? R : W;
    if (std::max(g.H(3), g.V(3)) < 9 || !in_range(m, 36, 63)) return shape_reject("slashed zero 3");
    const int c = percent_row(m, size);
    if ((rows ? g.X(c) : g.XC(c)) != 3) return shape_reject("slashed zero 3");
  }
  // 4. The middle of the rows crossed twice below the slash.
  int d = g.H(3) != 0 && iabs(50 - g.M(3)) < 8 ? percent_row(g.M(3), R) : R >> 1;
  while (d < R - 1 && g.X(d) != 2) ++d;
  if (d >= R - 1) return shape_reject("slashed zero 4");
  int i = d;
  while (i < R - 1 && g.X(i) == 2) ++i;
  d = std::min(d + ((i - d) >> 1), R - v);
  // 5. The part above: one notch from below, right of the middle.
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, 0, W - 1, d);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return shape_reject("slashed zero 5");
  glyph_build_edge_profile(piece, 1);
  const PolyProfile* D = &piece->right.depth;
  const FitPeaks k = fit_peaks(D);
  if (k.n != 1) return shape_reject("slashed zero 5");
  const int o = k[0];
  if (pct(D->pos[o], W) < 47) return shape_reject("slashed zero 5");
  // 6.
  if (pct(d - D->value[o], R) < 30 && g.H(3) < 18) return shape_reject("slashed zero 6");
  // 7. The notch's sides are steep.
  if (D->angle[o - 1] < 30) {
    if (o <= 2 || pct(D->pos[o] - D->pos[o - 1], W) > 15 || D->angle[o - 2] < 30)
      return shape_reject("slashed zero 7");
  }
  if (D->angle[o] > -55) {
    if (o + 1 > last_of(D) || pct(D->pos[o + 1] - D->pos[o], W) > 12 || D->angle[o + 1] > -72)
      return shape_reject("slashed zero 7");
  }
  return kSetSlashedZeros;
}

// ---- c cedilla -------------------------------------------------------------------------------

namespace {

// The c's opening: *y gets its row.
bool cedilla_right_check(const LetterGlyph& g, int* y) {
  const PolyProfile* D = depth_of(g.right);
  const PolyProfile* F = fine_of(g.right);
  const int p = vx_argmax_fwd(D, D->value, 0, last_of(D));
  if (p < 0 || pct(D->value[p], g.W) <= 44) return false;
  *y = D->pos[p];
  int i = vx_argmin_fwd(F, F->value, p, last_of(F));
  if (i < 0 || pct(F->value[i], g.W) > 20 || !in_range(pct(F->pos[i], g.R), 40, 70)) return false;
  if (convex(F, i, last_of(F))) {
    work_histogram(&g.up->crossings, 0, F->pos[i], 5);
    if (work_pct(2) > 23) return false;
  } else {
    i = first_turn_le(F, i + 1, 0);
    if (pct(F->value[i], g.W) > 63) return false;
  }
  return vx_find_le_fwd(F, F->angle, p, last_of(F) - 1, -70) >= 0;
}

bool cedilla_left_check(const LetterGlyph& g) {
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* D = depth_of(g.left);
  const int gl = last_of(G);
  const int i = first_turn_le(G, 1, 0);
  if (i == gl) return false;
  const int y = G->pos[i];
  if (!in_range(pct(y, g.R), 65, 90)) return false;
  const int b = poly_mean_angle(G, 0, i);
  if (!in_range(b, -20, 7)) return false;
  const int d = pct(G->value[i], g.W);
  if (d > (b >> 1) + 63 || d < (b >> 1) + 22) return false;
  // The hook's neck is narrow.
  int least = g.W;
  for (int r = y; r <= y + (g.R - y - 1) / 2; ++r) least = std::min(least, g.ink(r));
  if (pct(least, g.W) > 40) return false;
  if (i < gl - 1) {
    const int j = first_turn_le(G, i + 1, 0);
    if (j < gl) {
      if (pct(G->pos[j] - G->pos[i], g.R) > 21) return false;
      return pct(D->value[j], g.W) < 46;
    }
    return false;
  }
  return in_range(G->angle[i], -40, 5);
}

bool cedilla_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  int s = 0;
  if (T->turn[1] < 0) {
    if (pct(T->pos[1], g.W) > 12) return false;
    s = 1;
  }
  if (!convex(T, s, last_of(T)) || largest_value(depth_of(g.top)) > 0) return false;
  const int x = vx_argmin_fwd(T, T->value, 0, last_of(T));
  return x >= 0 && T->turn[x] < 66;
}

}  // namespace

int shape_rule_cedilla() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!code_allowed(157)) return shape_reject("cedilla 1");
  if (g.H(3) != 0 || g.H(4) != 0 || g.H(2) > 55 || g.V(4) > 13) return shape_reject("cedilla 1");
  // 2.
  int y = 0;
  if (!cedilla_right_check(g, &y) || !cedilla_left_check(g)) return shape_reject("cedilla 2");
  // 3. No notch from below reaching up past the c's opening.
  {
    const PolyProfile* BD = depth_of(g.bottom);
    const PolyProfile* Bf = fine_of(g.bottom);
    const int d = g.R - y;
    const int x = vx_argmax_fwd(BD, BD->value, 0, last_of(Bf));
    if (x >= 0 && BD->value[x] != 0 && Bf->value[x] < d - 1) return shape_reject("cedilla 3");
  }
  // 4.
  return cedilla_top_check(g) ? kSetCedillas : shape_reject("cedilla 4");
}

// ---- sharp s ----------------------------------------------------------------------------------

namespace {

// A side without an inward turn or a notch.
bool esszet_convex_side(const EdgeProfileSet* side) {
  return convex(fine_of(side)) && fit_peaks(depth_of(side)).n == 0;
}

// The right side: the upper bowl's bulge, the waist and the lower bowl.
// The segment where the side turns back in at the waist: *w.
bool esszet_right_check(const LetterGlyph& g, int* w) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* D = depth_of(g.right);
  const int fl = last_of(F);
  // 1.
  const int m = vx_max(F, F->value, poly_vertex_at_or_after(F, R >> 2), poly_vertex_at_or_before(F, R - (R >> 2)));
  if (m < 0 || pct(m, W) >= 66 || mean_angle(F) < -10) return false;
  // 2.
  const int p = poly_deepest_vertex(D);
  if (p < 0) return false;
  const int e = D->value[p];
  if (pct(e, W) > 43 || (e >= 2 && F->turn[p] < -100 && F->run[0] >= 2 && F->angle[0] < -70)) return false;
  // 3.
  if (e > 2) {
    const int k1 = vx_find_le_back(D, D->value, 0, p, 2);
    const int k2 = vx_find_le_fwd(D, D->value, p, last_of(D), 2);
    if (k1 >= 0 && k2 >= 1 && F->angle[k1] > 70 && F->angle[k2 - 1] < -70) return false;
  }
  // 4.
  const int k = fit_peaks(D).n;
  if (k > 1) return false;
  if (k == 1 && pct(W - side_sample(g.left, D->pos[p]) - F->value[p], W) < 25) return false;
  if (k == 0) {
    if (g.V(3) < 10 || fl < 1 || F->angle[fl - 1] < 10) return false;
    if (convex(F) && pct(longest_run(fine_of(g.left)), R) < 75) return false;
  }
  // 5.
  if (fl <= 2 || F->angle[0] >= 0 || F->angle[fl - 1] < 0) return false;
  // 6. Past the falling segments, along the rising ones, to where the side
  // falls again.
  int i = 1;
  while (i < fl && F->angle[i] < 0) ++i;
  if (i >= fl) return false;
  for (; i < fl; ++i) {
    if (F->angle[i] == 0 && k == 0) {
      *w = i + 1 < fl && F->angle[i + 1] <= 0 ? i + 1 : i;
      break;
    }
    if (F->angle[i] < 0) {
      *w = i;
      break;
    }
  }
  if (i >= fl) return false;
  // 7.
  if (pct(W, R) > 60 && !in_range(pct(F->pos[*w], R), 25, 60)) return false;
  return F->turn[1] <= 80;
}

bool esszet_left_check(const LetterGlyph& g, int w) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* D = depth_of(g.left);
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const int gl = last_of(G);
  // 1.
  if (G->vertex_count < 3) return false;
  const int c = mean_abs_angle(G);
  const int a = mean_angle(G);
  // 2. The stem leans back (a slanted ß), or bends.
  if (convex(G) && convex(fine_of(g.bottom)) && fit_peaks(D).n == 0 && fit_peaks(depth_of(g.bottom)).n == 0 &&
      esszet_convex_side(g.top) && c > 20 && a >= -19)
    return false;
  if (!(a < 0 && (!convex(G) || c < 19 || a < -5))) return false;
  // 3.
  const int p = poly_deepest_vertex(D);
  const int k = fit_peaks(D).n;
  if (p < 0) return false;
  if (k == 0 && c > 20 && in_range(a, -4, 4)) return false;
  if (k > 0 && g.V(3) > 44) return false;
  // 4.
  if (k > 0 && D->value[p] > 1) {
    const int r = vx_argmax_back(RD, RD->value, 0, last_of(RD));
    if (r >= 0 && RD->value[r] > 0 && RD->angle[r] >= -9) return false;
  }
  // 5.
  if (pct(D->value[p], W) > 21 || k > 2) return false;
  if (k == 1 && pct(D->pos[p], R) < 72 && D->turn[p] < -110) return false;
  if (k == 2 && pct(D->value[p], W) > 17) return false;
  // 6.
  if (k == 1 && convex(G, 0, p) && convex(G, p, gl) && in_range(G->angle[gl - 1], 31, 69) &&
      G->turn[gl - 1] < 70 && G->run[gl - 1] > 1)
    return false;
  // 7.
  const int q = R >> 2;
  if (k == 1 && D->value[p] > 1 && q < D->pos[p] && D->pos[p] < R - q) {
    const int a2 = vx_find_le_back(D, D->value, 0, p, 0);
    const int b2 = vx_find_le_fwd(D, D->value, p, last_of(D), 0);
    if (a2 < 0 || b2 < 0 || pct(D->pos[a2], R) > 55 || pct(D->pos[b2] - D->pos[a2], R) < 24) return false;
  }
  // 8.
  if (pct(vx_max(G, G->value, 0, poly_vertex_at_or_before(G, R >> 2)), W) < 20) return false;
  // 9.
  {
    int o = vx_find_ge_fwd(G, G->angle, 0, gl - 1, -10);
    if (o < 0) o = gl;
    if (poly_mean_angle(G, 0, o) >= -16) return false;
  }
  // 10. The band of rows around the waist.
  const int A = F->pos[w] >= (R >> 2) ? F->pos[w] : R >> 1;
  const int C = A >> 1;
  const int band_last = std::min(A + C, R - 1);
  if (band_last < C) return false;
  // 11. Across the band, the left side keeps its slant.
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.up, C, 0, band_last, W - 1);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return false;
  glyph_build_edge_profile(piece, 0);
  if (largest_value(&piece->left.depth) > 0) {
    glyph_build_edge_profile(piece, 1);
    int s1 = 0;
    int s2 = 0;
    poly_longest_straight_run(G, 90, 30, &s1, &s2, 1);
    int angle = 0;
    if (largest_value(&piece->right.depth) > 0 && angle_between(G->pos[s1], G->value[s1], G->pos[s2], G->value[s2], &angle) &&
        angle >= 0)
      return false;
  }
  // 12. From below, the band's deepest notch: a sharp one. Running
  // through the band's whole height in its middle columns, it is the gap
  // between the stem and the bowl and settles the letter; elsewhere it
  // must run through too and the lower part decides.
  glyph_extract_rect(piece, g.turned, 0, C, W - 1, band_last);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return false;
  glyph_build_edge_profile(piece, 1);
  {
    const PolyProfile* BD = &piece->right.depth;
    const int m = vx_argmax_fwd(BD, BD->value, 0, last_of(BD));
    if (m < 0 || BD->turn[m] >= -62) return false;
    const int x = pct(BD->pos[m], W);
    const int y = pct(BD->value[m], band_last - C + 1);
    if (in_range(x, 20, 60)) {
      if (y >= 100) return true;
    } else if (y != 100) {
      return false;
    }
  }
  // 13. Below the band, no second notch far right.
  const int lower = ((R - A) >> 1) + A;
  if (lower <= R - 1) {
    glyph_extract_rect(piece, g.turned, 0, lower, W - 1, R - 1);
    if (piece->header.rows > 0 && piece->header.width > 0) {
      glyph_build_edge_profile(piece, 0);
      const PolyProfile* P = &piece->left.depth;
      const FitPeaks pk = fit_peaks(P);
      if (pk.n == 2 && pct(P->pos[pk[1]], W) >= 85) return false;
      // 14.
      const int l = vx_argmax_fwd(P, P->value, 0, last_of(P));
      if (l >= 0 && P->value[l] > 1) {
        const int r0 = vx_find_le_back(P, P->value, 0, l, 1);
        const int r1 = vx_find_le_fwd(P, P->value, l, last_of(P), 1);
        if (r0 >= 0 && r1 >= 0) {
          int i = r0 + 1;
          while (i < r1 && P->turn[i] < 0) ++i;
          if (i == r1 && l != i - 1 && fit_peaks(depth_of(g.bottom)).n != 1) return false;
        }
      }
    }
  }
  return true;
}

bool esszet_top_check(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* D = depth_of(g.top);
  if (!in_range(mean_abs_angle(T), 20, 60)) return false;
  const int x = vx_argmax_fwd(D, D->value, 0, last_of(D));
  const int y = vx_argmax_fwd(T, T->value, 0, last_of(T));
  if (x < 0 || y < 0) return false;
  if (mean_angle(D) != 0 && pct(D->value[x], T->value[y]) > 15) return false;
  if (pct(D->pos[x], g.W) > 32) return false;
  int v = -1;
  for (int i = 1; i <= last_of(T) - 1; ++i)
    if (v < 0 || T->turn[i] < T->turn[v]) v = i;
  if (v < 0 || T->turn[v] >= -10) return true;
  return pct(T->value[v], g.R) >= 20;
}

bool esszet_bottom_check(const LetterGlyph& g) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* Bf = fine_of(g.bottom);
  const PolyProfile* D = depth_of(g.bottom);
  const int bl = last_of(Bf);
  const FitPeaks k = fit_peaks(D);
  // 1.
  if (k.n > 1 || bl < 1 || Bf->angle[bl - 1] < 0) return false;
  // 2.
  if (k.n == 1) {
    const int p = k[0];
    if (D->value[p] < Bf->value[p] - 2) {
      int c = -1;
      for (int col = 0; col < W; ++col)
        if (side_sample(g.top, col) <= R - Bf->value[p] - 1) {
          c = col;
          break;
        }
      if (c < 0 || pct(D->pos[p] - c, W) < 7) return false;
    }
  }
  // 3.
  const int b = vx_find_le_back(Bf, Bf->angle, 0, bl - 1, 0);
  if (b >= 0 && k.n != 1 && poly_mean_angle(Bf, b + 1, bl) <= 20) return false;
  if (k.n != 1) return true;
  // 4.
  const int n = vx_find_le_back(Bf, Bf->angle, 0, bl - 1, -45);
  if (n >= 0 && pct(Bf->pos[n + 1], W) > 59) return false;
  const int x = vx_argmax_fwd(D, D->value, 0, last_of(D));
  if (x < 0 || pct(D->pos[x], W) < 10) return false;
  // 5.
  if (pct(D->value[x], R) > 40) {
    const Feet f = feet_of(D, x);
    if (pct(D->pos[f.right] - D->pos[f.left], D->value[x]) > 49) return false;
  }
  return true;
}

}  // namespace

int shape_rule_esszet() {
  const LetterGlyph& g = shape_view();
  const int R = g.R;
  // 1.
  if (!code_allowed(150)) return shape_reject("sharp s 1");
  if (g.H(2) <= 34 || g.M(2) > 65 || g.M(2) <= 34 || g.H(4) >= 1 || (g.H(1) > 30 && g.M(1) < 16 && g.V(1) < 70) ||
      g.V(2) > 60 || g.V(4) > 28)
    return shape_reject("sharp s 1");
  if (g.V(3) == 0 && g.V(4) == 0 && mean_abs_angle(fine_of(g.left)) > 15) return shape_reject("sharp s 1");
  // 2. Something is not round.
  if (esszet_convex_side(g.right) && esszet_convex_side(g.left) && esszet_convex_side(g.bottom) &&
      esszet_convex_side(g.top))
    return shape_reject("sharp s 2");
  // 3.
  int w = 0;
  if (!esszet_right_check(g, &w)) return shape_reject("sharp s 3");
  if (!esszet_left_check(g, w) || !esszet_bottom_check(g) || !esszet_top_check(g)) return shape_reject("sharp s 3");
  // 4.
  if (esszet_convex_side(g.left) && esszet_convex_side(g.bottom) && esszet_convex_side(g.top) &&
      in_range(pct(R, g.W), 96, 109))
    return shape_reject("sharp s 4");
  // 5.
  const PolyProfile* INK = g.INK();
  const int v = poly_deepest_vertex(INK);
  if (v < 0 || INK->turn[v] >= -135 || !in_range(pct(INK->pos[v], R), 35, 47)) return 150;
  // 6.
  work_histogram(&g.up->crossings, INK->pos[v] - 2, 4, 5);
  return work_pct(1) > 50 ? shape_reject("sharp s 6") : 150;
}
