// Engine heap: block sizes, merges, the page-list stack, realloc, compaction,
// large blocks, the glyph holders and behaviour under injected failures.
#include "1_base/heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "1_base/error.h"
#include "2_records/glyph_holder.h"
#include "engine_fixture.h"

namespace {

// Byte view of a payload, used for indexing and pointer arithmetic.
uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }
// Bytes in use in the engine pool; each test compares this before and after to show that every
// block went back.
long in_use() { return pool_bytes_in_use(engine_pool()); }

// ---- lists -------------------------------------------------------------------

TEST(EngineList, SpliceCountAndUnlink) {
  ListNode head, a, b, c, d;
  // An initialised node is a ring of itself, and the head is not counted, so an empty list counts
  // 0.
  list_init(&head);
  EXPECT_EQ(list_count(&head), 0);
  list_init(&a);
  // Inserting after head.prev appends at the tail.
  list_insert_after(&a, head.prev);
  list_init(&b);
  list_insert_after(&b, &a);
  EXPECT_EQ(list_count(&head), 2);
  // A ring headed by c (c, d) is spliced in as a whole behind b.
  list_init(&c);
  list_init(&d);
  list_insert_after(&d, &c);
  // c already heads the ring c, d, so inserting c after b splices both nodes in: the count goes
  // from 2 to 4.
  list_insert_after(&c, &b);
  EXPECT_EQ(list_count(&head), 4);
  const ListNode* order[] = {&a, &b, &c, &d, &head};
  const ListNode* p = head.next;
  for (const ListNode* expected : order) {
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p->next->prev, p);
    p = p->next;
  }
  // Unlinking joins a to c and leaves b as a ring of its own.
  list_unlink(&b);
  EXPECT_EQ(b.next, &b);
  EXPECT_EQ(b.prev, &b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(list_count(&head), 3);
}

TEST(EngineList, RebasePointerOnlyInsideTheRange) {
  // The range is the middle of a larger block, so the pointers just
  // outside it are valid pointers too.
  char block[18];
  char* low = block + 1;
  struct Case {
    char* pointer;
    ptrdiff_t expected_shift;
  } cases[] = {{low - 1, 0}, {low, 100}, {low + 15, 100}, {low + 16, 0}};
  for (const Case& c : cases) {
    // The range is half-open: low and low + 15 shift by 100, while low - 1 and low + 16 come back
    // unchanged.
    void* r = rebase_pointer(c.pointer, low, low + 16, 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r), reinterpret_cast<uintptr_t>(c.pointer) + c.expected_shift);
  }
}

// ---- sizes and pool edge cases ---------------------------------------------

using HeapSizes = EngineHeapTest;

TEST_F(HeapSizes, RequestTakesHeaderPlusPayloadInGranules) {
  struct Case {
    long payload;
    long block;
  } cases[] = {{0, 16}, {1, 16}, {4, 16}, {5, 32}, {20, 32}, {21, 48}, {1000, 1024}};
  for (const Case& c : cases) {
    const long before = in_use();
    void* p = engine_alloc(1, c.payload, 0, nullptr);
    ASSERT_NE(p, nullptr) << c.payload;
    EXPECT_EQ(block_bytes(payload_block(p)), c.block) << c.payload;
    EXPECT_EQ(in_use() - before, c.block) << c.payload;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "payloads are 16-byte aligned";
    engine_free(p);
    EXPECT_EQ(in_use(), before);
  }
}

// Each refusal counts as a heap failure: the maximum payload even with the large-block flag, a
// negative count, and a count times size far beyond any long. With kAllocUncounted the refusal is
// not counted.
TEST_F(HeapSizes, OversizedAndNegativeRequestsAreRefused) {
  const long failures = heap_failure_count();
  EXPECT_EQ(engine_alloc(1, kMaxPayloadBytes, kAllocLargeBlock, nullptr), nullptr);
  EXPECT_EQ(engine_alloc(-1, 16, 0, nullptr), nullptr);
  EXPECT_EQ(engine_alloc(1L << 40, 1L << 40, 0, nullptr), nullptr);
  EXPECT_EQ(heap_failure_count(), failures + 3);
  EXPECT_EQ(engine_alloc(1, 1L << 40, kAllocUncounted, nullptr), nullptr);
  EXPECT_EQ(heap_failure_count(), failures + 3);
}

TEST_F(HeapSizes, FillFlags) {
  struct Case {
    int flags;
    uint8_t expected;
  } cases[] = {{kAllocZero, 0}, {kAllocFill, 0xFF}, {kAllocZero | kAllocFill, 0}};
  for (const Case& c : cases) {
    // Dirty the space first so that a missing fill shows.
    void* dirty = engine_alloc(1, 64, 0, nullptr);
    std::memset(dirty, 0x5A, 64);
    engine_free(dirty);
    void* p = engine_alloc(1, 64, c.flags, nullptr);
    // The dirtied block must be the one handed back, or the check below would not see a missing
    // fill.
    ASSERT_EQ(p, dirty);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes(p)[i], c.expected) << c.flags;
    engine_free(p);
  }
}

