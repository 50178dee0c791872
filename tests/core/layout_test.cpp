// Page layout: the driver's rectangles and resolutions, the final units,
// the transition map, and block records from region maps.
#include "8_driver/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "engine_fixture.h"
#include "render_text.h"

namespace {

struct RectCase {
  int type;
  int top, bottom, left, right;
};

class PageLayoutTest : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    const std::string font = test_font_path();
    ASSERT_FALSE(font.empty()) << "training font missing";
    TextRenderer text(font, 40);
    ASSERT_TRUE(text.ok());
    // Two lines of text, their ink from column 40 on.
    text.draw(page_, "the reading machine", 40, 80);
    text.draw(page_, "takes a printed page", 40, 140);
    store_page(page_);
    engine_state().page_dpi = 200;
  }

  // Every inked pixel of the rectangle (8-pixel units, before layout)
  // lies in a band of one of blocks [from, to), counted in final units.
  void expect_ink_covered(const RectCase& c, int from, int to) const {
    const LayoutState& s = layout_state();
    for (int y = 8 * c.top; y < 8 * c.bottom; ++y)
      for (int x = 8 * c.left; x < 8 * c.right; ++x) {
        if (!page_.pixel(y, x) || x == 0 || x == page_.width - 1) continue;
        bool inside = false;
        for (int k = from; k < to && !inside; ++k) {
          const BlockRecord& b = s.blocks[k];
          int row = b.top;
          for (int i = 0; i < b.band_count && !inside; ++i) {
            const BandRecord& band = s.bands[b.first_band + i];
            inside = y >= 8 * row && y < 8 * (row + band.rows) && x >= 8 * band.left &&
                     x < 8 * (band.right + 1);
            row += band.rows;
          }
        }
        ASSERT_TRUE(inside) << "pixel " << y << "," << x << " of rectangle type " << c.type;
      }
  }
  // Blocks [from, to) are text blocks inside the rectangle in final units
  // (the map row above a region joins its first band, so a block may start
  // one row above, and an edge may reach one map cell's worth of columns
  // beyond: `slack` 8-pixel columns), their bands within their columns.
  void expect_blocks_inside(const RectCase& c, int from, int to, int slack = 0) const {
    const LayoutState& s = layout_state();
    for (int k = from; k < to; ++k) {
      const BlockRecord& b = s.blocks[k];
      EXPECT_EQ(b.flags, kBlockText) << c.type;
      EXPECT_GE(b.top, c.top - 1) << c.type;
      EXPECT_LE(b.top + b.height, c.bottom) << c.type;
      EXPECT_GE(b.left, c.left) << c.type;
      EXPECT_LE(8 * b.left + b.width, 8 * (c.right + slack)) << c.type;
      for (int i = 0; i < b.band_count; ++i) {
        const BandRecord& band = s.bands[b.first_band + i];
        EXPECT_GE(band.left, b.left) << c.type;
        EXPECT_LT(band.right, b.left + b.width / 8) << c.type;
      }
    }
  }
  TestBitmap page_{512, 256};
};

TEST_F(PageLayoutTest, TheOneBlockModeTakesTheRectangleInFinalUnits) {
  const RectCase cases[] = {{-1, 0, 32, 0, 64}, {-1, 5, 20, 3, 50}, {-1, 2, 31, 7, 9}};
  for (const auto& c : cases) {
    RegionRect rect{static_cast<int16_t>(c.type), static_cast<int16_t>(c.top),
                    static_cast<int16_t>(c.bottom), static_cast<int16_t>(c.left),
                    static_cast<int16_t>(c.right)};
    page_layout(&rect, 1);
    const LayoutState& s = layout_state();
    ASSERT_EQ(s.block_count, 1) << c.top;
    ASSERT_EQ(s.band_count, 1);
    const BlockRecord& b = s.blocks[0];
    EXPECT_EQ(b.flags, kBlockText);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.height, c.bottom - c.top);
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.width, (c.right - c.left) * 8);
    EXPECT_EQ(b.band_count, 1);
    EXPECT_EQ(b.first_band, 0);
    EXPECT_EQ(s.bands[0].rows, c.bottom - c.top);
    EXPECT_EQ(s.bands[0].left, c.left);
    EXPECT_EQ(s.bands[0].right, c.right - 1);
    // The bands sit right behind the used blocks.
    EXPECT_EQ(reinterpret_cast<const void*>(s.bands), reinterpret_cast<const void*>(s.blocks + 1));
    // The caller's rectangle now counts map rows.
    EXPECT_EQ(rect.top, 2 * c.top);
    EXPECT_EQ(rect.bottom, 2 * c.bottom);
  }
}

