// The digits with closed bowls: 8, 6 and 9 (table entries 37, 35, 38).
//
// Sections: 8 (its waists, the lower bowl and the slant); 6 (top, bottom
// and bowl); 9.
//
// Each looks for where a bowl closes (the waists of an 8, the notch of a 6
// under its top stroke, the notch of a 9 above its tail) and measures the
// part below or above it, cut into a scratch image. The 8 test asks the g
// and s tests about a glyph it cannot tell from them.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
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

// The crossing levels of a block held for at least `hold` rows, as octal
// digits.
int crossing_levels(const CrossingBlock* b, int extent, int hold) {
  SampleProfile levels{};
  levels.count = b->count;
  levels.extent = static_cast<int16_t>(extent);
  std::copy(b->crossings, b->crossings + 64, levels.samples);
  return profile_shape_code(&levels, hold);
}

}  // namespace

// ---- 8 ---------------------------------------------------------------------------------------

namespace {

bool eight_plain(const LetterGlyph& g) {
  const int kl = last_of(g.INK());
  const int v = poly_vertex_at_or_before(g.INK(), (3 * g.R) / 4);
  if (v < 0 || g.INK()->value[v] > (3 * g.W) / 5) return false;
  const int a = vx_argmax_fwd(g.INK(), g.INK()->value, 0, v);
  if (a < 0 || g.INK()->value[a] < (3 * g.W) / 4 || g.INK()->pos[a] < g.R / 3) return false;
  const int b = vx_argmax_fwd(g.INK(), g.INK()->value, v, kl);
  if (b < 0 || g.INK()->value[b] < (3 * g.W) / 4) return false;
  if (crossing_levels(&g.up->crossings, g.W, 2) != 5201) return false;
  if (crossing_levels(&g.turned->crossings, g.R, 2) != 5329) return false;
  const int f = vx_first_le(g.TF, g.R >> 2);
  const int gg = vx_last_le(g.TF, g.R >> 2);
  if (f < 0 || gg < 0) return false;
  const int a1 = g.TF->pos[f];
  const int b1 = g.TF->pos[gg];
  if (pct(iabs(g.W - b1 - a1 - 1), g.W) > 12) return false;
  if (!in_range(pct(b1 - a1, g.W - 1), 50, 70)) return false;
  const int fb = vx_first_le(g.BF, g.R >> 2);
  const int gb = vx_last_le(g.BF, g.R >> 2);
  return fb >= 0 && gb >= 0 && pct(g.BF->pos[gb] - g.BF->pos[fb], g.W - 1) > 94;
}

// A waist on one side (its samples, its fine fit P): the first vertex
// from 1 (below the last) that does not turn outward; *row is the middle
// of the flat run of rows around it when that run is short, else the
// vertex's row. Answers the vertex, or the last vertex when there is none.
int eight_waist(const EdgeProfileSet* side, const PolyProfile* P, int R, int* row) {
  const int last = last_of(P);
  int u = last;
  for (int i = 1; i < last; ++i)
    if (P->turn[i] <= 0) {
      u = i;
      break;
    }
  if (u >= last) return last;
  const int val = P->value[u];
  int h = P->pos[u];
  while (h >= 0 && side_sample(side, h) == val) --h;
  int c = P->pos[u];
  while (c < side->count && c < 64 && side_sample(side, c) == val) ++c;
  if (c - h - 1 < ((R < 20 ? 58 : 45) * (R - 1)) / 128) {
    *row = (c + h) >> 1;
    if (u + 1 <= last && P->value[u + 1] == val) ++u;
  } else {
    *row = P->pos[u];
  }
  return u;
}

// The four angle rules around a traced waist point (r, c) between the
// vertices of P at or around row y; false rejects.
bool eight_waist_angles(const PolyProfile* P, int y, int r, int c) {
  const int a = poly_vertex_at_or_before(P, y);
  const int b = poly_vertex_at_or_after(P, y);
  if (a < 0 || b < 0 || a == b || P->pos[a] == r) return false;
  int m1 = 0;
  int m2 = 0;
  if (!angle_between(P->pos[a], P->value[a], r, c, &m1)) return false;
  if (P->angle[a] + 4 >= m1) return false;
  if (!angle_between(r, c, P->pos[b], P->value[b], &m2)) return false;
  if (m2 >= P->angle[a] - 4) return false;
  return iabs(m1 + m2) <= 20;
}

// The one-crossing run of rows around row o: [*w, *f).
void eight_waist_run(const LetterGlyph& g, int o, int* w, int* f) {
  *w = *f = o;
  if (g.X(o) != 1) return;
  while (*w - 1 >= 0 && g.X(*w - 1) == 1) --*w;
  while (*f < g.R && g.X(*f) == 1) ++*f;
}

// No waist found on the left: trace one from the left border at row *t,
// checked against the right waist's row; *t becomes the traced row.
bool eight_left_waist_traced(const LetterGlyph& g, int right_row, int* t) {
  if (side_sample(g.left, *t) == 0) return false;
  int r = 0;
  int c = 0;
  glyph_trace_ink_boundary(g.up, *t, 0, 1, &r, &c, nullptr);
  if (side_sample(g.left, r) != 0) c += 1;
  if (!eight_waist_angles(g.G, right_row, r, c)) return false;
  *t = r;
  return true;
}

// No waist found on the right: trace one from the right border at row t;
// *right_row becomes the traced row.
bool eight_right_waist_traced(const LetterGlyph& g, int t, int* right_row) {
  if (side_sample(g.right, t) == 0) return false;
  int r = 0;
  int c = 0;
  glyph_trace_ink_boundary(g.up, t, g.W - 1, 3, &r, &c, nullptr);
  c = side_sample(g.right, r) == 0 ? g.W - c - 1 : g.W - c;
  if (!eight_waist_angles(g.F, t, r, c)) return false;
  *right_row = r;
  return true;
}

// Both sides alike about their waists u (left) and d (right).
bool eight_sides_alike(const LetterGlyph& g, int u, int d) {
  const int lim = g.R < 21 ? 40 : 26;
  const int r0 = poly_mean_abs_angle(g.F, 0, d);
  const int r1 = poly_mean_abs_angle(g.F, d, last_of(g.F));
  const int l0 = poly_mean_abs_angle(g.G, 0, u);
  const int l1 = poly_mean_abs_angle(g.G, u, last_of(g.G));
  if (iabs(r0 + r1 - l0 - l1) > lim || iabs(r0 - l1) > 30 || iabs(r1 - l0) > 30) return false;
  if (pct(iabs(g.F->value[d] - g.G->value[u]), g.W) > 33) return false;
  return !(mean_abs_angle(g.TC) < 20 && pct(g.F->value[d], g.W) > 25);
}

// The top and bottom each bulge once between the waist rows t (left) and
// right_row, with no notch at the bottom, and the waists lie level.
bool eight_ends_bulge(const LetterGlyph& g, int t, int right_row) {
  const int a = vx_first_le(g.TC, t);
  const int b = vx_last_le(g.TC, right_row);
  if (a < 0 || b < 0 || !convex(g.TC, a, b)) return false;
  const int a2 = vx_first_le(g.BC, g.R - t - 1);
  const int b2 = vx_last_le(g.BC, g.R - right_row - 1);
  if (a2 < 0 || b2 < 0 || !convex(g.BC, a2, b2)) return false;
  if (vx_max(g.BD, g.BD->value, 0, last_of(g.BD)) != 0) return false;
  return pct(iabs(right_row - t), g.R - 1) <= 15;
}

// The lower bowl, the rows from o down cut into scratch_glyph_a: seen from
// above it shows no notch.
bool eight_lower_bowl_closed(const LetterGlyph& g, int o) {
  GlyphImage* lower = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(lower, g.turned, 0, o, g.W - 1, g.R - 1);
  if (lower->header.rows <= 0 || lower->header.width <= 0) return false;
  glyph_build_edge_profile(lower, 0);
  const FitPeaks k = fit_peaks(&lower->left.depth);
  for (int n = 0; n < k.n; ++n)
    if (lower->left.depth.value[k[n]] > 1) return false;
  return true;
}

// The bowls, cut at row o (the lower one in scratch_glyph_a), each have
// their two-crossing rows on the side away from the cut; with the left
// waist (t, u) well below the right one (right_row, d), the waists lie
// at like depths.
bool eight_bowls_balanced(const LetterGlyph& g, int o, int t, int u, int right_row, int d) {
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* lower = in.scratch_glyph_a;
  glyph_row_crossings(lower);
  if (lower->crossings.class_position[2] < 41) return false;
  GlyphImage* upper = in.scratch_glyph_b;
  glyph_extract_rect(upper, g.turned, 0, 0, g.W - 1, o);
  glyph_row_crossings(upper);
  if (upper->crossings.class_position[2] > 59) return false;
  return !(pct(t - right_row, g.R) > 10 && pct(iabs(g.F->value[d] - g.G->value[u]), g.W) > 20);
}

// The lower bowl's top edge (scratch_glyph_a) does not step sharply down
// to a flat stretch short of its right end.
bool eight_lower_top_fits() {
  const GlyphImage* lower = shape_test_inputs().scratch_glyph_a;
  const PolyProfile* SF = &lower->left.fine;
  const int sl = last_of(SF);
  const int a = vx_argmin_back(SF, SF->value, 0, sl);
  return !(a >= 0 && a < sl - 1 && SF->angle[a] > 60 && SF->angle[a + 1] < 1 &&
           SF->value[a + 1] < frac128(90, lower->header.width) &&
           poly_mean_angle(SF, a + 1, sl) < 10);
}

// Walks along the waists: from the left waist (vertex u, else row t) at
// column start_col, and from the right waist d when there is one, the
// edge does not run on into the other bowl.
bool eight_waist_walks(const LetterGlyph& g, int t, int u, int d, int start_col) {
  const int sr = u != 0 ? g.G->pos[u] : t;
  int r = 0;
  int c = 0;
  glyph_walk_edge(g.up, sr, start_col, 1, &r, &c);
  if (r > sr + 1 && side_sample(g.left, r) + 1 < c) return false;
  if (d != 0) {
    glyph_walk_edge(g.up, g.F->pos[d], g.W - g.F->value[d], 2, &r, &c);
    if (r < g.F->pos[d] - 1 && c < g.W - side_sample(g.right, r) - 1) return false;
  }
  return true;
}

// The bottom and top of the outline (d the right waist's vertex): the
// bottom is not much narrower than the right side below the waist, nor
// unlike the top.
bool eight_outline_ends_fit(const LetterGlyph& g, int d) {
  const int z = g.ink(g.R - 1) < 2 ? 1 : 0;
  const int m = poly_level_crossing_fwd(g.BF, 0, z);
  const int k = vx_argmin_fwd(g.F, g.F->value, d, last_of(g.F));
  if (k < 0) return false;
  if (m < frac128(51, poly_level_crossing_back(g.BF, g.F->value[k], z))) return false;
  const int s = poly_level_crossing_back(g.TF, 0, g.ink(0) < 2 ? 1 : 0);
  const int diff = iabs(m - s);
  if (diff > 256) {
    const int q = pct(diff, s + m);
    if (q > (g.R < 25 ? 65 : 45) || (diff > 512 && q > 45)) return false;
  }
  return true;
}

// The waists of an 8: the left one's row t and vertex u (0: traced), the
// right one's row and vertex d, and d as first found (0: traced).
struct EightWaists {
  int t = 0;
  int u = 0;
  int right_row = 0;
  int d = 0;
  int d_found = 0;
};

// The slant *e: from a long straight left side, else from the axis
// through the middles of the upper and lower bowls. 0, or kSetA8 when the
// bowls' widest rows lie far apart low down, or -1 to reject.
int eight_slant(const LetterGlyph& g, const EightWaists& w, int* e) {
  const int ll = last_of(g.G);
  const int rl = last_of(g.F);
  int a = 0;
  int b = 0;
  const int len = poly_longest_straight_run(g.G, 90, 15, &a, &b, 1);
  if (pct(len, g.left->count - 1) >= 71)
    return angle_between(g.G->pos[a], g.G->value[b], g.G->pos[b], g.G->value[a], e) ? 0 : -1;
  const int a1 = w.u != 0 ? w.u - 1 : poly_vertex_at_or_before(g.G, w.t);
  const int b1 = w.d_found != 0 ? w.d - 1 : poly_vertex_at_or_before(g.F, w.right_row);
  const int fl = vx_argmin_fwd(g.G, g.G->value, 0, a1);
  const int fr = vx_argmin_fwd(g.F, g.F->value, 0, b1);
  const int a2 = w.u != 0 ? w.u + 1 : poly_vertex_at_or_after(g.G, w.t);
  const int b2 = w.d_found != 0 ? w.d + 1 : poly_vertex_at_or_after(g.F, w.right_row);
  const int l1 = vx_argmin_fwd(g.G, g.G->value, a2, ll);
  const int l2 = vx_argmin_back(g.G, g.G->value, a2, ll);
  const int r1 = vx_argmin_fwd(g.F, g.F->value, b2, rl);
  const int r2 = vx_argmin_back(g.F, g.F->value, b2, rl);
  if (fl < 0 || fr < 0 || l1 < 0 || l2 < 0 || r1 < 0 || r2 < 0) return -1;
  const int wu = g.W - g.G->value[fl] - g.F->value[fr] - 1;
  const int cu = (g.G->value[fl] + g.W - g.F->value[fr] - 1) >> 1;
  const int ru = (g.F->pos[fr] + g.G->pos[fl]) >> 1;
  const int yl = (g.G->pos[l1] + g.G->pos[l2]) >> 1;
  const int yr = (g.F->pos[r1] + g.F->pos[r2]) >> 1;
  const int cl = side_sample(g.left, yl);
  const int cr = side_sample(g.right, yr);
  if (iabs(yl - yr) > frac128(15, g.R) && yr > frac128(102, g.R)) return kSetA8;
  if (!in_range(pct(wu, g.W - cl - cr - 1), 65, 133)) return -1;
  return angle_between(ru, (cl + g.W - cr - 1) >> 1, (yl + yr) >> 1, cu, e) ? 0 : -1;
}

// A long flat run of the left side below the waist row t: as much a
// sharp s as an 8.
bool eight_left_flat_below(const LetterGlyph& g, int t) {
  int count[64] = {};
  for (int r = t + 1; r < g.R && r < 64; ++r) {
    const int v = side_sample(g.left, r);
    if (v >= 0 && v < g.W && v < 64) ++count[v];
  }
  int best = 0;
  for (int v = 1; v < g.W && v < 64; ++v)
    if (count[v] > count[best]) best = v;
  return count[best] > (((g.R - t) * 77 - 13) >> 7);
}

// The glyph sheared by e degrees into scratch_glyph_b (its twin in
// scratch_glyph_c) when it slants enough, as *deslanted; false when the
// shear fails.
bool eight_deslant(const LetterGlyph& g, int e, LetterGlyph* deslanted) {
  if (!((g.R > 25 && e > 3) || (e <= 25 && e >= 18 - frac128(51, g.R)))) return true;
  const ShapeTestInputs& in = shape_test_inputs();
  if (!shear_into(in.scratch_glyph_b, g.up, e)) return false;
  glyph_transpose(in.scratch_glyph_c, in.scratch_glyph_b);
  glyph_build_edge_profiles(in.scratch_glyph_b);
  glyph_build_edge_profile(in.scratch_glyph_c, 0);
  *deslanted = glyph_view(in.scratch_glyph_b, in.scratch_glyph_c);
  return true;
}

// The left side's first notch is not much deeper than the right side's.
bool eight_side_notches_fit(const LetterGlyph& g) {
  const FitPeaks lk = fit_peaks(g.LD);
  const FitPeaks rk = fit_peaks(g.RD);
  const int left = lk.n > 0 ? g.LD->value[lk[0]] : 0;
  const int right = rk.n > 0 ? g.RD->value[rk[0]] : 0;
  return pct(left, g.W) - pct(right, g.W) <= 15;
}

}  // namespace

