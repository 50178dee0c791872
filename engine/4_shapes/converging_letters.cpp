// The letters of converging diagonal strokes: y, w and v (table entries
// 17, 19, 22), and the steep-segment measure the yen test shares.
//
// Sections: the shared measure; y (the fork and the tail); w (its sides,
// de-slant and top-bar cut); v (the narrow apex and the deep notch).
//
// Each answers the set of both cases or 0; a test that cuts a bar off or
// de-slants reads its copy in the scratch images for the rest of the call.
#include <algorithm>
#include <climits>
#include <cstdlib>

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

int profile_max_on_steep_segments(const PolyProfile* P, int a) {
  const int v = poly_vertex_at_or_before(P, a);
  int best = 0;
  bool found = false;
  for (int i = 0; i < v; ++i)
    if (iabs(P->angle[i]) > 75 && (!found || P->rise[i] > best)) {
      best = P->rise[i];
      found = true;
    }
  return best;
}

namespace {

// profile_min_on_falling_segments from vertex a, 0 for a failed search.
int falling_from(int a, const PolyProfile* P) {
  return a < 0 ? 0 : profile_min_on_falling_segments(a, P);
}

// A top serif: a steep drop of the row ink near the top.
bool top_serif(const LetterGlyph& g, int width, bool check_pos) {
  const PolyProfile* INK = g.INK();
  const int j0 = INK->angle[0] > 0 ? 1 : 0;
  if (j0 > last_of(INK)) return false;
  return INK->angle[j0] < -40 && -INK->rise[j0] > frac128(26, width) &&
         (!check_pos || INK->pos[j0] < frac128(19, width));
}

}  // namespace

// ---- y ---------------------------------------------------------------------------------------

