// The capital tests T, E, F, L, H; M, A, N, K; Q, R, D; B, G, J on glyphs
// rendered from Liberation and DejaVu at three sizes, directly and through
// the table; the other letters and digits they refuse; and fixtures for
// their edges: a T two columns wide, the A with a ring where the ringed A
// is barred and allowed, the serif cuts of H and K, the E whose notch
// floor touches the right border, the J read as the set with ')', and the
// D test's masks on a stored glyph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_records/glyph_store.h"
#include "2_records/page_glyph_store.h"
#include "core/engine_fixture.h"
#include "glyphs/glyph_art.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kT = {"T", shape_rule_cap_t, 39, "T"};
const Rule kA = {"A", shape_rule_cap_a, 40, "A"};
const Rule kE = {"E", shape_rule_cap_e, 41, "E"};
const Rule kN = {"N", shape_rule_cap_n, 42, "N"};
const Rule kR = {"R", shape_rule_cap_r, 43, "R"};
const Rule kH = {"H", shape_rule_cap_h, 44, "H"};
const Rule kL = {"L", shape_rule_cap_l, 45, "L"};
const Rule kD = {"D", shape_rule_cap_d, 46, "D"};
const Rule kM = {"M", shape_rule_cap_m, 47, "M"};
const Rule kF = {"F", shape_rule_cap_f, 48, "F"};
const Rule kB = {"B", shape_rule_cap_b, 49, "B"};
const Rule kG = {"G", shape_rule_cap_g, 50, "G"};
const Rule kK = {"K", shape_rule_cap_k, 51, "K"};
const Rule kQ = {"Q", shape_rule_cap_q, 52, "Q"};
const Rule kJ = {"J", shape_rule_cap_j, 53, "J"};

class Capitals : public LetterCases {};

// Each capital at every face and size: its code and style, or the step
// that rejects it (the F of Liberation Serif at 16 px has too shallow a
// foot for step 8, the R its bowl too flat for step 7, the B at 16 px a
// waist the fit does not show).
TEST_F(Capitals, StemCapitalsAreRead) {
  check(kT, {{kSerif, 16, 'T', 84, 1},
             {kSerif, 28, 'T', 84, 1},
             {kSerif, 44, 'T', 84, 1},
             {kSans, 16, 'T', 84, 0},
             {kSans, 28, 'T', 84, 0},
             {kSans, 44, 'T', 84, 0},
             {kSansAlt, 16, 'T', 84, 0},
             {kSansAlt, 28, 'T', 84, 0},
             {kSansAlt, 44, 'T', 84, 0},
             {kSerifAlt, 16, 'T', 84, 1},
             {kSerifAlt, 28, 'T', 84, 1},
             {kSerifAlt, 44, 'T', 84, 1}});
  check(kE, {{kSerif, 16, 'E', 69, 1},
             {kSerif, 28, 'E', 69, 1},
             {kSerif, 44, 'E', 69, 1},
             {kSans, 16, 'E', 69, 0},
             {kSans, 28, 'E', 69, 2},
             {kSans, 44, 'E', 69, 2},
             {kSansAlt, 16, 'E', 69, 2},
             {kSansAlt, 28, 'E', 69, 2},
             {kSansAlt, 44, 'E', 69, 2},
             {kSerifAlt, 16, 'E', 69, 1},
             {kSerifAlt, 28, 'E', 69, 1},
             {kSerifAlt, 44, 'E', 69, 1}});
  check(kF, {{kSerif, 28, 'F', 70, 1},
             {kSerif, 44, 'F', 70, 1},
             {kSans, 16, 'F', 70, 0},
             {kSans, 28, 'F', 70, 2},
             {kSans, 44, 'F', 70, 2},
             {kSansAlt, 16, 'F', 70, 2},
             {kSansAlt, 28, 'F', 70, 2},
             {kSansAlt, 44, 'F', 70, 2},
             {kSerifAlt, 16, 'F', 70, 1},
             {kSerifAlt, 28, 'F', 70, 1},
             {kSerifAlt, 44, 'F', 70, 1}});
  check_rejected(kF, {{kSerif, 16, 'F', "F 8"}});
  check(kL, {{kSerif, 16, 'L', 76, 1},
             {kSerif, 28, 'L', 76, 1},
             {kSerif, 44, 'L', 76, 1},
             {kSans, 16, 'L', 76, 0},
             {kSans, 28, 'L', 76, 2},
             {kSans, 44, 'L', 76, 2},
             {kSansAlt, 16, 'L', 76, 2},
             {kSansAlt, 28, 'L', 76, 2},
             {kSansAlt, 44, 'L', 76, 2},
             {kSerifAlt, 16, 'L', 76, 1},
             {kSerifAlt, 28, 'L', 76, 1},
             {kSerifAlt, 44, 'L', 76, 1}});
  check(kH, {{kSerif, 28, 'H', 72, 1},
             {kSerif, 44, 'H', 72, 1},
             {kSans, 16, 'H', 72, 0},
             {kSans, 28, 'H', 72, 2},
             {kSans, 44, 'H', 72, 2},
             {kSansAlt, 16, 'H', 72, 2},
             {kSansAlt, 28, 'H', 72, 2},
             {kSansAlt, 44, 'H', 72, 2},
             {kSerifAlt, 16, 'H', 72, 2},
             {kSerifAlt, 28, 'H', 72, 1},
             {kSerifAlt, 44, 'H', 72, 1}});
  check_rejected(kH, {{kSerif, 16, 'H', "H 1"}});
}

