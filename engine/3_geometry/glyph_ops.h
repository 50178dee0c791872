// Glyph image operations on the BitImage header and bitmap of a GlyphImage.
//
// A glyph's bitmap normally stays within 64 x 64, but a freshly cut cell may
// be larger and run over the feature fields behind the bitmap; no operation
// here writes beyond the GlyphImage record, but a shear whose caller asks
// for more than 64 columns, which writes into a work image (work_glyph.h).
// Page position of image pixel (r, c): top + (r << scale_shift),
// left + (c << scale_shift).
#pragma once

#include <cstddef>
#include <cstdint>

#include "2_records/glyph_image.h"

// Bytes of pixel rows a GlyphImage record can hold (bitmap and the feature
// fields it may run over).
inline constexpr long kGlyphRecordBitmapBytes =
    static_cast<long>(sizeof(GlyphImage) - offsetof(GlyphImage, bitmap));

// ---- cropping -----------------------------------------------------------------

// Copies rows r0..r1 and columns c0..c1 (inclusive) of src into dst, which
// may be src. dst takes width c1 - c0 + 1, rows r1 - r0 + 1, bytes per row
// (width + 7) / 8, src's scale shift and flags, and the page position of
// the rectangle; its ink values are kept. Pixels of the rectangle outside
// src read as clear. An empty rectangle, or one too large for the record
// (unless it lies inside src and dst is src: a work image is cropped in
// itself), gives dst rows, width, size and bytes per row 0.
void glyph_extract_rect(GlyphImage* dst, const GlyphImage* src, int r0, int c0, int r1, int c1);
// The same into a dst whose bitmap holds `capacity` bytes (a work image
// holds kWorkGlyphBitmapBytes), for crops wider than a record.
void glyph_extract_rect_sized(GlyphImage* dst, long capacity, const GlyphImage* src, int r0, int c0,
                              int r1, int c1);

// Crops src to the bounding box of its ink into dst (which may be src: then
// any size) and returns dst's rows. Without ink, dst's rows, width, size and bytes per row
// become 0 (the rest of its header is kept) and the result is 0.
int glyph_ink_bounds(GlyphImage* dst, const GlyphImage* src);
int glyph_ink_bounds_sized(GlyphImage* dst, long capacity, const GlyphImage* src);

// ---- ink statistics -------------------------------------------------------------

// Engine state of the glyph operations.
struct GlyphOpsState {
  int glyph_ink_percent;  // the ink percentage glyph_ink_stats last computed
};
GlyphOpsState& glyph_ops_state();

// Sets the header's ink percent and median ink row (and glyph_ink_percent)
// and returns the median row: one more than the rows taken from the top
// while the ink above them is at most half; rows + 1 without ink.
int glyph_ink_stats(GlyphImage* glyph);

// ---- closed counters -------------------------------------------------------------

// A white region the glyph's ink closes on every side (white joined by
// edges, ink also by corners): its pixel count and its bounding rows and
// columns, inclusive.
struct GlyphHole {
  int pixels = 0;
  int top = 0, left = 0, bottom = -1, right = -1;
};
// The largest closed white region of the glyph; pixels 0 when it has none
// or is larger than 64 x 64.
GlyphHole glyph_largest_hole(const GlyphImage* glyph);

// ---- glyphs from page boxes --------------------------------------------------------

// One glyph image from the page image under the boxes of n records (an
// array of n record pointers), halved until it is below 64 x 64. 1 when
// built; 0 for an empty union or when the line buffer cannot be had.
int glyph_from_boxes_raw(GlyphImage* glyph, CharRecord* const* records, int n);
// The same, cropped to its ink: 1 when any ink remains.
int glyph_from_boxes(GlyphImage* glyph, CharRecord* const* records, int n);

// ---- splits ------------------------------------------------------------------------

// One column per glyph row: where that row is cut. Columns are 16-bit so
// that pieces wider than a byte's range do not wrap; the cut table and the
// cut along a stroke path use the same type.
using GlyphCutColumn = uint16_t;