TEST_F(PageLayoutTest, AutomaticModesGiveTextBlocksInFinalUnits) {
  const RectCase cases[] = {
      {0, 0, 32, 0, 64}, {1, 0, 32, 0, 64}, {2, 0, 32, 0, 64}, {0, 2, 31, 3, 50}, {3, 5, 20, 3, 50},
  };
  for (const auto& c : cases) {
    RegionRect rect{static_cast<int16_t>(c.type), static_cast<int16_t>(c.top),
                    static_cast<int16_t>(c.bottom), static_cast<int16_t>(c.left),
                    static_cast<int16_t>(c.right)};
    page_layout(&rect, 1);
    const LayoutState& s = layout_state();
    EXPECT_TRUE(s.full_resolution);
    ASSERT_GE(s.block_count, 1) << c.type;
    expect_blocks_inside(c, 0, s.block_count);
    expect_ink_covered(c, 0, s.block_count);
    EXPECT_EQ(reinterpret_cast<const void*>(s.bands), reinterpret_cast<const void*>(s.blocks + s.block_count));
    EXPECT_EQ(rect.top, 2 * c.top);
    EXPECT_EQ(rect.bottom, 2 * c.bottom);
  }
}

TEST_F(PageLayoutTest, MissingMapsSendTheRectangleToHalfResolution) {
  // Requests from here: block table, transition map, cell map (refused),
  // vertical map, then the three maps again at half size.
  fault_arm(3);
  const RectCase c{0, 5, 20, 3, 50};
  RegionRect rect{0, 5, 20, 3, 50};
  page_layout(&rect, 1);
  fault_disarm();
  const LayoutState& s = layout_state();
  EXPECT_FALSE(s.full_resolution);
  EXPECT_EQ(s.cells, 512 / 32);
  EXPECT_EQ(s.map_rows, 256 / 8);
  // Rows were already 8-pixel rows at half resolution; columns of 16
  // pixels come back as even 8-pixel columns.
  EXPECT_EQ(rect.top, 5);
  EXPECT_EQ(rect.left, 1);
  ASSERT_GE(s.block_count, 1);
  // Edges are whole 16-pixel columns: the right one may pass the
  // rectangle's by one.
  const RectCase even{0, 5, 20, 2, 50};
  expect_blocks_inside(even, 0, s.block_count, 2);
  expect_ink_covered(c, 0, s.block_count);
  for (int k = 0; k < s.block_count; ++k) {
    EXPECT_EQ(s.blocks[k].left % 2, 0) << k;
    EXPECT_EQ(s.blocks[k].width % 16, 0) << k;
  }
}

TEST_F(PageLayoutTest, RequiredTablesThatCannotBeHadRaise) {
  // Both may come from the large blocks, so every request from the n-th
  // on fails.
  for (long nth : {1L, 2L}) {
    fault_arm(nth, true);
    RegionRect rect{-1, 0, 32, 0, 64};
    int code = 0;
    try {
      page_layout(&rect, 1);
    } catch (const EngineError& e) {
      code = e.code;
    }
    fault_disarm();
    EXPECT_EQ(code, 1902) << nth;
  }
}

TEST_F(PageLayoutTest, SeveralRectanglesKeepTheirOwnUnitsAndOrder) {
  // One-block strips above and beside an automatic rectangle.
  RegionRect rects[3] = {{-1, 0, 4, 0, 30}, {0, 4, 32, 0, 64}, {-1, 30, 32, 40, 41}};
  page_layout(rects, 3);
  const LayoutState& s = layout_state();
  ASSERT_GE(s.block_count, 3);
  const int last = s.block_count - 1;
  EXPECT_EQ(s.blocks[0].top, 0);
  EXPECT_EQ(s.blocks[0].height, 4);
  EXPECT_EQ(s.blocks[0].left, 0);
  EXPECT_EQ(s.blocks[0].first_band, 0);
  EXPECT_EQ(s.blocks[last].top, 30);
  EXPECT_EQ(s.blocks[last].height, 2);
  EXPECT_EQ(s.blocks[last].left, 40);
  EXPECT_EQ(s.blocks[last].first_band, s.band_count - 1);
  const RectCase automatic{0, 4, 32, 0, 64};
  expect_blocks_inside(automatic, 1, last);
  expect_ink_covered(automatic, 1, last);
  for (int k = 1; k < s.block_count; ++k)
    EXPECT_EQ(s.blocks[k].first_band, s.blocks[k - 1].first_band + s.blocks[k - 1].band_count) << k;
}

