// The optional letter-pair (letter-in-context) models, files "qem1" to
// "qem5" in the engine's data directory.
#pragma once

#include <cstdint>

constexpr int kPairRecordBytes = 6;

// Makes the model of the language bits current: 1 loaded (or already
// current), 0 when no row matches or the file is absent or bad. A file
// found absent is not looked for again until the model is freed.
int pair_table_load(int language_bits);
// Forgets the loaded model (and the files found absent) and answers
// whether resource (5,101) exists.
int pair_table_probe();
// Forgets the loaded model and the files found absent.
void pair_table_free();
int pair_fold_char(int c);
bool pair_table_has_char(int c);
uint32_t pair_table_count();
uint32_t pair_table_max_value();
int pair_table_version();
// The first record of the neighbour pair, or null. A neighbour outside the
// alphabet is set to 255 in the caller's variable.
const uint8_t* pair_table_entry(int* left, int* right);
// Fields of a record (host order).
uint16_t pair_record_value(const uint8_t* record);
uint16_t pair_record_weight(const uint8_t* record);
inline uint8_t pair_record_char(const uint8_t* record) { return record[4]; }
inline uint8_t pair_record_more(const uint8_t* record) { return record[5]; }
// Mean logarithmic weight of the word's letters in their context.
int pair_table_score(const uint8_t* word, int n);
