// Output records: deskew, size gate and the stream's limits.
#include <gtest/gtest.h>

#include <string>

#include "core/entry.h"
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
