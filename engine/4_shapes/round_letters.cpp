// The round letters without stems: o (with O, 0, the ring and the degree
// sign), e, c, a and the single-storey a (table entries 4, 0, 12, 2, 3).
//
// Sections: shared pieces; o; e; c; a; the single-storey a.
//
// The o, e and a tests tighten the page glyph store's entry of an accepted
// glyph so that a later glyph of another letter does not match it there.
#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "2_records/glyph_store.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;

namespace {

// ---- shared pieces --------------------------------------------------------------------

int peaks(const PolyProfile* p) { return poly_count_peaks(nullptr, p); }
int largest(const PolyProfile* p) { return vx_max(p, p->value, 0, last_of(p)); }

// The largest row ink over rows r x 9 / 10 .. r - 1; the first of them is
// read even when the range is empty.
int ink_above(const LetterGlyph& g, int r) {
  const int from = r * 9 / 10;
  int m = g.ink(from);
  for (int i = from + 1; i <= r - 1; ++i) m = std::max(m, g.ink(i));
  return m;
}

// The glyph's height in page pixels, as the line geometry counts.
int page_rows(const LetterGlyph& g) { return g.R << g.up->header.scale_shift; }

// The crossing levels of a block held for at least `hold` rows, as octal
// digits (profile_shape_code).
int crossing_code(const CrossingBlock* block, int extent, int hold) {
  SampleProfile levels{};
  levels.count = block->count;
  levels.extent = static_cast<int16_t>(extent);
  std::copy(block->crossings, block->crossings + 64, levels.samples);
  return profile_shape_code(&levels, hold);
}

// The mouth notch of e and a: on a side (depth fit D, fine fit F) with one
// peak k, rows a0 and a1 around the notch, and where no mask bit is set in
// those rows of the chosen columns, one bit is set in row `row_offset`
// below a0 of the outer mask.
void tighten_notch(StoredGlyph* s, const PolyProfile* D, const PolyProfile* F, int k, int c0,
                   int c1, int row_offset) {
  const int last = last_of(D);
  int kk = k;
  if (kk < last && D->rise[kk] == 0) kk = kk + 1;
  const int h = (D->value[kk] + 1) / 2;
  const int f0 = vx_find_ge_fwd(D, D->value, 0, last, h);
  const int f1 = vx_find_ge_back(D, D->value, 0, last, h);
  if (f0 < 1 || f1 < 0 || f1 + 1 > last) return;
  const int a0 = F->pos[f0 - 1] + 1;
  const int a1 = F->pos[f1 + 1];
  if (a1 - a0 > 3) return;
  const int row = a0 + row_offset;
  if (row < 0 || row > s->rows) return;  // the outer mask has rows + 1 rows
  uint8_t* outer = stored_glyph_outer_mask(s);
  const int stride = stored_glyph_mask_stride(s);
  for (int i = std::max(c0, 0); i <= c1 && i < 8 * stride; ++i)
    if (column_find_next_set(outer, stride, a0, i, std::min(a1, s->rows + 1)) >=
        std::min(a1, s->rows + 1))
      bits_set_span(outer + row * stride, i, 1);
}

// e and a: the stored glyph's masks tightened on one side of the classified
// glyph (side 1 right, 0 left): rebuilt over the middle rows of columns
// m0 .. m1 when that side has no real notch, else, around a narrow notch,
// one outer-mask bit set per free column of n0 .. n1.
void tighten_side(int side, int m0, int m1, int n0, int n1, int row_offset) {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* s = state.current_store_entry;
  if (s == nullptr || state.base_glyph == nullptr || s->rows > 20 || s->width > 20) return;
  const EdgeProfileSet* set = side ? &state.base_glyph->right : &state.base_glyph->left;
  const PolyProfile* D = depth_of(set);
  const PolyProfile* F = fine_of(set);
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks(pk, D);
  if (n >= 2) return;
  if (n == 0 || F->value[pk[0]] <= 2) {
    const int rows = s->rows;
    stored_glyph_rebuild_inner_mask(s, rows / 4, m0, rows / 2, m1 + 1 - m0);
    stored_glyph_rebuild_outer_mask(s, rows / 4, m0, rows / 2, m1 + 1 - m0);
    return;
  }
  tighten_notch(s, D, F, pk[0], n0, n1, row_offset);
}

}  // namespace

// ---- o ------------------------------------------------------------------------------------

namespace {

bool o_side_smooth(const EdgeProfileSet* s) {
  return convex(coarse_of(s)) && peaks(depth_of(s)) == 0;
}

bool o_crossings_ok(const CrossingBlock* b, int extent) {
  const int code = crossing_code(b, extent, 2);
  const uint8_t* p = b->class_percent;
  if (b->count > 9) return p[3] <= 9 && p[4] == 0 && (p[2] > 30 || code == 81);
  return (p[3] == 0 && p[4] == 0 && p[2] > 20) || code == 81;
}

// Forbids ink at the cut corners of a narrow ring, and asks for ink in the
// middle of its top and bottom strokes.
void o_tighten_store() {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* s = state.current_store_entry;
  if (s == nullptr) return;
  const int rows = s->rows;
  const int width = s->width;
  if (pct(width, rows) < (width < 16 ? 90 : 75)) {
    for (int first : {0, rows - rows / 4}) {
      stored_glyph_rebuild_outer_mask(s, first, 0, rows / 4, width / 2);
      stored_glyph_rebuild_inner_mask(s, first, 0, rows / 4, width / 2);
    }
  }
  const GlyphImage* base = state.base_glyph;
  if (width > 11 || base == nullptr) return;
  const int brows = base->header.rows;
  const int bwidth = base->header.width;
  for (int pass = 0; pass < 2; ++pass) {
    int y = 0;
    int x = 0;
    glyph_trace_ink_boundary(base, brows / 2, bwidth / 2, pass == 0 ? 2 : 0, &y, &x, nullptr);
    const int row = std::clamp((y + (pass == 0 ? brows : -1)) / 2, 0, std::max(rows - 2, 0));
    inner_mask_set(s, row, x - 1, 3);
  }
}

}  // namespace

