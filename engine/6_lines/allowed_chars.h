// The allowed characters of a job.
//
// Class bit 0x8000 of every code says the code may not appear in this job's
// text, and class bit 0x0400 of the base letters listed in accent_base_masks
// says the letter has accented forms here. Both are rebuilt for every job,
// from the job's language bits or, when the caller gave one, from a string of
// the characters it allows.
#pragma once

#include <cstdint>

struct LineContext;

// Rebuilds class bits 0x8000 (codes 0..311) and 0x0400 (listed letters).
// string: zero-terminated engine codes, or null to go by language_bits
// (English 1, French 4, German 8, Italian 16, Spanish 32, Portuguese 64,
// Swedish 128, Danish 256, Norwegian 512, Dutch 1024, Finnish 2048; a value
// naming none of them reads as English). Returns, for a string, the first
// allowed code in the order the set was built that carries an accent above
// it, else 0; the language rule returns 0.
int build_allowed_chars(const uint8_t* string, int language_bits);

// The allowed-character string in force (engine codes), or null; the region
// call sets it and nothing else changes it. The string is the caller's (or
// the region call's copy): it must outlive the job.
const uint8_t* allowed_string();
void set_allowed_string(const uint8_t* string);

// build_allowed_chars from the string in force, or from language_bits when
// there is none.
int set_allowed_chars_for_language(int language_bits);
// The engine keeps no string per block, so a block index (0 or more) leaves
// the set as it is and answers 0; a negative index rebuilds the job's set as
// set_allowed_chars_for_language does and returns its result.
int set_allowed_chars_by_index(int index, int language_bits);

// Converts a caller's zero-terminated string of allowed characters in place
// from external bytes to engine codes, dropping the bytes the code map has
// no code for. Returns the string (null for null).
char* filter_text_to_engine_codes(char* text);