int shape_rule_8() {
  const LetterGlyph& g = shape_view();
  const int ll = last_of(g.G);
  const int rl = last_of(g.F);
  // 1.
  if (g.H(2) <= 25 || !in_range(g.M(2), 41, 59)) return shape_reject("8 1");
  if (eight_plain(g)) return '8';
  // 2, 3. The left waist.
  int t = 0;
  int u = eight_waist(g.left, g.G, g.R, &t);
  if (u != 0 && u < ll && t < ((38 * g.R + 26) >> 7)) return shape_reject("8 2");
  if (u >= ll) u = 0;
  if (t > ((83 * g.R - 19) >> 7)) return shape_reject("8 3");
  // 4. The right waist.
  int right_row = 0;
  int d = eight_waist(g.right, g.F, g.R, &right_row);
  if (d < rl) {
    if (right_row < ((38 * g.R + 26) >> 7) || right_row > ((83 * g.R - 19) >> 7) ||
        g.F->value[d] > frac128(64, g.W))
      return shape_reject("8 4");
  } else {
    right_row = t;
    d = 0;
  }
  // 5. No waist on the left: trace it.
  if (u == 0) {
    if (d == 0) right_row = t = frac128(58, g.R);
    if (!eight_left_waist_traced(g, right_row, &t)) return shape_reject("8 5");
  }
  // 6. No waist on the right.
  const int d_found = d;
  if (d == 0 && !eight_right_waist_traced(g, t, &right_row)) return shape_reject("8 6");
  // 7.
  if (u != 0 && !convex(g.G, u, ll)) return shape_reject("8 7");
  if (d != 0 && !convex(g.F, d, rl)) return shape_reject("8 7");
  // 8. Both sides alike.
  if (u != 0 && d != 0 && !eight_sides_alike(g, u, d)) return shape_reject("8 8");
  // 9. The top and bottom each bulge once.
  if (!eight_ends_bulge(g, t, right_row)) return shape_reject("8 9");
  // 10. The lower bowl.
  const int o = (right_row + t) >> 1;
  if (!eight_lower_bowl_closed(g, o)) return shape_reject("8 10");
  // 11.
  if (second_job_mode_set() && ((g.up->header.flags & 2) || right_row < t) &&
      !eight_bowls_balanced(g, o, t, u, right_row, d))
    return shape_reject("8 11");
  // 12.
  if (!eight_lower_top_fits()) return shape_reject("8 12");
  // 13. Walks along the waists.
  const int start_col = u != 0 ? g.G->value[u] - 1 : side_sample(g.left, t) - 1;
  if (!eight_waist_walks(g, t, u, d, start_col)) return shape_reject("8 13");
  // 14. The bottom and top of the outline.
  if (d == 0) d = std::max(poly_vertex_at_or_after(g.F, right_row), 0);
  if (!eight_outline_ends_fit(g, d)) return shape_reject("8 14");
  // 15. The slant.
  int e = 0;
  {
    const int slant = eight_slant(g, EightWaists{t, u, right_row, d, d_found}, &e);
    if (slant < 0) return shape_reject("8 15");
    if (slant != 0) return slant;
  }
  // 16. De-slant for the two checks that follow.
  if (!in_range(e, -10, 34)) return shape_reject("8 16");
  LetterGlyph deslanted = g;
  if (!eight_deslant(g, e, &deslanted)) return shape_reject("8 16");
  // 17.
  if (!eight_side_notches_fit(deslanted)) return shape_reject("8 17");
  // 18.
  if (3 * poly_level_crossing_fwd(deslanted.TF, 0, 0) <
      poly_level_crossing_back(deslanted.TF, 0, 0))
    return shape_reject("8 18");
  // 19. A long one-crossing waist: a g or an 8; else an s or an 8.
  int w = 0;
  int f = 0;
  eight_waist_run(g, o, &w, &f);
  const int xh = line_x_height();
  const int tall = line_tall_height();
  const bool short_glyph = pct(xh, tall) > 62 && page_rows(g) < float_bound();
  const bool low =
      line_has_baseline() && page_bottom(g) > baseline_under(g) - (line_band_height() >> 1);
  if (pct(f - w, g.R - 1) > 26) {
    if (xh != 0 && tall != 0 && shape_rule_g() == 0 && (low || short_glyph))
      return shape_reject("8 19");
    return kSetSmallG8;
  }
  if (xh != 0 && tall != 0 && shape_rule_s() == 0 && (short_glyph || low))
    return shape_reject("8 19");
  // 20.
  if (e < 4 && frac128(83, g.W) < g.W - g.F->value[d] - start_col && frac128(26, g.R) < f - w)
    return kSetSB8;
  // 21.
  if (g.R < 27 && eight_left_flat_below(g, t)) return kSetSB8;
  // 22.
  return '8';
}

