// The capitals with two bowls, an open arc or a hook: B, G and J (table
// entries 49, 50, 53).
//
// Sections: shared measures; B (its flat sides, its waist, the lower bowl
// and the sets it answers upright); G (its arcs and its bar); J (its
// crossings, stem, hook and bottom bowl).
//
// B looks at its lower bowl cut into a scratch image, and G at a strip cut
// from its right edge; nothing of either survives the call.
#include <algorithm>
#include <climits>
#include <cstdlib>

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

// ---- B ---------------------------------------------------------------------------------------

namespace {

// A side without a steep step before the limit x (or with one at its very
// end, or a one-pixel one).
bool cap_b_flat_side(int x, const PolyProfile* P) {
  const int b = poly_vertex_at_or_before(P, x);
  const int s = vx_argmax_fwd(P, angs(P), 0, b);
  if (s < 0 || s + 1 == last_of(P) || P->angle[s] <= 50) return true;
  return P->run[s] < 2 && P->angle[s] <= 65;
}

// The waist between two bulges of a side: the vertex where the side, having
// come out and gone back in once, comes out again; 0 when the side is not
// shaped so.
int cap_b_waist(const PolyProfile* P, int R) {
  const int n = last_of(P) + 1;
  const int last = last_of(P);
  if (n <= 3 || P->angle[0] >= 0) return 0;
  int j = 0;
  while (j < last && P->angle[j] < 0) ++j;
  if (j >= last) return 0;
  const int first = j;
  while (j < last && P->angle[j] >= 0) {
    if (P->angle[j] > 75) return 0;
    if (j > first && P->angle[j] < P->angle[j - 1]) {
      if (P->angle[j] > 20 || P->angle[j + 1] >= 0 || P->run[j] > frac128(19, R)) return 0;
    }
    ++j;
  }
  if (j >= last) return 0;
  const int i = j;
  if (P->turn[i] >= -9) return 0;
  int prev = -90;
  while (j < last && P->angle[j] <= 0) {
    if (P->angle[j] < -75 || P->angle[j] < prev) return 0;
    prev = P->angle[j];
    ++j;
  }
  if (j >= last) return 0;
  for (; j < last; ++j)
    if (P->angle[j] <= 0) return 0;
  return i;
}

// The stem, as the column ink and the left side show it: 1 for a full
// first column with a left side leaning back, 0 for any other full one, 2
// for a leaning straight stem; -1 when there is none. Sets the slant.
int cap_b_stem_mode(const LetterGlyph& g, CurrentGlyphState& state) {
  const int kv =
      vx_argmax_fwd(g.CINK(), vals(g.CINK()), 0, poly_vertex_at_or_after(g.CINK(), g.W >> 1));
  const int gs = kv < 0 ? 0 : pct(g.CINK()->value[kv], g.R);
  if (gs >= 80) {
    int mode = 0;
    const int s = poly_longest_segment(g.G);
    const int a = s >= 0 ? g.G->angle[s] : 0;
    if (a < -5 &&
        vx_min(g.G, vals(g.G), 0, poly_vertex_at_or_before(g.G, g.R >> 1)) > frac128(13, g.W))
      mode = 1;
    state.test_slant = -a;
    return mode;
  }
  int s = 0;
  int e = 0;
  if (pct(poly_longest_straight_run(g.G, 90, 30, &s, &e, 1), g.R) < 45) return -1;
  const int a = angle_of(g.G, s, e);
  if (!in_range(a, -30, -5)) return -1;
  state.test_slant = -a;
  return 2;
}

// No steep step on the left side between its quarters.
bool cap_b_left_side_smooth(const LetterGlyph& g, int q) {
  const int s = vx_argmax_fwd(g.G, angs(g.G), poly_vertex_at_or_after(g.G, q),
                              poly_vertex_at_or_before(g.G, g.R - q));
  return !(s >= 0 && g.G->angle[s] > 20 && (g.R < 26 || g.G->angle[s] > 65 || g.G->run[s] > 2));
}

// The left notch (its depth dl in percent of the width): shallow, and for
// the upright form not a narrow cut between the quarters.
bool cap_b_left_notch_fits(const LetterGlyph& g, int mode, int q, int dl) {
  if (dl > 25) return false;
  const int o = poly_deepest_vertex(g.LD);
  if (dl != 0 && mode == 0 && g.LD->pos[o] > q && g.LD->pos[o] < g.R - q) {
    const Feet f = feet_of(g.LD, o);
    if (f.right - f.left == 2 && pct(g.LD->pos[f.right] - g.LD->pos[f.left], g.R) < 80)
      return false;
  }
  return true;
}

// Flat top and bottom.
bool cap_b_flat_top_bottom(const LetterGlyph& g, int mode) {
  if (!cap_b_flat_side((g.W >> 2) * 2, g.TF) || vx_max(g.TD, vals(g.TD), 0, last_of(g.TD)) > 2)
    return false;
  if (!cap_b_flat_side(mode != 0 ? g.W >> 1 : (2 * g.W) / 3, g.BF) ||
      vx_max(g.BD, vals(g.BD), 0, last_of(g.BD)) > 1)
    return false;
  return true;
}

// The right side neither turns hard at its top nor runs long and steep.
bool cap_b_right_side_fits(const LetterGlyph& g) {
  if (last_of(g.F) >= 1 && g.F->turn[1] > 90) return false;
  const int s = poly_longest_segment(g.F);
  return !(s >= 0 && g.F->run[s] > ((g.R + 2) >> 2) && g.F->angle[s] > 35);
}

// The lower half of the lower bowl, cut below the waist row y and seen
// from below: its notch neither turns sharply nor bends back out early.
bool cap_b_lower_bowl_fits(const LetterGlyph& g, int y) {
  GlyphImage* a = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(a, g.turned, 0, y + ((g.R - y) >> 1), g.W - 1, g.R - 1);
  if (a->header.rows <= 0 || a->header.width <= 0) return true;
  glyph_build_edge_profile(a, 0);
  const PolyProfile* SD = depth_of(&a->left);
  const int p = vx_argmax_fwd(SD, vals(SD), 0, last_of(SD));
  if (SD->value[p] <= 1) return true;
  const int ia = vx_find_le_back(SD, vals(SD), 0, p, 1);
  const int ib = vx_find_le_fwd(SD, vals(SD), p, last_of(SD), 1);
  if (SD->turn[p] < -110) return false;
  if (ia >= 0 && ib >= 0 && SD->pos[ib] > SD->pos[ia]) {
    for (int i = ia + 1; i <= ib - 1; ++i)
      if (SD->turn[i] >= 0) {
        if (SD->turn[i] > 35 && SD->angle[i] > 20 &&
            pct(SD->pos[i] - SD->pos[ia], SD->pos[ib] - SD->pos[ia]) > 25)
          return false;
        break;
      }
  }
  return true;
}

// The sets an upright B can answer (a G, B, 8 or S shape; a B or sharp
// s): the set's code, 0 to go on, -1 to reject.
int cap_b_upright_set(const LetterGlyph& g, int dl, int dr, bool lt) {
  if (dr < 20 && lt) {
    const int m = poly_level_crossing_back(g.F, 0, 0) + poly_level_crossing_fwd(g.F, 0, 0) -
                  poly_level_crossing_fwd(g.G, 0, 0) - poly_level_crossing_back(g.G, 0, 0);
    if (m < 200) return -1;
    int phase = 0;
    int r1 = 0;
    for (int i = 1; i < g.R; ++i) {
      const int x = g.X(i);
      if (phase == 0 && x == 2) {
        phase = 1;
      } else if (phase == 1 && x == 1) {
        r1 = i;
        phase = 2;
      } else if (phase == 2 && x == 2 && pct(i - r1, g.R) != 0) {
        const int k = pct(i - r1, g.R);
        if (pct(i, g.R) > 65 || k > 20) return -1;
        if (m >= 600) break;
        const int s = poly_longest_segment(g.G);
        if (s >= 0 && g.G->run[s] <= frac128(109, g.R)) return kSetGB8S;
        break;
      }
    }
  }
  if (dl < 7 &&
      pct(poly_level_crossing_fwd(g.G, 0, 0) - poly_level_crossing_back(g.G, 0, 0), g.R << 8) > 4)
    return kSetBSharpS;
  return 0;
}

}  // namespace

