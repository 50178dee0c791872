// A glyph and its transposed twin as the shape tests measure them, under the
// short names the tests use: sizes, crossing histograms, row and column
// ink, the four side profiles and their sixteen fits.
//
// The current glyph's view is built once, when the glyph is installed
// (set_current_glyph); a test that measures a copy (sheared, cut) builds a
// view of the copy with glyph_view.
//
// Names: R rows, W columns, R2/W2 = x >> 1, R4/W4 = 32/128 of x rounded.
// G, F, TF, BF are the left, right, top and bottom fine fits; LD, RD, TD,
// BD their depth fits; LM, RM, TM, BM their remainders; LC, RC, TC, BC
// their coarse fits. H, M (rows) and V, VM (columns) are the crossing
// histograms' shares and mean positions; X and XC the crossings of one row
// or column; ink, cink and INK, CINK the row and column ink and their fits.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

struct LetterGlyph {
  const GlyphImage* up = nullptr;      // upright
  const GlyphImage* turned = nullptr;  // transposed: its rows are up's columns
  int R = 0;                           // rows
  int W = 0;                           // columns
  int RW = 0;                          // R x W
  int R2 = 0, W2 = 0;                  // R/2, W/2
  int R4 = 0, W4 = 0;                  // R/4, W/4
  const EdgeProfileSet* left = nullptr;
  const EdgeProfileSet* right = nullptr;
  const EdgeProfileSet* top = nullptr;     // turned's left
  const EdgeProfileSet* bottom = nullptr;  // turned's right
  const PolyProfile* G = nullptr;          // fine fits: left, right, top, bottom
  const PolyProfile* F = nullptr;
  const PolyProfile* TF = nullptr;
  const PolyProfile* BF = nullptr;
  const PolyProfile* LD = nullptr;  // depth fits
  const PolyProfile* RD = nullptr;
  const PolyProfile* TD = nullptr;
  const PolyProfile* BD = nullptr;
  const PolyProfile* LM = nullptr;  // remainders
  const PolyProfile* RM = nullptr;
  const PolyProfile* TM = nullptr;
  const PolyProfile* BM = nullptr;
  const PolyProfile* LC = nullptr;  // coarse fits
  const PolyProfile* RC = nullptr;
  const PolyProfile* TC = nullptr;
  const PolyProfile* BC = nullptr;

  // Percentage of rows (H) or columns (V) with 0, 1, 2, 3 or 4+ crossings,
  // and their mean position in percent (M, VM).
  int H(int i) const { return up->crossings.class_percent[i]; }
  int M(int i) const { return up->crossings.class_position[i]; }
  int V(int i) const { return turned->crossings.class_percent[i]; }
  int VM(int i) const { return turned->crossings.class_position[i]; }
  // Crossings of row r (column c); 0 outside the glyph.
  int X(int r) const { return r >= 0 && r < R && r < 64 ? up->crossings.crossings[r] : 0; }
  int XC(int c) const { return c >= 0 && c < W && c < 64 ? turned->crossings.crossings[c] : 0; }
  // Ink pixels of row r (column c); 0 outside the glyph.
  int ink(int r) const {
    return r >= 0 && r < R && r < 64 ? static_cast<uint8_t>(up->row_ink.samples[r]) : 0;
  }
  int cink(int c) const {
    return c >= 0 && c < W && c < 64 ? static_cast<uint8_t>(turned->row_ink.samples[c]) : 0;
  }
  const PolyProfile* INK() const { return &up->row_ink.fine; }
  const PolyProfile* CINK() const { return &turned->row_ink.fine; }
};

// The view of a pair, its sizes from R rows and W columns and its profiles
// those given (top and bottom are the twin's left and right).
LetterGlyph glyph_view(const GlyphImage* up, const GlyphImage* turned, int R, int W,
                       const EdgeProfileSet* left, const EdgeProfileSet* right,
                       const EdgeProfileSet* top, const EdgeProfileSet* bottom);
// The view of a pair with sizes and profiles taken from the images.
LetterGlyph glyph_view(const GlyphImage* up, const GlyphImage* turned);
