// PNG files for the tests and benchmarks, written a row at a time so that
// a page of any size takes no more than a row of memory.
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// What a PNG carries beside its rows.
struct PngExtras {
  std::vector<png_color> palette = {};
  std::vector<uint8_t> trns = {};             // the palette entries' alphas
  const png_color_16* trns_colour = nullptr;  // the one transparent grey or colour
  int compression = -1;                       // zlib's level; -1 leaves libpng's own
  int dpi = 0;                                // written as pHYs when not 0
};

// `fill(y, row)` gives row y, handed to it zeroed and as long as a row of
// this colour type and depth is. False when the file cannot be written.
inline bool write_png(const std::string& path, int width, int height, int colour, int depth,
                      const std::function<void(int y, std::vector<uint8_t>& row)>& fill,
                      const PngExtras& extras = {}) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  if (extras.compression >= 0) png_set_compression_level(png, extras.compression);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!extras.palette.empty())
    png_set_PLTE(png, info, extras.palette.data(), static_cast<int>(extras.palette.size()));
  if (!extras.trns.empty() || extras.trns_colour)
    png_set_tRNS(png, info, extras.trns.empty() ? nullptr : extras.trns.data(),
                 static_cast<int>(extras.trns.size()),
                 const_cast<png_color_16*>(extras.trns_colour));
  if (extras.dpi) {
    const auto per_metre = static_cast<png_uint_32>(std::lround(extras.dpi / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    fill(y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}
