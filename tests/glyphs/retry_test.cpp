// The retry families and their repairs. The decision family reads with
// scripted shape tests that answer only for the copies a case means; the
// modes family reads with the mode classifier, which answers nothing yet,
// so its cases look at the page counters.
#include "5_glyphs/retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/page_store.h"
#include "2_records/char_buffer.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "4_shapes/shape_inputs.h"
#include "5_glyphs/decision.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"
#include "scripted_rules.h"

namespace {

// Returns an all-ink rectangle of rows strings, each width characters long.
std::vector<std::string> block(int rows, int width) {
  return std::vector<std::string>(static_cast<size_t>(rows), std::string(width, '#'));
}

// Saves the global glyph, shape-input and engine state. It points the three scratch glyphs at
// consecutive GlyphImage slots and swaps in the scripted shape tests. TearDown puts every piece
// back.
class Retry : public EngineHeapTest {
 protected:
  scripted_rules::Scripted script;
  ShapeRuleTable table{};
  const ShapeRuleTable* saved_table = nullptr;
  CurrentGlyphState saved_glyph{};
  ShapeTestInputs saved_inputs{};
  EngineState saved_engine{};
  // Holds exactly three GlyphImage slots, used as scratch glyphs a, b and c.
  std::vector<unsigned char> scratch = std::vector<unsigned char>(3 * sizeof(GlyphImage), 0);
  CrossingBlock crossings{};
  PageStats stats{};
  GlyphHolder* holder = nullptr;
  // What each reading saw: the image flags of the glyph under test.
  std::vector<uint32_t> seen;

  void SetUp() override {
    EngineHeapTest::SetUp();
    saved_glyph = current_glyph_state();
    saved_inputs = shape_test_inputs();
    saved_engine = engine_state();
    // The page is 2048 × 2048 at 300 dpi. The notch test lowers the dpi itself.
    engine_state().page_width = 2048;
    engine_state().page_height = 2048;
    engine_state().page_dpi = 300;
    ShapeTestInputs& in = shape_test_inputs();
    in.scratch_glyph_a = reinterpret_cast<GlyphImage*>(scratch.data());
    in.scratch_glyph_b = in.scratch_glyph_a + 1;
    in.scratch_glyph_c = in.scratch_glyph_a + 2;
    in.scratch_crossings = &crossings;
    scripted_rules::active = &script;
    DecisionState& d = decision_state();
    saved_table = d.table;
    // The table is copied and only its functions are replaced, so the table being swapped out is
    // left untouched and is restored in TearDown.
    table = *d.table;
    table.functions = scripted_rules::kScriptedFunctions.data();
    d.table = &table;
    // Test 4 runs in every mode: it reads and records the glyph; the
    // answer comes from `answer`.
    script.decide = [this](int n) {
      // Every test but 4 answers −1. Test 4 also answers −1 when no answer is set.
      if (n != 4) return -1;
      const GlyphImage* g = current_glyph_state().current_glyph;
      seen.push_back(g->header.flags);
      return answer ? answer(g) : -1;
    };
  }
  void TearDown() override {
    decision_state().table = saved_table;
    scripted_rules::active = nullptr;
    current_glyph_state() = saved_glyph;
    shape_test_inputs() = saved_inputs;
    engine_state() = saved_engine;
    // This flag is reset because TheFirstOfTwoPassesKeepsTheNotchRepair sets it.
    char_buffer_state().first_of_two_passes = 0;
    EngineHeapTest::TearDown();
  }

  // Set per case. It sees each copy that test 4 reads and picks the code; left empty, nothing is
  // read.
  std::function<int(const GlyphImage*)> answer;

  // Takes one block from the engine heap and draws art in its glyph image at top, left.
  void make_holder(const std::vector<std::string>& art, int top = 100, int left = 100) {
    holder = heap_alloc_blocks(1);
    ASSERT_NE(holder, nullptr);
    glyph_art::draw(holder->glyph_image, art, top, left);
  }
};

// A 10 × 10 block is all ink, so ink_percent is 100. The single reading sees the holder's own
// image.
TEST_F(Retry, ThePlainStepAloneReadsTheGlyphOnceAsItIs) {
  make_holder(block(10, 10));
  const GlyphImage* read = nullptr;
  answer = [&](const GlyphImage* g) {
    read = g;
    return int{'o'};
  };
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryPlain, &stats), holder);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(read, holder->glyph_image);  // never copied
  EXPECT_EQ(holder->record.code, 'o');
  EXPECT_EQ(holder->record.ink_percent, 100);
}