int shape_rule_o() {
  const LetterGlyph& g = shape_view();
  // 1.
  if (g.R <= 5) return shape_reject("o 1");
  // 2. Four smooth sides.
  if (!o_side_smooth(g.left) || !o_side_smooth(g.right) || !o_side_smooth(g.top) ||
      !o_side_smooth(g.bottom))
    return shape_reject("o 2");
  // 3.
  if (!o_crossings_ok(&g.up->crossings, g.W) || !o_crossings_ok(&g.turned->crossings, g.R))
    return shape_reject("o 3");
  // 4.
  if (std::abs(g.M(2) - 50) > 12) return shape_reject("o 4");
  // 5. No straight side.
  for (const EdgeProfileSet* s : {g.left, g.right, g.top, g.bottom})
    if (fine_of(s)->vertex_count == 2) return shape_reject("o 5");
  // 6. The centre line.
  auto centre = [&](int r) { return (side_sample(g.left, r) + g.W - side_sample(g.right, r)) / 2; };
  int d = 0;
  if (!angle_between(2, centre(2), g.R - 3, centre(g.R - 3), &d)) return shape_reject("o 6");
  // 7. The sides follow the centre line alike.
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* Rf = fine_of(g.right);
  const int e = poly_mean_angle_dev(L, 0, last_of(L), d);
  const int f = poly_mean_angle_dev(Rf, 0, last_of(Rf), -d);
  if (std::abs(e - f) > 11) return shape_reject("o 7");
  const int h = poly_mean_angle_dev(fine_of(g.top), 0, last_of(fine_of(g.top)), -d);
  const int l = poly_mean_angle_dev(fine_of(g.bottom), 0, last_of(fine_of(g.bottom)), d);
  if (std::abs(l - h) > (g.R < 10 ? 25 : 14)) return shape_reject("o 7");
  // 8. Long straight sides stand upright.
  int v = 0;
  for (const PolyProfile* side : {L, Rf}) {
    const int k = poly_longest_segment(side);
    if (k < 0) return shape_reject("o 8");
    v = pct(side->run[k], g.R);
    if (v > 70 && std::abs(side->angle[k]) > 5) return shape_reject("o 8");
  }
  if ((v > 80 && e > 15) || (v > 70 && e > 20)) return shape_reject("o 8");
  // 9. The four corners are cut alike.
  {
    const int A = pct(g.cink(0), g.cink(1));
    const int C = pct(g.cink(g.W - 1), g.cink(g.W - 2));
    const int top_row = g.ink(1) >= 2 * g.ink(0) ? 1 : 0;
    const int bottom_row = g.ink(g.R - 2) >= 2 * g.ink(g.R - 1) ? 1 : 0;
    const int I = poly_level_crossing_fwd(L, top_row, A < 60 ? 1 : 0);
    const int J = poly_level_crossing_back(L, bottom_row, A < 60 ? 1 : 0);
    const int K = poly_level_crossing_fwd(Rf, top_row, C < 60 ? 1 : 0);
    const int Lc = poly_level_crossing_back(Rf, bottom_row, C < 60 ? 1 : 0);
    const int S = K + Lc;
    const int p1 = pct(I + J, S);
    if (std::abs(I + J - S) > (g.R < 10 ? 400 : 256) && (p1 <= 44 || p1 > 220))
      return shape_reject("o 9");
    const int p2 = pct(I, Lc);
    if (std::abs(I - Lc) > (g.R < 10 ? 800 : 512) && (p2 <= 44 || p2 > 220))
      return shape_reject("o 9");
  }
  // 10. The bottom and the right side reach their border near the middle.
  {
    int c = 0;
    while (c < g.W && side_sample(g.bottom, c) > 1) ++c;
    if (c > g.W / 2) return shape_reject("o 10");
    int r = 0;
    while (r < g.R && side_sample(g.right, r) > 1) ++r;
    if (r > g.R / 2) return shape_reject("o 10");
  }
  // 11.
  current_glyph_state().test_slant = -d;
  o_tighten_store();
  // 12.
  if (!shape_pair_option()) return kSetRoundO;
  const int p = pct(g.R, g.W);
  if (p < 120) return 'o';
  if (p <= 140) return kSetRoundO;
  const int sum = mean_abs_angle(Rf) + mean_abs_angle(L);
  if (sum > 40) return 'O';
  if (sum < 30) return '0';
  return kSetRoundO;
}

// ---- e ------------------------------------------------------------------------------------

namespace {

// The top arc reaches far right above the mouth row m.
bool e_top_arc(const LetterGlyph& g, int m) {
  const PolyProfile* T = fine_of(g.top);
  const int v = vx_last_le(T, m);
  if (v < 0 || pct(T->pos[v], g.W) < 65) return false;
  const PolyProfile* C = coarse_of(g.top);
  const int c = vx_last_le(C, m);
  return c >= 0 && convex(C, 0, c);
}

bool e_bottom_arc(const LetterGlyph& g, int m, int* q) {
  const PolyProfile* B = fine_of(g.bottom);
  const int v = vx_last_le(B, m);
  if (v < 0) return false;
  *q = pct(B->pos[v], g.W);
  if (*q < 55) return false;
  const PolyProfile* C = coarse_of(g.bottom);
  const int c = vx_last_le(C, m);
  return c >= 0 && convex(C, 0, c);
}

// The bar of the e, judged on the upper part in scratch_glyph_a.
bool e_bar_check(const LetterGlyph& g, GlyphImage* copy, int r) {
  // 1.
  if (pct(r, g.R) <= 32) return false;
  // 2.
  const PolyProfile* INK = g.INK();
  const int upto = poly_vertex_at_or_before(INK, r);
  const int b = vx_find_le_back(INK, INK->angle, 0, upto, -70);
  if (b <= 0) return false;
  // 3.
  if (pct(ink_above(g, r), g.W) > 82) return true;
  // 4.
  const int crows = copy->header.rows;
  const int cwidth = copy->header.width;
  const PolyProfile* CR = &copy->right.fine;
  const int c = poly_vertex_at_or_before(CR, crows / 2);
  if (c < 0 || pct(cwidth - CR->value[c], g.R) < 32) return false;
  if (pct(INK->value[b], crows) <= 80) return false;
  // 5.
  glyph_row_ink_profile(copy);
  const PolyProfile* CI = &copy->row_ink.fine;
  const int X = vx_max(CI, CI->value, poly_vertex_at_or_before(CI, crows / 2), last_of(CI));
  const PolyProfile* CD = &copy->right.depth;
  if (largest(CD) > X / 4) return false;
  if (pct(CR->run[0], X) >= 80) return false;
  if (mean_abs_angle(CD) >= 10) return false;
  const PolyProfile* T = fine_of(g.top);
  return mean_angle(T) > -10 && mean_abs_angle(T) > 20;
}

// The middle of the classified glyph's left half, or the notch of its
// mouth, tightened in the stored glyph.
void e_tighten_store() {
  const StoredGlyph* s = current_glyph_state().current_store_entry;
  if (s == nullptr) return;
  tighten_side(1, 0, s->width / 2 - 1, 2 * s->width / 3, s->width, 1);
}

// The second ink run of column c, counted from the top, is longer than 2.
bool e_long_second_run(const LetterGlyph& g, int c) {
  const GlyphImage* t = g.turned;
  if (c < 0 || c >= t->header.rows) return false;
  const uint8_t* row = t->header.row(c);
  const int n = t->header.width;
  const int s1 = bits_find_next_set(row, 0, n);
  const int e1 = bits_find_next_clear(row, s1, n);
  const int s2 = bits_find_next_set(row, e1, n);
  if (s2 >= n) return false;
  return bits_find_next_clear(row, s2, n) - s2 > 2;
}

int e_accept(const LetterGlyph& g) {
  compute_shape_detail(0);
  if (g.V(3) > 0) {
    const int c = g.VM(3) * g.W / 100;
    if (g.XC(c) == 3 && e_long_second_run(g, c)) compute_shape_detail(1);
  }
  e_tighten_store();
  return 'e';
}

}  // namespace

