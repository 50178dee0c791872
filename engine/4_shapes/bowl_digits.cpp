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

#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "2_records/char_codes.h"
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
  const int H = g.R;
  const int W0 = g.W;
  const PolyProfile* K = g.INK();
  const int kl = last_of(K);
  const int v = poly_vertex_at_or_before(K, (3 * H) / 4);
  if (v < 0 || K->value[v] > (3 * W0) / 5) return false;
  const int a = vx_argmax_fwd(K, K->value, 0, v);
  if (a < 0 || K->value[a] < (3 * W0) / 4 || K->pos[a] < H / 3) return false;
  const int b = vx_argmax_fwd(K, K->value, v, kl);
  if (b < 0 || K->value[b] < (3 * W0) / 4) return false;
  if (crossing_levels(&g.up->crossings, W0, 2) != 5201) return false;
  if (crossing_levels(&g.turned->crossings, H, 2) != 5329) return false;
  const PolyProfile* T = fine_of(g.top);
  const int f = vx_first_le(T, H >> 2);
  const int gg = vx_last_le(T, H >> 2);
  if (f < 0 || gg < 0) return false;
  const int a1 = T->pos[f];
  const int b1 = T->pos[gg];
  if (pct(iabs(W0 - b1 - a1 - 1), W0) > 12) return false;
  if (!in_range(pct(b1 - a1, W0 - 1), 50, 70)) return false;
  const PolyProfile* B = fine_of(g.bottom);
  const int fb = vx_first_le(B, H >> 2);
  const int gb = vx_last_le(B, H >> 2);
  return fb >= 0 && gb >= 0 && pct(B->pos[gb] - B->pos[fb], W0 - 1) > 94;
}

