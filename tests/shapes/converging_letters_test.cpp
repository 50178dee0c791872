// The y, w and v tests on glyphs rendered from Liberation and DejaVu at
// three sizes, directly and through the table: what each answers for its
// own letters and where it rejects those it does not read, that the other
// letters and digits are refused, a glyph too short for the v test, and
// the steep-segment measure the yen test shares.
#include <gtest/gtest.h>

#include "4_shapes/measures.h"
#include "letter_cases.h"
#include "poly_art.h"

namespace {

using namespace letter_cases;

const Rule kY = {"y", shape_rule_y, 17, "yY"};
const Rule kW = {"w", shape_rule_w, 19, "wW"};
const Rule kV = {"v", shape_rule_v, 22, "vV"};

class ConvergingLetters : public LetterCases {};

TEST_F(ConvergingLetters, YIsTheSetOfBothCases) {
  // 280 "<Y-y>"; style 1 for a top serif or a top bar cut off.
  check(kY, {{kSerif, 16, 'Y', 280, 1},    {kSerif, 28, 'Y', 280, 1},    {kSerif, 44, 'Y', 280, 1},
             {kSans, 16, 'Y', 280, 0},     {kSans, 28, 'Y', 280, 0},     {kSans, 44, 'Y', 280, 0},
             {kSansAlt, 16, 'Y', 280, 1},  {kSansAlt, 28, 'Y', 280, 0},  {kSansAlt, 44, 'Y', 280, 0},
             {kSerifAlt, 28, 'Y', 280, 1}, {kSerifAlt, 44, 'Y', 280, 1}, {kSans, 28, 'y', 280, 0},
             {kSerifAlt, 28, 'y', 280, 1}, {kSerifAlt, 44, 'y', 280, 1}});
  // The other small y's fork lies too low for the fork (its step 7e reads
  // the notch bottom as a column) and their tails do not pass.
  check_rejected(kY, {{kSerif, 16, 'y', "y tail 8"},
                      {kSerif, 28, 'y', "y tail 2"},
                      {kSerif, 44, 'y', "y tail 2"},
                      {kSans, 16, 'y', "y tail 4"},
                      {kSans, 44, 'y', "y tail 8"},
                      {kSansAlt, 16, 'y', "y tail 8"},
                      {kSansAlt, 28, 'y', "y tail 8"},
                      {kSansAlt, 44, 'y', "y tail 8"},
                      {kSerifAlt, 16, 'y', "y tail 4"},
                      {kSerifAlt, 16, 'Y', "y tail 4"}});
}

TEST_F(ConvergingLetters, WIsTheSetOfBothCasesAtEverySize) {
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      const bool serifs = same(path, kSerif) || same(path, kSerifAlt);
      check(kW, {{path, pixels, 'w', 263, serifs ? 1 : 0},
                 {path, pixels, 'W', 263, serifs && !(same(path, kSerif) && pixels == 16) ? 1 : 0}});
    }
}

// More training faces for the v tables.
const char* const kSansMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
const char* const kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kSansAltBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
const char* const kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const char* const kOpenSans = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
const char* const kLato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

TEST_F(ConvergingLetters, VIsTheSetOfBothCasesInTheSansFaces) {
  // The deep notch: its bottom lies nearer the glyph's foot than the notch
  // lies from its left side.
  std::vector<Case> cases;
  for (const char* path : {kSans, kSansAlt, kSansMono, kSansBold, kSansAltBold, kNotoSans, kOpenSans,
                           kLato})
    for (int pixels : {28, 44})
      for (uint32_t c : {'v', 'V'}) {
        const bool wide_cap = c == 'V' && pixels == 44 &&
                              (same(path, kSansAlt) || same(path, kSansMono) ||
                               same(path, kSansAltBold) || same(path, kLato));
        if (!wide_cap) cases.push_back({path, pixels, c, 262, 0});
      }
  for (const char* path : {kSansAlt, kSansBold, kSansAltBold}) cases.push_back({path, 16, 'v', 262, 0});
  for (const char* path : {kSans, kSansAlt, kSansMono, kSansBold, kSansAltBold, kOpenSans, kLato})
    cases.push_back({path, 16, 'V', 262, 0});
  check(kV, cases);
}