// ---- 6 ---------------------------------------------------------------------------------------

namespace {

enum : int {
  kSixTopShort = 1,
  kSixBottomFlat = 2,
  kSixRightWeak = 4,
  kSixLeftNotBowed = 8,
  kSixTopMiddle = 0x10,
  kSixBottomFairlyFlat = 0x20,
  kSixRightNotchMid = 0x40,
  kSixLeftStraight = 0x80,
};

struct SixWork {
  LetterGlyph g;
  int flags;
  int bottom_extent;
};
SixWork six;

int six_top() {
  const int x = vx_last_le(six.g.TF, six.g.R / 3);
  if (x < 0) return 0;
  const int c = pct(six.g.TF->pos[x], six.g.W);
  if (c < 50) {
    six.flags |= kSixTopShort;
    if (in_range(c, 16, 34)) six.flags |= kSixTopMiddle;
  }
  return convex(six.g.TF, 0, x) ? c : 0;
}

int six_bottom() {
  const int m = mean_abs_angle(six.g.BF);
  if (m <= 10) six.flags |= kSixBottomFlat;
  if (m < 25) six.flags |= kSixBottomFairlyFlat;
  const int x = vx_last_le(six.g.BF, six.g.R >> 1);
  if (x < 0) return -1;
  six.bottom_extent = six.g.BF->pos[x];
  if (pct(six.bottom_extent, six.g.W) <= 64) return -1;
  const int v = poly_vertex_at_or_before(six.g.BC, six.bottom_extent);
  return v >= 0 && convex(six.g.BC, 0, v) ? m : -1;
}

// The one notch p of the six's lower part (the rows from e down, in
// lower) seen from above, against the left side's foot lf, the left
// side's level crossings u and v and the top's span a: it fits, it
// rejects, or the lower part's top edge wants its stroke gap repaired.
enum : int { kSixNotchFits, kSixNotchReject, kSixNotchRepair };
int six_lower_notch(const LetterGlyph& g, const GlyphImage* lower, int p, int e, int lf, int u,
                    int v, int a) {
  const PolyProfile* P = &lower->left.fine;
  const int dl = last_of(P);
  if (P->value[p] <= ((g.R - e) >> 1)) return kSixNotchFits;
  const Feet pf = feet_of(P, p);
  int prf = pf.right;
  const int twos = crossing_rows_equal(&g.up->crossings, 0, e - 1, 2);
  if (prf < dl && poly_mean_abs_angle(P, prf, dl) < 20 && pct(u, v) < 150) return kSixNotchReject;
  const int o = vx_find_le_fwd(P, P->angle, pf.left, prf, -50);
  if (o > 0) prf = o;
  const int kk = pct(P->pos[prf] - P->pos[pf.left], six.bottom_extent);
  if (kk > 12) {
    const int half = lower->header.width >> 1;
    const int yy = P->pos[p];
    const int n = std::min<int>(lower->left.count, 64);
    const int r1 = profile_find_le_back(lower->left.samples, 0, std::min(yy, n - 1), half);
    const int r2 = profile_find_le_fwd(lower->left.samples, yy, n - 1, half);
    if (pct(r2 - r1 - 1, six.bottom_extent) > 12 && pct(u, v) > 200 && twos <= 1 && a > 70 &&
        pct(six.bottom_extent, g.W) >= 90 && mean_abs_angle(g.BF) < 30)
      return kSixNotchReject;
  }
  if (kk <= 30 && pct(g.F->pos[lf], g.R) <= 15 && twos == 0) return kSixNotchFits;
  return kSixNotchRepair;
}

int six_bowl(int a) {
  const LetterGlyph& g = six.g;
  const int rl = last_of(g.F);
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  const FitPeaks k = fit_peaks(g.RD);
  if (k.n > 1) return 0;
  int q = 0;
  int lf = 0;
  int rf = 0;
  int h = 0;
  int b = 0;
  if (k.n == 1) {
    q = k[0];
    const Feet f = feet_of(g.F, q);
    lf = f.left;
    rf = f.right;
    if (!convex(g.F, 0, lf)) return 0;
    h = g.RD->value[q];
    b = pct(h, g.W);
  } else {
    q = vx_first_le(g.F, g.W >> 1) - 1;
    if (q < 0) return 0;
    rf = q;
    if (poly_mean_abs_angle(g.F, 0, q) > 10) return 0;
  }
  // 2.
  const int gv = pct(g.F->value[q], g.W);
  const int e = g.F->pos[q];
  if (b < 15 || gv < 30) six.flags |= kSixRightWeak;
  if (gv > 65 && b < 10) {
    const int j = vx_first_le(g.F, g.W >> 1) - 1;
    if (j >= 0 && in_range(pct(g.F->pos[j], g.R), 40, 60)) six.flags |= kSixRightNotchMid;
  }
  // 3.
  if (!convex(g.F, rf, rl)) return 0;
  // 4.
  int y = e;
  if (b < 50) {
    int c = 0;
    glyph_walk_edge(g.up, e, g.W - h, 2, &y, &c);
  }
  glyph_band_row_crossings(&in.scratch_glyph_a->crossings, g.turned, 0, 0, g.W - 1, y);
  {
    const CrossingBlock& cb = in.scratch_glyph_a->crossings;
    if (cb.class_percent[2] > 20) return 0;
    if (cb.class_percent[2] != 0 && cb.class_position[2] < 62) return 0;
  }
  // 5.
  if (k.n == 1) {
    const int dv = vx_argmax_back(g.RD, g.RD->value, 0, rl);
    if (g.RD->value[dv] > 1) {
      const int c = pct(g.F->pos[dv], g.R);
      if (c < 17 || c > 52) return 0;
    }
  }
  // 6.
  const int u = poly_level_crossing_fwd(g.G, 0, 0);
  const int v = poly_level_crossing_back(g.G, 0, 0);
  if (u < 300 && pct(u, v) < 40) return 0;
  // 7. The part below row e.
  GlyphImage* lower = in.scratch_glyph_a;
  glyph_extract_rect(lower, g.turned, 0, e, g.W - 1, g.R - 1);
  if (lower->header.rows <= 0 || lower->header.width <= 0) return 0;
  glyph_row_crossings(lower);
  {
    const CrossingBlock& cb = lower->crossings;
    if (cb.class_percent[2] < 15 || cb.class_percent[3] > 20 || cb.class_percent[4] > 0 ||
        !in_range(cb.class_position[2], 30, 70))
      return 0;
  }
  // 8. Its top edge, repaired once.
  bool repaired = false;
  const PolyProfile* P = &lower->left.fine;
  for (;;) {
    glyph_build_edge_profile(lower, 0);
    const FitPeaks pk = fit_peaks(&lower->left.depth);
    bool repair = false;
    if (pk.n > 1) {
      repair = true;
    } else if (pk.n == 0) {
      return 100;
    } else {
      const int verdict = six_lower_notch(g, lower, pk[0], e, lf, u, v, a);
      if (verdict == kSixNotchReject) return 0;
      if (verdict == kSixNotchFits) break;
      repair = true;
    }
    if (repair) {
      if (repaired) return 0;
      if (profile_find_stroke_gap(lower, 0) == 0) return 0;
      lower->left.fine.vertex_count = 0;
      repaired = true;
    }
  }
  // 9.
  const int from = poly_vertex_at_or_before(P, g.W >> 1);
  return (from < 0 ? 0 : poly_mean_abs_angle(P, from, last_of(P))) + 1;
}

}  // namespace

