// Engine heap, lists and pools.
//
// One address range holds every engine block: the arena zone (the engine
// pool lives in the arena) and the large-block zone, which a small page
// allocator of this module serves. Links between blocks are offsets into
// the range. Under AddressSanitizer the free space of a pool and the slack
// behind a large block are poisoned, so that a stage which writes past its
// block or keeps a freed one is caught.
#include "1_base/heap.h"

#include <sys/mman.h>

#include <cstring>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/fault.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Without AddressSanitizer the arguments are still evaluated, but nothing is poisoned.
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Pool header: area ring head, free ring head (each three words, the third
// spare), rover, bytes in use, bytes free.
struct Pool {
  // Ring of areas in address order, as pool_add_area inserts them; the head's size is 0.
  BlockHeader areas;
  // Free blocks kept in address order; pool_free_raw, pool_alloc_at_raw and pool_compact all walk
  // the ring relying on that order.
  BlockHeader free;
  // Offset where the next fit search starts; pool_rewind moves it to the lowest free block.
  EngineOffset rover;
  // in_use and free_bytes count whole blocks, headers included.
  int32_t in_use;
  int32_t free_bytes;
};
static_assert(sizeof(Pool) == kPoolHeaderBytes);

namespace {
// The page store, once it has set up a page (see heap_set_tenant).
const HeapTenant* tenant = nullptr;
}  // namespace

// The tenant's purge, discard and moved hooks are called from allocation retries, heap resets and
// compaction.
void heap_set_tenant(const HeapTenant* t) { tenant = t; }

namespace {

constexpr uint32_t kPage = 4096;
// Capacity of the given-back extent table of the large-block zone.
constexpr int kZoneFreeMax = 1024;
// Bound on purge-and-retry rounds of one request (each round compresses at
// most 8 strips, so a page never needs nearly as many).
constexpr int kMaxPurgeRounds = 256;

// Area node: ring links and the area's size (node included), one spare word.
struct AreaNode {
  // links.size holds the area's full byte count, this node included.
  BlockHeader links;
  uint32_t spare;
};
static_assert(sizeof(AreaNode) == 16);

// Tracking record of a large block (the payload of a pool block that sits
// on the large-block list).
struct LargeBlockRecord {
  // Offset of the large block's header; `bytes` is its block size.
  EngineOffset block;
  int32_t bytes;
  uint32_t spare;
};
static_assert(sizeof(LargeBlockRecord) == 12);

struct ZoneExtent {
  // Byte offset from range.base, page-aligned; `pages` is the extent's length.
  uint32_t start;
  uint32_t pages;
};

struct RangeState {
  uint8_t* base = nullptr;
  size_t arena_size = 0;       // bytes asked for; 0 while no arena is taken
  size_t arena_committed = 0;  // bytes made accessible
  size_t arena_populated = 0;  // bytes made present by engine_arena_populate
  // Large-block zone: pages at or above `top` were never handed out (or
  // have been given back); `free_list` holds the given-back extents below it
  // in address order.
  uint32_t top = kLargeZoneStart;
  // Number of live entries in free_list, kept sorted by start.
  int free_count = 0;
  ZoneExtent free_list[kZoneFreeMax];
};
RangeState range;

struct HeapState {
  Pool* pool = nullptr;
  // Head of the page list, which engine_free and page_heap_pop_to use as a stack: its last element
  // is the newest block.
  BlockHeader* page_head = nullptr;
  // Head of the ring of record blocks, one per live large block.
  BlockHeader* large_head = nullptr;
  long large_count = 0;
  long large_bytes = 0;
  long failures = 0;
  // Increases on every heap_init and engine_arena_release and survives the reset of the other
  // fields.
  long generation = 0;
};
HeapState heap;

inline uint8_t* bytes_of(void* p) { return static_cast<uint8_t*>(p); }
inline const uint8_t* bytes_of(const void* p) { return static_cast<const uint8_t*>(p); }
// Offset 0 stands for null, so an offset link of 0 gives a null pointer.
inline BlockHeader* at(EngineOffset offset) {
  return static_cast<BlockHeader*>(engine_address_of(offset));
}
inline EngineOffset off(const void* p) { return engine_offset_of(p); }
inline BlockHeader* block_at(void* p) { return static_cast<BlockHeader*>(p); }
inline BlockHeader* block_after(BlockHeader* b, long bytes) {
  return block_at(bytes_of(b) + bytes);
}

// ---- poisoning --------------------------------------------------------------

// A free pool block keeps its header addressable; its payload is poisoned up
// to the last four bytes, which share a shadow granule with the next header.
void mark_free(BlockHeader* b) {
  // Pool block headers sit 4 bytes past a 16-byte boundary. For a 48-byte free block at 16k+4, the
  // 32 bytes from 16k+16 are poisoned, and the 4 bytes up to the next header stay open.
  if (b->size > 16) HEAP_POISON(bytes_of(b) + 12, b->size - 16);
}
void mark_used(BlockHeader* b) { HEAP_UNPOISON(b, block_bytes(b)); }
void open_header(void* p) { HEAP_UNPOISON(p, sizeof(BlockHeader)); }

// ---- the large-block zone -------------------------------------------------

uint32_t pages_for(long block_bytes) {
  // A large block's header starts 4 bytes into its first page, hence the extra 4. A 4092-byte
  // block needs 1 page; a 4093-byte block needs 2.
  return static_cast<uint32_t>((4 + block_bytes + kPage - 1) / kPage);
}

bool zone_commit(uint32_t start, uint32_t pages) {
  uint8_t* p = range.base + start;
  // The reservation is PROT_NONE until committed; a failed mprotect leaves the pages untouched.
  if (mprotect(p, size_t{pages} * kPage, PROT_READ | PROT_WRITE) != 0) return false;
  HEAP_UNPOISON(p, size_t{pages} * kPage);
  return true;
}

void zone_decommit(uint32_t start, uint32_t pages) {
  uint8_t* p = range.base + start;
  // The shadow is cleared before release, so pages handed out later start unpoisoned.
  HEAP_UNPOISON(p, size_t{pages} * kPage);
  // DONTNEED drops the contents, and PROT_NONE then makes any stray access fault.
  madvise(p, size_t{pages} * kPage, MADV_DONTNEED);
  mprotect(p, size_t{pages} * kPage, PROT_NONE);
}

void zone_remove_extent(int i) {
  // Shifts the later entries down one place, keeping the table sorted.
  for (int j = i; j + 1 < range.free_count; ++j) range.free_list[j] = range.free_list[j + 1];
  --range.free_count;
}

// Gives pages back; the extent merges with its neighbours and with the
// untouched top of the zone.
void zone_give(uint32_t start, uint32_t pages) {
  if (pages == 0) return;
  zone_decommit(start, pages);
  // Finds the first extent that starts at or after `start`.
  int i = 0;
  while (i < range.free_count && range.free_list[i].start < start) ++i;
  bool merged = false;
  if (i > 0) {
    ZoneExtent& before = range.free_list[i - 1];
    // The new pages directly follow the previous extent, so they join it; i then names that grown
    // entry.
    if (before.start + before.pages * kPage == start) {
      before.pages += pages;
      merged = true;
      --i;
    }
  }
  if (!merged) {
    // Otherwise the new pages may end exactly where the next extent begins; that extent then
    // starts earlier.
    if (i < range.free_count && start + pages * kPage == range.free_list[i].start) {
      range.free_list[i].start = start;
      range.free_list[i].pages += pages;
    } else {
      // A full table only loses the address space, never memory.
      if (range.free_count == kZoneFreeMax) return;
      for (int j = range.free_count; j > i; --j) range.free_list[j] = range.free_list[j - 1];
      range.free_list[i] = ZoneExtent{start, pages};
      ++range.free_count;
    }
  } else if (i + 1 < range.free_count) {
    ZoneExtent& cur = range.free_list[i];
    if (cur.start + cur.pages * kPage == range.free_list[i + 1].start) {
      cur.pages += range.free_list[i + 1].pages;
      zone_remove_extent(i + 1);
    }
  }
  // Only the last entry can end at top. It is folded back into the untouched part: with top at X +
  // 8 pages and pages X + 4..X + 8 given with no neighbours, top drops to X + 4 pages and the
  // entry goes.
  ZoneExtent& last = range.free_list[range.free_count - 1];
  if (last.start + last.pages * kPage == range.top) {
    range.top = last.start;
    --range.free_count;
  }
}

// First fit among given-back extents, else from the top. Returns the start
// offset, 0 when the zone cannot serve it.
uint32_t zone_take(uint32_t pages) {
  // First fit: pages are cut from the front of the first extent big enough.
  for (int i = 0; i < range.free_count; ++i) {
    ZoneExtent& e = range.free_list[i];
    if (e.pages < pages) continue;
    const uint32_t start = e.start;
    // A failed commit leaves the extent unchanged and reports 0.
    if (!zone_commit(start, pages)) return 0;
    e.start += pages * kPage;
    e.pages -= pages;
    if (e.pages == 0) zone_remove_extent(i);
    return start;
  }
  // 64-bit sums keep a large page count from wrapping past the range's end.
  if (uint64_t{range.top} + uint64_t{pages} * kPage > kEngineRangeBytes) return 0;
  const uint32_t start = range.top;
  if (!zone_commit(start, pages)) return 0;
  range.top += pages * kPage;
  return start;
}

// Grows an extent in place when the pages behind it are free.
bool zone_grow_in_place(uint32_t start, uint32_t old_pages, uint32_t new_pages) {
  // Callers pass new_pages greater than old_pages.
  const uint32_t extra = new_pages - old_pages;
  const uint32_t end = start + old_pages * kPage;
  // An extent that ends at top grows into pages never handed out.
  if (end == range.top) {
    if (uint64_t{range.top} + uint64_t{extra} * kPage > kEngineRangeBytes) return false;
    if (!zone_commit(end, extra)) return false;
    range.top += extra * kPage;
    return true;
  }
  // Otherwise a given-back extent that starts exactly at the end must supply the extra pages.
  for (int i = 0; i < range.free_count; ++i) {
    ZoneExtent& e = range.free_list[i];
    if (e.start != end) continue;
    if (e.pages < extra) return false;
    if (!zone_commit(end, extra)) return false;
    e.start += extra * kPage;
    e.pages -= extra;
    if (e.pages == 0) zone_remove_extent(i);
    return true;
  }
  return false;
}

void zone_reset() {
  // Everything below top was either handed out or given back; all of it is decommitted, and the
  // free table is forgotten.
  if (range.base && range.top > kLargeZoneStart)
    zone_decommit(kLargeZoneStart, (range.top - kLargeZoneStart) / kPage);
  range.top = kLargeZoneStart;
  range.free_count = 0;
}

// ---- raw pool operations (no fault injection) -----------------------------

long request_bytes(long count, long size) {
  long n = 0;
  // Negative inputs, a product that overflows long, or a product of at least kMaxPayloadBytes give
  // -1; count 3 and size 20 give 60.
  if (count < 0 || size < 0 || __builtin_mul_overflow(count, size, &n)) return -1;
  if (n >= kMaxPayloadBytes) return -1;
  return n;
}

// Replaces `old_node` by `new_node` in its ring.
void ring_replace(BlockHeader* old_node, BlockHeader* new_node) {
  // A node that was alone leaves new_node as a one-node ring of its own.
  if (old_node->next == off(old_node)) {
    block_ring_init(new_node);
    return;
  }
  const EngineOffset next = old_node->next;
  const EngineOffset prev = old_node->prev;
  new_node->next = next;
  new_node->prev = prev;
  at(next)->prev = off(new_node);
  at(prev)->next = off(new_node);
}

// Checks a size word read from a block before the pool walks by it.
void check_block_size(long size, const uint8_t* block, const uint8_t* limit) {
  // Sizes are multiples of 16 and at least 16, and must not run past the area. A walk that meets
  // anything else stops with kErrHeapDamaged instead of following a garbage size.
  if (size < 16 || (size & 15) != 0 || block + size > limit) throw_error(kErrHeapDamaged);
}

// Takes `need` bytes from the front of free block b: a remainder of more
// than 15 bytes stays free in b's place in the ring (the rover on it),
// otherwise the whole block leaves the ring. Counts the bytes.
BlockHeader* take_free_block(Pool* pool, BlockHeader* b, long need) {
  // Sizes are multiples of 16, so any remainder is at least 16. With b->size 96 and need 48, a
  // 48-byte free block at b + 48 replaces b in the ring; with need 96, b simply leaves the ring.
  const long rest = b->size - need;
  if (rest > 15) {
    BlockHeader* r = block_after(b, need);
    open_header(r);
    r->size = static_cast<int32_t>(rest);
    r->next = b->next;
    r->prev = b->prev;
    at(b->prev)->next = off(r);
    at(b->next)->prev = off(r);
    pool->rover = off(r);
    b->size = static_cast<int32_t>(need);
    mark_free(r);
  } else {
    pool->rover = b->next;
    at(b->prev)->next = b->next;
    at(b->next)->prev = b->prev;
  }
  // An allocated block begins as a one-node ring; the caller may then link it to an owner.
  block_ring_init(b);
  pool->in_use += b->size;
  pool->free_bytes -= b->size;
  mark_used(b);
  return b;
}

BlockHeader* pool_alloc_raw(Pool* pool, long need) {
  BlockHeader* head = &pool->free;
  // Next fit: the search resumes at the rover and wraps once around the ring.
  BlockHeader* start = at(pool->rover);
  // A rover on the head means the search starts at the lowest free block.
  if (start == head) start = at(head->next);
  // Empty free ring.
  if (start == head) return nullptr;
  BlockHeader* b = start;
  do {
    if (b != head && b->size >= need) return take_free_block(pool, b, need);
    b = at(b->next);
  } while (b != start);
  return nullptr;
}

long pool_free_raw(Pool* pool, BlockHeader* block) {
  // block_bytes gives the size as a positive number; movable blocks store it negated.
  const long s = block_bytes(block);
  block->size = static_cast<int32_t>(s);
  BlockHeader* head = &pool->free;
  BlockHeader* rover = at(pool->rover);
  // Starts at the rover when the block lies below it, else at the highest free block, then steps
  // back to the nearest free block below `block` (or the head).
  BlockHeader* p = (rover != head && block < rover) ? rover : at(head->prev);
  while (p != head && p >= block) {
    if (p == block) throw_error(kErrHeapDamaged);  // freed twice
    p = at(p->prev);
  }
  BlockHeader* n = at(p->next);
  // A block that overlaps free space was freed twice or is no block.
  if (p != head && bytes_of(p) + p->size > bytes_of(block)) throw_error(kErrHeapDamaged);
  if (n != head && bytes_of(block) + s > bytes_of(n)) throw_error(kErrHeapDamaged);
  pool->in_use -= static_cast<int32_t>(s);
  pool->free_bytes += static_cast<int32_t>(s);
  block->prev = off(p);
  block->next = off(n);
  p->next = off(block);
  n->prev = off(block);
  BlockHeader* m = block;
  // Coalescing: a free block at 0x100 of 32 bytes, this 16-byte block at 0x120 and a free 48-byte
  // block at 0x130 end as one 96-byte free block at 0x100.
  if (p != head && bytes_of(p) + p->size == bytes_of(block)) {
    p->size += static_cast<int32_t>(s);
    p->next = off(n);
    n->prev = off(p);
    m = p;
  }
  if (n != head && bytes_of(m) + m->size == bytes_of(n)) {
    m->size += n->size;
    m->next = n->next;
    at(n->next)->prev = off(m);
  }
  // The rover lands on the merged block, so the next fit search starts there.
  pool->rover = off(m);
  mark_free(m);
  return m->size;
}

// Makes `bytes` at `start` (granule-aligned, a multiple of 16) free space of
// the pool.
void pool_free_new_space(Pool* pool, uint8_t* start, long bytes) {
  // Space below one minimum block is left unused.
  if (bytes < 16) return;
  BlockHeader* b = block_at(start);
  open_header(b);
  b->size = static_cast<int32_t>(bytes);
  block_ring_init(b);
  // pool_free_raw subtracts what is added here, so in_use ends unchanged and only free_bytes
  // grows.
  pool->in_use += static_cast<int32_t>(bytes);
  pool_free_raw(pool, b);
}

BlockHeader* pool_alloc_at_raw(Pool* pool, void* header_address, long bytes) {
  if (bytes < 0 || bytes >= kMaxPayloadBytes) return nullptr;
  // `bytes` is taken as a block size, rounded up to 16 with a minimum of 16; 40 becomes 48.
  long need = (bytes + 15) & ~15L;
  if (need < 16) need = 16;
  uint8_t* address = bytes_of(header_address);
  BlockHeader* head = &pool->free;
  BlockHeader* b = at(head->next);
  // The free ring is in address order. A free block starting past `address` means the address lies
  // in used space.
  while (b != head) {
    if (address < bytes_of(b)) return nullptr;
    if (address < bytes_of(b) + b->size) break;
    b = at(b->next);
  }
  if (b == head) return nullptr;
  const long into = address - bytes_of(b);
  // The header must lie on the same 16-byte grid as the free block.
  if ((into & 15) != 0) return nullptr;
  if (b->size - into < need) return nullptr;
  // Splits off the part in front as its own free block. For a 128-byte free block at F with
  // address F + 32 and need 48, F keeps 32 bytes, 48 are taken, and 48 stay free at F + 80.
  if (into >= 16) {
    BlockHeader* c = block_at(address);
    open_header(c);
    c->size = static_cast<int32_t>(b->size - into);
    c->next = b->next;
    c->prev = off(b);
    at(b->next)->prev = off(c);
    b->next = off(c);
    b->size = static_cast<int32_t>(into);
    b = c;
  }
  return take_free_block(pool, b, need);
}

// The free block that begins at `address`, or null.
BlockHeader* pool_free_block_at(Pool* pool, const uint8_t* address) {
  BlockHeader* head = &pool->free;
  for (BlockHeader* f = at(head->next); f != head; f = at(f->next)) {
    if (bytes_of(f) == address) return f;
    // The ring is sorted, so the walk can stop early.
    if (bytes_of(f) > address) break;
  }
  return nullptr;
}

BlockHeader* pool_resize_raw(Pool* pool, BlockHeader* block, long bytes) {
  long need = block_bytes_for(bytes);
  if (need < 0) return nullptr;
  const long cur = block_bytes(block);
  // Same block size: the block is returned unchanged. A smaller size gives null; this function
  // only grows.
  if (need == cur) return block;
  if (need < cur) return nullptr;
  // Whether the block is movable is read first, because its size word is rewritten with that sign
  // below.
  const bool movable = block_is_movable(block);
  // The block can first grow into a free block that starts right at its end.
  BlockHeader* next = pool_free_block_at(pool, bytes_of(block) + cur);
  if (next && cur + next->size >= need) {
    const long rest = cur + next->size - need;
    long taken;
    // Remainders are multiples of 16. From 32 bytes up, a remainder stays free in next's ring
    // place (cur 48, next 64, need 80 leaves 32). A 16-byte remainder joins the block, so need 96
    // makes it 112.
    if (rest > 27) {
      BlockHeader* r = block_after(block, need);
      const EngineOffset fn = next->next;
      const EngineOffset fp = next->prev;
      open_header(r);
      r->size = static_cast<int32_t>(rest);
      r->next = fn;
      r->prev = fp;
      at(fp)->next = off(r);
      at(fn)->prev = off(r);
      pool->rover = off(r);
      taken = need - cur;
      mark_free(r);
    } else {
      // The rover must not stay on a block that leaves the ring.
      if (pool->rover == off(next)) pool->rover = next->next;
      at(next->prev)->next = next->next;
      at(next->next)->prev = next->prev;
      taken = next->size;
      need = cur + next->size;
    }
    pool->in_use += static_cast<int32_t>(taken);
    pool->free_bytes -= static_cast<int32_t>(taken);
    block->size = static_cast<int32_t>(movable ? -need : need);
    mark_used(block);
    return block;
  }
  // Otherwise the block moves: a new block is found, the payload copied, and the new block takes
  // the old one's place in its owner ring before the old one is freed.
  BlockHeader* moved = pool_alloc_raw(pool, need);
  if (!moved) return nullptr;
  std::memcpy(block_payload(moved), block_payload(block), cur - kBlockHeaderBytes);
  ring_replace(block, moved);
  if (movable) block_make_movable(moved);
  block_ring_init(block);
  pool_free_raw(pool, block);
  return moved;
}

AreaNode* pool_area_holding(const Pool* pool, const void* address) {
  const BlockHeader* head = &pool->areas;
  for (BlockHeader* a = at(head->next); a != head; a = at(a->next)) {
    // A linear search over the areas; the node's size covers the whole area.
    if (bytes_of(address) >= bytes_of(a) && bytes_of(address) < bytes_of(a) + a->size)
      return reinterpret_cast<AreaNode*>(a);
  }
  return nullptr;
}

// ---- the engine heap ---------------------------------------------------------

bool in_large_zone(const void* p) {
  // Only the address is checked; this does not show that a live large block is there.
  return range.base && bytes_of(p) >= range.base + kLargeZoneStart &&
         bytes_of(p) < range.base + kEngineRangeBytes;
}

void fill_payload(void* payload, long bytes, int flags) {
  if (bytes <= 0) return;
  // kAllocZero wins when both fill flags are set.
  if (flags & kAllocZero)
    std::memset(payload, 0, bytes);
  else if (flags & kAllocFill)
    std::memset(payload, 0xFF, bytes);
}

void append_to_owner(BlockHeader* b, BlockHeader* owner) {
  // Inserting before the owner head appends b as the last element of the owner's ring.
  if (owner) block_ring_insert_after(b, block_prev(owner));
}

void count_failure(int flags) {
  // Requests marked uncounted or no-purge never add to heap.failures.
  if (!(flags & (kAllocUncounted | kAllocNoPurge))) ++heap.failures;
}

// Purge-and-retry rounds. An injected failure stands for a full pool during
// the whole request: the purge runs once, as it would for a full pool, and
// the retry fails again.
bool purge_for_retry(int flags, long bytes, bool injected, int& rounds) {
  // True means another attempt should run.
  if (flags & kAllocNoPurge) return false;
  if (++rounds > kMaxPurgeRounds) return false;
  const bool progress = tenant && tenant->purge(flags, bytes);
  // With an injected failure the purge still runs once, but no retry follows.
  return progress && !injected;
}

void* heap_alloc_core(long count, long size, int flags, BlockHeader* owner, bool rewind,
                      bool allow_large) {
  if (!heap.pool) return nullptr;
  const long n = request_bytes(count, size);
  if (n < 0) {
    count_failure(flags);
    return nullptr;
  }
  const long need = block_bytes_for(n);
  // Fault injection is decided once per request, not once per attempt.
  const bool injected = fault_should_fail(FaultSite::pool);
  int rounds = 0;
  for (;;) {
    // Without an owner, or when asked, each attempt searches from the lowest free block; otherwise
    // the search goes on from the rover.
    if (!owner || rewind) pool_rewind(heap.pool);
    BlockHeader* b = injected ? nullptr : pool_alloc_raw(heap.pool, need);
    if (b) {
      append_to_owner(b, owner);
      fill_payload(block_payload(b), n, flags);
      return block_payload(b);
    }
    if (!purge_for_retry(flags, n, injected, rounds)) break;
  }
  // Only requests over 512 bytes that carry kAllocLargeBlock fall back to a large block.
  // large_block_alloc passes allow_large false for its own record, so it cannot recurse.
  if (allow_large && (flags & kAllocLargeBlock) && n > 512) {
    void* p = large_block_alloc(n);
    if (p) {
      append_to_owner(payload_block(p), owner);
      fill_payload(p, n, flags);
      return p;
    }
  }
  count_failure(flags);
  return nullptr;
}

BlockHeader* large_record_of(const BlockHeader* block) {
  if (!heap.large_head) return nullptr;
  const EngineOffset target = off(block);
  // A linear scan of all records.
  for (BlockHeader* r = block_next(heap.large_head); r != heap.large_head; r = block_next(r)) {
    const auto* rec = static_cast<const LargeBlockRecord*>(block_payload(r));
    if (rec->block == target) return r;
  }
  return nullptr;
}

LargeBlockRecord* record_payload(BlockHeader* r) {
  return static_cast<LargeBlockRecord*>(block_payload(r));
}

// Gives a large block and its record back, whatever list the block is on.
void large_release(BlockHeader* record) {
  LargeBlockRecord* rec = record_payload(record);
  BlockHeader* b = at(rec->block);
  const long bytes = rec->bytes;
  // The header sits 4 bytes into its first page. A start that is not page-aligned, or a size that
  // disagrees with the record, throws kErrHeapDamaged.
  const uint32_t start = rec->block - 4;
  if (!in_large_zone(b) || (start % kPage) != 0 || bytes < 16 || block_bytes(b) != bytes)
    throw_error(kErrHeapDamaged);
  // Leaves its owner ring before its pages are decommitted.
  block_ring_unlink(b);
  zone_give(start, pages_for(bytes));
  --heap.large_count;
  heap.large_bytes -= bytes;
  block_ring_unlink(record);
  pool_free_raw(heap.pool, record);
}

// Poisons the slack between a large block's end and its last page's end.
void large_poison_tail(BlockHeader* b, long bytes) {
  // With need 100, the block's one page ends at start + 4096, and the 3992 bytes after b + 100 are
  // poisoned; with need 4092 nothing is.
  const uint32_t start = off(b) - 4;
  uint8_t* end = range.base + start + size_t{pages_for(bytes)} * kPage;
  HEAP_POISON(bytes_of(b) + bytes, end - (bytes_of(b) + bytes));
}

// Resizes a large block to `need` block bytes (through a move when it cannot
// grow in place); its owner list and record follow it. Null on failure.
BlockHeader* large_resize(BlockHeader* b, long need) {
  BlockHeader* r = large_record_of(b);
  if (!r) throw_error(kErrHeapDamaged);
  LargeBlockRecord* rec = record_payload(r);
  const long cur = rec->bytes;
  const bool movable = block_is_movable(b);
  const uint32_t start = off(b) - 4;
  const uint32_t old_pages = pages_for(cur);
  const uint32_t new_pages = pages_for(need);
  // Shrinking gives back only whole trailing pages.
  if (new_pages < old_pages) {
    zone_give(start + new_pages * kPage, old_pages - new_pages);
  } else if (new_pages > old_pages && !zone_grow_in_place(start, old_pages, new_pages)) {
    // No room to grow in place: the whole block, header included, is copied into a new extent,
    // takes the old one's place in its ring, and the old pages are given back.
    const uint32_t moved_start = zone_take(new_pages);
    if (!moved_start) return nullptr;
    BlockHeader* moved = block_at(range.base + moved_start + 4);
    std::memcpy(moved, b, cur);
    ring_replace(b, moved);
    zone_give(start, old_pages);
    b = moved;
    rec->block = off(b);
  }
  // The whole new length is unpoisoned before the size word is written; the tail is poisoned again
  // below.
  HEAP_UNPOISON(b, need);
  b->size = static_cast<int32_t>(movable ? -need : need);
  rec->bytes = static_cast<int32_t>(need);
  // need - cur may be negative when shrinking.
  heap.large_bytes += need - cur;
  large_poison_tail(b, need);
  return b;
}

void heap_free_one(BlockHeader* b) {
  // Blocks in the large zone are freed through their record, all others through the pool.
  if (in_large_zone(b)) {
    BlockHeader* r = large_record_of(b);
    if (!r) throw_error(kErrHeapDamaged);
    large_release(r);
  } else {
    pool_free_raw(heap.pool, b);
  }
}

bool on_page_list(const BlockHeader* b) {
  // Walks b's whole ring looking for the page head, so the cost grows with the ring.
  for (BlockHeader* n = block_next(b); n != b; n = block_next(n))
    if (n == heap.page_head) return true;
  return false;
}

void check_engine_block(const void* payload) {
  // Both the payload and its header must lie inside the range.
  if (!engine_range_contains(payload) ||
      !engine_range_contains(bytes_of(payload) - kBlockHeaderBytes))
    throw_error(kErrHeapDamaged);
}

}  // namespace

// ---- the range --------------------------------------------------------------

uint8_t* engine_range_base() {
  if (!range.base) {
    // Reserves address space only, with no access and no swap reserve. On failure base stays null,
    // and a later call tries again.
    void* p = mmap(nullptr, kEngineRangeBytes, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) range.base = static_cast<uint8_t*>(p);
  }
  return range.base;
}

bool engine_range_contains(const void* address) {
  return range.base && bytes_of(address) >= range.base &&
         bytes_of(address) < range.base + kEngineRangeBytes;
}

EngineOffset engine_offset_of(const void* address) {
  // Null and offset 0 map to each other.
  if (!address) return 0;
  if (!engine_range_contains(address)) throw_error(kErrHeapDamaged);
  return static_cast<EngineOffset>(bytes_of(address) - range.base);
}

void* engine_address_of(EngineOffset offset) {
  if (offset == 0) return nullptr;
  // A nonzero offset past the range throws kErrHeapDamaged instead of producing a wild pointer.
  if (!range.base || offset >= kEngineRangeBytes) throw_error(kErrHeapDamaged);
  return range.base + offset;
}

void* engine_arena_take(size_t bytes) {
  // Once an arena is taken, later calls return it whatever `bytes` they pass.
  if (range.arena_size) return range.base + kArenaZoneStart;
  if (fault_should_fail(FaultSite::arena)) return nullptr;
  if (bytes == 0 || bytes > kLargeZoneStart - kArenaZoneStart) return nullptr;
  if (!engine_range_base()) return nullptr;
  // Commits whole pages: 10000 bytes commit 12288.
  const size_t commit = (bytes + kPage - 1) / kPage * kPage;
  uint8_t* p = range.base + kArenaZoneStart;
  if (mprotect(p, commit, PROT_READ | PROT_WRITE) != 0) return nullptr;
  HEAP_UNPOISON(p, commit);
  range.arena_size = bytes;
  range.arena_committed = commit;
  return p;
}

size_t engine_arena_size() { return range.arena_size; }

#ifndef MADV_POPULATE_WRITE
// Fallback definition for system headers that lack the name. A kernel that does not support it
// makes madvise fail, and the count below stays as it was.
#define MADV_POPULATE_WRITE 23
#endif

size_t engine_arena_populate(size_t bytes) {
  if (!range.arena_size) return 0;
  // Never beyond the committed bytes; arena_populated only grows.
  size_t want = (bytes + kPage - 1) / kPage * kPage;
  if (want > range.arena_committed) want = range.arena_committed;
  if (want > range.arena_populated) {
    uint8_t* from = range.base + kArenaZoneStart + range.arena_populated;
    // One call instead of a fault for each page the heap first reaches. A
    // kernel without it leaves the pages to come in one fault at a time.
    if (madvise(from, want - range.arena_populated, MADV_POPULATE_WRITE) == 0) range.arena_populated = want;
  }
  return range.arena_populated;
}

void engine_arena_release() {
  if (!range.arena_size) return;
  // The generation still advances, so holders of old heap state can tell that a reset happened.
  const long generation = heap.generation + 1;
  heap = HeapState{};
  heap.generation = generation;
  // Heap state is cleared before the tenant discards, then the large zone goes, then the arena
  // pages are decommitted.
  if (tenant) tenant->discard();
  zone_reset();
  uint8_t* p = range.base + kArenaZoneStart;
  HEAP_UNPOISON(p, range.arena_committed);
  madvise(p, range.arena_committed, MADV_DONTNEED);
  mprotect(p, range.arena_committed, PROT_NONE);
  range.arena_size = 0;
  range.arena_committed = 0;
  range.arena_populated = 0;
}

// ---- native-pointer lists ---------------------------------------------------

ListNode* list_init(ListNode* node) {
  // An empty list is a head that points to itself.
  node->next = node;
  node->prev = node;
  return node;
}

ListNode* list_insert_after(ListNode* node, ListNode* after) {
  // Splices node's whole ring in after `after`; for a one-node ring this is a plain insert.
  ListNode* last = node->prev;
  ListNode* follow = after->next;
  after->next = node;
  node->prev = after;
  last->next = follow;
  follow->prev = last;
  return node;
}

ListNode* list_unlink(ListNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  return list_init(node);
}

int list_count(const ListNode* head) {
  int n = 0;
  // Counts the elements, not the head.
  for (const ListNode* p = head->next; p != head; p = p->next) ++n;
  return n;
}

// ---- block rings ------------------------------------------------------------

long block_bytes_for(long payload_bytes) {
  if (payload_bytes < 0 || payload_bytes >= kMaxPayloadBytes) return -1;
  // The header is added and the sum rounded up to 16: a 20-byte payload with a 12-byte header
  // gives 32, and 0 gives 16.
  return (payload_bytes + kBlockHeaderBytes + 15) & ~15L;
}

BlockHeader* block_next(const BlockHeader* block) { return at(block->next); }
BlockHeader* block_prev(const BlockHeader* block) { return at(block->prev); }

BlockHeader* block_ring_init(BlockHeader* node) {
  node->next = off(node);
  node->prev = node->next;
  return node;
}

BlockHeader* block_ring_insert_after(BlockHeader* node, BlockHeader* after) {
  // Same splice as list_insert_after, using offset links.
  BlockHeader* last = at(node->prev);
  BlockHeader* follow = at(after->next);
  after->next = off(node);
  node->prev = off(after);
  last->next = off(follow);
  follow->prev = off(last);
  return node;
}

BlockHeader* block_ring_unlink(BlockHeader* node) {
  at(node->prev)->next = node->next;
  at(node->next)->prev = node->prev;
  // The node ends as a one-node ring, so unlinking it again does nothing.
  return block_ring_init(node);
}

bool block_ring_empty(const BlockHeader* head) { return head->next == off(head); }

int block_ring_count(const BlockHeader* head) {
  int n = 0;
  for (BlockHeader* p = block_next(head); p != head; p = block_next(p)) ++n;
  return n;
}

// ---- pools ------------------------------------------------------------------

Pool* pool_create(void* area, size_t bytes) {
  if (!area) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  // The pool header starts at the next 4-byte boundary, and those alignment bytes come out of
  // `bytes`.
  const uintptr_t aligned = (start + 3) & ~uintptr_t{3};
  if (bytes < aligned - start + kPoolHeaderBytes) return nullptr;
  bytes -= aligned - start;
  uint8_t* p = reinterpret_cast<uint8_t*>(aligned);
  // Both ends must lie in the range, because all links are range offsets.
  if (!engine_range_contains(p) || !engine_range_contains(p + bytes - 1)) return nullptr;
  HEAP_UNPOISON(p, bytes);
  Pool* pool = reinterpret_cast<Pool*>(p);
  block_ring_init(&pool->areas);
  pool->areas.size = 0;
  block_ring_init(&pool->free);
  pool->free.size = 0;
  pool->rover = off(&pool->free);
  pool->in_use = 0;
  pool->free_bytes = 0;
  // The rest after the header becomes the first area.
  pool_add_area(pool, p + kPoolHeaderBytes, bytes - kPoolHeaderBytes);
  return pool;
}

void pool_add_area(Pool* pool, void* area, size_t bytes) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(area);
  // The first address of the form 16k + 4 at or after raw, so each 12-byte header ends on a
  // granule. 0x1000 gives 0x1004, and 0x1005 gives 0x1014.
  const uintptr_t start = ((raw - 4 + 15) & ~uintptr_t{15}) + 4;
  if (raw + bytes < start + 16) return;
  // The usable length is a multiple of 16.
  const long usable = static_cast<long>((raw + bytes - start) & ~uintptr_t{15});
  // Area sizes must fit the 32-bit size word.
  if (usable > 0x7FFFFFF0L) return;
  uint8_t* s = reinterpret_cast<uint8_t*>(start);
  if (!engine_range_contains(s) || !engine_range_contains(s + usable - 1)) return;
  BlockHeader* head = &pool->areas;
  BlockHeader* before = head;
  for (BlockHeader* a = at(head->next); a != head; a = at(a->next)) {
    // Space that some area already holds is not added twice.
    if (s < bytes_of(a) + a->size && s + usable > bytes_of(a)) return;
    // `before` ends as the highest area below s, so the ring stays sorted.
    if (bytes_of(a) < s) before = a;
  }
  HEAP_UNPOISON(s, usable);
  // Space that directly follows an area extends it, without a second node.
  if (before != head && bytes_of(before) + before->size == s) {
    before->size += static_cast<int32_t>(usable);
    pool_free_new_space(pool, s, usable);
    return;
  }
  // A new area needs its 16-byte node plus room for one 16-byte block.
  if (usable < 32) return;
  auto* node = reinterpret_cast<AreaNode*>(s);
  node->links.size = static_cast<int32_t>(usable);
  node->spare = 0;
  block_ring_init(&node->links);
  block_ring_insert_after(&node->links, before);
  pool_free_new_space(pool, s + sizeof(AreaNode), usable - static_cast<long>(sizeof(AreaNode)));
}