namespace {

struct YWork {
  LetterGlyph g;
  const PolyProfile* TD;  // the top, or the top of the letter below a cut bar
  const PolyProfile* TF;
  bool cut;
  int off;  // the cut row
  int nc, nb, nt;
  int stem_row;  // where the notch's floor meets the left side
};
YWork yw;

int y_bend_vertex(const PolyProfile* P) {
  for (int i = 1; i <= last_of(P) - 1; ++i) {
    if (P->pos[i] < yw.g.R / 3 || P->turn[i] > -12) continue;
    const int c = P->angle[i] - (P->turn[i] + 180) / 2;
    if (c >= -100 && (P->turn[i] >= -55 || c < -64)) return i;
  }
  return 0;
}

int y_rise_vertex(int a, const PolyProfile* P) {
  if (a < 0) return 0;
  int best = 0;
  for (int i = a; i <= last_of(P) - 1; ++i)
    if (P->run[i] > 2 && in_range(P->turn[i], 16, 74) && P->rise[i] > 0 &&
        (best == 0 || P->rise[i] > P->rise[best]))
      best = i;
  return best;
}

// A flat bar across the top: the row below which the letter is cut into
// scratch_glyph_a (its left profile built), 0 when there is none.
int y_cut_bar() {
  const LetterGlyph& g = yw.g;
  if (mean_abs_angle(g.TF) >= 20 || iabs(mean_angle(g.TF)) >= 5) return 0;
  const int i = vx_first_le(g.TF, 3);
  const int j = vx_last_le(g.TF, 3);
  if (i < 0 || j < 0 || pct(g.TF->pos[j] - g.TF->pos[i], g.W) <= 89) return 0;
  const int dv = vx_argmax_fwd(g.TD, g.TD->value, 0, last_of(g.TD));
  if (dv >= 0 && g.TD->value[dv] != 0 &&
      !(in_range(pct(g.TD->pos[dv], g.W), 41, 55) && g.TD->value[dv] <= frac128(13, g.R)))
    return 0;
  const PolyProfile* INK = g.INK();
  const int k = vx_argmax_fwd(INK, INK->value, 0, last_of(INK));
  if (k < 0) return 0;
  const int r = INK->pos[k];
  if (r > frac128(13, g.R)) return 0;
  int c = g.R;
  for (int row = r; row + 2 < g.R; ++row)
    if (g.X(row) == 2 && g.X(row + 1) == 2 && g.X(row + 2) == 2) {
      c = row + 1;
      break;
    }
  if (c >= g.R) return 0;  // nothing left to measure below the bar
  GlyphImage* a = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(a, g.turned, 0, c, g.W - 1, g.R - 1);
  if (a->header.rows <= 0 || a->header.width <= 0) return 0;
  glyph_build_edge_profile(a, 0);
  return c;
}

void y_set_style(const LetterGlyph& g) {
  if (yw.cut || top_serif(g, g.W, true)) current_glyph_state().test_style = kTestStyleSerif;
}

// Step 1 of the fork: the crossings of a forked y.
bool y_fork_crossings_fit() {
  const LetterGlyph& g = yw.g;
  // 1.
  if (!(g.H(0) == 0 && in_range(g.H(1), 5, 80) && g.H(2) > 4 && g.H(3) < 35 && g.H(4) < 8 &&
        g.V(4) < 16 && g.M(1) > 47 && g.M(2) < 66))
    return shape_reject("y fork 1");
  SampleProfile levels{};
  levels.count = g.up->crossings.count;
  levels.extent = static_cast<int16_t>(g.W);
  std::copy(g.up->crossings.crossings, g.up->crossings.crossings + 64, levels.samples);
  if (profile_shape_code(&levels, 0) == 17 && g.H(1) <= 30) return shape_reject("y fork 1");
  return true;
}

// Step 2 of the fork: the fork notch, from the top (or from below a cut
// top bar), into TD, TF, nc, nb and nt.
bool y_fork_notch_found() {
  const LetterGlyph& g = yw.g;
  yw.TD = g.TD;
  yw.TF = g.TF;
  yw.cut = false;
  yw.off = 0;
  for (;;) {
    const PolyProfile* TD = yw.TD;
    const PolyProfile* TF = yw.TF;
    const FitPeaks k = fit_peaks(TD);
    bool taken = false;
    if (k.n == 2 && pct(TD->value[k[0]], g.R) > 17) return shape_reject("y fork 2");
    int counted = 0;
    for (int n = 0; n < k.n; ++n) {
      const int p = k[n];
      if (TF->value[p] > 1 && 4 * TF->value[p] < 3 * g.R) {
        if (++counted == 2) return shape_reject("y fork 2");
        if (g.R < 4 * (TD->value[p] + yw.off)) {
          yw.nc = TF->pos[p];
          yw.nb = TF->value[p] + yw.off;
          yw.nt = yw.nb - TD->value[p];
          taken = true;
        }
      }
    }
    for (int n = 0; n < k.n; ++n)
      if (pct(TD->value[k[n]], g.R) > 65 && g.V(1) > 75) return shape_reject("y fork 2");
    if (taken) return true;
    if (yw.cut) return shape_reject("y fork 2");
    const int c = y_cut_bar();
    if (c == 0) return shape_reject("y fork 2");
    GlyphImage* a = shape_test_inputs().scratch_glyph_a;
    yw.TD = &a->left.depth;
    yw.TF = &a->left.fine;
    yw.off = c;
    yw.cut = true;
  }
}

// What a step of the fork answers when the fork test goes on.
constexpr int kForkGoesOn = 2;

// Steps 3 to 6 of the fork: the left side; 0 or -1 as the fork answers.
int y_fork_left_side() {
  const LetterGlyph& g = yw.g;
  const int gl = last_of(g.G);
  // 3.
  if (g.G->run[0] > frac128(15, g.W) && g.G->angle[0] < -35) {
    int kk = -1;
    for (int i = 1; i <= gl; ++i)
      if (g.G->turn[i] <= 0) {
        kk = i;
        break;
      }
    if (kk >= 0 && pct(g.G->pos[kk], g.R) > 33) return shape_reject("y fork 3");
  }
  // 4.
  const int v = vx_first_le(g.G, g.R >> 1);
  if (v < 0 || pct(g.G->pos[v], g.R) > 10) return (shape_reject("y fork 4"), -1);
  // 5.
  if (g.LD->vertex_count > 2) {
    const int k = vx_argmin_fwd(g.LD, g.LD->angle, 1, gl);
    if (k >= 0 && g.LD->angle[k] < -60 && pct(g.LD->pos[k], g.R) < 55)
      return shape_reject("y fork 5");
    const int k2 = vx_argmax_fwd(g.G, g.G->angle, 0, gl - 1);
    if (k2 >= 0 && g.G->angle[k2] > 60 && g.G->pos[k2 + 1] < (g.R >> 1) &&
        pct(g.G->rise[k2], g.W) > 28 && g.G->angle[0] > -15)
      return (shape_reject("y fork 5"), -1);
  }
  // 6.
  const FitPeaks k = fit_peaks(g.LD);
  if (k.n > 0 && !(k.n == 1 && g.LD->value[k[0]] == 1 && g.H(1) <= 29)) {
    int wide = 0;
    for (int n = 0; n < k.n; ++n) wide += 2 * g.G->value[k[n]] > g.W;
    if (wide >= 2) return shape_reject("y fork 6");
  }
  return kForkGoesOn;
}

// Steps 7 to 7d of the fork: the tail's foot, and nothing crossing the
// notch from the sides.
bool y_fork_foot_and_notch_fit() {
  const LetterGlyph& g = yw.g;
  const int fl = last_of(g.F);
  // 7. The tail's foot.
  const int bl = last_of(g.BF);
  if (bl < 1 || g.BF->angle[bl - 1] <= -6) return shape_reject("y fork 8");
  const int i = vx_first_le(g.BF, 2);
  const int j = vx_last_le(g.BF, 2);
  if (i < 0 || j < 0 || pct(g.BF->pos[j] - g.BF->pos[i], g.W) >= 71)
    return shape_reject("y fork 7");
  // a.
  const FitPeaks bk = fit_peaks(g.BD);
  for (int n = 0; n < bk.n; ++n)
    if ((g.BF->pos[bk[n]] < frac128(77, g.W) && g.BD->value[bk[n]] > 1) ||
        g.BF->value[bk[n]] < frac128(96, g.R))
      return shape_reject("y fork 7a");
  // b. Nothing crosses the notch from the sides.
  const int lm = vx_max(g.G, g.G->value, poly_vertex_at_or_after(g.G, yw.nt),
                        poly_vertex_at_or_before(g.G, yw.nb));
  const int rm = vx_max(g.F, g.F->value, poly_vertex_at_or_after(g.F, yw.nt),
                        poly_vertex_at_or_before(g.F, yw.nb));
  if (!(lm < yw.nc && rm <= g.W - yw.nc)) return shape_reject("y fork 7b");
  // c.
  const int k = vx_argmax_fwd(g.F, g.F->angle, 0, fl - 1);
  if (k >= 0 && !(g.F->angle[k] < 61 || k >= fl - 1 || pct(g.F->rise[k], g.W) < 34))
    return shape_reject("y fork 7c");
  // d.
  int sum = 0;
  for (int t = 1; t <= last_of(g.RC) - 1; ++t) sum += iabs(g.RC->turn[t]);
  if (sum > 290) return shape_reject("y fork 7d");
  return true;
}

// Steps 7e to 7h of the fork: the row where the notch's floor meets the
// left side (stem_row) and the stroke's middle there.
bool y_fork_stem_fits() {
  const LetterGlyph& g = yw.g;
  const PolyProfile* TD = yw.TD;
  const PolyProfile* TF = yw.TF;
  const int gl = last_of(g.G);
  const int nc = yw.nc;
  // e.
  const int floor_vertex =
      vx_argmax_back(TD, TD->value, poly_vertex_at_or_after(TD, yw.nb), last_of(TD));
  if (floor_vertex < 0 || floor_vertex > gl || TD->value[floor_vertex] == 0)
    return shape_reject("y fork 7e");
  const int r = yw.stem_row = g.G->pos[floor_vertex];
  if (r < frac128(51, g.R)) return shape_reject("y fork 7e");
  // f.
  const int q = quarter_of(g.R);
  const int a = vx_first_le(TF, q);
  const int b = vx_last_le(TF, q);
  if (a < 0 || b < 0) return shape_reject("y fork 7f");
  const int span = TF->pos[b] - TF->pos[a];
  const int mid = g.R >> 1;
  if (!(2 * (g.W - side_sample(g.left, r) - side_sample(g.right, r)) <= span &&
        frac128(115, g.W - side_sample(g.right, mid) - side_sample(g.left, mid)) <= span))
    return shape_reject("y fork 7f");
  // g.
  const int m = (side_sample(g.left, r) - side_sample(g.right, r) + g.W) >> 1;
  if (m - nc > frac128(26, g.W) && g.H(3) < 10) {
    CrossingBlock own{};
    own_histogram(&own, &g.up->crossings, r, g.R - r, 5);
    if (own.class_percent[2] < 23) {
      const int e = vx_argmin_fwd(g.G, g.G->value, floor_vertex, gl);
      if (e < 0 || pct(g.G->value[floor_vertex] - g.G->value[e], g.W) < 55 || yw.cut)
        return shape_reject("y fork 7g");
    }
  }
  // h.
  const int s = poly_longest_segment(g.G);
  if (!(nc <= m || s < 0 || g.G->run[s] <= frac128(96, g.R) || g.G->angle[s] > 1))
    return shape_reject("y fork 7h");
  return true;
}

// Steps 7i to 7k of the fork: the right side below the notch.
bool y_fork_right_side_fits() {
  const LetterGlyph& g = yw.g;
  const int fl = last_of(g.F);
  const int nb = yw.nb;
  // i.
  const int u = poly_vertex_at_or_after(g.F, nb);
  const int k3 = vx_argmax_fwd(g.RD, g.RD->value, u, last_of(g.RD));
  bool ok = k3 < 1 || g.RD->value[k3] < 2;
  if (!ok) {
    CrossingBlock own{};
    own_histogram(&own, &g.up->crossings, nb, g.R - nb, 5);
    ok = own.class_percent[2] < 12 && own.class_percent[3] == 0;
  }
  if (!ok) return shape_reject("y fork 7i");
  // j.
  const int k4 = vx_argmax_fwd(g.F, g.F->angle, poly_vertex_at_or_after(g.F, frac128(19, g.R)),
                               poly_vertex_at_or_before(g.F, g.R / 2));
  if (!(k4 < 1 || g.F->angle[k4] < 76 || g.F->rise[k4] < 3)) return shape_reject("y fork 7j");
  // k.
  const int row = first_sample_le(g.right, 1);
  if (row < 0 || pct(row, g.R) >= 10) return shape_reject("y fork 7k");
  const int lo = vx_argmin_fwd(g.F, g.F->value, 0, fl);
  const int hi = vx_first_le(g.F, g.W / 2);
  if (lo >= 0 && hi >= 0 && pct(poly_area_between(g.F, lo, hi), g.W * g.R / 2) > 5)
    return shape_reject("y fork 7k");
  return true;
}

// 1: a forked y; 0: not one (the tail may still decide); -1: reject.
int y_fork() {
  const LetterGlyph& g = yw.g;
  const int fl = last_of(g.F);
  if (!y_fork_crossings_fit() || !y_fork_notch_found()) return 0;
  if (const int left = y_fork_left_side(); left != kForkGoesOn) return left;
  if (!y_fork_foot_and_notch_fit() || !y_fork_stem_fits() || !y_fork_right_side_fits()) return 0;
  // l.
  const int u3 = poly_vertex_at_or_before(g.F, g.R >> 2);
  if (u3 >= 0 && fl - u3 > 1 && convex(g.F, u3, fl)) {
    y_set_style(g);
    return 1;
  }
  // m.
  const int j = y_bend_vertex(g.F);
  const int r = yw.stem_row;
  if (j == 0) {
    const int s = poly_longest_segment(g.F);
    if (s < 0 || poly_mean_angle_dev(g.F, 0, fl, g.F->angle[s]) > 22)
      return shape_reject("y fork 7m");
    if (yw.cut && poly_mean_angle(g.F, 0, fl) < 10) return shape_reject("y fork 7m");
  } else if (falling_from(poly_vertex_at_or_after(g.G, r), g.G) == 0 &&
             falling_from(poly_vertex_at_or_after(g.F, r), g.F) == 0 && g.F->turn[j] >= 20) {
    return shape_reject("y fork 7m");
  }
  y_set_style(g);
  return 1;
}

// 1 when the glyph is a y with a plain tail, else 0.
int y_tail() {
  const LetterGlyph& g = yw.g;
  const int fl = last_of(g.F);
  // 1.
  if (!(g.H(0) == 0 && in_range(g.H(1), 30, 85) && in_range(g.M(1), 50, 90) &&
        in_range(g.H(2), 5, 70) && g.M(2) <= 40 && g.H(3) <= 20 && g.M(3) <= 25))
    return shape_reject("y tail 1");
  // 2. The tail rows cross once.
  {
    const int from = frac128(84, g.R);
    CrossingBlock own{};
    own_histogram(&own, &g.up->crossings, from, g.R - from, 3);
    if (own.class_percent[2] != 0) return shape_reject("y tail 2");
  }
  // 3.
  if (fit_peaks(g.TD).n != 1) return shape_reject("y tail 3");
  {
    const int row = first_sample_le(g.right, 2);
    if (row < 0 || pct(row, g.R) > 7) return shape_reject("y tail 3");
  }
  // 4.
  {
    const int t = vx_argmax_fwd(g.TD, g.TD->value, 0, last_of(g.TD));
    if (t < 0 || !in_range(pct(g.TD->value[t], g.R), 20, 66)) return shape_reject("y tail 4");
    const int c = g.TD->pos[t];
    const int v = g.TF->value[t];
    const int d = v - g.TD->value[t];
    const int lm =
        vx_max(g.G, g.G->value, poly_vertex_at_or_after(g.G, d), poly_vertex_at_or_before(g.G, v));
    const int rm =
        vx_max(g.F, g.F->value, poly_vertex_at_or_after(g.F, d), poly_vertex_at_or_before(g.F, v));
    if (lm >= c || rm > g.W - c) return shape_reject("y tail 4");
  }
  // 5.
  const int a = profile_max_on_steep_segments(g.G, g.R >> 1);
  const int b = profile_max_on_steep_segments(g.F, g.R >> 1);
  if (b > frac128(38, g.W) && a < frac128(38, g.W)) return shape_reject("y tail 5");
  // 6.
  if (g.G->run[0] > frac128(15, g.R) && g.G->angle[0] < -30) return shape_reject("y tail 6");
  if (fit_peaks(g.LD).n > 1) return shape_reject("y tail 6");
  // 7.
  {
    const int k = vx_argmax_fwd(g.F, g.F->angle, 0, fl);
    if (k >= 0 && g.F->pos[k] < (g.R >> 1) && g.F->angle[k] > 65 && pct(g.F->rise[k], g.W) > 37)
      return shape_reject("y tail 7");
  }
  // 8.
  {
    const int jl = y_bend_vertex(g.G);
    const int jr = y_bend_vertex(g.F);
    if (jr == 0 && a < frac128(45, g.W)) return shape_reject("y tail 8");
    if (pct(poly_area(g.LD), g.R * g.W) < 5) {
      if (jl == 0) return shape_reject("y tail 8");
      const int q = (3 * g.R) >> 2;
      const int gq = poly_vertex_at_or_before(g.G, q);
      const int fq = poly_vertex_at_or_before(g.F, q);
      if (gq >= 0 && fq >= 0 && g.G->angle[gq] + g.F->angle[fq] > 20)
        return shape_reject("y tail 8");
    }
  }
  // 9.
  const int r = 2 * g.R / 3;
  const int lf = falling_from(poly_vertex_at_or_after(g.G, r), g.G);
  const int fr = poly_vertex_at_or_after(g.F, r);
  const int rv = y_rise_vertex(fr, g.F);
  const int rf = falling_from(fr, g.F);
  // 10.
  {
    const int k = vx_argmax_fwd(g.BD, g.BD->value, 0, last_of(g.BD));
    if ((g.H(3) + g.H(4) != 0 || (k >= 0 && g.BD->value[k] != 0 && g.BF->value[k] > (g.R >> 1))) &&
        (lf == 0 || rf == 0))
      return shape_reject("y tail 10");
  }
  // 11.
  {
    const int u = poly_vertex_at_or_before(g.F, g.R >> 2);
    if (u >= 0 && fl - u > 1 && convex(g.F, u, fl)) return shape_reject("y tail 11");
    if (lf != 0 && rv != 0 && rf == 0) return shape_reject("y tail 11");
  }
  // 12.
  if (top_serif(g, g.W, false)) current_glyph_state().test_style = kTestStyleSerif;
  return 1;
}

}  // namespace

