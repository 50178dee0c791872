// The recognition driver: the orientation vote and its decisions, line
// images, the page tables after line finding, and whole pages of rendered
// text through ocr_page.
#include "8_driver/recognise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "1_base/fault.h"
#include "1_base/heap.h"
#include "2_records/glyph_holder.h"
#include "core/own_process.h"
#include "recognition_fixture.h"
#include "render_text.h"
#include "text_page.h"
#include "text_pages.h"
#include "vellumo/ocr.h"

namespace {

// ---- the vote ---------------------------------------------------------------------

// Every turned slot with clear readings of a turn (see
// ATurnNeedsClearReadingsOfSeveralLetters): the votes alone decide.
void read_clearly_turned(OrientationState& o) {
  for (int slot = 1; slot < 4; ++slot) {
    o.clear[slot] = 8;
    for (int i = 0; i < kOrientationClearLetters; ++i) o.clear_codes[slot][i] = int16_t('a' + i);
  }
}

struct WinnerCase {
  int votes[4];
  int decisions;
  int mode;
  int winner;
  bool still_sampling;
};

TEST(Orientation, WinnerNeedsEnoughVotesAndAClearLead) {
  const WinnerCase cases[] = {
      {{40, 35, 0, 0}, 0, 0, -1, true},   // 114 %: undecided
      {{0, 0, 50, 0}, 0, 0, 2, true},     // no runner-up votes: decided
      {{30, 0, 0, 0}, 0, 0, 0, false},    // upright alone ends the check
      {{11, 0, 0, 0}, 1, 0, -1, true},    // not above 10 x (1 + 1)
      {{21, 0, 0, 0}, 1, 0, 0, false},
      {{0, 14, 0, 10}, 0, 0, 1, true},    // neither leader nor runner-up upright
      {{20, 0, 27, 0}, 0, 0, 2, true},    // 135 %
      {{20, 0, 26, 0}, 0, 0, -1, true},   // 130 % is not enough
      {{5, 3, 0, 0}, 0, 1, 0, true},      // mode 1 answers the leader
      {{0, 0, 0, 1}, 0, 1, 3, true},
      {{4, 4, 4, 4}, 0, 1, 0, true},      // ties keep the earlier slot
  };
  for (const auto& c : cases) {
    orientation_reset();
    OrientationState& o = recognition_state().orientation;
    std::copy(c.votes, c.votes + 4, o.votes);
    read_clearly_turned(o);
    o.decisions = c.decisions;
    o.sampled_lines = 2;  // past the first line (see the next test)
    engine_state().engine_mode = kOrientationOn | kOrientationSampling;
    EXPECT_EQ(orientation_winner(c.mode), c.winner) << c.votes[0] << " " << c.votes[2];
    EXPECT_EQ((engine_state().engine_mode & kOrientationSampling) != 0, c.still_sampling)
        << c.votes[0] << " " << c.votes[2];
  }
}

TEST(Orientation, ApplyingATurnRotatesTheVotesAndRecordsIt) {
  orientation_reset();
  OrientationState& o = recognition_state().orientation;
  engine_state().engine_mode = kOrientationOn | kOrientationSampling;
  const int votes[4] = {1, 2, 3, 4};
  std::copy(votes, votes + 4, o.votes);
  EXPECT_EQ(orientation_apply(3, 1), 1);  // not tried yet, nothing changes
  EXPECT_EQ(o.decisions, 0);
  EXPECT_EQ(orientation_apply(1, 0), 1);
  EXPECT_EQ(o.votes[0], 2);
  EXPECT_EQ(o.votes[3], 1);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationTurned1);
  EXPECT_EQ(orientation_apply(3, 1), 0);  // back to upright, tried
  EXPECT_EQ(orientation_apply(2, 0), 1);
  EXPECT_EQ(o.cumulative, 3);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationTurned2);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationSampling);
  // A rotation tried before ends the check.
  EXPECT_EQ(orientation_apply(2, 0), 1);
  EXPECT_FALSE(engine_state().engine_mode & kOrientationSampling);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationDecisionTaken);
  orientation_apply(1, 0);
  EXPECT_EQ(o.decisions, 4);
  EXPECT_EQ(orientation_apply(1, 0), 0);
}