int shape_rule_e() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.H(4) > 0 || g.H(3) > 12) return shape_reject("e 1");
  // 2.
  if (largest(depth_of(g.left)) != 0 || !convex(coarse_of(g.left)) || g.V(4) > 0)
    return shape_reject("e 2");
  const PolyProfile* RD = depth_of(g.right);
  const PolyProfile* RF = fine_of(g.right);
  const int rlast = last_of(RF);
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks(pk, RD);
  if (n >= 2) return shape_reject("e 2");

  if (n == 0) {
    // 4. A closed e.
    if (!convex(coarse_of(g.right)) || !convex(coarse_of(g.top)) || !convex(coarse_of(g.bottom)))
      return shape_reject("e 4");
    const int cols = crossing_code(&g.turned->crossings, g.R, frac128(13, g.R));
    if (cols != 89 && cols != 721) return shape_reject("e 4");
    if (crossing_code(&g.up->crossings, g.W, 1) != 5201) return shape_reject("e 4");
    const int ratio = pct(g.R, g.W);
    if (ratio < 81 || ratio > 125) return shape_reject("e 4");
    const PolyProfile* INK = g.INK();
    const int dv = poly_deepest_vertex(INK);
    if (dv < 0 || pct(INK->value[dv], g.W) < 95 || mean_abs_angle(RF) <= 15)
      return shape_reject("e 4");
    const int at = pct(INK->pos[dv], g.R - 1);
    if (at < 36 || at > 59) return shape_reject("e 4");
    return e_accept(g);
  }

  // 3. The mouth.
  const int k = pk[0];
  const int kk = k < rlast && RD->rise[k] == 0 ? k + 1 : k;
  const int m = RF->pos[kk];
  const int gd = RD->value[kk];
  // 3.1
  int q = 0;
  if (pct(gd, g.W) < 25 || !e_top_arc(g, m) || !e_bottom_arc(g, g.R - m - 1, &q))
    return shape_reject("e 3.1");
  // 3.2
  const int hh = gd / 2;
  const int f0 = vx_find_ge_fwd(RD, RD->value, 0, rlast, hh);
  const int f1 = vx_find_ge_back(RD, RD->value, 0, rlast, hh);
  if (f0 < 1 || f1 < 0 || f1 + 1 > rlast) return shape_reject("e 3.2");
  const int t0 = RF->pos[f0 - 1];
  const int t1 = RF->pos[f1 + 1];
  {
    const PolyProfile* C = coarse_of(g.right);
    const int a = poly_vertex_at_or_before(C, t1 - 1);
    const int b = poly_vertex_at_or_after(C, t0 + 1);
    if (a < 0 || b < 0 || !convex(C, a, last_of(C)) || !convex(C, 0, b))
      return shape_reject("e 3.2");
  }
  if (RF->angle[f1] > -60) return shape_reject("e 3.2");
  const int mid = pct((t0 + t1) / 2, g.R);
  if (mid < 35 || mid > 80) return shape_reject("e 3.2");
  // 3.3 Below the mouth the lower arc comes back at once.
  {
    int singles = 0;
    for (int r = RF->pos[f1] + 1; r < g.R; ++r) {
      if (side_sample(g.right, r) >= g.W / 2) continue;
      if (g.X(r) > 1) {
        if (singles > 1) return shape_reject("e 3.3");
        break;
      }
      ++singles;
    }
  }
  // 3.4
  if (g.H(2) < 20 && pct(m, g.W) > 150) return shape_reject("e 3.4");
  // 3.5 The bar.
  {
    const PolyProfile* INK = g.INK();
    const int b = vx_argmax_back(INK, INK->value, 0, last_of(INK));
    const int br = INK->pos[b];
    if (INK->value[b] > frac128(109, g.W) && br > frac128(38, g.R) && br < t0 &&
        pct(t0 - br, g.R) > 10) {
      work_histogram(&g.up->crossings, br, t0 - br, 5);
      if (work_pct(2) > 67) return shape_reject("e 3.5");
    }
  }
  // 3.6 The upper part, turned, down to the mouth row.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, m);
  bool accepted = false;
  for (int pass = 0; pass < 2 && !accepted; ++pass) {
    glyph_row_crossings(copy);
    glyph_build_edge_profile(copy, 1);
    const uint8_t* cp = copy->crossings.class_percent;
    const uint8_t* cm = copy->crossings.class_position;
    if (cp[2] < 15 && cp[3] == 0 && e_bar_check(g, copy, RF->pos[k])) {
      const int M = line_mid_height();
      if (poly_mean_angle(fine_of(g.left), 0, poly_vertex_at_or_after(fine_of(g.left), g.R / 2)) >
              -5 &&
          g.M(1) < 55 && line_tall_height() != 0 && line_x_height() != 0 && M != 0 &&
          page_rows(g) >= M)
        return shape_reject("e 3.6.2");
      accepted = true;
      break;
    }
    if (pass == 1 && pct(copy->header.width, copy->header.rows) > 120)
      return shape_reject("e 3.6.3");
    const PolyProfile* CC = &copy->right.coarse;
    const int from = poly_vertex_at_or_before(CC, g.W / 2);
    if (cp[2] >= 15 && cp[3] == 0 && cp[4] == 0 && cm[2] >= 35 && cm[2] <= 70 && from >= 0 &&
        convex(CC, from, last_of(CC))) {
      accepted = true;
      break;
    }
    if (pass == 1) return shape_reject("e 3.6.4");
    if (!profile_find_stroke_gap(copy, 1)) return shape_reject("e 3.6.5");
  }
  // 3.7
  const PolyProfile* CR = &copy->right.fine;
  const int c0 = poly_vertex_at_or_before(CR, g.W - gd - 1);
  if (c0 < 0) return shape_reject("e 3.7");
  const int lo3 = poly_mean_angle(CR, c0, last_of(CR));
  const int M = pct(RF->pos[k], g.R);
  if (M > 70) {
    if (pct(RF->value[k], g.W) < 60) return shape_reject("e 3.7");
    if (lo3 > 20 && poly_mean_angle_dev(CR, c0, last_of(CR), lo3) > 10) {
      if (M > 80) return shape_reject("e 3.7");
      if (mean_angle(fine_of(g.top)) >= -9) return shape_reject("e 3.7");
    }
  }
  // 3.8 The slant, and the italic form.
  const int P = mean_angle(fine_of(g.left));
  if (-P > (g.R < 18 ? 8 : 4) || q > 86) state.test_slant = -P;
  if (lo3 > 20 && state.test_slant > 5) state.test_style = kTestStyleItalic;
  // 3.9
  return e_accept(g);
}