TEST_F(HeapSizes, FreeMergesWithBothNeighbours) {
  void* a = engine_alloc(1, 100, 0, nullptr);
  void* b = engine_alloc(1, 100, 0, nullptr);
  void* c = engine_alloc(1, 100, 0, nullptr);
  void* d = engine_alloc(1, 100, 0, nullptr);
  const int base = pool_free_block_count(engine_pool());
  engine_free(a);
  engine_free(c);
  // a and c are not adjacent, so each becomes a free block of its own.
  EXPECT_EQ(pool_free_block_count(engine_pool()), base + 2);
  // b ends where c begins and begins where a ends: one free block remains.
  engine_free(b);
  EXPECT_EQ(pool_free_block_count(engine_pool()), base + 1);
  // The merged block serves a request of all three at a's place.
  void* merged = engine_alloc(1, 3 * 112 - 12, 0, nullptr);
  EXPECT_EQ(merged, a);
  EXPECT_EQ(heap_room_after(merged), 3 * 112 - 12);
  engine_free(merged);
  engine_free(d);
  // Once d is freed the remaining space merges too, leaving a single free block in the pool.
  EXPECT_EQ(pool_free_block_count(engine_pool()), 1);
}

TEST_F(HeapSizes, ClaimAtAPlace) {
  void* a = engine_alloc(1, 100, 0, nullptr);
  void* b = engine_alloc(1, 100, 0, nullptr);
  engine_free(a);
  // Claiming at a freed payload address gives that address back; at a held one it returns null.
  void* again = engine_alloc_at(a, 1, 112, 0, nullptr);
  EXPECT_EQ(again, a);
  EXPECT_EQ(engine_alloc_at(b, 1, 112, 0, nullptr), nullptr) << "the place is taken";
  // With kAllocLargeBlock the same failed claim does not return to the lambda: the guarded run
  // ends with status 1903 instead of 0 or 1.
  EXPECT_EQ(run_guarded([&] { return engine_alloc_at(b, 1, 112, kAllocLargeBlock, nullptr) ? 0 : 1; }),
            1903);
  engine_free(again);
  // Claims that start inside a granule of a free block are refused.
  for (int into = 1; into < 16; ++into)
    EXPECT_EQ(pool_alloc_at(engine_pool(), bytes(a) - 12 + into, 32), nullptr) << into;
  // A claim 16 bytes in leaves the front as a free block.
  BlockHeader* inner = pool_alloc_at(engine_pool(), bytes(a) - 12 + 16, 32);
  ASSERT_NE(inner, nullptr);
  void* front = engine_alloc(1, 4, 0, nullptr);
  // The 16-byte front left by the claim holds a 4-byte payload (4 + 12 = 16), so this request
  // lands at a.
  EXPECT_EQ(front, a);
  engine_free(front);
  pool_free(engine_pool(), inner);
  engine_free(b);
}

TEST_F(HeapSizes, RoomAfterAnAddress) {
  void* a = engine_alloc(1, 100, 0, nullptr);
  void* b = engine_alloc(1, 40, 0, nullptr);
  EXPECT_EQ(heap_room_after(a), 100);
  EXPECT_EQ(heap_room_after(bytes(a) + 30), 70);
  // b's 40-byte payload sits in a 64-byte block (52 rounded up); its room is 52, so 40 bytes in
  // leaves 12.
  EXPECT_EQ(heap_room_after(bytes(b) + 40), 12) << "the granule's slack belongs to the block";
  void* large = large_block_alloc(10000);
  ASSERT_NE(large, nullptr);
  // The 10000-byte large block also gives a room of 10004 from its payload, so 1000 bytes in
  // leaves 9004.
  EXPECT_EQ(heap_room_after(bytes(large) + 1000), 9004);
  large_block_free(large);
  engine_free(a);
  engine_free(b);
}

TEST_F(HeapSizes, GrowingAbsorbsASmallRemainderWhole) {
  void* a = engine_alloc(1, 20, 0, nullptr);    // 32 bytes
  void* gap = engine_alloc(1, 36, 0, nullptr);  // 48 bytes
  void* c = engine_alloc(1, 20, 0, nullptr);
  engine_free(gap);
  // 32 + 48 = 80; asking for 60 bytes (a 80-byte block) takes the gap whole,
  // asking for 40 (64 bytes) leaves 16, which is absorbed too.
  EXPECT_EQ(engine_realloc(a, 40, 0), a);
  // The request of 40 needs 52 and so 64 bytes, leaving 16 of the 80 that are absorbed. The room
  // from a + 50 is then 80 - 12 - 50 = 18.
  EXPECT_EQ(block_bytes(payload_block(a)), 80);
  EXPECT_EQ(heap_room_after(bytes(a) + 50), 18);
  engine_free(a);
  engine_free(c);
}

