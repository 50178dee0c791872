// The I/l/1 deciders and the stroke tests on glyphs rendered from a serif
// and a sans font, and on hand-made bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "2_records/ambiguity.h"
#include "2_records/glyph_store.h"
#include "4_shapes/ils_deciders.h"
#include "4_shapes/shape_rules.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

bool set_holds(int code, const char* chars) {
  const uint8_t* members = set_member_string(code);
  if (members == nullptr) return false;
  for (const char* c = chars; *c != 0; ++c) {
    bool found = false;
    for (const uint8_t* m = members; *m != 0; ++m) found = found || *m == static_cast<uint8_t>(*c);
    if (!found) return false;
  }
  return true;
}

// A bar of the given size, its rows [gap_from, gap_to) left blank.
std::vector<std::string> bar(int rows, int width, int gap_from = 0, int gap_to = 0) {
  std::vector<std::string> art;
  for (int r = 0; r < rows; ++r)
    art.push_back(std::string(width, r >= gap_from && r < gap_to ? '.' : '#'));
  return art;
}

class Strokes : public ShapeGlyphTest {
 protected:
  void render(const char* font_path, int pixels, uint32_t code_point) {
    font_glyph::Font font(font_path, pixels);
    ASSERT_TRUE(font.ok()) << font_path;
    ASSERT_TRUE(font.render(upright(), code_point)) << font_path << " " << code_point;
    segmenter_line_state().current_line = font.line();
    install();
  }
  void draw(const std::vector<std::string>& art) {
    glyph_art::draw(upright(), art, 280, 200);
    install();
  }
};

struct RenderCase {
  const char* font;
  int pixels;
  uint32_t code_point;
};

TEST_F(Strokes, ASolidVerticalBarIsTheSetOfLCapitalIAndOne) {
  const RenderCase cases[] = {
      {font_glyph::kSans, 24, 'l'},     {font_glyph::kSans, 32, 'l'},
      {font_glyph::kSansAlt, 24, 'l'},  {font_glyph::kSansAlt, 24, 'I'},
      {font_glyph::kSerif, 24, 'l'},    {font_glyph::kSerif, 32, 'l'},
      {font_glyph::kSerifAlt, 24, 'I'},
  };
  for (const RenderCase& c : cases) {
    render(c.font, c.pixels, c.code_point);
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.pixels) + " " +
                 std::to_string(c.code_point));
    EXPECT_EQ(run(decide_il1_confusion), 273);
    EXPECT_EQ(run(shape_rule_l), 273);
    EXPECT_TRUE(set_holds(273, "lI1"));
  }
  draw(bar(24, 3));
  EXPECT_EQ(run(shape_rule_l), 273);
}

TEST_F(Strokes, TheDecidersSetTheirSideOutputs) {
  render(font_glyph::kSerif, 24, 'l');
  EXPECT_EQ(run(shape_rule_l), 273);
  const CurrentGlyphState& g = current_glyph_state();
  EXPECT_EQ(g.test_slant, 0);  // set to 0 at the start; no shear
  EXPECT_NE(g.test_aux & 0xFFF, 0);  // the serifs' corner extensions
}

TEST_F(Strokes, AFullySerifedCapitalIIsItself) {
  render(font_glyph::kSerif, 32, 'I');
  EXPECT_EQ(run(decide_il1_confusion), 'I');
  EXPECT_EQ(current_glyph_state().test_style, kTestStyleSerif);
}

TEST_F(Strokes, AOneWithItsFlagIsTheSetOfLAndOne) {
  for (const char* font : {font_glyph::kSans, font_glyph::kSerif}) {
    render(font, 24, '1');
    EXPECT_EQ(run(shape_rule_l), 272) << font;
  }
}

TEST_F(Strokes, ABarBrokenInTheMiddleAndNarrowEnoughIsTheVerticalBar) {
  draw(bar(32, 2, 15, 17));
  EXPECT_EQ(run(decide_il1_confusion), '|');
  EXPECT_EQ(run(shape_rule_l), '|');
  draw(bar(40, 3, 19, 21));
  EXPECT_EQ(run(decide_il1_confusion), '|');
  // Not narrow enough: 8 x width is not below the rows.
  draw(bar(16, 2, 7, 9));
  EXPECT_EQ(run(decide_il1_confusion), 273);
  // A rendered bar with its two middle rows wiped.
  render(font_glyph::kSans, 32, '|');
  const int rows = upright()->header.rows;
  for (int r = rows / 2 - 1; r <= rows / 2; ++r)
    for (int b = 0; b < upright()->header.bytes_per_row; ++b) upright()->header.row(r)[b] = 0;
  install();
  EXPECT_EQ(run(decide_il1_confusion), '|');
  EXPECT_EQ(run(shape_rule_l), '|');
}