// On the samples of one line a turn is taken only when upright trails far
// behind; from the second line on the usual lead decides.
TEST(Orientation, ATurnOnOneLineNeedsAFarLead) {
  struct Case {
    int votes[4];
    int lines;
    int winner;
  };
  const Case cases[] = {
      {{28, 2, 39, 2}, 1, -1},  // an accent-rich first line: wait
      {{28, 2, 39, 2}, 2, 2},
      {{5, 0, 19, 0}, 1, 2},    // upright far behind
      {{0, 15, 8, 4}, 1, 1},
      {{7, 0, 20, 2}, 1, -1},
      {{30, 0, 12, 0}, 1, 0},   // upright needs no second line
  };
  for (const Case& c : cases) {
    orientation_reset();
    OrientationState& o = recognition_state().orientation;
    std::copy(c.votes, c.votes + 4, o.votes);
    read_clearly_turned(o);
    o.sampled_lines = c.lines;
    engine_state().engine_mode = kOrientationOn | kOrientationSampling;
    EXPECT_EQ(orientation_winner(0), c.winner) << c.votes[0] << " " << c.votes[2] << " " << c.lines;
  }
}

TEST(Orientation, ManySamplesWithUprightVotesEndTheCheck) {
  orientation_reset();
  OrientationState& o = recognition_state().orientation;
  engine_state().engine_mode = kOrientationOn | kOrientationSampling;
  o.votes[0] = 11;
  o.votes[3] = 12;
  o.samples = 100;
  EXPECT_EQ(orientation_decided(0), 0);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationSampling);
  o.samples = 101;
  EXPECT_EQ(orientation_decided(0), 0);
  EXPECT_FALSE(engine_state().engine_mode & kOrientationSampling);
}

// A turn needs samples read confidently as letters that tell a direction,
// of several letters, a tenth of the samples at least and as many as read
// so upright. Votes without them (pieces of broken letters reading as some
// letter turned) leave the page upright.
TEST(Orientation, ATurnNeedsClearReadingsOfSeveralLetters) {
  struct Case {
    const char* what;
    int clear_turned, letters, clear_upright, samples;
    bool turned;
  } cases[] = {
      {"clear", 8, 4, 0, 80, true},
      {"too few clear readings", 7, 4, 0, 70, false},
      {"one piece read as three letters", 20, 3, 0, 80, false},
      {"less than a tenth of the samples", 8, 4, 0, 81, false},
      {"fewer than upright's", 8, 4, 9, 80, false},
      {"as many as upright's", 9, 4, 9, 80, true},
  };
  for (const Case& c : cases) {
    for (int mode : {0, 1}) {
      orientation_reset();
      OrientationState& o = recognition_state().orientation;
      engine_state().engine_mode = kOrientationOn | kOrientationSampling;
      o.votes[0] = 5;
      o.votes[2] = 40;
      o.sampled_lines = 2;
      o.samples = c.samples;
      o.clear[2] = c.clear_turned;
      o.clear[0] = c.clear_upright;
      for (int i = 0; i < c.letters; ++i) o.clear_codes[2][i] = int16_t('a' + i);
      EXPECT_EQ(orientation_turn_clear(2), c.turned ? 1 : 0) << c.what;
      // Undecided while sampling; read upright at the end of the page.
      EXPECT_EQ(orientation_winner(mode), c.turned ? 2 : mode == 1 ? 0 : -1) << c.what << mode;
    }
  }
}

TEST(Orientation, ClearReadingsCountLettersReadOneWayOnly) {
  orientation_reset();
  // An n read upright and a u turned half: neither way is clear.
  OrientationReading n_u[4] = {{1, 'n', 1}, {}, {1, 'u', 1}, {}};
  orientation_vote_glyph(n_u);
  // A k read upright only, confidently.
  OrientationReading k[4] = {{3, 'k', 3}, {}, {}, {}};
  orientation_vote_glyph(k);
  orientation_vote_glyph(k);
  // An F read turned a quarter, but not confidently: it votes, yet is no
  // clear reading.
  OrientationReading f[4] = {{}, {3, 0, 0}, {}, {}};
  orientation_vote_glyph(f);
  const OrientationState& o = recognition_state().orientation;
  EXPECT_EQ(o.votes[0], 6);
  EXPECT_EQ(o.votes[1], 3);
  EXPECT_EQ(o.clear[0], 2);
  EXPECT_EQ(o.clear[1], 0);
  EXPECT_EQ(o.clear[2], 0);
  // The same letter twice is one letter.
  EXPECT_EQ(o.clear_codes[0][0], 'k');
  EXPECT_EQ(o.clear_codes[0][1], 0);
}

