// The r test on letters rendered from Liberation and DejaVu: what it
// answers for r at three sizes, that it refuses every other character of
// those fonts, how it shears a leaning r upright, and its height limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3_geometry/glyph_ops.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

constexpr int kEntryR = 7;

struct Face {
  const char* path;
  const char* name;
};

const Face kFaces[] = {{font_glyph::kSerif, "Liberation Serif"},
                       {font_glyph::kSans, "DejaVu Sans"},
                       {font_glyph::kSansAlt, "Liberation Sans"},
                       {font_glyph::kSerifAlt, "DejaVu Serif"}};

class LetterR : public ShapeGlyphTest {
 protected:
  // The same letter sheared by `angle` degrees before it is installed.
  void render_sheared(const char* path, int pixels, uint32_t c, int angle) {
    font_glyph::Font font(path, pixels);
    ASSERT_TRUE(font.ok()) << path;
    ASSERT_TRUE(font.render(image(5), c));
    glyph_shear(upright(), image(5), angle);
    segmenter_line_state().current_line = font.line();
    install();
  }
};

struct RCase {
  const char* path;
  int pixels;
  int answer;
  int style;  // 1: a foot serif
};

TEST_F(LetterR, RenderedRIsReadDirectlyAndThroughTheTable) {
  const RCase cases[] = {
      {font_glyph::kSerif, 16, 'r', 0},    {font_glyph::kSerif, 28, 'r', 1},
      {font_glyph::kSerif, 44, 'r', 1},    {font_glyph::kSans, 16, 'r', 0},
      {font_glyph::kSans, 28, 'r', 0},     {font_glyph::kSans, 44, 'r', 0},
      {font_glyph::kSansAlt, 16, 'r', 0},  {font_glyph::kSansAlt, 28, 'r', 0},
      {font_glyph::kSansAlt, 44, 'r', 0},  {font_glyph::kSerifAlt, 16, 'r', 0},
      {font_glyph::kSerifAlt, 28, 'r', 1}, {font_glyph::kSerifAlt, 44, 'r', 1},
  };
  ASSERT_EQ(
      std::strchr(reinterpret_cast<const char*>(shape_rule_recognised(kEntryR)), 'r') != nullptr,
      true);
  for (const RCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.pixels));
    render(c.path, c.pixels, 'r');
    EXPECT_EQ(run(shape_rule_r), c.answer) << shape_reject_where();
    EXPECT_EQ(current_glyph_state().test_style, c.style);
    EXPECT_EQ(run(shape_rule_table.functions[kEntryR]), c.answer);
  }
}

TEST_F(LetterR, EveryOtherCharacterOfTheFontsIsRefused) {
  int refused = 0;
  for (const Face& f : kFaces)
    for (int pixels : {16, 28, 44}) {
      font_glyph::Font font(f.path, pixels);
      ASSERT_TRUE(font.ok());
      segmenter_line_state().current_line = font.line();
      for (uint32_t c = 33; c < 256; ++c) {
        if (c == 'r' || (c >= 127 && c < 161) || !font.render(upright(), c)) continue;
        install();
        EXPECT_EQ(run(shape_rule_r), 0) << f.name << " " << pixels << " " << c;
        ++refused;
      }
    }
  EXPECT_GT(refused, 1500);
}

TEST_F(LetterR, ALeaningRIsShearedUprightAndRead) {
  // A right lean of 20 degrees: the test measures the rest on its sheared
  // copy in the first scratch image.
  for (const Face& f : kFaces) {
    SCOPED_TRACE(f.name);
    render_sheared(f.path, 44, 'r', -20);
    shape_test_inputs().scratch_glyph_a->header.rows = 0;
    EXPECT_EQ(run(shape_rule_r), 'r') << shape_reject_where();
    EXPECT_GT(shape_test_inputs().scratch_glyph_a->header.rows, 0);
  }
  // An upright r keeps its own profiles: no copy is made.
  render(font_glyph::kSans, 44, 'r');
  shape_test_inputs().scratch_glyph_a->header.rows = 0;
  EXPECT_EQ(run(shape_rule_r), 'r');
  EXPECT_EQ(shape_test_inputs().scratch_glyph_a->header.rows, 0);
}

TEST_F(LetterR, ALeanBeyondThirtyDegreesIsRefusedWithoutAShear) {
  // The shear it would need (over 30 degrees to the right) is refused as a
  // lean to the left is: the test answers 0 and no error escapes.
  struct Lean {
    const char* path;
    int pixels;
  };
  for (const Lean& l : {Lean{font_glyph::kSans, 16}, Lean{font_glyph::kSerifAlt, 44}}) {
    render_sheared(l.path, l.pixels, 'r', -30);
    EXPECT_EQ(run(shape_rule_r), 0);
    EXPECT_STREQ(shape_reject_where(), "r deslant 3");
  }
}

TEST_F(LetterR, ARTallerThanHalfwayToTheTallHeightIsRefused) {
  render(font_glyph::kSans, 28, 'r');
  const int rows = upright()->header.rows;
  LineGeometry& line = current_line();
  // (h0 + h1) >> 1 one below the rows: refused at the last step.
  line.tall_height = rows;
  line.main_height = rows - 2;
  EXPECT_EQ(run(shape_rule_r), 0);
  EXPECT_STREQ(shape_reject_where(), "r 29");
  // Exactly at the limit: read.
  line.main_height = rows;
  EXPECT_EQ(run(shape_rule_r), 'r');
  // Either height missing: the step is skipped.
  line.main_height = 1;
  line.tall_height = 0;
  EXPECT_EQ(run(shape_rule_r), 'r');
  line.tall_height = 1;
  line.main_height = 0;
  EXPECT_EQ(run(shape_rule_r), 'r');
}

}  // namespace
