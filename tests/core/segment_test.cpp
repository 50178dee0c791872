// Cell segmentation of hand-made line images: cells and their boxes,
// crossing rules, cell limits and the line's measured geometry.
#include "8_driver/segment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/heap.h"
#include "1_base/line_geometry.h"
#include "recognition_fixture.h"
#include "render_text.h"

namespace {

class SegmentTest : public RecognitionTest {
 protected:
  void SetUp() override {
    RecognitionTest::SetUp();
    recognition_state_init(64);
  }
  // A line image of `rows` x `bytes` bytes at page (top, left).
  BitImage* make_line(int rows, int bytes, int top, int left, int shift = 0) {
    auto* line = static_cast<BitImage*>(
        engine_alloc(1, long{sizeof(BitImage)} + long{rows} * bytes, kAllocZero, page_list()));
    line->rows = static_cast<int16_t>(rows);
    line->width = static_cast<int16_t>(8 * bytes);
    line->bytes_per_row = static_cast<int16_t>(bytes);
    line->size = static_cast<uint16_t>(rows * bytes);
    line->top = static_cast<int16_t>(top);
    line->left = static_cast<int16_t>(left);
    line->scale_shift = static_cast<int16_t>(shift);
    return line;
  }
  static void fill(BitImage* line, int top, int left, int rows, int columns) {
    for (int r = top; r < top + rows; ++r)
      for (int x = left; x < left + columns; ++x)
        line->row(r)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  static bool pixel(const BitImage* line, int r, int x) { return line->row(r)[x >> 3] & (0x80 >> (x & 7)); }
};

struct Box {
  int top, left, height, width;
};

TEST_F(SegmentTest, EveryRunBecomesOneCellWithItsPageBox) {
  for (int shift : {0, 1}) {
    SetUp();
    BitImage* line = make_line(40, 12, 300, 64, shift);
    fill(line, 10, 5, 20, 10);
    fill(line, 5, 30, 25, 12);
    fill(line, 12, 60, 18, 9);
    ASSERT_EQ(segment_line(line), 0);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 4u) << shift;
    const Box want[3] = {{10, 5, 20, 10}, {5, 30, 25, 12}, {12, 60, 18, 9}};
    for (int i = 0; i < 3; ++i) {
      // Whatever the blocks read as, each is one record with its box.
      EXPECT_NE(recs[i].code, kCodeNewline) << i;
      EXPECT_EQ(recs[i].top, 300 + (want[i].top << shift)) << i;
      EXPECT_EQ(recs[i].left, 64 + (want[i].left << shift)) << i;
      EXPECT_EQ(recs[i].height, want[i].height << shift) << i;
      EXPECT_EQ(recs[i].width, want[i].width << shift) << i;
    }
    EXPECT_EQ(recs[3].code, kCodeNewline);
  }
}

TEST_F(SegmentTest, AnEmptyLineAddsNoSecondNewline) {
  BitImage* line = make_line(20, 8, 100, 0);
  fill(line, 2, 8, 10, 6);
  ASSERT_EQ(segment_line(line), 0);
  ASSERT_EQ(records().size(), 2u);
  BitImage* empty = make_line(20, 8, 140, 0);
  ASSERT_EQ(segment_line(empty), 0);
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(current_line().min_top, 0);
  EXPECT_EQ(current_line().max_bottom, 0);
}

TEST_F(SegmentTest, OneRowCellsWiderThan192AreDropped) {
  // Recognition is skipped so that the run reaches the cell limit: read, a
  // run of one row is taken for an underline first (below).
  for (int width : {192, 193}) {
    SetUp();
    recognition_state().block_skip_recognition = 1;
    BitImage* line = make_line(8, 32, 100, 0);
    fill(line, 3, 16, 1, width);
    ASSERT_EQ(segment_line(line), 0);
    const auto recs = records();
    if (width == 192) {
      ASSERT_EQ(recs.size(), 2u);
      EXPECT_EQ(recs[0].code, kCodeReject);
      EXPECT_EQ(recs[0].width, 192);
    } else {
      EXPECT_TRUE(recs.empty());
    }
  }
}

TEST_F(SegmentTest, AWideRunOfOneRowIsReadAsAnUnderline) {
  BitImage* line = make_line(8, 32, 100, 0);
  fill(line, 3, 16, 1, 193);
  ASSERT_EQ(segment_line(line), 0);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].code, '_');
  EXPECT_EQ(recs[0].top, 103);
  EXPECT_EQ(recs[0].left, 16);
  for (int x = 16; x < 16 + 193; ++x) EXPECT_FALSE(pixel(line, 3, x)) << x;
}

