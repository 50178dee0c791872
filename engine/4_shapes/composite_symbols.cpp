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
  if (g.CINK()->vertex_count <= 5) return false;
  const int v = vx_argmax_fwd(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()));
  if (v <= 0 || g.CINK()->value[v] != g.R || g.CINK()->pos[v] < frac128(45, g.W) ||
      g.CINK()->pos[v] > frac128(83, g.W))
    return false;
  const int e = frac128(77, g.R);
  const int i = vx_find_le_back(g.CINK(), g.CINK()->value, 0, v - 1, e);
  const int f = vx_find_le_fwd(g.CINK(), g.CINK()->value, v + 1, last_of(g.CINK()), e);
  if (i < 0 || f < 0) return false;
  // A narrow bar with steep flanks.
  if (g.CINK()->pos[f] - g.CINK()->pos[i] - 1 <= frac128(51, g.W) &&
      vx_max(g.CINK(), g.CINK()->angle, i, v - 1) > 79 &&
      vx_min(g.CINK(), g.CINK()->angle, v, f - 1) < -79)
    return true;
  CrossingBlock* work = shape_test_inputs().scratch_crossings;
  glyph_row_transitions(g.up, work);
  if (work_pct(3) + work_pct(4) > 15) return true;
  if (g.CINK()->pos[i] < frac128(38, g.W) || g.CINK()->pos[f] > frac128(90, g.W)) return false;
  if (vx_max(g.CINK(), g.CINK()->value, 0, i) > frac128(77, g.R)) return false;
  return vx_max(g.CINK(), g.CINK()->value, f, last_of(g.CINK())) <= frac128(77, g.R);
}

// A notch where the arc meets the border: 1, 0, -1 or -2.
int dollar_arc_notch(const LetterGlyph& g, bool bottom, int i1, const PolyProfile* arc,
                     const PolyProfile* depth, int i2) {
  const FitPeaks k = fit_peaks(depth);
  if (k.n != 1 || !(i1 < k[0] && k[0] < i2)) return 0;
  const int p = k[0];
  const int a = depth->value[p];
  if (a <= 1) return -1;
  if (a > frac128(26, g.R)) return -2;
  const int l = bottom ? 40 : 30;
  if ((i1 > 0 && arc->angle[i1 - 1] > -l) || arc->angle[i2] < l) return -1;
  if (arc->pos[i2] - arc->pos[i1] > frac128(51, g.W)) return -1;
  const int before = i1 == 0 ? 0 : arc->value[i1 - 1];
  const int gv = std::min<int>(i2 + 1 <= last_of(arc) ? arc->value[i2 + 1] : before, before);
  return in_range(pct(gv - a, g.R), -5, 25) ? 1 : -1;
}

// The S's arc touching the top (bottom) border: 1, 0, -2 or -3.
int dollar_arc_check(const LetterGlyph& g, int a, bool bottom, int c) {
  const EdgeProfileSet* side = bottom ? g.bottom : g.top;
  const PolyProfile* arc = fine_of(side);
  const int d = vx_first_le(arc, a);
  const int e = vx_last_le(arc, c);
  if (d < 0 || e < 0 || e < d) return 0;
  const int i1 = vx_find_le_fwd(arc, arc->value, d, e, 2);
  const int i2 = vx_find_le_back(arc, arc->value, d, e, 2);
  if (i1 < 0 || i2 < 0) return 0;
  if (arc->pos[e] - arc->pos[d] < frac128(83, g.W)) return 0;
  const int gm = (arc->pos[i1] + arc->pos[i2]) >> 1;
  if (gm > frac128(96, g.W) || gm < frac128(35, g.W)) return 0;
  if (d < i1 - 1 && i2 + 1 < e) {
    if (bottom && poly_mean_angle(arc, i2 + 1, e) < -5) return 0;
    if (!bottom && poly_mean_angle(arc, d, i1 - 1) > 5) return 0;
  }
  if (i1 < i2) {
    const int n = dollar_arc_notch(g, bottom, i1, arc, depth_of(side), i2);
    if (n == -2) return -2;
    if (n == -1) return 0;
    if (n == 1) return 1;
  }
  if (arc->pos[i2] - arc->pos[i1] > frac128(28, g.W)) return 0;
  const int k = bottom ? g.R - 3 : 2;
  if (g.W - side_sample(g.left, k) - side_sample(g.right, k) > frac128(bottom ? 41 : 54, g.W))
    return 0;
  if (i1 < 1) return 0;  // no segment comes down to the arc's touch
  const int h = arc->angle[i1 - 1];
  const int l = bottom ? 40 : 30;
  if (h <= -l && arc->angle[i2] >= l) {
    if (bottom && ((h < -70 && arc->angle[i2] > 70) || (i1 == i2 && arc->turn[i1] > 130)))
      return -3;
    return 1;
  }
  return 0;
}

