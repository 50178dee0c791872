// The page glyph store (see page_glyph_store.h): entries, identifiers,
// matching and the page life cycle. The queue's cut passes are in
// store_cut_passes.cpp.
#include "2_records/page_glyph_store.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/char_tables.h"
#include "2_records/store_internal.h"

namespace {


GlyphStoreState store;

// Longest mask row of an entry the matching compares (a glyph of at most
// 64 columns has 9).
constexpr int kRowBytes = 64;

inline long round4(long x) { return (x + 3) & ~3L; }

BlockHeader* head_block() { return &store.ring->block; }

// A store whose heap was made again without its areas being claimed back
// is gone: it is forgotten before anything reads it.
bool store_live() {
  if (store.pool != nullptr && store.generation != heap_generation()) {
    const long generation = store.generation;
    store = GlyphStoreState{};
    store.generation = generation;
  }
  return store.ring != nullptr;
}

StoredGlyph* entry_of(BlockHeader* b) { return reinterpret_cast<StoredGlyph*>(b); }

// Forgets the pool without touching its memory.
void store_forget() {
  const long generation = store.generation;
  store = GlyphStoreState{};
  store.generation = generation;
}

// Gives the areas back to the engine heap when they still belong to it.
void store_release_areas() {
  if (store.generation == heap_generation() && engine_pool() != nullptr)
    for (int i = 0; i < store.area_count; ++i)
      if (store.areas[i]) engine_free(store.areas[i]);
  store_forget();
}

void* store_take_area() {
  if (store.area_count >= kStoreMaxAreas || engine_pool() == nullptr) return nullptr;
  void* area = engine_alloc(1, kStoreAreaBytes, 0, nullptr);
  if (!area) return nullptr;
  store.areas[store.area_count] = area;
  store.area_bytes[store.area_count] = kStoreAreaBytes;
  ++store.area_count;
  store.generation = heap_generation();
  return area;
}

// The pool and its ring head, made over a first area on the first request.
bool store_ensure_pool() {
  if (store_live()) return true;
  store_release_areas();
  void* area = store_take_area();
  if (!area) return false;
  Pool* pool = pool_create(area, kStoreAreaBytes);
  BlockHeader* head = pool ? pool_alloc(pool, 1, sizeof(StoredGlyph) - kBlockHeaderBytes) : nullptr;
  if (!head) {
    store_release_areas();
    return false;
  }
  block_ring_init(head);
  store.pool = pool;
  store.ring = entry_of(head);
  std::memset(reinterpret_cast<uint8_t*>(head) + kBlockHeaderBytes, 0,
              sizeof(StoredGlyph) - kBlockHeaderBytes);
  return true;
}

bool store_grow() {
  void* area = store_take_area();
  if (!area) return false;
  pool_add_area(store.pool, area, kStoreAreaBytes);
  return true;
}

// The oldest entry that may be evicted (id above 3000), or null.
StoredGlyph* store_oldest_evictable() {
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_prev(head); b != head; b = block_prev(b))
    if (entry_of(b)->id > kStoreKeptIdLimit) return entry_of(b);
  return nullptr;
}

long store_evict(StoredGlyph* e) {
  block_ring_unlink(&e->block);
  return pool_free(store.pool, &e->block);
}

inline int popcount_byte(uint8_t b) { return bits_count_table[b]; }

// ---- comparisons (both sides left-aligned, columns from 0) ----------------------------

// A row of ink (n bytes, 0 beyond) against a mask row (m bytes).
inline uint8_t byte_or0(const uint8_t* row, int n, int k) { return k < n ? row[k] : 0; }

// Ink of a's rows 0..a.rows-1 avoids b's outer mask.
bool ink_avoids_outer(const StoredGlyph* a, const StoredGlyph* b, int a_from = 0, int b_from = 0,
                      int rows = -1) {
  const int mb = stored_glyph_stride(b);
  if (rows < 0) rows = a->rows - a_from;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* ink = stored_glyph_row(a, a_from + r);
    const uint8_t* mask = stored_glyph_outer(b) + (b_from + r) * mb;
    const int n = std::min<int>(a->bytes_per_row, mb);
    for (int k = 0; k < n; ++k)
      if (ink[k] & mask[k]) return false;
  }
  return true;
}

