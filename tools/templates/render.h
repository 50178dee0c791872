// Renders characters with FreeType into binary glyphs cut to their ink,
// as a perfectly segmented page cell would be. Used by the template
// library builder and the glyph benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "2_records/glyph_image.h"

// A grey picture, 0 white to 255 black.
struct GreyImage {
  int rows = 0;
  int cols = 0;
  std::vector<uint8_t> grey;
  uint8_t at(int r, int c) const { return grey[static_cast<size_t>(r * cols + c)]; }
};

// A binary picture of any size, one byte per pixel.
struct BinaryImage {
  int rows = 0;
  int cols = 0;
  std::vector<uint8_t> ink;
  bool at(int r, int c) const { return ink[static_cast<size_t>(r * cols + c)] != 0; }
  int ink_count() const;
};

// How a face is drawn beyond its size: the hinting, a horizontal scale
// (narrower or wider letters) and a change of stroke weight.
struct RenderStyle {
  enum Hinting { native, none, light } hinting = native;
  int width_percent = 100;
  int weight_64ths = 0;  // per side, in 64ths of a pixel per 10 pixels of em; < 0 thins
};

class FontFace {
 public:
  // Null when the file cannot be opened as a font.
  static std::unique_ptr<FontFace> open(const std::string& path);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  bool has_char(uint32_t codepoint) const;
  // The codepoints drawn one after the other at their advances, or all at
  // one origin (centred on the first one's advance) when `overlay`. The
  // pen starts `offset_64ths` of a pixel to the right. Empty when a
  // codepoint is missing.
  GreyImage render(const std::vector<uint32_t>& text, double points, int dpi, int offset_64ths,
                   bool overlay = false, const RenderStyle& style = RenderStyle{}) const;
  const std::string& path() const { return path_; }

 private:
  FontFace() = default;
  struct Impl;
  Impl* impl_ = nullptr;
  std::string path_;
};

// Ink where the grey level is at least `threshold`.
BinaryImage binarise(const GreyImage& image, int threshold);
// One-pixel erosion and dilation with the four-neighbour cross.
BinaryImage erode(const BinaryImage& image);
BinaryImage dilate(const BinaryImage& image);
// Flips pixels on the outline of the ink (where ink meets background) with
// probability percent / 100, from a fixed seed.
BinaryImage outline_noise(const BinaryImage& image, int percent, uint32_t seed);
// The pieces of the ink (pixels joined through any of their eight
// neighbours).
int ink_pieces(const BinaryImage& image);
// Fraction of rows, in percent, that hold no ink between the first and the
// last inked row.
int blank_row_percent(const BinaryImage& image);

// The image cut to its ink box as a glyph; false when it has no ink or its
// ink box exceeds `max_side` (glyphs up to 128 x 128 are halved to fit
// 64 x 64 the way the engine halves a glyph: every second row, the left
// pixel of every pair, cut to the ink after each halving).
bool cut_glyph(const BinaryImage& image, GlyphImage* glyph, int max_side = 128);
