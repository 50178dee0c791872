// Automatic page layout on drawn pages: blank pages, skew, rules, tables
// and frames, smoothing, reading order and the block limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "8_driver/layout.h"
#include "8_driver/layout_work.h"
#include "engine_fixture.h"
#include "render_text.h"
#include "turned_page.h"
#include "vellumo/ocr.h"

namespace {

const char* const kWords[] = {"the",   "reading", "machine", "takes", "a",     "printed", "page",  "and",
                              "shows", "its",     "text",    "beside", "image", "while",  "speech", "reads",
                              "it",    "aloud",   "every",   "line",  "of",    "words",   "comes", "back"};

struct Paragraph {
  int left, top, width;  // pixels
  int lines;
  int pitch = 36;
  int size = 26;
};

// Draws a paragraph of words that wraps at its width; the rows it used.
int draw_paragraph(TestBitmap& page, TextRenderer& text, const Paragraph& p, unsigned seed = 0) {
  TestBitmap scratch(32, 1);
  size_t k = seed;
  int baseline = p.top + p.size;
  for (int line = 0; line < p.lines; ++line) {
    int x = p.left;
    while (true) {
      const std::string word = kWords[k % (sizeof kWords / sizeof kWords[0])];
      const int end = text.draw(scratch, word, x, -1000);
      if (end > p.left + p.width) break;
      text.draw(page, word, x, baseline);
      x = text.draw(scratch, word + " ", x, -1000);
      ++k;
    }
    baseline += p.pitch;
  }
  return p.lines * p.pitch;
}

class PageLayoutCases : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    font_ = test_font_path();
  }

  void lay_out(const TestBitmap& page, int type) {
    store_page(page);
    EngineState& e = engine_state();
    e.page_dpi = 200;
    e.page_width = page.width;
    e.page_height = page.height;
    RegionRect rect{static_cast<int16_t>(type), 0, static_cast<int16_t>(page.height / 8), 0,
                    static_cast<int16_t>(page.width / 8)};
    page_layout(&rect, 1);
  }

  // Text blocks in reading order, in page pixels: top, left, bottom, right.
  struct Box {
    int top, left, bottom, right;
  };
  std::vector<Box> text_blocks() const {
    std::vector<Box> out;
    const LayoutState& s = layout_state();
    for (int k = 0; k < s.block_count; ++k) {
      const BlockRecord& b = s.blocks[k];
      if (!(b.flags & kBlockText)) continue;
      out.push_back({8 * b.top, 8 * b.left, 8 * (b.top + b.height), 8 * b.left + b.width});
    }
    return out;
  }
  // Index of the text block that holds the point, -1 for none.
  int block_at(int y, int x) const {
    const LayoutState& s = layout_state();
    int index = -1;
    for (int k = 0; k < s.block_count; ++k) {
      const BlockRecord& b = s.blocks[k];
      if (!(b.flags & kBlockText)) continue;
      int row = b.top;
      ++index;
      for (int i = 0; i < b.band_count; ++i) {
        const BandRecord& band = s.bands[b.first_band + i];
        if (y >= 8 * row && y < 8 * (row + band.rows) && x >= 8 * band.left && x < 8 * (band.right + 1))
          return index;
        row += band.rows;
      }
    }
    return -1;
  }

  std::string font_;
};

TEST_F(PageLayoutCases, ABlankPageHasNoBlockInEveryAutomaticMode) {
  TestBitmap inked(1024, 1024);
  inked.fill(200, 100, 60, 600);
  for (const int type : {0, 1, 2, 3}) {
    SetUp();
    // A page with regions first: none of them may stand for the blank one.
    lay_out(inked, type);
    ASSERT_GT(layout_work().region_count, 0) << type;
    lay_out(TestBitmap(1024, 1024), type);
    EXPECT_EQ(layout_state().block_count, 0) << type;
    EXPECT_EQ(layout_work().region_count, 0) << type;
    TearDown();
  }
}

