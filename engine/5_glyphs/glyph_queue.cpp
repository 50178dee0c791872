// The glyph queue (see glyph_queue.h).
#include "5_glyphs/glyph_queue.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/char_buffer.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/classify.h"
#include "5_glyphs/underline.h"

namespace {

// Bytes of a node other than its bitmap; glyph_queue_add and glyph_queue_node_size add rows ×
// bytes_per_row to this value.
constexpr long kNodeFieldBytes = static_cast<long>(offsetof(GlyphQueueNode, image)) + 20;
// Store passes of one flush: each round resolves or parks every node it
// holds, so a handful suffices; the bound only guards against a cycle.
constexpr int kMaxStoreRounds = 32;

// Holds four rings of nodes inside one pool, indexed by kQueuePending, kQueueRest, kQueueWaiting
// and kQueueSaved. generation ties the pool to the heap's generation, and queued is nonzero
// whenever a flush has work to do.
struct QueueState {
  Pool* pool = nullptr;
  long generation = 0;
  int size = 0;
  BlockHeader* heads[4] = {};
  int queued = 0;
  // The buffer counters of the flush under way.
  int* char_count = nullptr;
  int* first_unflushed = nullptr;
  CharRecord* records = nullptr;
};
QueueState queue;

// Once the heap's generation moves on, every public call below does nothing and returns zero or
// null.
bool queue_ready() { return queue.pool != nullptr && queue.generation == heap_generation(); }

GlyphQueueNode* node_of(BlockHeader* b) {
  return static_cast<GlyphQueueNode*>(block_payload(b));
}
BlockHeader* block_of(GlyphQueueNode* n) { return payload_block(n); }

// Inserting after the head's predecessor appends the node at the tail of the target ring.
void node_move(GlyphQueueNode* n, int to) {
  BlockHeader* b = block_of(n);
  block_ring_unlink(b);
  block_ring_insert_after(b, block_prev(queue.heads[to]));
}

void node_free(GlyphQueueNode* n) {
  BlockHeader* b = block_of(n);
  block_ring_unlink(b);
  pool_free(queue.pool, b);
}

GlyphQueueNode* first_in(int list) {
  BlockHeader* h = queue.heads[list];
  return block_ring_empty(h) ? nullptr : node_of(block_next(h));
}

template <class F>
void for_each_in(int list, F f) {
  // The next block is read before f runs, so f may free the node or move it to another ring.
  BlockHeader* h = queue.heads[list];
  for (BlockHeader* b = block_next(h); b != h;) {
    BlockHeader* next = block_next(b);
    f(node_of(b));
    b = next;
  }
}

void free_all_in(int list) {
  BlockHeader* h = queue.heads[list];
  while (!block_ring_empty(h)) node_free(node_of(block_next(h)));
}

void move_all(int from, int to) {
  BlockHeader* h = queue.heads[from];
  while (!block_ring_empty(h)) node_move(node_of(block_next(h)), to);
}

// ---- records ---------------------------------------------------------------------

// Opens n records for the node (reusing its placeholder when it has
// emitted nothing since); the first of them, or null when there is no room.
CharRecord* reserve_records(int n, GlyphQueueNode* node) {
  int opened = n;
  int at = node->index;
  CharRecord* first = nullptr;
  // After give_placeholder the node's own reject record is reused as the first of the n records,
  // so only n - 1 new ones are opened. node->index then points past the block, for example index
  // 10 with n = 3 gives 13, so the node's next results follow these.
  if (node->emitted == 0) {
    opened = n - 1;
    if (at < 0 || at >= *queue.char_count) return nullptr;
    if (opened > 0 &&
        !char_buffer_make_room(at, opened, queue.char_count, queue.first_unflushed))
      return nullptr;
    first = queue.records + at;
  } else {
    first = char_buffer_make_room(at, n, queue.char_count, queue.first_unflushed);
    if (first == nullptr) return nullptr;
  }
  node->index = static_cast<int16_t>(at + n);
  ++node->emitted;
  // Other queued nodes whose records lie after the insertion point move down by the number of
  // opened records. At an equal index, nodes further right on the page than this one move too.
  if (opened > 0)
    for (int list : {kQueuePending, kQueueRest, kQueueWaiting})
      for_each_in(list, [&](GlyphQueueNode* other) {
        if (other == node) return;
        if (other->index > at || (other->index == at && other->image.left >= node->image.left))
          other->index = static_cast<int16_t>(other->index + opened);
      });
  return first;
}

void give_placeholder(GlyphQueueNode* node) {
  // The node gets a fresh store id as its key, and emitted and index are reset so that its next
  // reservation overwrites this reject record.
  CharRecord* r = reserve_records(1, node);
  if (r == nullptr) return;
  *r = CharRecord{};
  r->code = kCodeReject;
  node->key = glyph_store_next_id();
  r->glyph_id = node->key;
  r->flags = node->image.flags;
  char_set_box_from_glyph(r, &node->image);
  node->emitted = 0;
  node->index = static_cast<int16_t>(r - queue.records);
}

// Writes the results (specks dropped) at the node's place; rejects among
// them are queued again.
void emit_results(GlyphQueueNode* node, GlyphHolder* ring) {
  GlyphHolder* kept[256];
  int n = 0;
  GlyphHolder* h = ring;
  do {
    // Specks are dropped. At most 256 results are kept, and any beyond that are lost.
    if (h->char_record->code != kCodeSpeck && n < 256) kept[n++] = h;
    h = h->next;
  } while (h != ring);
  if (n == 0) return;
  CharRecord* first = reserve_records(n, node);
  if (first == nullptr) return;
  const int at = static_cast<int>(first - queue.records);
  for (int i = 0; i < n; ++i) {
    char_copy_from_result(first + i, kept[i]);
    // Rejects go back to the pending ring at their new record index and are tried again in a later
    // round.
    if (first[i].code == kCodeReject) glyph_queue_add(&kept[i]->glyph_image->header, at + i);
  }
}

// kind 1 writes the left-edge match and kind 2 the right-edge one. The top is the match row scaled
// by scale_shift plus the image top.
void emit_store_match(GlyphQueueNode* node, int kind) {
  const StoredGlyph* s = kind == 1 ? node->left_match : node->right_match;
  const int row = kind == 1 ? node->left_row : node->right_row;
  CharRecord* r = reserve_records(1, node);
  if (r == nullptr) return;
  *r = CharRecord{};
  const BitImage& im = node->image;
  const int k = im.scale_shift;
  const EngineState& e = engine_state();
  r->top = static_cast<int16_t>((row << k) + im.top);
  r->left = im.left;
  if (kind == 2) {
    // Aligns the right edges: with width 40, a stored width of 12 and shift 1, left moves by 56.
    r->left = static_cast<int16_t>(im.left + (std::max(im.width - s->width, 0) << k));
    // Pulling index back one places anything this node emits later before its right-edge reading.
    node->index = static_cast<int16_t>(node->index - 1);
  }
  // Clipped to the page but never less than 1 high or wide.
  const int height = std::min(s->rows << k, e.page_height - r->top);
  const int width = std::min(s->width << k, e.page_width - r->left);
  r->height = static_cast<int16_t>(std::max(height, 1));
  r->width = static_cast<int16_t>(std::max(width, 1));
  r->ink_percent = static_cast<uint8_t>(stored_glyph_ink_percent(s));
  r->median_ink_row = static_cast<uint8_t>(stored_glyph_half_ink_row(s));
  r->flags = im.flags + 0x20000;
  char_init_from_glyph(r, s);
  ++page_stats().store_matches;
  char_update_code_flags(r);
}

// ---- classifying pieces -------------------------------------------------------------

bool copy_into_holder(GlyphHolder* holder, const BitImage* image) {
  const long bytes = long{image->rows} * image->bytes_per_row;
  // Fails when the bitmap does not fit a glyph record, leaving the holder unchanged.
  if (bytes > kGlyphRecordBitmapBytes || bytes < 0) return false;
  holder->glyph_image->header = *image;
  holder->glyph_image->header.size = static_cast<uint16_t>(bytes);
  std::memcpy(holder->glyph_image->header.bits(), image->bits(), static_cast<size_t>(bytes));
  return true;
}

void refit_line_for(GlyphQueueNode* node, int top) {
  LineGeometry& line = current_line();
  // Nothing is done when the top lies inside the current line's range. For the first record, a
  // differing top zeroes main_height instead of refitting.
  if (top >= line.min_top && top <= line.max_bottom) return;
  if (node->index == 0 && *queue.char_count > 0 && queue.records[0].top != top) {
    line.main_height = 0;
    return;
  }
  glyph_queue_line_geometry(node->index, *queue.char_count, queue.records, &line);
}

void classify_piece(GlyphHolder* holder, GlyphQueueNode* node) {
  // The holder must not yet carry a result ring (its next pointing to itself).
  if (holder->next != holder) throw_error(kErrHolderHasResults);
  BlockHeader* mark = page_heap_top();
  const BitImage& g = holder->glyph_image->header;
  const int flags = g.rows < 10 && g.width < 10 ? 0xF9 : 0xFF;
  refit_line_for(node, g.top);
  holder->char_record->code = 0;
  GlyphHolder* ring = classify_glyph(holder, kClassifyAny, flags, &page_stats(), 0);
  emit_results(node, ring ? ring : holder);
  // The classifier's heap scratch is released only after the results have been copied into
  // records.
  page_heap_pop_to(mark);
}

// Classifies the holder's glyph piece by piece, split at blank columns.
void classify_columns(GlyphQueueNode* node, GlyphHolder* holder) {
  // Each round moves one piece split at a blank column into its own holder, classifies it and
  // releases it. The loop ends when no split is possible or no block is left, and whatever remains
  // is classified last.
  for (;;) {
    BlockHeader* mark = page_heap_top();
    GlyphHolder* left = heap_alloc_blocks(1);
    if (left == nullptr) break;
    if (!glyph_split_at_blank_column(left->glyph_image, holder->glyph_image)) {
      page_heap_pop_to(mark);
      break;
    }
    classify_piece(left, node);
    page_heap_pop_to(mark);
  }
  if (holder->glyph_image->header.rows > 0) classify_piece(holder, node);
}

// Crops the node's image in place; false when too little is left to be a
// glyph.
bool keep_after_cut(GlyphQueueNode* node) {
  // Two glyph records for the crop and the erosion (which itself works
  // through the engine's scratch image).
  static GlyphImage crop;
  static GlyphImage eroded;
  BitImage& im = node->image;
  const long bytes = long{im.rows} * im.bytes_per_row;
  if (bytes <= 0 || bytes > kGlyphRecordBitmapBytes) return false;
  crop.header = im;
  std::memcpy(crop.header.bits(), im.bits(), static_cast<size_t>(bytes));
  // A crop with no ink means nothing is left to keep.
  if (glyph_ink_bounds(&crop, &crop) == 0) return false;
  const long cropped = long{crop.header.rows} * crop.header.bytes_per_row;
  im = crop.header;
  im.size = static_cast<uint16_t>(cropped);
  std::memcpy(im.bits(), crop.header.bits(), static_cast<size_t>(cropped));
  // Fewer than three rows or columns after cropping, or an eroded image of at most 2 by 2, counts
  // as too little.
  if (im.rows <= 2 || im.width <= 2) return false;
  if (glyph_erode(&eroded, &crop) == 0) return false;
  return !(eroded.header.rows <= 2 && eroded.header.width <= 2);
}

// ---- flush steps -------------------------------------------------------------------

void first_pass() {
  // The walk stops at the tail the ring had when it started. Glyphs under 128 columns get one
  // classification, and a nonzero code writes all results and frees the node; anything else stays
  // pending for the store passes.
  BlockHeader* head = queue.heads[kQueuePending];
  BlockHeader* end = block_prev(head);
  if (end == head) return;
  for (BlockHeader* b = block_next(head);;) {
    BlockHeader* next = block_next(b);
    const bool last = b == end;
    GlyphQueueNode* node = node_of(b);
    if (node->image.width < 128) {
      BlockHeader* mark = page_heap_top();
      GlyphHolder* holder = heap_alloc_blocks(1);
      if (holder && copy_into_holder(holder, &node->image)) {
        holder->char_record->code = 0;
        GlyphHolder* ring = classify_glyph(holder, kClassifyAny, 0x100A, &page_stats(), 0);
        if (ring && ring->char_record->code != 0) {
          const int n = holder_ring_count(ring);
          CharRecord* first = reserve_records(n, node);
          if (first) {
            char_copy_results(first, ring);
            page_heap_pop_to(mark);
            node_free(node);
          }
        }
      }
      page_heap_pop_to(mark);
    }
    if (last) break;
    b = next;
  }
}

void combine_matches(GlyphQueueNode* node) {
  StoredGlyph*& l = node->left_match;
  StoredGlyph*& r = node->right_match;
  const int w = node->image.width;
  // Matches on rows less than 4 apart whose wider member falls at most 3 columns short of the
  // glyph cover it alone, so the narrower one is dropped. For example, with w = 30, l->width = 28
  // and r->width = 10, r is dropped.
  if (l && r && std::abs(node->left_row - node->right_row) < 4) {
    StoredGlyph* wider = l->width >= r->width ? l : r;
    if (w - wider->width <= 3) {
      if (wider == l)
        r = nullptr;
      else
        l = nullptr;
    }
  }
  // With template sets, matches that together overrun the glyph by more than 4 columns keep only
  // the more confident one; equal confidence keeps both.
  if (engine_state().template_sets != 0 && l && r && l->width + r->width > w + 4) {
    if (l->confidence < r->confidence)
      l = nullptr;
    else if (r->confidence < l->confidence)
      r = nullptr;
  }
}

// The queued glyph as a glyph record; false when it does not fit one.
bool copy_image(GlyphImage* out, const BitImage& image) {
  const long bytes = long{image.rows} * image.bytes_per_row;
  if (bytes <= 0 || bytes > kGlyphRecordBitmapBytes) return false;
  out->header = image;
  out->header.size = static_cast<uint16_t>(bytes);
  std::memcpy(out->header.bits(), image.bits(), static_cast<size_t>(bytes));
  return true;
}

// Counts the template reading of the piece of a queued glyph that a stored
// glyph was found in: at its left edge or its right edge, from `row` on.
void read_matched_piece(const GlyphImage& whole, const StoredGlyph* s, int row, bool at_right) {
  static GlyphImage piece;
  const BitImage& im = whole.header;
  // Rows run from row to r1 and columns from c0 to c1 inclusive. For a right-edge piece with width
  // 40 and stored width 12, the columns are 28 to 39.
  const int r1 = std::min(row + s->rows, static_cast<int>(im.rows)) - 1;
  const int c0 = at_right ? std::max(im.width - s->width, 0) : 0;
  const int c1 = at_right ? im.width - 1 : std::min<int>(s->width, im.width) - 1;
  if (r1 < row || c1 < c0) return;
  glyph_extract_rect(&piece, &whole, row, c0, r1, c1);
  if (piece.header.rows > 0 && glyph_ink_bounds(&piece, &piece) > 0)
    store_entry_contradicted(s, &piece);
}

// Stored glyphs the pieces they were found in contradict, dropped from the
// store once the passes have put it back together.
struct Outvoted {
  // Holds up to 32 distinct ids; a duplicate or a 33rd is ignored.
  uint16_t ids[32];
  int count = 0;
  void note(const StoredGlyph* s) {
    for (int i = 0; i < count; ++i)
      if (ids[i] == s->id) return;
    if (count < 32) ids[count++] = s->id;
  }
};
Outvoted outvoted;

// A stored glyph no lookup has ever matched whole, which most of the pieces
// it was found in contradict. One that lookups confirmed stands: a true b
// is found inside touching h's as well, which read otherwise.
bool unconfirmed_and_outvoted(const StoredGlyph* s) {
  return s->hits == 0 && store_entry_outvoted(s);
}

void store_passes() {
  // The store is snapshotted before the passes and restored after them. Outvoted entries are freed
  // only after the restore so that it cannot bring them back.
  StoredGlyph** snapshot = glyph_store_snapshot_sorted();
  // Every piece a stored glyph is found in is read by the templates as
  // well: an unconfirmed stored glyph that most of them contradict is cut
  // out of no more queued glyphs and leaves the store (one misreading filed
  // there would otherwise be cut out of glyph after glyph).
  static GlyphImage before;
  outvoted.count = 0;
  glyph_store_prepare_left_pass();
  // The left pass only finds matches; they are cut out in the final pass, after combine_matches
  // has had its say.
  for_each_in(kQueuePending, [](GlyphQueueNode* n) {
    int row = 0;
    n->left_match = glyph_store_find_contained(&n->image, n->key, &row);
    n->left_row = static_cast<int16_t>(row);
    if (n->left_match && copy_image(&before, n->image))
      read_matched_piece(before, n->left_match, row, false);
  });
  glyph_store_align_right();
  for_each_in(kQueuePending, [](GlyphQueueNode* n) {
    int row = 0;
    // The right pass cuts its match out of the image at once; a match
    // the page contradicts is put back.
    const bool copied = copy_image(&before, n->image);
    n->right_match = glyph_store_find_contained(&n->image, n->key, &row);
    n->right_row = static_cast<int16_t>(row);
    if (!n->right_match || !copied) return;
    read_matched_piece(before, n->right_match, row, true);
    // The image is restored from its pre-cut copy, which undoes the right pass's cut.
    if (unconfirmed_and_outvoted(n->right_match)) {
      outvoted.note(n->right_match);
      n->right_match = nullptr;
      const BitImage& b = before.header;
      std::memcpy(n->image.bits(), b.bits(), static_cast<size_t>(b.rows) * b.bytes_per_row);
      n->image.rows = b.rows;
      n->image.width = b.width;
      n->image.bytes_per_row = b.bytes_per_row;
    }
  });
  glyph_store_align_left();
  // Nodes left with no match move to the rest ring for resolve_node. Others emit their left
  // record, then their right one, lose the left piece and are cropped; whatever survives stays
  // pending for the next round.
  for_each_in(kQueuePending, [](GlyphQueueNode* n) {
    combine_matches(n);
    if (n->left_match && unconfirmed_and_outvoted(n->left_match)) {
      outvoted.note(n->left_match);
      n->left_match = nullptr;
    }
    if (!n->left_match && !n->right_match) {
      node_move(n, kQueueRest);
      return;
    }
    if (n->left_match) {
      emit_store_match(n, 1);
      stored_glyph_cut_from(&n->image, n->left_row, n->left_match);
    }
    // Not cut here, because the right pass already removed it from the image.
    if (n->right_match) emit_store_match(n, 2);
    n->left_match = n->right_match = nullptr;
    if (!keep_after_cut(n)) node_free(n);
  });
  glyph_store_restore(snapshot);
  for (int i = 0; i < outvoted.count; ++i)
    glyph_store_free_entry(glyph_store_find_id(outvoted.ids[i]));
}

void resolve_node(GlyphQueueNode* node) {
  BlockHeader* mark = page_heap_top();
  GlyphHolder* holder = heap_alloc_blocks(1);
  // A node without a holder, or with an image too large for one, skips every attempt and becomes a
  // placeholder.
  bool placeholder = holder == nullptr || !copy_into_holder(holder, &node->image);
  // A node that has already emitted records is classified column by column and then freed.
  // Otherwise the attempts are tried in order: blank-row splits, a letter-or-digit classification,
  // then underline erasure.
  if (!placeholder && node->emitted > 0) {
    holder->glyph_image->header.flags |= 0x40000;
    classify_columns(node, holder);
    page_heap_pop_to(mark);
    node_free(node);
    return;
  }
  if (!placeholder) {
    // Pieces split off at blank rows.
    int split = 0;
    for (;;) {
      BlockHeader* piece_mark = page_heap_top();
      GlyphHolder* top = heap_alloc_blocks(1);
      GlyphHolder* before = top ? heap_alloc_blocks(1) : nullptr;
      if (before == nullptr) {
        page_heap_pop_to(piece_mark);
        break;
      }
      // The image before the split is kept so the split can be undone.
      copy_into_holder(before, &holder->glyph_image->header);
      if (!glyph_split_at_blank_row(top->glyph_image, holder->glyph_image)) {
        page_heap_pop_to(piece_mark);
        break;
      }
      const BitImage& t = top->glyph_image->header;
      const BitImage& rest = holder->glyph_image->header;
      // A top piece whose row count is within 5 percent of the rest's and that is at least about
      // five times as tall as it is wide undoes the split: for 40 rows and 8 columns, (40 + 4) / 8
      // = 5.
      const bool alike = percent_of(std::abs(t.rows - rest.rows), rest.rows) < 5;
      const bool thin = t.width > 0 && (t.rows + t.width / 2) / t.width >= 5;
      if (alike && thin) {
        copy_into_holder(holder, &before->glyph_image->header);
        page_heap_pop_to(piece_mark);
        break;
      }
      top->glyph_image->header.flags |= 0x200;
      classify_columns(node, top);
      ++page_stats().row_splits;
      ++split;
      page_heap_pop_to(piece_mark);
    }
    if (split > 0) {
      holder->glyph_image->header.flags |= 0x200;
      classify_columns(node, holder);
      page_heap_pop_to(mark);
      node_free(node);
      return;
    }
  }
  // Tried only for nodes without a store key that are narrower than twice their height. When it
  // fails, the holder is re-copied from the node before the underline step.
  if (!placeholder && node->key == 0 && node->image.width < 2 * node->image.rows) {
    refit_line_for(node, node->image.top);
    holder->char_record->code = 0;
    GlyphHolder* ring = classify_glyph(holder, kClassifyLetterOrDigit, 0x600, &page_stats(), 0);
    if (ring) {
      emit_results(node, ring);
      page_heap_pop_to(mark);
      node_free(node);
      return;
    }
    copy_into_holder(holder, &node->image);
  }
  if (!placeholder && node->key == 0) {
    int32_t box[kRuleSegmentValues] = {};
    BitImage& im = holder->glyph_image->header;
    // The strict mode applies when rows × 3 exceeds width × 5.
    const int strict = 3 * im.rows > 5 * im.width;
    // When erasing the underline leaves no ink, the whole glyph was a rule and becomes one '_'
    // record with the erased box.
    if (erase_underline(&im, 0, im.width, strict, 1, box, 1) != 0 &&
        glyph_ink_bounds(holder->glyph_image, holder->glyph_image) == 0) {
      CharRecord* r = reserve_records(1, node);
      if (r) {
        *r = CharRecord{};
        char_make_rule_box(r, box);
        r->code = '_';
      }
      holder->glyph_image->header.flags |= 0x2000;
      page_heap_pop_to(mark);
      node_free(node);
      return;
    }
  }
  // Parked nodes go to the waiting ring and are counted in queued, so the next flush still has
  // work to do.
  page_heap_pop_to(mark);
  give_placeholder(node);
  node_move(node, kQueueWaiting);
  ++queue.queued;
}

void resolve_rest() {
  for (;;) {
    // Compacted before each node, since resolve_node frees nodes or moves them out of the rest
    // ring; that removal is also what ends the loop.
    pool_compact(queue.pool);
    GlyphQueueNode* node = first_in(kQueueRest);
    if (node == nullptr) return;
    resolve_node(node);
  }
}

}  // namespace

