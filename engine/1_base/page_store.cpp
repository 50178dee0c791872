// Page image store: strips, their run-length code, the strip cache and the
// purge that the heap calls when it runs short.
#include "1_base/page_store.h"

#include <cstring>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/log.h"

namespace {

constexpr int kStripRows = 32;
// A strip code opens with one 16-bit offset per row, 64 bytes, giving where that row's run codes
// start.
constexpr int kOffsetTableBytes = 2 * kStripRows;
// Plane 0's cache adds buffers up to this count in strip_cache_take_buffer before it reuses the
// least recently used one.
constexpr int kMaxCacheBuffers = 40;
// Strips compressed per strips_compress_some call, which bounds the work of one purge.
constexpr int kCompressBatch = 8;
// Cache buffer payload: the owning descriptor, padding, then 32 rows.
constexpr long kCacheRowsOffset = 16;
// Room behind the row offsets and the codes for the longest single row.
constexpr long kEncodeSlack = 16;


// One global store; it counts as live only while ready is set and generation equals
// heap_generation(), so a re-created heap makes it stale without any call into it.
struct StoreState {
  bool ready = false;
  long generation = 0;
  StorePlane planes[2] = {};
  int current = 0;
  uint8_t* tables = nullptr;
  uint8_t* scratch_row = nullptr;
  long scratch_bytes = 0;
  uint8_t* encode_buffer = nullptr;
  long encode_bytes = 0;
  // Set while the store itself compresses or purges: its own allocations
  // must not start another purge.
  bool busy = false;
  long spilled = 0;
};
StoreState store;

// Selects a plane for a scope and restores the earlier one on exit, also when an error is raised.
struct PlaneScope {
  int saved;
  explicit PlaneScope(int plane) : saved(store.current) { store.current = plane; }
  ~PlaneScope() { store.current = saved; }
};

// Restores the earlier value rather than clearing it, so a nested scope (purge around
// strips_compress_some) keeps busy set until the outermost one ends.
struct BusyScope {
  bool saved;
  BusyScope() : saved(store.busy) { store.busy = true; }
  ~BusyScope() { store.busy = saved; }
};

// ---- nibble streams -----------------------------------------------------------

struct NibbleWriter {
  uint8_t* out;
  long pos = 0;  // in nibbles
  // High half first: an even position starts a fresh byte and clears its low half, an odd one
  // fills that low half.
  void put(unsigned v) {
    if (pos & 1)
      out[pos >> 1] |= static_cast<uint8_t>(v & 15);
    else
      out[pos >> 1] = static_cast<uint8_t>((v & 15) << 4);
    ++pos;
  }
  void put8(unsigned v) {
    put(v >> 4);
    put(v);
  }
  void put12(unsigned v) {
    put(v >> 8);
    put(v >> 4);
    put(v);
  }
};

struct NibbleReader {
  const uint8_t* codes;
  long limit;  // in nibbles
  long pos = 0;
  bool bad = false;
  // Past the limit get yields 0 and sets bad instead of reading beyond the codes; callers test bad
  // after a group of reads.
  unsigned get() {
    if (pos >= limit) {
      bad = true;
      return 0;
    }
    const unsigned b = codes[pos >> 1];
    const unsigned v = (pos & 1) ? (b & 15) : (b >> 4);
    ++pos;
    return v;
  }
  unsigned get8() {
    const unsigned hi = get();
    return (hi << 4) | get();
  }
  unsigned get12() {
    const unsigned a = get();
    const unsigned b = get();
    return (a << 8) | (b << 4) | get();
  }
};

// Runs 1 to 13 take one nibble; 14 to 28 take 0 then run minus 13; 29 to 284 take 14 then a byte
// of run minus 29; 285 to 4378 take 15 then 12 bits of run minus 285. Example: 300 codes as 15,
// 0x00F.
void put_run(NibbleWriter& w, int run) {
  // Runs of 4379 and more go in pieces that keep the colour.
  while (run >= 4379) {
    // Example: 5000 codes as one piece 15, 4094 for 4379, then 621 as 15, 336.
    w.put(15);
    w.put12(4094);
    run -= 4379;
  }
  // A zero run (a row that begins with ink) cannot be 0 0, which ends a row, so it takes the
  // escape 15, 4095.
  if (run == 0) {
    w.put(15);
    w.put12(4095);
  } else if (run <= 13) {
    w.put(run);
  } else if (run <= 28) {
    w.put(0);
    w.put(run - 13);
  } else if (run <= 284) {
    w.put(14);
    w.put8(run - 29);
  } else {
    w.put(15);
    w.put12(run - 285);
  }
}

// ---- descriptors and cache buffers -------------------------------------------

StorePlane& plane() { return store.planes[store.current]; }

bool has_block(const StripDescriptor* d) { return !block_ring_empty(&d->block); }
BlockHeader* stored_block(StripDescriptor* d) { return block_next(&d->block); }
long payload_bytes(const BlockHeader* b) { return block_bytes(b) - kBlockHeaderBytes; }

// A cache buffer's payload holds its owner pointer (copied with memcpy, so alignment does not
// matter), then the rows 16 bytes in; rows_buffer maps a rows pointer back to its block.
uint8_t* buffer_rows(BlockHeader* buffer) {
  return static_cast<uint8_t*>(block_payload(buffer)) + kCacheRowsOffset;
}
StripDescriptor* buffer_owner(BlockHeader* buffer) {
  StripDescriptor* owner;
  std::memcpy(&owner, block_payload(buffer), sizeof owner);
  return owner;
}
void set_buffer_owner(BlockHeader* buffer, StripDescriptor* owner) {
  std::memcpy(block_payload(buffer), &owner, sizeof owner);
}
BlockHeader* rows_buffer(uint8_t* rows) { return payload_block(rows - kCacheRowsOffset); }

void move_to_front(BlockHeader* ring, BlockHeader* buffer) {
  block_ring_unlink(buffer);
  block_ring_insert_after(buffer, ring);
}

// The strip that owns the ring's first buffer is no longer the active one.
void drop_front_active(BlockHeader* ring) {
  // Keeps the rule that among cached strips only the front buffer's owner has active set; an owner
  // whose active points elsewhere is left alone.
  if (block_ring_empty(ring)) return;
  StripDescriptor* owner = buffer_owner(block_next(ring));
  if (owner && owner->active == owner->cached) owner->active = nullptr;
}

// kAllocNoPurge keeps making cache room from re-entering image_store_purge; small buffers are made
// movable, and after a move strip_pointers_refresh finds their strip through the owner link, null
// until a strip is decoded in.
void* new_cache_buffer(const StorePlane& p, BlockHeader* ring) {
  void* buf = engine_alloc(1, kCacheRowsOffset + long{kStripRows} * p.cache_bytes_per_row,
                           kAllocNoPurge, ring);
  if (!buf) return nullptr;
  BlockHeader* b = payload_block(buf);
  if (!is_large_block(buf)) block_make_movable(b);
  set_buffer_owner(b, nullptr);
  return buf;
}

void check_ready_plane0() {
  if (!store.ready || store.generation != heap_generation() || !store.planes[0].table)
    throw_error(kErrPageRowOutside);
}

// Example: row 70 is in strip 2; callers take the row within it, 6, as y % 32.
StripDescriptor* descriptor_for_row(const StorePlane& p, int y) {
  if (!store.ready || store.generation != heap_generation() || !p.table || y < 0 ||
      y >= p.strip_count * kStripRows)
    throw_error(kErrPageRowOutside);
  return &p.table[y / kStripRows];
}

// Checks an encoded strip's stored data against its block.
const uint8_t* checked_codes(StripDescriptor* d) {
  BlockHeader* b = stored_block(d);
  // A code needs the 64-byte offset table and at least one code byte, and must lie inside its
  // block, because decoding uses stored_size as its bound.
  if (d->stored_size < kOffsetTableBytes + 1 || d->stored_size > payload_bytes(b))
    throw_error(kErrPageStripDamaged);
  return static_cast<const uint8_t*>(block_payload(b));
}

void decode_strip_row(const uint8_t* codes, long size, int r, uint8_t* out, int w) {
  uint16_t offset;
  std::memcpy(&offset, codes + 2 * r, sizeof offset);
  // The offset must point past the table and inside the code; the decoder is given only the bytes
  // from there to the code's end.
  if (offset < kOffsetTableBytes || offset >= size) throw_error(kErrPageStripDamaged);
  if (rle_decode_row(out, codes + offset, w, size - offset) < 0) throw_error(kErrPageStripDamaged);
}

// Frees a descriptor's stored block and forgets its rows.
void release_strip(StripDescriptor* d) {
  // Clearing the buffer's owner link stops a later reuse or pointer refresh from writing into this
  // descriptor.
  if (d->cached) {
    set_buffer_owner(rows_buffer(d->cached), nullptr);
    d->cached = nullptr;
  }
  if (has_block(d)) engine_free(block_payload(stored_block(d)));
  d->active = nullptr;
  d->stored_size = 0;
  d->encoded = 0;
}

bool store_current() { return store.ready && store.generation == heap_generation(); }

void decode_strip_into(StripDescriptor* d, uint8_t* rows);

}  // namespace

