// The composite symbols $, % and & (table entries 55, 63 and 72).
//
// The dollar test finds the S's two hollows and then accepts through its
// bar, its arcs, its halves or its diagonal, in that order, and reports
// the slant of its axis. The percent test checks the two rings and the
// diagonal, shears the diagonal upright and checks the rings left and
// right of it. The ampersand test reads its bowl's sides, the arm at the
// crossing, and the foot with the notch of the piece below the crossing.
#include <algorithm>
#include <cstdlib>

#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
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

// Ink of samples first..last (rows, or columns).
int ink_sum(const LetterGlyph& g, bool columns, int first, int last) {
  int sum = 0;
  for (int i = first; i <= last; ++i) sum += columns ? g.cink(i) : g.ink(i);
  return sum;
}

// Rows of a crossing block in lo..hi (held to the block) with three or more
// crossings.
int rows_of_three_or_more(const CrossingBlock* b, int lo, int hi) {
  int n = 0;
  for (int r = std::max(lo, 0); r <= hi && r < b->count && r < 64; ++r) n += b->crossings[r] >= 3;
  return n;
}

}  // namespace

// ---- $ ---------------------------------------------------------------------------------------

namespace {

// The bar through the middle, in the column ink.
bool dollar_bar_check(const LetterGlyph& g) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* C = g.CINK();
  if (C->vertex_count <= 5) return false;
  const int v = vx_argmax_fwd(C, C->value, 0, last_of(C));
  if (v <= 0 || C->value[v] != R || C->pos[v] < frac128(45, W) || C->pos[v] > frac128(83, W)) return false;
  const int e = frac128(77, R);
  const int i = vx_find_le_back(C, C->value, 0, v - 1, e);
  const int f = vx_find_le_fwd(C, C->value, v + 1, last_of(C), e);
  if (i < 0 || f < 0) return false;
  // A narrow bar with steep flanks.
  if (C->pos[f] - C->pos[i] - 1 <= frac128(51, W) && vx_max(C, C->angle, i, v - 1) > 79 &&
      vx_min(C, C->angle, v, f - 1) < -79)
    return true;
  CrossingBlock* work = shape_test_inputs().scratch_crossings;
  glyph_row_transitions(g.up, work);
  if (work_pct(3) + work_pct(4) > 15) return true;
  if (C->pos[i] < frac128(38, W) || C->pos[f] > frac128(90, W)) return false;
  if (vx_max(C, C->value, 0, i) > frac128(77, R)) return false;
  return vx_max(C, C->value, f, last_of(C)) <= frac128(77, R);
}

// A notch where the arc meets the border: 1, 0, -1 or -2.
int dollar_arc_notch(const LetterGlyph& g, bool bottom, int i1, const PolyProfile* T,
                     const PolyProfile* D, int i2) {
  const FitPeaks k = fit_peaks(D);
  if (k.n != 1 || !(i1 < k[0] && k[0] < i2)) return 0;
  const int p = k[0];
  const int a = D->value[p];
  if (a <= 1) return -1;
  if (a > frac128(26, g.R)) return -2;
  const int l = bottom ? 40 : 30;
  if ((i1 > 0 && T->angle[i1 - 1] > -l) || T->angle[i2] < l) return -1;
  if (T->pos[i2] - T->pos[i1] > frac128(51, g.W)) return -1;
  const int before = i1 == 0 ? 0 : T->value[i1 - 1];
  const int gv = std::min<int>(i2 + 1 <= last_of(T) ? T->value[i2 + 1] : before, before);
  return in_range(pct(gv - a, g.R), -5, 25) ? 1 : -1;
}

