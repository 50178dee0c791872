// The decision classifier over the table on rendered glyphs, installed
// with set_current_glyph: the tests written so far decide, the others
// pass.
#include <gtest/gtest.h>

#include "5_glyphs/decision.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

class DecisionOnGlyphs : public ShapeGlyphTest {
 protected:
  CharRecord record{};
  int classify(const char* font_path, int pixels, uint32_t code_point) {
    font_glyph::Font font(font_path, pixels);
    EXPECT_TRUE(font.render(upright(), code_point));
    segmenter_line_state().current_line = font.line();
    install();
    record = CharRecord{};
    return run_shape_tests(&record, 0);
  }
};

TEST_F(DecisionOnGlyphs, ABarIsTheSetOfItsThreeCharacters) {
  EXPECT_EQ(classify(font_glyph::kSans, 24, 'l'), 273);
  EXPECT_EQ(record.member_mask, 0x7);
  EXPECT_EQ(record.alt_code, 0);  // the detached-sign test rejects it
  EXPECT_EQ(record.flags & kRecordDoubtful, 0u);
  // Plain feet; the stroke test sets its slant to 0 at its start, which
  // packs as 1.
  EXPECT_EQ(record.style_slant, 0x21);
}

TEST_F(DecisionOnGlyphs, ABackslashIsDecidedByTheSlashTestAfterTheStrokeTestRejected) {
  EXPECT_EQ(classify(font_glyph::kSans, 24, '\\'), '\\');
  // The slash test's slant leans left, below -3: the nibble is 0.
  EXPECT_EQ(record.style_slant, 0);
}

TEST_F(DecisionOnGlyphs, APeriodIsDecidedByTheHeldBackTestAndDoubtful) {
  EXPECT_EQ(classify(font_glyph::kSansAlt, 24, '.'), '.');
  EXPECT_NE(record.flags & kRecordDoubtful, 0u);
}

}  // namespace