// ---- c ------------------------------------------------------------------------------------

namespace {

// The end of the upper (top) or lower (bottom) arc.
bool c_end_check(const LetterGlyph& g, const EdgeProfileSet* S) {
  const PolyProfile* F = fine_of(S);
  const int last = last_of(F);
  const int h = S->extent / 2;
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks(pk, depth_of(S));
  auto all_at_least = [&](int from) {
    for (int i = from; i <= last; ++i)
      if (F->value[i] < h) return false;
    return true;
  };
  if (n == 0) {
    int first = 0;
    int end = 0;
    if (poly_longest_straight_run(F, -35, 15, &first, &end, 1) > 0 &&
        pct(F->pos[end] - F->pos[first], g.W) > 65)
      return false;
    return true;
  }
  const int k = pk[0];
  if (n >= 2) {
    if (!all_at_least(pk[1])) return false;
  } else if (F->value[k] > h) {
    return all_at_least(k);
  }
  // The peak test.
  if (pct(F->pos[k], g.W) < 58 || pct(F->value[k], g.R) > 15) return false;
  if (S == current_glyph_state().profile_top) current_glyph_state().test_style = kTestStyleSerif;
  return true;
}

// Ink of the row-ink fit at the waist between its ends, split at width/2.
int c_waist_ink(const GlyphImage* glyph, int width) {
  const PolyProfile* I = &glyph->row_ink.fine;
  const int last = last_of(I);
  const int a = vx_argmax_fwd(I, I->value, 0, poly_vertex_at_or_after(I, width / 2));
  const int b = vx_argmax_back(I, I->value, poly_vertex_at_or_before(I, width / 2), last);
  const int w = vx_argmin_fwd(I, I->value, a, b);
  return w < 0 ? 0 : I->value[w];
}

void c_serif_style() {
  CurrentGlyphState& s = current_glyph_state();
  if (s.test_style != kTestStyleNone) return;
  const int width = s.glyph_width;
  const int d = c_waist_ink(s.current_glyph, width);
  int h = c_waist_ink(s.current_glyph_t, width);
  if (h == 0) h = 1;
  if (pct(d, h) > 120) s.test_style = kTestStyleSerif;
}

}  // namespace