// A page with ink of which the region passes keep no text block (a solid
// picture, a stack of rules, a dithered page, a lone speck) is taken whole
// as one text block, as layout mode -1 takes it, rather than read as
// nothing; a blank page still has none. One of which ink covers more than
// half (a dark page, a negative) is taken whole as a picture: read as text
// it gives only stray marks.
TEST_F(PageLayoutCases, APageWithInkButNoTextBlockIsTakenWhole) {
  TestBitmap picture(1024, 1024);
  picture.fill(300, 300, 400, 400);
  TestBitmap rules(1024, 1024);
  for (int y = 100; y < 900; y += 16) rules.fill(y, 100, 2, 800);
  TestBitmap dithered(1024, 1024);
  for (int y = 100; y < 900; ++y)
    for (int x = 100 + (y & 1); x < 900; x += 2) dithered.set(y, x);
  TestBitmap speck(1024, 1024);
  speck.fill(501, 501, 2, 2);  // on no row the cell map samples
  // Ink on 45 and on 55 % of the page.
  TestBitmap below_half(1024, 1024);
  below_half.fill(0, 0, 460, 1024);
  TestBitmap above_half(1024, 1024);
  above_half.fill(0, 0, 564, 1024);
  TestBitmap black(1024, 1024);
  black.fill(0, 0, 1024, 1024);
  const struct {
    const char* name;
    const TestBitmap& page;
    std::vector<int> types;  // single flow and columns take a picture or a dither for text
    bool text;
  } cases[] = {{"picture", picture, {0}, true},
               {"rules", rules, {0, 1, 3}, true},
               {"dithered", dithered, {0}, true},
               {"speck", speck, {0, 1, 3}, true},
               {"ink below half", below_half, {0}, true},
               {"ink above half", above_half, {0}, false},
               {"black", black, {0}, false}};
  for (const auto& c : cases) {
    for (const int type : c.types) {
      SetUp();
      lay_out(c.page, type);
      const LayoutState& s = layout_state();
      ASSERT_EQ(s.block_count, 1) << c.name << ", type " << type;
      const BlockRecord& b = s.blocks[0];
      EXPECT_EQ(b.flags, c.text ? kBlockText : kBlockNotText) << c.name << ", type " << type;
      EXPECT_EQ(b.top, 0) << c.name;
      EXPECT_EQ(b.left, 0) << c.name;
      EXPECT_EQ(b.height, 1024 / 8) << c.name;
      EXPECT_EQ(b.width, 1024) << c.name;
      ASSERT_EQ(b.band_count, 1) << c.name;
      EXPECT_EQ(s.bands[b.first_band].rows, 1024 / 8) << c.name;
      TearDown();
    }
  }
}

// Where layout keeps a text block, what it took for a picture stays out of
// the text blocks.
TEST_F(PageLayoutCases, APictureBesideTextStaysOutOfTheTextBlocks) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TextRenderer text(font_, 26);
  TestBitmap page(1216, 1024);
  draw_paragraph(page, text, {100, 100, 900, 4});
  page.fill(500, 300, 400, 500);
  lay_out(page, 0);
  ASSERT_FALSE(text_blocks().empty());
  EXPECT_GE(block_at(110, 110), 0) << "the paragraph";
  EXPECT_EQ(block_at(700, 550), -1) << "the picture";
}

TEST_F(PageLayoutCases, BarsAndThinRulesEnterTheRuleLists) {
  TestBitmap page(1024, 1024);
  page.fill(100, 160, 3, 320);   // a bar 20 cells wide, one sampled row high
  page.fill(300, 800, 400, 4);   // a thin rule of 100 map rows
  page.fill(600, 160, 60, 320);  // a tall bar: ink, not a rule
  lay_out(page, 0);
  const LayoutWork& w = layout_work();
  ASSERT_GE(w.horizontal_rule_count, 1);
  const RuleBox& h = w.horizontal_rules[0];
  EXPECT_EQ(h.first_row, 25);
  EXPECT_EQ(h.last_row, 25);
  EXPECT_LE(std::abs(h.left - 10), 1);
  EXPECT_LE(std::abs(h.right - 29), 1);
  ASSERT_EQ(w.vertical_rule_count, 1);
  const RuleBox& v = w.vertical_rules[0];
  EXPECT_EQ(v.left, 50);
  EXPECT_EQ(v.right, 50);
  EXPECT_LE(std::abs(v.first_row - 75), 1);
  EXPECT_LE(std::abs(v.last_row - 174), 1);
}

