// Whole pages whose fonts the line passes must tell apart: a typewriter
// face is read as fixed pitch, with its words broken at the pitch cells,
// and one face in two sizes gets a page font class for each size.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "1_base/fault.h"
#include "1_base/language_bits.h"
#include "2_records/font_class.h"
#include "6_lines/output_records.h"
#include "core/own_process.h"
#include "text_pages.h"
#include "vellumo/ocr.h"

namespace {

const std::vector<std::string> kLines = {
    "The quick brown fox jumps over the lazy dog",
    "Pack my box with five dozen liquor jugs",
    "Sphinx of black quartz judge my vow",
    "How vexingly quick daft zebras jump",
    "The five boxing wizards jump quickly",
    "Bright vixens jump and dozy fowl quack",
};

int words_in(const std::string& line) {
  std::istringstream in(line);
  int n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// The advance of 'n' in pixels.
int advance_of(const std::string& font, int pixels) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  int advance = 0;
  if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, font.c_str(), 0, &face) == 0 &&
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) == 0 &&
      FT_Load_Char(face, 'n', FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0)
    advance = static_cast<int>(face->glyph->advance.x >> 6);
  if (face) FT_Done_Face(face);
  if (lib) FT_Done_FreeType(lib);
  return advance;
}

// Reads the page; its text lines, or nothing when the read failed.
std::vector<std::string> read_page(const TestBitmap& page, int language = kLanguageEnglish) {
  const std::vector<uint8_t> bits = caller_page(page);
  std::vector<char> out(16384, 0);
  const int status = ocr_page(page.width, page.height, language, bits.data(), out.data(),
                              static_cast<int>(out.size()), 0);
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines;
  if (status != 0) return lines;
  std::istringstream in(std::string(out.data()));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

TEST(FontPages, OnlyATypewriterPageReadsAsFixedPitch) {
  const std::string mono = training_font("liberation2/LiberationMono-Regular.ttf");
  const std::string serif = training_font("liberation2/LiberationSerif-Regular.ttf");
  if (mono.empty() || serif.empty()) GTEST_SKIP() << "no font";
  in_own_process([&] {
    struct Case {
      std::string font;
      int pixels;
      bool fixed;
    };
    for (const Case& c : {Case{mono, 32, true}, Case{serif, 32, false}}) {
      SCOPED_TRACE(c.font);
      const TestBitmap page = render_text_page(c.font, c.pixels, kLines, 1216, 60);
      const std::vector<std::string> text = read_page(page);
      const OutputTables& t = output_tables();
      ASSERT_EQ(t.lines_used, static_cast<int>(kLines.size()));
      ASSERT_EQ(text.size(), kLines.size());
      const int cell = advance_of(c.font, c.pixels);
      ASSERT_GT(cell, 10);
      bool any_fixed_class = false;
      const FontClassTable& classes = font_class_table();
      for (int k = 1; k <= classes.font_class_count; ++k)
        any_fixed_class |= classes.font_classes[k].pitch > 0;
      EXPECT_EQ(any_fixed_class, c.fixed);
      for (int i = 0; i < t.lines_used; ++i) {
        const TextLineRecord& line = t.lines[i];
        EXPECT_EQ((line.flags & kOutFixedPitch) != 0, c.fixed) << "line " << i;
        if (!c.fixed) continue;
        // The line's pitch, stored negative, is the face's advance; its
        // words are broken where whole empty cells lie.
        EXPECT_NEAR(-line.line_pitch, cell, 1) << "line " << i;
        EXPECT_EQ(words_in(text[static_cast<size_t>(i)]), words_in(kLines[static_cast<size_t>(i)]))
            << text[static_cast<size_t>(i)];
      }
    }
  });
}

TEST(FontPages, TwoSizesOfOneFaceGetTwoPageClasses) {
  const std::string serif = training_font("liberation2/LiberationSerif-Regular.ttf");
  if (serif.empty()) GTEST_SKIP() << "no font";
  in_own_process([&] {
    // Three lines at 10 and three at 14 points (300 dpi).
    constexpr int kSmall = 42, kLarge = 58;
    TestBitmap page(1600, 720);
    TextRenderer small(serif, kSmall), large(serif, kLarge);
    ASSERT_TRUE(small.ok() && large.ok());
    int baseline = 80;
    for (int i = 0; i < 3; ++i, baseline += 70) small.draw(page, kLines[static_cast<size_t>(i)], 60, baseline);
    baseline += 30;
    for (int i = 3; i < 6; ++i, baseline += 90) large.draw(page, kLines[static_cast<size_t>(i)], 60, baseline);
    ASSERT_EQ(read_page(page).size(), 6u);
    const OutputTables& t = output_tables();
    ASSERT_EQ(t.lines_used, 6);
    const FontClassTable& classes = font_class_table();
    EXPECT_GE(classes.font_class_count, 2);
    // Each line's class, by its words: one class per size, and the larger
    // size's class has the taller capitals.
    std::set<int> small_classes, large_classes;
    for (int i = 0; i < t.lines_used; ++i) {
      const TextLineRecord& line = t.lines[i];
      ASSERT_GT(line.font_class, 0) << "line " << i;
      (i < 3 ? small_classes : large_classes).insert(line.font_class);
    }
    ASSERT_EQ(small_classes.size(), 1u);
    ASSERT_EQ(large_classes.size(), 1u);
    const int a = *small_classes.begin(), b = *large_classes.begin();
    EXPECT_NE(a, b);
    const FontClass& fa = classes.font_classes[a];
    const FontClass& fb = classes.font_classes[b];
    // Capitals: about 27 and 38 pixels.
    EXPECT_NEAR(fa.cap_height * kLarge, fb.cap_height * kSmall, 2 * kSmall);
    EXPECT_GT(fb.cap_height, fa.cap_height + 6);
  });
}

// The capital S of "Sie" is told from a small s by the heights of its page
// font class; without them the word's own rows decide and the S reads small.
TEST(FontPages, AGermanSieKeepsItsCapitalByItsFontClass) {
  const std::string serif = training_font("liberation2/LiberationSerif-Regular.ttf");
  if (serif.empty()) GTEST_SKIP() << "no font";
  in_own_process([&] {
    const std::vector<std::string> lines = {
        "Sie finden den Knopf oben rechts im Fenster.",
        "Klicken Sie darauf und warten Sie einen Moment.",
        "Sie sehen dann eine Liste der Benutzer.",
        "Wenn Sie wollen, geben Sie einen neuen Namen ein.",
    };
    const TestBitmap page = render_text_page(serif, 42, lines, 1600, 70);
    const std::vector<std::string> text = read_page(page, kLanguageGerman);
    ASSERT_EQ(text.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      int want = 0, got = 0;
      for (size_t p = lines[i].find("Sie"); p != std::string::npos; p = lines[i].find("Sie", p + 1)) ++want;
      for (size_t p = text[i].find("Sie"); p != std::string::npos; p = text[i].find("Sie", p + 1)) ++got;
      EXPECT_EQ(got, want) << text[i];
    }
  });
}

// Word breaks the line passes close again: a gap beside a narrow digit one
// that the word spaces took for a space, and a comma set apart from its word.
TEST(FontPages, GapsBesideANarrowOneAndBeforeALoneCommaClose) {
  const std::string serif = training_font("liberation2/LiberationSerif-Regular.ttf");
  if (serif.empty()) GTEST_SKIP() << "no font";
  in_own_process([&] {
    TextRenderer text(serif, 42);
    ASSERT_TRUE(text.ok());
    TestBitmap page(1600, 384);
    // The same 9-pixel gap after "1" and, on the next line, after "a"; the
    // comma stands a full space after its word.
    constexpr int kGap = 9;
    int x = text.draw(page, "It cost us 1", 60, 100);
    text.draw(page, "995 in all, and the rest went to the bank.", x + kGap, 100);
    x = text.draw(page, "It cost us a", 60, 200);
    text.draw(page, "bout the same, and the rest went to the bank.", x + kGap, 200);
    text.draw(page, "She wrote one word , then stopped to think again.", 60, 300);
    const std::vector<std::string> lines = read_page(page);
    ASSERT_EQ(lines.size(), 3u);
    auto words = [](const std::string& line) {
      std::vector<std::string> out;
      std::istringstream in(line);
      for (std::string w; in >> w;) out.push_back(w);
      return out;
    };
    auto has_run = [&](const std::string& line, const std::vector<std::string>& run) {
      const std::vector<std::string> w = words(line);
      for (size_t i = 0; i + run.size() <= w.size(); ++i)
        if (std::equal(run.begin(), run.end(), w.begin() + static_cast<long>(i))) return true;
      return false;
    };
    EXPECT_TRUE(has_run(lines[0], {"us", "1995"})) << lines[0];
    EXPECT_TRUE(has_run(lines[1], {"us", "a", "bout"})) << lines[1];  // the gap is a space elsewhere
    EXPECT_TRUE(has_run(lines[2], {"word,"})) << lines[2];
  });
}

}  // namespace
