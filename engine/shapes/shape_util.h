// Small helpers shared by the shape tests' sources.
#pragma once

#include <algorithm>

#include "glyphs/glyph_image.h"

// k/128 of x, rounded: (k x x + 64) >> 7.
inline int frac128(int k, int x) { return (k * x + 64) >> 7; }

// Last vertex of a fit, held to the record's 16 slots.
inline int poly_last_of(const PolyProfile* p) {
  return std::clamp<int>(p->vertex_count, 1, 16) - 1;
}

// Whole pixel test on a glyph image (no range check).
inline bool glyph_pixel(const GlyphImage* g, int r, int c) {
  return (g->header.row(r)[c >> 3] >> (7 - (c & 7))) & 1;
}
