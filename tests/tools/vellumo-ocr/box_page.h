// A page larger than the page budget, for the reader's and Vellumo's
// tests: white with a black box, written a row at a time so that the test
// holds no more than a row of it, and the check that a decoded page shows
// the box in its place.
#pragma once

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <string>
#include <vector>

#include "page_image.h"
#include "png_writer.h"

// A white page with a black box over its middle third across and down: a
// form that keeps its place and share of the page whatever the reduction.
struct BoxPage {
  int width, height;
  bool in_box(int x, int y) const {
    return x >= width / 3 && x < 2 * width / 3 && y >= height / 3 && y < 2 * height / 3;
  }
};

// The box page as a PNG of the given kind, written a row at a time.
enum class PngKind { Grey, Rgb, Bits };
inline bool write_box_png(const std::string& path, BoxPage box, PngKind kind, int dpi) {
  const int samples = kind == PngKind::Rgb ? 3 : 1;
  // A 1-bit row takes the first eighth of these bytes.
  std::vector<png_byte> white(static_cast<size_t>(box.width) * samples, 255), inked = white;
  if (kind == PngKind::Bits) {
    for (int x = box.width / 3; x < 2 * box.width / 3; ++x)
      inked[static_cast<size_t>(x / 8)] &= static_cast<png_byte>(~(0x80 >> (x % 8)));
  } else {
    std::fill(inked.begin() + static_cast<long>(box.width / 3) * samples,
              inked.begin() + static_cast<long>(2 * box.width / 3) * samples, 0);
  }
  return write_png(
      path, box.width, box.height, kind == PngKind::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
      kind == PngKind::Bits ? 1 : 8,
      [&](int y, std::vector<uint8_t>& row) {
        const std::vector<png_byte>& from = box.in_box(box.width / 2, y) ? inked : white;
        std::copy_n(from.begin(), row.size(), row.begin());
      },
      {.compression = 1, .dpi = dpi});
}

// Whether a page of this size shows the box in its place, `black(x, y)`
// telling its pixels: checked at the middle and a sixth in from each side.
template <class Black>
void expect_box_at(int width, int height, Black black, const std::string& name) {
  ASSERT_GT(width, 5) << name;
  ASSERT_GT(height, 5) << name;
  EXPECT_TRUE(black(width / 2, height / 2)) << name;
  EXPECT_FALSE(black(width / 6, height / 2)) << name;
  EXPECT_FALSE(black(5 * width / 6, height / 2)) << name;
  EXPECT_FALSE(black(width / 2, height / 6)) << name;
  EXPECT_FALSE(black(width / 2, 5 * height / 6)) << name;
}

// The same for the engine's page (set bit white).
inline void expect_box(const OcrPageImage& page, const std::string& name) {
  if (page.bits.empty()) {
    ADD_FAILURE() << name << ": no page";
    return;
  }
  const int stride = (page.width + 31) / 32 * 4;
  expect_box_at(
      page.width, page.height,
      [&](int x, int y) {
        return !(page.bits[static_cast<size_t>(page.height - 1 - y) * stride + static_cast<size_t>(x / 8)] &
                 (0x80 >> (x % 8)));
      },
      name);
}

// The same for a decoded page, grey or bilevel.
inline void expect_box(const DecodedPage& page, const std::string& name) {
  if (!page.grey) {
    expect_box(page.bits, name);
    return;
  }
  expect_box_at(
      page.width(), page.height(),
      [&](int x, int y) {
        l_uint32 grey = 255;
        pixGetPixel(page.grey.get(), x, y, &grey);
        return grey < 128;
      },
      name);
}
