// Image files as pages for the OCR engine.
//
// A file is opened only when it is a regular file; its header is read first
// and a page over the engine's size limit is refused before anything is
// decoded. PNG, JPEG, TIFF, GIF and the netpbm formats are decoded a row at
// a time straight into the 1-bit page, so that memory stays a small
// multiple of that page, and a grey or colour page over kPageBudgetPixels
// is reduced as it comes; other formats Leptonica reads are decoded whole
// when that fits kWholeDecodeBudget. Multi-page TIFF and animated GIF give
// one page per image, each held to the same limits. A page to be read is
// reduced as its print asks (print_size.h), which is measured on the page
// before it is decoded for the engine; a page decoded whole is kept from
// its measuring for its reading, not decoded again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pix_ptr.h"
#include "print_size.h"

// A page as ocr_page takes it: 1 bit per pixel, rows bottom-up and padded
// to 4 bytes, most significant bit leftmost, set bit = white.
struct OcrPageImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
};

// A page as the decoders hand it to the page road: a bilevel file (1 bit
// deep, whatever its palette) as the engine's 1-bit page, any other as an
// 8-bit grey Leptonica image (0 black). Reduced as `reduction` asks.
struct DecodedPage {
  OcrPageImage bits;  // the page when grey is null
  PixPtr grey;
  int dpi = 0;  // the page's resolution as decoded (after a reduction), 0 when the file gives none
  // Set before decoding: the page at the file's size, not reduced for its
  // print (to show it, not to read it); still held to kPageBudgetPixels.
  bool keep_size = false;
  // Set before decoding: the reduction the page's print asks for.
  PageReduction reduction;
  int width() const;
  int height() const;
};

// The grey page thresholded at 128 as the engine's 1-bit page.
OcrPageImage page_at_128(const DecodedPage& page);

// Bytes a format without a row-by-row decoder may take decoded whole.
constexpr long long kWholeDecodeBudget = 256LL << 20;

// The most pixels of a grey or colour page as it is read or shown. The
// road holds such a page about five times over (the page, its crop, the
// background-normalised copy and the threshold's work), some 500 MB at
// this size; a 600-dpi A3 colour page (7016 x 9921, 70 megapixels) fits
// whole. A larger page is reduced to fit as it is decoded, so a small
// file of huge dimensions never takes more. A bilevel page takes a bit a
// pixel and is held only to the engine's size limit (134 MB at most).
constexpr long long kPageBudgetPixels = 100'000'000;

class PageDecoder;

// The page's rows in the engine's form, top row first (for ocr_page_rows):
// ((width + 31) / 32) x 4 bytes a row, set bit = ink, bits past the width
// clear.
class PageRows {
 public:
  virtual ~PageRows() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the page is bilevel (1 bit deep in its file).
  bool bilevel() const { return bilevel_; }
  // The resolution the page's file gives, 0 when none.
  int dpi() const { return dpi_; }
  // The page reduced as `reduction` asks, its size with it; call before
  // the first row.
  virtual void set_reduction(PageReduction reduction) = 0;
  // The next row into `out`; false with the cause when it cannot be decoded.
  virtual bool next(uint8_t* out, std::string& error) = 0;
  // The whole page for the road, decoded from the first row (call before
  // next(), or instead of it).
  virtual bool collect(DecodedPage& page, std::string& error);
  // Starts the rows again from the first, when they come from a copy of
  // the page decoded whole at its file's size; false for rows decoded from
  // the file as they come, which cannot.
  virtual bool rewind() { return false; }

 protected:
  int width_ = 0;
  int height_ = 0;
  bool bilevel_ = true;
  int dpi_ = 0;
};


// One image file, read page by page.
class PageFile {
 public:
  PageFile();
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Opens `path` and reads its header. On failure returns false with a
  // short cause in `error` ("permission denied", "not a regular file",
  // "not an image that can be read", a page over the size limit...).
  bool open(const std::string& path, std::string& error);

  // Number of pages (1 unless the file is a multi-page TIFF or an
  // animated GIF); known after open.
  int page_count() const;

  // Whether page `index` is in colour (RGB samples, or a palette with a
  // colour that is not grey); the decoders hand such a page over in grey.
  bool page_in_colour(int index);

  // Decodes page `index` (0-based) into `page`, reduced as its print asks
  // unless page.keep_size is set; false with a cause.
  bool read_page(int index, DecodedPage& page, std::string& error);
  // The same thresholded at 128.
  bool read_page(int index, OcrPageImage& page, std::string& error);

  // Page `index` a row at a time, as each is decoded (PNG, JPEG and TIFF
  // straight from the file, other formats from a copy decoded whole); null
  // with a cause. The rows are those of read_page's page. Lives no longer
  // than the PageFile; one at a time, and no other page is asked for while
  // it is read (the pages of a TIFF file share one libtiff handle).
  std::unique_ptr<PageRows> page_rows(int index, std::string& error);

  // The reduction page `index` asks for: its print measured on a first
  // pass over its rows; false with a cause when they cannot be decoded.
  bool page_reduction(int index, PageReduction& reduction, std::string& error);

 private:
  // The rows kept from measuring page `index` (any other page's are let
  // go), null when there are none.
  std::unique_ptr<PageRows> take_measured_rows(int index);

  FILE* file_ = nullptr;
  std::unique_ptr<PageDecoder> decoder_;
  // The last page measured: every read of a page is reduced alike.
  int measured_index_ = -1;
  PageReduction measured_;
  // Its rows when they come from a page decoded whole, kept for the
  // reading that follows, so that such a page is decoded once, not twice.
  std::unique_ptr<PageRows> measured_rows_;
};

// Reads the first page of `path`; a shorthand for PageFile.
bool read_page_image(const std::string& path, OcrPageImage& page, std::string& error);

// The engine's language code for a language name (en, da, nl, fi, fr, de,
// it, no, pt, es, sv); 0 for any other name.
int language_code(const std::string& name);

// The page turned a quarter turn counter-clockwise.
OcrPageImage turn_page_left(const OcrPageImage& page);
