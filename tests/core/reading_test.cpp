// What the engine reads: small pages of English, German and French text,
// drawn in the training fonts, must read with a character error rate under
// a bound a little above today's. A bound is lowered as the engine reads
// better and never raised; a failure prints the text and what was read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/fault.h"
#include "core/ocr_page.h"
#include "core/own_process.h"
#include "text_compare.h"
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
     6.0},  // reads 5.3 %
    {"German",
     "dejavu/DejaVuSans.ttf",
     kLanguageGerman,
     {"Über die Brücke gehen zwölf Männer.", "Die Straße ist nass, der Fluss fließt.",
      "Größere Bäume stehen hinter dem Haus.", "Äpfel und Öl kaufen wir im Süden."},
     9.5},  // reads 8.9 %
    {"French",
     "liberation2/LiberationSans-Regular.ttf",
     kLanguageFrench,
     {"L'élève a déjà vu la forêt près du château.", "Où est le garçon? Il côtoie la rivière.",
      "Ça coûte très cher, même à Noël.", "Le maître dîne à l'hôtel en été."},
     5.0},  // reads 4.0 %
};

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
  in_own_process([] {
    for (const ReadingPage& p : kPages) {
      const Reading r = read_page(p);
      std::fprintf(stderr, "%s: CER %.2f %% (bound %.2f %%)\n", p.name, r.cer, p.max_cer);
      EXPECT_EQ(r.status, 0) << p.name;
      EXPECT_LE(r.cer, p.max_cer) << p.name << " reads worse than before:\n" << r.diff;
    }
  });
}

}  // namespace