int shape_rule_6() {
  six = SixWork{};
  six.g = shape_view();
  const LetterGlyph& g = six.g;
  const int ll = last_of(g.G);
  // 1.
  if (second_job_mode_set() && g.R < 10 && g.W < 10) return shape_reject("6 1");
  if (pct(g.R, g.W) <= 84 || g.H(2) <= 14) return shape_reject("6 1");
  // 2.
  six.flags = 0;
  if (!convex(g.LC)) return shape_reject("6 2");
  {
    if (g.LD->value[poly_deepest_vertex(g.LD)] != 0) return shape_reject("6 2");
  }
  // 3.
  {
    const int v = poly_vertex_at_or_before(g.G, 2);
    if (v >= 0 && g.G->angle[v] >= -1) six.flags |= kSixLeftNotBowed;
    if (pct(g.G->pos[vx_argmin_back(g.G, g.G->value, 0, ll)], g.R) >= 96)
      six.flags |= kSixLeftNotBowed;
  }
  // 4.
  if (mean_abs_angle(g.G) < 15 && iabs(mean_angle(g.G)) < 10)
    six.flags |= kSixLeftStraight;
  else if (six.flags != 0)
    return shape_reject("6 4");
  // 5.
  const int t = six_top();
  if (t == 0) return shape_reject("6 5");
  const int m = six_bottom();
  if (m < 0) return shape_reject("6 5");
  const int w = six_bowl(t);
  if (w == 0 || 3 * w < m) return shape_reject("6 5");
  // 6.
  const int b_like = kSixTopMiddle | kSixBottomFairlyFlat | kSixRightNotchMid | kSixLeftStraight;
  if ((six.flags & b_like) == b_like) {
    if (shape_pair_option()) return '6';
    return second_job_mode_set() ? shape_reject("6 6") : kSetB6;
  }
  // 7.
  if (six.flags & (kSixTopShort | kSixBottomFlat | kSixRightWeak | kSixLeftNotBowed))
    return shape_reject("6 7");
  // 8. An o with an acute accent.
  if (code_allowed(211)) {
    const int kl = last_of(g.INK());
    const int lo = vx_argmin_back(g.INK(), g.INK()->value, 1, kl - 1);
    const int gg = lo >= 0 ? vx_find_le_fwd(g.INK(), g.INK()->angle, lo, kl, -1) : -1;
    if (gg >= 0 && gg < kl - 1) {
      const int o = vx_argmin_fwd(g.INK(), g.INK()->value, gg, kl - 1);
      if (o >= 0 && pct(g.INK()->value[lo], g.INK()->value[o]) < 27) {
        if (lo < 2) return 211;
        if (min_turn(g.INK(), 1, lo - 1) >= -119) return kSetOAcute6;
      }
    }
  }
  // 9.
  if (floats_above_baseline(g, (line_tall_height() + 4 * line_x_height()) / 5))
    return shape_reject("6 9");
  return '6';
}

