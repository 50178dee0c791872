// The decision classifier: candidate masks, the narrowed and full runs, set
// narrowing, the held-back test and the record it writes. The shape tests
// are replaced by scripted ones so that each case says exactly what every
// test answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "glyphs/current_glyph.h"
#include "glyphs/decision.h"
#include "scripted_rules.h"

namespace {

using scripted_rules::Script;
using scripted_rules::Scripted;
using scripted_rules::kScriptedFunctions;

class Decision : public ::testing::Test {
 protected:
  Scripted script;
  GlyphImage upright{};
  GlyphImage turned{};
  CharRecord record{};
  CurrentGlyphState saved_glyph{};
  const ShapeRuleTable* saved_table = nullptr;
  ShapeRuleTable table{};

  void SetUp() override {
    scripted_rules::active = &script;
    saved_glyph = current_glyph_state();
    DecisionState& d = decision_state();
    saved_table = d.table;
    table = *d.table;
    table.functions = kScriptedFunctions.data();
    d.table = &table;
    glyph(10, 10);
  }
  void TearDown() override {
    decision_state().table = saved_table;
    current_glyph_state() = saved_glyph;
    scripted_rules::active = nullptr;
  }

  // A glyph of this size whose features put it in bucket 0 of every
  // feature (no blank rows, no notches).
  void glyph(int rows, int width) {
    CurrentGlyphState& g = current_glyph_state();
    upright.header.rows = static_cast<int16_t>(rows);
    upright.header.width = static_cast<int16_t>(width);
    turned.header.rows = static_cast<int16_t>(width);
    turned.header.width = static_cast<int16_t>(rows);
    g.current_glyph = &upright;
    g.current_glyph_t = &turned;
    g.glyph_rows = rows;
    g.glyph_width = width;
    g.profile_left = &upright.left;
    g.profile_right = &upright.right;
    g.profile_top = &turned.left;
    g.profile_bottom = &turned.right;
  }