// The S's arc touching the top (bottom) border: 1, 0, -2 or -3.
int dollar_arc_check(const LetterGlyph& g, int a, bool bottom, int c) {
  const int W = g.W;
  const EdgeProfileSet* side = bottom ? g.bottom : g.top;
  const PolyProfile* T = fine_of(side);
  const int d = vx_first_le(T, a);
  const int e = vx_last_le(T, c);
  if (d < 0 || e < 0 || e < d) return 0;
  const int i1 = vx_find_le_fwd(T, T->value, d, e, 2);
  const int i2 = vx_find_le_back(T, T->value, d, e, 2);
  if (i1 < 0 || i2 < 0) return 0;
  if (T->pos[e] - T->pos[d] < frac128(83, W)) return 0;
  const int gm = (T->pos[i1] + T->pos[i2]) >> 1;
  if (gm > frac128(96, W) || gm < frac128(35, W)) return 0;
  if (d < i1 - 1 && i2 + 1 < e) {
    if (bottom && poly_mean_angle(T, i2 + 1, e) < -5) return 0;
    if (!bottom && poly_mean_angle(T, d, i1 - 1) > 5) return 0;
  }
  if (i1 < i2) {
    const int n = dollar_arc_notch(g, bottom, i1, T, depth_of(side), i2);
    if (n == -2) return -2;
    if (n == -1) return 0;
    if (n == 1) return 1;
  }
  if (T->pos[i2] - T->pos[i1] > frac128(28, W)) return 0;
  const int k = bottom ? g.R - 3 : 2;
  if (W - side_sample(g.left, k) - side_sample(g.right, k) > frac128(bottom ? 41 : 54, W)) return 0;
  if (i1 < 1) return 0;  // no segment comes down to the arc's touch
  const int h = T->angle[i1 - 1];
  const int l = bottom ? 40 : 30;
  if (h <= -l && T->angle[i2] >= l) {
    if (bottom && ((h < -70 && T->angle[i2] > 70) || (i1 == i2 && T->turn[i1] > 130))) return -3;
    return 1;
  }
  return 0;
}

// The upper piece (rows 0..a) or the lower one (rows a..R-1): two or three
// notches between its strokes, facing the middle.
bool dollar_half_check(const LetterGlyph& g, int a, bool upper) {
  const int R = g.R;
  const int first = upper ? 0 : a;
  const int last = upper ? a : R - 1;
  if (last < first) return false;
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, first, g.W - 1, last);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return false;
  glyph_build_edge_profile(piece, upper ? 1 : 0);
  glyph_row_transitions(piece, &piece->crossings);
  const PolyProfile* D = upper ? &piece->right.depth : &piece->left.depth;
  const FitPeaks k = fit_peaks(D);
  if (k.n != 2 && k.n != 3) return false;
  const int height = last - first + 1;
  for (int i = 0; i < k.n; ++i)
    if (D->value[k[i]] == height) return false;
  if (D->pos[k[1]] - D->pos[k[0]] > frac128(70, g.W)) return false;
  work_histogram(&g.up->crossings, first, height, 5);
  if (work_pct(3) >= 40) return true;
  if (work_pct(3) == 0 && work_pct(4) == 0) return false;
  for (int v = k[0] + 1; v < k[k.n - 1]; ++v)
    if (D->value[v] == 0 && D->pos[v - 1] == D->pos[v] - 1 && D->pos[v + 1] == D->pos[v] + 1 &&
        D->pos[v] < piece->crossings.count && D->pos[v] < 64 && piece->crossings.crossings[D->pos[v]] > 1)
      return false;
  return true;
}

}  // namespace