// ---- set-up and planes ------------------------------------------------------

uint8_t* image_init(int width, int height, int bits_per_pixel) {
  // The store's purge, discard and heap-moved hooks are set before its own allocations; purge
  // declines while the store is not ready.
  static const HeapTenant tenant{&image_store_purge, &image_store_discard, &image_store_heap_moved};
  heap_set_tenant(&tenant);
  engine_log("iinit x = %d y = %d bps = %d\n", width, height, bits_per_pixel);
  if (bits_per_pixel <= 0 || bits_per_pixel > 32 || 32 % bits_per_pixel != 0)
    throw_error(kErrPageSize);
  // Example: 1 bit per pixel gives 32 pixels per word, so width and height must be multiples of
  // 32; width 2560 then gives 320 bytes per row.
  const int per_word = 32 / bits_per_pixel;
  if (width <= 0 || height <= 0 || width % per_word != 0 || height % per_word != 0)
    throw_error(kErrPageSize);
  const long bytes_per_row = long{width} / 8 * bits_per_pixel;
  // Row offsets of a strip code are 16-bit; rows this long never compress,
  // but they must still fit the descriptor's row width.
  if (bytes_per_row > 0x7FFF) throw_error(kErrPageSize);

  // A repeated set-up replaces the first one.
  if (store_current()) image_store_release();
  // ready stays false until every allocation below has succeeded, so a failure leaves no
  // half-built store live.
  store.ready = false;
  const int strips = height / kStripRows;

  // One page-list block holds both cache ring heads and plane 0's table.
  const long heads_bytes = 32;
  // Zeroed, so each descriptor starts with no rows, stored_size 0 and encoded 0.
  const long table_bytes = heads_bytes + long{strips} * long{sizeof(StripDescriptor)};
  auto* tables = static_cast<uint8_t*>(
      engine_alloc(1, table_bytes, kAllocLargeBlock | kAllocZero, page_list()));
  if (!tables) throw_error(kErrPageStoreNoMemory);
  store.tables = tables;
  auto* rings = reinterpret_cast<BlockHeader*>(tables);
  auto* table = reinterpret_cast<StripDescriptor*>(tables + heads_bytes);
  for (int i = 0; i < 2; ++i) {
    block_ring_init(&rings[i]);
    rings[i].size = 0;
  }
  for (int i = 0; i < strips; ++i) {
    block_ring_init(&table[i].block);
    table[i].bytes_per_row = static_cast<int16_t>(bytes_per_row);
  }

  // Both planes share this geometry; only plane 0 gets the descriptor table, and compress_pos
  // starts at 0.
  StorePlane p{};
  p.width = width;
  p.height = height;
  p.words_per_row = width / per_word;
  p.strip_count = strips;
  p.bytes_per_row = static_cast<int>(bytes_per_row);
  p.height_eighths = height / 8;
  p.cache_bytes_per_row = p.bytes_per_row;
  store.planes[0] = p;
  store.planes[0].table = table;
  store.planes[0].descriptor_count = strips;
  // cache_counter is the ring size strip_cache_fill keeps up; only plane 0's is raised, by
  // strip_cache_take_buffer.
  store.planes[0].cache_counter = 1;
  store.planes[0].cache_ring = &rings[0];
  store.planes[1] = p;
  store.planes[1].cache_counter = 3;
  store.planes[1].cache_ring = &rings[1];
  store.current = 0;

  // The scratch row holds whichever is larger of one page row and height/8 bytes.
  store.scratch_bytes = bytes_per_row > height / 8 ? bytes_per_row : height / 8;
  store.scratch_row = static_cast<uint8_t*>(
      engine_alloc(1, store.scratch_bytes, kAllocLargeBlock | kAllocZero, page_list()));
  // Room for the offset table, a code as long as the raw rows, and kEncodeSlack for the last row's
  // codes past strip_encode's limit.
  store.encode_bytes = kOffsetTableBytes + long{kStripRows} * bytes_per_row + kEncodeSlack;
  store.encode_buffer = static_cast<uint8_t*>(
      engine_alloc(1, store.encode_bytes, kAllocLargeBlock, page_list()));
  if (!store.scratch_row || !store.encode_buffer) throw_error(kErrPageStoreNoMemory);
  store.generation = heap_generation();
  store.ready = true;
  store.busy = false;
  return store.encode_buffer;
}

