// Output records: words and lines of a batch, allowed characters, deskew,
// size gate and the stream's limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "5_glyphs/classify.h"
#include "6_lines/allowed_chars.h"
#include "6_lines/postprocess.h"
#include "7_lexicon/word_postfix.h"
#include "8_driver/buffer_flush.h"
#include "page_fixture.h"

namespace {

using OutputRecords = PageFixture;

TEST_F(OutputRecords, DeskewMovesLinesByTheMeanSkew) {
  EngineState& e = engine_state();
  e.page_width = 2400;
  e.page_height = 3200;
  OutputTables& t = output_tables();
  t.lines_used = 1;
  t.words_used = 1;
  TextLineRecord& line = t.lines[0];
  line = TextLineRecord{};
  line.y = 1000;
  line.x = 400;
  line.left = 400;
  line.right = 900;
  line.word_count = 1;
  line.words = t.words;
  t.words[0] = TextWordRecord{};
  t.words[0].left = 400;
  t.words[0].right = 900;
  t.skew_sum = 41;  // 1 % in x4096 units
  deskew_output_records();
  EXPECT_EQ(t.mean_skew, 41);
  EXPECT_EQ(line.left, 410);
  EXPECT_EQ(t.words[0].left, 410);
  EXPECT_EQ(t.words[0].right, 910);
  EXPECT_EQ(line.y, 1000 + ((2400 - 400) * 41 >> 12));
  EXPECT_EQ(t.vertical_extent, 3200 + ((2400 * 41 + 2048) >> 12));
}

TEST_F(OutputRecords, NoSkewMovesNothing) {
  word("level");
  end_line();
  finish_text(1);
  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines_used, 1);
  EXPECT_EQ(t.mean_skew, 0);
  EXPECT_EQ(t.lines[0].left, 100);
  EXPECT_EQ(t.lines[0].y, 130);
}

TEST_F(OutputRecords, LigatureBecomesItsLetters) {
  add('o', kLineWordStart);
  add(144, kLineWordEnd);  // ffi
  end_line();
  EXPECT_EQ(finish_and_decode(), "offi\r\n");
  const OutputTables& t = output_tables();
  EXPECT_EQ(t.lines[0].words[0].length, 4);
}

std::string word_text(const TextWordRecord& w) {
  const OutputTables& t = output_tables();
  return std::string(reinterpret_cast<const char*>(t.text + w.text), w.length);
}

TEST_F(OutputRecords, DigitsBeforeLettersSplitTheWordWithoutASpace) {
  add('1', kLineWordStart);
  add('2');
  add('a');
  add('b');
  add('c', kLineWordEnd);
  end_line();
  EXPECT_EQ(finish_and_decode(), "12abc\r\n");
  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines[0].word_count, 2);
  const TextWordRecord* w = t.lines[0].words;
  EXPECT_EQ(word_text(w[0]), "12");
  EXPECT_EQ(word_text(w[1]), "abc");
  EXPECT_TRUE(w[0].flags & kWordJoined);
  EXPECT_TRUE(w[0].flags & kWordEndsInDigit);
  EXPECT_FALSE(w[1].flags & kWordJoined);
}

// A line of underscores under a text line joins it as deleted records: the
// text ends at the line end, and nothing behind it reaches the output.
TEST_F(OutputRecords, JoinedUnderlineStopsAtTheLineEnd) {
  word("the");
  word("end");
  end_line();
  y_ -= 28;  // just under the words
  for (int i = 0; i < 4; ++i) add('_', i == 0 ? kLineWordStart : i == 3 ? kLineWordEnd : 0, 30);
  end_line();
  word("next");
  end_line();
  // The row the underline leaves empty reads as a break between blocks.
  EXPECT_EQ(finish_and_decode(), "the end\r\n\r\nnext\r\n");
  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines_used, 2);
  ASSERT_EQ(t.lines[0].word_count, 2);
  EXPECT_EQ(word_text(t.lines[0].words[1]), "end");
  EXPECT_EQ(t.lines[0].right, t.lines[0].words[1].right);
}

// A job with an allowed-character string; the class table and the string go
// back to the built-in state afterwards.
class AllowedOutput : public PageFixture {
 protected:
  void TearDown() override {
    set_allowed_string(nullptr);
    char_class_table = char_class_builtin;
    PageFixture::TearDown();
  }
  static bool barred(int code) { return !code_allowed(code); }
};