int shape_rule_dollar() {
  const LetterGlyph& g = shape_view();
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* F = fine_of(g.right);
  const int gl = last_of(G);
  const int fl = last_of(F);
  // 1.
  if (R < 6 || g.H(0) >= 6 || R < frac128(115, W) || G->value[0] < frac128(26, W)) return shape_reject("dollar 1");
  // 2. The lower left hollow.
  const PolyProfile* LD = depth_of(g.left);
  const FitPeaks lp = fit_peaks(LD);
  if (lp.n != 1 && lp.n != 2) return shape_reject("dollar 2");
  const int p = lp[0];
  const int cl = LD->pos[p];
  const int dl = G->value[p];
  const int a = vx_argmin_back(G, G->value, 0, p);
  const int b = vx_argmin_back(G, G->value, p, gl);
  const int c = vx_argmin_back(G, G->angle, p, std::min(b, gl - 1));
  if (a < 0 || c < 0 || c + 1 > gl || G->angle[c] > -40) return shape_reject("dollar 2");
  // 3.
  if (cl < frac128(49, R) || cl > frac128(101, R) || dl < frac128(24, W) || dl == W ||
      G->pos[a] < frac128(15, R) || G->pos[a] > frac128(67, R) || G->value[a] > frac128(45, W) ||
      !in_range(poly_mean_angle(G, a, p), 10, 82))
    return shape_reject("dollar 3");
  // 4. The upper right hollow.
  const PolyProfile* RD = depth_of(g.right);
  const FitPeaks rp = fit_peaks(RD);
  if (rp.n != 1 && rp.n != 2) return shape_reject("dollar 4");
  const int q = vx_argmax_back(RD, RD->value, 0, last_of(RD));
  const int cr = RD->pos[q];
  const int dr = F->value[q];
  const int m = vx_argmin_fwd(F, F->value, q, fl);
  const int n = vx_argmin_back(F, F->value, 0, q);
  const int s = vx_argmax_fwd(F, F->angle, n, std::min(q, fl - 1));
  if (m < 0 || s < 0 || s + 1 > fl || F->angle[s] < 37) return shape_reject("dollar 4");
  // 5.
  if (cr < frac128(17, R) || cr > frac128(67, R) || dr < frac128(24, W) || F->pos[m] < frac128(56, R) ||
      F->pos[m] > frac128(108, R) || F->value[m] > frac128(29, W) ||
      !in_range(poly_mean_angle(F, q, m), -87, -8) || !in_range(pct(cl - cr, R), -4, 56))
    return shape_reject("dollar 5");
  // 6. The two steep segments lie symmetrically about mid-height.
  if (pct(iabs(F->pos[s] + G->pos[c + 1] - R), R) > 30) return shape_reject("dollar 6");
  // 7.
  {
    const PolyProfile* TD = depth_of(g.top);
    const PolyProfile* T = fine_of(g.top);
    const FitPeaks k = fit_peaks(TD);
    if (k.n == 2 && TD->value[k[0]] < T->value[k[0]] - 1 && pct(T->value[k[0]], R) < 70)
      return shape_reject("dollar 7");
    if (k.n == 1 && pct(TD->value[k[0]], R - 1) > 30) return shape_reject("dollar 7");
  }
  // 8.
  {
    const PolyProfile* Bf = fine_of(g.bottom);
    const int ls = poly_longest_segment(Bf);
    if ((ls >= 0 && pct(Bf->run[ls], W) > 90) || pct(largest_value(depth_of(g.bottom)), R - 1) > 17)
      return shape_reject("dollar 8");
  }
  // 9.
  {
    const PolyProfile* INK = g.INK();
    if (fit_peaks(INK).n == 2 && max_turn(INK, 1, last_of(INK) - 1) > 120) return shape_reject("dollar 9");
  }
  // 10. The slant of the axis.
  {
    const int x0 = (side_sample(g.left, 2) + W - side_sample(g.right, 2)) >> 1;
    const int x1 = (side_sample(g.left, R - 3) + W - side_sample(g.right, R - 3)) >> 1;
    int axis = 0;
    if (angle_between(2, x0, R - 3, x1, &axis)) current_glyph_state().test_slant = -axis;
  }
  // 11. The bar.
  if (dollar_bar_check(g)) return '$';
  // 12. The arcs.
  const int t1 = dollar_arc_check(g, cl, false, cr);
  if (t1 == -2) return shape_reject("dollar 12");
  const int t2 = dollar_arc_check(g, R - cl - 1, true, R - cr - 1);
  if (t2 == -2) return shape_reject("dollar 12");
  if ((t1 != 0 && t2 != 0) || t2 == -3) return '$';
  // 13. The halves, when the hollows barely overlap.
  if (dr + dl - W < frac128(38, W)) {
    int r1 = G->pos[c];
    const int lt = G->value[c + 1] - G->rise[c] / 2;
    for (int r = G->pos[c + 1]; r > G->pos[c]; --r)
      if (side_sample(g.left, r) >= lt) {
        r1 = r;
        break;
      }
    int r2 = F->pos[s + 1];
    const int rt = F->value[s] + F->rise[s] / 2;
    for (int r = F->pos[s]; r < F->pos[s + 1]; ++r)
      if (side_sample(g.right, r) >= rt) {
        r2 = r;
        break;
      }
    int x = r2 - 1;
    if (x > 0)
      for (int r = x; r >= 0; --r)
        if (g.X(r) >= 3) {
          x = r;
          break;
        }
    if (dollar_half_check(g, x, true) && dollar_half_check(g, r1 + 1, false)) return '$';
  }
  // 14. The diagonal.
  int i = -1;
  for (int v = c - 1; v >= 0; --v)
    if (iabs(G->turn[v]) >= 10) {
      i = v;
      break;
    }
  int j = -1;
  for (int v = s + 2; v <= fl; ++v)
    if (iabs(F->turn[v]) >= 10) {
      j = v;
      break;
    }
  int aL = 0, aR = 0, eL = 0, eR = 0;
  if (i < 0 || j < 0 || !angle_between(G->pos[i], G->value[i], G->pos[c], G->value[c], &aL) ||
      !angle_between(F->pos[s + 1], F->value[s + 1], F->pos[j], F->value[j], &aR) ||
      !angle_between(0, G->value[0], R - 1, G->value[gl], &eL) ||
      !angle_between(0, F->value[0], R - 1, F->value[fl], &eR))
    return shape_reject("dollar 14");
  if (iabs(aL - eL) >= 21 || iabs(aR - eR) >= 21 || iabs(aL - aR) >= 23) return shape_reject("dollar 14");
  // 15. Rows crossed twice along the diagonal, never three times.
  work_histogram(&g.up->crossings, G->pos[i], G->pos[c] - G->pos[i] + 1, 5);
  if (work_pct(2) < 40 || rows_of_three_or_more(&g.up->crossings, G->pos[i], G->pos[c]) != 0)
    return shape_reject("dollar 15");
  work_histogram(&g.up->crossings, F->pos[s + 1], F->pos[j] - F->pos[s + 1] + 1, 5);
  if (work_pct(2) >= 40 && rows_of_three_or_more(&g.up->crossings, F->pos[s + 1], F->pos[j]) == 0)
    return '$';
  return shape_reject("dollar 15");
}

