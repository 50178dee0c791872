// The round letters o, e, c, a and the single-storey a on glyphs rendered
// from Liberation and DejaVu: what each test answers for its own letter at
// three sizes, that it refuses the other small letters, the choices the
// pair option makes for a ring, and how an accepted glyph tightens its
// entry in the page glyph store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "2_records/glyph_store.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/features.h"
#include "3_geometry/profile.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

const char* const kSerifItalic = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf";
const char* const kSerifAltItalic = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf";

struct Rule {
  const char* name;
  int (*fn)();
  int entry;
  std::vector<uint32_t> own;  // the characters it may accept among small letters
};

const Rule kO = {"o", shape_rule_o, 4, {'o'}};
const Rule kE = {"e", shape_rule_e, 0, {'e'}};
const Rule kC = {"c", shape_rule_c, 12, {'c'}};
const Rule kA = {"a", shape_rule_a, 2, {'a'}};
const Rule kAAlt = {"single-storey a", shape_rule_a_alt, 3, {'a'}};

struct Case {
  const char* path;
  int pixels;
  uint32_t c;
  int answer;
};

class RoundLetters : public ShapeGlyphTest {
 protected:
  void check(const Rule& rule, const std::vector<Case>& cases) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(rule.name) + " " + k.path + " " + std::to_string(k.pixels) + " " +
                   std::to_string(k.c));
      render(k.path, k.pixels, k.c);
      EXPECT_EQ(run(rule.fn), k.answer) << shape_reject_where();
      EXPECT_EQ(run(shape_rule_table.functions[rule.entry]), k.answer);
    }
  }
};

using font_glyph::kSans;
using font_glyph::kSansAlt;
using font_glyph::kSerif;
using font_glyph::kSerifAlt;

// Every face at every size, one answer.
std::vector<Case> all_faces(uint32_t c, int answer) {
  std::vector<Case> out;
  for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
    for (int pixels : {16, 28, 44}) out.push_back({path, pixels, c, answer});
  return out;
}

TEST_F(RoundLetters, ORingsAreTheRingSet) {
  check(kO, all_faces('o', 267));
  check(kO, {{kSerif, 28, 'O', 267}, {kSans, 44, '0', 267}, {kSansAlt, 28, 176, 267}});
}

TEST_F(RoundLetters, EIsReadAtEverySize) { check(kE, all_faces('e', 'e')); }

// The e of DejaVu Sans at 44 pixels with its bar cut through over `cut`
// columns right of the middle: the turned upper part then shows a notch on
// its right side.
class CutE : public RoundLetters {
 protected:
  int width = 0;
  void render_cut(int cut) {
    font_glyph::Font font(kSans, 44);
    ASSERT_TRUE(font.render(image(5), 'e'));
    segmenter_line_state().current_line = font.line();
    std::vector<std::string> art = glyph_art::text(image(5));
    width = image(5)->header.width;
    int bar_rows = 0;
    for (int r = 2; r + 2 < static_cast<int>(art.size()); ++r) {
      if (std::count(art[r].begin(), art[r].end(), '#') < width - 1) continue;
      ++bar_rows;
      for (int c = width / 2 + 3; c < width / 2 + 3 + cut; ++c) art[r][c] = '.';
    }
    ASSERT_GE(bar_rows, 2);
    glyph_art::draw(upright(), art, image(5)->header.top, image(5)->header.left);
    install();
  }
  // The upper part down to the mouth row, turned, as the test copies it.
  GlyphImage* upper_part() {
    const EdgeProfileSet* right = current_glyph_state().profile_right;
    uint8_t peaks[kPolyMaxPeaks];
    EXPECT_EQ(poly_count_peaks(peaks, &right->depth), 1);
    int k = peaks[0];
    if (right->depth.rise[k] == 0) ++k;
    GlyphImage* copy = image(4);
    glyph_extract_rect(copy, turned(), 0, 0, width - 1, right->fine.pos[k]);
    glyph_row_crossings(copy);
    glyph_build_edge_profile(copy, 1);
    return copy;
  }
};

TEST_F(CutE, AMouthThatClosesOnlyAfterABridgeIsAcceptedOnTheSecondPass) {
  render_cut(2);
  GlyphImage* copy = upper_part();
  // The first pass cannot accept: many two-crossing columns, and the right
  // side of the turned part is not convex past the middle.
  EXPECT_GE(copy->crossings.class_percent[2], 15);
  const PolyProfile* coarse = &copy->right.coarse;
  EXPECT_FALSE(poly_turns_nonneg(coarse, poly_vertex_at_or_before(coarse, width / 2),
                                 coarse->vertex_count - 1));
  // A two-pixel gap is bridged, and the test reads the e.
  EXPECT_EQ(profile_find_stroke_gap(copy, 1), 1);
  EXPECT_EQ(run(shape_rule_e), 'e');
}

