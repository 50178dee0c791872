// The cut lattice: splitting a glyph of touching characters into pieces.
#pragma once

struct GlyphImage;
struct CharRecord;

// Splits the glyph of record `index` in place in the buffer; the number of
// records added.
int split_touching_forward(GlyphImage* image, int index, int base_depth, int xrow_depth,
                           int style, int queued, int cap_depth, CharRecord* buffer,
                           int* char_count, int* batch_count);
