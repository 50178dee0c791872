// A test page drawn as rectangles of ink, without the engine around it (the
// page benchmarks draw with it too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Top-down bitmap, set bit = ink, rows of width / 8 bytes (width a
// multiple of 32).
struct TestBitmap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;

  TestBitmap(int w, int h) : width(w), height(h), stride(w / 8), bits(size_t(h) * (w / 8), 0) {}

  uint8_t* row(int y) { return &bits[size_t(y) * stride]; }
  const uint8_t* row(int y) const { return &bits[size_t(y) * stride]; }
  bool pixel(int y, int x) const {
    if (y < 0 || y >= height || x < 0 || x >= width) return false;
    return row(y)[x >> 3] & (0x80 >> (x & 7));
  }
  void set(int y, int x) {
    if (y < 0 || y >= height || x < 0 || x >= width) return;
    row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  void fill(int top, int left, int rows, int columns) {
    for (int y = top; y < top + rows; ++y)
      for (int x = left; x < left + columns; ++x) set(y, x);
  }
};
