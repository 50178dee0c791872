// The detached-sign test on signs rendered from a serif and a sans font,
// and on a hand-made comma with a tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "2_records/ambiguity.h"
#include "4_shapes/shape_rules.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

// Walks the zero-terminated member string of set `code` and reports whether byte `c` is among its
// members; a null member string gives false.
bool set_holds(int code, int c) {
  const uint8_t* members = set_member_string(code);
  if (members == nullptr) return false;
  for (const uint8_t* m = members; *m != 0; ++m)
    if (*m == c) return true;
  return false;
}

// A font path and pixel size to render a sign at, so each test can loop over several faces.
struct RenderCase {
  const char* font;
  int pixels;
};

const RenderCase kSerif24 = {font_glyph::kSerif, 24};
const RenderCase kSerifAlt24 = {font_glyph::kSerifAlt, 24};
const RenderCase kSans24 = {font_glyph::kSans, 24};
const RenderCase kSansAlt24 = {font_glyph::kSansAlt, 24};

class DetachedSigns : public ShapeGlyphTest {
 protected:
  // The font's line becomes the current line before `install()`, so measures taken against the
  // line match the glyph just rendered.
  void render(const RenderCase& c, uint32_t code_point) {
    font_glyph::Font font(c.font, c.pixels);
    ASSERT_TRUE(font.ok()) << c.font;
    ASSERT_TRUE(font.render(upright(), code_point)) << c.font << " " << code_point;
    segmenter_line_state().current_line = font.line();
    install();
  }
  int marks() { return run(shape_rule_marks); }
  // Turns the pair option on for a single run and sets it back to 0, so later `marks()` calls in
  // the same test run with the option off.
  int marks_with_pair_option() {
    engine_state().job.pair_option = 1;
    const int answer = run(shape_rule_marks);
    engine_state().job.pair_option = 0;
    return answer;
  }
};

TEST_F(DetachedSigns, APeriodIsItself) {
  for (const RenderCase& c : {kSansAlt24, kSerifAlt24, RenderCase{font_glyph::kSerif, 32}}) {
    render(c, '.');
    EXPECT_EQ(marks(), '.') << c.font;
  }
}

// Each face's hyphen is expected to give 311, and that set must hold '-'.
TEST_F(DetachedSigns, AHyphenIsItsSet) {
  for (const RenderCase& c : {kSerif24, kSans24, kSansAlt24, kSerifAlt24}) {
    render(c, '-');
    const int answer = marks();
    EXPECT_EQ(answer, 311) << c.font;  // a flat bar: - _ or a tilde
    EXPECT_TRUE(set_holds(answer, '-'));
  }
}

// Both faces' underscore gives 282, not the hyphen's 311.
TEST_F(DetachedSigns, AnUnderscoreIsTheDashSet) {
  for (const RenderCase& c : {kSerif24, kSans24}) {
    render(c, '_');
    EXPECT_EQ(marks(), 282) << c.font;
  }
}

// A comma rendered from these faces must give some set code (256 or more) that holds ','.
TEST_F(DetachedSigns, ARenderedCommaIsASetHoldingTheComma) {
  for (const RenderCase& c : {kSerif24, kSans24, kSansAlt24, RenderCase{font_glyph::kSerif, 32}}) {
    render(c, ',');
    const int answer = marks();
    EXPECT_GE(answer, 256) << c.font;
    EXPECT_TRUE(set_holds(answer, ',')) << c.font << " " << answer;
    EXPECT_EQ(marks_with_pair_option(), answer);  // no tail: the pair option changes nothing
  }
}

// Hand-drawn at 290, 210: a five-row head 7 or 8 columns wide, then a tail in the right columns
// that narrows to one column. Without the pair option it gives set 283, which holds ','; with the
// option the same glyph gives ',' itself.
TEST_F(DetachedSigns, ACommaWithATailIsTheCommaOnlyWithThePairOption) {
  glyph_art::draw(upright(), {".######.", "########", "########", "########", ".#######",
                              ".....###", ".....###", ".....###", ".....##.", ".....#.."},
                  290, 210);
  install();
  EXPECT_EQ(marks(), 283);
  EXPECT_TRUE(set_holds(283, ','));
  EXPECT_EQ(marks_with_pair_option(), ',');
}

TEST_F(DetachedSigns, InFrenchTheGraveAndAcuteAccentsAreTheirSets) {
  language(kLanguageFrench);
  for (const RenderCase& c : {kSerif24, kSans24, kSansAlt24, kSerifAlt24}) {
    render(c, '`');
    EXPECT_EQ(marks(), 295) << c.font;  // grave or backquote
    render(c, 0xB4);
    EXPECT_EQ(marks(), 294) << c.font;  // acute, comma or apostrophe
    // The slant measures reach test_aux: 50 less the left side's mean
    // angle, plus the right side's.
    EXPECT_GT(current_glyph_state().test_aux, 50);
  }
}

// The same glyphs under German must not give 295 or 294.
TEST_F(DetachedSigns, ALanguageWithoutTheAccentsGetsNoAccentSet) {
  language(kLanguageGerman);
  for (const RenderCase& c : {kSerif24, kSans24}) {
    render(c, '`');
    EXPECT_NE(marks(), 295) << c.font;
    render(c, 0xB4);
    EXPECT_NE(marks(), 294) << c.font;
  }
}

// Under German the lone diaeresis gives 129 on three faces; under English the same serif glyph
// must not.
TEST_F(DetachedSigns, InGermanTheLoneDiaeresisIsItself) {
  language(kLanguageGerman);
  for (const RenderCase& c : {kSerif24, kSans24, kSerifAlt24}) {
    render(c, 0xA8);
    EXPECT_EQ(marks(), 129) << c.font;
  }
  language(kLanguageEnglish);
  render(kSerif24, 0xA8);
  EXPECT_NE(marks(), 129);
}

// Circumflex gives 128 and tilde 132 on three faces, with no language set here.
TEST_F(DetachedSigns, CircumflexAndTilde) {
  for (const RenderCase& c : {kSans24, kSansAlt24, kSerifAlt24}) {
    render(c, '^');
    EXPECT_EQ(marks(), 128) << c.font;
    render(c, '~');
    EXPECT_EQ(marks(), 132) << c.font;
  }
}

// Each of these serif letters makes the sign test give 0.
TEST_F(DetachedSigns, ALetterIsRejectedNeverDeclined) {
  for (uint32_t letter : {'l', 'o', 'H', 'x'}) {
    render(kSerif24, letter);
    EXPECT_EQ(marks(), 0) << letter;
  }
}

}  // namespace
