// Image files as pages for the OCR engine, read through Leptonica.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A page as ocr_page takes it: 1 bit per pixel, rows bottom-up and padded
// to 4 bytes, most significant bit leftmost, set bit = white.
struct OcrPageImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
};

// Reads `path` (any format Leptonica reads), brings it to 8-bit grey and
// then to 1 bit. On failure returns false with a short cause in `error`.
bool read_page_image(const std::string& path, OcrPageImage& page, std::string& error);
