// What the engine reads: small pages of English, German and French text,
// drawn in the training fonts, must read with a character error rate under
// a bound a little above today's. A bound is lowered as the engine reads
// better and never raised; a failure prints the text and what was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/fault.h"
#include "core/ocr_page.h"
#include "text_pages.h"

namespace {

struct ReadingPage {
  const char* name;
  const char* font;  // under /usr/share/fonts/truetype
  int language;
  std::vector<std::string> lines;  // UTF-8
  double max_cer;                  // percent
};

const ReadingPage kPages[] = {
    {"English",
     "liberation2/LiberationSerif-Regular.ttf",
     kLanguageEnglish,
     {"The quick brown fox jumps over the lazy dog.", "Pack my box with five dozen liquor jugs,",
      "then read the page aloud: 42 words in 7 lines.", "Sphinx of black quartz, judge my vow!"},
     15.0},  // reads 13.5 %
    {"German",
     "dejavu/DejaVuSans.ttf",
     kLanguageGerman,
     {"Über die Brücke gehen zwölf Männer.", "Die Straße ist nass, der Fluss fließt.",
      "Größere Bäume stehen hinter dem Haus.", "Äpfel und Öl kaufen wir im Süden."},
     11.0},  // reads 9.6 %
    {"French",
     "liberation2/LiberationSans-Regular.ttf",
     kLanguageFrench,
     {"L'élève a déjà vu la forêt près du château.", "Où est le garçon? Il côtoie la rivière.",
      "Ça coûte très cher, même à Noël.", "Le maître dîne à l'hôtel en été."},
     8.5},  // reads 6.7 %
};

// The text as lines: CR LF or LF ends, trailing blanks and empty lines dropped.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

int edit_distance(const std::string& a, const std::string& b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The source and the reading, line by line, a mark on lines that differ.
std::string line_diff(const std::vector<std::string>& source, const std::vector<std::string>& read) {
  std::string out;
  for (size_t i = 0; i < std::max(source.size(), read.size()); ++i) {
    const std::string s = i < source.size() ? source[i] : "";
    const std::string r = i < read.size() ? read[i] : "";
    out += (s == r ? "  = " : "  - ") + s + "\n";
    if (s != r) out += "  + " + r + "\n";
  }
  return out;
}

struct Reading {
  int status = -99;
  double cer = 100;
  std::string diff;
};

Reading read_page(const ReadingPage& p) {
  Reading result;
  const std::string font = training_font(p.font);
  if (font.empty()) {
    result.diff = std::string("font missing: ") + p.font;
    return result;
  }
  std::vector<std::string> source;
  for (const std::string& l : p.lines) source.push_back(latin1_of(l));
  const TestBitmap page = render_text_page(font, 32, source, 1216, 60);
  const std::vector<uint8_t> bits = caller_page(page);
  std::vector<char> text(8192, '\0');
  result.status = ocr_page(page.width, page.height, p.language, bits.data(), text.data(),
                           static_cast<int>(text.size()), 0);
  const std::vector<std::string> read = text_lines(text.data());
  const std::string want = joined(source);
  result.cer = 100.0 * edit_distance(want, joined(read)) / static_cast<double>(want.size());
  result.diff = line_diff(source, read);
  return result;
}

// The engine stays open for the life of a process; the pages are read in a
// process of their own, one after the other as a reader reads them.
TEST(ReadingDeathTest, PagesReadWithinTheirBounds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fault_disarm();
        for (const ReadingPage& p : kPages) {
          const Reading r = read_page(p);
          std::fprintf(stderr, "%s: CER %.2f %% (bound %.2f %%)\n", p.name, r.cer, p.max_cer);
          EXPECT_EQ(r.status, 0) << p.name;
          EXPECT_LE(r.cer, p.max_cer) << p.name << " reads worse than before:\n" << r.diff;
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