int shape_rule_cap_b() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  if (g.H(2) < 35 || !in_range(g.M(2), 40, 60) || g.V(3) < 15 || g.V(4) > 15)
    return shape_reject("B 1");
  // 2. The stem.
  const int mode = cap_b_stem_mode(g, state);
  if (mode < 0) return shape_reject("B 2");
  // 3.
  const int q = g.R >> 2;
  if (!cap_b_left_side_smooth(g, q)) return shape_reject("B 3");
  // 4.
  const int dl = pct(g.LD->value[poly_deepest_vertex(g.LD)], g.W);
  if (!cap_b_left_notch_fits(g, mode, q, dl)) return shape_reject("B 4");
  // 5. Flat top and bottom.
  if (!cap_b_flat_top_bottom(g, mode)) return shape_reject("B 5");
  // 6.
  if (!cap_b_right_side_fits(g)) return shape_reject("B 6");
  // 7. The waist between the bowls.
  const int w = cap_b_waist(g.F, g.R);
  if (w == 0) return shape_reject("B 7");
  int c = pct(g.F->pos[w], g.R);
  if (!in_range(c, 30, 65)) return shape_reject("B 7");
  {
    const int m =
        vx_argmax_fwd(g.INK(), vals(g.INK()), poly_vertex_at_or_after(g.INK(), frac128(38, g.R)),
                      poly_vertex_at_or_before(g.INK(), frac128(83, g.R)));
    if (m >= 0 && iabs(c - pct(g.INK()->pos[m], g.R)) > 17) return shape_reject("B 7");
  }
  // 8.
  if (g.V(3) < 60) {
    int n = g.F->pos[w] - 1;
    while (n > 0 && side_sample(g.right, n) == g.F->value[w]) --n;
    n = std::max(n, 0);
    glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, n + 1, g.W - 1, g.R - 1);
    if (work_pct(2) < 15) return shape_reject("B 8");
    c = g.F->value[w];
  }
  // 9.
  if (mode == 0 && c > 40 && g.F->turn[1] > 75) {
    const int to = g.F->value[w] == g.F->value[w - 1] ? w - 1 : w;
    if (poly_mean_angle(g.F, 0, to) > 0) return shape_reject("B 9");
  }
  // 10.
  const int d = poly_deepest_vertex(g.RD);
  const int dr = pct(g.RD->value[d], g.W);
  {
    const int v = cap_b_waist(g.G, g.R);
    if (v != 0 && in_range(pct(g.G->pos[v], g.R), 36, 64) && dr - dl < 15)
      return shape_reject("B 10");
  }
  // 11.
  const bool lt = poly_all_turns_nonneg(g.G) != 0;
  if (lt && mean_abs_angle(g.G) > (mode != 0 ? 25 : 20)) return shape_reject("B 11");
  // 12. The lower bowl.
  if (!cap_b_lower_bowl_fits(g, g.F->pos[w])) return shape_reject("B 12");
  // 13. The upright form can answer the sets of shapes like a B.
  if (mode == 0) {
    const int set = cap_b_upright_set(g, dl, dr, lt);
    if (set < 0) return shape_reject("B 13");
    if (set != 0) return set;
  }
  // 14.
  if (dr > 15) {
    int r = 0;
    int k = 0;
    glyph_walk_edge(g.up, g.F->pos[d], g.W - g.F->value[d], 2, &r, &k);
    if (k < g.W - g.F->value[d] - 1 && r < g.F->pos[d] - 1) return shape_reject("B 14");
  }
  // 15.
  if (pct(g.cink(1), g.R) > 90) state.test_style = kTestStylePlain;
  return 'B';
}