TEST_F(HeapSizes, PoolRequestsAskForInjectedFailures) {
  // Count 2 times size 10 is a 20-byte payload, hence a 32-byte block.
  BlockHeader* b = pool_alloc(engine_pool(), 2, 10);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(block_bytes(b), 32);
  fault_arm(1);
  EXPECT_EQ(pool_alloc(engine_pool(), 1, 10), nullptr);
  fault_arm(1);
  EXPECT_EQ(pool_resize(engine_pool(), b, 500), nullptr);
  fault_arm(1);
  // Resizing to the same 20 bytes makes no request, so the armed fault stays unfired.
  EXPECT_EQ(pool_resize(engine_pool(), b, 20), b) << "no request when the size stays";
  EXPECT_FALSE(fault_fired());
  fault_disarm();
  b = pool_resize(engine_pool(), b, 500);
  ASSERT_NE(b, nullptr);
  // 500 + 12 rounds up to 512.
  EXPECT_EQ(block_bytes(b), 512);
  pool_free(engine_pool(), b);
}

TEST_F(HeapSizes, RoomAfterOutsideAnyBlockIsNone) {
  int local = 0;
  EXPECT_EQ(heap_room_after(&local), 0);
  // A stack address and a place in the large zone that no block holds both report no room.
  EXPECT_EQ(heap_room_after(engine_range_base() + kLargeZoneStart + 100), 0);
}

TEST_F(HeapSizes, UnlinkFreeTakesOneBlockOffItsList) {
  void* a = engine_alloc(1, 10, 0, page_list());
  void* b = engine_alloc(1, 10, 0, page_list());
  void* c = engine_alloc(1, 10, 0, page_list());
  // Unlinking takes only a off the page list; b and c stay, whereas freeing a page-list block also
  // frees those after it.
  heap_unlink_free(a);
  EXPECT_EQ(block_ring_count(page_list()), 2);
  EXPECT_EQ(block_next(page_list()), payload_block(b));
  EXPECT_EQ(page_heap_top(), payload_block(c));
}

// Pools of other owners over memory of their own.
using Pools = EngineHeapTest;

TEST_F(Pools, AreasMergeWhenTheyAdjoin) {
  auto* area = static_cast<uint8_t*>(engine_alloc(1, 8192, 0, nullptr));
  ASSERT_NE(area, nullptr);
  // An area of 35 bytes is too small for a pool.
  EXPECT_EQ(pool_create(area, 35), nullptr);
  // The header, then an area of 992 bytes that ends 4 bytes before a
  // 16-byte boundary, as every granule does.
  Pool* pool = pool_create(area, kPoolHeaderBytes + 992);
  ASSERT_NE(pool, nullptr);
  const long first = pool_bytes_free(pool);
  // The free bytes are reported as 16 less than the 992-byte area.
  EXPECT_EQ(first, 992 - 16);
  EXPECT_EQ(pool_free_block_count(pool), 1);
  // The next kilobyte adjoins the first area: it merges without a node, so
  // one free block spans both.
  pool_add_area(pool, area + kPoolHeaderBytes + 992, 1024);
  EXPECT_EQ(pool_free_block_count(pool), 1);
  EXPECT_EQ(pool_bytes_free(pool), first + 1024);
  // This request is larger than the first area, so it can succeed only because the two areas form
  // one free block.
  EXPECT_NE(pool_alloc(pool, 1, first + 500), nullptr);
  // A distant area gets a node of its own; space already held is not added.
  pool_add_area(pool, area + 4096, 1024);
  EXPECT_EQ(pool_free_block_count(pool), 2);
  const long free_now = pool_bytes_free(pool);
  pool_add_area(pool, area + 4096 + 256, 512);
  // This area lies inside the one added just before, so the free bytes do not change.
  EXPECT_EQ(pool_bytes_free(pool), free_now);
  EXPECT_TRUE(pool_contains(pool, area + 4096 + 100));
  EXPECT_FALSE(pool_contains(pool, area + 3000));
  engine_free(area);
}

TEST(EngineArena, ReleaseAndTakeAgain) {
  void* arena = engine_arena_take(kTestArenaBytes);
  ASSERT_NE(arena, nullptr);
  // Later calls return the first arena whatever size they ask for.
  EXPECT_EQ(engine_arena_take(100), arena) << "later calls return the same arena";
  EXPECT_EQ(engine_arena_size(), kTestArenaBytes);
  heap_init(arena, 100000);
  ASSERT_NE(large_block_alloc(10000), nullptr);
  // Release drops the pool and every large block, after which allocation returns null until a new
  // heap exists.
  engine_arena_release();
  EXPECT_EQ(engine_pool(), nullptr);
  EXPECT_EQ(large_block_count(), 0);
  EXPECT_EQ(engine_alloc(1, 10, 0, nullptr), nullptr);
  fault_arm(1);
  EXPECT_EQ(engine_arena_take(kTestArenaBytes), nullptr);
  fault_disarm();
  // After the failed take, the next take returns the same address again.
  EXPECT_EQ(engine_arena_take(kTestArenaBytes), arena);
}

