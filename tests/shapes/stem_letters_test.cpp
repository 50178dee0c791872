// The stem letters t, f, i and j on glyphs rendered from Liberation and
// DejaVu: what each test answers for its own letter at three sizes, that it
// refuses the other small letters, the t's height bound, the language bits
// of the i and j test and an i whose dot touches its stem.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "4_shapes/letter_fits.h"
#include "4_shapes/measures.h"
#include "letter_table.h"

namespace {

using font_glyph::kSans;
using font_glyph::kSansAlt;
using font_glyph::kSerif;
using font_glyph::kSerifAlt;

const LetterRule kT = {"t", shape_rule_t, 1};
const LetterRule kF = {"f", shape_rule_f, 16};
const LetterRule kIJ = {"ij", shape_rule_ij, 6};

class StemLetters : public LetterTableTest {};

TEST_F(StemLetters, TIsReadButAtItsSmallestInTwoFaces) {
  check(kT, {{kSerif, 16, 't', 0, 0, "t 8"},  // its bar fills row 1
             {kSerif, 28, 't', 't', 0, ""},
             {kSerif, 44, 't', 't', 0, ""},
             {kSans, 16, 't', 't', 0, ""},
             {kSans, 28, 't', 't', 0, ""},
             {kSans, 44, 't', 't', 0, ""},
             {kSansAlt, 16, 't', 0, 0, "t 2"},  // its right side is the bar's flat end
             {kSansAlt, 28, 't', 't', 0, ""},
             {kSansAlt, 44, 't', 't', 0, ""},
             {kSerifAlt, 16, 't', 't', 0, ""},
             {kSerifAlt, 28, 't', 't', 0, ""},
             {kSerifAlt, 44, 't', 't', 0, ""}});
}

TEST_F(StemLetters, FIsReadWithTheStyleOfItsFoot) {
  check(kF, {{kSerif, 16, 'f', 'f', 2, ""},
             {kSerif, 28, 'f', 'f', 1, ""},
             {kSerif, 44, 'f', 'f', 1, ""},
             {kSans, 16, 'f', 'f', 2, ""},
             {kSans, 28, 'f', 'f', 2, ""},
             {kSans, 44, 'f', 'f', 2, ""},
             {kSansAlt, 16, 'f', 'f', 2, ""},
             {kSansAlt, 28, 'f', 'f', 2, ""},
             {kSansAlt, 44, 'f', 'f', 2, ""},
             {kSerifAlt, 16, 'f', 0, 0, "f 4"},
             {kSerifAlt, 28, 'f', 'f', 1, ""},
             {kSerifAlt, 44, 'f', 'f', 1, ""}});
}

TEST_F(StemLetters, IAndJAreThemselvesOrTheSetOfBoth) {
  // 271 is the set <i-j-;>; a one-pixel stem at 16 px has no gap to find.
  check(kIJ, {{kSerif, 16, 'i', 'i', 1, ""},
              {kSerif, 28, 'i', 'i', 1, ""},
              {kSerif, 44, 'i', 'i', 1, ""},
              {kSans, 16, 'i', 0, 0, "ij 3"},
              {kSans, 28, 'i', 271, 0, ""},
              {kSans, 44, 'i', 271, 0, ""},
              {kSansAlt, 16, 'i', 271, 0, ""},
              {kSansAlt, 28, 'i', 271, 0, ""},
              {kSansAlt, 44, 'i', 271, 0, ""},
              {kSerifAlt, 16, 'i', 'i', 1, ""},
              {kSerifAlt, 28, 'i', 'i', 1, ""},
              {kSerifAlt, 44, 'i', 'i', 1, ""}});
  check(kIJ, {{kSerif, 16, 'j', 271, 0, ""},
              {kSerif, 28, 'j', 271, 0, ""},
              {kSerif, 44, 'j', 271, 0, ""},
              {kSans, 16, 'j', 0, 0, "ij 3"},
              {kSans, 28, 'j', 271, 0, ""},
              {kSans, 44, 'j', 271, 0, ""},
              {kSansAlt, 16, 'j', 271, 0, ""},
              {kSansAlt, 28, 'j', 271, 0, ""},
              {kSansAlt, 44, 'j', 271, 0, ""},
              {kSerifAlt, 16, 'j', 0, 0, "ij 11"},
              {kSerifAlt, 28, 'j', 271, 0, ""},
              {kSerifAlt, 44, 'j', 271, 0, ""}});
}

TEST_F(StemLetters, OtherSmallLettersAreRefused) {
  refuses_other_letters(kT, "t");
  refuses_other_letters(kF, "f");
  refuses_other_letters(kIJ, "ij");
}

// Step 6 compares the stored rows with a bound from the line: the mean of
// the x-height and the middle height when the line has a middle height;
// without one, the x-height alone in the second mode, else the x-height
// plus 38/128 of the ascent.
TEST_F(StemLetters, THeightBound) {
  render(kSans, 28, 't');
  const int rows = upright()->header.rows;
  ASSERT_EQ(run(shape_rule_t), 't');
  struct Bound {
    int tall, x, mid, mode;
    bool accepted;
  } cases[] = {
      {rows + 20, rows, 0, 1, true},       // x-height alone: rows >= rows
      {rows + 20, rows + 1, 0, 1, false},  // one row short
      {rows + 20, rows, 0, 0, false},      // x + 38/128 of 20 = rows + 6
      {rows + 4, rows - 1, 0, 0, true},    // x + 38/128 of 5 = rows + 1 - 1
      {rows + 4, rows - 1, rows + 3, 0, false},  // (x + mid) / 2 = rows + 1
      {rows + 4, rows - 1, rows + 1, 0, true},   // (x + mid) / 2 = rows
      {rows + 4, rows - 1, rows + 1, 1, true},
      {0, rows + 5, 0, 0, true},  // no tall height: no bound
      {rows + 9, 0, 0, 0, true},  // no x-height: no bound
  };
  for (const Bound& k : cases) {
    SCOPED_TRACE(std::to_string(k.tall) + " " + std::to_string(k.x) + " " + std::to_string(k.mid) +
                 " " + std::to_string(k.mode));
    current_line().tall_height = k.tall;
    current_line().main_height = k.x;
    current_line().mid_height = k.mid;
    shape_test_inputs().second_job_mode = k.mode;
    shape_reject_where() = "";
    EXPECT_EQ(run(shape_rule_t), k.accepted ? 't' : 0);
    if (!k.accepted) {
      EXPECT_STREQ(shape_reject_where(), "t 6");
    }
  }
}

// The inverted signs are answered only where the language allows them.
TEST_F(StemLetters, InvertedSignsOnlyInLanguagesThatAllowThem) {
  std::set<int> english;
  std::set<int> spanish;
  for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
    for (int pixels : {16, 28, 44}) {
      font_glyph::Font font(path, pixels);
      segmenter_line_state().current_line = font.line();
      for (uint32_t c = 33; c < 256; ++c) {
        if ((c >= 127 && c < 161) || !font.render(upright(), c)) continue;
        install();
        for (int mode : {0, 1}) {
          shape_test_inputs().second_job_mode = mode;
          language(kLanguageEnglish);
          english.insert(run(shape_rule_ij));
          language(kLanguageSpanish);
          spanish.insert(run(shape_rule_ij));
        }
      }
    }
  // English bars 154 and 167: no 167, no "<i-j-;-OLE>" (274) and no
  // "<i-QUE>" (298).
  EXPECT_EQ(english.count(167) + english.count(274) + english.count(298), 0u);
  EXPECT_TRUE(english.count(271));
  // Spanish allows both, and straight stems become the set with the sign.
  EXPECT_TRUE(spanish.count(167) || spanish.count(274));
}

// A straight stem may be the inverted exclamation sign where the language
// has it: the set with it, or the sign itself when the stem widens down.
TEST_F(StemLetters, AStraightStemWithTheInvertedExclamationSignInSpanish) {
  struct Case {
    const char* path;
    uint32_t c;
    int english, spanish;
  } cases[] = {{kSans, 'i', 271, 274}, {kSans, 161, 271, 274}, {kSerif, 161, 271, 167},
               {kSerifAlt, 161, 271, 167}};
  for (const Case& k : cases)
    for (int pixels : {28, 44}) {
      SCOPED_TRACE(std::string(k.path) + " " + std::to_string(pixels) + " " + std::to_string(k.c));
      render(k.path, pixels, k.c);
      language(kLanguageEnglish);
      EXPECT_EQ(run(shape_rule_ij), k.english);
      language(kLanguageSpanish);
      EXPECT_EQ(run(shape_rule_ij), k.spanish);
    }
}

// An i whose dot runs into its stem: the gap rows are filled with the
// stem's own columns, and the dot-and-stem check accepts it at step 1.
TEST_F(StemLetters, AnIWhoseDotTouchesItsStem) {
  for (const char* path : {kSerif, kSerifAlt}) {
    SCOPED_TRACE(path);
    render(path, 28, 'i');
    GlyphImage* g = upright();
    int first_blank = -1;
    int stem = -1;
    for (int r = 0; r < g->header.rows && stem < 0; ++r) {
      bool blank = true;
      for (int b = 0; b < g->header.bytes_per_row; ++b) blank = blank && g->header.row(r)[b] == 0;
      if (blank && first_blank < 0) first_blank = r;
      if (!blank && first_blank >= 0) stem = r;
    }
    ASSERT_GT(first_blank, 0);
    ASSERT_GT(stem, first_blank);
    ASSERT_EQ(run(shape_rule_ij), 'i');
    EXPECT_EQ(check_i_dot_and_stem(&current_glyph_state().profile_left->fine,
                                   &current_glyph_state().profile_right->fine),
              0);
    // The stem's columns two rows below its serif, copied into the gap.
    for (int r = first_blank; r < stem; ++r)
      for (int b = 0; b < g->header.bytes_per_row; ++b) g->header.row(r)[b] = g->header.row(stem + 2)[b];
    install();
    const CurrentGlyphState& s = current_glyph_state();
    EXPECT_EQ(check_i_dot_and_stem(&s.profile_left->fine, &s.profile_right->fine), 1);
    EXPECT_EQ(run(shape_rule_ij), 'i');
    EXPECT_EQ(current_glyph_state().test_style, kTestStyleSerif);
    EXPECT_EQ(run(shape_rule_table.functions[kIJ.entry]), 'i');
  }
}

}  // namespace