// ---- G ---------------------------------------------------------------------------------------

namespace {

// The top (side 0) or bottom (side 1) arc of a G: one notch at most past
// the middle, no deeper than `limit` percent of the height. Without a
// notch, a bend away from the border must climb steeply (a segment of 70
// degrees or more) within a fifth of the width.
bool cap_g_arc(const LetterGlyph& g, int side, int limit) {
  const PolyProfile* P = side == 0 ? g.TF : g.BF;
  const PolyProfile* depth = side == 0 ? g.TD : g.BD;
  const int m = last_of(P) + 1;
  const FitPeaks k = fit_peaks(depth);
  // 1.
  if (k.n == 0) {
    const int q = min_turn_vertex(P, 1, last_of(P) - 1);
    if (q < 0 || P->turn[q] >= 0) return true;
    if (pct(P->value[q], g.R - 1) <= 15) return true;
    int f = vx_find_ge_fwd(P, angs(P), q, last_of(P), 70);
    if (f < 0) f = last_of(P);
    return pct(P->pos[f] - P->pos[q], g.W - 1) <= 20;
  }
  // 2.
  const int c = k[0];
  int count = 1;
  if (P->value[c] > g.R / 3 || k.n >= 2) {
    const int from = k.n >= 2 ? k[1] : k[0];
    for (int v = from; v <= m - 1; ++v)
      if (P->value[v] < g.R / 3) return false;
    count = P->value[c] > g.R / 3 ? std::min(k.n, 2) - 1 : 1;
  }
  if (count == 0) return true;
  // 3.
  if (pct(P->pos[c], g.W) < 50 || pct(P->value[c], g.R) > limit) return false;
  if (side == 0) return true;
  return pct(vx_min(P, vals(P), c, m - 1), g.R - 1) <= 12;
}

// The bar's inner end against its outer part in the right-edge strip's
// fit SF (the notch u, a second notch u2 or -1; d2 twice the right side's
// drift across its notch): the end must stand out from the outer part.
bool cap_g_bar_inner_end_fits(const LetterGlyph& g, const PolyProfile* SF, int u, int u2, int d2) {
  const Feet fu = feet_of(SF, u);
  const int a = fu.left;
  const int b = u2 >= 0 ? feet_of(SF, u2).right : fu.right;
  const int f1 = vx_find_ge_back(SF, angs(SF), 0, u - 1, 15);
  const int i2 = vx_find_le_fwd(SF, angs(SF), u, b - 1, -15);
  if (f1 < 0 || i2 < 0) return true;
  const int i1 = f1 + 1;
  const int m1 = poly_mean_angle(SF, a, i1);
  const int m2 = poly_mean_angle(SF, i2, b);
  if (m1 + m2 < 0 || m2 < -38) return false;
  if (m1 + m2 >= 40) return true;
  if (pct((SF->pos[b] - SF->pos[i2]) - (SF->pos[i1] - SF->pos[a]), g.R) >= 25) return true;
  if (pct(poly_mean_value(SF, a, i1) - d2 - poly_mean_value(SF, i2, b), g.W) >= 15) return true;
  const int k1 = vx_argmax_fwd(SF, runs(SF), a, i1 - 1);
  const int k2 = vx_argmax_fwd(SF, runs(SF), i2, b - 1);
  if (k1 >= 0 && k2 >= 0 && SF->run[k2] > SF->run[k1] && SF->angle[k1] + SF->angle[k2] > 45)
    return true;
  return false;
}

// The bar of a G on the right: one notch from the right border down to the
// bar, and a strip cut from the right edge that shows the bar's inner end.
bool cap_g_bar(const LetterGlyph& g) {
  // 1.
  const FitPeaks rp = fit_peaks(g.RD);
  if (rp.n == 0 || rp.n > 2) return false;
  if (rp.n == 2 && pct(g.RD->value[rp[1]], g.W) > 10) return false;
  const int p = rp[0];
  const int c = g.RD->value[p];
  if (pct(c, g.W) < 45) return false;
  const Feet fp = feet_of(g.RD, p);
  const int yl = g.RD->pos[fp.left];
  const int yr = g.RD->pos[fp.right];
  if (!poly_turns_nonneg(g.F, 0, fp.left)) return false;
  if (!in_range(pct((yl + yr) / 2, g.R), 20, 50)) return false;
  // 2.
  const int o = g.F->value[p];
  {
    int i = fp.right;
    for (int s = p; s <= fp.right; ++s)
      if (g.F->angle[s] < -30) {
        i = s;
        break;
      }
    if (pct(yr - g.F->pos[i], g.R) > 15 && poly_mean_angle(g.F, i, fp.right) >= -69) return false;
  }
  // 3.
  {
    int n = 0;
    for (int r = g.R / 2; r < g.R; ++r) n += g.X(r) > 1;
    if (pct(n, g.R) < 20) return false;
  }
  // 4.
  if (g.V(3) > 10) {
    int x = 0;
    int seen = 0;
    for (int col = (g.VM(3) * g.W) / 100 - 1; col >= 1; --col) {
      if (g.XC(col) == 3) ++seen;
      if (seen > 0 && g.XC(col - 1) == 2) {
        if (g.W - o - 1 > col) return false;
        x = col;
        break;
      }
    }
    if (pct(x, g.W) < 30) return false;
    const int e = pct(o + x - g.W, g.W);
    if (e < 1) return false;
    if (e < 20 && poly_mean_angle(g.F, 0, p) > 20 &&
        pct(vx_min(g.F, vals(g.F), p, last_of(g.F)), g.W) > 10)
      return false;
  }
  // 5. The strip at the right edge.
  GlyphImage* strip = shape_test_inputs().scratch_glyph_a;
  const int ww = std::min(c, g.W >> 1);
  if (ww <= 0) return false;
  glyph_extract_rect(strip, g.up, 0, g.W - ww, g.R - 1, g.W - 1);
  if (strip->header.rows <= 0 || strip->header.width <= 0) return false;
  glyph_build_edge_profile(strip, 0);
  const PolyProfile* SF = fine_of(&strip->left);
  const FitPeaks sp = fit_peaks(depth_of(&strip->left));
  int k = sp.n;
  int first = 0;
  if (k >= 2 && SF->value[sp[0]] != ww) {
    if (vx_min(SF, vals(SF), sp[0], sp[1]) < 2) return false;
    first = 1;
    k -= 1;
  }
  if (k == 0) return false;
  const int u = sp[first];
  int u2 = -1;
  if (k > 1) {
    if (k > 2 || SF->value[u] != ww) return false;
    u2 = sp[first + 1];
    const int mn = vx_argmin_fwd(SF, vals(SF), u, u2);
    if (pct(SF->value[u2] - SF->value[mn], g.W) > 4) return true;
  }
  // 6.
  int d2 = 0;
  {
    const int lo = vx_argmin_fwd(g.F, vals(g.F), p, last_of(g.F));
    const int hi = vx_argmin_back(g.F, vals(g.F), 0, p);
    if (lo >= 0 && hi >= 0) d2 = std::max(0, 2 * (g.F->value[lo] - g.F->value[hi]));
  }
  // 7, 8.
  for (int j = fp.right; j < last_of(g.F); ++j)
    if (g.F->turn[j] < 0) {
      if (pct(g.F->pos[j] - yr, g.R) < 20) return true;
      break;
    }
  if (g.W - yr - 1 >= 3 * yl) return true;
  // 9. The bar's inner end against its outer part.
  return cap_g_bar_inner_end_fits(g, SF, u, u2, d2);
}

}  // namespace