// The upper piece (rows 0..a) or the lower one (rows a..R-1): two or three
// notches between its strokes, facing the middle.
bool dollar_half_check(const LetterGlyph& g, int a, bool upper) {
  const int first = upper ? 0 : a;
  const int last = upper ? a : g.R - 1;
  if (last < first) return false;
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, first, g.W - 1, last);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return false;
  glyph_build_edge_profile(piece, upper ? 1 : 0);
  glyph_row_transitions(piece, &piece->crossings);
  const PolyProfile* notches = upper ? &piece->right.depth : &piece->left.depth;
  const FitPeaks k = fit_peaks(notches);
  if (k.n != 2 && k.n != 3) return false;
  const int height = last - first + 1;
  for (int i = 0; i < k.n; ++i)
    if (notches->value[k[i]] == height) return false;
  if (notches->pos[k[1]] - notches->pos[k[0]] > frac128(70, g.W)) return false;
  work_histogram(&g.up->crossings, first, height, 5);
  if (work_pct(3) >= 40) return true;
  if (work_pct(3) == 0 && work_pct(4) == 0) return false;
  for (int v = k[0] + 1; v < k[k.n - 1]; ++v)
    if (notches->value[v] == 0 && notches->pos[v - 1] == notches->pos[v] - 1 &&
        notches->pos[v + 1] == notches->pos[v] + 1 && notches->pos[v] < piece->crossings.count &&
        notches->pos[v] < 64 && piece->crossings.crossings[notches->pos[v]] > 1)
      return false;
  return true;
}

// The S's two hollows: the lower left one (its peak p in the depth fit,
// its row cl and depth dl, and c, the steep segment below it) and the
// upper right one (q, cr, dr, and s, the steep segment above it).
struct DollarHollows {
  int p = 0, cl = 0, dl = 0, c = 0;
  int q = 0, cr = 0, dr = 0, s = 0;
};

// 2, 3. The lower left hollow. The label of the check that fails; nullptr
// when both pass.
const char* dollar_lower_left_hollow(const LetterGlyph& g, DollarHollows* h) {
  const int gl = last_of(g.G);
  const FitPeaks lp = fit_peaks(g.LD);
  if (lp.n != 1 && lp.n != 2) return "dollar 2";
  const int p = lp[0];
  const int cl = g.LD->pos[p];
  const int dl = g.G->value[p];
  const int a = vx_argmin_back(g.G, g.G->value, 0, p);
  const int b = vx_argmin_back(g.G, g.G->value, p, gl);
  const int c = vx_argmin_back(g.G, g.G->angle, p, std::min(b, gl - 1));
  if (a < 0 || c < 0 || c + 1 > gl || g.G->angle[c] > -40) return "dollar 2";
  if (cl < frac128(49, g.R) || cl > frac128(101, g.R) || dl < frac128(24, g.W) || dl == g.W ||
      g.G->pos[a] < frac128(15, g.R) || g.G->pos[a] > frac128(67, g.R) ||
      g.G->value[a] > frac128(45, g.W) || !in_range(poly_mean_angle(g.G, a, p), 10, 82))
    return "dollar 3";
  h->p = p;
  h->cl = cl;
  h->dl = dl;
  h->c = c;
  return nullptr;
}

// 4, 5. The upper right hollow, above the lower left one.
const char* dollar_upper_right_hollow(const LetterGlyph& g, DollarHollows* h) {
  const int fl = last_of(g.F);
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n != 1 && rp.n != 2) return "dollar 4";
  const int q = vx_argmax_back(g.RD, g.RD->value, 0, last_of(g.RD));
  const int cr = g.RD->pos[q];
  const int dr = g.F->value[q];
  const int m = vx_argmin_fwd(g.F, g.F->value, q, fl);
  const int n = vx_argmin_back(g.F, g.F->value, 0, q);
  const int s = vx_argmax_fwd(g.F, g.F->angle, n, std::min(q, fl - 1));
  if (m < 0 || s < 0 || s + 1 > fl || g.F->angle[s] < 37) return "dollar 4";
  if (cr < frac128(17, g.R) || cr > frac128(67, g.R) || dr < frac128(24, g.W) ||
      g.F->pos[m] < frac128(56, g.R) || g.F->pos[m] > frac128(108, g.R) ||
      g.F->value[m] > frac128(29, g.W) || !in_range(poly_mean_angle(g.F, q, m), -87, -8) ||
      !in_range(pct(h->cl - cr, g.R), -4, 56))
    return "dollar 5";
  h->q = q;
  h->cr = cr;
  h->dr = dr;
  h->s = s;
  return nullptr;
}

// 7. No deep notch from the top.
bool dollar_top_open(const LetterGlyph& g) {
  const FitPeaks k = fit_peaks(g.TD);
  if (k.n == 2 && g.TD->value[k[0]] < g.TF->value[k[0]] - 1 && pct(g.TF->value[k[0]], g.R) < 70)
    return false;
  return !(k.n == 1 && pct(g.TD->value[k[0]], g.R - 1) > 30);
}

