// Installing the glyph under test.
#include <gtest/gtest.h>

#include "core/bits.h"
#include "glyph_art.h"
#include "glyphs/current_glyph.h"

namespace {

TEST(SetCurrentGlyph, BuildsBothImagesFeaturesAndPointsTheProfiles) {
  CurrentGlyphState saved = current_glyph_state();
  glyph_art::Glyph upright;
  glyph_art::Glyph turned;
  glyph_art::draw(upright.get(), {
                                     "######",
                                     "#.....",
                                     "#.....",
                                     "####..",
                                     "#.....",
                                     "#.....",
                                     "#.....",
                                     "#.....",
                                 });
  glyph_transpose(turned.get(), upright.get());
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph = upright.get();
  g.current_glyph_t = turned.get();
  set_current_glyph();

  EXPECT_EQ(g.glyph_rows, 8);
  EXPECT_EQ(g.glyph_width, 6);
  EXPECT_EQ(g.profile_left, &upright->left);
  EXPECT_EQ(g.profile_right, &upright->right);
  EXPECT_EQ(g.profile_top, &turned->left);
  EXPECT_EQ(g.profile_bottom, &turned->right);
  // Right distances of the upright F, and the top distances per column.
  EXPECT_EQ(upright->right.samples[0], 0);
  EXPECT_EQ(upright->right.samples[3], 2);
  EXPECT_EQ(upright->right.samples[5], 5);
  EXPECT_EQ(g.profile_top->count, 6);
  EXPECT_EQ(g.profile_top->samples[0], 0);
  EXPECT_EQ(g.profile_bottom->samples[0], 0);
  EXPECT_EQ(g.profile_bottom->samples[1], 4);  // column 1 ends at row 3
  EXPECT_EQ(g.profile_bottom->samples[5], 7);
  // Crossings of both images and the upright ink statistics.
  EXPECT_EQ(upright->crossings.class_percent[1], 100);
  EXPECT_EQ(turned->crossings.count, 6);
  EXPECT_EQ(upright->header.ink_percent, 33);  // 16 of 48 pixels
  EXPECT_GT(upright->header.median_ink_row, 0);
  EXPECT_EQ(upright->row_ink.samples[3], 4);
  current_glyph_state() = saved;
}

}  // namespace
