// Reading a page in parts when it holds more than the engine's tables take.
#include "page_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "1_base/errors.h"
#include "render_text.h"
#include "vellumo/ocr.h"

namespace {

OcrPageImage engine_page(const TestBitmap& drawn) {
  OcrPageImage page;
  page.width = drawn.width;
  page.height = drawn.height;
  const int stride = (drawn.width + 31) / 32 * 4;
  page.bits.assign(static_cast<size_t>(stride) * drawn.height, 0xFF);
  for (int y = 0; y < drawn.height; ++y)
    for (int i = 0; i < drawn.stride; ++i)
      page.bits[static_cast<size_t>(drawn.height - 1 - y) * stride + i] = static_cast<uint8_t>(~drawn.row(y)[i]);
  return page;
}

// Lines of text; the empty lines the text flow puts between blocks do not
// count.
int count_lines(const std::string& s) {
  int n = 0;
  bool empty = true;
  for (char c : s) {
    if (c == '\n') {
      n += !empty;
      empty = true;
    } else if (c != '\r') {
      empty = false;
    }
  }
  return n;
}

TEST(PageText, TableFullErrorsAreTheOnesAPartCanAvoid) {
  const int full[] = {kErrNoMemory,    kErrOutputLineSlots,      kErrOutputWordTableFull,
                      kErrWordTextFull, kErrWordTextLigatureFull, kErrGlyphStoreFull};
  for (int error : full) EXPECT_TRUE(engine_table_full(error)) << error;
  const int other[] = {0, kErrStoredGlyphNoText, 5960, 8504};
  for (int error : other) EXPECT_FALSE(engine_table_full(error)) << error;
}

TEST(PageText, APageIsCutAtTheWhiteRowNearestItsMiddle) {
  struct Case {
    int height;
    int ink_from, ink_to;  // rows with ink, [from, to)
    int cut;               // rows of the top part; 0: not cut
  };
  const Case cases[] = {
      {200, 95, 110, 94},   // ink across the middle: the nearest white row wins
      {200, 0, 0, 100},     // a white page: the middle
      {200, 40, 180, 100},  // no white row within a quarter: the middle all the same
      {127, 0, 0, 0},       // too low to cut
  };
  for (const Case& c : cases) {
    TestBitmap drawn(64, c.height);
    if (c.ink_to > c.ink_from) drawn.fill(c.ink_from, 3, c.ink_to - c.ink_from, 5);
    drawn.set(c.height - 1, 60);  // the last row is told apart from the first
    const OcrPageImage page = engine_page(drawn);
    OcrPageImage top, bottom;
    if (c.cut == 0) {
      EXPECT_FALSE(split_page(page, top, bottom)) << c.height;
      continue;
    }
    ASSERT_TRUE(split_page(page, top, bottom)) << c.height;
    EXPECT_EQ(top.height, c.cut) << c.ink_from;
    EXPECT_EQ(bottom.height, c.height - c.cut) << c.ink_from;
    EXPECT_EQ(top.width, 64);
    // Together the parts hold the page's rows in order.
    std::vector<uint8_t> joined = bottom.bits;
    joined.insert(joined.end(), top.bits.begin(), top.bits.end());
    EXPECT_TRUE(joined == page.bits) << c.ink_from;
  }
}

TEST(PageText, AFailureNamesTheEngineErrorNeverATurnedPage) {
  struct Case {
    int status, error;
    const char* message;
  };
  const Case cases[] = {
      {kOcrStatusTextFailed, kErrGlyphStoreFull, "the text could not be read (status 15, engine error 6101: the page glyph store is full)"},
      {kOcrStatusTextFailed, 0, "the page may lie turned (status 15)"},
      {kOcrStatusLayoutFailed, kErrNoMemory, "page layout failed (status 14, engine error 1902: no memory for the engine's work tables)"},
      {kOcrStatusPageRefused, 0, "the page could not be taken in (status 12)"},
      {-1, 0, "the engine could not get its memory or set up the job (status -1)"},
  };
  for (const Case& c : cases) {
    PageText failed;
    failed.status = c.status;
    failed.error = c.error;
    EXPECT_EQ(page_failure_cause(failed), c.message);
  }
}

// The leftmost ink of a part of the engine page, or -1 when it has none.
int first_ink_column(const OcrPageImage& part) {
  const int stride = (part.width + 31) / 32 * 4;
  int column = -1;
  for (int y = 0; y < part.height; ++y)
    for (int x = 0; x < part.width; ++x)
      if (!(part.bits[static_cast<size_t>(y) * stride + x / 8] & (0x80 >> (x % 8))) && (column < 0 || x < column))
        column = x;
  return column;
}

// A stand-in for the engine on a page of 512 rows whose quarters carry a
// dot in column q (the quarter's number): a part over `most_rows` rows
// fills the word-text buffer, a part whose dot lies in column 10 or beyond
// fails its layout, and any other part reads as "q" and its dot's column.
PageReader stand_in(int most_rows) {
  return [most_rows](const OcrPageImage& part, std::vector<char>& text, int& error) {
    if (part.height > most_rows) {
      error = kErrWordTextFull;
      return int{kOcrStatusTextFailed};
    }
    const int column = first_ink_column(part);
    if (column >= 10) {
      error = kErrTooManyRegions;
      return int{kOcrStatusLayoutFailed};
    }
    std::snprintf(text.data(), text.size(), "q%d", column);
    error = 0;
    return int{kOcrStatusOk};
  };
}

// A part that cannot be read costs only its own text; the others are
// kept, in page order, and the message counts the parts that failed.
TEST(PageText, APartThatFailsCostsOnlyItsOwnText) {
  struct Case {
    const char* name;
    int most_rows;    // the tallest part the stand-in reads
    int poisoned;     // the quarter whose part fails its layout, -1 none
    int parts, failed;
    const char* text;
    const char* message;  // "" when the page was read whole
  };
  const Case cases[] = {
      {"read in quarters", 128, -1, 4, 0, "q0\r\nq1\r\nq2\r\nq3", ""},
      {"read in halves", 256, -1, 2, 0, "q0\r\nq2", ""},
      {"one quarter fails", 128, 1, 3, 1, "q0\r\nq2\r\nq3",
       "1 of 4 parts of the page could not be read: page layout failed (status 14, engine error 6501: "
       "more regions than the block table holds)"},
      {"even the least part is full", 32, -1, 0, 8, "",
       "the text could not be read (status 15, engine error 5404: the word-text buffer is full)"},
  };
  for (const Case& c : cases) {
    TestBitmap drawn(64, 512);
    for (int q = 0; q < 4; ++q) drawn.set(128 * q + 40, q == c.poisoned ? 10 + q : q);
    const PageText read = read_page_text(engine_page(drawn), stand_in(c.most_rows));
    EXPECT_EQ(read.parts, c.parts) << c.name;
    EXPECT_EQ(read.failed, c.failed) << c.name;
    EXPECT_EQ(read.text, c.text) << c.name;
    EXPECT_EQ(read.status != 0, c.failed > 0) << c.name;
    if (c.failed > 0) {
      EXPECT_EQ(page_failure_cause(read), c.message) << c.name;
    }
  }
}

// 66 lines of 72 short words in 20 px text: more words than the engine's
// output word table holds for one page, so the page can only be read in
// parts (short words keep the test quick).
TEST(PageText, ADensePageIsReadInParts) {
  const std::string font = test_font_path();
  if (font.empty()) GTEST_SKIP() << "no font";
  TextRenderer text(font, 20);
  ASSERT_TRUE(text.ok());
  TestBitmap drawn(2560, 66 * 30 + 40);
  // Words of uneven length, one space apart, so that their gaps do not
  // line up down the page as columns would.
  const char* words[] = {"to", "of", "in", "the", "on", "we", "and", "go", "by", "up", "is", "a", "it"};
  int n = 0;
  for (int line = 0; line < 66; ++line) {
    std::string s;
    for (int w = 0; w < 72; ++w) s += std::string(words[(n++ * 7) % 13]) + " ";
    text.draw(drawn, s, 20, 40 + 30 * line);
  }
  const PageText whole = read_page_text(engine_page(drawn), kLanguageEnglish, 0);
  ASSERT_EQ(whole.status, 0) << page_failure_cause(whole);
  EXPECT_GE(whole.parts, 2);  // the whole page did not fit
  EXPECT_EQ(count_lines(whole.text), 66);
  // No part is lost: every word drawn comes back as a word.
  std::istringstream in(whole.text);
  int read_words = 0;
  for (std::string w; in >> w;) ++read_words;
  EXPECT_EQ(read_words, 66 * 72);
  EXPECT_NE(whole.text.find(" to "), std::string::npos) << whole.text.substr(0, 300);
}

}  // namespace
