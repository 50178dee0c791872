// The mode classifier: the template classifier's answer for the current
// glyph, with shape decisions of its own for shapes that templates handle
// badly: dots over stems (variant 1), short punctuation (variant 2), small
// punctuation and lone accents (variant 3).
//
// It reads the current glyph (3_geometry/current_glyph.h) and fills the record
// as the decision classifier does; every template answer carries record
// flag 0x80000000, an answer of a fallback test alone the doubt flag.
#pragma once

#include "1_base/records.h"
#include "2_records/glyph_image.h"

struct PageStats;

constexpr uint32_t kRecordFromTemplates = 0x80000000u;

// The record's code (0 none). A variant other than 1..3 raises 8100.
int classify_glyph_mode(CharRecord* record, int mode, PageStats* stats, int variant);

// Takes the last shape test's side outputs into the kept style and slant,
// the shape detail for 'e' and set 256, and packs the style byte.
void finish_char_attributes(CharRecord* record, int code);

// Variant 1: 105, 106, 167, 271, 274, 298 or 0.
int classify_dot_stem_shapes();
// Variant 2: 282, 310, 276, 283, 96 or 0, and its parts.
int classify_punct_shapes();
int is_dash_shape();
int is_double_quote_shape();
int quote_side_right_ok(const PolyProfile* depth_fit, const PolyProfile* fine_fit);
int quote_side_left_ok(const PolyProfile* depth_fit, const PolyProfile* fine_fit);

// Sets every bit of one row of the current store entry's outer mask (row
// of the current glyph, moved to the base glyph's rows); nothing for row 0
// or without an entry.
void store_entry_open_row(int row);

// The mode classifier's kept state (reset on every call).
struct ModeClassifierState {
  int kept_style;
  int kept_slant;
  int kept_detail;
  int packed_style_slant;
};