int shape_rule_c() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  const PolyProfile* B = fine_of(g.bottom);
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* Rf = fine_of(g.right);
  // 1.
  const int i0 = vx_last_le(B, g.R / 2);
  if (i0 <= 0) return shape_reject("c 1");
  const int G = pct(g.R, B->pos[i0]);
  if (G > 400 || (G > 240 && g.H(2) == 0)) return shape_reject("c 1");
  // 2.
  if (g.H(3) > 20 || g.H(2) > 75 || g.V(3) > 20 || (g.V(3) > 0 && g.VM(3) < 60))
    return shape_reject("c 2");
  // 3.
  if (g.H(2) < 5) {
    const int bv = pct(B->value[0], g.R);
    if (bv > 60 || (bv > 45 && pct(T->value[0], g.R) < 15)) return shape_reject("c 3");
  }
  // 4.
  if (!convex(coarse_of(g.left)) || largest(depth_of(g.left)) != 0) return shape_reject("c 4");
  // 5.
  const int llast = last_of(L);
  const int lo = vx_argmin_fwd(L, L->value, 0, llast);
  if (pct(L->pos[lo], g.R - 1) > 92) return shape_reject("c 5");
  if (lo > 0 && lo < llast && L->turn[lo] > 60 && L->rise[lo - 1] < -2 && L->rise[lo] > 2 &&
      L->turn[lo - 1] < 0 && L->turn[lo + 1] < 0)
    return shape_reject("c 5");
  // 6.
  const int lo_back = vx_argmin_back(L, L->value, 0, llast);
  if (pct(L->pos[lo_back], g.R - 1) < 15) return shape_reject("c 6");
  // 7. One deep mouth on the right.
  uint8_t pk[kPolyMaxPeaks];
  if (poly_count_peaks(pk, depth_of(g.right)) != 1) return shape_reject("c 7");
  const int k = pk[0];
  const int A = depth_of(g.right)->value[k];
  const int r = Rf->pos[k];
  if (pct(A, g.W) < 43 || g.X(r) > 1) return shape_reject("c 7");
  // 8.
  const int rlast = last_of(Rf);
  int lf = 0;
  int rf = 0;
  poly_peak_feet(Rf, k, &lf, &rf);
  const int feet_mid = pct((Rf->pos[lf] + Rf->pos[rf]) / 2, g.R);
  if (!convex(Rf, rf, rlast) || !convex(Rf, 0, lf) || feet_mid < 25 || feet_mid > 60)
    return shape_reject("c 8");
  // 9. The lower arc holds at least as much ink as the upper one.
  const int q = Rf->pos[lf] + 1;
  {
    int upper = 0;
    int lower = 0;
    for (int i = 0; i < q; ++i) upper += g.ink(i);
    for (int i = q + 1; i < g.R; ++i) lower += g.ink(i);
    const int D = pct(upper, q * g.W);
    if (D > 65 && pct(lower, upper) < (D > 70 ? 110 : 100)) return shape_reject("c 9");
  }
  // 10.
  if (r > frac128(45, g.R)) {
    const PolyProfile* INK = g.INK();
    const int upto = poly_vertex_at_or_before(INK, r);
    bool steep = false;
    for (int i = 1; i <= upto; ++i) steep = steep || INK->angle[i] <= -70;
    if (steep && pct(g.ink(r - 1), g.W) > 82) return shape_reject("c 10");
  }
  // 11. The upper part, turned, down to the mouth row.
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* copy = in.scratch_glyph_a;
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, r);
  glyph_row_crossings(copy);
  {
    const uint8_t* cp = copy->crossings.class_percent;
    if (cp[2] > 15 || cp[3] > 0 || cp[4] > 0 ||
        (cp[2] > 0 && copy->crossings.class_position[2] < 60))
      return shape_reject("c 11");
  }
  glyph_build_edge_profile(copy, 1);
  {
    const PolyProfile* CF = &copy->right.fine;
    uint8_t cpk[kPolyMaxPeaks];
    const int nc = poly_count_peaks(cpk, &copy->right.depth);
    if (nc >= 2) {
      const int p1 = cpk[0];
      const int p2 = cpk[1];
      const int mn = vx_argmin_fwd(CF, CF->value, p1, p2);
      if (mn >= 0 && pct(CF->value[p1], r) > 45 && pct(CF->value[p2], r) > 45 &&
          std::abs(CF->value[mn] - r + q) <= 2 && std::abs(pct(CF->pos[mn], g.W) - 50) < 20)
        return shape_reject("c 11");
    } else if (pct(ink_above(g, r), g.W) > (nc == 1 ? 94 : 82)) {
      return shape_reject("c 11");
    }
  }
  // 12.
  {
    const PolyProfile* CC = &copy->right.coarse;
    if (convex(CC)) {
      const int mc = vx_argmin_fwd(CC, CC->value, 0, last_of(CC));
      if (pct(CC->pos[mc], g.W) > 10) return shape_reject("c 12");
      if (poly_mean_angle(CC, mc, last_of(CC)) < 0) return shape_reject("c 12");
    }
  }
  // 13.
  if (G > 180 && Rf->angle[lf] < 65 && rf >= 1 && Rf->angle[rf - 1] > -70 && mean_angle(T) < -20 &&
      mean_angle(B) < -10)
    return shape_reject("c 13");
  // 14.
  const int Tm = mean_abs_angle(T);
  if (Tm > 45) return shape_reject("c 14");
  const int dT = Tm - poly_mean_abs_angle(B, 0, i0);
  if (dT < -21 || dT > 22) return shape_reject("c 14");
  // 15.
  if (!c_end_check(g, g.top) || !c_end_check(g, g.bottom)) return shape_reject("c 15");
  // 16.
  {
    const PolyProfile* INK = g.INK();
    uint8_t ip[kPolyMaxPeaks];
    const int np = poly_count_peaks(ip, INK);
    if (np > 2) {
      const int D0 = INK->value[ip[0]];
      for (int i = 1; i < np - 1; ++i) {
        const int v = ip[i];
        if (INK->value[v] > D0 && INK->angle[v] < -60 && v >= 1 && INK->angle[v - 1] > 60 &&
            INK->pos[v] <= r && pct(INK->value[v], g.W) > 60)
          return shape_reject("c 16");
      }
    }
  }
  // 17.
  const int la = mean_angle(L);
  if (-la > (g.R < 18 ? 8 : 4) || pct(B->pos[i0], g.W) > 86) state.test_slant = -la;
  c_serif_style();
  // 18. The right part: from the mouth, up the inner edge of the upper arc.
  const int x0 = g.W - frac128(96, A);
  int y1 = 0;
  int x1 = 0;
  glyph_trace_ink_boundary(g.up, r, x0, 0, &y1, &x1, nullptr);
  if (g.X(y1) == 1 || x1 == g.W - 1) x1 = x0;
  x1 = std::clamp(x1, 0, g.W - 1);
  // 19.
  glyph_row_transitions(g.turned, in.scratch_crossings);
  if (work_pct(3) > 12 && work_pos(3) < 60) {
    const int cc = work_pos(3) * (g.W - 1) / 100;
    const int8_t* tr = in.scratch_crossings->crossings;
    auto three = [&](int c) { return c >= 0 && c < g.W && c < 64 && tr[c] == 3; };
    if (three(cc) && (three(cc - 1) || three(cc + 1))) return shape_reject("c 19");
  }
  // 20. The right part as its own image.
  glyph_extract_rect(copy, g.up, 0, x1, g.R - 1, g.W - 1);
  glyph_build_edge_profile(copy, 0);
  glyph_row_crossings(copy);
  const int w1 = g.W - x1 - 1;
  const PolyProfile* CL = &copy->left.fine;
  const int N = CL->vertex_count;
  uint8_t lp[kPolyMaxPeaks];
  int nl = poly_count_peaks(lp, &copy->left.depth);
  const int t = w1 + 1;  // the copy's width: the distance of a blank row
  auto copy_left = [&](int row) { return side_sample(&copy->left, row); };
  // 21. Small print: where the mouth lies between the two ends.
  if (nl >= 1 && (second_job_mode_set() || segmenter_line_state().line_small_print)) {
    const int Q = g.R - 1;
    int first = 0;
    while (first <= Q && copy_left(first) < 1) ++first;
    int last_row = Q;
    while (last_row >= 0 && copy_left(last_row) < 1) --last_row;
    const int S = first <= Q && first != 0 && pct(Q - last_row, first) < 40 ? 1 : 0;
    int e1 = Q;
    while (e1 >= 0 && copy_left(e1) < t) --e1;
    int u = S ? frac128(13, g.R) : 0;
    while (u <= Q && copy_left(u) < t) ++u;
    if (e1 < 0 || u > Q) return shape_reject("c 21");
    const int ch = e1 < Q && copy_left(e1 + 1) != 0 ? copy_left(e1 + 1) : t;
    const int bt = u > 0 ? copy_left(u - 1) : t;
    const bool small = segmenter_line_state().line_small_print != 0;
    if (u > Q - e1 && ch > bt && pct(u, Q) > (S ? 30 : small ? 45 : 40))
      return shape_reject("c 21");
    if (ch > bt + 2 && u >= Q - e1 && pct(u, Q) > (S ? 25 : small ? 40 : 30))
      return shape_reject("c 21");
  }
  // 22. Two notches on the right part's left side.
  if (nl >= 2) {
    const int p = lp[0];
    const int p2 = lp[1];
    const int P = CL->pos[p];
    if (copy_left(P) >= t) {
      const int mn = vx_argmin_fwd(CL, CL->value, p, p2);
      if (mn < 0 || pct(CL->value[p2] - CL->value[mn], g.W) > 5) return shape_reject("c 22");
      nl = 1;
    } else if (copy_left(CL->pos[p2]) < t || nl > 2) {
      return shape_reject("c 22");
    }
    for (int i = p; i <= N - 1; ++i) {
      if (copy_left(CL->pos[i]) >= t) break;
      if (CL->value[i] == 0) return shape_reject("c 22");
    }
  }
  // 23. One notch: the ends of the arcs turn in smoothly.
  if (nl == 1) {
    const int p = lp[0];
    const int w2 = w1 - 1;
    int e = p;
    if (CL->value[p] >= w2) {
      e = 0;
      for (int i = p - 1; i >= 0; --i)
        if (CL->value[i] < w2) {
          e = i;
          break;
        }
    }
    int after = N;
    for (int i = p + 1; i < N; ++i)
      if (CL->value[i] < w2) {
        after = i;
        break;
      }
    const int b = after - 1;
    const PolyProfile* DL = &copy->left.depth;
    const int dlast = last_of(DL);
    if (b >= 0 && b < dlast) {
      int R = -90;
      int j = b;
      int z = b + 1;
      for (;;) {
        R = std::max<int>(R, DL->angle[j]);
        z = j + 1;
        if (!(DL->value[z] > 1 && z < dlast)) break;
        j = z;
      }
      if (R >= -25) {
        const int i = vx_find_le_back(DL, DL->value, 0, e, 1);
        if (i < 0 || e + 1 > last_of(CL)) return shape_reject("c 23");
        if (poly_mean_angle(CL, i, e + 1) + poly_mean_angle(CL, b, z) > 30)
          return shape_reject("c 23");
      }
    }
  }
  // 24.
  compute_shape_detail(0);
  return kSetCaseC;
}