TEST_F(PageLayoutCases, APageTurnedTwoDegreesShowsTheTurnsSkew) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1600);
  TextRenderer text(font_, 26);
  draw_paragraph(page, text, {120, 150, 960, 30});
  struct Case {
    double degrees;
    int sign;  // a turn against the clock is undone by a negative skew
  };
  for (const Case c : {Case{2.0, -1}, Case{-2.0, 1}}) {
    SetUp();
    lay_out(turned_page(page, c.degrees), 0);
    const int skew = layout_state().skew;
    EXPECT_GT(std::abs(skew), 34) << c.degrees;
    EXPECT_EQ(skew > 0 ? 1 : -1, c.sign) << c.degrees << " skew " << skew;
    EXPECT_GE(text_blocks().size(), 1u);
    TearDown();
  }
  SetUp();
  lay_out(page, 0);
  EXPECT_EQ(layout_state().skew, 0);
}

TEST_F(PageLayoutCases, ALongVerticalRuleForcesTheSkewToZero) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1600);
  TextRenderer text(font_, 26);
  draw_paragraph(page, text, {120, 150, 400, 30});
  draw_paragraph(page, text, {680, 150, 400, 30});
  TestBitmap t = turned_page(page, 2.0);
  // A thin rule of 1000 rows, well inside the page.
  t.fill(200, 600, 1000, 4);
  lay_out(t, 0);
  EXPECT_EQ(layout_state().skew, 0);
}

TEST_F(PageLayoutCases, AStraightRuledTableKeepsTheSkewAtZero) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1600);
  TextRenderer text(font_, 26);
  draw_paragraph(page, text, {120, 100, 960, 2});
  // Eight rows of three cells under ruled lines 3 pixels thick; the
  // vertical rules are too short to settle the skew by themselves.
  const int top = 260, rows = 8, pitch = 80, left = 160, right = 1060;
  for (int r = 0; r <= rows; ++r) page.fill(top + r * pitch, left, 3, right - left + 3);
  for (const int x : {left, 460, 760, right}) page.fill(top, x, rows * pitch + 3, 3);
  const char* const cells[] = {"Setting", "Key", "Effect", "Brightness", "Fn and F5", "darker screen"};
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) text.draw(page, cells[(3 * r + c) % 6], 190 + 300 * c, top + r * pitch + 52);
  lay_out(page, 0);
  EXPECT_EQ(layout_state().skew, 0);
}

// Lines that belong to one paragraph stay in one block: a first line cut
// by a wide gap, and a full line whose descenders sit over a short last
// line.
TEST_F(PageLayoutCases, TheLinesOfOneParagraphStayInOneBlock) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TextRenderer text(font_, 26);
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int gap_after;  // words of the first line before a wide gap, 0 none
  };
  const Case cases[] = {
      {"a wide gap in the first line",
       {"Click the button to add a user to the list of users", "and then choose the kind of account that the new user should get",
        "from the list of kinds shown below the name of the user and", "press the button that adds the user."},
       4},
      {"descenders over a short last line",
       {"the reading machine takes a printed page and shows its text beside it",
        "gladly typing gaps: jumpy quays, spry pygmy jays, ugly gypsy puppy eyes",
        "and reads it aloud."},
       0},
  };
  for (const Case& c : cases) {
    SetUp();
    TestBitmap page(1216, 1000);
    TestBitmap scratch(32, 1);
    const int pitch = 38, first = 200;
    int right_part = 0;
    for (size_t l = 0; l < c.lines.size(); ++l) {
      int x = 120, words = 0;
      size_t at = 0;
      const std::string& line = c.lines[l];
      while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(at, end - at);
        text.draw(page, word, x, first + static_cast<int>(l) * pitch);
        x = text.draw(scratch, word + " ", x, -1000);
        if (l == 0 && ++words == c.gap_after) {
          x += 36;
          right_part = x + 10;
        }
        at = end + 1;
      }
    }
    lay_out(page, 0);
    const int y0 = first - 8;
    const int head = block_at(y0, 130);
    ASSERT_GE(head, 0) << c.name;
    for (size_t l = 0; l < c.lines.size(); ++l)
      EXPECT_EQ(block_at(first + static_cast<int>(l) * pitch - 8, 130), head) << c.name << ", line " << l;
    if (c.gap_after) {
      EXPECT_EQ(block_at(y0, right_part), head) << c.name << ", the first line's right part";
    }
    TearDown();
  }
}

