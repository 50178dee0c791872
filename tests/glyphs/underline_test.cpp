// Underline tracing and removal on hand-drawn images: which bands hold a
// rule, what the cut clears and keeps, and the segment it reports.
#include "5_glyphs/underline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/records.h"
#include "core/engine_fixture.h"

namespace {

// A bit image in a block of its own (header and rows).
struct Image {
  std::vector<uint8_t> block;
  Image(int rows, int width, int top = 0, int left = 0, int shift = 0) {
    const int bpr = (width + 7) / 8;
    block.assign(sizeof(BitImage) + size_t(rows) * bpr, 0);
    BitImage* h = get();
    h->rows = static_cast<int16_t>(rows);
    h->width = static_cast<int16_t>(width);
    h->bytes_per_row = static_cast<int16_t>(bpr);
    h->size = static_cast<uint16_t>(rows * bpr);
    h->top = static_cast<int16_t>(top);
    h->left = static_cast<int16_t>(left);
    h->scale_shift = static_cast<int16_t>(shift);
  }
  BitImage* get() { return reinterpret_cast<BitImage*>(block.data()); }
  bool pixel(int r, int x) { return (get()->row(r)[x >> 3] >> (7 - (x & 7))) & 1; }
  void fill(int top, int left, int rows, int columns) {
    for (int r = top; r < top + rows; ++r)
      for (int x = left; x < left + columns; ++x)
        get()->row(r)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  int ink() {
    int n = 0;
    for (int r = 0; r < get()->rows; ++r)
      for (int x = 0; x < get()->width; ++x) n += pixel(r, x);
    return n;
  }
};

class UnderlineTest : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    engine_state().page_width = 2048;
    engine_state().page_height = 2048;
  }
};

TEST(UnderlineStep, ScoresPickTheStepWithTiesToStraightAndDown) {
  struct Case {
    int up, straight, down, direction, score;
  } cases[] = {
      {6, 6, 5, 1, 6},  // up ties straight: straight
      {6, 5, 6, 2, 6},  // up ties down: down
      {7, 6, 5, 0, 7},  // up beats both
      {3, 5, 5, 2, 5},  // straight ties down: down
      {0, 0, 0, 2, 0},
      {2, 7, 1, 1, 7},
  };
  for (const Case& c : cases) {
    int direction = -1;
    EXPECT_EQ(cut_path_step(c.down, c.up, c.straight, &direction), c.score)
        << c.up << " " << c.straight << " " << c.down;
    EXPECT_EQ(direction, c.direction) << c.up << " " << c.straight << " " << c.down;
  }
}

