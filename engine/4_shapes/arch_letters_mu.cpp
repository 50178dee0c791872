// The stem-and-arch letters m and u (table entries 14 and 13): three
// stems joined by two arches at the top (m), and two stems joined by a bowl
// at the bottom (u, answered as the set of both cases). An accepted m asks
// its stored glyph for ink in its first arch; an accepted u forbids ink in
// the notch between its arms.
//
// Sections: m (m_upper_crossings_fit, m_cut_foot_bar, m_arch_joined,
// m_repair_arch); u (u_crossings_fit, u_left_ok, u_right_ok, u_flat_base,
// u_repair_column).
#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "1_base/intmath.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/polyfit.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

// ---- m ------------------------------------------------------------------------------------

namespace {

// Work values of one m call, set before they are read.
struct MWork {
  int mH;  // the working height: R, or the height of the letter above a foot bar
  // Step 10: the bottom fits the legs are read on (the letter's, or those
  // above its foot bar when second is set), the two gaps' vertices i0, i1
  // and depths c0, c1.
  const PolyProfile* base_depth;
  const PolyProfile* base_fine;
  bool second;
  int i0;
  int i1;
  int c0;
  int c1;
};
MWork mw;

// Three crossings in most rows, in the middle of the letter.
bool m_upper_crossings_fit(const uint8_t* pct_, const uint8_t* pos_) {
  return pct_[4] <= 70 && pct_[3] >= 30 && pos_[3] >= 35 && pos_[3] <= 72 && pct_[2] <= 35;
}

// Cuts off a bar that joins the three feet: the letter above it goes to
// scratch_glyph_a (turned) with its bottom profile, and mH becomes its
// height.
bool m_cut_foot_bar(const LetterGlyph& g) {
  // 1.
  if (g.turned->header.flags & (kGlyphGapBridgedLeft | kGlyphGapBridgedRight)) return false;
  if (poly_mean_abs_angle(g.BF, 0, last_of(g.BF)) > 30) return false;
  // 2. The bar spans the letter.
  const int i = vx_first_le(g.BF, 3);
  const int j = vx_last_le(g.BF, 3);
  if (i < 0 || j < 0 || pct(g.BF->pos[j] - g.BF->pos[i], g.W) <= 81) return false;
  // 3. The lowest three rows in a row with three crossings.
  int r = -1;
  for (int row = mw.mH - 2, run = 0; row >= 0; --row) {
    run = g.X(row) == 3 ? run + 1 : 0;
    if (run == 3) {
      r = row;
      break;
    }
  }
  if (r < 0) return false;
  // 4.
  const int from = poly_vertex_at_or_after(g.INK(), r);
  if (from < 0) return false;
  if (pct(vx_max(g.INK(), g.INK()->value, from, last_of(g.INK())), g.W - 1) <= 79) return false;
  if (pct(r + 2, mw.mH - 1) <= 59) return false;
  // 5.
  work_histogram(&g.up->crossings, 0, r, 5);
  const CrossingBlock* w = shape_test_inputs().scratch_crossings;
  if (!m_upper_crossings_fit(w->class_percent, w->class_position)) return false;
  // 6.
  GlyphImage* cut = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(cut, g.turned, 0, 0, g.turned->header.rows - 1, r);
  if (cut->header.rows <= 0) return false;
  glyph_build_edge_profile(cut, 1);
  mw.mH = cut->header.width;
  return true;
}

// Whether the first arch joins the second stem low down, judged on the
// column ink of scratch_glyph_a (the upper letter, turned) over the letter
// columns 0 .. a - 1; gpct is the gap difference of step 6 in percent.
bool m_arch_joined(int a, int gpct) {
  GlyphImage* up = shape_test_inputs().scratch_glyph_a;
  up->header.rows = static_cast<int16_t>(std::clamp(a, 0, static_cast<int>(up->header.rows)));
  if (up->header.rows <= 0) return false;
  glyph_row_ink_profile(up);
  const PolyProfile* arch_ink = &up->row_ink.fine;
  const int qlast = last_of(arch_ink);
  const int thr = frac128(90, vx_max(arch_ink, arch_ink->value, 0, qlast));
  const FitPeaks pk = fit_peaks(arch_ink);
  for (int k = 0; k + 2 < pk.n; ++k) {
    const int p0 = pk.v[k];
    const int p1 = pk.v[k + 1];
    const int p2 = pk.v[k + 2];
    if (arch_ink->value[p0] < thr || arch_ink->value[p1] >= thr || arch_ink->value[p2] < thr)
      continue;
    if (arch_ink->pos[p0] > a / 2) return false;
    int f1 = 0;
    int f2 = 0;
    poly_peak_feet(arch_ink, p0, &f1, &f2);
    if (p0 + 2 < f2 && arch_ink->pos[f2 - 1] > a / 2 && arch_ink->angle[f2 - 2] == 0) f2 -= 2;
    int h1 = 0;
    int h2 = 0;
    poly_peak_feet(arch_ink, p2, &h1, &h2);
    if (h1 >= 1 && arch_ink->rise[h1 - 1] > 0) --h1;
    const int x0v = vx_find_ge_back(arch_ink, arch_ink->value, f1, f2,
                                    (arch_ink->value[p0] + arch_ink->value[p1]) / 2);
    const int x1v = vx_find_ge_fwd(arch_ink, arch_ink->value, h1, h2,
                                   (arch_ink->value[p2] + arch_ink->value[p1]) / 2);
    if (x0v < 0 || x1v < 0) continue;
    const int x0 = arch_ink->pos[x0v];
    const int x1 = arch_ink->pos[x1v];
    if (pct(x1 - arch_ink->pos[h1], x1 - x0 - 1) < 39) {
      const int w = std::max(div_round(mw.mH, 10) - div_round(mw.mH * gpct, 40), 1);
      const int low = vx_min(arch_ink, arch_ink->angle, f2, h1 - 1);
      const int high = vx_max(arch_ink, arch_ink->value, f2 + 1, h1 - 1);
      if (f2 <= h1 - 1 && low < 30 && f2 + 1 <= h1 - 1 && high > arch_ink->value[h1] + w)
        return true;
    }
  }
  return false;
}

// Asks the stored glyph for ink in the middle of the first arch.
void m_repair_arch(const LetterGlyph& g) {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* e = state.current_store_entry;
  if (e == nullptr) return;
  const FitPeaks pk = fit_peaks(g.CINK());
  if (pk.n != 3 || pk.v[1] <= pk.v[0]) return;
  const int m = static_cast<int>(profile_min_ptr(g.CINK()->value + pk.v[0], pk.v[1] - pk.v[0]) -
                                 g.CINK()->value);
  const int c = g.CINK()->pos[m];
  const int mH = mw.mH;
  if (g.CINK()->value[m] >= mH / 4 || c >= e->width || e->rows < 2) return;
  const int stride = stored_glyph_mask_stride(e);
  uint8_t* inner = stored_glyph_inner_mask(e);
  const int inner_last = e->rows - 2;  // the inner mask has rows - 1 rows
  if (column_find_prev_set(inner, stride, std::min(mH / 2, inner_last), c, -1) != -1) return;
  const uint8_t* bitmap = stored_glyph_bitmap(e);
  const int bpr = e->bytes_per_row;
  const int low = std::min(frac128(96, mH), e->rows - 1);
  const int r1 = column_find_prev_set(bitmap, bpr, low, c, 0);
  const int r2 = column_find_next_set(bitmap, bpr, 0, c, low);
  const int row = (r1 + r2 + 1) / 2;
  if (row < 0 || row > inner_last) return;
  bits_set_span(inner + row * stride, c, 1);
}

// |x| > limit percent of the width - 1, for a difference of more than one
// pixel (m step 6).
bool m_differs(int x, int w, int limit) { return x > 1 && pct(x, w - 1) > limit; }

// The steps of the m test. Each answers false when the letter fails it,
// having named the check (shape_reject); the values they pass on are kept
// in mw.

// Steps 2 to 6: the middle rows, the top's notches, three even stems; *dmax
// gets the deepest top notch, *gpct the difference of the two gaps in
// percent.
bool m_top_and_stems_fit(const LetterGlyph& g, int* dmax, int* gpct) {
  // 2.
  {
    const int k = frac128(42, mw.mH);
    work_histogram(&g.up->crossings, k, k, 5);
    if (work_pct(3) < 31 || work_pct(4) > 68) return shape_reject("m 2");
  }
  // 3.
  if (pct(vx_max(g.RD, g.RD->value, 0, last_of(g.RD)), g.W) > 20) return shape_reject("m 3");
  // 4. The notches of the top.
  const FitPeaks tp = fit_peaks(g.TD);
  if (tp.n == 1 && pct(g.TD->value[tp.first()], mw.mH) > 20) return shape_reject("m 4");
  if (tp.n == 2 && (pct(g.TD->value[tp.v[0]], mw.mH) > 40 || pct(g.TD->value[tp.v[1]], mw.mH) > 50))
    return shape_reject("m 4");
  // 5.
  *dmax = vx_max(g.TD, g.TD->value, 0, last_of(g.TD));
  if (*dmax > mw.mH >> 1) return shape_reject("m 5");
  if (tp.n == 3) {
    bool open = false;
    for (int k = 0; k < 3; ++k) open = open || g.TD->value[tp.v[k]] < g.TF->value[tp.v[k]] - 2;
    if (!open) return shape_reject("m 5");
  }
  // 6. Three even stems in row 70/128 of the height.
  {
    const int row = frac128(70, mw.mH);
    if (row >= g.R) return shape_reject("m 6");
    const uint8_t* bits = g.up->header.row(row);
    const int lim = g.W - 1;
    const int s1 = bits_find_next_set(bits, 0, lim);
    const int e1 = bits_find_next_clear(bits, s1, lim);
    const int s2 = bits_find_next_set(bits, e1, lim);
    const int e2 = bits_find_next_clear(bits, s2, lim);
    const int s3 = bits_find_next_set(bits, e2, lim);
    const int e3 = bits_find_next_clear(bits, s3, g.W);
    const int gd = std::abs((s2 - e1) - (s3 - e2));
    *gpct = pct(gd, g.W - 1);
    if (gd >= 2 && *gpct > 8) return shape_reject("m 6");
    if (m_differs(std::abs((e2 - s2) - (e1 - s1)), g.W, 10)) return shape_reject("m 6");
    if (m_differs(std::abs((e3 - s3) - (e1 - s1)), g.W, 15)) return shape_reject("m 6");
    if (bits_find_next_set(bits, e3, g.W) < g.W) return shape_reject("m 6");
  }
  return true;
}

// Steps 7 to 9: straight sides.
bool m_sides_fit(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  // 7. A straight left stem.
  if (poly_mean_angle(g.G, 0, glast) > 10) return shape_reject("m 7");
  if (poly_all_turns_nonneg(g.G)) {
    const int s = vx_argmax_fwd(g.G, profile_signed(g.G->run), 0, glast);
    if (poly_mean_angle_dev(g.G, 0, glast, g.G->angle[s]) > 18) return shape_reject("m 7");
    const int top_vertex = poly_vertex_at_or_before(g.G, 1);
    if (top_vertex >= 0 && poly_turns_nonpos(g.G, top_vertex, glast)) {
      const int s1 = vx_argmax_fwd(g.G, profile_signed(g.G->run), top_vertex, glast);
      if (poly_mean_angle_dev(g.G, top_vertex, glast, g.G->angle[s1]) > 22)
        return shape_reject("m 7");
    }
  }
  // 8.
  if (pct(poly_area(g.G), g.W * mw.mH) > 20 || pct(poly_area(g.F), g.W * mw.mH) > 16)
    return shape_reject("m 8");
  if (poly_all_turns_nonneg(g.F)) {
    const int s = poly_longest_segment(g.F);
    if (s >= 0 && poly_mean_angle_dev(g.F, 0, flast, g.F->angle[s]) > 23)
      return shape_reject("m 8");
  }
  // 9. No long steep step on either side.
  for (const PolyProfile* side : {g.G, g.F})
    for (int i = 1; i <= last_of(side) - 2; ++i)
      if (std::abs(side->angle[i]) > 70 && std::abs(side->rise[i]) > g.W >> 2)
        return shape_reject("m 9");
  return true;
}

// Step 10: two deep and even gaps between the legs.
bool m_legs_found(const LetterGlyph& g) {
  const PolyProfile*& base_depth = mw.base_depth;
  const PolyProfile*& base_fine = mw.base_fine;
  bool& second = mw.second;
  int& i0 = mw.i0;
  int& i1 = mw.i1;
  int& c0 = mw.c0;
  int& c1 = mw.c1;
  // 10. The legs: two deep and even gaps, on the letter or above its foot bar.
  base_depth = g.BD;
  base_fine = g.BF;
  int least_depth = 45;
  second = false;
  for (;;) {
    const FitPeaks q = fit_peaks(base_depth);
    bool even = false;
    if (q.n > 1) {
      i0 = q.n == 2 ? q.v[0] : q.v[1];
      i1 = q.n == 2 ? q.v[1] : q.v[2];
      c0 = base_depth->value[i0];
      c1 = base_depth->value[i1];
      const int y0 = pct(c0, mw.mH);
      const int y1 = pct(c1, mw.mH);
      if (y0 == 100 || y1 == 100) return shape_reject("m 10");
      even = y0 >= least_depth && y1 >= least_depth && std::abs(y0 - y1) <= 17;
    }
    if (even) break;
    if (second || !m_cut_foot_bar(g)) return shape_reject("m 10");
    const GlyphImage* cut = shape_test_inputs().scratch_glyph_a;
    base_depth = depth_of(&cut->right);
    base_fine = fine_of(&cut->right);
    least_depth = 40;
    second = true;
  }
  return true;
}

// Steps 11 to 14: the legs against the top, the right side and the base.
bool m_legs_fit(const LetterGlyph& g, int dmax) {
  const int flast = last_of(g.F);
  const PolyProfile* base_depth = mw.base_depth;
  const PolyProfile* base_fine = mw.base_fine;
  const bool second = mw.second;
  const int i0 = mw.i0;
  const int i1 = mw.i1;
  const int c0 = mw.c0;
  const int c1 = mw.c1;
  // 11.
  if (second && pct(dmax, mw.mH - 1) > 23) return shape_reject("m 11");
  work_histogram(&g.turned->crossings, 0, base_depth->pos[i0], 5);
  if (work_pct(3) > 20) return shape_reject("m 11");
  // 12.
  {
    const int v = vx_argmax_fwd(g.F, g.F->value, 0, flast);
    if (v < 0) return shape_reject("m 12");
    if (g.RD->value[v] > 1 && g.W - 1 - base_depth->pos[i1] < g.F->value[v] &&
        mw.mH - base_depth->value[i1] - 1 < g.F->pos[v])
      return shape_reject("m 12");
  }
  // 13. The middle stem reaches the base.
  {
    const int j = vx_argmin_fwd(base_fine, base_fine->value, i0, i1);
    if (j < 0 || base_fine->value[j] > frac128(13, mw.mH)) return shape_reject("m 13");
  }
  // 14. Short legs: not too many rows crossed three times.
  {
    const int len = mw.mH - std::max(c0, c1);
    if (len - 1 > (45 * mw.mH + 19) >> 7) {
      const int u =
          vx_argmax_back(g.INK(), g.INK()->value, 0, poly_vertex_at_or_before(g.INK(), len - 1));
      int f1 = 0;
      int f2 = 0;
      if (u > 0) poly_peak_feet(g.INK(), u, &f1, &f2);
      if (u > 0 && f1 != 0) {
        work_histogram(&g.up->crossings, 0, len, 5);
        if (work_pct(3) > 35) return shape_reject("m 14");
        const FitPeaks rp = fit_peaks(g.RD);
        if (work_pct(2) > 35 && rp.n == 1 && g.RD->pos[rp.first()] <= len - 1 &&
            g.RD->value[rp.first()] > (g.W >> 2))
          return shape_reject("m 14");
      }
    }
  }
  return true;
}

}  // namespace

