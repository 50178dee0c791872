// Line geometry from glyph boxes: the baseline fit, reference heights,
// deviations and the limits of the box set.
#include "1_base/line_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "1_base/heap.h"
#include "1_base/records.h"
#include "8_driver/segment.h"
#include "engine_fixture.h"

namespace {

// One glyph box per index across five parallel arrays; height is inclusive, so a box from row 100
// to row 120 is 21 rows high.
struct Boxes {
  std::vector<int32_t> tops, bottoms, heights, lefts, widths;
  void add(int top, int bottom, int left, int width) {
    tops.push_back(top);
    bottoms.push_back(bottom);
    heights.push_back(bottom - top + 1);
    lefts.push_back(left);
    widths.push_back(width);
  }
  // Hands the arrays and their common length to the box fit and returns its status: 0 on success
  // and -1 when the tests expect no line (no boxes, or a rejected set).
  int fit(LineGeometry* g) {
    return line_geometry_from_boxes(tops.data(), bottoms.data(), heights.data(), lefts.data(),
                                    widths.data(), static_cast<int>(tops.size()), g);
  }
};

// Glyph boxes along a baseline of `slope` (x 4096) through `base` at
// column 100: x-height 20, every third an ascender of 30, every seventh
// (when asked) a descender of 8 below the baseline.
Boxes line_of_boxes(int count, int base, int slope, bool descenders) {
  Boxes b;
  for (int i = 0; i < count; ++i) {
    const int left = 100 + 25 * i, width = 14;
    const double centre = left + width / 2.0;
    // Each bottom follows the slope from column 100 at the box centre. With slope 143 and i = 2,
    // the centre is 157, and 57 x 143 / 4096 rounds to 2, giving base + 2.
    const int bottom = base + static_cast<int>(std::lround((centre - 100) * slope / 4096.0));
    // 19 rows above the bottom gives an inclusive height of 20; boxes 1, 4, 7 and so on reach 30
    // instead.
    int top = bottom - 19;
    if (i % 3 == 1) top = bottom - 29;
    int low = bottom;
    // Boxes 3, 10, 17 and so on hang 8 rows below the baseline.
    if (descenders && i % 7 == 3) low = bottom + 8;
    b.add(top, low, left, width);
  }
  return b;
}

class LineGeometryTest : public EngineHeapTest {};

TEST_F(LineGeometryTest, TheBaselineSlopeIsRecoveredWithinOne) {
  for (int slope : {-143, -60, 0, 1, 57, 143, 300}) {
    Boxes b = line_of_boxes(60, 800, slope, false);
    LineGeometry g{};
    ASSERT_EQ(b.fit(&g), 0) << slope;
    EXPECT_NEAR(g.slope, slope, 1) << slope;
    EXPECT_EQ(g.base_x, 100) << slope;  // the smallest left column
    // The fit pairs bottoms with left columns, half a box left of the
    // centres the boxes were placed by.
    const int expected_base = 800 + static_cast<int>(std::lround(-7.0 * slope / 4096.0));
    // With slope 300, -7 x 300 / 4096 is about -0.51, which rounds to -1, so the expected row is
    // 799; with 143 the shift rounds to 0.
    EXPECT_NEAR(g.base_row, expected_base, 1) << slope;
    EXPECT_EQ(g.box_count, 60);
  }
}

TEST_F(LineGeometryTest, ReferenceHeightsComeFromTheBoxClasses) {
  Boxes b = line_of_boxes(60, 800, 0, true);
  LineGeometry g{};
  ASSERT_EQ(b.fit(&g), 0);
  EXPECT_EQ(g.slope, 0);
  EXPECT_EQ(g.base_row, 800);
  EXPECT_EQ(g.main_height, 20);
  EXPECT_EQ(g.tall_height, 30);
  EXPECT_EQ(g.descender_depth, -8);
  EXPECT_EQ(g.min_top, 800 - 29);
  // Deviations are smoothed: the descenders do not move the baseline.
  for (int k = 0; k < 60; ++k) EXPECT_EQ(g.box_deviation[k], 0) << k;
}

TEST_F(LineGeometryTest, BottomsFarDownThePageFitTheSameWay) {
  // The same slope of 100 over 30 boxes, with bases starting at row 1500.
  for (int base : {1500, 1501, 1800, 3000}) {
    Boxes b = line_of_boxes(30, base, 100, false);
    LineGeometry g{};
    ASSERT_EQ(b.fit(&g), 0) << base;
    EXPECT_NEAR(g.slope, 100, 1) << base;
    EXPECT_NEAR(g.base_row, base, 1) << base;
  }
}

TEST_F(LineGeometryTest, FewBoxesAndNoBoxes) {
  LineGeometry g{};
  Boxes none;
  EXPECT_EQ(none.fit(&g), -1);

  Boxes two;
  two.add(100, 120, 40, 10);
  two.add(90, 125, 60, 12);
  ASSERT_EQ(two.fit(&g), 0);
  EXPECT_EQ(g.main_height, 21);
  EXPECT_EQ(g.base_row, 120);
  EXPECT_EQ(g.slope, 0);
  EXPECT_EQ(g.base_x, 40);
  EXPECT_EQ(g.max_left, 60);
  EXPECT_EQ(g.min_top, 90);
  EXPECT_EQ(g.max_bottom, 125);

  Boxes three;
  three.add(100, 120, 40, 10);
  three.add(100, 120, 60, 10);
  three.add(100, 120, 80, 10);
  // g still holds the two-box fit, so the zeroed fields below show that a failing fit clears them.
  EXPECT_EQ(three.fit(&g), -1);
  EXPECT_EQ(g.main_height, 0);
  EXPECT_EQ(g.base_row, 0);
}

// Of 151 boxes, 149 are kept: the last centre is 100 + 25 x 148 + 7 = 3807, and slot 149 stays 0.
TEST_F(LineGeometryTest, OnlyTheFirst149BoxesCount) {
  Boxes b = line_of_boxes(151, 800, 20, false);
  LineGeometry g{};
  ASSERT_EQ(b.fit(&g), 0);
  EXPECT_EQ(g.box_count, 149);
  EXPECT_EQ(g.box_centre[148], 100 + 25 * 148 + 7);
  EXPECT_EQ(g.box_centre[149], 0);
}

TEST_F(LineGeometryTest, AScatteredLineIsRejected) {
  Boxes b;
  for (int i = 0; i < 20; ++i) {
    // The bottoms swing by up to 36 rows either side of 500 (for example 509, 482, 527, 464), too
    // scattered for a line.
    const int bottom = 500 + (i % 2 ? 9 : -9) * (i % 5);
    b.add(bottom - 19, bottom, 100 + 25 * i, 14);
  }
  LineGeometry g{};
  EXPECT_EQ(b.fit(&g), -1);
  EXPECT_EQ(g.base_row, 0);
  EXPECT_EQ(g.slope, 0);
  EXPECT_EQ(g.main_height, 0);
}

TEST_F(LineGeometryTest, RecordsFeedTheSameFit) {
  Boxes b = line_of_boxes(30, 600, 57, false);
  std::vector<CharRecord> records(32);
  // Records carry no bottom; the fit has to take it from top and height. Box i goes into record i
  // + 2.
  for (int i = 0; i < 30; ++i) {
    records[i + 2].top = static_cast<int16_t>(b.tops[i]);
    records[i + 2].left = static_cast<int16_t>(b.lefts[i]);
    records[i + 2].height = static_cast<int16_t>(b.heights[i]);
    records[i + 2].width = static_cast<int16_t>(b.widths[i]);
  }
  // Records too small to be glyphs are left out.
  records[5].height = 2;
  LineGeometry from_records{}, from_boxes{};
  ASSERT_EQ(fit_line_geometry(records.data(), 2, 30, &from_records), 0);
  // Record 5 holds box 3, so box 3 is dropped from the arrays to give the same 29 boxes.
  for (auto* v : {&b.tops, &b.bottoms, &b.heights, &b.lefts, &b.widths}) v->erase(v->begin() + 3);
  ASSERT_EQ(b.fit(&from_boxes), 0);
  EXPECT_EQ(from_records.base_row, from_boxes.base_row);
  EXPECT_EQ(from_records.slope, from_boxes.slope);
  EXPECT_EQ(from_records.box_count, 29);
}

TEST(CellSegmentation, WideCellsAreThoseThatMayHoldTouchingCharacters) {
  struct Case {
    int width, rows;
    bool wide;
  } cases[] = {{65, 10, true}, {64, 10, false}, {30, 19, true}, {30, 20, false},
               {16, 11, false}, {17, 11, true}, {200, 3, true}, {15, 10, false}};
  for (const auto& c : cases) EXPECT_EQ(cell_is_wide(c.width, c.rows), c.wide) << c.width << "x" << c.rows;
}

}  // namespace
