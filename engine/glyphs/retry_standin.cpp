// Until the retry families land, each runs its classifier once on the
// unchanged glyph (the plain step, flag 0x10) and tries no repair. This
// file goes when the families are built.
#include <cstring>

#include "core/bits.h"
#include "core/error.h"
#include "core/glyph_holder.h"
#include "core/heap.h"
#include "glyphs/current_glyph.h"
#include "glyphs/decision.h"
#include "glyphs/glyph_ops.h"
#include "glyphs/mode_classifier.h"
#include "glyphs/retry.h"
#include "shapes/shape_inputs.h"

namespace {

// The shape tests' work images, on the page list for this classification
// when the recognition set-up has not provided them.
bool retry_work_buffers() {
  ShapeTestInputs& in = shape_test_inputs();
  for (GlyphImage** g : {&in.scratch_glyph_a, &in.scratch_glyph_b, &in.scratch_glyph_c}) {
    if (*g != nullptr) continue;
    *g = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
    if (*g == nullptr) return false;
  }
  if (in.scratch_crossings == nullptr) {
    in.scratch_crossings =
        static_cast<CrossingBlock*>(engine_alloc(1, sizeof(CrossingBlock), kAllocZero, page_list()));
    if (in.scratch_crossings == nullptr) return false;
  }
  return true;
}

// Forgets the work images that retry_work_buffers took (they go with the
// page-list release).
void retry_forget_buffers(const ShapeTestInputs& before) {
  ShapeTestInputs& in = shape_test_inputs();
  in.scratch_glyph_a = before.scratch_glyph_a;
  in.scratch_glyph_b = before.scratch_glyph_b;
  in.scratch_glyph_c = before.scratch_glyph_c;
  in.scratch_crossings = before.scratch_crossings;
}

// Installs the holder's glyph and its transposed twin; false without room.
bool retry_install(GlyphHolder* holder) {
  if (!retry_work_buffers()) return false;
  auto* twin = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), 0, page_list()));
  if (twin == nullptr) return false;
  glyph_transpose(twin, holder->glyph_image);
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph = g.base_glyph = holder->glyph_image;
  g.current_glyph_t = g.base_glyph_t = twin;
  g.current_store_entry = holder->stored_glyph;
  set_current_glyph();
  return true;
}

GlyphHolder* retry_end(GlyphHolder* holder, BlockHeader* mark, const ShapeTestInputs& before) {
  CharRecord* r = holder->char_record;
  if (r->code != 0) {
    const BitImage& h = current_glyph_state().current_glyph->header;
    r->median_ink_row = h.median_ink_row;
    r->ink_percent = h.ink_percent;
  }
  page_heap_pop_to(mark);
  retry_forget_buffers(before);
  return r->code != 0 ? holder : nullptr;
}

}  // namespace

GlyphHolder* retry_glyph_decision(GlyphHolder* holder, int mode, int flags, PageStats*) {
  BlockHeader* mark = page_heap_top();
  const ShapeTestInputs before = shape_test_inputs();
  const int16_t preset = holder->char_record->code;
  if (!retry_install(holder)) {
    page_heap_pop_to(mark);
    retry_forget_buffers(before);
    return nullptr;
  }
  if (flags & 0x10) {
    holder->char_record->code = preset;
    run_shape_tests(holder->char_record, mode);
  } else {
    holder->char_record->code = 0;
  }
  return retry_end(holder, mark, before);
}

GlyphHolder* retry_glyph_modes(GlyphHolder* holder, int mode, PageStats* stats, int flags) {
  int variant = 0;
  if (flags & 0x10000)
    variant = 1;
  else if (flags & 0x20000)
    variant = 2;
  else if (flags & 0x40000)
    variant = 3;
  else
    throw_error(8511);
  BlockHeader* mark = page_heap_top();
  const ShapeTestInputs before = shape_test_inputs();
  const int16_t preset = holder->char_record->code;
  if (!retry_install(holder)) {
    page_heap_pop_to(mark);
    retry_forget_buffers(before);
    return nullptr;
  }
  current_glyph_state().classifier_mode = variant;
  if (flags & 0x10) {
    holder->char_record->code = preset;
    classify_glyph_mode(holder->char_record, mode, stats, variant);
  } else {
    holder->char_record->code = 0;
  }
  return retry_end(holder, mark, before);
}
