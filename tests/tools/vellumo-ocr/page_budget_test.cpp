// The page budget: pages over kPageBudgetPixels read reduced to fit as they
// are decoded, pages decoded whole held to kWholeDecodeBudget page by page,
// the pages of a many-page TIFF reached without walking those before, and
// those of a many-image GIF without drawing those before again.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "box_page.h"
#include "gif_writer.h"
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

// ---- TIFF ------------------------------------------------------------------------------

// A page of a TIFF file, written into it as a new directory.
struct TiffPageForm {
  int width, height;
  uint16_t compression;
  uint16_t photometric;
  int samples;
  int bits;
  int tile;  // tile side, 0 for strips
  // Whether pixel (x, y) is ink; none for a blank page.
  std::function<bool(int, int)> ink;
  // Or the box page's ink, laid a row at a time (a page over the budget).
  const BoxPage* box = nullptr;
};

bool write_tiff_page(TIFF* tif, const TiffPageForm& form) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, form.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, form.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, form.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, form.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, form.compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, form.photometric);
  if (form.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK);
  if (form.compression == COMPRESSION_JPEG && form.photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (form.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
  const int pixel_bytes = form.bits == 1 ? 0 : form.samples;
  const auto row_of = [&](int y, int x0, int n, uint8_t* row) {
    if (!form.ink) {
      // A 1-bit row is white as it comes.
      if (!pixel_bytes) return;
      std::fill(row, row + static_cast<size_t>(n) * pixel_bytes, 255);
      if (form.box && form.box->in_box(form.width / 2, y)) {
        const int from = std::max(x0, form.width / 3), to = std::min(x0 + n, 2 * form.width / 3);
        if (from < to)
          std::fill(row + static_cast<size_t>(from - x0) * pixel_bytes,
                    row + static_cast<size_t>(to - x0) * pixel_bytes, 0);
      }
      return;
    }
    for (int x = x0; x < x0 + n; ++x) {
      const bool ink = x < form.width && y < form.height && form.ink(x, y);
      if (form.bits == 1) {
        // 0 is white in a min-is-white page.
        if (ink) row[(x - x0) / 8] |= static_cast<uint8_t>(0x80 >> ((x - x0) % 8));
      } else {
        for (int s = 0; s < pixel_bytes; ++s) row[static_cast<size_t>((x - x0) * pixel_bytes + s)] = ink ? 0 : 255;
      }
    }
  };
  if (form.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, form.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, form.tile);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
    for (int ty = 0; ty < form.height; ty += form.tile)
      for (int tx = 0; tx < form.width; tx += form.tile) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = 0; y < form.tile; ++y)
          row_of(ty + y, tx, form.tile, tile.data() + static_cast<size_t>(y) * form.tile * pixel_bytes);
        if (TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) < 0)
          return false;
      }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (int y = 0; y < form.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      row_of(y, 0, form.width, row.data());
      if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    }
  }
  return TIFFWriteDirectory(tif) != 0;
}

bool write_tiff(const std::string& path, const std::vector<TiffPageForm>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  bool ok = true;
  for (const TiffPageForm& page : pages) ok = ok && write_tiff_page(tif, page);
  TIFFClose(tif);
  return ok;
}

// The largest image Leptonica makes while it lives (the decoders' grey
// pages and Leptonica's own whole decodes alike), in bytes, and how many
// of at least `counted_from` bytes it makes.
class LargestPixData {
 public:
  explicit LargestPixData(size_t counted_from = SIZE_MAX) {
    largest_ = 0;
    count_ = 0;
    counted_from_ = counted_from;
    setPixMemoryManager(counted, std::free);
  }
  ~LargestPixData() { setPixMemoryManager(std::malloc, std::free); }
  size_t bytes() const { return largest_; }
  int count() const { return count_; }

 private:
  static void* counted(size_t bytes) {
    largest_ = std::max(largest_, bytes);
    if (bytes >= counted_from_) ++count_;
    return std::malloc(bytes);
  }
  static inline size_t largest_ = 0;
  static inline int count_ = 0;
  static inline size_t counted_from_ = SIZE_MAX;
};

TiffPageForm small_bilevel_page() {
  return {
      64, 32, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, 0, [](int x, int y) { return x == 9 && y == 5; }};
}