// ---- % ----------------------------------------------------------------------------------------

namespace {

struct RingSide {
  int n = 0;
  int v = 0;
  int pos = 0;
  int dep = 0;
};

RingSide ring_side(const EdgeProfileSet* side, int along, int across) {
  const PolyProfile* D = depth_of(side);
  RingSide s;
  const FitPeaks k = fit_peaks(D);
  for (int i = 0; i < k.n; ++i) s.n += D->value[k[i]] > 1;
  s.v = std::max(vx_argmax_fwd(D, D->value, 0, last_of(fine_of(side))), 0);
  s.pos = pct(D->pos[s.v], along - 1);
  s.dep = pct(D->value[s.v], across - 1);
  return s;
}

// First / last index in lo..hi of the least (largest) sample.
int sample_extreme(const EdgeProfileSet* s, int lo, int hi, bool largest, bool last) {
  int best = -1;
  for (int i = std::max(lo, 0); i <= hi && i < s->count && i < 64; ++i) {
    if (best < 0) {
      best = i;
      continue;
    }
    const int a = s->samples[i];
    const int b = s->samples[best];
    if (largest ? (last ? a >= b : a > b) : (last ? a <= b : a < b)) best = i;
  }
  return best;
}

// Positions of the first and last vertex with value <= t; false when none.
bool ends_le(const PolyProfile* P, int t, int* first, int* last) {
  const int a = vx_first_le(P, t);
  const int b = vx_last_le(P, t);
  if (a < 0) return false;
  *first = P->pos[a];
  *last = P->pos[b];
  return true;
}

}  // namespace

