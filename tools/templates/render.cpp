/*
 * Draws characters from a font file with FreeType into grey pictures, turns them into binary ink,
 * degrades it by erosion, dilation or outline noise, measures it, and packs it into the engine's
 * glyph record. The usual order is FontFace::open, render, binarise, any degradations, then
 * cut_glyph. render crops its canvas to the ink plus a two-pixel margin so that dilation has room
 * to grow. Each FontFace owns its own FreeType library and face through Impl, released by the
 * destructor. The binary helpers treat pixels outside the picture as background.
 */
#include "render.h"

#include <ft2build.h>

#include <algorithm>
#include <cstring>
#include <random>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace {

// The picture cut to its non-white box and a margin (degradations may
// grow the ink by one pixel).
GreyImage crop_grey(const GreyImage& image, int margin) {
  // Any non-zero grey counts as ink here; bottom stays -1 when every pixel is white.
  int top = image.rows, bottom = -1, left = image.cols, right = -1;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c)
      if (image.at(r, c)) {
        top = std::min(top, r);
        bottom = std::max(bottom, r);
        left = std::min(left, c);
        right = std::max(right, c);
      }
  // An all-white picture gives an empty image with 0 rows and 0 cols.
  if (bottom < 0) return GreyImage{};
  GreyImage out;
  out.rows = bottom - top + 1 + 2 * margin;
  out.cols = right - left + 1 + 2 * margin;
  // The canvas starts white and only the box is copied in, so the margin stays white.
  out.grey.assign(static_cast<size_t>(out.rows * out.cols), 0);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      out.grey[static_cast<size_t>((r - top + margin) * out.cols + c - left + margin)] =
          image.at(r, c);
  return out;
}

}  // namespace

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

std::unique_ptr<FontFace> FontFace::open(const std::string& path) {
  std::unique_ptr<FontFace> font(new FontFace());
  font->impl_ = new Impl();
  font->path_ = path;
  // One library per face: faces are then independent between threads.
  if (FT_Init_FreeType(&font->impl_->library) != 0) return nullptr;
  if (FT_New_Face(font->impl_->library, path.c_str(), 0, &font->impl_->face) != 0) return nullptr;
  return font;
}

// impl_ is checked because a FontFace may be destroyed before open set it up.
FontFace::~FontFace() {
  if (!impl_) return;
  if (impl_->face) FT_Done_Face(impl_->face);
  if (impl_->library) FT_Done_FreeType(impl_->library);
  delete impl_;
}

// FreeType's glyph index 0 is the missing glyph, so a zero index means the face lacks the
// codepoint.
bool FontFace::has_char(uint32_t codepoint) const {
  return FT_Get_Char_Index(impl_->face, codepoint) != 0;
}