// A turn that reads clearly waits for its second line past the hundredth
// sample; a page that never reads clearly turned is read upright after a
// few hundred samples, however its votes stand.
TEST(Orientation, SamplingStopsWhenNoClearTurnCanBeExpected) {
  orientation_reset();
  OrientationState& o = recognition_state().orientation;
  engine_state().engine_mode = kOrientationOn | kOrientationSampling;
  o.votes[0] = 20;
  o.votes[3] = 45;
  o.samples = 104;
  o.sampled_lines = 1;
  o.clear[3] = 40;
  for (int i = 0; i < kOrientationClearLetters; ++i) o.clear_codes[3][i] = int16_t('a' + i);
  EXPECT_EQ(orientation_decided(0), 0);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationSampling);
  o.sampled_lines = 2;
  EXPECT_EQ(orientation_decided(0), 1);

  orientation_reset();
  engine_state().engine_mode = kOrientationOn | kOrientationSampling;
  o.votes[2] = 30;
  o.samples = 399;
  EXPECT_EQ(orientation_decided(0), 0);
  EXPECT_TRUE(engine_state().engine_mode & kOrientationSampling);
  o.samples = 400;
  EXPECT_EQ(orientation_decided(0), 0);
  EXPECT_FALSE(engine_state().engine_mode & kOrientationSampling);
}

TEST(Orientation, WeightsFollowHowMuchACodeTellsAboutTurning) {
  // Accented letters weigh as their base letters: a with a diaeresis (161)
  // as a, e with an acute (179) as e, o with a diaeresis (209) as o.
  const std::pair<int, int> cases[] = {{'F', 3}, {'k', 3}, {257, 3}, {'a', 2}, {306, 2}, {'c', 1},
                                       {307, 1}, {'o', 0}, {'l', 0}, {0, 0},   {312, 0}, {-1, 0},
                                       {161, 2}, {179, 2}, {209, 0}, {176, 2}, {138, 0}};
  for (const auto& [code, weight] : cases) EXPECT_EQ(orientation_weight(code), weight) << code;
}

class OrientationSampleTest : public RecognitionTest {};

TEST_F(OrientationSampleTest, AClassifiedGlyphVotesForUprightAndTurnsThreeTimes) {
  GlyphHolder* h = heap_alloc_blocks(1);
  ASSERT_NE(h, nullptr);
  BitImage& g = h->glyph_image->header;
  g.rows = 8;
  g.width = 8;
  g.bytes_per_row = 1;
  g.size = 8;
  g.top = 400;
  for (int r = 0; r < 8; ++r) g.bits()[r] = r < 4 ? 0xF0 : 0x80;  // an F-like shape
  h->char_record->code = 'F';
  orientation_sample_glyph(h);
  const OrientationState& o = recognition_state().orientation;
  EXPECT_EQ(o.samples, 1);
  EXPECT_EQ(o.votes[0], 3);
  // Without a classifier the turned glyph reads as nothing.
  EXPECT_EQ(o.votes[1] + o.votes[2] + o.votes[3], 0);
  // Glyphs in the top half inch wait until two lines have been read.
  h->glyph_image->header.top = 90;
  h->char_record->code = 'F';
  orientation_sample_glyph(h);
  EXPECT_EQ(o.samples, 1);
  recognition_state().lines_read = 2;
  orientation_sample_glyph(h);
  EXPECT_EQ(o.samples, 2);
  // A cell halved to fit its record is not sampled, nor is any piece of a
  // line image that had to be halved (its band was sampled from the page).
  h->glyph_image->header.scale_shift = 1;
  orientation_sample_glyph(h);
  EXPECT_EQ(o.samples, 2);
  h->glyph_image->header.scale_shift = 0;
  recognition_state().last_line.scale_shift = 1;
  orientation_sample_glyph(h);
  EXPECT_EQ(o.samples, 2);
  recognition_state().last_line.scale_shift = 0;
  orientation_sample_glyph(h);
  EXPECT_EQ(o.samples, 3);
}

// A line's separator path can run through a skewed line's letters and
// leave their tops as cells of the line above: a cell whose ink goes on past
// its top or bottom row on the page is such a cut piece and is not sampled.
TEST_F(OrientationSampleTest, ACellCutFromALongerStrokeIsNotSampled) {
  TestBitmap page(256, 512);
  for (int r = 400; r < 430; ++r)
    for (int c = 40; c < 44; ++c) page.set(r, c);  // a stem 30 rows tall
  store_page(page);
  struct Case {
    int top, rows, samples;
  } cases[] = {
      {400, 30, 1},  // the whole stem
      {400, 8, 0},   // its top, cut below
      {422, 8, 0},   // its foot, cut above
      {410, 8, 0},   // its middle
  };
  for (const Case& c : cases) {
    orientation_reset();
    recognition_state().lines_read = 2;
    GlyphHolder* h = heap_alloc_blocks(1);
    ASSERT_NE(h, nullptr);
    BitImage& g = h->glyph_image->header;
    g.rows = static_cast<int16_t>(c.rows);
    g.width = 8;
    g.bytes_per_row = 1;
    g.size = static_cast<uint16_t>(c.rows);
    g.top = static_cast<int16_t>(c.top);
    g.left = 40;
    for (int r = 0; r < c.rows; ++r) g.bits()[r] = 0xF0;
    h->char_record->code = 'l';
    orientation_sample_glyph(h);
    EXPECT_EQ(recognition_state().orientation.samples, c.samples) << c.top << " " << c.rows;
    engine_free(h);
  }
}

