#include "core/standins.h"

#include "core/entry.h"
#include "core/error.h"
#include "core/heap.h"
#include "lines/char_buffer.h"
#include "lines/allowed_chars.h"
#include "lines/font_class.h"

// ---- font classes ------------------------------------------------------------------

namespace {
FontClassTable font_table;
}  // namespace

FontClassTable& font_class_table() { return font_table; }

FontClass* font_classes_page_init() {
  font_table.font_class_count = 0;
  font_table.font_classes = static_cast<FontClass*>(
      engine_alloc(kFontClassSlots, sizeof(FontClass), kAllocZero, nullptr));
  return font_table.font_classes;
}

// ---- allowed-character string ----------------------------------------------------

namespace {
const uint8_t* allowed_list = nullptr;
}  // namespace

const uint8_t* allowed_string() { return allowed_list; }
void set_allowed_string(const uint8_t* string) { allowed_list = string; }
int set_allowed_chars_for_language(int language_bits) {
  return build_allowed_chars(allowed_list, language_bits);
}
int set_allowed_chars_by_index(int index, int language_bits) {
  if (index >= 0) return 0;
  return build_allowed_chars(allowed_list, language_bits);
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

void postproc_free_all() { postproc_context = PostprocContext{}; }

// ---- text flow ----------------------------------------------------------------------

void reconstruct_text_flow() {}



