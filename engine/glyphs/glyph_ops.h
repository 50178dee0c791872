// Glyph image operations on the BitImage header and bitmap of a GlyphImage.
//
// A glyph's bitmap normally stays within 64 x 64, but a freshly cut cell may
// be larger and run over the feature fields behind the bitmap; no operation
// here writes beyond the GlyphImage record. Page position of image pixel
// (r, c): top + (r << scale_shift), left + (c << scale_shift).
#pragma once

#include <cstddef>

#include "glyphs/glyph_image.h"

// Bytes of pixel rows a GlyphImage record can hold (bitmap and the feature
// fields it may run over).
inline constexpr long kGlyphRecordBitmapBytes =
    static_cast<long>(sizeof(GlyphImage) - offsetof(GlyphImage, bitmap));

// ---- cropping -----------------------------------------------------------------

// Copies rows r0..r1 and columns c0..c1 (inclusive) of src into dst, which
// may be src. dst takes width c1 - c0 + 1, rows r1 - r0 + 1, bytes per row
// (width + 7) / 8, src's scale shift and flags, and the page position of
// the rectangle; its ink values are kept. Pixels of the rectangle outside
// src read as clear. An empty rectangle, or one too large for the record,
// gives dst rows, width, size and bytes per row 0.
void glyph_extract_rect(GlyphImage* dst, const GlyphImage* src, int r0, int c0, int r1, int c1);

// Crops src to the bounding box of its ink into dst (which may be src) and
// returns dst's rows. Without ink, dst's rows, width, size and bytes per row
// become 0 (the rest of its header is kept) and the result is 0.
int glyph_ink_bounds(GlyphImage* dst, const GlyphImage* src);
