/*
 * Tests the data stream layer over the resource table. A stream opened on the template data starts
 * at position 0 with the resource's size, raises the table row's use count, reads bytes in order
 * with the handle unlocked between reads, and clears the row on close. Views hand out in-place
 * bytes and advance like reads. Bad arguments, reads past the end, failed opens and streams
 * outliving the table each raise their own error number, caught through run_guarded. The chain
 * tests check that blocks grown onto a first block are aligned, distinct and freed with it, even
 * when growth fails.
 */
#include "1_base/data_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "1_base/error.h"
#include "1_base/fault.h"
#include "1_base/resource.h"

namespace {

// Runs a step that may raise; its error number, or 0.
template <class Step>
int raised(Step&& step) {
  // The step's own return value is dropped so any callable fits; 0 back means nothing was raised.
  return run_guarded([&] {
    step();
    return 0;
  });
}

// The row whose use count and handle show how opening and closing the template stream change the
// table.
const ResourceEntry& library_row() { return *resource_entry(8, 100); }

class DataStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { resources_open(); }
  void TearDown() override {
    // Disarmed first, so an armed fault cannot outlast the test that armed it.
    fault_disarm();
    resources_close();
  }
};

TEST_F(DataStreamTest, TemplateStreamReadsTheLibraryInOrder) {
  DataStream* stream = stream_open_templates();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->position, 0);
  EXPECT_EQ(stream->size, resource_size(8, 100));
  EXPECT_EQ(library_row().use_count, 1);

  std::vector<uint8_t> whole(static_cast<size_t>(stream->size));
  // Read separately from the stream, as the reference its bytes are compared against.
  ASSERT_EQ(resource_read(8, 100, whole.data(), stream->size), 0);
  uint8_t owner[16], rest[8];
  EXPECT_EQ(stream_read(stream, owner, 16), 16);
  EXPECT_EQ(stream_read(stream, rest, 8), 8);
  EXPECT_EQ(stream->position, 24);
  EXPECT_EQ(std::memcmp(owner, whole.data(), 16), 0);
  EXPECT_EQ(std::memcmp(rest, whole.data() + 16, 8), 0);
  EXPECT_EQ(library_row().handle->lock_count, 0) << "locked only around the copy";

  stream_close(stream);
  EXPECT_EQ(library_row().handle, nullptr);
  EXPECT_EQ(library_row().use_count, 0);
}

// The library is read in place: a view hands out its bytes where they lie
// and moves on as a read would; a resource held as a copy gives no view.
TEST_F(DataStreamTest, AViewShowsInPlaceBytesWhereTheyLie) {
  DataStream* stream = stream_open_templates();
  const int32_t size = stream->size;
  // Locked only to learn the base address; a view should then return addresses inside this same
  // block.
  const uint8_t* data = handle_lock(stream->handle);
  handle_unlock(stream->handle);
  uint8_t head[4];
  EXPECT_EQ(stream_read(stream, head, 4), 4);
  // After a 4-byte read the view starts at data + 4, and taking 10 bytes moves the position from 4
  // to 14.
  EXPECT_EQ(stream_view(stream, 10), data + 4);
  EXPECT_EQ(stream->position, 14);
  // A zero-byte view returns null and leaves the position alone.
  EXPECT_EQ(stream_view(stream, 0), nullptr);
  EXPECT_EQ(stream->position, 14);
  // A view past the end raises 1410 yet still moves the position to the end, as a read does.
  EXPECT_EQ(raised([&] { stream_view(stream, size); }), 1410);
  EXPECT_EQ(stream->position, size);
  EXPECT_EQ(raised([&] { stream_view(nullptr, 4); }), 1419);
  stream_close(stream);

  // Built by hand on another resource, with the other two fields zero until size is set from the
  // handle.
  DataStream copied{resource_get(4, 301), 0, 0};
  ASSERT_NE(copied.handle, nullptr);
  copied.size = copied.handle->size;
  EXPECT_EQ(stream_view(&copied, 4), nullptr);
  EXPECT_EQ(copied.position, 0) << "the caller copies instead";
  resource_release(copied.handle);
  // Once the handle is released, a view raises 1422 instead of returning null.
  EXPECT_EQ(raised([&] { stream_view(&copied, 4); }), 1422) << "a copy no longer held";
}

TEST_F(DataStreamTest, ReadPastTheEndCopiesWhatIsLeftThenRaises1410) {
  DataStream* stream = stream_open_templates();
  const int32_t size = stream->size;
  ASSERT_GE(size, 4);
  std::vector<uint8_t> whole(static_cast<size_t>(size));
  ASSERT_EQ(resource_read(8, 100, whole.data(), size), 0);

  // Two bytes before the end, a 4-byte read copies those 2 bytes, leaves buffer[2] and buffer[3]
  // at the 0xEE marker, moves to the end, then raises 1410.
  stream->position = size - 2;
  uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(raised([&] { stream_read(stream, buffer, 4); }), 1410);
  EXPECT_EQ(buffer[0], whole[size - 2]);
  EXPECT_EQ(buffer[1], whole[size - 1]);
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_EQ(buffer[3], 0xEE);
  EXPECT_EQ(stream->position, size);
  // At the end, a read copies nothing and still raises 1410.
  EXPECT_EQ(raised([&] { stream_read(stream, buffer, 1); }), 1410);
  EXPECT_EQ(buffer[0], whole[size - 2]) << "nothing left to copy";
  stream_close(stream);
}