TEST_F(SegmentTest, TheLineIsMeasuredFromItsRuns) {
  BitImage* line = make_line(40, 24, 500, 80);
  for (int i = 0; i < 12; ++i) fill(line, i % 3 ? 14 : 6, 6 + 15 * i, i % 3 ? 14 : 22, 9);
  ASSERT_EQ(segment_line(line), 0);
  const LineGeometry& g = current_line();
  EXPECT_EQ(g.slope, 0);
  // Boxes are taken one pixel inside the runs.
  EXPECT_EQ(g.main_height, 13);
  EXPECT_EQ(g.base_row, 500 + 28 - 1);
  EXPECT_EQ(segmenter_line_state().line_small_print, 1);

  // A line whose boxes cannot be measured keeps the geometry but its extent.
  BitImage* odd = make_line(40, 24, 600, 80);
  fill(odd, 2, 10, 30, 4);
  fill(odd, 20, 40, 4, 30);
  fill(odd, 10, 100, 12, 12);
  ASSERT_EQ(segment_line(odd), 0);
  EXPECT_EQ(current_line().main_height, 13);
  EXPECT_EQ(current_line().min_top, 0);
  EXPECT_EQ(current_line().max_bottom, 0);
}

class SegmentRuleTest : public SegmentTest {
 protected:
  void add_rule(int top, int column, int length, int width) {
    LineFindState& lf = line_find_state();
    rules_[lf.rule_count++] = {static_cast<int16_t>(top), static_cast<int16_t>(column),
                               static_cast<int16_t>(length), 0, static_cast<int16_t>(width), 10};
    lf.rules = rules_;
  }
  RuleTrace rules_[kMaxRuleTraces] = {};
};

TEST_F(SegmentRuleTest, AFreeStandingRuleBecomesARuleRecordBetweenCells) {
  BitImage* line = make_line(30, 16, 200, 32);
  fill(line, 5, 10, 20, 10);
  fill(line, 0, 50, 30, 2);  // the rule, page column 82
  fill(line, 5, 70, 20, 10);
  add_rule(100, 82, 400, 2);
  add_rule(100, 32 + 120, 400, 2);  // right of the last run: no record
  ASSERT_EQ(segment_line(line), 0);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].code, kCodeReject);
  EXPECT_EQ(recs[1].code, kCodeGap);
  EXPECT_EQ(recs[1].left, 82);
  EXPECT_EQ(recs[1].top, 200);
  EXPECT_EQ(recs[1].height, 30);
  EXPECT_EQ(recs[2].code, kCodeReject);
  EXPECT_EQ(recs[2].left, 32 + 70);
  EXPECT_EQ(recs[3].code, kCodeNewline);
  // Only the projection lost the rule.
  EXPECT_TRUE(pixel(line, 15, 50));
}

TEST_F(SegmentRuleTest, ARuleTouchingCharactersIsErasedOverItsWidth) {
  BitImage* line = make_line(30, 16, 200, 32);
  fill(line, 0, 40, 30, 3);    // the rule
  fill(line, 10, 30, 10, 30);  // a character stroke across it
  add_rule(100, 32 + 40, 400, 3);
  ASSERT_EQ(segment_line(line), 0);
  for (int r = 0; r < 30; ++r)
    for (int x = 40; x < 43; ++x) EXPECT_FALSE(pixel(line, r, x)) << r << "," << x;
  const auto recs = records();
  // The two halves of the stroke and the rule record between them.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].left, 32 + 30);
  EXPECT_EQ(recs[0].width, 10);
  EXPECT_EQ(recs[1].code, kCodeGap);
  EXPECT_EQ(recs[1].left, 32 + 40);
  EXPECT_EQ(recs[2].left, 32 + 43);
  EXPECT_EQ(recs[2].width, 17);
}