// ---- a ------------------------------------------------------------------------------------

namespace {

// The left side of an a: in at the top of the bowl, out again below it,
// then convex to the foot.
bool a_left_check(const PolyProfile* F, int rows, int flag) {
  const int last = last_of(F);
  if (F->vertex_count < 5) return false;
  int i = -1;
  for (int v = 1; v < last; ++v)
    if (F->turn[v] < 0) {
      i = v;
      break;
    }
  if (i < 0 || pct(F->pos[i], rows) > 55 || F->angle[i - 1] < flag) return false;
  int j = -1;
  for (int v = i + 1; v < last; ++v)
    if (F->turn[v] > 0) {
      j = v;
      break;
    }
  if (j < 0 || pct(F->pos[j - 1], rows) > 60 || F->angle[j - 1] >= 0) return false;
  for (int v = j; v <= last - 1; ++v)
    if (F->turn[v] < 0 || F->turn[v] > 100) return false;
  return true;
}

void a_tighten_store() {
  const StoredGlyph* s = current_glyph_state().current_store_entry;
  if (s == nullptr || s->width / 3 == 0) return;
  tighten_side(0, 0, s->width / 3 - 1, 0, s->width / 3 - 1, 0);
}

}  // namespace

int shape_rule_a() {
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  state.glyph_rows = state.current_glyph->header.rows;
  state.glyph_width = state.current_glyph->header.width;
  update_current_view();
  const LetterGlyph& g = shape_view();
  const int W4 = frac128(32, g.W);
  int f = 0;
  int answer = 'a';
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* Rf = fine_of(g.right);
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* B = fine_of(g.bottom);
  // 2.
  if (g.H(4) > 10 || g.H(3) > 30) return shape_reject("a 2");
  // 3.
  work_histogram(&g.up->crossings, 0, g.R / 2, 5);
  if (work_pct(3) > 10 || work_pct(4) > 0) return shape_reject("a 3");
  // 4.
  if (!a_left_check(L, g.R, 0)) return shape_reject("a 4");
  // 5.
  {
    const int s1 = vx_first_le(B, frac128(51, g.R));
    const int s2 = vx_last_le(B, frac128(51, g.R));
    if (s1 < 0 || s2 < 0 || pct(B->pos[s2] - B->pos[s1], g.W) < 70) return shape_reject("a 5");
    if (B->vertex_count > 2 && B->angle[0] > 0) return shape_reject("a 5");
  }
  // 6.
  {
    const PolyProfile* BC = coarse_of(g.bottom);
    const int v = poly_vertex_at_or_before(BC, g.W / 2);
    if (v < 0 || !convex(BC, 0, v)) return shape_reject("a 6");
  }
  // 7.
  {
    const PolyProfile* BR = &g.bottom->remainder;
    int z = last_of(BR);
    if (z >= 1 && BR->angle[z - 1] > 70 && pct(BR->value[z - 1], g.R) < 15) z = z - 1;
    const int n = vx_argmin_fwd(BR, BR->value, poly_vertex_at_or_after(BR, g.W / 2), z);
    if (n < 0) return shape_reject("a 7");
    if (pct(poly_area_between(BR, n, z), (g.W - BR->pos[n]) * g.R) > 12) return shape_reject("a 7");
  }
  // 8.
  if (g.W == 0 || g.R / g.W > 2) return shape_reject("a 8");
  // 9.
  if (g.V(3) < 10) f |= 1;
  // 10. The top arc.
  const int t2 = vx_last_le(T, frac128(38, g.R));
  {
    const int t1 = vx_first_le(T, frac128(38, g.R));
    if (t1 < 0 || t2 < 0 || pct(T->pos[t2] - T->pos[t1], g.W) < 45) return shape_reject("a 10");
    const PolyProfile* TC = coarse_of(g.top);
    const int c1 = vx_first_le(TC, frac128(38, g.R));
    const int c2 = vx_last_le(TC, frac128(38, g.R));
    if (c1 < 0 || c2 < 0) return shape_reject("a 10");
    if (!convex(TC, c1 == 0 ? 0 : c1 - 1, c2 == last_of(TC) ? c2 : c2 + 1))
      return shape_reject("a 10");
  }
  // 11.
  {
    const int v = poly_vertex_at_or_before(Rf, g.R / 2);
    if (v < 0 || !convex(Rf, 0, v)) return shape_reject("a 11");
  }
  // 12. The right side.
  const PolyProfile* RD = depth_of(g.right);
  int Vr = 0;
  {
    const int d = vx_argmax_back(RD, RD->value, 0, last_of(RD));
    const int Mr = RD->value[d];
    if (Mr > 1) {
      if (pct(Mr, g.R) > 20 || pct(RD->pos[d], g.R) < 60 || peaks(RD) > 1 || f != 0)
        return shape_reject("a 12");
      Vr = Rf->value[d];
    }
  }
  // 13. The left side: the notch above the bowl.
  const PolyProfile* LD = depth_of(g.left);
  const int l = vx_argmax_back(LD, LD->value, 0, last_of(LD));
  int G = LD->value[l];
  int B2 = 0;
  int Q = -1;
  if (l == last_of(LD)) {
    f |= 2;
    G = 0;
    const int v = poly_vertex_at_or_before(L, g.R / 2);
    if (v < 0) return shape_reject("a 13");
    B2 = L->value[v];
  } else {
    B2 = L->value[l];
    const int after = vx_find_le_fwd(LD, LD->value, l + 1, last_of(LD), frac128(19, g.W));
    if (after < 1) return shape_reject("a 13");
    Q = after - 1;
    if (G < frac128(83, g.W)) {
      int y = 0;
      int x = 0;
      const int c0 = L->value[Q] - 1;
      glyph_walk_edge(g.up, L->pos[Q], c0, 1, &y, &x);
      if (x > c0 && y > L->pos[Q] + 1 && y > g.R / 2) return shape_reject("a 13");
    } else {
      glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, g.W - L->value[l],
                               0, g.W - 1, L->pos[l]);
      if (work_pct(2) > 15) return shape_reject("a 13");
    }
    if (G < 3 || G < frac128(45, g.W)) {
      int y = 0;
      int x = 0;
      glyph_walk_edge(g.up, L->pos[l], B2 - 1, 0, &y, &x);
      const int V = frac128(51, g.W);
      if (x < V) {
        const int i1 = g.ink(g.R - 1);
        const int i2 = g.ink(g.R - 2);
        const int Y = poly_level_crossing_back(Rf, 2 * i1 < i2 ? 1 : 0, 0);
        if (poly_level_crossing_fwd(Rf, 0, 0) - Y < 500) {
          int y2 = 0;
          int x2 = 0;
          glyph_walk_edge(g.up, y - 1, x + 1, 0, &y2, &x2);
          if (x2 < V) return shape_reject("a 13");
          if (a_left_check(Rf, g.R, 1)) return shape_reject("a 13");
          answer = kSetA8;
        }
      }
    }
  }
  // 14.
  if (B2 > g.W / 2) {
    if (B2 - G > frac128(51, g.W)) return shape_reject("a 14");
    if (B2 - G >= W4 && Vr == 0 && Q >= 0 && t2 >= 0 && g.R - L->pos[Q] > T->pos[t2])
      return shape_reject("a 14");
  }
  // 15. The bottom.
  {
    const PolyProfile* BD = depth_of(g.bottom);
    const int d2 = vx_argmax_back(BD, BD->value, 0, last_of(BD));
    const int U = BD->value[d2];
    if (U > 1 && (pct(poly_area(BD), g.RW) > 5 || pct(U, g.R) > 25 || pct(BD->pos[d2], g.W) < 35))
      return shape_reject("a 15");
  }
  // 16.
  if (g.H(3) > 10) {
    const PolyProfile* TD = depth_of(g.top);
    if (vx_max(TD, TD->value, poly_vertex_at_or_after(TD, g.W / 2), last_of(TD)) < 2)
      return shape_reject("a 16");
  }
  // 17.
  if (Vr > W4) {
    const int i = poly_deepest_vertex(LD);
    if (i > 0 && L->value[i] + Vr >= g.W) return shape_reject("a 17");
  }
  // 18.
  if (f != 0 && (g.H(2) > 25 || g.M(2) < 65 || pct(g.W, g.R) < 75 || mean_abs_angle(B) > 25))
    return shape_reject("a 18");
  // 19.
  a_tighten_store();
  return answer;
}