TEST_F(CutE, AGapTooWideToBridgeIsRefused) {
  render_cut(4);
  EXPECT_EQ(profile_find_stroke_gap(upper_part(), 1), 0);
  EXPECT_EQ(run(shape_rule_e), 0);
  EXPECT_STREQ(shape_reject_where(), "e 3.6.5");
}

TEST_F(RoundLetters, CIsTheSetOfBothCases) {
  check(kC, all_faces('c', 256));
  check(kC, {{kSerif, 28, 'C', 256}, {kSans, 44, 'C', 256}});
}

TEST_F(RoundLetters, TwoStoreyAIsReadButOneSmallSansA) {
  std::vector<Case> cases = all_faces('a', 'a');
  for (Case& k : cases)
    if (k.path == kSansAlt && k.pixels == 16) k.answer = 0;  // its bottom arc is too short (step 5)
  check(kA, cases);
  render(kSansAlt, 16, 'a');
  run(shape_rule_a);
  EXPECT_STREQ(shape_reject_where(), "a 5");
}

TEST_F(RoundLetters, SingleStoreyAIsReadInTheItalicsThatHaveIt) {
  check(kAAlt, {{kSerifItalic, 28, 'a', 155},
                {kSerifItalic, 44, 'a', 155},
                {kSerifAltItalic, 28, 'a', 155},
                {kSerifAltItalic, 44, 'a', 155},
                {kSerifItalic, 16, 'a', 0},
                {kSerifAltItalic, 16, 'a', 0}});
  // The upright faces draw a two-storey a.
  check(kAAlt, all_faces('a', 0));
}

TEST_F(RoundLetters, OtherSmallLettersAreRefused) {
  int refused = 0;
  for (const Rule* rule : {&kO, &kE, &kC, &kA, &kAAlt})
    for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
      for (int pixels : {16, 28, 44}) {
        font_glyph::Font font(path, pixels);
        segmenter_line_state().current_line = font.line();
        for (uint32_t c = 'a'; c <= 'z'; ++c) {
          bool own = false;
          for (uint32_t o : rule->own) own = own || o == c;
          if (own || !font.render(upright(), c)) continue;
          install();
          EXPECT_EQ(run(rule->fn), 0) << rule->name << " " << path << " " << pixels << " " << c;
          ++refused;
        }
      }
  EXPECT_EQ(refused, 5 * 12 * 25);
}

TEST_F(RoundLetters, CGivenToTheOTestIsRefused) {
  for (const Case& k : all_faces('c', 0)) {
    render(k.path, k.pixels, 'c');
    EXPECT_EQ(run(shape_rule_o), 0) << k.path << " " << k.pixels;
  }
}

TEST_F(RoundLetters, WithThePairOptionARingIsPickedByItsProportions) {
  engine_state().job.pair_option = 1;
  // A round o: rows below 120 percent of the width.
  render(kSans, 28, 'o');
  EXPECT_EQ(run(shape_rule_o), 'o');
  // Tall rings (rows above 140 percent of the width): O when the left and
  // right sides slope more than 40 degrees together, 0 below 30.
  struct Tall {
    const char* path;
    int pixels;
    int answer;
  };
  for (const Tall& t : {Tall{kSerif, 16, '0'}, Tall{kSans, 28, 'O'}, Tall{kSerifAlt, 44, 'O'}}) {
    render(t.path, t.pixels, '0');
    const int rows = upright()->header.rows;
    const int width = upright()->header.width;
    ASSERT_GT(rows * 100, 140 * width);
    const PolyProfile* L = &current_glyph_state().profile_left->fine;
    const PolyProfile* R = &current_glyph_state().profile_right->fine;
    const int sides = poly_mean_abs_angle(L, 0, L->vertex_count - 1) +
                      poly_mean_abs_angle(R, 0, R->vertex_count - 1);
    EXPECT_EQ(run(shape_rule_o), t.answer) << t.path << " " << t.pixels << " sides " << sides;
    EXPECT_TRUE(t.answer == 'O' ? sides > 40 : sides < 30) << sides;
  }
  // Without the option every accepted ring is the set.
  engine_state().job.pair_option = 0;
  render(kSans, 28, '0');
  EXPECT_EQ(run(shape_rule_o), 267);
}

