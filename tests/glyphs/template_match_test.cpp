// Normalisation of glyphs to 16 x 16 and the measures between templates.
#include "5_glyphs/template_match.h"

#include <gtest/gtest.h>

#include <cstring>

#include "1_base/error.h"
#include "1_base/fault.h"

namespace {

GlyphImage glyph_box(int rows, int cols) {
  GlyphImage g;
  std::memset(&g, 0, sizeof g);
  g.header.rows = static_cast<int16_t>(rows);
  g.header.width = static_cast<int16_t>(cols);
  g.header.bytes_per_row = static_cast<int16_t>((cols + 7) / 8);
  g.header.size = static_cast<uint16_t>(g.header.bytes_per_row * rows);
  return g;
}

void set_pixel(GlyphImage& g, int r, int c) {
  g.bitmap[r * g.header.bytes_per_row + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
}

GlyphImage solid_glyph(int rows, int cols) {
  GlyphImage g = glyph_box(rows, cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) set_pixel(g, r, c);
  return g;
}

// Template of ink in rows [r0, r1] and columns [c0, c1].
TemplateRecord block(int r0, int r1, int c0, int c1) {
  TemplateRecord t{};
  for (int r = r0; r <= r1; ++r) {
    uint16_t bits = 0;
    for (int c = c0; c <= c1; ++c) bits |= static_cast<uint16_t>(0x8000 >> c);
    template_set_row(t, r, bits);
  }
  return t;
}

TemplateRecord normalise(const GlyphImage& g) {
  TemplateRecord t;
  glyph_to_template16(&g, &t);
  return t;
}

std::string picture(const TemplateRecord& t) {
  std::string s;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) s += (template_row(t, r) & (0x8000 >> c)) ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(GlyphToTemplate, PadsTheShorterSideOfASolidGlyph) {
  // A solid glyph becomes a solid band: its place shows the padding. Tall
  // glyphs gain columns split evenly (the extra one on the right), wide ones
  // rows; cells covered less than half by ink stay blank.
  struct Case {
    int rows, cols;
    TemplateRecord expected;
  } cases[] = {
      // 10 x 40 becomes 20 wide with 5 blank columns on the left: ink
      // covers units 80..240 of 320.
      {40, 10, block(0, 15, 4, 11)},
      // 10 x 25 becomes 17 wide with 3 on the left: units 48..208 of 272.
      {25, 10, block(0, 15, 3, 11)},
      // 10 x 15 is padded to the square, 2 on the left: units 32..192 of
      // 240, the cells at both ends more than half covered.
      {15, 10, block(0, 15, 2, 12)},
      // The same rules pad the rows of a wide glyph.
      {10, 40, block(4, 11, 0, 15)},
      {16, 16, block(0, 15, 0, 15)},
  };
  for (const Case& k : cases) {
    const TemplateRecord got = normalise(solid_glyph(k.rows, k.cols));
    EXPECT_EQ(picture(got), picture(k.expected)) << k.rows << " x " << k.cols;
  }
}

TEST(GlyphToTemplate, SixteenBySixteenGlyphIsCopiedPixelForPixel) {
  GlyphImage g = glyph_box(16, 16);
  const int pixels[][2] = {{0, 0}, {0, 15}, {5, 7}, {15, 3}, {9, 9}, {9, 10}};
  TemplateRecord expected{};
  for (const auto& p : pixels) {
    set_pixel(g, p[0], p[1]);
    template_set_row(expected, p[0],
                     static_cast<uint16_t>(template_row(expected, p[0]) | (0x8000 >> p[1])));
  }
  EXPECT_EQ(picture(normalise(g)), picture(expected));
}

TEST(GlyphToTemplate, ThresholdIsRelativeToTheFullestCell) {
  // 32 x 32: each cell holds 2 x 2 pixels. One full cell and one with a
  // single pixel (a quarter, level 64) and one with two (half, level 128).
  GlyphImage g = glyph_box(32, 32);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) set_pixel(g, r, c);
  set_pixel(g, 10, 10);
  set_pixel(g, 20, 20);
  set_pixel(g, 20, 21);
  TemplateRecord expected{};
  template_set_row(expected, 0, 0x8000);
  template_set_row(expected, 10, 0x8000 >> 10);
  EXPECT_EQ(picture(normalise(g)), picture(expected));
}

TEST(GlyphToTemplate, EmptyGlyphGivesEmptyTemplateAtDistanceOfTheInk) {
  const TemplateRecord empty = normalise(glyph_box(12, 9));
  EXPECT_EQ(template_ink(empty), 0);
  const TemplateRecord p = block(2, 9, 3, 6);
  EXPECT_EQ(template_distance(empty, p), template_ink(p));
  EXPECT_EQ(template_ink(p), 32);
}

TEST(GlyphToTemplate, OversizedHeaderReadsNoMoreThanTheRecord) {
  // A header claiming more than the record holds is read only that far.
  GlyphImage g = solid_glyph(64, 64);
  g.header.rows = 200;
  g.header.width = 300;
  const TemplateRecord t = normalise(g);
  EXPECT_EQ(template_ink(t), 256);
}

TEST(GlyphToTemplate, NoMemoryForThePaddedBitmapRaisesItsError) {
  struct Case {
    int rows, cols, error;
  } cases[] = {{40, 10, 8551}, {10, 40, 8550}};
  for (const Case& k : cases) {
    const GlyphImage g = solid_glyph(k.rows, k.cols);
    TemplateRecord t;
    fault_arm(1);
    int code = 0;
    try {
      glyph_to_template16(&g, &t);
    } catch (const EngineError& e) {
      code = e.code;
    }
    fault_disarm();
    EXPECT_EQ(code, k.error);
  }
}

TEST(TemplateMasks, SolidAndEmptyPicturesAreTheirOwnCoreAndTolerance) {
  const TemplateRecord full = block(0, 15, 0, 15);
  const TemplateRecord none{};
  EXPECT_EQ(picture(template_core_mask(full)), picture(full));
  EXPECT_EQ(picture(template_tolerance_mask(full)), picture(full));
  EXPECT_EQ(picture(template_core_mask(none)), picture(none));
  EXPECT_EQ(picture(template_tolerance_mask(none)), picture(none));
}

TEST(TemplateMasks, CoreOfAStrokeLosesItsOutline) {
  // A column goes when its neighbours differ and so do the columns two
  // away: wide strokes lose their outline, strokes of two or fewer do not.
  struct Case {
    int c0, c1, core0, core1;
  } cases[] = {
      {6, 9, 7, 8}, {6, 8, 7, 7}, {6, 7, 6, 7}, {6, 6, 6, 6},
      // Beyond the border there is nothing to differ; the border column
      // always stays.
      {0, 1, 0, 1}, {0, 3, 0, 2}, {12, 15, 13, 15},
  };
  for (const Case& k : cases)
    EXPECT_EQ(picture(template_core_mask(block(0, 15, k.c0, k.c1))),
              picture(block(0, 15, k.core0, k.core1)))
        << k.c0 << ".." << k.c1;
  // Tolerance of a stroke: one column either side.
  EXPECT_EQ(picture(template_tolerance_mask(block(0, 15, 6, 9))), picture(block(0, 15, 5, 10)));
}

TEST(TemplateMasks, EdgeMeasuresForgiveAShiftedOutlineOnly) {
  struct Case {
    int shift, missing, excess;
  } cases[] = {
      {0, 0, 0},
      {1, 0, 0},    // the outline moved: distance only
      {3, 64, 64},  // the stroke moved: both cores and tolerances are missed
  };
  const TemplateRecord p = block(0, 15, 6, 9);
  for (const Case& k : cases) {
    const TemplateRecord g = block(0, 15, 6 + k.shift, 9 + k.shift);
    const TemplateEdgeMeasures m = template_edge_measures(p, g);
    EXPECT_EQ(m.missing, k.missing) << k.shift;
    EXPECT_EQ(m.excess, k.excess) << k.shift;
    EXPECT_EQ(template_distance(p, g), 2 * 16 * (k.shift < 4 ? k.shift : 4));
  }
}

TEST(TemplateMasks, VerticalPassDropsCoreAtAnEdgeRow) {
  // A solid block of rows 4..11: the rows next to its top and bottom edges
  // lose their core where the rows above and below differ.
  const TemplateRecord t = block(4, 11, 0, 15);
  const TemplateRecord core = template_core_mask(t);
  EXPECT_EQ(template_row(core, 4), 0);
  EXPECT_EQ(template_row(core, 5), 0xFFFF);
  EXPECT_EQ(template_row(core, 10), 0xFFFF);
  EXPECT_EQ(template_row(core, 11), 0);
}

// Distances and ink counts may use a popcount instruction; they must count
// pixel by pixel whichever version runs.
TEST(TemplateDistance, CountsEveryDifferingPixel) {
  auto pixels_differing = [](const TemplateRecord& a, const TemplateRecord& b) {
    int n = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        n += ((template_row(a, r) ^ template_row(b, r)) >> (15 - c)) & 1;
    return n;
  };
  TemplateRecord empty{};
  TemplateRecord full;
  std::memset(full.bytes, 0xFF, sizeof full.bytes);
  EXPECT_EQ(template_distance(empty, full), 256);
  EXPECT_EQ(template_ink(full), 256);
  // One pixel at every place, across the word boundaries too.
  for (int bit = 0; bit < 256; ++bit) {
    TemplateRecord one{};
    one.bytes[bit / 8] = static_cast<uint8_t>(0x80 >> (bit % 8));
    ASSERT_EQ(template_distance(one, empty), 1) << bit;
    ASSERT_EQ(template_distance(one, full), 255) << bit;
    ASSERT_EQ(template_ink(one), 1) << bit;
  }
  uint32_t seed = 12345;
  auto next_byte = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 200; ++round) {
    TemplateRecord a, b;
    for (uint8_t& v : a.bytes) v = next_byte();
    for (uint8_t& v : b.bytes) v = next_byte();
    ASSERT_EQ(template_distance(a, b), pixels_differing(a, b)) << round;
    ASSERT_EQ(template_ink(a), pixels_differing(a, empty)) << round;
  }
}

TEST(TemplateConfidence, FollowsTheScore) {
  struct Case {
    int distance, missing, excess, confidence;
  } cases[] = {
      {0, 0, 0, 100}, {1, 0, 0, 99},     {100, 0, 0, 60},   {224, 0, 0, 10},
      {225, 0, 0, 10}, {256, 0, 0, 10},  {20, 10, 0, 80},   {20, 0, 10, 80},
      {200, 4, 4, 10}, {100, 10, 10, 36}, {31, 1, 1, 85},
  };
  for (const Case& k : cases)
    EXPECT_EQ(template_confidence(k.distance, k.missing, k.excess), k.confidence)
        << k.distance << " " << k.missing << " " << k.excess;
}

}  // namespace