// Every page of a multi-page TIFF is held to the budgets, not only its
// first: a JPEG-compressed page (YCbCr, as cameras and scanners write
// them) over the page budget is read a row at a time, reduced to fit, and
// never held whole; a page only Leptonica or libtiff's whole-image reader
// decodes is refused by its own size, and the pages after it still read.
TEST(PageBudget, EveryPageOfAMultiPageTiffIsHeldToTheBudgets) {
  const BoxPage big{10240, 10240};
  const TiffPageForm jpeg{big.width, big.height, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 8, 0, nullptr, &big};
  // Tiles: libtiff's whole-image reader, four bytes a pixel.
  const TiffPageForm tiled{9000, 9000, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 1, 8, 512, nullptr};
  // Inks other than CMYK: only Leptonica is asked, and it decodes whole,
  // the page, its grey copy and the file.
  const TiffPageForm inks{7400, 7400, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 4, 8, 0, nullptr};
  TempDir dir;
  const std::string path = dir.file("pages.tif");
  ASSERT_TRUE(write_tiff(path, {small_bilevel_page(), jpeg, tiled, inks, small_bilevel_page()}));
  PageFile file;
  std::string error;
  ASSERT_TRUE(file.open(path, error)) << error;
  ASSERT_EQ(file.page_count(), 5);

  DecodedPage page;
  {
    const LargestPixData largest;
    ASSERT_TRUE(file.read_page(1, page, error)) << error;
    EXPECT_LE(largest.bytes(), static_cast<size_t>(kPageBudgetPixels) + 4 * 10000);
  }
  EXPECT_EQ(page.width(), 10000);
  EXPECT_EQ(page.height(), 10000);
  expect_box(page, "jpeg page");

  const struct {
    int index;
    const char* cause;
  } refused[] = {
      {2, "the page is 9000 x 9000 pixels, too large to decode in the 256 MB allowed"},
      {3, "the page is 7400 x 7400 pixels, too large to decode in the 256 MB allowed"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(file.read_page(r.index, page, error)) << r.index;
    EXPECT_EQ(error, r.cause) << r.index;
    EXPECT_EQ(file.page_rows(r.index, error), nullptr) << r.index;
    EXPECT_EQ(error, r.cause) << r.index;
  }
  OcrPageImage last;
  ASSERT_TRUE(file.read_page(4, last, error)) << error;
  EXPECT_EQ(last.width, 64);
}

// A page that only decodes whole (here a BMP, through Leptonica) is decoded
// once to be measured and read, not twice: read, or read row by row, it
// makes no more pages of its size than measuring it alone does. It is the
// page the row-by-row decoder makes of the same pixels (the PNG they came
// from), at its size and reduced for its resolution alike.
TEST(PageBudget, APageDecodedWholeIsDecodedOnceToBeMeasuredAndRead) {
  const BoxPage box{600, 400};
  const struct {
    const char* name;
    PngKind kind;
    int dpi;
  } cases[] = {
      {"grey", PngKind::Grey, 0},
      {"grey at 600 dpi", PngKind::Grey, 600},
      {"bilevel", PngKind::Bits, 0},
      {"bilevel at 600 dpi", PngKind::Bits, 600},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string png = dir.file("box.png");
    const std::string bmp = dir.file("box.bmp");
    ASSERT_TRUE(write_box_png(png, box, c.kind, c.dpi)) << c.name;
    PIX* pix = pixRead(png.c_str());
    ASSERT_NE(pix, nullptr) << c.name;
    ASSERT_EQ(pixWrite(bmp.c_str(), pix, IFF_BMP), 0) << c.name;
    pixDestroy(&pix);
    // Any image of the page at its size: Leptonica's own, its grey copy or
    // the decoder's grey page.
    const size_t page_bytes = static_cast<size_t>(box.width) * box.height / (c.kind == PngKind::Bits ? 8 : 1);
    std::string error;
    int measured = 0;
    {
      PageFile file;
      ASSERT_TRUE(file.open(bmp, error)) << c.name << ": " << error;
      PageReduction reduction;
      const LargestPixData made(page_bytes);
      ASSERT_TRUE(file.page_reduction(0, reduction, error)) << c.name << ": " << error;
      EXPECT_EQ(reduction.reduces(), c.dpi == 600) << c.name;
      measured = made.count();
    }
    ASSERT_GT(measured, 0) << c.name;
    for (const bool by_rows : {false, true}) {
      const std::string name = std::string(c.name) + (by_rows ? ", row by row" : "");
      PageFile from_png, from_bmp;
      ASSERT_TRUE(from_png.open(png, error)) << name << ": " << error;
      ASSERT_TRUE(from_bmp.open(bmp, error)) << name << ": " << error;
      const auto read = [&](PageFile& file, OcrPageImage& page) {
        if (!by_rows) return file.read_page(0, page, error);
        std::unique_ptr<PageRows> rows = file.page_rows(0, error);
        return rows && collect_rows(*rows, page, error);
      };
      OcrPageImage expected, page;
      ASSERT_TRUE(read(from_png, expected)) << name << ": " << error;
      {
        const LargestPixData made(page_bytes);
        ASSERT_TRUE(read(from_bmp, page)) << name << ": " << error;
        EXPECT_EQ(made.count(), measured) << name;
      }
      EXPECT_EQ(page.width, c.dpi == 600 ? box.width / 2 : box.width) << name;
      EXPECT_EQ(page.width, expected.width) << name;
      EXPECT_EQ(page.height, expected.height) << name;
      EXPECT_TRUE(page.bits == expected.bits) << name;
      expect_box(page, name);
    }
  }
}

// The page Leptonica makes of a file, thresholded at 128.
OcrPageImage leptonica_page_of(const std::string& path) {
  OcrPageImage page;
  PIX* source = pixRead(path.c_str());
  if (!source) return page;
  PIX* grey = pixConvertTo8(source, 0);
  page.width = pixGetWidth(grey);
  page.height = pixGetHeight(grey);
  const int stride = (page.width + 31) / 32 * 4;
  page.bits.assign(static_cast<size_t>(stride) * page.height, 0xFF);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      l_uint32 v = 0;
      pixGetPixel(grey, x, y, &v);
      if (v < 128) page.bits[static_cast<size_t>(page.height - 1 - y) * stride + x / 8] &= ~(0x80 >> (x % 8));
    }
  pixDestroy(&grey);
  pixDestroy(&source);
  return page;
}

