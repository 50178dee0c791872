// Test helper: a shape test run on glyphs rendered from the fixture fonts,
// one expected answer per (face, size, character), directly and through
// the shape-test table; a rejection names the step that rejected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"
#include "4_shapes/shape_util.h"
#include "font_glyph.h"
#include "shape_fixture.h"

struct LetterRule {
  const char* name;
  int (*fn)();
  int entry;  // its slot in the table
};

struct LetterCase {
  const char* path;
  int pixels;
  uint32_t c;
  int answer;
  int style;         // test_style after an accepting answer
  const char* step;  // where a rejecting answer was decided
};

class LetterTableTest : public ShapeGlyphTest {
 protected:
  void check(const LetterRule& rule, const std::vector<LetterCase>& cases) {
    for (const LetterCase& k : cases) {
      SCOPED_TRACE(std::string(rule.name) + " " + k.path + " " + std::to_string(k.pixels) + " " +
                   std::to_string(k.c));
      render(k.path, k.pixels, k.c);
      shape_reject_where() = "";
      EXPECT_EQ(run(rule.fn), k.answer) << shape_reject_where();
      if (k.answer != 0) {
        EXPECT_EQ(current_glyph_state().test_style, k.style);
      } else {
        EXPECT_STREQ(shape_reject_where(), k.step);
      }
      EXPECT_EQ(run(shape_rule_table.functions[rule.entry]), k.answer);
    }
  }
  // Every small letter of the four faces at three sizes but `own` gets 0.
  void refuses_other_letters(const LetterRule& rule, const std::string& own) {
    int refused = 0;
    for (const char* path : {font_glyph::kSerif, font_glyph::kSans, font_glyph::kSansAlt,
                             font_glyph::kSerifAlt})
      for (int pixels : {16, 28, 44}) {
        font_glyph::Font font(path, pixels);
        segmenter_line_state().current_line = font.line();
        for (uint32_t c = 'a'; c <= 'z'; ++c) {
          if (own.find(static_cast<char>(c)) != std::string::npos || !font.render(upright(), c))
            continue;
          install();
          EXPECT_EQ(run(rule.fn), 0) << rule.name << " " << path << " " << pixels << " " << c;
          ++refused;
        }
      }
    EXPECT_EQ(refused, 12 * (26 - static_cast<int>(own.size())));
  }
};