TEST(UnderlineWedge, TrianglesKeepTheirVerticalSideAndStayInsideTheImage) {
  // Side 0: vertical side at b, widening towards a; side 1: vertical side
  // at a, narrowing from b.
  struct Case {
    int a, b, row_start, row_end, side;
    int spans[5][2];  // per row 0..4: first and last set column, -1 none
  } cases[] = {
      {12, 4, 0, 4, 0, {{4, 4}, {4, 6}, {4, 8}, {4, 10}, {4, 12}}},
      {12, 4, 0, 4, 1, {{4, 12}, {6, 12}, {8, 12}, {10, 12}, {12, 12}}},
      {4, 12, 0, 4, 0, {{12, 12}, {10, 12}, {8, 12}, {6, 12}, {4, 12}}},
      // Rows above and below the image are left out, not written.
      {12, 4, -2, 2, 0, {{4, 8}, {4, 10}, {4, 12}, {-1, -1}, {-1, -1}}},
      {12, 4, 3, 7, 1, {{-1, -1}, {-1, -1}, {-1, -1}, {4, 12}, {6, 12}}},
      // No height: nothing.
      {12, 4, 2, 2, 0, {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " rows " << c.row_start << ".."
                                    << c.row_end << " side " << c.side);
    // The image's block is longer than its 5 rows: a write below them would
    // show.
    Image im(8, 24);
    im.get()->rows = 5;
    fill_wedge(c.a, c.b, c.row_end, im.get(), c.row_start, c.side);
    for (int r = 0; r < 5; ++r)
      for (int x = 0; x < 24; ++x) {
        const bool want = x >= c.spans[r][0] && x <= c.spans[r][1];
        EXPECT_EQ(im.pixel(r, x), want) << r << "," << x;
      }
    for (int r = 5; r < 8; ++r)
      for (int x = 0; x < 24; ++x) EXPECT_FALSE(im.pixel(r, x)) << r << "," << x;
  }
}

TEST_F(UnderlineTest, ThinRulesAreErasedAndThickBarsKeptAtEitherScale) {
  // Fine mode (at most 64 x 64 pixels) judges the path's length in pixels,
  // coarse mode in bytes: a bar as thick as a letter is never a rule.
  struct Case {
    const char* what;
    int rows, width, top, thickness;
    bool rule;
  } cases[] = {
      {"fine, 3-row rule", 40, 48, 30, 3, true},
      {"fine, 14-row bar", 40, 48, 20, 14, false},
      {"fine, 11-row bar in a 64-pixel band", 40, 64, 20, 11, false},
      {"fine, 14-row bar in 64 rows", 64, 48, 40, 14, false},
      {"coarse, 3-row rule", 40, 200, 30, 3, true},
      {"coarse, 14-row bar", 40, 200, 20, 14, false},
      {"coarse rows, 3-row rule", 80, 48, 70, 3, true},
      {"coarse rows, 14-row bar", 80, 48, 60, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im(c.rows, c.width, 100, 300);
    im.fill(c.top, 0, c.thickness, c.width);
    const std::vector<uint8_t> before = im.block;
    int32_t box[kRuleSegmentValues] = {};
    const int found = erase_underline(im.get(), 0, c.width, 0, 0, box, 0);
    if (!c.rule) {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(im.block, before);
      continue;
    }
    ASSERT_EQ(found, 1);
    EXPECT_EQ(im.ink(), 0);
    EXPECT_EQ(box[0], 100 + c.top);
    EXPECT_EQ(box[1], 300);
    EXPECT_EQ(box[2], 100 + c.top);
    EXPECT_EQ(box[3], 300 + ((c.width - 1) | 7));
    EXPECT_EQ(box[4], c.thickness);
  }
}

TEST_F(UnderlineTest, AnUnevenPathInAFineBandGivesWayToTheRuleBelowIt) {
  // A comb: a solid top row with teeth of many lengths (runs of 3 to 26
  // rows), then a 3-row rule apart from it. The comb's path is no rule,
  // but short (in pixels) next to its thickness: the search goes on to
  // the rule instead of giving the band up.
  Image im(40, 48, 200, 40);
  for (int x = 0; x < 48; ++x) im.fill(2, x, 3 + x % 24, 1);
  im.fill(34, 0, 3, 48);
  int32_t box[kRuleSegmentValues] = {};
  ASSERT_EQ(erase_underline(im.get(), 0, 48, 0, 0, box, 0), 1);
  EXPECT_EQ(box[0], 234);
  EXPECT_EQ(box[4], 3);
  for (int r = 34; r < 37; ++r)
    for (int x = 0; x < 48; ++x) EXPECT_FALSE(im.pixel(r, x)) << r << "," << x;
  for (int x = 0; x < 48; ++x) EXPECT_TRUE(im.pixel(2, x)) << x;
}

TEST_F(UnderlineTest, AGlyphsRuleMustLieInItsBottomRowsWhenItsShapeIsChecked) {
  // Two stems on a 3-row rule, the rule at the glyph's bottom or through
  // its middle; the glyph queue checks the shape, segmentation does not.
  struct Case {
    int rule_top, shape_check, found;
  } cases[] = {{27, 1, 1}, {27, 0, 1}, {12, 1, 0}, {12, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rule at " << c.rule_top << ", shape check " << c.shape_check);
    Image im(30, 40, 100, 100);
    im.fill(2, 10, c.rule_top - 2, 3);
    im.fill(2, 28, c.rule_top - 2, 3);
    im.fill(c.rule_top, 0, 3, 40);
    const std::vector<uint8_t> before = im.block;
    int32_t box[kRuleSegmentValues] = {};
    ASSERT_EQ(erase_underline(im.get(), 0, 40, 0, c.shape_check, box, 1), c.found);
    if (c.found == 0) {
      EXPECT_EQ(im.block, before);
      continue;
    }
    EXPECT_EQ(box[0], 100 + c.rule_top);
    for (int r = c.rule_top; r < c.rule_top + 3; ++r)
      for (int x = 0; x < 40; ++x) EXPECT_FALSE(im.pixel(r, x)) << r << "," << x;
    // The stems stay.
    for (int r = 2; r < c.rule_top; ++r) EXPECT_TRUE(im.pixel(r, 11) && im.pixel(r, 29)) << r;
  }
}

TEST_F(UnderlineTest, BandsTooNarrowOrWithoutSolidBytesFindNothing) {
  struct Case {
    const char* what;
    int x0, x1;
    int rule_left, rule_columns;
  } cases[] = {
      {"one byte column", 8, 16, 0, 64},
      {"the band outside the image", 0, 80, 0, 64},
      {"an empty band", 10, 10, 0, 64},
      {"a dotted rule", 0, 64, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im(30, 64);
    if (c.rule_left >= 0) {
      im.fill(20, c.rule_left, 3, c.rule_columns);
    } else {
      for (int x = 0; x < 64; x += 2) im.fill(20, x, 3, 1);
    }
    const std::vector<uint8_t> before = im.block;
    int32_t box[kRuleSegmentValues] = {};
    EXPECT_EQ(erase_underline(im.get(), c.x0, c.x1, 0, 0, box, 0), 0);
    EXPECT_EQ(im.block, before);
  }
}

TEST_F(UnderlineTest, StemsOnTheRuleLoseTheRuleRowsAndDescendersThroughItStay) {
  // Coarse mode: a 3-row rule at rows 30..32 of a 40-row, 200-pixel band.
  Image im(40, 200, 500, 64);
  im.fill(30, 0, 3, 200);
  im.fill(10, 50, 20, 3);   // a stem standing on the rule
  im.fill(10, 100, 30, 3);  // a descender through the rule
  im.fill(33, 100, 6, 3);
  int32_t box[kRuleSegmentValues] = {};
  ASSERT_EQ(erase_underline(im.get(), 0, 200, 0, 0, box, 0), 1);
  for (int x = 0; x < 200; ++x) {
    const bool descender = x >= 100 && x < 103;
    for (int r = 30; r < 33; ++r) EXPECT_EQ(im.pixel(r, x), descender) << r << "," << x;
  }
  // The stem keeps its rows above the rule, without a wedge beside it.
  for (int r = 10; r < 30; ++r)
    for (int x = 40; x < 60; ++x) EXPECT_EQ(im.pixel(r, x), x >= 50 && x < 53) << r << "," << x;
  for (int r = 10; r < 39; ++r) EXPECT_TRUE(im.pixel(r, 101)) << r;
  EXPECT_EQ(box[0], 530);
  EXPECT_EQ(box[1], 64);
  EXPECT_EQ(box[3], 64 + 199);
  EXPECT_EQ(box[4], 3);
}

TEST_F(UnderlineTest, WedgesRebuildTheCornersWhereStrokesMeetTheRule) {
  // A 3-row rule at rows 30..32; strokes hang below it at columns 60..63
  // and 68..71, and a stem stands on it at 64..67 between them.
  Image im(40, 200);
  im.fill(30, 0, 3, 200);
  im.fill(33, 60, 6, 4);
  im.fill(10, 64, 20, 4);
  im.fill(33, 68, 6, 4);
  int32_t box[kRuleSegmentValues] = {};
  ASSERT_EQ(erase_underline(im.get(), 0, 200, 0, 0, box, 0), 1);
  // Per rule row, the columns 56..79 that keep or regain ink: a wedge from
  // 63 widening down to 60 where the left stroke ends, the stem's wedge
  // full at the top and narrowing to the middle (64..67, then 65..66), and
  // a wedge from 68 widening down to 71 where the right stroke begins.
  const char* want[3] = {
      ".......######...........",
      ".....###.##.##..........",
      "....####.##.####........",
  };
  for (int r = 0; r < 3; ++r) {
    std::string got;
    for (int x = 56; x < 80; ++x) got += im.pixel(30 + r, x) ? '#' : '.';
    EXPECT_EQ(got, want[r]) << "row " << 30 + r;
  }
  for (int r = 33; r < 39; ++r)
    for (int x : {60, 63, 68, 71}) EXPECT_TRUE(im.pixel(r, x)) << r << "," << x;
  for (int r = 10; r < 30; ++r) EXPECT_TRUE(im.pixel(r, 64) && im.pixel(r, 67)) << r;
}

TEST_F(UnderlineTest, TheSegmentIsLimitedToThePage) {
  engine_state().page_width = 250;
  engine_state().page_height = 520;
  Image im(40, 200, 500, 64);
  im.fill(30, 0, 3, 200);
  int32_t box[kRuleSegmentValues] = {};
  ASSERT_EQ(erase_underline(im.get(), 0, 200, 0, 0, box, 0), 1);
  EXPECT_EQ(box[0], 520);
  EXPECT_EQ(box[1], 64);
  EXPECT_EQ(box[2], 520);
  EXPECT_EQ(box[3], 250);
}

}  // namespace
