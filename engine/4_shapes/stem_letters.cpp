// The stem letters t, f, i and j (table entries 1, 16 and 6): one stem with
// a crossbar (t), a hook over a crossbar (f), or a dot over it (i, j; the
// answer may be a set with ; and the inverted signs).
//
// Sections: t (t_crossings_fit, t_plain_form, t_find_bend, t_turn_run_end,
// t_bar_feet, axis_x_at); f (f_top_hook_ok, f_foot_ok); i and j.
//
// The t test measures the arms of its bar and foot against the stem's axis
// in sixteenths of a pixel: the axis joins two half-pixel mid-points, so a
// column c is 16 c and a doubled column 8 times itself.
#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

// ---- t ------------------------------------------------------------------------------------

namespace {

// Work values of one t call, set before they are read.
struct TWork {
  int bar_top;  // first and last row of the crossbar
  int bar_bottom;
  StemAxis axis;  // through the stem's upper and lower mid-points
  // Steps 9 to 11: the bar's row-ink peak e, its row y, the largest row ink.
  int e;
  int y;
  int vmax;
  // Steps 12 to 17: the left side's vertex gv below the bar and its bend
  // (m, uL), the right side's vertex s and its bend (v, u), the foot vertex
  // k of the right side.
  int gv;
  int s;
  int m;
  int uL;
  bool left_flat;
  bool left_bend;
  bool right_bend;
  int v;
  int u;
  int k;
  bool no_turn_run;
  // Steps 18 to 22: the stem's middle row r and width sw, the lower left
  // vertex p3, the left, right and axis angles.
  int r;
  int sw;
  int p3;
  int aL;
  int aR;
  int aA;
  // Step 24: the top fit's vertices bi, bf at the bar, and the arms Lb, Rb
  // in sixteenths.
  int bi;
  int bf;
  int Lb;
  int Rb;
};
TWork tw;

bool t_crossings_fit(const LetterGlyph& g) {
  return g.H(0) == 0 && g.H(1) > 63 && g.M(1) > 27 && g.M(1) < 57 && g.H(2) < 35 && g.H(3) == 0 &&
         g.H(4) == 0 && g.V(0) == 0 && g.V(3) < 30 && g.V(4) == 0;
}

// A plain t whose arm and hook show cleanly on the right.
bool t_plain_form(const LetterGlyph& g) {
  if (g.H(0) || g.H(2) || g.H(3) || g.H(4) || g.V(0) || g.V(3) || g.V(4)) return false;
  if (pct(g.R, g.W) < 190 || pct(g.R, g.W) > 310) return false;
  const int flast = last_of(g.F);
  const int glast = last_of(g.G);
  int i = -1;
  for (int v = 1; v <= flast; ++v)
    if (g.F->turn[v] < 1) {
      i = v;
      break;
    }
  if (i < 0) return false;
  if (pct(g.F->pos[i], g.R) >= 41 || pct(g.F->value[i], g.W) <= 39 ||
      pct(g.RD->value[i], g.W) <= 24)
    return false;
  if (g.F->angle[i] < -3 || g.F->angle[i] > 13 || g.F->angle[i - 1] >= 74) return false;
  const int j = vx_find_le_fwd(g.F, g.F->angle, i, flast, -55);
  if (j < 0 || pct(g.F->pos[j], g.R) <= 65) return false;
  if (!poly_all_turns_nonneg(g.G) || glast < 1 || g.G->angle[glast - 1] <= 29) return false;
  if (vx_max(g.LD, g.LD->value, 0, last_of(g.LD)) != 0) return false;
  return poly_mean_abs_angle(g.G, 0, glast) < 16;
}

// Where a side leaves the bar for the stem: v the last vertex at or before
// a with a positive turn, u the first of the run of positive turns that
// ends at v; true when the middle of the bend lies within the bar's rows.
bool t_find_bend(const EdgeProfileSet* side, int a, int* v_out, int* u_out) {
  const PolyProfile* P = fine_of(side);
  int v = std::min(a, last_of(P));
  while (v >= 0 && P->turn[v] <= 0) --v;
  if (v < 0) return false;
  int u = v;
  while (u >= 1 && P->turn[u - 1] > 0) --u;
  *v_out = v;
  *u_out = u;
  // Follow the samples down from the start of segment u while they keep
  // its value, no further than the second-to-last sample.
  int e = P->pos[u];
  const int stop = std::min<int>(side->count, 64) - 2;
  while (e < stop && side->samples[e + 1] == P->value[u]) ++e;
  const int middle = (P->pos[v] + e) >> 1;
  return tw.bar_top <= middle && middle <= tw.bar_bottom;
}

// The vertex after a at which the run of positive turns at the end of P
// begins (a short negative step before it included); 0 when none.
int t_turn_run_end(const PolyProfile* P, int a) {
  int i = P->vertex_count - 2;
  if (i <= a) return 0;
  while (P->turn[i] > 0 && i > a) --i;
  if (a + 1 < i && P->turn[i - 1] < 0 && P->run[i - 1] <= frac128(51, P->run[i - 2])) --i;
  return i == a ? 0 : i;
}

// The feet of the row-ink peak e: left and right.
void t_bar_feet(const PolyProfile* INK, int e, int* left, int* right) {
  const int last = last_of(INK);
  const int8_t* val = INK->value;
  // Left.
  int foot = std::max(e - 1, 0);
  if (e >= 1) {
    int low = val[e - 1];
    bool ran_off = true;
    for (int j = e - 2; j >= 0; --j) {
      if (val[j] < low) {
        low = val[j];
        foot = j;
      } else if (val[j] > low || INK->pos[e] - INK->pos[j + 1] < INK->run[j]) {
        ran_off = false;
        break;
      }
    }
    if (ran_off && low > 1) foot = 0;
    if (foot + 1 < e && val[foot + 1] == low + 1) ++foot;
  }
  *left = foot;
  // Right.
  foot = std::min(e + 1, last);
  if (e + 1 <= last) {
    int low = val[e + 1];
    bool ran_off = true;
    for (int j = e + 2; j <= last; ++j) {
      if (val[j] < low) {
        low = val[j];
        foot = j;
      } else if (val[j] > low || INK->pos[j - 1] - INK->pos[e] < INK->run[j - 1]) {
        ran_off = false;
        break;
      }
    }
    if (ran_off && low > 1) foot = last;
    if (foot - 1 > e && val[foot - 1] == low + 1) --foot;
  }
  *right = foot;
}

// The axis column in sixteenths at row y.
int axis_x_at(int y) { return tw.axis.at(y); }

// The row and value of the smallest sample of rows r0 .. r1, first of equals.
void t_side_min(const EdgeProfileSet* side, int r0, int r1, int* row, int* value) {
  *row = r0;
  *value = side_sample(side, r0);
  for (int r = r0 + 1; r <= r1; ++r)
    if (side_sample(side, r) < *value) {
      *value = side_sample(side, r);
      *row = r;
    }
}

// The steps of the t test. Each answers false when the letter fails it,
// having named the check (shape_reject); the values they pass on are kept
// in tw.

// Steps 2 to 6: the right side, the bottom and top hollows, the stem
// column, the height.
bool t_outline_fits(const LetterGlyph& g) {
  const CurrentGlyphState& state = current_glyph_state();
  const bool mode = second_job_mode_set() != 0;
  const int flast = last_of(g.F);
  // 2.
  if (poly_mean_value(g.F, 0, flast) == 0 && poly_mean_abs_angle(g.F, 0, flast) < 10)
    return shape_reject("t 2");
  // 3.
  if (pct(poly_area(g.BD), g.W * g.R) >= 2) return shape_reject("t 3");
  // 4. The top.
  if (pct(poly_area(g.TD), g.W * g.R) != 0) {
    const FitPeaks pk = fit_peaks(g.TD);
    if (pk.n < 2) {
      const int v = pk.n == 1 ? pk.first() : 0;
      if (g.TF->pos[v] < (86 * g.W - 22) >> 7 && g.TD->value[v] >= g.TF->value[v] - 1)
        return shape_reject("t 4");
    } else {
      int deep = 0;
      for (int k = 0; k < pk.n; ++k) deep += g.TD->value[pk.v[k]] > 1;
      if (deep > 1) return shape_reject("t 4");
    }
  }
  // 5. The stem column.
  {
    const int k = vx_argmax_fwd(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()));
    if (k < 0) return shape_reject("t 5");
    if (pct(g.CINK()->value[k], g.R) > 90) {
      const int n = g.CINK()->pos[k];
      if (pct(n, g.W) > 75) return shape_reject("t 5");
      const int b = g.CINK()->pos[vx_argmax_back(g.CINK(), g.CINK()->value, k, last_of(g.CINK()))];
      if (pct(b - n, g.W) >= 26) {
        work_histogram(&g.turned->crossings, n, b - n, 5);
        if (work_pct(1) < 60) return shape_reject("t 5");
      }
      if (mode) {
        work_histogram(&g.turned->crossings, 0, n, 5);
        if (work_pct(1) < 60) return shape_reject("t 5");
      }
    }
  }
  // 6. Height: above the x-height.
  {
    const int h0 = line_tall_height();
    const int h1 = line_x_height();
    const int h2 = line_mid_height();
    if (h1 != 0 && h0 != 0) {
      const int a = h2 != 0 ? (h1 + h2) >> 1 : h1 + (mode ? 0 : frac128(38, h0 - h1));
      if (state.current_glyph->header.rows < a) return shape_reject("t 6");
    }
  }
  return true;
}

