// Size limits of glyph images and the engine's work image.
//
// A GlyphImage has room for 64 x 64 pixels, but some callers hand the glyph
// operations larger images: a cell bitmap runs over the feature fields until
// it is reduced, and the cut lattice works on pieces reduced only to
// kGlyphReduceLimitBits (at most 64 rows) and shears them to at most
// kGlyphShearLimitBits. A work image must hold the largest of them, so it is
// a GlyphImage record with a longer bitmap behind its header.
#pragma once

#include <cstddef>

#include "2_records/glyph_image.h"

// Pixels (rows x width) of the largest piece the cut lattice reduces to.
constexpr int kGlyphReduceLimitBits = 29376;
// Pixels (rows x width) of the widest shear the cut lattice asks for.
constexpr int kGlyphShearLimitBits = 14688;
// Rows of any glyph image the operations are given.
constexpr int kGlyphLimitRows = 64;

// Bitmap bytes of the largest image: the reduce limit plus the padding of
// each row to whole bytes.
constexpr int kWorkGlyphBitmapBytes = kGlyphReduceLimitBits / 8 + kGlyphLimitRows;
// Bytes of a work image record: header and the larger of that bitmap and
// the bitmap-and-features of a GlyphImage.
constexpr size_t kWorkGlyphBytes =
    sizeof(BitImage) + kWorkGlyphBitmapBytes > sizeof(GlyphImage)
        ? sizeof(BitImage) + kWorkGlyphBitmapBytes
        : sizeof(GlyphImage);

// Longest row, in bytes, of any glyph image.
constexpr int kGlyphLimitRowBytes = kGlyphReduceLimitBits / 8 + 1;

// The engine's scratch glyph: intermediate image of erosion and of the
// shear's halving retry, and home of the companded profile. Its contents
// are undefined between calls; no caller holds it across a call that could
// use it too. kWorkGlyphBytes long.
GlyphImage* glyph_scratch_image();
