// The page glyph store: bitmaps of glyphs already classified, with their
// readings, so that a later glyph of the same shape is read by a bitmap
// comparison. Entries (StoredGlyph, 2_records/glyph_store.h) live in a pool of
// their own, linked in a ring in most-recently-used order; the pool's areas
// are blocks of the engine heap that are claimed again at their places when
// a new page re-creates the heap, so that a job can keep the store.
//
//   Identifiers   glyph_store_next_id, glyph_store_current_id,
//                 glyph_store_find_id, glyph_store_text_by_id
//   Entries       glyph_store_new_entry, glyph_store_make_room,
//                 stored_glyph_init, glyph_store_insert,
//                 glyph_store_free_entry, glyph_store_unlink
//   Matching      glyph_store_lookup, glyph_store_find_similar,
//                 glyph_store_find_body_in, stored_glyph_cut_body,
//                 stored_glyph_rebuild_outer_mask,
//                 stored_glyph_rebuild_inner_mask
//   Page          glyph_store_init, glyph_store_page_reset,
//                 glyph_store_reclaim_areas, glyph_store_renumber,
//                 glyph_store_drop_page_entries, glyph_store_flag_all
//   Queue passes  glyph_store_snapshot_sorted, glyph_store_restore,
//                 glyph_store_prepare_left_pass, glyph_store_align_right,
//                 glyph_store_align_left, glyph_store_find_contained,
//                 stored_glyph_cut_from, stored_glyph_ink_percent
//
// Errors: 6101 (no room and nothing to evict), 6103 (no entry to fill).
#pragma once

#include <cstdint>

#include "1_base/records.h"
#include "2_records/glyph_store.h"

struct Pool;

constexpr uint16_t kStoreFirstPageId = 3001;
constexpr uint16_t kStoreKeptIdLimit = 3000;  // ids at or below are never evicted
constexpr long kStoreAreaBytes = 84000;
constexpr long kStoreCompactThreshold = 16800;
// Areas the pool may have (the first and its growths).
constexpr int kStoreMaxAreas = 64;

struct GlyphStoreState {
  Pool* pool = nullptr;
  StoredGlyph* ring = nullptr;  // ring head (a block of the pool); null before the pool
  uint16_t last_id = kStoreKeptIdLimit;
  int right_aligned = 0;
  long generation = 0;  // heap generation the areas belong to
  int area_count = 0;
  void* areas[kStoreMaxAreas] = {};  // payloads of the engine-heap blocks
  long area_bytes[kStoreMaxAreas] = {};
};
GlyphStoreState& glyph_store_state();

// ---- identifiers ------------------------------------------------------------------

uint16_t glyph_store_next_id();
int glyph_store_current_id();
StoredGlyph* glyph_store_find_id(uint16_t id);
// The NUL-terminated text kept after the inner mask of the entry with that
// id (code 253); null for id 0, no such entry, or an entry made without
// text.
const char* glyph_store_text_by_id(uint16_t id);

// ---- entries ------------------------------------------------------------------------

// Bytes of an entry for a glyph (header, bitmap, masks, text).
long stored_glyph_bytes(const BitImage* glyph, long text_bytes);
// A block for the glyph from the store pool (evicting or growing as needed;
// raises 6101 when nothing helps). The block is not linked and not
// movable; the bytes after the inner mask are cleared.
StoredGlyph* glyph_store_make_room(const BitImage* glyph, long text_bytes, int grow);
// Fills the header from the glyph, copies its bitmap (shifted to end at a
// byte boundary when realign is set), counts its ink and builds the outer
// and inner masks. A null entry raises 6103.
StoredGlyph* stored_glyph_init(StoredGlyph* entry, const BitImage* glyph, int realign);
StoredGlyph* glyph_store_new_entry(const BitImage* glyph);
// Makes the entry movable, gives it id (a new id for 0) and links it first.
void glyph_store_insert(StoredGlyph* entry, uint16_t id);
// Takes a linked entry out of the ring (it stays movable until freed).
void glyph_store_unlink(StoredGlyph* entry);
// Frees an unlinked entry.
void glyph_store_free_entry(StoredGlyph* entry);
// Number of linked entries.
int glyph_store_count();

// Bitmap, masks and text of an entry.
inline int stored_glyph_stride(const StoredGlyph* e) { return (e->width >> 3) + 1; }
const uint8_t* stored_glyph_row(const StoredGlyph* e, int r);
uint8_t* stored_glyph_edge_mask(StoredGlyph* e);

// ---- matching ---------------------------------------------------------------------

StoredGlyph* glyph_store_lookup(StoredGlyph* entry);
StoredGlyph* glyph_store_find_similar(StoredGlyph* entry, int* distance_out);
StoredGlyph* glyph_store_find_body_in(StoredGlyph* entry, int* offset_out);
void stored_glyph_cut_body(BitImage* glyph, int offset, StoredGlyph* letter);
void stored_glyph_rebuild_outer_mask(StoredGlyph* e, int first_row, int first_column,
                                     int row_count, int column_count);
void stored_glyph_rebuild_inner_mask(StoredGlyph* e, int first_row, int first_column,
                                     int row_count, int column_count);

// The median ink row of a stored glyph, as glyph_ink_stats gives it for an
// image: one more than the rows taken from the top while the ink above them
// is at most half; rows + 1 without ink.
int stored_glyph_half_ink_row(const StoredGlyph* e);
// percent_of(ink pixels, rows x width).
int stored_glyph_ink_percent(const StoredGlyph* e);

// ---- page ---------------------------------------------------------------------------

// Empties the store; the pool is made over a new area at the next request.
void glyph_store_init();
// The page set-up's choice: keep all entries (renumbered), keep only the
// entries with ids below 3000, or start empty; then every entry is flagged
// as from an earlier page.
void glyph_store_page_reset(int keep_renumbered, int keep_trimmed);
// After the engine heap was re-created: claims every area again at its
// place. 0 (and the store emptied) when one cannot be had.
int glyph_store_reclaim_areas();
void glyph_store_renumber();
void glyph_store_drop_page_entries();
void glyph_store_flag_all();

// ---- queue cut passes ------------------------------------------------------------------

StoredGlyph** glyph_store_snapshot_sorted();
void glyph_store_restore(StoredGlyph** array);
void glyph_store_prepare_left_pass();
void glyph_store_align_right();
void glyph_store_align_left();
// The stored glyph that best explains one end of the image (the left end
// while the store is left-aligned, the right end while right-aligned), with
// its row in *row_out; null when none fits. min_id: only entries filed at
// or after this id qualify. In the right pass the found glyph is cut out of
// the image at once.
StoredGlyph* glyph_store_find_contained(BitImage* image, uint16_t min_id, int* row_out);
void stored_glyph_cut_from(BitImage* image, int row, StoredGlyph* entry);

// A record takes a stored glyph's reading: code, second code, style byte,
// member mask, shape detail, glyph id and confidence.
void char_init_from_glyph(CharRecord* record, const StoredGlyph* e);
