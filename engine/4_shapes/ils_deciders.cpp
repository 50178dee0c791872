// The I/l/1 deciders and the stroke tests: decide_il1_confusion and its
// table twin shape_rule_l, decide_il1_confusion_b, and shape_rule_slash.
//
// decide_il1_confusion and shape_rule_l are one procedure; the few places
// where the table test differs read the variant in the work values.
#include "4_shapes/ils_deciders.h"

#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"
#include "4_shapes/shape_util.h"

namespace {

enum class Il1Variant { decider, rule_l };

// Corners of the extensions, in the order of the serif mask bits.
enum : int { kTl = 0, kBl = 1, kTr = 2, kBr = 3 };

// Work values of one call; every field is set in the call before it is read.
struct Il1Work {
  Il1Variant variant;
  LetterGlyph w;  // the glyph, or its sheared copy once straightened
  int sheared;
  int ext[4];  // tl, bl, tr, br
  int mask;
  int broken_middle;  // one crossing row missing halfway down
  int top_flag;       // a flag at the top, as in '1'
  int foot;           // a foot below the stem
  int bend;
  int left_hook;
  int foot_slope;
  int stem_width;
  int slant;  // degrees the stem leans to the right
  int xl;     // the stem's left and right columns
  int xr;
  int crossbar;
  int top_notch_depth;
  int sloping;
  int emax, imax, emin, imin;  // largest and smallest extension and their corner
  int shape_code;              // crossing levels held over 3 rows, in octal
  // Carried from one measuring step to the next.
  int upright_rows;  // rows of the unsheared glyph
  int foot_row;      // where the foot begins
  int flag_end_row;  // where the top flag ends
  int stem_first;    // first and last row of the stem at its width
  int stem_last;
  int top_corner;  // vertex of the top fit at the left corner
};

Il1Work il1;

int& tl() { return il1.ext[kTl]; }
int& bl() { return il1.ext[kBl]; }
int& tr() { return il1.ext[kTr]; }
int& br() { return il1.ext[kBr]; }

const PolyProfile* il1_ink_fit() { return shape_view().INK(); }

int second_job_mode() { return shape_test_inputs().second_job_mode; }

// Stroke width of a row of g: width less both edge distances.
int row_stroke_width(const GlyphImage* g, int r) {
  return g->header.width - g->left.samples[r] - g->right.samples[r];
}

// The commonest of the widths 1..64 counted in histogram[0..64]; 0 when
// none was counted (the first of equals).
int commonest_width(const int* histogram) {
  int best = 0;
  for (int w = 1; w <= 64; ++w)
    if (histogram[w] > histogram[best]) best = w;
  return best;
}

// ---- private measures ---------------------------------------------------------------

// Two extensions differ clearly.
bool il1_differ_values(int x, int y) {
  const int d = std::abs(x - y);
  if (d > 3 && (x > (205 * y + 64) >> 7 || y > (205 * x + 64) >> 7)) return true;
  if (d > 2 && (x > 2 * y || y > 2 * x)) return true;
  return false;
}

int il1_extensions_differ(int i, int j) {
  return il1_differ_values(il1.ext[i], il1.ext[j]) ? 1 : 0;
}

// Largest (smallest) of values[first..last]; -1 when last < first.
int short_array_max(int last, int first, const int8_t* values) {
  if (last < first) return -1;
  int m = -128;
  for (int i = first; i <= last; ++i) m = std::max<int>(m, values[i]);
  return m;
}

int short_array_min(int last, int first, const int8_t* values) {
  if (last < first) return -1;
  int m = 128;
  for (int i = first; i <= last; ++i) m = std::min<int>(m, values[i]);
  return m;
}

// A top left flag that slopes down: its angle may go into test_aux.
int il1_sloping_flag(const PolyProfile* fit, int a, int b) {
  if (3 * il1.w.W < il1.w.R) return 0;
  const int last = poly_last_of(fit);
  const int s = profile_find_le_fwd(fit->value, 0, last, il1.w.R / 2);
  const int e = profile_find_le_back(fit->value, 0, last, frac128(26, il1.w.R));
  if (s < 0 || e < 0) return 0;
  const int m = poly_mean_angle(fit, s, e);
  if (m < 0 && (a > 2 || a >= b)) {
    current_glyph_state().test_aux |= std::min(div_round(-(a * m), b), 15) << 12;
  }
  return m <= -15 ? 1 : 0;
}

// The first sharp bend between p and q percent of the rows: its turn when
// it bends negatively, 0 when positively; 1 when there is none.
int il1_sharp_bend(int p, int q, const PolyProfile* fit) {
  const int pp = (128 * p + 50) / 100;
  const int qq = (128 * q + 50) / 100;
  const int from = poly_vertex_at_or_after(fit, frac128(pp, il1.w.R));
  const int to = poly_vertex_at_or_before(fit, frac128(qq, il1.w.R));
  if (from < 0 || to < 0) return 1;
  const int last = poly_last_of(fit);
  for (int i = std::max(from, 1); i <= to && i < last; ++i) {
    if (std::abs(fit->turn[i]) <= 35) continue;
    // The two sides must move the edge by more than 3 together: a spike
    // that goes out and back is no bend.
    if (std::abs(fit->rise[i - 1] + fit->rise[i]) <= 3) continue;
    return fit->turn[i] < 0 ? fit->turn[i] : 0;
  }
  return 1;
}

// A notch cut into the left side between rows top and bottom.
int il1_left_notch(const PolyProfile* fit, int top, int bottom) {
  const int from = poly_vertex_at_or_after(fit, top);
  const int to = poly_vertex_at_or_before(fit, bottom);
  if (from < 0 || to < 0) return 0;
  const int last = poly_last_of(fit);
  for (int i = std::max(from, 1); i <= to && i < last; ++i) {
    if (fit->turn[i] > 100 && fit->turn[i - 1] < -40 && fit->turn[i + 1] < -40 &&
        std::abs(fit->rise[i - 1] + fit->rise[i]) > 3 && fit->pos[i - 1] > top)
      return 1;
  }
  return 0;
}

// The row where the stem of an i meets a dot that has merged with it; 0
// when none. The table test's copy answers -1 for a dot that sits too high.
int il1_dot_join_row(const PolyProfile* fit) {
  const bool rule_l = il1.variant == Il1Variant::rule_l;
  const int last = poly_last_of(fit);
  if (fit->vertex_count <= 4) return 0;
  const int rows = shape_view().R;
  const int width = rule_l ? il1.w.W - 1 : il1.w.W;
  int t = static_cast<int>(index_of_max16(fit->turn + 1, last - 1) - fit->turn);
  if (t <= 1) return 0;
  const int b = percent_of(fit->pos[t], rows - 1);
  const int after = (rule_l && t == last) ? fit->pos[t] : fit->pos[t + 1];
  if (b < 20 || percent_of(after, rows - 1) > 55) {
    if (rule_l && b > 10 && percent_of(fit->value[t], fit->value[t + 1]) < 28) return -1;
    return 0;
  }
  if (b >= 36) {
    t = static_cast<int>(index_of_max16(fit->turn + 1, t - 1) - fit->turn);
    if (t < 2) return 0;
  }
  const int c = fit->turn[t];
  if (c < 30) return 0;
  if (c < 50 && !(t + 1 <= last && fit->turn[t + 1] < -19)) return 0;
  if (fit->rise[t] > 1 && percent_of(fit->rise[t], width) >= 40 &&
      percent_of(fit->pos[t], width) <= 200)
    return fit->pos[t];
  return 0;
}

// First column with ink in a row of n bits; n when none.
int first_ink_column(const uint8_t* row, int n) { return bits_find_next_set(row, 0, n); }

// Tightens the stored glyph against ink left of the stroke in its upper part.
void il1_forbid_top_left() {
  StoredGlyph* e = current_glyph_state().current_store_entry;
  const int t = tl();
  if (t > 3 || il1.sheared || e == nullptr) return;
  const int rows = e->rows;
  const int width = e->width;
  const uint8_t* bitmap = stored_glyph_bitmap(e);
  uint8_t* outer = stored_glyph_outer_mask(e);
  const int stride = stored_glyph_mask_stride(e);
  auto first_ink = [&](int r) { return first_ink_column(bitmap + r * e->bytes_per_row, width); };

  int b = width;
  int c = 0;
  const int span = frac128(51, rows);
  for (int r = 0; r < span && r < rows; ++r) {
    const int f = first_ink(r);
    if (f >= width) return;  // a row without ink ends the tightening
    if (f < b) {
      b = f;
      c = r;
    }
  }
  int j = 0;
  for (; j < rows; ++j) {
    const int col = first_ink(j);
    if (j >= c && col >= b + t) break;
    if (col > 1) bits_set_span(outer + j * stride, 0, col - 1);
  }
  if (c > 0 && b > 0 && t < 3)
    for (++j; j < rows && first_ink(j) == b; ++j) bits_set_span(outer + j * stride, 0, b);
}

// A T rather than a stroke: a wide flat top over a narrow centred foot.
int il1_t_shape(int flag, const PolyProfile* TF, const PolyProfile* BF) {
  const int tlast = poly_last_of(TF);
  const int f1 = profile_find_le_fwd(TF->value, 0, tlast, 0);
  const int l1 = profile_find_le_back(TF->value, 0, tlast, 0);
  if (f1 < 0 || l1 != f1 + 1) return 0;
  if (f1 > 1 || l1 < tlast - 1) return 0;
  if (percent_of(TF->value[f1], il1.w.R) > 12 || percent_of(TF->value[l1], il1.w.R) > 12) return 0;
  const int top_span = TF->pos[l1] - TF->pos[f1];
  if (percent_of(top_span, il1.w.W) < 85) return 0;
  const int blast = poly_last_of(BF);
  const int fb = profile_find_le_fwd(BF->value, 0, blast, 2);
  const int lb = profile_find_le_back(BF->value, 0, blast, 2);
  if (fb < 0 || lb < 0) return 0;
  const int mid = (BF->pos[fb] + BF->pos[lb]) / 2;
  if (mid < frac128(flag ? 38 : 51, il1.w.W) || mid > frac128(flag ? 90 : 73, il1.w.W)) return 0;
  const int bottom_span = BF->pos[lb] - BF->pos[fb];
  if (bottom_span >= top_span || percent_of(bottom_span, top_span) >= (flag ? 65 : 30)) return 0;
  return 1;
}

// Requires ink in a thin stem of the stored glyph.
void repair_close_stem_gaps() {
  const CurrentGlyphState& state = current_glyph_state();
  StoredGlyph* e = state.current_store_entry;
  if (e == nullptr || state.base_glyph == nullptr) return;
  const GlyphImage* base = state.base_glyph;
  uint8_t* inner = stored_glyph_inner_mask(e);
  const int stride = stored_glyph_mask_stride(e);
  const int first = frac128(19, e->rows);
  const int count = (32 * e->rows + 64) >> 7;
  for (int r = first; r < first + count; ++r) {
    // The inner mask has rows - 1 rows; the glyph's profiles hold its rows.
    if (r >= e->rows - 1 || r >= base->left.count) break;
    const int left = base->left.samples[r];
    const int w = e->width - left - base->right.samples[r];
    if (w >= 1 && w <= 3) bits_set_span(inner + r * stride, left, w);
  }
}

// ---- the decision by the serif mask ---------------------------------------------------

int tighten(int answer) {
  il1_forbid_top_left();
  return answer;
}

int il1_crossbar_end() { return il1.crossbar == 0 ? tighten(kSetLI1) : 0; }

int il1_arm_check() {
  if ((tr() < 0 && br() < 0) || il1_sharp_bend(30, 65, il1.w.G) <= 0) return 0;
  if (il1.emax > 2) {
    if (il1.emax >= frac128(64, il1.w.W + 1)) return 0;
    if (il1.emax >= frac128(51, il1.w.W)) return tighten(kSetL1BracketClose);
  }
  return tighten(kSetLI1);
}

int il1_t_check() {
  if (il1_t_shape(second_job_mode(), il1.w.TF, il1.w.BF)) return 0;
  if (il1.imax == kTr && 2 * il1.emax > 3 * tl() && 2 * il1.emax > 3 * bl()) return 0;
  return il1_crossbar_end();
}

int il1_four_corner_end() {
  const LetterGlyph& g = shape_view();
  const bool top_similar = !il1_extensions_differ(kTl, kTr);
  if ((il1.imax == kTl || il1.imax == kTr) && top_similar && il1_extensions_differ(kTl, kBl) &&
      il1_extensions_differ(kTr, kBr))
    return 0;
  if (il1.imax == kTr) {
    if (2 * il1.emax > 3 * tl() && 2 * il1.emax > 3 * bl()) return 0;
    if (il1.w.R < 24 && percent_of(il1.w.W, il1.w.R) > 70) {
      if (il1.top_notch_depth != 0) return 0;
      if (tr() - bl() > 1 && tr() >= 2 * bl() && tr() - br() >= 2 && tr() - br() >= br() / 2)
        return 0;
    }
  }
  if (il1.imax == kBr && 2 * il1.emax > 3 * bl()) {
    if (g.H(2) > 15 && g.M(2) > 60) return 0;
    if (il1_extensions_differ(kBr, kTl) && il1_extensions_differ(kBr, kBl) &&
        il1_extensions_differ(kBr, kTr))
      return 0;
  }
  if (top_similar && !il1_extensions_differ(kBl, kBr) && !il1_extensions_differ(kTl, kBl) &&
      !il1_extensions_differ(kTr, kBr)) {
    CurrentGlyphState& state = current_glyph_state();
    if (il1.sheared) state.test_style = kTestStyleItalic;
    if (il1.emax > 2) {
      state.test_style = kTestStyleSerif;
      return tighten(73);
    }
  }
  return tighten(kSetLI1);
}

int il1_decide_mask(int mask);

int il1_mask_0() {
  if (il1.left_hook) return 0;
  if (shape_view().H(1) < 80) return 0;
  if (il1.slant > 20) return 47;
  if (tl() > 0 && bl() > 0 && tr() < 0 && br() < 0) return 0;
  if (il1.crossbar == 2) return 0;
  if (il1.crossbar == 1 && tr() - tl() > 1 && tr() >= 2 * tl()) return 0;
  if (il1_sharp_bend(30, 65, il1.w.G) < 1 && il1.broken_middle == 0) return 0;
  if (il1_t_shape(0, il1.w.TF, il1.w.BF)) return 0;
  int i = 0;
  for (int x : il1.ext) i += x > 1;
  if (i < 2) {
    current_glyph_state().test_style = kTestStylePlain;
    if (!il1.sheared) {
      const int row = il1_dot_join_row(il1_ink_fit());
      if (row < 0) return 0;
      if (row > 0) {
        repair_fill_glyph_row(row);
        return 105;
      }
    }
  }
  if (il1.slant >= (i > 0 ? 13 : 11)) return tighten(kSetLI1Slash);
  if (il1.broken_middle == 1 && 8 * il1.w.W < il1.w.R) return 124;
  repair_close_stem_gaps();
  return tighten(kSetLI1);
}

int il1_mask_1() {
  if (il1.foot == 1) return 0;
  if (il1.emax <= 2) return il1_decide_mask(0);
  if (il1.sloping) return tighten(49);
  const int tlast = poly_last_of(il1.w.TF);
  if (il1.sheared) {
    const int limit = (((128 * il1.w.R + 50) / 100) * 60 + 64) >> 7;
    const int s = profile_find_le_fwd(il1.w.TF->value, 0, tlast, limit);
    const int e = profile_find_le_fwd(il1.w.TF->value, 0, tlast, 1);
    if (s < 0 || e < 0) return 0;
    if (percent_of(poly_area_between(il1.w.TF, s, e), il1.w.W * il1.w.W) < 10 &&
        poly_mean_angle(il1.w.TF, s, tlast) >= -12) {
      const int z = profile_find_le_fwd(il1.w.TF->value, 0, tlast, 2);
      const int longest = poly_longest_segment(il1.w.TF);
      if (z < 0 || longest < 0) return 0;
      if (il1.w.R / il1.w.W < 3 && percent_of(il1.w.TF->value[z], il1.w.W) < 30 &&
          il1.w.TF->angle[longest] >= -14)
        return 0;
      return il1.foot_slope ? kSetL1 : kSet17;
    }
  } else if (percent_of(il1.w.R, il1.w.W) < 140) {
    return 0;
  }
  current_glyph_state().test_style = kTestStylePlain;
  if (il1.top_flag == 1) {
    const int j = poly_vertex_at_or_before(il1.w.G, 1);
    if (j >= 0 && j + 1 <= poly_last_of(il1.w.G) && il1.w.G->turn[j + 1] > 55 &&
        il1.w.G->angle[j] > 5)
      return 0;
  }
  return tighten(kSetL1);
}

int il1_mask_8_9(int mask) {
  const LetterGlyph& g = shape_view();
  if (mask == 8) {
    if (il1.crossbar != 0) return 0;
    if (percent_of(il1.w.W, il1.w.R) < 45 && poly_level_crossing_back(il1.w.G, 0, 0) > 400)
      return tighten(108);
  }
  if (2 * br() < tl()) return il1_decide_mask(1);
  if (tl() > frac128(32, il1.w.R) || br() > frac128(32, il1.w.R)) return 0;
  if (il1.sheared) current_glyph_state().test_style = kTestStyleItalic;
  if (mask == 8) {
    if (il1.sheared && il1.foot == 1 && il1.emax <= frac128(77, il1.w.W)) return 108;
    if (il1.emax > il1.stem_width) return 0;
  } else {
    if (il1.shape_code == 1 && il1.stem_width < (96 * tl() + 64) >> 7 && std::abs(tl() - br()) <= 2)
      return tighten(kSetLZ);
    if (il1.crossbar != 0) return 0;
    const int least = profile_argmin_fwd(il1.w.G->value, 0, poly_last_of(il1.w.G));
    if (least < 0 || il1.w.G->pos[least] >= frac128(26, il1.w.R)) return 0;
    if (br() > frac128(26, il1.w.R)) {
      const int from = 3 * il1.w.R / 4;
      const int n = g.R - from;
      int twice = 0;
      for (int r = from; r < g.R; ++r) twice += g.up->crossings.crossings[r] == 2;
      if (percent_of(twice, n) < 35) return 0;
    }
  }
  return tighten(kSetLI1);
}

int il1_decide_mask(int mask) {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  il1.mask = mask;
  switch (mask) {
    case 0:
      return il1_mask_0();
    case 1:
      return il1_mask_1();
    case 2: {
      const int last = poly_last_of(il1.w.F);
      if (last >= 1 && il1.w.F->angle[last - 1] >= 0 && il1.emax > il1.stem_width / 2) return 0;
      state.test_style = kTestStylePlain;
      repair_close_stem_gaps();
      return tighten(kSetLI1);
    }
    case 3:
      if (tl() > 2 * bl()) return il1_decide_mask(1);
      if (il1.imax == kBl && il1_extensions_differ(kTl, kBl) && br() < 0) return il1_decide_mask(2);
      return il1_arm_check();
    case 4:
      if (il1.emax > il1.stem_width / 2) return 0;
      state.test_style = kTestStylePlain;
      return tighten(kSetLI1);
    case 5:
      if (il1.w.R / il1.w.W >= 2 && tl() >= 2 * tr()) return tighten(kSetLI1);
      return 0;
    case 6:
      if (il1.imax == kBl && 2 * il1.stem_width >= il1.emax && g.H(2) == 0) return tighten(kSetLI1);
      return 0;
    case 8:
    case 9:
      return il1_mask_8_9(mask);
    case 10:
    case 11:
      if (br() > frac128(38, il1.w.R) && il1_extensions_differ(kBl, kBr)) return 0;
      if (il1.sheared && il1.imax == kTl && il1.stem_width >= il1.emax) return kSetLI1;
      if (bl() < 3 || br() < 3) return tighten(kSetLI1);
      if (il1.variant == Il1Variant::rule_l && second_job_mode() != 0 && !il1.sheared) {
        const PolyProfile* ink = il1_ink_fit();
        const int to = poly_vertex_at_or_after(ink, g.R / 2);
        const int most = to < 0 ? -1 : profile_argmax_back(ink->value, 0, to);
        if (most < 0 || percent_of(ink->pos[most], g.R) > 25) return 0;
      }
      state.test_style = kTestStyleSerif;
      return tighten(kSetL1);
    case 12: {
      if (il1.imax == kBr && il1.emax > frac128(26, il1.w.R) && il1_extensions_differ(kTr, kBr))
        return 0;
      if (il1_sharp_bend(30, 65, il1.w.G) < 1) return 0;
      const int a = (tl() - bl() > 2 || (tl() > 0 && bl() < 0)) ? 1 : il1.crossbar;
      if (il1.emax > 2) {
        if (a || il1.emax >= frac128(64, il1.w.W)) return 0;
        if (il1.emax >= frac128(51, il1.w.W)) return tighten(kSetL1BracketOpen);
      } else if (a) {
        return 0;
      }
      return tighten(kSetLI1);
    }
    case 13:
      if (il1.imax == kTl || il1.imax == kTr) {
        if ((tl() - tr() <= 1 || tl() < 2 * tr()) && il1_extensions_differ(kTl, kBr)) {
          if (br() < 3 * tl() || tr() - br() >= 2) return 0;
          return il1_decide_mask(12);
        }
        return il1_t_check();
      }
      if (il1.imax == kBr) {
        if (il1.sheared && il1.crossbar == 0 && il1.emax <= frac128(77, il1.w.W)) {
          state.test_style = kTestStyleItalic;
          return 108;
        }
        if (il1_extensions_differ(kTl, kBr) && il1_extensions_differ(kTr, kBr)) return 0;
        return il1_crossbar_end();
      }
      return il1_crossbar_end();
    case 15:
      if (il1_t_shape(second_job_mode(), il1.w.TF, il1.w.BF)) return 0;
      if (il1.imin == kTr && 2 * il1.emin < tl() && 2 * il1.emin < bl() && 2 * il1.emin < br())
        return il1_decide_mask(11);
      return il1_four_corner_end();
    default:  // 7, 14
      return 0;
  }
}

// ---- the measuring steps ----------------------------------------------------------------

// Each step measures one thing of the glyph under test into il1 and answers
// false when the glyph cannot be an l, I or 1 on that account.

// The glyph under test and its sizes; a rule_l call leaves a glyph alone
// that is too short for a tall letter on its line.
bool il1_take_glyph(Il1Variant variant) {
  const LetterGlyph& g = shape_view();
  CurrentGlyphState& state = current_glyph_state();
  state.test_style = 0;
  state.test_slant = 0;
  il1 = Il1Work{};
  il1.variant = variant;
  il1.w = g;
  il1.upright_rows = il1.w.R;
  if (il1.w.R < 1 || il1.w.W < 1) return false;
  if (variant == Il1Variant::rule_l) {
    const LineGeometry& line = current_line();
    const int height = g.R << g.up->header.scale_shift;
    if (line.main_height != 0 && line.tall_height != 0 &&
        percent_of(line.main_height, line.tall_height) >= 58 &&
        height < (line.tall_height + line.main_height) / 2)
      return false;
  }
  return true;
}

// One crossing on nearly every row and column: no bowl, no second stroke;
// a row without ink is allowed only halfway down (a broken stem).
bool il1_check_crossings() {
  const LetterGlyph& g = shape_view();
  if (g.V(0) != 0) return false;
  if (g.H(0) != 0) {
    if (g.M(0) < 47 || g.M(0) > 53) return false;
    il1.broken_middle = 1;
  }
  if (g.H(1) < 60 || g.M(1) < 30 || g.M(1) > 65 || g.H(2) > 40 || g.H(3) > 10 || g.H(4) != 0)
    return false;
  return g.V(3) <= 40 && g.V(4) == 0;
}

// The run of crossing levels down the glyph: one crossing throughout, a
// foot below, or a flag at the top.
bool il1_classify_crossing_runs() {
  const LetterGlyph& g = shape_view();
  const CrossingBlock& cb = g.up->crossings;
  SampleProfile levels{};
  levels.count = cb.count;
  levels.extent = il1.w.W;
  std::copy(cb.crossings, cb.crossings + 64, levels.samples);
  const int code = profile_shape_code(&levels, 2);
  il1.shape_code = code;
  if (code != 1 && code != 10 && code != 81) return false;
  if (code == 10 || (code == 81 && g.M(2) > 50)) il1.foot = 1;
  if (code == 81 && g.M(2) <= 50) il1.top_flag = 1;
  return true;
}

// A thin stroke with a long straight side that stands nearly upright; a
// left side that turns in halfway down belongs to another letter.
bool il1_check_straight_sides() {
  const LetterGlyph& g = shape_view();
  const int rows0 = il1.upright_rows;
  const bool rule_l = il1.variant == Il1Variant::rule_l;
  if (percent_of(row_stroke_width(g.up, frac128(70, rows0)), rows0) > 40) return false;

  const int ls = poly_longest_segment(g.G);
  const int rs = poly_longest_segment(g.F);
  if (ls < 0 || rs < 0) return false;
  int run = 0;
  int angle = 0;
  if (g.F->run[rs] > g.G->run[ls]) {
    run = g.F->run[rs];
    angle = g.F->angle[rs];
  } else {
    if (!rule_l && percent_of(g.F->run[rs], rows0) < 75 && percent_of(g.G->run[ls], rows0) > 90)
      return false;
    run = g.G->run[ls];
    angle = -g.G->angle[ls];
  }
  if (run < frac128(51, rows0) || angle < -10 || angle > 25) return false;

  if (g.G->vertex_count == 3) {
    const int mid = percent_of(g.G->pos[1], rows0);
    if (mid >= 21 && mid <= 65 && g.G->turn[1] > 23) return false;
    il1.left_hook = (g.G->pos[1] < rows0 / 4 && g.G->turn[1] < -20 && g.G->angle[0] < -10) ? 1 : 0;
  }
  if (rule_l && second_job_mode() != 0) {
    // The steepest and flattest angles of each half of a side.
    auto halves = [&](const PolyProfile* f, int* a, int* b) {
      const int last = poly_last_of(f);
      if (f->vertex_count == 2) {
        *a = f->angle[0];
        *b = 0;
      } else if (f->vertex_count == 3) {
        *a = f->angle[0];
        *b = f->angle[1];
      } else {
        const int vb = poly_vertex_at_or_before(f, rows0 / 2);
        const int va = poly_vertex_at_or_after(f, rows0 / 2);
        *a = short_array_max(vb - 1, 0, f->angle);
        *b = va < 0 ? -1 : short_array_min(last - 1, va, f->angle);
      }
    };
    int left_upper = 0, left_lower = 0;
    halves(g.G, &left_upper, &left_lower);
    if (left_upper <= 0 && left_lower >= 0 && g.F->vertex_count > 2) {
      int right_upper = 0, right_lower = 0;
      halves(g.F, &right_upper, &right_lower);
      if (right_upper <= 0 && right_lower < -40) return false;
    }
  }
  return true;
}

// No notch cut into the top, no deep one into the bottom, and no right
// side that falls steeply in the upper half.
bool il1_check_top_and_bottom() {
  const LetterGlyph& g = shape_view();
  const int rows0 = il1.upright_rows;
  uint8_t peaks[kPolyMaxPeaks];
  const int tp = poly_count_peaks(peaks, g.TD);
  for (int i = 0; i < tp; ++i) {
    const int value = g.TF->value[peaks[i]];
    if (value > 2 && value < rows0 / 2) return false;
    il1.top_notch_depth = value;
  }
  const int deepest = poly_deepest_vertex(g.BD);
  if (deepest < 0 || percent_of(g.BD->value[deepest], rows0 - 1) > 33) return false;
  const int half_vertex = poly_vertex_at_or_before(g.F, rows0 / 2);
  for (int i = 1; i < half_vertex; ++i)
    if (g.F->angle[i] < -55) return false;
  return true;
}

// A sharp bend on the right side; without one only a broken stem goes on.
bool il1_find_right_bend() {
  const int bend = il1_sharp_bend(30, il1.foot ? 50 : 60, shape_view().F);
  if (bend < -64) {
    il1.bend = 1;
  } else if (bend == 0) {
    if (il1.broken_middle != 1) return false;
  } else if (bend != 1) {
    return false;
  }
  return true;
}

// Both sides bowed the same way round a chord, as in a parenthesis.
bool il1_check_no_bow() {
  const LetterGlyph& g = shape_view();
  const int rows0 = il1.upright_rows;
  if (rows0 <= 5) return false;
  const int c2 = (g.left->samples[2] + il1.w.W - g.right->samples[2]) / 2;
  const int r3 = rows0 - 3;
  const int c3 = (g.left->samples[r3] + il1.w.W - g.right->samples[r3]) / 2;
  const int c = segment_angle(2, c2, r3, c3);
  for (int pass = 0; pass < 2; ++pass) {
    const PolyProfile* left_fit = pass == 0 ? g.G : g.LC;
    const PolyProfile* right_fit = pass == 0 ? g.F : g.RC;
    if (g.G->vertex_count <= 2 || g.F->vertex_count <= 2 ||
        left_fit->vertex_count + right_fit->vertex_count <= 4)
      continue;
    int side = -1;  // 0: the left side bends only one way (non-negative)
    if (poly_all_turns_nonneg(left_fit) && poly_all_turns_nonpos(right_fit))
      side = 0;
    else if (poly_all_turns_nonpos(left_fit) && poly_all_turns_nonneg(right_fit))
      side = 1;
    if (side < 0) continue;
    const PolyProfile* pos_fine = side == 0 ? g.G : g.F;
    const PolyProfile* neg_fine = side == 0 ? g.F : g.G;
    const EdgeProfileSet* pos_set = side == 0 ? g.left : g.right;
    bool sharp = false;
    for (int i = 1; i < poly_last_of(pos_fine); ++i) sharp = sharp || pos_fine->turn[i] >= 50;
    for (int i = 1; i < poly_last_of(neg_fine); ++i) sharp = sharp || neg_fine->turn[i] < -49;
    if (sharp) continue;
    const int pd = poly_deepest_vertex(&pos_set->depth);
    if (pd >= 0 && pos_set->depth.value[pd] != 0) continue;
    const int dev = poly_mean_angle_dev(left_fit, 0, poly_last_of(left_fit), c) +
                    poly_mean_angle_dev(right_fit, 0, poly_last_of(right_fit), -c);
    if (dev > 15 && std::abs(poly_mean_angle(left_fit, 0, poly_last_of(left_fit)) - c) < 6 &&
        std::abs(poly_mean_angle(right_fit, 0, poly_last_of(right_fit)) + c) < 6)
      return false;
  }
  return true;
}

// A foot that slopes up to the right along the bottom.
void il1_measure_foot_slope() {
  const PolyProfile* BF = shape_view().BF;
  const int blast = poly_last_of(BF);
  const int k = profile_argmin_back(BF->value, 0, blast);
  il1.foot_slope = (k >= 0 && k != blast && BF->angle[k] >= 21 && BF->angle[k] <= 39 &&
                    BF->run[k] > 2 && percent_of(BF->run[k], il1.w.W) > 29)
                       ? 1
                       : 0;
}

// The commonest width of the rows of one crossing between the top flag and
// the foot; it must hold on enough rows.
bool il1_measure_stem_width() {
  const LetterGlyph& g = shape_view();
  const int rows0 = il1.upright_rows;
  il1.foot_row = frac128(109, rows0);
  il1.flag_end_row = frac128(19, rows0);
  int histogram[65] = {};
  int twice_in_row = 0;
  bool passed_flag = il1.top_flag == 0;
  bool flag_end_set = false;
  for (int r = 0; r < rows0; ++r) {
    const int x = g.up->crossings.crossings[r];
    twice_in_row = x == 2 ? twice_in_row + 1 : 0;
    if (il1.foot == 1 && twice_in_row == 3) {
      il1.foot_row = r - 3;
      break;
    }
    if (il1.top_flag == 1 && !passed_flag) {
      if (twice_in_row == 3) passed_flag = true;
      continue;
    }
    if (x != 1) continue;
    if (il1.top_flag == 1 && !flag_end_set) {
      il1.flag_end_row = r;
      flag_end_set = true;
    }
    const int w = row_stroke_width(g.up, r);
    if (w <= 0) return false;
    ++histogram[std::min(w, 64)];
  }
  const int best = commonest_width(histogram);
  il1.stem_width = best;
  return best != 0 && histogram[best] >= frac128(19, rows0);
}

// The first and last rows of the stem at its width, far enough apart.
bool il1_find_stem_rows() {
  const GlyphImage* up = shape_view().up;
  const int rows0 = il1.upright_rows;
  const int start = il1.top_flag == 1 ? il1.flag_end_row : frac128(19, rows0);
  int end = il1.foot == 1 ? il1.foot_row : frac128(109, rows0);
  int f = end;
  for (int r = start; r < end; ++r)
    if (row_stroke_width(up, r) == il1.stem_width) {
      f = r;
      break;
    }
  if (f > rows0 / 2) end = rows0 - 3;
  int k = start;
  for (int r = std::min(end, rows0 - 1); r >= start + 1; --r)
    if (row_stroke_width(up, r) == il1.stem_width) {
      k = r;
      break;
    }
  il1.stem_first = f;
  il1.stem_last = k;
  return k - f >= frac128(26, rows0);
}

// The stem's slant, from its left edge at its first and last rows.
bool il1_measure_slant() {
  const EdgeProfileSet* left = shape_view().left;
  const int f = il1.stem_first;
  const int k = il1.stem_last;
  il1.slant = -segment_angle(f, left->samples[f], k, left->samples[k]);
  return il1.slant >= -10 && il1.slant <= 25;
}

// A stem that leans to the right is sheared upright (unless it hugs the left
// edge above a right side that reaches out); the later steps measure the
// sheared glyph and its stem width again.
bool il1_straighten() {
  const LetterGlyph& g = shape_view();
  const int rows0 = il1.upright_rows;
  const int vb = poly_vertex_at_or_before(g.G, rows0 / 2);
  const int vr = poly_vertex_at_or_before(g.F, rows0 / 2);
  const bool hugs_left = vb >= 0 && profile_min(g.G->value, 0, vb) < 2 && vr >= 1 &&
                         profile_max(g.F->value, 1, vr) > frac128(45, il1.w.W);
  if (il1.slant <= 3 || hugs_left) return true;
  ShapeTestInputs& in = shape_test_inputs();
  il1.sheared = 1;
  current_glyph_state().test_slant = il1.slant;
  glyph_shear(in.scratch_glyph_a, g.up, il1.slant);
  glyph_transpose(in.scratch_glyph_b, in.scratch_glyph_a);
  glyph_build_edge_profiles(in.scratch_glyph_a);
  glyph_build_edge_profiles(in.scratch_glyph_b);
  il1.w = glyph_view(in.scratch_glyph_a, in.scratch_glyph_b);
  if (il1.w.R < 1 || il1.w.W < 1) return false;
  int histogram[65] = {};
  for (int r = il1.stem_first; r <= il1.stem_last && r < il1.w.R; ++r) {
    const int w = row_stroke_width(il1.w.up, r);
    if (w > 0) ++histogram[std::min(w, 64)];
  }
  il1.stem_width = commonest_width(histogram);
  return true;
}

// The stem's columns: the mean left edge of its rows at the stem width.
bool il1_find_stem_columns() {
  const GlyphImage* wg = il1.w.up;
  int sum = 0;
  int n = 0;
  for (int r = il1.stem_first; r <= il1.stem_last && r < il1.w.R; ++r)
    if (row_stroke_width(wg, r) == il1.stem_width) {
      sum += wg->left.samples[r];
      ++n;
    }
  if (n == 0) return false;
  il1.xl = div_round(sum, n);
  il1.xr = il1.xl + il1.stem_width - 1;
  return true;
}

// The ink per row of the unchanged glyph: no thin waist along a thick stem,
// no narrow dip high up that widens again (a dot on a stem), and no ink
// that halves below its lower peak before the bottom.
bool il1_check_row_ink() {
  const PolyProfile* ink = il1_ink_fit();
  const int rows = shape_view().R;
  const int ilast = poly_last_of(ink);
  if (il1.stem_width > 3) {
    const int from = poly_vertex_at_or_after(ink, frac128(13, rows));
    const int to = poly_vertex_at_or_before(ink, rows - frac128(13, rows));
    if (from < 0 || to < 0) return false;
    const int least = profile_min(ink->value, from, to);
    if (from <= to && least * 3 < il1.stem_width) return false;
  }
  const int p = profile_argmin_fwd(ink->value, 0, ilast);
  if (p > 0 && p < ilast && ink->value[p] <= 2 && ink->turn[p] > 90 &&
      ink->pos[p] < frac128(51, rows) && ink->pos[p + 1] - ink->pos[p - 1] < frac128(26, rows) &&
      percent_of(ink->rise[p], il1.w.W) > 35)
    return false;
  const int from =
      poly_vertex_at_or_after(ink, std::max(rows / 2, il1.top_flag ? il1.flag_end_row : 0));
  if (from < 0) return false;
  const int m = profile_argmax_fwd(ink->value, from, ilast);
  if (m < 0) return false;
  const int q = profile_find_le_fwd(ink->value, m, ilast, ink->value[m] / 2);
  return !(q > 0 && percent_of(ink->pos[q], rows - 1) < 90 && ink->value[m] - ink->value[q] > 3);
}

// A top flag must close on the stem: the boundary traced from left of the
// stem comes back above the flag's lower end.
bool il1_check_flag_closes() {
  if (il1.top_flag != 1) return true;
  int r = 0;
  int c = 0;
  glyph_trace_ink_boundary(il1.w.up, frac128(77, il1.w.R), il1.xl - 1, 0, &r, &c, nullptr);
  return percent_of(r, il1.w.R) <= shape_view().M(2);
}

// How far the top and bottom reach past the stem at each corner (serifs,
// flags, feet), kept in test_aux and in il1.ext.
bool il1_measure_corners() {
  const int rows = il1.w.R;
  const int tlast = poly_last_of(il1.w.TF);
  const int blast = poly_last_of(il1.w.BF);
  const int a =
      profile_find_le_fwd(il1.w.TF->value, 0, tlast, frac128(il1.top_flag ? 77 : 51, rows));
  const int c = profile_find_le_back(il1.w.TF->value, 0, tlast, frac128(26, rows));
  const int b = profile_find_le_fwd(il1.w.BF->value, 0, blast, frac128(26, rows));
  const int d =
      profile_find_le_back(il1.w.BF->value, 0, blast, frac128(il1.top_flag ? 38 : 26, rows));
  if (a < 0 || b < 0 || c < 0 || d < 0) return false;
  il1.top_corner = a;
  tl() = il1.xl - il1.w.TF->pos[a];
  tr() = il1.w.TF->pos[c] - il1.xr;
  bl() = il1.xl - il1.w.BF->pos[b];
  br() = il1.w.BF->pos[d] - il1.xr;
  current_glyph_state().test_aux |= std::clamp(tl(), 0, 7) | std::clamp(bl(), 0, 7) << 3 |
                                    std::clamp(tr(), 0, 7) << 6 | std::clamp(br(), 0, 7) << 9;
  il1.sloping = il1_sloping_flag(il1.w.TF, tl(), il1.stem_width);
  return true;
}

// The serif mask: the corners that reach out clearly further than the
// least of them (all four when they all reach out alike); -1 when a corner
// falls back too far.
int il1_serif_mask() {
  il1.emax = il1.ext[0];
  il1.imax = 0;
  il1.emin = il1.ext[0];
  il1.imin = 0;
  for (int i = 1; i < 4; ++i) {
    if (il1.ext[i] > il1.emax) {
      il1.emax = il1.ext[i];
      il1.imax = i;
    }
    if (il1.ext[i] < il1.emin) {
      il1.emin = il1.ext[i];
      il1.imin = i;
    }
  }
  if (il1.emin < -2) return -1;
  if (il1.emin == -1) il1.emin = 0;
  int mask = 0;
  if (il1.emax - il1.emin > 2) {
    const int least =
        std::min({frac128(19, il1.w.R), frac128(38, il1.stem_width), frac128(38, il1.w.W)});
    for (int i = 0; i < 4; ++i)
      if (il1.ext[i] > 1 && il1.ext[i] > least && il1.ext[i] >= (45 * il1.emax + 64) >> 7)
        mask |= 1 << i;
  } else {
    mask = il1.emin <= 2 ? 0 : 15;
  }
  return mask;
}

// A plain stem with serifs or a dot joined on: no waist between the dot and
// the stem below the top corner.
bool il1_check_dot_waist(int mask) {
  if (il1.top_flag != 0 || il1.foot != 0) return true;
  const bool rule_l = il1.variant == Il1Variant::rule_l;
  const PolyProfile* ink = il1_ink_fit();
  const int join = il1_dot_join_row(ink);
  const bool joined = rule_l ? join > 0 : join != 0;
  if (mask == 0 && !joined) return true;
  const int to = poly_vertex_at_or_after(ink, il1.w.TF->value[il1.top_corner]);
  const int p = to < 1 ? -1 : profile_argmin_fwd(ink->value, 1, to);
  if (p <= 0 || p >= poly_last_of(ink)) return true;
  const int i = ink->value[p];
  const bool heavy_mask = rule_l ? (second_job_mode() != 0 ? mask > 8 : mask > 4)
                                 : (second_job_mode() == 0 && mask > 4);
  return !((heavy_mask && ink->value[p + 1] >= i + 4) ||
           (ink->value[p + 1] > i + 2 && ink->value[p - 1] > i + 1));
}

// No notch in the left side below the top; a row of ink high up that is
// much wider than the stem is a crossbar (2 clearly, 1 at the top corner).
bool il1_find_crossbar() {
  const int rows = il1.w.R;
  if (il1_left_notch(il1.w.G, il1.w.TF->value[il1.top_corner], frac128(77, rows))) return false;
  const PolyProfile* ink = il1_ink_fit();
  const int ilast = poly_last_of(ink);
  const int to = poly_vertex_at_or_before(ink, rows / 2);
  const int most = to < 0 ? -1 : profile_argmax_fwd(ink->value, 0, std::min(to, ilast));
  if (most < 0) return true;
  const int r = ink->pos[most];
  const int n = ink->value[most];
  const int h = il1.stem_width;
  if (n > 0 && r >= frac128(13, rows) && r <= frac128(51, rows) && rows / n <= 5 &&
      n - h >= h / 2) {
    if (r >= frac128(26, rows) || (r >= frac128(19, rows) && bl() < 1) ||
        (r > frac128(13, rows) && bl() < 1 && tr() > 1))
      il1.crossbar = 2;
    else if (r == frac128(13, rows) && tr() > 1)
      il1.crossbar = 1;
  }
  return true;
}

// A stem with a sharp bend on the right reads as set 49 only where its top
// holds one deep notch right of the middle; otherwise the serif mask decides.
int il1_decide(int mask) {
  if (il1.bend != 1) return il1_decide_mask(mask);
  const LetterGlyph& g = shape_view();
  uint8_t top_peaks[kPolyMaxPeaks];
  const PolyProfile* top_depth = il1.w.TD;
  if (!il1.sheared && poly_count_peaks(top_peaks, top_depth) == 1 &&
      top_depth->pos[top_peaks[0]] > il1.w.W / 2 && top_depth->value[top_peaks[0]] > il1.w.R / 4 &&
      g.H(2) >= 26 && g.H(2) <= 39 && g.M(2) >= 61 && g.M(2) <= 79)
    return 49;
  return 0;
}

int il1_run(Il1Variant variant) {
  if (!il1_take_glyph(variant) || !il1_check_crossings() || !il1_classify_crossing_runs() ||
      !il1_check_straight_sides() || !il1_check_top_and_bottom() || !il1_find_right_bend() ||
      !il1_check_no_bow())
    return 0;
  il1_measure_foot_slope();
  if (!il1_measure_stem_width() || !il1_find_stem_rows() || !il1_measure_slant() ||
      !il1_straighten() || !il1_find_stem_columns() || !il1_check_row_ink() ||
      !il1_check_flag_closes() || !il1_measure_corners())
    return 0;
  const int mask = il1_serif_mask();
  if (mask < 0 || !il1_check_dot_waist(mask) || !il1_find_crossbar()) return 0;
  return il1_decide(mask);
}

// ---- the second decider -----------------------------------------------------------------

// Longest segment of a fit that runs over `pct` percent of n with an angle
// below 15 degrees in magnitude.
bool il1b_plain_side(const PolyProfile* fit, int pct, int n) {
  const int s = poly_longest_segment(fit);
  return s >= 0 && percent_of(fit->run[s], n) > pct && std::abs(fit->angle[s]) < 15;
}

struct SideLimits {
  int rise;    // largest rise, percent of width
  int value;   // largest value, percent of width
  int ratio;   // least ratio check
  int before;  // smallest value before d
  int after;   // smallest value after f
  int together;
};

// One side of a serifed I: a notch between a top and a bottom serif.
// *largest receives the largest value between the serifs.
bool il1_capital_i_side(const EdgeProfileSet* side, bool left, const SideLimits& lim,
                        int* largest) {
  const LetterGlyph& g = shape_view();
  const int rows = g.R;
  const int width = g.W;
  const PolyProfile* depth = &side->depth;
  const PolyProfile* fine = &side->fine;
  const int last = poly_last_of(depth);
  const int limit = width < 16 ? 2 : frac128(26, width);
  const int d = profile_find_ge_fwd(depth->value, 0, last, limit);
  const int f = profile_find_ge_back(depth->value, 0, last, limit);
  if (d < 1 || f < 0 || f + 1 > last) return false;
  if (percent_of(fine->pos[d - 1], rows) > 25 || percent_of(fine->pos[f + 1], rows) < 70)
    return false;
  int max_rise = -128;
  for (int i = d; i < f; ++i) max_rise = std::max<int>(max_rise, fine->rise[i]);
  if (f > d && percent_of(max_rise, width) > lim.rise) return false;
  const int hi = profile_max(fine->value, d, f);
  const int lo = profile_min(fine->value, d, f);
  *largest = hi;
  if (percent_of(hi, width) > lim.value || percent_of(lo, width) < 10) return false;
  // The right side's check divides the largest by the smallest.
  if (left ? percent_of(lo, hi) < lim.ratio : percent_of(hi, lo) < lim.ratio) return false;
  int longest = -1;
  for (int i = d; i < f; ++i)
    if (longest < 0 || fine->run[i] > fine->run[longest]) longest = i;
  if (longest >= 0 &&
      (percent_of(fine->run[longest], rows) < 15 || std::abs(fine->angle[longest]) > 20))
    return false;
  const int before = profile_min(fine->value, 0, d - 1);
  const int after = profile_min(fine->value, f + 1, last);
  if (percent_of(before, width) > lim.before || percent_of(after, width) > lim.after) return false;
  if (percent_of(before + after, width) > lim.together) return false;
  return true;
}

int il1_capital_i_shape() {
  const LetterGlyph& g = shape_view();
  const int rows = g.R;
  const int width = g.W;
  const int shape = percent_of(width, rows);
  if (shape < 20 || shape > 80 || rows < 25 || width < 11) return 0;
  if (g.H(1) < 70 || g.M(1) < 35 || g.M(1) > 65 || g.H(2) > 30 || g.H(3) > 15 || g.V(3) > 40)
    return 0;
  int left_largest = 0;
  int right_largest = 0;
  if (!il1_capital_i_side(g.left, true, {20, 50, 50, 15, 15, 20}, &left_largest)) return 0;
  if (!il1_capital_i_side(g.right, false, {25, 50, 20, 20, 15, 20}, &right_largest)) return 0;
  if (percent_of(left_largest + right_largest, width) >= 100) return 0;
  const int bottom = profile_max(g.BD->value, 0, poly_last_of(g.BD));
  const int top = profile_max(g.TD->value, 0, poly_last_of(g.TD));
  if (percent_of(bottom + top, rows) > 20 || percent_of(bottom, rows) > 20) return 0;
  bool steep = false;
  for (const PolyProfile* depth : {g.LD, g.RD})
    for (int i = 0; i < poly_last_of(depth); ++i) steep = steep || std::abs(depth->angle[i]) >= 45;
  if (!steep) return 0;
  const int li = poly_deepest_vertex(g.LD);
  const int ri = profile_argmax_back(g.RD->value, 0, poly_last_of(g.RD));
  if (li >= 0 && ri >= 0 && percent_of(g.LD->value[li], width) > 35 &&
      percent_of(g.right->samples[g.LD->pos[li]], width) < 25 &&
      percent_of(g.RD->value[ri], width) > 35)
    return 0;
  return 1;
}

int il1_dot_stem_shape() {
  const LetterGlyph& g = shape_view();
  const int shape = percent_of(g.R, g.W);
  if (shape < 130 || shape > 290) return 0;
  if (g.H(1) < 85 || g.H(2) > 10 || g.H(3) > 10 || g.H(4) != 0) return 0;
  if (g.V(0) != 0 || g.V(3) > 25 || g.V(4) != 0) return 0;

  const int last = poly_last_of(g.G);
  const int vb = poly_vertex_at_or_before(g.G, g.R / 2);
  const int k = vb < 1 ? -1 : profile_argmin_fwd(g.G->angle, 0, vb - 1);
  if (k < 0 || g.G->angle[k] > -34 || percent_of(g.G->pos[k], g.R) >= 30) return 0;
  if (k + 1 > last) return 0;
  int i = k + 1;
  while (i < last && g.G->turn[i] > 0) ++i;
  const int pi = percent_of(g.G->pos[i], g.R);
  if (pi < 32 || pi > 67) return 0;
  const int m = profile_min(g.G->value, k, i);
  if (m > 2 && percent_of(m, g.W) > 22) return 0;
  if (g.G->run[i] <= frac128(15, g.R) && g.G->angle[i] >= 1 && g.G->angle[i] <= 59) ++i;
  if (i + 1 > last) return 0;
  int j = i + 1;
  while (j < last && std::abs(g.G->turn[j]) <= 24) ++j;
  const int span = percent_of(g.G->pos[j] - g.G->pos[i], g.R);
  if (span < 20 || span > 55) return 0;
  const int dir = segment_angle(g.G->pos[i], g.G->value[i], g.G->pos[j], g.G->value[j]);
  if (dir < -10 || dir > 10 || g.G->angle[j] > -20) return 0;

  const int rlast = poly_last_of(g.F);
  const int rb = poly_vertex_at_or_before(g.F, g.R / 2);
  if (rb < 0 || percent_of(profile_min(g.F->value, 0, rb), g.W) <= 12) return 0;
  const int h = poly_longest_segment(g.F);
  if (h < 0 || percent_of(g.F->pos[h], g.R) > 50 || percent_of(g.F->run[h], g.R) <= 25 ||
      std::abs(g.F->angle[h]) > 10)
    return 0;
  if (h > 0) {
    if (g.F->turn[h] < 0) {
      int t = h;
      if (g.F->turn[h] >= -9 && h >= 2 && g.F->run[h - 1] <= frac128(15, g.R)) t = h - 1;
      if (!poly_turns_nonneg(g.F, 0, t) || percent_of(g.F->rise[t - 1], g.W) > 28) return 0;
    }
    const int t = profile_argmax_fwd(g.RD->value, 0, h);
    if (t < 0) return 0;
    if (g.RD->value[t] > 1) {
      if (t < 1 || !poly_turns_nonneg(g.F, 0, t)) return 0;
      if (percent_of(g.F->rise[t - 1], g.W) > 33 && g.F->angle[t - 1] < 55) return 0;
    }
  }
  const int mseg = h + 1 <= rlast - 1 ? profile_argmin_fwd(g.F->angle, h + 1, rlast - 1) : -1;
  if (mseg < 0 || g.F->angle[mseg] > -18 || percent_of(g.F->pos[mseg], g.R) < 62 ||
      percent_of(g.F->value[mseg], g.R) > 33)
    return 0;
  return 1;
}

// ---- the slash --------------------------------------------------------------------------

// The angle of the longest straight stretch of one side when the side runs
// straight (within 9 degrees on average); 0 otherwise.
int slash_edge_angle(const EdgeProfileSet* set) {
  if (!poly_all_turns_nonneg(&set->coarse)) return 0;
  const PolyProfile* fine = &set->fine;
  const int last = poly_last_of(fine);
  const int longest = poly_longest_segment(fine);
  if (longest < 0) return 0;
  const int b = fine->angle[longest];
  int s = 0;
  int e = last;
  // Positions run along the profile: its sample count.
  const int length = set->count - 1;
  if (b > 0) {
    const int least = profile_argmin_back(fine->value, 0, last);
    if (least > 0 && percent_of(fine->pos[least], length) < 25) s = least;
  } else if (b < 0) {
    const int least = profile_argmin_fwd(fine->value, 0, last);
    if (least >= 0 && least < last && percent_of(fine->pos[least], length) > 75) e = least;
  }
  return poly_mean_angle_dev(fine, s, e, b) <= 9 ? b : 0;
}

}  // namespace