TEST_F(PageLayoutCases, TwoEqualColumnsAreReadLeftThenRightAndAreNoTable) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1400);
  TextRenderer text(font_, 26);
  draw_paragraph(page, text, {100, 150, 460, 28});
  draw_paragraph(page, text, {660, 150, 460, 28}, 5);
  lay_out(page, 0);
  const int left = block_at(400, 300), right = block_at(400, 900);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  EXPECT_NE(left, right) << "the two columns were taken as one table";
  EXPECT_LT(left, right);
  // Every line of the left column comes before the right column.
  EXPECT_LT(block_at(1100, 300), right);
}

TEST_F(PageLayoutCases, AHeadingOverTwoColumnsIsReadFirst) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1500);
  TextRenderer text(font_, 26);
  TextRenderer big(font_, 44);
  big.draw(page, "Reading machines and their pages", 200, 150);
  draw_paragraph(page, text, {100, 260, 460, 28});
  draw_paragraph(page, text, {660, 260, 460, 28}, 7);
  lay_out(page, 0);
  const int heading = block_at(135, 400), left = block_at(600, 300), right = block_at(600, 900);
  ASSERT_GE(heading, 0);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  EXPECT_LT(heading, left);
  EXPECT_LT(left, right);
}

TEST_F(PageLayoutCases, ARightColumnThatStartsWellAboveIsReadFirstDownToTheLeftColumnsTop) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1600);
  TextRenderer text(font_, 26);
  TextRenderer big(font_, 34);
  // The right column opens with a wider-set block far above the left one.
  Paragraph opening{660, 120, 460, 5, 48, 34};
  draw_paragraph(page, big, opening, 3);
  draw_paragraph(page, text, {100, 600, 460, 24});
  draw_paragraph(page, text, {660, 450, 460, 30}, 9);
  lay_out(page, 0);
  const int top_right = block_at(200, 900), left = block_at(900, 300), lower_right = block_at(1100, 900);
  ASSERT_GE(top_right, 0);
  ASSERT_GE(left, 0);
  ASSERT_GE(lower_right, 0);
  EXPECT_LT(top_right, left);
  EXPECT_LT(left, lower_right);
}

TEST_F(PageLayoutCases, ARuledBoxHoldingSeveralParagraphsIsOneBlock) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(1216, 1600);
  TextRenderer text(font_, 26);
  // The box: two vertical sides of 800 rows and its top and bottom rules.
  const int top = 200, bottom = 1000, left = 160, right = 1000;
  page.fill(top, left, 4, right - left + 4);
  page.fill(bottom, left, 4, right - left + 4);
  page.fill(top, left, bottom - top + 4, 4);
  page.fill(top, right, bottom - top + 4, 4);
  // Three paragraphs side by side, of unequal widths and lengths.
  draw_paragraph(page, text, {200, 260, 170, 14});
  draw_paragraph(page, text, {430, 260, 250, 5}, 4);
  draw_paragraph(page, text, {740, 260, 220, 14}, 8);
  lay_out(page, 0);
  const int a = block_at(300, 250), b = block_at(300, 500), c = block_at(600, 800);
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST_F(PageLayoutCases, APageNeedingMoreThan253RegionsSucceedsAfterSmoothing) {
  // Blocks of ink 64 pixels wide and 12 high, 20 pixels apart down the
  // page and 320 across: over 400 regions until the short row gaps go.
  TestBitmap page(1664, 2048);
  int drawn = 0;
  for (int y = 40; y + 12 < 2000; y += 20)
    for (int x = 64; x + 64 < 1600; x += 320) {
      page.fill(y, x, 12, 64);
      ++drawn;
    }
  ASSERT_GT(drawn, 253);
  lay_out(page, 0);
  EXPECT_TRUE(layout_state().full_resolution);
  EXPECT_GT(layout_work().region_count, 0);
  EXPECT_LE(layout_work().region_count, 253);
}