GreyImage FontFace::render(const std::vector<uint32_t>& text, double points, int dpi,
                           int offset_64ths, bool overlay, const RenderStyle& style) const {
  GreyImage out;
  FT_Face face = impl_->face;
  // Empty text, a missing codepoint or a failed size setting all return an empty picture with 0
  // rows.
  if (text.empty()) return out;
  for (uint32_t cp : text)
    if (!has_char(cp)) return out;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points * 64 + 0.5), dpi, dpi) != 0)
    return out;
  // The em in pixels, rounded: 12 points at 96 dpi gives 16.
  const int em = static_cast<int>(points * dpi / 72.0 + 0.5);
  const FT_Int32 load = style.hinting == RenderStyle::none    ? FT_LOAD_NO_HINTING
                        : style.hinting == RenderStyle::light ? FT_LOAD_TARGET_LIGHT
                                                              : FT_LOAD_DEFAULT;
  // A 16.16 fixed-point horizontal scale; width_percent 90 gives 58982 against the unit 65536.
  FT_Matrix scale{static_cast<FT_Fixed>(0x10000L * style.width_percent / 100), 0, 0, 0x10000L};
  const bool scaled = style.width_percent != 100;
  // Advances first, for the canvas width and for centring overlays.
  std::vector<long> advances;
  long total = 0;
  for (uint32_t cp : text) {
    // The transform is set before every load because loading applies whatever transform the face
    // last had.
    FT_Set_Transform(face, scaled ? &scale : nullptr, nullptr);
    if (FT_Load_Char(face, cp, load) != 0) return out;
    advances.push_back(face->glyph->advance.x);
    total += face->glyph->advance.x;
  }
  // With weight_64ths 5 and em 16, strength is 8, an eighth of a pixel per side; a negative weight
  // thins.
  const long strength = static_cast<long>(style.weight_64ths) * em / 10;
  // With em 16 the canvas leaves 2 em of room on each side of the text and 3 em of height, giving
  // rows 56 and baseline at row 36, so ascenders, descenders and overhangs land inside.
  out.cols = static_cast<int>(total >> 6) + 4 * em + 8;
  out.rows = 3 * em + 8;
  out.grey.assign(static_cast<size_t>(out.rows * out.cols), 0);
  const int baseline = 2 * em + 4;
  // The pen starts 2 em in (2048 64ths for em 16), plus the sub-pixel offset.
  long pen = 2L * em * 64 + offset_64ths;
  for (size_t i = 0; i < text.size(); ++i) {
    long origin = pen;
    // Overlaid glyphs share the first origin, shifted by half the difference in advance so each is
    // centred on the first glyph's advance.
    if (overlay && i > 0) origin = 2L * em * 64 + offset_64ths + (advances[0] - advances[i]) / 2;
    // Only the fraction of a pixel goes into the outline transform; the whole pixels are added
    // through x0 below.
    FT_Vector delta{origin & 63, 0};
    FT_Set_Transform(face, scaled ? &scale : nullptr, &delta);
    const FT_GlyphSlot slot = face->glyph;
    bool drawn = FT_Load_Char(face, text[i], load | FT_LOAD_NO_BITMAP) == 0 &&
                 slot->format == FT_GLYPH_FORMAT_OUTLINE;
    // Both sides of every stroke move out (or in) by the strength.
    if (drawn && strength != 0) drawn = FT_Outline_Embolden(&slot->outline, 2 * strength) == 0;
    if (!drawn || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
      FT_Set_Transform(face, nullptr, nullptr);
      out = GreyImage{};
      return out;
    }
    const FT_Bitmap& bm = slot->bitmap;
    // The whole-pixel part of the origin plus the bitmap's own left bearing.
    const int x0 = static_cast<int>(origin >> 6) + slot->bitmap_left;
    const int y0 = baseline - slot->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        const int y = y0 + static_cast<int>(r);
        const int x = x0 + static_cast<int>(c);
        if (y < 0 || y >= out.rows || x < 0 || x >= out.cols) continue;
        const uint8_t v = bm.buffer[static_cast<long>(r) * bm.pitch + c];
        uint8_t& dst = out.grey[static_cast<size_t>(y * out.cols + x)];
        // Taking the darker value lets overlapping glyphs, as in an overlay, merge without
        // wrapping past 255.
        if (v > dst) dst = v;
      }
    if (!overlay) pen += advances[i];
  }
  // The transform is reset so the face is left untransformed for the next caller.
  FT_Set_Transform(face, nullptr, nullptr);
  return crop_grey(out, 2);
}

int BinaryImage::ink_count() const {
  int n = 0;
  for (uint8_t v : ink) n += v != 0;
  return n;
}

// The picture has the same size; a threshold of 128 makes grey 128 and above ink.
BinaryImage binarise(const GreyImage& image, int threshold) {
  BinaryImage out{image.rows, image.cols, std::vector<uint8_t>(image.grey.size())};
  for (size_t i = 0; i < image.grey.size(); ++i) out.ink[i] = image.grey[i] >= threshold;
  return out;
}

namespace {

bool ink_at(const BinaryImage& image, int r, int c) {
  return r >= 0 && r < image.rows && c >= 0 && c < image.cols && image.at(r, c);
}

}  // namespace

// A pixel stays ink only if it and its four neighbours are ink; outside counts as background, so
// ink on the border always erodes.
BinaryImage erode(const BinaryImage& image) {
  BinaryImage out{image.rows, image.cols, std::vector<uint8_t>(image.ink.size())};
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c)
      out.ink[static_cast<size_t>(r * image.cols + c)] =
          ink_at(image, r, c) && ink_at(image, r - 1, c) && ink_at(image, r + 1, c) &&
          ink_at(image, r, c - 1) && ink_at(image, r, c + 1);
  return out;
}

// A pixel becomes ink if it or any of its four neighbours is ink.
BinaryImage dilate(const BinaryImage& image) {
  BinaryImage out{image.rows, image.cols, std::vector<uint8_t>(image.ink.size())};
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c)
      out.ink[static_cast<size_t>(r * image.cols + c)] =
          ink_at(image, r, c) || ink_at(image, r - 1, c) || ink_at(image, r + 1, c) ||
          ink_at(image, r, c - 1) || ink_at(image, r, c + 1);
  return out;
}

// A flood fill with an explicit stack counts eight-connected pieces, so two pixels touching only
// at a corner make one piece.
int ink_pieces(const BinaryImage& image) {
  std::vector<uint8_t> seen(image.ink.size(), 0);
  std::vector<int> todo;
  int pieces = 0;
  for (int start = 0; start < image.rows * image.cols; ++start) {
    if (!image.ink[static_cast<size_t>(start)] || seen[static_cast<size_t>(start)]) continue;
    ++pieces;
    seen[static_cast<size_t>(start)] = 1;
    todo.push_back(start);
    while (!todo.empty()) {
      // Pixel indices are row-major, so dividing by cols recovers the row.
      const int r = todo.back() / image.cols, c = todo.back() % image.cols;
      todo.pop_back();
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          if (!ink_at(image, r + dr, c + dc)) continue;
          const size_t at = static_cast<size_t>((r + dr) * image.cols + c + dc);
          if (seen[at]) continue;
          seen[at] = 1;
          todo.push_back(static_cast<int>(at));
        }
    }
  }
  return pieces;
}