// With no answer set, the retry returns null and a code set beforehand is reset to 0.
TEST_F(Retry, NothingReadGivesNullAndClearsAPresetCode) {
  make_holder(block(10, 10));
  holder->record.code = 'e';
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryPlain, &stats), nullptr);
  EXPECT_EQ(holder->record.code, 0);
}

// The all-ink 12 × 6 block gets no erosion try in the decision family. The modes family tries it,
// and counts a failure only when nothing was read.
TEST_F(Retry, ErosionNeedsInkAndInTheDecisionFamilyWidth) {
  make_holder(block(12, 6));  // all ink, 6 wide
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryErode, &stats), nullptr);
  EXPECT_EQ(stats.erosion_tries, 0);
  // The mode classifier may read the eroded block; a failure is counted
  // only when it does not.
  const GlyphHolder* read = retry_glyph_modes(holder, 0, &stats, kRetryErode | kRetryModeVariant1);
  EXPECT_EQ(stats.erosion_tries, 1);
  EXPECT_EQ(stats.erosion_failures, read ? 0 : 1);
}

// Without a variant bit the modes family stops under run_guarded with code 8511.
TEST_F(Retry, TheModesFamilyNeedsAVariant) {
  make_holder(block(10, 10));
  EXPECT_EQ(run_guarded([&] {
              retry_glyph_modes(holder, 0, &stats, kRetryPlain);
              return 0;
            }),
            8511);
}

// With variants 2 and 3 both set, mode 2 is the one installed.
TEST_F(Retry, TheModesFamilyInstallsItsVariant) {
  make_holder(block(10, 10));
  retry_glyph_modes(holder, 0, &stats, kRetryPlain | kRetryModeVariant3);
  EXPECT_EQ(current_glyph_state().classifier_mode, 3);
  retry_glyph_modes(holder, 0, &stats, kRetryPlain | kRetryModeVariant2 | kRetryModeVariant3);
  EXPECT_EQ(current_glyph_state().classifier_mode, 2);
}

// A stem with a speck of ink just off its right side: the notch repair
// takes it off.
const std::vector<std::string> kSpur = {
    "######..", "######..", "######..", "######..", "######..", "######..",
    "######.#", "######..", "######..", "######..", "######..", "######..",
};

// At 200 dpi the modes family skips the notch step while the decision family tries it, and that
// try fails with no answer. At 250 dpi the modes family tries it too.
TEST_F(Retry, NotchFillingWaitsForAFineEnoughPageInTheModesFamily) {
  make_holder(kSpur);
  engine_state().page_dpi = 200;
  retry_glyph_modes(holder, 0, &stats, kRetryFillNotches | kRetryModeVariant1);
  EXPECT_EQ(stats.notch_fill_tries, 0);
  retry_glyph_decision(holder, 0, kRetryFillNotches, &stats);
  EXPECT_EQ(stats.notch_fill_tries, 1);
  EXPECT_EQ(stats.notch_fill_failures, 1);
  engine_state().page_dpi = 250;
  retry_glyph_modes(holder, 0, &stats, kRetryFillNotches | kRetryModeVariant1);
  EXPECT_EQ(stats.notch_fill_tries, 2);
}

TEST_F(Retry, ANotchFilledCopyIsReadAndMarked) {
  make_holder(kSpur);
  // Only copies flagged as notch-filled are answered.
  answer = [](const GlyphImage* g) { return (g->header.flags & kRepairNotchesFilled) ? int{'l'} : 0; };
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryPlain | kRetryFillNotches, &stats), holder);
  EXPECT_EQ(holder->record.code, 'l');
  EXPECT_NE(holder->record.flags & kRepairNotchesFilled, 0u);
  EXPECT_EQ(holder->record.width, 6);  // the speck is gone
  // Outside the first of two passes the holder's own glyph is unchanged.
  EXPECT_EQ(holder->glyph_image->header.width, 8);
}

// In the first of two passes the repair is written into the holder's own glyph, which shrinks from
// 8 to 6 wide and carries the flag.
TEST_F(Retry, TheFirstOfTwoPassesKeepsTheNotchRepair) {
  make_holder(kSpur);
  char_buffer_state().first_of_two_passes = 1;
  retry_glyph_decision(holder, 0, kRetryFillNotches, &stats);
  EXPECT_EQ(holder->glyph_image->header.width, 6);
  EXPECT_NE(holder->glyph_image->header.flags & kRepairNotchesFilled, 0u);
}