// The arena's first bytes can be made present in one go: those pages are
// in memory before the heap touches them, the pages behind them are not.
TEST(EngineArena, APopulatedPrefixIsPresentAndNothingBehindIt) {
  constexpr size_t kPageBytes = 4096;
  ASSERT_NE(engine_arena_take(kTestArenaBytes), nullptr);
  engine_arena_release();  // a fresh arena: nothing of it present yet
  EXPECT_EQ(engine_arena_populate(kPageBytes), 0u) << "no arena";
  auto* arena = static_cast<uint8_t*>(engine_arena_take(kTestArenaBytes));
  ASSERT_NE(arena, nullptr);
  const size_t pages = (kTestArenaBytes + kPageBytes - 1) / kPageBytes;
  auto present = [&] {
    std::vector<unsigned char> in(pages);
    // mincore's low bit per page says whether that page is in memory.
    EXPECT_EQ(mincore(arena, pages * kPageBytes, in.data()), 0);
    std::vector<bool> out(pages);
    for (size_t i = 0; i < pages; ++i) out[i] = in[i] & 1;
    return out;
  };
  const size_t got = engine_arena_populate(100 * kPageBytes - 10);
  if (got == 0) GTEST_SKIP() << "this system cannot populate a range";
  // The size is rounded up to whole pages: 100 pages less 10 bytes populates 100 pages.
  EXPECT_EQ(got, 100 * kPageBytes) << "whole pages";
  std::vector<bool> expected(pages, false);
  std::fill(expected.begin(), expected.begin() + 100, true);
  EXPECT_EQ(present(), expected);
  // A smaller request shrinks nothing and returns the 100 pages already present.
  EXPECT_EQ(engine_arena_populate(10 * kPageBytes), 100 * kPageBytes) << "what is present stays";
  // A request beyond the arena stops at the arena's last page.
  EXPECT_EQ(engine_arena_populate(size_t{1} << 30), pages * kPageBytes) << "no further than the arena";
  EXPECT_EQ(present(), std::vector<bool>(pages, true));
  engine_arena_release();
  EXPECT_EQ(engine_arena_populate(kPageBytes), 0u);
  EXPECT_NE(engine_arena_take(kTestArenaBytes), nullptr);
}

// ---- the page list ---------------------------------------------------------------

using PageList = EngineHeapTest;

TEST_F(PageList, FreeingAPageBlockFreesEverythingAfterIt) {
  const long start = in_use();
  struct Case {
    int freed;
    int left;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}};
  for (const Case& c : cases) {
    void* blocks[3];
    // Blocks on the page list form a stack: freeing index 0, 1 or 2 of three leaves 0, 1 or 2
    // blocks.
    for (void*& b : blocks) b = engine_alloc(1, 50, 0, page_list());
    engine_free(blocks[c.freed]);
    EXPECT_EQ(block_ring_count(page_list()), c.left) << c.freed;
    // With blocks left, the top is the last one kept; with none, it is the list head itself.
    const void* top = c.left > 0 ? payload_block(blocks[c.left - 1]) : page_list();
    EXPECT_EQ(page_heap_top(), top);
    // Popping to the list head clears what is left, so each case starts on an empty list.
    page_heap_pop_to(page_list());
    EXPECT_EQ(in_use(), start);
  }
}

TEST_F(PageList, PopToAnEmptyListTopReleasesEverything) {
  const long start = in_use();
  BlockHeader* top = page_heap_top();
  EXPECT_EQ(top, page_list());
  // With i = 0 the payload is 0 bytes, which still gives a block.
  for (int i = 0; i < 5; ++i) ASSERT_NE(engine_alloc(1, 30 * i, 0, page_list()), nullptr);
  ASSERT_NE(engine_alloc(1, 4000000, kAllocLargeBlock, page_list()), nullptr);
  EXPECT_EQ(large_block_count(), 1);
  // Popping to the empty list's head also frees the large block taken on the page list.
  page_heap_pop_to(top);
  EXPECT_TRUE(block_ring_empty(page_list()));
  EXPECT_EQ(in_use(), start);
  EXPECT_EQ(large_block_count(), 0);
}

TEST_F(PageList, PopToKeepsTheTopAndWhatCameBefore) {
  void* a = engine_alloc(1, 10, 0, page_list());
  BlockHeader* top = page_heap_top();
  engine_alloc(1, 10, 0, page_list());
  engine_alloc(1, 10, 0, page_list());
  // Blocks after the remembered top go, and the top itself stays.
  page_heap_pop_to(top);
  EXPECT_EQ(block_ring_count(page_list()), 1);
  EXPECT_EQ(page_heap_top(), payload_block(a));
}

TEST_F(PageList, FreeingABlockOfAnotherListFreesOnlyIt) {
  const long start = in_use();
  // A 0-byte block serves as the head of a list that other blocks join through its header.
  void* head = engine_alloc(1, 0, 0, nullptr);
  BlockHeader* owner = payload_block(head);
  void* x = engine_alloc(1, 20, 0, owner);
  void* y = engine_alloc(1, 20, 0, owner);
  void* z = engine_alloc(1, 20, 0, owner);
  void* page_block = engine_alloc(1, 20, 0, page_list());
  // In a ring other than the page list, freeing y takes out only y and relinks x to z.
  engine_free(y);
  EXPECT_EQ(block_ring_count(owner), 2);
  EXPECT_EQ(block_next(owner), payload_block(x));
  EXPECT_EQ(block_next(payload_block(x)), payload_block(z));
  EXPECT_EQ(page_heap_top(), payload_block(page_block)) << "the page list is untouched";
  // heap_free_list frees the head block and its whole ring; in_use returning to start proves it.
  heap_free_list(head);
  engine_free(page_block);
  EXPECT_EQ(in_use(), start);
}

