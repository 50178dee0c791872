// Conversions between engine codes and the external 8-bit text, the two
// numeric character tables, the letter-pair model and the per-character
// lists of confusable characters.
#pragma once

#include <cstdint>

// ---- the code map (resource 4,301) -----------------------------------------
// Loads the map once; raises 7804 when the resource is not 256 bytes and
// 7805 when it cannot be read.
void code_map_load();
// 0 when the map is loaded (loading it first), -1 when not.
int code_map_available();
void char_map_free();
uint8_t char_to_external(int code);
int char_from_external(uint8_t byte);
// The letters of a code that the map writes as several letters, or null.
const char* char_name(int code);
// Engine text (codes, NUL-ended) to external text within `capacity`
// bytes, always NUL-ended; returns the bytes written.
int text_to_external(const uint8_t* text, uint8_t* out, int capacity);
int text_from_external(const uint8_t* text, uint8_t* out, int capacity);

// ---- numeric tables (resources 7,101 and 7,102) -------------------------------
int char_tables_load();
int char_tables_probe();
void char_tables_free();
// Base-2 logarithm of k in units of 1/8192 (0 without the tables).
int char_table_value(uint32_t k);
// Calls each routine of the clean-up table in order.
void run_cleanup_table();

// ---- confusable characters ------------------------------------------------------
void char_strings_build();
void char_strings_free();
// 1 when the code has confusables: out = the code, then its confusables
// (only those in `filter` when one is given), NUL-ended; 0 with out
// holding the code alone. Raises 1301 when the lists are not built.
int char_confusables(int code, uint8_t* out, const uint8_t* filter);

// ---- case of high engine codes --------------------------------------------------
int high_code_to_lower(int code);
int high_code_to_upper(int code);