// A waist on one side: the first vertex from 1 (below the last) that does
// not turn outward; *row is the middle of the flat run of rows around it
// when that run is short, else the vertex's row. Answers the vertex, or the
// last vertex when there is none.
int eight_waist(const EdgeProfileSet* side, int H, int* row) {
  const PolyProfile* P = fine_of(side);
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
  if (c - h - 1 < ((H < 20 ? 58 : 45) * (H - 1)) / 128) {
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

}  // namespace

int shape_rule_8() {
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W0 = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const int ll = last_of(L);
  const int rl = last_of(R);
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  if (g.H(2) <= 25 || !in_range(g.M(2), 41, 59)) return shape_reject("8 1");
  if (eight_plain(g)) return '8';
  // 2, 3. The left waist.
  int t = 0;
  int u = eight_waist(g.left, H, &t);
  if (u != 0 && u < ll && t < ((38 * H + 26) >> 7)) return shape_reject("8 2");
  if (u >= ll) u = 0;
  if (t > ((83 * H - 19) >> 7)) return shape_reject("8 3");
  // 4. The right waist.
  int D = 0;
  int d = eight_waist(g.right, H, &D);
  if (d < rl) {
    if (D < ((38 * H + 26) >> 7) || D > ((83 * H - 19) >> 7) || R->value[d] > frac128(64, W0))
      return shape_reject("8 4");
  } else {
    D = t;
    d = 0;
  }
  // 5. No waist on the left: trace it.
  if (u == 0) {
    if (d == 0) D = t = frac128(58, H);
    if (side_sample(g.left, t) == 0) return shape_reject("8 5");
    int r = 0;
    int c = 0;
    glyph_trace_ink_boundary(g.up, t, 0, 1, &r, &c, nullptr);
    if (side_sample(g.left, r) != 0) c += 1;
    if (!eight_waist_angles(L, D, r, c)) return shape_reject("8 5");
    t = r;
  }
  // 6. No waist on the right.
  const int d_found = d;
  if (d == 0) {
    if (side_sample(g.right, t) == 0) return shape_reject("8 6");
    int r = 0;
    int c = 0;
    glyph_trace_ink_boundary(g.up, t, W0 - 1, 3, &r, &c, nullptr);
    c = side_sample(g.right, r) == 0 ? W0 - c - 1 : W0 - c;
    if (!eight_waist_angles(R, t, r, c)) return shape_reject("8 6");
    D = r;
  }
  // 7.
  if (u != 0 && !convex(L, u, ll)) return shape_reject("8 7");
  if (d != 0 && !convex(R, d, rl)) return shape_reject("8 7");
  // 8. Both sides alike.
  if (u != 0 && d != 0) {
    const int lim = H < 21 ? 40 : 26;
    const int r0 = poly_mean_abs_angle(R, 0, d);
    const int r1 = poly_mean_abs_angle(R, d, rl);
    const int l0 = poly_mean_abs_angle(L, 0, u);
    const int l1 = poly_mean_abs_angle(L, u, ll);
    if (iabs(r0 + r1 - l0 - l1) > lim || iabs(r0 - l1) > 30 || iabs(r1 - l0) > 30)
      return shape_reject("8 8");
    if (pct(iabs(R->value[d] - L->value[u]), W0) > 33) return shape_reject("8 8");
    if (mean_abs_angle(coarse_of(g.top)) < 20 && pct(R->value[d], W0) > 25) return shape_reject("8 8");
  }
  // 9. The top and bottom each bulge once.
  {
    const PolyProfile* TC = coarse_of(g.top);
    const PolyProfile* BC = coarse_of(g.bottom);
    const int a = vx_first_le(TC, t);
    const int b = vx_last_le(TC, D);
    if (a < 0 || b < 0 || !convex(TC, a, b)) return shape_reject("8 9");
    const int a2 = vx_first_le(BC, H - t - 1);
    const int b2 = vx_last_le(BC, H - D - 1);
    if (a2 < 0 || b2 < 0 || !convex(BC, a2, b2)) return shape_reject("8 9");
    const PolyProfile* BD = depth_of(g.bottom);
    if (vx_max(BD, BD->value, 0, last_of(BD)) != 0) return shape_reject("8 9");
    if (pct(iabs(D - t), H - 1) > 15) return shape_reject("8 9");
  }
  // 10. The lower bowl.
  const int o = (D + t) >> 1;
  GlyphImage* S = in.scratch_glyph_a;
  glyph_extract_rect(S, g.turned, 0, o, W0 - 1, H - 1);
  if (S->header.rows <= 0 || S->header.width <= 0) return shape_reject("8 10");
  glyph_build_edge_profile(S, 0);
  {
    const FitPeaks k = fit_peaks(&S->left.depth);
    for (int n = 0; n < k.n; ++n)
      if (S->left.depth.value[k[n]] > 1) return shape_reject("8 10");
  }
  // 11.
  if (second_job_mode_set() && ((g.up->header.flags & 2) || D < t)) {
    glyph_row_crossings(S);
    if (S->crossings.class_position[2] < 41) return shape_reject("8 11");
    GlyphImage* U = in.scratch_glyph_b;
    glyph_extract_rect(U, g.turned, 0, 0, W0 - 1, o);
    glyph_row_crossings(U);
    if (U->crossings.class_position[2] > 59) return shape_reject("8 11");
    if (pct(t - D, H) > 10 && pct(iabs(R->value[d] - L->value[u]), W0) > 20)
      return shape_reject("8 11");
  }
  // 12.
  {
    const PolyProfile* SF = &S->left.fine;
    const int sl = last_of(SF);
    const int a = vx_argmin_back(SF, SF->value, 0, sl);
    if (a >= 0 && a < sl - 1 && SF->angle[a] > 60 && SF->angle[a + 1] < 1 &&
        SF->value[a + 1] < frac128(90, S->header.width) && poly_mean_angle(SF, a + 1, sl) < 10)
      return shape_reject("8 12");
  }
  // 13. Walks along the waists.
  const int start_col = u != 0 ? L->value[u] - 1 : side_sample(g.left, t) - 1;
  {
    const int sr = u != 0 ? L->pos[u] : t;
    int r = 0;
    int c = 0;
    glyph_walk_edge(g.up, sr, start_col, 1, &r, &c);
    if (r > sr + 1 && side_sample(g.left, r) + 1 < c) return shape_reject("8 13");
    if (d != 0) {
      glyph_walk_edge(g.up, R->pos[d], W0 - R->value[d], 2, &r, &c);
      if (r < R->pos[d] - 1 && c < W0 - side_sample(g.right, r) - 1) return shape_reject("8 13");
    }
  }
  // 14. The bottom and top of the outline.
  {
    const PolyProfile* BF = fine_of(g.bottom);
    const int z = g.ink(H - 1) < 2 ? 1 : 0;
    const int m = poly_level_crossing_fwd(BF, 0, z);
    if (d == 0) d = std::max(poly_vertex_at_or_after(R, D), 0);
    const int k = vx_argmin_fwd(R, R->value, d, rl);
    if (k < 0) return shape_reject("8 14");
    if (m < frac128(51, poly_level_crossing_back(BF, R->value[k], z))) return shape_reject("8 14");
    const int s = poly_level_crossing_back(fine_of(g.top), 0, g.ink(0) < 2 ? 1 : 0);
    const int diff = iabs(m - s);
    if (diff > 256) {
      const int q = pct(diff, s + m);
      if (q > (H < 25 ? 65 : 45) || (diff > 512 && q > 45)) return shape_reject("8 14");
    }
  }
  // 15. The slant.
  int e = 0;
  {
    int a = 0;
    int b = 0;
    const int len = poly_longest_straight_run(L, 90, 15, &a, &b, 1);
    if (pct(len, g.left->count - 1) >= 71) {
      if (!angle_between(L->pos[a], L->value[b], L->pos[b], L->value[a], &e))
        return shape_reject("8 15");
    } else {
      const int a1 = u != 0 ? u - 1 : poly_vertex_at_or_before(L, t);
      const int b1 = d_found != 0 ? d - 1 : poly_vertex_at_or_before(R, D);
      const int fl = vx_argmin_fwd(L, L->value, 0, a1);
      const int fr = vx_argmin_fwd(R, R->value, 0, b1);
      const int a2 = u != 0 ? u + 1 : poly_vertex_at_or_after(L, t);
      const int b2 = d_found != 0 ? d + 1 : poly_vertex_at_or_after(R, D);
      const int l1 = vx_argmin_fwd(L, L->value, a2, ll);
      const int l2 = vx_argmin_back(L, L->value, a2, ll);
      const int r1 = vx_argmin_fwd(R, R->value, b2, rl);
      const int r2 = vx_argmin_back(R, R->value, b2, rl);
      if (fl < 0 || fr < 0 || l1 < 0 || l2 < 0 || r1 < 0 || r2 < 0) return shape_reject("8 15");
      const int wu = W0 - L->value[fl] - R->value[fr] - 1;
      const int cu = (L->value[fl] + W0 - R->value[fr] - 1) >> 1;
      const int ru = (R->pos[fr] + L->pos[fl]) >> 1;
      const int yl = (L->pos[l1] + L->pos[l2]) >> 1;
      const int yr = (R->pos[r1] + R->pos[r2]) >> 1;
      const int cl = side_sample(g.left, yl);
      const int cr = side_sample(g.right, yr);
      if (iabs(yl - yr) > frac128(15, H) && yr > frac128(102, H)) return kSetA8;
      if (!in_range(pct(wu, W0 - cl - cr - 1), 65, 133)) return shape_reject("8 15");
      if (!angle_between(ru, (cl + W0 - cr - 1) >> 1, (yl + yr) >> 1, cu, &e))
        return shape_reject("8 15");
    }
  }
  // 16. De-slant for the two checks that follow.
  if (!in_range(e, -10, 34)) return shape_reject("8 16");
  LetterGlyph s = g;
  if ((H > 25 && e > 3) || (e <= 25 && e >= 18 - frac128(51, H))) {
    if (!shear_into(in.scratch_glyph_b, g.up, e)) return shape_reject("8 16");
    glyph_transpose(in.scratch_glyph_c, in.scratch_glyph_b);
    glyph_build_edge_profiles(in.scratch_glyph_b);
    glyph_build_edge_profile(in.scratch_glyph_c, 0);
    s = glyph_view(in.scratch_glyph_b, in.scratch_glyph_c);
  }
  // 17.
  {
    const FitPeaks lk = fit_peaks(depth_of(s.left));
    const FitPeaks rk = fit_peaks(depth_of(s.right));
    const int left = lk.n > 0 ? depth_of(s.left)->value[lk[0]] : 0;
    const int right = rk.n > 0 ? depth_of(s.right)->value[rk[0]] : 0;
    if (pct(left, s.W) - pct(right, s.W) > 15) return shape_reject("8 17");
  }
  // 18.
  if (3 * poly_level_crossing_fwd(fine_of(s.top), 0, 0) < poly_level_crossing_back(fine_of(s.top), 0, 0))
    return shape_reject("8 18");
  // 19. A long one-crossing waist: a g or an 8; else an s or an 8.
  int w = 0;
  int f = 0;
  eight_waist_run(g, o, &w, &f);
  const int xh = line_x_height();
  const int tall = line_tall_height();
  const bool short_glyph = pct(xh, tall) > 62 && page_rows(g) < float_bound();
  const bool low = line_has_baseline() && page_bottom(g) > baseline_under(g) - (line_band_height() >> 1);
  if (pct(f - w, H - 1) > 26) {
    if (xh != 0 && tall != 0 && shape_rule_g() == 0 && (low || short_glyph))
      return shape_reject("8 19");
    return kSetSmallG8;
  }
  if (xh != 0 && tall != 0 && shape_rule_s() == 0 && (short_glyph || low))
    return shape_reject("8 19");
  // 20.
  if (e < 4 && frac128(83, W0) < W0 - R->value[d] - start_col && frac128(26, H) < f - w)
    return kSetSB8;
  // 21.
  if (H < 27) {
    int count[64] = {};
    for (int r = t + 1; r < H && r < 64; ++r) {
      const int v = side_sample(g.left, r);
      if (v >= 0 && v < W0 && v < 64) ++count[v];
    }
    int best = 0;
    for (int v = 1; v < W0 && v < 64; ++v)
      if (count[v] > count[best]) best = v;
    if (count[best] > (((H - t) * 77 - 13) >> 7)) return kSetSB8;
  }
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
  const PolyProfile* T = fine_of(six.g.top);
  const int x = vx_last_le(T, six.g.R / 3);
  if (x < 0) return 0;
  const int c = pct(T->pos[x], six.g.W);
  if (c < 50) {
    six.flags |= kSixTopShort;
    if (in_range(c, 16, 34)) six.flags |= kSixTopMiddle;
  }
  return convex(T, 0, x) ? c : 0;
}

int six_bottom() {
  const PolyProfile* B = fine_of(six.g.bottom);
  const int m = mean_abs_angle(B);
  if (m <= 10) six.flags |= kSixBottomFlat;
  if (m < 25) six.flags |= kSixBottomFairlyFlat;
  const int x = vx_last_le(B, six.g.R >> 1);
  if (x < 0) return -1;
  six.bottom_extent = B->pos[x];
  if (pct(six.bottom_extent, six.g.W) <= 64) return -1;
  const PolyProfile* BC = coarse_of(six.g.bottom);
  const int v = poly_vertex_at_or_before(BC, six.bottom_extent);
  return v >= 0 && convex(BC, 0, v) ? m : -1;
}

int six_bowl(int a) {
  const LetterGlyph& g = six.g;
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* R = fine_of(g.right);
  const PolyProfile* RD = depth_of(g.right);
  const int rl = last_of(R);
  const ShapeTestInputs& in = shape_test_inputs();
  // 1.
  const FitPeaks k = fit_peaks(RD);
  if (k.n > 1) return 0;
  int q = 0;
  int lf = 0;
  int rf = 0;
  int h = 0;
  int b = 0;
  if (k.n == 1) {
    q = k[0];
    const Feet f = feet_of(R, q);
    lf = f.left;
    rf = f.right;
    if (!convex(R, 0, lf)) return 0;
    h = RD->value[q];
    b = pct(h, W);
  } else {
    q = vx_first_le(R, W >> 1) - 1;
    if (q < 0) return 0;
    rf = q;
    if (poly_mean_abs_angle(R, 0, q) > 10) return 0;
  }
  // 2.
  const int gv = pct(R->value[q], W);
  const int e = R->pos[q];
  if (b < 15 || gv < 30) six.flags |= kSixRightWeak;
  if (gv > 65 && b < 10) {
    const int j = vx_first_le(R, W >> 1) - 1;
    if (j >= 0 && in_range(pct(R->pos[j], H), 40, 60)) six.flags |= kSixRightNotchMid;
  }
  // 3.
  if (!convex(R, rf, rl)) return 0;
  // 4.
  int y = e;
  if (b < 50) {
    int c = 0;
    glyph_walk_edge(g.up, e, W - h, 2, &y, &c);
  }
  glyph_band_row_crossings(&in.scratch_glyph_a->crossings, g.turned, 0, 0, W - 1, y);
  {
    const CrossingBlock& cb = in.scratch_glyph_a->crossings;
    if (cb.class_percent[2] > 20) return 0;
    if (cb.class_percent[2] != 0 && cb.class_position[2] < 62) return 0;
  }
  // 5.
  if (k.n == 1) {
    const int dv = vx_argmax_back(RD, RD->value, 0, rl);
    if (RD->value[dv] > 1) {
      const int c = pct(R->pos[dv], H);
      if (c < 17 || c > 52) return 0;
    }
  }
  // 6.
  const PolyProfile* L = fine_of(g.left);
  const int u = poly_level_crossing_fwd(L, 0, 0);
  const int v = poly_level_crossing_back(L, 0, 0);
  if (u < 300 && pct(u, v) < 40) return 0;
  // 7. The part below row e.
  GlyphImage* S = in.scratch_glyph_a;
  glyph_extract_rect(S, g.turned, 0, e, W - 1, H - 1);
  if (S->header.rows <= 0 || S->header.width <= 0) return 0;
  glyph_row_crossings(S);
  {
    const CrossingBlock& cb = S->crossings;
    if (cb.class_percent[2] < 15 || cb.class_percent[3] > 20 || cb.class_percent[4] > 0 ||
        !in_range(cb.class_position[2], 30, 70))
      return 0;
  }
  // 8. Its top edge, repaired once.
  bool repaired = false;
  const PolyProfile* P = &S->left.fine;
  for (;;) {
    glyph_build_edge_profile(S, 0);
    const int dl = last_of(P);
    const FitPeaks pk = fit_peaks(&S->left.depth);
    bool repair = false;
    if (pk.n > 1) {
      repair = true;
    } else if (pk.n == 0) {
      return 100;
    } else {
      const int p = pk[0];
      if (P->value[p] <= ((H - e) >> 1)) break;
      const Feet pf = feet_of(P, p);
      int prf = pf.right;
      const int twos = crossing_rows_equal(&g.up->crossings, 0, e - 1, 2);
      if (prf < dl && poly_mean_abs_angle(P, prf, dl) < 20 && pct(u, v) < 150) return 0;
      const int o = vx_find_le_fwd(P, P->angle, pf.left, prf, -50);
      if (o > 0) prf = o;
      const int kk = pct(P->pos[prf] - P->pos[pf.left], six.bottom_extent);
      if (kk > 12) {
        const int half = S->header.width >> 1;
        const int yy = P->pos[p];
        const int n = std::min<int>(S->left.count, 64);
        const int r1 = profile_find_le_back(S->left.samples, 0, std::min(yy, n - 1), half);
        const int r2 = profile_find_le_fwd(S->left.samples, yy, n - 1, half);
        if (pct(r2 - r1 - 1, six.bottom_extent) > 12 && pct(u, v) > 200 && twos <= 1 && a > 70 &&
            pct(six.bottom_extent, W) >= 90 && mean_abs_angle(fine_of(g.bottom)) < 30)
          return 0;
      }
      if (kk <= 30 && pct(R->pos[lf], H) <= 15 && twos == 0) break;
      repair = true;
    }
    if (repair) {
      if (repaired) return 0;
      if (profile_find_stroke_gap(S, 0) == 0) return 0;
      S->left.fine.vertex_count = 0;
      repaired = true;
    }
  }
  // 9.
  const int from = poly_vertex_at_or_before(P, W >> 1);
  return (from < 0 ? 0 : poly_mean_abs_angle(P, from, last_of(P))) + 1;
}

}  // namespace

