// The confusion verifier: the winner against its rival, the shape checks of
// single codes, and degenerate glyphs that every rule must survive.
#include "5_glyphs/confusion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/line_geometry.h"
#include "1_base/resource.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_reshape.h"
#include "4_shapes/ils_deciders.h"
#include "5_glyphs/templates.h"
#include "glyph_art.h"
#include "template_library_fixture.h"

namespace {

using namespace template_fixture;

// Class code, prototype code and own threshold of each class of the test
// library (one prototype per class).
struct ClassSpec {
  int class_code;
  int prototype_code;
  int own_threshold;
};

class ConfusionVerifier : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_open();
    engine_state().language_bits = 1;
    segmenter_line_state() = SegmenterLineState{};
  }
  void TearDown() override {
    current_glyph_state() = CurrentGlyphState{};
    segmenter_line_state() = SegmenterLineState{};
    release_template_set();
    template_library_override(nullptr, 0, nullptr);
    resources_close();
  }

  void load(const std::vector<ClassSpec>& specs) {
    lib_ = TestLibrary{};
    for (const ClassSpec& s : specs) {
      TestPrototype p{block(0, 15, 0, 15), static_cast<uint16_t>(s.prototype_code)};
      p.own_threshold = static_cast<uint8_t>(s.own_threshold);
      lib_.classes.push_back({s.class_code, 1, {p}});
    }
    lib_.build();
    std::memcpy(entries_, lib_.entries, sizeof entries_);
    table_ = template_builtin_classes;
    table_.classes = entries_;
    template_library_override(lib_.bytes.data(), static_cast<int32_t>(lib_.bytes.size()), &table_);
    ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  }

  void install(const std::vector<std::string>& art) {
    glyph_art::draw(&glyph_, art);
    glyph_transpose(&twin_, &glyph_);
    CurrentGlyphState& cg = current_glyph_state();
    cg.current_glyph = cg.base_glyph = &glyph_;
    cg.current_glyph_t = cg.base_glyph_t = &twin_;
    set_current_glyph();
  }

  // Entries of the class pass: (class, distance) each, variant 0.
  void results(std::initializer_list<std::pair<int, int>> entries) {
    int i = 0;
    for (const auto& [code, distance] : entries) {
      TemplateCandidate& e = template_set_state().template_results[i++];
      e = TemplateCandidate{};
      e.class_code = static_cast<uint8_t>(code);
      e.distance = static_cast<int16_t>(distance);
    }
  }
  static TemplateCandidate entry(int i) { return template_set_state().template_results[i]; }

  TestLibrary lib_;
  TemplateClassEntry entries_[256] = {};
  TemplateClassTable table_{};
  GlyphImage glyph_{};
  GlyphImage twin_{};
};

// A solid glyph without blank rows.
const std::vector<std::string> kSolid = {
    "########", "########", "########", "########", "########",
    "########", "########", "########", "########", "########",
};

TEST_F(ConfusionVerifier, ACloseWinnerFarAheadOfACloseRivalSkipsThePairRules) {
  // '2' against any rival refuses small glyphs, but only when the pair
  // rules are reached.
  load({{'2', '2', 20}, {'7', '7', 60}, {'x', 'x', 20}});
  install(kSolid);
  segmenter_line_state().current_line.tall_height = 40;
  segmenter_line_state().current_line.main_height = 20;
  struct Case {
    int rival_distance;
    int accepted;
  } cases[] = {{30, 1}, {29, 0}, {5, 0}};
  for (const Case& k : cases) {
    results({{'2', 5}, {'7', k.rival_distance}, {'x', 200}});
    EXPECT_EQ(decide_top_two(template_set_state().template_results), k.accepted)
        << k.rival_distance;
  }
  // Not small: the same rule lets the close winner through.
  segmenter_line_state().current_line.tall_height = 0;
  results({{'2', 5}, {'7', 6}, {'x', 200}});
  EXPECT_EQ(decide_top_two(template_set_state().template_results), 1);
}