void image_plane_select(int plane) {
  if (store.current < 0 || store.current > 1 || plane < 0 || plane > 1) throw_error(kErrPagePlane);
  store.current = plane;
}

int image_plane_current() { return store.current; }

// Any value but 1 selects plane 0, so this cannot index out of range.
const StorePlane& image_plane(int plane) { return store.planes[plane == 1 ? 1 : 0]; }

// ---- storing strips ---------------------------------------------------------

void strip_clear_frame(int index, uint8_t* rows, int bytes_per_row, int strip_count) {
  // Clears a one-pixel frame round the page: the top row of the first strip, the bottom row of the
  // last, and in every row the first byte's top bit and the last byte's low bit.
  if (index == 0) std::memset(rows, 0, bytes_per_row);
  if (index == strip_count - 1)
    std::memset(rows + long{kStripRows - 1} * bytes_per_row, 0, bytes_per_row);
  for (int r = 0; r < kStripRows; ++r) {
    uint8_t* row = rows + long{r} * bytes_per_row;
    row[0] &= 0x7F;
    row[bytes_per_row - 1] &= 0xFE;
  }
}

void strip_store_put(int index, int strip_count, void* buffer) {
  StorePlane& p = plane();
  // The buffer must be an engine heap block at least one raw strip long; a strip stored twice has
  // its old block and cache link released first.
  if (!store_current() || !p.table || !buffer || index < 0 || index >= p.strip_count ||
      index >= strip_count || !engine_range_contains(buffer))
    throw_error(kErrPageRowOutside);
  const long raw_bytes = long{kStripRows} * p.bytes_per_row;
  BlockHeader* b = payload_block(buffer);
  if (payload_bytes(b) < raw_bytes) throw_error(kErrPageRowOutside);
  StripDescriptor* d = &p.table[index];
  if (has_block(d) || d->cached) release_strip(d);
  d->bytes_per_row = static_cast<int16_t>(p.bytes_per_row);
  d->cached = nullptr;
  strip_clear_frame(index, static_cast<uint8_t*>(buffer), p.bytes_per_row, strip_count);
  // Moving the block onto the descriptor's ring makes the descriptor its owner, so compaction
  // keeps d->block pointing at it.
  block_ring_unlink(b);
  block_ring_insert_after(b, &d->block);
  if (!is_large_block(buffer)) block_make_movable(b);
  d->active = static_cast<uint8_t*>(buffer);
  // stored_size is the raw strip size even when the block is larger.
  d->stored_size = static_cast<int32_t>(raw_bytes);
  d->encoded = 0;
}