// 8. No long flat bottom and no deep notch from below.
bool dollar_bottom_round(const LetterGlyph& g) {
  const int ls = poly_longest_segment(g.BF);
  return !((ls >= 0 && pct(g.BF->run[ls], g.W) > 90) || pct(largest_value(g.BD), g.R - 1) > 17);
}

// 10. The slant of the axis through the mid-points of rows 2 and R - 3,
// into the glyph's slant.
void dollar_report_slant(const LetterGlyph& g) {
  const int x0 = (side_sample(g.left, 2) + g.W - side_sample(g.right, 2)) >> 1;
  const int x1 = (side_sample(g.left, g.R - 3) + g.W - side_sample(g.right, g.R - 3)) >> 1;
  int axis = 0;
  if (angle_between(2, x0, g.R - 3, x1, &axis)) current_glyph_state().test_slant = -axis;
}

// 13. The S's upper and lower pieces, cut where the steep segments end.
bool dollar_halves(const LetterGlyph& g, const DollarHollows& h) {
  const int c = h.c;
  const int s = h.s;
  int r1 = g.G->pos[c];
  const int lt = g.G->value[c + 1] - g.G->rise[c] / 2;
  for (int r = g.G->pos[c + 1]; r > g.G->pos[c]; --r)
    if (side_sample(g.left, r) >= lt) {
      r1 = r;
      break;
    }
  int r2 = g.F->pos[s + 1];
  const int rt = g.F->value[s] + g.F->rise[s] / 2;
  for (int r = g.F->pos[s]; r < g.F->pos[s + 1]; ++r)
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
  return dollar_half_check(g, x, true) && dollar_half_check(g, r1 + 1, false);
}

// 14, 15. The diagonal: its two halves follow the sides' overall slant
// and each other, and the rows along it are crossed twice, never three
// times. '$' or a reject.
int dollar_diagonal(const LetterGlyph& g, const DollarHollows& h) {
  const int gl = last_of(g.G);
  const int fl = last_of(g.F);
  const int c = h.c;
  const int s = h.s;
  int i = -1;
  for (int v = c - 1; v >= 0; --v)
    if (iabs(g.G->turn[v]) >= 10) {
      i = v;
      break;
    }
  int j = -1;
  for (int v = s + 2; v <= fl; ++v)
    if (iabs(g.F->turn[v]) >= 10) {
      j = v;
      break;
    }
  int aL = 0, aR = 0, eL = 0, eR = 0;
  if (i < 0 || j < 0 ||
      !angle_between(g.G->pos[i], g.G->value[i], g.G->pos[c], g.G->value[c], &aL) ||
      !angle_between(g.F->pos[s + 1], g.F->value[s + 1], g.F->pos[j], g.F->value[j], &aR) ||
      !angle_between(0, g.G->value[0], g.R - 1, g.G->value[gl], &eL) ||
      !angle_between(0, g.F->value[0], g.R - 1, g.F->value[fl], &eR))
    return shape_reject("dollar 14");
  if (iabs(aL - eL) >= 21 || iabs(aR - eR) >= 21 || iabs(aL - aR) >= 23)
    return shape_reject("dollar 14");
  // 15. Rows crossed twice along the diagonal, never three times.
  work_histogram(&g.up->crossings, g.G->pos[i], g.G->pos[c] - g.G->pos[i] + 1, 5);
  if (work_pct(2) < 40 || rows_of_three_or_more(&g.up->crossings, g.G->pos[i], g.G->pos[c]) != 0)
    return shape_reject("dollar 15");
  work_histogram(&g.up->crossings, g.F->pos[s + 1], g.F->pos[j] - g.F->pos[s + 1] + 1, 5);
  if (work_pct(2) >= 40 &&
      rows_of_three_or_more(&g.up->crossings, g.F->pos[s + 1], g.F->pos[j]) == 0)
    return '$';
  return shape_reject("dollar 15");
}

}  // namespace

