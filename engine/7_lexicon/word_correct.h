// Word correction against the lexicon: a line cut into words and each word
// classified, dictionary lookups of engine text, and the spellings proposed
// for a doubtful word by several strategies (wildcard queries, letter
// substitutions, lattice paths, a digit reading, the document word list).
//
// A candidate list is an array of n text pointers owned by the caller;
// each stored candidate is a heap block holding its text (engine codes),
// its NUL and one kind byte. The caller frees them (free_candidates).
#pragma once

#include <cstdint>

#include "1_base/heap.h"
#include "2_records/node_pool.h"
#include "7_lexicon/page_text.h"

// Word flags set by classify_word.
enum : uint16_t {
  kLexWordShortCaps = 0x1,      // a short word with capitals
  kLexWordCapitalised = 0x2,    // a capitalised word
  kLexWordShortAbbrev = 0x4,    // a short abbreviation before '.'
  kLexWordAllCaps = 0x8,        // every letter of the core a capital
  kLexWordFound = 0x10,         // set by the page passes: in the dictionary
  kLexWordClassOther = 0x20,    // not a plain word of letters
  kLexWordClassText = 0x40,
  kLexWordFinalHyphen = 0x80,
  kLexWordHasReject = 0x100,
  kLexWordRechecked = 0x200,
  kLexWordNonText = 0x400,
  kLexWordCapsAbbrev = 0x800,   // A.B.C. style abbreviation
  kLexWordCapitalStart = 0x1000,
  kLexWordDigits = 0x2000,
  kLexWordSentenceStart = 0x8000,
};

// Record flags read here.
enum : uint32_t {
  kCharJoinCandidate = 0x1,
  kCharRescored = 0x80000000,
};

// 1 when the engine text is in the open dictionary of the context's session.
int word_in_lexicon(const PostprocContext* ctx, const uint8_t* word);
int word_in_lexicon_direct(EngineHandle* session, const uint8_t* word);
// The same without leading openers and trailing closers.
int word_in_lexicon_trimmed(const PostprocContext* ctx, const uint8_t* word);
// Parts of the text (split at the separator) that are known and at least
// min_length long in external form; *parts receives the number of parts.
int count_known_parts(const PostprocContext* ctx, const uint8_t* text, int* parts, int min_length,
                      int separator);

// Cuts [first, end) into words (after `after`, a node of the pool's list):
// the number added, or -1 when the pool ran out of elements.
int split_words(CharRecord* first, CharRecord* end, NodePool* pool, ListNode* after, int separator);
// previous: the word before on the list, null for the first.
void classify_word(const WordRecord* previous, WordRecord* word);
inline WordRecord* word_of(ListNode* node) { return static_cast<WordRecord*>(node_payload(node)); }

// Spellings for the word: the number in the list. allowed: the codes a
// spelling may use (NUL-ended), null for the job's allowed characters.
int suggest_words(PostprocContext* ctx, WordRecord* word, uint8_t** list, int n,
                  const uint8_t* allowed);
void free_candidates(uint8_t** list, int n);

// ---- pieces of the strategies, exposed for their callers and tests -------------
// Cleans the list: candidates with a character that is not allowed are
// emptied, the rest sorted in byte order with duplicates and empties
// dropped. The new count.
int candidates_sort_unique(uint8_t** list, int count, const uint8_t* allowed);
// Stores the text of the word as digits when every record reads as one.
int candidate_as_digits(const WordRecord* word, uint8_t** list, int n, int* count);
// How many of the word's records agree with the text, position by
// position; 0 when the text is not one character per record.
int word_lattice_match_score(const uint8_t* text, const WordRecord* word);
int candidates_from_doc_list(PostprocContext* ctx, const WordRecord* word, uint8_t** list, int n,
                             int* count);
// Recognition fit of a record given the letter-pair value s (0..32766).
int char_match_score(const PostprocContext* ctx, CharRecord* record, int s);
// One score per visible record of the word (at most n); the number scored.
int word_letter_pair_scores(const PostprocContext* ctx, const WordRecord* word, int16_t* scores,
                            int n);
// Positions ordered by score, highest first, ties in reading order.
void score_order(const int16_t* scores, int n, int16_t* order);
// The address of the largest value below limit (the first on a tie); null
// when none is below it.
const int16_t* index_of_max_below(const int16_t* values, int n, int limit);
// Spellings asked for a word of that many items.
int spellings_wanted(int items, uint32_t mode, int n);
// Lattice path queries: at most 200 / w pattern queries.
int lattice_query_budget(int items);
