// Layout helpers of page glyph store entries, shared by the store's own
// sources (the matching and the queue's cut passes).
#pragma once

#include <cstdint>

#include "2_records/glyph_store.h"

uint8_t* stored_glyph_bits(StoredGlyph* e);
uint8_t* stored_glyph_outer(StoredGlyph* e);
const uint8_t* stored_glyph_outer(const StoredGlyph* e);
uint8_t* stored_glyph_inner(StoredGlyph* e);
const uint8_t* stored_glyph_inner(const StoredGlyph* e);
// Offset of the first byte after the inner mask (where a text may stand).
long stored_glyph_inner_end(const StoredGlyph* e);

// Pixel (r, c) of the bitmap, whose rows start bit_offset bits in; pixels
// outside the glyph read as clear.
bool stored_glyph_pixel(const StoredGlyph* e, int r, int c, int bit_offset);
// Where column 0 lies in a bitmap row and in a mask row, left- or
// right-aligned.
int stored_glyph_bitmap_offset(const StoredGlyph* e, int right_aligned);
int stored_glyph_mask_offset(const StoredGlyph* e, int right_aligned);
// Outer and inner masks from the bitmap, in the given alignment.
void stored_glyph_build_masks(StoredGlyph* e, int right_aligned);