// A pixel is on the outline when a four-neighbour differs from it; outside counts as background.
// Decisions read the original picture, so flips do not spread.
BinaryImage outline_noise(const BinaryImage& image, int percent, uint32_t seed) {
  std::mt19937 random(seed);
  BinaryImage out = image;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const bool v = image.at(r, c);
      const bool edge = ink_at(image, r - 1, c) != v || ink_at(image, r + 1, c) != v ||
                        ink_at(image, r, c - 1) != v || ink_at(image, r, c + 1) != v;
      if (!edge) continue;
      // One number is drawn per outline pixel in row order, so the same seed and picture always
      // give the same result.
      if (static_cast<int>(random() % 100) < percent)
        out.ink[static_cast<size_t>(r * image.cols + c)] = !v;
    }
  return out;
}

// Rows before the first and after the last inked row do not count.
int blank_row_percent(const BinaryImage& image) {
  int first = -1, last = -1;
  std::vector<bool> inked(static_cast<size_t>(image.rows));
  for (int r = 0; r < image.rows; ++r) {
    for (int c = 0; c < image.cols && !inked[static_cast<size_t>(r)]; ++c)
      if (image.at(r, c)) inked[static_cast<size_t>(r)] = true;
    if (inked[static_cast<size_t>(r)]) {
      if (first < 0) first = r;
      last = r;
    }
  }
  if (first < 0) return 0;
  int blank = 0;
  for (int r = first; r <= last; ++r) blank += !inked[static_cast<size_t>(r)];
  // First inked row 2, last 7 and rows 4 and 5 empty give 2 * 100 / 6 = 33.
  return blank * 100 / (last - first + 1);
}

bool cut_glyph(const BinaryImage& image, GlyphImage* glyph, int max_side) {
  int top = image.rows, bottom = -1, left = image.cols, right = -1;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c)
      if (image.at(r, c)) {
        if (r < top) top = r;
        if (r > bottom) bottom = r;
        if (c < left) left = c;
        if (c > right) right = c;
      }
  if (bottom < 0) return false;
  int rows = bottom - top + 1;
  int cols = right - left + 1;
  // Anything over 128 on a side is refused whatever max_side is.
  if (rows > max_side || cols > max_side || rows > 128 || cols > 128) return false;
  // Too big: halve, keeping rows 0, 2, 4, ... and the left pixel of each
  // pair, cut to the ink again and go on, as the engine reduces a glyph.
  if (rows > kGlyphMaxRows || cols > kGlyphMaxWidth) {
    // Halving rounds up: 101 rows give 51, taken from rows top, top + 2, and so on.
    BinaryImage half{(rows + 1) / 2, (cols + 1) / 2, {}};
    half.ink.resize(static_cast<size_t>(half.rows * half.cols));
    for (int r = 0; r < half.rows; ++r)
      for (int c = 0; c < half.cols; ++c)
        half.ink[static_cast<size_t>(r * half.cols + c)] = image.at(top + 2 * r, left + 2 * c);
    if (!cut_glyph(half, glyph, max_side)) return false;
    // The recursive call stored the half picture's offsets; they are replaced with the full
    // picture's box, and each halving adds one to scale_shift.
    glyph->header.top = static_cast<int16_t>(top);
    glyph->header.left = static_cast<int16_t>(left);
    glyph->header.scale_shift = static_cast<int16_t>(glyph->header.scale_shift + 1);
    return true;
  }
  const int out_rows = rows;
  const int out_cols = cols;
  // The record is zeroed first because the pixel bits are OR'ed in.
  std::memset(glyph, 0, sizeof *glyph);
  glyph->header.rows = static_cast<int16_t>(out_rows);
  glyph->header.width = static_cast<int16_t>(out_cols);
  // Rows are padded to whole bytes: 13 columns take 2 bytes.
  glyph->header.bytes_per_row = static_cast<int16_t>((out_cols + 7) / 8);
  glyph->header.size = static_cast<uint16_t>(glyph->header.bytes_per_row * out_rows);
  glyph->header.top = static_cast<int16_t>(top);
  glyph->header.left = static_cast<int16_t>(left);
  glyph->header.scale_shift = 0;
  for (int r = 0; r < out_rows; ++r)
    for (int c = 0; c < out_cols; ++c)
      if (image.at(top + r, left + c))
        glyph->bitmap[r * glyph->header.bytes_per_row + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  return true;
}
