// Bitmap smoothing and page band copies.
//
//   copy_page_band          a page rectangle into a padded work bitmap
//   smooth_bitmap_patterns  evens out ragged edges of a work bitmap in place
//   smooth_glyph            a smoothed copy of a cut-out glyph
//
// Every pixel of a band is replaced by a weighted vote over its own row
// window and the window of one partner row; the vote threshold is chosen
// per band from a histogram of its 3 x 3 pixel patterns. The histogram,
// the threshold and the decision tables are engine-wide state: the module
// must not be entered again while it runs.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

// A work bitmap: 1 bit a pixel, most significant bit leftmost, set = ink.
// The area of interest carries a margin of 8 pixels on every side: the
// pattern statistics read rows 7 onward, the filter rewrites rows from 8 on.
struct SmoothBand {
  uint8_t* bits;   // first row
  int32_t width;   // pixels
  int32_t rows;
  int32_t stride;  // bytes per row
};

// Bytes per row of a work bitmap of `pixels` pixels: whole bytes rounded up
// to a multiple of 4.
inline int32_t smooth_band_stride(int pixels) { return (((pixels + 7) / 8) + 3) & ~3; }

// Copies `rows` rows from page row y and `width` pixels from page column x of
// image plane 0 or 1 into dst, each row with `pad` clear pixels at its left
// and every bit right of pad + width cleared; dst's stride is
// smooth_band_stride(pad + width). Pixels outside the stored page read as
// clear. With dst null a block of stride x rows bytes is taken with
// engine_alloc (large blocks allowed, no owner; the caller frees it) and
// returned, null when it cannot be had. Leaves `plane` selected.
// Raises 6900 for any other plane.
uint8_t* copy_page_band(int y, int x, int rows, int width, int plane, int pad, uint8_t* dst);

// Smooths the band in place: 0. When no pattern can be sampled (at most 16
// rows, or fewer than 3 whole bytes per row) the band is left unchanged: 1.
int smooth_bitmap_patterns(const SmoothBand* band);

// A smoothed copy of glyph in a block of its own (engine_alloc, no owner; the
// caller frees it); glyph itself is not changed. Null, with nothing touched,
// when memory cannot be had.
GlyphImage* smooth_glyph(const GlyphImage* glyph);
