// Measures and repairs that several shape tests (and the classifiers) share.
//
// All of them read the current glyph (3_geometry/current_glyph.h); a vertex or
// sample index is 0-based and every percentage is percent_of.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

struct StoredGlyph;

// From vertex a up to the fit's last vertex (exclusive), among the vertices
// whose turn is below -15, the one whose following segment falls most
// (a rise below 0; first of equals); 0 when none.
int profile_min_on_falling_segments(int a, const PolyProfile* fit);

// Forbids ink in row r of the current glyph for later matches of the
// current stored glyph (sets that row of its outer mask). Nothing for row 0
// or without a stored glyph.
void repair_fill_glyph_row(int r);

// 1 when the stem below the dot (from row top, length rows) widens downward
// like an inverted exclamation sign, else 0.
int check_i_stem_shape(int top, int length);

// 1 when the current glyph is an i whose dot touches its stem, judged on
// the fine fits of its left and right profiles; else 0.
int check_i_dot_and_stem(const PolyProfile* left, const PolyProfile* right);

// 1 when every row of the current glyph is crossed once and the mean of
// those rows lies strictly between 45 and 55 percent; else 0.
int glyph_rows_single_stroke();

// 63 ('?') when the glyph g (with its features) and its transposed twin t
// show a question sign, else 0. *out is 1 when the band between the hook
// and the dot gap has rows crossed twice (looked at only when the right
// side shows fewer than two notches).
int shape_is_question_mark(const GlyphImage* g, const GlyphImage* t, int* out);

// Sets test_aux: the notch length of the right profile (high byte, bit 7 =
// flag) and the ink of the upper-right quarter (low byte).
void compute_shape_detail(int flag);

// Bridges the narrow notches of one side of g by drawing ink across their
// mouths (side = f AND 1; f 2 and 3, used on transposed twins, allow longer
// bridges). Sets image flag 0x20 (left) or 0x40 (right); 1 when anything
// was drawn. The caller rebuilds g's features.
int profile_find_stroke_gap(GlyphImage* g, int f);

// Peaks of fit (poly_count_peaks) merged while a peak or its neighbour
// rises no more than a above the foot between them. The kept peaks and
// their feet go to peaks, left and right (8 bytes each); returns how many.
int merge_shallow_peaks(uint8_t* peaks, uint8_t* left, uint8_t* right, const PolyProfile* fit,
                        int a);

// Peaks of the vertex values that rise and fall by more than 2; their
// vertices go to out (8 bytes) when given.
int poly_count_peaks_tolerant(uint8_t* out, const PolyProfile* fit);

// Image flags that the stroke-gap bridge sets.
enum : uint32_t {
  kGlyphGapBridgedLeft = 0x20,
  kGlyphGapBridgedRight = 0x40,
};

// The largest rise among the segments before the vertex at or before
// position a that are steeper than 75 degrees; 0 when none (the y and
// yen tests).
int profile_max_on_steep_segments(const PolyProfile* P, int a);

// Sets n bits of row r of a stored glyph's inner mask from column c, held
// to the mask's rows (rows - 1 of them) and its row bytes.
void inner_mask_set(StoredGlyph* s, int r, int c, int n);
