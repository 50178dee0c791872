// The glyph record and its features.
//
// A GlyphImage is a BitImage header with room for 64 x 64 pixels, followed
// by the glyph's features. In memory only; the field order is the engine's
// record layout (a cell bitmap may run over the feature fields until it is
// reduced, so the record is one contiguous block).
#pragma once

#include <cstdint>

#include "1_base/records.h"

// A profile approximated by at most 16 vertices; segment i joins vertex i
// and i + 1.
struct PolyProfile {
  int16_t vertex_count;  // 1..16
  int16_t last_vertex;   // vertex_count - 1
  uint8_t pos[16];       // sample index of each vertex, ascending
  int8_t value[16];      // sample value at each vertex
  uint8_t run[16];       // pos[i+1] - pos[i], 0 for the last vertex
  int8_t rise[16];       // value[i+1] - value[i], 0 for the last vertex
  int8_t angle[16];      // atan2_deg(run, rise), 0 for the last vertex
  int16_t turn[16];      // angle[i] - angle[i-1]; last: minus the last angle
};
static_assert(sizeof(PolyProfile) == 116);

// The samples of one profile: count, extent and up to 64 values.
struct SampleProfile {
  int16_t count;
  int16_t extent;
  int8_t samples[64];
};
static_assert(sizeof(SampleProfile) == 68);

// One side of a glyph: distances from that border to the first ink per row.
struct EdgeProfileSet {
  int16_t count;   // samples (the glyph's rows)
  int16_t extent;  // largest possible distance (the glyph's width)
  int8_t samples[64];
  PolyProfile fine;
  PolyProfile depth;
  PolyProfile remainder;
  PolyProfile coarse;
};
static_assert(sizeof(EdgeProfileSet) == 532);

struct CrossingBlock {
  int16_t count;              // rows
  int8_t crossings[64];       // ink runs per row
  uint8_t class_percent[5];   // rows with 0, 1, 2, 3, 4+ crossings
  uint8_t class_position[5];  // mean row of each class, % of rows
};
static_assert(sizeof(CrossingBlock) == 76);

struct RowInkProfile {
  int16_t count;
  int16_t extent;
  int8_t samples[64];
  PolyProfile fine;
};
static_assert(sizeof(RowInkProfile) == 184);

constexpr int kGlyphMaxRows = 64;
constexpr int kGlyphMaxWidth = 64;
constexpr int kGlyphBitmapBytes = 512;

struct GlyphImage {
  BitImage header;
  uint8_t bitmap[kGlyphBitmapBytes];
  EdgeProfileSet left;
  EdgeProfileSet right;
  CrossingBlock crossings;
  RowInkProfile row_ink;
};
static_assert(sizeof(GlyphImage) == 1856);