int shape_rule_dollar() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.R < 6 || g.H(0) >= 6 || g.R < frac128(115, g.W) || g.G->value[0] < frac128(26, g.W))
    return shape_reject("dollar 1");
  // 2, 3. The lower left hollow.
  DollarHollows h;
  if (const char* at = dollar_lower_left_hollow(g, &h)) return shape_reject(at);
  // 4, 5. The upper right hollow.
  if (const char* at = dollar_upper_right_hollow(g, &h)) return shape_reject(at);
  // 6. The two steep segments lie symmetrically about mid-height.
  if (pct(iabs(g.F->pos[h.s] + g.G->pos[h.c + 1] - g.R), g.R) > 30) return shape_reject("dollar 6");
  // 7.
  if (!dollar_top_open(g)) return shape_reject("dollar 7");
  // 8.
  if (!dollar_bottom_round(g)) return shape_reject("dollar 8");
  // 9.
  if (fit_peaks(g.INK()).n == 2 && max_turn(g.INK(), 1, last_of(g.INK()) - 1) > 120)
    return shape_reject("dollar 9");
  // 10. The slant of the axis.
  dollar_report_slant(g);
  // 11. The bar.
  if (dollar_bar_check(g)) return '$';
  // 12. The arcs.
  const int t1 = dollar_arc_check(g, h.cl, false, h.cr);
  if (t1 == -2) return shape_reject("dollar 12");
  const int t2 = dollar_arc_check(g, g.R - h.cl - 1, true, g.R - h.cr - 1);
  if (t2 == -2) return shape_reject("dollar 12");
  if ((t1 != 0 && t2 != 0) || t2 == -3) return '$';
  // 13. The halves, when the hollows barely overlap.
  if (h.dr + h.dl - g.W < frac128(38, g.W) && dollar_halves(g, h)) return '$';
  // 14, 15. The diagonal.
  return dollar_diagonal(g, h);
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
  const PolyProfile* depth = depth_of(side);
  RingSide s;
  const FitPeaks k = fit_peaks(depth);
  for (int i = 0; i < k.n; ++i) s.n += depth->value[k[i]] > 1;
  s.v = std::max(vx_argmax_fwd(depth, depth->value, 0, last_of(fine_of(side))), 0);
  s.pos = pct(depth->pos[s.v], along - 1);
  s.dep = pct(depth->value[s.v], across - 1);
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

// 2. The ink about evenly spread over the halves; *uneven when it is
// less so.
bool percent_ink_balanced(const LetterGlyph& g, bool* uneven) {
  const int cl = ink_sum(g, true, 0, (g.W - 1) >> 1);
  const int cr = ink_sum(g, true, g.W >> 1, g.W - 1);
  const int total = cl + cr;
  const int rt = ink_sum(g, false, 0, (g.R - 1) >> 1);
  const int rb = ink_sum(g, false, g.R >> 1, g.R - 1);
  if (cr - cl > frac128(26, total) || cr - cl < -frac128(17, total)) return false;
  if (rt - rb >= frac128(40, total) || rt - rb < -frac128(10, total) ||
      iabs(cl - rb) >= frac128(15, total) || iabs(cr - rb) > frac128(19, total))
    return false;
  *uneven = iabs(rb - rt) > frac128(10, total) || iabs(cr - rb) >= frac128(13, total);
  return true;
}

// The notches of the four sides.
struct PercentRings {
  RingSide top, bot, lft, rgt;
};

// 8, 9. Where each ring comes closest to its side: the upper ring on the
// left above its notch (row lrow), the lower on the right below its own
// (rrow). The label of the check that fails; nullptr when both pass.
const char* percent_ring_edges(const LetterGlyph& g, int lrow, int rrow) {
  const int i = sample_extreme(g.left, 0, lrow, false, true);
  const int m = sample_extreme(g.right, rrow, g.R - 1, false, false);
  if (i < 0 || m < 0 || i < frac128(19, g.R) || m > frac128(109, g.R)) return "percent 8";
  const int j = sample_extreme(g.right, rrow, m, true, true);
  const int k = sample_extreme(g.left, i, lrow, true, false);
  if (m - j == 1 && k - i == 1) return "percent 9";
  return nullptr;
}

// 10. The sides toward the notches and the ends slope gently.
bool percent_slopes(const LetterGlyph& g, const PercentRings& s) {
  if (poly_mean_angle(g.G, 0, s.lft.v) >= 21 || poly_mean_angle(g.F, s.rgt.v, last_of(g.F)) <= -21)
    return false;
  const int aT = s.top.n == 0 ? 0 : poly_mean_angle(g.TF, 0, s.top.v);
  const int aB = s.bot.n == 0 ? 0 : poly_mean_angle(g.BF, s.bot.v, last_of(g.BF));
  if (aT >= 21 || aB <= -21 || s.top.n >= 2 || s.bot.n >= 2) return false;
  return !(s.bot.n != 0 && g.BF->value[s.bot.v] - g.BD->value[s.bot.v] <= 2 &&
           iabs(s.lft.dep - s.rgt.dep) >= 12);
}

// 11. Without a notch below, the lower ring's notch lies lower than the
// upper's; with one, an open notch has a steep side and any deep one
// lies about the middle.
bool percent_bottom(const LetterGlyph& g, const PercentRings& s) {
  if (s.bot.n == 0) return s.rgt.pos > s.lft.pos;
  if (g.BF->value[s.bot.v] - g.BD->value[s.bot.v] < 3) {
    if (s.bot.dep < 14) return false;
    const Feet f = feet_of(g.BD, s.bot.v);
    if (!in_range(poly_mean_angle(g.BF, f.left, s.bot.v), 40, 75)) return false;
  }
  return !(s.bot.dep > 10 && iabs(s.bot.pos - 50) > 25);
}

