// The size of a page's print: the x-height measured on its ink, and the
// reduction it asks for, the file's resolution standing in only where
// there is too little print to measure.
#include "print_size.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "render_text.h"

namespace {

const char* const kLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "A reading machine takes a printed page and",
    "reads its text aloud, line by line, word by word.",
};

// `lines` in letters of `em` pixels, one and a half em apart, with a
// margin of two em.
TestBitmap drawn(int em, const std::vector<std::string>& lines) {
  const int step = em * 3 / 2;
  TestBitmap page((em * 28 + 31) / 32 * 32, 4 * em + step * static_cast<int>(lines.size()));
  TextRenderer r(test_font_path(), em);
  int baseline = 3 * em;
  for (const std::string& line : lines) {
    r.draw(page, line, 2 * em, baseline);
    baseline += step;
  }
  return page;
}

TestBitmap drawn(int em) {
  return drawn(em, std::vector<std::string>(std::begin(kLines), std::end(kLines)));
}

// The rows of ink of a lone x: the x-height the font gives at that size.
int drawn_x_height(int em) {
  const TestBitmap x = drawn(em, {"x"});
  int top = x.height, bottom = -1;
  for (int y = 0; y < x.height; ++y)
    for (int c = 0; c < x.width; ++c)
      if (x.pixel(y, c)) {
        top = std::min(top, y);
        bottom = y;
      }
  return bottom - top + 1;
}

int measured(const TestBitmap& page) {
  PrintMeasure measure(page.width);
  for (int y = 0; y < page.height; ++y) measure.add_row(page.row(y));
  return measure.x_height();
}

}  // namespace

void PrintTo(const PageReduction& r, std::ostream* out) { *out << r.from << " to " << r.to; }

// The x-height measured on lines of print is that of the font's x, at
// every size from small print to a heading at 1200 dpi, with rules under
// the lines, a black box beside them and specks of dirt as without.
TEST(PrintSize, TheXHeightIsThatOfTheLetters) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  for (int em : {16, 24, 33, 50, 67, 100, 200}) {
    SCOPED_TRACE(em);
    TestBitmap page = drawn(em);
    const int x = drawn_x_height(em);
    EXPECT_NEAR(measured(page), x, std::max(1, x / 10));
    // An underline under each line, a box at the foot, a speck every
    // hundred pixels or so.
    for (int line = 0; line < 3; ++line)
      page.fill(3 * em + line * (em * 3 / 2) + em / 4, 2 * em, std::max(3, em / 12), em * 20);
    page.fill(page.height - em, page.width - 4 * em, em / 2, 3 * em);
    for (int y = 7; y < page.height; y += 97)
      for (int c = 13; c < page.width; c += 89) page.fill(y, c, 3, 3);
    EXPECT_NEAR(measured(page), x, std::max(1, x / 10));
  }
}

// A page without enough letters to tell their height is not measured: a
// blank page, one short word, rules and boxes.
TEST(PrintSize, TooLittlePrintIsNotMeasured) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  EXPECT_EQ(measured(TestBitmap(640, 480)), 0);
  EXPECT_EQ(measured(drawn(40, {"Exit"})), 0);
  TestBitmap shapes(1024, 768);
  for (int y = 40; y < 700; y += 60) shapes.fill(y, 32, 3, 900);
  for (int c = 64; c < 1000; c += 150) shapes.fill(40, c, 663, 4);
  shapes.fill(300, 300, 200, 250);
  EXPECT_EQ(measured(shapes), 0);
}

// Print above kMostXHeight is reduced to it, whatever the file's resolution
// says; print at or below it is read as it stands. Only without a measure
// does the resolution decide: above kReducedDpi, reduced to it.
TEST(PrintSize, ThePrintDecidesTheReductionTheResolutionOnlyWithoutIt) {
  const struct {
    int x_height, dpi;
    PageReduction want;
  } cases[] = {
      {15, 9600, {}},
      {15, 72, {}},
      {kMostXHeight, 1200, {}},
      {kMostXHeight + 1, 0, {kMostXHeight + 1, kMostXHeight}},
      {46, 600, {46, kMostXHeight}},
      {46, 72, {46, kMostXHeight}},
      {0, 600, {600, kReducedDpi}},
      {0, kReducedDpi + 1, {kReducedDpi + 1, kReducedDpi}},
      {0, kReducedDpi, {}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x_height) + " pixels, " + std::to_string(c.dpi) + " dpi");
    EXPECT_EQ(print_reduction(c.x_height, c.dpi), c.want);
  }
}