// a's inner mask rows (from a_from) covered by b's ink (from b_from).
bool inner_covered(const StoredGlyph* a, const StoredGlyph* b, int a_from = 0, int b_from = 0,
                   int rows = -1) {
  const int ma = stored_glyph_stride(a);
  if (rows < 0) rows = a->rows - 1 - a_from;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* mask = stored_glyph_inner(a) + (a_from + r) * ma;
    const uint8_t* ink = stored_glyph_row(b, b_from + r);
    for (int k = 0; k < ma; ++k)
      if (mask[k] & ~byte_or0(ink, b->bytes_per_row, k)) return false;
  }
  return true;
}

// Pixels of a's ink on b's outer mask.
int ink_on_outer(const StoredGlyph* a, const StoredGlyph* b) {
  const int mb = stored_glyph_stride(b);
  int n = 0;
  for (int r = 0; r < a->rows; ++r) {
    const uint8_t* ink = stored_glyph_row(a, r);
    const uint8_t* mask = stored_glyph_outer(b) + r * mb;
    for (int k = 0; k < std::min<int>(a->bytes_per_row, mb); ++k)
      n += popcount_byte(static_cast<uint8_t>(ink[k] & mask[k]));
  }
  return n;
}

// Pixels of a's inner mask that b's ink lacks.
int inner_lacking(const StoredGlyph* a, const StoredGlyph* b) {
  const int ma = stored_glyph_stride(a);
  int n = 0;
  for (int r = 0; r + 1 < a->rows; ++r) {
    const uint8_t* mask = stored_glyph_inner(a) + r * ma;
    const uint8_t* ink = stored_glyph_row(b, r);
    for (int k = 0; k < ma; ++k)
      n += popcount_byte(static_cast<uint8_t>(mask[k] & ~byte_or0(ink, b->bytes_per_row, k)));
  }
  return n;
}

bool within_one(int a, int b) { return a - b <= 1 && b - a <= 1; }

void move_to_front(StoredGlyph* e) {
  block_ring_unlink(&e->block);
  block_ring_insert_after(&e->block, head_block());
}

bool is_letter_or_digit(int code) {
  if (code < -1 || code + 1 >= kCharClassEntries) return false;
  return (char_class_table[static_cast<size_t>(code + 1)] & 0x7) != 0;
}

bool has_accented_forms(int code) {
  if (code < -1 || code + 1 >= kCharClassEntries) return false;
  return (char_class_table[static_cast<size_t>(code + 1)] & kClassAccentedForms) != 0;
}

}  // namespace

GlyphStoreState& glyph_store_state() { return store; }

// ---- layout of an entry ------------------------------------------------------------------

long stored_glyph_bytes(const BitImage* glyph, long text_bytes) {
  const long m = (glyph->width >> 3) + 1;
  const long size = long{glyph->rows} * glyph->bytes_per_row;
  const long inner_rows = glyph->rows > 1 ? glyph->rows - 1 : 0;
  return static_cast<long>(sizeof(StoredGlyph)) + round4(size) + 2 * round4((glyph->rows + 1) * m) +
         round4(inner_rows * m) + text_bytes;
}

const uint8_t* stored_glyph_row(const StoredGlyph* e, int r) {
  return reinterpret_cast<const uint8_t*>(e) + sizeof(StoredGlyph) + r * e->bytes_per_row;
}
uint8_t* stored_glyph_bits(StoredGlyph* e) {
  return reinterpret_cast<uint8_t*>(e) + sizeof(StoredGlyph);
}
uint8_t* stored_glyph_edge_mask(StoredGlyph* e) {
  return reinterpret_cast<uint8_t*>(e) + e->edge_mask;
}
uint8_t* stored_glyph_outer(StoredGlyph* e) { return reinterpret_cast<uint8_t*>(e) + e->outer_mask; }
const uint8_t* stored_glyph_outer(const StoredGlyph* e) {
  return reinterpret_cast<const uint8_t*>(e) + e->outer_mask;
}
uint8_t* stored_glyph_inner(StoredGlyph* e) { return reinterpret_cast<uint8_t*>(e) + e->inner_mask; }
const uint8_t* stored_glyph_inner(const StoredGlyph* e) {
  return reinterpret_cast<const uint8_t*>(e) + e->inner_mask;
}
long stored_glyph_inner_end(const StoredGlyph* e) {
  const long inner_rows = e->rows > 1 ? e->rows - 1 : 0;
  return e->inner_mask + round4(inner_rows * stored_glyph_stride(e));
}