// ---- reading rows -----------------------------------------------------------

uint8_t* strip_row_ptr(int y) {
  StorePlane& p = plane();
  StripDescriptor* d = descriptor_for_row(p, y);
  const long offset = long{y % kStripRows} * p.bytes_per_row;
  // Raw strips and the front cached strip are read with no ring or heap work.
  if (d->active) return d->active + offset;
  BlockHeader* ring = p.cache_ring;
  drop_front_active(ring);
  if (d->cached) {
    move_to_front(ring, rows_buffer(d->cached));
    d->active = d->cached;
    return d->active + offset;
  }
  // A new buffer or the least recently used one; getting it may allocate, compress strips and
  // compact the heap.
  uint8_t* rows = strip_cache_take_buffer(ring);
  BlockHeader* buffer = rows_buffer(rows);
  // The reused buffer's old strip loses both pointers and is decoded again on its next read.
  if (StripDescriptor* previous = buffer_owner(buffer)) {
    previous->cached = nullptr;
    previous->active = nullptr;
  }
  // The buffer belongs to nobody until the strip is decoded in full, so that
  // damaged codes leave no half-decoded strip behind.
  set_buffer_owner(buffer, nullptr);
  decode_strip_into(d, rows);
  set_buffer_owner(buffer, d);
  d->cached = rows;
  // Taking the buffer may have compacted the heap, which makes the front
  // buffer's strip active again.
  drop_front_active(ring);
  move_to_front(ring, buffer);
  d->active = rows;
  return rows + offset;
}