int shape_rule_percent() {
  // The side profiles kept inside the two images.
  const CurrentGlyphState& cs = current_glyph_state();
  const LetterGlyph g = glyph_view(cs.current_glyph, cs.current_glyph_t);
  const int R = g.R;
  const int W = g.W;
  // 1.
  if (g.H(0) != 0 || g.V(0) != 0 || g.H(4) > 25 || g.V(4) > 58) return shape_reject("percent 1");
  // 2. The ink balance.
  bool uneven = false;
  {
    const int cl = ink_sum(g, true, 0, (W - 1) >> 1);
    const int cr = ink_sum(g, true, W >> 1, W - 1);
    const int U = cl + cr;
    const int rt = ink_sum(g, false, 0, (R - 1) >> 1);
    const int rb = ink_sum(g, false, R >> 1, R - 1);
    if (cr - cl > frac128(26, U) || cr - cl < -frac128(17, U)) return shape_reject("percent 2");
    if (rt - rb >= frac128(40, U) || rt - rb < -frac128(10, U) || iabs(cl - rb) >= frac128(15, U) ||
        iabs(cr - rb) > frac128(19, U))
      return shape_reject("percent 2");
    uneven = iabs(rb - rt) > frac128(10, U) || iabs(cr - rb) >= frac128(13, U);
  }
  // 3.
  const RingSide top = ring_side(g.top, W, R);
  const RingSide bot = ring_side(g.bottom, W, R);
  const RingSide lft = ring_side(g.left, R, W);
  const RingSide rgt = ring_side(g.right, R, W);
  // 4.
  if (top.n + bot.n + lft.n + rgt.n >= 6 && (top.dep >= 11 || bot.dep >= 11)) return shape_reject("percent 4");
  // 5.
  {
    const PolyProfile* INK = g.INK();
    const int v = vx_argmax_back(INK, INK->value, 0, last_of(INK));
    if (v >= 0 && pct(INK->value[v], W - 1) >= 94 && pct(INK->pos[v], R) >= 67) return shape_reject("percent 5");
  }
  // 6.
  if (uneven && (bot.n == 0 || (top.n != 0 && top.dep > pct(2, R - 1)))) return shape_reject("percent 6");
  // 7. The upper ring's notch faces left above mid-height, the lower's
  // right below it.
  if (lft.n == 0 || rgt.n == 0 || lft.dep <= 7 || rgt.dep <= 9 || iabs(lft.pos - 43) >= 25 ||
      iabs(rgt.pos - 53) >= 25 || iabs((lft.pos + rgt.pos) / 2 - 49) >= 8)
    return shape_reject("percent 7");
  const int lrow = depth_of(g.left)->pos[lft.v];
  const int rrow = depth_of(g.right)->pos[rgt.v];
  // 8.
  const int i = sample_extreme(g.left, 0, lrow, false, true);
  const int m = sample_extreme(g.right, rrow, R - 1, false, false);
  if (i < 0 || m < 0 || i < frac128(19, R) || m > frac128(109, R)) return shape_reject("percent 8");
  // 9.
  {
    const int j = sample_extreme(g.right, rrow, m, true, true);
    const int k = sample_extreme(g.left, i, lrow, true, false);
    if (m - j == 1 && k - i == 1) return shape_reject("percent 9");
  }
  // 10.
  const PolyProfile* G = fine_of(g.left);
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* Bf = fine_of(g.bottom);
  const PolyProfile* BD = depth_of(g.bottom);
  if (poly_mean_angle(G, 0, lft.v) >= 21 || poly_mean_angle(F, rgt.v, last_of(F)) <= -21)
    return shape_reject("percent 10");
  {
    const int aT = top.n == 0 ? 0 : poly_mean_angle(T, 0, top.v);
    const int aB = bot.n == 0 ? 0 : poly_mean_angle(Bf, bot.v, last_of(Bf));
    if (aT >= 21 || aB <= -21 || top.n >= 2 || bot.n >= 2) return shape_reject("percent 10");
    if (bot.n != 0 && Bf->value[bot.v] - BD->value[bot.v] <= 2 && iabs(lft.dep - rgt.dep) >= 12)
      return shape_reject("percent 10");
  }
  // 11.
  if (bot.n == 0) {
    if (rgt.pos <= lft.pos) return shape_reject("percent 11");
  } else {
    if (Bf->value[bot.v] - BD->value[bot.v] < 3) {
      if (bot.dep < 14) return shape_reject("percent 11");
      const Feet f = feet_of(BD, bot.v);
      if (!in_range(poly_mean_angle(Bf, f.left, bot.v), 40, 75)) return shape_reject("percent 11");
    }
    if (bot.dep > 10 && iabs(bot.pos - 50) > 25) return shape_reject("percent 11");
  }
  // 12.
  if (top.n != 0 && top.dep >= 11 && iabs(top.pos - 50) >= 26) return shape_reject("percent 12");
  // 13. The ends of the diagonal reach the corners.
  if (bot.n == 0) {
    int b1, b2, t1, t2, l1, l2, r1, r2;
    const int y = frac128(26, R) - 1;
    if (!ends_le(Bf, y, &b1, &b2) || !ends_le(T, y, &t1, &t2)) return shape_reject("percent 13");
    if (b1 < (((W + 1) * 32) >> 7) || b2 < ((109 * W - 45) >> 7) || t1 > ((19 * W + 45) >> 7) ||
        t2 > ((96 * W - 32) >> 7))
      return shape_reject("percent 13");
    const int x = frac128(26, W) - 1;
    if (!ends_le(G, x, &l1, &l2) || !ends_le(F, x, &r1, &r2)) return shape_reject("percent 13");
    if (l1 > (((R + 1) * 32) >> 7) || l2 > ((105 * R - 41) >> 7) || r1 < ((23 * R + 41) >> 7) ||
        r2 < ((96 * R - 32) >> 7))
      return shape_reject("percent 13");
  }
  // 14. The slope of the diagonal.
  int a1 = 0;
  int a2 = 0;
  {
    const int i1 = sample_extreme(g.left, lrow, R - 1, false, false);
    const int i2 = sample_extreme(g.left, lrow, R - 1, false, true);
    const int j1 = sample_extreme(g.right, 0, rrow, false, false);
    const int j2 = sample_extreme(g.right, 0, rrow, false, true);
    if (i1 < 0 || j1 < 0 ||
        !angle_between(side_sample(g.left, i1), R - i1 - 1, W - side_sample(g.right, j1), R - j1 - 1, &a1) ||
        !angle_between(side_sample(g.left, i2), R - i2 - 1, W - side_sample(g.right, j2), R - j2 - 1, &a2))
      return shape_reject("percent 14");
    if (!in_range(a1, 11, 75) || iabs(a1 - a2) >= 7) return shape_reject("percent 14");
  }
  // 15. The diagonal sheared upright.
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* sa = in.scratch_glyph_a;
  GlyphImage* sb = in.scratch_glyph_b;
  const int s = (a1 + a2 + 1) >> 1;
  if (!(s < 45 ? shear_into(sa, cs.current_glyph_t, s) : shear_into(sa, cs.current_glyph, 90 - s)))
    return shape_reject("percent 15");
  glyph_transpose(sb, sa);
  glyph_row_ink_profile(sb);
  const int R2 = sa->header.rows;
  const int W2 = sa->header.width;
  const PolyProfile* K = &sb->row_ink.fine;
  // 16.
  const int v = vx_argmax_fwd(K, K->value, 0, last_of(K));
  if (v < 0 || iabs(pct(K->pos[v], W2 - 1) - 50) >= 6 || pct(K->value[v], R2 - 1) <= 60)
    return shape_reject("percent 16");
  // 17. Across the sheared glyph's columns.
  glyph_row_crossings(sb);
  {
    const CrossingBlock& h = sb->crossings;
    const int t = pct(3, W2 - 1);
    if (h.class_percent[3] > t || h.class_percent[4] > t) return shape_reject("percent 17");
    if (h.class_percent[1] > t && iabs(h.class_position[1] - 45) >= 11) return shape_reject("percent 17");
    if (h.class_percent[2] > t && iabs(h.class_position[2] - 52) >= 13) return shape_reject("percent 17");
  }
  // 18. Across its rows.
  glyph_row_crossings(sa);
  {
    const CrossingBlock& h = sa->crossings;
    const int h4 = h.class_percent[4];
    const int m4 = iabs(h.class_position[4] - 50);
    if (h4 >= 61 || (h4 >= 31 && m4 >= 6) || (h4 >= 16 && m4 >= 8) || (h4 >= 6 && m4 >= 21))
      return shape_reject("percent 18");
    const int t = 2 * pct(4, R2 - 1);
    if (h.class_percent[1] > t && iabs(h.class_position[1] - 48) >= 16) return shape_reject("percent 18");
    if (h.class_percent[2] > t && iabs(h.class_position[2] - 50) >= 27) return shape_reject("percent 18");
    if (h.class_percent[3] > t && iabs(h.class_position[3] - 40) >= 21) return shape_reject("percent 18");
  }
  // 19. The rings lie on opposite sides of the upright diagonal. Both
  // halves of each side are bounded by the width their positions run
  // over.
  glyph_build_edge_profile(sb, 0);
  glyph_build_edge_profile(sb, 1);
  {
    const PolyProfile* SR = &sb->right.fine;
    const PolyProfile* SL = &sb->left.fine;
    const int e1 = poly_vertex_at_or_before(SR, frac128(70, W2));
    const int s2 = poly_vertex_at_or_after(SR, frac128(58, W2));
    const int e3 = poly_vertex_at_or_before(SL, frac128(70, W2));
    const int s4 = poly_vertex_at_or_after(SL, frac128(58, W2));
    if (e1 < 0 || s2 < 0 || e3 < 0 || s4 < 0) return shape_reject("percent 19");
    const int A1 = poly_area_between(SR, 0, e1);
    const int A2 = poly_area_between(SR, s2, last_of(SR));
    const int A3 = poly_area_between(SL, 0, e3);
    const int A4 = poly_area_between(SL, s4, last_of(SL));
    if (!(A2 + A2 / 2 + A2 / 8 + A2 / 16 < A1)) return shape_reject("percent 19");
    if (!(A3 + A3 / 4 <= A4)) return shape_reject("percent 19");
  }
  // 20.
  glyph_build_edge_profile(sa, 0);
  glyph_build_edge_profile(sa, 1);
  const int lim = frac128(86, K->value[v]);
  const int c0 = vx_find_le_back(K, K->value, 0, v - 1, lim);
  const int c1 = vx_find_le_fwd(K, K->value, v + 1, last_of(K), lim);
  if (c0 < 0 || c1 < 0) return shape_reject("percent 20");
  {
    int p1, p2;
    if (!ends_le(&sa->left.fine, K->pos[c0] - 1, &p1, &p2) || p1 > frac128(19, R2) || p2 > frac128(102, R2) ||
        3 * p1 > R2 - p2)
      return shape_reject("percent 20");
  }
  // 21.
  {
    int q1, q2;
    if (!ends_le(&sa->right.fine, W2 - K->pos[c1] - 2, &q1, &q2) || q1 < (((R2 + 2) * 32) >> 7) ||
        q2 < frac128(96, R2) || (R2 - q2) + (R2 - q2) / 4 > q1)
      return shape_reject("percent 21");
    if (pct(K->pos[c1] - K->pos[c0], W2) >= 31) return shape_reject("percent 21");
  }
  // 22.
  if (pct(largest_value(&sa->right.depth), W2) > 7) return shape_reject("percent 22");
  return pct(largest_value(&sa->left.depth), W2) <= 7 ? '%' : shape_reject("percent 22");
}

