// The mode classifier (see mode_classifier.h).
#include "5_glyphs/mode_classifier.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/ambiguity.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_store.h"
#include "2_records/page_stats.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/profile.h"
#include "4_shapes/ils_deciders.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"
#include "5_glyphs/confusion.h"
#include "5_glyphs/decision.h"
#include "5_glyphs/templates.h"

namespace {

constexpr int kHeldTest = 88;

ModeClassifierState mode_state;

inline int frac128(int k, int x) { return (k * x + 64) >> 7; }
int last_of(const PolyProfile& p) { return std::clamp<int>(p.vertex_count, 1, 16) - 1; }

// Largest vertex value of a fit.
int largest_of(const PolyProfile* p) {
  int best = p->value[0];
  for (int i = 1; i <= last_of(*p); ++i) best = std::max<int>(best, p->value[i]);
  return best;
}

bool allowed_in_language(int code) {
  if (code < -1 || code + 1 >= kCharClassEntries) return false;
  return (char_class_table[static_cast<size_t>(code + 1)] & kClassNotAllowed) == 0;
}

// Runs the held-back test 88 with its side outputs reset; its answer when
// positive, else 0.
int run_held_test() {
  CurrentGlyphState& g = current_glyph_state();
  g.test_style = kTestStyleNone;
  g.test_slant = kTestSlantNone;
  g.test_aux = kTestAuxNone;
  const int answer = shape_rule_marks();
  if (answer <= 0) return 0;
  if (g.test_style != kTestStyleNone) mode_state.kept_style = g.test_style;
  if (g.test_slant != kTestSlantNone) mode_state.kept_slant = g.test_slant;
  return answer;
}

int fallback_answer(int variant) { return variant == 2 ? classify_punct_shapes() : run_held_test(); }

// Vertex index of the first vertex at or after position x (the last vertex
// when none).
int vertex_from(const PolyProfile& p, int x) {
  const int v = poly_vertex_at_or_after(&p, x);
  return v < 0 ? last_of(p) : v;
}

bool bends_one_way(const PolyProfile& p, int from) {
  return poly_turns_nonneg(&p, from, last_of(p)) || poly_turns_nonpos(&p, from, last_of(p));
}

}  // namespace

void store_entry_open_row(int row) {
  CurrentGlyphState& g = current_glyph_state();
  StoredGlyph* e = g.current_store_entry;
  if (row == 0 || e == nullptr || g.current_glyph == nullptr || g.base_glyph == nullptr) return;
  const BitImage& cur = g.current_glyph->header;
  const int r = row + ((cur.top - g.base_glyph->header.top) >> cur.scale_shift);
  if (r < 0 || r > e->rows) return;
  const int m = stored_glyph_mask_stride(e);
  std::memset(stored_glyph_outer_mask(e) + r * m, 0xFF, static_cast<size_t>(m));
}

void finish_char_attributes(CharRecord* record, int code) {
  (void)record;
  CurrentGlyphState& g = current_glyph_state();
  if (g.test_style != kTestStyleNone) mode_state.kept_style = g.test_style;
  if (g.test_slant != kTestSlantNone) mode_state.kept_slant = g.test_slant;
  // The detail measure works in the shape tests' scratch image, which the
  // recognition set-up provides; without it the detail stays unset.
  if ((code == kSetCaseC || code == 'e') && shape_test_inputs().scratch_glyph_a != nullptr)
    compute_shape_detail(0);
  if (mode_state.kept_detail == 0) mode_state.kept_detail = g.test_aux;
  mode_state.packed_style_slant = style_slant_pack(mode_state.kept_style, mode_state.kept_slant);
}