// Steps 9 to 11: the crossbar in the row ink; sets its peak, rows and ink.
bool t_bar_found(const LetterGlyph& g) {
  const int ilast = last_of(g.INK());
  int& e = tw.e;
  int& y = tw.y;
  int& vmax = tw.vmax;
  // 9. The crossbar in the row ink.
  const int e0 = vx_argmax_fwd(g.INK(), g.INK()->value, 0, ilast);
  const FitPeaks ip = fit_peaks(g.INK());
  if (e0 < 0 || ip.n == 0) return shape_reject("t 9");
  vmax = g.INK()->value[e0];
  e = -1;
  int ei = -1;  // e's place in the list of peaks
  for (int k = 0; k < ip.n && e < 0; ++k) {
    const int c = ip.v[k];
    const int at = pct(g.INK()->pos[c], g.R - 1);
    if (at < 10 || at > 49) continue;
    if (c == e0 ||
        (g.INK()->value[c] > frac128(96, vmax) && g.INK()->pos[e0] > (90 * g.R - 26) >> 7)) {
      e = c;
      ei = k;
    }
  }
  if (e < 0) return shape_reject("t 9");
  y = g.INK()->pos[e];
  for (int k = ei + 1; k < ip.n; ++k)
    if (g.INK()->pos[ip.v[k]] < (g.R >> 1) && pct(g.INK()->value[ip.v[k]], g.INK()->value[e]) > 70)
      return shape_reject("t 9");
  // 10. The bar's rows.
  int a = 0;
  int b = 0;
  t_bar_feet(g.INK(), e, &a, &b);
  if (a + 1 <= ilast && g.INK()->value[a + 1] == g.INK()->value[a]) ++a;
  if (vmax - g.INK()->value[b] <= 2 && vmax - g.INK()->value[a] <= 2) return shape_reject("t 10");
  if (pct(g.INK()->value[b], vmax) >= 74 && g.INK()->value[b] > 2) return shape_reject("t 10");
  if (b >= 1 && g.INK()->angle[b - 1] >= -14) --b;
  if (b == ilast && b >= 1 && g.INK()->angle[b - 1] >= -9 && g.INK()->angle[b - 1] < 0 &&
      y < g.INK()->pos[b - 1])
    --b;
  tw.bar_top = g.INK()->pos[a];
  tw.bar_bottom = g.INK()->pos[b];
  // 11. The bar rises and falls steeply.
  {
    bool falls = false;
    for (int j = e; j < b; ++j) falls = falls || g.INK()->angle[j] < pct(y, 2 * g.R) - 38;
    bool rises = false;
    for (int d = a; d < e; ++d) rises = rises || g.INK()->angle[d] > 40;
    if (!falls || !rises) return shape_reject("t 11");
    if (ei > 0 && g.INK()->value[ip.first()] - g.INK()->value[a] >
                      frac128(38, g.INK()->value[e] - g.INK()->value[a]))
      return shape_reject("t 11");
  }
  return true;
}

// Steps 12 to 14: the left side leaves the bar.
bool t_left_bend_fits(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  int& gv = tw.gv;
  int& s = tw.s;
  int& m = tw.m;
  int& uL = tw.uL;
  bool& left_flat = tw.left_flat;
  bool& left_bend = tw.left_bend;
  // 12. The left bend.
  gv = poly_vertex_at_or_before(g.G, tw.bar_bottom);
  s = poly_vertex_at_or_before(g.F, tw.bar_bottom);
  if (gv < 0 || s < 0) return shape_reject("t 12");
  if (poly_all_turns_nonneg(g.G)) {
    const int ls = poly_longest_segment(g.G);
    if (ls < 0 || poly_mean_angle_dev(g.G, 0, glast, g.G->angle[ls]) > 21)
      return shape_reject("t 12");
    left_flat = g.F->value[0] == 0;
  } else {
    if (!t_find_bend(g.left, gv, &m, &uL)) return shape_reject("t 12");
    left_bend = true;
    if (gv == m && poly_longest_segment(g.G) != m) {
      const int n = vx_argmax_fwd(g.G, profile_signed(g.G->run), gv + 1, g.G->vertex_count - 2);
      if (n >= 0) {
        gv = n;
        if (gv == glast - 1 && gv - m > 1) --gv;
      }
    }
  }
  if (gv == glast) return shape_reject("t 12");
  // 13.
  work_histogram(&g.up->crossings, 0, tw.bar_bottom, 5);
  if (work_pct(2) > 20) return shape_reject("t 13");
  // 14. The left side below the bar bends out only low down.
  {
    const int i = t_turn_run_end(g.G, gv);
    if (i != 0) {
      if (g.G->turn[i] < -40) return shape_reject("t 14");
      if (g.G->turn[i] < -10 &&
          g.G->pos[i] > tw.bar_bottom + ((90 * (g.R - tw.bar_bottom) - 26) >> 7))
        return shape_reject("t 14");
    }
  }
  return true;
}

// Steps 15 to 17: the right side leaves the bar, its foot, the stem's right
// edge.
bool t_right_side_fits(const LetterGlyph& g) {
  const int flast = last_of(g.F);
  const int y = tw.y;
  int& s = tw.s;
  int& v = tw.v;
  int& u = tw.u;
  int& k = tw.k;
  bool& right_bend = tw.right_bend;
  bool& no_turn_run = tw.no_turn_run;
  // 15. The right bend.
  if (!(g.F->vertex_count < 4 && poly_all_turns_nonneg(g.F) &&
        poly_mean_value(g.F, 0, flast) < (g.W >> 2)))
    right_bend = t_find_bend(g.right, s, &v, &u);
  if (right_bend) {
    if (s == v && s + 1 <= flast && g.F->pos[s + 1] - tw.bar_bottom <= 2)
      ++s;
    else if (v + 1 < s && g.F->run[s - 1] > (15 * g.R + 49) >> 7)
      --s;
  } else if (y < frac128(19, g.R)) {
    return shape_reject("t 15");
  }
  if (s == flast) return shape_reject("t 15");
  // 16. The foot of the right side.
  k = t_turn_run_end(g.F, s);
  no_turn_run = k == 0;
  if (k == 0) {
    if (!right_bend) return shape_reject("t 16");
    k = flast;
  } else if (!right_bend && !poly_chord_check(g.right, 0, k)) {
    return shape_reject("t 16");
  }
  if (k == poly_longest_segment(g.F) && k + 1 == flast && k >= 1 &&
      g.F->run[k - 1] < frac128(15, g.R))
    ++k;
  // 17. The right edge of the stem is straight.
  if (pct(std::abs(poly_mean_value(g.F, s, k) - (g.F->value[s] + g.F->value[k]) / 2), g.W - 1) > 20)
    return shape_reject("t 17");
  return true;
}