BlockHeader* pool_alloc(Pool* pool, long count, long size) {
  // A failed request_bytes gives -1, which block_bytes_for passes through as -1.
  const long need = block_bytes_for(request_bytes(count, size));
  if (!pool || need < 0) return nullptr;
  if (fault_should_fail(FaultSite::pool)) return nullptr;
  return pool_alloc_raw(pool, need);
}

BlockHeader* pool_alloc_at(Pool* pool, void* header_address, long bytes) {
  if (!pool || !engine_range_contains(header_address)) return nullptr;
  if (fault_should_fail(FaultSite::pool)) return nullptr;
  return pool_alloc_at_raw(pool, header_address, bytes);
}

long pool_free(Pool* pool, BlockHeader* block) { return pool_free_raw(pool, block); }

BlockHeader* pool_resize(Pool* pool, BlockHeader* block, long bytes) {
  const long need = block_bytes_for(bytes);
  // Only growth can be failed by injection; no-op and shrink requests go straight through.
  if (need > block_bytes(block) && fault_should_fail(FaultSite::pool)) return nullptr;
  return pool_resize_raw(pool, block, bytes);
}

long pool_shrink_block(Pool* pool, BlockHeader* block, long bytes) {
  if (bytes < 0) return pool->free_bytes;
  // `bytes` is a block size here, so heap_shrink_block adds the header.
  long need = (bytes + 15) & ~15L;
  if (need < 16) need = 16;
  const long cur = block_bytes(block);
  // A cut-off tail of 16 bytes or more is freed: cur 96 and bytes 40 leave a 48-byte block and
  // free 48. A movable block keeps its negative size.
  if (cur - need > 15) {
    BlockHeader* tail = block_after(block, need);
    block->size = static_cast<int32_t>(block_is_movable(block) ? -need : need);
    tail->size = static_cast<int32_t>(cur - need);
    block_ring_init(tail);
    pool_free_raw(pool, tail);
  }
  return pool->free_bytes;
}