// Fills no cache buffer: an uncached strip gives one row decoded into the shared scratch row,
// which the next such call overwrites, and a strip with no block reads as a clear row.
const uint8_t* strip_row_copy(int y) {
  PlaneScope scope(0);
  StorePlane& p = plane();
  StripDescriptor* d = descriptor_for_row(p, y);
  const int r = y % kStripRows;
  const long offset = long{r} * p.bytes_per_row;
  if (d->active) return d->active + offset;
  if (d->cached) {
    drop_front_active(p.cache_ring);
    move_to_front(p.cache_ring, rows_buffer(d->cached));
    d->active = d->cached;
    return d->active + offset;
  }
  // Cleared first because rle_decode_row only sets ink bits.
  std::memset(store.scratch_row, 0, store.scratch_bytes);
  if (has_block(d)) {
    if (d->encoded) {
      decode_strip_row(checked_codes(d), d->stored_size, r, store.scratch_row,
                       p.bytes_per_row * 8);
    } else {
      BlockHeader* b = stored_block(d);
      if (payload_bytes(b) < offset + p.bytes_per_row) throw_error(kErrPageStripDamaged);
      std::memcpy(store.scratch_row, static_cast<uint8_t*>(block_payload(b)) + offset,
                  p.bytes_per_row);
    }
  }
  return store.scratch_row;
}

// ---- the code ---------------------------------------------------------------

int rle_encode_row(uint8_t* out, const uint8_t* row, int w) {
  // Runs alternate clear and ink, starting with clear; the end mark 0 0 stands for the last run.
  // Example: w = 16 with ink in columns 3 to 5 codes 3, 3, 0, 0, the two bytes 0x33 0x00.
  NibbleWriter writer{out};
  int x = 0;
  bool ink = false;
  for (;;) {
    const int next = ink ? bits_find_next_clear(row, x, w) : bits_find_next_set(row, x, w);
    if (next >= w) break;  // the run that reaches the row's end is not coded
    put_run(writer, next - x);
    x = next;
    ink = !ink;
  }
  // The end mark and the padding always leave a final byte of 0x00, which strip_encode reuses as a
  // blank row's code.
  writer.put(0);
  writer.put(0);
  if (writer.pos & 1) writer.put(0);
  return static_cast<int>(writer.pos >> 1);
}

