// The mode classifier: template answers and their flags, the fallback
// tests, and the shape decisions of variants 1 and 2.
#include "5_glyphs/mode_classifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/line_geometry.h"
#include "1_base/resource.h"
#include "2_records/ambiguity.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_reshape.h"
#include "5_glyphs/decision.h"
#include "5_glyphs/templates.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"
#include "template_library_fixture.h"

namespace {

using namespace template_fixture;

// Each test starts from a fresh engine heap, open resources, language bits of 1, a reset segmenter
// line state and an initialized glyph store. TearDown clears the current-glyph state first,
// because it points into this fixture's glyph_ and twin_. It then drops the template set and the
// library override, so no later test sees this test's glyph or library.
class ModeClassifier : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    resources_open();
    engine_state().language_bits = 1;
    segmenter_line_state() = SegmenterLineState{};
    glyph_store_init();
  }
  void TearDown() override {
    current_glyph_state() = CurrentGlyphState{};
    release_template_set();
    template_library_override(nullptr, 0, nullptr);
    glyph_store_init();
    resources_close();
    EngineHeapTest::TearDown();
  }

  // Draws the art into glyph_ and its transpose into twin_, and makes them both the current and
  // the base glyph with no store entry. set_current_glyph runs last so that it sees these
  // pointers; call this before classify, and again to replace the glyph.
  void install(const std::vector<std::string>& art) {
    glyph_art::draw(&glyph_, art);
    glyph_transpose(&twin_, &glyph_);
    CurrentGlyphState& cg = current_glyph_state();
    cg.current_glyph = cg.base_glyph = &glyph_;
    cg.current_glyph_t = cg.base_glyph_t = &twin_;
    cg.current_store_entry = nullptr;
    set_current_glyph();
  }

  // A library whose only class answers every glyph: a full block with the
  // given prototype code, close enough to be taken without pair rules.
  void load_one(int class_code, int prototype_code) {
    ASSERT_EQ(library_.install(class_code, prototype_code), 1);
  }

  // A nonzero status from run_guarded comes back negated, so a raised error of 8100 reads as -8100
  // while a normal answer is returned unchanged.
  int classify(CharRecord* r, int mode, int variant) {
    int code = -1;
    const int status = run_guarded([&] {
      code = classify_glyph_mode(r, mode, &stats_, variant);
      return 0;
    });
    return status != 0 ? -status : code;
  }

  GlyphImage glyph_{};
  GlyphImage twin_{};
  AcceptAllLibrary library_;
  PageStats stats_{};
};

const std::vector<std::string> kDash = {"##########", "##########", "##########"};

// Variants 0, 4 and -1 each fail with 8100, yet mode_classifications still reaches 3: every call
// is counted, even when its variant is refused.
TEST_F(ModeClassifier, OnlyVariantsOneToThree) {
  install(kDash);
  for (int variant : {0, 4, -1}) {
    CharRecord r{};
    EXPECT_EQ(classify(&r, 0, variant), -8100) << variant;
  }
  EXPECT_EQ(stats_.mode_classifications, 3);
}

// A template answer of 310 is flagged as coming from templates but not as doubtful, and its member
// mask is set_full_mask(310), which must be nonzero.
TEST_F(ModeClassifier, ATemplateAnswerIsFlaggedAndSetsKeepAllMembers) {
  load_one('"', 310);
  install(kDash);
  CharRecord r{};
  ASSERT_EQ(classify(&r, 0, 3), 310);
  EXPECT_EQ(r.code, 310);
  EXPECT_EQ(r.flags & kRecordFromTemplates, kRecordFromTemplates);
  EXPECT_EQ(r.flags & kRecordDoubtful, 0u);
  EXPECT_EQ(r.member_mask, set_full_mask(310));
  EXPECT_NE(r.member_mask, 0);
  // A plain code has no member mask.
  load_one('x', 'x');
  CharRecord p{};
  ASSERT_EQ(classify(&p, 0, 3), 'x');
  EXPECT_EQ(p.member_mask, 0);
}

TEST_F(ModeClassifier, VariantTwoGivesThePunctuationAnswerAsSecondCode) {
  load_one('x', 'x');
  install(kDash);
  CharRecord r{};
  // The expected second code depends on whether test 88 is among mode 0's start tests: when held
  // it is 282, the dash answer of classify_punct_shapes, and otherwise 0.
  const bool held = mask_has(test_start_masks[0], 88);
  ASSERT_EQ(classify(&r, 0, 2), 'x');
  EXPECT_EQ(r.alt_code, held ? 282 : 0);
  // Where test 88 is no candidate there is no second code.
  for (int mode = 0; mode <= 3; ++mode) {
    if (mask_has(test_start_masks[static_cast<size_t>(mode)], 88)) continue;
    CharRecord q{};
    ASSERT_EQ(classify(&q, mode, 2), 'x');
    EXPECT_EQ(q.alt_code, 0) << mode;
  }
}