long pool_room_after(Pool* pool, const void* address) {
  AreaNode* area = pool_area_holding(pool, address);
  if (!area) return 0;
  uint8_t* area_start = reinterpret_cast<uint8_t*>(area);
  const uint8_t* area_end = area_start + area->links.size;
  // Starts at the area's first block, or at the last free block below `address` when there is one.
  uint8_t* b = area_start + sizeof(AreaNode);
  if (bytes_of(address) < b) return 0;
  BlockHeader* head = &pool->free;
  for (BlockHeader* f = at(head->next); f != head; f = at(f->next)) {
    if (bytes_of(f) >= bytes_of(address)) break;
    if (bytes_of(f) >= b) b = bytes_of(f);
  }
  // Steps block by block by size until reaching the block that holds `address`, then returns the
  // bytes from there to that block's end.
  for (;;) {
    const long s = block_bytes(block_at(b));
    check_block_size(s, b, area_end);
    if (b + s > bytes_of(address)) return static_cast<long>(b + s - bytes_of(address));
    b += s;
  }
}

void pool_compact(Pool* pool) {
  BlockHeader* head = &pool->free;
  const BlockHeader* areas = &pool->areas;
  for (BlockHeader* a = at(areas->next); a != areas; a = at(a->next)) {
    const uint8_t* area_end = bytes_of(a) + a->size;
    BlockHeader* f = at(head->next);
    while (f != head && bytes_of(f) < bytes_of(a)) f = at(f->next);
    // Each free block f in the area is checked against the block right behind it; an unmovable one
    // stops the slide, and the scan goes on at the next free block.
    while (f != head && bytes_of(f) < area_end) {
      BlockHeader* m = block_after(f, f->size);
      if (bytes_of(m) >= area_end) break;
      if (!block_is_movable(m)) {
        f = at(f->next);
        continue;
      }
      const long s = block_bytes(m);
      check_block_size(s, bytes_of(m), area_end);
      const long fs = f->size;
      const EngineOffset f_next = f->next;
      const EngineOffset f_prev = f->prev;
      // Whether the movable block was in no ring, needed to rebuild its links at its new place.
      const bool alone = m->next == off(m);
      const EngineOffset m_next = m->next;
      const EngineOffset m_prev = m->prev;
      HEAP_UNPOISON(f, fs + s);
      // Only the payload moves down; the header at f is written below with the negated size.
      mem_move_words(bytes_of(f) + kBlockHeaderBytes, bytes_of(m) + kBlockHeaderBytes,
                     s - kBlockHeaderBytes);
      // The gap now lies behind the moved block; it takes the old free
      // block's place in the free ring and merges with a free neighbour.
      BlockHeader* g = block_after(f, s);
      // Example: a 32-byte free f followed by a 64-byte movable m ends as the block at f and a
      // 32-byte gap at f + 64.
      g->size = static_cast<int32_t>(fs);
      g->next = f_next;
      g->prev = f_prev;
      at(f_prev)->next = off(g);
      at(f_next)->prev = off(g);
      BlockHeader* follow = at(f_next);
      if (follow != head && bytes_of(g) + g->size == bytes_of(follow)) {
        g->size += follow->size;
        g->next = follow->next;
        at(follow->next)->prev = off(g);
      }
      BlockHeader* moved = f;
      moved->size = static_cast<int32_t>(-s);
      if (alone) {
        block_ring_init(moved);
      } else {
        moved->next = m_next;
        moved->prev = m_prev;
        at(m_next)->prev = off(moved);
        at(m_prev)->next = off(moved);
      }
      pool->rover = off(g);
      mark_free(g);
      // Scanning goes on from the gap, so the next movable block slides down behind this one.
      f = g;
    }
  }
}

