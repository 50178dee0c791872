// A fixed-capacity pool of equal-sized list elements on the engine heap.
//
// Each element is a list node (two links) followed by its payload. An
// element is free exactly when both links point to one engine-wide
// sentinel; a taken element is on some list (the pool's own head or one of
// the caller's). The pool never unlinks an element: callers unlink before
// they release. Errors: 2001 a pool of no elements or no payload, 2002 a
// growth that does not grow, 2003 a release into an empty pool, 2004 an
// element asked of a full pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "1_base/heap.h"
#include "1_base/records.h"

struct NodePool {
  uint32_t in_use;
  uint32_t capacity;
  uint32_t payload_size;
  uint32_t reserved;
  uint8_t* elements;
  ListNode head;
};

// Bytes from one element to the next: the links, the payload rounded up
// so that every element stays aligned for pointers.
size_t node_pool_stride(const NodePool* pool);
inline void* node_payload(ListNode* element) { return element + 1; }

NodePool* node_pool_create(uint32_t count, uint32_t payload_size);
void node_pool_free(NodePool* pool);
void node_pool_reset(NodePool* pool);
uint32_t node_pool_capacity(const NodePool* pool);
uint32_t node_pool_free_count(const NodePool* pool);
ListNode* node_pool_list_head(NodePool* pool);
ListNode* node_pool_alloc(NodePool* pool);
void node_pool_release(NodePool* pool, ListNode* element);
bool node_pool_is_free(const ListNode* element);
// Grows the pool to `capacity` elements; the element block may move.
// Returns 1 when the pool grew (with *moved the distance the block moved,
// possibly 0) and 0 when the heap could not grow it (pool unchanged).
int node_pool_grow(NodePool* pool, uint32_t capacity, ptrdiff_t* moved);

// The word passes' element: a word of the character buffer.
struct WordRecord {
  CharRecord* first;
  CharRecord* end;
  int16_t top, left, height, width;
  uint16_t flags;
  uint16_t item_count;
};
