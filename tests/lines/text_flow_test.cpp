// Text flow reconstruction and tab stops on hand-built output lines: blocks,
// sub-blocks, class smoothing, initial letters, right-aligned runs, gap
// pruning, line cells, paragraphs, and what the encoder makes of tabular
// lines.
#include "6_lines/text_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "2_records/char_buffer.h"
#include "2_records/page_stats.h"
#include "6_lines/tab_stops.h"
#include "8_driver/entry.h"
#include "page_fixture.h"

namespace {

struct Word {
  const char* text;
  int left;
  int right;
  uint32_t flags = 0;
};

class TextFlow : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    OutputTables& t = output_tables();
    t.horizontal_extent = 1600;
    t.vertical_extent = 2208;
  }

  // Appends an output line with its bottom at row y, as the record builder
  // leaves it; `gap_above` follows from the previous line's row.
  TextLineRecord& line(int y, int height, std::initializer_list<Word> words, int font_class = 1) {
    OutputTables& t = output_tables();
    TextLineRecord& l = t.lines[t.lines_used++];
    l = TextLineRecord{};
    l.y = static_cast<int16_t>(y);
    l.height = static_cast<int16_t>(height);
    l.font_class = static_cast<uint8_t>(font_class);
    l.pitch = 20 << 7;
    l.prev_start = -1;
    l.words = t.words + t.words_used;
    for (const Word& w : words) {
      TextWordRecord& r = t.words[t.words_used++];
      r = TextWordRecord{};
      r.text = static_cast<int16_t>(t.text_used);
      r.length = static_cast<uint8_t>(std::strlen(w.text));
      std::memcpy(t.text + t.text_used, w.text, r.length);
      t.text_used += r.length;
      r.left = static_cast<int16_t>(w.left);
      r.right = static_cast<int16_t>(w.right);
      r.flags = w.flags;
      r.font_class = static_cast<uint8_t>(font_class);
      ++l.word_count;
    }
    l.x = l.word_count ? l.words[0].left : 0;
    analyse_output_line(&l);
    // The first word's gap flags are the builder's own.
    if (l.word_count) l.words[0].flags = words.begin()->flags;
    if (t.lines_used > 1) l.gap_above = static_cast<int16_t>(y - t.lines[t.lines_used - 2].y);
    return l;
  }

  // A line of `n` two-letter words, each after a wide gap.
  TextLineRecord& spread_line(int y, int n) {
    TextLineRecord& l = line(y, 30, {});
    OutputTables& t = output_tables();
    for (int k = 0; k < n; ++k) {
      TextWordRecord& r = t.words[t.words_used++];
      r = TextWordRecord{};
      r.text = static_cast<int16_t>(t.text_used);
      t.text[t.text_used++] = 'a';
      t.text[t.text_used++] = 'b';
      r.length = 2;
      r.left = static_cast<int16_t>(40 + 50 * k);
      r.right = static_cast<int16_t>(r.left + 20);
      if (k > 0) r.flags = kWordGap | kWordWideGap;
      ++l.word_count;
    }
    analyse_output_line(&l);
    return l;
  }

  TextLineRecord& at(int i) { return output_tables().lines[i]; }

  // Runs the page step as the end of the page runs it and decodes the
  // stream as the entry does.
  std::string write_and_decode() {
    const int n = write_output_stream();
    std::vector<char> text(8192, '\0');
    const int length = decode_output_stream(output_stream(), n, text.data(), 8192, 1);
    return std::string(text.data(), static_cast<size_t>(length));
  }
};

TEST_F(TextFlow, HeightChangeSplitsTheSubBlockBeyondHalfAgain) {
  struct Case {
    int first, second;
    bool split;
  };
  for (const Case c : {Case{30, 45, false}, Case{30, 46, true}, Case{45, 30, false}, Case{46, 30, true}}) {
    output_tables().lines_used = 0;
    line(200, c.first, {{"Alpha", 100, 300}});
    line(260, c.second, {{"Beta", 100, 300}});
    split_block_by_height(0, 2);
    EXPECT_TRUE(at(0).flags & kOutSubBlockStart) << c.first << " " << c.second;
    EXPECT_EQ((at(1).flags & kOutSubBlockStart) != 0, c.split) << c.first << " " << c.second;
  }
}

TEST_F(TextFlow, CloseHeightTakesThePreviousLinesClass) {
  struct Case {
    int height;
    bool takes;
  };
  for (const Case c : {Case{33, true}, Case{34, false}, Case{28, true}, Case{27, false}}) {
    output_tables().lines_used = 0;
    line(200, 30, {{"Alpha", 100, 300}}, 1);
    line(260, c.height, {{"Beta", 100, 300}}, 2);
    smooth_block_classes(0, 2);
    EXPECT_EQ(at(1).font_class, c.takes ? 1 : 2) << c.height;
  }
}