// 13. The ends of the diagonal reach the corners.
bool percent_diagonal_ends(const LetterGlyph& g) {
  int b1, b2, t1, t2, l1, l2, r1, r2;
  const int y = frac128(26, g.R) - 1;
  if (!ends_le(g.BF, y, &b1, &b2) || !ends_le(g.TF, y, &t1, &t2)) return false;
  if (b1 < (((g.W + 1) * 32) >> 7) || b2 < ((109 * g.W - 45) >> 7) || t1 > ((19 * g.W + 45) >> 7) ||
      t2 > ((96 * g.W - 32) >> 7))
    return false;
  const int x = frac128(26, g.W) - 1;
  if (!ends_le(g.G, x, &l1, &l2) || !ends_le(g.F, x, &r1, &r2)) return false;
  return !(l1 > (((g.R + 1) * 32) >> 7) || l2 > ((105 * g.R - 41) >> 7) ||
           r1 < ((23 * g.R + 41) >> 7) || r2 < ((96 * g.R - 32) >> 7));
}

// 14. The slope of the diagonal, from the lower left corner to the upper
// right, along its two edges (*a1, *a2): steep enough, and alike.
bool percent_diagonal_slope(const LetterGlyph& g, int lrow, int rrow, int* a1, int* a2) {
  const int i1 = sample_extreme(g.left, lrow, g.R - 1, false, false);
  const int i2 = sample_extreme(g.left, lrow, g.R - 1, false, true);
  const int j1 = sample_extreme(g.right, 0, rrow, false, false);
  const int j2 = sample_extreme(g.right, 0, rrow, false, true);
  if (i1 < 0 || j1 < 0 ||
      !angle_between(side_sample(g.left, i1), g.R - i1 - 1, g.W - side_sample(g.right, j1),
                     g.R - j1 - 1, a1) ||
      !angle_between(side_sample(g.left, i2), g.R - i2 - 1, g.W - side_sample(g.right, j2),
                     g.R - j2 - 1, a2))
    return false;
  return in_range(*a1, 11, 75) && iabs(*a1 - *a2) < 7;
}

// 17. Across the sheared glyph's columns (the crossings of its transposed
// image, built here).
bool percent_sheared_columns(GlyphImage* turned, const LetterGlyph& sheared) {
  glyph_row_crossings(turned);
  const CrossingBlock& h = turned->crossings;
  const int t = pct(3, sheared.W - 1);
  if (h.class_percent[3] > t || h.class_percent[4] > t) return false;
  if (h.class_percent[1] > t && iabs(h.class_position[1] - 45) >= 11) return false;
  return !(h.class_percent[2] > t && iabs(h.class_position[2] - 52) >= 13);
}

// 18. Across its rows (the crossings of the upright image, built here).
bool percent_sheared_rows(GlyphImage* up, const LetterGlyph& sheared) {
  glyph_row_crossings(up);
  const CrossingBlock& h = up->crossings;
  const int h4 = h.class_percent[4];
  const int m4 = iabs(h.class_position[4] - 50);
  if (h4 >= 61 || (h4 >= 31 && m4 >= 6) || (h4 >= 16 && m4 >= 8) || (h4 >= 6 && m4 >= 21))
    return false;
  const int t = 2 * pct(4, sheared.R - 1);
  if (h.class_percent[1] > t && iabs(h.class_position[1] - 48) >= 16) return false;
  if (h.class_percent[2] > t && iabs(h.class_position[2] - 50) >= 27) return false;
  return !(h.class_percent[3] > t && iabs(h.class_position[3] - 40) >= 21);
}

// 19. The rings lie on opposite sides of the upright diagonal. Both
// halves of each side are bounded by the width their positions run
// over. (The top and bottom profiles are built here.)
bool percent_rings_apart(GlyphImage* turned, const LetterGlyph& sheared) {
  glyph_build_edge_profile(turned, 0);
  glyph_build_edge_profile(turned, 1);
  const int e1 = poly_vertex_at_or_before(sheared.BF, frac128(70, sheared.W));
  const int s2 = poly_vertex_at_or_after(sheared.BF, frac128(58, sheared.W));
  const int e3 = poly_vertex_at_or_before(sheared.TF, frac128(70, sheared.W));
  const int s4 = poly_vertex_at_or_after(sheared.TF, frac128(58, sheared.W));
  if (e1 < 0 || s2 < 0 || e3 < 0 || s4 < 0) return false;
  const int A1 = poly_area_between(sheared.BF, 0, e1);
  const int A2 = poly_area_between(sheared.BF, s2, last_of(sheared.BF));
  const int A3 = poly_area_between(sheared.TF, 0, e3);
  const int A4 = poly_area_between(sheared.TF, s4, last_of(sheared.TF));
  if (!(A2 + A2 / 2 + A2 / 8 + A2 / 16 < A1)) return false;
  return A3 + A3 / 4 <= A4;
}

