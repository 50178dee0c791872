#include "glyphs/template_standins.h"

#include <cstring>

#include "glyphs/glyph_image.h"

namespace {

// English (1) until template_set_language_bits sets another value.
int standin_language_bits = 1;

}  // namespace

int template_language_bits() { return standin_language_bits; }
void template_set_language_bits(int bits) { standin_language_bits = bits; }

void glyph_reduce_to_64(GlyphImage* dst, const GlyphImage* src) {
  BitImage head = src->header;
  uint8_t bits[kGlyphBitmapBytes * 4] = {};
  const int source_bytes = head.bytes_per_row * (head.rows > 0 ? head.rows : 0);
  const int record_bytes = static_cast<int>(sizeof(GlyphImage) - sizeof(BitImage));
  // Only the bytes the record holds behind its header are copied; the rest of the work buffer
  // stays clear.
  std::memcpy(bits, src->header.bits(),
              static_cast<size_t>(source_bytes < record_bytes ? source_bytes : record_bytes));
  // Halves at least once: for example, 130 x 40 becomes 65 x 20, then 33 x 10, and scale_shift
  // rises by 2.
  do {
    const int rows = (head.rows + 1) >> 1;
    const int width = (head.width + 1) >> 1;
    const int stride = (head.bytes_per_row + 1) >> 1;
    uint8_t half[sizeof bits] = {};
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x)
        if (bits[2 * y * head.bytes_per_row + (2 * x) / 8] & (0x80 >> ((2 * x) % 8)))
          half[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    std::memcpy(bits, half, sizeof bits);
    head.rows = static_cast<int16_t>(rows);
    head.width = static_cast<int16_t>(width);
    head.bytes_per_row = static_cast<int16_t>(stride);
    head.size = static_cast<uint16_t>(rows * stride);
    // Each halving doubles the page distance between pixels.
    head.scale_shift = static_cast<int16_t>(head.scale_shift + 1);
  } while (head.rows > 64 || head.width > 64);
  dst->header = head;
  std::memcpy(dst->bitmap, bits, sizeof dst->bitmap);
}

int decide_top_two(TemplateCandidate*) { return 1; }