TEST_F(ConvergingLetters, VRejectsWhereItsNotchOrSidesAreNotAV) {
  // A small v whose apex is as tall as the notch lies from the left; a
  // large V whose right side reaches the last column only in its top rows;
  // serif faces, whose right side turns in at the serif (the deep notch
  // wants it straight).
  check_rejected(kV, {{kSansMono, 16, 'v', "v 10.13"},   {kNotoSans, 16, 'v', "v 10.13"},
                      {kOpenSans, 16, 'v', "v 10.13"},   {kLato, 16, 'v', "v 10.13"},
                      {kSans, 16, 'v', "v 9c"},          {kSansAlt, 44, 'V', "v 10.11"},
                      {kSansMono, 44, 'V', "v 10.11"},   {kLato, 44, 'V', "v 10.11"},
                      {kSerif, 16, 'v', "v 10.13"},      {kSerif, 16, 'V', "v 10.2"},
                      {kSerif, 28, 'v', "v 10.2"},       {kSerif, 28, 'V', "v 10.2"},
                      {kSerif, 44, 'v', "v 10.2"},       {kSerif, 44, 'V', "v 10.2"},
                      {kSerifAlt, 16, 'V', "v 10.2"},    {kSerifAlt, 28, 'v', "v 10.2"},
                      {kSerifAlt, 44, 'V', "v 10.2"}});
  check(kV, {{kSerifAlt, 16, 'v', 262, 0}});
}

TEST_F(ConvergingLetters, AYReachesTheVsLastCheckAndFailsIt) {
  // A y's fork is a deep notch with a straight right side too; its tail
  // under the notch is taller than the notch lies from the left.
  std::vector<Rejected> cases;
  for (const char* path : {kSansAlt, kSansMono, kSansAltBold})
    for (int pixels : {16, 28, 44}) cases.push_back({path, pixels, 'y', "v 10.13"});
  for (const char* path : {kSans, kSansBold}) cases.push_back({path, 16, 'y', "v 10.13"});
  for (int pixels : {28, 44}) cases.push_back({kLato, pixels, 'y', "v 10.13"});
  check_rejected(kV, cases);
}

TEST_F(ConvergingLetters, AGlyphOfTwoRowsIsNoV) {
  glyph_art::draw(upright(), {"#....#", ".####."});
  install();
  EXPECT_EQ(run(shape_rule_v), 0);
  EXPECT_STREQ(shape_reject_where(), "v 1");
}

TEST_F(ConvergingLetters, OtherLettersAndDigitsAreRefused) {
  EXPECT_GT(check_others(kY, {}), 500);
  EXPECT_GT(check_others(kW, {}), 500);
  EXPECT_GT(check_others(kV, {}), 500);
}

TEST(SteepSegments, LargestRiseAmongSegmentsSteeperThan75Degrees) {
  PolyProfile p = poly_art::make({{0, 0}, {1, 10}, {5, 12}, {6, 2}, {8, 2}});
  EXPECT_EQ(profile_max_on_steep_segments(&p, 8), 10);
  EXPECT_EQ(profile_max_on_steep_segments(&p, 4), 10);  // segments before vertex 1
  EXPECT_EQ(profile_max_on_steep_segments(&p, 0), 0);   // none before vertex 0
  // Only falls are steep: the largest of them, negative.
  PolyProfile q = poly_art::make({{0, 12}, {1, 2}, {3, 2}, {4, -9}});
  EXPECT_EQ(profile_max_on_steep_segments(&q, 4), -10);
  // Exactly 75 degrees does not count.
  p.angle[0] = 75;
  EXPECT_EQ(profile_max_on_steep_segments(&p, 4), 0);
  p.angle[0] = -76;
  EXPECT_EQ(profile_max_on_steep_segments(&p, 4), 10);
}

}  // namespace