TEST_F(ConfusionVerifier, MoreThanAFifthBlankRowsRefusesAllButDottedSigns) {
  load({{'A', 'A', 20}, {':', ':', 20}, {'i', 'i', 20}, {'=', '=', 20}, {'j', 'j', 20},
        {'x', 'x', 20}});
  // Rows 2..4 of 10 are blank: 30 percent.
  install({"##", "##", "..", "..", "..", "##", "##", "##", "##", "##"});
  struct Case {
    int code;
    int accepted;
  } cases[] = {{'A', 0}, {':', 1}, {'i', 1}, {'=', 1}};
  for (const Case& k : cases) {
    results({{k.code, 5}, {'x', 200}, {'x', 200}});
    EXPECT_EQ(decide_top_two(template_set_state().template_results), k.accepted)
        << static_cast<char>(k.code);
  }
  // A fifth exactly is not more than a fifth.
  install({"##", "##", "..", "..", "##", "##", "##", "##", "##", "##"});
  results({{'A', 5}, {'x', 200}, {'x', 200}});
  EXPECT_EQ(decide_top_two(template_set_state().template_results), 1);
}

TEST_F(ConfusionVerifier, TheRivalIsTheThirdEntryWhenTheSecondSharesTheWinnersCode) {
  // Class 'B' and class 'C' both carry prototypes of code '8'.
  load({{'8', '8', 20}, {'B', '8', 20}, {'a', 'a', 20}, {'x', 'x', 20}});
  install(kSolid);
  // The winner is not close. Against the far second entry it would be
  // refused; the close third entry ('a') is the rival, and the pair rule of
  // '8' against 'a' takes it.
  results({{'8', 40}, {'B', 100}, {'a', 10}});
  ASSERT_EQ(decide_top_two(template_set_state().template_results), 1);
  EXPECT_EQ(entry(0).class_code, 'a');
  EXPECT_EQ(entry(0).distance, 10);
  // With a second entry of another code the third is never looked at.
  results({{'8', 40}, {'x', 100}, {'a', 10}});
  EXPECT_EQ(decide_top_two(template_set_state().template_results), 0);
}

TEST_F(ConfusionVerifier, AFarWinnerAgainstACloseRivalNeedsARuleThatDecides) {
  load({{'A', 'A', 20}, {'B', 'B', 20}, {'8', '8', 20}, {'a', 'a', 20}, {'x', 'x', 20}});
  install(kSolid);
  // No pair rule for 'A' against 'B': refused.
  results({{'A', 40}, {'B', 10}, {'x', 200}});
  EXPECT_EQ(decide_top_two(template_set_state().template_results), 0);
  // Both far: refused without any rule.
  results({{'8', 40}, {'a', 30}, {'x', 200}});
  EXPECT_EQ(decide_top_two(template_set_state().template_results), 0);
}

TEST_F(ConfusionVerifier, StrokeCodesGoThroughTheIl1Decider) {
  load({{'I', 'I', 20}, {'l', 272, 20}, {'1', 273, 20}, {'|', 302, 20}, {'x', 'x', 20}});
  const std::vector<std::string> stroke = {"##", "##", "##", "##", "##", "##", "##", "##"};
  for (int cls : {'I', 'l', '1', '|'}) {
    install(stroke);
    const int answer = decide_il1_confusion();
    ASSERT_NE(answer, 0);
    results({{cls, 5}, {'x', 200}, {'x', 200}});
    ASSERT_EQ(decide_top_two(template_set_state().template_results), 1) << cls;
    EXPECT_EQ(entry(0).result_code, answer) << cls;
    // A shape the decider cannot tell is refused.
    install(kSolid);
    ASSERT_EQ(decide_il1_confusion(), 0);
    results({{cls, 5}, {'x', 200}, {'x', 200}});
    EXPECT_EQ(decide_top_two(template_set_state().template_results), 0) << cls;
  }
}

