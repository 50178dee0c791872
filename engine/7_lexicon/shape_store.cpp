/*
 * Keeps a growable table of page boxes, each with its own list of character codes and one score
 * byte per code. shape_store_add files a box and a code, shape_store_score cuts every box's glyph
 * from the page, measures its ink and scores all of its codes, and shape_store_lookup hands back
 * the measured box, the ink figures and the score of one code. Boxes match only when top, left,
 * height and width are all equal. A lookup made before scoring, or for a box that scoring skipped,
 * gets 0.
 */
#include "7_lexicon/shape_store.h"

#include <algorithm>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/records.h"
#include "2_records/glyph_image.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "6_lines/char_recheck.h"

namespace {

constexpr int kFirstCodeRoom = 7;
constexpr int kEntriesGrowth = 11;

ShapeStoreEntry* find_box(const ShapeStore* store, int top, int left, int height, int width) {
  for (int i = 0; i < store->count; ++i) {
    ShapeStoreEntry& e = store->entries[i];
    if (e.top == top && e.left == left && e.height == height && e.width == width) return &e;
  }
  return nullptr;
}

// Room doubles each time, starting from 7 (7, 14, 28...), and the first code_count bytes of both
// arrays are copied over. When allocation fails the entry keeps its old arrays untouched.
bool grow_codes(ShapeStoreEntry* e) {
  const uint32_t room = e->code_room ? e->code_room * 2 : kFirstCodeRoom;
  auto* codes = static_cast<uint8_t*>(engine_alloc(room, 1, kAllocZero, nullptr));
  auto* scores = static_cast<uint8_t*>(engine_alloc(room, 1, kAllocZero, nullptr));
  if (!codes || !scores) {
    engine_free(codes);
    engine_free(scores);
    return false;
  }
  if (e->code_count) {
    std::memcpy(codes, e->codes, e->code_count);
    std::memcpy(scores, e->scores, e->code_count);
  }
  engine_free(e->codes);
  engine_free(e->scores);
  e->codes = codes;
  e->scores = scores;
  e->code_room = room;
  return true;
}

}  // namespace

// n is the starting entry capacity; the result is null when n is not positive or allocation fails.
ShapeStore* shape_store_create(int n) {
  if (n <= 0) return nullptr;
  auto* store = static_cast<ShapeStore*>(engine_alloc(1, sizeof(ShapeStore), kAllocZero, nullptr));
  if (!store) return nullptr;
  store->entries =
      static_cast<ShapeStoreEntry*>(engine_alloc(n, sizeof(ShapeStoreEntry), kAllocZero, nullptr));
  if (!store->entries) {
    engine_free(store);
    return nullptr;
  }
  store->capacity = n;
  return store;
}

void shape_store_free(ShapeStore* store) {
  if (!store) return;
  for (int i = 0; i < store->count; ++i) {
    engine_free(store->entries[i].codes);
    engine_free(store->entries[i].scores);
  }
  engine_free(store->entries);
  engine_free(store);
}

// Returns 0 for bad input or failed allocation, 1 when the box already holds the code, and 2 when
// the code was added. Values with bit 15 set are refused because they are stored as int16_t.
int shape_store_add(ShapeStore* store, int top, int left, int height, int width, int code) {
  if (!store || (top & 0x8000) || (left & 0x8000) || top < 0 || left < 0 || height <= 0 ||
      width <= 0)
    return 0;
  ShapeStoreEntry* e = find_box(store, top, left, height, width);
  if (e) {
    for (uint32_t k = 0; k < e->code_count; ++k)
      if (e->codes[k] == uint8_t(code)) return 1;
  } else {
    // Grows by 11 entries at a time; on failure the store is left as it was.
    if (store->count == store->capacity) {
      const int capacity = store->capacity + kEntriesGrowth;
      auto* entries = static_cast<ShapeStoreEntry*>(
          engine_alloc(capacity, sizeof(ShapeStoreEntry), kAllocZero, nullptr));
      if (!entries) return 0;
      std::memcpy(entries, store->entries, sizeof(ShapeStoreEntry) * size_t(store->count));
      engine_free(store->entries);
      store->entries = entries;
      store->capacity = capacity;
    }
    e = &store->entries[store->count];
    *e = ShapeStoreEntry{};
    e->top = int16_t(top);
    e->left = int16_t(left);
    e->height = int16_t(height);
    e->width = int16_t(width);
    // count rises only after the code arrays exist, so an entry that failed here is not counted
    // and its slot is overwritten next time.
    if (!grow_codes(e)) return 0;
    ++store->count;
  }
  if (e->code_count == e->code_room && !grow_codes(e)) return 0;
  e->codes[e->code_count] = uint8_t(code);
  e->scores[e->code_count] = 0;
  ++e->code_count;
  return 2;
}