TEST_F(PageList, ResizeReleasesLaterBlocksShrinkDoesNot) {
  void* a = engine_alloc(1, 500, 0, page_list());
  void* b = engine_alloc(1, 20, 0, page_list());
  // Shrinking 500 to 100 gives a 112-byte block and keeps b after it.
  heap_shrink_block(a, 1, 100);
  EXPECT_EQ(block_bytes(payload_block(a)), 112);
  EXPECT_EQ(page_heap_top(), payload_block(b));
  // The resize of 2 times 20 bytes gives 52 and so 64 bytes, and unlike the shrink it frees b: a
  // becomes the top.
  heap_resize_block(a, 2, 20);
  EXPECT_EQ(block_bytes(payload_block(a)), 64);
  EXPECT_EQ(page_heap_top(), payload_block(a));
  // Growing is no resize: the block stays as it is.
  heap_resize_block(a, 1, 1000);
  EXPECT_EQ(block_bytes(payload_block(a)), 64);
}

TEST_F(PageList, ReleaseBlockEmptiesItsOwnRing) {
  GlyphHolder* h = heap_alloc_blocks(2);
  ASSERT_NE(h, nullptr);
  engine_alloc(1, 10, 0, page_list());
  // After the release, h is a ring of its own and the page list ends at h, so the 10-byte block
  // taken after it is gone.
  heap_release_block(h);
  EXPECT_EQ(page_heap_top(), payload_block(h));
  EXPECT_EQ(h->next, h);
  EXPECT_EQ(h->prev, h);
}

// ---- realloc ---------------------------------------------------------------------

using Realloc = EngineHeapTest;

TEST_F(Realloc, SameRoundedSizeKeepsTheBlockSmallerIsRefused) {
  void* p = engine_alloc(1, 20, 0, page_list());
  // 17 bytes round to the same 32-byte block as 20, so the block stays.
  EXPECT_EQ(engine_realloc(p, 17, 0), p);
  EXPECT_EQ(engine_realloc(p, 20, 0), p);
  const long failures = heap_failure_count();
  // A size that would round smaller is refused and counted; with kAllocLargeBlock the guarded run
  // ends with 1904.
  EXPECT_EQ(engine_realloc(p, 4, 0), nullptr);
  EXPECT_EQ(heap_failure_count(), failures + 1);
  EXPECT_EQ(run_guarded([&] { return engine_realloc(p, 4, kAllocLargeBlock) ? 0 : 1; }), 1904);
}

TEST_F(Realloc, GrowsInPlaceOrMovesKeepingItsListPlace) {
  void* a = engine_alloc(1, 20, 0, page_list());
  std::memset(a, 7, 20);
  // Free space follows a: it grows in place, the grown part filled.
  void* grown = engine_realloc(a, 60, kAllocFill);
  EXPECT_EQ(grown, a);
  // The first 20 bytes are kept and bytes 20 to 59 get the 0xFF of kAllocFill.
  EXPECT_EQ(bytes(grown)[19], 7);
  EXPECT_EQ(bytes(grown)[20], 0xFF);
  EXPECT_EQ(bytes(grown)[59], 0xFF);
  void* b = engine_alloc(1, 20, 0, page_list());
  void* c = engine_alloc(1, 20, 0, page_list());
  // Now b is boxed in and moves; it keeps its place in the page list.
  std::memset(b, 9, 20);
  void* moved = engine_realloc(b, 200, kAllocZero);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, b);
  EXPECT_EQ(bytes(moved)[0], 9);
  EXPECT_EQ(bytes(moved)[100], 0);
  // The moved block takes b's place between a and c in the page list, with its content copied and
  // the new part zeroed.
  EXPECT_EQ(block_next(payload_block(a)), payload_block(moved));
  EXPECT_EQ(block_next(payload_block(moved)), payload_block(c));
}

TEST_F(Realloc, LargeBlockGrowsKeepsItsListPlaceAndShrinkIsRefused) {
  // A 20000-byte pool cannot hold 50000 bytes, so the flagged request becomes a large block.
  make_heap(20000);
  void* before = engine_alloc(1, 10, 0, page_list());
  void* big = engine_alloc(1, 50000, kAllocLargeBlock, page_list());
  ASSERT_NE(big, nullptr);
  ASSERT_TRUE(is_large_block(big));
  // A second large block right behind it makes the growth move.
  void* blocker = large_block_alloc(1000);
  ASSERT_NE(blocker, nullptr);
  void* after = engine_alloc(1, 10, 0, page_list());
  std::memset(big, 3, 50000);
  void* grown = engine_realloc(big, 300000, kAllocZero);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, big);
  large_block_free(blocker);
  EXPECT_EQ(bytes(grown)[49999], 3);
  EXPECT_EQ(bytes(grown)[299999], 0);
  EXPECT_EQ(block_next(payload_block(before)), payload_block(grown));
  EXPECT_EQ(block_next(payload_block(grown)), payload_block(after));
  // After blocker is freed only the grown block is left, and its size shows the old 50000-byte one
  // was released.
  EXPECT_EQ(large_block_count(), 1);
  EXPECT_EQ(large_block_bytes(), block_bytes_for(300000));
  // Shrinking a large block through realloc is refused the same way as for a pool block.
  EXPECT_EQ(engine_realloc(grown, 1000, 0), nullptr);
  EXPECT_EQ(run_guarded([&] { return engine_realloc(grown, 1000, kAllocLargeBlock) ? 0 : 1; }), 1904);
}