// The rover goes to the lowest free block, or to the head when no block is free.
void pool_rewind(Pool* pool) { pool->rover = pool->free.next; }

long pool_bytes_in_use(const Pool* pool) { return pool ? pool->in_use : 0; }
long pool_bytes_free(const Pool* pool) { return pool ? pool->free_bytes : 0; }

long pool_largest_free(const Pool* pool) {
  if (!pool) return 0;
  long best = 0;
  const BlockHeader* head = &pool->free;
  // A linear scan of the free ring.
  for (BlockHeader* f = at(head->next); f != head; f = at(f->next))
    if (f->size > best) best = f->size;
  return best;
}

int pool_free_block_count(const Pool* pool) {
  return pool ? block_ring_count(&pool->free) : 0;
}

bool pool_contains(const Pool* pool, const void* address) {
  return pool && pool_area_holding(pool, address) != nullptr;
}

// ---- the engine heap ----------------------------------------------------------

void heap_init(void* area, size_t bytes) {
  // Every block of the previous heap goes at once; large blocks live
  // outside the pool and are given back here.
  zone_reset();
  // The generation is carried over the reset and advanced.
  const long generation = heap.generation + 1;
  heap = HeapState{};
  heap.generation = generation;
  if (tenant) tenant->discard();
  Pool* pool = pool_create(area, bytes);
  if (!pool) return;
  // Two 16-byte blocks act as heads of the page list and the record ring.
  BlockHeader* page_head = pool_alloc_raw(pool, 16);
  BlockHeader* large_head = pool_alloc_raw(pool, 16);
  // If the pool or either head cannot be made, heap.pool stays null, and the engine calls here do
  // nothing or fail.
  if (!page_head || !large_head) return;
  heap.pool = pool;
  heap.page_head = page_head;
  heap.large_head = large_head;
}

