// The cut table and the cut search: ordering and merging of cut paths, the
// guard on the 15th interior cut, sure cuts at blank columns, and pieces
// wider than a byte's range of columns.
#include "5_glyphs/cut_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/heap.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/cut_lattice.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"

namespace {

constexpr int kRows = 12;

class CutTableTest : public ::testing::Test {
 protected:
  void SetUp() override { cut_table_bind(storage_.data(), kRows); }
  void TearDown() override { cut_table().storage = nullptr; }

  // The interior cuts as (first-row column, strength) pairs, left to right.
  static std::vector<std::pair<int, int>> cuts() {
    std::vector<std::pair<int, int>> out;
    const CutTable& t = cut_table();
    for (int i = 1; i <= t.count; ++i) out.emplace_back(t.entries[i].path[0], t.entries[i].strength);
    return out;
  }

  std::vector<GlyphCutColumn> storage_ = std::vector<GlyphCutColumn>(kCutTableEntries * kRows);
};

TEST_F(CutTableTest, EntriesRunLeftToRightAndEqualPathsMergeKeepingTheSmallerStrength) {
  struct Add {
    int column, strength;
  };
  struct Case {
    const char* what;
    std::vector<Add> adds;
    std::vector<std::pair<int, int>> expected;
  };
  const Case cases[] = {
      {"later smaller sums move in front", {{30, 0}, {10, 1}, {20, 2}}, {{10, 1}, {20, 2}, {30, 0}}},
      {"an equal path keeps the smaller strength", {{20, 2}, {20, 1}}, {{20, 1}}},
      {"... whichever came first", {{20, 1}, {40, 0}, {20, 3}}, {{20, 1}, {40, 0}}},
      {"a sure cut overrides a weak one", {{20, 3}, {20, 0}}, {{20, 0}}},
  };
  for (const Case& c : cases) {
    cut_table_add(0, 0, 0);
    for (const Add& a : c.adds) EXPECT_EQ(cut_table_add(a.column, kRows, a.strength), 1) << c.what;
    cut_table_add(50, kRows, -1);  // the right edge
    cut_table_add(50, 0, -2);
    EXPECT_EQ(cuts(), c.expected) << c.what;
    const CutTable& t = cut_table();
    EXPECT_EQ(t.entries[t.count + 1].path[0], 50) << c.what;
    EXPECT_EQ(t.entries[0].path[kRows - 1], 0) << c.what;
  }
}

TEST_F(CutTableTest, PathsWithTheSameSumButOtherColumnsStayApart) {
  cut_table_add(0, 0, 0);
  cut_table_add(10, kRows / 2, 1);
  cut_path_extend(kRows / 2, 12);  // sum 132
  cut_table_add(11, kRows, 2);     // sum 132 as well, another path
  cut_table_add(50, kRows, -1);
  cut_table_add(50, 0, -2);
  EXPECT_EQ(cut_table().count, 2);
}

TEST_F(CutTableTest, DiagonalRowsRunBetweenTheirEnds) {
  cut_table_add(0, 0, 0);
  cut_table().window_start = 100;
  cut_table_add(0, 2, 0);
  cut_path_diagonal(3, 0, 8);  // 0 + round(k * 8 / 4): 0, 2, 4
  cut_path_extend(7, 8);
  const CutEntry& e = cut_table().entries[1];
  ASSERT_EQ(e.rows_filled, kRows);
  const int expected[kRows] = {100, 100, 100, 102, 104, 108, 108, 108, 108, 108, 108, 108};
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(e.path[r], expected[r]) << r;
}

TEST_F(CutTableTest, AFifteenthInteriorCutOutsideASearchIsRefused) {
  cut_table_add(0, 0, 0);
  for (int k = 1; k <= kCutMaxInterior; ++k) ASSERT_EQ(cut_table_add(10 * k, kRows, 0), 1);
  EXPECT_EQ(cut_table_add(500, kRows, 0), 0);
  EXPECT_EQ(cut_table().count, kCutMaxInterior);
  // The right edge still finds its place behind the 14.
  EXPECT_EQ(cut_table_add(600, kRows, -1), 1);
  cut_table_add(600, 0, -2);
  EXPECT_EQ(cut_table().count, kCutMaxInterior);
  EXPECT_EQ(cut_table().entries[kCutMaxInterior + 1].path[0], 600);
  EXPECT_EQ(cut_table().entries[kCutMaxInterior].path[0], 140);
}

// ---- the search on pieces ---------------------------------------------------------------

// Strokes `stroke` columns wide, `gap` blank columns apart, `rows` high.
std::vector<std::string> strokes(int count, int stroke, int gap, int rows) {
  std::string row;
  for (int k = 0; k < count; ++k) {
    row += std::string(static_cast<size_t>(stroke), '#');
    if (k + 1 < count) row += std::string(static_cast<size_t>(gap), '.');
  }
  return std::vector<std::string>(static_cast<size_t>(rows), row);
}

class CutSearch : public EngineHeapTest {
 protected:
  GlyphImage* piece(const std::vector<std::string>& art) {
    auto* g = static_cast<GlyphImage*>(
        engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, page_list()));
    EXPECT_NE(g, nullptr);
    glyph_art::draw(g, art, 300, 200);
    return g;
  }
  static std::vector<int> first_columns() {
    std::vector<int> out;
    const CutTable& t = cut_table();
    for (int i = 1; i <= t.count; ++i) out.push_back(t.entries[i].path[0]);
    return out;
  }
  // Whether every row of interior cut i lies in columns [lo, hi].
  static bool cut_within(int i, int lo, int hi) {
    const CutEntry& e = cut_table().entries[i];
    for (int r = 0; r < e.rows_filled; ++r)
      if (e.path[r] < lo || e.path[r] > hi) return false;
    return e.rows_filled > 0;
  }
};