int classify_glyph_mode(CharRecord* record, int mode, PageStats* stats, int variant) {
  if (stats) ++stats->mode_classifications;
  if (variant < 1 || variant > 3) throw_error(kErrClassifierVariant);
  mode_state = ModeClassifierState{0, kTestSlantNone, 0, 0};
  CurrentGlyphState& g = current_glyph_state();
  g.test_style = kTestStyleNone;
  g.test_slant = kTestSlantNone;
  g.test_aux = kTestAuxNone;
  CandidateMask mask = (mode >= 0 && mode <= 3) ? test_start_masks[static_cast<size_t>(mode)]
                                                : CandidateMask{};
  if (g.glyph_rows < 5) mask_and(mask, small_height_mask);
  if (g.glyph_width < 5) mask_and(mask, small_width_mask);
  const bool held = mask_has(mask, kHeldTest);

  TemplateSetState& set = template_set_state();
  TemplateCandidate* results = set.template_results;
  int code = 0;
  int confidence = 0;
  int answer = 0;
  if (variant == 1) {
    answer = classify_dot_stem_shapes();
    if (answer == 0) answer = decide_il1_confusion();
  }
  if (answer != 0) {
    code = answer;
    confidence = 100;
    if (results) {
      results[0].result_code = static_cast<uint16_t>(answer);
      results[0].confidence = 100;
    }
  } else if (results && set.loaded) {
    results[0].result_code = 0;
    results[0].confidence = 0;
    template_classify(g.current_glyph, 1, 1, mode);
    code = results[0].result_code;
    confidence = results[0].confidence;
  }

  record->flags &= ~kRecordFromTemplates;
  if (code != 0) {
    record->code = static_cast<int16_t>(code);
    finish_char_attributes(record, code);
    record->shape_detail = static_cast<uint16_t>(mode_state.kept_detail);
    record->style_slant = static_cast<uint8_t>(mode_state.packed_style_slant);
    record->flags |= kRecordFromTemplates;
    record->confidence = static_cast<uint8_t>(confidence);
    record->alt_code = 0;
    if (held && !(variant == 1 && code == '*' && confidence >= 92)) {
      const int second = fallback_answer(variant);
      if (second > 0) record->alt_code = static_cast<int16_t>(second);
    }
  } else if (held) {
    code = fallback_answer(variant);
    if (code > 0) {
      record->code = static_cast<int16_t>(code);
      finish_char_attributes(record, code);
      record->shape_detail = static_cast<uint16_t>(mode_state.kept_detail);
      record->style_slant = static_cast<uint8_t>(mode_state.packed_style_slant);
      record->flags |= kRecordDoubtful;
      record->confidence = 100;
    } else {
      code = 0;
    }
  }
  if (code == 0) {
    record->code = 0;
    return 0;
  }
  record->member_mask = set_full_mask(code);
  return code;
}

// ---- variant 2: short punctuation ---------------------------------------------------

int quote_side_right_ok(const PolyProfile* depth_fit, const PolyProfile* fine_fit) {
  const int rows = current_glyph_state().glyph_rows;
  if (fine_fit->angle[0] < -40 && percent_of(fine_fit->run[0], rows) > 40) return 0;
  if (largest_of(depth_fit) > 1) return 0;
  if (rows > 10 && std::abs(poly_mean_angle(fine_fit, 0, last_of(*fine_fit))) > 12) return 0;
  return 1;
}

int quote_side_left_ok(const PolyProfile* depth_fit, const PolyProfile* fine_fit) {
  const int rows = current_glyph_state().glyph_rows;
  if (fine_fit->angle[0] < -40 && percent_of(fine_fit->run[0], rows) > 40) return 0;
  if (largest_of(depth_fit) > 1) return 0;
  int steepest = -180;
  for (int i = 0; i < last_of(*fine_fit); ++i) steepest = std::max<int>(steepest, fine_fit->angle[i]);
  if (steepest > 60) return 0;
  return std::abs(poly_mean_angle(fine_fit, 0, last_of(*fine_fit))) <= 20 ? 1 : 0;
}