// ---- the single-storey a ----------------------------------------------------------------

namespace {

// The corners of a glyph cut alike on both sides (or not at all).
bool a_alt_corner_check(const LetterGlyph& g) {
  const int a0 = g.cink(0);
  const int a1 = g.cink(1);
  const int c0 = g.cink(g.W - 1);
  const int c1 = g.cink(g.W - 2);
  const int e0 = g.ink(0);
  const int e1 = g.ink(1);
  const int g0 = g.ink(g.R - 1);
  const int g1 = g.ink(g.R - 2);
  const int top = e1 >= 2 * e0 ? 1 : 0;
  const int bottom = g1 >= 2 * g0 ? 1 : 0;
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* Rf = fine_of(g.right);
  const int L1 = poly_level_crossing_back(L, bottom, a1 >= 2 * a0 ? 1 : 0);
  const int L2 = poly_level_crossing_fwd(L, top, a1 >= 2 * a0 ? 1 : 0);
  const int R1 = poly_level_crossing_back(Rf, bottom, c1 >= 2 * c0 ? 1 : 0);
  const int R2 = poly_level_crossing_fwd(Rf, top, c1 >= 2 * c0 ? 1 : 0);
  return L1 + L2 - R1 - R2 < 500 || pct(L1 + L2, R1 + R2) < 200;
}

}  // namespace

