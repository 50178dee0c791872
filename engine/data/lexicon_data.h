// Built-in data of the lexicon, made at build time by the data builders
// (engine/data/data.cmake): the code table (4,101), the confusion pairs
// (3,128), the logarithm and exponent tables (7,101) and (7,102), and the
// eleven compressed dictionaries.
#pragma once

#include <cstdint>

extern const uint8_t code_table_data[];
uint32_t code_table_data_size();
extern const uint8_t confusion_pairs_data[];
uint32_t confusion_pairs_data_size();
extern const uint8_t log_table_data[];
uint32_t log_table_data_size();
extern const uint8_t exp_table_data[];
uint32_t exp_table_data_size();

struct BuiltinLexicon {
  int language_bit;
  const uint8_t* data;
  uint32_t size;
};
// The built-in dictionaries, one per language bit.
const BuiltinLexicon* builtin_lexicons(int* count);
