// What layout hands on to reading: a blank page reads "BAD-DATA" in every
// automatic mode, text beside a picture or on a page turned by two degrees
// still reads, two columns under a heading are read column by column, and
// a column count past the most the layout holds reads within its tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "1_base/errors.h"
#include "1_base/fault.h"
#include "8_driver/layout.h"
#include "core/own_process.h"
#include "text_compare.h"
#include "text_pages.h"
#include "turned_page.h"
#include "vellumo/ocr.h"

namespace {

const std::vector<std::string> kLines = {"The quick brown fox jumps over the lazy dog.",
                                         "Pack my box with five dozen liquor jugs,",
                                         "then read the page aloud: 42 words in 7 lines.",
                                         "Sphinx of black quartz, judge my vow!"};

struct Reading {
  int status = -99;
  std::string text;
  double cer = 100;
  std::string diff;
};

Reading read(const TestBitmap& page, int mode, const std::vector<std::string>& source) {
  Reading r;
  const std::vector<uint8_t> bits = caller_page(page);
  std::vector<char> text(8192, '\0');
  r.status = ocr_page(page.width, page.height, kLanguageEnglish, bits.data(), text.data(),
                      static_cast<int>(text.size()), mode);
  r.text = text.data();
  const std::vector<std::string> lines = text_lines(r.text);
  const std::string want = joined(source);
  if (!want.empty()) r.cer = 100.0 * edit_distance(want, joined(lines)) / static_cast<double>(want.size());
  r.diff = line_diff(source, lines);
  return r;
}

// The engine stays open for the life of a process: these pages are read
// in a process of their own.
TEST(LayoutReadingDeathTest, BlankPagesPicturesAndTurnedPages) {
  in_own_process([] {
    const TestBitmap blank(1024, 1024);
    for (const int mode : {0, 1, 2}) {
      const Reading r = read(blank, mode, {});
      EXPECT_EQ(r.status, 0) << mode;
      EXPECT_EQ(r.text, "BAD-DATA") << mode;
    }
    const std::string font = training_font("liberation2/LiberationSerif-Regular.ttf");
    if (font.empty()) return;
    std::vector<std::string> source;
    for (const std::string& l : kLines) source.push_back(latin1_of(l));
    const TestBitmap plain = render_text_page(font, 32, source, 1216, 60);
    const Reading alone = read(plain, 0, source);
    ASSERT_EQ(alone.status, 0);

    // A picture under the text: a dotted area with a solid frame.
    TestBitmap pictured(1216, plain.height + 420);
    for (int y = 0; y < plain.height; ++y)
      for (int i = 0; i < plain.stride; ++i) pictured.row(y)[i] = plain.row(y)[i];
    const int top = plain.height + 20;
    pictured.fill(top, 200, 6, 700);
    pictured.fill(top + 360, 200, 6, 700);
    pictured.fill(top, 200, 366, 6);
    pictured.fill(top, 894, 366, 6);
    for (int y = top + 20; y < top + 350; y += 3)
      for (int x = 220 + (y % 2); x < 880; x += 2 + (y / 7) % 3) pictured.set(y, x);
    const Reading with_picture = read(pictured, 0, source);
    EXPECT_EQ(with_picture.status, 0);
    EXPECT_LE(with_picture.cer, alone.cer + 5.0) << with_picture.diff;

    for (const double degrees : {2.0, -2.0}) {
      const Reading t = read(turned_page(plain, degrees), 0, source);
      std::fprintf(stderr, "turned %.0f degrees: CER %.2f %% (upright %.2f %%)\n", degrees, t.cer, alone.cer);
      EXPECT_EQ(t.status, 0) << degrees;
      EXPECT_LE(t.cer, 35.0) << degrees << "\n" << t.diff;
    }
  });
}


const std::vector<std::string> kLeftColumn = {"A reading machine takes a page", "and shows its text beside",
                                              "the image of the page while", "its voice reads the words."};
const std::vector<std::string> kRightColumn = {"Every line of the right column", "comes after the whole left",
                                               "column has been read, as a", "person reading it would do."};

// The first output line that holds `s`, -1 for none.
int line_of(const std::vector<std::string>& lines, const std::string& s) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(s) != std::string::npos) return static_cast<int>(i);
  return -1;
}

struct ColumnCase {
  int mode;
  bool by_column;  // else the rows are read across both columns
};

