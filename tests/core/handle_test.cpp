/*
 * Tests the engine's handles and the helpers beside them. A handle keeps its size, flags and a
 * lock count; the data pointer comes from locking it, and it can be freed only once every lock is
 * undone. Null handles are refused by each call, and an injected fault makes exactly one
 * allocation request fail. The byte-order readers and writers, the tag that picks an order, the
 * character classes and the text helpers are checked case by case. Each fixture test ends by
 * disarming fault injection.
 */
#include "1_base/handle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "1_base/byte_order.h"
#include "1_base/fault.h"

namespace {

// Disarming in TearDown keeps a fault armed by one test from firing in the next, even when that
// test stopped early on a failed assertion.
class HandleTest : public ::testing::Test {
 protected:
  void TearDown() override { fault_disarm(); }
};

TEST_F(HandleTest, NewHandleHasItsSizeAndNoLock) {
  EngineHandle* h = handle_new(40, kHandleZeroFill);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->size, 40);
  EXPECT_EQ(h->lock_count, 0);
  EXPECT_EQ(h->flags, kHandleZeroFill);
  const uint8_t* data = handle_lock(h);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
  // Besides being zero-filled, the locked data must start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
  handle_unlock(h);
  EXPECT_EQ(handle_free(h), 0);
}

TEST_F(HandleTest, NegativeSizeGivesNoHandle) { EXPECT_EQ(handle_new(-1, 0), nullptr); }

TEST_F(HandleTest, LockedHandleIsNotFreed) {
  EngineHandle* h = handle_new(8, 0);
  ASSERT_NE(h, nullptr);
  uint8_t* data = handle_lock(h);
  // Freeing while locked returns -1 and leaves the memory in place, so the pointer from the lock
  // stays usable.
  EXPECT_EQ(handle_free(h), -1);
  // Still ours: writing into it must be fine under the address sanitizer.
  std::memset(data, 0xAB, 8);
  EXPECT_EQ(h->lock_count, 1);
  EXPECT_EQ(handle_unlock(h), 0);
  EXPECT_EQ(handle_free(h), 0);
}

TEST_F(HandleTest, LocksNestAndUnlockingAnUnlockedHandleFails) {
  EngineHandle* h = handle_new(4, 0);
  ASSERT_NE(h, nullptr);
  // An unlock with no lock taken fails and leaves the count at 0, not at -1.
  EXPECT_EQ(handle_unlock(h), -1);
  EXPECT_EQ(h->lock_count, 0);
  // Two locks return the same pointer and raise the count to 2; after one unlock the count is 1,
  // so the free below is still refused.
  EXPECT_EQ(handle_lock(h), handle_lock(h));
  EXPECT_EQ(handle_unlock(h), 0);
  EXPECT_EQ(handle_free(h), -1);
  EXPECT_EQ(handle_unlock(h), 0);
  EXPECT_EQ(handle_unlock(h), -1);
  EXPECT_EQ(h->lock_count, 0);
  EXPECT_EQ(handle_free(h), 0);
}

TEST_F(HandleTest, NullHandleIsRefusedEverywhere) {
  EXPECT_EQ(handle_free(nullptr), -1);
  EXPECT_EQ(handle_lock(nullptr), nullptr);
  EXPECT_EQ(handle_unlock(nullptr), -1);
}

TEST_F(HandleTest, InjectedFailureGivesNullOnlyForThatRequest) {
  // Arming with 2 fails only the second request: the first and third succeed, and all three are
  // counted as seen.
  fault_arm(2);
  EngineHandle* first = handle_new(16, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(handle_new(16, 0), nullptr);
  EXPECT_TRUE(fault_fired());
  EngineHandle* third = handle_new(16, 0);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(fault_requests_seen(), 3);
  handle_free(first);
  handle_free(third);
}

TEST(ByteOrder, ValuesReadAndWriteInTheOrderTheirTagNames) {
  // Offset 1 makes the values unaligned; the bytes around them stay.
  uint8_t bytes[8] = {0x00, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0x00};
  // Bytes 0x12, 0x34 read big-endian give 0x1234 and little-endian give 0x3412, read at an odd,
  // unaligned address.
  EXPECT_EQ(read_u16(bytes + 1, ByteOrder::big), 0x1234);
  EXPECT_EQ(read_u16(bytes + 1, ByteOrder::little), 0x3412);
  EXPECT_EQ(read_u32(bytes + 3, ByteOrder::big), 0xA1B2C3D4u);
  EXPECT_EQ(read_u32(bytes + 3, ByteOrder::little), 0xD4C3B2A1u);
  for (ByteOrder order : {ByteOrder::big, ByteOrder::little}) {
    uint8_t out[8] = {};
    write_u16(out + 1, 0xBEEF, order);
    write_u32(out + 3, 0x01234567u, order);
    EXPECT_EQ(read_u16(out + 1, order), 0xBEEF);
    EXPECT_EQ(read_u32(out + 3, order), 0x01234567u);
    // Bytes 0 and 7 staying zero show that the two writes touch only the 2 and 4 bytes they own.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[7], 0);
  }
  uint8_t out[2];
  write_u16(out, 0x0102, ByteOrder::big);
  EXPECT_EQ(out[0], 1);
  write_u16(out, 0x0102, ByteOrder::little);
  EXPECT_EQ(out[0], 2);
  ByteOrder order = ByteOrder::little;
  const uint8_t km[] = {'K', 'm'}, mk[] = {'m', 'K'}, xx[] = {'K', 'K'};
  // The order starts out little, so a big result proves the call wrote it: 'K' then 'm' means big,
  // 'm' then 'K' means little, and any other pair returns false.
  EXPECT_TRUE(byte_order_of_tag(km, 'K', 'm', &order));
  EXPECT_EQ(order, ByteOrder::big);
  EXPECT_TRUE(byte_order_of_tag(mk, 'K', 'm', &order));
  EXPECT_EQ(order, ByteOrder::little);
  EXPECT_FALSE(byte_order_of_tag(xx, 'K', 'm', &order));
}

struct CharClassCase {
  int c;
  int punct, upper, lower;
};

TEST(CharClass, FollowsTheCLocaleAndRefusesNonBytes) {
  // 0xE9 has no class in the C locale; 300, -1 and -200 are not byte values and get 0 for every
  // class.
  const CharClassCase cases[] = {
      {'a', 0, 0, 1}, {'Z', 0, 1, 0}, {'!', 1, 0, 0}, {'~', 1, 0, 0}, {'5', 0, 0, 0},
      {' ', 0, 0, 0}, {0xE9, 0, 0, 0}, {300, 0, 0, 0}, {-1, 0, 0, 0},  {-200, 0, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.c);
    EXPECT_EQ(char_is_punct(k.c), k.punct);
    EXPECT_EQ(char_is_upper(k.c), k.upper);
    EXPECT_EQ(char_is_lower(k.c), k.lower);
  }
}

TEST(Text, CompareOrdersByUnsignedBytes) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "a", 1},        {"ab", "abc", -1},
      {"", "", 0},       {"", "a", -1},      {"\xE9", "z", 1},     {"a\x80", "a\x7F", 1},
  };
  // Bytes compare as unsigned, so 0xE9 sorts after 'z' (0x7A) and 0x80 after 0x7F; results are
  // exactly -1, 0 or 1.
  for (const auto& k : cases) EXPECT_EQ(text_compare(k.a, k.b), k.want) << k.a << " vs " << k.b;
}

TEST(Text, CopyAndLength) {
  char dst[8];
  std::memset(dst, 'x', sizeof dst);
  // The copy returns dst and writes the three letters and the terminator; dst[4] still holding 'x'
  // shows nothing beyond was written.
  EXPECT_EQ(text_copy(dst, "qem"), dst);
  EXPECT_STREQ(dst, "qem");
  EXPECT_EQ(dst[4], 'x');
  EXPECT_EQ(text_length(dst), 3);
  EXPECT_EQ(text_length(""), 0);
}

TEST(Text, FindCharGivesFirstOccurrenceAndNeverTheTerminator) {
  // The literal is split so that the c is not read as part of the hex escape \xE9.
  const char text[] = "ab\xE9" "cab";
  EXPECT_EQ(text_find_char(text, 'a'), text);
  EXPECT_EQ(text_find_char(text, 'b'), text + 1);
  EXPECT_EQ(text_find_char(text, 'c'), text + 3);
  EXPECT_EQ(text_find_char(text, 0xE9), text + 2);
  // A negative char holding 0xE9 finds the same byte as the int 0xE9.
  EXPECT_EQ(text_find_char(text, static_cast<char>(0xE9)), text + 2);
  EXPECT_EQ(text_find_char(text, 'z'), nullptr);
  // Searching for 0 returns null rather than a pointer to the terminator.
  EXPECT_EQ(text_find_char(text, 0), nullptr);
  EXPECT_EQ(text_find_char("", 0), nullptr);
  char writable[] = "xyz";
  // For a writable string the result is a writable pointer into it.
  char* hit = text_find_char(writable, 'y');
  ASSERT_EQ(hit, writable + 1);
  *hit = 'Y';
  EXPECT_STREQ(writable, "xYz");
}

}  // namespace