int shape_rule_cap_g() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!poly_all_turns_nonneg(g.G)) return shape_reject("G 1");
  if (g.H(3) > 25 || g.H(2) > 90 || g.V(4) > 5) return shape_reject("G 1");
  // 2.
  if (!cap_g_arc(g, 0, 15)) return shape_reject("G 2");
  if (!cap_g_arc(g, 1, 25)) return shape_reject("G 2");
  if (!cap_g_bar(g)) return shape_reject("G 2");
  // 3.
  if (mean_abs_angle(g.TF) - mean_abs_angle(g.BF) < -20) return shape_reject("G 3");
  return 'G';
}

// ---- J ---------------------------------------------------------------------------------------

namespace {

bool cap_j_crossings(const LetterGlyph& g) {
  return g.H(0) == 0 && g.H(1) >= 45 && g.H(2) <= 45 && g.V(2) <= 65 && g.H(3) + g.H(4) <= 10 &&
         g.V(3) + g.V(4) <= 10 && !(g.H(2) > 0 && g.M(2) < 60);
}

// The stem on the right runs straight down to where the hook turns.
bool cap_j_stem_side(const LetterGlyph& g) {
  if (g.RD->value[poly_deepest_vertex(g.RD)] > 2) return false;
  const int i = poly_vertex_at_or_before(g.F, frac128(51, g.R));
  if (i < 0 || last_of(g.F) - i < 2) return false;
  if (!in_range(g.F->angle[i], -10, 30)) return false;
  for (int j = i + 1; j <= last_of(g.F) - 1; ++j) {
    if (g.F->angle[j] - g.F->angle[j - 1] >= -10) continue;
    if (j == last_of(g.F) - 1 || iabs(g.F->rise[j]) > 1 || g.F->pos[j + 1] > frac128(115, g.R))
      return false;
  }
  if (last_of(g.F) - i == 2 && !in_range(g.F->turn[last_of(g.F) - 1], 15, 70)) return false;
  const int v = poly_vertex_at_or_before(g.F, ((g.R + 1) * 64) >> 7);
  if (v < 0) return false;
  return pct(g.F->pos[v], g.R) <= 15 || poly_mean_angle(g.F, 0, v) >= -15;
}

// The hook at the bottom left bends sharply.
bool cap_j_hook_side(const LetterGlyph& g) {
  const int i = poly_vertex_at_or_before(g.G, frac128(51, g.R));
  if (i < 0 || last_of(g.G) + 1 - i <= 2 || i >= last_of(g.G)) return false;
  const int s = g.R >= 20 ? 15 : 5;
  int m = 0;
  int e = 0;
  for (int j = i; j <= last_of(g.G) - 1; ++j) {
    if (g.G->angle[j] > s && (iabs(g.G->rise[j]) > 2 || g.G->pos[j + 1] > frac128(115, g.R)))
      return false;
    m = std::min<int>(m, g.G->angle[j]);
    if (j < last_of(g.G) - 1) {
      const int t = g.G->angle[j + 1] - g.G->angle[j];
      const bool far = iabs(g.G->rise[j + 1]) > 2 || g.G->pos[j + 2] > frac128(115, g.R);
      if (t > 10 && far) break;
      if (t < e && far) e = t;
    }
  }
  return m <= -20 && e <= -15;
}

// A bowl at the bottom: the left half's bottom profile stays below the
// middle row (its largest distance from the bottom is at most half the
// height), and the right half rises without a dent.
bool cap_j_bottom_bowl(const LetterGlyph& g) {
  const int xm = ((g.W + 1) * 64) >> 7;
  const int ym = ((g.R + 1) * 64) >> 7;
  const int c = poly_vertex_at_or_before(g.BC, xm);
  const int top = vx_max(g.BC, vals(g.BC), 0, c);
  if (top > ym) return false;
  const int d =
      vx_find_le_back(g.BC, vals(g.BC), poly_vertex_at_or_after(g.BC, xm), last_of(g.BC), ym);
  if (d == 0) return false;
  if (d > 0 && !poly_turns_nonneg(g.BC, 0, d)) return false;
  return true;
}

// The rise of the steepest segment of the upper half, as a percentage of
// the height; 0 when it is not steep.
int cap_j_steep_rise(const PolyProfile* P, int R) {
  const int a = poly_vertex_at_or_before(P, frac128(51, R));
  if (a <= 0) return 0;
  const int k = vx_argmax_fwd(P, angs(P), 0, a - 1);
  if (k < 0 || P->angle[k] <= 20) return 0;
  return pct(P->rise[k], R);
}

}  // namespace