// Lines that run down the page cross a band of rows as columns of stacked
// letters: each whole letter of a column of three or more is one sample; a
// letter the band's edge cuts, or that runs over from one slice of a tall
// band into the next, is none.
TEST_F(OrientationSampleTest, ABandAcrossTurnedLinesSamplesItsWholeLetters) {
  TestBitmap page(256, 512);
  auto square = [&](int top, int left) {
    for (int r = top; r < top + 12; ++r)
      for (int c = left; c < left + 12; ++c) page.set(r, c);
  };
  for (int i = 0; i < 5; ++i) square(120 + 16 * i, 40);      // rows 120..195
  square(136, 100);                                         // a column of two
  square(152, 100);
  for (int r = 120; r < 190; ++r) page.set(r, 160);         // a rule
  for (int i = 0; i < 6; ++i) square(204 + 16 * i, 200);     // one crosses row 228
  store_page(page);
  struct Case {
    int r0, r1, c0, c1, samples;
  } cases[] = {
      {125, 190, 0, 256, 3},   // the first and last squares of 40 are cut
      {110, 200, 0, 256, 5},   // all five whole
      {110, 200, 90, 180, 0},  // two letters and a rule are no column
      {100, 400, 190, 256, 4}, // 100 + 128: the square across 228 is in neither slice
  };
  for (const Case& c : cases) {
    orientation_reset();
    engine_state().engine_mode = kOrientationOn | kOrientationSampling;
    recognition_state().lines_read = 2;
    EXPECT_EQ(orientation_sample_band(c.r0, c.r1, c.c0, c.c1), 0) << c.r0;
    EXPECT_EQ(recognition_state().orientation.samples, c.samples) << c.r0 << " " << c.c0;
  }
}

// A turned sample keeps every pixel of the glyph, cropped to its ink: a
// width that is no multiple of 8 must not lose its last columns to the row
// padding, nor a quarter turn leave the padding as empty rows.
TEST_F(OrientationSampleTest, TurnedSamplesKeepEveryPixelAndNoPadding) {
  const std::vector<std::string> shape = {"#############.",  // 14 wide
                                          "#...........##",
                                          "#............#",
                                          "#.............",
                                          "#.............",
                                          "#####........#",
                                          "#............#",
                                          "#..........###",
                                          "#............."};
  const int rows = static_cast<int>(shape.size()), width = static_cast<int>(shape[0].size());
  auto draw = [&](BitImage& g) {
    g = BitImage{};
    g.rows = static_cast<int16_t>(rows);
    g.width = static_cast<int16_t>(width);
    g.bytes_per_row = 2;
    g.size = static_cast<uint16_t>(2 * rows);
    std::memset(g.bits(), 0, 2 * static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < width; ++c)
        if (shape[r][c] == '#') g.bits()[r * 2 + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  };
  auto ink = [](const BitImage& g, int r, int c) {
    return ((g.row(r)[c >> 3] >> (7 - (c & 7))) & 1) != 0;
  };
  GlyphHolder* h = heap_alloc_blocks(1);
  ASSERT_NE(h, nullptr);
  BitImage& g = h->glyph_image->header;

  draw(g);
  ASSERT_EQ(orientation_turn_sample(h->glyph_image, 2), 1);
  ASSERT_EQ(g.rows, rows);
  ASSERT_EQ(g.width, width);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c)
      EXPECT_EQ(ink(g, r, c), shape[rows - 1 - r][width - 1 - c] == '#') << r << "," << c;

  draw(g);
  ASSERT_EQ(orientation_turn_sample(h->glyph_image, 1), 1);
  ASSERT_EQ(g.rows, width);
  ASSERT_EQ(g.width, rows);
  for (int r = 0; r < width; ++r)
    for (int c = 0; c < rows; ++c)
      EXPECT_EQ(ink(g, r, c), shape[rows - 1 - c][r] == '#') << r << "," << c;

  // Too large to turn a quarter in a glyph record.
  g = BitImage{};
  g.rows = 50;
  g.width = 80;
  g.bytes_per_row = 10;
  g.size = 500;
  std::memset(g.bits(), 0xFF, 500);
  EXPECT_EQ(orientation_turn_sample(h->glyph_image, 1), 0);
}

