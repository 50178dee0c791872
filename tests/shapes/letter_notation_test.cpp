// The notation the letter tests share: rounded fractions and percentages,
// the scan order of the extreme searches, and searches that answer -1 for
// a failed bound instead of reading outside the fit.
#include "4_shapes/letter_notation.h"

#include <gtest/gtest.h>

#include "poly_art.h"
#include "shape_fixture.h"

namespace {

TEST(LetterNotation, FractionsAndPercentagesRoundAsTheThresholdsExpect) {
  struct Case {
    int k, x, frac;
  };
  for (const Case& c : {Case{77, 20, 12}, Case{77, 10, 6}, Case{19, 9, 1}, Case{102, 30, 24},
                        Case{32, 6, 2}, Case{13, 5, 1}, Case{86, 0, 0}})
    EXPECT_EQ(frac128(c.k, c.x), c.frac) << c.k << "/128 of " << c.x;
  // R/4 is 32/128 of R, rounded (not R >> 2); R/2 is R >> 1.
  EXPECT_EQ(quarter_of(6), 2);
  EXPECT_EQ(quarter_of(5), 1);
  EXPECT_EQ(quarter_of(10), 3);
  EXPECT_EQ(half_of(7), 3);
  EXPECT_EQ(pct(1, 3), 33);
  EXPECT_EQ(pct(2, 3), 67);
  EXPECT_EQ(pct(5, 0), 0);
}

TEST(LetterNotation, ExtremesTakeTheFirstInTheirScanDirection) {
  const PolyProfile p = poly_art::values({1, 5, 2, 5, 0, 0, 3});
  EXPECT_EQ(vx_argmax_fwd(&p, p.value, 0, 6), 1);
  EXPECT_EQ(vx_argmax_back(&p, p.value, 0, 6), 3);
  EXPECT_EQ(vx_argmin_fwd(&p, p.value, 0, 6), 4);
  EXPECT_EQ(vx_argmin_back(&p, p.value, 0, 6), 5);
  EXPECT_EQ(vx_find_ge_fwd(&p, p.value, 0, 6, 2), 1);
  EXPECT_EQ(vx_find_ge_back(&p, p.value, 0, 6, 2), 6);
  EXPECT_EQ(vx_find_le_fwd(&p, p.value, 2, 6, 1), 4);
  EXPECT_EQ(vx_find_le_back(&p, p.value, 0, 3, 1), 0);
  EXPECT_EQ(vx_max(&p, p.value, 4, 6), 3);
  EXPECT_EQ(vx_min(&p, p.value, 0, 3), 1);
  // Runs are searched as the other fields: the longest inner segment.
  const PolyProfile q = poly_art::make({{0, 0}, {2, 1}, {7, 2}, {9, 3}, {14, 4}});
  EXPECT_EQ(vx_argmax_fwd(&q, profile_signed(q.run), 1, 3), 1);
  EXPECT_EQ(vx_argmax_back(&q, profile_signed(q.run), 1, 3), 3);
}

TEST(LetterNotation, ASearchWithAFailedBoundOrNothingToFindAnswersMinusOne) {
  const PolyProfile p = poly_art::values({4, 6, 8});
  EXPECT_EQ(vx_argmax_fwd(&p, p.value, -1, 2), -1);   // a failed find as the lower bound
  EXPECT_EQ(vx_argmin_back(&p, p.value, 0, -1), -1);  // and as the upper one
  EXPECT_EQ(vx_argmax_fwd(&p, p.value, 2, 1), -1);    // an empty range
  EXPECT_EQ(vx_find_le_fwd(&p, p.value, 0, 2, 3), -1);
  EXPECT_EQ(vx_find_ge_back(&p, p.value, 0, 2, 9), -1);
  EXPECT_EQ(vx_max(&p, p.value, -1, 2), -1);
  // The upper bound is held to the last vertex: no read past the fit.
  EXPECT_EQ(vx_argmax_fwd(&p, p.value, 0, 15), 2);
  EXPECT_EQ(vx_find_ge_back(&p, p.value, 1, 40, 0), 2);
  EXPECT_EQ(vx_argmax_fwd(&p, p.value, 3, 15), -1);
  EXPECT_TRUE(vx_ok(&p, 2));
  EXPECT_FALSE(vx_ok(&p, 3));
  EXPECT_FALSE(vx_ok(&p, -1));
}

TEST(LetterNotation, TwoEqualPointsHaveNoAngleAndRaiseNothing) {
  int a = 99;
  EXPECT_FALSE(angle_between(3, 4, 3, 4, &a));
  EXPECT_EQ(a, 99);
  EXPECT_TRUE(angle_between(0, 0, 5, 5, &a));
  EXPECT_EQ(a, 45);
  EXPECT_TRUE(angle_between(2, 7, 9, 7, &a));
  EXPECT_EQ(a, 0);
}

class LetterNotationGlyph : public ShapeGlyphTest {};

TEST_F(LetterNotationGlyph, TheWorkHistogramCountsOnlyTheRowsOfTheBlock) {
  CrossingBlock block{};
  block.count = 6;
  const int8_t counts[6] = {1, 1, 2, 2, 2, 3};
  for (int i = 0; i < 6; ++i) block.crossings[i] = counts[i];
  work_histogram(&block, 2, 4, 3);  // rows 2..5: three of two, one of three (a group "2 or more")
  EXPECT_EQ(work_pct(0), 0);
  EXPECT_EQ(work_pct(1), 0);
  EXPECT_EQ(work_pct(2), 100);
  work_histogram(&block, 4, 10, 5);  // rows 4 and 5 only
  EXPECT_EQ(work_pct(2), 50);
  EXPECT_EQ(work_pct(3), 50);
  work_histogram(&block, 0, 0, 5);
  EXPECT_EQ(work_pct(1), 0);
  EXPECT_EQ(crossing_rows_equal(&block, 0, 60, 2), 3);
  EXPECT_EQ(crossing_rows_equal(&block, 3, 4, 2), 2);
}

TEST_F(LetterNotationGlyph, TheCurrentPairTakesItsSizesFromTheGlyphState) {
  BitImage& h = upright()->header;
  h.rows = 10;
  h.width = 7;
  h.bytes_per_row = 1;
  h.size = 10;
  for (int r = 0; r < 10; ++r) h.row(r)[0] = r == 0 || r == 9 ? 0xFE : 0x82;
  install();
  const LetterGlyph& g = shape_view();
  EXPECT_EQ(g.R, 10);
  EXPECT_EQ(g.W, 7);
  EXPECT_EQ(g.RW, 70);
  EXPECT_EQ(g.R2, 5);
  EXPECT_EQ(g.R4, 3);
  EXPECT_EQ(g.W4, 2);
  EXPECT_EQ(g.X(0), 1);
  EXPECT_EQ(g.X(5), 2);
  EXPECT_EQ(g.X(10), 0);  // outside the glyph
  EXPECT_EQ(g.ink(0), 7);
  EXPECT_EQ(g.ink(4), 2);
  EXPECT_EQ(g.cink(0), 10);
  EXPECT_EQ(g.cink(3), 2);
  EXPECT_EQ(g.left, current_glyph_state().profile_left);
  EXPECT_EQ(g.bottom, current_glyph_state().profile_bottom);
  EXPECT_EQ(g.H(2), 80);
  // The fits under the notation's names: each side's own four.
  EXPECT_EQ(g.G, &g.left->fine);
  EXPECT_EQ(g.F, &g.right->fine);
  EXPECT_EQ(g.TD, &g.top->depth);
  EXPECT_EQ(g.BM, &g.bottom->remainder);
  EXPECT_EQ(g.RC, &g.right->coarse);
  EXPECT_EQ(g.TF, &turned()->left.fine);
}

TEST_F(LetterNotationGlyph, InstallingAnotherGlyphRebuildsTheView) {
  BitImage& h = upright()->header;
  h.rows = 10;
  h.width = 7;
  h.bytes_per_row = 1;
  h.size = 10;
  for (int r = 0; r < 10; ++r) h.row(r)[0] = 0xFE;
  install();
  EXPECT_EQ(shape_view().R, 10);
  h.rows = 6;
  h.size = 6;
  install();
  EXPECT_EQ(shape_view().R, 6);
  EXPECT_EQ(shape_view().R2, 3);
  EXPECT_EQ(shape_view().W4, 2);
  EXPECT_EQ(shape_view().H(1), 100);
}

}  // namespace
