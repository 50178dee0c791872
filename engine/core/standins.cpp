/*
 * Keeps the font class table and a page text post-processing context. The font table gets a fresh
 * zeroed slot array each page. Post-processing only records the line metrics and line count it is
 * given, in one static context that postproc_free_all resets.
 */
#include "core/standins.h"

#include "core/entry.h"
#include "core/error.h"
#include "core/heap.h"
#include "lines/char_buffer.h"
#include "lines/font_class.h"

// ---- font classes ------------------------------------------------------------------

namespace {
FontClassTable font_table;
}  // namespace

FontClassTable& font_class_table() { return font_table; }

FontClass* font_classes_page_init() {
  // The count is reset along with the new array, so no classes from the previous page are counted.
  font_table.font_class_count = 0;
  font_table.font_classes = static_cast<FontClass*>(
      engine_alloc(kFontClassSlots, sizeof(FontClass), kAllocZero, nullptr));
  return font_table.font_classes;
}

// ---- page text post-processing --------------------------------------------------------

namespace {
PostprocContext postproc_context;
}  // namespace

PostprocContext* postprocess_page_text(uint32_t, CharRecord*, int*, int*, LineMetrics* line_metrics,
                                       int line_count, int, const void*, int, void*, int) {
  postproc_context.line_metrics = line_metrics;
  postproc_context.line_count = line_count;
  return &postproc_context;
}

// Value-initialising the context drops the recorded metrics pointer and line count.
void postproc_free_all() { postproc_context = PostprocContext{}; }

// ---- text flow ----------------------------------------------------------------------

void reconstruct_text_flow() {}



