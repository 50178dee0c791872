// Line finding: lines and separators of synthetic pages, the valley test,
// separator paths around ink, and vertical rules.
#include "8_driver/line_finding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "8_driver/layout.h"
#include "text_page.h"

namespace {

class LineFindingTest : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    LineFindState& lf = line_find_state();
    lf = LineFindState{};
    lf.dpi = 200;
  }

  // Stores the page, takes it as one block and finds its lines.
  void find_lines(const TestBitmap& page, int capacity = kMaxLines) {
    store_page(page);
    RegionRect rect{-1, 0, static_cast<int16_t>(page.height / 8), 0,
                    static_cast<int16_t>(page.width / 8)};
    page_layout(&rect, 1);
    lines_.assign(static_cast<size_t>(capacity), LineRecord{});
    LineFindState& lf = line_find_state();
    lf.lines = lines_.data();
    lf.line_capacity = capacity;
    lf.line_count = 0;
    alloc_block_density_maps();
    build_block_density_maps();
    estimate_block_slant();
    find_line_gaps();
  }

  // The separator's row at block column x.
  static int separator_at(int row, int slope, int x) { return row + ((x * slope + 2048) >> 12); }

  // Each drawn line lies strictly between its record's two separators,
  // measured at every glyph; consecutive lines share their separator.
  void expect_lines_match(const std::vector<DrawnLine>& drawn, const char* what) {
    const BlockRecord& block = layout_state().blocks[0];
    ASSERT_EQ(block.line_count, static_cast<int>(drawn.size())) << what;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const LineRecord& line = lines_[block.first_line + i];
      for (const auto& g : drawn[i].glyphs) {
        const int mid = g.left + g.columns / 2;
        EXPECT_LT(separator_at(line.top, line.top_slope, mid), g.top)
            << what << " line " << i << " glyph at " << g.left;
        EXPECT_GE(separator_at(line.bottom, line.bottom_slope, mid), g.top + g.rows)
            << what << " line " << i << " glyph at " << g.left;
      }
      if (i + 1 < drawn.size()) {
        EXPECT_EQ(line.bottom, lines_[block.first_line + i + 1].top) << what;
      }
    }
  }

  std::vector<LineRecord> lines_;
};

TEST_F(LineFindingTest, LinesOfTextGetOneRecordEachWithSeparatorsInTheGaps) {
  struct Case {
    const char* name;
    double slope;
    int lines;
    int pitch;
  } cases[] = {
      {"level", 0.0, 5, 70},
      {"two degrees down", std::tan(2.0 * M_PI / 180), 5, 70},
      {"two degrees up", -std::tan(2.0 * M_PI / 180), 5, 70},
      {"tight pitch", 0.0, 8, 48},
  };
  for (const auto& c : cases) {
    SetUp();
    TestBitmap page(640, 512);
    TextPagePlan plan;
    plan.slope = c.slope;
    plan.lines = c.lines;
    plan.pitch = c.pitch;
    plan.first_baseline = c.slope < 0 ? 90 : 50;
    const auto drawn = draw_text_lines(page, plan);
    find_lines(page);
    expect_lines_match(drawn, c.name);
    TearDown();
  }
}

TEST_F(LineFindingTest, TheSlantFollowsTheBaselines) {
  for (int sign : {1, -1}) {
    SetUp();
    TestBitmap page(1024, 512);
    TextPagePlan plan;
    plan.right = 1000;
    plan.slope = sign * std::tan(2.0 * M_PI / 180);
    plan.first_baseline = sign < 0 ? 100 : 50;
    draw_text_lines(page, plan);
    find_lines(page);
    const int slant = line_find_state().slant;
    // 2 degrees is 143 x 4096; the map resolves a row of 8 pixels per 256.
    EXPECT_GT(sign * slant, 60) << slant;
    EXPECT_LT(sign * slant, 260) << slant;
    TearDown();
  }
}

TEST_F(LineFindingTest, ABlankBlockIsOneLine) {
  TestBitmap page(512, 256);
  find_lines(page);
  const BlockRecord& block = layout_state().blocks[0];
  ASSERT_EQ(block.line_count, 1);
  EXPECT_EQ(lines_[block.first_line].top, 0);
  EXPECT_EQ(lines_[block.first_line].bottom, 256);
}

TEST_F(LineFindingTest, AFullLineTableStopsAddingLines) {
  TestBitmap page(640, 512);
  TextPagePlan plan;
  plan.lines = 6;
  draw_text_lines(page, plan);
  // The table holds exactly three records; ASan reports any write past it.
  find_lines(page, 3);
  EXPECT_EQ(line_find_state().line_count, 3);
  EXPECT_EQ(layout_state().blocks[0].line_count, 3);
}