// Steps 18 and 19: the stem width against the top.
bool t_stem_width_fits(const LetterGlyph& g) {
  const int s = tw.s;
  const int k = tw.k;
  int& r = tw.r;
  int& sw = tw.sw;
  // 18. Stem width.
  r = (g.F->pos[k] + g.F->pos[s]) >> 1;
  sw = g.W - side_sample(g.left, r) - side_sample(g.right, r) - 1;
  if (sw > g.R >> 1) return shape_reject("t 18");
  const int S16 = 16 * sw;
  // 19. Top width: one pixel wider than the stem, or a fifth at most.
  {
    const int i1 = vx_first_le(g.TF, tw.bar_top >> 1);
    const int j1 = vx_last_le(g.TF, tw.bar_top >> 1);
    if (i1 < 0 || j1 < 0) return shape_reject("t 19");
    const int top16 = 16 * (g.TF->pos[j1] - g.TF->pos[i1] - 1);
    if (top16 - S16 != 16 && top16 - S16 >= 1 && top16 > S16 * 6 / 5) return shape_reject("t 19");
  }
  return true;
}

// Steps 20 and 21: the lower left vertex and the stem's angles.
bool t_stem_angles_fit(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int gv = tw.gv;
  const int s = tw.s;
  const int k = tw.k;
  const int v = tw.v;
  const int u = tw.u;
  const bool right_bend = tw.right_bend;
  int& p3 = tw.p3;
  int& aL = tw.aL;
  int& aR = tw.aR;
  // 20. The lower left vertex.
  {
    const int row = g.F->pos[k];
    const int before = poly_vertex_at_or_before(g.G, row);
    const int after = poly_vertex_at_or_after(g.G, row);
    if (before < 0 && after < 0) return shape_reject("t 20");
    if (after < 0)
      p3 = before;
    else if (before < 0)
      p3 = after;
    else
      p3 = row - g.G->pos[before] < g.G->pos[after] - row ? before : after;
    if (p3 < gv) return shape_reject("t 20");
    if (p3 == gv || (p3 == poly_longest_segment(g.G) && g.G->run[gv] <= frac128(19, g.R)))
      ++p3;
    else if (p3 == glast && gv + 1 < glast && g.G->turn[p3 - 1] > 0)
      --p3;
    if (p3 > glast) return shape_reject("t 20");
  }
  // 21. Stem angles.
  if (!angle_between(g.G->pos[gv], g.G->value[gv], g.G->pos[p3], g.G->value[p3], &aL))
    return shape_reject("t 21");
  if (aL < -30 || aL > 20 || std::abs(aL - poly_mean_angle(g.G, gv, p3)) > 10)
    return shape_reject("t 21");
  if (p3 < glast && poly_mean_angle(g.G, p3, glast) < aL) return shape_reject("t 21");
  {
    const int from = !right_bend || (u == 1 && v == 1) ? 0 : s;
    if (!angle_between(g.F->pos[from], g.F->value[from], g.F->pos[k], g.F->value[k], &aR))
      return shape_reject("t 21");
    if (aR < -20 || aR > 30 || aR + aL < -20 || aR + aL > 26) return shape_reject("t 21");
  }
  return true;
}

// Steps 22 and 23: the stem's axis, and a bar across the whole box.
bool t_axis_fits(const LetterGlyph& g) {
  const bool mode = second_job_mode_set() != 0;
  const int e = tw.e;
  const int y = tw.y;
  const int gv = tw.gv;
  const int s = tw.s;
  const int k = tw.k;
  const int p3 = tw.p3;
  const bool right_bend = tw.right_bend;
  const bool left_flat = tw.left_flat;
  int& aA = tw.aA;
  // 22. The axis through the mid-points of the stem above and below.
  const int s1 = right_bend ? s : 0;
  const int upper_row = (g.F->pos[s1] + g.G->pos[gv]) >> 1;
  const int lower_row = (g.F->pos[k] + g.G->pos[p3]) >> 1;
  const int up2 = g.G->value[gv] + g.W - g.F->value[s1] - 1;
  const int low2 = g.G->value[p3] + g.W - g.F->value[k] - 1;
  if (!tw.axis.set(upper_row, 8 * up2, lower_row, 8 * low2)) return shape_reject("t 22");
  if (!angle_between(2 * upper_row, up2, 2 * lower_row, low2, &aA)) return shape_reject("t 22");
  if (aA >= -7 && left_flat) return shape_reject("t 22");
  // 23. A bar across the whole box.
  if (mode) {
    const int tallest_column = vx_max(g.CINK(), g.CINK()->value, 0, last_of(g.CINK()));
    if (pct(tallest_column, g.R) > 85 && g.INK()->value[e] == g.W) {
      const int i1 = vx_first_le(g.TF, tw.bar_top >> 1);
      const int j1 = vx_last_le(g.TF, tw.bar_top >> 1);
      if (i1 < 0 || j1 < 0) return shape_reject("t 23");
      int bar_column = 0;
      for (int col = g.TF->pos[i1]; col <= g.TF->pos[j1]; ++col)
        bar_column = std::max(bar_column, g.cink(col));
      if (pct(bar_column, tallest_column) < 65) return shape_reject("t 23");
      if (pct(g.W, g.R) > 70 && pct(y, g.R) > 40) return shape_reject("t 23");
    }
  }
  return true;
}