// What a glyph weighs both upright and turned half tells nothing between
// the two; the quarter turns keep their weights.
TEST(Orientation, AGlyphVotesWithWhatItsDirectionsDoNotShare) {
  struct Case {
    int weights[4];
    int votes[4];
  } cases[] = {
      {{1, 0, 1, 0}, {0, 0, 0, 0}},  // n read upright, u turned
      {{2, 0, 2, 0}, {0, 0, 0, 0}},  // a turned half reads as e
      {{3, 0, 0, 0}, {3, 0, 0, 0}},  // k upright only
      {{1, 0, 3, 0}, {0, 0, 2, 0}},
      {{2, 1, 1, 1}, {1, 0, 0, 0}},
      {{0, 2, 0, 2}, {0, 0, 0, 0}},  // e read turned either quarter
      {{0, 3, 0, 1}, {0, 2, 0, 0}},
      {{1, 0, 0, 2}, {1, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    orientation_reset();
    OrientationReading readings[4];
    for (int k = 0; k < 4; ++k) readings[k].weight = c.weights[k];
    orientation_vote_glyph(readings);
    const OrientationState& o = recognition_state().orientation;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(o.votes[k], c.votes[k]) << c.weights[0] << c.weights[2] << " slot " << k;
  }
}

// ---- the driver -----------------------------------------------------------------------

class DriverTest : public RecognitionTest {};

TEST_F(DriverTest, PageTablesArePackedBehindEachOther) {
  TestBitmap page(640, 512);
  TextPagePlan plan;
  draw_text_lines(page, plan);
  lay_out(page);
  ASSERT_EQ(recognise_blocks(), 0);
  const LayoutState& layout = layout_state();
  const LineFindState& lf = line_find_state();
  EXPECT_EQ(lf.line_count, 5);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(layout.bands),
            reinterpret_cast<const uint8_t*>(layout.blocks) + sizeof(BlockRecord));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(lf.lines),
            reinterpret_cast<const uint8_t*>(layout.bands) + sizeof(BandRecord));
  EXPECT_EQ(recognition_state().lines_read, 5);
}

// The tried rotations start afresh with every page image, so turning an
// undecided page with a picture or rule block would only bring it back: it
// is read as it stands, with few lines or many.
TEST_F(DriverTest, APageWithABlockThatIsNotTextIsReadAsItStandsWhileItsVoteIsUndecided) {
  for (int lines : {5, 2}) {
    SetUp();
    TestBitmap page(640, 512);
    TextPagePlan plan;
    plan.lines = lines;
    plan.pitch = 48;
    draw_text_lines(page, plan);
    store_page(page);
    engine_state().page_width = 640;
    engine_state().page_height = 512;
    RegionRect rects[2] = {{-1, 0, 32, 0, 80}, {-1, 32, 64, 0, 80}};
    page_layout(rects, 2);
    layout_state().blocks[1].flags = kBlockNotText;
    engine_state().engine_mode = kOrientationOn | kOrientationSampling;
    EXPECT_EQ(recognise_blocks(), 0) << lines;
    EXPECT_EQ(layout_state().blocks[1].line_count, 0);
    EXPECT_EQ(recognition_state().lines_read, lines);
    TearDown();
  }
}

TEST_F(DriverTest, TablesThatDoNotFitTheMapStayValid) {
  // The map of a 64 x 64 page has 16 bytes, less than one block record.
  TestBitmap page(64, 64);
  page.fill(20, 10, 12, 8);
  page.fill(20, 30, 12, 8);
  lay_out(page);
  ASSERT_EQ(recognise_blocks(), 0);
  const LineFindState& lf = line_find_state();
  ASSERT_EQ(lf.line_count, 1);
  // Blocks taken now must not overlap the line table.
  const LineRecord line = lf.lines[0];
  void* later = engine_alloc(1, 100000, kAllocFill, page_list());
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(lf.lines[0].top, line.top);
  EXPECT_EQ(lf.lines[0].bottom, line.bottom);
  EXPECT_LT(line.top, 20);
  EXPECT_GE(line.bottom, 32);
}

TEST_F(DriverTest, ATallLineIsHalvedIntoItsImage) {
  TestBitmap page(2048, 768);
  for (int x = 0; x < 2040; x += 16) page.fill(100, x + 4, 320, 4);
  lay_out(page);
  ASSERT_EQ(recognise_blocks(), 0);
  const BitImage& line = recognition_state().last_line;
  EXPECT_EQ(line.scale_shift, 1);
  EXPECT_EQ(line.rows, 160);
  EXPECT_EQ(line.top, 100);
  EXPECT_EQ(line.left, 0);
  EXPECT_LE(long{line.rows + 1} * line.bytes_per_row * 2 + 20, 64511L * 2);
}