// ---- large blocks ----------------------------------------------------------------

using LargeBlocks = EngineHeapTest;

// Without the flag a request beyond the largest free block fails; with it, it becomes a large
// block; with it, 512 bytes still fails, so only sizes above 512 go to the zone.
TEST_F(LargeBlocks, TakenOnlyWithFlagOneAboveFiveHundredTwelveBytes) {
  make_heap(4096);
  const long room = heap_largest_free();
  struct Case {
    long bytes;
    int flags;
    bool large;
  } cases[] = {{room + 100, 0, false}, {room + 100, kAllocLargeBlock, true}, {512, kAllocLargeBlock, false}};
  // Fill the pool so that 512 bytes cannot be had, but a tracking record can.
  void* last = nullptr;
  while (void* p = engine_alloc(1, 256, kAllocNoPurge, nullptr)) last = p;
  engine_free(last);
  for (const Case& c : cases) {
    void* p = engine_alloc(1, c.bytes, c.flags, page_list());
    EXPECT_EQ(p != nullptr, c.large) << c.bytes;
    EXPECT_EQ(is_large_block(p), c.large);
  }
  EXPECT_EQ(large_block_count(), 1);
  page_heap_pop_to(page_list());
  EXPECT_EQ(large_block_count(), 0);
  EXPECT_EQ(large_block_bytes(), 0);
}

