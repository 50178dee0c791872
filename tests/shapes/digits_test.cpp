// The digit tests 2, 3, 4, 5, 7 and 6, 8, 9 on glyphs rendered from
// Liberation and DejaVu at three sizes, directly and through the table;
// the other letters and digits they refuse; the tall 7; the Z-like 2 and
// the pair option; the baseline float check on a 3 sitting on the line
// and raised off it; and the 5 and 8 following what the s and g tests
// answer.
#include <gtest/gtest.h>

#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule k2 = {"2", shape_rule_2, 31, "2"};
const Rule k3 = {"3", shape_rule_3, 32, "3"};
const Rule k4 = {"4", shape_rule_4, 33, "4"};
const Rule k5 = {"5", shape_rule_5, 34, "5"};
const Rule k6 = {"6", shape_rule_6, 35, "6"};
const Rule k7 = {"7", shape_rule_7, 36, "7"};
const Rule k8 = {"8", shape_rule_8, 37, "8"};
const Rule k9 = {"9", shape_rule_9, 38, "9"};

class Digits : public LetterCases {
 protected:
  // A line whose x-height is the glyph's own height and whose tall height
  // is half as much again (so the glyph counts as short), with a descender
  // depth of half the x-height; the glyph sits on the baseline, or is
  // raised by `raise` rows.
  void short_line(int raise) {
    const int h = upright()->header.rows;
    LineGeometry line{};
    line.main_height = h;
    line.tall_height = h + h / 2;
    line.descender_depth = -(h / 2);
    line.base_x = upright()->header.left;
    line.base_row = upright()->header.top + h + raise;
    segmenter_line_state().current_line = line;
  }
};

TEST_F(Digits, OpenDigitsAreReadAtEverySize) {
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      const bool dejavu_serif = same(path, kSerifAlt);
      check(k2, {{path, pixels, '2', '2', dejavu_serif && pixels > 16 ? 1 : 0}});
      check(k3, {{path, pixels, '3', '3', 0}});
      check(k4, {{path, pixels, '4', '4', dejavu_serif ? 1 : 0}});
      check(k7, {{path, pixels, '7', '7', 0}});
    }
}

TEST_F(Digits, FiveIsItselfOrTheSetWithS) {
  // 53 where the right bowl is small against the left; else 266 "<S-s-5>".
  check(k5, {{kSerif, 16, '5', 266, 0},    {kSerif, 28, '5', 266, 0},    {kSerif, 44, '5', '5', 0},
             {kSans, 16, '5', 266, 0},     {kSans, 28, '5', 266, 0},     {kSans, 44, '5', '5', 0},
             {kSansAlt, 16, '5', 266, 0},  {kSansAlt, 28, '5', '5', 0},  {kSansAlt, 44, '5', '5', 0},
             {kSerifAlt, 16, '5', 266, 0}, {kSerifAlt, 28, '5', 266, 0}, {kSerifAlt, 44, '5', '5', 0}});
}

TEST_F(Digits, BowlDigitsAreRead) {
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      // 270 "<var-g-9>": the bottom span is not below half the top span.
      check(k9, {{path, pixels, '9', 270, 0}});
      if (pixels != 16 || same(path, kSans) || same(path, kSerifAlt)) {
        check(k6, {{path, pixels, '6', '6', 0}});
        check(k8, {{path, pixels, '8', '8', 0}});
      }
    }
  // At 16 px the 6's left side bends (step 4: a flag set on a side that is
  // not straight); the 8's waist traces fail their angle rules or the
  // bottom bulges twice.
  check_rejected(k6, {{kSerif, 16, '6', "6 4"}, {kSansAlt, 16, '6', "6 4"}});
  check_rejected(k8, {{kSerif, 16, '8', "8 5"}, {kSansAlt, 16, '8', "8 8"}});
}