int rle_decode_row(uint8_t* row, const uint8_t* codes, int w, long code_bytes) {
  NibbleReader reader{codes, code_bytes * 2};
  int x = 0;
  bool ink = false;
  for (;;) {
    const unsigned n = reader.get();
    long run;
    bool keep = false;
    if (n == 0) {
      const unsigned m = reader.get();
      if (reader.bad) return -1;
      if (m == 0) {
        // Example: ink from column 10 of 16 was coded 10, 0, 0, and here columns 10 to 15 are set.
        if (ink && x < w) bits_set_span(row, x, w - x);
        // Bytes read, counting a half-used last byte.
        return static_cast<int>((reader.pos + 1) >> 1);
      }
      run = 13 + m;
    } else if (n <= 13) {
      run = n;
    } else if (n == 14) {
      run = 29 + reader.get8();
    } else {
      const unsigned v = reader.get12();
      // 4094 is a whole 4379 piece that keeps the colour; 4095 is a zero run, which flips it.
      if (v == 4094) {
        run = 4379;
        keep = true;
      } else if (v == 4095) {
        run = 0;
      } else {
        run = 285 + v;
      }
    }
    // Truncated codes or a run past the row's end give -1, possibly after some bits were set.
    if (reader.bad || run > w - x) return -1;
    if (ink && run > 0) bits_set_span(row, x, static_cast<int>(run));
    x += static_cast<int>(run);
    if (!keep) ink = !ink;
  }
}

int strip_encode(StripDescriptor* d) {
  if (!store_current() || !d->active) return 0;
  // A blank row gets no code of its own: it points at the previous code's final zero byte, which
  // decodes as an empty row; blank rows before the first ink are pointed at the last byte of the
  // whole code, also zero.
  const int bpr = d->bytes_per_row;
  const int w = bpr * 8;
  // Returns 0 once a row's code would start past 28 x bytes-per-row, 7/8 of the raw strip: with
  // 320-byte rows an offset must stay within 8960 of 10240.
  const long limit = 28L * bpr;
  uint8_t* out = store.encode_buffer;
  uint16_t offsets[kStripRows];
  long pos = kOffsetTableBytes;
  int leading = 0;
  bool any = false;
  for (int r = 0; r < kStripRows; ++r) {
    const uint8_t* row = d->active + long{r} * bpr;
    long offset;
    if (!mem_any_set(row, bpr)) {
      if (!any) {
        ++leading;
        continue;
      }
      offset = pos - 1;  // the previous code's closing zero byte
    } else {
      offset = pos;
    }
    if (offset > limit || offset > 0xFFFF) return 0;
    offsets[r] = static_cast<uint16_t>(offset);
    if (offset == pos) {
      pos += rle_encode_row(out + pos, row, w);
      any = true;
    }
  }
  // An all-blank strip gets one zero byte at 64, so every row points there and the code is 65
  // bytes.
  if (!any) out[pos++] = 0;
  if (pos - 1 > 0xFFFF) return 0;
  for (int r = 0; r < leading; ++r) offsets[r] = static_cast<uint16_t>(pos - 1);
  // Host byte order, as decode_strip_row reads it back with memcpy.
  std::memcpy(out, offsets, sizeof offsets);
  return static_cast<int>(pos);
}

namespace {
// The buffer is cleared first and left clear when the strip has no block; raw rows are copied,
// codes decoded row by row.
void decode_strip_into(StripDescriptor* d, uint8_t* rows) {
  const int bpr = d->bytes_per_row;
  const long raw_bytes = long{kStripRows} * bpr;
  std::memset(rows, 0, raw_bytes);
  if (!has_block(d)) return;
  if (!d->encoded) {
    BlockHeader* b = stored_block(d);
    if (payload_bytes(b) < raw_bytes) throw_error(kErrPageStripDamaged);
    std::memcpy(rows, block_payload(b), raw_bytes);
    return;
  }
  const uint8_t* codes = checked_codes(d);
  for (int r = 0; r < kStripRows; ++r)
    decode_strip_row(codes, d->stored_size, r, rows + long{r} * bpr, bpr * 8);
}
}  // namespace