// ---- & ----------------------------------------------------------------------------------------

namespace {

// The first vertex from `from` whose turn is at most (at least) t; the
// last vertex when none comes first.
int amp_first_turn(const PolyProfile* P, int from, int t, bool at_least) {
  for (int i = std::max(from, 0); i < last_of(P); ++i)
    if (at_least ? P->turn[i] >= t : P->turn[i] <= t) return i;
  return last_of(P);
}

// The bowl's left side down to the crossing; *x gets the row where it
// turns in.
bool amp_left_check(const LetterGlyph& g, int* x) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* G = fine_of(g.left);
  const int gl = last_of(G);
  if (gl <= 3 || G->value[0] < frac128(17, W) || G->value[0] > frac128(96, W)) return false;
  int i = amp_first_turn(G, 1, 0, false);
  *x = G->pos[i];
  if (!in_range(pct(*x, R), 25, 55) || !in_range(poly_mean_abs_angle(G, 0, i), 6, 39)) return false;
  if (pct(depth_of(g.left)->value[i], W) > 23) return false;
  if (i < gl && G->turn[i] < 0) {
    if (G->run[i] >= frac128(19, R)) return false;
    ++i;
  }
  if (!convex(G, i, gl) || !in_range(poly_mean_abs_angle(G, i, gl), 10, 43)) return false;
  int stop = 0;
  int col = 0;
  glyph_walk_edge(g.up, G->pos[i], 0, 1, &stop, &col);
  return pct(stop, R) < 76;
}