TEST_F(Capitals, DiagonalCapitalsAreRead) {
  check(kA, {{kSerif, 16, 'A', 65, 1},
             {kSerif, 28, 'A', 65, 1},
             {kSerif, 44, 'A', 65, 1},
             {kSans, 16, 'A', 65, 0},
             {kSans, 28, 'A', 65, 0},
             {kSans, 44, 'A', 65, 0},
             {kSansAlt, 16, 'A', 65, 1},
             {kSansAlt, 28, 'A', 65, 0},
             {kSansAlt, 44, 'A', 65, 0},
             {kSerifAlt, 16, 'A', 65, 0},
             {kSerifAlt, 28, 'A', 65, 1},
             {kSerifAlt, 44, 'A', 65, 1}});
  check(kN, {{kSerif, 16, 'N', 78, 0},
             {kSerif, 28, 'N', 78, 0},
             {kSerif, 44, 'N', 78, 0},
             {kSans, 16, 'N', 78, 2},
             {kSans, 28, 'N', 78, 2},
             {kSans, 44, 'N', 78, 2},
             {kSansAlt, 16, 'N', 78, 2},
             {kSansAlt, 28, 'N', 78, 2},
             {kSansAlt, 44, 'N', 78, 2},
             {kSerifAlt, 16, 'N', 78, 0},
             {kSerifAlt, 28, 'N', 78, 0},
             {kSerifAlt, 44, 'N', 78, 0}});
  check(kM, {{kSerif, 16, 'M', 77, 0},
             {kSerif, 28, 'M', 77, 0},
             {kSerif, 44, 'M', 77, 0},
             {kSans, 16, 'M', 77, 0},
             {kSans, 28, 'M', 77, 2},
             {kSans, 44, 'M', 77, 2},
             {kSansAlt, 16, 'M', 77, 2},
             {kSansAlt, 28, 'M', 77, 2},
             {kSansAlt, 44, 'M', 77, 2},
             {kSerifAlt, 16, 'M', 77, 2},
             {kSerifAlt, 28, 'M', 77, 0},
             {kSerifAlt, 44, 'M', 77, 0}});
  check(kK, {{kSerif, 16, 'K', 75, 1},
             {kSerif, 28, 'K', 75, 1},
             {kSerif, 44, 'K', 75, 1},
             {kSans, 16, 'K', 75, 0},
             {kSans, 28, 'K', 75, 2},
             {kSans, 44, 'K', 75, 2},
             {kSansAlt, 16, 'K', 75, 2},
             {kSansAlt, 28, 'K', 75, 2},
             {kSansAlt, 44, 'K', 75, 1},
             {kSerifAlt, 16, 'K', 75, 1},
             {kSerifAlt, 28, 'K', 75, 1},
             {kSerifAlt, 44, 'K', 75, 1}});
}

