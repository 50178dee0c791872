// Test helpers: glyph images drawn as text ('#' ink, anything else clear)
// and read back as text.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "2_records/glyph_image.h"

namespace glyph_art {

// Fills the header and bitmap of glyph from rows of text; the page origin
// is (top, left) at scale shift 0. Bytes past the bitmap are left alone.
inline void draw(GlyphImage* glyph, const std::vector<std::string>& art, int top = 0,
                 int left = 0) {
  BitImage& h = glyph->header;
  const int rows = static_cast<int>(art.size());
  const int width = rows == 0 ? 0 : static_cast<int>(art[0].size());
  h.rows = static_cast<int16_t>(rows);
  h.width = static_cast<int16_t>(width);
  h.bytes_per_row = static_cast<int16_t>((width + 7) / 8);
  h.size = static_cast<uint16_t>(rows * h.bytes_per_row);
  h.top = static_cast<int16_t>(top);
  h.left = static_cast<int16_t>(left);
  h.scale_shift = 0;
  h.ink_percent = 0;
  h.median_ink_row = 0;
  h.flags = 0;
  std::memset(h.bits(), 0, h.size);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width && c < static_cast<int>(art[r].size()); ++c)
      if (art[r][c] == '#') h.row(r)[c >> 3] |= static_cast<uint8_t>(0x80u >> (c & 7));
}

inline bool pixel(const GlyphImage* glyph, int r, int c) {
  return (glyph->header.row(r)[c >> 3] >> (7 - (c & 7))) & 1;
}

inline std::vector<std::string> text(const GlyphImage* glyph) {
  std::vector<std::string> out;
  for (int r = 0; r < glyph->header.rows; ++r) {
    std::string line;
    for (int c = 0; c < glyph->header.width; ++c) line += pixel(glyph, r, c) ? '#' : '.';
    out.push_back(line);
  }
  return out;
}

// A zeroed glyph record on the heap of the test.
struct Glyph {
  std::vector<unsigned char> bytes;
  explicit Glyph(size_t size = sizeof(GlyphImage)) : bytes(size, 0) {}
  GlyphImage* operator->() { return get(); }
  GlyphImage* get() { return reinterpret_cast<GlyphImage*>(bytes.data()); }
};

}  // namespace glyph_art