BlockHeader* page_list() { return heap.page_head; }
long heap_generation() { return heap.generation; }
Pool* engine_pool() { return heap.pool; }
long heap_failure_count() { return heap.failures; }

void* engine_alloc(long count, long size, int flags, BlockHeader* owner) {
  return heap_alloc_core(count, size, flags, owner, false, true);
}

void* engine_alloc_at(void* address, long count, long size, int flags, BlockHeader* owner) {
  const long n = request_bytes(count, size);
  BlockHeader* b = nullptr;
  // The header lies just below the payload address, and it too must be in the range.
  if (heap.pool && n >= 0 && address && engine_range_contains(bytes_of(address) - 12)) {
    const bool injected = fault_should_fail(FaultSite::pool);
    int rounds = 0;
    for (;;) {
      b = injected ? nullptr
                   : pool_alloc_at_raw(heap.pool, bytes_of(address) - kBlockHeaderBytes, n);
      // The place either is free or is not: one purge (which may compact
      // the heap towards it) is all that can help.
      if (b || rounds > 0 || !purge_for_retry(flags, n, injected, rounds)) break;
    }
  }
  if (!b) {
    // With kAllocLargeBlock a failure throws kErrAllocAtFailed instead of returning null.
    if (flags & kAllocLargeBlock) throw_error(kErrAllocAtFailed);
    count_failure(flags);
    return nullptr;
  }
  append_to_owner(b, owner);
  fill_payload(block_payload(b), n - kBlockHeaderBytes, flags);
  return block_payload(b);
}