// A JPEG-compressed YCbCr page, read a row at a time, is the page
// Leptonica makes of it whole (both at the file's size).
TEST(PageBudget, AJpegCompressedTiffPageReadsAsLeptonicaReadsIt) {
  const TiffPageForm form{
      75, 41, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 8, 0, [](int x, int y) { return (x * 7 + y * 3) % 11 < 4; }};
  TempDir dir;
  const std::string path = dir.file("ycbcr.tif");
  ASSERT_TRUE(write_tiff(path, {form}));
  const OcrPageImage expected = leptonica_page_of(path);
  ASSERT_EQ(expected.width, 75);
  PageFile file;
  std::string error;
  ASSERT_TRUE(file.open(path, error)) << error;
  DecodedPage decoded;
  decoded.keep_size = true;
  ASSERT_TRUE(file.read_page(0, decoded, error)) << error;
  const OcrPageImage page = page_at_128(decoded);
  EXPECT_EQ(page.width, expected.width);
  EXPECT_EQ(page.height, expected.height);
  EXPECT_TRUE(page.bits == expected.bits);
}

// Bytes this process has read from files so far.
long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Reading every page of a TIFF of many pages reads about the same from the
// file for each page whatever its number: a page is reached at once, not
// by walking the directories of those before it (which made the time a
// many-page file takes grow with the square of its pages). Each page is
// the one written, in order and out of it.
TEST(PageBudget, APageOfAManyPageTiffIsReachedWithoutWalkingThoseBeforeIt) {
  const auto dot = [](int index) { return std::pair<int, int>{index % 32, index / 32 % 8}; };
  const auto pages_of = [&](int count) {
    std::vector<TiffPageForm> pages;
    for (int i = 0; i < count; ++i)
      pages.push_back({32, 8, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, 0, [i, dot](int x, int y) {
                         return std::pair<int, int>{x, y} == dot(i);
                       }});
    return pages;
  };
  TempDir dir;
  double per_page[2] = {};
  const int counts[2] = {250, 1000};
  for (int n = 0; n < 2; ++n) {
    const std::string path = dir.file("pages" + std::to_string(counts[n]) + ".tif");
    ASSERT_TRUE(write_tiff(path, pages_of(counts[n])));
    const long long before = bytes_read();
    PageFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << error;
    ASSERT_EQ(file.page_count(), counts[n]);
    std::vector<int> order;
    for (int i = 0; i < counts[n]; ++i) order.push_back(i);
    for (int i : {counts[n] - 1, 0, counts[n] / 2, 1}) order.push_back(i);
    for (int i : order) {
      std::unique_ptr<PageRows> rows = file.page_rows(i, error);
      ASSERT_NE(rows, nullptr) << i << ": " << error;
      OcrPageImage page;
      ASSERT_TRUE(collect_rows(*rows, page, error)) << i << ": " << error;
      const auto [x, y] = dot(i);
      for (int py = 0; py < 8; ++py)
        for (int px = 0; px < 32; ++px) {
          const bool black = !(page.bits[static_cast<size_t>(7 - py) * 4 + px / 8] & (0x80 >> (px % 8)));
          ASSERT_EQ(black, px == x && py == y) << "page " << i << " at " << px << ", " << py;
        }
    }
    per_page[n] = static_cast<double>(bytes_read() - before) / static_cast<double>(order.size());
  }
  EXPECT_LT(per_page[1], 1.5 * per_page[0])
      << per_page[0] << " bytes a page for 250 pages, " << per_page[1] << " for 1000";
}