// The right side: the arm reaching out at the crossing. The vertex where
// it steps in, 0 when there is none.
int amp_right_check(const LetterGlyph& g, int x) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* F = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const int fl = last_of(F);
  if (fl <= 3 || F->value[0] < frac128(17, W) || F->value[0] > frac128(90, W)) return 0;
  const int i = amp_first_turn(F, 1, 0, false);
  const int d = pct(F->pos[i], R);
  if (d > 60) return 0;
  const int j = amp_first_turn(F, i + 1, 0, true);
  if (j < 1 || !in_range(pct(F->pos[j], R), 14, 70) || F->angle[j - 1] > -65 ||
      pct(F->value[j - 1] - F->value[j], W) <= 22)
    return 0;
  const int m = vx_argmax_back(RD, RD->value, j, fl);
  if (m >= 0 && RD->value[m] >= 2) {
    if (F->value[m] > (W >> 1) && pct(F->pos[m], R) > 75) return 0;
    int stop = 0;
    int col = 0;
    glyph_walk_edge(g.up, F->pos[m], W - F->value[m], 3, &stop, &col);
    if (stop >= R - 1) return 0;
    glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.up, stop - 1, 0, stop + 1, col);
    if (work_pct(3) != 0) return 0;
  }
  if (d > 24 || F->angle[i - 1] < 46) {
    work_histogram(&g.up->crossings, 0, F->pos[i], 5);
    if (work_pct(2) < 15) {
      work_histogram(&g.up->crossings, 0, x, 5);
      if (work_pct(3) < 40) return 0;
    }
  } else {
    if (F->pos[i] >= x - 2) return 0;
    const int end = std::min<int>(x, F->pos[j - 1]);
    work_histogram(&g.up->crossings, F->pos[i], end - F->pos[i], 5);
    if (work_pct(1) != 100) return 0;
  }
  return j;
}

bool amp_top_check(const LetterGlyph& g, int a) {
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* D = depth_of(g.top);
  const int p1 = vx_first_le(T, a - 2);
  const int p2 = vx_last_le(T, a - 2);
  if (p1 < 0 || !in_range(pct(T->pos[p2] - T->pos[p1], g.W), 16, 84)) return false;
  if (pct(largest_value(D), g.R) > 50) return false;
  const FitPeaks k = fit_peaks(D);
  if (k.n > 2) return false;
  if (k.n == 0) return true;
  if (p2 >= k[0] || (k.n == 2 && D->value[k[0]] < D->value[k[1]])) return false;
  return true;
}