// A page glyph store entry made from the rendered glyph, with its masks
// cleared (as relaxed as they can be) so that what a test sets shows.
class StoredRoundLetter : public RoundLetters {
 protected:
  std::vector<uint8_t> bytes;
  StoredGlyph* entry = nullptr;
  std::vector<uint8_t> outer_before, inner_before;

  void render_stored(const char* path, int pixels, uint32_t c) {
    render(path, pixels, c);
    bytes.assign(static_cast<size_t>(stored_glyph_bytes(&upright()->header, 0)), 0);
    entry = stored_glyph_init(reinterpret_cast<StoredGlyph*>(bytes.data()), &upright()->header, 0);
    std::fill(bytes.begin() + entry->outer_mask, bytes.end(), 0);
    current_glyph_state().current_store_entry = entry;
    outer_before = outer();
    inner_before = inner();
  }
  int stride() const { return stored_glyph_mask_stride(entry); }
  std::vector<uint8_t> outer() {
    const uint8_t* m = stored_glyph_outer_mask(entry);
    return {m, m + (entry->rows + 1) * stride()};
  }
  std::vector<uint8_t> inner() {
    const uint8_t* m = stored_glyph_inner_mask(entry);
    return {m, m + (entry->rows - 1) * stride()};
  }
  // The (row, column) of every mask bit that is set now and was not before.
  static std::vector<std::pair<int, int>> added(const std::vector<uint8_t>& before,
                                                const std::vector<uint8_t>& after, int stride) {
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < after.size(); ++i)
      for (int b = 0; b < 8; ++b)
        if ((after[i] & ~before[i]) & (0x80 >> b))
          out.push_back({static_cast<int>(i) / stride, static_cast<int>(i % stride) * 8 + b});
    return out;
  }
};

TEST_F(StoredRoundLetter, ANarrowRingForbidsInkAtItsCornersAndAsksForItsStrokes) {
  render_stored(kSerif, 16, '0');  // 11 x 6: narrower than 90 percent of its rows
  ASSERT_EQ(run(shape_rule_o), 267);
  const int rows = entry->rows;
  const int width = entry->width;
  const auto outer_bits = added(outer_before, outer(), stride());
  ASSERT_FALSE(outer_bits.empty());
  for (const auto& [r, c] : outer_bits) {
    EXPECT_LT(c, width / 2) << r << " " << c;
    EXPECT_TRUE(r < rows / 4 || r >= rows - rows / 4) << r << " " << c;
  }
  // Width 11 or less: three inner bits in the middle of each of the top
  // and bottom strokes besides the rebuilt corners.
  const auto inner_bits = added(inner_before, inner(), stride());
  int middle = 0;
  for (const auto& [r, c] : inner_bits) middle += c >= width / 2 - 2 && c <= width / 2 + 1;
  EXPECT_GE(middle, 2);
}

TEST_F(StoredRoundLetter, AnEClosesItsMouthInTheEntry) {
  render_stored(kSans, 16, 'e');
  ASSERT_LE(entry->rows, 20);
  ASSERT_EQ(run(shape_rule_e), 'e');
  const int width = entry->width;
  const auto bits = added(outer_before, outer(), stride());
  // One peak on the right with a fine value above 2: one row of the outer
  // mask gets a bit in every free column from two thirds of the width on.
  ASSERT_FALSE(bits.empty());
  for (const auto& [r, c] : bits) {
    EXPECT_EQ(r, bits[0].first);
    EXPECT_GE(c, 2 * width / 3);
    EXPECT_LE(c, width);
  }
  EXPECT_EQ(inner(), inner_before);
}

TEST_F(StoredRoundLetter, AnAKeepsItsChangesInItsLeftThird) {
  render_stored(kSerif, 16, 'a');
  ASSERT_EQ(run(shape_rule_a), 'a');
  const int width = entry->width;
  const auto outer_bits = added(outer_before, outer(), stride());
  const auto inner_bits = added(inner_before, inner(), stride());
  EXPECT_FALSE(outer_bits.empty() && inner_bits.empty());
  for (const auto& bits : {outer_bits, inner_bits})
    for (const auto& [r, c] : bits) EXPECT_LT(c, width / 3) << r << " " << c;
}

TEST_F(StoredRoundLetter, ARejectedGlyphLeavesItsEntryAlone) {
  for (const Rule* rule : {&kO, &kE, &kA}) {
    render_stored(kSans, 16, 'c');
    ASSERT_EQ(run(rule->fn), 0) << rule->name;
    EXPECT_EQ(outer(), outer_before) << rule->name;
    EXPECT_EQ(inner(), inner_before) << rule->name;
  }
}

}  // namespace