TEST_F(Strokes, ABreakOffTheMiddleIsNoBar) {
  draw(bar(32, 2, 6, 8));  // the blank rows must lie in the middle
  EXPECT_EQ(run(decide_il1_confusion), 0);
}

TEST_F(Strokes, TwoStrokesSideBySideAreRefusedAtOnce) {
  draw(bar(24, 5, 0, 0));
  for (int r = 0; r < 24; ++r) upright()->header.row(r)[0] = 0xD8;  // ##.##
  install();
  EXPECT_EQ(run(decide_il1_confusion), 0);
  EXPECT_EQ(run(shape_rule_l), 0);
  EXPECT_NE(run(decide_il1_confusion_b), 0);  // it always decides
}

TEST_F(Strokes, ASteepSlashIsTheSlashFromTheDecider) {
  const char* mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  for (int pixels : {24, 40}) {
    render(mono, pixels, '/');
    EXPECT_EQ(run(decide_il1_confusion), '/') << pixels;
    const int slant = current_glyph_state().test_slant;
    EXPECT_GT(slant, 20);  // straightened by shearing
    EXPECT_LE(slant, 25);
    EXPECT_EQ(run(shape_rule_slash), '/');
  }
}

TEST_F(Strokes, AModerateSlashIsTheSetWithTheStrokes) {
  render(font_glyph::kSans, 32, '/');
  EXPECT_EQ(run(decide_il1_confusion), 284);
  EXPECT_EQ(run(shape_rule_slash), 284);
  EXPECT_GT(current_glyph_state().test_slant, 9);
}

TEST_F(Strokes, ABackslashComesFromTheSlashTest) {
  for (const char* font : {font_glyph::kSans, font_glyph::kSerif}) {
    for (int pixels : {24, 32}) {
      render(font, pixels, '\\');
      EXPECT_EQ(run(shape_rule_slash), '\\') << font << " " << pixels;
      EXPECT_LT(current_glyph_state().test_slant, -10);
      EXPECT_EQ(run(decide_il1_confusion), 0);  // leaning left is no I, l or 1
    }
  }
}

TEST_F(Strokes, AThinStemIsRequiredOfTheStoredGlyph) {
  // A stored entry for a bar 24 x 3: header, bitmap, edge, outer and inner
  // masks of one byte per row.
  std::vector<uint8_t> bytes(160, 0);
  auto* entry = reinterpret_cast<StoredGlyph*>(bytes.data());
  entry->rows = 24;
  entry->width = 3;
  entry->bytes_per_row = 1;
  entry->edge_mask = 64;
  entry->outer_mask = 92;
  entry->inner_mask = 120;
  for (int r = 0; r < 24; ++r) bytes[40 + r] = 0xE0;
  draw(bar(24, 3));
  current_glyph_state().current_store_entry = entry;
  EXPECT_EQ(run(shape_rule_l), 273);
  // Rows 4..9 (from 19/128 of the rows, 32/128 of them) need the stroke.
  const uint8_t* inner = stored_glyph_inner_mask(entry);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(inner[r], r >= 4 && r <= 9 ? 0xE0 : 0) << r;
  // A bar flush with the left edge leaves nothing to forbid on its left.
  for (int i = 92; i < 120; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(Strokes, TheSlashTestRejectsAnUprightBar) {
  render(font_glyph::kSans, 24, 'l');
  EXPECT_EQ(run(shape_rule_slash), 0);
}

TEST_F(Strokes, TheTableTestRefusesAShortGlyphOnALineWithAHighXHeight) {
  render(font_glyph::kSans, 24, 'l');
  font_glyph::Font big(font_glyph::kSans, 48);
  segmenter_line_state().current_line = big.line();
  EXPECT_EQ(run(shape_rule_l), 0);
  EXPECT_EQ(run(decide_il1_confusion), 273);  // the decider has no such gate
}

TEST_F(Strokes, TheSecondDeciderAlwaysAnswers) {
  const RenderCase cases[] = {
      {font_glyph::kSans, 24, 'l'}, {font_glyph::kSerif, 24, 'l'}, {font_glyph::kSerif, 32, 'I'},
      {font_glyph::kSans, 24, '1'}, {font_glyph::kSerif, 24, 'i'},
  };
  for (const RenderCase& c : cases) {
    render(c.font, c.pixels, c.code_point);
    const int answer = run(decide_il1_confusion_b);
    EXPECT_TRUE(answer == 'I' || answer == '1' || answer == 272 || answer == 302 || answer == 308)
        << c.font << " " << c.code_point << " " << answer;
  }
  draw(bar(30, 6));
  EXPECT_EQ(run(decide_il1_confusion_b), 308);  // a plain bar: I or l
}

}  // namespace