long engine_free(void* payload) {
  if (!heap.pool) return 0;
  if (!payload) return heap.pool->free_bytes;
  check_engine_block(payload);
  BlockHeader* b = payload_block(payload);
  // The page list head itself is never freed.
  if (b == heap.page_head) return heap.pool->free_bytes;
  // A block in a ring of its own belongs to no list and goes alone.
  if (b->next == off(b)) {
    heap_free_one(b);
  } else if (on_page_list(b)) {
    // The page list is a stack: everything allocated after b goes too.
    for (;;) {
      BlockHeader* last = block_prev(heap.page_head);
      if (last == heap.page_head) break;
      block_ring_unlink(last);
      heap_free_one(last);
      if (last == b) break;
    }
  } else {
    // A block of some other owner's list leaves that list alone.
    block_ring_unlink(b);
    heap_free_one(b);
  }
  return heap.pool->free_bytes;
}

void* engine_realloc(void* payload, long bytes, int flags) {
  BlockHeader* result = nullptr;
  long old_payload = 0;
  if (heap.pool && payload) {
    check_engine_block(payload);
    BlockHeader* b = payload_block(payload);
    const long need = block_bytes_for(bytes);
    // The old payload size is kept to find where new bytes start for the fill at the end.
    const long cur = block_bytes(b);
    old_payload = cur - kBlockHeaderBytes;
    // A smaller size is refused at once: no purge can make it succeed.
    if (need == cur) return payload;
    // Only growth goes on; a smaller size leaves result null and fails below.
    if (need > cur) {
      if (in_large_zone(b)) {
        if (!fault_should_fail(FaultSite::large_block)) result = large_resize(b, need);
      } else {
        const bool injected = fault_should_fail(FaultSite::pool);
        int rounds = 0;
        for (;;) {
          // Each attempt is one resize; the retry loop ends at once for a movable block.
          result = injected ? nullptr : pool_resize_raw(heap.pool, b, bytes);
          // A movable block could be moved by the purge's compaction.
          if (result || block_is_movable(b) || !purge_for_retry(flags, bytes, injected, rounds))
            break;
        }
      }
    }
  }
  if (!result) {
    // With kAllocLargeBlock a failure throws kErrReallocFailed.
    if (flags & kAllocLargeBlock) throw_error(kErrReallocFailed);
    count_failure(flags);
    return nullptr;
  }
  // Only the grown part is filled: cur 32 and a 12-byte header leave the first 20 bytes as they
  // were.
  fill_payload(bytes_of(block_payload(result)) + old_payload, bytes - old_payload, flags);
  return block_payload(result);
}