// Band costs written straight into the density map of a page whose rows
// are all striped, so that no separator is saved by measuring it again.
class BandCostTest : public LineFindingTest {
 protected:
  std::vector<LineRecord> lines_for(const std::vector<int>& costs) {
    TestBitmap page(512, static_cast<int>(costs.size()) * 8);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; x += 2) page.set(y, x);
    store_page(page);
    RegionRect rect{-1, 0, static_cast<int16_t>(costs.size()), 0, 64};
    page_layout(&rect, 1);
    lines_.assign(kMaxLines, LineRecord{});
    LineFindState& lf = line_find_state();
    lf.lines = lines_.data();
    lf.line_capacity = kMaxLines;
    lf.line_count = 0;
    alloc_block_density_maps();
    const BlockRecord& block = layout_state().blocks[0];
    for (size_t i = 0; i < costs.size(); ++i)
      lf.density[i * block.map_row_bytes] = static_cast<uint8_t>(costs[i]);
    lf.slant = 0;
    find_line_gaps();
    return std::vector<LineRecord>(lines_.begin(), lines_.begin() + lf.line_count);
  }
  static std::vector<int> rows_of(const std::vector<LineRecord>& lines) {
    std::vector<int> rows;
    for (const auto& l : lines) rows.push_back(l.top);
    if (!lines.empty()) rows.push_back(lines.back().bottom);
    return rows;
  }
};

TEST_F(BandCostTest, ATallLineSplitsAtAWeakSeparatorInItsMiddleThird) {
  // A valley of 7 between peaks of 17 fails the valley test and is
  // weakened, leaving one line of 57 rows where the others have 32.
  const std::vector<int> costs = {17, 17, 17, 7,  17, 17, 17, 0,  17, 17, 17, 0,
                                  17, 17, 17, 0, 17, 17, 17, 0, 17, 17, 17, 0};
  const auto lines = lines_for(costs);
  EXPECT_EQ(rows_of(lines), (std::vector<int>{-1, 24, 56, 88, 120, 152, 192}));
}

TEST_F(BandCostTest, AShortLineOverAShallowValleyJoinsTheNextLine) {
  // Peaks of 60 around a valley of 31 pass the valley test with a shallow
  // valley; the 16-row line above it is merged with the 32-row line below.
  const std::vector<int> costs = {60, 60, 60, 0,  60, 60, 60, 0, 60, 31, 60, 60,
                                  60, 0,  60, 60, 60, 0,  60, 60, 60, 0};
  const auto lines = lines_for(costs);
  EXPECT_EQ(rows_of(lines), (std::vector<int>{-1, 24, 56, 104, 136, 176}));
}

TEST_F(BandCostTest, AWideWhiteGapGivesTwoSeparators) {
  // Seven equal records spanning 48 rows between two lines: the lines end
  // and start near the gap's edges, and no line lies between.
  const std::vector<int> costs = {20, 20, 20, 0, 0, 0, 0, 0, 0, 0, 20, 20, 20, 0};
  const auto lines = lines_for(costs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].top, -1);
  EXPECT_EQ(lines[0].bottom, 40);
  EXPECT_EQ(lines[1].top, 56);
  EXPECT_EQ(lines[1].bottom, 112);
}

