// Test helper: tables of (face, size, character, answer) run through a shape
// test directly and through the table, on glyphs rendered from Liberation
// and DejaVu; glyphs stretched from rendered ones; and a sweep that every
// other letter and digit is refused.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_table.h"
#include "4_shapes/shape_util.h"
#include "font_glyph.h"
#include "letter_table.h"
#include "shape_fixture.h"

namespace letter_cases {

using font_glyph::kSans;
using font_glyph::kSansAlt;
using font_glyph::kSerif;
using font_glyph::kSerifAlt;

inline const char* const kFaces[] = {kSerif, kSans, kSansAlt, kSerifAlt};

// Whether two face paths name the same file. (Compared as text: the
// sanitizer build keeps a copy of a path literal per source file.)
inline bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
inline const int kSizes[] = {16, 28, 44};

struct Rule {
  const char* name;
  int (*fn)();
  int entry;
  const char* own;  // the characters it reads
};

struct Case {
  const char* path;
  int pixels;
  uint32_t c;
  int answer;
  int style;
};

// The step at which a test rejected a glyph: the answer 0 goes with it.
struct Rejected {
  const char* path;
  int pixels;
  uint32_t c;
  const char* where;
};

class LetterCases : public LetterTableTest {
 protected:
  void check(const Rule& rule, const std::vector<Case>& cases) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(rule.name) + " " + k.path + " " + std::to_string(k.pixels) + " " +
                   std::to_string(k.c));
      render(k.path, k.pixels, k.c);
      EXPECT_EQ(run(rule.fn), k.answer) << shape_reject_where();
      if (k.answer != 0) {
        EXPECT_EQ(current_glyph_state().test_style, k.style);
      }
      EXPECT_EQ(run(shape_rule_table.functions[rule.entry]), k.answer);
    }
  }

  void check_rejected(const Rule& rule, const std::vector<Rejected>& cases) {
    for (const Rejected& k : cases) {
      SCOPED_TRACE(std::string(rule.name) + " " + k.path + " " + std::to_string(k.pixels) + " " +
                   std::to_string(k.c));
      render(k.path, k.pixels, k.c);
      shape_reject_where() = "";
      EXPECT_EQ(run(rule.fn), 0);
      EXPECT_STREQ(shape_reject_where(), k.where);
    }
  }

  // A character in the four faces at the three sizes reads as `answer`,
  // except in the faces and sizes listed with the step that refuses it.
  void check_faces(const Rule& rule, uint32_t c, int answer, const std::vector<Rejected>& refused) {
    std::vector<Case> cases;
    for (const char* path : kFaces)
      for (int pixels : kSizes) {
        bool listed = false;
        for (const Rejected& r : refused) listed |= same(r.path, path) && r.pixels == pixels && r.c == c;
        if (!listed) cases.push_back({path, pixels, c, answer, 0});
      }
    check(rule, cases);
    check_rejected(rule, refused);
  }

  // Every letter and digit of the four faces at the three sizes that is
  // not the test's own is refused, except those listed (character, answer)
  // for a face and size; answers the number of glyphs run.
  int check_others(const Rule& rule, const std::vector<Case>& answered) {
    int n = 0;
    const char* set = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (const char* path : kFaces)
      for (int pixels : kSizes) {
        font_glyph::Font font(path, pixels);
        for (const char* p = set; *p; ++p) {
          if (std::strchr(rule.own, *p) != nullptr) continue;
          if (!font.render(upright(), static_cast<uint32_t>(*p))) continue;
          segmenter_line_state().current_line = font.line();
          install();
          int expected = 0;
          for (const Case& k : answered)
            if (same(k.path, path) && k.pixels == pixels && k.c == static_cast<uint32_t>(*p))
              expected = k.answer;
          EXPECT_EQ(run(rule.fn), expected) << rule.name << " " << path << " " << pixels << " " << *p;
          ++n;
        }
      }
    return n;
  }

  // Replaces upright() by itself with every row repeated `rows` times and
  // every column `cols` times (the page origin kept), and installs it.
  void stretch(int rows, int cols) {
    const std::vector<std::string> art = glyph_art::text(upright());
    std::vector<std::string> out;
    for (const std::string& line : art) {
      std::string wide;
      for (char ch : line) wide.append(static_cast<size_t>(cols), ch);
      for (int i = 0; i < rows; ++i) out.push_back(wide);
    }
    glyph_art::draw(upright(), out, upright()->header.top, upright()->header.left);
    install();
  }
};

}  // namespace letter_cases
