// Page image store: the page bitmap in 32-row strips on the engine heap.
//
// Every strip is kept raw until the heap runs short; then strips are
// compressed with a row run-length code and read back through a small cache
// of strip buffers in least-recently-used order. All blocks of the store are
// movable; after a compaction the store rebuilds its row pointers from the
// blocks' owner links. Plane 0 holds the page; plane 1 has the same geometry
// and no strips.
#pragma once

#include <cstdint>

#include "1_base/heap.h"

// One per 32 rows of plane 0.
struct StripDescriptor {
  // The rows when they can be read directly: the raw block, or the cache
  // buffer of the most recently used cached strip; else null.
  uint8_t* active;
  // The rows in a cache buffer, or null.
  uint8_t* cached;
  // Ring head owning the stored block (raw rows or codes); compaction keeps
  // the ring's links right when the block moves.
  BlockHeader block;
  void* reserved;
  // Bytes of the stored block's data.
  int32_t stored_size;
  int16_t bytes_per_row;
  // 1 when the stored block holds codes. The size alone cannot tell: a code
  // may be exactly as long as the raw rows.
  uint8_t encoded;
};

// Geometry and bookkeeping of one plane.
struct StorePlane {
  int width;
  int height;
  int words_per_row;
  int strip_count;
  int bytes_per_row;
  int height_eighths;
  StripDescriptor* table;  // null for plane 1
  int compress_pos;
  int descriptor_count;
  int cache_counter;
  BlockHeader* cache_ring;  // buffers, most recently used first
  int cache_bytes_per_row;
};

// Sets both planes up for a page; prints the trace line. Returns the encode
// buffer. Raises 3002 for a size that is no multiple of 32 / bits_per_pixel
// and 3001 when the store's tables cannot be had.
uint8_t* image_init(int width, int height, int bits_per_pixel);
void image_plane_select(int plane);
int image_plane_current();
const StorePlane& image_plane(int plane);

// Takes a raw 32-row strip (a heap block of 32 x bytes-per-row bytes, which
// the store owns from now on).
void strip_store_put(int index, int strip_count, void* buffer);
// Row y of the selected plane; valid until the next store or heap operation.
uint8_t* strip_row_ptr(int y);
// Row y of plane 0 whatever plane is selected (into the store or into the
// scratch row).
const uint8_t* strip_row_copy(int y);

// The heap's out-of-memory call: true when a request of `bytes` should be
// tried again.
bool image_store_purge(int flags, long bytes);
int strips_compress_some();
uint8_t* strip_cache_take_buffer(BlockHeader* ring);
void strip_cache_fill();
int strip_cache_shrink();
void strip_pointers_refresh();

// Encodes the strip's active rows into the encode buffer: the code size, or
// 0 when the strip does not compress well enough.
int strip_encode(StripDescriptor* d);
// The stored codes of an encoded strip, else null.
const uint8_t* strip_load_encoded(StripDescriptor* d);
void strip_clear_frame(int index, uint8_t* rows, int bytes_per_row, int strip_count);

// Row run-length code: bytes written.
int rle_encode_row(uint8_t* out, const uint8_t* row, int w);
// Decodes one row's codes (at most `code_bytes` of them) into a clear row:
// bytes read, or -1 when the codes run past the row or past their end.
int rle_decode_row(uint8_t* row, const uint8_t* codes, int w, long code_bytes);

void spill_reset();

// Hooks of the heap: the heap was re-created (the page is gone), or blocks
// have moved.
void image_store_discard();
void image_store_heap_moved();
// After the error clean-up has freed the large blocks: a store that lost any
// of its memory with them is forgotten, so that nothing reads freed rows.
void image_store_after_cleanup();
// Gives back the page's strip blocks and cache buffers (a repeated set-up).
void image_store_release();
int strip_cache_buffer_count();