TEST_F(DataStreamTest, BadReadArgumentsRaiseTheirNumbers) {
  DataStream* stream = stream_open_templates();
  uint8_t buffer[4];
  struct Case {
    DataStream* stream;
    void* buffer;
    int32_t bytes;
    int error;
  } cases[] = {
      {nullptr, buffer, 4, 1419},
      {stream, nullptr, 4, 1420},
      {stream, buffer, 0, 1421},
      {stream, buffer, -3, 1421},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    EXPECT_EQ(raised([&] { stream_read(k.stream, k.buffer, k.bytes); }), k.error);
    // Each bad argument raises before the position moves.
    EXPECT_EQ(stream->position, 0);
  }
  stream_close(stream);
  // Closing null raises nothing.
  EXPECT_EQ(raised([] { stream_close(nullptr); }), 0);
}

TEST_F(DataStreamTest, StreamOutlivingTheTableNeitherReadsNorLeaks) {
  DataStream* stream = stream_open_templates();
  resources_close();  // the last user: the library copy is freed under the stream
  uint8_t buffer[4];
  // The resource is gone, so the read raises 1422 instead of copying.
  EXPECT_EQ(raised([&] { stream_read(stream, buffer, 4); }), 1422);
  // The release fails, yet the stream's blocks are freed (the leak checker
  // would report them otherwise).
  EXPECT_EQ(raised([&] { stream_close(stream); }), 1423);
  resources_open();  // balance TearDown
}

TEST_F(DataStreamTest, OpeningFailuresRaiseAndLeakNothing) {
  struct Case {
    long failing_request;  // 1: the stream block, 2: the library copy
    int error;
  } cases[] = {{1, 1412}, {2, 1418}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    // Makes the request numbered in the case comment fail.
    fault_arm(k.failing_request);
    DataStream* stream = nullptr;
    EXPECT_EQ(raised([&] { stream = stream_open_templates(); }), k.error);
    EXPECT_TRUE(fault_fired());
    EXPECT_EQ(stream, nullptr);
    fault_disarm();
    // A failed open leaves the row as it was: no handle and a use count of 0.
    EXPECT_EQ(library_row().handle, nullptr);
    EXPECT_EQ(library_row().use_count, 0);
  }
}

TEST_F(DataStreamTest, ClosedTableMeansNoLibrary) {
  resources_close();
  // A closed table gives the same 1418 as a failed library copy.
  EXPECT_EQ(raised([] { stream_open_templates(); }), 1418);
  resources_open();
}

// ---- block chains -----------------------------------------------------------

TEST(StreamChain, BlocksGrownOnAChainAreFreedWithIt) {
  // A null first argument starts a new chain; later calls pass the first block to add to it.
  auto* first = static_cast<uint8_t*>(stream_grow(nullptr, 32));
  ASSERT_NE(first, nullptr);
  std::vector<uint8_t*> blocks;
  for (int32_t bytes : {1, 100, 7, 4096}) {
    auto* block = static_cast<uint8_t*>(stream_grow(first, bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, bytes & 0xFF, static_cast<size_t>(bytes));  // in bounds
    blocks.push_back(block);
  }
  // The first block's 32 bytes stay writable after the chain has grown.
  std::memset(first, 0, 32);
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t j = i + 1; j < blocks.size(); ++j) EXPECT_NE(blocks[i], blocks[j]);
  stream_free(first);  // the leak checker sees any block left behind
  stream_free(nullptr);
}

TEST(StreamChain, FailedGrowthFreesTheWholeChainBeforeRaising) {
  struct Case {
    int32_t bytes;
    bool fail_memory;
    int error;
  } cases[] = {{0, false, 1413}, {-8, false, 1413}, {64, true, 1412}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    // No stream_free follows, because the failing grow must free this two-block chain itself; the
    // leak checker would report it otherwise.
    void* first = stream_grow(nullptr, 16);
    stream_grow(first, 48);
    if (k.fail_memory) fault_arm(1);
    EXPECT_EQ(raised([&] { stream_grow(first, k.bytes); }), k.error);
    fault_disarm();
  }
  // With no chain, a zero size raises 1413 and a memory failure raises 1412.
  EXPECT_EQ(raised([] { stream_grow(nullptr, 0); }), 1413);
  fault_arm(1);
  EXPECT_EQ(raised([] { stream_grow(nullptr, 8); }), 1412);
  fault_disarm();
}

}  // namespace