// 20, 21. The diagonal's column (its fullest column v) is narrow, and the
// rings' edges left and right of it reach the top and the bottom. (The
// left and right profiles are built here.) The label of the check that
// fails; nullptr when both pass.
const char* percent_sheared_sides(GlyphImage* up, const LetterGlyph& sheared, int v) {
  glyph_build_edge_profile(up, 0);
  glyph_build_edge_profile(up, 1);
  const PolyProfile* cink = sheared.CINK();
  const int lim = frac128(86, cink->value[v]);
  const int c0 = vx_find_le_back(cink, cink->value, 0, v - 1, lim);
  const int c1 = vx_find_le_fwd(cink, cink->value, v + 1, last_of(cink), lim);
  if (c0 < 0 || c1 < 0) return "percent 20";
  int p1, p2;
  if (!ends_le(sheared.G, cink->pos[c0] - 1, &p1, &p2) || p1 > frac128(19, sheared.R) ||
      p2 > frac128(102, sheared.R) || 3 * p1 > sheared.R - p2)
    return "percent 20";
  // 21.
  int q1, q2;
  if (!ends_le(sheared.F, sheared.W - cink->pos[c1] - 2, &q1, &q2) ||
      q1 < (((sheared.R + 2) * 32) >> 7) || q2 < frac128(96, sheared.R) ||
      (sheared.R - q2) + (sheared.R - q2) / 4 > q1)
    return "percent 21";
  if (pct(cink->pos[c1] - cink->pos[c0], sheared.W) >= 31) return "percent 21";
  return nullptr;
}

}  // namespace

int shape_rule_percent() {
  // The side profiles kept inside the two images.
  const CurrentGlyphState& cs = current_glyph_state();
  const LetterGlyph g = glyph_view(cs.current_glyph, cs.current_glyph_t);
  // 1.
  if (g.H(0) != 0 || g.V(0) != 0 || g.H(4) > 25 || g.V(4) > 58) return shape_reject("percent 1");
  // 2. The ink balance.
  bool uneven = false;
  if (!percent_ink_balanced(g, &uneven)) return shape_reject("percent 2");
  // 3.
  const PercentRings s = {ring_side(g.top, g.W, g.R), ring_side(g.bottom, g.W, g.R),
                          ring_side(g.left, g.R, g.W), ring_side(g.right, g.R, g.W)};
  // 4.
  if (s.top.n + s.bot.n + s.lft.n + s.rgt.n >= 6 && (s.top.dep >= 11 || s.bot.dep >= 11))
    return shape_reject("percent 4");
  // 5.
  {
    const int v = vx_argmax_back(g.INK(), g.INK()->value, 0, last_of(g.INK()));
    if (v >= 0 && pct(g.INK()->value[v], g.W - 1) >= 94 && pct(g.INK()->pos[v], g.R) >= 67)
      return shape_reject("percent 5");
  }
  // 6.
  if (uneven && (s.bot.n == 0 || (s.top.n != 0 && s.top.dep > pct(2, g.R - 1))))
    return shape_reject("percent 6");
  // 7. The upper ring's notch faces left above mid-height, the lower's
  // right below it.
  if (s.lft.n == 0 || s.rgt.n == 0 || s.lft.dep <= 7 || s.rgt.dep <= 9 ||
      iabs(s.lft.pos - 43) >= 25 || iabs(s.rgt.pos - 53) >= 25 ||
      iabs((s.lft.pos + s.rgt.pos) / 2 - 49) >= 8)
    return shape_reject("percent 7");
  const int lrow = g.LD->pos[s.lft.v];
  const int rrow = g.RD->pos[s.rgt.v];
  // 8, 9.
  if (const char* at = percent_ring_edges(g, lrow, rrow)) return shape_reject(at);
  // 10.
  if (!percent_slopes(g, s)) return shape_reject("percent 10");
  // 11.
  if (!percent_bottom(g, s)) return shape_reject("percent 11");
  // 12.
  if (s.top.n != 0 && s.top.dep >= 11 && iabs(s.top.pos - 50) >= 26)
    return shape_reject("percent 12");
  // 13. The ends of the diagonal reach the corners.
  if (s.bot.n == 0 && !percent_diagonal_ends(g)) return shape_reject("percent 13");
  // 14. The slope of the diagonal.
  int a1 = 0;
  int a2 = 0;
  if (!percent_diagonal_slope(g, lrow, rrow, &a1, &a2)) return shape_reject("percent 14");
  // 15. The diagonal sheared upright.
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* sa = in.scratch_glyph_a;
  GlyphImage* sb = in.scratch_glyph_b;
  const int shear = (a1 + a2 + 1) >> 1;
  if (!(shear < 45 ? shear_into(sa, cs.current_glyph_t, shear)
                   : shear_into(sa, cs.current_glyph, 90 - shear)))
    return shape_reject("percent 15");
  glyph_transpose(sb, sa);
  glyph_row_ink_profile(sb);
  const LetterGlyph sheared = glyph_view(sa, sb);
  // 16.
  const PolyProfile* cink = sheared.CINK();
  const int v = vx_argmax_fwd(cink, cink->value, 0, last_of(cink));
  if (v < 0 || iabs(pct(cink->pos[v], sheared.W - 1) - 50) >= 6 ||
      pct(cink->value[v], sheared.R - 1) <= 60)
    return shape_reject("percent 16");
  // 17. Across the sheared glyph's columns.
  if (!percent_sheared_columns(sb, sheared)) return shape_reject("percent 17");
  // 18. Across its rows.
  if (!percent_sheared_rows(sa, sheared)) return shape_reject("percent 18");
  // 19. The rings lie on opposite sides of the upright diagonal.
  if (!percent_rings_apart(sb, sheared)) return shape_reject("percent 19");
  // 20, 21.
  if (const char* at = percent_sheared_sides(sa, sheared, v)) return shape_reject(at);
  // 22.
  if (pct(largest_value(sheared.RD), sheared.W) > 7) return shape_reject("percent 22");
  return pct(largest_value(sheared.LD), sheared.W) <= 7 ? '%' : shape_reject("percent 22");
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
  const int gl = last_of(g.G);
  if (gl <= 3 || g.G->value[0] < frac128(17, g.W) || g.G->value[0] > frac128(96, g.W)) return false;
  int i = amp_first_turn(g.G, 1, 0, false);
  *x = g.G->pos[i];
  if (!in_range(pct(*x, g.R), 25, 55) || !in_range(poly_mean_abs_angle(g.G, 0, i), 6, 39))
    return false;
  if (pct(g.LD->value[i], g.W) > 23) return false;
  if (i < gl && g.G->turn[i] < 0) {
    if (g.G->run[i] >= frac128(19, g.R)) return false;
    ++i;
  }
  if (!convex(g.G, i, gl) || !in_range(poly_mean_abs_angle(g.G, i, gl), 10, 43)) return false;
  int stop = 0;
  int col = 0;
  glyph_walk_edge(g.up, g.G->pos[i], 0, 1, &stop, &col);
  return pct(stop, g.R) < 76;
}