  Script& test(int n) { return script.scripts[n]; }
  int run(int mode = 0) { return run_shape_tests(&record, mode); }
  int count_calls(int n) const {
    int c = 0;
    for (int x : script.calls) c += x == n;
    return c;
  }
};

TEST_F(Decision, AGlyphFourRowsHighIsOfferedOnlyTheSmallSignTests) {
  glyph(4, 10);
  EXPECT_EQ(run(), 0);
  // The narrowed run (without the held-back test) first; '=' is left out
  // there for a glyph without blank rows, so it runs in the full run.
  EXPECT_EQ(script.calls, (std::vector<int>{67, 62, 88}));
}

TEST_F(Decision, AGlyphFourByFourIsOfferedOnlyTheDetachedSigns) {
  glyph(4, 4);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(script.calls, (std::vector<int>{88}));
}

TEST_F(Decision, ANarrowColumnIsOfferedOnlyTheStrokeTests) {
  glyph(20, 4);
  run(0);
  for (int n : script.calls) {
    const bool allowed = n == 1 || n == 6 || n == 10 || n == 16 || n == 54 || n == 56 || n == 57 ||
                         n == 59 || n == 68 || n == 69 || n == 70 || n == 71 || n == 88;
    EXPECT_TRUE(allowed) << n;  // 87 is not in the mode-0 start mask
  }
  EXPECT_EQ(script.calls.size(), 13u);
}

TEST_F(Decision, EveryTestRunsAtMostOnceAndTheHeldBackTestLast) {
  EXPECT_EQ(run(), 0);
  for (int n = 0; n < kShapeRuleCount; ++n) EXPECT_EQ(count_calls(n), n == 87 ? 0 : 1) << n;
  EXPECT_EQ(script.calls.back(), 88);
  EXPECT_TRUE(script.outputs_reset_before_each_call);
}

TEST_F(Decision, TheFirstPositiveAnswerDecidesAndTheHeldBackTestGivesTheSecondCode) {
  test(12).answer = 'c';
  test(40).answer = 'A';
  test(88).answer = '.';
  EXPECT_EQ(run(), 'c');
  EXPECT_EQ(record.code, 'c');
  EXPECT_EQ(record.alt_code, '.');
  EXPECT_EQ(record.flags & kRecordDoubtful, 0u);
  EXPECT_EQ(count_calls(40), 0);
  EXPECT_EQ(count_calls(88), 1);
}

TEST_F(Decision, AHeldBackTestThatRejectsGivesNoSecondCode) {
  test(12).answer = 'c';
  test(88).answer = 0;
  EXPECT_EQ(run(), 'c');
  EXPECT_EQ(record.alt_code, 0);
  EXPECT_EQ(record.flags & kRecordDoubtful, 0u);
}

TEST_F(Decision, AResultAfterTheHeldBackTestRanIsDoubtful) {
  // A punctuation set from the narrowed run is narrowed by test 88, which
  // rejects all its members; the full run then finds 'A'.
  test(0).answer = 276;
  test(88).answer = 0;
  test(40).answer = 'A';
  EXPECT_EQ(run(), 'A');
  EXPECT_EQ(record.alt_code, 0);
  EXPECT_NE(record.flags & kRecordDoubtful, 0u);
  EXPECT_EQ(count_calls(88), 1);
}

TEST_F(Decision, TheHeldBackTestAnsweringInTheFullRunIsDoubtful) {
  test(88).answer = 46;
  EXPECT_EQ(run(), 46);
  EXPECT_EQ(record.alt_code, 0);
  EXPECT_NE(record.flags & kRecordDoubtful, 0u);
}

TEST_F(Decision, ASetWhoseMembersAreAllRejectedLeavesTheNarrowedRunEmpty) {
  test(0).answer = 266;  // "sS5"
  test(8).answer = 0;    // rejects s, S
  test(34).answer = 0;   // rejects 5
  test(40).answer = 'A';
  EXPECT_EQ(run(), 'A');
  EXPECT_EQ(count_calls(8), 1);
  EXPECT_EQ(count_calls(34), 1);
  // The set's tests ran right after the set answer, before test 1.
  ASSERT_GE(script.calls.size(), 3u);
  EXPECT_EQ(script.calls[0], 0);
  EXPECT_EQ(script.calls[1], 8);
  EXPECT_EQ(script.calls[2], 34);
}

TEST_F(Decision, ASetNarrowedToOneMemberBecomesThatCode) {
  test(0).answer = 266;  // "sS5"
  test(8).answer = 0;    // rejects s, S
  EXPECT_EQ(run(), '5');
  EXPECT_EQ(record.code, '5');
  EXPECT_EQ(record.member_mask, 0);
}

TEST_F(Decision, EarlierRejectionsNarrowALaterSet) {
  test(8).answer = 0;  // rejects s, S before any set is answered
  test(20).answer = 266;
  EXPECT_EQ(run(), '5');
}

TEST_F(Decision, ALaterSetIntersectsTheMembers) {
  test(0).answer = 288;   // "gB8s"
  test(20).answer = 279;  // "gB8": drops s
  test(37).answer = 0;    // rejects 8
  EXPECT_EQ(run(), 279);
  EXPECT_EQ(record.code, 279);
  EXPECT_EQ(record.member_mask, 0x3);  // g and B of "gB8"
}

TEST_F(Decision, ALaterCodeReplacesTheSet) {
  test(0).answer = 266;
  test(8).answer = 'S';
  EXPECT_EQ(run(), 'S');
  EXPECT_EQ(record.member_mask, 0);
}

TEST_F(Decision, ASetThatKeepsTwoMembersStaysASet) {
  test(0).answer = 266;  // "sS5"
  test(34).answer = 0;   // rejects 5
  EXPECT_EQ(run(), 266);
  EXPECT_EQ(record.member_mask, 0x3);
}

TEST_F(Decision, ANegativeAnswerLeavesTheRejectedListAlone) {
  test(0).answer = 266;
  test(8).answer = -5;
  test(34).answer = -1;
  EXPECT_EQ(run(), 266);
  EXPECT_EQ(record.member_mask, 0x7);
  EXPECT_EQ(decision_state().rejected_chars[0], 0);
}

TEST_F(Decision, SideOutputsOfTheAcceptingTestsReachTheRecord) {
  test(0) = {0, kTestStyleSerif, 40, 0x7777};  // a rejecting test keeps nothing
  test(2) = {266, kTestStylePlain, 10, 0x1234};
  test(8) = {'S', kTestStyleItalic, kTestSlantNone, 0x5555};
  EXPECT_EQ(run(), 'S');
  EXPECT_EQ(record.shape_detail, 0x1234);             // the first non-zero detail
  EXPECT_EQ(record.style_slant, (4 << 4) | 5);        // later style, earlier slant
}

TEST_F(Decision, AKeptZeroDetailCountsAsNone) {
  test(0) = {266, kTestStyleNone, kTestSlantNone, 0};
  test(8) = {'S', kTestStyleNone, -2, 0x0102};
  EXPECT_EQ(run(), 'S');
  EXPECT_EQ(record.shape_detail, 0x0102);
  EXPECT_EQ(record.style_slant, 1);
}

TEST_F(Decision, NothingFoundClearsTheReading) {
  record.alt_code = 7;
  record.member_mask = 9;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(record.code, 0);
  EXPECT_EQ(record.alt_code, 0);
  EXPECT_EQ(record.member_mask, 0);
}

TEST_F(Decision, APresetCodeIsVerifiedByItsOneTest) {
  record.code = '8';  // first named by the 'a' test
  test(2).answer = 'a';
  EXPECT_EQ(run(), 'a');
  EXPECT_EQ(script.calls, (std::vector<int>{2}));
}

TEST_F(Decision, APresetCodeWithoutATestRunsNothing) {
  record.code = '^';
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(script.calls.empty());
  record.code = 300;  // a set: no per-code index
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(script.calls.empty());
}

TEST_F(Decision, APresetPunctuationCodeIsDoubtfulOnceVerified) {
  record.code = '.';
  test(88).answer = '.';
  EXPECT_EQ(run(), '.');
  EXPECT_NE(record.flags & kRecordDoubtful, 0u);
}

TEST_F(Decision, ModesStartFromTheirOwnMasks) {
  run(3);
  EXPECT_EQ(script.calls, (std::vector<int>{4, 88}));
  script.calls.clear();
  run(2);
  EXPECT_EQ(script.calls, (std::vector<int>{0, 2, 4, 5, 10, 13, 17, 40, 41, 42, 3, 87}));
}

TEST_F(Decision, BucketMasksPutTheLikelyTestsFirst) {
  // 6 percent blank rows: bucket 1 of feature 0 narrows to a few tests.
  upright.crossings.class_percent[0] = 6;
  upright.crossings.class_position[0] = 50;
  test(0).answer = 'e';
  test(6).answer = 'i';
  EXPECT_EQ(run(), 'i');
  EXPECT_EQ(count_calls(0), 0);
}

TEST_F(Decision, WithoutALikelyAnswerTheOtherTestsStillRun) {
  upright.crossings.class_percent[0] = 6;
  test(0).answer = 'e';
  EXPECT_EQ(run(), 'e');
  EXPECT_EQ(script.calls.front(), 6);  // the narrowed run came first
}

TEST(DecisionMasks, SetMasksHoldTheTestsRecognisingAMember) {
  auto tests_in = [](int set) {
    std::vector<int> v;
    for (int n = 0; n < kShapeRuleCount; ++n)
      if (mask_has(set_test_mask(set), n)) v.push_back(n);
    return v;
  };
  EXPECT_EQ(tests_in(266), (std::vector<int>{8, 34}));
  EXPECT_EQ(tests_in(279), (std::vector<int>{20, 37, 49}));
  EXPECT_EQ(tests_in(284), (std::vector<int>{10, 58}));
  EXPECT_EQ(tests_in(310), (std::vector<int>{88}));  // '"' is only confused with
  EXPECT_EQ(tests_in(276), (std::vector<int>{88}));
  EXPECT_TRUE(tests_in(42).empty());
}

TEST(DecisionMasks, StartMasksHoldTheirTests) {
  auto count = [](const CandidateMask& m) {
    int c = 0;
    for (int n = 0; n < 96; ++n) c += mask_has(m, n);
    return c;
  };
  EXPECT_EQ(count(test_start_masks[0]), 88);
  EXPECT_FALSE(mask_has(test_start_masks[0], 87));
  EXPECT_EQ(count(test_start_masks[1]), 61);
  EXPECT_EQ(count(test_start_masks[2]), 12);
  EXPECT_EQ(count(test_start_masks[3]), 2);
  for (const CandidateMask& m : feature_bucket_masks)
    for (int n = kShapeRuleCount; n < 96; ++n) EXPECT_FALSE(mask_has(m, n));
}

TEST(DecisionStrings, RemoveAndKeepWorkInPlace) {
  uint8_t s[8] = {'g', 'B', '8', 's', 0};
  const uint8_t drop[] = {'8', 'x', 0};
  string_remove_chars(s, drop);
  EXPECT_STREQ(reinterpret_cast<char*>(s), "gBs");
  const uint8_t keep[] = {'s', 'g', 0};
  string_keep_chars(s, keep);
  EXPECT_STREQ(reinterpret_cast<char*>(s), "gs");
  const uint8_t none[] = {0};
  string_keep_chars(s, none);
  EXPECT_EQ(s[0], 0);
}

class DecisionFeatures : public ::testing::Test {
 protected:
  GlyphImage upright{};
  GlyphImage turned{};
  CurrentGlyphState saved{};
  void SetUp() override {
    saved = current_glyph_state();
    current_glyph_state().current_glyph = &upright;
    current_glyph_state().current_glyph_t = &turned;
  }
  void TearDown() override { current_glyph_state() = saved; }
};

TEST_F(DecisionFeatures, CrossingSharesAndPositionsFallIntoTwentyBuckets) {
  upright.crossings.class_percent[1] = 100;
  upright.crossings.class_position[1] = 50;
  turned.crossings.class_percent[2] = 50;
  turned.crossings.class_position[2] = 5;
  EXPECT_EQ(feature_bucket_crossing_pct(1), 19);
  EXPECT_EQ(feature_bucket_crossing_pct(0), 0);
  EXPECT_EQ(feature_bucket_crossing_pct(7), 9);
  EXPECT_EQ(feature_bucket_crossing_pos(1), 9);
  EXPECT_EQ(feature_bucket_crossing_pos(7), 0);
  EXPECT_EQ(feature_bucket_crossing_pos(0), -1);  // no blank rows
  EXPECT_EQ(feature_bucket_crossing_pos(5), -1);
}

TEST_F(DecisionFeatures, DeepestNotchGivesDepthAndPositionBuckets) {
  EdgeProfileSet p{};
  p.count = 20;
  p.extent = 10;
  p.depth.vertex_count = 4;
  p.fine.vertex_count = 4;
  const int pos[] = {0, 6, 10, 19};
  const int fine[] = {1, 6, 8, 2};
  const int depth[] = {0, 5, 5, 0};
  for (int i = 0; i < 4; ++i) {
    p.fine.pos[i] = p.depth.pos[i] = static_cast<uint8_t>(pos[i]);
    p.fine.value[i] = static_cast<int8_t>(fine[i]);
    p.depth.value[i] = static_cast<int8_t>(depth[i]);
  }
  EXPECT_EQ(feature_bucket_profile(&p), 10);  // 20 x 5 / 10
  EXPECT_EQ(feature_bucket_deepest(&p), 5);   // (0 + 10) / 2 x 20 / 20
  p.fine.value[1] = 10;                       // the notch reaches the far border
  EXPECT_EQ(feature_bucket_profile(&p), 19);
  p.depth.value[1] = p.depth.value[2] = 0;
  EXPECT_EQ(feature_bucket_profile(&p), 0);
  EXPECT_EQ(feature_bucket_deepest(&p), -1);
}

}  // namespace