int shape_rule_m() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  mw = MWork{};
  mw.mH = g.R;

  // 1.
  if (pct(g.R, g.W) < 38) return shape_reject("m 1");
  if (!m_upper_crossings_fit(g.up->crossings.class_percent, g.up->crossings.class_position) ||
      g.V(3) > 15)
    return shape_reject("m 1");
  // 2. to 14. Each step has named its check when it fails.
  int dmax = 0;
  int gpct = 0;
  if (!m_top_and_stems_fit(g, &dmax, &gpct)) return 0;
  if (!m_sides_fit(g)) return 0;
  if (!m_legs_found(g)) return 0;
  if (!m_legs_fit(g, dmax)) return 0;
  const PolyProfile* base_depth = mw.base_depth;
  const PolyProfile* base_fine = mw.base_fine;
  const bool second = mw.second;
  const int i1 = mw.i1;
  // 15. The first arch.
  if (poly_mean_angle(base_depth, 0, last_of(base_depth)) < 10) {
    if (!second)
      glyph_extract_rect(shape_test_inputs().scratch_glyph_a, g.turned, 0, 0, g.W - 1, mw.mH >> 1);
    if (m_arch_joined(base_fine->pos[i1], gpct)) return shape_reject("m 15");
    if (g.W < 24) m_repair_arch(g);
  }
  // 16.
  if (row_ink_run_check(frac128(70, mw.mH), frac128(90, mw.mH), frac128(90, mw.mH), mw.mH - 1, 3))
    state.test_style = kTestStyleSerif;
  return 'm';
}