int shape_rule_y() {
  yw = YWork{};
  yw.g = shape_view();
  // 1.
  if (yw.g.H(4) > 8) return shape_reject("y 1");
  // 2.
  const int a = y_fork();
  if (a > 0) return kSetCaseY;
  if (a == 0 && y_tail() == 1) return kSetCaseY;
  return 0;
}

// ---- w ---------------------------------------------------------------------------------------

namespace {

struct WWork {
  LetterGlyph g;
  int Rw, Ww;
  int left_mean, left_dev;
  bool left_flat;
  int right_mean, right_dev;
  bool right_flat;
  int tmA;  // the top remainder's mean absolute angle
  int box_area;
  bool foot;  // a middle foot: its height h and middle column m
  int h;
  int m;
};
WWork ww;

bool w_has_long_steep_inner(const PolyProfile* P) {
  for (int i = 1; i <= last_of(P) - 2; ++i)
    if (iabs(P->angle[i]) > 70 && iabs(P->rise[i]) > (ww.Ww >> 2)) return true;
  return false;
}

void w_side_measures(const PolyProfile* P, int* mean, int* dev, bool* flat) {
  const int a = poly_vertex_at_or_before(P, 1);
  const int b = poly_vertex_at_or_after(P, ww.Rw - 2);
  *mean = a >= 0 && b >= 0 ? poly_mean_angle(P, a, b) : 0;
  *dev = a >= 0 && b >= 0 ? poly_mean_abs_angle(P, a, b) - *mean : 0;
  *flat = convex(P);
}

bool w_left_ok() {
  const int gl = last_of(ww.g.G);
  if (gl >= 1 && ww.g.G->angle[gl - 1] < -30) return false;
  if (w_has_long_steep_inner(ww.g.G)) return false;
  if (ww.g.G->vertex_count > 3) {
    int v = 1;
    for (int i = 2; i <= gl - 1; ++i)
      if (ww.g.G->turn[i] < ww.g.G->turn[v]) v = i;
    if (ww.g.G->turn[v] < -65 && pct(ww.g.G->pos[v], ww.Rw - 1) > 30) {
      if (ww.g.G->angle[v] < -40) return false;
      current_glyph_state().test_style = kTestStyleItalic;
    }
  }
  w_side_measures(ww.g.G, &ww.left_mean, &ww.left_dev, &ww.left_flat);
  if (ww.left_flat && (ww.left_mean < -9 || ww.left_dev > (ww.Rw > 17 ? 22 : 10))) return false;
  return true;
}

bool w_right_ok() {
  const int fl = last_of(ww.g.F);
  const int a = poly_vertex_at_or_before(ww.g.F, 2);
  if (a >= 0 && poly_mean_angle(ww.g.F, a, fl) < 0) return false;
  if (w_has_long_steep_inner(ww.g.F)) return false;
  const int v = poly_vertex_at_or_before(ww.g.F, ww.Rw >> 1);
  if (v < 0 || !(ww.g.F->value[v] <= (ww.Rw >> 2) || poly_mean_angle(ww.g.F, v, fl) > 4))
    return false;
  w_side_measures(ww.g.F, &ww.right_mean, &ww.right_dev, &ww.right_flat);
  return !ww.right_flat || (ww.right_mean > -3 && ww.right_dev < 23);
}

// Shears the letter upright into scratch_glyph_b and its top into
// scratch_glyph_a; false when it does not lean.
bool w_deslant() {
  const int a = (mean_angle(ww.g.G) + mean_angle(ww.g.F)) >> 1;
  if (a <= 5) return false;
  const ShapeTestInputs& in = shape_test_inputs();
  if (!shear_into(in.scratch_glyph_b, ww.g.up, a)) return false;
  glyph_transpose(in.scratch_glyph_a, in.scratch_glyph_b);
  glyph_build_edge_profile(in.scratch_glyph_a, 0);
  ww.Ww = in.scratch_glyph_b->header.width;
  return true;
}

// Cuts a bar off the top (the letter below it into scratch_glyph_a, its
// top profile built) or de-slants; false when neither helps.
bool w_cut_top_bar() {
  if (ww.tmA >= 12) return false;
  const PolyProfile* INK = ww.g.INK();
  const FitPeaks k = fit_peaks(INK);
  if (k.n == 0 || INK->pos[k[0]] > (((ww.Rw + 2) * 32) >> 7) ||
      INK->value[k[0]] < frac128(90, ww.Ww))
    return w_deslant();
  const Feet f = feet_of(INK, k[0]);
  const int a = INK->pos[f.right];
  if (pct(a, ww.Rw) > 40) return false;
  GlyphImage* c = shape_test_inputs().scratch_glyph_a;
  const GlyphImage* t = ww.g.turned;
  glyph_extract_rect(c, t, 0, a, t->header.rows - 1, t->header.width - 1);
  if (c->header.rows <= 0 || c->header.width <= 0) return false;
  ww.Rw = c->header.width;
  glyph_build_edge_profile(c, 0);
  return true;
}

}  // namespace

namespace {

// Steps 1 to 5: few rows and columns crossed many times, small side
// hollows, a flat top.
bool w_outline_fits() {
  const LetterGlyph& g = ww.g;
  // 1.
  if (g.V(3) > 40 || (g.V(3) > 17 && g.VM(3) > 60)) return shape_reject("w 1");
  // 2.
  int many = 0;
  for (int r = 0; r < g.R; ++r) many += g.X(r) > 4;
  if (pct(many, g.R) > 35) return shape_reject("w 2");
  // 3.
  const int box_area = ww.box_area = (ww.Rw - 1) * (ww.Ww - 1);
  if (pct(poly_area(g.RD), box_area) > 2 || pct(poly_area(g.LD), box_area) > 8)
    return shape_reject("w 3");
  const int k = vx_argmax_back(g.LD, g.LD->value, 0, last_of(g.LD));
  if (k < 0 || !(g.LD->value[k] < 2 || g.LD->pos[k] <= frac128(70, ww.Rw)))
    return shape_reject("w 3");
  // 4.
  if (pct(vx_max(g.RD, g.RD->value, 0, last_of(g.RD)), ww.Rw) > 9) {
    const int from = ww.Ww >> 1;
    int n = 0;
    for (int c = from; c < from + (ww.Ww >> 1); ++c) n += g.XC(c) > 1;
    if (n > (ww.Ww >> 2)) return shape_reject("w 4");
  }
  // 5.
  ww.tmA = mean_abs_angle(g.TM);
  if (ww.tmA > 15 || pct(poly_area(g.TM), box_area) > 15) return shape_reject("w 5");
  return true;
}

// Steps 7 to 9: the sides do not fold in low down and lean apart.
bool w_sides_lean_apart() {
  const LetterGlyph& g = ww.g;
  const int gl = last_of(g.G);
  const int fl = last_of(g.F);
  // 7.
  if (gl >= 1 && fl >= 1 && pct(g.G->pos[gl - 1], ww.Rw - 1) > 55 &&
      pct(g.G->run[gl - 1], ww.Rw - 1) > 25 && g.G->turn[gl - 1] < -30 && g.F->angle[fl - 1] > 50)
    return shape_reject("w 7");
  // 8.
  if (g.G->vertex_count == 2 && g.F->vertex_count > 2) {
    const int s = poly_longest_segment(g.F);
    if (s >= 0 && s + 1 < fl && g.F->turn[s + 1] < -30) return shape_reject("w 8");
  }
  if (g.G->vertex_count > 2 && poly_all_turns_nonpos(g.G) && ww.left_mean < 5 && ww.right_mean < 15)
    return shape_reject("w 8");
  // 9.
  if (ww.left_flat && ww.right_flat) {
    if (ww.left_mean + ww.right_mean < 0) return shape_reject("w 9");
    if (ww.left_mean < 10 && ww.right_mean < 10 && ww.left_dev + ww.right_dev > 29)
      return shape_reject("w 9");
  }
  return true;
}

// Step 10b: the middle foot at bottom vertex p; its height into h and its
// middle column into m.
bool w_middle_foot_fits(int p) {
  const LetterGlyph& g = ww.g;
  const ShapeTestInputs& in = shape_test_inputs();
  ww.foot = true;
  int& h = ww.h;
  h = g.BF->value[p];
  if (g.BD->value[p] < h - 2) return shape_reject("w 10b.1");
  if (g.H(4) > 50 && h < frac128(38, ww.Rw)) return shape_reject("w 10b.2");
  int c = g.BD->pos[p];
  while (c < ww.Ww && side_sample(g.bottom, c) == h) ++c;
  const int m = ww.m = (c + g.BD->pos[p]) >> 1;
  if (m > frac128(84, ww.Ww) || m < (ww.Ww >> 2)) return shape_reject("w 10b.3");
  const Feet f = feet_of(g.BD, p);
  if (poly_mean_angle(g.BD, f.left, f.right) < -27) return shape_reject("w 10b.4");
  // The turn at the peak itself is its own fold; the rise up to it
  // must not bend sharply.
  if (min_turn(g.BD, f.left, p - 1) < -60) return shape_reject("w 10b.5");
  int sr = 0;
  int sc = 0;
  glyph_walk_edge(g.up, ww.Rw - g.BF->value[p], m, 0, &sr, &sc);
  if (sr < ww.Rw - g.BF->value[p] - frac128(19, ww.Rw)) return shape_reject("w 10b.6");
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, 0, m, ww.Rw - 1);
  if (work_pct(4) != 0 || work_pct(3) > 23) return shape_reject("w 10b.7");
  if (iabs(poly_mean_abs_angle(g.BF, 0, p) - poly_mean_abs_angle(g.BF, p, last_of(g.BF))) > 26)
    return shape_reject("w 10b.8");
  if (h > 2) {
    const int lo = side_sample(g.bottom, m - 1);
    const int hi = side_sample(g.bottom, m + 1);
    if (lo < h - 2 && hi < h - 2) h = std::min(lo, hi);
    glyph_band_row_crossings(in.scratch_crossings, g.up, ww.Rw - h, g.BF->pos[p], ww.Rw - 1,
                             ww.Ww - 1);
    const int s1 = work_pct(2);
    glyph_band_row_crossings(in.scratch_crossings, g.up, ww.Rw - h, 0, ww.Rw - 1, g.BF->pos[p]);
    const int s2 = work_pct(2);
    if (iabs((s2 * h + 50) / 100 - (s1 * h + 50) / 100) > frac128(38, ww.Rw))
      return shape_reject("w 10b.9");
  }
  return true;
}