// The notch under the arm on the right: its row, or 0.
int amp_lower_notch(const LetterGlyph& g, int c) {
  const PolyProfile* F = fine_of(g.right);
  if (last_of(F) - 2 < c) return 0;
  int v = -1;
  for (int i = c + 1; i <= last_of(F) - 1; ++i)
    if (v < 0 || F->turn[i] < F->turn[v]) v = i;
  if (v < 0 || F->turn[v] >= -19 || !in_range(pct(F->pos[v], g.R), 30, 93)) return 0;
  return pct(depth_of(g.right)->value[v], g.W) <= 40 ? F->pos[v] : 0;
}

bool amp_tail_straight(const LetterGlyph& g, int c) {
  const PolyProfile* F = fine_of(g.right);
  const int e = poly_vertex_at_or_after(F, g.R - 2);
  if (e < 0) return false;
  return iabs(poly_mean_angle(F, c, e)) <= 4 && poly_mean_abs_angle(F, c, e) < 5;
}

// The foot: *mid gets the middle of the bottom notch's flat part (0 when
// the bottom has no notch).
bool amp_bottom_check(const LetterGlyph& g, int a, int* mid) {
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* Bf = fine_of(g.bottom);
  const PolyProfile* BD = depth_of(g.bottom);
  *mid = 0;
  const int p = vx_last_le(Bf, a);
  if (p < 0) return false;
  if (pct(Bf->pos[p], W - 1) < 80) {
    work_histogram(&g.turned->crossings, Bf->pos[p], W - Bf->pos[p], 5);
    if (work_pct(2) < 40) return false;
  }
  const FitPeaks k = fit_peaks(BD);
  if (k.n > 1) return false;
  if (k.n == 0) return convex(Bf, 0, p);
  int v = k[0];
  if (pct(BD->value[v], R) > 25) return false;
  int end = BD->pos[v];
  while (end + 1 < W && side_sample(g.bottom, end + 1) == Bf->value[v]) ++end;
  *mid = (BD->pos[v] + end) >> 1;
  if (pct(*mid, W) < 40) return false;
  const int L = W > 24 ? 12 : (W < 20 ? 20 : 17);
  int gv = v;
  if (v + 1 <= last_of(Bf) && Bf->turn[v + 1] < 0 && pct(Bf->run[v], W) < L) {
    gv = v + 1;
  } else if (v >= 1 && Bf->turn[v - 1] < 0 && Bf->run[v - 1] < frac128(15, W)) {
    --v;
  }
  return convex(Bf, 0, v) && convex(Bf, gv, p);
}

}  // namespace

int shape_rule_ampersand() {
  const LetterGlyph& g = shape_view();
  const int R = g.R;
  const int W = g.W;
  const PolyProfile* F = fine_of(g.right);
  // 1.
  if (g.H(2) < 16) return shape_reject("ampersand 1");
  // 2.
  int x = 0;
  if (!amp_left_check(g, &x)) return shape_reject("ampersand 2");
  // 3.
  const int c = amp_right_check(g, x);
  if (c == 0) return shape_reject("ampersand 3");
  // 4.
  if (!amp_top_check(g, F->pos[c] < x ? F->pos[c] - 2 : x)) return shape_reject("ampersand 4");
  // 5.
  const int e = amp_lower_notch(g, c);
  if (e == 0 && !amp_tail_straight(g, c)) return shape_reject("ampersand 5");
  // 6.
  int mid = 0;
  if (!amp_bottom_check(g, R - e - 1, &mid)) return shape_reject("ampersand 6");
  // 7. The lower piece, from the crossing down.
  int y = (F->pos[c - 1] + F->pos[c]) >> 1;
  if (y >= x) y = x + 1;
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, y, W - 1, R - 1);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return shape_reject("ampersand 7");
  glyph_build_edge_profile(piece, 0);
  const PolyProfile* D = &piece->left.depth;
  const PolyProfile* P = &piece->left.fine;
  // 8.
  const FitPeaks k = fit_peaks(D);
  if (k.n == 0 || k.n > 3) return shape_reject("ampersand 8");
  // 9.
  if (mid == 0) return '&';
  // 10. The piece's notch lies over the foot's.
  int notch = k[0];
  if (k.n >= 2 && D->value[k[1]] + 3 >= P->value[k[1]] && D->value[k[1]] >= D->value[k[0]]) notch = k[1];
  if (pct(iabs(D->pos[notch] - mid), W) > 27) return shape_reject("ampersand 10");
  // 11.
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, mid, x, W - 1, R - 1);
  if (work_pct(3) > 25) return shape_reject("ampersand 11");
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, 0, x, mid, R - 1);
  if (work_pct(3) > 20) return shape_reject("ampersand 11");
  return '&';
}