TEST_F(ConfusionVerifier, FiAgainstFlFollowsTheDeepestRightPoint) {
  load({{134, 134, 20}, {135, 135, 20}, {'x', 'x', 20}});
  // A notch on the right in rows 10..15 of 20: in the lower half.
  std::vector<std::string> low(20, "##########");
  for (int r = 10; r <= 15; ++r) low[r] = "##........";
  // The same notch in rows 3..8: in the upper half and deep.
  std::vector<std::string> high(20, "##########");
  for (int r = 3; r <= 8; ++r) high[r] = "##........";
  struct Case {
    const std::vector<std::string>* art;
    int winner, rival, expect;
  } cases[] = {{&low, 134, 135, 135}, {&low, 135, 134, 135}, {&high, 135, 134, 134},
               {&high, 134, 135, 134}};
  for (const Case& k : cases) {
    install(*k.art);
    // A far winner, so that its own shape check is not asked.
    results({{k.winner, 30}, {k.rival, 10}, {'x', 200}});
    ASSERT_EQ(decide_top_two(template_set_state().template_results), 1);
    EXPECT_EQ(entry(0).class_code, k.rival);
    EXPECT_EQ(entry(0).result_code, k.expect) << k.winner;
  }
}

TEST_F(ConfusionVerifier, SemicolonNeedsABlankRowAndMatchingParts) {
  load({{';', ';', 20}, {'x', 'x', 20}});
  struct Case {
    std::vector<std::string> art;
    int accepted;
  } cases[] = {
      {{"##", "##", "..", "..", "##", "##", "#."}, 1},
      // No blank row.
      {{"##", "##", "##", "##", "##", "##", "#."}, 0},
      // The tail is far wider than the dot.
      {{"#....", "#....", ".....", ".....", "#####", "#####", "#...."}, 0},
  };
  for (const Case& k : cases) {
    install(k.art);
    int sub = -1;
    EXPECT_EQ(verify_char_shape(';', 0, &sub), k.accepted) << k.art.size();
    EXPECT_EQ(sub, 0);
  }
}

TEST_F(ConfusionVerifier, NothingIsVerifiedWithoutAGlyph) {
  load({{'A', 'A', 20}, {'x', 'x', 20}, {'y', 'y', 20}});
  current_glyph_state() = CurrentGlyphState{};
  results({{'A', 5}, {'x', 200}, {'x', 200}});
  EXPECT_EQ(decide_top_two(template_set_state().template_results), 0);
  int sub = -1;
  EXPECT_EQ(verify_char_shape('A', 0, &sub), 0);
}

TEST_F(ConfusionVerifier, AnNsTopMayDropIntoAFootSerifButNotIntoAnotherPiece) {
  load({{'n', 'n', 20}, {'x', 'x', 20}});
  struct Case {
    const char* what;
    std::vector<std::string> art;
    int accepted;
  } cases[] = {
      {"sans n",
       {"##.#####...", "#########..", "###....###.", "##......##.", "##......##.",
        "##......##.", "##......##.", "##......##.", "##......##.", "##......##.",
        "##......##."},
       1},
      {"n with foot serifs reaching past its stems",
       {".##..#####....", "####.#######..", ".####....###..", ".###......##..",
        ".##.......##..", ".##.......##..", ".##.......##..", ".##.......##..",
        ".##.......##..", ".##.......##..", ".##.......##..", "####.....####.",
        "#####...######"},
       1},
      {"n whose wide foot serif flares out in two segments",
       {"...##....#####....", ".####..########...", "..###.##....###...", "...####......##...",
        "...###.......##...", "...##........##...", "...##........##...", "...##........##...",
        "...##........##...", "...##........##...", "...##........##...", "...##........##...",
        "..###........###..", "..####......####..", "#######....#######"},
       1},
      {"n touching a full stop",
       {"##.##########....", "#############....", "###........###...", "##..........##...",
        "##..........##...", "##..........##...", "##..........##...", "##..........##...",
        "##..........#####", "##..........#####", "##..........#####"},
       0},
  };
  for (const Case& k : cases) {
    install(k.art);
    int sub = -1;
    EXPECT_EQ(verify_char_shape('n', 0, &sub), k.accepted) << k.what;
  }
}