// ---- 9 ---------------------------------------------------------------------------------------

namespace {

int nine_bottom_span(const LetterGlyph& g) {
  const int c = vx_first_le(g.BF, (g.R + 2) >> 2);
  const int x = vx_last_le(g.BF, frac128(51, g.R));
  if (c < 0 || x < 0 || !convex(g.BF, c, x)) return 0;
  const int s = g.BF->pos[x] - g.BF->pos[c];
  return s == 0 ? 1 : s;
}

int nine_top_span(const LetterGlyph& g) {
  const int c = vx_first_le(g.TF, frac128(51, g.R));
  const int x = vx_last_le(g.TF, frac128(51, g.R));
  if (c < 0 || x < 0) return 0;
  if (!second_job_mode_set() && !convex(g.TF, c, x)) return 0;
  const int s = g.TF->pos[x] - g.TF->pos[c];
  return s == 0 ? 1 : s;
}

}  // namespace

int shape_rule_9() {
  const LetterGlyph& g = shape_view();
  const int ll = last_of(g.G);
  const ShapeTestInputs& in = shape_test_inputs();
  int flags = 0;
  // 1.
  if (!convex(g.F) || g.F->angle[0] > 0) return shape_reject("9 1");
  if (mean_abs_angle(g.F) < 15 && iabs(mean_angle(g.F)) < 10) flags |= 0x20;
  // 2. The notch on the left above the tail.
  int o = 0;
  {
    const FitPeaks k = fit_peaks(g.LD);
    if (k.n > 1) return shape_reject("9 2");
    if (k.n == 1) {
      o = k[0];
      const Feet f = feet_of(g.LD, o);
      if (pct(g.G->pos[f.left], g.R) < 8) return shape_reject("9 2");
      if (f.left + 1 > ll || !convex(g.G, 0, f.left + 1)) return shape_reject("9 2");
    } else {
      flags |= 1;
      o = vx_last_le(g.G, g.W >> 1);
      if (o < 0) return shape_reject("9 2");
      if (poly_mean_abs_angle(g.G, o, ll) > 10) return shape_reject("9 2");
    }
  }
  // 3.
  const int v = g.G->value[o];
  const int r = g.G->pos[o];
  const int e = pct(v, g.W);
  if (e <= 14 || !in_range(pct(r, g.R), 40, 85)) return shape_reject("9 3");
  // 4.
  {
    const int k = vx_argmax_fwd(g.G, profile_signed(g.G->run), 0, o);
    if (k >= 0 && pct(g.G->run[k], r) > 80 && g.G->angle[k] < -8) return shape_reject("9 4");
  }
  // 5.
  if (e > 65 && pct(g.LD->value[o], g.W) < 10) {
    const int o2 = vx_last_le(g.G, g.W >> 1);
    if (o2 >= 0 && in_range(pct(g.G->pos[std::min(ll, o2 + 1)], g.R), 40, 60)) flags |= 0x10;
  }
  // 6.
  const int ht = nine_top_span(g);
  if (ht == 0) return shape_reject("9 6");
  const int hb = nine_bottom_span(g);
  if (hb == 0) return shape_reject("9 6");
  if (g.V(4) > 20) return shape_reject("9 6");
  // 7. The bowl above the notch.
  int n = 0;
  {
    int a = -1;
    int b = -1;
    for (int row = 0; row < r; ++row)
      if (g.X(row) == 2) {
        ++n;
        if (a < 0) a = row;
        b = row;
      }
    if (pct(n, r) <= 24) return shape_reject("9 7");
    int sr = 0;
    int sc = 0;
    glyph_walk_edge(g.up, (a + b) >> 1, g.W / 2, 3, &sr, &sc);
    if (sc == 0) return shape_reject("9 7");
  }
  // 8.
  if (g.H(1) + g.H(2) <= 84) return shape_reject("9 8");
  // 9.
  if (e < 60) {
    n = multi_crossing_rows(&g.up->crossings, r, g.R - 1);
    int r1 = 0;
    int c1 = 0;
    glyph_walk_edge(g.up, r, v - 1, 0, &r1, &c1);
    if (pct(r - r1, g.R) > 10 && n > 1) return shape_reject("9 9");
  }
  // 10.
  if (e < 40 && n != 0) {
    int r2 = 0;
    int c2 = 0;
    glyph_walk_edge(g.up, r, v - 1, 1, &r2, &c2);
    if (c2 + r2 - v - r < 3) return shape_reject("9 10");
  }
  // 11.
  {
    GlyphImage* upper = in.scratch_glyph_a;
    glyph_extract_rect(upper, g.turned, 0, 0, g.W - 1, r);
    if (upper->header.rows <= 0 || upper->header.width <= 0) return shape_reject("9 11");
    glyph_row_crossings(upper);
    if (upper->crossings.class_percent[2] < 20 ||
        !in_range(upper->crossings.class_position[2], 30, 70))
      return shape_reject("9 11");
  }
  // 12.
  if ((flags & 0x30) == 0x30) return shape_pair_option() ? '9' : kSet9Q;
  if (flags & 1) return shape_reject("9 12");
  // 13.
  if (floats_above_baseline(g, float_bound())) return shape_reject("9 13");
  // 14.
  return 2 * hb < ht ? kSet9Q : kSet9SecondG;
}