int is_dash_shape() {
  const CurrentGlyphState& g = current_glyph_state();
  const int rows = g.glyph_rows;
  const int width = g.glyph_width;
  const CrossingBlock& cols = g.current_glyph_t->crossings;
  if (cols.class_percent[0] || cols.class_percent[2] || cols.class_percent[3] ||
      cols.class_percent[4] || cols.class_percent[1] <= 90)
    return 0;
  if (percent_of(rows, width) > 45 || rows == 0 || width * 64 / rows <= 114) return 0;
  const PolyProfile& top = g.profile_top->fine;
  const PolyProfile& bottom = g.profile_bottom->fine;
  const int tl = last_of(top);
  const int bl = last_of(bottom);
  const int abs_limit = width <= 10 ? 24 : 20;
  if (poly_mean_abs_angle(&top, 0, tl) > abs_limit || poly_mean_abs_angle(&bottom, 0, bl) > abs_limit)
    return 0;
  const int top_mean = poly_mean_angle(&top, 0, tl);
  const int level = width > 10 ? 11 : 10;
  if (top_mean < -level || top_mean > level) return 0;
  if (poly_mean_angle(&bottom, 0, bl) > 10) return 0;
  // Both ends curling.
  if (tl >= 1 && bl >= 1 && top.value[tl - 1] > rows / 2 && bottom.value[bl - 1] > rows / 2 &&
      top.angle[tl - 1] > 5 && bottom.angle[bl - 1] > 5)
    return 0;
  if (top.run[0] < rows / 2 && bottom.run[0] < rows / 2 && top.angle[0] < -5 &&
      bottom.angle[0] < -5)
    return 0;
  int a = 0;
  int b = 0;
  for (int i = 0; i <= tl; ++i) {
    if (top.value[i] < top.value[a]) a = i;
    if (top.value[i] <= top.value[b]) b = i;
  }
  if (a <= b && top.pos[a] > width / 4 && top.pos[b] < 3 * width / 4 &&
      poly_mean_angle(&top, 0, a) < -20 && poly_mean_angle(&top, b, tl) > 20)
    return 0;
  uint8_t peaks[kPolyMaxPeaks];
  const PolyProfile& rd = g.profile_right->depth;
  const int np = poly_count_peaks(peaks, &rd);
  for (int i = 0; i < np; ++i)
    if (rd.value[peaks[i]] > width / 2) return 0;
  const int f = largest_of(&g.profile_bottom->depth);
  const int gg = largest_of(&g.profile_top->depth);
  const int bound = (512 * rows - 448) / 128;
  if ((f > 2 && 16 * f > bound) || (f >= 2 && gg >= 2) || (gg > 2 && 16 * gg > bound)) return 0;
  if (rows <= 4) return 1;
  int ink = 0;
  for (int r = 0; r < rows && r < 64; ++r) ink += g.current_glyph->row_ink.samples[r];
  return 2 * ink >= rows * width ? 1 : 0;
}

int is_double_quote_shape() {
  const CurrentGlyphState& g = current_glyph_state();
  const int rows = g.glyph_rows;
  const int width = g.glyph_width;
  const int ink = g.current_glyph->header.ink_percent;
  if (ink <= 41) return 0;
  const CrossingBlock& cols = g.current_glyph_t->crossings;
  if (cols.class_percent[2] > 25 || cols.class_percent[3] || cols.class_percent[4]) return 0;
  const int aspect = percent_of(rows, width);
  if (aspect < 55 || aspect > 170) return 0;
  const PolyProfile& ci = g.current_glyph_t->row_ink.fine;
  const int last = last_of(ci);
  if (ci.vertex_count <= 4) return 0;
  int valley = 1;
  for (int i = 1; i < last; ++i)
    if (ci.value[i] < ci.value[valley]) valley = i;
  int left_top = 0;
  for (int i = 0; i < valley; ++i) left_top = std::max<int>(left_top, ci.value[i]);
  int right_top = 0;
  for (int i = valley + 1; i <= last; ++i) right_top = std::max<int>(right_top, ci.value[i]);
  const int deep = percent_of(std::min(left_top, right_top) - ci.value[valley], rows);
  const int deep_limit = ink < 60 ? 30 : ink < 70 ? 50 : 70;
  if (deep > deep_limit) return 0;
  const int at = percent_of(ci.pos[valley], width);
  if (at < 33 || at > 60) return 0;
  if (percent_of(left_top, rows) <= 74 || percent_of(right_top, rows) <= 74) return 0;
  if (width > 12) {
    const PolyProfile& ri = g.current_glyph->row_ink.fine;
    const int top = poly_deepest_vertex(&ri);
    for (int i = top + 1; top >= 0 && i <= last_of(ri); ++i)
      if (percent_of(ri.value[i] - ri.value[i - 1], width) > 35 && ri.value[i] > ri.value[i - 1])
        return 0;
  }
  return quote_side_right_ok(&g.profile_right->depth, &g.profile_right->fine) &&
                 quote_side_left_ok(&g.profile_left->depth, &g.profile_left->fine)
             ? 1
             : 0;
}

