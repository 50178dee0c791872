// Hand-built character records through the end-of-batch pass, the output
// records, the stream encoder and the decoder.
#include <gtest/gtest.h>

#include <string>

#include "page_fixture.h"

namespace {

const std::string kEsc = "\xFF";

using OutputText = PageFixture;

TEST_F(OutputText, WordsAndLinesReadAsPlainText) {
  word("Hello");
  word("world");
  end_line();
  word("second");
  end_line();
  EXPECT_EQ(finish_and_decode(), "Hello world\r\nsecond\r\n");
  EXPECT_EQ(page_stats().chars, 16);
  EXPECT_EQ(page_stats().rejects, 0);
}

TEST_F(OutputText, RejectRunIsOneDoubtMark) {
  add('q', kLineWordStart);
  add(255);
  add(255);
  add(255);
  add('z', kLineWordEnd);
  end_line();
  EXPECT_EQ(finish_and_decode(), "q^z\r\n");
  // The run travels as one escape with its length less one.
  EXPECT_NE(raw_stream().find(kEsc + "~\x02" + kEsc), std::string::npos);
  EXPECT_EQ(page_stats().rejects, 3);
  EXPECT_EQ(page_stats().chars, 5);
}

TEST_F(OutputText, SingleRejectHasNoOperand) {
  add('a', kLineWordStart);
  add(255, kLineWordEnd);
  end_line();
  EXPECT_EQ(finish_and_decode(), "a^\r\n");
  EXPECT_NE(raw_stream().find("a" + kEsc + "~" + kEsc), std::string::npos);
}

TEST_F(OutputText, FontSizeFollowsTheClassAndTheResolution) {
  struct Case {
    int dpi;
    int size;
  };
  // Cap height 30: 9.6 pt at 300 dpi, 14.4 pt at 200 dpi.
  for (const Case c : {Case{300, 10}, Case{200, 14}}) {
    TearDown();  // a fresh page for each case
    SetUp();
    engine_state().page_dpi = c.dpi;
    font_class_table().font_classes[1].cap_height = 30;
    add('W', kLineWordStart | kLineWordEnd).font_class = 1;
    end_line();
    add('V', kLineWordStart | kLineWordEnd).font_class = 1;  // same class: no second 'd'
    end_line();
    finish_text(1);
    const std::string size_escape = kEsc + "d" + std::string(1, '\0') + std::string(1, static_cast<char>(c.size)) + kEsc;
    const std::string stream = raw_stream();
    const size_t at = stream.find(size_escape);
    EXPECT_NE(at, std::string::npos) << c.dpi;
    EXPECT_EQ(stream.find(kEsc + "d", at + 1), std::string::npos) << c.dpi;
  }
}

TEST_F(OutputText, UncertainWordIsMarkedAndDoubtfulMarkDropped) {
  // Re-segmentation settles the words of a line it works; one mostly in
  // doubt it leaves as it is, so its marks reach the text.
  word("one");
  for (const char* doubted : {"cat", "dog", "and", "hen"}) {
    add(doubted[0], kLineWordStart | kLineUncertain);
    add(doubted[1], kLineUncertain);
    add(doubted[2], kLineWordEnd | kLineUncertain);
    x_ += 30;
  }
  end_line();
  EXPECT_EQ(finish_and_decode(), "one ^c^a^t ^d^o^g ^a^n^d ^h^e^n\r\n");
  // The encoder marks the word doubtful ('?') and uncertain ('w'); only
  // the latter reaches the caller.
  const std::string stream = raw_stream();
  EXPECT_NE(stream.find(kEsc + "?" + kEsc + kEsc + "w" + kEsc + "c"), std::string::npos);
  EXPECT_EQ(page_stats().uncertain_chars, 12);
}

TEST_F(OutputText, DigitsFollowedByLettersStayOneWordInTheText) {
  add('1', kLineWordStart);
  add('2');
  add('a');
  add('b');
  add('c', kLineWordEnd);
  end_line();
  EXPECT_EQ(finish_and_decode(), "12abc\r\n");
  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines_used, 1);
  ASSERT_EQ(t.lines[0].word_count, 2);
  EXPECT_TRUE(t.lines[0].words[0].flags & kWordJoined);
}

TEST_F(OutputText, LeftoverSetIsWrittenAsAMember) {
  // Set 256 would end the text and set 266 break the line if written as
  // their low bytes; neither may reach the text as its name either. Each
  // comes out as one member; the set rule leaves them undecided and the
  // re-segmentation, finding nothing better, settles their word.
  add('a', kLineWordStart);
  add(256);
  add(266);
  add('b', kLineWordEnd);
  end_line();
  EXPECT_EQ(finish_and_decode(), "aCsb\r\n");
}

TEST_F(OutputText, LigatureAndHighCodesReachTheCaller) {
  add(134, kLineWordStart);    // fi
  add('n');
  add(241, kLineWordEnd);      // y diaeresis, 0xFF in Windows-1252
  end_line();
  add(160, kLineWordStart | kLineWordEnd);  // a circumflex
  end_line();
  EXPECT_EQ(finish_and_decode(), "fin\xFF\r\n\xE2\r\n");
  // 0xFF never stands bare in the stream: it would open an escape.
  const std::string stream = raw_stream();
  EXPECT_NE(stream.find(kEsc + "Y" + kEsc), std::string::npos);
}

TEST_F(OutputText, RejectOnlyLineIsDropped) {
  word("kept");
  end_line();
  add(255, kLineWordStart);
  add(255);
  add(238);
  add(255, kLineWordEnd);
  end_line();
  word("after");
  end_line();
  // The row the dropped line leaves empty reads as a break between blocks.
  EXPECT_EQ(finish_and_decode(), "kept\r\n\r\nafter\r\n");
  EXPECT_EQ(page_stats().rejects, 0);
  EXPECT_EQ(page_stats().chars, 9);
  EXPECT_EQ(page_stats().noise, 1);
  ASSERT_EQ(output_tables().lines_used, 2);
  EXPECT_TRUE(output_tables().lines[0].flags & kOutBreakFollows);
}

TEST_F(OutputText, PageWithoutCharactersStillEndsItsStream) {
  EXPECT_EQ(finish_and_decode(), "");
  const std::string stream = raw_stream();
  EXPECT_EQ(stream, kEsc + "v" + std::string("\x03\x00\x00\x00", 4) + kEsc + kEsc + "z" + kEsc);
  EXPECT_EQ(output_stream()[stream.size()], 0);
}

TEST_F(OutputText, TextIsCutToTheCallersCapacity) {
  word("abcdef");
  end_line();
  EXPECT_EQ(finish_and_decode(4), "abc");
}

TEST_F(OutputText, GapRecordSeparatesWords) {
  add('a', kLineWordStart);
  add('b');
  add(238);
  add('c');
  add('d', kLineWordEnd);
  end_line();
  const std::string text = finish_and_decode();
  EXPECT_EQ(text.substr(0, 2), "ab");
  EXPECT_EQ(text.substr(text.size() - 4), "cd\r\n");
}

}  // namespace
