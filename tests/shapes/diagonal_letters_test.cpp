// The s, z, x and k tests on glyphs rendered from Liberation and DejaVu at
// three sizes, directly and through the table: what each answers for its
// own letters, where it rejects the few it does not read, that it refuses
// the other letters and digits, and the answers of stretched glyphs (a z
// three times as tall as wide, a k wider than it is tall).
#include <gtest/gtest.h>

#include "4_shapes/letter_steps.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kS = {"s", shape_rule_s, 8, "sS"};
const Rule kZ = {"z", shape_rule_z, 26, "zZ"};
const Rule kX = {"x", shape_rule_x, 24, "xX"};
const Rule kK = {"k", shape_rule_k, 23, "k"};

class DiagonalLetters : public LetterCases {};

TEST_F(DiagonalLetters, SAndItsCapitalAreTheSetsWithS) {
  // 266 "<S-s-5>", or 260 "<S-s>" where the curve's ends open wide.
  check(kS, {{kSerif, 16, 's', 266, 0},    {kSerif, 16, 'S', 266, 0},    {kSerif, 28, 's', 266, 0},
             {kSerif, 28, 'S', 266, 0},    {kSerif, 44, 's', 266, 0},    {kSerif, 44, 'S', 260, 0},
             {kSans, 16, 's', 266, 0},     {kSans, 16, 'S', 266, 0},     {kSans, 28, 's', 266, 0},
             {kSans, 28, 'S', 266, 0},     {kSans, 44, 's', 260, 0},     {kSans, 44, 'S', 266, 0},
             {kSansAlt, 16, 's', 266, 0},  {kSansAlt, 16, 'S', 266, 0},  {kSansAlt, 28, 's', 266, 0},
             {kSansAlt, 28, 'S', 266, 0},  {kSansAlt, 44, 's', 266, 0},  {kSansAlt, 44, 'S', 260, 0},
             {kSerifAlt, 16, 's', 266, 0}, {kSerifAlt, 16, 'S', 266, 0}, {kSerifAlt, 28, 's', 266, 0},
             {kSerifAlt, 28, 'S', 266, 0}, {kSerifAlt, 44, 's', 260, 0}, {kSerifAlt, 44, 'S', 266, 0}});
}

TEST_F(DiagonalLetters, SLeavesItsAuxValue) {
  // Bits 0-7 the bottom less the top angle, the two-crossing rows above the
  // right bulge from bit 8 + scale on.
  EXPECT_EQ(letter_steps::shape_aux_pack(3, 5, 0), 0x0503);
  EXPECT_EQ(letter_steps::shape_aux_pack(3, 5, 1), 0x0A03);
  EXPECT_EQ(letter_steps::shape_aux_pack(-2, 0, 0), 0xFE);
  render(kSans, 28, 's');
  ASSERT_EQ(run(shape_rule_s), 266);
  const int aux = current_glyph_state().test_aux;
  EXPECT_NE(aux, 0);
  EXPECT_EQ(aux & ~0xFFFF, 0);
}

TEST_F(DiagonalLetters, ZAndXAreTheSetsOfBothCases) {
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      check(kZ, {{path, pixels, 'Z', 265, 0}});
      check(kX, {{path, pixels, 'X', 264, 0}});
      if (!(same(path, kSerif) && pixels == 16)) check(kZ, {{path, pixels, 'z', 265, 0}});
      if (!(pixels == 16 && (same(path, kSans) || same(path, kSansAlt))))
        check(kX, {{path, pixels, 'x', 264, 0}});
    }
  // The small Liberation Serif z has corners too short to walk; the small
  // sans x have no corner deep enough on one side.
  check_rejected(kZ, {{kSerif, 16, 'z', "z 6"}});
  check_rejected(kX, {{kSans, 16, 'x', "x 6"}, {kSansAlt, 16, 'x', "x 3"}});
}

TEST_F(DiagonalLetters, KIsReadWithTheStyleOfItsFeet) {
  check(kK, {{kSerif, 16, 'k', 'k', 2},    {kSerif, 28, 'k', 'k', 1},    {kSerif, 44, 'k', 'k', 1},
             {kSans, 16, 'k', 'k', 0},     {kSans, 28, 'k', 'k', 2},     {kSans, 44, 'k', 'k', 2},
             {kSansAlt, 16, 'k', 'k', 0},  {kSansAlt, 28, 'k', 'k', 2},  {kSansAlt, 44, 'k', 'k', 2},
             {kSerifAlt, 16, 'k', 'k', 1}, {kSerifAlt, 28, 'k', 'k', 1}, {kSerifAlt, 44, 'k', 'k', 1}});
}

TEST_F(DiagonalLetters, OtherLettersAndDigitsAreRefused) {
  // Only the 5 of Liberation Sans at 16 px reads as the set with S and 5.
  EXPECT_GT(check_others(kS, {{kSansAlt, 16, '5', 266, 0}}), 500);
  EXPECT_GT(check_others(kZ, {}), 500);
  EXPECT_GT(check_others(kX, {}), 500);
  EXPECT_GT(check_others(kK, {}), 500);
}

TEST_F(DiagonalLetters, ATallZIsTheSetWithL) {
  // Three times as tall as wide: 278 "<Z-l>" whatever the shape flag says.
  for (const char* path : kFaces) {
    render(path, 28, 'Z');
    const int w = upright()->header.width;
    const int h = upright()->header.rows;
    stretch((3 * w + h - 1) / h, 1);
    ASSERT_GE(upright()->header.rows, 3 * w);
    EXPECT_EQ(run(shape_rule_z), 278) << path << " " << shape_reject_where();
  }
}

TEST_F(DiagonalLetters, AKWiderThanTallIsRejectedByItsProportions) {
  for (const char* path : kFaces) {
    render(path, 28, 'k');
    stretch(1, 3);
    ASSERT_LT(64 * upright()->header.rows / upright()->header.width, 50);
    EXPECT_EQ(run(shape_rule_k), 0) << path;
    EXPECT_STREQ(shape_reject_where(), "k 4") << path;
  }
}

// The de-slanting tests shear by an angle they measured; one outside
// -89..89 would raise an engine error in glyph_shear, so it is refused
// (the test answers 0) instead.
TEST_F(DiagonalLetters, AShearAngleOutsideItsRangeIsRefusedWithoutAnError) {
  glyph_art::draw(upright(), {"##....", ".##...", "..##..", "...##.", "....##"});
  for (int angle : {90, -90, 127, -128}) {
    EXPECT_NO_THROW(EXPECT_FALSE(letter_steps::shear_into(turned(), upright(), angle)) << angle);
  }
  for (int angle : {89, -89, 20, 0}) {
    EXPECT_TRUE(letter_steps::shear_into(turned(), upright(), angle)) << angle;
    EXPECT_GT(turned()->header.rows, 0);
  }
}

}  // namespace