namespace {

// ---- the mends ---------------------------------------------------------------------------

// The t test's axis through two mid-points on one row has no direction: it
// is refused (the test answers 0) instead of divided by. Elsewhere the
// column is interpolated, or carried on above and below, truncating.
TEST(StemAxis, TwoMidPointsOnOneRowAreRefused) {
  letter_fits::StemAxis axis;
  EXPECT_FALSE(axis.set(7, 80, 7, 96));
  EXPECT_FALSE(axis.set(7, 80, 6, 96));
  ASSERT_TRUE(axis.set(4, 80, 12, 112));
  struct Case {
    int y, x;
  } cases[] = {{4, 80}, {12, 112}, {8, 96}, {5, 84}, {0, 64}, {20, 144}, {3, 76}, {13, 116}};
  for (const Case& k : cases) EXPECT_EQ(axis.at(k.y), k.x) << k.y;
  ASSERT_TRUE(axis.set(2, 80, 5, 70));
  EXPECT_EQ(axis.at(3), 76);  // 230 / 3, toward zero
  EXPECT_EQ(axis.at(0), 86);  // 260 / 3
}

class StemMiddle : public LetterTableTest {
 protected:
  // The i of a face at 28 px with its dot rows drawn `grow` columns wider
  // on each side (the box widened to hold them).
  void wide_dot_i(const char* path, int grow) {
    render(path, 28, 'i');
    std::vector<std::string> art;
    bool in_dot = true;
    for (const std::string& row : glyph_art::text(upright())) {
      in_dot = in_dot && row.find('#') != std::string::npos;
      std::string out = std::string(static_cast<size_t>(grow), '.') + row +
                        std::string(static_cast<size_t>(grow), '.');
      if (in_dot)
        for (size_t c = row.find('#'); c <= row.rfind('#') + 2 * static_cast<size_t>(grow); ++c)
          out[c] = '#';
      art.push_back(out);
    }
    glyph_art::draw(upright(), art, upright()->header.top, upright()->header.left);
    install();
  }
};

// The i test compares the stem half-way down from its top with a wide dot:
// a stem less than half as wide as the dot is refused there. Read in the
// dot instead (a row near the top), the same glyph would pass.
TEST_F(StemMiddle, AStemFarNarrowerThanAWideDotIsRefusedAtItsMiddleRow) {
  struct Case {
    const char* path;
    int grow;
    int answer;
  } cases[] = {{kSans, 1, 271},   {kSans, 2, 0},   {kSansAlt, 1, 271},  {kSansAlt, 2, 0},
               {kSerif, 1, 'i'},  {kSerif, 2, 0},  {kSerifAlt, 1, 'i'}, {kSerifAlt, 2, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + std::to_string(k.grow));
    wide_dot_i(k.path, k.grow);
    shape_reject_where() = "";
    EXPECT_EQ(run(shape_rule_ij), k.answer);
    if (k.answer == 0) {
      EXPECT_STREQ(shape_reject_where(), "ij 15");
    }
  }
}

}  // namespace