TEST_F(TextFlow, ALineAboveItsPredecessorOrFarLeftStartsABlock) {
  struct Case {
    const char* name;
    int third_y;
    int third_left;
    bool new_block;
  };
  // 1.5 x 200 dpi = 300 pixels.
  for (const Case c : {Case{"below, same edge", 340, 500, false}, Case{"above", 150, 500, true},
                       Case{"350 further left", 340, 150, true}, Case{"250 further left", 340, 250, false}}) {
    SCOPED_TRACE(c.name);
    output_tables().lines_used = 0;
    line(220, 30, {{"First", 500, 800}});
    line(280, 30, {{"Second", 500, 800}}).flags |= kOutBreakFollows;
    line(c.third_y, 30, {{"Third", c.third_left, 800}});
    reconstruct_text_flow();
    EXPECT_EQ((at(2).flags & kOutSpacingBreak) != 0, c.new_block);
    EXPECT_FALSE(at(1).flags & kOutSpacingBreak);
  }
}

TEST_F(TextFlow, InitialLetterJoinsItsWordOrStandsAsOne) {
  struct Case {
    char initial;
    const char* rest;
    const char* text;
  };
  for (const Case c : {Case{'T', "he", "The cat\r\n"}, Case{'A', "cat", "A cat\r\n"}}) {
    TearDown();
    SetUp();
    // The initial stands beside the first two lines, on a line of its own.
    y_ = 100;
    CharRecord& r = add(c.initial, kLineWordStart | kLineWordEnd | kLineInitial, 60);
    r.height = 110;
    end_line();
    y_ = 100;
    x_ = 180;
    word(c.rest);
    if (std::string(c.rest) == "he") word("cat");
    end_line();
    x_ = 180;
    word("sat");
    end_line();
    const std::string text = finish_and_decode();
    EXPECT_EQ(text.substr(0, std::strlen(c.text)), c.text) << text;
  }
}

TEST_F(TextFlow, MarginSignsGoAndWordsOfTheTextStay) {
  struct Case {
    const char* name;
    Word before, last;
    bool trimmed;
  };
  const Case cases[] = {
      {"a run of rejects", {"end", 100, 400}, {"\xFF\xFF", 900, 930, kWordUncertain}, true},
      {"a lone uncertain sign", {"end", 100, 400}, {"x", 900, 915, kWordUncertain}, true},
      {"an uncertain word", {"end", 100, 400}, {"cat", 900, 960, kWordUncertain}, false},
      {"the end of a joined word", {"d", 100, 400, kWordJoined}, {"u", 410, 425, kWordUncertain}, false},
  };
  for (const Case& c : cases) {
    output_tables().lines_used = 0;
    output_tables().words_used = 0;
    page_stats().chars = 100;
    line(200, 30, {{"one", 40, 80}, c.before, c.last});
    line(250, 30, {{"next", 40, 300}});
    trim_margin_signs(0, 2);
    EXPECT_EQ(at(0).word_count, c.trimmed ? 2 : 3) << c.name;
    EXPECT_EQ(page_stats().chars, c.trimmed ? 100 - static_cast<int>(std::strlen(c.last.text)) : 100) << c.name;
  }
}

TEST_F(TextFlow, ColumnCutsTakeStrayWordsButNeverPartOfAWord) {
  for (const bool joined : {false, true}) {
    output_tables().lines_used = 0;
    output_tables().words_used = 0;
    // Six lines end on one edge; two reach past it by an uncertain piece.
    for (int i = 0; i < 8; ++i) {
      if (i == 3 || i == 5)
        line(200 + 50 * i, 30, {{"quick", 100, 1000, joined ? kWordJoined : 0u}, {"ly", 1010, 1100, kWordUncertain}});
      else
        line(200 + 50 * i, 30, {{"words", 100, 1000}});
    }
    EXPECT_EQ(analyse_columns(0, 8), !joined);
    EXPECT_EQ(at(3).word_count, joined ? 2 : 1) << joined;
    EXPECT_EQ(at(5).word_count, joined ? 2 : 1) << joined;
  }
}