TEST_F(CutSearch, ABlankColumnGivesASureStraightCut) {
  // Two blocks with three blank columns between them (columns 14..16).
  std::vector<std::string> art(20, std::string(14, '#') + "..." + std::string(14, '#'));
  GlyphImage* g = piece(art);
  BlockHeader* mark = page_heap_top();
  ASSERT_GE(lattice_find_cuts(g, 20, 0, 0), 1);
  bool sure_in_gap = false;
  for (int i = 1; i <= cut_table().count; ++i)
    if (cut_table().entries[i].strength == 0 && cut_within(i, 14, 16)) sure_in_gap = true;
  EXPECT_TRUE(sure_in_gap);
  const CutTable& t = cut_table();
  EXPECT_TRUE(cut_within(t.count + 1, 31, 31)) << "the right edge at the piece's width";
  page_heap_pop_to(mark);
}

TEST_F(CutSearch, APieceWithMoreCutsKeepsFourteenAndTheRightEdge) {
  // 24 strokes with blank columns between them: far more sure cuts than the
  // table holds. The search of the window that meets the 15th ends there.
  GlyphImage* g = piece(strokes(24, 4, 4, 16));
  BlockHeader* mark = page_heap_top();
  EXPECT_EQ(lattice_find_cuts(g, 16, 0, 0), kCutMaxInterior);
  const std::vector<int> columns = first_columns();
  ASSERT_EQ(columns.size(), static_cast<size_t>(kCutMaxInterior));
  for (size_t i = 1; i < columns.size(); ++i) EXPECT_LT(columns[i - 1], columns[i]);
  const CutTable& t = cut_table();
  EXPECT_TRUE(cut_within(t.count + 1, 188, 188));
  page_heap_pop_to(mark);
}

TEST_F(CutSearch, APieceWiderThan255ColumnsKeepsItsPaths) {
  // Blocks of 40 columns with 4 blank columns between them, 300 columns in
  // all; low enough (height 20) that the piece is searched unreduced.
  std::string row;
  while (row.size() < 300) row += std::string(40, '#') + "....";
  row.resize(300, '#');
  GlyphImage* g = piece(std::vector<std::string>(20, row));
  BlockHeader* mark = page_heap_top();
  ASSERT_GE(lattice_find_cuts(g, 20, 0, 0), 2);
  bool beyond_255 = false;
  for (int i = 1; i <= cut_table().count; ++i)
    if (cut_within(i, 260, 263)) beyond_255 = true;  // the gap at 260..263
  EXPECT_TRUE(beyond_255);
  const CutTable& t = cut_table();
  EXPECT_TRUE(cut_within(t.count + 1, 300, 300));
  page_heap_pop_to(mark);
}

TEST_F(CutSearch, DegenerateBandsAndPiecesEndQuietly) {
  struct Case {
    const char* what;
    std::vector<std::string> art;
    int height, offset;
    int cuts_at_least;  // -1: the piece cannot be searched
  };
  const std::vector<std::string> two_blocks(12, std::string(10, '#') + "..." + std::string(10, '#'));
  const Case cases[] = {
      {"no rows", {}, 12, 0, -1},
      {"one row", {std::string(20, '#')}, 12, 0, -1},
      {"a band of nothing", two_blocks, 6, 6, 1},
      {"the offset below the height", two_blocks, 4, 10, 1},
      {"no height given", two_blocks, 0, 0, 1},
  };
  for (const Case& c : cases) {
    GlyphImage* g = piece(c.art);
    BlockHeader* mark = page_heap_top();
    const int n = lattice_find_cuts(g, c.height, c.offset, 0);
    if (c.cuts_at_least < 0)
      EXPECT_EQ(n, -1) << c.what;
    else
      EXPECT_GE(n, c.cuts_at_least) << c.what;
    page_heap_pop_to(mark);
  }
}

}  // namespace