// Steps 24 and 25: the arms of the bar from the axis, against the bends.
bool t_bar_arms_fit(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int gv = tw.gv;
  const int m = tw.m;
  const int uL = tw.uL;
  const int v = tw.v;
  const int u = tw.u;
  const int r = tw.r;
  const int sw = tw.sw;
  const int p3 = tw.p3;
  const int aL = tw.aL;
  const int aR = tw.aR;
  const bool right_bend = tw.right_bend;
  const bool left_bend = tw.left_bend;
  const bool no_turn_run = tw.no_turn_run;
  int& bi = tw.bi;
  int& bf = tw.bf;
  int& Lb = tw.Lb;
  int& Rb = tw.Rb;
  // 24. The arms of the bar, measured from the axis.
  bi = vx_first_le(g.TF, r);
  bf = vx_last_le(g.TF, r);
  if (bi < 0 || bf < 0) return shape_reject("t 24");
  Lb = axis_x_at(g.TF->value[bi]) - 8 * sw - 16 * g.TF->pos[bi];
  int M16 = 16 * (g.W - g.TF->pos[bf] - 1);
  int mrow = g.TF->value[bf];
  if (right_bend && 16 * g.F->value[v] < M16) {
    M16 = 16 * g.F->value[v];
    mrow = g.F->pos[v];
    if (g.F->value[v] != 0) {
      const int col = g.W - g.F->value[v];
      for (int rr = g.F->pos[v] - 1; rr <= g.F->pos[v] + 1; ++rr)
        if (rr >= 0 && rr < g.R && col < g.W && glyph_pixel(g.up, rr, col)) {
          M16 -= 16;
          mrow = rr;
          break;
        }
    }
  }
  Rb = 16 * g.W - 8 * sw - M16 - axis_x_at(mrow) - 16;
  // 25. The bends against the arms.
  if (right_bend) {
    if (u < 1 || v + 1 > flast) return shape_reject("t 25");
    if (g.F->angle[v] < 1) return shape_reject("t 25");
    const int wr = std::abs((g.F->value[u - 1] - g.F->value[u]) * g.F->angle[u - 1] +
                            g.F->angle[v] * (g.F->value[v + 1] - g.F->value[v]));
    if (wr > (aL < -10 ? 340 : 300)) return shape_reject("t 25");
    for (int kk = u - 1; kk >= 1; --kk)
      if (g.F->turn[kk] > 0 && aR - g.F->angle[kk] < -20) return shape_reject("t 25");
    if (left_bend) {
      if (uL < 1 || m + 1 > glast) return shape_reject("t 25");
      const int wl = std::abs((g.G->value[uL - 1] - g.G->value[uL]) * g.G->angle[uL - 1] +
                              (g.G->value[m + 1] - g.G->value[m]) * g.G->angle[m]);
      if (wl > (aL < -10 ? 750 : 650)) return shape_reject("t 25");
      const int q = poly_mean_angle(g.F, 0, u - 1);
      if (no_turn_run) {
        if (uL < 2 && aR - q < -25) return shape_reject("t 25");
        if (uL >= 2 && aL - poly_mean_angle(g.G, 0, uL - 1) > 10 && aR - q < -10)
          return shape_reject("t 25");
      }
      const int lowest = gv - 1 >= 1 ? *index_of_min16(g.G->turn + 1, gv - 1) : 0;
      if (std::abs(Lb - Rb) >= 32 && Rb < frac128(38, Lb) && lowest >= -44)
        return shape_reject("t 25");
    } else if (Rb > (816 * g.R + 64) >> 7 && gv != 0 && p3 < glast && u < 2) {
      return shape_reject("t 25");
    }
  } else if (left_bend && std::abs(Lb - Rb) >= 32 && Lb > (816 * g.W + 64) >> 7) {
    return shape_reject("t 25");
  }
  return true;
}

// Steps 26 to 28: the foot from the axis, against the stem and the arms.
bool t_foot_fits(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int vmax = tw.vmax;
  const int s = tw.s;
  const int v = tw.v;
  const int r = tw.r;
  const int sw = tw.sw;
  const int p3 = tw.p3;
  const int aL = tw.aL;
  const int aA = tw.aA;
  const int Lb = tw.Lb;
  const int Rb = tw.Rb;
  const bool right_bend = tw.right_bend;
  const bool left_bend = tw.left_bend;
  const bool no_turn_run = tw.no_turn_run;
  // 26. The foot, measured from the axis.
  int Lf = 0;
  int Rf = 0;
  {
    const int foot_rows = (13 * g.R + 51) >> 7;
    const int k0 = foot_rows <= 1 ? g.R - 2 : foot_rows > 4 ? g.R - 4 : g.R - foot_rows;
    int lr = 0;
    int QL = 0;
    int rr = 0;
    int QR = 0;
    t_side_min(g.left, k0, g.R - 1, &lr, &QL);
    t_side_min(g.right, k0, g.R - 1, &rr, &QR);
    QL *= 16;
    QR *= 16;
    const int foot_first = vx_first_le(g.BF, g.R - r);
    const int foot_last = vx_last_le(g.BF, g.R - r);
    if (foot_first < 0 || foot_last < 0) return shape_reject("t 26");
    if (16 * g.BF->pos[foot_first] < QL) {
      QL = 16 * g.BF->pos[foot_first];
      lr = g.R - g.BF->value[foot_first] - 1;
    }
    if (16 * (g.W - g.BF->pos[foot_last] - 1) < QR) {
      QR = 16 * (g.W - g.BF->pos[foot_last] - 1);
      rr = g.R - g.BF->value[foot_last] - 1;
    }
    Lf = axis_x_at(lr) - 8 * sw - QL;
    Rf = 16 * g.W - 8 * sw - QR - axis_x_at(rr);
  }
  // 27.
  if (Lf > 15) {
    if (p3 != glast && poly_mean_angle(g.G, p3, glast) < aL) return shape_reject("t 27");
    if (p3 == glast && aL < aA) return shape_reject("t 27");
  }
  // 28. The foot turns out far enough for the arms.
  if (right_bend && left_bend && (no_turn_run || (Rf < 46 && Lf < 30)) &&
      vmax >= (96 * g.R - 32) >> 7 && g.F->pos[v] > (51 * g.R + 13) >> 7)
    return shape_reject("t 28");
  if (right_bend && left_bend) {
    if (Rf - 16 < frac128(51, Rb) && !poly_chord_check(g.right, s, flast))
      return shape_reject("t 28");
  } else if (left_bend) {
    if (Rf - 16 < (Lb >> 1)) return shape_reject("t 28");
  } else if (right_bend) {
    if (Rf - 16 < frac128(51, Rb)) return shape_reject("t 28");
  }
  return true;
}

}  // namespace

int shape_rule_t() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  tw = TWork{};

  // 1.
  if (!t_crossings_fit(g)) return shape_reject("t 1");
  // 2. to 6. Each step has named its check when it fails.
  if (!t_outline_fits(g)) return 0;
  // 7.
  if (t_plain_form(g)) return 't';
  // 8.
  if (pct(g.ink(1), g.W) > 75) return shape_reject("t 8");
  // 9. to 28.
  if (!t_bar_found(g)) return 0;
  if (!t_left_bend_fits(g)) return 0;
  if (!t_right_side_fits(g)) return 0;
  if (!t_stem_width_fits(g)) return 0;
  if (!t_stem_angles_fit(g)) return 0;
  if (!t_axis_fits(g)) return 0;
  if (!t_bar_arms_fit(g)) return 0;
  if (!t_foot_fits(g)) return 0;
  // 29. A flat top between the arms.
  if (poly_mean_abs_angle(g.TF, tw.bi, tw.bf) <= 9 && poly_mean_value(g.TF, tw.bi, tw.bf) <= 2)
    return shape_reject("t 29");
  // 30.
  if (tw.no_turn_run) state.test_style = kTestStylePlain;
  return 't';
}

// ---- f ------------------------------------------------------------------------------------