TEST_F(PageLayoutCases, AGridOfSmallParagraphsKeepsWithinTheBlockLimitAndLosesNoWord) {
  ASSERT_FALSE(font_.empty()) << "no test font (Liberation or DejaVu)";
  TestBitmap page(2400, 3200);
  TextRenderer text(font_, 24);
  std::vector<Paragraph> drawn;
  for (int row = 0; row < 14; ++row)
    for (int col = 0; col < 6; ++col) {
      Paragraph p{60 + 390 * col, 80 + 220 * row, 260, 3, 34, 24};
      draw_paragraph(page, text, p, static_cast<unsigned>(row * 6 + col));
      drawn.push_back(p);
    }
  ASSERT_GT(drawn.size(), 64u);
  lay_out(page, 0);
  const LayoutState& s = layout_state();
  EXPECT_LE(s.block_count, 64);
  int covered = 0;
  for (const Paragraph& p : drawn) {
    // Each line's first word must lie in some block.
    bool all = true;
    for (int l = 0; l < p.lines; ++l)
      if (block_at(p.top + p.size + l * p.pitch - 6, p.left + 10) < 0) all = false;
    covered += all ? 1 : 0;
  }
  EXPECT_EQ(covered + s.dropped_regions, static_cast<int>(drawn.size()))
      << covered << " covered, " << s.dropped_regions << " dropped";
}

// Region records laid on a small label map, for the link tests alone.
class RegionLinks : public ::testing::Test {
 protected:
  static constexpr int kRows = 60, kCells = 40;
  void SetUp() override {
    saved_ = layout_work();
    reset();
  }
  void TearDown() override { layout_work() = saved_; }

  // The layout as a page of no regions; a table of cases starts each case here.
  void reset() {
    LayoutWork& w = layout_work();
    w.label_map = labels_.data();
    w.gap_map = gaps_.data();
    w.cell_map = cells_.data();
    w.regions = regions_.data();
    w.merged = merged_.data();
    w.merged_label = merged_label_.data();
    w.rows = kRows;
    w.cells = kCells;
    w.dpi = 200;
    w.full_resolution = true;
    w.single_flow = false;
    w.column_count = 0;
    w.typical_gap = 2;
    w.vertical_rule_count = 0;
    w.region_count = 0;
  }

  // A text region of one line per 5 rows over the given box (inclusive).
  PageRegion& add(int top, int bottom, int left, int right) {
    LayoutWork& w = layout_work();
    const int i = ++w.region_count;
    PageRegion& r = w.region(i);
    r = PageRegion{};
    r.label = static_cast<uint8_t>(i);
    r.region_class = kClassText;
    r.top = static_cast<int16_t>(top);
    r.bottom = static_cast<int16_t>(bottom);
    r.left = static_cast<int16_t>(left);
    r.right = static_cast<int16_t>(right);
    r.line_height = 4;
    r.lines = static_cast<uint8_t>(std::max(1, (bottom - top + 1) / 5));
    r.density = 30;
    r.left_chain_lines = r.right_chain_lines = 1;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) w.label(y, x) = static_cast<uint8_t>(i);
    merged_label_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    w.mrec(i) = r;
    return r;
  }

  std::vector<uint8_t> labels_ = std::vector<uint8_t>(kRows * kCells);
  std::vector<uint8_t> gaps_ = std::vector<uint8_t>(kRows * kCells);
  std::vector<uint8_t> cells_ = std::vector<uint8_t>(kRows * kCells);
  std::vector<PageRegion> regions_ = std::vector<PageRegion>(kRegionSlots);
  std::vector<PageRegion> merged_ = std::vector<PageRegion>(kRegionSlots);
  std::vector<uint8_t> merged_label_ = std::vector<uint8_t>(kRegionSlots);
  LayoutWork saved_;
};

