/*
 * Bounds-checked reads of the character tables: each lookup first tests the code against its
 * table's range and answers 0, "~" or null outside it instead of indexing.
 */
#include "2_records/char_codes.h"

uint16_t code_class(int code) {
  if (code < -1 || code > kLastSetCode) return 0;
  // The class table begins at code -1, so code c sits at entry c + 1.
  return char_class_table[code + 1];
}

uint32_t code_shape_props(int code) {
  if (code < 0 || code > 255) return 0;
  return shape_props_table[code];
}

const char* code_name(int code) {
  if (code < kFirstNamedCode || code > kLastSetCode) return "~";
  return code_name_table[code - kFirstNamedCode];
}

uint16_t code_extent(int code) {
  if (code < 0 || code > kLastSetCode) return 0;
  return code_extent_table[code];
}

int code_base_letter(int code) {
  if (code < 128 || code > 255) return 0;
  return accent_decompose_base[code - 128];
}

int code_accent(int code) {
  if (code < 128 || code > 255) return 0;
  return accent_decompose_accent[code - 128];
}

const uint8_t* code_composed_forms(int letter, int* count) {
  for (const ComposedCodeList& list : composed_code_lists) {
    if (list.letter == letter && list.count > 0) {
      *count = list.count;
      return list.codes;
    }
  }
  *count = 0;
  return nullptr;
}

const LigatureEntry* code_ligature(int code) {
  if (!(code_class(code) & kClassMulti)) return nullptr;
  for (const LigatureEntry& e : ligature_table) {
    // A zero code ends the ligature table; a multi code with no entry falls through to null.
    if (e.code == 0) break;
    if (e.code == code) return &e;
  }
  return nullptr;
}