// ---- interface -----------------------------------------------------------------------

void glyph_queue_init(int size) {
  queue = QueueState{};
  // A size under 1024, or any failed allocation, leaves pool null, so the queue stays unready.
  if (size < 1024) return;
  void* area = engine_alloc(1, size, 0, page_list());
  if (area == nullptr) return;
  Pool* pool = pool_create(area, static_cast<size_t>(size));
  if (pool == nullptr) return;
  for (BlockHeader*& h : queue.heads) {
    h = pool_alloc(pool, 1, 4);
    if (h == nullptr) return;
    block_ring_init(h);
  }
  queue.pool = pool;
  queue.generation = heap_generation();
  queue.size = size;
}

int glyph_queue_node_size(const BitImage* image) {
  return static_cast<int>(block_bytes_for(kNodeFieldBytes + long{image->rows} * image->bytes_per_row));
}

int glyph_queue_pool_free() { return queue_ready() ? static_cast<int>(pool_bytes_free(queue.pool)) : 0; }

int glyph_queue_pending_count() { return queue_ready() ? queue.queued : 0; }

int glyph_queue_count_in(int list) {
  return queue_ready() ? block_ring_count(queue.heads[list]) : 0;
}

void glyph_queue_add(const BitImage* image, int record_index) {
  // Nodes without rows or bytes, and nodes that find no room in the pool, are silently not queued.
  // New nodes go to the pending tail with no key.
  if (!queue_ready() || image->rows <= 0 || image->bytes_per_row <= 0) return;
  const long bits = long{image->rows} * image->bytes_per_row;
  BlockHeader* b = pool_alloc(queue.pool, 1, kNodeFieldBytes + bits);
  if (b == nullptr) return;
  block_make_movable(b);
  GlyphQueueNode* n = node_of(b);
  n->left_match = n->right_match = nullptr;
  n->key = 0;
  n->index = static_cast<int16_t>(record_index);
  n->left_row = n->right_row = 0;
  n->emitted = 0;
  n->reserved = 0;
  n->image = *image;
  n->image.size = static_cast<uint16_t>(bits);
  std::memcpy(n->image.bits(), image->bits(), static_cast<size_t>(bits));
  block_ring_insert_after(b, block_prev(queue.heads[kQueuePending]));
  ++queue.queued;
}

const BitImage* glyph_queue_find(uint16_t key, int list) {
  if (!queue_ready()) return nullptr;
  const BitImage* found = nullptr;
  for_each_in(list, [&](GlyphQueueNode* n) {
    // Returns the first node in ring order with this key.
    if (!found && n->key == key) found = &n->image;
  });
  return found;
}

void glyph_queue_set_record(uint16_t key, int record_index) {
  if (!queue_ready()) return;
  GlyphQueueNode* found = nullptr;
  for_each_in(kQueuePending, [&](GlyphQueueNode* n) {
    if (!found && n->key == key) found = n;
  });
  if (found == nullptr) return;
  // Records the node's index and parks it in the waiting ring, where the store passes no longer
  // see it.
  found->index = static_cast<int16_t>(record_index);
  node_move(found, kQueueWaiting);
}

void glyph_queue_shift_last(int count, int delta) {
  if (!queue_ready() || count <= 0) return;
  // Only the last count pending nodes shift. When count exceeds the ring size, skip goes negative
  // and every node shifts.
  int skip = block_ring_count(queue.heads[kQueuePending]) - count;
  for_each_in(kQueuePending, [&](GlyphQueueNode* n) {
    if (skip-- > 0) return;
    n->index = static_cast<int16_t>(n->index + delta);
  });
}