// One line cut by a gap of 5 half-cells, too wide for a line of its own
// height: its pieces link when the text just below spans the gap, not
// when the lines below are cut at the same gap (columns) or nothing
// follows.
TEST_F(RegionLinks, ALineCutAtAWideGapLinksWhenTheTextBelowSpansTheGap) {
  struct Case {
    const char* name;
    int below;  // 0 nothing, 1 one paragraph across, 2 two columns
    int linked;
  };
  for (const Case c : {Case{"text across below", 1, 1}, Case{"columns below", 2, 0}, Case{"nothing below", 0, 0}}) {
    reset();
    PageRegion& l = add(10, 13, 2, 12);
    PageRegion& r = add(10, 13, 16, 30);
    l.right_gap = r.left_gap = 6;
    l.right_gap_median = r.left_gap_median = 5;
    if (c.below == 1) add(20, 40, 2, 30);
    if (c.below == 2) {
      add(20, 40, 2, 12);
      add(20, 40, 16, 30);
    }
    EXPECT_EQ(side_link_allowed_final(l, r, l, false), c.linked) << c.name;
  }
}

// The column borders a count reads lie within the layout's table, for
// any count a caller passes: a count past the most columns reads every
// border of the table and no byte beyond it, and a count the table holds
// reads its own borders alone. A border between two pieces keeps them
// apart side by side, and keeps a line spanning it from stacking onto one
// that does not.
TEST_F(RegionLinks, ColumnCountsReadTheirBordersWithinTheTable) {
  struct Case {
    const char* name;
    int slot;  // the one border's place in the table, 0 none
    int count;
    int linked;
  };
  const int most = kOcrMaxColumns;
  const Case cases[] = {
      {"no border, two columns", 0, 2, 1},         {"no border, the most columns", 0, most, 1},
      {"no border, one past", 0, most + 1, 1},      {"no border, two past", 0, most + 2, 1},
      {"no border, 1000", 0, 1000, 1},             {"no border, 32767", 0, 32767, 1},
      {"first border, two columns", 1, 2, 0},      {"first border, the most columns", 1, most, 0},
      {"first border, 1000", 1, 1000, 0},          {"border 255, two columns", 255, 2, 1},
      {"border 255, the most columns", 255, most, 0}, {"border 255, two past", 255, most + 2, 0},
      {"border 255, 32767", 255, 32767, 0},
  };
  for (const Case& c : cases) {
    reset();
    LayoutWork& w = layout_work();
    std::fill(std::begin(w.column_borders), std::end(w.column_borders), uint8_t{0});
    if (c.slot) w.column_borders[c.slot] = 14;
    w.column_count = c.count;
    PageRegion& l = add(10, 13, 2, 12);
    PageRegion& r = add(10, 13, 16, 30);
    EXPECT_EQ(side_link_allowed_final(l, r, l, false), c.linked) << c.name;
    PageRegion& u = add(20, 24, 2, 30);
    PageRegion& d = add(26, 30, 2, 12);
    EXPECT_EQ(stack_link_allowed(u, d, 1, 2), c.linked) << c.name;
  }
}

// A line's descender row labelled apart from it: the line merges into the
// paragraph above once the row beside it has done so, though the row
// comes later in label order.
TEST_F(RegionLinks, ALineMergesUpOnceTheStripBesideItHasMerged) {
  LayoutWork& w = layout_work();
  add(0, 10, 2, 30);               // the paragraph above
  PageRegion& t = add(12, 18, 2, 14);  // its last line and descender row
  PageRegion& s = add(12, 12, 16, 28);  // the rest of the descender row
  t.above_link = s.above_link = 1;
  t.above_gap = s.above_gap = 1;
  link_regions_second_pass();
  EXPECT_EQ(w.merged_label[3], w.merged_label[1]);
  EXPECT_EQ(w.merged_label[2], w.merged_label[1]);
}

}  // namespace
