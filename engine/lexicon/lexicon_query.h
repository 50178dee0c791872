// Lexicon queries over the current dictionary: the paired walk through a
// rule section, candidate enumeration by seven methods and the candidate
// list they fill. Engine-internal.
#pragma once

#include <cstdint>

constexpr int kPairStack = 102;   // branch points of a paired walk
constexpr int kPairCodes = 102;   // codes of its output string

// ---- the wildcard -------------------------------------------------------------
// The configurable wildcard of pattern queries (default '^'); every header
// load maps it through the dictionary's char map.
void lexicon_query_map_wildcard(const uint8_t* char_map);
uint8_t lexicon_query_wildcard();

// ---- paired walk ---------------------------------------------------------------
// The encoded query of the paired walk (255-ended).
uint8_t* lexicon_pair_query();
// Starts the next paired walk afresh (the walk resumes while words have
// been delivered).
void lexicon_pair_reset();
// 1 with the next word of `word_section` that `rule_section` pairs with the
// query, in lexicon_pair_output(); 0 when there is none left.
int lexicon_enum_words(int rule_section, int word_section);
const uint8_t* lexicon_pair_output();
// 1 when the whole query has a path through the rule section; the path's
// output (epsilon codes removed) is left in lexicon_pair_output().
int lexicon_rule_transform(int section);

// 1 when some section of the list yields a word for `word` through the
// kind-5 section. mode 1: every section of the list; mode 2: the list's
// entries under method bits 0x400, 0x800, 0x1000; else all under 0x100.
int lexicon_match_lists(const uint8_t* word, const uint8_t* list, int mode);
int lexicon_match_search_list(const uint8_t* word);
int lexicon_match_list20(const uint8_t* word);
int lexicon_match_extra_lists(const uint8_t* word);
// The unaccented-capital check of the word check (with the word cache).
int lexicon_check_unaccented(const uint8_t* word);