// The first argument receives the left (top) piece and the glyph keeps the
// right (bottom) piece; both are cropped to their ink. The records must be
// distinct. Each returns the rows of the glyph's piece, but
// glyph_split_at_row, which returns the rows of the top piece.
// Column c (row r) belongs to neither piece.
int glyph_split_at_column(GlyphImage* left, GlyphImage* glyph, int c);
int glyph_split_at_row(GlyphImage* top, GlyphImage* glyph, int r);
// Per row with cut column c: below the width, columns 0..c leave the glyph
// and c.. leave the left piece; at the width the row goes to the left
// piece, beyond it to the glyph.
int glyph_split_along_path(GlyphImage* left, GlyphImage* glyph, const GlyphCutColumn* cuts);
// The same with a left image of `capacity` bitmap bytes.
int glyph_split_along_path_sized(GlyphImage* left, long capacity, GlyphImage* glyph,
                                 const GlyphCutColumn* cuts);
// Split at the first empty column (row) inside the glyph: 1 when split.
int glyph_split_at_blank_column(GlyphImage* left, GlyphImage* glyph);
int glyph_split_at_blank_row(GlyphImage* top, GlyphImage* glyph);

// ---- erosion, rotation and shear ------------------------------------------------------

// Erosion by the 4-neighbourhood, dropping the first and last row, cropped
// into dst (which may be src); returns dst's rows (0 below 3 rows). dst's
// left moves one source pixel left when it has rows; its top is not
// corrected for the dropped row. Uses the scratch glyph.
int glyph_erode(GlyphImage* dst, const GlyphImage* src);
// The same into a dst of `capacity` bitmap bytes.
int glyph_erode_sized(GlyphImage* dst, long capacity, const GlyphImage* src);
// A quarter turn clockwise in place: pixel (r, c) goes to (c, rows - 1 - r);
// the spare bits of the old rows become empty rows at the bottom. Only a
// glyph whose bitmap fits 512 bytes before and after turns; 1 when turned.
int glyph_rotate_quarter(GlyphImage* glyph);
// A half turn in place: bitmap bytes and their bits reversed; the header
// stays, so each row's spare bits end up at its left.
void glyph_rotate_half(GlyphImage* glyph);
// A half turn in place that keeps every row's pixels at its start: as
// glyph_rotate_half, then each row shifted left over its spare bits, so
// the result is the glyph's pixel-by-pixel half turn.
void glyph_rotate_half_aligned(GlyphImage* glyph);
// Shears src into dst: row r moves right by the angle's offset (degrees,
// -89..89, else error 2201). While the result would be limit or more
// columns wide, src is replaced by a halved copy in the scratch glyph.
// Returns the amount every row was moved back left (source pixel (r, c)
// lands in column c + offset(r) - result). A source without ink, or a
// limit of 1 or less, which no image can meet, gives dst rows, width, size
// and bytes per row 0 and returns 0. dst must hold rows x ((limit + 6) / 8)
// bytes: a GlyphImage for limits up to 64, a work image beyond.
int glyph_shear_limited(GlyphImage* dst, const GlyphImage* src, int angle, int limit);
int glyph_shear(GlyphImage* dst, const GlyphImage* src, int angle);
// Adds the shear offset of sample i (plus base) to sample i of each of the
// count rows of n (<= 64) unsigned bytes, clamped to 0..limit - 1. An angle
// outside -89..89 raises 2202.
void shear_sample_rows(uint8_t** rows, int count, int n, int limit, int angle, int base);
// The same for one path of n 16-bit cut columns (any n), clamped to
// 0..limit - 1.
void shear_cut_columns(GlyphCutColumn* columns, int n, int limit, int angle, int base);
// Where an accent or dot separates from the letter body, from the glyph's
// own features (built here): kind 0 (none, row 0) to 4, the row in *row.
int find_accent_split_row(GlyphImage* glyph, int* row);
