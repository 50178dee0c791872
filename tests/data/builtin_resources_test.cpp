// Every built-in resource must be readable in its own layout, whether it is
// the small stand-in or the real data that replaces it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/resource.h"

namespace {

class BuiltinResource : public ::testing::Test {
 protected:
  void SetUp() override { resources_open(); }
  void TearDown() override { resources_close(); }

  // Copies the bytes out while the handle is locked, then unlocks and releases it, so the returned
  // vector outlives the handle. A missing resource records a failure and yields an empty vector,
  // so the size checks in the callers fail as well.
  std::vector<uint8_t> load(int32_t type, int32_t id) {
    EngineHandle* h = resource_get(type, id);
    EXPECT_NE(h, nullptr) << type << "," << id;
    if (!h) return {};
    const uint8_t* data = handle_lock(h);
    std::vector<uint8_t> bytes(data, data + h->size);
    handle_unlock(h);
    resource_release(h);
    return bytes;
  }
};

// Reads numbers in the order a tag names; offsets are checked first.
struct TaggedReader {
  const std::vector<uint8_t>& bytes;
  bool big_endian;
  // The offset is compared before subtracting, so bytes.size() - offset cannot wrap below zero.
  // With 10 bytes, fits(8, 4) is false because only 2 bytes remain after offset 8.
  bool fits(size_t offset, size_t n) const { return offset <= bytes.size() && n <= bytes.size() - offset; }
  uint32_t u16(size_t at) const {
    // No bounds check is made here; callers call fits first. Bytes 0x12 0x34 read as 0x1234
    // big-endian and as 0x3412 little-endian.
    return big_endian ? (bytes[at] << 8) | bytes[at + 1] : (bytes[at + 1] << 8) | bytes[at];
  }
  uint32_t u32(size_t at) const {
    // Built from two 16-bit halves; in little-endian order the half at at + 2 is the high one.
    // Bytes 01 02 03 04 give 0x01020304 big-endian and 0x04030201 little-endian.
    return big_endian ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
  }
};

// The order a two-letter tag names: "ab" big-endian, "ba" little-endian.
bool tag_order(const std::vector<uint8_t>& bytes, const char* tag, bool& big_endian) {
  // Fewer than two bytes cannot hold the tag, so no order is set and false is returned.
  if (bytes.size() < 2) return false;
  if (bytes[0] == tag[0] && bytes[1] == tag[1]) {
    big_endian = true;
    return true;
  }
  // The tag's letters appear reversed, so the numbers are read low byte first. If both tag letters
  // are the same, the big-endian branch above always wins.
  if (bytes[0] == tag[1] && bytes[1] == tag[0]) {
    big_endian = false;
    return true;
  }
  return false;
}

TEST_F(BuiltinResource, FixedSizeTables) {
  struct Case {
    int32_t type, id;
    size_t size;
  } cases[] = {{4, 301, 256}, {4, 302, 1}, {4, 303, 128}, {4, 101, 512}, {4, 102, 1}, {0, 102, 260}};
  // A resource that fails to load gives an empty vector, so it fails here as a size mismatch as
  // well as in load.
  for (const Case& k : cases) EXPECT_EQ(load(k.type, k.id).size(), k.size) << k.type << "," << k.id;
}

TEST_F(BuiltinResource, CodeTableIsIdentityBelow128BothWays) {
  const auto table = load(4, 101);
  ASSERT_EQ(table.size(), 512u);
  for (int c = 0; c < 128; ++c) {
    // The second half of the 512-byte table begins at 256, and both halves map codes 0 to 127 to
    // themselves.
    EXPECT_EQ(table[c], c);
    EXPECT_EQ(table[256 + c], c);
  }
}

TEST_F(BuiltinResource, ConfusionPairsAreWellFormedAndTerminated) {
  const auto list = load(3, 128);
  size_t at = 0;
  bool ended = false;
  while (at < list.size()) {
    const auto* text = reinterpret_cast<const char*>(list.data() + at);
    const size_t length = strnlen(text, list.size() - at);
    // strnlen stops at the buffer's end. If no zero byte follows the text, at + length equals the
    // size, and the assert ends the test before anything is read past the end.
    ASSERT_LT(at + length, list.size()) << "string at " << at << " runs off the end";
    if (length == 0) {
      ended = true;
      break;
    }
    const std::string pair(text, length);
    // The '=' may sit at index 1 or 2, so the left side is one or two characters. For "rn=m",
    // pair[1] is 'n', so eq is 2.
    const size_t eq = pair[1] == '=' ? 1 : 2;
    EXPECT_EQ(pair[eq], '=') << pair;
    EXPECT_GT(pair.size(), eq + 1) << pair << " has no right side";
    at += length + 1;
  }
  // The list must be closed by an empty string, a lone zero byte, and must not simply run out at
  // the buffer's end.
  EXPECT_TRUE(ended);
}

TEST_F(BuiltinResource, LogAndExpTablesHaveValidHeaders) {
  const auto log = load(7, 101);
  bool big = false;
  ASSERT_TRUE(tag_order(log, "OK", big));
  TaggedReader r{log, big};
  ASSERT_TRUE(r.fits(0, 12));
  // With the byte order taken from the tag, the word at offset 2 must read as the letters L and T;
  // with the wrong order they would come out swapped.
  EXPECT_EQ(r.u16(2), uint32_t{'L' << 8 | 'T'});
  const uint32_t n = r.u16(4);
  EXPECT_EQ(n, 257u);
  EXPECT_EQ(r.u16(6), 2u);
  const uint32_t v = r.u16(8);
  EXPECT_NE(v, 0u);
  // The word at 10, shifted right one bit and kept to 15 bits, must equal the nonzero word at 8.
  // For v = 100, the word at 10 may be 200 or 201.
  EXPECT_EQ((r.u16(10) >> 1) & 0x7FFF, v);
  // The 12 header bytes are followed by n two-byte entries: 12 + 2 * 257 = 526 bytes.
  EXPECT_EQ(log.size(), 12 + 2 * n);

  const auto exp = load(7, 102);
  // big is reused, and tag_order overwrites it with this table's order.
  ASSERT_TRUE(tag_order(exp, "OK", big));
  TaggedReader e{exp, big};
  ASSERT_TRUE(e.fits(0, 4));
  EXPECT_EQ(e.u16(2), uint32_t{'E' << 8 | 'T'});
  EXPECT_EQ(exp.size(), 260u);
}

TEST_F(BuiltinResource, MetricTablesCarryTheirTag) {
  const auto metrics = load(0, 102);
  bool big = false;
  EXPECT_TRUE(tag_order(metrics, "Km", big));
  // 4 + 8 * 32 = 260 bytes, the same size FixedSizeTables expects for this resource.
  EXPECT_EQ(metrics.size(), 4u + 8 * 32);
}

TEST_F(BuiltinResource, TemplateLibraryCountsAddUpToItsSize) {
  const auto library = load(8, 100);
  bool big = false;
  ASSERT_TRUE(tag_order(library, "Km", big));
  TaggedReader r{library, big};
  ASSERT_TRUE(r.fits(0, 30));
  EXPECT_EQ(r.u32(24), 0x1350001u);
  size_t at = 28;
  // Each count is read as signed 16-bit, so a word with its top bit set turns negative and is
  // stopped by the assert before it can push the offset far past the data.
  const auto groups = static_cast<int16_t>(r.u16(at));
  ASSERT_GE(groups, 0);
  // Each section is a 2-byte count followed by fixed-size entries: 32 bytes per group, 40 per
  // prototype and 1 per key. With 16 groups, the prototype count sits at 28 + 2 + 512 = 542.
  at += 2 + 32 * static_cast<size_t>(groups);
  ASSERT_TRUE(r.fits(at, 2));
  const auto prototypes = static_cast<int16_t>(r.u16(at));
  ASSERT_GE(prototypes, 0);
  at += 2 + 40 * static_cast<size_t>(prototypes);
  ASSERT_TRUE(r.fits(at, 2));
  const auto keys = static_cast<int16_t>(r.u16(at));
  ASSERT_GE(keys, 0);
  at += 2 + static_cast<size_t>(keys);
  // The key bytes must end exactly at the library's last byte, leaving nothing over.
  EXPECT_EQ(at, library.size());
}

}  // namespace