int shape_rule_cap_j() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (!cap_j_crossings(g)) return shape_reject("J 1.1");
  if (!cap_j_stem_side(g)) return shape_reject("J 1.2");
  if (!cap_j_hook_side(g)) return shape_reject("J 1.3");
  if (!cap_j_bottom_bowl(g)) return shape_reject("J 1.4");
  // 2.
  const int a = cap_j_steep_rise(g.G, g.R);
  const int c = cap_j_steep_rise(g.F, g.R);
  if (c > 15 && c - a > 15) return shape_reject("J 2");
  if (a != 0 && g.H(2) == 0 && (c == 0 || (a > 15 && a - c > 15))) return shape_reject("J 2");
  // 3.
  {
    const FitPeaks kp = fit_peaks(g.INK());
    if (kp.n >= 2 && g.INK()->pos[kp[1]] < (g.R >> 1) &&
        g.INK()->value[kp[1]] > g.INK()->value[kp[0]])
      return shape_reject("J 3");
  }
  // 4. Round from top to bottom: as much a ')' as a J.
  if (a == 0 && c == 0 && g.BF->angle[0] >= 0 && mean_angle(g.BF) > 30) return kSetJParen;
  // 5. As tall as a capital.
  {
    const int xh = line_x_height();
    const int tall = line_tall_height();
    const int rows = page_rows(g);
    if (xh != 0) {
      if (tall != 0 && rows < ((tall + xh) >> 1)) return shape_reject("J 5");
      if (tall == 0 && rows < frac128(154, xh) &&
          (line_mid_height() != 0 || line_band_height() != 0))
        return shape_reject("J 5");
    }
  }
  return 'J';
}