const uint8_t* strip_load_encoded(StripDescriptor* d) {
  if (!has_block(d) || !d->encoded) return nullptr;
  return checked_codes(d);
}

// ---- compression and the cache ------------------------------------------------

int strips_compress_some() {
  // Compresses at most 8 raw strips, scanning from compress_pos; later calls start where this one
  // stopped, so strips passed over are not scanned again by them.
  check_ready_plane0();
  BusyScope busy;
  StorePlane& p = store.planes[0];
  int compressed = 0;
  int pos = p.compress_pos;
  while (pos < p.strip_count && compressed < kCompressBatch) {
    StripDescriptor* d = &p.table[pos++];
    if (!has_block(d) || d->encoded) continue;
    BlockHeader* raw = stored_block(d);
    // strip_encode reads the rows through active, so only strips whose active is their raw block
    // are taken.
    if (d->active != block_payload(raw)) continue;
    const int size = strip_encode(d);
    if (size == 0) continue;
    // NoPurge and the busy flag keep this request from re-entering the purge.
    void* code = engine_alloc(1, size, kAllocLargeBlock | kAllocNoPurge, nullptr);
    if (code) {
      engine_free(block_payload(raw));
    } else if (!is_large_block(block_payload(raw))) {
      // The codes wait in the encode buffer, so the raw rows can make room
      // for them; when even that fails the rows are claimed back unchanged.
      const long raw_bytes = block_bytes(raw);
      engine_free(block_payload(raw));
      code = engine_alloc(1, size, kAllocLargeBlock | kAllocNoPurge, nullptr);
      if (!code) {
        // heap_reclaim gives the freed raw block back; it is relinked, made movable, and active is
        // taken from the returned block.
        BlockHeader* back = heap_reclaim(raw, raw_bytes);
        if (!back) throw_error(kErrPageStoreNoMemory);
        block_ring_insert_after(back, &d->block);
        block_make_movable(back);
        d->active = static_cast<uint8_t*>(block_payload(back));
        continue;
      }
    } else {
      continue;
    }
    std::memcpy(code, store.encode_buffer, size);
    BlockHeader* cb = payload_block(code);
    block_ring_insert_after(cb, &d->block);
    if (!is_large_block(code)) block_make_movable(cb);
    // The strip now has no directly readable rows; reads decode it through the cache or the
    // scratch row.
    d->active = nullptr;
    d->stored_size = size;
    d->encoded = 1;
    ++compressed;
  }
  p.compress_pos = pos;
  heap_compact();
  return compressed;
}

uint8_t* strip_cache_take_buffer(BlockHeader* ring) {
  StorePlane& p = plane();
  // Only plane 0 adds buffers; otherwise the ring's last, least recently used, buffer is reused
  // and the caller evicts its owner.
  if (store.current == 0 && p.cache_counter < kMaxCacheBuffers) {
    if (void* buf = new_cache_buffer(p, ring)) {
      ++p.cache_counter;
      return static_cast<uint8_t*>(buf) + kCacheRowsOffset;
    }
  }
  if (block_ring_empty(ring)) strip_cache_fill();
  if (block_ring_empty(ring)) throw_error(kErrPageStoreNoMemory);
  return buffer_rows(block_prev(ring));
}

// Each failed buffer request compresses a batch to make room, and an error is raised once nothing
// more compresses, so the loop ends.
void strip_cache_fill() {
  check_ready_plane0();
  StorePlane& p = store.planes[0];
  while (block_ring_count(p.cache_ring) < p.cache_counter) {
    if (new_cache_buffer(p, p.cache_ring)) continue;
    if (strips_compress_some() == 0) throw_error(kErrPageStoreNoMemory);
  }
}

