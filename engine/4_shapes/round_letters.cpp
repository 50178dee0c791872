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
#include "2_records/glyph_store.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"

using namespace letter_fits;
using letter_steps::page_rows;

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

// The crossing levels of a block held for at least `hold` rows, as octal
// digits (profile_shape_code).
int crossing_code(const CrossingBlock* block, int extent, int hold) {
  SampleProfile levels{};
  levels.count = block->count;
  levels.extent = static_cast<int16_t>(extent);
  std::copy(block->crossings, block->crossings + 64, levels.samples);
  return profile_shape_code(&levels, hold);
}

// The mouth notch of e and a: on a side (its depth and fine fits) with one
// peak k, rows a0 and a1 around the notch, and where no mask bit is set in
// those rows of the chosen columns, one bit is set in row `row_offset`
// below a0 of the outer mask.
void tighten_notch(StoredGlyph* s, const PolyProfile* depth, const PolyProfile* fine, int k, int c0,
                   int c1, int row_offset) {
  const int last = last_of(depth);
  int kk = k;
  if (kk < last && depth->rise[kk] == 0) kk = kk + 1;
  const int half = (depth->value[kk] + 1) / 2;
  const int f0 = vx_find_ge_fwd(depth, depth->value, 0, last, half);
  const int f1 = vx_find_ge_back(depth, depth->value, 0, last, half);
  if (f0 < 1 || f1 < 0 || f1 + 1 > last) return;
  const int a0 = fine->pos[f0 - 1] + 1;
  const int a1 = fine->pos[f1 + 1];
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
  const PolyProfile* depth = depth_of(set);
  const PolyProfile* fine = fine_of(set);
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks(pk, depth);
  if (n >= 2) return;
  if (n == 0 || fine->value[pk[0]] <= 2) {
    const int rows = s->rows;
    stored_glyph_rebuild_inner_mask(s, rows / 4, m0, rows / 2, m1 + 1 - m0);
    stored_glyph_rebuild_outer_mask(s, rows / 4, m0, rows / 2, m1 + 1 - m0);
    return;
  }
  tighten_notch(s, depth, fine, pk[0], n0, n1, row_offset);
}

}  // namespace

// ---- o ------------------------------------------------------------------------------------

