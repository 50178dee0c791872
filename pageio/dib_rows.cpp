/*
 * Converts single rows between byte rows padded to 4 bytes and Leptonica pix lines at depths 1, 4,
 * 8 and 24; other depths write nothing. At depth 1 the two layouts use opposite bit values, so
 * bytes are inverted in both directions. Padding past the pixels is filled with fixed values so
 * that no stray bits survive.
 */
#include "dib_rows.h"

#include <leptonica/allheaders.h>

int dib_stride(int width, int depth) {
  // Bits rounded up to a multiple of 32, in bytes: width 10 at depth 8 gives 12, and at depth 24
  // gives 16.
  return static_cast<int>((static_cast<long long>(width) * depth + 31) / 32 * 4);
}

void dib_pack_grey_row(const uint8_t* grey, int width, uint8_t* out) {
  const int stride = dib_stride(width, 1);
  // Every bit starts at 1, the light value; each pixel below 128 clears its bit, most significant
  // bit first.
  for (int j = 0; j < stride; ++j) out[j] = 0xFF;
  for (int x = 0; x < width; ++x)
    if (grey[x] < 128) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] & ~(0x80 >> (x & 7)));
}

void dib_row_from_pix(const uint32_t* line, int width, int depth, uint8_t* out) {
  const int stride = dib_stride(width, depth);
  switch (depth) {
    case 1: {
      const int full_bytes = width / 8;
      const int tail_bits = width % 8;
      // Leptonica's 1-bit lines use 1 for black, hence the inversion.
      for (int j = 0; j < full_bytes; ++j) out[j] = static_cast<uint8_t>(~GET_DATA_BYTE(line, j));
      int j = full_bytes;
      if (tail_bits) {
        const uint8_t inside = static_cast<uint8_t>(0xFF << (8 - tail_bits));
        // Bits past the width are set to 1: width 10 gives inside 0xC0, so the low six bits of
        // byte 1 become 1.
        out[j++] = static_cast<uint8_t>(~GET_DATA_BYTE(line, full_bytes) | ~inside);
      }
      for (; j < stride; ++j) out[j] = 0xFF;
      return;
    }
    case 4: {
      const int bytes = (width + 1) / 2;
      for (int j = 0; j < bytes; ++j) out[j] = static_cast<uint8_t>(GET_DATA_BYTE(line, j));
      // With an odd width, the unused low nibble is cleared.
      if (width % 2) out[bytes - 1] &= 0xF0;
      for (int j = bytes; j < stride; ++j) out[j] = 0;
      return;
    }
    case 8:
      for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
      for (int j = width; j < stride; ++j) out[j] = 0;
      return;
    case 24:
      for (int x = 0; x < width; ++x) {
        l_int32 r, g, b;
        extractRGBValues(line[x], &r, &g, &b);
        // Each 32-bit pix pixel becomes three bytes in blue, green, red order.
        out[3 * x] = static_cast<uint8_t>(b);
        out[3 * x + 1] = static_cast<uint8_t>(g);
        out[3 * x + 2] = static_cast<uint8_t>(r);
      }
      for (int j = 3 * width; j < stride; ++j) out[j] = 0;
      return;
  }
}

void dib_row_to_pix(const uint8_t* row, int width, int depth, uint32_t* line) {
  switch (depth) {
    case 1: {
      const int wpl = (width + 31) / 32;
      const int bytes = (width + 7) / 8;
      for (int j = 0; j < bytes; ++j) SET_DATA_BYTE(line, j, static_cast<uint8_t>(~row[j]));
      for (int j = bytes; j < wpl * 4; ++j) SET_DATA_BYTE(line, j, 0);
      if (width % 8) {
        // Tail bits past the width are cleared after the inversion.
        const uint8_t inside = static_cast<uint8_t>(0xFF << (8 - width % 8));
        SET_DATA_BYTE(line, bytes - 1, static_cast<uint8_t>(GET_DATA_BYTE(line, bytes - 1) & inside));
      }
      return;
    }
    case 4: {
      const int wpl = (width * 4 + 31) / 32;
      for (int j = 0; j < wpl * 4; ++j) SET_DATA_BYTE(line, j, j < (width + 1) / 2 ? row[j] : 0);
      return;
    }
    case 8: {
      const int wpl = (width + 3) / 4;
      for (int j = 0; j < wpl * 4; ++j) SET_DATA_BYTE(line, j, j < width ? row[j] : 0);
      return;
    }
    case 24:
      for (int x = 0; x < width; ++x) {
        l_uint32 pixel = 0;
        composeRGBPixel(row[3 * x + 2], row[3 * x + 1], row[3 * x], &pixel);
        line[x] = pixel;
      }
      return;
  }
}