// The right side: the arm reaching out at the crossing. The vertex where
// it steps in, 0 when there is none.
int amp_right_check(const LetterGlyph& g, int x) {
  const int fl = last_of(g.F);
  if (fl <= 3 || g.F->value[0] < frac128(17, g.W) || g.F->value[0] > frac128(90, g.W)) return 0;
  const int i = amp_first_turn(g.F, 1, 0, false);
  const int d = pct(g.F->pos[i], g.R);
  if (d > 60) return 0;
  const int j = amp_first_turn(g.F, i + 1, 0, true);
  if (j < 1 || !in_range(pct(g.F->pos[j], g.R), 14, 70) || g.F->angle[j - 1] > -65 ||
      pct(g.F->value[j - 1] - g.F->value[j], g.W) <= 22)
    return 0;
  const int m = vx_argmax_back(g.RD, g.RD->value, j, fl);
  if (m >= 0 && g.RD->value[m] >= 2) {
    if (g.F->value[m] > (g.W >> 1) && pct(g.F->pos[m], g.R) > 75) return 0;
    int stop = 0;
    int col = 0;
    glyph_walk_edge(g.up, g.F->pos[m], g.W - g.F->value[m], 3, &stop, &col);
    if (stop >= g.R - 1) return 0;
    glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.up, stop - 1, 0, stop + 1,
                             col);
    if (work_pct(3) != 0) return 0;
  }
  if (d > 24 || g.F->angle[i - 1] < 46) {
    work_histogram(&g.up->crossings, 0, g.F->pos[i], 5);
    if (work_pct(2) < 15) {
      work_histogram(&g.up->crossings, 0, x, 5);
      if (work_pct(3) < 40) return 0;
    }
  } else {
    if (g.F->pos[i] >= x - 2) return 0;
    const int end = std::min<int>(x, g.F->pos[j - 1]);
    work_histogram(&g.up->crossings, g.F->pos[i], end - g.F->pos[i], 5);
    if (work_pct(1) != 100) return 0;
  }
  return j;
}

bool amp_top_check(const LetterGlyph& g, int a) {
  const int p1 = vx_first_le(g.TF, a - 2);
  const int p2 = vx_last_le(g.TF, a - 2);
  if (p1 < 0 || !in_range(pct(g.TF->pos[p2] - g.TF->pos[p1], g.W), 16, 84)) return false;
  if (pct(largest_value(g.TD), g.R) > 50) return false;
  const FitPeaks k = fit_peaks(g.TD);
  if (k.n > 2) return false;
  if (k.n == 0) return true;
  if (p2 >= k[0] || (k.n == 2 && g.TD->value[k[0]] < g.TD->value[k[1]])) return false;
  return true;
}