bool stored_glyph_pixel(const StoredGlyph* e, int r, int c, int bit_offset) {
  if (r < 0 || r >= e->rows || c < 0 || c >= e->width) return false;
  const int p = c + bit_offset;
  return (stored_glyph_row(e, r)[p >> 3] >> (7 - (p & 7))) & 1;
}

int stored_glyph_bitmap_offset(const StoredGlyph* e, int right_aligned) {
  return right_aligned && (e->width & 7) ? 8 - (e->width & 7) : 0;
}
int stored_glyph_mask_offset(const StoredGlyph* e, int right_aligned) {
  return right_aligned ? 8 * stored_glyph_stride(e) - e->width : 0;
}

namespace {

// Mask building works on rows in column space: bit q of a row (most
// significant bit of byte 0 first) is column q - 8, so that the columns
// left of the glyph that a right-aligned mask row covers have a place.
// Rows of up to this many bytes are built on the stack.
constexpr int kColumnSpaceBytes = 80;

// Bitmap row r in column space: columns 0..width-1 only, the bitmap's
// columns starting `offset` bits into its row.
void column_row(const StoredGlyph* e, int r, int offset, int bytes, uint8_t* out) {
  std::memset(out, 0, static_cast<size_t>(bytes));
  const uint8_t* row = stored_glyph_row(e, r);
  const int bpr = e->bytes_per_row;
  const int full = e->width >> 3;
  const int used = (e->width + 7) >> 3;
  for (int j = 0; j < used; ++j) {
    unsigned v = static_cast<unsigned>(row[j]) << offset;
    if (offset && j + 1 < bpr) v |= row[j + 1] >> (8 - offset);
    out[1 + j] = static_cast<uint8_t>(v);
  }
  if (used > full) out[1 + full] &= static_cast<uint8_t>(0xFF00 >> (e->width & 7));
}

// A pixel with its left and right neighbours: OR (dilation) or AND
// (erosion) of the row and the row shifted one column either way.
void horizontal(const uint8_t* in, int bytes, bool dilate, uint8_t* out) {
  for (int k = 0; k < bytes; ++k) {
    const unsigned left = (in[k] >> 1) | (k > 0 ? (in[k - 1] << 7) & 0xFF : 0);
    const unsigned right = ((in[k] << 1) & 0xFF) | (k + 1 < bytes ? in[k + 1] >> 7 : 0);
    out[k] = static_cast<uint8_t>(dilate ? (in[k] | left | right) : (in[k] & left & right));
  }
}

// m bytes of a column-space row from bit `from` on, complemented or not.
void mask_row(const uint8_t* in, int from, int m, bool complement, uint8_t* out) {
  const int byte = from >> 3;
  const int bit = from & 7;
  for (int k = 0; k < m; ++k) {
    unsigned v = static_cast<unsigned>(in[byte + k]) << bit;
    if (bit) v |= in[byte + k + 1] >> (8 - bit);
    out[k] = static_cast<uint8_t>(complement ? ~v : v);
  }
}

}  // namespace