// Step 10: the middle foot of a bottom that is not flat.
bool w_bottom_fits() {
  const LetterGlyph& g = ww.g;
  if (mean_abs_angle(g.BF) <= 14) return true;
  const FitPeaks k = fit_peaks(g.BD);
  int p = 0;
  if (k.n > 2) return shape_reject("w 10a");
  if (k.n == 1) p = k[0];
  if (k.n == 2) {
    const int q = k[0];
    if (g.BD->value[q] >= g.BF->value[q] - 2 || pct(g.BD->pos[q], ww.Ww) > 14)
      return shape_reject("w 10a");
    p = k[1];
    if (g.BD->value[p] > frac128(84, ww.Rw)) return shape_reject("w 10a");
  }
  if (k.n >= 1) return w_middle_foot_fits(p);
  if (!(convex(g.BF) && g.H(3) < 35 && poly_area(g.TD) < frac128(15, ww.box_area)))
    return shape_reject("w 10c");
  return true;
}

// Step 11d, once two top notches i1 and i2 (of the top fits TD and TF)
// pass: the checks that close the test.
int w_notches_close(const PolyProfile* TD, const PolyProfile* TF, const FitPeaks& k, int i1, int i2,
                    bool skipped, bool cut) {
  const LetterGlyph& g = ww.g;
  if (cut && (!ww.foot || pct(ww.h, g.R) < 17)) return shape_reject("w 11d");
  if (k.n == 3 && skipped && pct(TD->value[k[1]], ww.Rw) > 45) return shape_reject("w 11d");
  work_histogram(&g.turned->crossings, TD->pos[i2], ww.Ww - TD->pos[i2], 5);
  if (work_pct(3) > 20) return shape_reject("w 11d");
  const int row = TF->value[i1];
  int col = -1;
  for (int c = TD->pos[i1]; row >= 0 && row < g.R && c < g.W; ++c)
    if (glyph_pixel(g.up, row, c)) {
      col = c;
      break;
    }
  if (col > TD->pos[i2]) return shape_reject("w 11d");
  if (ww.foot && (ww.m < TD->pos[i1] || TD->pos[i2] < ww.m)) return shape_reject("w 11d");
  if (ww.left_dev < 16 && ww.right_dev < 16 && ww.left_mean < 10 && ww.right_mean < 10 &&
      pct(TF->value[i1] - vx_min(TF, TF->value, i1, i2), ww.Rw) < 8)
    return shape_reject("w 11d");
  const PolyProfile* CINK = g.CINK();
  const FitPeaks ck = fit_peaks(CINK);
  if (ck.n == 3 && pct(CINK->value[ck[1]], CINK->value[ck[0]]) < 25) return shape_reject("w 11d");
  if (cut || top_serif(g, ww.Ww, true)) current_glyph_state().test_style = kTestStyleSerif;
  return kSetCaseW;
}