// Colour changes along pixel row y within 32-pixel word w, the first
// pixel compared with the one before it (white before the row).
int changes_in_word(const TestBitmap& page, int y, int w) {
  int n = 0;
  for (int x = 32 * w; x < 32 * w + 32; ++x)
    if (page.pixel(y, x) != (x > 0 && page.pixel(y, x - 1))) ++n;
  return n;
}

TEST_F(EngineHeapTest, TransitionMapCountsChangesAcrossByteAndWordBoundaries) {
  TestBitmap page(256, 64);
  // Row 8: [10, 20) in word 0; one pixel at 40 in word 1; [60, 70) across
  // the boundary of words 1 and 2; a run to the row's end from 230.
  page.fill(8, 10, 1, 10);
  page.fill(8, 40, 1, 1);
  page.fill(8, 60, 1, 10);
  page.fill(8, 230, 1, 26);
  // Row 16: alternating pixels in word 3.
  for (int x = 96; x < 128; x += 2) page.set(16, x);
  // Row 17 is never sampled.
  page.fill(17, 0, 1, 256);
  store_page(page);
  RegionRect rect{-1, 0, 8, 0, 32};
  page_layout(&rect, 1);
  const LayoutState& s = layout_state();
  ASSERT_EQ(s.transition_words, 8);
  ASSERT_EQ(s.transition_rows, 8);
  const uint8_t* map = s.transition_map;
  EXPECT_EQ(map[8 * 1 + 0], 2);
  EXPECT_EQ(map[8 * 1 + 1], 3);  // 40, 41 and the start at 60
  EXPECT_EQ(map[8 * 1 + 2], 1);  // the run from word 1 ends at 70
  EXPECT_EQ(map[8 * 1 + 7], 2);  // the frame clears the last pixel
  EXPECT_EQ(map[8 * 2 + 3], 32);
  // The store's white frame: the first and last pixel of every row.
  for (int y = 0; y < page.height; ++y) {
    page.row(y)[0] &= 0x7F;
    page.row(y)[page.stride - 1] &= 0xFE;
  }
  for (int y = 0; y < 8; ++y)
    for (int w = 0; w < 8; ++w)
      EXPECT_EQ(map[8 * y + w], changes_in_word(page, 8 * y, w)) << y << " " << w;
}

TEST_F(PageLayoutTest, TransitionMapSurvivesLaterAllocations) {
  RegionRect rect{-1, 0, 32, 0, 64};
  page_layout(&rect, 1);
  const LayoutState& s = layout_state();
  std::vector<uint8_t> before(s.transition_map, s.transition_map + s.transition_words * s.transition_rows);
  // Row 64 crosses the first line's letters from pixel 40 on.
  ASSERT_GT(changes_in_word(page_, 64, 1), 0);
  ASSERT_EQ(before[s.transition_words * 8 + 1], changes_in_word(page_, 64, 1));
  // The block table was shrunk: a block taken now must not overlap the map.
  void* later = engine_alloc(1, 200000, kAllocFill, page_list());
  ASSERT_NE(later, nullptr);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(s.transition_map[i], before[i]) << i;
}

// ---- final units of hand-built blocks -----------------------------------------------

struct BandShape {
  int rows, left, right;
};

class BlockTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayoutState& s = layout_state();
    s = LayoutState{};
    s.blocks = blocks_;
    s.bands = bands_;
  }
  // Appends a block made of the given bands.
  void add_block(int top, int height, const std::vector<BandShape>& bands) {
    LayoutState& s = layout_state();
    BlockRecord& b = blocks_[s.block_count++];
    b = BlockRecord{};
    b.flags = kBlockText;
    b.top = static_cast<int16_t>(top);
    b.height = static_cast<int16_t>(height);
    b.first_band = static_cast<int16_t>(s.band_count);
    b.band_count = static_cast<int16_t>(bands.size());
    for (const auto& band : bands)
      bands_[s.band_count++] = {static_cast<int16_t>(band.rows), static_cast<int16_t>(band.left),
                                static_cast<int16_t>(band.right)};
  }
  std::vector<int> rows_of(int block) const {
    const LayoutState& s = layout_state();
    std::vector<int> rows;
    for (int i = 0; i < blocks_[block].band_count; ++i)
      rows.push_back(s.bands[blocks_[block].first_band + i].rows);
    return rows;
  }
  BlockRecord blocks_[kMaxBlocks] = {};
  BandRecord bands_[kMaxBands] = {};
};

