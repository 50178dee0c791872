// Engine heap, lists and pools.
//
// All engine memory lives in one address range that the engine reserves
// once: the arena (which holds the engine pool) near its start and the large
// blocks behind it. Block links are 32-bit offsets within that range, so a
// block header is three 32-bit words as the pool's arithmetic expects
// (12-byte header, 16-byte granules); payloads are handed out as native
// pointers.
//
// Granule boundaries lie 4 bytes before 16-byte boundaries, so that every
// payload (behind its 12-byte header) is 16-byte aligned and can hold
// native pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "1_base/records.h"

// ---- the engine address range --------------------------------------------

// Offset of an address within the engine range; 0 is never a valid address
// (the first page of the range is never used), so it serves as null.
using EngineOffset = uint32_t;

// Layout of the range: an unused first page, the arena zone, the large-block
// zone.
constexpr uint64_t kEngineRangeBytes = uint64_t{1} << 30;
constexpr uint32_t kArenaZoneStart = 4096;
constexpr uint32_t kLargeZoneStart = uint32_t{256} << 20;

// Reserves the engine address range once per process (idempotent) and
// returns its base. The range is address space only until used.
uint8_t* engine_range_base();
// Offset of an address inside the range (0 for null); an address outside
// the range raises 1901.
EngineOffset engine_offset_of(const void* address);
// Address of an offset (null for 0); an offset outside the range raises 1901.
void* engine_address_of(EngineOffset offset);
bool engine_range_contains(const void* address);

// Takes the arena of `bytes` at the start of the arena zone (the first call
// only; later calls return the same arena until it is released). Null when
// the budget cannot be had.
void* engine_arena_take(size_t bytes);
size_t engine_arena_size();
// Makes the first `bytes` of the arena (at most all of it) present in one
// go, so that the heap's first use of them does not fault page by page.
// Returns the bytes present so far from this call and earlier ones: 0
// without an arena, or where the system cannot do it.
size_t engine_arena_populate(size_t bytes);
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
// A ring head that is no block (an owner field in a record) has the same
// three words, its size 0; only the links of a head are ever touched.
struct BlockHeader {
  EngineOffset next;
  EngineOffset prev;
  int32_t size;
};
static_assert(sizeof(BlockHeader) == 12);

constexpr long kBlockHeaderBytes = 12;
// Largest payload a block may have (requests at or above it are refused).
constexpr long kMaxPayloadBytes = 0x7FFFFFFFL - 12;

struct Pool;
// Bytes of a pool header at the start of the memory it manages.
constexpr long kPoolHeaderBytes = 36;

inline void* block_payload(BlockHeader* block) { return block + 1; }
inline BlockHeader* payload_block(void* payload) {
  return static_cast<BlockHeader*>(payload) - 1;
}
inline long block_bytes(const BlockHeader* block) {
  return block->size < 0 ? -long{block->size} : long{block->size};
}
inline bool block_is_movable(const BlockHeader* block) { return block->size < 0; }
inline void block_make_movable(BlockHeader* block) {
  if (block->size > 0) block->size = -block->size;
}
// Whole-block bytes for a payload of n bytes: n + 12 rounded up to 16;
// -1 when n is negative or too large.
long block_bytes_for(long payload_bytes);

// Rings of blocks (offset links). A head is part of its ring; an empty ring
// is a head that points to itself.
BlockHeader* block_next(const BlockHeader* block);
BlockHeader* block_prev(const BlockHeader* block);
BlockHeader* block_ring_init(BlockHeader* node);
// Splices `node` (and any ring that it heads) in after `after`.
BlockHeader* block_ring_insert_after(BlockHeader* node, BlockHeader* after);
BlockHeader* block_ring_unlink(BlockHeader* node);
bool block_ring_empty(const BlockHeader* head);
int block_ring_count(const BlockHeader* head);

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
long pool_largest_free(const Pool* pool);
int pool_free_block_count(const Pool* pool);
bool pool_contains(const Pool* pool, const void* address);

// ---- the engine heap --------------------------------------------------------

enum : int {
  kAllocLargeBlock = 0x1,  // alloc: may take a large block; _at/realloc: raise
  kAllocZero = 0x2,
  kAllocFill = 0x4,        // 0xFF fill, only without kAllocZero
  kAllocNoPurge = 0x8,
  kAllocUncounted = 0x10,
  kAllocPlaneOne = 0x20,   // no effect here
};

// Creates the engine pool over the area (which must lie in the engine
// range) and the page-list head. Every large block of the previous heap is
// given back and the page store forgets the previous page.
void heap_init(void* area, size_t bytes);

// The one tenant that keeps native pointers into movable heap blocks and can
// give memory back (the page store): told when the heap is re-created and
// when its blocks have moved, asked to purge when a request cannot be
// served (true: try the request again).
struct HeapTenant {
  bool (*purge)(int flags, long bytes);
  void (*discard)();
  void (*moved)();
};
void heap_set_tenant(const HeapTenant* tenant);
// Head of the page list (its header); an owner for engine_alloc.
BlockHeader* page_list();
// Counts heap_init calls, so that a module can tell whether the blocks it
// remembers still exist.
long heap_generation();

// Injected failures (fault.h): each engine_alloc, engine_alloc_at and
// growing engine_realloc is one pool request, asked once. When it is failed
// the pool counts as full for that whole call: the page store's purge runs
// once (unless flag 8), the retry fails again, and then the call ends as a
// full pool would: a large block for flag 1 above 512 bytes (itself a
// request, as is its tracking record), else null, 1903 or 1904. So arming
// request n makes exactly one caller see the failure it must handle;
// fault_arm(n, true) makes the large-block fallback fail too. pool_alloc,
// pool_alloc_at and a growing pool_resize ask for themselves (other pools).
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
long heap_largest_free();
long heap_room_after(const void* address);
void heap_compact();
// Claims again, at its old place and without a fault check, a block that was
// just freed (undoes a release when what should replace it cannot be had).
BlockHeader* heap_reclaim(void* header_address, long block_bytes);
Pool* engine_pool();
long heap_failure_count();

void* large_block_alloc(long bytes);
int large_block_free(void* payload);
void large_blocks_free_all();
long large_block_count();
long large_block_bytes();
bool is_large_block(const void* payload);

void* rebase_pointer(void* pointer, const void* low, const void* high, ptrdiff_t delta);