int decide_il1_confusion() { return il1_run(Il1Variant::decider); }

int shape_rule_l() { return il1_run(Il1Variant::rule_l); }

int decide_il1_confusion_b() {
  const LetterGlyph& g = shape_view();
  const int rows = g.R;
  const int width = g.W;

  // 1.
  if (il1_capital_i_shape()) return 73;

  // 2. A plain bar with no notch on any side.
  {
    const int shape = percent_of(width, rows);
    if (rows > 25 && width < 15 && shape >= 11 && shape <= 39 && g.H(1) == 100) {
      const int edge = frac128(13, rows);
      int row_least = 127;
      for (int r = edge; r <= rows - edge && r < rows; ++r)
        row_least = std::min<int>(row_least, static_cast<uint8_t>(g.up->row_ink.samples[r]));
      int column_least = 127;
      for (int c = 2; c <= width - 2; ++c)
        column_least =
            std::min<int>(column_least, static_cast<uint8_t>(g.turned->row_ink.samples[c]));
      bool notched = false;
      for (const PolyProfile* depth : {g.LD, g.RD, g.TD, g.BD})
        notched = notched || poly_count_peaks(nullptr, depth) > 0;
      if (percent_of(row_least, width) > 60 && percent_of(column_least, rows) > 70 && !notched)
        return kSetCapIL;
    }
  }

  // 3. The left edge touches the border only near the top.
  {
    const int shape = percent_of(width, rows);
    if (shape >= 18 && shape <= 44) {
      bool right_flat = true;
      for (int r = frac128(13, rows); r <= frac128(115, rows) && r < rows; ++r)
        right_flat = right_flat && g.right->samples[r] < 2;
      const int first = profile_find_le_fwd(g.left->samples, 0, rows - 1, 0);
      const int last = profile_find_le_back(g.left->samples, 0, rows - 1, 0);
      if (right_flat && first >= 0) {
        const int pf = percent_of(first, rows);
        if (pf >= 6 && pf <= 24 && percent_of(last, rows) < 40) return kSetL1;
      }
    }
  }

  // 4. A plain bar.
  if (il1b_plain_side(g.G, 75, rows) && il1b_plain_side(g.F, 75, rows) &&
      il1b_plain_side(g.BF, 45, width) && il1b_plain_side(g.TF, 45, width))
    return kSetL1;

  // 5. Where the sides come to the border.
  {
    const int lo_row = profile_find_le_back(g.left->samples, 0, rows - 1, 1);
    const int ro_row = profile_find_le_back(g.right->samples, 0, rows - 1, 1);
    const int e_row = profile_find_le_fwd(g.left->samples, 0, rows - 1, frac128(19, width));
    const int lo = percent_of(lo_row, rows);
    const int ro = percent_of(ro_row, rows);
    const int e = percent_of(e_row, rows);
    const int last_top = std::min(3, rows - 1);
    const int gl = percent_of(profile_min(g.left->samples, 0, last_top), width);
    const int kr = percent_of(profile_min(g.right->samples, 0, last_top), width);
    const bool i_like = lo_row >= 0 && ro_row >= 0 && e_row >= 0 && lo > 85 && ro > 85 && e >= 14 &&
                        e <= 34 && gl >= 11 && gl <= 44 && kr >= 16 && kr <= 49;
    if (!i_like) {
      const int v = profile_find_le_fwd(g.G->value, 0, poly_last_of(g.G), 2);
      if (v >= 0) {
        const int pv = percent_of(g.G->pos[v], rows);
        if (pv < 21 || pv > 39) return kSetL1;
      }
    }
  }

  // 6.
  return il1_dot_stem_shape() ? kSetI1 : 49;
}

int shape_rule_slash() {
  const LetterGlyph& g = shape_view();
  if (g.H(1) + g.V(1) != 200) return 0;
  const PolyProfile* ink = g.INK();
  const int last = poly_last_of(ink);
  const int most = profile_max(ink->value, 0, last);
  if (most > frac128(35, g.R)) return 0;
  const int b = slash_edge_angle(g.left);
  const int c = slash_edge_angle(g.right);
  if (b == 0 || c == 0) return 0;
  if (ink->vertex_count > 2 && percent_of(profile_min(ink->value, 1, last - 1), most) < 33)
    return 0;
  const int d = (b - c) >> 1;
  current_glyph_state().test_slant = -d;
  if (d < -20) return 47;
  if (d < -9) return kSetLI1Slash;
  if (d <= 10) return 0;
  return 92;
}
