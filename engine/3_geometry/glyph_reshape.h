// Glyph reshaping: turning a glyph about its diagonal and halving it down
// to a size the classifiers take.
#pragma once

struct GlyphImage;

// ---- glyph transposition ----------------------------------------------------

// dst becomes src turned about its diagonal: row n of dst is column n of src
// read from the top. Rows and width exchange, bytes per row = (old rows +
// 7) / 8, page top and left exchange, scale shift and flags are copied, and
// dst's ink values are kept. dst must not be src. A result that would not
// fit into dst's record gives dst rows, width, size and bytes per row 0.
void glyph_transpose(GlyphImage* dst, const GlyphImage* src);
// The same, with the bits ORed into a dst that already holds an image of
// the transposed size.
void glyph_transpose_or(GlyphImage* dst, const GlyphImage* src);

// ---- glyph reduction ------------------------------------------------------------

// Halves src into dst (which may be src) until it has at most max_rows rows
// and max_width columns, at least once; maxima below 1 count as 1. Each step
// keeps rows 0, 2, 4, ... and the left pixel of each pair, halves bytes per
// row, raises the scale shift, cuts rows and width that would reach past
// the page's bottom or right edge at the new scale, and crops the image to
// its ink. Returns dst's rows: 0 for an image without ink, or when the first
// halving would not fit into a glyph record (dst's sizes are then 0).
int glyph_reduce_to_fit(GlyphImage* dst, const GlyphImage* src, int max_rows, int max_width);
int glyph_reduce_to_64(GlyphImage* dst, const GlyphImage* src);
