// Engine heap, lists and pools.
//
// All engine memory lives in one address range that the engine reserves
// once: the arena (which holds the engine pool) at its start and the large
// blocks behind it. Block links are 32-bit offsets within that range, so a
// block header is three 32-bit words as the pool's arithmetic expects
// (12-byte header, 16-byte granules); payloads are handed out as native
// pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

// ---- the engine address range --------------------------------------------

// Offset of an address within the engine range; 0 is never a valid block.
using EngineOffset = uint32_t;

// Reserves the engine address range once per process (idempotent) and
// returns its base. The range is address space only until used.
uint8_t* engine_range_base();
EngineOffset engine_offset_of(const void* address);
void* engine_address_of(EngineOffset offset);

// Takes the arena of `bytes` at the start of the range (the first call of
// the process only; later calls return the same arena). Null when the
// budget cannot be had.
void* engine_arena_take(size_t bytes);
size_t engine_arena_size();
// Gives the arena back (process end, tests).
void engine_arena_release();

// ---- circular doubly linked lists (native pointers) ----------------------

struct ListNode {
  ListNode* next;
  ListNode* prev;
};

ListNode* list_init(ListNode* node);
ListNode* list_insert_after(ListNode* node, ListNode* after);
ListNode* list_unlink(ListNode* node);
int list_count(const ListNode* head);

// ---- pools ----------------------------------------------------------------

// Block header: ring links as offsets, then the size of the whole block
// (header included, a multiple of 16); negative size = movable block.
struct BlockHeader {
  EngineOffset next;
  EngineOffset prev;
  int32_t size;
};
static_assert(sizeof(BlockHeader) == 12);

struct Pool;

inline void* block_payload(BlockHeader* block) { return block + 1; }
inline BlockHeader* payload_block(void* payload) {
  return static_cast<BlockHeader*>(payload) - 1;
}

// Block-ring helpers (offset links), used by owners that walk their blocks.
BlockHeader* block_next(const BlockHeader* block);
BlockHeader* block_prev(const BlockHeader* block);

Pool* pool_create(void* area, size_t bytes);
void pool_add_area(Pool* pool, void* area, size_t bytes);
BlockHeader* pool_alloc(Pool* pool, long count, long size);
BlockHeader* pool_alloc_at(Pool* pool, void* header_address, long bytes);
long pool_free(Pool* pool, BlockHeader* block);
BlockHeader* pool_resize(Pool* pool, BlockHeader* block, long bytes);
long pool_shrink_block(Pool* pool, BlockHeader* block, long bytes);
long pool_room_after(Pool* pool, const void* address);
void pool_compact(Pool* pool);
void pool_rewind(Pool* pool);
long pool_bytes_in_use(const Pool* pool);
long pool_bytes_free(const Pool* pool);

// ---- the engine heap --------------------------------------------------------

enum : int {
  kAllocLargeBlock = 0x1,  // alloc: may take a large block; _at/realloc: raise
  kAllocZero = 0x2,
  kAllocFill = 0x4,        // 0xFF fill, only without kAllocZero
  kAllocNoPurge = 0x8,
  kAllocUncounted = 0x10,
  kAllocPlaneOne = 0x20,   // no effect here
};

void heap_init(void* area, size_t bytes);
// Head of the page list (its header); an owner for engine_alloc.
BlockHeader* page_list();

void* engine_alloc(long count, long size, int flags, BlockHeader* owner);
void* engine_alloc_at(void* address, long count, long size, int flags, BlockHeader* owner);
long engine_free(void* payload);
void* engine_realloc(void* payload, long bytes, int flags);
void heap_resize_block(void* payload, long count, long size);
void heap_shrink_block(void* payload, long count, long size);
BlockHeader* page_heap_top();
void page_heap_pop_to(BlockHeader* top);
void heap_free_list(void* payload);
void heap_unlink_free(void* payload);
void heap_release_block(void* payload);
struct GlyphHolder;
GlyphHolder* heap_alloc_blocks(int count);
long heap_largest_free();
long heap_room_after(const void* address);
void heap_compact();
Pool* engine_pool();
long heap_failure_count();

void* large_block_alloc(long bytes);
int large_block_free(void* payload);
void large_blocks_free_all();
long large_block_count();
long large_block_bytes();

void* rebase_pointer(void* pointer, const void* low, const void* high, ptrdiff_t delta);
