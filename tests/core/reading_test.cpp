// What the engine reads: small pages of English, German and French text,
// drawn in the training fonts, must read with a character error rate under
// a bound a little above today's. A bound is lowered as the engine reads
// better and never raised; a failure prints the text and what was read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "1_base/fault.h"
#include "core/own_process.h"
#include "text_compare.h"
#include "text_pages.h"
#include "vellumo/ocr.h"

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

// Print whose thin strokes the scan lost, as on a light or blurred page
// thresholded dark: the lines drawn four times larger, and each 4 x 4 block
// kept as ink only when `keep` of its 16 pixels are ink. The hairline joins
// of n, m, h and u break off, and their stems stand alone, x-height tall.
TestBitmap thin_print_page(const std::string& font, int pixel_size,
                           const std::vector<std::string>& lines, int keep) {
  const int width = 1216, pitch = 2 * pixel_size;
  const TestBitmap big = render_text_page(font, 4 * pixel_size, lines, 4 * width, 4 * pitch);
  TestBitmap page(width, big.height / 4);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      int ink = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) ink += big.pixel(4 * y + dy, 4 * x + dx) ? 1 : 0;
      if (ink >= keep) page.set(y, x);
    }
  return page;
}

struct ThinPrint {
  const char* font;  // a training face
  int pixel_size, keep, language;
  std::vector<std::string> lines;
  std::vector<std::string> words;  // each must be read whole
  double max_cer;                  // percent
};

TEST(ReadingDeathTest, ThinPrintKeepsItsArchLetters) {
  const ThinPrint cases[] = {
      // Read as pieces: "moullt~ill", "hulll", "nulls", "llollle".
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
       22,
       12,
       kLanguageEnglish,
       {"The men in the mountain inn hum and run,", "then nine humming nuns come home at noon."},
       {"mountain", "hum", "humming", "nuns", "home"},
       4.0},  // reads 1.2 %
      // An m falls into three stems: the first two read as an n, and the
      // third must then be tried with that n, though an n and a stem at
      // those places were tried before the n was made ("nlct" for "mer").
      {"/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf",
       28,
       10,
       kLanguageSwedish,
       {"att mer direkt motsvarar en bildskärm, skulle en platta kunna mappas"},
       {"mer", "motsvarar", "kunna"},
       18.0},  // reads 14.7 %: k, a and e lose their joins too
  };
  for (const ThinPrint& c : cases) {
    if (FILE* f = std::fopen(c.font, "rb")) {
      std::fclose(f);
    } else {
      ADD_FAILURE() << "font missing: " << c.font;
      continue;
    }
    in_own_process([&c] {
      std::vector<std::string> lines;
      for (const std::string& l : c.lines) lines.push_back(latin1_of(l));
      const TestBitmap page = thin_print_page(c.font, c.pixel_size, lines, c.keep);
      const std::vector<uint8_t> bits = caller_page(page);
      std::vector<char> text(4096, '\0');
      ASSERT_EQ(ocr_page(page.width, page.height, c.language, bits.data(), text.data(),
                         static_cast<int>(text.size()), 0),
                0);
      // Doubt marks are no part of the text.
      std::string plain;
      for (const char* p = text.data(); *p; ++p)
        if (*p != '^') plain += *p;
      const std::vector<std::string> read = text_lines(plain.c_str());
      const std::string got = " " + joined(read) + " ";

      for (const std::string& w : c.words)
        EXPECT_NE(got.find(" " + w + " "), std::string::npos)
            << c.font << ": " << w << "\n" << line_diff(lines, read);
      const std::string want = joined(lines);
      const double cer =
          100.0 * edit_distance(want, joined(read)) / static_cast<double>(want.size());
      std::fprintf(stderr, "%s: CER %.2f %% (bound %.2f %%)\n", c.font, cer, c.max_cer);
      EXPECT_LE(cer, c.max_cer) << c.font << "\n" << line_diff(lines, read);
    });
  }
}

}  // namespace
