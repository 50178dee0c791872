// The work unit in which one glyph travels through classification.
#pragma once

#include "1_base/records.h"
#include "2_records/glyph_image.h"

struct StoredGlyph;

// Allocated on the page list by heap_alloc_blocks; a ring of holders
// stands for a multi-glyph result.
struct GlyphHolder {
  GlyphHolder* next;
  GlyphHolder* prev;
  CharRecord* char_record;    // points at `record` below
  GlyphImage* glyph_image;    // points at `glyph` below
  StoredGlyph* stored_glyph;  // page glyph store entry, or null
  GlyphImage glyph;
  CharRecord record;
};

// A ring of `count` zeroed holders on the page list, each pointing at its
// own record and glyph; null (nothing kept) when the heap cannot give them.
GlyphHolder* heap_alloc_blocks(int count);
// The number of holders in a ring; 0 for none.
int holder_ring_count(const GlyphHolder* ring);
