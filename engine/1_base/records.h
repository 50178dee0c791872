// Records that every engine stage exchanges.
//
// These are in-memory records: their field order follows the engine's
// layout, but nothing writes them to a file by copying, so their sizes are
// checked only where the layout matters to address arithmetic.
#pragma once

#include <cstdint>

// One reading of the page: the unit of the page character buffer.
struct CharRecord {
  int16_t code;
  int16_t top;
  int16_t left;
  int16_t height;
  int16_t width;
  int16_t alt_code;
  int16_t font_class;
  uint16_t glyph_id;
  uint32_t flags;
  uint16_t shape_detail;
  uint16_t line_flags;
  uint8_t accent;
  uint8_t ink_percent;
  uint8_t median_ink_row;
  uint8_t style_slant;
  uint8_t member_mask;
  uint8_t confidence;
  uint8_t pass_value;
  uint8_t word_flags;
};
static_assert(sizeof(CharRecord) == 32);

// Line flags of a CharRecord.
enum : uint16_t {
  kLineWordStart = 0x1,
  kLineWordEnd = 0x2,
  kLineEnd = 0x4,
  kLineDeleted = 0x8,
  kLineUncertain = 0x10,
  kLineBold = 0x20,
  kLineJoinNext = 0x40,
  kLineUnderlined = 0x80,
};

// Header of a 1-bit image; the rows follow it (most significant bit
// leftmost, set bit = ink). Page extent = image extent << scale_shift.
struct BitImage {
  int16_t rows;
  int16_t width;
  uint16_t size;  // bytes of the pixel rows
  int16_t bytes_per_row;
  int16_t top;
  int16_t left;
  int16_t scale_shift;
  uint8_t ink_percent;
  uint8_t median_ink_row;
  uint32_t flags;  // 0x100: a piece split off another glyph

  // The rows follow the header in the same block (a glyph record, a line
  // image); computed from the header's address so that the compiler does
  // not take the header object's own size as the bound.
  uint8_t* bits() {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(this) + sizeof(BitImage));
  }
  const uint8_t* bits() const {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(this) + sizeof(BitImage));
  }
  uint8_t* row(int r) { return bits() + r * bytes_per_row; }
  const uint8_t* row(int r) const { return bits() + r * bytes_per_row; }
};
static_assert(sizeof(BitImage) == 20);

enum : uint32_t { kBitImageSplitPiece = 0x100, kBitImageCutAlongPath = 0x400 };