TEST_F(Digits, OtherLettersAndDigitsAreRefused) {
  EXPECT_GT(check_others(k2, {}), 500);
  EXPECT_GT(check_others(k3, {}), 500);
  EXPECT_GT(check_others(k4, {}), 500);
  EXPECT_GT(check_others(k6, {}), 500);
  EXPECT_GT(check_others(k7, {}), 500);
  EXPECT_GT(check_others(k8, {}), 500);
  // The 5 test reads s and S as its set; the 9 test the open g of DejaVu
  // Sans at 16 px as the set of that g and 9.
  EXPECT_GT(check_others(k5, {{kSerif, 16, 's', 266, 0},
                              {kSerif, 16, 'S', 266, 0},
                              {kSerif, 28, 's', 266, 0},
                              {kSans, 16, 's', 266, 0},
                              {kSans, 28, 's', 266, 0},
                              {kSansAlt, 16, 's', 266, 0},
                              {kSansAlt, 44, 's', 266, 0},
                              {kSerifAlt, 16, 's', 266, 0}}),
            500);
  EXPECT_GT(check_others(k9, {{kSans, 16, 'g', 270, 0}}), 500);
}

TEST_F(Digits, ATallSevenIsTheSetWithOneOrNothingByItsRightSide) {
  int sets = 0;
  for (const char* path : kFaces)
    for (int pixels : {16, 28}) {
      render(path, pixels, '7');
      const int w = upright()->header.width;
      stretch((3 * w + upright()->header.rows - 1) / upright()->header.rows, 1);
      ASSERT_GE(upright()->header.rows / w, 3);
      const PolyProfile* RD = &current_glyph_state().profile_right->depth;
      const int deepest = RD->value[poly_deepest_vertex(RD)];
      const int answer = run(shape_rule_7);
      if (answer == 0) {
        EXPECT_STREQ(shape_reject_where(), "7 8") << path << " " << pixels;
        EXPECT_GT(deepest, 2);
      } else {
        EXPECT_EQ(answer, 281) << path << " " << pixels;
        EXPECT_LE(deepest, 2);
        ++sets;
      }
    }
  EXPECT_GT(sets, 0);
}

TEST_F(Digits, AZLikeTwoIsTheSetWithZUnlessThePairOptionIsOn) {
  // A straight top, a straight right side and a bar across the middle:
  // step 8.2.
  glyph_art::draw(upright(), {"##############", "##############", "##############",
                              "...........###", "...........###", "...........###",
                              "...........###", "...........###", "...........###",
                              "..############", "..############", "..###.........",
                              "..###.........", ".###..........", ".###..........",
                              "###...........", "###...........", "##############",
                              "##############", "##############"});
  install();
  engine_state().job.pair_option = 0;
  EXPECT_EQ(run(shape_rule_2), 287) << shape_reject_where();
  engine_state().job.pair_option = 1;
  EXPECT_EQ(run(shape_rule_2), '2') << shape_reject_where();
}

TEST_F(Digits, AThreeRaisedOffTheBaselineFloats) {
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(pixels));
      render(path, pixels, '3');
      const int h = upright()->header.rows;
      ASSERT_LT(h, (h + h / 2 + h) >> 1);  // shorter than (tall + x-height) / 2
      // Sitting on the baseline: the baseline is the row below the last
      // ink row (as the fixtures place it) or the last ink row itself (as
      // the line fit finds it).
      for (int on : {0, -1}) {
        short_line(on);
        EXPECT_EQ(run(shape_rule_3), '3');
      }
      // Raised by a third of the x-height. At 16 px (12 rows) a third is
      // the truncated two fifths, the check's upper bound, and it does
      // not fire there.
      short_line(h / 3);
      if (h / 3 < (2 * h) / 5) {
        EXPECT_EQ(run(shape_rule_3), 0);
        EXPECT_STREQ(shape_reject_where(), "3 7");
      } else {
        EXPECT_EQ(pixels, 16);
        EXPECT_EQ(run(shape_rule_3), '3');
      }
      // Without a baseline nothing floats.
      segmenter_line_state().current_line.base_row = 0;
      EXPECT_EQ(run(shape_rule_3), '3');
    }
}

