// What layout hands on to reading: a blank page reads "BAD-DATA" in every
// automatic mode, and text beside a picture or on a page turned by two
// degrees still reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/fault.h"
#include "core/layout.h"
#include "core/ocr_page.h"
#include "text_compare.h"
#include "text_pages.h"
#include "turned_page.h"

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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fault_disarm();
        const TestBitmap blank(1024, 1024);
        for (const int mode : {0, 1, 2}) {
          const Reading r = read(blank, mode, {});
          EXPECT_EQ(r.status, 0) << mode;
          EXPECT_EQ(r.text, "BAD-DATA") << mode;
        }
        const std::string font = training_font("liberation2/LiberationSerif-Regular.ttf");
        if (font.empty()) std::exit(::testing::Test::HasFailure() ? 1 : 0);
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
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