// The masks are built a byte at a time: each row's horizontal dilation and
// erosion once, three rows combined, then moved to the mask's alignment.
// The result is the same, bit for bit, as testing each pixel's 3 x 3
// neighbourhood.
void stored_glyph_build_masks(StoredGlyph* e, int right_aligned) {
  const int m = stored_glyph_stride(e);
  const int ob = stored_glyph_bitmap_offset(e, right_aligned);
  const int om = stored_glyph_mask_offset(e, right_aligned);
  const int rows = e->rows;
  // Mask bit p is column p - om, which is bit p - om + 8 in column space.
  const int from = 8 - om;
  const int bytes = m + 2;
  uint8_t* outer = stored_glyph_outer(e);
  uint8_t* inner = stored_glyph_inner(e);
  if (rows > 1) std::memset(inner, 0, static_cast<size_t>((rows - 1) * m));
  if (bytes <= 8) {
    // A glyph of up to 47 columns: a column-space row is one 64-bit word,
    // column space bit 0 its top bit.
    const int used = (e->width + ob + 7) >> 3;
    const int take = used < e->bytes_per_row ? used : e->bytes_per_row;
    const uint64_t inside = ~uint64_t{0} << (64 - (e->width + 8));
    auto word = [&](int r) -> uint64_t {
      if (r < 0 || r >= rows) return 0;
      const uint8_t* row = stored_glyph_row(e, r);
      uint64_t v = 0;
      for (int j = 0; j < take; ++j) v |= static_cast<uint64_t>(row[j]) << (56 - 8 * j);
      return ((v << ob) >> 8) & inside;
    };
    auto dilate = [](uint64_t v) { return v | (v << 1) | (v >> 1); };
    auto erode = [](uint64_t v) { return v & (v << 1) & (v >> 1); };
    auto put = [&](uint64_t v, uint8_t* out) {
      v <<= from;
      for (int k = 0; k < m; ++k) out[k] = static_cast<uint8_t>(v >> (56 - 8 * k));
    };
    uint64_t above = 0, here = word(0), below = 0;
    for (int r = 0; r <= rows; ++r) {
      below = word(r + 1);
      put(~(dilate(above) | dilate(here) | dilate(below)), outer + r * m);
      if (r >= 1 && r + 1 < rows) put(erode(above) & erode(here) & erode(below), inner + r * m);
      above = here;
      here = below;
    }
    return;
  }
  // Three rows of dilation and of erosion, a raw row and a combined one.
  uint8_t local[8 * kColumnSpaceBytes];
  std::unique_ptr<uint8_t[]> wide;
  uint8_t* work = local;
  if (bytes > kColumnSpaceBytes) {
    wide = std::make_unique<uint8_t[]>(static_cast<size_t>(8 * bytes));
    work = wide.get();
  }
  uint8_t* raw = work;
  uint8_t* combined = work + bytes;
  auto dilated = [&](int r) { return work + (2 + (r + 3) % 3) * bytes; };
  auto eroded = [&](int r) { return work + (5 + (r + 3) % 3) * bytes; };
  // Row r's dilation and erosion; rows outside the glyph are blank.
  auto load = [&](int r) {
    if (r < 0 || r >= rows) {
      std::memset(dilated(r), 0, static_cast<size_t>(bytes));
      std::memset(eroded(r), 0, static_cast<size_t>(bytes));
      return;
    }
    column_row(e, r, ob, bytes, raw);
    horizontal(raw, bytes, true, dilated(r));
    horizontal(raw, bytes, false, eroded(r));
  };
  load(-1);
  load(0);
  for (int r = 0; r <= rows; ++r) {
    load(r + 1);
    const uint8_t* d0 = dilated(r - 1);
    const uint8_t* d1 = dilated(r);
    const uint8_t* d2 = dilated(r + 1);
    for (int k = 0; k < bytes; ++k) combined[k] = static_cast<uint8_t>(d0[k] | d1[k] | d2[k]);
    mask_row(combined, from, m, true, outer + r * m);
    if (r >= 1 && r + 1 < rows) {
      const uint8_t* e0 = eroded(r - 1);
      const uint8_t* e1 = eroded(r);
      const uint8_t* e2 = eroded(r + 1);
      for (int k = 0; k < bytes; ++k) combined[k] = static_cast<uint8_t>(e0[k] & e1[k] & e2[k]);
      mask_row(combined, from, m, false, inner + r * m);
    }
  }
}

// ---- identifiers ---------------------------------------------------------------------------

uint16_t glyph_store_next_id() {
  store.last_id = store.last_id == 0xFFFF ? kStoreKeptIdLimit : static_cast<uint16_t>(store.last_id + 1);
  return store.last_id;
}

int glyph_store_current_id() { return store.last_id; }

StoredGlyph* glyph_store_find_id(uint16_t id) {
  if (id == 0 || !store_live()) return nullptr;
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_next(head); b != head; b = block_next(b))
    if (entry_of(b)->id == id) return entry_of(b);
  return nullptr;
}

