// hostile_files FOLDER
//
// Writes the heavy and hostile pages that bench/hostile_reader.sh times the
// reader on:
//   grey32736.png  a grey PNG of 32736 x 32736, the largest page side, with
//                  a few dark bars (about 1.1 MB);
//   grey5000.png ... grey25000.png  the same at smaller sides, for memory
//                  against pixels;
//   lying.pbm      a 37 KB binary PBM whose header claims 100000 x 100000;
//   second-large.tif  a TIFF of two pages, a small one and then a white
//                  20000 x 20000 JPEG-compressed one (about 6 MB);
//   pages8000.tif  8,000 blank G4 pages of 640 x 480 (about 1.9 MB);
//   dense.png      80 lines of 30 px text on a page 5100 pixels wide, more
//                  than the engine's output tables hold at once;
//   dense.txt      the words drawn on dense.png, a line per text line;
//   ellipse.png, thick-x.png, noise.png, tiny-text.png: the small pages
//                  that once made classification write through freed memory;
//   pixels.txt     each page file's name and its pixels, all pages together.
#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "generated_pages.h"
#include "png_writer.h"
#include "render_text.h"

namespace {

// pixels.txt, a line a page file as it is written.
std::ofstream listing;

void list(const std::string& path, long long pixels) {
  listing << path.substr(path.rfind('/') + 1) << " " << pixels << "\n";
}

// White with dark bars 400 rows deep every 8,000 rows.
bool write_big_grey_png(const std::string& path, int side) {
  list(path, static_cast<long long>(side) * side);
  std::vector<png_byte> bar(static_cast<size_t>(side), 255);
  for (int x = 1000; x < std::min(1400, side); ++x) bar[static_cast<size_t>(x)] = 0;
  return write_png(path, side, side, PNG_COLOR_TYPE_GRAY, 8,
                   [&](int y, std::vector<uint8_t>& row) {
                     if ((y / 400) % 20 == 0)
                       std::copy(bar.begin(), bar.end(), row.begin());
                     else
                       std::fill(row.begin(), row.end(), 255);
                   },
                   {.compression = 9});
}

bool write_lying_pbm(const std::string& path) {
  constexpr long long kSide = 100000;
  list(path, kSide * kSide);
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << kSide << " " << kSide << "\n" << std::string(37000, '\0');
  return static_cast<bool>(out);
}

// One white page into an open TIFF: 1-bit G4, or colour JPEG; its pixels
// are added to `pixels`.
bool write_white_tiff_page(TIFF* tif, int width, int height, bool jpeg, long long& pixels) {
  pixels += static_cast<long long>(width) * height;
  const int samples = jpeg ? 3 : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, jpeg ? 8 : 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, jpeg ? COMPRESSION_JPEG : COMPRESSION_CCITTFAX4);
  if (jpeg) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, jpeg ? 16 : height);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // A white row: 255 in each colour sample, 0 in a 1-bit page whose 0 is
  // white.
  std::vector<uint8_t> row(static_cast<size_t>(jpeg ? width * samples : (width + 7) / 8),
                           jpeg ? 255 : 0);
  for (int y = 0; y < height; ++y)
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
  return TIFFWriteDirectory(tif) != 0;
}

bool write_second_large_tiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  long long pixels = 0;
  const bool ok = write_white_tiff_page(tif, 640, 480, false, pixels) &&
                  write_white_tiff_page(tif, 20000, 20000, true, pixels);
  TIFFClose(tif);
  list(path, pixels);
  return ok;
}

bool write_many_pages_tiff(const std::string& path, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  bool ok = true;
  long long pixels = 0;
  for (int i = 0; i < pages && ok; ++i) ok = write_white_tiff_page(tif, 640, 480, false, pixels);
  TIFFClose(tif);
  list(path, pixels);
  return ok;
}

bool write_pix(const TestBitmap& page, const std::string& path) {
  list(path, static_cast<long long>(page.width) * page.height);
  PIX* pix = pixCreate(page.width, page.height, 1);
  if (!pix) return false;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.pixel(y, x)) pixSetPixel(pix, x, y, 1);
  const bool ok = pixWrite(path.c_str(), pix, IFF_PNG) == 0;
  pixDestroy(&pix);
  return ok;
}

bool write_dense_page(const std::string& folder) {
  const std::string font = test_font_path();
  if (font.empty()) return false;
  TextRenderer text(font, 30);
  if (!text.ok()) return false;
  TestBitmap page(5120, 80 * 40 + 160);
  PageRandom random(20);
  std::ofstream words(folder + "/dense.txt");
  static const char* const kWords[] = {
      "the",   "of",    "and",   "to",     "in",    "is",    "that",  "for",   "it",    "as",
      "was",   "with",  "be",    "by",     "on",    "not",   "he",    "this",  "are",   "or",
      "his",   "from",  "at",    "which",  "but",   "have",  "an",    "had",   "they",  "you",
      "were",  "their", "one",   "all",    "we",    "can",   "her",   "has",   "there", "been",
      "page",  "reader", "letter", "number", "small", "large", "water", "house", "paper", "light"};
  for (int line = 0; line < 80; ++line) {
    std::string s;
    while (s.size() < 320) s += std::string(kWords[random.below(50)]) + " ";
    s.pop_back();
    text.draw(page, s, 80, 100 + 40 * line);
    words << s << "\n";
  }
  return write_pix(page, folder + "/dense.png");
}

bool write_small_pages(const std::string& folder) {
  TestBitmap ellipse(224, 220);
  draw_ellipse(ellipse, 110, 110, 90, 70);
  TestBitmap cross(256, 240);
  draw_stroke(cross, 20, 20, 220, 230, 24);
  draw_stroke(cross, 20, 230, 220, 20, 24);
  TestBitmap noise(2016, 2000);
  PageRandom random(7);
  draw_noise(noise, random, 10);
  TestBitmap tiny(1696, 600);
  PageRandom words(3);
  draw_text(tiny, words, 4, 0);
  return write_pix(ellipse, folder + "/ellipse.png") && write_pix(cross, folder + "/thick-x.png") &&
         write_pix(noise, folder + "/noise.png") && write_pix(tiny, folder + "/tiny-text.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile_files FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  listing.open(folder + "/pixels.txt");
  for (int side : {5000, 10000, 15000, 20000, 25000, 32736})
    ok = ok && write_big_grey_png(folder + "/grey" + std::to_string(side) + ".png", side);
  ok = ok && write_lying_pbm(folder + "/lying.pbm") &&
       write_second_large_tiff(folder + "/second-large.tif") &&
       write_many_pages_tiff(folder + "/pages8000.tif", 8000) && write_dense_page(folder) &&
       write_small_pages(folder);
  listing.close();
  ok = ok && listing;
  if (!ok) std::fprintf(stderr, "hostile_files: could not write the pages into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