// The notch under the arm on the right: its row, or 0.
int amp_lower_notch(const LetterGlyph& g, int c) {
  if (last_of(g.F) - 2 < c) return 0;
  int v = -1;
  for (int i = c + 1; i <= last_of(g.F) - 1; ++i)
    if (v < 0 || g.F->turn[i] < g.F->turn[v]) v = i;
  if (v < 0 || g.F->turn[v] >= -19 || !in_range(pct(g.F->pos[v], g.R), 30, 93)) return 0;
  return pct(g.RD->value[v], g.W) <= 40 ? g.F->pos[v] : 0;
}

bool amp_tail_straight(const LetterGlyph& g, int c) {
  const int e = poly_vertex_at_or_after(g.F, g.R - 2);
  if (e < 0) return false;
  return iabs(poly_mean_angle(g.F, c, e)) <= 4 && poly_mean_abs_angle(g.F, c, e) < 5;
}

// The foot: *mid gets the middle of the bottom notch's flat part (0 when
// the bottom has no notch).
bool amp_bottom_check(const LetterGlyph& g, int a, int* mid) {
  *mid = 0;
  const int p = vx_last_le(g.BF, a);
  if (p < 0) return false;
  if (pct(g.BF->pos[p], g.W - 1) < 80) {
    work_histogram(&g.turned->crossings, g.BF->pos[p], g.W - g.BF->pos[p], 5);
    if (work_pct(2) < 40) return false;
  }
  const FitPeaks k = fit_peaks(g.BD);
  if (k.n > 1) return false;
  if (k.n == 0) return convex(g.BF, 0, p);
  int v = k[0];
  if (pct(g.BD->value[v], g.R) > 25) return false;
  int end = g.BD->pos[v];
  while (end + 1 < g.W && side_sample(g.bottom, end + 1) == g.BF->value[v]) ++end;
  *mid = (g.BD->pos[v] + end) >> 1;
  if (pct(*mid, g.W) < 40) return false;
  const int run_limit = g.W > 24 ? 12 : (g.W < 20 ? 20 : 17);
  int gv = v;
  if (v + 1 <= last_of(g.BF) && g.BF->turn[v + 1] < 0 && pct(g.BF->run[v], g.W) < run_limit) {
    gv = v + 1;
  } else if (v >= 1 && g.BF->turn[v - 1] < 0 && g.BF->run[v - 1] < frac128(15, g.W)) {
    --v;
  }
  return convex(g.BF, 0, v) && convex(g.BF, gv, p);
}

}  // namespace

int shape_rule_ampersand() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.H(2) < 16) return shape_reject("ampersand 1");
  // 2.
  int x = 0;
  if (!amp_left_check(g, &x)) return shape_reject("ampersand 2");
  // 3.
  const int c = amp_right_check(g, x);
  if (c == 0) return shape_reject("ampersand 3");
  // 4.
  if (!amp_top_check(g, g.F->pos[c] < x ? g.F->pos[c] - 2 : x)) return shape_reject("ampersand 4");
  // 5.
  const int e = amp_lower_notch(g, c);
  if (e == 0 && !amp_tail_straight(g, c)) return shape_reject("ampersand 5");
  // 6.
  int mid = 0;
  if (!amp_bottom_check(g, g.R - e - 1, &mid)) return shape_reject("ampersand 6");
  // 7. The lower piece, from the crossing down.
  int y = (g.F->pos[c - 1] + g.F->pos[c]) >> 1;
  if (y >= x) y = x + 1;
  GlyphImage* piece = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(piece, g.turned, 0, y, g.W - 1, g.R - 1);
  if (piece->header.rows <= 0 || piece->header.width <= 0) return shape_reject("ampersand 7");
  glyph_build_edge_profile(piece, 0);
  const PolyProfile* piece_depth = &piece->left.depth;
  const PolyProfile* piece_fine = &piece->left.fine;
  // 8.
  const FitPeaks k = fit_peaks(piece_depth);
  if (k.n == 0 || k.n > 3) return shape_reject("ampersand 8");
  // 9.
  if (mid == 0) return '&';
  // 10. The piece's notch lies over the foot's.
  int notch = k[0];
  if (k.n >= 2 && piece_depth->value[k[1]] + 3 >= piece_fine->value[k[1]] &&
      piece_depth->value[k[1]] >= piece_depth->value[k[0]])
    notch = k[1];
  if (pct(iabs(piece_depth->pos[notch] - mid), g.W) > 27) return shape_reject("ampersand 10");
  // 11.
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, mid, x, g.W - 1,
                           g.R - 1);
  if (work_pct(3) > 25) return shape_reject("ampersand 11");
  glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, 0, x, mid, g.R - 1);
  if (work_pct(3) > 20) return shape_reject("ampersand 11");
  return '&';
}
