// Word spacing: synthetic lines with known letter and word gaps.
#include "6_lines/word_gaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "2_records/char_buffer.h"
#include "2_records/glyph_image.h"
#include "6_lines/line_context.h"

namespace {

class WordGapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    metrics_.assign(4, LineMetrics{});
    ctx_ = LineContext{};
    ctx_.metrics = metrics_.data();
    ctx_.dpi = 300;
    ctx_.pass = 1;
    std::fill(std::begin(gap_table_), std::end(gap_table_), int16_t{0});
    ctx_.work_tables[kWorkGapHist] = gap_table_;
  }

  // Lays out the text with the given letter and word gaps (pixels); a
  // character of `narrow` is 6 pixels wide, every other 18.
  void lay_out(const std::string& text, int letter_gap, int word_gap, int height = 30) {
    recs_.clear();
    int x = 100;
    bool pending_space = false;
    for (char ch : text) {
      if (ch == ' ') {
        pending_space = true;
        continue;
      }
      if (!recs_.empty()) x += pending_space ? word_gap : letter_gap;
      pending_space = false;
      LineCharRecord r{};
      r.base.code = static_cast<int16_t>(static_cast<uint8_t>(ch));
      const bool small = ch == '.' || ch == ',' || ch == '\'';
      r.base.width = small ? 6 : 18;
      r.base.height = static_cast<int16_t>(small ? 6 : height);
      r.base.top = static_cast<int16_t>(small ? 300 - 6 : 300 - height);
      r.base.left = static_cast<int16_t>(x);
      x += r.base.width;
      recs_.push_back(r);
    }
  }

  std::string words() {
    find_word_spaces(&ctx_, recs_.data(), static_cast<int>(recs_.size()));
    std::string out;
    for (const LineCharRecord& r : recs_) {
      if ((r.base.line_flags & kLineWordStart) && !out.empty()) out += ' ';
      out += static_cast<char>(r.base.code);
    }
    return out;
  }

  std::vector<LineMetrics> metrics_;
  int16_t gap_table_[kGapBins] = {};
  LineContext ctx_{};
  std::vector<LineCharRecord> recs_;
};