const char* glyph_store_text_by_id(uint16_t id) {
  const StoredGlyph* e = glyph_store_find_id(id);
  if (e == nullptr) return nullptr;
  // The text, when the entry was made with room for it, lies between the
  // inner mask and the end of the block; an entry without room has none.
  const long start = stored_glyph_inner_end(e);
  const long end = block_bytes(&e->block);
  const char* text = reinterpret_cast<const char*>(e) + start;
  if (start >= end || text[0] == '\0') return nullptr;
  if (std::memchr(text, 0, static_cast<size_t>(end - start)) == nullptr) return nullptr;
  return text;
}

// ---- entries ----------------------------------------------------------------------------------

StoredGlyph* glyph_store_make_room(const BitImage* glyph, long text_bytes, int grow) {
  const long bytes = stored_glyph_bytes(glyph, text_bytes < 0 ? 0 : text_bytes);
  const long payload = bytes - kBlockHeaderBytes;
  const long need = block_bytes_for(payload);
  // A request that no area could hold is refused at once (growing would not
  // help).
  if (need < 0 || need > kStoreAreaBytes - 64) throw_error(kErrGlyphStoreFull);
  if (!store_ensure_pool()) throw_error(kErrGlyphStoreFull);
  bool compacted = false;
  for (;;) {
    BlockHeader* b = pool_alloc(store.pool, 1, payload);
    if (b) {
      std::memset(block_payload(b), 0, static_cast<size_t>(payload));
      return entry_of(b);
    }
    const long free_bytes = pool_bytes_free(store.pool);
    // Compaction helps once; when the holes it leaves are still too small,
    // the store evicts or grows instead of compacting again.
    if (free_bytes >= kStoreCompactThreshold && !compacted) {
      pool_compact(store.pool);
      compacted = true;
      continue;
    }
    if (block_ring_empty(head_block()) && free_bytes < kStoreCompactThreshold)
      throw_error(kErrGlyphStoreFull);
    if (grow && store_grow()) {
      compacted = false;
      continue;
    }
    StoredGlyph* victim = store_oldest_evictable();
    if (victim == nullptr) {
      if (store_grow()) {
        compacted = false;
        continue;
      }
      throw_error(kErrGlyphStoreFull);
    }
    compacted = false;
    if (store_evict(victim) >= need) continue;
    while (pool_bytes_free(store.pool) < kStoreCompactThreshold) {
      victim = store_oldest_evictable();
      if (victim == nullptr) break;
      store_evict(victim);
    }
    if (pool_bytes_free(store.pool) >= kStoreCompactThreshold) {
      pool_compact(store.pool);
      compacted = true;
    }
  }
}

StoredGlyph* stored_glyph_init(StoredGlyph* entry, const BitImage* glyph, int realign) {
  if (entry == nullptr) throw_error(kErrNoStoredGlyph);
  const int rows = glyph->rows;
  const int width = glyph->width;
  const int bpr = glyph->bytes_per_row;
  const int m = (width >> 3) + 1;
  const long size = long{rows} * bpr;
  entry->id = 0;
  entry->rows = static_cast<int16_t>(rows);
  entry->width = static_cast<int16_t>(width);
  entry->bytes_per_row = static_cast<uint8_t>(bpr);
  entry->scale_shift = static_cast<uint8_t>(glyph->scale_shift);
  entry->edge_mask = static_cast<uint16_t>(sizeof(StoredGlyph) + round4(size));
  entry->outer_mask = static_cast<uint16_t>(entry->edge_mask + round4((rows + 1) * m));
  entry->inner_mask = static_cast<uint16_t>(entry->outer_mask + round4((rows + 1) * m));
  entry->hits = 0;
  entry->code = 0;
  entry->alt_code = 0;
  entry->shape_detail = 0;
  entry->member_mask = 0;
  entry->style_slant = 0;
  entry->from_earlier_page = 0;
  entry->confidence = 0;

  uint8_t* bits = stored_glyph_bits(entry);
  std::memset(bits, 0, static_cast<size_t>(round4(size)));
  const int shift = realign && (width & 7) ? 8 - (width & 7) : 0;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = glyph->row(r);
    uint8_t* dst = bits + r * bpr;
    if (shift == 0) {
      std::memcpy(dst, src, static_cast<size_t>(bpr));
    } else {
      unsigned carry = 0;
      for (int k = 0; k < bpr; ++k) {
        dst[k] = static_cast<uint8_t>((src[k] >> shift) | carry);
        carry = (src[k] << (8 - shift)) & 0xFF;
      }
    }
  }
  int ink = 0;
  for (long k = 0; k < size; ++k) ink += popcount_byte(bits[k]);
  entry->ink = static_cast<int16_t>(std::min(ink, 0x7FFF));
  std::memset(stored_glyph_edge_mask(entry), 0, static_cast<size_t>((rows + 1) * m));
  stored_glyph_build_masks(entry, realign);
  return entry;
}

