// Lookups of the engine's character tables by code.
//
// Every lookup is a direct read; a code outside a table's range answers as a
// code with no properties (class 0, no shape, no base letter) so that a stray
// value can never read past a table.
#pragma once

#include <cstdint>

#include "2_records/char_tables.h"

// Class word of codes -1..311 (0 outside).
uint16_t code_class(int code);

// Shape properties of codes 0..255 (0 outside, ambiguity sets included).
uint32_t code_shape_props(int code);

// Display name of codes 32..311 ("~", the unused-slot name, outside).
const char* code_name(int code);

// Vertical-extent word of codes 0..311 (0 outside).
uint16_t code_extent(int code);

// Base letter and lone accent (128..133) of a composed letter; 0 for any
// code that is no composed letter.
int code_base_letter(int code);
int code_accent(int code);

// Composed codes of a base letter, in code order; null (count 0) for a code
// that has none.
const uint8_t* code_composed_forms(int letter, int* count);

// The ligature entry of a code whose class word has the multi bit, or null.
const LigatureEntry* code_ligature(int code);

inline bool code_is_set(int code) { return code >= kFirstSetCode && code <= kLastSetCode; }

// Allowed in the current job: class bit 0x8000 clear.
inline bool code_allowed(int code) { return !(code_class(code) & kClassNotAllowed); }
