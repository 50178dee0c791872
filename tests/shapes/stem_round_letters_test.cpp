// The bowl letters with stems d, b, q, p, g and the second g shape on
// glyphs rendered from Liberation and DejaVu: what each test answers for
// its own letter at three sizes, that it refuses the other small letters,
// and that the mirror letters (b for d, d for b, q for p) are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "4_shapes/shape_rules.h"
#include "4_shapes/shape_util.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

using font_glyph::kSans;
using font_glyph::kSansAlt;
using font_glyph::kSerif;
using font_glyph::kSerifAlt;

struct Rule {
  const char* name;
  int (*fn)();
  int entry;
  uint32_t own;
};

const Rule kD = {"d", shape_rule_d, 11, 'd'};
const Rule kB = {"b", shape_rule_b, 18, 'b'};
const Rule kQ = {"q", shape_rule_q, 25, 'q'};
const Rule kP = {"p", shape_rule_p, 15, 'p'};
const Rule kG = {"g", shape_rule_g, 20, 'g'};
const Rule kGAlt = {"second g shape", shape_rule_g_alt, 21, 'g'};

struct Case {
  const char* path;
  int pixels;
  uint32_t c;
  int answer;
  int style;
};

class StemRoundLetters : public ShapeGlyphTest {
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
};

TEST_F(StemRoundLetters, DIsReadWithItsFootSerifs) {
  check(kD, {{kSerif, 16, 'd', 'd', 1},
             {kSerif, 28, 'd', 'd', 1},
             {kSerif, 44, 'd', 'd', 1},
             {kSans, 16, 'd', 'd', 0},
             {kSans, 28, 'd', 'd', 0},
             {kSans, 44, 'd', 'd', 0},
             {kSansAlt, 16, 'd', 'd', 0},
             {kSansAlt, 28, 'd', 'd', 0},
             {kSansAlt, 44, 'd', 'd', 0},
             {kSerifAlt, 16, 'd', 'd', 0},
             {kSerifAlt, 28, 'd', 'd', 1},
             {kSerifAlt, 44, 'd', 'd', 1}});
}

TEST_F(StemRoundLetters, BAndQAreReadAtEverySize) {
  for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
    for (int pixels : {16, 28, 44}) {
      check(kB, {{path, pixels, 'b', 'b', 0}});
      check(kQ, {{path, pixels, 'q', 'q', 0}});
    }
}

TEST_F(StemRoundLetters, PIsTheSetOfBothCasesWithTheStyleOfItsFoot) {
  for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
    for (int pixels : {16, 28, 44}) {
      const int style = path == kSerif || path == kSerifAlt ? 1 : 2;
      check(kP, {{path, pixels, 'p', 259, style}, {path, pixels, 'P', 259, style}});
    }
}

TEST_F(StemRoundLetters, EachGTestReadsItsOwnShape) {
  // Liberation Serif draws the two-storey g, the others the open one.
  check(kG, {{kSerif, 16, 'g', 279, 0}, {kSerif, 28, 'g', 279, 0}, {kSerif, 44, 'g', 'g', 0}});
  check(kGAlt, {{kSerif, 16, 'g', 0, 0}, {kSerif, 28, 'g', 0, 0}, {kSerif, 44, 'g', 0, 0}});
  for (const char* path : {kSans, kSansAlt, kSerifAlt})
    for (int pixels : {16, 28, 44}) {
      check(kG, {{path, pixels, 'g', 0, 0}});
      // Without the ear or a closed top the answer is the set with 9.
      const int alt = pixels == 16 && path != kSansAlt ? 270 : 156;
      check(kGAlt, {{path, pixels, 'g', alt, 0}});
    }
}

TEST_F(StemRoundLetters, MirrorLettersAreRefused) {
  struct Mirror {
    const Rule* rule;
    uint32_t c;
  };
  for (const Mirror& m : {Mirror{&kD, 'b'}, Mirror{&kB, 'd'}, Mirror{&kP, 'q'}, Mirror{&kQ, 'p'}})
    for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
      for (int pixels : {16, 28, 44}) {
        render(path, pixels, m.c);
        EXPECT_EQ(run(m.rule->fn), 0) << m.rule->name << " " << path << " " << pixels;
      }
}

TEST_F(StemRoundLetters, OtherSmallLettersAreRefused) {
  int refused = 0;
  for (const Rule* rule : {&kD, &kB, &kQ, &kP, &kG, &kGAlt})
    for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
      for (int pixels : {16, 28, 44}) {
        font_glyph::Font font(path, pixels);
        segmenter_line_state().current_line = font.line();
        for (uint32_t c = 'a'; c <= 'z'; ++c) {
          if (c == rule->own || !font.render(upright(), c)) continue;
          install();
          EXPECT_EQ(run(rule->fn), 0) << rule->name << " " << path << " " << pixels << " " << c;
          ++refused;
        }
      }
  EXPECT_EQ(refused, 6 * 12 * 25);
}

}  // namespace