// ---- GIF -------------------------------------------------------------------------------

// Whether the page is 40 x 20 with one black pixel, at `dot`.
::testing::AssertionResult is_dot_page(const OcrPageImage& page, std::pair<int, int> dot) {
  if (page.width != 40 || page.height != 20)
    return ::testing::AssertionFailure() << "a page of " << page.width << " x " << page.height;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool black = !(page.bits[static_cast<size_t>(19 - y) * 8 + x / 8] & (0x80 >> (x % 8)));
      if (black != (std::pair<int, int>{x, y} == dot))
        return ::testing::AssertionFailure() << (black ? "black" : "white") << " at " << x << ", " << y;
    }
  return ::testing::AssertionSuccess();
}

// Reading the pages of a GIF of many images in order reads the file about
// twice (its header, then its pages), not once a page: each image is drawn
// once on the way, not again from the first for every page (which made the
// time such a file takes grow with the square of its images), whether the
// reader measures a page's print before it reads the page (as PageFile
// does) or the decoder is asked for the same page twice. Each image is one
// dot that the next takes away again, by restoring the background or the
// canvas before it, so each page is its own dot alone, in order and out of
// it.
TEST(PageBudget, APageOfAManyImageGifIsDrawnWithoutRedrawingThoseBefore) {
  const int count = 800;
  const auto dot = [](int index) { return std::pair<int, int>{index % 40, index / 40 % 20}; };
  TempDir dir;
  const std::string path = dir.file("images.gif");
  std::vector<GifFrame> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back({dot(i).first, dot(i).second, 1, 1, -1, i % 2 ? DISPOSE_PREVIOUS : DISPOSE_BACKGROUND, {1}});
  ASSERT_TRUE(write_gif(path, frames));
  const long long file_size = static_cast<long long>(slurp(path).size());

  enum class Road { Rows, ReadPage, DecodedTwice };
  const struct {
    Road road;
    const char* name;
  } roads[] = {{Road::Rows, "page_rows"}, {Road::ReadPage, "read_page"}, {Road::DecodedTwice, "decoded twice"}};
  for (const auto& r : roads) {
    const long long before = bytes_read();
    std::string error;
    PageFile file;
    std::unique_ptr<FILE, int (*)(FILE*)> raw(nullptr, std::fclose);
    std::unique_ptr<PageDecoder> decoder;
    if (r.road == Road::DecodedTwice) {
      raw.reset(std::fopen(path.c_str(), "rb"));
      ASSERT_NE(raw, nullptr);
      decoder = make_gif_decoder();
      ASSERT_TRUE(decoder->read_header(raw.get(), error)) << error;
      ASSERT_EQ(decoder->pages(), count);
    } else {
      ASSERT_TRUE(file.open(path, error)) << error;
      ASSERT_EQ(file.page_count(), count);
    }
    const auto expect_page = [&](int i) {
      OcrPageImage page;
      if (r.road == Road::Rows) {
        std::unique_ptr<PageRows> rows = file.page_rows(i, error);
        ASSERT_NE(rows, nullptr) << r.name << " " << i << ": " << error;
        ASSERT_TRUE(collect_rows(*rows, page, error)) << r.name << " " << i << ": " << error;
      } else if (r.road == Road::ReadPage) {
        ASSERT_TRUE(file.read_page(i, page, error)) << r.name << " " << i << ": " << error;
      } else {
        DecodedPage first;
        ASSERT_TRUE(decoder->decode(raw.get(), i, first, error)) << r.name << " " << i << ": " << error;
        ASSERT_TRUE(is_dot_page(page_at_128(first), dot(i))) << r.name << " page " << i << ", first";
        DecodedPage second;
        ASSERT_TRUE(decoder->decode(raw.get(), i, second, error)) << r.name << " " << i << ": " << error;
        page = page_at_128(second);
      }
      ASSERT_TRUE(is_dot_page(page, dot(i))) << r.name << " page " << i;
    };
    for (int i = 0; i < count; ++i) {
      expect_page(i);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_LE(bytes_read() - before, 3 * file_size) << r.name << ": " << file_size << " bytes in the file";
    for (int i : {count - 1, 0, count / 2, 1}) {
      expect_page(i);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
