/*
 * Checks glyph_extract_rect and glyph_ink_bounds against pixel-by-pixel references, both into a
 * separate record and in place. Records are first filled with a marker byte so that expect_rect
 * can find any write past the new bitmap. Headers carry distinctive top, left, scale and flag
 * values, so each test can see which fields are kept and which are moved. Fixed mt19937 seeds draw
 * the random images and rectangles, including row strides wider than the width needs and images
 * larger than 64 x 64.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"

namespace {

// Every record byte outside the bitmap keeps this value. The tail check in expect_rect, and
// bitmap[16] in the empty-rectangle test, rely on finding it.
constexpr uint8_t kFill = 0xA5;  // untouched record bytes

// Bits run from the most significant end, so column c is bit 7 - c % 8 of byte c / 8.
bool pixel(const BitImage& h, int r, int c) {
  return (h.row(r)[c / 8] >> (7 - c % 8)) & 1;
}

void put(BitImage& h, int r, int c) {
  h.row(r)[c / 8] = static_cast<uint8_t>(h.row(r)[c / 8] | (0x80u >> (c % 8)));
}

// A record filled with a marker, holding a blank image of the given shape.
std::unique_ptr<GlyphImage> blank_glyph(int rows, int width, int bpr = -1) {
  auto g = std::make_unique<GlyphImage>();
  // The whole record is filled with the marker first, and then only the bytes the header's size
  // covers are cleared.
  std::memset(g.get(), kFill, sizeof(GlyphImage));
  BitImage& h = g->header;
  h.rows = static_cast<int16_t>(rows);
  h.width = static_cast<int16_t>(width);
  // A bpr of -1 gives the smallest stride. A larger bpr leaves spare whole bytes at the end of
  // each row.
  h.bytes_per_row = static_cast<int16_t>(bpr < 0 ? (width + 7) / 8 : bpr);
  h.size = static_cast<uint16_t>(rows * h.bytes_per_row);
  // The non-zero position, a scale_shift of 1 and the flag value let tests check how each header
  // field is carried over.
  h.top = 200;
  h.left = 300;
  h.scale_shift = 1;
  h.ink_percent = 12;
  h.median_ink_row = 3;
  h.flags = 0x400;
  std::memset(h.bits(), 0, h.size);
  return g;
}

// Random ink inside the width; spare bits stay clear.
std::unique_ptr<GlyphImage> random_glyph(std::mt19937& rng, int rows, int width, int bpr = -1) {
  auto g = blank_glyph(rows, width, bpr);
  // Each pixel is inked with probability density / 8, which lies between 1/8 and 1/2 for a given
  // image.
  const unsigned density = 1 + rng() % 4;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c)
      if (rng() % 8 < density) put(g->header, r, c);
  return g;
}

std::unique_ptr<GlyphImage> clone(const GlyphImage& g) {
  auto copy = std::make_unique<GlyphImage>();
  // The in-place calls overwrite their input, so they work on a byte copy and keep src for the
  // reference.
  std::memcpy(copy.get(), &g, sizeof(GlyphImage));
  return copy;
}

// dst must hold exactly rectangle (r0, c0)-(r1, c1) of src, with clear
// pixels outside src and clear spare bits, and nothing written past it.
void expect_rect(const GlyphImage& dst, const GlyphImage& src, int r0, int c0, int r1, int c1,
                 bool check_tail) {
  const BitImage& d = dst.header;
  const BitImage& s = src.header;
  ASSERT_EQ(d.rows, r1 - r0 + 1);
  ASSERT_EQ(d.width, c1 - c0 + 1);
  ASSERT_EQ(d.bytes_per_row, (d.width + 7) / 8);
  ASSERT_EQ(d.size, d.rows * d.bytes_per_row);
  // The origin moves by the rectangle's corner scaled up by scale_shift. With shift 1 and r0 = 3,
  // top becomes 200 + 6.
  EXPECT_EQ(d.top, s.top + (r0 << s.scale_shift));
  EXPECT_EQ(d.left, s.left + (c0 << s.scale_shift));
  EXPECT_EQ(d.scale_shift, s.scale_shift);
  EXPECT_EQ(d.flags, s.flags);
  for (int r = 0; r < d.rows; ++r) {
    // The loop covers all 8 * bytes_per_row bits, so spare bits past the width must read clear as
    // well.
    for (int c = 0; c < 8 * d.bytes_per_row; ++c) {
      const int sr = r0 + r, sc = c0 + c;
      const bool want =
          c < d.width && sr >= 0 && sr < s.rows && sc >= 0 && sc < s.width && pixel(s, sr, sc);
      ASSERT_EQ(pixel(d, r, c), want) << "at " << r << "," << c;
    }
  }
  // The tail is skipped for in-place results, because the source's old bytes are still there.
  if (check_tail) {
    const uint8_t* p = d.bits() + d.size;
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&dst + 1);
    for (; p < end; ++p) ASSERT_EQ(*p, kFill) << "written past the image";
  }
}

// ---- glyph_extract_rect -------------------------------------------------------

TEST(GlyphExtractRect, CopiesAnyRectangleInsideAtAnyAlignment) {
  std::mt19937 rng(1);
  struct Size {
    int rows, width, bpr;
  };
  // Ordinary glyphs, a wide row stride, and cells larger than 64 x 64 that
  // run over the feature fields.
  const Size sizes[] = {{1, 1, -1}, {5, 13, -1}, {64, 64, -1}, {20, 33, 8}, {120, 110, 14},
                        {60, 190, 24}};
  for (const Size& sz : sizes) {
    auto src = random_glyph(rng, sz.rows, sz.width, sz.bpr);
    for (int trial = 0; trial < 60; ++trial) {
      // Each corner is drawn inside the image, and the swaps order the pair, so every rectangle is
      // non-empty and lies inside.
      int r0 = static_cast<int>(rng() % sz.rows), r1 = static_cast<int>(rng() % sz.rows);
      int c0 = static_cast<int>(rng() % sz.width), c1 = static_cast<int>(rng() % sz.width);
      if (r0 > r1) std::swap(r0, r1);
      if (c0 > c1) std::swap(c0, c1);
      // A 1 x 1 destination makes every size field of the header be rewritten.
      auto dst = blank_glyph(1, 1);
      dst->header.ink_percent = 55;
      glyph_extract_rect(dst.get(), src.get(), r0, c0, r1, c1);
      SCOPED_TRACE(testing::Message() << sz.rows << "x" << sz.width << " rect " << r0 << ","
                                      << c0 << "-" << r1 << "," << c1);
      expect_rect(*dst, *src, r0, c0, r1, c1, true);
      EXPECT_EQ(dst->header.ink_percent, 55);  // ink values are not touched

      auto in_place = clone(*src);
      glyph_extract_rect(in_place.get(), in_place.get(), r0, c0, r1, c1);
      expect_rect(*in_place, *src, r0, c0, r1, c1, false);
    }
  }
}

// Rectangles start before or end past the source. Their pixels outside it must come out clear, and
// in place the rows shift to new offsets.
TEST(GlyphExtractRect, PartsOutsideTheSourceAreClear) {
  std::mt19937 rng(2);
  auto src = random_glyph(rng, 30, 21);
  struct Rect {
    int r0, c0, r1, c1;
  };
  const Rect rects[] = {{-3, -5, 10, 9},  {25, 15, 40, 30}, {0, 0, 29, 40},
                        {-2, 3, 31, 17},  {40, 0, 45, 5},   {0, 25, 4, 30}};
  for (const Rect& q : rects) {
    SCOPED_TRACE(testing::Message() << q.r0 << "," << q.c0 << "-" << q.r1 << "," << q.c1);
    auto dst = blank_glyph(1, 1);
    glyph_extract_rect(dst.get(), src.get(), q.r0, q.c0, q.r1, q.c1);
    expect_rect(*dst, *src, q.r0, q.c0, q.r1, q.c1, true);
    // In place, a rectangle that starts before the image moves rows forward.
    auto in_place = clone(*src);
    glyph_extract_rect(in_place.get(), in_place.get(), q.r0, q.c0, q.r1, q.c1);
    expect_rect(*in_place, *src, q.r0, q.c0, q.r1, q.c1, false);
  }
}

// A reversed rectangle, with r0 > r1 or c0 > c1, and one of 201 x 301 both leave all four size
// fields at 0.
TEST(GlyphExtractRect, EmptyOrOversizedRectangleGivesAnEmptyImage) {
  std::mt19937 rng(3);
  auto src = random_glyph(rng, 10, 10);
  struct Rect {
    int r0, c0, r1, c1;
  };
  const Rect rects[] = {{5, 0, 4, 9}, {0, 5, 9, 4}, {0, 0, 200, 300}};
  for (const Rect& q : rects) {
    auto dst = blank_glyph(4, 4);
    glyph_extract_rect(dst.get(), src.get(), q.r0, q.c0, q.r1, q.c1);
    EXPECT_EQ(dst->header.rows, 0);
    EXPECT_EQ(dst->header.width, 0);
    EXPECT_EQ(dst->header.size, 0);
    EXPECT_EQ(dst->header.bytes_per_row, 0);
    // blank_glyph cleared only the 4 bytes of the old 4 x 4 bitmap, so byte 0 is still 0 and byte
    // 16 still holds the marker.
    EXPECT_EQ(dst->bitmap[0], 0);  // the old bits were not touched
    EXPECT_EQ(dst->bitmap[16], kFill);
  }
}

// ---- glyph_ink_bounds -----------------------------------------------------------

struct Box {
  int top, left, bottom, right;  // inclusive; top > bottom for no ink
};

Box naive_box(const BitImage& h) {
  // The box starts inverted, so an image with no ink leaves bottom at -1. That is the case the
  // random test tests for.
  Box b{h.rows, h.width, -1, -1};
  for (int r = 0; r < h.rows; ++r)
    for (int c = 0; c < h.width; ++c)
      if (pixel(h, r, c)) {
        b.top = std::min(b.top, r);
        b.bottom = std::max(b.bottom, r);
        b.left = std::min(b.left, c);
        b.right = std::max(b.right, c);
      }
  return b;
}

// With scale_shift 1, the pixel at (7, 9) moves the page origin to top 214 and left 318.
TEST(GlyphInkBounds, SinglePixelGivesOneByOneAtItsPagePosition) {
  const int positions[][2] = {{0, 0}, {7, 9}, {39, 50}, {12, 8}, {0, 63}};
  for (const auto& p : positions) {
    auto src = blank_glyph(40, 64);
    put(src->header, p[0], p[1]);
    auto dst = blank_glyph(1, 1);
    EXPECT_EQ(glyph_ink_bounds(dst.get(), src.get()), 1);
    EXPECT_EQ(dst->header.rows, 1);
    EXPECT_EQ(dst->header.width, 1);
    EXPECT_EQ(dst->header.size, 1);
    EXPECT_EQ(dst->bitmap[0], 0x80);
    EXPECT_EQ(dst->header.top, 200 + (p[0] << 1));
    EXPECT_EQ(dst->header.left, 300 + (p[1] << 1));
  }
}

TEST(GlyphInkBounds, CropsKnownShapes) {
  // A ring and a diagonal bar, both away from every border.
  auto ring = blank_glyph(30, 40);
  for (int c = 11; c <= 27; ++c) {
    put(ring->header, 5, c);
    put(ring->header, 20, c);
  }
  for (int r = 5; r <= 20; ++r) {
    put(ring->header, r, 11);
    put(ring->header, r, 27);
  }
  auto dst = blank_glyph(1, 1);
  // The return value is the cropped row count: rows 5..20 give 16.
  EXPECT_EQ(glyph_ink_bounds(dst.get(), ring.get()), 16);
  expect_rect(*dst, *ring, 5, 11, 20, 27, true);

  auto bar = blank_glyph(20, 20);
  // The pixels (i, i + 1) span rows 3..16 and columns 4..17, a 14 x 14 box. At scale shift 1, top
  // becomes 200 + 6 and left becomes 300 + 8.
  for (int i = 3; i < 17; ++i) put(bar->header, i, i + 1);
  EXPECT_EQ(glyph_ink_bounds(bar.get(), bar.get()), 14);
  EXPECT_EQ(bar->header.width, 14);
  EXPECT_EQ(bar->header.top, 200 + 6);
  EXPECT_EQ(bar->header.left, 300 + 8);
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(pixel(bar->header, i, i));
}

TEST(GlyphInkBounds, MatchesTheBoundingBoxOfRandomInk) {
  std::mt19937 rng(4);
  for (int trial = 0; trial < 300; ++trial) {
    // Every tenth trial allows up to 120 rows, and widths go up to 100 when the rows exceed 64, so
    // crops beyond 64 x 64 are covered.
    const int rows = 1 + static_cast<int>(rng() % (trial % 10 == 0 ? 120 : 64));
    const int width = 1 + static_cast<int>(rng() % (rows > 64 ? 100 : 64));
    auto src = blank_glyph(rows, width);
    const int dots = static_cast<int>(rng() % 6);
    for (int i = 0; i < dots; ++i)
      put(src->header, static_cast<int>(rng() % rows), static_cast<int>(rng() % width));
    const Box b = naive_box(src->header);
    auto dst = blank_glyph(1, 1);
    // With no ink only the size fields change, so the marked top must survive.
    dst->header.top = -7;
    const int got = glyph_ink_bounds(dst.get(), src.get());
    SCOPED_TRACE(testing::Message() << rows << "x" << width << " dots " << dots);
    if (b.bottom < 0) {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(dst->header.rows, 0);
      EXPECT_EQ(dst->header.width, 0);
      EXPECT_EQ(dst->header.size, 0);
      EXPECT_EQ(dst->header.bytes_per_row, 0);
      EXPECT_EQ(dst->header.top, -7);  // the rest of the header is kept
      continue;
    }
    // The result is the number of rows from the topmost to the bottommost ink.
    EXPECT_EQ(got, b.bottom - b.top + 1);
    expect_rect(*dst, *src, b.top, b.left, b.bottom, b.right, true);
    auto in_place = clone(*src);
    EXPECT_EQ(glyph_ink_bounds(in_place.get(), in_place.get()), got);
    expect_rect(*in_place, *src, b.top, b.left, b.bottom, b.right, false);
  }
}

// Cropping an inkless image in place zeroes the sizes but keeps top and scale_shift, and a second
// call on the 0 x 0 result again returns 0.
TEST(GlyphInkBounds, EmptyImageGivesZeroSizes) {
  auto src = blank_glyph(12, 20);
  EXPECT_EQ(glyph_ink_bounds(src.get(), src.get()), 0);
  EXPECT_EQ(src->header.rows, 0);
  EXPECT_EQ(src->header.width, 0);
  EXPECT_EQ(src->header.size, 0);
  EXPECT_EQ(src->header.bytes_per_row, 0);
  EXPECT_EQ(src->header.top, 200);
  EXPECT_EQ(src->header.scale_shift, 1);
  // An image that is already empty stays so.
  EXPECT_EQ(glyph_ink_bounds(src.get(), src.get()), 0);
}

}  // namespace