int shape_rule_6() {
  six = SixWork{};
  six.g = shape_view();
  const LetterGlyph& g = six.g;
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const int ll = last_of(L);
  // 1.
  if (second_job_mode_set() && H < 10 && W < 10) return shape_reject("6 1");
  if (pct(H, W) <= 84 || g.H(2) <= 14) return shape_reject("6 1");
  // 2.
  six.flags = 0;
  if (!convex(coarse_of(g.left))) return shape_reject("6 2");
  {
    const PolyProfile* LD = depth_of(g.left);
    if (LD->value[poly_deepest_vertex(LD)] != 0) return shape_reject("6 2");
  }
  // 3.
  {
    const int v = poly_vertex_at_or_before(L, 2);
    if (v >= 0 && L->angle[v] >= -1) six.flags |= kSixLeftNotBowed;
    if (pct(L->pos[vx_argmin_back(L, L->value, 0, ll)], H) >= 96) six.flags |= kSixLeftNotBowed;
  }
  // 4.
  if (mean_abs_angle(L) < 15 && iabs(mean_angle(L)) < 10)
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
    const PolyProfile* K = g.INK();
    const int kl = last_of(K);
    const int lo = vx_argmin_back(K, K->value, 1, kl - 1);
    const int gg = lo >= 0 ? vx_find_le_fwd(K, K->angle, lo, kl, -1) : -1;
    if (gg >= 0 && gg < kl - 1) {
      const int o = vx_argmin_fwd(K, K->value, gg, kl - 1);
      if (o >= 0 && pct(K->value[lo], K->value[o]) < 27) {
        if (lo < 2) return 211;
        if (min_turn(K, 1, lo - 1) >= -119) return kSetOAcute6;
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
  const PolyProfile* B = fine_of(g.bottom);
  const int c = vx_first_le(B, (g.R + 2) >> 2);
  const int x = vx_last_le(B, frac128(51, g.R));
  if (c < 0 || x < 0 || !convex(B, c, x)) return 0;
  const int s = B->pos[x] - B->pos[c];
  return s == 0 ? 1 : s;
}

int nine_top_span(const LetterGlyph& g) {
  const PolyProfile* T = fine_of(g.top);
  const int c = vx_first_le(T, frac128(51, g.R));
  const int x = vx_last_le(T, frac128(51, g.R));
  if (c < 0 || x < 0) return 0;
  if (!second_job_mode_set() && !convex(T, c, x)) return 0;
  const int s = T->pos[x] - T->pos[c];
  return s == 0 ? 1 : s;
}

}  // namespace

int shape_rule_9() {
  const LetterGlyph& g = shape_view();
  const int H = g.R;
  const int W = g.W;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* LD = depth_of(g.left);
  const PolyProfile* R = fine_of(g.right);
  const int ll = last_of(L);
  const ShapeTestInputs& in = shape_test_inputs();
  int flags = 0;
  // 1.
  if (!convex(R) || R->angle[0] > 0) return shape_reject("9 1");
  if (mean_abs_angle(R) < 15 && iabs(mean_angle(R)) < 10) flags |= 0x20;
  // 2. The notch on the left above the tail.
  int o = 0;
  {
    const FitPeaks k = fit_peaks(LD);
    if (k.n > 1) return shape_reject("9 2");
    if (k.n == 1) {
      o = k[0];
      const Feet f = feet_of(LD, o);
      if (pct(L->pos[f.left], H) < 8) return shape_reject("9 2");
      if (f.left + 1 > ll || !convex(L, 0, f.left + 1)) return shape_reject("9 2");
    } else {
      flags |= 1;
      o = vx_last_le(L, W >> 1);
      if (o < 0) return shape_reject("9 2");
      if (poly_mean_abs_angle(L, o, ll) > 10) return shape_reject("9 2");
    }
  }
  // 3.
  const int v = L->value[o];
  const int r = L->pos[o];
  const int e = pct(v, W);
  if (e <= 14 || !in_range(pct(r, H), 40, 85)) return shape_reject("9 3");
  // 4.
  {
    const int k = vx_argmax_fwd(L, profile_signed(L->run), 0, o);
    if (k >= 0 && pct(L->run[k], r) > 80 && L->angle[k] < -8) return shape_reject("9 4");
  }
  // 5.
  if (e > 65 && pct(LD->value[o], W) < 10) {
    const int o2 = vx_last_le(L, W >> 1);
    if (o2 >= 0 && in_range(pct(L->pos[std::min(ll, o2 + 1)], H), 40, 60)) flags |= 0x10;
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
    glyph_walk_edge(g.up, (a + b) >> 1, W / 2, 3, &sr, &sc);
    if (sc == 0) return shape_reject("9 7");
  }
  // 8.
  if (g.H(1) + g.H(2) <= 84) return shape_reject("9 8");
  // 9.
  if (e < 60) {
    n = multi_crossing_rows(&g.up->crossings, r, H - 1);
    int r1 = 0;
    int c1 = 0;
    glyph_walk_edge(g.up, r, v - 1, 0, &r1, &c1);
    if (pct(r - r1, H) > 10 && n > 1) return shape_reject("9 9");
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
    GlyphImage* U = in.scratch_glyph_a;
    glyph_extract_rect(U, g.turned, 0, 0, W - 1, r);
    if (U->header.rows <= 0 || U->header.width <= 0) return shape_reject("9 11");
    glyph_row_crossings(U);
    if (U->crossings.class_percent[2] < 20 || !in_range(U->crossings.class_position[2], 30, 70))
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