// A large block with a notch one row high on the right: eroded, the notch
// grows to three rows, narrow enough to be bridged.
std::vector<std::string> notched_block() {
  // Row 15 loses its last four pixels.
  std::vector<std::string> art = block(32, 30);
  art[15] = std::string(26, '#') + "....";
  return art;
}

// The readings come in order: the glyph as it is, the eroded copy, the eroded copy with its gaps
// closed, then notch-filled copies. None is answered, so each step counts one try and one failure.
TEST_F(Retry, AnUnreadErodedCopyGetsItsGapsClosedBeforeTheNotchStep) {
  make_holder(notched_block());
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryPlain | kRetryErode | kRetryFillNotches, &stats),
            nullptr);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], 0u);                               // as it is
  EXPECT_EQ(seen[1], kRepairEroded);                    // eroded
  EXPECT_EQ(seen[2] & (kRepairEroded | kRepairGapsClosed),
            kRepairEroded | kRepairGapsClosed);        // its gap closed
  for (size_t i = 3; i < seen.size(); ++i) EXPECT_NE(seen[i] & kRepairNotchesFilled, 0u);
  EXPECT_EQ(stats.erosion_tries, 1);
  EXPECT_EQ(stats.gap_close_tries, 1);
  EXPECT_EQ(stats.gap_close_failures, 1);
  EXPECT_EQ(stats.erosion_failures, 1);
}

TEST_F(Retry, AnErodedTwiceReadingGetsItsSizeBack) {
  // A 20 × 16 block at top 100, left 200. Only eroded copies are answered, and the answer records
  // how many rows they lost and their size.
  make_holder(block(20, 16), 100, 200);
  int erosions_seen = 0;
  int eroded_rows = 0;
  int eroded_width = 0;
  answer = [&](const GlyphImage* g) {
    if (!(g->header.flags & kRepairEroded)) return 0;
    erosions_seen = 20 - g->header.rows;
    eroded_rows = g->header.rows;
    eroded_width = g->header.width;
    return int{'o'};
  };
  ASSERT_EQ(retry_glyph_decision(holder, 0, kRetryErodeOnce | kRetryErodeTwice, &stats), holder);
  EXPECT_EQ(holder->record.code, 'o');
  EXPECT_NE(holder->record.flags & kRepairEroded, 0u);
  EXPECT_GE(erosions_seen, 4);  // two erosions took rows off
  // The box grows by g for each erosion (g = 2 at scale 0): 2 g in all.
  EXPECT_EQ(holder->record.height, eroded_rows + 4);
  EXPECT_EQ(holder->record.width, eroded_width + 4);
  // The eroded copy holds less ink than the glyph: the glyph's ink counts.
  EXPECT_EQ(holder->record.ink_percent, 100);
}

TEST_F(Retry, ADilatedReadingGetsItsSizeBack) {
  // The 12 × 4 block is answered only when dilated, and the record reports the undilated 12 × 4.
  make_holder(block(12, 4));
  answer = [](const GlyphImage* g) { return (g->header.flags & kRepairDilated) ? int{'1'} : 0; };
  ASSERT_EQ(retry_glyph_decision(holder, 0, kRetryDilate, &stats), holder);
  EXPECT_EQ(holder->record.height, 12);
  EXPECT_EQ(holder->record.width, 4);
  EXPECT_EQ(stats.dilation_tries, 1);
  EXPECT_EQ(stats.dilation_failures, 0);
}

// A ring broken by a one-pixel gap.
const std::vector<std::string> kBrokenRing = {
    "#####.####", "#........#", "#........#", "#........#", "#........#", "##########",
};

// The ring's gap is the single blank in the top row. Only the closed copy is answered.
TEST_F(Retry, AClosedReadingIsMarked) {
  make_holder(kBrokenRing);
  answer = [](const GlyphImage* g) { return (g->header.flags & kRepairClosed) ? int{'o'} : 0; };
  ASSERT_EQ(retry_glyph_decision(holder, 0, kRetryPlain | kRetryClose, &stats), holder)
      << seen.size();
  EXPECT_NE(holder->record.flags & kRepairClosed, 0u);
  EXPECT_EQ(stats.closing_tries, 1);
}