// ---- u ------------------------------------------------------------------------------------

namespace {

// The stem measures of one side (u_left_ok, u_right_ok).
struct USide {
  bool convex;  // no negative turn
  int s;        // longest segment
  int a;        // its angle
  int d;        // mean deviation of the side's angles from a
};

// Work values of one u call, set before they are read.
struct UWork {
  USide left;
  USide right;
  // Steps 5 and 8: the bowl's notch p in the top depth fit, its column x,
  // and the vertices a8, b8 where the notch comes up to 2.
  int p;
  int x;
  int a8;
  int b8;
  int z3;  // step 10: Y3 of the columns left of the notch
  int fw;  // step 15: the width of the base
  int f;   // step 17: 1 for a real notch at the foot of the base
};
UWork uw;

bool u_crossings_fit(const LetterGlyph& g) {
  return g.H(1) < 45 && g.H(2) > 30 && g.M(2) > 30 && g.M(2) < 60 && g.H(3) < 55 && g.H(4) < 25 &&
         g.V(4) < 3 && g.V(3) < 15;
}

bool u_side_measure(const PolyProfile* P, USide* side) {
  side->convex = poly_all_turns_nonneg(P) != 0;
  side->s = poly_longest_segment(P);
  if (side->s < 0) return false;
  side->a = P->angle[side->s];
  side->d = poly_mean_angle_dev(P, 0, last_of(P), side->a);
  return true;
}

bool u_left_ok(const LetterGlyph& g) {
  USide& m = uw.left;
  if (!u_side_measure(g.G, &m)) return false;
  const int last = last_of(g.G);
  // 1.
  if (pct(g.G->run[m.s], g.R) < (m.convex ? 38 : 25)) return false;
  if (m.a < -30 || m.a > (m.convex ? 15 : 26)) return false;
  if (m.convex && m.d > 25) return false;
  if (m.s < last - 1 && poly_mean_angle(g.G, m.s + 1, last) - m.a < -15) return false;
  // 2.
  if (last > 1) {
    const int v = static_cast<int>(index_of_min16(g.G->turn + 1, last - 1) - g.G->turn);
    if (g.G->turn[v] < -118 && g.G->rise[v] < -2 && g.G->rise[v - 1] > 2) return false;
    int sum = 90 - g.G->angle[last - 1];
    int k = last - 1;
    while (k >= 1 && g.G->turn[k] > 0) sum += g.G->turn[k--];
    if (g.G->pos[k] > (g.R >> 1) && sum > 120) return false;
  }
  // 3.
  if (poly_mean_angle(g.G, 0, last) > 22) return false;
  if (m.s != 0 && poly_mean_angle(g.G, poly_vertex_at_or_before(g.G, 1), m.s) < -35 && m.convex &&
      g.G->pos[m.s] > frac128(15, g.R))
    return false;
  // 4.
  for (int i = poly_vertex_at_or_before(g.G, g.R2) + 1; i <= last - 1; ++i)
    if (g.G->pos[i + 1] > frac128(109, g.R) && g.G->turn[i] < -20 && g.G->angle[i] < -20)
      return false;
  return true;
}

bool u_right_ok(const LetterGlyph& g) {
  const int last = last_of(g.F);
  if (poly_mean_angle(g.F, 0, last) <= -19) return false;
  if (last >= 1 && g.F->pos[1] < g.R2 && g.F->turn[1] <= -36 && g.F->angle[0] <= 24) return false;
  USide& m = uw.right;
  if (!u_side_measure(g.F, &m)) return false;
  const int run = pct(g.F->run[m.s], g.R);
  if (run < (m.convex ? 35 : 25)) return false;
  if (run >= 61 && m.a <= -14) return false;
  if (m.a > (m.convex ? 22 : 36) || m.a <= -21) return false;
  if (m.convex && m.d >= 24) return false;
  if (last > 1) {
    const int v = static_cast<int>(index_of_min16(g.F->turn + 1, last - 1) - g.F->turn);
    if (g.F->turn[v] < -110 && g.F->rise[v] < -2 && g.F->rise[v - 1] > 2) return false;
  }
  const int i = poly_vertex_at_or_before(g.F, g.R >> 1);
  if (i > 0 && g.F->value[i] > (g.R >> 2)) {
    const int first = vx_argmin_fwd(g.F, g.F->value, 0, last);
    const int after = vx_argmin_fwd(g.F, g.F->value, i, last);
    if (first < i && after > i) return false;
  }
  return true;
}

// A closed or flat base (true: the test rejects).
bool u_flat_base(const LetterGlyph& g, int fw, int f) {
  const int ilast = last_of(g.INK());
  const int m = vx_argmax_back(g.INK(), g.INK()->value, 0, ilast);
  if (m < 0) return false;
  const int q = pct(g.R, g.W);
  const int a = pct(g.INK()->value[m], fw);
  const int b = pct(g.INK()->pos[m], g.R - 1);
  if (!((q > 124 || (f == 0 && a > 89 && b > 79)) && (q > 179 || (a > 79 && b > 74)))) return false;
  if (g.turned->header.flags & kGlyphGapBridgedRight) return true;
  const int v = poly_vertex_at_or_after(g.INK(), g.R / 3);
  if (v < 0) return false;
  const int peak = vx_max(g.INK(), g.INK()->value, v, ilast);
  const int w = vx_find_ge_fwd(g.INK(), g.INK()->value, v, ilast, (peak + g.INK()->value[v]) >> 1);
  if (w - 1 <= 0) return false;
  const int r0 = g.INK()->pos[w - 1];
  if (pct(r0, g.R) <= 69) return false;
  // The left edge below r0, step by step: a base whose left edge does not
  // turn out is flat.
  int sum = 0;
  int count = 0;
  for (int r = r0; r <= g.R - 2; ++r) {
    const int angle = segment_angle(0, side_sample(g.left, r), 1, side_sample(g.left, r + 1));
    sum += angle;
    count += angle > 0 ? 1 : angle < 0 ? -1 : 0;
  }
  const int n = g.R - r0 - 1;
  return div_round(sum, n) < 6 && (count < 1 || div_round(n, count) > 3);
}

// Forbids ink in the notch between the arms for later matches of the
// stored glyph: column c (the top-fit position of vertex v of the
// unrepaired twin) in the outer-mask rows 0 .. n - 1, n = its top-fit
// value - 2.
void u_repair_column(int v) {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* e = state.current_store_entry;
  if (e == nullptr || state.base_glyph_t == nullptr) return;
  const PolyProfile* TF = fine_of(&state.base_glyph_t->left);
  if (!vx_ok(TF, v)) return;
  const int c = TF->pos[v];
  const int n = std::min<int>(TF->value[v] - 2, e->rows + 1);
  const int stride = stored_glyph_mask_stride(e);
  if (c >= 8 * stride) return;
  uint8_t* mask = stored_glyph_outer_mask(e);
  for (int r = 0; r < n; ++r) bits_set_span(mask + r * stride, c, 1);
}

// The vertex of the unrepaired twin's single narrow top notch, or 0.
int u_repair_vertex() {
  const CurrentGlyphState& state = current_glyph_state();
  if (state.current_store_entry == nullptr || state.base_glyph_t == nullptr) return 0;
  const int v = single_narrow_notch(depth_of(&state.base_glyph_t->left));
  return v < 0 ? 0 : v;
}

// The right part of the bowl, from the first column past the notch that
// comes up to 38/128 of its depth: not crossed twice in most columns.
bool u_right_part_closed(const LetterGlyph& g, int p) {
  const int k = vx_find_le_fwd(g.TD, g.TD->value, p, last_of(g.TD), frac128(38, g.TD->value[p]));
  if (k < 0) return true;
  const int c = g.TD->pos[k];
  const LocalHistogram y = local_histogram(&g.turned->crossings, c, g.W - 1 - c, 5);
  return y.pct[2] > 50;
}

// The letter's columns from the left up to the deepest notch of the top
// (the top depth fit's first largest vertex), with their crossings and
// right profile, in scratch_glyph_a; *column gets the notch's column.
// nullptr when the top fit has no vertex or the part comes out empty.
const GlyphImage* u_left_part(const LetterGlyph& g, int* column) {
  const int m = vx_argmax_fwd(g.TD, g.TD->value, 0, last_of(g.TD));
  if (m < 0) return nullptr;
  *column = g.TD->pos[m];
  GlyphImage* part = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(part, g.up, 0, 0, g.R - 1, *column);
  if (part->header.rows <= 0) return nullptr;
  glyph_row_crossings(part);
  glyph_build_edge_profile(part, 1);
  return part;
}

// The steps of the u test. Each answers false when the letter fails it,
// having named the check (shape_reject); the values they pass on are kept
// in uw.

// Steps 2 to 4: the middle third, two stems, arms that reach the top.
bool u_stems_fit(const LetterGlyph& g) {
  // 2. The middle third is crossed twice.
  int y3 = 0;
  {
    const int third = g.R / 3;
    const LocalHistogram y = local_histogram(&g.up->crossings, third, third, 5);
    if (y.pct[2] < 20 || y.pct[3] > 70 || y.pct[4] > 15) return shape_reject("u 2");
    y3 = y.pct[3];
  }
  // 3. Two stems.
  if (!u_left_ok(g) || !u_right_ok(g)) return shape_reject("u 3");
  if (uw.right.convex && y3 != 0) return shape_reject("u 3");
  if (std::abs(uw.left.d - uw.right.d) > 25) return shape_reject("u 3");
  {
    const int r = g.R >> 2;
    if (pct(g.W - side_sample(g.right, r) - side_sample(g.left, r), g.W) < 55)
      return shape_reject("u 3");
  }
  // 4. The arms reach the top at both sides.
  {
    int a = -1;
    int b = -1;
    for (int col = 0; col < g.W; ++col)
      if (side_sample(g.top, col) <= 3) {
        if (a < 0) a = col;
        b = col;
      }
    if (a < 0 || pct(b - a, g.W) < 67) return shape_reject("u 4");
    if (second_job_mode_set() &&
        poly_mean_angle(g.F, 0, poly_vertex_at_or_before(g.F, g.R >> 1)) < -30)
      return shape_reject("u 4");
  }
  return true;
}

// Steps 5 to 9: the bowl, one deep notch in the top, and the sides beside it.
bool u_bowl_fits(const LetterGlyph& g) {
  const int flast = last_of(g.F);
  const int tlast = last_of(g.TD);
  int& p = uw.p;
  int& x = uw.x;
  int& a8 = uw.a8;
  int& b8 = uw.b8;
  // 5. The bowl: one deep notch in the top.
  const FitPeaks tp = fit_peaks(g.TD);
  if (tp.n == 0 || tp.n > 2) return shape_reject("u 5");
  p = tp.first();
  x = g.TD->pos[p];
  if (g.TD->value[p] < (64 * g.R) >> 7 || g.TD->value[p] < g.TF->value[p] - 2)
    return shape_reject("u 5");
  if (tp.n == 2 && (g.TD->value[tp.v[1]] > frac128(38, g.R - 1) ||
                    g.TD->value[tp.v[1]] > frac128(38, g.TF->value[tp.v[1]])))
    return shape_reject("u 5");
  // 6. A notch on the right lies low.
  {
    int d = vx_argmax_fwd(g.RD, g.RD->value, 0, last_of(g.RD));
    if (d < 0) return shape_reject("u 6");
    if (g.RD->value[d] > g.W - x - 1 && g.RD->pos[d] < g.TF->value[p]) return shape_reject("u 6");
    if (g.H(3) != 0 && g.RD->value[d] > frac128(6, g.W)) {
      if (d + 1 <= last_of(g.RD) && g.RD->value[d + 1] >= g.RD->value[d] - 1) ++d;
      if (g.RD->pos[d] < g.R2) return shape_reject("u 6");
    }
  }
  // 7.
  {
    const int d = vx_argmax_fwd(g.LD, g.LD->value, 0, last_of(g.LD));
    if (d < 0) return shape_reject("u 7");
    if (g.LD->value[d] > x && g.LD->pos[d] < g.TF->value[p]) return shape_reject("u 7");
  }
  // 8. The notch is one smooth hollow.
  a8 = vx_find_le_back(g.TD, g.TD->value, 0, p, 2);
  b8 = vx_find_le_fwd(g.TD, g.TD->value, p, tlast, 2);
  if (a8 < 0 || b8 < 0 || pct(g.TD->pos[b8], g.W - 1) < 40) return shape_reject("u 8");
  if (b8 - 1 >= a8 + 1) {
    const int t = static_cast<int>(index_of_max16(g.TD->turn + a8 + 1, b8 - a8 - 1) - g.TD->turn);
    if (g.TD->turn[t] > 20 && t > a8 + 1 && t < b8 - 1) return shape_reject("u 8");
  }
  // 9. A slanted single notch: the right arm must not bend far in.
  if (tp.n == 1) {
    const int m = poly_mean_angle(g.TF, p, b8);
    const int k = vx_argmin_fwd(g.F, g.F->value, 0, flast);
    if (m >= -59 && m <= -21 && poly_mean_angle_dev(g.TF, p, b8, m) < 20 && k > 1) {
      const int r = g.F->pos[k - 1];
      if (pct(r, g.R - 1) >= 51 && pct(r, g.R - 1) <= 69 && poly_mean_angle(g.F, 0, k) < 0) {
        int c = -1;
        for (int col = x; col < g.W && c < 0; ++col)
          if (side_sample(g.top, col) <= r) c = col;
        if (c < 0) return shape_reject("u 9");
        if (pct(g.W - side_sample(g.right, r) - c, r) > 70) return shape_reject("u 9");
      }
    }
  }
  return true;
}

// Steps 10 to 14: the columns left of the notch and from it on, upright
// stems, convex sides.
bool u_columns_fit(const LetterGlyph& g) {
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  const int tlast = last_of(g.TD);
  const int p = uw.p;
  const int x = uw.x;
  int& z3 = uw.z3;
  // 10. The columns left of the notch.
  LocalHistogram last = local_histogram(&g.turned->crossings, 0, x, 5);
  if (last.pct[3] > 27) return shape_reject("u 10");
  z3 = last.pct[3];
  // 11.
  if (uw.left.a > -10) {
    const int av = vx_find_le_back(g.TD, g.TD->value, 0, p, g.R2);
    const int a1 = av < 0 ? 0 : g.TD->pos[av];
    const int bv = vx_find_le_fwd(g.TD, g.TD->value, p, tlast, g.R2);
    const int span = bv < 0 ? tlast : g.TD->pos[bv] - a1 + 1;
    if (span > frac128(51, g.W)) {
      last = local_histogram(&g.turned->crossings, a1, span, 5);
      if (last.pct[2] > 40) return shape_reject("u 11");
    }
  }
  // 12. The columns from the notch on.
  {
    const LocalHistogram y =
        local_histogram(&g.turned->crossings, x, g.turned->crossings.count - x, 5);
    if (y.pct[3] > (last.pct[3] != 0 ? 27 : 8)) return shape_reject("u 12");
  }
  // 13. Upright stems: the first columns past the notch crossed twice must
  // not end their first run low.
  if (uw.left.a >= 0 && uw.right.a < 11 && poly_mean_abs_angle(g.G, 0, glast) > 0 && g.XC(x) == 1) {
    int c = x;
    while (c < g.W && g.XC(c) != 2) ++c;
    if (c < frac128(90, g.W) && g.XC(c + 1) == 2) {
      int low = 0;
      for (int col = c; col <= c + 1; ++col) {
        const int stride = g.up->header.bytes_per_row;
        const uint8_t* bits = g.up->header.row(0);
        const int ink = column_find_next_set(bits, stride, 0, col, g.R);
        const int blank = column_find_next_clear(bits, stride, ink, col, g.R);
        low += pct(blank, g.R) > 31;
      }
      if (low == 2) return shape_reject("u 13");
    }
  }
  // 14.
  if (uw.left.convex && uw.right.convex) {
    const int h = g.TF->value[p] - g.TD->value[p];
    const int gi = poly_vertex_at_or_before(g.G, h);
    const int fi = poly_vertex_at_or_before(g.F, h);
    if (gi < 0 || fi < 0) return shape_reject("u 14");
    const int d1 = poly_mean_angle_dev(g.G, gi, glast, uw.left.a);
    const int d2 = poly_mean_angle_dev(g.F, fi, flast, uw.right.a);
    if (d1 < 10 && d2 < 10 && uw.left.a > 5 && uw.right.a > 5 && uw.left.a + uw.right.a > 15)
      return shape_reject("u 14");
    const int sl = uw.left.s;
    const int sr = uw.right.s;
    if (sl > 0 && sr > 0 && g.G->pos[sl] > frac128(15, g.R) && g.F->pos[sr] > frac128(15, g.R) &&
        poly_mean_angle(g.G, 0, sl) < -20 && poly_mean_angle(g.F, 0, sr) < -20)
      return shape_reject("u 14");
  }
  return true;
}

// Steps 15 and 16: the base is wide enough, the side notches small.
bool u_base_width_fits(const LetterGlyph& g) {
  int& fw = uw.fw;
  // 15. The base is wide enough.
  if (g.BF->vertex_count == 2) return shape_reject("u 15");
  {
    const int i = vx_first_le(g.BF, g.R2);
    const int j = vx_last_le(g.BF, g.R2);
    if (i < 0 || j < 0) return shape_reject("u 15");
    fw = g.BF->pos[j] - g.BF->pos[i];
    const int t = (51 * g.W + 13) >> 7;
    const int r = frac128(109, g.R);
    if (fw < t || g.W - side_sample(g.right, r) - side_sample(g.left, r) - 1 < t)
      return shape_reject("u 15");
  }
  // 16.
  if (pct(poly_area(g.RD), g.RW) > 15 || pct(poly_area(g.LD), g.RW) > 15)
    return shape_reject("u 16");
  {
    const FitPeaks lp = fit_peaks(g.LD);
    if (lp.n > 0 && g.LD->value[lp.last()] > 1 && g.LD->pos[lp.last()] > (64 * g.R) >> 7)
      return shape_reject("u 16");
  }
  return true;
}

// Steps 17 and 18: the base and a notch at its foot, and the left side's
// foot.
bool u_base_notch_fits(const LetterGlyph& g) {
  const ShapeTestInputs& in = shape_test_inputs();
  const int glast = last_of(g.G);
  const int p = uw.p;
  const int x = uw.x;
  const int a8 = uw.a8;
  const int b8 = uw.b8;
  int& f = uw.f;
  // 17. The base: f = 1 for a real notch at its foot.
  {
    const FitPeaks bp = fit_peaks(g.BD);
    const int t0 = g.TD->pos[a8];
    const int t1 = g.TD->pos[b8];
    auto centred = [&](int c) { return std::abs((t0 + t1) / 2 - c) < frac128(26, t1 - t0); };
    int k = -1;
    if (bp.n == 0) {
      // a. A round base: the stroke keeps its width.
      if (poly_mean_abs_angle(g.BF, 0, last_of(g.BF)) > 40) {
        EdgeProfileSet* s = &in.scratch_glyph_a->left;
        *s = *g.left;
        const int n = std::clamp<int>(s->count, 0, 64);
        int sums[64] = {};
        int low = 0;
        for (int r = 0; r < n; ++r) {
          sums[r] = side_sample(g.left, r) + side_sample(g.right, r);
          low = r == 0 ? sums[r] : std::min(low, sums[r]);
        }
        for (int r = 0; r < n; ++r)
          s->samples[r] = static_cast<int8_t>(std::min(sums[r] - low, g.W));
        profile_fit_polyline_auto(s);
        const PolyProfile* width_fit = fine_of(s);
        const int from = poly_vertex_at_or_before(width_fit, g.R / 3);
        const int to = poly_vertex_at_or_after(width_fit, 2 * g.R / 3);
        if (from < 0 || to < 0) return shape_reject("u 17");
        if (std::abs(poly_mean_angle(width_fit, from, to)) > 15) return shape_reject("u 17");
      }
    } else if (bp.n == 2) {
      // b.
      const int k0 = bp.v[0];
      if (g.BD->value[k0] > frac128(38, g.R - 1) || g.BD->value[k0] > frac128(38, g.BF->value[k0]))
        return shape_reject("u 17");
      k = bp.v[1];
    } else if (bp.n == 1) {
      // c.
      k = bp.first();
      const int c = g.BD->pos[k];
      if (c < frac128(77, g.W)) {
        if (centred(c) && g.ink(g.R / 3) <= g.cink(c)) return shape_reject("u 17");
        int notch = 0;
        const GlyphImage* left_part = u_left_part(g, &notch);
        if (left_part == nullptr) return shape_reject("u 17");
        if (left_part->crossings.class_percent[1] < 80 &&
            pct(poly_deepest_vertex(depth_of(&left_part->right)), notch) < 25)
          return shape_reject("u 17");
      }
    } else {
      // d.
      return shape_reject("u 17");
    }
    if (bp.n >= 1) {
      // e.
      const int e = g.BD->value[k];
      if (e > frac128(83, g.R - 1)) return shape_reject("u 17");
      if (e > 1) {
        if (e < g.BF->value[k] - frac128(15, g.R) || g.BD->pos[k] < frac128(51, g.W))
          return shape_reject("u 17");
        if (g.TD->value[p] + e > frac128(96, g.R) && e > frac128(38, g.R) && g.BD->pos[k] < x)
          return shape_reject("u 17");
        if (g.TD->value[p] <= frac128(70, g.R) && e >= frac128(20, g.R) && centred(g.BD->pos[k]))
          return shape_reject("u 17");
        const int j = vx_find_le_back(g.BD, g.BD->value, 0, k, e >> 1);
        if (j >= 0 && k - j > 1 && g.BD->angle[j] > 60 && g.BD->angle[k - 1] < 20)
          return shape_reject("u 17");
        f = 1;
      }
    }
  }
  // 18. The left side does not bend back sharply at its foot.
  if (glast >= 1) {
    int k = glast - 1;
    while (k >= 0 && g.G->turn[k] >= 1) --k;
    if (k > 0 && g.G->angle[glast - 1] - g.G->angle[k] > 115) return shape_reject("u 18");
  }
  return true;
}

// Steps 23 to 25, for a letter that step 22 left unstyled: the left stem
// from vertex s, the left part alone, and the style.
bool u_plain_shape_fits(const LetterGlyph& g, int s) {
  CurrentGlyphState& state = current_glyph_state();
  const int glast = last_of(g.G);
  const int p = uw.p;
  const int z3 = uw.z3;
  // 23.
  if (s >= glast) {
    if (z3 > 0) return shape_reject("u 23");
    if (poly_all_turns_nonneg(g.F) && g.F->vertex_count > 2 && u_right_part_closed(g, p))
      return shape_reject("u 23");
    if (g.H(3) > 30) return shape_reject("u 23");
  }
  // 24. The left part alone is one stroke.
  if (second_job_mode_set()) {
    int notch = 0;
    const GlyphImage* left_part = u_left_part(g, &notch);
    if (left_part == nullptr) return shape_reject("u 24");
    if (fit_peaks(depth_of(&left_part->right)).n > 1 || left_part->crossings.class_percent[1] < 80)
      return shape_reject("u 24");
  }
  // 25.
  state.test_style = row_ink_run_check(frac128(42, g.R), frac128(70, g.R), 0, frac128(42, g.R), 2)
                         ? kTestStyleSerif
                         : kTestStylePlain;
  return true;
}

}  // namespace