// Two columns under a heading, and the text they hold.
TestBitmap two_column_page(const std::string& font) {
  TextRenderer text(font, 32);
  TestBitmap page(1600, 520);
  text.draw(page, "Reading Machines", 640, 80);
  for (size_t i = 0; i < kLeftColumn.size(); ++i) {
    const int baseline = 180 + 56 * static_cast<int>(i);
    text.draw(page, latin1_of(kLeftColumn[i]), 60, baseline);
    text.draw(page, latin1_of(kRightColumn[i]), 860, baseline);
  }
  return page;
}

std::vector<std::string> two_column_text() {
  std::vector<std::string> source = {"Reading Machines"};
  source.insert(source.end(), kLeftColumn.begin(), kLeftColumn.end());
  source.insert(source.end(), kRightColumn.begin(), kRightColumn.end());
  return source;
}

void read_two_columns() {
  const std::string font = training_font("liberation2/LiberationSerif-Regular.ttf");
  ASSERT_FALSE(font.empty()) << "training font missing";
  const TestBitmap page = two_column_page(font);
  const std::vector<std::string> source = two_column_text();
  const ColumnCase cases[] = {{0, true}, {2, true}, {1, false}, {-1, false}};
  for (const ColumnCase& c : cases) {
    const Reading r = read(page, c.mode, source);
    ASSERT_EQ(r.status, 0) << c.mode;
    const std::vector<std::string> lines = text_lines(r.text);
    const int heading = line_of(lines, "Machines");
    const int left_first = line_of(lines, "takes a page");
    const int left_last = line_of(lines, "reads the words");
    const int right_first = line_of(lines, "right column");
    ASSERT_GE(heading, 0) << c.mode << "\n" << r.text;
    ASSERT_GE(left_first, 0) << c.mode << "\n" << r.text;
    ASSERT_GE(left_last, 0) << c.mode << "\n" << r.text;
    ASSERT_GE(right_first, 0) << c.mode << "\n" << r.text;
    EXPECT_LT(heading, left_first) << c.mode << "\n" << r.text;
    if (c.by_column) {
      EXPECT_LT(left_last, right_first) << c.mode << "\n" << r.text;
      EXPECT_LE(r.cer, 5.0) << c.mode << "\n" << r.diff;
    } else {
      EXPECT_EQ(left_first, right_first) << c.mode << "\n" << r.text;
    }
  }
}

// The automatic and two-column modes read the left column, then the
// right; one text flow and one block read each row across both.
TEST(LayoutReadingDeathTest, TwoColumnsUnderAHeadingAreReadColumnByColumn) {
  in_own_process(read_two_columns);
}

// The most columns a layout mode names finds no column borders on a page
// narrower than that many map cells, and reads each row across both
// columns; a larger count, however large, reads the page the same, within
// the layout's tables. No mode wraps into another.
TEST(LayoutReadingDeathTest, ColumnCountsPastTheMostReadAsTheMost) {
  in_own_process([] {
    const std::string font = training_font("liberation2/LiberationSerif-Regular.ttf");
    ASSERT_FALSE(font.empty()) << "training font missing";
    const TestBitmap page = two_column_page(font);
    const std::vector<std::string> source = two_column_text();
    const Reading most = read(page, kOcrMaxColumns, source);
    ASSERT_EQ(most.status, 0);
    const std::vector<std::string> lines = text_lines(most.text);
    const int left_first = line_of(lines, "takes a page");
    ASSERT_GE(left_first, 0) << most.text;
    EXPECT_EQ(left_first, line_of(lines, "right column")) << most.text;
    for (const int mode : {kOcrMaxColumns + 1, kOcrMaxColumns + 2, 1000, 32767, 32768 + 2, 65536 + 2,
                           std::numeric_limits<int>::max()}) {
      const Reading r = read(page, mode, source);
      EXPECT_EQ(r.status, 0) << mode;
      EXPECT_EQ(r.text, most.text) << mode;
    }
    // And a mode below -1, however far, is refused.
    for (const int mode : {-2, -65536 + 1, std::numeric_limits<int>::min()}) {
      const Reading r = read(page, mode, source);
      EXPECT_EQ(r.status, kOcrStatusNotOpened) << mode;
      EXPECT_EQ(ocr_page_error(), kErrLayoutMode) << mode;
    }
  });
}

}  // namespace
