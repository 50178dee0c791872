// The per-word cache of template scores by page box.
#include "7_lexicon/shape_store.h"

#include <gtest/gtest.h>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/page_store.h"
#include "1_base/resource.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/templates.h"
#include "6_lines/char_recheck.h"
#include "core/drawn_page.h"
#include "core/engine_fixture.h"

namespace {

// Keeps a copy of the engine state from SetUp and puts it back in TearDown, so the page size, dpi
// and template-set count set here do not carry into other tests.
class ShapeStoreTest : public EngineHeapTest {
 protected:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 192;

  void SetUp() override {
    EngineHeapTest::SetUp();
    saved_ = engine_state();
    engine_state().page_width = kWidth;
    engine_state().page_height = kHeight;
    engine_state().page_dpi = 200;
    resources_open();
    ASSERT_GE(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
    engine_state().template_sets = 1;
  }
  void TearDown() override {
    release_template_set();
    resources_close();
    engine_state() = saved_;
    EngineHeapTest::TearDown();
  }

  // A page with one filled block at rows 20..39, columns 30..41.
  void store_page() {
    // The block is 20 rows by 12 columns, so a box around it should be moved to top 20, left 30,
    // height 20, width 12.
    store_drawn_page(kWidth, kHeight, [](int y, int x) { return y >= 20 && y < 40 && x >= 30 && x < 42; });
  }

  EngineState saved_;
};

TEST_F(ShapeStoreTest, AddingAnswersNewListedOrRefused) {
  ShapeStore* store = shape_store_create(2);
  ASSERT_NE(store, nullptr);
  const struct {
    int top, left, height, width, code, answer;
  } cases[] = {
      {10, 10, 20, 12, 'a', 2}, {10, 10, 20, 12, 'a', 1}, {10, 10, 20, 12, 'o', 2},
      {10, 10, 0, 12, 'a', 0},  {10, 10, 20, -1, 'a', 0}, {-3, 10, 20, 12, 'a', 0},
      {0x8000, 10, 20, 12, 'a', 0},
  };
  // Answer 2 is a code new to its box, 1 is a code the box already lists, and 0 is a refused box
  // (zero height, negative width, negative top, or a top of 0x8000).
  for (const auto& c : cases)
    EXPECT_EQ(shape_store_add(store, c.top, c.left, c.height, c.width, c.code), c.answer)
        << c.top << " " << c.height << " " << char(c.code);
  // More boxes than the room made, and more codes than the first list holds.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(shape_store_add(store, 50 + i, 10, 20, 12, 'e'), 2) << i;
  // Box 50 is entries[1] and already lists 'e', so 'e' answers 1 and the other letters answer 2;
  // the test only asks for at least 1.
  for (int c = 'a'; c <= 'z'; ++c) EXPECT_GE(shape_store_add(store, 50, 10, 20, 12, c), 1);
  // 31 boxes: the one at row 10 plus the 30 at rows 50..79; the a..z loop adds no box because row
  // 50 is already stored.
  EXPECT_EQ(store->count, 31);
  EXPECT_EQ(store->entries[1].code_count, 26u);
  EXPECT_EQ(shape_store_add(nullptr, 1, 1, 1, 1, 'a'), 0);
  EXPECT_EQ(shape_store_create(0), nullptr);
  shape_store_free(store);
  shape_store_free(nullptr);
}

TEST_F(ShapeStoreTest, LookupsMoveTheBoxOntoTheMeasuredGlyph) {
  store_page();
  ShapeStore* store = shape_store_create(4);
  ASSERT_NE(store, nullptr);
  // The box at rows 15..44 and columns 25..48 encloses the block, so its lookups should shrink
  // onto the block.
  ASSERT_EQ(shape_store_add(store, 15, 25, 30, 24, 'o'), 2);
  ASSERT_EQ(shape_store_add(store, 15, 25, 30, 24, 'l'), 2);
  ASSERT_EQ(shape_store_add(store, 100, 100, 20, 20, 'a'), 2);  // blank paper
  shape_store_score(store);

  // The scores the template scoring gives the same glyph.
  CharRecord box{};
  box.top = 15;
  box.left = 25;
  box.height = 30;
  box.width = 24;
  CharRecord* boxes[] = {&box};
  GlyphImage glyph{};
  // A glyph cut from the same box and scored by score_word_letters gives the values that each
  // lookup is expected to return.
  ASSERT_EQ(glyph_from_boxes(&glyph, boxes, 1), 1);
  const uint8_t letters[2] = {'o', 'l'};
  uint8_t expected[2] = {};
  score_word_letters(&glyph, letters, expected, 2);

  for (int k = 0; k < 2; ++k) {
    int16_t top = 15, left = 25, height = 30, width = 24;
    uint8_t ink = 0, median = 0;
    EXPECT_EQ(shape_store_lookup(store, &top, &left, &height, &width, &ink, &median, letters[k]),
              expected[k]);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(left, 30);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(width, 12);
    // Ink 100 because every pixel of the block is set.
    EXPECT_EQ(ink, 100);
    EXPECT_GT(median, 0);
  }
  int16_t top = 100, left = 100, height = 20, width = 20;
  uint8_t ink = 7, median = 7;
  // A box with no ink answers 0 and leaves all of its outputs unchanged, as the checks on top and
  // ink show.
  EXPECT_EQ(shape_store_lookup(store, &top, &left, &height, &width, &ink, &median, 'a'), 0)
      << "no glyph in the box";
  EXPECT_EQ(top, 100);
  EXPECT_EQ(ink, 7);

  const struct {
    int16_t top, left, height, width;
    int code;
  } misses[] = {{15, 25, 30, 24, 'x'}, {15, 25, 30, 23, 'o'}, {15, 25, 0, 24, 'o'}};
  for (const auto& m : misses) {
    int16_t t = m.top, l = m.left, h = m.height, w = m.width;
    EXPECT_EQ(shape_store_lookup(store, &t, &l, &h, &w, &ink, &median, m.code), 0xFFFF);
  }
  EXPECT_EQ(shape_store_lookup(nullptr, &top, &left, &height, &width, &ink, &median, 'a'), 0xFFFF);
  shape_store_free(store);
}

}  // namespace