TEST_F(TextFlow, RightAlignedRunNeedsSixLines) {
  for (const int n : {5, 6}) {
    output_tables().lines_used = 0;
    for (int i = 0; i < n; ++i) {
      TextLineRecord& l = line(200 + 50 * i, 30, {{"word", 900 - 60 * i, 1200}});
      l.column_rank = static_cast<uint8_t>(i);
    }
    // The run ends at a block start.
    line(200 + 50 * n, 30, {{"next", 100, 600}}).flags |= kOutBlockStart;
    find_right_aligned_runs(0, n + 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ((at(i).flags & kOutRightRun) != 0, n == 6) << n << " line " << i;
    EXPECT_FALSE(at(n).flags & kOutRightRun);
    if (n == 6) {
      EXPECT_EQ(at(0).span, at(0).cells);
    }
  }
}

TEST_F(TextFlow, NarrowWordGapsArePrunedSaveInTheBlocksLastLine) {
  // Height 40: a gap must be wider than 30 pixels to overlap itself.
  struct Case {
    int gap;
    bool kept;
  };
  for (const Case c : {Case{30, false}, Case{31, true}, Case{12, false}}) {
    output_tables().lines_used = 0;
    output_tables().words_used = 0;
    for (int i = 0; i < 3; ++i)
      line(200 + 60 * i, 40, {{"aa", 100, 200}, {"bb", 200 + c.gap, 300 + c.gap, kWordGap}});
    prune_unaligned_gaps(0, 3);
    for (int i = 0; i < 2; ++i) EXPECT_EQ((at(i).words[1].flags & kWordGap) != 0, c.kept) << c.gap;
    EXPECT_TRUE(at(2).words[1].flags & kWordGap) << c.gap;
  }
  // A block of one line has no last line to spare.
  output_tables().lines_used = 0;
  line(200, 40, {{"aa", 100, 200}, {"bb", 230, 330, kWordGap}});
  prune_unaligned_gaps(0, 1);
  EXPECT_FALSE(at(0).words[1].flags & kWordGap);
}

TEST_F(TextFlow, ALineOfTwentyNineCellsIsTabularAndOneOfThirtyIsNot) {
  for (const int n : {29, 30}) {
    output_tables().lines_used = 0;
    output_tables().stops_used = 0;
    TextLineRecord& l = spread_line(300, n);
    TabStop cells[kTabMaxCells + 2];
    EXPECT_EQ(line_cells(cells, &l), n == 29 ? 29 : 0);
    build_tab_sets(0, 1, 0);
    EXPECT_EQ((l.flags & kOutTabular) != 0, n == 29) << n;
    EXPECT_EQ(output_tables().stops_used, n == 29 ? 29 : 0);
  }
}

TEST_F(TextFlow, LinesWhoseSetWouldNotFitTheTableStayPlain) {
  // Rows that each need a set of their own: an amount after its currency
  // sign, then a dots cell and a word over the same columns.
  alloc_output_tables(200);
  OutputTables& t = output_tables();
  t.horizontal_extent = 1600;
  for (int i = 0; i < 160; ++i) {
    if (i % 2 == 0)
      line(100 + 10 * i, 8, {{"$", 100, 110, kWordCurrency}, {"5", 300, 310, kWordGap | kWordWideGap}, {"x", 320, 330}});
    else
      line(100 + 10 * i, 8, {{"......", 100, 300, kWordEndsInDot}, {"z", 305, 330}});
  }
  const int next = build_tab_sets(0, 160, 0);
  EXPECT_LE(next, kTabSetSlots);
  EXPECT_LE(t.stops_used, kTabMaxStopNumber);
  int tabular = 0;
  for (int i = 0; i < 160; ++i) {
    if (!(at(i).flags & kOutTabular)) continue;
    ++tabular;
    EXPECT_LT(at(i).tab_set, kTabSetSlots) << i;
  }
  // Every set of the table was used; past it, a row that matches the last
  // set joins it and a row that needs a set of its own stays plain.
  EXPECT_EQ(next, kTabSetSlots);
  EXPECT_TRUE(at(kTabSetSlots - 1).flags & kOutTabular);
  EXPECT_EQ(at(kTabSetSlots - 1).tab_set, kTabSetSlots - 1);
  for (int i = kTabSetSlots; i < 160; ++i) {
    EXPECT_EQ((at(i).flags & kOutTabular) != 0, i % 2 == 0) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(at(i).tab_set, kTabSetSlots - 1) << i;
    }
  }
  EXPECT_EQ(tabular, kTabSetSlots + (160 - kTabSetSlots) / 2);
}

TEST_F(TextFlow, CurrencySignStaysWithItsAmountAndDotsEndACell) {
  output_tables().lines_used = 0;
  TextLineRecord& l = line(300, 30,
                           {{"Tea", 100, 160},
                            {"......", 180, 400, kWordGap | kWordEndsInDot},
                            {"$", 600, 615, kWordGap | kWordWideGap | kWordCurrency},
                            {"3", 640, 660, kWordGap}});
  TabStop cells[kTabMaxCells + 2];
  ASSERT_EQ(line_cells(cells, &l), 3);
  EXPECT_EQ(cells[0].right, 160);
  EXPECT_TRUE(cells[1].kind & 0x10);  // ends in dots
  EXPECT_EQ(cells[1].left, 180);
  EXPECT_EQ(cells[1].right, 400);     // a dots word alone sets the edge
  EXPECT_EQ(cells[2].left, 600);      // the sign opens the amount's cell
  EXPECT_EQ(cells[2].right, 660);
  EXPECT_FALSE(cells[2].kind & 0x40);  // a gap lies between the dots and it
}