TEST_F(Capitals, BowlAndHookCapitalsAreRead) {
  check(kQ, {{kSerif, 16, 'Q', 81, 0},
             {kSerif, 28, 'Q', 81, 0},
             {kSerif, 44, 'Q', 81, 0},
             {kSans, 16, 'Q', 81, 0},
             {kSans, 28, 'Q', 81, 0},
             {kSans, 44, 'Q', 81, 0},
             {kSansAlt, 16, 'Q', 81, 0},
             {kSansAlt, 28, 'Q', 81, 0},
             {kSansAlt, 44, 'Q', 81, 0},
             {kSerifAlt, 16, 'Q', 81, 0},
             {kSerifAlt, 28, 'Q', 81, 0},
             {kSerifAlt, 44, 'Q', 81, 0}});
  check(kR, {{kSerif, 28, 'R', 82, 0},
             {kSerif, 44, 'R', 82, 1},
             {kSans, 16, 'R', 82, 0},
             {kSans, 28, 'R', 82, 2},
             {kSans, 44, 'R', 82, 2},
             {kSansAlt, 16, 'R', 82, 2},
             {kSansAlt, 28, 'R', 82, 2},
             {kSansAlt, 44, 'R', 82, 2},
             {kSerifAlt, 16, 'R', 82, 2},
             {kSerifAlt, 28, 'R', 82, 1},
             {kSerifAlt, 44, 'R', 82, 1}});
  check_rejected(kR, {{kSerif, 16, 'R', "R 7"}});
  check(kD, {{kSerif, 16, 'D', 68, 1},
             {kSerif, 28, 'D', 68, 1},
             {kSerif, 44, 'D', 68, 1},
             {kSans, 16, 'D', 68, 0},
             {kSans, 28, 'D', 68, 2},
             {kSans, 44, 'D', 68, 2},
             {kSansAlt, 16, 'D', 68, 2},
             {kSansAlt, 28, 'D', 68, 2},
             {kSansAlt, 44, 'D', 68, 2},
             {kSerifAlt, 16, 'D', 68, 2},
             {kSerifAlt, 28, 'D', 68, 1},
             {kSerifAlt, 44, 'D', 68, 1}});
  check(kB, {{kSerif, 28, 'B', 66, 0},
             {kSerif, 44, 'B', 66, 0},
             {kSans, 28, 'B', 66, 2},
             {kSans, 44, 'B', 66, 2},
             {kSansAlt, 28, 'B', 66, 2},
             {kSansAlt, 44, 'B', 66, 2},
             {kSerifAlt, 28, 'B', 66, 0},
             {kSerifAlt, 44, 'B', 66, 0}});
  check_rejected(kB, {{kSerif, 16, 'B', "B 7"},
                      {kSans, 16, 'B', "B 7"},
                      {kSansAlt, 16, 'B', "B 7"},
                      {kSerifAlt, 16, 'B', "B 7"}});
  check(kG, {{kSerif, 16, 'G', 71, 0},
             {kSerif, 28, 'G', 71, 0},
             {kSerif, 44, 'G', 71, 0},
             {kSans, 16, 'G', 71, 0},
             {kSans, 28, 'G', 71, 0},
             {kSans, 44, 'G', 71, 0},
             {kSansAlt, 16, 'G', 71, 0},
             {kSansAlt, 28, 'G', 71, 0},
             {kSansAlt, 44, 'G', 71, 0},
             {kSerifAlt, 16, 'G', 71, 0},
             {kSerifAlt, 28, 'G', 71, 0},
             {kSerifAlt, 44, 'G', 71, 0}});
  check(kJ, {{kSerif, 16, 'J', 74, 0},
             {kSerif, 28, 'J', 74, 0},
             {kSerif, 44, 'J', 74, 0},
             {kSans, 16, 'J', 74, 0},
             {kSans, 28, 'J', 74, 0},
             {kSans, 44, 'J', 74, 0},
             {kSansAlt, 16, 'J', 74, 0},
             {kSansAlt, 28, 'J', 74, 0},
             {kSansAlt, 44, 'J', 74, 0},
             {kSerifAlt, 16, 'J', 74, 0},
             {kSerifAlt, 28, 'J', 74, 0},
             {kSerifAlt, 44, 'J', 74, 0}});
}

TEST_F(Capitals, ATWithoutWidthIsNoT) {
  // Two columns: a bar and a stem cannot be told apart.
  for (int width : {1, 2}) {
    glyph_art::draw(upright(),
                    std::vector<std::string>(20, std::string(static_cast<size_t>(width), '#')));
    install();
    EXPECT_EQ(run(shape_rule_cap_t), 0);
    EXPECT_STREQ(shape_reject_where(), "T 1");
  }
}

