// Tightening the current stored glyph's outer mask by a glyph row.
#include <gtest/gtest.h>

#include <vector>

#include "2_records/glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "4_shapes/measures.h"

namespace {

// A stored glyph of 6 rows x 12 columns with zeroed masks behind its header.
struct StoreEntryFixture : ::testing::Test {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
  GlyphImage current{};
  GlyphImage classified{};
  CurrentGlyphState saved{};

  StoredGlyph* entry() { return reinterpret_cast<StoredGlyph*>(bytes.data()); }
  const uint8_t* outer_row(int r) {
    return stored_glyph_outer_mask(entry()) + r * stored_glyph_mask_stride(entry());
  }

  void SetUp() override {
    saved = current_glyph_state();
    StoredGlyph* e = entry();
    e->rows = 6;
    e->width = 12;
    e->bytes_per_row = 2;
    e->outer_mask = 64;
    current.header.rows = 4;
    current.header.width = 12;
    current.header.top = 102;
    classified.header.top = 100;
    CurrentGlyphState& g = current_glyph_state();
    g.current_glyph = &current;
    g.base_glyph = &classified;
    g.current_store_entry = e;
  }
  void TearDown() override { current_glyph_state() = saved; }
};

TEST_F(StoreEntryFixture, SetsTheWholeRowShiftedByTheCopysOffset) {
  repair_fill_glyph_row(1);  // row 1 of a copy that starts 2 rows lower
  EXPECT_EQ(outer_row(3)[0], 0xFF);
  EXPECT_EQ(outer_row(3)[1], 0xF0);  // bits 0..11 only
  for (int r : {0, 1, 2, 4, 5, 6}) {
    EXPECT_EQ(outer_row(r)[0], 0) << r;
    EXPECT_EQ(outer_row(r)[1], 0) << r;
  }
}

TEST_F(StoreEntryFixture, ScaledCopyShiftsItsOffset) {
  current.header.scale_shift = 1;
  current.header.top = 104;  // 4 page rows = 2 rows of the halved copy
  repair_fill_glyph_row(2);
  EXPECT_EQ(outer_row(4)[0], 0xFF);
  EXPECT_EQ(outer_row(2)[0], 0);
}

TEST_F(StoreEntryFixture, NothingForRowZeroOrWithoutAnEntry) {
  repair_fill_glyph_row(0);
  current_glyph_state().current_store_entry = nullptr;
  repair_fill_glyph_row(2);
  for (int r = 0; r <= 6; ++r) EXPECT_EQ(outer_row(r)[0], 0) << r;
}

TEST_F(StoreEntryFixture, ARowOutsideTheMaskIsLeftAlone) {
  repair_fill_glyph_row(9);  // stored row 11: beyond the mask's 7 rows
  for (size_t i = 64; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace
