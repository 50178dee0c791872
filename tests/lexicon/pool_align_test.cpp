// Node pools, the alignment of two readings, and the span utilities.
#include <string>
#include <vector>

#include "1_base/error.h"
#include "2_records/char_visible.h"
#include "2_records/node_pool.h"
#include "7_lexicon/align.h"
#include "core/engine_fixture.h"

namespace {

// Runs f on the pool and returns the code of the EngineError it throws, or 0 when it returns
// normally, so each failing call can be checked inline through a lambda.
int raised(void (*f)(NodePool*), NodePool* pool) {
  try {
    f(pool);
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

using NodePools = EngineHeapTest;

// A pool of zero elements or of zero-byte elements raises 2001; the other codes come from a
// two-element pool of 12-byte elements used to its limits.
TEST_F(NodePools, ErrorsOfCreationAllocationAndRelease) {
  try {
    node_pool_create(0, 8);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 2001);
  }
  try {
    node_pool_create(4, 0);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 2001);
  }
  NodePool* pool = node_pool_create(2, 12);
  ASSERT_NE(pool, nullptr);
  // The list head is not an element in use, so releasing it raises 2003.
  EXPECT_EQ(raised([](NodePool* p) { node_pool_release(p, node_pool_list_head(p)); }, pool), 2003)
      << "nothing in use";
  ListNode* a = node_pool_alloc(pool);
  ListNode* b = node_pool_alloc(pool);
  EXPECT_LT(a, b) << "the lowest free element first";
  EXPECT_EQ(node_pool_free_count(pool), 0u);
  // Both elements are taken, so a third allocation raises 2004.
  EXPECT_EQ(raised([](NodePool* p) { node_pool_alloc(p); }, pool), 2004);
  node_pool_release(pool, a);
  EXPECT_TRUE(node_pool_is_free(a));
  EXPECT_EQ(node_pool_alloc(pool), a) << "a released element is taken again";
  // Growing to 2, the pool's present capacity, raises 2002.
  EXPECT_EQ(raised([](NodePool* p) {
              ptrdiff_t moved;
              node_pool_grow(p, 2, &moved);
            },
                   pool),
            2002);
  // Reset hands both elements back and leaves the head's ring empty.
  node_pool_reset(pool);
  EXPECT_EQ(node_pool_free_count(pool), 2u);
  EXPECT_EQ(list_count(node_pool_list_head(pool)), 0);
  node_pool_free(pool);
}

// Three elements are linked after the head with payloads 100, 101 and 102 before the block is made
// to move, so the walk afterwards shows whether their links were rebased.
TEST_F(NodePools, GrowingRebasesLinksIntoTheBlock) {
  NodePool* pool = node_pool_create(3, 24);
  ASSERT_NE(pool, nullptr);
  ListNode* head = node_pool_list_head(pool);
  std::vector<ListNode*> taken;
  for (int i = 0; i < 3; ++i) {
    ListNode* e = node_pool_alloc(pool);
    *static_cast<int*>(node_payload(e)) = 100 + i;
    list_insert_after(list_init(e), i == 0 ? head : taken.back());
    taken.push_back(e);
  }
  // Keep the block from growing in place: something right behind it.
  void* blocker = engine_alloc(1, 64, 0, nullptr);
  ASSERT_NE(blocker, nullptr);
  ptrdiff_t moved = 0;
  ASSERT_EQ(node_pool_grow(pool, 40, &moved), 1);
  // A nonzero distance shows the block moved; 40 elements less the 3 in use leave 37 free.
  EXPECT_NE(moved, 0);
  EXPECT_EQ(node_pool_capacity(pool), 40u);
  EXPECT_EQ(node_pool_free_count(pool), 37u);
  // The ring still runs head -> 100 -> 101 -> 102 -> head, both ways.
  std::vector<int> seen;
  for (ListNode* e = head->next; e != head; e = e->next) seen.push_back(*static_cast<int*>(node_payload(e)));
  EXPECT_EQ(seen, (std::vector<int>{100, 101, 102}));
  // Four steps back return to the head: three elements and the head itself.
  EXPECT_EQ(head->prev->prev->prev->prev, head);
  // New elements are free and handed out after the old ones.
  ListNode* fresh = node_pool_alloc(pool);
  // The first new element sits at index 3, three strides past the start of the elements.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(fresh), pool->elements + 3 * node_pool_stride(pool));
  engine_free(blocker);
  node_pool_free(pool);
}

TEST_F(NodePools, GrowthFailureIsReportedApartFromTheDistance) {
  NodePool* pool = node_pool_create(2, 8);
  ASSERT_NE(pool, nullptr);
  ptrdiff_t moved = 99;
  // A growth that fits in place moves nothing and succeeds.
  ASSERT_EQ(node_pool_grow(pool, 3, &moved), 1);
  EXPECT_EQ(moved, 0);
  // With the fault armed, the 200000-element growth returns 0; moved still reads 0 and the
  // capacity of 3 from the earlier growth stays.
  fault_arm(1, true);
  EXPECT_EQ(node_pool_grow(pool, 200000, &moved), 0);
  fault_disarm();
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(node_pool_capacity(pool), 3u) << "the pool is unchanged";
  node_pool_free(pool);
}

// ---- alignment -----------------------------------------------------------------

std::vector<CharRecord> reading(const std::vector<int>& codes) {
  // Only the codes are set and every other field is zero, so the alignment sees nothing but codes.
  std::vector<CharRecord> r(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    r[i] = CharRecord{};
    r[i].code = int16_t(codes[i]);
  }
  return r;
}

std::vector<int> codes_of(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }

struct AlignedRun {
  int a, b, length;
  bool operator==(const AlignedRun&) const = default;
};

std::vector<AlignedRun> align(std::vector<CharRecord>& a, std::vector<CharRecord>& b) {
  // The pool holds at least two runs and as many as the longer reading has records.
  NodePool* pool = node_pool_create(uint32_t(std::max<size_t>({a.size(), b.size(), 2})), sizeof(AlignRun));
  ListNode* head = node_pool_list_head(pool);
  EXPECT_EQ(align_sequences(pool, head, RecordSpan{a.data(), int(a.size())},
                            RecordSpan{b.data(), int(b.size())}, 3, 2),
            1);
  std::vector<AlignedRun> runs;
  for (ListNode* e = head->next; e != head; e = e->next) {
    const auto* r = static_cast<AlignRun*>(node_payload(e));
    // Each run's pointers become offsets from its reading's start, so cases compare as plain
    // numbers.
    runs.push_back(AlignedRun{int(r->a - a.data()), int(r->b - b.data()), r->length});
  }
  node_pool_free(pool);
  return runs;
}

using Alignment = EngineHeapTest;

TEST_F(Alignment, RunsOfTheStatedCases) {
  struct Case {
    const char* a;
    const char* b;
    std::vector<AlignedRun> runs;
  };
  // In "hello" and "hallo" the h matches at 0 and "llo" at 2; in "abXcdYef" the "cd" run moves to
  // 3 and "ef" to 6 past the inserted letters.
  const Case cases[] = {
      {"cat", "cat", {{0, 0, 3}}},
      {"ca", "xa", {{1, 1, 1}}},                  // anchored at the end
      {"abxcd", "abycd", {{0, 0, 2}, {3, 3, 2}}},
      {"xay", "pbq", {}},
      {"", "abc", {}},
      {"hello", "hallo", {{0, 0, 1}, {2, 2, 3}}},
      {"abcdef", "abXcdYef", {{0, 0, 2}, {2, 3, 2}, {4, 6, 2}}},
  };
  for (const auto& c : cases) {
    auto a = reading(codes_of(c.a));
    auto b = reading(codes_of(c.b));
    EXPECT_EQ(align(a, b), c.runs) << c.a << " / " << c.b;
  }
}

TEST_F(Alignment, SecondShapesAgreeWithTheirLetters) {
  auto a = reading({'a', 'g', 'i'});
  auto b = reading({155, 156, 199});
  // Codes 155, 156 and 199 agree with a, g and i, so the whole reading is one run of 3.
  EXPECT_EQ(align(a, b), (std::vector<AlignedRun>{{0, 0, 3}}));
  EXPECT_TRUE(codes_agree(155, 'a'));
  EXPECT_TRUE(codes_agree('a', 155));
  EXPECT_FALSE(codes_agree('a', 'e'));
  EXPECT_FALSE(codes_agree(200, 201));
}

TEST_F(Alignment, AFullPoolRaises2004) {
  auto a = reading(codes_of("abxcd"));
  auto b = reading(codes_of("abycd"));
  // A one-element pool holds one run, but "abxcd" against "abycd" gives two, so the second raises
  // 2004.
  NodePool* pool = node_pool_create(1, sizeof(AlignRun));
  try {
    align_sequences(pool, node_pool_list_head(pool), RecordSpan{a.data(), 5}, RecordSpan{b.data(), 5}, 3, 2);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 2004);
  }
}

