// A cache of template scores per page box, so that a box that many
// alternative spellings of a word share is cut from the page and scored
// once, for every code proposed for it.
#pragma once

#include <cstdint>

struct ShapeStoreEntry {
  int16_t top;
  int16_t left;
  int16_t height;
  int16_t width;
  // The glyph found in the box; all 0 until scored.
  int16_t measured_top;
  int16_t measured_left;
  int16_t measured_height;
  int16_t measured_width;
  uint32_t code_count;
  uint8_t* codes;   // one engine code per byte
  uint8_t* scores;  // parallel to codes
  uint8_t ink_percent;
  uint8_t median_row;
  uint32_t code_room;  // bytes of the two lists
};

struct ShapeStore {
  ShapeStoreEntry* entries;
  int32_t capacity;
  int32_t count;
};

// Null when n is not positive or memory is short.
ShapeStore* shape_store_create(int n);
void shape_store_free(ShapeStore* store);
// 2 added, 1 already listed for the box, 0 refused (no store, a box
// outside the page's range or without area, memory short).
int shape_store_add(ShapeStore* store, int top, int left, int height, int width, int code);
// Cuts every entry's glyph from the page image and scores all its codes
// against it at once.
void shape_store_score(ShapeStore* store);
// The cached score of the code at the box, 0 when no glyph was found
// there, 0xFFFF when the box or code is not stored. On a found glyph the
// box moves onto it and its ink figures are returned.
int shape_store_lookup(const ShapeStore* store, int16_t* top, int16_t* left, int16_t* height,
                       int16_t* width, uint8_t* ink, uint8_t* median_row, int code);