// The k/K set: a k's arm starts near the x-height, well below its top; a
// K's upper arm reaches the top at the right. In between nothing is said
// and the line's rows decide. Plain codes are never substituted.
TEST_F(ConfusionVerifier, TheKkSetIsToldByWhereTheArmReachesTheTop) {
  load({{'k', 'k', 20}, {'x', 'x', 20}});
  const std::vector<std::string> lower = {
      "####..........", ".###..........", ".###..........", ".###..........",
      ".###..........", ".###..........", ".###....######", ".###....##....",
      ".###...##.....", ".###..##......", ".#####........", ".######.......",
      ".###.###......", ".###..###.....", ".###...###....", ".###....###...",
      "#####..######."};
  const std::vector<std::string> upper = {
      "#####...######", ".###.....##...", ".###....##....", ".###...##.....",
      ".###..##......", ".###.##.......", ".#####........", ".######.......",
      ".###.###......", ".###..###.....", ".###...###....", ".###....###...",
      "#####..######."};
  // The arm rises to 2 of 13 rows: 15 percent, neither case's shape.
  const std::vector<std::string> between = {
      "####..........", ".###..........", ".###.....#####", ".###....##....",
      ".###...##.....", ".###..##......", ".#####........", ".######.......",
      ".###.###......", ".###..###.....", ".###...###....", ".###....###...",
      "#####..######."};
  struct Case {
    const char* what;
    const std::vector<std::string>* art;
    int code;
    int substitute;
  } cases[] = {
      {"k as the set", &lower, 257, 'k'},
      {"K as the set", &upper, 257, 'K'},
      {"arm between the two", &between, 257, 0},
      {"plain k", &upper, 'k', 0},
      {"plain K", &lower, 'K', 0},
  };
  for (const Case& c : cases) {
    install(*c.art);
    int sub = -1;
    EXPECT_EQ(verify_char_shape(c.code, 0, &sub), 1) << c.what;
    EXPECT_EQ(sub, c.substitute) << c.what;
  }
}

TEST_F(ConfusionVerifier, ARingNeedsAHole) {
  load({{'x', 'x', 20}});
  struct Case {
    const char* what;
    std::vector<std::string> art;
    int verdict;
  } cases[] = {
      {"a round full stop", {".##.", "####", "####", ".##."}, 0},
      {"a square full stop", {"###", "###", "###"}, 0},
      {"a ring", {".###.", "#...#", "#...#", "#...#", ".###."}, 1},
      {"a small ring", {".##.", "#..#", "#..#", ".##."}, 1},
  };
  for (const Case& c : cases) {
    install(c.art);
    int sub = -1;
    EXPECT_EQ(verify_char_shape(133, 0, &sub), c.verdict) << c.what;
    EXPECT_EQ(sub, 0) << c.what;
  }
}