TEST_F(DriverTest, ALineImageHoldsOnlyItsOwnLine) {
  TestBitmap page(640, 512);
  TextPagePlan plan;
  plan.lines = 2;
  plan.first_baseline = 100;
  plan.pitch = 200;
  plan.left = 72;
  const auto drawn = draw_text_lines(page, plan);
  lay_out(page);
  ASSERT_EQ(recognise_blocks(), 0);
  EXPECT_EQ(recognition_state().lines_read, 2);
  int top = 1 << 20, bottom = 0, left = 1 << 20;
  for (const auto& g : drawn[1].glyphs) {
    top = std::min(top, g.top);
    bottom = std::max(bottom, g.top + g.rows);
    left = std::min(left, g.left);
  }
  const BitImage& line = recognition_state().last_line;
  EXPECT_EQ(line.scale_shift, 0);
  EXPECT_EQ(line.top, top);
  EXPECT_EQ(line.rows, bottom - top);
  EXPECT_EQ(line.left, left & ~31);
}

// ---- whole pages through ocr_page ------------------------------------------------------

void read_rendered_page(double degrees, int lines) {
  const std::string font = test_font_path();
  if (font.empty()) GTEST_SKIP() << "no font";
  TextRenderer text(font, 28);
  ASSERT_TRUE(text.ok());
  TestBitmap page(1216, 900);
  const char* words[] = {"The quick brown fox jumps over the lazy dog",
                         "Pack my box with five dozen liquor jugs",
                         "Sphinx of black quartz, judge my vow"};
  const double slope = std::tan(degrees * M_PI / 180);
  for (int i = 0; i < lines; ++i)
    text.draw(page, words[i % 3], 60, 120 + 60 * i + (slope < 0 ? 30 : 0), slope);
  const std::vector<uint8_t> bits = caller_page(page);
  char out[4096];
  std::memset(out, '#', sizeof out);
  const int status = ocr_page(page.width, page.height, 1, bits.data(), out, sizeof out, 0);
  EXPECT_EQ(status, 0) << degrees;
  EXPECT_EQ(line_find_state().line_count, lines) << degrees;
  EXPECT_EQ(recognition_state().lines_read, lines) << degrees;
  EXPECT_LT(std::strlen(out), sizeof out);
}

// The page turned a quarter turn counter-clockwise.
TestBitmap turned_left(const TestBitmap& page) {
  TestBitmap out(page.height, page.width);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.pixel(y, x)) out.set(page.width - 1 - x, y);
  return out;
}

// A page read upright and turned one, two and three quarter turns: each is
// found as it lies (a turned page is reported with its turn, not read).
struct PageLook {
  std::string font = test_font_path();
  int pixel_size = 28;
  int width = 1216, height = 896;
  int pitch = 56;
};

void find_page_as_it_lies(const std::vector<std::string>& lines, int language,
                          const PageLook& look = {}) {
  if (look.font.empty()) GTEST_SKIP() << "no font";
  TextRenderer text(look.font, look.pixel_size);
  ASSERT_TRUE(text.ok()) << look.font;
  TestBitmap page(look.width, look.height);
  for (size_t i = 0; i < lines.size(); ++i)
    text.draw(page, lines[i], 60, 100 + look.pitch * static_cast<int>(i));
  const uint32_t turned_bits[4] = {0, kOrientationTurned1, kOrientationTurned2,
                                   kOrientationTurned3};
  for (int k = 0; k < 4; ++k) {
    const std::vector<uint8_t> bits = caller_page(page);
    char out[8192];
    const int status = ocr_page(page.width, page.height, language, bits.data(), out, sizeof out, 0);
    const uint32_t found = engine_state().engine_mode &
                           (kOrientationTurned1 | kOrientationTurned2 | kOrientationTurned3);
    EXPECT_EQ(status, k == 0 ? kOcrStatusOk : kOcrStatusTextFailed) << look.font << " turned " << k;
    EXPECT_EQ(found, turned_bits[k]) << look.font << " turned " << k;
    page = turned_left(page);
  }
}

TEST(RenderedPage, FoundAsItLies) {
  in_own_process([] {
    find_page_as_it_lies({"The quick brown fox jumps over the lazy dog.",
                          "Pack my box with five dozen liquor jugs.",
                          "Sphinx of black quartz, judge my vow.",
                          "How vexingly quick daft zebras jump!",
                          "The five boxing wizards jump quickly.",
                          "Jackdaws love my big sphinx of quartz.",
                          "A reading machine takes a printed page",
                          "and reads its text aloud, line by line."},
                         kLanguageEnglish);
  });
}