TEST_F(LargeBlocks, FreeByPayloadAndFreeAll) {
  void* a = large_block_alloc(5000);
  void* b = large_block_alloc(70000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(large_block_count(), 2);
  EXPECT_EQ(large_block_bytes(), block_bytes_for(5000) + block_bytes_for(70000));
  void* pool_block = engine_alloc(1, 10, 0, nullptr);
  // The result is 1 only when a large block was freed: a pool block and a second free of a both
  // give 0.
  EXPECT_EQ(large_block_free(pool_block), 0);
  EXPECT_EQ(large_block_free(a), 1);
  EXPECT_EQ(large_block_free(a), 0);
  EXPECT_EQ(large_block_count(), 1);
  large_blocks_free_all();
  EXPECT_EQ(large_block_count(), 0);
  // The zone serves again after everything went back.
  void* c = large_block_alloc(5000);
  EXPECT_NE(c, nullptr);
  // engine_free on a large block's payload also releases it.
  engine_free(c);
  EXPECT_EQ(large_block_count(), 0);
}

TEST_F(LargeBlocks, RecordFailureGivesTheBlockBack) {
  const long start = in_use();
  fault_arm(2);  // the tracking record's request
  // The first request succeeds and the second fails; the block already taken is given back, so
  // neither the count nor the pool's use changes.
  EXPECT_EQ(large_block_alloc(5000), nullptr);
  EXPECT_TRUE(fault_fired());
  EXPECT_EQ(large_block_count(), 0);
  EXPECT_EQ(in_use(), start);
}

TEST_F(LargeBlocks, GivenBackPagesAreReusedAndMerged) {
  void* a = large_block_alloc(3 * 4096);
  void* b = large_block_alloc(5 * 4096);
  void* c = large_block_alloc(4096);
  ASSERT_TRUE(a && b && c);
  large_block_free(b);
  // A smaller block fits where b was; growing it in place takes b's rest.
  void* d = large_block_alloc(2 * 4096);
  // d fits in the five pages b left and starts where b did; growing it to 4 pages stays in place
  // using the rest of b.
  EXPECT_EQ(d, b);
  void* grown = engine_realloc(d, 4 * 4096, 0);
  EXPECT_EQ(grown, d);
  // Shrinking a large block gives its tail pages back.
  heap_shrink_block(grown, 1, 100);
  // The 100-byte shrink counts 112 bytes, and its tail pages are free again.
  EXPECT_EQ(large_block_bytes(), block_bytes_for(3 * 4096) + block_bytes_for(4096) + 112);
  EXPECT_EQ(heap_room_after(grown), 100);
  void* e = large_block_alloc(4096);
  EXPECT_GT(e, grown);
  // e falls in the pages the shrink gave back, between grown and c.
  EXPECT_LT(e, c);
  // Everything back: the zone starts over at its beginning.
  for (void* p : {a, grown, c, e}) EXPECT_EQ(large_block_free(p), 1);
  void* f = large_block_alloc(4096);
  // With every block freed the zone is empty, and the next block starts at a's address again.
  EXPECT_EQ(f, a);
  large_block_free(f);
}

// ---- compaction ----------------------------------------------------------------

using Compaction = EngineHeapTest;

TEST_F(Compaction, MovesAMovableBlockDownAndLeavesAFixedOne) {
  void* head = engine_alloc(1, 0, 0, nullptr);
  BlockHeader* owner = payload_block(head);
  // Layout in address order: gap (112 bytes), m (224, on owner's ring), fixed_gap (80), then
  // fixed.
  void* gap = engine_alloc(1, 100, 0, nullptr);
  void* m = engine_alloc(1, 200, 0, owner);
  void* fixed_gap = engine_alloc(1, 60, 0, nullptr);
  void* fixed = engine_alloc(1, 80, 0, nullptr);
  // Only m is marked movable; fixed keeps its address through the compaction.
  block_make_movable(payload_block(m));
  for (int i = 0; i < 200; ++i) bytes(m)[i] = static_cast<uint8_t>(i);
  std::memset(fixed, 0x42, 80);
  const long used = in_use();
  engine_free(gap);
  engine_free(fixed_gap);
  heap_compact();
  // The movable block now starts where the gap started; its owner's ring
  // follows it.
  BlockHeader* moved = block_next(owner);
  // m moves down to where gap's payload was, and the owner's ring now points at its new header.
  EXPECT_EQ(block_payload(moved), gap);
  EXPECT_TRUE(block_is_movable(moved));
  EXPECT_EQ(block_bytes(moved), 224);
  EXPECT_EQ(block_next(moved), owner);
  EXPECT_EQ(block_prev(owner), moved);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(bytes(block_payload(moved))[i], static_cast<uint8_t>(i));
  // The fixed block has not moved; the gaps merged in front of it.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(bytes(fixed)[i], 0x42);
  // The address 224 bytes past the moved payload starts the merged free block of 112 + 80 bytes,
  // leaving a room of 180.
  EXPECT_EQ(heap_room_after(bytes(block_payload(moved)) + 224), 112 + 80 - 12);
  // Exactly the two freed blocks, 112 + 80 bytes, leave the in-use count.
  EXPECT_EQ(in_use(), used - 112 - 80);
}

TEST_F(Compaction, AnUnownedMovableBlockStaysItsOwnRing) {
  void* gap = engine_alloc(1, 40, 0, nullptr);
  void* m = engine_alloc(1, 40, 0, nullptr);
  engine_alloc(1, 40, 0, nullptr);
  block_make_movable(payload_block(m));
  std::memset(m, 0x11, 40);
  engine_free(gap);
  heap_compact();
  // m has no owner, so after moving into gap's place its header is a ring of itself, with its last
  // byte still 0x11.
  BlockHeader* moved = payload_block(gap);
  EXPECT_TRUE(block_is_movable(moved));
  EXPECT_EQ(block_next(moved), moved);
  EXPECT_EQ(bytes(gap)[39], 0x11);
}

// ---- glyph holders ------------------------------------------------------------

using Holders = EngineHeapTest;

TEST_F(Holders, RingOfHoldersWithTheirOwnRecords) {
  GlyphHolder* first = heap_alloc_blocks(3);
  ASSERT_NE(first, nullptr);
  GlyphHolder* h = first;
  for (int i = 0; i < 3; ++i) {
    // Each holder's record and glyph pointers point at its own embedded fields.
    EXPECT_EQ(h->char_record, &h->record);
    EXPECT_EQ(h->glyph_image, &h->glyph);
    EXPECT_EQ(h->stored_glyph, nullptr);
    EXPECT_EQ(h->record.code, 0);
    EXPECT_EQ(h->next->prev, h);
    h = h->next;
  }
  EXPECT_EQ(h, first);
  // All three holders also sit on the page list.
  EXPECT_EQ(block_ring_count(page_list()), 3);
}

TEST_F(Holders, FailureOnTheThirdLeavesThePageListAsItWas) {
  void* before = engine_alloc(1, 10, 0, page_list());
  const long used = in_use();
  // The third request fails; the two holders already taken are released, so the top, the count and
  // the bytes in use are as before.
  fault_arm(3);
  EXPECT_EQ(heap_alloc_blocks(3), nullptr);
  EXPECT_TRUE(fault_fired());
  EXPECT_EQ(page_heap_top(), payload_block(before));
  EXPECT_EQ(block_ring_count(page_list()), 1);
  EXPECT_EQ(in_use(), used);
}

// ---- injected failures ------------------------------------------------------------

// Exercises every kind of request; returns 1 when a request came back empty
// (after releasing what it took).
int heap_workload() {
  // Every failure path pops back to this top, so a workload that gives up leaves nothing on the
  // page list.
  BlockHeader* top = page_heap_top();
  auto give_up = [&] {
    page_heap_pop_to(top);
    return 1;
  };
  void* a = engine_alloc(1, 100, kAllocZero, page_list());
  if (!a) return give_up();
  void* big = engine_alloc(1, 200000, kAllocLargeBlock, page_list());
  if (!big) return give_up();
  if (!heap_alloc_blocks(3)) return give_up();
  engine_realloc(a, 400, kAllocLargeBlock | kAllocZero);
  if (!engine_realloc(big, 300000, 0)) return give_up();
  void* loose = large_block_alloc(10000);
  if (!loose) return give_up();
  engine_free(loose);
  void* head = engine_alloc(1, 0, 0, nullptr);
  if (!head) return give_up();
  for (int i = 0; i < 3; ++i) {
    if (!engine_alloc(1, 40, 0, payload_block(head))) {
      // head's ring is not on the page list, so it is freed separately before popping.
      heap_free_list(head);
      return give_up();
    }
  }
  heap_free_list(head);
  void* spot = engine_alloc(1, 64, 0, nullptr);
  if (!spot) return give_up();
  engine_free(spot);
  engine_free(engine_alloc_at(spot, 1, 76, kAllocLargeBlock, nullptr));
  page_heap_pop_to(top);
  return 0;
}

using InjectedFailures = EngineHeapTest;

TEST_F(InjectedFailures, EveryFailureInTurnLeavesNothingBehind) {
  make_heap(65536);
  const long start = in_use();
  BlockHeader* top = page_heap_top();
  for (bool persist : {false, true}) {
    long n = 1;
    for (;; ++n) {
      // Arming the nth request for n = 1, 2, … fails each request of the workload in turn; the
      // loop ends at the first n whose fault never fires, so the workload made fewer than n
      // requests.
      fault_arm(n, persist);
      const int status = run_guarded(heap_workload);
      const bool fired = fault_fired();
      fault_disarm();
      // A run either finishes, gives up with 1, or ends in the guarded statuses 1903 or 1904;
      // without a fault it must finish with 0.
      EXPECT_TRUE(status == 0 || status == 1 || status == 1903 || status == 1904) << n;
      if (!fired) {
        EXPECT_EQ(status, 0);
      }
      // Whatever happened, popping to the top must bring the pool back to its starting use with no
      // large blocks left.
      page_heap_pop_to(top);
      EXPECT_EQ(in_use(), start) << "n = " << n << (persist ? " persist" : "");
      EXPECT_EQ(large_block_count(), 0) << n;
      EXPECT_EQ(large_block_bytes(), 0) << n;
      if (!fired) break;
    }
    // Ending beyond n = 10 shows the workload made at least ten requests.
    EXPECT_GT(n, 10) << "the workload makes that many requests";
  }
}

TEST_F(InjectedFailures, APoolFailureBehavesLikeAFullPool) {
  make_heap(65536);
  // Small request: null, counted.
  const long failures = heap_failure_count();
  fault_arm(1);
  EXPECT_EQ(engine_alloc(1, 100, 0, page_list()), nullptr);
  EXPECT_EQ(heap_failure_count(), failures + 1);
  // Flag 1 and above 512 bytes: the large block serves it.
  fault_arm(1);
  // A flagged request above 512 bytes falls through to a large block when the pool request fails.
  void* p = engine_alloc(1, 1000, kAllocLargeBlock, page_list());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(is_large_block(p));
  engine_free(p);
  // Flag 8 or 0x10: not counted.
  fault_arm(1);
  EXPECT_EQ(engine_alloc(1, 100, kAllocNoPurge, nullptr), nullptr);
  fault_arm(1);
  EXPECT_EQ(engine_alloc(1, 100, kAllocUncounted, nullptr), nullptr);
  // Failures under kAllocNoPurge or kAllocUncounted are not counted.
  EXPECT_EQ(heap_failure_count(), failures + 1);
}

#if defined(__SANITIZE_ADDRESS__)
// Free pool space is poisoned, so a stage that keeps using a freed block is
// caught by the sanitizer.
TEST_F(HeapSizes, WritingIntoAFreedBlockIsCaught) {
  // The threadsafe style runs the death test in a fresh process of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void* p = engine_alloc(1, 64, 0, nullptr);
  engine_alloc(1, 64, 0, nullptr);
  engine_free(p);
  // Freed pool space is poisoned, so a write 8 bytes into freed p dies with a use-after-poison
  // report.
  EXPECT_DEATH(static_cast<volatile uint8_t*>(p)[8] = 1, "use-after-poison");
}
#endif

TEST(EngineRange, OffsetsRoundTripAndRejectForeignAddresses) {
  uint8_t* base = engine_range_base();
  ASSERT_NE(base, nullptr);
  // Offsets are taken from the engine range base, with null and offset 0 mapping onto each other.
  EXPECT_EQ(engine_offset_of(nullptr), 0u);
  EXPECT_EQ(engine_address_of(0), nullptr);
  EXPECT_EQ(engine_address_of(engine_offset_of(base + 12345)), base + 12345);
  int local = 0;
  // An address outside the range, or an offset beyond it, ends the guarded run with status 1901.
  EXPECT_EQ(run_guarded([&] { return static_cast<int>(engine_offset_of(&local)); }), 1901);
  EXPECT_EQ(run_guarded([] { return engine_address_of(0xFFFFFFF0u) ? 0 : 1; }), 1901);
}

}  // namespace