TEST_F(WordGapsTest, KnownGapsGiveTheWords) {
  struct Case {
    const char* text;
    int letter_gap, word_gap;
  };
  const Case cases[] = {
      {"the quick brown fox jumps over the lazy dog and runs home", 3, 16},
      {"many small words in a row as we go on to an end of it", 2, 12},
      {"wide spacing between these longer words here", 5, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    lay_out(c.text, c.letter_gap, c.word_gap);
    EXPECT_EQ(words(), c.text);
    const LineMetrics& m = metrics_[0];
    // The threshold lies between the two kinds of gap (bins = gap + 5 at
    // this height).
    EXPECT_GT(m.word_gap, c.letter_gap + 5);
    EXPECT_LE(m.word_gap, c.word_gap + 5);
    int starts = 0;
    for (const LineCharRecord& r : recs_) starts += (r.base.line_flags & kLineWordStart) != 0;
    EXPECT_EQ(m.word_count, starts);
    EXPECT_EQ(recs_.back().base.line_flags & (kLineWordEnd | kLineEnd), kLineWordEnd | kLineEnd);
  }
}

TEST_F(WordGapsTest, GapsAreCountedInTheContextTable) {
  // Counts a previous line left behind do not carry into this one.
  std::fill(std::begin(gap_table_), std::end(gap_table_), int16_t{50});
  lay_out("ab cd ef", 3, 16);
  EXPECT_EQ(words(), "ab cd ef");
  // At this height a gap of g pixels lands in bin g + 5; the three letter
  // gaps and the two word gaps are the only counts.
  int total = 0;
  for (int16_t c : gap_table_) total += c;
  EXPECT_EQ(total, 5);
  EXPECT_EQ(gap_table_[3 + 5], 3);
  EXPECT_EQ(gap_table_[16 + 5], 2);
}

TEST_F(WordGapsTest, WithoutAGapTableTheLineKeepsItsBreaks) {
  lay_out("abcd efgh", 3, 16);
  recs_[1].base.line_flags |= kLineWordEnd;
  recs_[2].base.line_flags |= kLineWordStart;
  ctx_.work_tables[kWorkGapHist] = nullptr;
  EXPECT_EQ(words(), "ab cdefgh");
  EXPECT_EQ(metrics_[0].word_count, 2);
  EXPECT_EQ(recs_.back().base.line_flags & (kLineWordEnd | kLineEnd), kLineWordEnd | kLineEnd);
}

TEST_F(WordGapsTest, OneRecordLineIsOneWord) {
  lay_out("H", 0, 0, 41);
  find_word_spaces(&ctx_, recs_.data(), 1);
  EXPECT_EQ(recs_[0].base.line_flags & 3, 3);
  EXPECT_EQ(metrics_[0].unit, 41);
  EXPECT_EQ(metrics_[0].word_count, 1);
}

TEST_F(WordGapsTest, TallLinesAreScaledIntoTheBins) {
  // A typical height of 80 needs d = 2: every code stays below 64.
  lay_out("tall letters in a line of big type set wide apart", 6, 40, 80);
  EXPECT_EQ(words(), "tall letters in a line of big type set wide apart");
  EXPECT_EQ(metrics_[0].unit, 80);
  EXPECT_LT(metrics_[0].word_gap, 64);
}

TEST_F(WordGapsTest, VerticalRuleStandsAlone) {
  lay_out("ab|cd", 3, 16);
  recs_[2].base.code = kCodeVerticalRule;
  find_word_spaces(&ctx_, recs_.data(), static_cast<int>(recs_.size()));
  EXPECT_TRUE(recs_[1].base.line_flags & kLineWordEnd);
  EXPECT_EQ(recs_[2].base.line_flags & 3, 3);
  EXPECT_TRUE(recs_[3].base.line_flags & kLineWordStart);
}

TEST_F(WordGapsTest, LaterPassKeepsBreaksBetweenFonts) {
  lay_out("abcd efgh ijkl mnop qrst", 3, 16);
  recs_[1].base.line_flags |= kLineWordEnd;
  recs_[2].base.line_flags |= kLineWordStart;
  recs_[2].base.font_class = 2;
  recs_[3].base.font_class = 2;
  ctx_.pass = 2;
  find_word_spaces(&ctx_, recs_.data(), static_cast<int>(recs_.size()));
  EXPECT_TRUE(recs_[2].base.line_flags & kLineWordStart);
  // In the first pass the same break goes.
  lay_out("abcd efgh ijkl mnop qrst", 3, 16);
  recs_[1].base.line_flags |= kLineWordEnd;
  recs_[2].base.line_flags |= kLineWordStart;
  recs_[2].base.font_class = 2;
  ctx_.pass = 1;
  find_word_spaces(&ctx_, recs_.data(), static_cast<int>(recs_.size()));
  EXPECT_FALSE(recs_[2].base.line_flags & kLineWordStart);
}

TEST(WordGapRules, NumberSeparatorsAndEvenGaps) {
  for (int c : {'\'', '.', '/', ':'}) EXPECT_EQ(number_separator(c), 1);
  for (int c : {',', '-', 'a', '1'}) EXPECT_EQ(number_separator(c), 0);

  uint16_t hist[kGapBins] = {};
  hist[4] = 6;
  hist[6] = 2;
  hist[20] = 5;
  smooth_even_gaps(hist);
  EXPECT_EQ(hist[5], 4);
  EXPECT_EQ(hist[3], 3);
  EXPECT_EQ(hist[7], 1);
  EXPECT_EQ(hist[21], 2);
  EXPECT_EQ(hist[10], 0);
}

TEST(WordGapRules, ZeroRunsIgnoreARunStillOpen) {
  int8_t s[kGapBins] = {};
  for (int i : {0, 4, 5, 12, 13}) s[i] = 1;
  // Runs 1..3 (3 long) and 6..11 (6 long); 14.. is still open at 20.
  const ZeroRuns r = zero_runs(20, 0, s);
  EXPECT_EQ(r.len1, 6);
  EXPECT_EQ(r.end1, 11);
  EXPECT_EQ(r.len2, 3);
  EXPECT_EQ(r.end2, 3);
}

TEST(WordGapRules, NumbersStayTogetherAtLetterGaps) {
  // "3.14 x": the threshold S close to the letter bin P so rule 4 decides.
  std::vector<LineCharRecord> r(6);
  const char* text = "3.14x";
  for (int i = 0; i < 5; ++i) r[static_cast<size_t>(i)].base.code = text[i];
  // Gap 1 is a little wider than the threshold, its neighbours below it.
  int8_t codes[8] = {7, 9, 7, 14, 0};
  // S = 8, P = 6: 2S < 5P, so the number rules apply.
  EXPECT_EQ(gap_is_space(r.data(), 1, 5, codes, 8, 6, 30), 0);  // . 1
  EXPECT_EQ(gap_is_space(r.data(), 2, 5, codes, 8, 6, 30), 0);  // 1 4
  EXPECT_EQ(gap_is_space(r.data(), 3, 5, codes, 8, 6, 30), 1);  // 4 x
  // A second '.' in the run makes its gaps ordinary spaces.
  r[3].base.code = '.';
  EXPECT_EQ(gap_is_space(r.data(), 1, 5, codes, 8, 6, 30), 1);
}

}  // namespace