TEST_F(AllowedOutput, CodesOutsideTheStringBecomeRejects) {
  static const uint8_t allowed[] = "abf";
  set_allowed_string(allowed);
  word("bax");
  add('a', kLineWordStart);
  add(144, kLineWordEnd);  // ffi without an allowed i
  end_line();
  finish_text(1);
  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines_used, 1);
  ASSERT_EQ(t.lines[0].word_count, 2);
  EXPECT_EQ(word_text(t.lines[0].words[0]), "ba\xFF");
  EXPECT_EQ(word_text(t.lines[0].words[1]), "aff\xFF");
}

TEST_F(AllowedOutput, BlocksKeepTheJobSetAndAreCounted) {
  static const uint8_t allowed[] = "onetwhr";
  set_allowed_string(allowed);
  word("one");
  end_line();
  add(255, kLineWordStart);
  add(255);
  end_line();
  word("two");
  end_line();
  word("three");
  end_line();

  CharBufferModule& b = char_buffer_state();
  std::vector<LineMetrics> metrics(static_cast<size_t>(line_metrics_capacity()));
  b.line_metrics = metrics.data();
  b.first_unflushed = b.char_count;
  postprocess_lines(1, &word_postfix_driver);
  ASSERT_EQ(b.line_index, 4);
  // The line passes apply the string; put the language's own set in force
  // to see that the record builder leaves it alone.
  build_allowed_chars(nullptr, 1);
  ASSERT_FALSE(barred('z'));
  metrics[0].flags |= 0x80;  // "one" ends a block
  metrics[1].flags |= 0x80;  // and so does the dropped line after it
  build_word_records(b.line_index);
  b.line_metrics = nullptr;

  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines_used, 3);
  EXPECT_EQ(t.block, 2);
  EXPECT_TRUE(t.lines[0].flags & kOutBreakFollows);
  EXPECT_FALSE(t.lines[1].flags & kOutBreakFollows);
  // No block has a string of its own: the set in force stays as it was.
  EXPECT_FALSE(barred('z'));

  // A negative index rebuilds the job's set from the string.
  EXPECT_EQ(set_allowed_chars_by_index(0, 1), 0);
  EXPECT_FALSE(barred('z'));
  set_allowed_chars_by_index(-1, 1);
  EXPECT_TRUE(barred('z'));
  EXPECT_FALSE(barred('w'));
}

TEST_F(OutputRecords, SizeGateReadsTheOrdinaryMasks) {
  EngineState& e = engine_state();
  for (int t = 0; t < 8; ++t)
    for (int r = 0; r < 16; ++r) e.metric_tables[t][r] = 0;
  e.metric_tables[1][15] = 0x8000 >> 3;  // kind 0, ordinary: row 15, column 3
  e.metric_tables[0][15] = 0xFFFF;       // kind 0, alternate: never read
  EXPECT_EQ(glyph_size_allows_kind(100, 12, 0), 1);  // rows above 63 use row 15
  EXPECT_EQ(glyph_size_allows_kind(60, 15, 0), 1);
  EXPECT_EQ(glyph_size_allows_kind(60, 16, 0), 0);
  EXPECT_EQ(glyph_size_allows_kind(56, 12, 0), 0);
  EXPECT_EQ(glyph_size_allows_kind(100, 12, 4), 0);
  EXPECT_EQ(glyph_size_allows_kind(100, 12, 1), 0);
}

class LongPage : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    alloc_output_tables(2000);  // text room beyond the stream limit
  }
};

TEST_F(LongPage, StreamStopsAtItsLimitAndStillEnds) {
  for (int line = 0; line < 160; ++line) {
    for (int w = 0; w < 20; ++w) word("abcdefghij");
    end_line();
  }
  const std::string text = finish_and_decode(100000);
  const std::string stream = raw_stream();
  EXPECT_LE(stream.size(), static_cast<size_t>(kStreamTextLimit + 3));
  EXPECT_EQ(stream.substr(stream.size() - 3), "\xFFz\xFF");
  // Escapes pair up: every byte of the text is a letter, a space or a line end.
  EXPECT_GT(text.size(), 30000u);
  EXPECT_EQ(text.find_first_not_of("abcdefghij \r\n"), std::string::npos);
}

}  // namespace