TEST_F(SegmentTest, ACutCellTakesThePixelsLeftOfItsPath) {
  // Two touching glyphs; the white path runs up column 12 on rows 10-19
  // and column 15 on rows 0-9.
  BitImage* line = make_line(20, 4, 400, 96);
  fill(line, 0, 2, 20, 12);
  fill(line, 0, 14, 20, 12);
  SegmenterState& s = segmenter_state();
  s.line_rows = 20;
  s.bytes_per_row = 4;
  s.line_bits = line->bits();
  std::vector<uint8_t> projection(4);
  std::vector<int16_t> tops(4), bottoms(4);
  s.projection = projection.data();
  s.column_top = tops.data();
  s.column_bottom = bottoms.data();
  column_projection(0, 32);
  int16_t path[8] = {19, 12, 9, 12, 9, 15, 0, 15};
  s.path_begin = path;
  s.path_end = path + 7;
  for (int r = 0; r < 20; ++r) EXPECT_EQ(cut_path_column(r), r >= 10 ? 12 : 15) << r;
  s.run_start = 2;
  s.run_end = 15;
  s.cell_top = 0;
  s.cell_bottom = 20;
  ASSERT_EQ(classify_cell(line, kBitImageCutAlongPath, true), 0);
  // The cell kept what lies left of the path; the pixels it took right of
  // the path's leftmost column are gone from the line, and the next run
  // starts there.
  EXPECT_EQ(s.run_end, 12);
  for (int r = 0; r < 10; ++r)
    for (int x = 12; x < 15; ++x) EXPECT_FALSE(pixel(line, r, x)) << r << "," << x;
  EXPECT_TRUE(pixel(line, 15, 12));
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].left, 96 + 2);
  EXPECT_EQ(recs[0].width, 13);
  EXPECT_EQ(recs[0].height, 20);
  EXPECT_TRUE(recs[0].flags & kBitImageCutAlongPath);
}

TEST_F(SegmentTest, SavedStateComesBackAfterANestedUse) {
  BitImage* line = make_line(20, 8, 100, 0);
  fill(line, 2, 8, 10, 6);
  ASSERT_EQ(segment_line(line), 0);
  const SegmenterState before = segmenter_state();
  SegmenterState* saved = segment_state_save(nullptr);
  ASSERT_NE(saved, nullptr);
  BitImage* word = make_line(10, 4, 300, 8);
  fill(word, 1, 1, 5, 5);
  segment_line(word);
  segment_state_restore(saved);
  EXPECT_EQ(segmenter_state().run_start, before.run_start);
  EXPECT_EQ(segmenter_state().line_bits, before.line_bits);
  EXPECT_EQ(segmenter_state().line_rows, before.line_rows);
}

TEST_F(SegmentTest, AnUnderlinedWordGivesItsLettersAndOneUnderline) {
  const std::string font = test_font_path();
  ASSERT_FALSE(font.empty()) << "no test font";
  TextRenderer text(font, 32);
  ASSERT_TRUE(text.ok());
  TestBitmap word(256, 64);
  const int baseline = 40;
  // Letters a little apart, so that each is a cell of its own.
  int end = 20;
  for (char c : std::string("jump")) end = text.draw(word, std::string(1, c), end, baseline) + 3;
  // The rule: three rows just below the baseline, through the upright
  // descenders of j and p.
  const int rule = baseline + 1;
  TestBitmap ruled = word;
  ruled.fill(rule, 16, 3, end - 16);
  BitImage* line = make_line(64, 32, 400, 96);
  for (int r = 0; r < 64; ++r) std::memcpy(line->row(r), ruled.row(r), 32);
  ASSERT_EQ(segment_line(line), 0);
  const auto recs = records();
  int underlines = 0;
  int letters = 0;
  for (const CharRecord& r : recs) {
    if (r.code == '_') {
      ++underlines;
      EXPECT_EQ(r.top, 400 + rule);
      EXPECT_EQ(r.left, 96 + 16);
    } else if (r.code != kCodeNewline) {
      ++letters;
    }
  }
  EXPECT_EQ(underlines, 1);
  EXPECT_EQ(letters, 4);
  // The rule's own pixels are gone; the descenders' pixels on its rows stay.
  int kept = 0;
  for (int r = rule; r < rule + 3; ++r)
    for (int x = 0; x < 256; ++x) {
      EXPECT_EQ(pixel(line, r, x), word.pixel(r, x)) << r << "," << x;
      kept += word.pixel(r, x);
    }
  EXPECT_GT(kept, 0);
}

}  // namespace
