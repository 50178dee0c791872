// Bitmap smoothing: the adaptive filter on work bitmaps, smoothed glyph
// copies and page band copies.
#include "3_geometry/smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "3_geometry/glyph_ops.h"
#include "core/engine_fixture.h"

namespace {

// A work bitmap of its own; pixels as rows of '#' and '.'.
struct Band {
  int width, rows, stride;
  std::vector<uint8_t> bits;
  Band(int w, int r) : width(w), rows(r), stride(smooth_band_stride(w)), bits(size_t(r) * stride) {}
  SmoothBand view() { return SmoothBand{bits.data(), width, rows, stride}; }
  bool pixel(int y, int x) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
  void set(int y, int x) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); }
  void draw(int top, int left, const std::vector<std::string>& art) {
    for (size_t r = 0; r < art.size(); ++r)
      for (size_t c = 0; c < art[r].size(); ++c)
        if (art[r][c] == '#') set(top + int(r), left + int(c));
  }
  int ink() const {
    int n = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x) n += pixel(y, x);
    return n;
  }
};

int raised_code(auto&& call) {
  try {
    call();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

// A bar of 12 rows whose upper and lower edges carry lone bumps and
// one-pixel notches.
const std::vector<std::string> kRaggedBar = {
    "....#.......#.........#.........#.......",
    "########.#########.########.############",
    "########################################",
    "########################################",
    "########################################",
    "########################################",
    "########################################",
    "########################################",
    "########################################",
    "########################################",
    "#####.#########.##########.#############",
    "...........#..........#..........#......",
};

class SmoothingTest : public EngineHeapTest {};

TEST(SmoothBitmap, BandsWithoutSampledPatternsAnswerOneAndStayAsTheyAre) {
  struct Case {
    const char* what;
    int width, rows;
  } cases[] = {
      {"16 rows", 32, 16},
      {"two bytes per row", 23, 40},
      {"no rows", 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Band band(c.width, c.rows);
    for (int y = 0; y < c.rows; y += 2)
      for (int x = 0; x < c.width; x += 3) band.set(y, x);
    const std::vector<uint8_t> before = band.bits;
    SmoothBand view = band.view();
    EXPECT_EQ(smooth_bitmap_patterns(&view), 1);
    EXPECT_EQ(band.bits, before);
  }
}

TEST(SmoothBitmap, BlankBandIsSampledAndStaysBlank) {
  // Clear pixels make patterns too: 20 rows of 4 bytes are enough to sample.
  Band band(32, 20);
  SmoothBand view = band.view();
  EXPECT_EQ(smooth_bitmap_patterns(&view), 0);
  EXPECT_EQ(band.ink(), 0);
}

TEST(SmoothBitmap, RaggedEdgesAreEvenedOutInPlace) {
  // The ragged bar in a band with the usual 8-pixel margin.
  Band band(80, 32);
  band.draw(8, 8, kRaggedBar);
  // Right of it a stroke of two rows, 20 and 21: the row below it is paired
  // with the stroke's lower row.
  band.draw(20, 56, {std::string(16, '#'), std::string(16, '#')});
  const std::vector<uint8_t> before = band.bits;
  SmoothBand view = band.view();
  ASSERT_EQ(smooth_bitmap_patterns(&view), 0);
  // The filter only rewrites rows 8 .. and bytes 1 .. bytes - 2.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 80; ++x)
      EXPECT_EQ(band.pixel(y, x), (before[size_t(y) * band.stride + x / 8] >> (7 - x % 8)) & 1);
  // Every rewritten pixel follows one threshold over the vote of its own
  // row window (23, 26, 23) and its partner row's window (9, 10, 9), rows
  // paired as 8 with 7, then (9, 10), (11, 12), ..., the last with the row
  // below it.
  auto old_pixel = [&](int y, int x) {
    return x >= 8 && ((before[size_t(y) * band.stride + x / 8] >> (7 - x % 8)) & 1);
  };
  auto vote = [&](int own, int partner, int x) {
    return 23 * old_pixel(own, x - 1) + 26 * old_pixel(own, x) + 23 * old_pixel(own, x + 1) +
           9 * old_pixel(partner, x - 1) + 10 * old_pixel(partner, x) + 9 * old_pixel(partner, x + 1);
  };
  const int n = band.rows - 12;
  const int k = n > 7 ? ((n - 8) >> 1) + 1 : 0;
  std::vector<std::pair<int, int>> pairs = {{8, 7}};
  for (int p = 0; p < k; ++p) {
    pairs.push_back({9 + 2 * p, 10 + 2 * p});
    pairs.push_back({10 + 2 * p, 9 + 2 * p});
  }
  pairs.push_back({9 + 2 * k, 10 + 2 * k});
  int lowest = 0, highest = 99;  // the threshold's possible range
  for (const auto& [own, partner] : pairs)
    for (int x = 8; x < 8 * (band.width / 8 - 1); ++x) {
      const int v = vote(own, partner, x);
      if (band.pixel(own, x)) {
        highest = std::min(highest, v - 1);
      } else {
        lowest = std::max(lowest, v);
      }
    }
  EXPECT_LE(lowest, highest) << "no single threshold gives this band";
  // Notches inside the bar are filled; the bar's solid middle stays.
  for (int x : {17, 26, 35}) EXPECT_TRUE(band.pixel(9, x)) << "notch at column " << x;
  for (int x : {13, 23, 34}) EXPECT_TRUE(band.pixel(18, x)) << "notch at column " << x;
  for (int y = 11; y <= 16; ++y)
    for (int x = 9; x < 47; ++x) EXPECT_TRUE(band.pixel(y, x)) << y << "," << x;
  // Lone bumps on the edges go.
  for (int x : {12, 20, 30, 40}) EXPECT_FALSE(band.pixel(8, x)) << "bump at column " << x;
  for (int x : {19, 31, 42}) EXPECT_FALSE(band.pixel(19, x)) << "bump at column " << x;
  // Below the bar and the stroke the band stays clear.
  for (int y = 22; y < 32; ++y)
    for (int x = 0; x < 80; ++x) EXPECT_FALSE(band.pixel(y, x)) << y << "," << x;
  for (int y = 20; y < 22; ++y)
    for (int x = 57; x < 71; ++x) EXPECT_TRUE(band.pixel(y, x)) << y << "," << x;
}

TEST_F(SmoothingTest, SmoothGlyphLeavesItsSourceAndReturnsASmoothedCopy) {
  // The ragged bar as a glyph of its own, at the glyph's top left.
  GlyphImage glyph{};
  glyph.header.rows = 16;
  glyph.header.width = 40;
  glyph.header.bytes_per_row = 5;
  glyph.header.size = 16 * 5;
  glyph.header.top = 100;
  glyph.header.left = 200;
  for (size_t r = 0; r < kRaggedBar.size(); ++r)
    for (int x = 0; x < 40; ++x)
      if (kRaggedBar[r][x] == '#') glyph.bitmap[r * 5 + x / 8] |= uint8_t(0x80 >> (x % 8));
  const GlyphImage source = glyph;

  GlyphImage* smoothed = smooth_glyph(&glyph);
  ASSERT_NE(smoothed, nullptr);
  EXPECT_EQ(std::memcmp(&glyph, &source, sizeof glyph), 0);
  EXPECT_EQ(std::memcmp(&smoothed->header, &source.header, sizeof(BitImage)), 0);
  // The copy is the glyph smoothed in a band with a blank margin of 8.
  Band band(56, 32);
  band.draw(8, 8, kRaggedBar);
  SmoothBand view = band.view();
  ASSERT_EQ(smooth_bitmap_patterns(&view), 0);
  int changed = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool got = (smoothed->bitmap[y * 5 + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(got, band.pixel(8 + y, 8 + x)) << y << "," << x;
      changed += got != ((source.bitmap[y * 5 + x / 8] >> (7 - x % 8)) & 1);
    }
  EXPECT_GT(changed, 0);
  engine_free(smoothed);
}

TEST_F(SmoothingTest, GlyphNarrowerThanAByteComesBackUnsmoothed) {
  GlyphImage glyph{};
  glyph.header.rows = 30;
  glyph.header.width = 7;
  glyph.header.bytes_per_row = 1;
  glyph.header.size = 30;
  for (int y = 0; y < 30; ++y) glyph.bitmap[y] = uint8_t(y % 3 == 0 ? 0x52 : 0x7C);
  GlyphImage* copy = smooth_glyph(&glyph);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy->bitmap, glyph.bitmap, 30), 0);
  engine_free(copy);
}

TEST_F(SmoothingTest, PageBandCopiesAcrossStripsWithPadAndClearEdges) {
  TestBitmap page(256, 96);
  // Rows 28 .. 35 carry a pattern that tells rows and columns apart.
  for (int y = 28; y < 36; ++y)
    for (int x = 40; x < 100; ++x)
      if ((x + y) % 3 != 0) page.set(y, x);
  store_page(page);
  struct Case {
    const char* what;
    int y, x, rows, width, pad;
  } cases[] = {
      {"two strips", 30, 45, 5, 37, 8},
      {"no pad", 28, 40, 8, 60, 0},
      {"over the page's top and left", -3, -6, 8, 20, 8},
      {"over the page's right", 30, 240, 4, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* band = copy_page_band(c.y, c.x, c.rows, c.width, 0, c.pad, nullptr);
    ASSERT_NE(band, nullptr);
    const int stride = smooth_band_stride(c.pad + c.width);
    for (int r = 0; r < c.rows; ++r)
      for (int b = 0; b < 8 * stride; ++b) {
        const bool got = (band[r * stride + b / 8] >> (7 - b % 8)) & 1;
        const bool want = b >= c.pad && b < c.pad + c.width && page.pixel(c.y + r, c.x + b - c.pad);
        ASSERT_EQ(got, want) << "row " << r << " bit " << b;
      }
    engine_free(band);
  }
  // Into a given bitmap, whose every bit is written.
  std::vector<uint8_t> dst(size_t(smooth_band_stride(8 + 30)) * 4, 0xFF);
  EXPECT_EQ(copy_page_band(29, 50, 4, 30, 0, 8, dst.data()), dst.data());
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[dst.size() - 1], 0);
  EXPECT_EQ(raised_code([] { copy_page_band(30, 0, 4, 16, 2, 8, nullptr); }), 6900);
  EXPECT_EQ(raised_code([] { copy_page_band(30, 0, 4, 16, -1, 8, nullptr); }), 6900);
}

}  // namespace