namespace {

bool f_top_hook_ok(const LetterGlyph& g) {
  const int tlast = last_of(g.TF);
  if (pct(g.ink(1), g.W) > 80) return false;
  const int s = vx_first_le(g.TF, (g.R + 1) >> 1);
  if (s < 0 || vx_max(g.TD, g.TD->value, s, tlast) > 1) return false;
  return pct(g.TF->pos[poly_shallowest_vertex(g.TF)], g.W) > 24 &&
         poly_mean_angle(g.TF, s, tlast) < 0 && poly_mean_abs_angle(g.TF, s, tlast) > 7;
}

bool f_foot_ok(const LetterGlyph& g) {
  if (pct(vx_max(g.BD, g.BD->value, 0, last_of(g.BD)), g.R) > 25) return false;
  const FitPeaks pk = fit_peaks(g.BD);
  if (pk.n > 3 || (pk.n == 2 && g.BD->value[pk.first()] > 1)) return false;
  const int i = vx_first_le(g.BF, frac128(38, g.R));
  const int j = vx_last_le(g.BF, frac128(38, g.R));
  if (i < 0 || j < 0) return false;
  if (pct(g.BF->pos[i] + g.BF->pos[j] - g.W, g.W) >= 21) return false;  // the foot is off centre
  return pct(g.BF->pos[j] - g.BF->pos[i], g.R) < 74;
}

// Work values of one f call, set before they are read.
struct FWork {
  // Step 3: the right side's notches: q of them (3: one low foot notch), p
  // the first, d its depth, row its row, p2 the second and low the row of
  // its lower foot.
  int q;
  int p;
  int d;
  int row;
  int p2;
  int low;
  // Step 6: the arm's vertex a on the right and the bar's row.
  int a;
  int bar;
  // Step 9: the foot of the left notch at the bar, -1 without one.
  int left_foot;
};
FWork fw;

// The steps of the f test. Each answers false when the letter fails it,
// having named the check (shape_reject); the values they pass on are kept
// in fw.

// Step 3: the crossbar on the right; a second bar or a low notch sets the
// serif style.
bool f_crossbar_fits(const LetterGlyph& g) {
  CurrentGlyphState& state = current_glyph_state();
  const int flast = last_of(g.F);
  int& q = fw.q;
  int& p = fw.p;
  int& d = fw.d;
  int& row = fw.row;
  int& p2 = fw.p2;
  int& low = fw.low;
  // 3. The crossbar on the right.
  const FitPeaks rp = fit_peaks(g.RD);
  q = rp.n;
  if (q > 2) return shape_reject("f 3");
  if (q >= 1) {
    p = rp.first();
    d = g.RD->value[p];
    row = g.F->pos[p];
    int a1 = 0;
    int b1 = 0;
    poly_peak_feet(g.F, p, &a1, &b1);
    const int rowb = g.F->pos[b1];
    if (q == 2) {
      // a. A second bar lower down.
      p2 = rp.v[1];
      if (pct(g.RD->value[p2], g.R - 1) > 40) return shape_reject("f 3");
      int a2 = 0;
      int b2 = 0;
      poly_peak_feet(g.F, p2, &a2, &b2);
      low = g.F->pos[b2];
      if (g.F->value[a1] - g.F->value[b1] > frac128(19, g.W)) return shape_reject("f 3");
      if (pct(vx_min(g.F, g.F->value, p, p2) - vx_min(g.F, g.F->value, p2, flast), g.W - 1) > 20)
        return shape_reject("f 3");
      if (g.RD->value[p2] > 1) {
        const int fo = pct(g.F->pos[b2] - g.F->pos[a2], g.R - 1);
        if (fo < 39) return shape_reject("f 3");
        if (fo < 49 && (poly_mean_angle(g.F, a2, b2) > 12 ||
                        (p2 >= 1 && g.F->angle[p2] < -60 && g.F->angle[p2 - 1] > 15)))
          return shape_reject("f 3");
        state.test_style = kTestStyleSerif;
      }
    }
    // b.
    if (pct(rowb, g.R) < 56) {
      if (g.F->value[b1] - g.F->value[a1] < frac128(19, g.W)) {
        const int gg = vx_find_ge_fwd(g.F, g.F->angle, b1, g.F->vertex_count - 2, 20);
        if (gg < 0 || pct(g.F->pos[gg], g.R) > 65) return shape_reject("f 3");
      }
    } else {
      if (pct(g.F->value[a1] - g.F->value[b1], g.W) > 15) return shape_reject("f 3");
      p2 = p;
      low = rowb;
      q = 3;
      state.test_style = kTestStyleSerif;
    }
  }
  return true;
}

// Steps 4 to 7: the row ink at the top and the arm.
bool f_arm_fits(const LetterGlyph& g) {
  const ShapeTestInputs& in = shape_test_inputs();
  const int flast = last_of(g.F);
  const int ilast = last_of(g.INK());
  const int p = fw.p;
  const int low = fw.low;
  int& q = fw.q;
  int& row = fw.row;
  int& a = fw.a;
  int& bar = fw.bar;
  // 4.
  if (ilast >= 1 && g.INK()->angle[0] < -50 && g.INK()->turn[1] > 100 &&
      pct(g.INK()->rise[1], g.W) > 40)
    return shape_reject("f 4");
  // 5.
  {
    const int lo = vx_argmin_fwd(g.INK(), g.INK()->value, 1, ilast);
    if (lo >= 1 && q != 0) {
      const int l2 = g.ink((g.INK()->pos[lo] + g.R) >> 1);
      if (l2 > 2 && g.INK()->value[lo] <= 3 && pct(g.INK()->value[lo], l2) < 60 &&
          std::abs(row - g.INK()->pos[lo]) <= 2 && g.H(1) == 100 && g.INK()->turn[lo] > 75 &&
          g.G->angle[0] < -30 && pct(g.LC->run[0], g.R) > 15 && g.INK()->angle[lo] > 49 &&
          lo < ilast && pct(g.INK()->pos[lo + 1], g.R) < 32)
        return shape_reject("f 5");
    }
  }
  // 6. The arm.
  const int o = g.INK()->vertex_count - 2;
  a = p;
  if (q == 1 || q == 2) {
    const int from = poly_vertex_at_or_before(g.INK(), row);
    const int up = vx_find_ge_fwd(g.INK(), g.INK()->angle, from, o, 20);
    if (up <= 0) return shape_reject("f 6");
    const int down = vx_find_le_fwd(g.INK(), g.INK()->angle, up, o, -20);
    if (down < 0 || pct(g.INK()->pos[down], g.R) > 65) return shape_reject("f 6");
    bar = g.INK()->pos[down];
  } else {
    a = vx_argmax_fwd(g.F, g.F->angle, 0, poly_vertex_at_or_after(g.F, g.R >> 1));
    if (a < 0 || a + 1 > flast) return shape_reject("f 6");
    if (g.F->angle[a] < 40 || !poly_turns_nonneg(g.F, 0, a + 1)) return shape_reject("f 6");
    row = g.F->pos[a + 1];
    int bars = 0;
    int bar_row = 0;
    const FitPeaks ip = fit_peaks(g.INK());
    for (int k = 0; k < ip.n; ++k) {
      const int pk = ip.v[k];
      if (g.INK()->pos[pk] <= row) continue;
      const int fall = vx_find_le_fwd(g.INK(), g.INK()->angle, pk, o, -20);
      if (fall >= 0 && pct(g.INK()->pos[fall + 1], g.R) <= 65) {
        ++bars;
        bar_row = g.INK()->pos[pk];
      }
    }
    if (bars >= 2) return shape_reject("f 6");
    if (bars == 1) {
      bar = bar_row;
    } else {
      GlyphImage* band = in.scratch_glyph_a;
      glyph_band_row_crossings(&band->crossings, g.turned, 0, 0, g.W - 1, row);
      if (band->crossings.class_percent[2] < 15) return shape_reject("f 6");
      bar = row;
    }
    q = q == 3 ? 2 : 1;
  }
  // 7.
  if (pct(g.F->pos[a], g.R) > 30 || pct(bar, g.R) > 55 || (q == 2 && pct(low, g.R) < 80) ||
      vx_max(g.F, g.F->angle, 0, a + 1) < 20)
    return shape_reject("f 7");
  return true;
}

// Steps 8 to 13: the stem's left side, its notch at the bar, and the stem
// below the bar.
bool f_stem_fits(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int q = fw.q;
  const int d = fw.d;
  const int row = fw.row;
  const int p2 = fw.p2;
  const int a = fw.a;
  const int bar = fw.bar;
  int& left_foot = fw.left_foot;
  // 8. The stem's left side.
  if (g.G->angle[0] > 0) return shape_reject("f 8");
  if (pct(g.cink(1), g.R) > 80) {
    const int pos = vx_first_le(g.G, 1);
    if (pos > 0 && poly_mean_angle(g.G, 0, pos) >= -23) return shape_reject("f 8");
  }
  if (glast >= 1 && g.G->turn[1] > 70 && pct(g.G->pos[1], g.R) < 15) return shape_reject("f 8");
  // 9. A notch on the left lies at the bar.
  left_foot = -1;
  {
    const FitPeaks lp = fit_peaks(g.LD);
    int found = 0;
    for (int k = lp.n - 1; k >= 0; --k) {
      const int pk = lp.v[k];
      const int w = g.LD->value[pk];
      if (w <= 1) continue;
      if (pct(w, g.W) > 45) return shape_reject("f 9");
      if (a + 1 > flast || g.G->value[pk] + g.F->value[a + 1] >= g.W) return shape_reject("f 9");
      int fa = 0;
      int fb = 0;
      poly_peak_feet(g.G, pk, &fa, &fb);
      if (pct(bar - g.G->pos[fa], g.R) > 10 || pct(g.G->pos[fa], g.R) < 20)
        return shape_reject("f 9");
      if (poly_mean_angle(g.G, fa, fb) > 10) return shape_reject("f 9");
      left_foot = fa;
      ++found;
    }
    if (found > 1) return shape_reject("f 9");
  }
  // 10. A deep second bar: the stem's foot turns left.
  if (q == 2 && pct(g.RD->value[p2], g.W) > 30) {
    const int gm = vx_min(g.G, g.G->angle, poly_vertex_at_or_before(g.G, frac128(102, g.R)), glast);
    if (gm > (pct(g.RD->value[p2], g.W) < 51 ? -5 : -30)) return shape_reject("f 10");
  }
  // 11.
  const int pos = poly_vertex_at_or_before(g.G, frac128(83, g.R));
  if (pos < 0 || poly_mean_angle(g.G, pos, glast) > 10) return shape_reject("f 11");
  // 12. A wide f.
  if (2 * g.W >= g.R) {
    if (g.LC->vertex_count == 2 && pct(d, g.W) > 20) return shape_reject("f 12");
    if (!(pct(bar - g.G->pos[pos], g.R) <= 10 ||
          (pct(g.G->pos[pos], g.R) >= 10 && poly_mean_angle(g.G, 0, pos) < -19)))
      return shape_reject("f 12");
  }
  // 13. Below the bar the stem does not widen to the left.
  if (fit_peaks(g.BD).n == 0 && g.H(2) == 0) {
    const int foot_vertex = poly_vertex_at_or_before(g.INK(), frac128(90, g.R));
    int k = poly_vertex_at_or_after(g.INK(), row);
    if (k >= 0 && foot_vertex >= 0) {
      while (k >= 1 && g.INK()->value[k - 1] < g.INK()->value[k]) --k;
      const int mm = vx_argmax_fwd(g.INK(), g.INK()->value, k, foot_vertex);
      if (mm >= 0 && pct(g.INK()->pos[k], g.R) > 10 && k < mm && mm < foot_vertex) {
        const int ra = g.INK()->pos[mm];
        const int rb = g.INK()->pos[foot_vertex];
        int angle = 0;
        if (angle_between(ra, side_sample(g.left, ra), rb, side_sample(g.left, rb), &angle) &&
            angle > 5 &&
            (side_sample(g.right, rb) - side_sample(g.right, ra)) / 2 <
                side_sample(g.left, rb) + side_sample(g.right, ra) - side_sample(g.left, ra) -
                    side_sample(g.right, rb))
          return shape_reject("f 13");
      }
    }
  }
  return true;
}

// Step 14: the slant of the stem into *b.
bool f_stem_slant(const LetterGlyph& g, int* b) {
  const int glast = last_of(g.G);
  const int left_foot = fw.left_foot;
  // 14. The slant of the stem.
  if (left_foot >= 0) {
    int k = vx_argmax_fwd(g.G, profile_signed(g.G->run), left_foot, glast);
    if (k < 0) return shape_reject("f 14");
    int j = k + 1;
    if (k != 0 && std::abs(g.G->turn[k]) < 15)
      --k;
    else if (k + 1 < glast && std::abs(g.G->turn[k + 1]) < 15)
      j = k + 2;
    if (j > glast) return shape_reject("f 14");
    int angle = 0;
    if (pct(g.G->pos[j] - g.G->pos[k], g.R) >= 21 &&
        angle_between(g.G->pos[k], g.G->value[k], g.G->pos[j], g.G->value[j], &angle))
      *b = -angle;
  } else {
    const int k = vx_argmax_fwd(g.G, profile_signed(g.G->run),
                                poly_vertex_at_or_after(g.G, frac128(13, g.R)), glast);
    if (k < 0) return shape_reject("f 14");
    *b = -g.G->angle[k];
  }
  return true;
}

}  // namespace