TEST_F(Digits, TheFloatCheckReadsTheDescenderDepthAsItsBand) {
  // Every x-height of 6 to 40 rows and every descender depth the line fit
  // gives (up to 3/5 of the x-height, and none): a glyph sitting on the
  // baseline never floats; raised by a third of the x-height it floats
  // whenever the band's half is smaller than the raise.
  glyph_art::draw(upright(), {"####", "#..#", "####"}, 100, 50);
  install();
  const LetterGlyph& g = shape_view();
  for (int xh = 6; xh <= 40; ++xh)
    for (int depth = 0; depth <= (3 * xh) / 5; ++depth) {
      LineGeometry line{};
      line.main_height = xh;
      line.tall_height = (3 * xh) / 2;
      line.descender_depth = -depth;
      line.base_x = 50;
      segmenter_line_state().current_line = line;
      ASSERT_EQ(line_band_height(), depth);
      for (int on : {0, -1}) {
        current_line().base_row = 103 + on;
        EXPECT_FALSE(letter_steps::floats_above_baseline(g, 1000)) << xh << " " << depth;
      }
      const int raise = xh / 3;
      current_line().base_row = 103 + raise;
      EXPECT_EQ(letter_steps::floats_above_baseline(g, 1000), raise > (depth >> 1) && raise < (2 * xh) / 5)
          << xh << " " << depth;
    }
  // The fixtures' descender depths (p below the baseline) against their
  // x-heights: raised by a third the glyph floats on every face and size.
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      font_glyph::Font font(path, pixels);
      ASSERT_TRUE(font.render(upright(), 'p'));
      const int depth = upright()->header.top + upright()->header.rows - font_glyph::kBaselineRow;
      const int xh = font.line().main_height;
      EXPECT_GT(xh / 3, depth >> 1) << path << " " << pixels;
    }
}

TEST_F(Digits, FiveFollowsTheSTestWhenItFloats) {
  struct FiveCase {
    const char* path;
    int pixels;
  };
  // The s test rejects the Liberation Serif 5 and reads the Liberation Sans
  // 5 at 16 px as its set: raised off the line, the first is rejected at
  // step 10 and the second keeps its answer.
  for (const FiveCase& k : {FiveCase{kSerif, 28}, FiveCase{kSansAlt, 16}}) {
    render(k.path, k.pixels, '5');
    const int plain = run(shape_rule_5);
    ASSERT_EQ(plain, 266);
    const int s = run(shape_rule_s);
    short_line(upright()->header.rows / 3);
    const int raised = run(shape_rule_5);
    if (s == 0) {
      EXPECT_EQ(raised, 0) << k.path;
      EXPECT_STREQ(shape_reject_where(), "5 10");
    } else {
      EXPECT_EQ(raised, 266) << k.path;
    }
  }
}

TEST_F(Digits, EightFollowsTheSTestOnALineThatReachesItsBottom) {
  // On a line whose band reaches the glyph's bottom (the baseline half a
  // band or less above it), an 8 with a short waist is rejected at step
  // 19 unless the s test reads it; with a long waist the g test decides.
  for (const char* path : {kSerif, kSans, kSerifAlt})
    for (int pixels : {28, 44}) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(pixels));
      render(path, pixels, '8');
      ASSERT_EQ(run(shape_rule_8), '8');
      const int s = run(shape_rule_s);
      const int g = run(shape_rule_g);
      LineGeometry line = segmenter_line_state().current_line;
      line.descender_depth = -6;
      segmenter_line_state().current_line = line;
      const int answer = run(shape_rule_8);
      if (answer == 0) {
        EXPECT_STREQ(shape_reject_where(), "8 19");
        EXPECT_TRUE(s == 0 || g == 0);
      } else {
        EXPECT_TRUE(answer == '8' || answer == 285 || answer == 289);
      }
    }
}

}  // namespace