int shape_rule_u() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const int glast = last_of(g.G);
  const int flast = last_of(g.F);
  uw = UWork{};

  // 1.
  if (pct(g.R, g.W) < 65 || pct(g.R, g.W) > 330 || !u_crossings_fit(g)) return shape_reject("u 1");
  // 2. to 18. Each step has named its check when it fails.
  if (!u_stems_fit(g)) return 0;
  if (!u_bowl_fits(g)) return 0;
  if (!u_columns_fit(g)) return 0;
  if (!u_base_width_fits(g)) return 0;
  if (!u_base_notch_fits(g)) return 0;
  const int p = uw.p;
  const int fw = uw.fw;
  const int f = uw.f;
  // 19. Where the left stem starts.
  int s = vx_argmin_fwd(g.G, g.G->value, 0, poly_vertex_at_or_before(g.G, frac128(38, g.R)));
  if (s < 0) return shape_reject("u 19");
  s = std::max(s, 1);
  while (s < glast && g.G->turn[s] >= 1) ++s;
  // 20.
  if (u_flat_base(g, fw, f)) return shape_reject("u 20");
  // 21.
  const int v = u_repair_vertex();
  // 22.
  bool styled = false;
  if (s < glast) {
    // a.
    const int dx = g.G->value[s] - vx_min(g.G, g.G->value, 0, s);
    if (pct(dx, g.W - 1) > 30) return shape_reject("u 22");
    // b.
    int j = flast;
    for (int i = 1; i <= flast; ++i)
      if (g.F->turn[i] < 1) {
        j = i;
        break;
      }
    if (j == flast) {
      // c. A right side that keeps turning.
      const int k = vx_argmin_fwd(g.F, g.F->value, 0, flast);
      if (k < 0) return shape_reject("u 22");
      if (g.F->pos[k] <= g.R2 && poly_mean_angle(g.F, k, flast) > 10 && f == 0) {
        if (dx > frac128(15, g.W)) return shape_reject("u 22");
        if (k != 0 && g.F->pos[k] > 2) {
          const int a = poly_mean_angle(g.F, 0, k);
          if (a >= -79 && a <= 9) return shape_reject("u 22");
        }
        if (u_right_part_closed(g, p)) return shape_reject("u 22");
        if (poly_mean_angle(g.G, 0, glast) < 5 && poly_mean_angle(g.F, 0, flast) > 7 &&
            poly_mean_abs_angle(g.F, 0, flast) - poly_mean_abs_angle(g.G, 0, glast) > 5)
          return shape_reject("u 22");
      }
    } else {
      // d.
      const int r = g.F->pos[j];
      if (r < frac128(38, g.R)) {
        if (vx_min(g.F, g.F->value, 0, j) > g.W4) return shape_reject("u 22");
        int k = flast - 1;
        while (k >= 1 && g.F->turn[k] > 0) --k;
        if (k >= 1 && pct(g.F->pos[k], g.R) > 70 && g.F->angle[k - 1] > 30)
          return shape_reject("u 22");
        bool turning = true;
        for (int i = j + 1; i <= flast - 1; ++i) turning = turning && g.F->turn[i] >= 1;
        const int near = std::abs(g.G->pos[s] - r);
        if ((near < 3 || near < frac128(6, g.R)) && turning && f == 0) {
          if (v != 0) u_repair_column(v);
          state.test_style = kTestStyleSerif;
          return kSetCaseU;
        }
      } else if (r > frac128(70, g.R)) {
        if (f == 0 && pct(g.R, g.W) > 140) return shape_reject("u 22");
        if (row_ink_run_check(frac128(42, g.R), frac128(70, g.R), 0, frac128(42, g.R), 2))
          state.test_style = kTestStyleSerif;
        styled = true;  // on to step 26
      } else if (g.F->turn[j] < -120) {
        return shape_reject("u 22");
      }
    }
  }
  if (!styled && !u_plain_shape_fits(g, s)) return 0;
  // 26.
  if (v != 0) u_repair_column(v);
  return kSetCaseU;
}