void shape_store_score(ShapeStore* store) {
  if (!store) return;
  auto* g = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, nullptr));
  if (!g) return;
  const EngineState& page = engine_state();
  for (int i = 0; i < store->count; ++i) {
    ShapeStoreEntry& e = store->entries[i];
    e.measured_top = e.measured_left = e.measured_height = e.measured_width = 0;
    e.ink_percent = e.median_row = 0;
    // Scores are cleared on every call, so scoring again after more adds covers every code.
    std::memset(e.scores, 0, e.code_count);
    CharRecord box{};
    box.top = e.top;
    box.left = e.left;
    box.height = e.height;
    box.width = e.width;
    CharRecord* boxes[1] = {&box};
    std::memset(g, 0, sizeof *g);
    // A skipped box keeps measured_width 0, which makes a lookup return 0.
    if (!glyph_from_boxes(g, boxes, 1)) continue;
    if (g->header.rows * g->header.width <= 1) continue;
    // The notch clean-up runs only at 251 dpi or more and only on a glyph of at least 3 by 3.
    if (page.page_dpi >= 251 && g->header.rows >= 3 && g->header.width >= 3) {
      // Thin notches along the sides would pull the score down.
      glyph_build_edge_profiles(g);
      if (glyph_fill_profile_notches(g, 0)) {
        glyph_ink_bounds(g, g);
        if (g->header.rows >= 3 && g->header.width >= 3) {
          glyph_build_edge_profiles(g);
          glyph_fill_profile_notches(g, 1);
        }
      }
      glyph_ink_bounds(g, g);
      glyph_prepare_features(g);
    }
    const int shift = g->header.scale_shift;
    const int top = g->header.top, left = g->header.left;
    // Sizes are scaled back to page pixels and clipped at the page edge: 20 rows with shift 1 give
    // 40, and with top 1990 on a 2000-row page that becomes 10.
    int height = g->header.rows << shift, width = g->header.width << shift;
    if (page.page_height > 0) height = std::min(height, page.page_height - top);
    if (page.page_width > 0) width = std::min(width, page.page_width - left);
    e.measured_top = int16_t(top);
    e.measured_left = int16_t(left);
    e.measured_height = int16_t(std::max(height, 0));
    e.measured_width = int16_t(std::max(width, 0));
    glyph_ink_stats(g);
    e.ink_percent = g->header.ink_percent;
    e.median_row = g->header.median_ink_row;
    score_word_letters(g, e.codes, e.scores, int(e.code_count));
  }
  engine_free(g);
}

int shape_store_lookup(const ShapeStore* store, int16_t* top, int16_t* left, int16_t* height,
                       int16_t* width, uint8_t* ink, uint8_t* median_row, int code) {
  // 0xFFFF means the box or code is not stored.
  if (!store || *height <= 0 || *width <= 0) return 0xFFFF;
  const ShapeStoreEntry* e = find_box(store, *top, *left, *height, *width);
  if (!e) return 0xFFFF;
  int k = int(e->code_count) - 1;
  while (k >= 0 && e->codes[k] != uint8_t(code)) --k;
  if (k < 0) return 0xFFFF;
  if (e->measured_width == 0) return 0;
  // The result box starts at the measured corner and ends at the nearer bottom and right, at least
  // 1 pixel. For example, query top 10 height 20 with measured top 12 height 15 gives bottom 27
  // and height 15.
  const int bottom = std::min(*top + *height, e->measured_top + e->measured_height);
  const int right = std::min(*left + *width, e->measured_left + e->measured_width);
  *top = e->measured_top;
  *left = e->measured_left;
  *height = int16_t(std::max(bottom - e->measured_top, 1));
  *width = int16_t(std::max(right - e->measured_left, 1));
  *ink = e->ink_percent;
  *median_row = e->median_row;
  return e->scores[k];
}
