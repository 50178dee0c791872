// The shared measures on drawn and rendered glyphs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../glyphs/glyph_art.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_reshape.h"
#include "4_shapes/measures.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

class Measures : public ShapeGlyphTest {
 protected:
  void draw(const std::vector<std::string>& art) {
    glyph_art::draw(upright(), art, 280, 200);
    install();
  }
  void render(const char* font_path, int pixels, uint32_t code_point) {
    font_glyph::Font font(font_path, pixels);
    ASSERT_TRUE(font.render(upright(), code_point)) << font_path << " " << code_point;
    install();
  }
  // A turned copy of glyph with its own features, outside the installed
  // state: the half turn of glyph into image(4), its twin into image(3).
  GlyphImage* half_turned_copy(GlyphImage** twin) {
    GlyphImage* copy = image(4);
    std::memcpy(copy, upright(), sizeof(GlyphImage));
    glyph_rotate_half(copy);
    glyph_ink_bounds(copy, copy);
    *twin = image(3);
    glyph_transpose(*twin, copy);
    glyph_prepare_features(copy);
    glyph_prepare_features(*twin);
    return copy;
  }
};

const std::vector<std::string> kC = {
    ".######.", "##....##", "##......", "##......",
    "##......", "##......", "##....##", ".######.",
};

TEST_F(Measures, ShapeDetailHoldsTheNotchLengthAndTheUpperRightInk) {
  draw(kC);
  compute_shape_detail(0);
  // Notch rows 2..5 between the arms at rows 1 and 6; 5 ink pixels in
  // rows 0..4, columns 4..7.
  EXPECT_EQ(current_glyph_state().test_aux, 0x0505);
  compute_shape_detail(1);
  EXPECT_EQ(current_glyph_state().test_aux, 0x8505);
}

TEST_F(Measures, ShapeDetailScalesByTheScaleShift) {
  draw(kC);
  upright()->header.scale_shift = 1;
  compute_shape_detail(0);
  EXPECT_EQ(current_glyph_state().test_aux, (10 << 8) | 20);
}

TEST_F(Measures, ShapeDetailKeepsANotchThatNeverClosesAsItComes) {
  // The notch runs to the bottom row, which stays deeper than half the
  // notch: the downward search finds no row (-1).
  draw({"########", "##......", "##......", "##......", "##......", "##......", "##......",
        "####...."});
  compute_shape_detail(0);
  const int aux = current_glyph_state().test_aux;
  EXPECT_EQ(aux >> 8, 0xFF);  // -1 - 0, masked to 16 bits
  EXPECT_EQ(aux & 0xFF, 4);   // row 0, columns 4..7
}

TEST_F(Measures, ShapeDetailOfAnErodedCopyMeasuresTheGlyphItCameFrom) {
  draw(kC);
  GlyphImage* eroded = image(4);
  GlyphImage* eroded_t = shape_test_inputs().scratch_glyph_c;
  glyph_art::draw(eroded, {"####", "####"}, 281, 201);
  eroded->header.flags |= 1;
  glyph_transpose(eroded_t, eroded);
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph = eroded;
  g.current_glyph_t = eroded_t;
  set_current_glyph();
  compute_shape_detail(0);
  EXPECT_EQ(g.test_aux, 0x0505);
}

TEST_F(Measures, AQuestionSignFromEitherFont) {
  for (const char* font : {font_glyph::kSerif, font_glyph::kSans}) {
    for (int pixels : {32, 48}) {
      render(font, pixels, '?');
      int out = -1;
      EXPECT_EQ(shape_is_question_mark(upright(), turned(), &out), '?') << font << " " << pixels;
      EXPECT_TRUE(out == 0 || out == 1);
    }
  }
}