int classify_punct_shapes() {
  if (is_dash_shape()) return kSetRule;
  const CurrentGlyphState& g = current_glyph_state();
  const int rows = g.glyph_rows;
  const int width = g.glyph_width;
  if (rows > 21 || width > 20) return 0;
  if (is_double_quote_shape()) return kSetDotDoubleQuote;
  const int aspect = percent_of(rows, width);
  if (aspect < 38 || aspect > 450) return 0;
  if (g.current_glyph->header.ink_percent < 24) return 0;
  const CrossingBlock& rc = g.current_glyph->crossings;
  if (rc.class_percent[1] < 70 || rc.class_percent[3] || rc.class_percent[4]) return 0;
  const CrossingBlock& cc = g.current_glyph_t->crossings;
  if (cc.class_percent[0] || cc.class_percent[3] || cc.class_percent[4]) return 0;
  if (rows < 8) return kSetDotCommaQuotes;
  const PolyProfile& lf = g.profile_left->fine;
  const PolyProfile& rf = g.profile_right->fine;
  const int d = poly_mean_angle(&lf, 0, last_of(lf)) - poly_mean_angle(&rf, 0, last_of(rf));
  if (std::abs(d) > 27) return d <= 35 ? kSetCommaQuotes : 96;
  const LineGeometry& line = current_line();
  const int small = line.tall_height == 0 ? line.main_height / 3 : line.main_height >> 1;
  if (line.main_height == 0 || rows <= 10 || rows <= small) return kSetDotCommaQuotes;
  const PolyProfile& ri = g.current_glyph->row_ink.fine;
  const int top = poly_deepest_vertex(&ri);
  const int from_row = top < 0 ? 0 : ri.pos[top];
  const int dl = poly_mean_angle(&lf, vertex_from(lf, from_row), last_of(lf));
  const int dr = poly_mean_angle(&rf, vertex_from(rf, from_row), last_of(rf));
  return std::abs(dl - dr) > 20 ? kSetCommaQuotes : kSetDotCommaQuotes;
}

// ---- variant 1: a dot over a stem ------------------------------------------------------

