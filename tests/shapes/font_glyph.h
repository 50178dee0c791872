// Test helper: glyph images rendered from the installed fonts with
// FreeType, one-bit and unhinted-free (monochrome hinting), placed on a
// page line whose baseline and reference heights come from the same font.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "1_base/line_geometry.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"

namespace font_glyph {

inline const char* const kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
inline const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kSansAlt = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* const kSerifAlt = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Where the line's baseline and first pen position lie on the page.
constexpr int kBaselineRow = 300;
constexpr int kPenColumn = 200;

class Font {
 public:
  Font(const char* path, int pixels) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, path, 0, &face_) != 0) return;
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) return;
    ok_ = true;
  }
  ~Font() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool ok() const { return ok_; }

  // Renders a character cropped to its ink into glyph, with its page
  // position on the line. False when the font cannot render it or it does
  // not fit a glyph image.
  bool render(GlyphImage* glyph, uint32_t code_point) {
    if (!ok_) return false;
    if (FT_Load_Char(face_, code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    const int rows = static_cast<int>(bm.rows);
    const int width = static_cast<int>(bm.width);
    if (rows < 1 || width < 1 || rows > kGlyphMaxRows || width > kGlyphMaxWidth) return false;
    BitImage& h = glyph->header;
    std::memset(glyph, 0, sizeof(GlyphImage));
    h.rows = static_cast<int16_t>(rows);
    h.width = static_cast<int16_t>(width);
    h.bytes_per_row = static_cast<int16_t>((width + 7) / 8);
    h.size = static_cast<uint16_t>(rows * h.bytes_per_row);
    h.top = static_cast<int16_t>(kBaselineRow - face_->glyph->bitmap_top);
    h.left = static_cast<int16_t>(kPenColumn + face_->glyph->bitmap_left);
    for (int r = 0; r < rows; ++r) {
      const uint8_t* src = bm.buffer + r * bm.pitch;
      std::memcpy(h.row(r), src, static_cast<size_t>(h.bytes_per_row));
      if (width % 8 != 0) h.row(r)[h.bytes_per_row - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
    }
    return glyph_ink_bounds(glyph, glyph) > 0;
  }

  // Height of a character's ink in pixels (0 when it cannot be rendered).
  int ink_height(uint32_t code_point) {
    if (!ok_ || FT_Load_Char(face_, code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return 0;
    return static_cast<int>(face_->glyph->bitmap.rows);
  }

  // The line this font's text sits on: x-height from 'x', tall height
  // from 'H', a level baseline.
  LineGeometry line() {
    LineGeometry g{};
    g.main_height = ink_height('x');
    g.tall_height = ink_height('H');
    g.base_x = kPenColumn;
    g.base_row = kBaselineRow;
    g.slope = 0;
    return g;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

}  // namespace font_glyph