struct FoldCase {
  const char* name;
  std::vector<BandShape> bands;
  std::vector<int> rows_after;
};

TEST_F(BlockTableTest, ThinBandsFoldIntoTheWiderNeighbourAndRowsHalve) {
  const FoldCase cases[] = {
      {"first band has no previous", {{1, 0, 4}, {10, 0, 9}}, {6}},
      {"next band wider", {{10, 0, 5}, {2, 0, 9}, {20, 0, 8}}, {5, 11}},
      {"previous band wider", {{10, 0, 8}, {2, 0, 9}, {20, 0, 5}}, {6, 10}},
      {"equal extents go to the previous", {{10, 0, 5}, {2, 0, 9}, {20, 2, 7}}, {6, 10}},
      {"last band goes to the previous", {{10, 0, 5}, {1, 0, 9}}, {6}},
      {"odd rows round up and down in turn", {{3, 0, 1}, {5, 0, 1}, {7, 0, 1}, {4, 0, 1}},
       {2, 2, 4, 2}},
      {"an only band stays", {{2, 0, 1}}, {1}},
  };
  for (const auto& c : cases) {
    SetUp();
    int height = 0;
    for (const auto& b : c.bands) height += b.rows;
    add_block(7, height, c.bands);
    normalise_block_bands(0, 1, true);
    EXPECT_EQ(rows_of(0), c.rows_after) << c.name;
    EXPECT_EQ(blocks_[0].top, 3) << c.name;
    EXPECT_EQ(blocks_[0].height, (height + 1) / 2) << c.name;
    EXPECT_EQ(layout_state().band_count, static_cast<int>(c.rows_after.size())) << c.name;
  }
}

TEST_F(BlockTableTest, RemovedBandsMoveTheLaterBlocksBands) {
  add_block(0, 12, {{10, 0, 5}, {2, 0, 9}});
  add_block(12, 8, {{8, 1, 3}});
  add_block(20, 4, {{1, 0, 3}, {3, 0, 3}});
  normalise_block_bands(0, 3, true);
  const LayoutState& s = layout_state();
  EXPECT_EQ(s.band_count, 3);
  EXPECT_EQ(blocks_[1].first_band, 1);
  EXPECT_EQ(blocks_[2].first_band, 2);
  EXPECT_EQ(rows_of(0), std::vector<int>{6});
  EXPECT_EQ(rows_of(1), std::vector<int>{4});
  EXPECT_EQ(rows_of(2), std::vector<int>{2});
  EXPECT_EQ(s.bands[1].left, 1);
}

TEST_F(BlockTableTest, HalfResolutionDoublesColumnsOnly) {
  add_block(5, 6, {{1, 3, 7}, {5, 2, 9}});
  normalise_block_bands(0, 1, false);
  EXPECT_EQ(blocks_[0].top, 5);
  EXPECT_EQ(blocks_[0].height, 6);
  EXPECT_EQ(rows_of(0), (std::vector<int>{1, 5}));
  EXPECT_EQ(bands_[0].left, 6);
  EXPECT_EQ(bands_[0].right, 14);
  EXPECT_EQ(bands_[1].left, 4);
  EXPECT_EQ(bands_[1].right, 18);
}

// ---- blocks from labelled region maps ----------------------------------------------

class BlockRecordsTest : public BlockTableTest {
 protected:
  static constexpr int kCells = 8;
  static constexpr int kRows = 12;
  void SetUp() override {
    BlockTableTest::SetUp();
    LayoutState& s = layout_state();
    s.cells = kCells;
    s.map_rows = kRows;
    std::fill(std::begin(labels_), std::end(labels_), 0);
    std::fill(std::begin(gaps_), std::end(gaps_), 0);
    for (int i = 0; i < 256; ++i) merged_[i] = static_cast<uint8_t>(i);
    std::fill(std::begin(class_), std::end(class_), 2);
    std::fill(std::begin(bottom_), std::end(bottom_), 0);
    std::fill(std::begin(order_), std::end(order_), 0);
  }
  void paint(int label, int row, int first_cell, int last_cell) {
    for (int c = first_cell; c <= last_cell; ++c) labels_[row * kCells + c] = static_cast<uint8_t>(label);
  }
  BlockSource source() const { return {labels_, gaps_, merged_, class_, bottom_, order_}; }

  uint8_t labels_[kCells * kRows];
  uint8_t gaps_[kCells * kRows];
  uint8_t merged_[256];
  uint8_t class_[256];
  int16_t bottom_[256];
  int16_t order_[256];
};

