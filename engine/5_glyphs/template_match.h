// 16 x 16 glyph templates: the normalisation of a glyph and the measures
// between two templates.
//
// These functions use no engine data, so the template library builder
// compiles this module into itself and trains with exactly the pictures and
// distances the classifier computes.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

// 16 rows from top to bottom, 2 bytes per row; column 0 is the most
// significant bit of a row's first byte; a set bit is ink. Never swapped.
struct TemplateRecord {
  uint8_t bytes[32];
};
static_assert(sizeof(TemplateRecord) == 32);

enum : int {
  kTemplateSide = 16,
  kTemplateBits = 256,
  // A score of this or more is the lowest confidence.
  kTemplateScoreFloor = 225,
};

// Row r as a number, bit 15 = column 0.
inline uint16_t template_row(const TemplateRecord& t, int r) {
  return static_cast<uint16_t>(t.bytes[2 * r] << 8 | t.bytes[2 * r + 1]);
}
inline void template_set_row(TemplateRecord& t, int r, uint16_t v) {
  t.bytes[2 * r] = static_cast<uint8_t>(v >> 8);
  t.bytes[2 * r + 1] = static_cast<uint8_t>(v);
}

// Normalises a glyph of at most 64 x 64 pixels onto 16 x 16: pads its
// shorter side towards the longer one, area-resamples and sets the cells
// filled to at least half the fullest cell. Raises 8550 / 8551 when the
// padded bitmap cannot be had. Larger glyphs must be halved first; only
// their first 64 rows and columns are read.
void glyph_to_template16(const GlyphImage* glyph, TemplateRecord* out);

// Hamming distance, 0..256.
int template_distance(const TemplateRecord& a, const TemplateRecord& b);
// Ink pixels, 0..256.
int template_ink(const TemplateRecord& t);

// The ink of t that survives the thinning of stroke outlines.
TemplateRecord template_core_mask(const TemplateRecord& t);
// Where ink may lie without counting as excess: the complement of the
// core of the complemented picture.
TemplateRecord template_tolerance_mask(const TemplateRecord& t);

// The two edge measures between a prototype and a glyph's template.
struct TemplateEdgeMeasures {
  int missing;
  int excess;
};
TemplateEdgeMeasures template_edge_measures(const TemplateRecord& prototype,
                                            const TemplateRecord& glyph);

// Confidence 10..100 of a distance and its edge measures.
int template_confidence(int distance, int missing, int excess);
