/*
 * Allocates glyph holders on the page list as a circular doubly linked ring, and counts a ring's
 * members.
 */
#include "2_records/glyph_holder.h"

#include <cstring>

#include "1_base/heap.h"

GlyphHolder* heap_alloc_blocks(int count) {
  if (!engine_pool() || count <= 0) return nullptr;
  BlockHeader* top = page_heap_top();
  GlyphHolder* first = nullptr;
  GlyphHolder* prev = nullptr;
  for (int i = 0; i < count; ++i) {
    void* p = engine_alloc(1, sizeof(GlyphHolder), 0, page_list());
    if (!p) {
      // Popping to the saved top releases the holders this call already took, so nothing is kept.
      page_heap_pop_to(top);
      return nullptr;
    }
    std::memset(p, 0, sizeof(GlyphHolder));
    auto* h = static_cast<GlyphHolder*>(p);
    h->char_record = &h->record;
    h->glyph_image = &h->glyph;
    h->stored_glyph = nullptr;
    if (!first) {
      first = h;
      h->next = h;
      h->prev = h;
    } else {
      // Inserting after prev keeps allocation order: first->next is the second holder, and the
      // last links back to first.
      h->next = prev->next;
      h->prev = prev;
      prev->next->prev = h;
      prev->next = h;
    }
    prev = h;
  }
  return first;
}

int holder_ring_count(const GlyphHolder* ring) {
  if (!ring) return 0;
  int n = 0;
  const GlyphHolder* h = ring;
  do {
    ++n;
    h = h->next;
  } while (h != ring);
  return n;
}