TEST(LineShapeTest, ValleyMustBeLowEnoughForItsLevel) {
  line_find_state().dpi = 200;  // levels at 10, 16 and 25
  struct Case {
    int a, b, separates;
  } cases[] = {
      {0, 3, 0},   {0, 4, 1},   {5, 13, 1},  {5, 12, 0},  {12, 25, 1},
      {12, 24, 0}, {20, 33, 1}, {20, 32, 0}, {30, 53, 1}, {30, 52, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(line_shape_test(c.a, c.b), c.separates) << c.a << "," << c.b;
}

// ---- separator paths --------------------------------------------------------------

class LinePathTest : public LineFindingTest {
 protected:
  void prepare(const TestBitmap& page) {
    find_lines(page);
    LineFindState& lf = line_find_state();
    limits_left_.assign(page.height / 8, 0);
    limits_right_.assign(page.height / 8, 0);
    lf.band_left = limits_left_.data();
    lf.band_right = limits_right_.data();
    lf.band_limit_rows = page.height / 8;
    line_find_select_block(0);
    block_band_limits();
    lf.line_height = 40;
    lf.line_in_block = 5;  // no drop capital
  }
  // No piece of the path runs through ink, and every step between two
  // pieces is made at a column edge with clear pixels on one side.
  void expect_clear_path(const TestBitmap& page, const BandProfile& p) {
    int start = 0;
    for (int i = 0; i < p.count; ++i) {
      for (int x = start; x < p.ends[i]; ++x)
        ASSERT_FALSE(page.pixel(p.rows[i], x)) << "piece " << i << " at " << x;
      if (i > 0 && p.rows[i] != p.rows[i - 1]) {
        const int lo = std::min(p.rows[i], p.rows[i - 1]), hi = std::max(p.rows[i], p.rows[i - 1]);
        bool left_clear = true, right_clear = true;
        for (int y = lo; y <= hi; ++y) {
          left_clear = left_clear && !page.pixel(y, start - 1);
          right_clear = right_clear && !page.pixel(y, start);
        }
        EXPECT_TRUE(left_clear || right_clear) << "step " << i << " at " << start;
      }
      start = p.ends[i];
    }
    EXPECT_EQ(p.ends[p.count - 1], page.width);
  }
  std::vector<int16_t> limits_left_, limits_right_;
  BandProfile profile_{};
};

TEST_F(LinePathTest, ALevelSeparatorWithoutInkIsOnePiece) {
  TestBitmap page(512, 256);
  page.fill(20, 40, 20, 400);
  page.fill(120, 40, 20, 400);
  prepare(page);
  band_profile(&profile_, 80, 0);
  ASSERT_EQ(profile_.count, 1);
  EXPECT_EQ(profile_.rows[0], 80);
  EXPECT_EQ(profile_.ends[0], 512);
}

TEST_F(LinePathTest, TheSeparatorBendsAroundDescendersAndAscenders) {
  TestBitmap page(512, 256);
  // Two lines; a descender of the upper one and an ascender of the lower
  // one reach across row 80.
  page.fill(50, 40, 20, 400);
  page.fill(60, 100, 28, 10);   // descender down to row 87
  page.fill(74, 300, 30, 12);   // ascender up from row 74
  page.fill(100, 40, 20, 400);
  prepare(page);
  band_profile(&profile_, 80, 0);
  EXPECT_GT(profile_.count, 1);
  expect_clear_path(page, profile_);
  // The descender is passed below, the ascender above.
  int start = 0;
  for (int i = 0; i < profile_.count; ++i) {
    if (start <= 104 && profile_.ends[i] > 104) {
      EXPECT_GT(profile_.rows[i], 87);
    }
    if (start <= 305 && profile_.ends[i] > 305) {
      EXPECT_LT(profile_.rows[i], 74);
    }
    start = profile_.ends[i];
  }
}

TEST_F(LinePathTest, ADetourReportsTheRowsAndTheSpanOfTheBlob) {
  TestBitmap page(512, 256);
  page.fill(70, 100, 20, 10);  // rows 70-89, columns 100-109
  page.fill(85, 95, 3, 30);    // a wider bar near its bottom: columns 95-124
  prepare(page);
  int start = 0, length = 0;
  EXPECT_EQ(find_detour(105, 80, -20, &start, &length), 11);  // row 69 is clear
  EXPECT_EQ(start, 100);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(find_detour(105, 80, 20, &start, &length), 10);  // row 90 is clear
  EXPECT_EQ(start, 95);
  EXPECT_EQ(length, 30);
  EXPECT_EQ(find_detour(105, 80, -5, &start, &length), 0);
  EXPECT_EQ(find_detour(50, 80, -5, &start, &length), 0);  // no ink there
}

TEST(LinePathSegments, PiecesChangeWhereEitherSeparatorChangesRow) {
  BandProfile top{}, bottom{};
  top.count = 3;
  top.rows[0] = 10, top.ends[0] = 100;
  top.rows[1] = 5, top.ends[1] = 150;
  top.rows[2] = 10, top.ends[2] = 400;
  bottom.count = 2;
  bottom.rows[0] = 50, bottom.ends[0] = 120;
  bottom.rows[1] = 55, bottom.ends[1] = 400;
  PathSegments seg{};
  line_path_segments(top, bottom, &seg);
  ASSERT_EQ(seg.count, 4);
  const int want[4][3] = {{10, 50, 100}, {5, 50, 120}, {5, 55, 150}, {10, 55, 400}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seg.top[i], want[i][0]) << i;
    EXPECT_EQ(seg.bottom[i], want[i][1]) << i;
    EXPECT_EQ(seg.ends[i], want[i][2]) << i;
  }
}

// ---- vertical rules ---------------------------------------------------------------

TEST_F(LinePathTest, VerticalRulesAreTracedWhenThinAndLongEnough) {
  struct Case {
    const char* name;
    int width;
    int length;
    int drift_every;  // rows per one-pixel step to the right, 0 for none
    bool found;
  } cases[] = {
      {"thin straight", 3, 300, 0, true},
      {"thin slanted", 4, 300, 60, true},
      {"wide and short", 40, 300, 0, false},
      {"too short for the line height", 3, 60, 0, false},
  };
  for (const auto& c : cases) {
    SetUp();
    TestBitmap page(512, 512);
    for (int r = 0; r < c.length; ++r) {
      const int x = 200 + (c.drift_every ? r / c.drift_every : 0);
      page.fill(100 + r, x, 1, c.width);
    }
    prepare(page);
    RuleTrace t{};
    const int found = trace_vertical_rule(&t, 250, 201, 40);
    EXPECT_EQ(found != 0, c.found) << c.name;
    if (found && c.found) {
      EXPECT_EQ(t.top, 100) << c.name;
      EXPECT_EQ(t.length, c.length) << c.name;
      EXPECT_NEAR(t.column, 200, 1) << c.name;
      // A staircase needs a little more than its run width to be covered.
      EXPECT_GE(t.width, c.width) << c.name;
      EXPECT_LE(t.width, c.width + 2) << c.name;
      const int drift = c.drift_every ? (c.length - 1) / c.drift_every : 0;
      EXPECT_NEAR(t.slope, drift * 4096 / (c.length - 1), 3) << c.name;
    }
    TearDown();
  }
}

TEST_F(LinePathTest, KnownRulesAnswerWithoutTracingAgain) {
  TestBitmap page(512, 512);
  page.fill(100, 200, 300, 3);
  prepare(page);
  RuleTrace rules[kMaxRuleTraces] = {};
  LineFindState& lf = line_find_state();
  lf.rules = rules;
  lf.rule_count = 0;
  EXPECT_EQ(vertical_rule_width_at(201, 150), 3);
  EXPECT_EQ(lf.rule_count, 1);
  EXPECT_EQ(vertical_rule_width_at(200, 390), 3);
  EXPECT_EQ(lf.rule_count, 1);
  EXPECT_EQ(vertical_rule_width_at(100, 150), 0);  // no ink there
  EXPECT_EQ(lf.rule_count, 1);
}

TEST_F(LinePathTest, ABlobOutlineGivesItsExtentPerRow) {
  TestBitmap page(512, 512);
  // A ring with an arm to the right, and a bar that leaves the square of
  // dpi x dpi pixels.
  page.fill(20, 30, 10, 60);
  page.fill(70, 30, 10, 60);
  page.fill(20, 30, 60, 10);
  page.fill(20, 80, 60, 10);
  page.fill(40, 90, 5, 30);
  page.fill(120, 150, 10, 100);
  page.set(160, 20);
  prepare(page);
  std::vector<int16_t> first(200), last(200);
  LineFindState& lf = line_find_state();
  lf.crossing_first = first.data();
  lf.crossing_last = last.data();
  lf.crossing_rows = 200;
  ASSERT_EQ(trace_blob_outline(50, 35), 1);
  for (int r = 0; r < 200; ++r) {
    if (r >= 20 && r < 80) {
      EXPECT_EQ(first[r], 30) << r;
      EXPECT_EQ(last[r], r >= 40 && r < 45 ? 119 : 89) << r;
    } else {
      EXPECT_EQ(last[r], -1) << r;
    }
  }
  EXPECT_EQ(trace_blob_outline(125, 160), 0);
  ASSERT_EQ(trace_blob_outline(160, 20), 1);
  EXPECT_EQ(first[160], 20);
  EXPECT_EQ(last[160], 20);
  EXPECT_EQ(last[50], -1);
}

TEST_F(LinePathTest, PathTransitionsCountChangesAlongTheSlopedRow) {
  TestBitmap page(512, 256);
  page.fill(80, 16, 1, 8);    // row 80: one run
  page.fill(84, 456, 1, 16);  // row 84, where the path has come down 4 rows
  prepare(page);
  // 512 x 4 / 512 = 4 rows over the block.
  EXPECT_EQ(path_transitions(80, 0), 2);
  EXPECT_EQ(path_transitions(80, 4 * 512 / 64), 4);
}

}  // namespace