// A book page at 11 pt and 300 dpi in faces of several designs. Turned a
// half turn, many letters read as letters both ways (n and u, b and q, d
// and p, e, o, s); turned a quarter, the page's lines run across the line
// finder's bands.
TEST(RenderedPage, BookPagesInSeveralFacesAreFoundAsTheyLie) {
  const std::vector<std::string> book = {
      "When the old printer came back to the village, he found",
      "the shop much as he had left it: the cases of type stood",
      "along the wall, the press was oiled, and a boy he did not",
      "know was sweeping the floor. Nobody had written to him about",
      "the boy. He asked his name and was told it was Jakob, that",
      "his mother kept the bakery by the bridge, and that he could",
      "read both the upright letters and the ones that lay turned",
      "in the composing stick, which most people cannot do quickly.",
      "The printer gave him a page of verse to set before supper.",
      "By nine the page was proofed, with two faults, both of them",
      "in words the boy had never seen before. He kept the boy.",
      "Over the winter they printed handbills, a parish almanac,",
      "labels for the brewery and a small grammar of the dialect."};
  const char* faces[] = {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                         "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"};
  for (const char* face : faces) {
    if (FILE* f = std::fopen(face, "rb"))
      std::fclose(f);
    else
      continue;
    in_own_process([&] {
      PageLook look;
      look.font = face;
      look.pixel_size = 46;
      look.width = 1728;
      look.height = 1088;
      look.pitch = 64;
      find_page_as_it_lies(book, kLanguageEnglish, look);
    });
  }
}