TEST_F(Retry, WithoutRoomForTheTwinNothingIsRead) {
  make_holder(block(10, 10));
  answer = [](const GlyphImage*) { return int{'o'}; };
  // With fault_arm(1) there is no room for the twin, so no reading happens and seen stays empty.
  fault_arm(1);
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryPlain, &stats), nullptr);
  EXPECT_TRUE(seen.empty());
}

TEST_F(Retry, WithoutRoomForTheCopiesOnlyThePlainStepRuns) {
  make_holder(block(10, 10));
  answer = [](const GlyphImage* g) { return (g->header.flags & kRepairEroded) ? int{'o'} : 0; };
  // With fault_arm(2) only the plain reading happens; the eroded copy is never made, and its try
  // is not counted.
  fault_arm(2);
  EXPECT_EQ(retry_glyph_decision(holder, 0, kRetryPlain | kRetryErode, &stats), nullptr);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(stats.erosion_tries, 0);
}

TEST_F(Retry, TheWorkImagesGoBackToTheHeap) {
  make_holder(block(10, 10));
  // Every work image the retry takes must be back in the pool afterwards.
  const long before = pool_bytes_in_use(engine_pool());
  retry_glyph_decision(holder, 0, kRetryPlain | kRetryErode | kRetryDilate | kRetryClose, &stats);
  EXPECT_EQ(pool_bytes_in_use(engine_pool()), before);
}

// ---- closing and dilation ------------------------------------------------------------

class Morphology : public EngineHeapTest {
 protected:
  // src and dst are glyph records. The page is set to 2048 × 2048 for each case and restored
  // afterwards.
  glyph_art::Glyph src;
  glyph_art::Glyph dst;
  EngineState saved_engine{};
  void SetUp() override {
    EngineHeapTest::SetUp();
    saved_engine = engine_state();
    engine_state().page_width = 2048;
    engine_state().page_height = 2048;
  }
  void TearDown() override {
    engine_state() = saved_engine;
    EngineHeapTest::TearDown();
  }
};

TEST_F(Morphology, ClosingFillsAOnePixelGapAndKeepsTheOutline) {
  glyph_art::draw(src.get(), kBrokenRing, 10, 20);
  // The gap is filled and the six rows keep their place; the returned 6 matches the row count.
  ASSERT_EQ(glyph_close(dst.get(), src.get()), 6);
  EXPECT_EQ(glyph_art::text(dst.get()),
            (std::vector<std::string>{"##########", "#........#", "#........#", "#........#",
                                      "#........#", "##########"}));
  EXPECT_EQ(dst->header.top, 10);
  EXPECT_EQ(dst->header.left, 20);
}

TEST_F(Morphology, DilationGrowsByAPixelOnEverySideAndKeepsTheOrigin) {
  glyph_art::draw(src.get(), {"#"}, 10, 20);
  // One pixel grows into a 3 × 3 square, and the return value 3 matches the rows. top and left
  // stay at the source's origin.
  ASSERT_EQ(glyph_dilate(dst.get(), src.get()), 3);
  EXPECT_EQ(glyph_art::text(dst.get()), (std::vector<std::string>{"###", "###", "###"}));
  EXPECT_EQ(dst->header.top, 10);
  EXPECT_EQ(dst->header.left, 20);
}

TEST_F(Morphology, ADilationBeyondSixtyFourIsHalved) {
  // Halving keeps to the page, so the page image is set up first. Sixty-four rows would grow past
  // 64, so the result comes back at scale_shift 1.
  ASSERT_NE(image_init(2048, 2048, 1), nullptr);  // halving keeps to the page
  glyph_art::draw(src.get(), block(64, 10), 10, 20);
  ASSERT_GT(glyph_dilate(dst.get(), src.get()), 0);
  EXPECT_LE(dst->header.rows, 64);
  EXPECT_EQ(dst->header.scale_shift, 1);
  EXPECT_EQ(dst->header.top, 10);
}

TEST_F(Morphology, WithoutAWorkBufferNothingIsMade) {
  glyph_art::draw(src.get(), {"##", "##"}, 0, 0);
  // With fault_arm(1, true), both calls return 0 without making a result. fault_disarm then clears
  // the fault for later cases.
  fault_arm(1, true);
  EXPECT_EQ(glyph_close(dst.get(), src.get()), 0);
  EXPECT_EQ(glyph_dilate(dst.get(), src.get()), 0);
  fault_disarm();
}

}  // namespace