namespace {

bool o_side_smooth(const PolyProfile* coarse, const PolyProfile* depth) {
  return convex(coarse) && peaks(depth) == 0;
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
  if (!o_side_smooth(g.LC, g.LD) || !o_side_smooth(g.RC, g.RD) || !o_side_smooth(g.TC, g.TD) ||
      !o_side_smooth(g.BC, g.BD))
    return shape_reject("o 2");
  // 3.
  if (!o_crossings_ok(&g.up->crossings, g.W) || !o_crossings_ok(&g.turned->crossings, g.R))
    return shape_reject("o 3");
  // 4.
  if (std::abs(g.M(2) - 50) > 12) return shape_reject("o 4");
  // 5. No straight side.
  for (const PolyProfile* fine : {g.G, g.F, g.TF, g.BF})
    if (fine->vertex_count == 2) return shape_reject("o 5");
  // 6. The centre line.
  auto centre = [&](int r) { return (side_sample(g.left, r) + g.W - side_sample(g.right, r)) / 2; };
  int lean = 0;
  if (!angle_between(2, centre(2), g.R - 3, centre(g.R - 3), &lean)) return shape_reject("o 6");
  // 7. The sides follow the centre line alike.
  const int left_dev = poly_mean_angle_dev(g.G, 0, last_of(g.G), lean);
  const int right_dev = poly_mean_angle_dev(g.F, 0, last_of(g.F), -lean);
  if (std::abs(left_dev - right_dev) > 11) return shape_reject("o 7");
  const int top_dev = poly_mean_angle_dev(g.TF, 0, last_of(g.TF), -lean);
  const int bottom_dev = poly_mean_angle_dev(g.BF, 0, last_of(g.BF), lean);
  if (std::abs(bottom_dev - top_dev) > (g.R < 10 ? 25 : 14)) return shape_reject("o 7");
  // 8. Long straight sides stand upright.
  int straight_pct = 0;
  for (const PolyProfile* side : {g.G, g.F}) {
    const int k = poly_longest_segment(side);
    if (k < 0) return shape_reject("o 8");
    straight_pct = pct(side->run[k], g.R);
    if (straight_pct > 70 && std::abs(side->angle[k]) > 5) return shape_reject("o 8");
  }
  if ((straight_pct > 80 && left_dev > 15) || (straight_pct > 70 && left_dev > 20))
    return shape_reject("o 8");
  // 9. The four corners are cut alike.
  {
    const int left_corner = pct(g.cink(0), g.cink(1));
    const int right_corner = pct(g.cink(g.W - 1), g.cink(g.W - 2));
    const int top_row = g.ink(1) >= 2 * g.ink(0) ? 1 : 0;
    const int bottom_row = g.ink(g.R - 2) >= 2 * g.ink(g.R - 1) ? 1 : 0;
    const int left_top = poly_level_crossing_fwd(g.G, top_row, left_corner < 60 ? 1 : 0);
    const int left_bottom = poly_level_crossing_back(g.G, bottom_row, left_corner < 60 ? 1 : 0);
    const int right_top = poly_level_crossing_fwd(g.F, top_row, right_corner < 60 ? 1 : 0);
    const int right_bottom = poly_level_crossing_back(g.F, bottom_row, right_corner < 60 ? 1 : 0);
    const int right_sum = right_top + right_bottom;
    const int p1 = pct(left_top + left_bottom, right_sum);
    if (std::abs(left_top + left_bottom - right_sum) > (g.R < 10 ? 400 : 256) &&
        (p1 <= 44 || p1 > 220))
      return shape_reject("o 9");
    const int p2 = pct(left_top, right_bottom);
    if (std::abs(left_top - right_bottom) > (g.R < 10 ? 800 : 512) && (p2 <= 44 || p2 > 220))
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
  current_glyph_state().test_slant = -lean;
  o_tighten_store();
  // 12.
  if (!shape_pair_option()) return kSetRoundO;
  const int p = pct(g.R, g.W);
  if (p < 120) return 'o';
  if (p <= 140) return kSetRoundO;
  const int sum = mean_abs_angle(g.F) + mean_abs_angle(g.G);
  if (sum > 40) return 'O';
  if (sum < 30) return '0';
  return kSetRoundO;
}

// ---- e ------------------------------------------------------------------------------------

namespace {

// An arc (the top or bottom side, its fine and coarse fits) reaches at
// least `least` percent of the width (*reach) within depth m of the border
// (the mouth row, seen from that side), convex up to there.
bool e_arc_reaches(const LetterGlyph& g, const PolyProfile* fine, const PolyProfile* coarse, int m,
                   int least, int* reach) {
  const int v = vx_last_le(fine, m);
  if (v < 0) return false;
  *reach = pct(fine->pos[v], g.W);
  if (*reach < least) return false;
  const int c = vx_last_le(coarse, m);
  return c >= 0 && convex(coarse, 0, c);
}

// The bar of the e, judged on the upper part in scratch_glyph_a.
bool e_bar_check(const LetterGlyph& g, GlyphImage* copy, int r) {
  // 1.
  if (pct(r, g.R) <= 32) return false;
  // 2.
  const int upto = poly_vertex_at_or_before(g.INK(), r);
  const int b = vx_find_le_back(g.INK(), g.INK()->angle, 0, upto, -70);
  if (b <= 0) return false;
  // 3.
  if (pct(ink_above(g, r), g.W) > 82) return true;
  // 4.
  const int crows = copy->header.rows;
  const int cwidth = copy->header.width;
  const PolyProfile* copy_fine = &copy->right.fine;
  const int c = poly_vertex_at_or_before(copy_fine, crows / 2);
  if (c < 0 || pct(cwidth - copy_fine->value[c], g.R) < 32) return false;
  if (pct(g.INK()->value[b], crows) <= 80) return false;
  // 5.
  glyph_row_ink_profile(copy);
  const PolyProfile* copy_ink = &copy->row_ink.fine;
  const int copy_ink_max = vx_max(copy_ink, copy_ink->value,
                                  poly_vertex_at_or_before(copy_ink, crows / 2), last_of(copy_ink));
  const PolyProfile* copy_depth = &copy->right.depth;
  if (largest(copy_depth) > copy_ink_max / 4) return false;
  if (pct(copy_fine->run[0], copy_ink_max) >= 80) return false;
  if (mean_abs_angle(copy_depth) >= 10) return false;
  return mean_angle(g.TF) > -10 && mean_abs_angle(g.TF) > 20;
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

// A closed e: smooth sides, the crossing codes of a ring with a bar, and
// the bar's ink near the middle height.
bool e_closed_fits(const LetterGlyph& g) {
  if (!convex(g.RC) || !convex(g.TC) || !convex(g.BC)) return false;
  const int cols = crossing_code(&g.turned->crossings, g.R, frac128(13, g.R));
  if (cols != 89 && cols != 721) return false;
  if (crossing_code(&g.up->crossings, g.W, 1) != 5201) return false;
  const int ratio = pct(g.R, g.W);
  if (ratio < 81 || ratio > 125) return false;
  const int dv = poly_deepest_vertex(g.INK());
  if (dv < 0 || pct(g.INK()->value[dv], g.W) < 95 || mean_abs_angle(g.F) <= 15) return false;
  const int at = pct(g.INK()->pos[dv], g.R - 1);
  return at >= 36 && at <= 59;
}

// The mouth's ends, where its depth falls to half (gd / 2): *t0 the
// row above it, *f1 its last vertex that deep.
bool e_mouth_ends(const LetterGlyph& g, int gd, int* t0, int* f1) {
  const int rlast = last_of(g.F);
  const int hh = gd / 2;
  const int f0 = vx_find_ge_fwd(g.RD, g.RD->value, 0, rlast, hh);
  *f1 = vx_find_ge_back(g.RD, g.RD->value, 0, rlast, hh);
  if (f0 < 1 || *f1 < 0 || *f1 + 1 > rlast) return false;
  *t0 = g.F->pos[f0 - 1];
  const int t1 = g.F->pos[*f1 + 1];
  const int a = poly_vertex_at_or_before(g.RC, t1 - 1);
  const int b = poly_vertex_at_or_after(g.RC, *t0 + 1);
  if (a < 0 || b < 0 || !convex(g.RC, a, last_of(g.RC)) || !convex(g.RC, 0, b)) return false;
  if (g.F->angle[*f1] > -60) return false;
  const int mid = pct((*t0 + t1) / 2, g.R);
  return mid >= 35 && mid <= 80;
}

// Below the mouth (from row `from`) the lower arc comes back at once.
bool e_lower_arc_returns(const LetterGlyph& g, int from) {
  int singles = 0;
  for (int r = from; r < g.R; ++r) {
    if (side_sample(g.right, r) >= g.W / 2) continue;
    if (g.X(r) > 1) return singles <= 1;
    ++singles;
  }
  return true;
}

// A full bar between 38/128 of the height and the mouth (row t0) is
// not crossed twice in most rows below it.
bool e_bar_alone(const LetterGlyph& g, int t0) {
  const int b = vx_argmax_back(g.INK(), g.INK()->value, 0, last_of(g.INK()));
  const int br = g.INK()->pos[b];
  if (g.INK()->value[b] > frac128(109, g.W) && br > frac128(38, g.R) && br < t0 &&
      pct(t0 - br, g.R) > 10) {
    work_histogram(&g.up->crossings, br, t0 - br, 5);
    if (work_pct(2) > 67) return false;
  }
  return true;
}

// The upper part, turned, down to the mouth row m, in copy: an e's bar or
// an open arc; a second look once a stroke gap is closed. The reject
// label, or nullptr when the part is accepted.
const char* e_upper_part(const LetterGlyph& g, GlyphImage* copy, int m, int bar_row) {
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, m);
  for (int pass = 0; pass < 2; ++pass) {
    glyph_row_crossings(copy);
    glyph_build_edge_profile(copy, 1);
    const uint8_t* cp = copy->crossings.class_percent;
    const uint8_t* cm = copy->crossings.class_position;
    if (cp[2] < 15 && cp[3] == 0 && e_bar_check(g, copy, bar_row)) {
      const int mid_height = line_mid_height();
      if (poly_mean_angle(g.G, 0, poly_vertex_at_or_after(g.G, g.R / 2)) > -5 && g.M(1) < 55 &&
          line_tall_height() != 0 && line_x_height() != 0 && mid_height != 0 &&
          page_rows(g) >= mid_height)
        return "e 3.6.2";
      return nullptr;
    }
    if (pass == 1 && pct(copy->header.width, copy->header.rows) > 120) return "e 3.6.3";
    const PolyProfile* copy_coarse = &copy->right.coarse;
    const int from = poly_vertex_at_or_before(copy_coarse, g.W / 2);
    if (cp[2] >= 15 && cp[3] == 0 && cp[4] == 0 && cm[2] >= 35 && cm[2] <= 70 && from >= 0 &&
        convex(copy_coarse, from, last_of(copy_coarse)))
      return nullptr;
    if (pass == 1) return "e 3.6.4";
    if (!profile_find_stroke_gap(copy, 1)) return "e 3.6.5";
  }
  return nullptr;
}

// A low mouth (peak vertex k, depth gd) needs a wide lower arc, and a
// leaning one a falling top. *lo3 the mean angle of the upper part's right
// side past the mouth (copy as e_upper_part left it).
bool e_low_mouth_fits(const LetterGlyph& g, const GlyphImage* copy, int gd, int k, int* lo3) {
  const PolyProfile* copy_fine = &copy->right.fine;
  const int c0 = poly_vertex_at_or_before(copy_fine, g.W - gd - 1);
  if (c0 < 0) return false;
  *lo3 = poly_mean_angle(copy_fine, c0, last_of(copy_fine));
  const int mouth_at = pct(g.F->pos[k], g.R);
  if (mouth_at > 70) {
    if (pct(g.F->value[k], g.W) < 60) return false;
    if (*lo3 > 20 && poly_mean_angle_dev(copy_fine, c0, last_of(copy_fine), *lo3) > 10) {
      if (mouth_at > 80) return false;
      if (mean_angle(g.TF) >= -9) return false;
    }
  }
  return true;
}

}  // namespace

int shape_rule_e() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  if (g.H(4) > 0 || g.H(3) > 12) return shape_reject("e 1");
  // 2.
  if (largest(g.LD) != 0 || !convex(g.LC) || g.V(4) > 0) return shape_reject("e 2");
  const int rlast = last_of(g.F);
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks(pk, g.RD);
  if (n >= 2) return shape_reject("e 2");

  if (n == 0) {
    // 4. A closed e.
    if (!e_closed_fits(g)) return shape_reject("e 4");
    return e_accept(g);
  }

  // 3. The mouth.
  const int k = pk[0];
  const int kk = k < rlast && g.RD->rise[k] == 0 ? k + 1 : k;
  const int m = g.F->pos[kk];
  const int gd = g.RD->value[kk];
  // 3.1
  int top_reach = 0;
  int q = 0;
  if (pct(gd, g.W) < 25 || !e_arc_reaches(g, g.TF, g.TC, m, 65, &top_reach) ||
      !e_arc_reaches(g, g.BF, g.BC, g.R - m - 1, 55, &q))
    return shape_reject("e 3.1");
  // 3.2
  int t0 = 0;
  int f1 = 0;
  if (!e_mouth_ends(g, gd, &t0, &f1)) return shape_reject("e 3.2");
  // 3.3 Below the mouth the lower arc comes back at once.
  if (!e_lower_arc_returns(g, g.F->pos[f1] + 1)) return shape_reject("e 3.3");
  // 3.4
  if (g.H(2) < 20 && pct(m, g.W) > 150) return shape_reject("e 3.4");
  // 3.5 The bar.
  if (!e_bar_alone(g, t0)) return shape_reject("e 3.5");
  // 3.6 The upper part, turned, down to the mouth row.
  GlyphImage* copy = shape_test_inputs().scratch_glyph_a;
  if (const char* why = e_upper_part(g, copy, m, g.F->pos[k])) return shape_reject(why);
  // 3.7
  int lo3 = 0;
  if (!e_low_mouth_fits(g, copy, gd, k, &lo3)) return shape_reject("e 3.7");
  // 3.8 The slant, and the italic form.
  const int left_angle = mean_angle(g.G);
  if (-left_angle > (g.R < 18 ? 8 : 4) || q > 86) state.test_slant = -left_angle;
  if (lo3 > 20 && state.test_slant > 5) state.test_style = kTestStyleItalic;
  // 3.9
  return e_accept(g);
}

// ---- c ------------------------------------------------------------------------------------

namespace {

// The end of the upper (top) or lower (bottom) arc.
bool c_end_check(const LetterGlyph& g, bool top) {
  const EdgeProfileSet* side = top ? g.top : g.bottom;
  const PolyProfile* fine = top ? g.TF : g.BF;
  const int last = last_of(fine);
  const int half = side->extent / 2;
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks(pk, top ? g.TD : g.BD);
  auto all_at_least = [&](int from) {
    for (int i = from; i <= last; ++i)
      if (fine->value[i] < half) return false;
    return true;
  };
  if (n == 0) {
    int first = 0;
    int end = 0;
    if (poly_longest_straight_run(fine, -35, 15, &first, &end, 1) > 0 &&
        pct(fine->pos[end] - fine->pos[first], g.W) > 65)
      return false;
    return true;
  }
  const int k = pk[0];
  if (n >= 2) {
    if (!all_at_least(pk[1])) return false;
  } else if (fine->value[k] > half) {
    return all_at_least(k);
  }
  // The peak test.
  if (pct(fine->pos[k], g.W) < 58 || pct(fine->value[k], g.R) > 15) return false;
  if (side == current_glyph_state().profile_top) current_glyph_state().test_style = kTestStyleSerif;
  return true;
}

// Ink of the row-ink fit at the waist between its ends, split at width/2.
int c_waist_ink(const GlyphImage* glyph, int width) {
  const PolyProfile* ink = &glyph->row_ink.fine;
  const int last = last_of(ink);
  const int a = vx_argmax_fwd(ink, ink->value, 0, poly_vertex_at_or_after(ink, width / 2));
  const int b = vx_argmax_back(ink, ink->value, poly_vertex_at_or_before(ink, width / 2), last);
  const int w = vx_argmin_fwd(ink, ink->value, a, b);
  return w < 0 ? 0 : ink->value[w];
}

void c_serif_style() {
  CurrentGlyphState& s = current_glyph_state();
  if (s.test_style != kTestStyleNone) return;
  const int width = s.glyph_width;
  const int waist = c_waist_ink(s.current_glyph, width);
  int turned_waist = c_waist_ink(s.current_glyph_t, width);
  if (turned_waist == 0) turned_waist = 1;
  if (pct(waist, turned_waist) > 120) s.test_style = kTestStyleSerif;
}

// 5. The left side's lowest point is not at the foot, nor a sharp inward
// point between two falling turns.
bool c_left_low_fits(const LetterGlyph& g) {
  const int llast = last_of(g.G);
  const int lo = vx_argmin_fwd(g.G, g.G->value, 0, llast);
  if (pct(g.G->pos[lo], g.R - 1) > 92) return false;
  return !(lo > 0 && lo < llast && g.G->turn[lo] > 60 && g.G->rise[lo - 1] < -2 &&
           g.G->rise[lo] > 2 && g.G->turn[lo - 1] < 0 && g.G->turn[lo + 1] < 0);
}

// The lower arc (below row q) holds at least as much ink as the upper one.
bool c_lower_arc_holds(const LetterGlyph& g, int q) {
  int upper = 0;
  int lower = 0;
  for (int i = 0; i < q; ++i) upper += g.ink(i);
  for (int i = q + 1; i < g.R; ++i) lower += g.ink(i);
  const int upper_fill = pct(upper, q * g.W);
  return !(upper_fill > 65 && pct(lower, upper) < (upper_fill > 70 ? 110 : 100));
}

// A low mouth (row r) under a steep drop of the row ink and a full row: the
// bar of an e.
bool c_bar_above_mouth(const LetterGlyph& g, int r) {
  if (r <= frac128(45, g.R)) return false;
  const int upto = poly_vertex_at_or_before(g.INK(), r);
  bool steep = false;
  for (int i = 1; i <= upto; ++i) steep = steep || g.INK()->angle[i] <= -70;
  return steep && pct(g.ink(r - 1), g.W) > 82;
}

// The upper part, turned, down to the mouth row r, cut into copy: one
// stroke in most columns, and no bar across (q: the row under the upper
// foot of the mouth).
bool c_upper_part_fits(const LetterGlyph& g, GlyphImage* copy, int r, int q) {
  glyph_extract_rect(copy, g.turned, 0, 0, g.W - 1, r);
  glyph_row_crossings(copy);
  const uint8_t* cp = copy->crossings.class_percent;
  if (cp[2] > 15 || cp[3] > 0 || cp[4] > 0 || (cp[2] > 0 && copy->crossings.class_position[2] < 60))
    return false;
  glyph_build_edge_profile(copy, 1);
  const PolyProfile* copy_fine = &copy->right.fine;
  uint8_t cpk[kPolyMaxPeaks];
  const int nc = poly_count_peaks(cpk, &copy->right.depth);
  if (nc >= 2) {
    const int p1 = cpk[0];
    const int p2 = cpk[1];
    const int mn = vx_argmin_fwd(copy_fine, copy_fine->value, p1, p2);
    return !(mn >= 0 && pct(copy_fine->value[p1], r) > 45 && pct(copy_fine->value[p2], r) > 45 &&
             std::abs(copy_fine->value[mn] - r + q) <= 2 &&
             std::abs(pct(copy_fine->pos[mn], g.W) - 50) < 20);
  }
  return pct(ink_above(g, r), g.W) <= (nc == 1 ? 94 : 82);
}

// The upper part's coarse right side (copy as c_upper_part_fits left it),
// when convex, starts at its left end and rises from its lowest point.
bool c_upper_coarse_fits(const LetterGlyph& g, const GlyphImage* copy) {
  const PolyProfile* copy_coarse = &copy->right.coarse;
  if (!convex(copy_coarse)) return true;
  const int mc = vx_argmin_fwd(copy_coarse, copy_coarse->value, 0, last_of(copy_coarse));
  if (pct(copy_coarse->pos[mc], g.W) > 10) return false;
  return poly_mean_angle(copy_coarse, mc, last_of(copy_coarse)) >= 0;
}

// A sharp inner peak of the row ink above the mouth row r, fuller than the
// first: a bar.
bool c_inner_bar(const LetterGlyph& g, int r) {
  uint8_t ip[kPolyMaxPeaks];
  const int np = poly_count_peaks(ip, g.INK());
  if (np <= 2) return false;
  const int first_peak = g.INK()->value[ip[0]];
  for (int i = 1; i < np - 1; ++i) {
    const int v = ip[i];
    if (g.INK()->value[v] > first_peak && g.INK()->angle[v] < -60 && v >= 1 &&
        g.INK()->angle[v - 1] > 60 && g.INK()->pos[v] <= r && pct(g.INK()->value[v], g.W) > 60)
      return true;
  }
  return false;
}

// The column where the right part starts: from the mouth (row r, depth
// mouth_depth), up the inner edge of the upper arc.
int c_right_part_column(const LetterGlyph& g, int r, int mouth_depth) {
  const int x0 = g.W - frac128(96, mouth_depth);
  int y1 = 0;
  int x1 = 0;
  glyph_trace_ink_boundary(g.up, r, x0, 0, &y1, &x1, nullptr);
  if (g.X(y1) == 1 || x1 == g.W - 1) x1 = x0;
  return std::clamp(x1, 0, g.W - 1);
}

// Columns with three strokes in the left half, two of them side by side.
bool c_three_stroke_columns(const LetterGlyph& g, CrossingBlock* scratch) {
  glyph_row_transitions(g.turned, scratch);
  if (work_pct(3) <= 12 || work_pos(3) >= 60) return false;
  const int cc = work_pos(3) * (g.W - 1) / 100;
  const int8_t* tr = scratch->crossings;
  auto three = [&](int c) { return c >= 0 && c < g.W && c < 64 && tr[c] == 3; };
  return three(cc) && (three(cc - 1) || three(cc + 1));
}

// The right part of a c (columns x1 .. W - 1) as its own image, and the
// notches of its left side.
struct CRightPart {
  const GlyphImage* copy = nullptr;
  const PolyProfile* fine = nullptr;  // its left fine fit
  int n = 0;                          // the fit's vertices
  int w1 = 0;                         // W - x1 - 1
  int blank = 0;                      // the copy's width: the distance of a blank row
  uint8_t lp[kPolyMaxPeaks] = {};     // the left depth fit's peaks
  int nl = 0;
  int left(int row) const { return side_sample(&copy->left, row); }
};

CRightPart c_right_part(const LetterGlyph& g, GlyphImage* copy, int x1) {
  glyph_extract_rect(copy, g.up, 0, x1, g.R - 1, g.W - 1);
  glyph_build_edge_profile(copy, 0);
  glyph_row_crossings(copy);
  CRightPart part;
  part.copy = copy;
  part.w1 = g.W - x1 - 1;
  part.fine = &copy->left.fine;
  part.n = part.fine->vertex_count;
  part.nl = poly_count_peaks(part.lp, &copy->left.depth);
  part.blank = part.w1 + 1;
  return part;
}

// Small print: where the mouth lies between the two ends.
bool c_small_print_mouth_fits(const LetterGlyph& g, const CRightPart& part) {
  const int t = part.blank;
  const int bottom = g.R - 1;
  int first = 0;
  while (first <= bottom && part.left(first) < 1) ++first;
  int last_row = bottom;
  while (last_row >= 0 && part.left(last_row) < 1) --last_row;
  const int cut = first <= bottom && first != 0 && pct(bottom - last_row, first) < 40 ? 1 : 0;
  int e1 = bottom;
  while (e1 >= 0 && part.left(e1) < t) --e1;
  int u = cut ? frac128(13, g.R) : 0;
  while (u <= bottom && part.left(u) < t) ++u;
  if (e1 < 0 || u > bottom) return false;
  const int ch = e1 < bottom && part.left(e1 + 1) != 0 ? part.left(e1 + 1) : t;
  const int bt = u > 0 ? part.left(u - 1) : t;
  const bool small = segmenter_line_state().line_small_print != 0;
  if (u > bottom - e1 && ch > bt && pct(u, bottom) > (cut ? 30 : small ? 45 : 40)) return false;
  return !(ch > bt + 2 && u >= bottom - e1 && pct(u, bottom) > (cut ? 25 : small ? 40 : 30));
}

// Two notches on the right part's left side: the first one open to the
// blank side and shallow against the second (then counted as one notch,
// part->nl = 1), and no vertex at the border before the part opens.
bool c_two_notches_fit(const LetterGlyph& g, CRightPart* part) {
  const PolyProfile* fine = part->fine;
  const int t = part->blank;
  const int p = part->lp[0];
  const int p2 = part->lp[1];
  const int peak_row = fine->pos[p];
  if (part->left(peak_row) >= t) {
    const int mn = vx_argmin_fwd(fine, fine->value, p, p2);
    if (mn < 0 || pct(fine->value[p2] - fine->value[mn], g.W) > 5) return false;
    part->nl = 1;
  } else if (part->left(fine->pos[p2]) < t || part->nl > 2) {
    return false;
  }
  for (int i = p; i <= part->n - 1; ++i) {
    if (part->left(fine->pos[i]) >= t) break;
    if (fine->value[i] == 0) return false;
  }
  return true;
}

// One notch: the ends of the arcs turn in smoothly.
bool c_arc_ends_fit(const CRightPart& part) {
  const PolyProfile* fine = part.fine;
  const int p = part.lp[0];
  const int w2 = part.w1 - 1;
  int e = p;
  if (fine->value[p] >= w2) {
    e = 0;
    for (int i = p - 1; i >= 0; --i)
      if (fine->value[i] < w2) {
        e = i;
        break;
      }
  }
  int after = part.n;
  for (int i = p + 1; i < part.n; ++i)
    if (fine->value[i] < w2) {
      after = i;
      break;
    }
  const int b = after - 1;
  const PolyProfile* part_depth = &part.copy->left.depth;
  const int dlast = last_of(part_depth);
  if (b < 0 || b >= dlast) return true;
  int steepest = -90;
  int j = b;
  int z = b + 1;
  for (;;) {
    steepest = std::max<int>(steepest, part_depth->angle[j]);
    z = j + 1;
    if (!(part_depth->value[z] > 1 && z < dlast)) break;
    j = z;
  }
  if (steepest < -25) return true;
  const int i = vx_find_le_back(part_depth, part_depth->value, 0, e, 1);
  if (i < 0 || e + 1 > last_of(fine)) return false;
  return poly_mean_angle(fine, i, e + 1) + poly_mean_angle(fine, b, z) <= 30;
}

}  // namespace

int shape_rule_c() {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  const int i0 = vx_last_le(g.BF, g.R / 2);
  if (i0 <= 0) return shape_reject("c 1");
  const int tallness = pct(g.R, g.BF->pos[i0]);
  if (tallness > 400 || (tallness > 240 && g.H(2) == 0)) return shape_reject("c 1");
  // 2.
  if (g.H(3) > 20 || g.H(2) > 75 || g.V(3) > 20 || (g.V(3) > 0 && g.VM(3) < 60))
    return shape_reject("c 2");
  // 3.
  if (g.H(2) < 5) {
    const int bv = pct(g.BF->value[0], g.R);
    if (bv > 60 || (bv > 45 && pct(g.TF->value[0], g.R) < 15)) return shape_reject("c 3");
  }
  // 4.
  if (!convex(g.LC) || largest(g.LD) != 0) return shape_reject("c 4");
  // 5.
  if (!c_left_low_fits(g)) return shape_reject("c 5");
  // 6.
  const int lo_back = vx_argmin_back(g.G, g.G->value, 0, last_of(g.G));
  if (pct(g.G->pos[lo_back], g.R - 1) < 15) return shape_reject("c 6");
  // 7. One deep mouth on the right.
  uint8_t pk[kPolyMaxPeaks];
  if (poly_count_peaks(pk, g.RD) != 1) return shape_reject("c 7");
  const int k = pk[0];
  const int mouth_depth = g.RD->value[k];
  const int r = g.F->pos[k];
  if (pct(mouth_depth, g.W) < 43 || g.X(r) > 1) return shape_reject("c 7");
  // 8.
  int lf = 0;
  int rf = 0;
  poly_peak_feet(g.F, k, &lf, &rf);
  const int feet_mid = pct((g.F->pos[lf] + g.F->pos[rf]) / 2, g.R);
  if (!convex(g.F, rf, last_of(g.F)) || !convex(g.F, 0, lf) || feet_mid < 25 || feet_mid > 60)
    return shape_reject("c 8");
  // 9. The lower arc holds at least as much ink as the upper one.
  const int q = g.F->pos[lf] + 1;
  if (!c_lower_arc_holds(g, q)) return shape_reject("c 9");
  // 10.
  if (c_bar_above_mouth(g, r)) return shape_reject("c 10");
  // 11. The upper part, turned, down to the mouth row.
  const ShapeTestInputs& in = shape_test_inputs();
  GlyphImage* copy = in.scratch_glyph_a;
  if (!c_upper_part_fits(g, copy, r, q)) return shape_reject("c 11");
  // 12.
  if (!c_upper_coarse_fits(g, copy)) return shape_reject("c 12");
  // 13.
  if (tallness > 180 && g.F->angle[lf] < 65 && rf >= 1 && g.F->angle[rf - 1] > -70 &&
      mean_angle(g.TF) < -20 && mean_angle(g.BF) < -10)
    return shape_reject("c 13");
  // 14.
  const int top_steep = mean_abs_angle(g.TF);
  if (top_steep > 45) return shape_reject("c 14");
  const int steep_diff = top_steep - poly_mean_abs_angle(g.BF, 0, i0);
  if (steep_diff < -21 || steep_diff > 22) return shape_reject("c 14");
  // 15.
  if (!c_end_check(g, true) || !c_end_check(g, false)) return shape_reject("c 15");
  // 16.
  if (c_inner_bar(g, r)) return shape_reject("c 16");
  // 17.
  const int la = mean_angle(g.G);
  if (-la > (g.R < 18 ? 8 : 4) || pct(g.BF->pos[i0], g.W) > 86) state.test_slant = -la;
  c_serif_style();
  // 18. The right part: from the mouth, up the inner edge of the upper arc.
  const int x1 = c_right_part_column(g, r, mouth_depth);
  // 19.
  if (c_three_stroke_columns(g, in.scratch_crossings)) return shape_reject("c 19");
  // 20. The right part as its own image.
  CRightPart part = c_right_part(g, copy, x1);
  // 21. Small print: where the mouth lies between the two ends.
  if (part.nl >= 1 && (second_job_mode_set() || segmenter_line_state().line_small_print) &&
      !c_small_print_mouth_fits(g, part))
    return shape_reject("c 21");
  // 22. Two notches on the right part's left side.
  if (part.nl >= 2 && !c_two_notches_fit(g, &part)) return shape_reject("c 22");
  // 23. One notch: the ends of the arcs turn in smoothly.
  if (part.nl == 1 && !c_arc_ends_fit(part)) return shape_reject("c 23");
  // 24.
  compute_shape_detail(0);
  return kSetCaseC;
}

// ---- a ------------------------------------------------------------------------------------

namespace {

// The left side of an a: in at the top of the bowl, out again below it,
// then convex to the foot.
bool a_left_check(const PolyProfile* fine, int rows, int flag) {
  const int last = last_of(fine);
  if (fine->vertex_count < 5) return false;
  int i = -1;
  for (int v = 1; v < last; ++v)
    if (fine->turn[v] < 0) {
      i = v;
      break;
    }
  if (i < 0 || pct(fine->pos[i], rows) > 55 || fine->angle[i - 1] < flag) return false;
  int j = -1;
  for (int v = i + 1; v < last; ++v)
    if (fine->turn[v] > 0) {
      j = v;
      break;
    }
  if (j < 0 || pct(fine->pos[j - 1], rows) > 60 || fine->angle[j - 1] >= 0) return false;
  for (int v = j; v <= last - 1; ++v)
    if (fine->turn[v] < 0 || fine->turn[v] > 100) return false;
  return true;
}

void a_tighten_store() {
  const StoredGlyph* s = current_glyph_state().current_store_entry;
  if (s == nullptr || s->width / 3 == 0) return;
  tighten_side(0, 0, s->width / 3 - 1, 0, s->width / 3 - 1, 0);
}

// The bottom reaches the baseline over most of the width, not rising at the
// left end.
bool a_bottom_wide(const LetterGlyph& g) {
  const int s1 = vx_first_le(g.BF, frac128(51, g.R));
  const int s2 = vx_last_le(g.BF, frac128(51, g.R));
  if (s1 < 0 || s2 < 0 || pct(g.BF->pos[s2] - g.BF->pos[s1], g.W) < 70) return false;
  return !(g.BF->vertex_count > 2 && g.BF->angle[0] > 0);
}

// The bottom's right half (its remainder fit, a steep short end left out)
// leaves little room under it.
bool a_bottom_right_fits(const LetterGlyph& g) {
  int z = last_of(g.BM);
  if (z >= 1 && g.BM->angle[z - 1] > 70 && pct(g.BM->value[z - 1], g.R) < 15) z = z - 1;
  const int n = vx_argmin_fwd(g.BM, g.BM->value, poly_vertex_at_or_after(g.BM, g.W / 2), z);
  if (n < 0) return false;
  return pct(poly_area_between(g.BM, n, z), (g.W - g.BM->pos[n]) * g.R) <= 12;
}

// The top arc: wide above 38/128 of the height (t2 its last vertex there)
// and convex there.
bool a_top_arc_fits(const LetterGlyph& g, int t2) {
  const int t1 = vx_first_le(g.TF, frac128(38, g.R));
  if (t1 < 0 || t2 < 0 || pct(g.TF->pos[t2] - g.TF->pos[t1], g.W) < 45) return false;
  const int c1 = vx_first_le(g.TC, frac128(38, g.R));
  const int c2 = vx_last_le(g.TC, frac128(38, g.R));
  if (c1 < 0 || c2 < 0) return false;
  return convex(g.TC, c1 == 0 ? 0 : c1 - 1, c2 == last_of(g.TC) ? c2 : c2 + 1);
}

// The right side: a notch only low, shallow and alone, and not with the
// flags set; *right_notch the fine value at a real notch, else 0.
bool a_right_side_fits(const LetterGlyph& g, int flags, int* right_notch) {
  const int d = vx_argmax_back(g.RD, g.RD->value, 0, last_of(g.RD));
  const int right_depth = g.RD->value[d];
  if (right_depth <= 1) return true;
  if (pct(right_depth, g.R) > 20 || pct(g.RD->pos[d], g.R) < 60 || peaks(g.RD) > 1 || flags != 0)
    return false;
  *right_notch = g.F->value[d];
  return true;
}

// The notch above the bowl on the left side, as step 13 measures it.
struct ALeftNotch {
  int depth = 0;      // 0 when the deepest notch is the last vertex
  int bowl_left = 0;  // the fine value at the notch (or at mid-height)
  int below = -1;     // the vertex above the first shallow one after it
};

// The left side: the notch above the bowl closes below it, and a shallow
// one whose bowl is open on the right makes the answer the a-or-8 set
// (*answer). Sets flag bit 2 when the notch is the last vertex.
bool a_left_notch_fits(const LetterGlyph& g, int* flags, ALeftNotch* notch, int* answer) {
  const int l = vx_argmax_back(g.LD, g.LD->value, 0, last_of(g.LD));
  notch->depth = g.LD->value[l];
  if (l == last_of(g.LD)) {
    *flags |= 2;
    notch->depth = 0;
    const int v = poly_vertex_at_or_before(g.G, g.R / 2);
    if (v < 0) return false;
    notch->bowl_left = g.G->value[v];
    return true;
  }
  notch->bowl_left = g.G->value[l];
  const int after = vx_find_le_fwd(g.LD, g.LD->value, l + 1, last_of(g.LD), frac128(19, g.W));
  if (after < 1) return false;
  const int below = after - 1;
  notch->below = below;
  if (notch->depth < frac128(83, g.W)) {
    int y = 0;
    int x = 0;
    const int c0 = g.G->value[below] - 1;
    glyph_walk_edge(g.up, g.G->pos[below], c0, 1, &y, &x);
    if (x > c0 && y > g.G->pos[below] + 1 && y > g.R / 2) return false;
  } else {
    glyph_band_row_crossings(shape_test_inputs().scratch_crossings, g.turned, g.W - g.G->value[l],
                             0, g.W - 1, g.G->pos[l]);
    if (work_pct(2) > 15) return false;
  }
  if (notch->depth < 3 || notch->depth < frac128(45, g.W)) {
    int y = 0;
    int x = 0;
    glyph_walk_edge(g.up, g.G->pos[l], notch->bowl_left - 1, 0, &y, &x);
    const int mid_col = frac128(51, g.W);
    if (x < mid_col) {
      const int i1 = g.ink(g.R - 1);
      const int i2 = g.ink(g.R - 2);
      const int foot = poly_level_crossing_back(g.F, 2 * i1 < i2 ? 1 : 0, 0);
      if (poly_level_crossing_fwd(g.F, 0, 0) - foot < 500) {
        int y2 = 0;
        int x2 = 0;
        glyph_walk_edge(g.up, y - 1, x + 1, 0, &y2, &x2);
        if (x2 < mid_col) return false;
        if (a_left_check(g.F, g.R, 1)) return false;
        *answer = kSetA8;
      }
    }
  }
  return true;
}

// The bottom: a notch only shallow, small and right of the middle.
bool a_bottom_notch_fits(const LetterGlyph& g) {
  const int d2 = vx_argmax_back(g.BD, g.BD->value, 0, last_of(g.BD));
  const int bottom_depth = g.BD->value[d2];
  return !(bottom_depth > 1 && (pct(poly_area(g.BD), g.RW) > 5 || pct(bottom_depth, g.R) > 25 ||
                                pct(g.BD->pos[d2], g.W) < 35));
}

}  // namespace

int shape_rule_a() {
  CurrentGlyphState& state = current_glyph_state();
  // 1.
  state.glyph_rows = state.current_glyph->header.rows;
  state.glyph_width = state.current_glyph->header.width;
  update_current_view();
  const LetterGlyph& g = shape_view();
  // Bit 1: few columns cross three strokes (9); bit 2: the left side's deepest
  // notch is its last vertex (13).
  int flags = 0;
  int answer = 'a';
  // 2.
  if (g.H(4) > 10 || g.H(3) > 30) return shape_reject("a 2");
  // 3.
  work_histogram(&g.up->crossings, 0, g.R / 2, 5);
  if (work_pct(3) > 10 || work_pct(4) > 0) return shape_reject("a 3");
  // 4.
  if (!a_left_check(g.G, g.R, 0)) return shape_reject("a 4");
  // 5.
  if (!a_bottom_wide(g)) return shape_reject("a 5");
  // 6.
  {
    const int v = poly_vertex_at_or_before(g.BC, g.W / 2);
    if (v < 0 || !convex(g.BC, 0, v)) return shape_reject("a 6");
  }
  // 7.
  if (!a_bottom_right_fits(g)) return shape_reject("a 7");
  // 8.
  if (g.W == 0 || g.R / g.W > 2) return shape_reject("a 8");
  // 9.
  if (g.V(3) < 10) flags |= 1;
  // 10. The top arc.
  const int t2 = vx_last_le(g.TF, frac128(38, g.R));
  if (!a_top_arc_fits(g, t2)) return shape_reject("a 10");
  // 11.
  {
    const int v = poly_vertex_at_or_before(g.F, g.R / 2);
    if (v < 0 || !convex(g.F, 0, v)) return shape_reject("a 11");
  }
  // 12. The right side.
  int right_notch = 0;
  if (!a_right_side_fits(g, flags, &right_notch)) return shape_reject("a 12");
  // 13. The left side: the notch above the bowl.
  ALeftNotch notch;
  if (!a_left_notch_fits(g, &flags, &notch, &answer)) return shape_reject("a 13");
  // 14.
  if (notch.bowl_left > g.W / 2) {
    const int step = notch.bowl_left - notch.depth;
    if (step > frac128(51, g.W)) return shape_reject("a 14");
    if (step >= g.W4 && right_notch == 0 && notch.below >= 0 && t2 >= 0 &&
        g.R - g.G->pos[notch.below] > g.TF->pos[t2])
      return shape_reject("a 14");
  }
  // 15. The bottom.
  if (!a_bottom_notch_fits(g)) return shape_reject("a 15");
  // 16.
  if (g.H(3) > 10) {
    if (vx_max(g.TD, g.TD->value, poly_vertex_at_or_after(g.TD, g.W / 2), last_of(g.TD)) < 2)
      return shape_reject("a 16");
  }
  // 17.
  if (right_notch > g.W4) {
    const int i = poly_deepest_vertex(g.LD);
    if (i > 0 && g.G->value[i] + right_notch >= g.W) return shape_reject("a 17");
  }
  // 18.
  if (flags != 0 && (g.H(2) > 25 || g.M(2) < 65 || pct(g.W, g.R) < 75 || mean_abs_angle(g.BF) > 25))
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
  const int left_bottom = poly_level_crossing_back(g.G, bottom, a1 >= 2 * a0 ? 1 : 0);
  const int left_top = poly_level_crossing_fwd(g.G, top, a1 >= 2 * a0 ? 1 : 0);
  const int right_bottom = poly_level_crossing_back(g.F, bottom, c1 >= 2 * c0 ? 1 : 0);
  const int right_top = poly_level_crossing_fwd(g.F, top, c1 >= 2 * c0 ? 1 : 0);
  return left_bottom + left_top - right_bottom - right_top < 500 ||
         pct(left_bottom + left_top, right_bottom + right_top) < 200;
}

// One column-ink peak left of the middle before the stem.
bool a_alt_one_bowl_peak(const LetterGlyph& g) {
  uint8_t pk[kPolyMaxPeaks];
  const int n = poly_count_peaks_tolerant(pk, g.CINK());
  int before = 0;
  for (int i = 0; i < n && g.CINK()->pos[pk[i]] <= g.W / 2; ++i) ++before;
  return before == 1;
}

// The left side (a short first segment at the top left out) is convex and
// its corners are cut alike.
bool a_alt_left_round(const LetterGlyph& g) {
  const int i = g.G->vertex_count > 1 && g.G->pos[1] <= 2 && g.G->pos[1] < frac128(15, g.R) ? 1 : 0;
  return !(g.G->vertex_count <= i + 2 || !convex(g.G, i, last_of(g.G)) ||
           poly_level_crossing_back(g.G, 0, 0) - poly_level_crossing_fwd(g.G, 0, 0) > 400);
}

// The right side's first turn back: low on a gentle side, or not sharp
// after a flat segment.
bool a_alt_right_turn_fits(const LetterGlyph& g) {
  const int rlast = last_of(g.F);
  int j = -1;
  for (int v = 1; v <= rlast; ++v)
    if (g.F->turn[v] <= 0) {
      j = v;
      break;
    }
  if (j < 1 || j >= rlast) return true;
  if (g.F->pos[j] > frac128(51, g.R)) return poly_mean_abs_angle(g.F, 0, j) <= 30;
  return !(g.F->turn[j] < -30 && g.F->angle[j - 1] < 15);
}

// The bottom's notch (vertex b): shallow, small and right of the left third,
// and the columns right of it not crossed three times on an upright glyph.
bool a_alt_bottom_fits(const LetterGlyph& g, int b) {
  const int bottom_depth = g.BD->value[b];
  if (bottom_depth <= 1) return true;
  const int x = g.BD->pos[b];
  if (pct(bottom_depth, g.R) > 40 || pct(poly_area(g.BD), g.RW) > 10 || pct(x, g.W) < 32)
    return false;
  work_histogram(&g.turned->crossings, x, g.W - x, 5);
  return !(work_pct(3) > 10 && mean_angle(g.G) > -17);
}

// A low right notch (vertex d) whose upper foot turns out: the right side's
// lowest point above it lies near the top.
bool a_alt_notch_foot_fits(const LetterGlyph& g, int d) {
  int lf = 0;
  int rf = 0;
  poly_peak_feet(g.RD, d, &lf, &rf);
  if (g.F->pos[lf] > frac128(51, g.R) && g.F->turn[lf] > 0) {
    const int lo = vx_argmin_back(g.F, g.F->value, 0, d);
    if (lo >= 0 && g.F->pos[lo] > frac128(13, g.R)) return false;
  }
  return true;
}

// The top's notch: shallow, small and right of the middle.
bool a_alt_top_notch_fits(const LetterGlyph& g) {
  const int v = poly_deepest_vertex(g.TD);
  const int top_depth = g.TD->value[v];
  return !(top_depth > 1 && (pct(top_depth, g.R) > 25 || pct(g.TD->pos[v], g.W) < 50 ||
                             pct(poly_area(g.TD), g.RW) > 5));
}

// A top whose corners are cut alike wants the right side to reach out high
// and run straight below that.
bool a_alt_top_corners_fit(const LetterGlyph& g) {
  const int kv = vx_last_le(g.TF, g.R / 2);
  if (kv < 0) return false;
  const int top_col = g.TF->pos[kv];
  if (poly_level_crossing_fwd(g.TF, 0, 0) - poly_level_crossing_back(g.TF, g.W - top_col - 1, 0) >=
      400)
    return true;
  int pv = vx_first_le(g.F, 1);
  if (pv < 0) pv = vx_argmin_fwd(g.F, g.F->value, 0, last_of(g.F));
  const int low_row = g.F->pos[pv];
  if (low_row > g.R / 2) return false;
  const int ls = poly_longest_segment(g.F);
  return !(ls < 0 || g.F->run[ls] < ((g.R - low_row) * 115 - 51) >> 7);
}

}  // namespace