// A letter page at 200 dpi, full of lines: turned a quarter, its lines run
// down the page and the line finder takes tall bands across them, some too
// tall for a line image (halved), the others cut into columns of stacked
// letters.
TEST(RenderedPage, FullLetterPagesAreFoundAsTheyLie) {
  const std::vector<std::string> text = {
      "When the old printer came back to the village, he found the shop",
      "much as he had left it: the cases of type stood along the wall,",
      "the press was oiled, and a boy he did not know was sweeping the",
      "floor. Nobody had written to him about the boy. He asked his name",
      "and was told it was Jakob, that his mother kept the bakery by the",
      "bridge, and that he could read both the upright letters and the",
      "ones that lay turned in the composing stick, which most people",
      "cannot do quickly. The printer gave him a page of verse to set",
      "before supper. By nine the page was proofed, with two faults, both",
      "of them in words the boy had never seen before. He kept the boy.",
      "Over the winter they printed handbills, a parish almanac, labels",
      "for the brewery and a small grammar of the dialect, which sold."};
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(text[static_cast<size_t>(i) % text.size()]);
  struct Face {
    const char* path;
    int pixel_size;
  } faces[] = {{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", 31},
               {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 28},
               {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 28}};
  for (const Face& face : faces) {
    if (FILE* f = std::fopen(face.path, "rb")) {
      std::fclose(f);
    } else {
      ADD_FAILURE() << "font missing: " << face.path;
      continue;
    }
    in_own_process([&] {
      PageLook look;
      look.font = face.path;
      look.pixel_size = face.pixel_size;
      look.width = 1728;
      look.height = 2208;
      look.pitch = 46;
      find_page_as_it_lies(lines, kLanguageEnglish, look);
    });
  }
}

// Pages whose letters are all cut into pieces (a row in every few cleared,
// as faint strokes break): the pieces read as nothing upright and now and
// then as some letter turned. Upright, such a page is read, not refused;
// turned, it is found as it lies or read as it stands, never taken for
// another turn.
TEST(RenderedPage, BrokenLetterPagesAreNeverTakenForAnotherTurn) {
  const std::vector<std::string> text = {
      "When the old printer came back to the village, he found the shop",
      "much as he had left it: the cases of type stood along the wall,",
      "the press was oiled, and a boy he did not know was sweeping the",
      "floor. Nobody had written to him about the boy. He asked his name",
      "and was told it was Jakob, that his mother kept the bakery by the",
      "bridge, and that he could read both the upright letters and the",
      "ones that lay turned in the composing stick, which most people",
      "cannot do quickly. The printer gave him a page of verse to set"};
  struct Face {
    const char* path;
    int pixel_size;
    int cut_every;  // every n-th row of the page is cleared
  } faces[] = {{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", 31, 5},
               {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 28, 5},
               {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 28, 4}};
  for (const Face& face : faces) {
    if (FILE* f = std::fopen(face.path, "rb")) {
      std::fclose(f);
    } else {
      ADD_FAILURE() << "font missing: " << face.path;
      continue;
    }
    in_own_process([&] {
      TextRenderer render(face.path, face.pixel_size);
      ASSERT_TRUE(render.ok());
      TestBitmap page(1728, 2208);
      for (int i = 0; i < 40; ++i)
        render.draw(page, text[static_cast<size_t>(i) % text.size()], 100, 120 + 46 * i);
      for (int y = 0; y < page.height; y += face.cut_every)
        std::memset(page.row(y), 0, static_cast<size_t>(page.stride));
      const uint32_t turned_bits[4] = {0, kOrientationTurned1, kOrientationTurned2,
                                       kOrientationTurned3};
      for (int k = 0; k < 4; ++k) {
        const std::vector<uint8_t> bits = caller_page(page);
        static char out[1 << 17];
        const int status =
            ocr_page(page.width, page.height, kLanguageEnglish, bits.data(), out, sizeof out, 0);
        const uint32_t found = engine_state().engine_mode &
                               (kOrientationTurned1 | kOrientationTurned2 | kOrientationTurned3);
        if (k == 0) {
          EXPECT_EQ(status, 0) << face.path;
          EXPECT_EQ(found, 0u) << face.path;
        } else {
          EXPECT_TRUE(found == 0 || found == turned_bits[k]) << face.path << " turned " << k;
          if (found == 0) {
            EXPECT_EQ(status, 0) << face.path << " turned " << k;
          }
        }
        page = turned_left(page);
      }
    });
  }
}

// A first line full of letters with a diaeresis: their half-turned
// pictures read as f and q, yet the upright page is read upright. Turned a
// quarter, the page's sideways lines are cut into several blocks, the
// first a stray tail of one line; its letters and the next block's still
// tell the two quarter turns apart.
TEST(RenderedPage, AnAccentRichFirstLineDoesNotTurnThePage) {
  in_own_process([] {
    find_page_as_it_lies({"\xC4\xE4ni\xE4 s\xE4\xE4t\xF6 p\xE4\xE4ll\xE4 k\xE4yt\xF6ss\xE4 "
                          "h\xE4\xE4t\xE4 \xE4\xE4ni\xE4 t\xE4yt\xE4",
                          "Paikallista laite sivupalkista ja valitse se.",
                          "Laitteen nimen vieress\xE4 pit\xE4isi olla pieni kuvake.",
                          "Napsauta kyseist\xE4 kuvaketta poistaaksesi laitteen.",
                          "Jos ohjelma k\xE4ytt\xE4\xE4 laitteen tiedostoja,",
                          "et pysty sammuttamaan laitetta turvallisesti.",
                          "Valitse sitten Irrota ja odota hetki."},
                         kLanguageFinnish);
  });
}

TEST(RenderedPage, ReadsEndToEnd) {
  in_own_process([] { read_rendered_page(0, 6); });
}

TEST(RenderedPage, SkewedPagesReadEndToEnd) {
  in_own_process([] {
    read_rendered_page(2, 6);
    read_rendered_page(-2, 6);
  });
}

// Every memory request of a later page failing from the n-th on: the step
// that meets the failure decides the status, and layout and recognition
// answer with their own.
TEST(RenderedPage, FailuresInLayoutAndRecognitionHaveTheirOwnStatus) {
  in_own_process([] {
    read_rendered_page(0, 3);
    // One short word: layout takes it as a text block that recognition reads.
    TextRenderer text(test_font_path(), 28);
    ASSERT_TRUE(text.ok());
    TestBitmap page(1216, 400);
    text.draw(page, "Go on", 60, 130);
    const std::vector<uint8_t> bits = caller_page(page);
    std::set<int> seen;
    for (long n = 1; n < 20000; ++n) {
      char out[64] = "untouched";
      fault_arm(n, true);
      const int status = ocr_page(page.width, page.height, 1, bits.data(), out, sizeof out, 0);
      const bool fired = fault_fired();
      fault_disarm();
      if (!fired) break;
      seen.insert(status);
      if (status != 0) {
        EXPECT_STREQ(out, "untouched") << n;
      }
    }
    EXPECT_TRUE(seen.count(12));
    EXPECT_TRUE(seen.count(14));
    EXPECT_TRUE(seen.count(15));
    // -1: the job cannot be set up; 0: only the line passes' optional work
    // table was missing, and the batch was finished without the later passes.
    for (int status : seen)
      EXPECT_TRUE(status == kOcrStatusOk || status == kOcrStatusNotOpened || status == kOcrStatusPageRefused ||
                  status == kOcrStatusLayoutFailed || status == kOcrStatusTextFailed)
          << status;
  });
}

// With little text and no reading of its glyphs the orientation vote
// stays open; the page is read as it stands instead of being reported as
// turned (which the caller could never settle, as every new image starts
// the tried rotations afresh).
TEST(RenderedPage, ALittleUndecidedTextIsReadAsItStands) {
  in_own_process([] {
    read_rendered_page(0, 2);
    EXPECT_FALSE(engine_state().engine_mode & kOrientationTurned1);
  });
}

}  // namespace