void heap_shrink_block(void* payload, long count, long size) {
  if (!heap.pool || !payload) return;
  check_engine_block(payload);
  const long n = request_bytes(count, size);
  if (n < 0) return;
  BlockHeader* b = payload_block(payload);
  if (in_large_zone(b)) {
    const long need = block_bytes_for(n);
    // A large block is only ever shrunk here.
    if (need < block_bytes(b)) large_resize(b, need);
  } else {
    // The pool takes a block size, so the header is added to the payload size.
    pool_shrink_block(heap.pool, b, n + kBlockHeaderBytes);
  }
}

void heap_resize_block(void* payload, long count, long size) {
  if (!heap.pool || !payload) return;
  check_engine_block(payload);
  BlockHeader* b = payload_block(payload);
  // Blocks allocated after b on the page list are freed first, leaving b on top.
  if (on_page_list(b)) page_heap_pop_to(b);
  heap_shrink_block(payload, count, size);
}

// The newest block on the page list, or the head when the list is empty.
BlockHeader* page_heap_top() { return heap.page_head ? block_prev(heap.page_head) : nullptr; }

void page_heap_pop_to(BlockHeader* top) {
  if (!heap.page_head) return;
  for (;;) {
    BlockHeader* last = block_prev(heap.page_head);
    // `top` itself stays allocated; a `top` not on the list empties the whole list.
    if (last == top || last == heap.page_head) return;
    block_ring_unlink(last);
    heap_free_one(last);
  }
}