TEST_F(Capitals, TheRingedAIsReadOnlyWhereTheLanguageAllowsIt) {
  int rings = 0;
  for (const char* path : kFaces)
    for (int pixels : kSizes) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(pixels));
      language(kLanguageSwedish);
      render(path, pixels, 0xC5);  // A with a ring
      const int allowed = run(shape_rule_cap_a);
      language(kLanguageEnglish);
      const int barred = run(shape_rule_cap_a);
      if (allowed == 173) {
        ++rings;
        EXPECT_EQ(barred, 0);
        EXPECT_STREQ(shape_reject_where(), "A 9");
      } else {
        // Where the ring's rows crossed twice run deeper than the ring
        // branch allows, the test reads on as for any A, alike in both
        // languages.
        EXPECT_EQ(barred, allowed);
      }
      // The plain A is the A in both languages.
      render(path, pixels, 'A');
      EXPECT_EQ(run(shape_rule_cap_a), 'A');
      language(kLanguageSwedish);
      EXPECT_EQ(run(shape_rule_cap_a), 'A');
    }
  EXPECT_GT(rings, 0);
}

// The serif cuts. The H between its serifs is cropped to its ink and
// measured at that crop's own height and width: an H of 28 x 18 whose
// serifs (four rows, three columns out) leave stems 12 columns across is
// measured at 20 x 12. (The rendered serif faces fit their serifs too
// flat for the cut: their H is read whole.) The K is measured at the
// columns it took between its serifs.
TEST_F(Capitals, SerifCutsAreMeasuredAtTheirOwnSize) {
  std::vector<std::string> art;
  for (int r = 0; r < 28; ++r)
    art.push_back(r < 4 || r >= 24     ? "########..########"
                  : r == 13 || r == 14 ? "...############..."
                                       : "...###......###...");
  glyph_art::draw(upright(), art);
  install();
  GlyphImage* cut = shape_test_inputs().scratch_glyph_b;  // the cut, upright
  cut->header = BitImage{};
  EXPECT_EQ(run(shape_rule_cap_h), 'H') << shape_reject_where();
  EXPECT_EQ(cut->header.rows, 20);
  EXPECT_EQ(cut->header.width, 12);
  EXPECT_EQ(current_glyph_state().test_style, 1);
  for (int pixels : {28, 44}) {
    SCOPED_TRACE(pixels);
    render(kSerif, pixels, 'H');
    cut->header = BitImage{};
    EXPECT_EQ(run(shape_rule_cap_h), 'H');
    EXPECT_EQ(cut->header.rows, 0);

    render(kSerif, pixels, 'K');
    cut->header = BitImage{};
    ASSERT_EQ(run(shape_rule_cap_k), 'K');
    EXPECT_GT(cut->header.rows, upright()->header.rows / 2);
    EXPECT_LT(cut->header.rows, upright()->header.rows);
    EXPECT_EQ(cut->header.width, upright()->header.width);
  }
}

TEST_F(Capitals, AJRoundFromTopToTailIsTheSetWithTheParen) {
  // A stem that curves down to a tail at the bottom left, with no steep
  // step in either side's upper half: as much ')' as J.
  const std::vector<std::string> art = {".......###", ".......###", ".......###", ".......###",
                                        ".......###", ".......###", ".......###", ".......###",
                                        ".......###", ".......###", "......###.", "......###.",
                                        ".....###..", ".....###..", "....###...", "...###....",
                                        "..###.....", ".###......", "###.......", "##........"};
  glyph_art::draw(upright(), art);
  install();
  EXPECT_EQ(run(shape_rule_cap_j), 286) << shape_reject_where();
  EXPECT_EQ(run(shape_rule_table.functions[53]), 286);
  // The set is answered before the height check: on a line whose capitals
  // are far taller it stays the set, while a J that short is refused.
  LineGeometry& line = current_line();
  line.main_height = 20;
  line.tall_height = 40;
  EXPECT_EQ(run(shape_rule_cap_j), 286);
  render(kSans, 28, 'J');
  current_line().main_height = upright()->header.rows;
  current_line().tall_height = 2 * upright()->header.rows;
  EXPECT_EQ(run(shape_rule_cap_j), 0);
  EXPECT_STREQ(shape_reject_where(), "J 5");
  // Without a tall height the J must reach 154/128 of the x-height, and
  // then only where the line shows a middle height or a band.
  current_line().tall_height = 0;
  current_line().main_height = upright()->header.rows;
  current_line().mid_height = 0;
  current_line().descender_depth = 0;
  EXPECT_EQ(run(shape_rule_cap_j), 'J');
  current_line().descender_depth = -4;
  EXPECT_EQ(run(shape_rule_cap_j), 0);
  EXPECT_STREQ(shape_reject_where(), "J 5");
}