int shape_rule_a_alt() {
  const LetterGlyph& g = shape_view();
  const PolyProfile* L = fine_of(g.left);
  const PolyProfile* Rf = fine_of(g.right);
  const PolyProfile* T = fine_of(g.top);
  const PolyProfile* B = fine_of(g.bottom);
  const int rlast = last_of(Rf);
  // 1.
  if (pct(g.R, g.W) < 65 || g.H(2) < 50 || g.H(3) + g.H(4) > 45 || g.V(2) < 35 ||
      g.V(3) + g.V(4) > 15)
    return shape_reject("a' 1");
  // 2.
  work_histogram(&g.up->crossings, 0, g.R / 2, 5);
  if (work_pct(3) > 30) return shape_reject("a' 2");
  // 3. One column-ink peak left of the middle before the stem.
  {
    uint8_t pk[kPolyMaxPeaks];
    const PolyProfile* CINK = g.CINK();
    const int n = poly_count_peaks_tolerant(pk, CINK);
    int before = 0;
    for (int i = 0; i < n && CINK->pos[pk[i]] <= g.W / 2; ++i) ++before;
    if (before != 1) return shape_reject("a' 3");
  }
  // 4.
  {
    const int i = L->vertex_count > 1 && L->pos[1] <= 2 && L->pos[1] < frac128(15, g.R) ? 1 : 0;
    if (L->vertex_count <= i + 2 || !convex(L, i, last_of(L)) ||
        poly_level_crossing_back(L, 0, 0) - poly_level_crossing_fwd(L, 0, 0) > 400)
      return shape_reject("a' 4");
  }
  // 5.
  const PolyProfile* RD = depth_of(g.right);
  const int d = vx_argmax_back(RD, RD->value, 0, last_of(RD));
  {
    const int t = RD->value[d];
    if (t > 1 && (pct(t, g.R) > 30 || pct(RD->pos[d], g.R) < 40)) return shape_reject("a' 5");
  }
  // 6.
  {
    int j = -1;
    for (int v = 1; v <= rlast; ++v)
      if (Rf->turn[v] <= 0) {
        j = v;
        break;
      }
    if (j >= 1 && j < rlast) {
      if (Rf->pos[j] > frac128(51, g.R)) {
        if (poly_mean_abs_angle(Rf, 0, j) > 30) return shape_reject("a' 6");
      } else if (Rf->turn[j] < -30 && Rf->angle[j - 1] < 15) {
        return shape_reject("a' 6");
      }
    }
  }
  // 7.
  {
    const int m = vx_max(Rf, Rf->value, poly_vertex_at_or_before(Rf, frac128(19, g.R)),
                         poly_vertex_at_or_after(Rf, g.R - (g.R + 2) / 4));
    if (pct(m, g.W) > 40) return shape_reject("a' 7");
  }
  // 8.
  {
    const int v = poly_vertex_at_or_before(Rf, g.R / 2);
    for (int s = 0; s < v; ++s)
      if (Rf->angle[s] > 70) return shape_reject("a' 8");
  }
  // 9.
  if (mean_angle(Rf) > 10 && mean_angle(L) > 0) return shape_reject("a' 9");
  // 10.
  {
    const PolyProfile* RC = coarse_of(g.right);
    const int ls = poly_longest_segment(RC);
    if (convex(RC) && ls >= 0 && poly_mean_angle_dev(RC, 0, last_of(RC), RC->angle[ls]) > 23)
      return shape_reject("a' 10");
  }
  // 11. The bottom.
  const PolyProfile* BD = depth_of(g.bottom);
  const int b = poly_deepest_vertex(BD);
  const int C = BD->value[b];
  if (C > 1) {
    const int x = BD->pos[b];
    if (pct(C, g.R) > 40 || pct(poly_area(BD), g.RW) > 10 || pct(x, g.W) < 32)
      return shape_reject("a' 11");
    work_histogram(&g.turned->crossings, x, g.W - x, 5);
    if (work_pct(3) > 10 && mean_angle(L) > -17) return shape_reject("a' 11");
  }
  // 12.
  if (d > 0) {
    const int Gd = Rf->pos[d];
    if (Gd > g.R / 2 && C < g.R - Gd - 1) {
      work_histogram(&g.up->crossings, g.R / 2, Gd - g.R / 2, 4);
      if (work_pct(3) > 0) return shape_reject("a' 12");
    }
  }
  // 13.
  {
    const int m = vx_argmin_fwd(B, B->value, 0, last_of(B));
    if (m > 0 && B->pos[m] > g.W / 2 && poly_longest_segment(B) == m - 1 && B->angle[m - 1] < -10)
      return shape_reject("a' 13");
  }
  // 14.
  if (d > 0) {
    int lf = 0;
    int rf = 0;
    poly_peak_feet(RD, d, &lf, &rf);
    if (Rf->pos[lf] > frac128(51, g.R) && Rf->turn[lf] > 0) {
      const int lo = vx_argmin_back(Rf, Rf->value, 0, d);
      if (lo >= 0 && Rf->pos[lo] > frac128(13, g.R)) return shape_reject("a' 14");
    }
  }
  // 15.
  if (convex(B) && convex(Rf) && convex(T) && a_alt_corner_check(g)) return shape_reject("a' 15");
  // 16.
  {
    const int bl = last_of(B);
    if (bl >= 1 && B->value[bl] == 0 && B->run[bl - 1] > g.W / 2 && B->angle[bl - 1] < 1 &&
        mean_angle(L) < -3)
      return shape_reject("a' 16");
  }
  // 17. The top.
  {
    const PolyProfile* TD = depth_of(g.top);
    const int v = poly_deepest_vertex(TD);
    const int H = TD->value[v];
    if (H > 1 && (pct(H, g.R) > 25 || pct(TD->pos[v], g.W) < 50 || pct(poly_area(TD), g.RW) > 5))
      return shape_reject("a' 17");
  }
  // 18.
  {
    const int kv = vx_last_le(T, g.R / 2);
    if (kv < 0) return shape_reject("a' 18");
    const int K = T->pos[kv];
    if (poly_level_crossing_fwd(T, 0, 0) - poly_level_crossing_back(T, g.W - K - 1, 0) < 400) {
      int pv = vx_first_le(Rf, 1);
      if (pv < 0) pv = vx_argmin_fwd(Rf, Rf->value, 0, rlast);
      const int P = Rf->pos[pv];
      if (P > g.R / 2) return shape_reject("a' 18");
      const int ls = poly_longest_segment(Rf);
      if (ls < 0 || Rf->run[ls] < ((g.R - P) * 115 - 51) >> 7) return shape_reject("a' 18");
    }
  }
  // 19.
  {
    const int m = vx_argmin_fwd(T, T->value, 0, last_of(T));
    if (m >= 2 && T->turn[m - 1] < -65) return shape_reject("a' 19");
  }
  // 20.
  if (g.H(3) > 0 && rlast >= 2) {
    const int t = static_cast<int>(index_of_min16(Rf->turn + 1, rlast - 1) - Rf->turn);
    if (Rf->turn[t] < -55 && pct(Rf->pos[t], g.R) > 55)
      current_glyph_state().test_style = kTestStyleItalic;
  }
  return 155;
}
