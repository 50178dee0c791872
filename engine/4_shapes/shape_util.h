// Small helpers shared by the shape tests' sources.
#pragma once

#include <algorithm>

#include "2_records/glyph_image.h"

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

// Where the last shape test that rejected a glyph did so ("r 12": the test
// and its step), for the tests and benchmarks that explain a rejection; the
// engine never reads it.
inline const char*& shape_reject_where() {
  static const char* where = "";
  return where;
}
// Records the step and answers 0 (a rejection).
inline int shape_reject(const char* where) {
  shape_reject_where() = where;
  return 0;
}