// Frees plane 0's least recently used buffer but always keeps one; 1 when a buffer was freed, else
// 0.
int strip_cache_shrink() {
  if (store.current != 0 || !store_current()) return 0;
  BlockHeader* ring = store.planes[0].cache_ring;
  if (block_ring_count(ring) < 2) return 0;
  BlockHeader* last = block_prev(ring);
  if (StripDescriptor* owner = buffer_owner(last)) {
    owner->cached = nullptr;
    owner->active = nullptr;
  }
  engine_free(block_payload(last));
  heap_compact();
  return 1;
}

// After blocks move, rebuilds pointers from the blocks: each raw strip points at its raw block,
// cached links come from the buffers' owner links, and in each ring only the front buffer's owner
// is made active.
void strip_pointers_refresh() {
  if (!store_current()) return;
  StorePlane& p = store.planes[0];
  for (int i = 0; i < p.strip_count; ++i) {
    StripDescriptor* d = &p.table[i];
    if (has_block(d) && !d->encoded)
      d->active = static_cast<uint8_t*>(block_payload(stored_block(d)));
    else
      d->active = nullptr;
    d->cached = nullptr;
  }
  for (StorePlane& q : store.planes) {
    BlockHeader* ring = q.cache_ring;
    for (BlockHeader* b = block_next(ring); b != ring; b = block_next(b))
      if (StripDescriptor* owner = buffer_owner(b)) owner->cached = buffer_rows(b);
    if (!block_ring_empty(ring))
      if (StripDescriptor* owner = buffer_owner(block_next(ring))) owner->active = owner->cached;
  }
}

// Declines while the store is stale, has no page or is already busy. First a batch is compressed
// and a retry asked, refilling plane 0's cache if it is empty; when nothing compresses, a retry is
// asked only when the largest free block fits the request, shrinking the cache by one buffer if
// needed.
bool image_store_purge(int, long bytes) {
  if (!store_current() || store.busy || !store.planes[0].table) return false;
  BusyScope busy;
  int compressed;
  {
    PlaneScope scope(0);
    compressed = strips_compress_some();
  }
  if (compressed > 0) {
    if (block_ring_empty(store.planes[0].cache_ring)) {
      PlaneScope scope(0);
      strip_cache_fill();
    }
    return true;
  }
  const long need = block_bytes_for(bytes);
  if (need < 0) return false;
  if (need <= heap_largest_free()) return true;
  strip_cache_shrink();
  return need <= heap_largest_free();
}

void spill_reset() { store.spilled = 0; }

// The heap was re-created with the store's blocks in it, so the state is reset without freeing
// anything.
void image_store_discard() { store = StoreState{}; }

void image_store_after_cleanup() {
  if (!store_current()) return;
  // The store is marked not ready when any of its three fixed buffers counts as a large block or
  // an encoded strip has lost its stored block; nothing is freed here.
  bool lost = is_large_block(store.tables) || is_large_block(store.scratch_row) ||
              is_large_block(store.encode_buffer);
  const StorePlane& p = store.planes[0];
  for (int i = 0; i < p.strip_count && !lost; ++i)
    lost = p.table[i].encoded && !has_block(&p.table[i]);
  if (lost) store.ready = false;
}

void image_store_heap_moved() {
  if (store_current()) strip_pointers_refresh();
}

// The tables, scratch row and encode buffer stay allocated; the store is not ready until
// image_init ends again.
void image_store_release() {
  if (!store_current()) return;
  StorePlane& p = store.planes[0];
  for (int i = 0; i < p.strip_count; ++i) release_strip(&p.table[i]);
  for (StorePlane& q : store.planes) {
    while (!block_ring_empty(q.cache_ring)) engine_free(block_payload(block_next(q.cache_ring)));
  }
  store.ready = false;
}

int strip_cache_buffer_count() {
  if (!store_current()) return 0;
  return block_ring_count(store.planes[0].cache_ring);
}