int shape_rule_f() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  fw = FWork{};

  // 1. Crossings down the rows: a hook, one stem, a foot.
  for (int r = 0; r < g.R; ++r) {
    const int x = g.X(r);
    const bool ok = r < frac128(42, g.R) || r >= frac128(102, g.R) ? x == 1 || x == 2 : x == 1;
    if (!ok) return shape_reject("f 1");
  }
  // 2.
  if (!f_top_hook_ok(g) || !f_foot_ok(g)) return shape_reject("f 2");
  // 3. to 14. Each step has named its check when it fails.
  if (!f_crossbar_fits(g)) return 0;
  if (!f_arm_fits(g)) return 0;
  if (!f_stem_fits(g)) return 0;
  int b = 0;
  if (!f_stem_slant(g, &b)) return 0;
  const int bar = fw.bar;
  // 15. Style: an italic f bends its foot back to the left.
  if (state.test_style != kTestStyleNone) {
    state.test_slant = b;
  } else {
    const int gm = vx_min(g.G, g.G->angle, poly_vertex_at_or_before(g.G, frac128(102, g.R)), glast);
    const int bm = vx_argmin_back(g.BF, g.BF->value, 0, last_of(g.BF));
    if (gm < -27 && bm >= 0 && pct(g.BF->pos[bm], g.W) < 40 && flast >= 1 &&
        g.F->angle[flast - 1] > 0) {
      state.test_style = kTestStyleItalic;
      if (b > 5) state.test_slant = b;
      return 'f';
    }
    state.test_slant = b;
    const int o15 = g.R - frac128(96, g.R - bar);
    int e = frac128(96, g.R);
    if (o15 >= e) e = o15 + 2;
    state.test_style = row_ink_run_check(o15, e, e, g.R - 1, 1) ? kTestStyleSerif : kTestStylePlain;
  }
  return 'f';
}

// ---- i and j ----------------------------------------------------------------------------

