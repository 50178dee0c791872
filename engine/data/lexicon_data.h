// The eleven built-in compressed dictionaries, made at build time by
// engine/data/data.cmake. (The lexicon's small tables are resources:
// data/builtin_data.h.)
#pragma once

#include <cstdint>

struct BuiltinLexicon {
  int language_bit;
  const uint8_t* data;
  uint32_t size;
};
// The built-in dictionaries, one per language bit.
const BuiltinLexicon* builtin_lexicons(int* count);