// Step 11: the two notches from the top, of the glyph or, once, of the
// letter below a bar cut off its top or of its de-slanted copy.
int w_top_notches() {
  const LetterGlyph& g = ww.g;
  const ShapeTestInputs& in = shape_test_inputs();
  const PolyProfile* TD = g.TD;
  const PolyProfile* TF = g.TF;
  int thr = 25;
  bool cut = false;
  for (;;) {
    const FitPeaks k = fit_peaks(TD);
    if (k.n > 3) return shape_reject("w 11");
    int i1 = -1;
    int i2 = -1;
    bool skipped = false;
    if (k.n == 2) {
      i1 = k[0];
      i2 = k[1];
      const int lim = frac128(19, ww.Rw);
      if (TD->value[i1] < TF->value[i1] - lim || TD->value[i2] < TF->value[i2] - lim)
        return shape_reject("w 11a");
      if (!cut) {
        if (TD->pos[i1] > frac128(90, ww.Rw) && poly_mean_abs_angle(TF, 0, i1) > 15)
          return shape_reject("w 11a");
        if (!(g.V(2) < 36 || g.VM(2) < 66 || g.V(1) < 61 || g.VM(1) > 39))
          return shape_reject("w 11a");
      }
    } else if (k.n == 3) {
      i2 = k[2];
      skipped = TD->value[k[0]] <= frac128(13, ww.Rw);
      i1 = skipped ? k[1] : k[0];
    }
    bool accept = false;
    if (i1 >= 0) {
      // d.
      if (TF->value[i1] == ww.Rw || TF->value[i2] == ww.Rw) return shape_reject("w 11d");
      const int d1 = pct(TD->value[i1], ww.Rw);
      const int d2 = pct(TD->value[i2], ww.Rw);
      accept = d1 >= thr && d2 >= thr && d1 - d2 <= 50 && d2 - d1 < 31;
    }
    if (accept) return w_notches_close(TD, TF, k, i1, i2, skipped, cut);
    // c, e. Cut a bar off the top or de-slant, once.
    if (cut) return shape_reject("w 11e");
    if (!w_cut_top_bar()) return shape_reject("w 11c");
    TD = &in.scratch_glyph_a->left.depth;
    TF = &in.scratch_glyph_a->left.fine;
    thr = 20;
    cut = true;
  }
}

}  // namespace

int shape_rule_w() {
  ww = WWork{};
  ww.g = shape_view();
  ww.Rw = ww.g.R;
  ww.Ww = ww.g.W;
  if (!w_outline_fits()) return 0;
  // 6.
  if (!w_left_ok() || !w_right_ok()) return shape_reject("w 6");
  if (!w_sides_lean_apart() || !w_bottom_fits()) return 0;
  return w_top_notches();
}

// ---- v ---------------------------------------------------------------------------------------

