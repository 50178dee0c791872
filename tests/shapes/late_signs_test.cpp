// The guillemet, inverted question sign and i-body tests on glyphs
// rendered from the training faces, directly and through the table; the
// language bars of the first two; the aligned half turn the inverted
// question sign is read with; the first-peak search of the profile
// primitives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "3_geometry/glyph_ops.h"
#include "4_shapes/shape_rules.h"
#include "letter_cases.h"
#include "poly_art.h"

namespace {

using namespace letter_cases;

const Rule kGuillemets = {"guillemets", shape_rule_guillemets, 81, ""};
const Rule kInverted = {"inverted question", shape_rule_question_inverted, 82, ""};
const Rule kIBody = {"i body", shape_rule_i_body, 87, ""};

constexpr uint32_t kLeftGuillemet = 0xAB;
constexpr uint32_t kRightGuillemet = 0xBB;
constexpr uint32_t kInvertedQuestion = 0xBF;
constexpr uint32_t kDotlessI = 0x131;

class LateSigns : public LetterCases {};

TEST_F(LateSigns, GuillemetsAnswerTheWayTheyPoint) {
  language(kLanguageFrench);
  std::vector<Case> cases;
  for (const char* path : {kSans, kSansAlt, kSerifAlt})
    for (int pixels : kSizes) {
      cases.push_back({path, pixels, kLeftGuillemet, 152, 0});
      cases.push_back({path, pixels, kRightGuillemet, 153, 0});
    }
  cases.push_back({kSerif, 44, kLeftGuillemet, 152, 0});
  cases.push_back({kSerif, 44, kRightGuillemet, 153, 0});
  check(kGuillemets, cases);
  // Liberation Serif's small ones: at 16 px the notches are not apart in
  // the bottom; at 28 px the pointed side has an inward turn.
  check_rejected(kGuillemets, {{kSerif, 16, kLeftGuillemet, "guillemets 2"},
                               {kSerif, 16, kRightGuillemet, "guillemets 2"},
                               {kSerif, 28, kLeftGuillemet, "guillemets 6"},
                               {kSerif, 28, kRightGuillemet, "guillemets 5"}});
  // A single angle bracket, a question sign and letters are no guillemets.
  check_rejected(kGuillemets, {{kSans, 28, '<', "guillemets 2"},
                               {kSans, 28, '>', "guillemets 2"},
                               {kSans, 28, '?', "guillemets 1"},
                               {kSansAlt, 44, '?', "guillemets 3"},
                               {kSerif, 28, 'w', "guillemets 1"}});
}

TEST_F(LateSigns, AnInvertedQuestionSignIsAQuestionSignTurned) {
  language(kLanguageSpanish);
  std::vector<Case> cases;
  for (const char* path : kFaces)
    for (int pixels : {28, 44}) cases.push_back({path, pixels, kInvertedQuestion, 154, 0});
  check(kInverted, cases);
  // Too small to show the hook; an upright question sign, whose
  // two-crossing rows lie high, or whose turn is no question sign.
  check_rejected(kInverted, {{kSerif, 16, kInvertedQuestion, "inverted question 3"},
                             {kSans, 16, kInvertedQuestion, "inverted question 3"},
                             {kSerif, 28, '?', "inverted question 1"},
                             {kSans, 44, '?', "inverted question 1"},
                             {kSans, 16, '?', "inverted question 3"},
                             {kSans, 28, 'i', "inverted question 3"}});
}

TEST_F(LateSigns, AnInvertedQuestionSignThreeTimesTallerThanWideIsRefused) {
  language(kLanguageSpanish);
  render(kSans, 28, kInvertedQuestion);
  ASSERT_EQ(run(shape_rule_question_inverted), 154);
  const int rows = upright()->header.rows;
  const int width = upright()->header.width;
  ASSERT_LE(rows * 100, 300 * width);
  stretch(2, 1);  // the same sign twice as tall: its turn still reads as '?'
  ASSERT_GT(upright()->header.rows * 100, 300 * width);
  EXPECT_EQ(run(shape_rule_question_inverted), 0);
  EXPECT_STREQ(shape_reject_where(), "inverted question 4");
}

TEST_F(LateSigns, BarredCodesAnswerZeroAtOnce) {
  // Guillemets are barred in English, the inverted question sign in French.
  language(kLanguageEnglish);
  check_rejected(kGuillemets, {{kSans, 28, kLeftGuillemet, "guillemets 1"},
                               {kSans, 28, kRightGuillemet, "guillemets 1"}});
  language(kLanguageFrench);
  check_rejected(kInverted, {{kSans, 28, kInvertedQuestion, "inverted question 1"},
                             {kSerif, 44, kInvertedQuestion, "inverted question 1"}});
  check(kGuillemets, {{kSans, 28, kLeftGuillemet, 152, 0}});
}

TEST_F(LateSigns, TheBodyOfADotlessIReadsInTheSerifFaces) {
  check(kIBody, {{kSerif, 16, kDotlessI, 199, 0},
                 {kSerif, 28, kDotlessI, 199, 0},
                 {kSerif, 44, kDotlessI, 199, 0},
                 {kSerifAlt, 28, kDotlessI, 199, 0},
                 {kSerifAlt, 44, kDotlessI, 199, 0}});
  // A plain sans stroke, or one with its dot, is not the body.
  check_rejected(kIBody, {{kSans, 28, kDotlessI, "i body"},
                          {kSansAlt, 44, kDotlessI, "i body"},
                          {kSerif, 28, 'i', "i body"},
                          {kSerifAlt, 28, 'l', "i body"}});
}

TEST_F(LateSigns, OtherLettersAndDigitsAreRefused) {
  language(kLanguageFrench);
  EXPECT_GT(check_others(kGuillemets, {}), 500);
  language(kLanguageSpanish);
  EXPECT_GT(check_others(kInverted, {}), 500);
  // A 1 with its flag reads as the body of a serif i in these faces: the
  // table asks the digit tests first.
  EXPECT_GT(check_others(kIBody, {{kSerif, 16, '1', 199, 0},
                                  {kSerif, 28, '1', 199, 0},
                                  {kSans, 16, '1', 199, 0},
                                  {kSans, 28, '1', 199, 0},
                                  {kSansAlt, 16, '1', 199, 0},
                                  {kSerifAlt, 16, '1', 199, 0},
                                  {kSerifAlt, 28, '1', 199, 0}}),
            500);
}

// The half turn of a glyph pixel by pixel: (r, c) goes to (R-1-r, W-1-c).
std::vector<std::string> turned_by_hand(const std::vector<std::string>& art) {
  std::vector<std::string> out(art.rbegin(), art.rend());
  for (std::string& row : out) row = std::string(row.rbegin(), row.rend());
  return out;
}

TEST(AlignedHalfTurn, EqualsThePixelHalfTurnAtAnyWidth) {
  const std::vector<std::vector<std::string>> glyphs = {
      {"##...........", ".#.#.......##", "..........#..", "#...#####....", "............#"},  // 13 wide
      {"#.......", "..##...#", ".#......"},                                                 // 8 wide
      {"#........#", "...#......", "##.......#", ".........."},                             // 10 wide
      {"#", ".", "#"},                                                                       // 1 wide
  };
  for (const auto& art : glyphs) {
    GlyphImage g{};
    glyph_art::draw(&g, art);
    glyph_rotate_half_aligned(&g);
    EXPECT_EQ(glyph_art::text(&g), turned_by_hand(art)) << art[0];
  }
}

TEST(AlignedHalfTurn, TheHalfTurnAloneLeavesTheSpareBitsAtEachRowsStart) {
  // What the aligned turn mends: with 13 columns, every row of the plain
  // turn is 3 pixels right of where it belongs.
  const std::vector<std::string> art = {"#............", ".............", "............#"};
  GlyphImage g{};
  glyph_art::draw(&g, art);
  glyph_rotate_half(&g);
  EXPECT_NE(glyph_art::text(&g), turned_by_hand(art));
  EXPECT_TRUE(glyph_pixel(&g, 0, 3));
}

TEST(FirstPeakAtOrBeyond, LooksAtPeakPositionsNotValues) {
  // Peaks at vertices 1 (position 4, value 9) and 3 (position 10, value 3).
  const PolyProfile p = poly_art::make({{0, 0}, {4, 9}, {7, 1}, {10, 3}, {14, 0}});
  EXPECT_EQ(profile_first_peak_ge(&p, 0), 1);
  EXPECT_EQ(profile_first_peak_ge(&p, 4), 1);
  EXPECT_EQ(profile_first_peak_ge(&p, 5), 3);  // the lower peak, further on
  EXPECT_EQ(profile_first_peak_ge(&p, 10), 3);
  EXPECT_EQ(profile_first_peak_ge(&p, 11), -1);  // every peak lies before
  const PolyProfile flat = poly_art::make({{0, 0}, {5, 0}, {9, 0}});
  EXPECT_EQ(profile_first_peak_ge(&flat, 0), -1);  // no peak at all
}

}  // namespace
