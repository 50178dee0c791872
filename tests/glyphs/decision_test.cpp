// The decision classifier: candidate masks, the narrowed and full runs, set
// narrowing, the held-back test and the record it writes. The shape tests
// are replaced by scripted ones so that each case says exactly what every
// test answers. Most cases narrow with the fixed bucket rows alone (every
// other bucket allowing every test), so that what they show does not hang
// on what the learner found; the learnt masks have cases of their own.
#include "5_glyphs/decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "3_geometry/current_glyph.h"
#include "scripted_rules.h"

namespace {

using scripted_rules::Script;
using scripted_rules::Scripted;
using scripted_rules::kScriptedFunctions;

int mask_count(const CandidateMask& m) {
  int c = 0;
  for (int n = 0; n < 96; ++n) c += mask_has(m, n);
  return c;
}

// The built-in masks with every bucket that is not a fixed row allowing
// every test.
std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> fixed_rows_only() {
  std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> m{};
  CandidateMask all{};
  for (int n = 0; n < kShapeRuleCount; ++n) mask_set(all, n);
  m.fill(all);
  auto keep = [&](int f, int b) { m[f * kBucketsPerFeature + b] = feature_bucket_masks[f * kBucketsPerFeature + b]; };
  keep(0, 0);
  keep(0, 1);
  for (int b = 7; b < kBucketsPerFeature; ++b) keep(0, b);
  for (int b = 1; b < kBucketsPerFeature; ++b) keep(5, b);
  keep(24, 0);
  return m;
}

class Decision : public ::testing::Test {
 protected:
  Scripted script;
  const std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> fixed = fixed_rows_only();
  const CandidateMask* saved_buckets = nullptr;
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
    saved_buckets = d.bucket_masks;
    d.bucket_masks = fixed.data();
    glyph(10, 10);
  }
  void TearDown() override {
    decision_state().bucket_masks = saved_buckets;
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

// With the learnt masks: glyphs whose features fall in buckets that leave
// tests out.
struct LearntBucketCase {
  const char* what;
  int up_pct[5];    // rows with 0..4+ crossings, percent
  int up_pos[5];    // their mean position
  int turn_pct[5];  // the same for the columns
  int turn_pos[5];
};

const LearntBucketCase kLearntBucketCases[] = {
    {"a plain bar", {0, 100, 0, 0, 0}, {0, 50, 0, 0, 0}, {0, 100, 0, 0, 0}, {0, 50, 0, 0, 0}},
    {"a stem with arms", {0, 100, 0, 0, 0}, {0, 50, 0, 0, 0}, {0, 60, 40, 0, 0}, {0, 50, 50, 0, 0}},
    {"a loop on a stem", {0, 60, 40, 0, 0}, {0, 50, 50, 0, 0}, {0, 40, 60, 0, 0}, {0, 50, 50, 0, 0}},
};

class DecisionLearntBuckets : public Decision,
                              public ::testing::WithParamInterface<LearntBucketCase> {
 protected:
  void SetUp() override {
    Decision::SetUp();
    decision_state().bucket_masks = feature_bucket_masks.data();
    const LearntBucketCase& c = GetParam();
    for (int i = 0; i < 5; ++i) {
      upright.crossings.class_percent[i] = static_cast<uint8_t>(c.up_pct[i]);
      upright.crossings.class_position[i] = static_cast<uint8_t>(c.up_pos[i]);
      turned.crossings.class_percent[i] = static_cast<uint8_t>(c.turn_pct[i]);
      turned.crossings.class_position[i] = static_cast<uint8_t>(c.turn_pos[i]);
    }
  }
  // The tests the glyph's buckets let run first.
  CandidateMask narrowed() const {
    int values[kBucketFeatures];
    bucket_feature_values(values);
    CandidateMask m = test_start_masks[0];
    for (int f = 0; f < kBucketFeatures; ++f)
      if (values[f] >= 0) mask_and(m, feature_bucket_masks[f * kBucketsPerFeature + values[f]]);
    mask_clear(m, 88);
    return m;
  }
};

TEST_P(DecisionLearntBuckets, ATestLeftOutOfTheBucketsNeverRunsFirst) {
  const CandidateMask first = narrowed();
  const int allowed = mask_count(first);
  ASSERT_GT(allowed, 0);
  ASSERT_LT(allowed, mask_count(test_start_masks[0]) - 1) << "the buckets leave nothing out";
  for (int n = 0; n < kShapeRuleCount; ++n) test(n).answer = 0;
  EXPECT_EQ(run(), 0);
  // Every candidate ran once: the allowed ones first, in table order.
  ASSERT_EQ(script.calls.size(), static_cast<size_t>(mask_count(test_start_masks[0])));
  for (size_t i = 0; i < script.calls.size(); ++i)
    EXPECT_EQ(mask_has(first, script.calls[i]), i < static_cast<size_t>(allowed))
        << "call " << i << ": test " << script.calls[i];
}

TEST_P(DecisionLearntBuckets, AnAllowedTestDecidesBeforeOneLeftOut) {
  const CandidateMask first = narrowed();
  int left_out = -1, allowed = -1;
  for (int n = 0; n < 88; ++n) {
    if (!mask_has(test_start_masks[0], n)) continue;
    if (mask_has(first, n)) allowed = n;  // the last allowed one
    else if (left_out < 0) left_out = n;  // the first left out
  }
  ASSERT_GE(left_out, 0);
  ASSERT_LT(left_out, allowed);  // without the buckets the left-out test would decide
  test(left_out).answer = 'x';
  test(allowed).answer = 'y';
  EXPECT_EQ(run(), 'y');
  EXPECT_EQ(count_calls(left_out), 0);
}

INSTANTIATE_TEST_SUITE_P(Glyphs, DecisionLearntBuckets, ::testing::ValuesIn(kLearntBucketCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             if (*p != ' ') name.push_back(*p);
                           return name;
                         });

TEST(DecisionMasks, TheFixedRowsStandOverTheLearntOnes) {
  auto tests = [](int f, int b) {
    std::vector<int> v;
    for (int n = 0; n < 96; ++n)
      if (mask_has(feature_bucket_masks[f * kBucketsPerFeature + b], n)) v.push_back(n);
    return v;
  };
  EXPECT_EQ(tests(0, 1), (std::vector<int>{6, 17, 20, 34, 36, 48, 54, 59, 60, 64, 88}));
  for (int b = 7; b <= 12; ++b) EXPECT_EQ(tests(0, b), (std::vector<int>{59, 62})) << b;
  for (int b = 13; b <= 16; ++b) EXPECT_EQ(tests(0, b), (std::vector<int>{59})) << b;
  for (int b = 17; b <= 19; ++b) EXPECT_TRUE(tests(0, b).empty()) << b;
  EXPECT_EQ(tests(5, 1), (std::vector<int>{4, 17, 19, 51}));
  EXPECT_EQ(tests(5, 2), (std::vector<int>{4}));
  for (int b = 3; b <= 19; ++b) EXPECT_TRUE(tests(5, b).empty()) << b;
  EXPECT_EQ(tests(24, 0), (std::vector<int>{67, 88}));
  const std::vector<int> blank_free = tests(0, 0);
  EXPECT_EQ(blank_free.size(), 89u - 3 - 15);
  for (int n : {3, 21, 62, 73, 80, 87})
    EXPECT_EQ(std::count(blank_free.begin(), blank_free.end(), n), 0) << n;
}

TEST(DecisionMasks, TheLearntMasksNarrow) {
  // Learnt from glyphs, a bucket holds only the tests that read some of
  // them: most buckets leave tests out, and the far buckets of a feature
  // that no glyph reaches allow nothing.
  int narrowing = 0, empty = 0;
  for (const CandidateMask& m : learnt_bucket_masks) {
    narrowing += mask_count(m) < kShapeRuleCount;
    empty += mask_count(m) == 0;
  }
  EXPECT_GT(narrowing, kBucketFeatures * kBucketsPerFeature / 2);
  EXPECT_GT(empty, 0);
  EXPECT_LT(empty, kBucketFeatures * kBucketsPerFeature);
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
  auto count = [](const CandidateMask& m) { return mask_count(m); };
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