namespace {

// Whether a coarse side fit turns inward low down: one of the vertices
// walked back from the second-to-last while their positions exceed 45/128
// of R has a negative turn.
bool v_side_turns_in(const PolyProfile* coarse, int R) {
  for (int i = last_of(coarse) - 1; i >= 0 && coarse->pos[i] > frac128(45, R); --i)
    if (coarse->turn[i] < 0) return true;
  return false;
}

// Work values of the v test, each set by the step that measures it.
struct VWork {
  LetterGlyph cur;
  int box_area = 0;
  int b1 = 0;  // last column of the bottom touching the border
  int e1 = 0;  // last row of the right side touching the border
  int la = 0;  // the right hollow's area
  int ba = 0;  // the bottom hollow's area
  // The notch between the arms: its vertex t, column tx and depth td.
  int t = 0;
  int tx = 0;
  int td = 0;
  // The row-ink peak lowest down: its vertex m, value mv and row my.
  int m = 0;
  int mv = 0;
  int my = 0;
  bool bar = false;  // a bar across the top
  FitPeaks tpk;      // the top's notches
  int c2 = 0;        // how many of them are deeper than 1
  int d = 0;
  int tp = 0;
  int fcl = 0;  // the notch's feet
  int fcr = 0;
  int c0 = 0;  // first and last column of the top touching the border
  int c1 = 0;
  int cb = 0;  // first column of the bottom touching the border
};

// Steps 1 to 4: the crossings of a v, the border contacts of the bottom and
// the right side, and small right and bottom hollows.
bool v_outline_fits(VWork& vw) {
  const LetterGlyph& cur = vw.cur;
  // 1.
  if (cur.H(0) != 0 || cur.V(0) != 0 || cur.H(4) != 0 || cur.V(4) != 0 || cur.R < 3 ||
      cur.H(3) > 40 || cur.V(3) > 15 || cur.M(3) > 40 || cur.VM(3) > 40)
    return shape_reject("v 1");
  // 2.
  vw.b1 = last_sample_le(cur.bottom, 1);
  vw.e1 = last_sample_le(cur.right, 1);
  if (vw.b1 > frac128(104, cur.W) || vw.e1 > frac128(83, cur.R)) return shape_reject("v 2");
  // 3. The right hollow.
  const int la = vw.la = pct(poly_area(cur.RD), vw.box_area);
  const int k = vx_argmax_fwd(cur.RD, cur.RD->value, 0, last_of(cur.RD));
  if (la != 0 &&
      (la > 2 || pct(cur.RD->value[k], cur.W) > pct(2, cur.W) || pct(cur.RD->pos[k], cur.R) < 66 ||
       pct(cur.F->value[k] - cur.RD->value[k], cur.W) < 30))
    return shape_reject("v 3");
  // 4. The bottom hollow.
  const int ba = vw.ba = pct(poly_area(cur.BD), vw.box_area);
  const int kb = vx_argmax_back(cur.BD, cur.BD->value, 0, last_of(cur.BD));
  if (ba != 0 && (ba > 3 || pct(cur.BD->pos[kb], cur.W) > 25 ||
                  pct(cur.BF->value[kb] - cur.BD->value[kb], cur.R) < 50))
    return shape_reject("v 4");
  return true;
}

// Steps 5 to 8: the notch between the arms, a bar over a shallow one, at
// most two notches, and the border contacts of the top and the bottom.
bool v_notch_found(VWork& vw) {
  const LetterGlyph& cur = vw.cur;
  const PolyProfile* INK = cur.INK();
  const int gl = last_of(cur.G);
  // 5. The notch between the arms.
  const int t = vw.t = vx_argmax_fwd(cur.TD, cur.TD->value, 0, last_of(cur.TD));
  vw.tx = cur.TD->pos[t];
  const int td = vw.td = cur.TD->value[t];
  if (cur.TF->value[t] - td > 3) return shape_reject("v 5");
  vw.m = vx_argmax_back(INK, INK->value, 0, last_of(INK));
  vw.mv = INK->value[vw.m];
  vw.my = INK->pos[vw.m];
  vw.bar = td < frac128(38, cur.W);
  if (vw.bar && !(vw.mv > frac128(102, cur.W) && vw.my <= frac128(19, cur.R)))
    return shape_reject("v 5");
  // 6.
  if (gl >= 1 && in_range(pct(cur.G->run[gl - 1], cur.R), 31, 49) && cur.G->turn[gl - 1] < -23 &&
      td < (cur.R >> 1))
    return shape_reject("v 6");
  // 7.
  vw.tpk = fit_peaks(cur.TD);
  for (int n = 0; n < vw.tpk.n; ++n) vw.c2 += cur.TD->value[vw.tpk[n]] > 1;
  if (vw.c2 > 2) return shape_reject("v 7");
  const int d = vw.d = cur.TD->value[t];
  vw.tp = cur.TD->pos[t];
  if (d != 0) {
    const Feet f = feet_of(cur.TD, t);
    vw.fcl = cur.TD->pos[f.left];
    vw.fcr = cur.TD->pos[f.right];
  }
  // The notch's column against half the width: a v's notch lies in the
  // middle or left of it.
  if (d > 1 && vw.tp > (((cur.W + 1) * 64) >> 7)) return shape_reject("v 7");
  // 8.
  vw.c0 = first_sample_le(cur.top, 1);
  vw.c1 = last_sample_le(cur.top, 1);
  vw.cb = first_sample_le(cur.bottom, 1);
  return true;
}

// Step 9 (head): whether the notch is deep, or the apex is narrow and the
// steps of 9 follow.
bool v_notch_is_deep(const VWork& vw) {
  const LetterGlyph& cur = vw.cur;
  const int gl = last_of(cur.G);
  const int fl = last_of(cur.F);
  const int c0 = vw.c0;
  const int c1 = vw.c1;
  const int e1 = vw.e1;
  bool deep = true;
  if ((vw.d < 2 || vw.fcr >= cur.R - 1) && vw.ba == 0 && cur.H(3) == 0 && vw.c2 < 2 &&
      ((c0 >= 0 && c0 < 3 &&
        (c1 >= cur.R - 1 || c1 <= frac128(70, cur.R) || e1 <= frac128(51, cur.R))) ||
       (c0 >= 3 && c1 >= cur.R - 1))) {
    deep = c1 < frac128(26, cur.R) && convex(cur.F) && cur.F->angle[0] < 0 &&
           e1 - c1 >= frac128(24, cur.R);
    if (!deep) {
      // a.
      const int a = poly_mean_angle(cur.F, 0, fl);
      const int k = vx_argmax_fwd(cur.F, cur.F->angle, 0, fl);
      if (!(vw.b1 >= (((cur.W + 1) * 64) >> 7) || e1 <= frac128(19, cur.R) || a > 30 ||
            cur.F->angle[k] >= 50) &&
          fl >= 1 &&
          ((cur.F->angle[0] < 0 && (cur.F->pos[1] > 1 || cur.F->angle[1] < 0)) ||
           (cur.F->angle[0] < 10 && (((cur.R + 2) * 32) >> 7) <= cur.F->pos[1] &&
            cur.F->pos[1] < frac128(70, cur.R))))
        deep = (cur.G->angle[0] < 0 && gl >= 1 && cur.G->pos[1] > 1) || c1 <= frac128(19, cur.R);
    }
  }
  return deep;
}

// Steps 9b to 9g: the sides of a narrow apex.
bool v_apex_sides_fit(const VWork& vw) {
  const LetterGlyph& cur = vw.cur;
  const PolyProfile* INK = cur.INK();
  const int fl = last_of(cur.F);
  const int d = vw.d;
  const int td = vw.td;
  // b.
  const int q = frac128(77, cur.R);
  if (cur.R - q - 2 > 5 && (side_sample(cur.right, cur.R - 2) - side_sample(cur.right, q)) +
                                   (side_sample(cur.left, cur.R - 2) - side_sample(cur.left, q)) <
                               2)
    return shape_reject("v 9b");
  // c.
  if (last_sample_le(cur.top, 2) < cur.W - 3) return shape_reject("v 9c");
  if (first_sample_le(cur.left, 1) > 2) return shape_reject("v 9c");
  if (d > 1 && (d > (((cur.W + 2) * 32) >> 7) || vw.tp > frac128(38, cur.R)))
    return shape_reject("v 9c");
  // d.
  const FitPeaks ip = fit_peaks(INK);
  if (ip.n > 0) {
    const int p = ip[ip.n - 1];
    const Feet f = feet_of(INK, p);
    const int rise = INK->value[p] - INK->value[f.left];
    if (INK->pos[p] > frac128(96, cur.R) && (rise > 5 || (rise > 4 && INK->pos[p] != vw.my)))
      return shape_reject("v 9d");
  }
  // e.
  const int ra = pct(poly_area(INK), vw.box_area);
  const int rb = pct(poly_area(cur.BF), cur.W * cur.R);
  const int off = vw.b1 < vw.tx ? vw.tx - vw.b1 : 0;
  if (!vw.bar && td < q) {
    const int k1 = ((100 - ra) * 128 + 50) / 100;
    const int k2 = (rb * 128 + 50) / 100;
    if (td < frac128(k1, cur.R) - off && td < frac128(k2, cur.R) - off) return shape_reject("v 9e");
  }
  // f.
  const int k = vx_argmax_fwd(cur.F, profile_signed(cur.F->run), 0, fl);
  if (k >= 0 && cur.F->angle[k] < 5 && cur.F->run[k] > frac128(38, cur.R))
    return shape_reject("v 9f");
  if (vw.c1 > frac128(96, cur.R) && vw.cb > 2) return shape_reject("v 9f");
  // g.
  const int bl = last_of(cur.BC);
  const int hi = frac128(90, cur.R);
  int i = 0;
  for (; i <= bl && cur.BC->value[i] >= 2; ++i)
    if (i != 0 && cur.BC->value[i] < hi && cur.BC->turn[i] < 0) return shape_reject("v 9g");
  for (; i <= bl && cur.BC->value[i] < hi && cur.BC->pos[i] < cur.W - 1; ++i)
    if (i != 0 && cur.BC->turn[i] < 0) return shape_reject("v 9g");
  if (v_side_turns_in(cur.LC, cur.R) || v_side_turns_in(cur.RC, cur.R)) return shape_reject("v 9g");
  return true;
}

// Steps 9h and 9i: bars at the top and the foot are cut off; *fin is the
// letter measured by the final stage (the glyph, or the cut copy).
bool v_bars_cut(const VWork& vw, LetterGlyph* fin) {
  const LetterGlyph& cur = vw.cur;
  const PolyProfile* INK = cur.INK();
  const ShapeTestInputs& in = shape_test_inputs();
  const int m = vw.m;
  const int mv = vw.mv;
  // h. Bars to cut off.
  const bool top_bar = INK->angle[0] > 44 && last_of(INK) >= 1 && INK->pos[1] - INK->pos[0] > 2;
  int foot_limit = cur.R - 1;
  bool foot_bar = false;
  if (INK->turn[last_of(INK)] > 44 && cur.ink(cur.R - 2) - cur.ink(cur.R - 1) > 2) {
    foot_limit = cur.R - 2;
    foot_bar = true;
  }
  bool cut = false;
  int top = top_bar ? 1 : 0;
  bool drop = false;
  if (vw.my > frac128(45, cur.R)) {
    const Feet f = feet_of(INK, m);
    if (vx_max(INK, INK->value, f.right, last_of(INK)) < mv && mv - INK->value[f.right] >= 4) {
      int smallest = INT_MAX;
      int j = m + 1;
      for (; j <= f.right; ++j) {
        smallest = std::min<int>(smallest, INK->angle[j]);
        if (INK->turn[j] > 0 && INK->angle[j] > -45) break;
      }
      j = std::min(j, f.right);
      if (smallest < -45 && INK->pos[j] <= frac128(49, cur.R)) {
        drop = true;
        top = INK->pos[j];
      }
    }
  }
  cut = drop || top_bar || foot_bar;
  if (!drop) top = top_bar ? 1 : 0;
  // i.
  *fin = cur;
  if (cut) {
    GlyphImage* a = in.scratch_glyph_a;
    glyph_extract_rect(a, cur.turned, 0, top, cur.W - 1, foot_limit);
    if (glyph_ink_bounds(a, a) <= 0) return shape_reject("v 9i");
    glyph_build_edge_profiles(a);
    glyph_transpose(in.scratch_glyph_b, a);
    glyph_build_edge_profiles(in.scratch_glyph_b);
    *fin = glyph_view(in.scratch_glyph_b, a);
  }
  return true;
}

// Step 9j, the final stage: one notch, deep enough, a clean left side and
// arms whose angles close the notch.
int v_final_stage(const LetterGlyph& fin) {
  if (fit_peaks(fin.TD).n > 1) return shape_reject("v 9j");
  const int dp = vx_max(fin.TD, fin.TD->value, 0, last_of(fin.TD));
  if (dp < 3 || pct(dp, fin.R) < 27 || dp == fin.R - 1) return shape_reject("v 9j");
  if (fin.R >= fin.W + (fin.W >> 1) + (fin.W >> 2) + (fin.W >> 3) && dp < frac128(51, fin.R))
    return shape_reject("v 9j");
  if (vx_max(fin.LD, fin.LD->value, 0, last_of(fin.LD)) > 1) return shape_reject("v 9j");
  const int a = mean_angle(fin.G);
  const int b = mean_angle(fin.F);
  int tn = 0;
  for (int i = 0; i <= last_of(fin.TD); ++i)
    if (fin.TD->turn[i] < 0) tn -= fin.TD->turn[i];
  if (b < 15 && iabs(a - b) > 5) return shape_reject("v 9j");
  const int s = a + b;
  if (s < 20) {
    if (s < 14) return shape_reject("v 9j");
    if (iabs(180 - (tn + s)) <= 5) return kSetCaseV;
  } else {
    if (s > 65) return shape_reject("v 9j");
    if (iabs(175 - (tn + s)) <= 40) return kSetCaseV;
  }
  return shape_reject("v 9j");
}

// Step 10: the deep notch.
int v_deep_notch(const VWork& vw) {
  const LetterGlyph& cur = vw.cur;
  const int c0 = vw.c0;
  const int c1 = vw.c1;
  const int cb = vw.cb;
  const int b1 = vw.b1;
  const int e1 = vw.e1;
  if (vw.td < (((cur.R + 1) * 64) >> 7) || vw.la != 0) return shape_reject("v 10.1");
  if (!convex(cur.F)) return shape_reject("v 10.2");
  if (cb < ((6 * cur.W + 64) >> 7) || b1 > frac128(96, cur.W)) return shape_reject("v 10.3");
  if (vw.c2 == 2) {
    int p = -1;
    for (int n = 0; n < vw.tpk.n; ++n)
      if (cur.TD->value[vw.tpk[n]] > 1) {
        p = vw.tpk[n];
        break;
      }
    if (p >= 0 && (pct(cur.TD->value[p], cur.R) > 15 || pct(cur.TD->pos[p], cur.W) > 45))
      return shape_reject("v 10.4");
  }
  if (convex(cur.TF)) {
    const int n = cur.TF->vertex_count;
    if (n != 3 && n != 4) return shape_reject("v 10.5");
    if (cur.TF->value[1] > 1 ||
        (frac128(20, cur.R) < cur.TF->pos[1] && cur.TF->pos[1] < frac128(109, cur.R)) ||
        cur.TF->angle[0] >= 0 || cur.TF->angle[1] < 0 || cur.F->angle[0] >= 0)
      return shape_reject("v 10.6");
    if (n == 3 && cur.TF->angle[1] == 0) return shape_reject("v 10.7");
    if (n == 4 && (cur.TF->angle[1] != 0 ||
                   (cur.TF->pos[2] > frac128(20, cur.R) && cur.TF->pos[2] < frac128(109, cur.R))))
      return shape_reject("v 10.8");
  }
  const int area = poly_area(cur.TD);
  if (area > 0 && vw.fcl > frac128(58, cur.R)) return shape_reject("v 10.9");
  if (c0 > frac128(38, cur.R) && e1 < frac128(38, cur.R)) return shape_reject("v 10.10");
  if (c1 > frac128(96, cur.R) && e1 < frac128(13, cur.R)) return shape_reject("v 10.11");
  if (c1 < frac128(26, cur.R) && cb < (((cur.W + 2) * 32) >> 7) && b1 > frac128(90, cur.W))
    return shape_reject("v 10.12");
  // Under a v's notch only the apex is left, lower than the notch lies from
  // the left side; under a y's notch hangs its tail.
  if (area > 0) return cur.R - cur.TF->value[vw.t] < vw.tx ? kSetCaseV : shape_reject("v 10.13");
  return kSetCaseV;
}

}  // namespace

int shape_rule_v() {
  VWork vw;
  vw.cur = shape_view();
  vw.box_area = (vw.cur.R - 1) * (vw.cur.W - 1);
  if (!v_outline_fits(vw) || !v_notch_found(vw)) return 0;
  // 9. The narrow apex.
  if (!v_notch_is_deep(vw)) {
    LetterGlyph fin;
    if (!v_apex_sides_fit(vw) || !v_bars_cut(vw, &fin)) return 0;
    // j. The final stage.
    return v_final_stage(fin);
  }
  // 10. The deep notch.
  return v_deep_notch(vw);
}
