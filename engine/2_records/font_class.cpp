/*
 * Keeps one page font-class table; each page init takes a zeroed 40-slot array from the page list
 * and resets the count.
 */
#include "2_records/font_class.h"

#include "1_base/heap.h"

namespace {
FontClassTable font_table;
}  // namespace

FontClassTable& font_class_table() { return font_table; }

FontClass* font_classes_page_init() {
  font_table.font_class_count = 0;
  font_table.font_classes = static_cast<FontClass*>(
      engine_alloc(kFontClassSlots, sizeof(FontClass), kAllocZero, page_list()));
  return font_table.font_classes;
}