StoredGlyph* glyph_store_new_entry(const BitImage* glyph) {
  return stored_glyph_init(glyph_store_make_room(glyph, 0, 0), glyph, 0);
}

void glyph_store_insert(StoredGlyph* entry, uint16_t id) {
  block_make_movable(&entry->block);
  entry->id = id != 0 ? id : glyph_store_next_id();
  block_ring_insert_after(&entry->block, head_block());
}

void glyph_store_unlink(StoredGlyph* entry) { block_ring_unlink(&entry->block); }

void glyph_store_free_entry(StoredGlyph* entry) {
  if (entry == nullptr || !store_live()) return;
  block_ring_unlink(&entry->block);
  pool_free(store.pool, &entry->block);
}

int glyph_store_count() { return store_live() ? block_ring_count(head_block()) : 0; }

// ---- matching ----------------------------------------------------------------------------------

StoredGlyph* glyph_store_lookup(StoredGlyph* entry) {
  if (!store_live() || entry->ink <= 0) return nullptr;
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_next(head); b != head; b = block_next(b)) {
    StoredGlyph* s = entry_of(b);
    if (!within_one(s->rows, entry->rows) || !within_one(s->width, entry->width) ||
        s->scale_shift != entry->scale_shift || s->ink <= 0)
      continue;
    if (!ink_avoids_outer(entry, s) || !inner_covered(s, entry)) continue;
    if (!ink_avoids_outer(s, entry) || !inner_covered(entry, s)) continue;
    const int ratio = entry->ink * 100 / s->ink;
    if (ratio < 87 || ratio > 115) continue;
    if (s->hits < 0xFFFF) ++s->hits;
    move_to_front(s);
    return s;
  }
  return nullptr;
}

StoredGlyph* glyph_store_find_similar(StoredGlyph* entry, int* distance_out) {
  *distance_out = 0;
  if (!store_live()) return nullptr;
  StoredGlyph* best = nullptr;
  int best_distance = 0;
  int best_sign = 0;
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_next(head); b != head; b = block_next(b)) {
    StoredGlyph* s = entry_of(b);
    if (s->id == entry->id || !is_letter_or_digit(s->code)) continue;
    if (!within_one(s->rows, entry->rows) || !within_one(s->width, entry->width)) continue;
    int distance;
    int sign;
    if (ink_avoids_outer(entry, s) && inner_covered(entry, s)) {
      distance = inner_lacking(s, entry) + ink_on_outer(s, entry);
      sign = -1;
    } else if (ink_avoids_outer(s, entry) && inner_covered(s, entry)) {
      distance = ink_on_outer(entry, s) + inner_lacking(entry, s);
      sign = 1;
    } else {
      continue;
    }
    if (best == nullptr || distance < best_distance) {
      best = s;
      best_distance = distance;
      best_sign = sign;
    }
  }
  if (best) *distance_out = best_sign * best_distance;
  return best;
}

