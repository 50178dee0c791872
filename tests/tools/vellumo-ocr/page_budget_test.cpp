// The page budget: pages over kPageBudgetPixels read reduced to fit as they
// are decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_page.h"
#include "page_decoder.h"
#include "page_image.h"
#include "page_road.h"
#include "reader_run.h"

namespace {

// The reduction a grey or colour page takes is the least that brings it
// within the budget, on top of the one its print asks for; the aspect
// stays.
TEST(PageBudget, AGreyPageIsReducedJustEnoughToFitTheBudget) {
  const struct {
    int width, height;
    PageReduction wanted;
    bool budget_reduces;  // beyond what the print asks
  } cases[] = {
      {10000, 10000, {}, false},           // exactly the budget
      {10000, 10001, {}, true},            // one row over it
      {32736, 32736, {}, true},            // the largest page the engine takes
      {32736, 32736, {600, 300}, true},    // 16368 x 16368 at 300 dpi: still over
      {32736, 32736, {31, 22}, true},      // large print reduced: 23232 x 23232
      {32736, 32736, {1200, 300}, false},  // 8184 x 8184
      {20000, 20000, {600, 300}, false},   // 10000 x 10000
      {32736, 305, {}, false},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height) + " reduced " +
                             std::to_string(c.wanted.from) + ":" + std::to_string(c.wanted.to);
    const PageReduction r = PageBuilder::within_budget(c.width, c.height, c.wanted);
    EXPECT_EQ(!(r == c.wanted), c.budget_reduces) << name;
    int w = 0, h = 0;
    PageBuilder::output_size(c.width, c.height, r, w, h);
    EXPECT_LE(static_cast<long long>(w) * h, kPageBudgetPixels) << name;
    if (c.budget_reduces) {
      // Never less than the print asks, and no less a reduction fits.
      const PageReduction wanted = c.wanted.reduces() ? c.wanted : PageReduction{};
      EXPECT_GE(static_cast<long long>(r.from) * wanted.to, static_cast<long long>(wanted.from) * r.to) << name;
      int wider = 0, higher = 0;
      PageBuilder::output_size(c.width, c.height, PageReduction{r.from - 1, r.to}, wider, higher);
      EXPECT_GT(static_cast<long long>(wider) * higher, kPageBudgetPixels) << name;
      EXPECT_NEAR(static_cast<double>(w) / h, static_cast<double>(c.width) / c.height, 0.01) << name;
    }
  }
}

// Grey and colour pages over the budget come out of the decoders reduced
// to fit, with the box in its place, whether read for the engine, row by
// row, kept at their size to be shown (Vellumo) or handed over as a bitmap
// in memory (Vellumo's pages); bilevel ones whole. A page that its own
// reduction (here by its resolution, as a box is no print to measure)
// brings within the budget is reduced only for that.
TEST(PageBudget, PagesOverTheBudgetAreReducedToFitAsTheyAreDecoded) {
  // 105 megapixels: reduced 1024 to 1000 (1023 would still leave 10010 a
  // side) to 10000 x 10000.
  const BoxPage big{10240, 10240};
  // Kept at its size to be shown, a page is reduced for the budget only.
  const struct {
    const char* name;
    PngKind kind;
    int dpi;
    int rows_side;  // of the page read row by row
    bool keep_size;
    int side, decoded_dpi;  // of the page decoded whole
  } cases[] = {
      {"grey.png", PngKind::Grey, 200, 10000, false, 10000, 195},
      {"rgb.png", PngKind::Rgb, 0, 10000, false, 10000, 0},
      {"grey600.png", PngKind::Grey, 600, 5120, true, 10000, 586},
      {"bits.png", PngKind::Bits, 0, 10240, false, 10240, 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(write_box_png(path, big, c.kind, c.dpi)) << c.name;
    PageFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << c.name << ": " << error;
    std::unique_ptr<PageRows> rows = file.page_rows(0, error);
    ASSERT_NE(rows, nullptr) << c.name << ": " << error;
    EXPECT_EQ(rows->width(), c.rows_side) << c.name;
    EXPECT_EQ(rows->height(), c.rows_side) << c.name;
    rows.reset();
    DecodedPage page;
    page.keep_size = c.keep_size;
    ASSERT_TRUE(file.read_page(0, page, error)) << c.name << ": " << error;
    EXPECT_EQ(page.width(), c.side) << c.name;
    EXPECT_EQ(page.height(), c.side) << c.name;
    EXPECT_EQ(page.dpi, c.decoded_dpi) << c.name;
    EXPECT_EQ(page.grey == nullptr, c.kind == PngKind::Bits) << c.name;
    expect_box(page, c.name);
  }
  // A grey bitmap in memory, as Vellumo hands its page to the road.
  std::vector<uint8_t> grey(static_cast<size_t>(big.width) * big.height, 255);
  for (int y = 0; y < big.height; ++y)
    if (big.in_box(big.width / 2, y))
      std::fill(grey.begin() + static_cast<long>(y) * big.width + big.width / 3,
                grey.begin() + static_cast<long>(y) * big.width + 2 * big.width / 3, 0);
  BitmapView view;
  view.width = big.width;
  view.height = big.height;
  view.depth = 8;
  view.bits = grey.data();
  DecodedPage page;
  ASSERT_TRUE(decode_bitmap(view, page));
  EXPECT_EQ(page.width(), 10000);
  EXPECT_EQ(page.height(), 10000);
  expect_box(page, "bitmap");
}

}  // namespace