// The E test's trace up the right side starts in the first white column
// beside its notch's floor (held inside the glyph when that floor touches
// the border). The DejaVu Serif B at 22 px, whose one notch the test finds
// four columns deep, is refused there: from the first white column the
// trace climbs fewer than three rows. (Started one column further out it
// climbs farther, and the B is refused only at step 15.)
TEST_F(Capitals, TheETraceStartsInTheFirstWhiteColumn) {
  check_rejected(kE, {{kSerifAlt, 22, 'B', "E 14"}});
}

TEST_F(Capitals, OtherLettersAndDigitsAreRefused) {
  // The L test reads the Liberation Serif l at 16 px as an L.
  EXPECT_GT(check_others(kL, {{kSerif, 16, 'l', 'L', 0}}), 500);
  for (const Rule& rule : {kT, kE, kF, kH, kA, kN, kM, kK, kQ, kR, kD, kB, kG, kJ})
    EXPECT_GT(check_others(rule, {}), 500) << rule.name;
}

// ---- the D test's masks on a stored glyph ----------------------------------------------------

// A D filed in the page glyph store whose masks were relaxed at the left
// ends of its top and bottom quarters.
class DMasks : public Capitals {
 protected:
  void SetUp() override {
    Capitals::SetUp();
    fault_disarm();
    ASSERT_NE(fresh_engine_heap(), nullptr);
    glyph_store_init();
  }
  void TearDown() override {
    glyph_store_init();
    fault_disarm();
    large_blocks_free_all();
    Capitals::TearDown();
  }
  // Both masks, outer then inner.
  static std::vector<uint8_t> masks(StoredGlyph* e) {
    const size_t n = static_cast<size_t>((e->rows + 1) * stored_glyph_mask_stride(e));
    std::vector<uint8_t> out(stored_glyph_outer_mask(e), stored_glyph_outer_mask(e) + n);
    out.insert(out.end(), stored_glyph_inner_mask(e), stored_glyph_inner_mask(e) + n);
    return out;
  }
  // Clears both masks over the first eight columns of the top and bottom
  // quarters (within the left half of a glyph 16 columns wide or more):
  // a match there no longer asks what the glyph asks.
  static void relax(StoredGlyph* e) {
    const int q = e->rows / 4;
    for (int r = 0; r < e->rows; ++r)
      if (r < q || r >= e->rows - q) {
        stored_glyph_outer_mask(e)[r * stored_glyph_mask_stride(e)] = 0;
        stored_glyph_inner_mask(e)[r * stored_glyph_mask_stride(e)] = 0;
      }
  }
};

TEST_F(DMasks, AnAcceptedDRestoresItsMasksARejectedGlyphLeavesThem) {
  render(kSans, 28, 'D');
  StoredGlyph* e = glyph_store_new_entry(&upright()->header);
  glyph_store_insert(e, 0);
  ASSERT_GE(e->width, 16);
  const std::vector<uint8_t> strict = masks(e);
  relax(e);
  const std::vector<uint8_t> relaxed = masks(e);
  ASSERT_NE(relaxed, strict);
  // Rejected (an O of the same size with the D's entry as its own): the
  // masks stay as they were.
  render(kSans, 28, 'O');
  current_glyph_state().current_store_entry = e;
  EXPECT_EQ(run(shape_rule_cap_d), 0);
  EXPECT_EQ(masks(e), relaxed);
  render(kSans, 28, 'D');
  current_glyph_state().current_store_entry = e;
  EXPECT_EQ(run(shape_rule_cap_d), 'D');
  // Accepted: every bit the relaxing cleared is back (the rebuilt masks
  // may ask more than the filed ones did, never less).
  {
    const std::vector<uint8_t> m = masks(e);
    EXPECT_NE(m, relaxed);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i] & strict[i], strict[i]) << i;
  }
  // Without a stored glyph an accepted D changes nothing.
  relax(e);
  current_glyph_state().current_store_entry = nullptr;
  EXPECT_EQ(run(shape_rule_cap_d), 'D');
  EXPECT_EQ(masks(e), relaxed);
}

}  // namespace