TEST_F(TextFlow, AParagraphStartWithNothingAfterItIsNoTable) {
  // A start followed by much wider lines of many words is a table by its
  // gap statistics; a start with no line after it is none.
  output_tables().lines_used = 0;
  TextLineRecord& start = line(200, 30, {{"ab", 100, 150}});
  start.flags |= kOutParagraphStart;
  start.left_score = 3;  // the paragraph stands
  line(250, 30, {{"ab", 100, 140}, {"cd", 200, 240}, {"ef", 300, 340}, {"gh", 400, 440}, {"ij", 500, 540},
                 {"kl", 600, 640}, {"mn", 700, 740}, {"op", 800, 840}, {"qr", 900, 940}, {"st", 1000, 1040}});
  line(300, 30, {{"ab", 100, 140}, {"cd", 1000, 1040}});
  mark_paragraphs();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(at(i).flags & kOutGapTable) << i;

  for (const int lines : {1, 2}) {
    output_tables().lines_used = 0;
    for (int i = 0; i < lines; ++i) {
      TextLineRecord& l = line(200 + 100 * i, 30, {{"ab", 100, 150}});
      l.flags |= kOutParagraphStart;
      l.left_score = 3;
    }
    mark_paragraphs();
    ASSERT_TRUE(at(0).flags & kOutParagraphStart);
    for (int i = 0; i < lines; ++i) EXPECT_FALSE(at(i).flags & (kOutGapTable | kOutTabular)) << lines;
  }
}

TEST_F(TextFlow, JustifiedLineTakesTheStartAfterItAsItsContinuation) {
  output_tables().lines_used = 0;
  // A one-line paragraph that does not stand, then a justified start.
  TextLineRecord& a = line(200, 30, {{"ONE", 100, 1000}});
  a.flags |= kOutJustified | kOutParagraphStart;
  TextLineRecord& b = line(250, 30, {{"TWO", 100, 1000}});
  b.flags |= kOutJustified | kOutParagraphStart | kOutRightAligned;
  b.left_score = 3;
  line(300, 30, {{"THREE", 100, 1000}});
  mark_paragraphs();
  EXPECT_TRUE(at(0).flags & kOutParagraphStart);
  EXPECT_FALSE(at(1).flags & kOutParagraphStart);
  EXPECT_TRUE(at(1).flags & kOutContinuation);
}

TEST_F(TextFlow, EveryWordOfATableReachesTheText) {
  output_tables().lines_used = 0;
  line(200, 30, {{"Acme", 100, 190}, {"Inc.", 210, 280, kWordGap | kWordEndsInDot}, {"12", 700, 740, kWordGap | kWordWideGap}});
  line(250, 30, {{"Tea", 100, 160}, {"3", 710, 740, kWordGap | kWordWideGap}});
  line(300, 30, {{"Coffee", 100, 220}, {".........", 240, 600, kWordGap | kWordEndsInDot},
                 {"45", 700, 740, kWordGap | kWordWideGap}});
  line(350, 30, {{"Cake", 100, 180}, {"7", 720, 740, kWordGap | kWordWideGap}});
  const std::string text = write_and_decode();
  for (const char* w : {"Acme", "Inc.", "12", "Tea", "3", "Coffee", "45", "Cake", "7"})
    EXPECT_NE(text.find(w), std::string::npos) << w << " in\n" << text;
  EXPECT_TRUE(at(0).flags & kOutTabular) << text;
  // The cells come apart by padding; the leader is filled out to the
  // amount's column.
  EXPECT_NE(text.find("Acme Inc.  "), std::string::npos) << text;
  EXPECT_NE(text.find("Tea  "), std::string::npos) << text;
  EXPECT_NE(text.find("....45"), std::string::npos) << text;
}

TEST_F(TextFlow, ALineMarkedTabularByGapStatisticsWritesEveryWord) {
  // Much wider lines after a short start: tabular by the gap statistics,
  // with no tab stops at all.
  output_tables().lines_used = 0;
  line(200, 30, {{"ab", 100, 150}});
  for (int i = 1; i <= 2; ++i)
    line(200 + 50 * i, 30,
         {{"ab", 100, 140}, {"cd", 200, 240}, {"etc.", 300, 360, kWordEndsInDot}, {"gh", 400, 440},
          {"ij", 500, 540}, {"kl", 600, 640}, {"mn", 700, 740}, {"op", 800, 840}, {"qr", 900, 940},
          {"st", 1000, 1040}});
  const std::string text = write_and_decode();
  ASSERT_TRUE(at(1).flags & kOutGapTable) << text;
  const size_t first = text.find("etc.");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("etc.", first + 1), std::string::npos) << text;
}

}  // namespace
