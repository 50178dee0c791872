// The $, % and & tests on glyphs rendered from the training faces at three
// sizes, directly and through the table; the slant the $ test reports;
// the other letters and digits refused.
#include <gtest/gtest.h>

#include "4_shapes/shape_rules.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kDollar = {"dollar", shape_rule_dollar, 55, "$"};
const Rule kPercent = {"percent", shape_rule_percent, 63, "%"};
const Rule kAmpersand = {"ampersand", shape_rule_ampersand, 72, "&"};

class CompositeSymbols : public LetterCases {};

TEST_F(CompositeSymbols, DollarReadsThroughItsBarArcsOrDiagonal) {
  // At 16 px the serif faces' diagonal bends where the arcs meet it.
  check_faces(kDollar, '$', '$', {{kSerif, 16, '$', "dollar 14"}, {kSerifAlt, 16, '$', "dollar 14"}});
  // An S and an 8 have no bar, and their sides do not run as a $'s do.
  check_rejected(kDollar, {{kSans, 28, 'S', "dollar 15"},
                           {kSerif, 28, 'S', "dollar 14"},
                           {kSans, 28, '8', "dollar 2"},
                           {kSansAlt, 28, '8', "dollar 4"}});
}

TEST_F(CompositeSymbols, DollarReportsTheSlantOfItsAxis) {
  // Minus the angle of the line joining the stroke's middles in rows 2
  // and R - 3: upright in DejaVu Sans, leaning in Liberation Serif at 28 px.
  render(kSans, 28, '$');
  ASSERT_EQ(run(shape_rule_dollar), '$');
  EXPECT_EQ(current_glyph_state().test_slant, 0);
  render(kSerif, 28, '$');
  ASSERT_EQ(run(shape_rule_dollar), '$');
  EXPECT_EQ(current_glyph_state().test_slant, 7);
}

TEST_F(CompositeSymbols, PercentReadsWithItsDiagonalShearedUpright) {
  check_faces(kPercent, '%', '%',
              {{kSerif, 16, '%', "percent 6"},
               {kSans, 16, '%', "percent 17"},
               {kSansAlt, 16, '%', "percent 9"},
               {kSerifAlt, 16, '%', "percent 17"}});
  check_rejected(kPercent, {{kSans, 28, '8', "percent 13"}, {kSerif, 44, '8', "percent 11"}, {kSans, 44, 'S', "percent 7"}});
}

TEST_F(CompositeSymbols, AmpersandReadsWhereItsWaistTurnsShort) {
  check(kAmpersand, {{kSans, 28, '&', '&', 0}, {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 28, '&', '&', 0}});
  // Elsewhere the left side runs on long below the waist, or the sign is
  // too small for the left side to show four segments.
  check_rejected(kAmpersand, {{kSerif, 16, '&', "ampersand 2"},
                              {kSerif, 28, '&', "ampersand 2"},
                              {kSans, 16, '&', "ampersand 2"},
                              {kSans, 44, '&', "ampersand 2"},
                              {kSansAlt, 28, '&', "ampersand 2"},
                              {kSerifAlt, 44, '&', "ampersand 2"},
                              {kSans, 28, '8', "ampersand 2"},
                              {kSerif, 28, '8', "ampersand 3"}});
}

TEST_F(CompositeSymbols, OtherLettersAndDigitsAreRefused) {
  EXPECT_GT(check_others(kDollar, {}), 500);
  EXPECT_GT(check_others(kPercent, {}), 500);
  EXPECT_GT(check_others(kAmpersand, {}), 500);
}

}  // namespace