namespace {

// Work values of one i/j call, set before they are read.
struct IJWork {
  // Steps 3 and 4: the dot's rows 0 .. dot_end - 1, the stem's first row,
  // height and top vertices (i0 right, j0 left), the gap between them and
  // the row a repair fills; z the first row crossed below the dot.
  int z;
  int dot_end;
  int stem_top;
  int stem_h;
  int gap;
  int repair_row;
  int i0;
  int j0;
  // Step 6: the dot's margins and width, and a narrow stem.
  int rmin;
  int lmin;
  int dot_w;
  bool narrow;
  // Steps 8 to 11: half the stem, the tail vertex on the right, the end of
  // the left side's outward turns.
  int half;
  int j;
  int turn_end;
  // Steps 14 and 17: an inverted question sign, the tails at the bottom.
  bool question;
  int lf;
  int rv;
  int rf;
};
IJWork iw;

// The ink span of row r.
int ij_span(const LetterGlyph& g, int r) {
  return g.W - side_sample(g.left, r) - side_sample(g.right, r);
}

// The steps of the i and j test. Each answers false when the letter fails
// it, having named the check (shape_reject); the values they pass on are
// kept in iw.

// Steps 3 to 5: the dot, the gap and the stem's top.
bool ij_dot_and_stem_found(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  int& z = iw.z;
  int& dot_end = iw.dot_end;
  int& stem_top = iw.stem_top;
  int& stem_h = iw.stem_h;
  int& gap = iw.gap;
  int& repair_row = iw.repair_row;
  int& i0 = iw.i0;
  int& j0 = iw.j0;
  // 3. The gap between dot and stem.
  int c = 0;
  z = 0;
  {
    const int k = vx_argmax_fwd(g.G, g.G->value, 0, glast);
    if (k < 0) return shape_reject("ij 3");
    if (g.G->value[k] == g.W) {
      c = g.G->pos[k];
      z = glyph_first_crossing_row_after();
    } else {
      if (g.H(0) == 0) return shape_reject("ij 3");
      c = z = glyph_first_crossing_row_after();
      if (c == 0) return shape_reject("ij 3");
    }
  }
  if (c >= g.R) return shape_reject("ij 3");
  dot_end = c + 1;
  stem_top = c;
  if (g.ink(c) == 0) {
    dot_end = c;
    while (dot_end >= 1 && g.ink(dot_end - 1) == 0) --dot_end;
    while (stem_top < g.R && g.ink(stem_top) == 0) ++stem_top;
  }
  stem_h = g.R - stem_top;
  gap = stem_top - dot_end;
  repair_row = gap <= 2 ? (stem_top + dot_end) / 2 : 0;
  if (stem_h <= 0) return shape_reject("ij 3");
  // 4.
  i0 = poly_vertex_at_or_after(g.F, stem_top);
  j0 = poly_vertex_at_or_after(g.G, stem_top);
  if (i0 < 0 || j0 < 0) return shape_reject("ij 4");
  if (i0 < flast && g.F->turn[i0] < -50 && g.F->angle[i0] < -75) ++i0;
  if (z == 0) z = stem_top;
  // 5. One crossing in every dot row.
  if (dot_end > 1) {
    work_histogram(&g.up->crossings, 0, dot_end - 1, 5);
    if (work_pct(1) != 100) return shape_reject("ij 5");
  }
  return true;
}

// Steps 6 and 7: the dot box against the stem.
bool ij_dot_fits(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int dot_end = iw.dot_end;
  const int stem_top = iw.stem_top;
  const int stem_h = iw.stem_h;
  const int gap = iw.gap;
  const int i0 = iw.i0;
  const int j0 = iw.j0;
  int& rmin = iw.rmin;
  int& lmin = iw.lmin;
  int& dot_w = iw.dot_w;
  bool& narrow = iw.narrow;
  // 6. The dot box and the stem spans.
  rmin = vx_min(g.F, g.F->value, 0, poly_vertex_at_or_before(g.F, dot_end - 1));
  lmin = vx_min(g.G, g.G->value, 0, poly_vertex_at_or_before(g.G, dot_end - 1));
  if (rmin < 0 || lmin < 0) return shape_reject("ij 6");
  dot_w = g.W - lmin - rmin;
  int max_span = 0;
  for (int r = stem_top; r < g.R; ++r) max_span = std::max(max_span, ij_span(g, r));
  int min_span = g.W;
  for (int r = stem_top + 2; r <= g.R - 3; ++r) min_span = std::min(min_span, ij_span(g, r));
  narrow = pct(min_span, g.W) < 68;
  // 7.
  {
    int dot_ink = 0;
    for (int r = 0; r < dot_end; ++r) dot_ink += g.ink(r);
    const int gmin = vx_min(g.G, g.G->value, j0, glast);
    const int fmin = vx_min(g.F, g.F->value, i0, flast);
    const bool ok =
        rmin <= frac128(83, g.W) && pct(dot_end, dot_w) >= 33 && pct(dot_end, dot_w) <= 400 &&
        g.R >= 3 * dot_end && pct(dot_end, stem_h) <= 50 && pct(stem_top, g.R) >= 15 &&
        pct(stem_top, g.R) <= 50 && pct(gap, stem_h) <= 65 && pct(dot_w, max_span) > 12 &&
        pct(dot_ink, dot_end * dot_w) >= 50 && (gmin < 3 || gmin <= frac128(19, g.W)) &&
        (fmin < 3 || fmin <= frac128(51, g.W));
    if (!ok) return shape_reject("ij 7");
  }
  return true;
}

// Steps 8 to 11: the stem's sides, its slant and its tail.
bool ij_stem_sides_fit(const LetterGlyph& g) {
  CurrentGlyphState& state = current_glyph_state();
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int stem_top = iw.stem_top;
  const int stem_h = iw.stem_h;
  const int i0 = iw.i0;
  const int j0 = iw.j0;
  const int lmin = iw.lmin;
  int& half = iw.half;
  int& j = iw.j;
  int& turn_end = iw.turn_end;
  // 8. The sides of the stem.
  half = stem_h >> 1;
  {
    const int sl = vx_argmax_fwd(g.G, profile_signed(g.G->run), j0, glast);
    const int sr = vx_argmax_fwd(g.F, profile_signed(g.F->run), i0, flast);
    if (sl >= 0 && sr >= 0 && g.G->run[sl] > half && g.F->run[sr] > half) {
      if (std::abs(g.G->angle[sl]) < 5 && std::abs(g.F->angle[sr]) < 5 &&
          std::abs(g.F->angle[sr] + g.G->angle[sl]) < 10 && lmin - g.G->value[sl] > 2)
        return shape_reject("ij 8");
      state.test_slant = (g.F->angle[sr] - g.G->angle[sl]) >> 1;
    }
  }
  // 9. No sharp step out on the right in the upper stem.
  {
    const int to = poly_vertex_at_or_before(g.F, stem_top + half) - 1;
    for (int i = std::max(i0, 1); i <= to; ++i)
      if (g.F->turn[i] > 110 && std::abs(g.F->rise[i - 1]) > 2 && g.F->rise[i] > 2)
        return shape_reject("ij 9");
  }
  // 10. The tail.
  j = flast;
  {
    const int thr = g.W < 7 ? -35 : -25;
    for (int i = i0; i < flast; ++i)
      if (g.F->turn[i] <= thr) {
        j = i;
        break;
      }
    if (g.F->pos[j] - stem_top < half) return shape_reject("ij 10");
    if (j < flast) {
      if (pct(g.F->value[j], g.R) > 40) return shape_reject("ij 10");
      state.test_style = kTestStyleSerif;
    }
  }
  // 11. Where the left side stops turning out.
  turn_end = glast;
  if (poly_turns_nonneg(g.G, j0, glast)) {
    const int ls = vx_argmax_fwd(g.G, profile_signed(g.G->run), j0, glast);
    if (ls < 0 || poly_mean_angle_dev(g.G, j0, glast, g.G->angle[ls]) > 10)
      return shape_reject("ij 11");
    turn_end = glast;
  } else {
    turn_end = j0 + 1;
    while (turn_end < glast && g.G->turn[turn_end] > 0) ++turn_end;
    turn_end = std::min(turn_end, glast);
  }
  return true;
}

// Steps 12 and 13: the stem's rows, and a footed stem.
bool ij_stem_rows_fit(const LetterGlyph& g) {
  CurrentGlyphState& state = current_glyph_state();
  const ShapeTestInputs& in = shape_test_inputs();
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int z = iw.z;
  const int stem_top = iw.stem_top;
  const int stem_h = iw.stem_h;
  const int i0 = iw.i0;
  const int rmin = iw.rmin;
  const int half = iw.half;
  const int turn_end = iw.turn_end;
  // 12. The stem rows.
  const LocalHistogram stem = local_histogram(&g.up->crossings, z, stem_h, 3);
  if (stem.pct[0] != 0 || stem.pct[2] >= 64) return shape_reject("ij 12");
  glyph_band_row_crossings(in.scratch_crossings, g.turned, 0, stem_top, g.W - 1, g.R - 1);
  if (work_pct(3) > 30) return shape_reject("ij 12");
  // 13. A footed stem.
  {
    const int o = vx_argmax_fwd(g.RD, g.RD->value, i0, last_of(g.RD));
    if (o < 0) return shape_reject("ij 13");
    if (stem.pct[2] >= 30 || pct(g.RD->value[o], g.W) > 38) {
      if (g.G->pos[turn_end] - stem_top > half) return shape_reject("ij 13");
      if (g.G->turn[turn_end] >= -49 && rmin > 1 && pct(rmin, g.W) > 12)
        return shape_reject("ij 13");
      int k = glast;
      for (int i = turn_end + 1; i < glast; ++i)
        if (std::abs(g.G->turn[i]) > 21) {
          k = i;
          break;
        }
      if (pct(g.G->pos[k] - g.G->pos[turn_end], stem_h) < (stem_h < 20 ? 20 : 25))
        return shape_reject("ij 13");
      int angle = 0;
      if (!angle_between(g.G->pos[turn_end], g.G->value[turn_end], g.G->pos[k], g.G->value[k],
                         &angle) ||
          angle < -35 || angle > 5)
        return shape_reject("ij 13");
      if (k < glast && !poly_turns_nonneg(g.G, k, glast)) return shape_reject("ij 13");
      if (!poly_turns_nonneg(g.F, i0, flast)) {
        int l = i0;
        while (l < flast && g.F->turn[l] > 0) ++l;
        if (g.F->angle[l] >= -49 || l >= flast - 1 || !poly_turns_nonneg(g.F, l, flast))
          return shape_reject("ij 13");
      }
      state.test_style = kTestStyleItalic;
    }
  }
  return true;
}

// Steps 14 to 18: an inverted question sign, the middle of the stem, the
// bottom and its tails.
bool ij_lower_stem_fits(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int dot_end = iw.dot_end;
  const int stem_top = iw.stem_top;
  const int stem_h = iw.stem_h;
  const int dot_w = iw.dot_w;
  const int j = iw.j;
  const int turn_end = iw.turn_end;
  const bool narrow = iw.narrow;
  bool& question = iw.question;
  int& lf = iw.lf;
  int& rv = iw.rv;
  int& rf = iw.rf;
  // 14. The shape of an inverted question sign.
  question = false;
  if (j < flast && turn_end < glast) {
    const int d = std::abs(g.G->turn[turn_end] - g.F->turn[j]);
    if (d > 75) return shape_reject("ij 14");
    if (d > 60 && code_allowed(154)) question = true;
  }
  // 15. The middle of the stem against the dot.
  {
    const int y = ((64 * stem_h + 64) >> 7) + stem_top;
    const int sp = ij_span(g, y);
    if (pct(sp, stem_h) > 75) return shape_reject("ij 15");
    if (dot_w * 64 / 128 >= dot_end) {
      if (dot_w - sp > 2 && sp < frac128(64, dot_w)) return shape_reject("ij 15");
      const int stem_mid = (side_sample(g.left, y) + g.W - side_sample(g.right, y)) >> 1;
      const int dr = dot_end >> 1;
      const int dot_mid = (side_sample(g.left, dr) + g.W - side_sample(g.right, dr)) >> 1;
      if (stem_mid - dot_mid > frac128(19, g.W)) return shape_reject("ij 15");
    }
  }
  // 16.
  if (pct(vx_max(g.BD, g.BD->value, 0, last_of(g.BD)), g.R) > 15) return shape_reject("ij 16");
  // 17. The bottom of the stem: a tail to the left or to the right.
  const int x = stem_top + frac128(51, stem_h);
  const int ga = poly_vertex_at_or_after(g.G, x);
  const int fa = poly_vertex_at_or_after(g.F, x);
  lf = ga < 0 ? 0 : profile_min_on_falling_segments(ga, g.G);
  rv = fa < 0 ? 0 : poly_deepest_valid_vertex(g.F, fa);
  rf = fa < 0 ? 0 : profile_min_on_falling_segments(fa, g.F);
  // 18.
  if (narrow && 2 * stem_h < g.R) return shape_reject("ij 18");
  if (pct(g.R - stem_h - dot_end, g.R) > 35) return shape_reject("ij 18");
  if (narrow && lf == -rf && turn_end < glast && g.G->value[turn_end] > (g.W >> 1) && j == flast &&
      stem_h < 3 * dot_end)
    return shape_reject("ij 18");
  return true;
}

}  // namespace

