// Character classes of the dictionaries' code page (IBM 850).
//
// Pure tables without module state: the dictionary compiler in tools/
// builds them in as well, so that what it stores is classified exactly as
// the reader classifies it.
#pragma once

#include <cstdint>

// Case folding through the code page tables alone (no language rule).
uint8_t lexicon_table_lower(uint8_t c);
uint8_t lexicon_table_upper(uint8_t c);

bool lexicon_is_upper(uint8_t c);
bool lexicon_is_lower(uint8_t c);
// A letter is any character that has a case.
inline bool lexicon_is_letter(uint8_t c) { return lexicon_is_upper(c) || lexicon_is_lower(c); }

// The plain lower-case letter behind a letter (accents and case removed);
// a space for anything that is not a letter.
uint8_t lexicon_base_letter(uint8_t c);

// Default punctuation sets of a language (NUL-ended, at most 39 bytes).
const char* lexicon_default_leading(int language_id);
const char* lexicon_default_trailing(int language_id);

// Languages whose words are stored with a final case letter.
inline bool lexicon_case_tagged(int language_id) { return language_id == 5 || language_id == 14; }

// Stand-in for a text character that the char map cannot convert: a
// letter that no dictionary encodes, so that a word holding one is looked
// up (and found unknown) instead of being cut short at the character.
constexpr uint8_t kLexiconUnmappedLower = 0xC1;
