// Lexicon queries over the current dictionary: the paired walk through a
// rule section, candidate enumeration by seven methods and the candidate
// list they fill. Engine-internal.
#pragma once

#include <cstdint>

constexpr int kPairStack = 102;   // branch points of a paired walk
constexpr int kPairCodes = 102;   // codes of its output string

// ---- results and method bits --------------------------------------------------
enum : int {
  kQueryMore = 15,       // candidates are waiting in the list
  kQueryDone = 16,       // the method (or the query) is exhausted
  kQueryFull = 238,      // the caller's list is full: stop
  kQueryTooLong = 24,
};
enum : int {
  kMethodPattern = 0x1,   // pattern (with wildcards) or anagrams
  kMethodSplit = 0x2,
  kMethodNearMiss = 0x4,  // one letter inserted, deleted or replaced
  kMethodSwap = 0x8,      // two neighbouring letters swapped
  kMethodAccents = 0x10,
  kMethodRules = 0x20,
  kMethodUser = 0x40,
  kMethodPairs = 0x80,
};

constexpr int kCandidatePoolBytes = 512;
constexpr int kCandidatesDefault = 32;

// The session's confusion-pair list with its first-character index.
struct LexiconPairIndex {
  const uint8_t* pairs;     // NUL-ended strings, ended by an empty one
  const uint8_t* first;     // 256 entries: the first pair with that first byte, `count` for none
  const uint16_t* offsets;  // offset of each pair in `pairs`
  int count;
};

// A caller's candidate list and the methods still to run.
struct LexiconEnumRecord {
  int read_cursor;
  int count;
  const uint8_t** candidates;  // null: the module's own list of 32
  const uint8_t* last_taken;
  int capacity;
  int saved_pending;
  int pending;
  const LexiconPairIndex* pair_index;
};

// Starts a record (its own array or the module's 32 entries).
void lexicon_record_start(LexiconEnumRecord* record, int methods);
// Candidate i of a record (null past its count).
const uint8_t* lexicon_record_candidate(const LexiconEnumRecord* record, int i);
int lexicon_query(const uint8_t* word, int methods, int first);
int lexicon_run_methods(LexiconEnumRecord* record, const uint8_t* word, int first);
// mode 1: `item` is a 255-ended code string to decode first.
int lexicon_emit_candidate(const uint8_t* item, int mode);
int lexicon_candidate_add(const uint8_t* text);
int lexicon_verify_candidate(const uint8_t* word);
int lexicon_count_nonletters(const uint8_t* codes, int section);
int spelling_distance(const uint8_t* query, const uint8_t* candidate);
// The answers of the comparisons of the pattern and near-miss searches:
// 0 prune, 1 a shorter viable prefix, 2 a full match (3: both).
int lexicon_pattern_compare(const uint8_t* query, const uint8_t* candidate, bool base_letters);
int lexicon_near_miss_compare(const uint8_t* query, const uint8_t* candidate, int bits);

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
