// Text rendered with FreeType into a test bitmap, for pages that look like
// print.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_bitmap.h"

// The first of the usual font files that exists, else empty.
inline std::string test_font_path() {
  for (const char* p : {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    if (FILE* f = std::fopen(p, "rb")) {
      std::fclose(f);
      return p;
    }
  }
  return {};
}

class TextRenderer {
 public:
  TextRenderer(const std::string& font, int pixel_size) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, font.c_str(), 0, &face_) != 0) return;
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size));
    ok_ = true;
  }
  ~TextRenderer() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_; }
  // Letters of `points` at `dpi` in place of the pixel size, so that the
  // size follows the resolution by less than a pixel.
  void set_size(double points, int dpi) {
    if (ok_)
      FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(points * 64)),
                       static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi));
  }
  // Pixels taken off every advance: negative letter spacing, so that
  // neighbouring letters touch.
  void set_tracking(int pixels) { tracking_ = pixels; }

  // Draws `text` with its baseline at `baseline`, from column `x`, the
  // baseline rising `slope` rows per column; returns the end column.
  int draw(TestBitmap& page, const std::string& text, int x, int baseline, double slope = 0) {
    const int start = x;
    for (unsigned char c : text) {
      if (FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        continue;
      const FT_GlyphSlot g = face_->glyph;
      const int base = baseline + static_cast<int>(std::lround(slope * (x - start)));
      const FT_Bitmap& bm = g->bitmap;
      for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned col = 0; col < bm.width; ++col) {
          const unsigned char* row = bm.buffer + static_cast<long>(r) * bm.pitch;
          if (row[col >> 3] & (0x80 >> (col & 7)))
            page.set(base - g->bitmap_top + static_cast<int>(r), x + g->bitmap_left + static_cast<int>(col));
        }
      x += static_cast<int>(g->advance.x >> 6) - tracking_;
    }
    return x;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
  int tracking_ = 0;
};
