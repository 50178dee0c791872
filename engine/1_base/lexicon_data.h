// The eleven built-in compressed dictionaries, made at build time by
// engine/1_base/data.cmake. (The lexicon's small tables are resources:
// 1_base/builtin_data.h.)
#pragma once

#include <cstdint>

struct BuiltinLexicon {
  int language_bit;
  const uint8_t* data;
  uint32_t size;
};
// The built-in dictionaries, one per language bit.
const BuiltinLexicon* builtin_lexicons(int* count);