int classify_dot_stem_shapes() {
  CurrentGlyphState& g = current_glyph_state();
  const int rows = g.glyph_rows;
  const int width = g.glyph_width;
  if (rows <= 0 || width <= 0 || rows > 64) return 0;
  const PolyProfile& lf = g.profile_left->fine;
  const PolyProfile& rf = g.profile_right->fine;
  const int8_t* L = g.profile_left->samples;
  const int8_t* R = g.profile_right->samples;
  if (check_i_dot_and_stem(&lf, &rf)) {
    g.test_style = 1;
    return 105;
  }
  const CrossingBlock& rc = g.current_glyph->crossings;
  const CrossingBlock& cc = g.current_glyph_t->crossings;
  if (rc.class_percent[3] || rc.class_percent[4] || cc.class_percent[4] ||
      rc.class_percent[1] < 30 || rc.class_position[1] < 35 || rc.class_position[1] > 65)
    return 0;

  // Stem start, dot and gap.
  int c;
  const int deepest = poly_deepest_vertex(&lf);
  if (deepest >= 0 && lf.value[deepest] >= width) {
    c = lf.pos[deepest];
  } else {
    bool blank = false;
    for (int r = 0; r < rows; ++r) blank = blank || rc.crossings[r] == 0;
    c = blank ? glyph_first_crossing_row_after() : 0;
  }
  c = std::clamp(c, 0, rows);
  int dot_last = -1;
  for (int r = c - 1; r >= 0; --r)
    if (L[r] < width) {
      dot_last = r;
      break;
    }
  const int h = dot_last + 1;
  while (c < rows && L[c] >= width) ++c;
  const int s = rows - c;
  const int gap = c - h;
  if (s <= 0) return 0;
  for (int r = 0; r < h; ++r)
    if (rc.crossings[r] != 1) return 0;

  // Margins and spans.
  int dot_left = width;
  int dot_right = width;
  for (int i = 0; i <= last_of(lf); ++i)
    if (lf.pos[i] < h) dot_left = std::min<int>(dot_left, lf.value[i]);
  for (int i = 0; i <= last_of(rf); ++i)
    if (rf.pos[i] < h) dot_right = std::min<int>(dot_right, rf.value[i]);
  if (h == 0) dot_left = dot_right = 0;
  const int dot_width = width - dot_left - dot_right;
  auto span = [&](int r) { return width - L[r] - R[r]; };
  int widest = 0;
  int narrowest = width;
  for (int r = c; r < rows; ++r) widest = std::max(widest, span(r));
  for (int r = c + 1; r < rows - 1; ++r) narrowest = std::min(narrowest, span(r));
  const bool thin = percent_of(narrowest, width) < 68;
  const int vl = vertex_from(lf, c);
  const int vr = vertex_from(rf, c);
  int stem_left = width;
  for (int i = vl; i <= last_of(lf); ++i) stem_left = std::min<int>(stem_left, lf.value[i]);
  int stem_right = width;
  for (int i = vr; i <= last_of(rf); ++i) stem_right = std::min<int>(stem_right, rf.value[i]);
  int dot_ink = 0;
  for (int r = 0; r < h; ++r) dot_ink += g.current_glyph->row_ink.samples[r];
  const int hp = percent_of(h, dot_width);
  if (!(dot_right <= frac128(83, width) && dot_width > 0 && hp >= 33 && hp <= 400 &&
        rows >= 3 * h && 2 * h <= s && percent_of(c, rows) >= 15 && percent_of(c, rows) <= 50 &&
        100 * gap <= 65 * s && 100 * dot_width >= 13 * widest && 2 * dot_ink >= h * dot_width &&
        (stem_left < 3 || stem_left <= width * 19 / 128) &&
        (stem_right < 3 || stem_right <= width * 51 / 128)))
    return 0;

  // Slant of the stem.
  auto longest_from = [](const PolyProfile& p, int from) {
    int best = -1;
    for (int i = from; i < last_of(p); ++i)
      if (best < 0 || p.run[i] > p.run[best]) best = i;
    return best;
  };
  const int a = longest_from(lf, vl);
  const int b = longest_from(rf, vr);
  if (a >= 0 && b >= 0 && 2 * lf.run[a] > s && 2 * rf.run[b] > s) {
    if (std::abs(lf.angle[a]) <= 4 && std::abs(rf.angle[b]) <= 4 &&
        std::abs(lf.angle[a] + rf.angle[b]) <= 9 && dot_left > lf.value[a] + 2)
      return 0;
    g.test_slant = (rf.angle[b] - lf.angle[a]) >> 1;
  }

  // A sharp turn on the right in the stem's upper half.
  const int mid_vertex = std::max(poly_vertex_at_or_before(&rf, c + s / 2), vr);
  for (int i = vr + 1; i <= mid_vertex && i < last_of(rf); ++i)
    if (std::abs(rf.turn[i]) > 110 && std::abs(rf.rise[i - 1]) > 2 && std::abs(rf.rise[i]) > 2)
      return 0;

  // Feet.
  int answer = 0;
  const int foot_turn = width >= 7 ? -25 : -35;
  int j = -1;
  for (int i = std::max(vr, 1); i <= last_of(rf); ++i)
    if (rf.turn[i] <= foot_turn) {
      j = i;
      break;
    }
  if (j >= 0) {
    if (2 * (rf.pos[j] - c) < s) return 0;
    if (100 * rf.value[j] > 40 * width) return 0;
    g.test_style = 1;
  }
  int k0 = -1;
  if (poly_turns_nonneg(&lf, vl, last_of(lf))) {
    const int ls = longest_from(lf, vl);
    if (ls >= 0 && poly_mean_angle_dev(&lf, vl, last_of(lf), lf.angle[ls]) > 10) return 0;
    k0 = last_of(lf);
  } else {
    for (int i = std::max(vl, 1); i <= last_of(lf); ++i)
      if (lf.turn[i] <= 0) {
        k0 = i;
        break;
      }
  }
  const int first_row = [&] {
    const int r = glyph_first_crossing_row_after();
    return r > 0 && r < rows ? r : c;
  }();
  int multi = 0;
  for (int r = first_row; r < rows; ++r) {
    if (rc.crossings[r] == 0) return 0;
    if (rc.crossings[r] >= 2) ++multi;
  }
  const int multi_pct = percent_of(multi, rows - first_row);
  if (multi_pct >= 64) return 0;
  CrossingBlock band{};
  glyph_band_row_crossings(&band, g.current_glyph_t, 0, c, width - 1, rows - 1);
  if (band.class_percent[3] > 30) return 0;
  const int rd_deep = [&] {
    const PolyProfile& rd = g.profile_right->depth;
    int best = 0;
    for (int i = vertex_from(rd, c); i <= last_of(rd); ++i) best = std::max<int>(best, rd.value[i]);
    return best;
  }();
  if (multi_pct >= 30 || 100 * rd_deep > 38 * width) {
    if (k0 < 0 || 2 * (lf.pos[k0] - c) > s) return 0;
    if (lf.turn[k0] >= -49 && !(dot_right <= 1 || 100 * dot_right <= 12 * width)) return 0;
    int k1 = last_of(lf);
    for (int i = k0 + 1; i <= last_of(lf); ++i)
      if (std::abs(lf.turn[i]) > 21) {
        k1 = i;
        break;
      }
    const int need = s < 20 ? 20 : 25;
    if (100 * (lf.pos[k1] - lf.pos[k0]) < need * s) return 0;
    if (k1 > k0) {
      const int angle = segment_angle(lf.pos[k0], lf.value[k0], lf.pos[k1], lf.value[k1]);
      if (angle < -35 || angle > 5) return 0;
    }
    if (!bends_one_way(lf, k1)) return 0;
    if (!bends_one_way(rf, vr)) {
      int q = -1;
      for (int i = std::max(vr, 1); i <= last_of(rf); ++i)
        if (rf.turn[i] <= 0) {
          q = i;
          break;
        }
      if (q < 0 || rf.angle[q] >= -49 || q >= last_of(rf) - 1 || !bends_one_way(rf, q)) return 0;
    }
    g.test_style = 4;
  }
  if (j >= 0 && k0 >= 0) {
    const int diff = std::abs(rf.turn[j] - lf.turn[k0]);
    if (diff > 75) return 0;
    if (diff > 60 && allowed_in_language(154)) answer = kSetIInvertedQuestion;
  }
  const int mid_row = std::min(c + (64 * s + 64) / 128, rows - 1);
  if (100 * span(mid_row) > 75 * s) return 0;
  if ((dot_width + 1) / 2 >= h && h > 0) {
    if (2 * span(mid_row) < dot_width && dot_width > span(mid_row) + 2) return 0;
    const int stem_centre = (L[mid_row] + width - R[mid_row]) / 2;
    const int dot_row = h / 2;
    const int dot_centre = (L[dot_row] + width - R[dot_row]) / 2;
    if (stem_centre - dot_centre > frac128(19, width)) return 0;
  }
  if (100 * largest_of(&g.profile_bottom->depth) > 15 * rows) return 0;
  if (thin && 2 * s < rows) return 0;
  if (100 * (rows - s - h) > 35 * rows) return 0;

  // The answer.
  const int from_row = c + (51 * s + 64) / 128;
  const int lv = vertex_from(lf, from_row);
  const int rv = vertex_from(rf, from_row);
  const int left_fall = profile_min_on_falling_segments(lv, &lf);
  const int right_fall = profile_min_on_falling_segments(rv, &rf);
  const int hook = poly_deepest_valid_vertex(&rf, rv);
  if (thin && left_fall == 0 && right_fall == 0 && k0 >= 0 && 2 * lf.value[k0] > width &&
      (j < 0 || j == last_of(rf)) && s < 3 * h)
    return 0;
  if (answer == kSetIInvertedQuestion) return kSetIInvertedQuestion;
  bool straight = allowed_in_language(167) && width >= 3;
  for (int i = std::max(vl, 1); i <= last_of(lf) && straight; ++i) straight = lf.turn[i] > -30;
  for (int i = std::max(vr, 1); i <= last_of(rf) && straight; ++i) straight = rf.turn[i] > -30;
  const int mid_stem = c + s / 2;
  for (int i = vertex_from(lf, mid_stem); i < last_of(lf) && straight; ++i)
    straight = lf.angle[i] > -35;
  if (left_fall != 0 && hook != 0 && right_fall == 0) {
    if (thin && s < 3 * h) return 0;
    if (straight) {
      answer = check_i_stem_shape(c, s) ? 167 : kSetIJSemicolonExclamation;
    } else {
      int smallest = width;
      for (int i = vertex_from(lf, mid_stem); i <= last_of(lf); ++i)
        smallest = std::min<int>(smallest, lf.value[i]);
      answer = smallest < L[std::min(mid_stem, rows - 1)] - 2 ? 106 : kSetIJSemicolon;
    }
  } else if (straight) {
    answer = check_i_stem_shape(c, s) ? 167 : kSetIJSemicolonExclamation;
  } else {
    answer = right_fall != 0 ? 105 : kSetIJSemicolon;
  }
  if (gap <= 2) store_entry_open_row((c + h) / 2);
  return answer;
}