TEST_F(Measures, AnInvertedQuestionSignTurnedIsJudgedOnTheTurnedImage) {
  // The installed glyph stays the inverted sign itself; the measure is
  // given the turned copy and must read that copy alone.
  for (int pixels : {40, 48}) {
    render(font_glyph::kSans, pixels, 0xBF);
    GlyphImage* twin = nullptr;
    GlyphImage* turned_copy = half_turned_copy(&twin);
    int out = -1;
    const int on_copy = shape_is_question_mark(turned_copy, twin, &out);
    // The same copy installed as the current glyph gives the same answer.
    std::memcpy(upright(), turned_copy, sizeof(GlyphImage));
    install();
    int out_installed = -1;
    EXPECT_EQ(shape_is_question_mark(upright(), turned(), &out_installed), on_copy);
    EXPECT_EQ(out, out_installed);
    if (pixels == 40) {
      EXPECT_EQ(on_copy, '?');
    }
  }
}

TEST_F(Measures, OtherSignsAreNoQuestionSign) {
  for (uint32_t c : {'c', 'l', ':', '2'}) {
    render(font_glyph::kSans, 32, c);
    int out = -1;
    EXPECT_EQ(shape_is_question_mark(upright(), turned(), &out), 0) << c;
  }
}

TEST_F(Measures, AStrokeGapIsBridgedAcrossItsMouth) {
  draw({"######", "######", "######", "######", "###...", "###...", "######", "######",
        "######", "######", "######", "######"});
  EXPECT_EQ(profile_find_stroke_gap(upright(), 1), 1);
  EXPECT_EQ(upright()->header.flags & 0x60u, 0x40u);
  EXPECT_TRUE(glyph_art::pixel(upright(), 4, 5));
  EXPECT_TRUE(glyph_art::pixel(upright(), 5, 5));
  EXPECT_FALSE(glyph_art::pixel(upright(), 4, 4));  // only the mouth is closed
  // The left side has no notch.
  EXPECT_EQ(profile_find_stroke_gap(upright(), 0), 0);
  EXPECT_EQ(upright()->header.flags & 0x20u, 0u);
}

TEST_F(Measures, AWideNotchIsNoStrokeGap) {
  // Five rows open on the right: longer than any bridge on a small glyph.
  draw({"######", "######", "######", "###...", "###...", "###...", "###...", "###...",
        "######", "######", "######", "######"});
  EXPECT_EQ(profile_find_stroke_gap(upright(), 1), 0);
  EXPECT_EQ(upright()->header.flags & 0x40u, 0u);
}

// The first row below the blank rows that part a dot from its stem.
int first_stem_row(const GlyphImage* g) {
  int last_blank = -1;
  for (int r = 0; r < g->header.rows; ++r) {
    bool blank = true;
    for (int b = 0; b < g->header.bytes_per_row; ++b) blank = blank && g->header.row(r)[b] == 0;
    if (blank) last_blank = r;
  }
  return last_blank + 1;
}

TEST_F(Measures, AStemThatWidensDownwardIsAnInvertedExclamationSign) {
  for (const char* font : {font_glyph::kSerif, font_glyph::kSerifAlt}) {
    for (int pixels : {32, 40}) {
      render(font, pixels, 0xA1);  // inverted exclamation sign
      int top = first_stem_row(upright());
      ASSERT_GT(top, 0);
      EXPECT_EQ(check_i_stem_shape(top, upright()->header.rows - top), 1) << font << " " << pixels;
      render(font, pixels, 'i');
      top = first_stem_row(upright());
      ASSERT_GT(top, 0);
      EXPECT_EQ(check_i_stem_shape(top, upright()->header.rows - top), 0) << font << " " << pixels;
    }
  }
}

TEST_F(Measures, AnIWithItsDotApartOrAPlainStemIsNoJoinedI) {
  for (uint32_t c : {uint32_t{'i'}, uint32_t{'l'}}) {
    render(font_glyph::kSerif, 32, c);
    EXPECT_EQ(check_i_dot_and_stem(&upright()->left.fine, &upright()->right.fine), 0) << c;
  }
}

TEST_F(Measures, ASingleCentredStroke) {
  draw({"..##", ".##.", "##..", "##..", "##..", "##..", ".##.", "..##"});
  EXPECT_EQ(glyph_rows_single_stroke(), 1);
  draw({"####", "#..#", "####"});  // the middle row is crossed twice
  EXPECT_EQ(glyph_rows_single_stroke(), 0);
}

}  // namespace
