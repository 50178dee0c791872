/*
 * Keeps each stream as the first block of a malloc'd chain: every block is a StreamBlock header
 * followed by its data, and callers hold the data pointer, which stream_block_of turns back into
 * the header. stream_open_templates builds that first block as a DataStream over the template
 * library's handle. stream_read and stream_view move one read position, bounded by the smaller of
 * the stream's size and the handle's size. stream_close releases the handle and frees the chain.
 * stream_grow and stream_open_templates free the chain before they call throw_error, so their
 * unwind leaves no blocks behind.
 */
#include "1_base/data_stream.h"

#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/fault.h"
#include "1_base/resource.h"

namespace {

// The two link words in front of every block's data.
struct StreamBlock {
  // next runs from the first block through the grown blocks; prev points back toward the first
  // block, whose own prev stays null.
  StreamBlock* next;
  StreamBlock* prev;
};
static_assert(sizeof(StreamBlock) == 16, "keeps block data 16-byte aligned");

// Steps back over one header, undoing the block + 1 that stream_grow returns; it is only
// meaningful for pointers stream_grow handed out.
StreamBlock* stream_block_of(void* data) { return static_cast<StreamBlock*>(data) - 1; }

// The resource row (8, 100) that builtin_data.h gives to the glyph template library.
enum : int32_t { kTemplateType = 8, kTemplateId = 100 };

}  // namespace

void* stream_grow(void* stream, int32_t bytes) {
  // stream_free ignores a null stream, so a bad size asked for a new chain only raises.
  if (bytes <= 0) {
    stream_free(stream);
    throw_error(kErrStreamEmptyBlock);
  }
  // Stream blocks come from the C heap like handles and count as such.
  void* memory = fault_should_fail(FaultSite::handle)
                     ? nullptr
                     : std::malloc(sizeof(StreamBlock) + static_cast<size_t>(bytes));
  if (!memory) {
    stream_free(stream);
    throw_error(kErrStreamNoMemory);
  }
  auto* block = static_cast<StreamBlock*>(memory);
  block->next = nullptr;
  block->prev = nullptr;
  // A new block goes right after the first block rather than at the tail, so the first block keeps
  // naming the chain: growing B and then C on first block F gives F, C, B.
  if (stream) {
    StreamBlock* first = stream_block_of(stream);
    block->next = first->next;
    block->prev = first;
    if (first->next) first->next->prev = block;
    first->next = block;
  }
  // The caller gets the data just past the header, never the header itself.
  return block + 1;
}

DataStream* stream_open_templates() {
  // The stream is itself the data of a new chain's first block; if this raises 1412 or 1413, there
  // is nothing yet to free.
  auto* stream = static_cast<DataStream*>(stream_grow(nullptr, sizeof(DataStream)));
  stream->handle = resource_get(kTemplateType, kTemplateId);
  if (!stream->handle) {
    stream_free(stream);
    throw_error(kErrTemplateResourceMissing);
  }
  stream->position = 0;
  // The size of the copy actually held, so reads never pass its end.
  stream->size = stream->handle->size;
  return stream;
}

int32_t stream_read(DataStream* stream, void* buffer, int32_t bytes) {
  if (!stream) throw_error(kErrNoStream);
  if (!buffer) throw_error(kErrStreamNoBuffer);
  if (bytes <= 0) throw_error(kErrStreamEmptyRead);
  // A copy the table no longer holds (closed under the stream) is gone.
  if (!resource_holds(stream->handle)) throw_error(kErrResourceNotLocked);
  const uint8_t* data = handle_lock(stream->handle);
  if (!data) throw_error(kErrResourceNotLocked);
  // The end is the smaller of the two sizes, and a position outside 0..end is pulled to the end,
  // so the copy never leaves the data. With end 10, position 8 and 4 bytes asked, 2 bytes are
  // copied, the position becomes 10 and 1410 is raised with those 2 bytes already in the buffer.
  const int32_t end = stream->size < stream->handle->size ? stream->size : stream->handle->size;
  if (stream->position < 0 || stream->position > end) stream->position = end;
  const int32_t left = end - stream->position;
  const int32_t n = bytes < left ? bytes : left;
  std::memcpy(buffer, data + stream->position, static_cast<size_t>(n));
  stream->position += n;
  // The unlock comes before the 1410 check so that a short read still pairs its lock and unlock.
  handle_unlock(stream->handle);
  if (n < bytes) throw_error(kErrStreamPastEnd);
  return n;
}

const uint8_t* stream_view(DataStream* stream, int32_t bytes) {
  if (!stream) throw_error(kErrNoStream);
  // Zero or fewer bytes give null before the resource is even checked.
  if (bytes <= 0) return nullptr;
  if (!resource_holds(stream->handle)) throw_error(kErrResourceNotLocked);
  // Only borrowed data stay in place after the unlock, so any other handle gives null and the
  // caller falls back to stream_read.
  if (!(stream->handle->flags & kHandleBorrowed)) return nullptr;
  const uint8_t* data = handle_lock(stream->handle);
  // The pointer handed out relies on borrowed data staying where they are, not on the lock, so the
  // lock is dropped at once.
  handle_unlock(stream->handle);
  if (!data) throw_error(kErrResourceNotLocked);
  const int32_t end = stream->size < stream->handle->size ? stream->size : stream->handle->size;
  if (stream->position < 0 || stream->position > end) stream->position = end;
  const int32_t at = stream->position;
  // With end 100, position 96 and 8 bytes asked, 8 > 4: the position goes to 100 and 1410 is
  // raised, and no partial view is given.
  if (bytes > end - at) {
    stream->position = end;
    throw_error(kErrStreamPastEnd);
  }
  stream->position += bytes;
  return data + at;
}

void stream_close(DataStream* stream) {
  if (!stream) return;
  // The release comes first because the handle is read from the stream's own block, which
  // stream_free destroys; the error waits until after the free so that the chain is freed in
  // either case.
  const int released = resource_release(stream->handle);
  stream_free(stream);
  if (released != 0) throw_error(kErrResourceNotReleased);
}

void stream_free(void* stream) {
  if (!stream) return;
  StreamBlock* first = stream_block_of(stream);
  // Each next link is saved before its block is freed; the first block goes last because the walk
  // starts from it.
  StreamBlock* block = first->next;
  while (block) {
    StreamBlock* next = block->next;
    std::free(block);
    block = next;
  }
  std::free(first);
}
