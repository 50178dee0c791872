// The page glyph store's entry record, as the classifiers and the shape
// tests read and tighten it.
//
// One variable-length block of the store pool: this 40-byte header (the
// pool's block header reused as the ring links and size), then the bitmap,
// the edge and outer masks (rows + 1 rows each) and the inner mask (rows -
// 1 rows), every mask row (width >> 3) + 1 bytes, each part padded to 4
// bytes. Offsets count from the start of the entry.
#pragma once

#include <cstdint>

#include "1_base/heap.h"

struct StoredGlyph {
  BlockHeader block;  // ring links (next: older, prev: newer) and block size
  uint16_t id;
  uint16_t edge_mask;   // offsets of the three masks
  uint16_t outer_mask;  // bits a later glyph must not have as ink
  uint16_t inner_mask;  // bits a later glyph must have
  int16_t rows;
  int16_t width;
  uint8_t bytes_per_row;
  uint8_t scale_shift;
  uint16_t hits;
  int16_t ink;
  int16_t code;
  int16_t alt_code;
  uint16_t shape_detail;
  uint8_t member_mask;
  uint8_t style_slant;
  uint8_t from_earlier_page;
  uint8_t confidence;
};
static_assert(sizeof(StoredGlyph) == 40);

// Bytes of one mask row.
inline int stored_glyph_mask_stride(const StoredGlyph* e) { return (e->width >> 3) + 1; }

inline uint8_t* stored_glyph_bitmap(StoredGlyph* e) {
  return reinterpret_cast<uint8_t*>(e) + sizeof(StoredGlyph);
}
inline uint8_t* stored_glyph_outer_mask(StoredGlyph* e) {
  return reinterpret_cast<uint8_t*>(e) + e->outer_mask;
}
inline uint8_t* stored_glyph_inner_mask(StoredGlyph* e) {
  return reinterpret_cast<uint8_t*>(e) + e->inner_mask;
}