StoredGlyph* glyph_store_find_body_in(StoredGlyph* entry, int* offset_out) {
  *offset_out = 0;
  if (!store_live()) return nullptr;
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_next(head); b != head; b = block_next(b)) {
    StoredGlyph* s = entry_of(b);
    if (!has_accented_forms(s->code) || !within_one(s->width, entry->width) ||
        s->rows > entry->rows - 2)
      continue;
    const int d = entry->rows - s->rows;
    if (!ink_avoids_outer(s, entry, 0, d, s->rows)) continue;
    if (s->rows > 2 && !inner_covered(s, entry, 1, d + 1, s->rows - 2)) continue;
    // The glyph's ink on the letter's outer mask, and the glyph's core the
    // letter leaves blank, only where the letter had ink in an earlier row.
    const int ms = stored_glyph_stride(s);
    const int me = stored_glyph_stride(entry);
    uint8_t earlier[kRowBytes] = {};
    bool ok = ms <= kRowBytes && me <= kRowBytes;
    for (int k = 0; k < s->rows && ok; ++k) {
      const uint8_t* ink = stored_glyph_row(entry, d + k);
      const uint8_t* mask = stored_glyph_outer(s) + k * ms;
      for (int j = 0; j < std::min<int>(entry->bytes_per_row, ms); ++j)
        if (ink[j] & mask[j] & ~earlier[j]) ok = false;
      const uint8_t* letter = stored_glyph_row(s, k);
      if (k >= 1 && d + k <= entry->rows - 2) {
        const uint8_t* core = stored_glyph_inner(entry) + (d + k) * me;
        for (int j = 0; j < me; ++j)
          if (core[j] & ~byte_or0(letter, s->bytes_per_row, j) & ~earlier[j]) ok = false;
      }
      for (int j = 0; j < std::min<int>(s->bytes_per_row, kRowBytes); ++j) earlier[j] |= letter[j];
    }
    if (!ok) continue;
    move_to_front(s);
    *offset_out = d;
    return s;
  }
  return nullptr;
}

void stored_glyph_cut_body(BitImage* glyph, int offset, StoredGlyph* letter) {
  const int m = stored_glyph_stride(letter);
  const int n = std::min<int>(glyph->bytes_per_row, m);
  const uint8_t* outer = stored_glyph_outer(letter);
  uint8_t keep[kRowBytes];
  std::memset(keep, 0xFF, sizeof keep);
  auto cut_row = [&](int r, const uint8_t* mask) {
    if (r < 0 || r >= glyph->rows) return;
    uint8_t* row = glyph->row(r);
    for (int k = 0; k < n && k < kRowBytes; ++k) {
      keep[k] &= mask[k];
      row[k] &= keep[k];
    }
    if (glyph->bytes_per_row > m) row[glyph->bytes_per_row - 1] = 0;
  };
  // Row offset - 1 meets the mask row above the letter; every later row
  // keeps only what lies outside the letter's dilation in all rows so far.
  cut_row(offset - 1, outer);
  for (int k = 0; k < letter->rows; ++k) cut_row(offset + k, outer + (k + 1) * m);
}

void stored_glyph_rebuild_outer_mask(StoredGlyph* e, int first_row, int first_column,
                                     int row_count, int column_count) {
  const int rows = e->rows;
  const int width = e->width;
  const int m = stored_glyph_stride(e);
  int r0 = std::max(first_row, 0);
  int r1 = std::min(first_row + row_count, rows);  // exclusive
  if (first_row + row_count >= rows) r1 = rows + 1;
  int c0 = std::max(first_column, 0);
  int c1 = std::min(first_column + column_count, width);
  if (first_column + column_count >= width) c1 = width + 1;
  if (r0 >= r1 || c0 >= c1) return;
  auto pixel = [&](int r, int c) { return stored_glyph_pixel(e, r, c, 0); };
  uint8_t* outer = stored_glyph_outer(e);
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1 && c < 8 * m; ++c) {
      bool forbid;
      if (r == rows) {
        // The spill column of a width that is a multiple of 8 stays as it is
        // in the row below the glyph.
        forbid = !(width % 8 == 0 && c == width) && !pixel(rows - 1, c);
      } else {
        const bool near = pixel(r, c - 1) || pixel(r, c) || pixel(r, c + 1) || pixel(r - 1, c) ||
                          pixel(r + 1, c);
        forbid = !near;
      }
      if (forbid) outer[r * m + (c >> 3)] |= static_cast<uint8_t>(0x80 >> (c & 7));
    }
}