// The cC set and c of the templates: a glyph with a closed eye across its
// middle in its upper part, open to the right below it, is an e (faces with
// a small eye fit the templates' c better than their e); nothing else is
// substituted.
TEST_F(ConfusionVerifier, ACcWithAClosedEyeAboveAnOpeningIsAnE) {
  load({{'x', 'x', 20}});
  const std::vector<std::string> small_eye_e = {
      "....#####...", "..##...###..", ".##.....###.", ".#......###.", "###########.",
      "##..........", "##..........", "##..........", "###.........", "###........#",
      ".###......#.", ".####....##.", "..########..", "...#####...."};
  const std::vector<std::string> c = {
      "....#####..", "...#....###", ".##.....###", ".##......##", "##.........",
      "##.........", "##.........", "##.........", "###........", "###........",
      "####......#", ".#####..##.", "..#######..", "...#####..."};
  // A ball terminal that closes a small counter of its own at the top right.
  const std::vector<std::string> ball_c = {
      "....#######.", "...#....####", ".##.....#..#", ".##......###", "##..........",
      "##..........", "##..........", "##..........", "###.........", "###.........",
      "####......#.", ".#####..##..", "..#######...", "...#####...."};
  const std::vector<std::string> o = {
      "...#####...", ".##.....##.", "##.......##", "##.......##", "##.......##",
      "##.......##", "##.......##", ".##.....##.", "...#####..."};
  // The same e turned a half turn: its eye lies low.
  std::vector<std::string> turned(small_eye_e.rbegin(), small_eye_e.rend());
  for (std::string& row : turned) row.assign(row.rbegin(), row.rend());
  struct Case {
    const char* what;
    const std::vector<std::string>* art;
    int code;
    int substitute;
  } cases[] = {
      {"e read as the set", &small_eye_e, 256, 'e'},
      {"e read as c", &small_eye_e, 'c', 'e'},
      {"c", &c, 256, 0},
      {"c with a closed ball terminal", &ball_c, 256, 0},
      {"o read as the set", &o, 256, 0},
      {"e turned", &turned, 256, 0},
  };
  for (const Case& k : cases) {
    install(*k.art);
    int sub = -1;
    EXPECT_EQ(verify_char_shape(k.code, 1, &sub), 1) << k.what;
    EXPECT_EQ(sub, k.substitute) << k.what;
  }
}

// Every code the rules name, as winner and as rival, on glyphs where the
// rules' divisors vanish: one row, one column, a 2 x 2 block, an empty
// right half. The sanitizers catch a division by zero or a read outside a
// profile; the answer must stay 0 or 1.
TEST_F(ConfusionVerifier, DegenerateGlyphsNeverBreakARule) {
  const std::vector<int> codes = {
      '!', '&', '(', ')', '+', '/', '2', '3', '4', '5', '6', '7', '8', '9', ';', '=', 'B', 'D',
      'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'Q', 'R', 'U', 'Y', '[', ']', 'a', 'b', 'd',
      'e', 'f', 'g', 'h', 'i', 'j', 'k', 'm', 'n', 'q', 'r', 't', 'u', 'y', '{', '}', 133, 134, 135,
      136, 137, 150, 155, 256, 257, 259, 260, 261, 262, 263, 266, 267, 270, 272, 273, 280, 285,
      290, 292, 302, 306};
  const std::vector<std::vector<std::string>> shapes = {
      {"#"}, {"########"}, {"#", "#", "#", "#", "#", "#", "#", "#"}, {"##", "##"},
      {"#...", "#...", "#...", "#...", "#..."}, {"#.#", "...", "#.#"}};
  for (const auto& art : shapes) {
    install(art);
    segmenter_line_state().line_small_print = 1;
    segmenter_line_state().current_line.tall_height = 30;
    for (int code : codes)
      for (int rival_close : {0, 1}) {
        int sub = 0;
        const int r = verify_char_shape(code, rival_close, &sub);
        EXPECT_TRUE(r == 0 || r == 1) << code;
      }
  }
  // The pair rules, through the class pass's entries: every winner against
  // every rival, both close and within 25.
  std::vector<ClassSpec> specs;
  for (int code : codes)
    if (code < 256) specs.push_back({code, code, 60});
  // Set codes travel as prototype codes of spare classes.
  int spare = 160;
  for (int code : codes)
    if (code >= 256) specs.push_back({spare++, code, 60});
  load(specs);
  for (const auto& art : shapes) {
    install(art);
    for (const ClassSpec& w : specs)
      for (const ClassSpec& v : specs) {
        if (w.prototype_code == v.prototype_code) continue;
        results({{w.class_code, 5}, {v.class_code, 10}, {v.class_code, 12}});
        const int r = decide_top_two(template_set_state().template_results);
        EXPECT_TRUE(r == 0 || r == 1);
      }
  }
}

}  // namespace
