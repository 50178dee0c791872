// The glyph queue: glyphs that classification could not read wait here
// behind a reject record of the page character buffer; a flush classifies
// them again, cuts known glyphs of the page glyph store out of them, splits
// them at blank rows and columns, and writes every result at the place of
// its reject record.
//
// Nodes are movable blocks of the queue's own pool (on the page list), in
// four rings: pending, rest, waiting and saved.
#pragma once

#include <cstdint>

#include "1_base/records.h"
#include "2_records/glyph_image.h"

struct StoredGlyph;
struct LineGeometry;

// One queued glyph; a block payload of the queue pool.
struct GlyphQueueNode {
  StoredGlyph* left_match;
  StoredGlyph* right_match;
  uint16_t key;      // glyph id of its placeholder record, 0 before one
  int16_t index;     // where its records go next in the character buffer
  int16_t left_row;  // rows of the matches within the image
  int16_t right_row;
  uint16_t emitted;  // records written since its placeholder
  uint16_t reserved;
  BitImage image;  // followed by the bits
};

enum : int { kQueuePending = 0, kQueueRest = 1, kQueueWaiting = 2, kQueueSaved = 3 };

// Creates the queue pool of `size` bytes on the page list; empties the
// queue.
void glyph_queue_init(int size);
// Copies the image into a pending node for the record at index; a full
// pool leaves the glyph unqueued.
void glyph_queue_add(const BitImage* image, int record_index);
int glyph_queue_node_size(const BitImage* image);
int glyph_queue_pool_free();
inline void glyph_queue_add(const GlyphImage* g, int record_index) {
  glyph_queue_add(&g->header, record_index);
}
inline int glyph_queue_node_size(const GlyphImage* g) { return glyph_queue_node_size(&g->header); }
// The number of glyphs queued (pending or waiting since the last flush).
int glyph_queue_pending_count();
// Nodes of a ring (tests and the word pass).
int glyph_queue_count_in(int queue);
const BitImage* glyph_queue_find(uint16_t key, int queue);
void glyph_queue_set_record(uint16_t key, int record_index);
// Moves the record index of the last `count` pending glyphs (the ones
// queued most recently) by delta, wherever they lie on the page.
void glyph_queue_shift_last(int count, int delta);
void glyph_queue_drop_pending();
void glyph_queue_save_pending();
void glyph_queue_restore_pending();
void glyph_queue_clear_pending();
// The geometry of the buffer line that holds record index, fitted from its
// records; out's min_top and max_bottom 0 when it has none.
void glyph_queue_line_geometry(int index, int char_count, const CharRecord* records,
                               LineGeometry* out);
// Classifies the queued glyphs again and writes their results into the
// buffer. 1 when the pool stays short of room (below a quarter of its
// size) afterwards, so that the caller ends the batch too.
int glyph_queue_flush(int* char_count, int* first_unflushed, CharRecord* records);