TEST_F(ModeClassifier, WithoutTemplatesShortPunctuationIsADoubtfulFallback) {
  const bool held = mask_has(test_start_masks[0], 88);
  // With no library loaded, the punctuation shapes must answer directly, which needs test 88 to be
  // offered in mode 0.
  if (!held) GTEST_SKIP() << "test 88 is not offered in mode 0";
  // Six rows, one stroke per row and column: a dot or comma of 276.
  install({".##.", "####", "####", "####", "####", ".##."});
  CharRecord r{};
  EXPECT_EQ(classify(&r, 0, 2), 276);
  EXPECT_EQ(r.flags & kRecordDoubtful, kRecordDoubtful);
  EXPECT_EQ(r.flags & kRecordFromTemplates, 0u);
  // The fallback answer carries kRecordDoubtful, lacks kRecordFromTemplates and has a confidence
  // of exactly 100.
  EXPECT_EQ(r.confidence, 100);
  // A dash.
  install(kDash);
  CharRecord d{};
  EXPECT_EQ(classify(&d, 0, 2), 282);
}

// classify_punct_shapes reads the glyph that install just set; 0 means no punctuation shape was
// found.
TEST_F(ModeClassifier, PunctuationChecks) {
  struct Case {
    std::vector<std::string> art;
    int expect;
  } cases[] = {
      {kDash, 282},
      {{".##.", "####", "####", "####", "####", ".##."}, 276},
      // Too tall for punctuation.
      {std::vector<std::string>(22, "##"), 0},
      // Two strokes in a row: not one crossing per row.
      {{"##..##", "##..##", "##..##", "##..##", "######", "######", "##..##", "##..##"}, 0},
  };
  for (const Case& k : cases) {
    install(k.art);
    // The row count is the failure label; it is distinct for each case (3, 6, 22, 8).
    EXPECT_EQ(classify_punct_shapes(), k.expect) << k.art.size();
  }
}

// An i: a dot of 3 rows, a gap, a stem; width 4.
std::vector<std::string> dotted_i(int gap) {
  // The total height is 3 + gap + 16 rows: for a gap of 2, rows 3 and 4 are blank and the glyph
  // has 21 rows.
  std::vector<std::string> art = {".##.", "####", ".##."};
  for (int i = 0; i < gap; ++i) art.push_back("....");
  for (int i = 0; i < 15; ++i) art.push_back(".##.");
  art.push_back("####");
  return art;
}

TEST_F(ModeClassifier, ANarrowGapBetweenDotAndStemIsClosedInTheStoredGlyph) {
  struct Case {
    int gap;
    bool opened;
  } cases[] = {{2, true}, {3, false}};
  for (const Case& k : cases) {
    const std::vector<std::string> art = dotted_i(k.gap);
    install(art);
    // This first call runs with no store entry (install clears it), and its answer only has to be
    // one of the dot-and-stem codes.
    const int answer = classify_dot_stem_shapes();
    ASSERT_TRUE(answer == 105 || answer == 106 || answer == 167 || answer == 271 ||
                answer == 274)
        << k.gap << ": " << answer;
    GlyphImage g{};
    glyph_art::draw(&g, art);
    StoredGlyph* e = glyph_store_new_entry(&g.header);
    current_glyph_state().current_store_entry = e;
    const int m = stored_glyph_mask_stride(e);
    // Gap 2: (3 + 2 + 3) / 2 = 4, the lower of the two blank rows. Gap 3: 9 / 2 = 4, the middle of
    // the blank rows 3 to 5.
    const int middle = (3 + k.gap + 3) / 2;
    // The snapshot covers rows 0 through rows inclusive, (rows + 1) * stride bytes, and is taken
    // before the call that now has the entry attached.
    std::vector<uint8_t> before(stored_glyph_outer_mask(e),
                                stored_glyph_outer_mask(e) + (e->rows + 1) * m);
    classify_dot_stem_shapes();
    const uint8_t* after = stored_glyph_outer_mask(e);
    for (int r = 0; r <= e->rows; ++r)
      for (int b = 0; b < m; ++b) {
        // When opened, only the middle row must become all 0xFF bytes; every other row, and every
        // row for a gap of 3, must be left byte for byte as before.
        const uint8_t want = k.opened && r == middle ? 0xFF : before[static_cast<size_t>(r * m + b)];
        EXPECT_EQ(after[r * m + b], want) << "gap " << k.gap << " row " << r;
      }
    // The entry is freed in each pass, so the next case starts from a store without it.
    glyph_store_free_entry(e);
  }
}

}  // namespace