// ---- spans ------------------------------------------------------------------------

CharRecord box(int code, int top, int left, int height, int width, uint16_t line_flags = 0) {
  CharRecord r{};
  r.code = int16_t(code);
  r.top = int16_t(top);
  r.left = int16_t(left);
  r.height = int16_t(height);
  r.width = int16_t(width);
  r.line_flags = line_flags;
  return r;
}

TEST(Spans, ExtentsSkipRecordsThatAreNotVisible) {
  std::vector<CharRecord> r = {
      box('b', 10, 5, 20, 8),
      box(238, 0, 15, 100, 1),              // a gap record
      box('a', 14, 14, 16, 7),
      box('x', 2, 40, 50, 9, kLineDeleted),  // deleted
      box(0, 1, 60, 90, 3),                  // emptied
      box('.', 28, 22, 3, 3),
  };
  CharRecord* first = r.data();
  CharRecord* end = r.data() + r.size();
  int top, bottom;
  // Only b, a and the period count: the extent runs from b's top of 10 to the period's 28 + 3 =
  // 31, one past its last row.
  span_vertical_extent(first, end, &top, &bottom);
  EXPECT_EQ(top, 10);
  EXPECT_EQ(bottom, 31);
  SpanBox b;
  // The box keeps last rows and columns: bottom 28 + 3 - 1 = 30, right 22 + 3 - 1 = 24, so the
  // width is 24 - 5 + 1 = 20.
  span_bounding_box(first, end, &b);
  EXPECT_EQ(b.left, 5);
  EXPECT_EQ(b.right, 24);
  EXPECT_EQ(b.bottom, 30);
  EXPECT_EQ(span_width(first, end), 20);
  WordRecord w{first, end, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(word_item_count(&w), 3u);
  // The search starts after the given record: from b it skips the gap record to a, from a it skips
  // the deleted and emptied records to the period, and after the period it gives end.
  EXPECT_EQ(char_next_visible(first, end), first + 2);
  EXPECT_EQ(char_next_visible(first + 2, end), first + 5);
  EXPECT_EQ(char_next_visible(first + 5, end), end);
}

TEST(Spans, BaseLettersSitOnTheBaselineAndAreNotDoubtful) {
  std::vector<CharRecord> r = {
      box('(', 0, 0, 10, 3), box('b', 0, 3, 10, 5, kLineUncertain), box('a', 0, 8, 10, 5),
      box('y', 0, 13, 10, 5), box('c', 0, 18, 10, 5), box(')', 0, 23, 10, 3),
  };
  CharRecord* first = r.data();
  CharRecord* end = first + r.size();
  // The parenthesis is no base letter and b is marked uncertain, so a comes first.
  EXPECT_EQ(span_first_base_letter(first, end), first + 2) << "b is uncertain";
  // Scanning back, the closing parenthesis and y are passed and c is the last base letter.
  EXPECT_EQ(span_last_base_letter(first, end), first + 4);
  // With no base letter in the range the forward search returns its end, here first + 2.
  EXPECT_EQ(span_first_base_letter(first, first + 2), first + 2) << "none: end";
  // With no base letter in the range the backward search returns the record before first, which
  // here is c at first + 4.
  EXPECT_EQ(span_last_base_letter(first + 5, end), first + 4) << "none: the record before first";
}

}  // namespace
