// The text flow as a reader sees it: a page drawn in a training font, read
// with the application's options (plain text, no formatted output), comes
// back with its paragraphs one blank line apart, its centred title on a
// line of its own, and the cells of a price list apart by padding spaces
// with every word of the list in the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "1_base/fault.h"
#include "core/own_process.h"
#include "text_pages.h"
#include "vellumo/ocr.h"

namespace {

constexpr int kWidth = 1600;

struct Placed {
  std::string text;
  int x;      // left edge; -1 centres the text on the page
  int right;  // right edge for right-aligned text, else 0
  int baseline;
};

int text_width(TextRenderer& r, const std::string& s) {
  TestBitmap scratch(32, 32);
  return r.draw(scratch, s, 0, 16) - 0;
}

TestBitmap draw_page(const std::string& font, int pixels, const std::vector<Placed>& items, int height) {
  TestBitmap page(kWidth, height);
  TextRenderer r(font, pixels);
  if (!r.ok()) return page;
  for (const Placed& p : items) {
    int x = p.x;
    if (p.x < 0) x = (kWidth - text_width(r, p.text)) / 2;
    if (p.right > 0) x = p.right - text_width(r, p.text);
    r.draw(page, p.text, x, p.baseline);
  }
  return page;
}

// Decoded lines, empty lines kept, trailing blanks dropped.
std::vector<std::string> all_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

int line_holding(const std::vector<std::string>& lines, const std::string& s) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(s) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::string read_page(const TestBitmap& page, int layout) {
  const std::vector<uint8_t> bits = caller_page(page);
  std::vector<char> text(8192, '\0');
  // The application's call: 4096-byte buffer.
  const int status =
      ocr_page(page.width, page.height, kLanguageEnglish, bits.data(), text.data(), 4096, layout);
  EXPECT_EQ(status, 0);
  // Plain text as the reader shows it: without the engine's doubt marks.
  std::string plain;
  for (const char* p = text.data(); *p; ++p)
    if (*p != '^') plain += *p;
  return plain;
}

// layout: the application's single-column option (1) reads each row of
// the list as one line with its cells apart; the automatic layout (0)
// reads the names and the prices, whose columns stand far apart, as two
// columns, so only the title, the paragraphs and the words are checked.
void check_page(const std::string& font, int pixels, int layout) {
  const int pitch = pixels * 3 / 2;
  int y = 90;
  std::vector<Placed> items;
  items.push_back({"Price List", -1, 0, y});
  y += 2 * pitch;
  items.push_back({"Our shop sells tea and cake in the old mill", 100, 0, y});
  y += pitch;
  items.push_back({"by the river, open from ten until five.", 100, 0, y});
  y += 2 * pitch;
  items.push_back({"Orders for the week are taken at the door", 100, 0, y});
  y += pitch;
  items.push_back({"and paid when they are picked up.", 100, 0, y});
  y += 2 * pitch;
  const struct {
    const char* name;
    const char* price;
  } rows[] = {{"Acme Inc.", "12.50"}, {"Coffee", "3.25"}, {"Black tea", "1.75"}, {"Cake", "2.55"}};
  for (const auto& row : rows) {
    items.push_back({row.name, 100, 0, y});
    items.push_back({row.price, 0, 1400, y});
    y += pitch;
  }
  // A dot leader between a name and its price.
  items.push_back({"Lemonade", 100, 0, y});
  items.push_back({"....................", 330, 0, y});
  items.push_back({"2.80", 0, 1400, y});
  y += pitch;
  const TestBitmap page = draw_page(font, pixels, items, (y + 63) / 32 * 32);
  const std::string text = read_page(page, layout);
  const std::vector<std::string> lines = all_lines(text);
  // Failures inside the reading process reach the parent on stderr only.
  struct Dump {
    const std::string& text;
    ~Dump() {
      if (::testing::Test::HasFailure()) std::fprintf(stderr, "read:\n%s\n", text.c_str());
    }
  } dump{text};

  // The title stands alone.
  const int title = line_holding(lines, "Price");
  ASSERT_GE(title, 0) << text;
  EXPECT_EQ(lines[title].find_first_not_of(' '), lines[title].find("Price")) << text;
  EXPECT_EQ(lines[title].substr(lines[title].find("Price")), "Price List") << text;

  // Paragraphs one blank line apart, their lines together.
  const int first_end = line_holding(lines, "river");
  const int second = line_holding(lines, "Orders");
  const int second_end = line_holding(lines, "paid");
  ASSERT_GE(first_end, 0) << text;
  ASSERT_GE(second, 0) << text;
  EXPECT_EQ(second - first_end, 2) << text;
  EXPECT_TRUE(lines[first_end + 1].empty()) << text;
  EXPECT_EQ(second_end - second, 1) << text;

  // Every word of the list, cells apart by padding spaces.
  for (const char* w : {"Acme", "Inc.", "12.50", "Coffee", "3.25", "Black", "tea", "1.75", "Cake", "2.55",
                        "Lemonade", "2.80"})
    EXPECT_NE(text.find(w), std::string::npos) << w << " missing in\n" << text;
  if (layout != 1) return;
  for (const char* pair : {"Inc.", "Coffee", "Black tea", "Cake"}) {
    const int row = line_holding(lines, pair);
    if (row < 0) continue;
    const std::string& l = lines[row];
    const size_t end = l.find(pair) + std::string(pair).size();
    EXPECT_NE(l.find("  ", end), std::string::npos) << "no padding after " << pair << " in\n" << text;
  }
}

struct Face {
  const char* file;
  int pixels;
};
const Face kFaces[] = {{"liberation2/LiberationSans-Regular.ttf", 36}, {"liberation2/LiberationSans-Regular.ttf", 46}};

TEST(FlowReadingDeathTest, ParagraphsTitleAndPriceList) {
  in_own_process([] {
    for (const Face& face : kFaces) {
      const std::string font = training_font(face.file);
      EXPECT_FALSE(font.empty()) << "training font missing: " << face.file;
      if (font.empty()) continue;
      SCOPED_TRACE(face.file);
      for (const int layout : {1, 0}) {
        SCOPED_TRACE(layout);
        check_page(font, face.pixels, layout);
      }
    }
  });
}

}  // namespace