void glyph_queue_drop_pending() {
  if (!queue_ready()) return;
  // Pending nodes are discarded and waiting nodes take their place, with queued clamped at 0.
  queue.queued -= block_ring_count(queue.heads[kQueuePending]);
  if (queue.queued < 0) queue.queued = 0;
  free_all_in(kQueuePending);
  move_all(kQueueWaiting, kQueuePending);
  pool_compact(queue.pool);
}

void glyph_queue_save_pending() {
  if (!queue_ready()) return;
  move_all(kQueuePending, kQueueSaved);
  queue.queued = 0;
}

void glyph_queue_restore_pending() {
  if (!queue_ready()) return;
  free_all_in(kQueuePending);
  move_all(kQueueSaved, kQueuePending);
  // queued becomes the restored ring's size, so nodes parked before the save count again.
  queue.queued = block_ring_count(queue.heads[kQueuePending]);
  pool_compact(queue.pool);
}

void glyph_queue_clear_pending() {
  if (!queue_ready()) return;
  free_all_in(kQueuePending);
  queue.queued = 0;
}

void glyph_queue_line_geometry(int index, int char_count, const CharRecord* records,
                               LineGeometry* out) {
  if (index >= 0 && index <= char_count && records != nullptr) {
    // The line is the run of records bounded by newline records around index. When it cannot be
    // fitted, only min_top and max_bottom are zeroed.
    int start = std::min(index, char_count);
    while (start > 0 && records[start - 1].code != kCodeNewline) --start;
    int end = start;
    while (end < char_count && records[end].code != kCodeNewline) ++end;
    LineGeometry fitted{};
    if (end > start && fit_line_geometry(records, start, end - start, &fitted) &&
        fitted.main_height != 0) {
      *out = fitted;
      return;
    }
  }
  out->min_top = 0;
  out->max_bottom = 0;
}

int glyph_queue_flush(int* char_count, int* first_unflushed, CharRecord* records) {
  if (!queue_ready() || queue.queued == 0) return 0;
  // The buffer pointers are visible to the helpers only while the flush runs and are cleared
  // before returning.
  queue.char_count = char_count;
  queue.first_unflushed = first_unflushed;
  queue.records = records;
  first_pass();
  queue.queued = 0;
  // Rounds continue while nodes remain pending, up to kMaxStoreRounds.
  for (int round = 0; round < kMaxStoreRounds && first_in(kQueuePending); ++round) {
    store_passes();
    resolve_rest();
  }
  // Parked placeholders rejoin the pending ring for the next flush.
  move_all(kQueueWaiting, kQueuePending);
  pool_compact(queue.pool);
  queue.char_count = nullptr;
  queue.first_unflushed = nullptr;
  queue.records = nullptr;
  // Returns 1 when less than a quarter of the pool is free.
  return pool_bytes_free(queue.pool) < queue.size / 4 ? 1 : 0;
}
