/*
 * Keeps a fixed array of equal-sized list elements on the engine heap and hands them out one at a
 * time. An element counts as free only while both its links point at a file-local sentinel, so the
 * pool needs no free list, and in_use counts the taken elements. create allocates the record
 * first, then the element block, and reset marks every element free. alloc takes the first free
 * element in index order; release marks an element free again and leaves unlinking to the caller.
 * grow reallocates the block, rebases links that pointed into it and reports how far it moved.
 */
#include "2_records/node_pool.h"

#include <cstring>

#include "1_base/error.h"

namespace {

// Both links of a free element point here.
ListNode free_sentinel;

ListNode* element_at(const NodePool* pool, uint32_t i) {
  // The size_t cast keeps index times stride from overflowing 32 bits on large pools.
  return reinterpret_cast<ListNode*>(pool->elements + size_t(i) * node_pool_stride(pool));
}

void mark_free(ListNode* e) {
  e->next = &free_sentinel;
  e->prev = &free_sentinel;
}

NodePool* create(uint32_t count, uint32_t payload_size, BlockHeader* owner) {
  if (count == 0 || payload_size == 0) throw_error(kErrNodePoolEmptyRequest);
  // The record is zeroed, so the fields reset does not set, such as reserved, start at zero.
  auto* pool = static_cast<NodePool*>(engine_alloc(1, sizeof(NodePool), kAllocLargeBlock | kAllocZero, owner));
  if (!pool) return nullptr;
  pool->payload_size = payload_size;
  pool->capacity = count;
  pool->elements = static_cast<uint8_t*>(
      engine_alloc(long(count), long(node_pool_stride(pool)), kAllocLargeBlock, owner));
  if (!pool->elements) {
    engine_free(pool);
    return nullptr;
  }
  node_pool_reset(pool);
  return pool;
}

}  // namespace

size_t node_pool_stride(const NodePool* pool) {
  // The payload is rounded up to the link alignment; with an alignment of 8, a payload of 10 takes
  // 16 bytes after the links.
  return sizeof(ListNode) + ((size_t(pool->payload_size) + alignof(ListNode) - 1) & ~(alignof(ListNode) - 1));
}

NodePool* node_pool_create(uint32_t count, uint32_t payload_size) { return create(count, payload_size, nullptr); }

void node_pool_free(NodePool* pool) {
  if (!pool) return;
  // The block was taken after the record: on the page list, freeing the
  // record first would free the block with it.
  engine_free(pool->elements);
  engine_free(pool);
}

void node_pool_reset(NodePool* pool) {
  pool->in_use = 0;
  pool->reserved = 0;
  list_init(&pool->head);
  for (uint32_t i = 0; i < pool->capacity; ++i) mark_free(element_at(pool, i));
}

uint32_t node_pool_capacity(const NodePool* pool) { return pool->capacity; }
uint32_t node_pool_free_count(const NodePool* pool) { return pool->capacity - pool->in_use; }
ListNode* node_pool_list_head(NodePool* pool) { return &pool->head; }

bool node_pool_is_free(const ListNode* e) { return e->next == &free_sentinel && e->prev == &free_sentinel; }

ListNode* node_pool_alloc(NodePool* pool) {
  if (pool->in_use == pool->capacity) throw_error(kErrNodePoolFull);
  // A linear scan, so each allocation costs up to capacity checks.
  for (uint32_t i = 0; i < pool->capacity; ++i) {
    ListNode* e = element_at(pool, i);
    if (!node_pool_is_free(e)) continue;
    e->next = nullptr;
    e->prev = nullptr;
    ++pool->in_use;
    return e;
  }
  throw_error(kErrNodePoolFull);  // the count says there is room but no element is free
}

void node_pool_release(NodePool* pool, ListNode* element) {
  if (pool->in_use == 0) throw_error(kErrNodePoolNothingInUse);
  --pool->in_use;
  mark_free(element);
}

int node_pool_grow(NodePool* pool, uint32_t capacity, ptrdiff_t* moved) {
  *moved = 0;
  if (capacity <= pool->capacity) throw_error(kErrNodePoolNotGrown);
  const size_t stride = node_pool_stride(pool);
  uint8_t* old = pool->elements;
  // The old block's end is taken before the realloc so that rebase can tell which links pointed
  // into it.
  const uint8_t* old_end = old + size_t(pool->capacity) * stride;
  auto* fresh = static_cast<uint8_t*>(engine_realloc(old, long(size_t(capacity) * stride), 0));
  if (!fresh) return 0;
  const ptrdiff_t delta = fresh - old;
  pool->elements = fresh;
  // Links into the old block follow it; links elsewhere (the sentinel, a
  // caller's list head) stay.
  auto rebase = [&](ListNode*& link) {
    link = static_cast<ListNode*>(rebase_pointer(link, old, old_end, delta));
  };
  rebase(pool->head.next);
  rebase(pool->head.prev);
  // Only taken elements are rebased, because free ones point at the sentinel, which never moves.
  for (uint32_t i = 0; i < pool->capacity; ++i) {
    ListNode* e = element_at(pool, i);
    if (node_pool_is_free(e)) continue;
    rebase(e->next);
    rebase(e->prev);
  }
  // The realloc leaves the new tail uninitialised, so each new element is marked free here.
  for (uint32_t i = pool->capacity; i < capacity; ++i) mark_free(element_at(pool, i));
  pool->capacity = capacity;
  *moved = delta;
  return 1;
}
