// The # * < > @ + tests on glyphs rendered from the training faces at
// three sizes, directly and through the table: each sign reads as itself
// or the closing step that refuses it is named; the other letters and
// digits are refused; a bracket's side decides its direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "4_shapes/shape_rules.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kHash = {"hash", shape_rule_hash, 61, "#"};
const Rule kAsterisk = {"asterisk", shape_rule_asterisk, 64, "*"};
const Rule kAngle = {"angle", shape_rule_angle, 65, "<>"};
const Rule kAt = {"at", shape_rule_at, 66, "@"};
const Rule kPlus = {"plus", shape_rule_plus, 67, "+"};

class Symbols : public LetterCases {};

TEST_F(Symbols, HashReadsWithTwoBarsEachWay) {
  // Liberation's small # is taller than its bars are apart at 16 px: a
  // blank row or column, or rows of three crossings.
  check_faces(kHash, '#', '#', {{kSerif, 16, '#', "hash 1"}, {kSansAlt, 16, '#', "hash 1"}});
}

TEST_F(Symbols, AsteriskReadsInItsVariants) {
  check_faces(kAsterisk, '*', '*',
       {{kSerif, 16, '*', "asterisk 4"},
        {kSerif, 28, '*', "asterisk 5"},
        {kSans, 16, '*', "asterisk 13"},
        {kSansAlt, 16, '*', "asterisk 13"}});
}

TEST_F(Symbols, AngleBracketsPointTheWayTheirOpenSideSays) {
  check_faces(kAngle, '<', '<', {{kSerif, 16, '<', "angle 5"}, {kSansAlt, 16, '<', "angle 5"}});
  check_faces(kAngle, '>', '>', {{kSerif, 16, '>', "angle 5"}, {kSansAlt, 16, '>', "angle 5"}});
}

TEST_F(Symbols, AngleBracketsAreToldApartByTheNotchedSide) {
  // One notch on the left: '>'; one on the right: '<'; a glyph notched on
  // both sides is neither.
  const std::vector<std::string> right = {
      "##..........", "..###.......", ".....###....", "........###.", "..........##",
      "........###.", ".....###....", "..###.......", "##.........."};
  glyph_art::draw(upright(), right);
  install();
  EXPECT_EQ(run(shape_rule_angle), '>') << shape_reject_where();
  std::vector<std::string> left = right;
  for (std::string& row : left) row = std::string(row.rbegin(), row.rend());
  glyph_art::draw(upright(), left);
  install();
  EXPECT_EQ(run(shape_rule_angle), '<') << shape_reject_where();
  render(kSans, 28, 'x');
  EXPECT_EQ(run(shape_rule_angle), 0);
}

TEST_F(Symbols, AtReadsWithOrWithoutItsTailCrossingTheRing) {
  check_faces(kAt, '@', '@', {{kSerif, 16, '@', "at 4.1"}, {kSerifAlt, 28, '@', "at 1"}});
}

TEST_F(Symbols, PlusReadsAtEverySize) { check_faces(kPlus, '+', '+', {}); }

TEST_F(Symbols, OtherLettersAndDigitsAreRefused) {
  EXPECT_GT(check_others(kHash, {}), 500);
  EXPECT_GT(check_others(kAsterisk, {}), 500);
  EXPECT_GT(check_others(kAngle, {}), 500);
  EXPECT_GT(check_others(kAt, {}), 500);
  EXPECT_GT(check_others(kPlus, {}), 500);
}

}  // namespace
