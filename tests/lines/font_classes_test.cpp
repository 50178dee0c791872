// Page font classes, fixed pitch and per-font statistics on hand-made
// classes and records: the compatibility of two classes, the pitch of a
// line from its classes, the cells a wide glyph is split into, and the
// per-font statistics' guards.
#include <gtest/gtest.h>

#include <vector>

#include "1_base/error.h"
#include "2_records/char_buffer.h"
#include "2_records/font_class.h"
#include "6_lines/fixed_pitch.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "6_lines/page_font_classes.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/page_text.h"
#include "page_fixture.h"

namespace {

// A class of upright text with measured capitals.
FontClass capped(int cap_height, int samples) {
  FontClass f{};
  f.samples = static_cast<int16_t>(samples);
  f.cap_height = static_cast<int16_t>(cap_height);
  f.cap_samples = static_cast<int16_t>(samples);
  return f;
}

TEST(FontClassesCompatible, CapHeightsDependOnTheirSampleCounts) {
  struct Case {
    int cap_a, cap_b, samples;
    bool compatible;
  };
  const Case cases[] = {
      {20, 23, 12, false},  // 3 pixels apart, both counts above 9
      {20, 23, 5, true},    // ratio 87 %
      {20, 22, 12, true},   // 2 pixels apart
      {20, 28, 5, false},   // ratio 71 %, both measured
  };
  for (const Case& c : cases) {
    const int score = font_classes_compatible(capped(c.cap_a, c.samples),
                                              capped(c.cap_b, c.samples), 0);
    EXPECT_EQ(score > 0, c.compatible) << c.cap_a << " against " << c.cap_b << " with "
                                       << c.samples << " samples";
    if (score > 0) {
      EXPECT_EQ(font_class_distance(), c.cap_b - c.cap_a);
    }
  }
}

TEST(FontClassesCompatible, PitchesCompareByMagnitude) {
  struct Case {
    int a, b;
    bool compatible;
  };
  const Case cases[] = {
      {25, 28, true},    // difference 3, limit (13 x 25 + 64) >> 7 = 3
      {25, 29, false},   // difference 4
      {25, -1, false},   // unknown against a pitch
      {25, -25, true},   // magnitudes only
      {25, 26, true},    // within a pixel
  };
  for (const Case& c : cases) {
    for (bool alt : {false, true}) {
      FontClass a = capped(20, 5), b = capped(20, 5);
      (alt ? a.pitch_alt : a.pitch) = static_cast<int16_t>(c.a);
      (alt ? b.pitch_alt : b.pitch) = static_cast<int16_t>(c.b);
      EXPECT_EQ(font_classes_compatible(a, b, 0) > 0, c.compatible)
          << c.a << " against " << c.b << (alt ? " (digit pitch)" : "");
    }
  }
}

TEST(MergeFontClasses, KeepsTheLowerIndexAndRenumbersTheGroups) {
  FontClass table[kFontClassSlots] = {};
  table[1] = capped(20, 8);
  table[2] = capped(30, 4);
  table[3] = capped(21, 6);
  table[3].x_height = 14;
  table[3].x_samples = 6;
  int count = 3;
  int16_t group_codes[5] = {0, 1, 2, 3, 3};
  EXPECT_EQ(merge_font_classes(3, 1, table, group_codes, 4, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(table[1].samples, 14);
  EXPECT_EQ(table[1].cap_samples, 14);
  EXPECT_EQ(table[1].cap_height, 20);  // the side with more samples
  EXPECT_EQ(table[1].x_height, 14);    // taken where missing
  EXPECT_EQ(table[2].cap_height, 30);  // below the removed slot: stays
  const int16_t want[5] = {0, 1, 2, 1, 1};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(group_codes[g], want[g]) << "group " << g;
}

// ---- fixed pitch -----------------------------------------------------------------------------

class LinePitch : public ::testing::Test {
 protected:
  void SetUp() override {
    metrics_.assign(2, LineMetrics{});
    metrics_[0].unit = 30;
    ctx_ = LineContext{};
    ctx_.metrics = metrics_.data();
    ctx_.font_table = table_;
  }

  // Eight records, alternately of class 1 and 2, 30 pixels tall.
  int detect(int pitch_1, int pitch_2) {
    table_[1] = capped(30, 20);
    table_[2] = capped(30, 20);
    table_[1].pitch = static_cast<int16_t>(pitch_1);
    table_[2].pitch = static_cast<int16_t>(pitch_2);
    metrics_[0].word_gap = 0;
    for (int i = 0; i < 8; ++i) {
      line_[i] = LineCharRecord{};
      line_[i].base.code = 'a';
      line_[i].base.height = 30;
      line_[i].base.width = 18;
      line_[i].base.left = static_cast<int16_t>(100 + 25 * i);
      line_[i].base.font_class = static_cast<int16_t>(1 + i % 2);
    }
    line_[7].base.line_flags = kLineEnd;
    return detect_fixed_pitch(&ctx_, line_, 8);
  }

  std::vector<LineMetrics> metrics_;
  FontClass table_[kFontClassSlots] = {};
  LineCharRecord line_[8] = {};
  LineContext ctx_{};
};

TEST_F(LinePitch, ClassesWithinTwoPixelsGiveTheirMiddle) {
  struct Case {
    int pitch_1, pitch_2, want;
  };
  const Case cases[] = {
      {24, 27, 0},   // more than 2 apart
      {24, 26, 25},  // the middle
      {25, 25, 25},
      {10, 10, 0},   // 10 pixels or less is no pitch
      {-20, 25, 25}, // a proportional class beside a pitched one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect(c.pitch_1, c.pitch_2), c.want) << c.pitch_1 << " and " << c.pitch_2;
    EXPECT_EQ(metrics_[0].word_gap, -c.want) << c.pitch_1 << " and " << c.pitch_2;
  }
}

TEST_F(LinePitch, ADigitPitchBelowZeroOnAClassWithoutPitchMakesTheLineProportional) {
  table_[3] = capped(30, 20);
  table_[3].pitch_alt = -20;
  detect(25, 25);
  line_[0].base.font_class = 3;
  EXPECT_EQ(detect_fixed_pitch(&ctx_, line_, 8), 0);
  EXPECT_EQ(fixed_pitch_class(), 0);
}

TEST_F(LinePitch, WordBreaksFollowTheCells) {
  // Pitch 20: centres 20 apart are one word, 40 apart a break.
  table_[1] = capped(30, 20);
  table_[1].pitch = 20;
  const int lefts[] = {100, 120, 140, 180, 200};
  for (int i = 0; i < 5; ++i) {
    line_[i] = LineCharRecord{};
    line_[i].base.code = 'a';
    line_[i].base.height = 30;
    line_[i].base.width = 14;
    line_[i].base.left = static_cast<int16_t>(lefts[i]);
    line_[i].base.font_class = 1;
    // The breaks found before say otherwise: a break inside the first word.
    line_[i].base.line_flags = kLineWordStart | kLineWordEnd;
  }
  line_[4].base.line_flags |= kLineEnd;
  pitch_word_breaks(&ctx_, line_, 5);
  const uint16_t want[] = {kLineWordStart, 0, kLineWordEnd, kLineWordStart,
                           kLineWordEnd | kLineEnd};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(line_[i].base.line_flags & (kLineWordStart | kLineWordEnd | kLineEnd), want[i])
        << "record " << i;
}

TEST(PitchCells, OnlyGlyphsNearAWholeNumberOfCellsAreSplit) {
  struct Case {
    int width, pitch, cells;
  };
  const Case cases[] = {
      {25, 20, 0},  // not wider than a cell and a quarter
      {26, 20, 0},  // looked at: 1 cell, remainder 6 above the limit 4
      {58, 20, 3},  // remainder 2, limit 12
      {30, 20, 0},  // 2 cells, remainder 10 above the limit 8
      {40, 20, 2},
      {40, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pitch_cells(c.width, c.pitch), c.cells) << c.width << " at " << c.pitch;
}

TEST(PitchHistogram, NarrowDipsCloseAndPeaksExtend) {
  uint16_t hist[9] = {0, 2, 9, 1, 9, 2, 0, 0, 0};
  close_narrow_dips(1, hist, 9);
  const uint16_t want[9] = {0, 2, 9, 9, 9, 2, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(hist[i], want[i]) << "bin " << i;
}

// ---- the c-to-e recheck's search end ------------------------------------------------------

TEST(CToE, SearchEndStaysInsideTheHistogram) {
  struct Case {
    int p2, end;
  };
  const Case cases[] = {
      {100, 110},  // p2 + 10
      {115, 127},  // p2 + 12
      {116, 127},  // 128 would index past the 128 bins
      {117, 117},  // past the histogram: p2 alone
  };
  for (const Case& c : cases) EXPECT_EQ(c_to_e_search_end(c.p2), c.end) << c.p2;
}

// ---- per-font statistics ------------------------------------------------------------------

class FontStats : public PageFixture {
 protected:
  void TearDown() override {
    font_stats_clear();
    PageFixture::TearDown();
  }

  // A word of n letters 'n', 16 wide and 20 tall, 2 apart, in class 1.
  std::vector<CharRecord> letters(int n) {
    std::vector<CharRecord> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      CharRecord& r = w[static_cast<size_t>(i)];
      r.code = 'n';
      r.top = 100;
      r.left = static_cast<int16_t>(100 + 18 * i);
      r.width = 16;
      r.height = 20;
      r.ink_percent = 40;
      r.font_class = 1;
      r.confidence = 90;
    }
    w.front().line_flags = kLineWordStart;
    w.back().line_flags = kLineWordEnd;
    return w;
  }

  PostprocContext pctx_{};
};

TEST_F(FontStats, FindingANodeBeforeAnyStatisticsRaises7740) {
  int code = 0;
  try {
    font_node_find(1);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 7740);
}

TEST_F(FontStats, PlainReadingsCountDoubleAndExpectationsFollowThem) {
  std::vector<CharRecord> w = letters(4);
  w[3].flags = 0x2000;  // a reading the classifier flagged: weight 1
  w[3].width = 28;
  font_stats_add(&pctx_, w.data(), w.data() + w.size(), 4, 1);
  FontStatsNode* node = font_node_find(1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->per_code['n'].width.count, 7);
  EXPECT_EQ(node->per_code['n'].width.sum, 3 * 2 * 16 + 28);
  EXPECT_EQ(font_node_find(2), nullptr);
  int conf = 0;
  // Fewer than 10 samples: the class mean weighs in with 4 more.
  EXPECT_EQ(font_expected_width(w[0], &conf), 18);
  EXPECT_EQ(conf, 18 >> 3);
  EXPECT_EQ(font_expected_height(w[0], &conf), 20);
  EXPECT_EQ(font_expected_ink(w[0], &conf), 40);
  // A font without a node: the record's own size, a quarter as tolerance.
  CharRecord other = w[0];
  other.font_class = 2;
  EXPECT_EQ(font_expected_width(other, &conf), 16);
  EXPECT_EQ(conf, 4);
  // Removing what was added leaves nothing of the code.
  font_stats_add(&pctx_, w.data(), w.data() + w.size(), 4, -1);
  EXPECT_EQ(font_node_find(1)->per_code['n'].width.count, 0);
}

TEST_F(FontStats, AWordWithoutCriteriaScoresZero) {
  std::vector<CharRecord> w = letters(5);
  font_stats_add(&pctx_, w.data(), w.data() + w.size(), 5, 1);
  WordScoreRecord rec{};
  rec.first = w.data();
  rec.end = w.data() + w.size();
  rec.char_count = 5;
  rec.criteria = 0;
  EXPECT_EQ(word_font_consistency(&pctx_, &rec), 0);
  EXPECT_EQ(rec.font_consistency, 0);
  rec.criteria = 2;  // widths: every letter as wide as its font's
  const int widths = word_font_consistency(&pctx_, &rec);
  EXPECT_GT(widths, 900);
  EXPECT_EQ(rec.font_consistency, widths);
}

TEST_F(FontStats, TenWidthSamplesOfACodeNeedNoHelpFromItsClass) {
  // 'n' 16 wide and 'o' 30 wide share the width class of plain letters.
  struct Case {
    int n_letters;  // plain readings: two samples each
    int expected;
  };
  for (const Case& c : {Case{4, 19}, Case{5, 16}}) {
    SCOPED_TRACE(c.n_letters);
    font_stats_clear();
    std::vector<CharRecord> w = letters(c.n_letters + 5);
    for (size_t i = static_cast<size_t>(c.n_letters); i < w.size(); ++i) {
      w[i].code = 'o';
      w[i].width = 30;
    }
    font_stats_add(&pctx_, w.data(), w.data() + w.size(), static_cast<int>(w.size()), 1);
    int conf = 0;
    EXPECT_EQ(font_expected_width(w[0], &conf), c.expected);
  }
}

TEST_F(FontStats, SwappingAReadingMovesOnlyTheLettersThatChanged) {
  std::vector<CharRecord> old_word = letters(4);
  font_stats_add(&pctx_, old_word.data(), old_word.data() + 4, 4, 1);
  const FontStatsNode before = *font_node_find(1);
  // The same reading again: nothing moves.
  std::vector<CharRecord> same = old_word;
  EXPECT_EQ(font_stats_swap_reading(&pctx_, old_word.data(), 4, same.data(), 4), 1);
  const FontStatsNode* node = font_node_find(1);
  EXPECT_EQ(node->per_code['n'].width.count, before.per_code['n'].width.count);
  EXPECT_EQ(node->per_code['n'].width.sum, before.per_code['n'].width.sum);
  EXPECT_EQ(node->width_class[1].count, before.width_class[1].count);
  // "nnmn" for "nnnn": the third letter leaves 'n' for 'm'.
  std::vector<CharRecord> new_word = old_word;
  new_word[2].code = 'm';
  new_word[2].width = 26;
  EXPECT_EQ(font_stats_swap_reading(&pctx_, old_word.data(), 4, new_word.data(), 4), 1);
  node = font_node_find(1);
  EXPECT_EQ(node->per_code['n'].width.count, before.per_code['n'].width.count - 2);
  EXPECT_EQ(node->per_code['n'].width.sum, before.per_code['n'].width.sum - 2 * 16);
  EXPECT_EQ(node->per_code['m'].width.count, 2);
  EXPECT_EQ(node->per_code['m'].width.sum, 2 * 26);
}

}  // namespace