void heap_free_list(void* payload) {
  if (!heap.pool || !payload) return;
  check_engine_block(payload);
  BlockHeader* head = payload_block(payload);
  // Frees each member of the payload's ring, then the head block.
  while (!block_ring_empty(head)) {
    BlockHeader* b = block_next(head);
    block_ring_unlink(b);
    heap_free_one(b);
  }
  heap_free_one(head);
}

void heap_unlink_free(void* payload) {
  if (!heap.pool || !payload) return;
  check_engine_block(payload);
  BlockHeader* b = payload_block(payload);
  block_ring_unlink(b);
  heap_free_one(b);
}

void heap_release_block(void* payload) {
  if (!heap.pool || !payload) return;
  check_engine_block(payload);
  // Frees all page-list blocks newer than this block; the block itself stays.
  page_heap_pop_to(payload_block(payload));
  // The payload's own native links (a holder ring) become an empty ring.
  void* self = payload;
  std::memcpy(payload, &self, sizeof self);
  std::memcpy(bytes_of(payload) + sizeof self, &self, sizeof self);
}

long heap_largest_free() { return pool_largest_free(heap.pool); }

long heap_room_after(const void* address) {
  if (!heap.pool || !address) return 0;
  if (in_large_zone(address)) {
    // Linear search of the records for the large block that holds the address.
    for (BlockHeader* r = block_next(heap.large_head); r != heap.large_head; r = block_next(r)) {
      const LargeBlockRecord* rec = record_payload(r);
      const uint8_t* b = static_cast<uint8_t*>(engine_address_of(rec->block));
      if (bytes_of(address) >= b && bytes_of(address) < b + rec->bytes)
        return static_cast<long>(b + rec->bytes - bytes_of(address));
    }
    return 0;
  }
  return pool_room_after(heap.pool, address);
}

void heap_compact() {
  if (!heap.pool) return;
  pool_compact(heap.pool);
  // The page store keeps native pointers into its movable blocks.
  if (tenant) tenant->moved();
}

BlockHeader* heap_reclaim(void* header_address, long bytes) {
  if (!heap.pool || !engine_range_contains(header_address)) return nullptr;
  // No fault injection and no purge: the place is either free or not.
  return pool_alloc_at_raw(heap.pool, header_address, bytes);
}

// ---- large blocks -----------------------------------------------------------

void* large_block_alloc(long bytes) {
  if (!heap.pool) return nullptr;
  const long need = block_bytes_for(bytes);
  if (need < 0) return nullptr;
  if (fault_should_fail(FaultSite::large_block)) return nullptr;
  const uint32_t pages = pages_for(need);
  const uint32_t start = zone_take(pages);
  if (!start) return nullptr;
  // The header goes 4 bytes into the first page, like pool headers, so it ends on a 16-byte
  // granule.
  BlockHeader* b = block_at(range.base + start + 4);
  b->size = static_cast<int32_t>(need);
  block_ring_init(b);
  large_poison_tail(b, need);
  // The record comes from the pool with rewind and no large fallback, appended to the record ring.
  void* rec = heap_alloc_core(1, sizeof(LargeBlockRecord), 0, heap.large_head, true, false);
  if (!rec) {
    // Without a record the pages go back, and nothing is counted.
    zone_give(start, pages);
    return nullptr;
  }
  auto* r = static_cast<LargeBlockRecord*>(rec);
  r->block = off(b);
  r->bytes = static_cast<int32_t>(need);
  r->spare = 0;
  ++heap.large_count;
  heap.large_bytes += need;
  return block_payload(b);
}

int large_block_free(void* payload) {
  // 0 for a pointer outside the large zone or one that has no record.
  if (!heap.pool || !payload || !in_large_zone(payload)) return 0;
  BlockHeader* r = large_record_of(payload_block(payload));
  if (!r) return 0;
  large_release(r);
  return 1;
}

void large_blocks_free_all() {
  if (heap.pool && heap.large_head) {
    while (!block_ring_empty(heap.large_head)) large_release(block_next(heap.large_head));
  }
  // The zone is reset only once no large block remains.
  if (heap.large_count == 0) zone_reset();
}

long large_block_count() { return heap.large_count; }
long large_block_bytes() { return heap.large_bytes; }
bool is_large_block(const void* payload) { return payload && in_large_zone(payload); }

void* rebase_pointer(void* pointer, const void* low, const void* high, ptrdiff_t delta) {
  // Moves only pointers in [low, high) by delta: with low 0x1000, high 0x2000 and delta 0x500,
  // 0x1800 becomes 0x1D00, while 0x2000 is returned unchanged.
  const auto p = reinterpret_cast<uintptr_t>(pointer);
  if (p >= reinterpret_cast<uintptr_t>(low) && p < reinterpret_cast<uintptr_t>(high))
    return reinterpret_cast<void*>(p + delta);
  return pointer;
}