int shape_rule_ij() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  iw = IJWork{};

  // 1. A dot that touches its stem.
  if (check_i_dot_and_stem(g.G, g.F)) {
    state.test_style = kTestStyleSerif;
    return 'i';
  }
  // 2.
  if (g.H(3) != 0 || g.H(4) != 0 || g.V(4) != 0 || g.H(1) < 30 || g.M(1) < 35 || g.M(1) > 65)
    return shape_reject("ij 2");
  // 3. to 18. Each step has named its check when it fails.
  if (!ij_dot_and_stem_found(g)) return 0;
  if (!ij_dot_fits(g)) return 0;
  if (!ij_stem_sides_fit(g)) return 0;
  if (!ij_stem_rows_fit(g)) return 0;
  if (!ij_lower_stem_fits(g)) return 0;
  const int dot_end = iw.dot_end;
  const int stem_top = iw.stem_top;
  const int stem_h = iw.stem_h;
  const int repair_row = iw.repair_row;
  const int i0 = iw.i0;
  const int j0 = iw.j0;
  const int half = iw.half;
  const int lf = iw.lf;
  const int rv = iw.rv;
  const int rf = iw.rf;
  const bool narrow = iw.narrow;
  const bool question = iw.question;
  // 19.
  if (question) return kSetIInvertedQuestion;
  // 20. Whether the stem is straight enough for an inverted exclamation sign.
  int s = 0;
  {
    bool straight = g.W >= 3 && code_allowed(167);
    if (straight) {
      int gt = 0;
      for (int i = j0; i <= glast - 1; ++i) gt = std::min<int>(gt, g.G->turn[i]);
      int ft = 0;
      for (int i = i0; i <= flast - 1; ++i) ft = std::min<int>(ft, g.F->turn[i]);
      straight = gt >= -29 && ft >= -29;
    }
    s = straight ? 1 : 0;
    if (s == 1) {
      const int from = poly_vertex_at_or_after(g.G, stem_top + half);
      if (from >= 0 && vx_min(g.G, g.G->angle, from, glast - 1) < -34 && from <= glast - 1) s = 0;
    }
  }
  // 21. A tail turning left at the bottom: j.
  if (lf != 0 && rv != 0 && rf == 0) {
    if (narrow && stem_h < 3 * dot_end) return shape_reject("ij 21");
    repair_fill_glyph_row(repair_row);
    if (s == 0) {
      const int from = poly_vertex_at_or_after(g.G, stem_top + half);
      const int least = vx_min(g.G, g.G->value, from, glast);
      return from >= 0 && least < side_sample(g.left, stem_top + half) - 2 ? 'j' : kSetIJSemicolon;
    }
  } else {
    // 22.
    repair_fill_glyph_row(repair_row);
    if (s == 0) return rf != 0 ? 'i' : kSetIJSemicolon;
  }
  // 23.
  return check_i_stem_shape(stem_top, stem_h) ? 167 : kSetIJSemicolonExclamation;
}
