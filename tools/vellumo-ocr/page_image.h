// Image files as pages for the OCR engine.
//
// A file is opened only when it is a regular file; its header is read first
// and a page over the engine's size limit is refused before anything is
// decoded. PNG, JPEG, TIFF, GIF and the netpbm formats are decoded a row at
// a time straight into the 1-bit page, so that memory stays a small
// multiple of that page; other formats Leptonica reads are decoded whole
// when that fits kWholeDecodeBudget. Multi-page TIFF and animated GIF give
// one page per image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A page as ocr_page takes it: 1 bit per pixel, rows bottom-up and padded
// to 4 bytes, most significant bit leftmost, set bit = white.
struct OcrPageImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
};

// Pages whose file gives a resolution above this are reduced to
// kReducedDpi before the engine sees them.
constexpr int kMostDpiReadAsIs = 400;
constexpr int kReducedDpi = 300;

// Bytes a format without a row-by-row decoder may take decoded whole.
constexpr long long kWholeDecodeBudget = 256LL << 20;

class PageDecoder;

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

  // Decodes page `index` (0-based) into `page`; false with a cause.
  bool read_page(int index, OcrPageImage& page, std::string& error);

 private:
  FILE* file_ = nullptr;
  std::unique_ptr<PageDecoder> decoder_;
};

// Reads the first page of `path`; a shorthand for PageFile.
bool read_page_image(const std::string& path, OcrPageImage& page, std::string& error);

// The engine's language code for a language name (en, da, nl, fi, fr, de,
// it, no, pt, es, sv); 0 for any other name.
int language_code(const std::string& name);

// The page turned a quarter turn counter-clockwise.
OcrPageImage turn_page_left(const OcrPageImage& page);