int shape_rule_a_alt() {
  const LetterGlyph& g = shape_view();
  const int rlast = last_of(g.F);
  // 1.
  if (pct(g.R, g.W) < 65 || g.H(2) < 50 || g.H(3) + g.H(4) > 45 || g.V(2) < 35 ||
      g.V(3) + g.V(4) > 15)
    return shape_reject("a' 1");
  // 2.
  work_histogram(&g.up->crossings, 0, g.R / 2, 5);
  if (work_pct(3) > 30) return shape_reject("a' 2");
  // 3. One column-ink peak left of the middle before the stem.
  if (!a_alt_one_bowl_peak(g)) return shape_reject("a' 3");
  // 4.
  if (!a_alt_left_round(g)) return shape_reject("a' 4");
  // 5.
  const int d = vx_argmax_back(g.RD, g.RD->value, 0, last_of(g.RD));
  {
    const int t = g.RD->value[d];
    if (t > 1 && (pct(t, g.R) > 30 || pct(g.RD->pos[d], g.R) < 40)) return shape_reject("a' 5");
  }
  // 6.
  if (!a_alt_right_turn_fits(g)) return shape_reject("a' 6");
  // 7.
  {
    const int m = vx_max(g.F, g.F->value, poly_vertex_at_or_before(g.F, frac128(19, g.R)),
                         poly_vertex_at_or_after(g.F, g.R - (g.R + 2) / 4));
    if (pct(m, g.W) > 40) return shape_reject("a' 7");
  }
  // 8.
  {
    const int v = poly_vertex_at_or_before(g.F, g.R / 2);
    for (int s = 0; s < v; ++s)
      if (g.F->angle[s] > 70) return shape_reject("a' 8");
  }
  // 9.
  if (mean_angle(g.F) > 10 && mean_angle(g.G) > 0) return shape_reject("a' 9");
  // 10.
  {
    const int ls = poly_longest_segment(g.RC);
    if (convex(g.RC) && ls >= 0 &&
        poly_mean_angle_dev(g.RC, 0, last_of(g.RC), g.RC->angle[ls]) > 23)
      return shape_reject("a' 10");
  }
  // 11. The bottom.
  const int b = poly_deepest_vertex(g.BD);
  if (!a_alt_bottom_fits(g, b)) return shape_reject("a' 11");
  // 12.
  if (d > 0) {
    const int notch_row = g.F->pos[d];
    if (notch_row > g.R / 2 && g.BD->value[b] < g.R - notch_row - 1) {
      work_histogram(&g.up->crossings, g.R / 2, notch_row - g.R / 2, 4);
      if (work_pct(3) > 0) return shape_reject("a' 12");
    }
  }
  // 13.
  {
    const int m = vx_argmin_fwd(g.BF, g.BF->value, 0, last_of(g.BF));
    if (m > 0 && g.BF->pos[m] > g.W / 2 && poly_longest_segment(g.BF) == m - 1 &&
        g.BF->angle[m - 1] < -10)
      return shape_reject("a' 13");
  }
  // 14.
  if (d > 0 && !a_alt_notch_foot_fits(g, d)) return shape_reject("a' 14");
  // 15.
  if (convex(g.BF) && convex(g.F) && convex(g.TF) && a_alt_corner_check(g))
    return shape_reject("a' 15");
  // 16.
  {
    const int bl = last_of(g.BF);
    if (bl >= 1 && g.BF->value[bl] == 0 && g.BF->run[bl - 1] > g.W / 2 && g.BF->angle[bl - 1] < 1 &&
        mean_angle(g.G) < -3)
      return shape_reject("a' 16");
  }
  // 17. The top.
  if (!a_alt_top_notch_fits(g)) return shape_reject("a' 17");
  // 18.
  if (!a_alt_top_corners_fit(g)) return shape_reject("a' 18");
  // 19.
  {
    const int m = vx_argmin_fwd(g.TF, g.TF->value, 0, last_of(g.TF));
    if (m >= 2 && g.TF->turn[m - 1] < -65) return shape_reject("a' 19");
  }
  // 20.
  if (g.H(3) > 0 && rlast >= 2) {
    const int t = static_cast<int>(index_of_min16(g.F->turn + 1, rlast - 1) - g.F->turn);
    if (g.F->turn[t] < -55 && pct(g.F->pos[t], g.R) > 55)
      current_glyph_state().test_style = kTestStyleItalic;
  }
  return 155;
}