TEST_F(BlockRecordsTest, AStepInAndOutGivesOneBandPerStep) {
  // Region 1: cells 2-5 on rows 2-3, 1-5 on rows 4-5, 2-5 on rows 6-7, a
  // blank row 8 inside it, ending with row 9.
  paint(1, 2, 2, 5);
  paint(1, 3, 2, 5);
  paint(1, 4, 1, 5);
  paint(1, 5, 1, 5);
  paint(1, 6, 2, 5);
  paint(1, 7, 2, 5);
  paint(1, 9, 2, 5);
  bottom_[1] = 10;
  order_[1] = 1;
  const RegionRect rect{0, 0, kRows, 0, 16};
  ASSERT_EQ(write_block_records(&rect, 1, source()), 1);
  const BlockRecord& b = blocks_[0];
  EXPECT_EQ(b.flags, kBlockText);
  EXPECT_EQ(b.top, 1);
  ASSERT_EQ(b.band_count, 3);
  const LayoutState& s = layout_state();
  // The row above the region joins the first band; the blank row inside
  // the region joins the band above it.
  const BandShape want[] = {{3, 3, 12}, {2, 1, 12}, {4, 3, 12}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.bands[i].rows, want[i].rows) << i;
    EXPECT_EQ(s.bands[i].left, want[i].left) << i;
    EXPECT_EQ(s.bands[i].right, want[i].right) << i;
  }
  EXPECT_EQ(b.height, 9);
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.width, (12 - 1 + 1) * 8);
}

TEST_F(BlockRecordsTest, GapBitsWidenTheEdgesWithinTheRectangle) {
  struct Case {
    int gap_left, gap_right;
    int rect_left, rect_right;
    int left, right;
  } cases[] = {
      {0, 0, 0, 16, 5, 10},  {4, 0, 0, 16, 3, 10},  {8, 0, 0, 16, 2, 10}, {12, 0, 0, 16, 3, 10},
      {0, 4, 0, 16, 5, 11},  {0, 12, 0, 16, 5, 10}, {8, 4, 4, 10, 4, 10}, {0, 0, 6, 9, 6, 9},
  };
  for (const auto& c : cases) {
    SetUp();
    paint(1, 0, 3, 4);
    gaps_[2] = static_cast<uint8_t>(c.gap_left);
    gaps_[5] = static_cast<uint8_t>(c.gap_right);
    bottom_[1] = 1;
    order_[1] = 1;
    const RegionRect rect{0, 0, kRows, static_cast<int16_t>(c.rect_left),
                          static_cast<int16_t>(c.rect_right)};
    ASSERT_EQ(write_block_records(&rect, 1, source()), 1);
    EXPECT_EQ(bands_[0].left, c.left) << c.gap_left << " " << c.gap_right;
    EXPECT_EQ(bands_[0].right, c.right) << c.gap_left << " " << c.gap_right;
  }
}

TEST_F(BlockRecordsTest, BlocksFollowTheReadingOrderAndSkipUnorderedRegions) {
  paint(1, 1, 0, 1);  // read second
  paint(2, 1, 4, 7);  // not text, read first
  paint(3, 5, 0, 7);  // no order: never a block
  paint(4, 8, 0, 7);  // read third
  bottom_[1] = 2;
  bottom_[2] = 2;
  bottom_[4] = 9;
  order_[1] = 2;
  order_[2] = 1;
  order_[4] = 4;  // slot 3 stays empty and is dropped
  class_[2] = 3;
  class_[4] = 4;
  const RegionRect rect{0, 0, kRows, 0, 16};
  ASSERT_EQ(write_block_records(&rect, 4, source()), 3);
  EXPECT_EQ(blocks_[0].flags, kBlockNotText);
  EXPECT_EQ(blocks_[0].left, 7);
  EXPECT_EQ(blocks_[1].flags, kBlockText);
  EXPECT_EQ(blocks_[1].left, 0);
  EXPECT_EQ(blocks_[2].flags, kBlockText);
  EXPECT_EQ(blocks_[2].top, 7);
}

TEST_F(BlockRecordsTest, MoreOrderedRegionsThanSlotsRaise) {
  paint(1, 1, 0, 1);
  paint(2, 3, 0, 1);
  bottom_[1] = 2;
  bottom_[2] = 4;
  order_[1] = 1;
  order_[2] = 2;
  const RegionRect rect{0, 0, kRows, 0, 16};
  int code = 0;
  try {
    write_block_records(&rect, 1, source());
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 6501);
}

}  // namespace
