// Data streams: bounded reads over one resource, and chains of C-heap
// blocks freed together.
//
// A chain is named by the data of its first block; every block carries two
// link words before its data. A DataStream is the data of such a first
// block, so blocks grown on a stream are freed with it. Failures raise the
// 14xx errors.
#pragma once

#include <cstdint>

#include "1_base/handle.h"

struct DataStream {
  EngineHandle* handle;  // the resource's shared copy
  int32_t position;
  int32_t size;
};

// A new block of `bytes` chained after the first block of `stream`, or the
// first block of a new chain when `stream` is null. Raises 1413 for a size
// of 0 or less and 1412 when memory is short; either way the whole chain
// is freed first.
void* stream_grow(void* stream, int32_t bytes);
// The stream over the glyph template library. Raises 1412 (no memory) or
// 1418 (library missing).
DataStream* stream_open_templates();
// Copies up to `bytes` from the read position and advances it; the count
// copied. Raises 1419 (no stream), 1420 (no buffer), 1421 (no bytes asked),
// 1422 (data cannot be locked) and 1410 after copying when fewer bytes
// than asked were left.
int32_t stream_read(DataStream* stream, void* buffer, int32_t bytes);
// The next `bytes` where they lie, and the position moves past them, when
// the stream's resource is read in place (built-in data, which stay where
// they are for the life of the program); null, with nothing moved, when
// the resource is a copy or no bytes are asked: the caller copies them
// with stream_read. Raises as stream_read does; 1410 with the position at
// the end when fewer bytes are left.
const uint8_t* stream_view(DataStream* stream, int32_t bytes);
// Releases the resource and frees the chain; raises 1423 (after freeing)
// when the release fails. A null stream is ignored.
void stream_close(DataStream* stream);
// Frees every block of the chain. A null chain is ignored.
void stream_free(void* stream);