void stored_glyph_rebuild_inner_mask(StoredGlyph* e, int first_row, int first_column,
                                     int row_count, int column_count) {
  const int rows = e->rows;
  int r0 = first_row;
  int r1 = first_row + row_count;  // exclusive
  if (r0 <= 0) r0 = 1;
  if (r1 >= rows) r1 = rows - 1;
  const int c0 = std::max(first_column, 0);
  const int c1 = std::min(first_column + column_count, static_cast<int>(e->width));
  if (r0 >= r1 || c0 >= c1) return;
  const int m = stored_glyph_stride(e);
  auto pixel = [&](int r, int c) { return stored_glyph_pixel(e, r, c, 0); };
  uint8_t* inner = stored_glyph_inner(e);
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c)
      if (pixel(r, c - 1) && pixel(r, c) && pixel(r, c + 1) && pixel(r - 1, c) && pixel(r + 1, c))
        inner[r * m + (c >> 3)] |= static_cast<uint8_t>(0x80 >> (c & 7));
}

int stored_glyph_half_ink_row(const StoredGlyph* e) {
  int ink = 0;
  for (int r = 0; r < e->rows; ++r)
    for (int k = 0; k < e->bytes_per_row; ++k) ink += popcount_byte(stored_glyph_row(e, r)[k]);
  const int half = (ink + 1) / 2;
  int taken = 0;
  int count = 0;
  while (taken < e->rows && count <= half) {
    for (int k = 0; k < e->bytes_per_row; ++k) count += popcount_byte(stored_glyph_row(e, taken)[k]);
    ++taken;
  }
  return taken + 1;
}

int stored_glyph_ink_percent(const StoredGlyph* e) {
  int ink = 0;
  for (int r = 0; r < e->rows; ++r)
    for (int k = 0; k < e->bytes_per_row; ++k) ink += popcount_byte(stored_glyph_row(e, r)[k]);
  return percent_of(ink, e->rows * e->width);
}

// ---- page -----------------------------------------------------------------------------------------

void glyph_store_init() { store_release_areas(); }

int glyph_store_reclaim_areas() {
  if (store.pool == nullptr) return 1;
  if (store.generation == heap_generation()) return 1;
  for (int i = 0; i < store.area_count; ++i) {
    // The block is claimed with its header, as it was.
    void* got = engine_alloc_at(store.areas[i], 1, block_bytes_for(store.area_bytes[i]), 0, nullptr);
    if (got != store.areas[i]) {
      // What was claimed goes back; the store starts empty.
      for (int j = 0; j < i; ++j) engine_free(store.areas[j]);
      if (got) engine_free(got);
      store_forget();
      store.generation = heap_generation();
      return 0;
    }
  }
  store.generation = heap_generation();
  return 1;
}

void glyph_store_renumber() {
  uint16_t id = kStoreKeptIdLimit;
  if (store.ring) {
    BlockHeader* head = head_block();
    for (BlockHeader* b = block_next(head); b != head; b = block_next(b))
      if (entry_of(b)->id > kStoreKeptIdLimit) entry_of(b)->id = ++id;
  }
  store.last_id = id;
}

void glyph_store_drop_page_entries() {
  if (store.ring == nullptr) return;
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_next(head); b != head;) {
    BlockHeader* next = block_next(b);
    if (entry_of(b)->id >= kStoreKeptIdLimit) store_evict(entry_of(b));
    b = next;
  }
}

void glyph_store_flag_all() {
  if (store.ring == nullptr) return;
  BlockHeader* head = head_block();
  for (BlockHeader* b = block_next(head); b != head; b = block_next(b))
    entry_of(b)->from_earlier_page = 1;
}

void glyph_store_page_reset(int keep_renumbered, int keep_trimmed) {
  if (keep_renumbered && glyph_store_reclaim_areas()) {
    glyph_store_renumber();
  } else if (keep_trimmed && glyph_store_reclaim_areas()) {
    glyph_store_drop_page_entries();
  } else {
    glyph_store_init();
  }
  glyph_store_flag_all();
}

void char_init_from_glyph(CharRecord* record, const StoredGlyph* e) {
  record->code = e->code;
  record->alt_code = e->alt_code;
  record->style_slant = e->style_slant;
  record->member_mask = e->member_mask;
  record->shape_detail = e->shape_detail;
  record->glyph_id = e->id;
  record->confidence = e->confidence;
}
