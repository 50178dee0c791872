// Lexicon queries: candidates related to a (usually misread) word by seven
// methods, delivered a few at a time through the caller's candidate list.
//
//   driver        lexicon_query, lexicon_run_methods, lexicon_record_start
//   candidates    lexicon_emit_candidate, lexicon_candidate_add,
//                 lexicon_verify_candidate
//   searches      pattern and accent variants, near misses (resumable
//                 depth-first walks), anagrams (resumable), rule-graph
//                 suggestions with the sound-alike ranking, splits,
//                 confusion-pair substitutions
#include "7_lexicon/lexicon_query.h"

#include <cstring>
#include <initializer_list>

#include "7_lexicon/lexicon_charset.h"
#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_reader.h"

namespace {

// The walk holds at most one frame per code of a word, so the stack is as deep as the longest code
// string a query can build.
constexpr int kMatchStack = kLexiconQueryCodes;
// Anagram searches only run on words with at most this many encodable letters; anagram_start turns
// the search off for longer ones.
constexpr int kAnagramLetters = 8;
// Sound-alike candidates are copied into this many bytes; once the area or the entry count runs
// out, later candidates are still scored but no longer remembered for sound_alike_emit_best.
constexpr int kSoundAlikeBytes = 128;
constexpr int kSoundAlikeMax = 39;
// The order in which lexicon_run_methods tries a record's pending methods; 0 ends the list, and
// kMethodPattern is not here because it is handled on its own.
constexpr int kMethodOrder[] = {kMethodUser, kMethodAccents, kMethodNearMiss, kMethodSwap,
                                kMethodRules, kMethodSplit,  kMethodPairs,    0};

// pattern compares letter by letter and lets wildcards match anything; base_letters ignores
// accents but a wildcard matches nothing; near_miss compares the whole lower-case text with
// lexicon_near_miss_compare.
enum class MatchMode : uint8_t { pattern, base_letters, near_miss };

// Child lists of the frames on the stack lie back to back in one array, with room for 64 children
// per stack level.
constexpr int kChildSlots = kMatchStack * 64;

// One level of the depth-first walk: where its children are, how far through them the walk has
// got, and the text and shift state the path to it has built.
struct MatchFrame {
  uint32_t list;     // position of the child list
  int16_t next;      // the next of its children to try
  int16_t count;     // its children, -1 until the list is read
  int16_t first;     // slot of its first child in the search's child stack
  int16_t depth;     // codes before this level
  int16_t decoded;   // letters those codes decode to (up to a letter 0,
                     // which ends the text as a string)
  int8_t plane;      // the shift state they leave
  bool ended;        // a letter 0 came
};

// A resumable depth-first walk of the pattern and near-miss searches.
struct MatchSearch {
  // Cleared when every section has been walked, so a later resumed call reports the search done.
  bool active;
  MatchMode mode;
  // Only the near-miss and swap bits, handed to lexicon_near_miss_compare.
  int bits;
  uint8_t query[kLexiconMaxWord + 4];
  // Sections to walk, filled by match_sections: up to ten from list20 and three extras, so 16
  // slots always suffice.
  uint8_t sections[16];
  int section_count;
  int section_index;
  // Each section is walked `passes` times; a near-miss search takes two, so candidates keeping the
  // query's first letter come out before the others.
  int pass;           // near misses: 0 same first letter, 1 another
  int passes;
  // False until match_run has set up the root frame of the current section (and pass); clearing it
  // restarts the walk there.
  bool started_section;
  MatchFrame stack[kMatchStack];
  int depth;
  // The codes along the path to the child being tried, ended by 255 right after it, so decoding
  // and ranking see only that path.
  uint8_t codes[kLexiconQueryCodes + 1];
  // The frames' child lists, each read once per visit of its node, one
  // after the other as the frames lie on the stack.
  uint8_t child_code[kChildSlots];
  uint32_t child_position[kChildSlots];
  // The text the codes of the frame on top and its child decode to, as
  // it stands and (near misses) in lower case.
  uint8_t decoded[kLexiconQueryCodes + 2];
  uint8_t lowered[kLexiconQueryCodes + 2];
  int query_length;
  // Set per section when it has a suffix code or a named value; a candidate then must not have
  // more non-letter codes than the best one found so far.
  bool ranking;
  int best_rank;
  // Whether near_miss_run has already tried its single fixed substitution for this search.
  bool teh_done;
};

// A resumable walk through arrangements of the query's letters: perm holds indexes into letters
// for the first n positions, and n falls from total down to 2.
struct AnagramSearch {
  bool active;
  bool started;
  uint8_t letters[kAnagramLetters + 1];
  int total;
  int n;               // letters in the current arrangements
  int perm[kAnagramLetters];
  bool exhausted;
};

// Sound-alike scores keyed by candidate text; text entries point into area, and score adds up
// every score the same text gets.
struct SoundAlike {
  uint8_t area[kSoundAlikeBytes];
  int used;
  int count;
  uint8_t* text[kSoundAlikeMax];
  int score[kSoundAlikeMax];
  int self_score;
  int best;
};

struct QueryState {
  // The input after lexicon_map_char, wildcards included, before any punctuation is removed.
  uint8_t word[kLexiconMaxWord + 2];
  uint8_t normal[kLexiconMaxWord + 4];  // lower case
  uint8_t cased[kLexiconMaxWord + 4];   // in the query's own case
  // Wildcards counted in the input; lexicon_query reads it to choose between pattern matching and
  // anagrams.
  int wildcards;
  // Leading and trailing punctuation taken off the query; lexicon_emit_candidate puts them back
  // around every candidate.
  uint8_t leading[kLexiconPunctBytes];
  uint8_t trailing[kLexiconPunctBytes];
  bool all_capitals;
  bool first_capital;
  int last_bits;
  bool empty;

  // Texts of all candidates added for this query, back to back with their terminators; the
  // candidate list points into it, and it is only emptied when a new query starts.
  uint8_t pool[kCandidatePoolBytes];
  int pool_used;
  LexiconEnumRecord* record;
  // The candidate list used when the record brings no array of its own.
  const uint8_t* own_list[kCandidatesDefault];

  MatchSearch match;
  AnagramSearch anagram;
  SoundAlike sound;
  // How far the last lexicon_verify_candidate walk got; the anagram search uses it to skip
  // arrangements.
  int verify_longest;
};
// The whole query state is this one global object, so only one query can be in progress at a time.
QueryState query;

size_t len(const uint8_t* s) { return strlen(reinterpret_cast<const char*>(s)); }

// Copies at most cap-1 bytes and always ends the copy with 0, so cap must be at least 1.
void copy_text(uint8_t* to, const uint8_t* from, size_t cap) {
  size_t n = 0;
  for (; from[n] && n + 1 < cap; ++n) to[n] = from[n];
  to[n] = 0;
}

int language() { return lexicon_reader().language_id; }
// Language ids 1 and 2 get the English-only steps: the sound-alike ranking, the apostrophe-s split
// rule and the fixed near-miss substitution.
bool english() { return language() == 1 || language() == 2; }

bool is_wildcard(uint8_t c) { return c == '*' || c == lexicon_query_wildcard(); }

// ---- normalisation ------------------------------------------------------------

int normalise(const uint8_t* word) {
  // Maps each character, counts wildcards, strips leading punctuation, drops short parenthesised
  // groups and strips trailing punctuation, then stores the word in its own case and in lower
  // case; answers kQueryTooLong, kQueryDone when nothing is left, or 0.
  const LexiconReader& r = lexicon_reader();
  QueryState& q = query;
  size_t n = 0;
  q.wildcards = 0;
  for (; word[n]; ++n) {
    // The check comes before the write, so a word of exactly kLexiconMaxWord characters is
    // accepted and q.word never overflows.
    if (n >= size_t(kLexiconMaxWord)) return kQueryTooLong;
    q.word[n] = lexicon_map_char(word[n], true);
    if (is_wildcard(q.word[n])) ++q.wildcards;
  }
  q.word[n] = 0;
  uint8_t w[kLexiconMaxWord + 2];
  memcpy(w, q.word, n + 1);

  size_t start = 0, kept = 0;
  while (start < n && lexicon_in_set(r.leading, w[start])) {
    // Punctuation beyond the buffer is still stripped from the word but not kept, so it is not put
    // back on candidates.
    if (kept < kLexiconPunctBytes - 1) q.leading[kept++] = w[start];
    ++start;
  }
  q.leading[kept] = 0;
  memmove(w, w + start, n - start + 1);
  n -= start;

  // Parenthesised groups of one or two characters with more after them.
  for (;;) {
    uint8_t* open = reinterpret_cast<uint8_t*>(strchr(reinterpret_cast<char*>(w), '('));
    if (!open) break;
    const size_t at = size_t(open - w);
    size_t close = 0;
    // Only the first '(' is looked at each time; a group it does not close stops the loop even if
    // a later one would qualify. Example "a(b)c": n 5, at 1, close 3; four is below n, so "(b)"
    // goes, leaving "ac" with n 2.
    if (at + 2 < n && w[at + 2] == ')') close = at + 2;
    else if (at + 3 < n && w[at + 3] == ')') close = at + 3;
    // A group with nothing after its ')' stays in the word.
    if (!close || close + 1 >= n) break;
    // n - close bytes move the rest of the word together with its terminator.
    memmove(w + at, w + close + 1, n - close);
    n -= close + 1 - at;
  }

  size_t end = n;
  while (end > 0 && lexicon_in_set(r.trailing, w[end - 1])) --end;
  size_t from = end;
  // Only the last kLexiconPunctBytes-2 trailing characters are kept; earlier ones are dropped from
  // the word all the same.
  if (n - end > size_t(kLexiconPunctBytes - 2)) from = n - (kLexiconPunctBytes - 2);
  memcpy(q.trailing, w + from, n - from);
  q.trailing[n - from] = 0;
  w[end] = 0;

  const LexiconCase k = lexicon_scan_case(w);
  q.all_capitals = k.all_capitals;
  q.first_capital = k.first_capital;
  // A query made only of punctuation is empty; every later call for it also answers kQueryDone.
  q.empty = end == 0;
  memcpy(q.cased, w, end + 1);
  memcpy(q.normal, w, end + 1);
  lexicon_fold_lower_word(q.normal);
  return q.empty ? kQueryDone : 0;
}

// ---- candidates ---------------------------------------------------------------

const uint8_t** record_list(LexiconEnumRecord* r) { return r->candidates ? r->candidates : query.own_list; }

}  // namespace

// Starts a record for a new query: with no caller array or no capacity it falls back to own_list
// with kCandidatesDefault slots, and both pending and saved_pending take the requested methods.
void lexicon_record_start(LexiconEnumRecord* record, int methods) {
  record->read_cursor = 0;
  record->count = 0;
  record->last_taken = nullptr;
  if (!record->candidates || record->capacity <= 0) {
    record->candidates = nullptr;
    record->capacity = kCandidatesDefault;
  }
  record->pending = methods;
  record->saved_pending = methods;
}

const uint8_t* lexicon_record_candidate(const LexiconEnumRecord* record, int i) {
  // Indexes outside the candidates added so far give nullptr.
  if (i < 0 || i >= record->count) return nullptr;
  return record->candidates ? record->candidates[i] : query.own_list[i];
}

// Answers 254 when the text is already in the pool, 1 when there is no record or the pool or list
// is full, and 255 after adding it.
int lexicon_candidate_add(const uint8_t* text) {
  QueryState& q = query;
  LexiconEnumRecord* r = q.record;
  // The duplicate check spans every method of the query, because the pool is only emptied when a
  // query starts.
  for (int at = 0; at < q.pool_used; at += int(len(q.pool + at)) + 1)
    if (strcmp(reinterpret_cast<const char*>(q.pool + at), reinterpret_cast<const char*>(text)) == 0)
      return 254;
  const int n = int(len(text));
  // count + 1 >= capacity keeps one slot free, so a list takes at most capacity-1 candidates.
  if (!r || q.pool_used + n + 1 > kCandidatePoolBytes || r->count + 1 >= r->capacity) return 1;
  memcpy(q.pool + q.pool_used, text, size_t(n) + 1);
  record_list(r)[r->count++] = q.pool + q.pool_used;
  q.pool_used += n + 1;
  return 255;
}

// Mode 1 takes a code string ending at 255 and decodes it; any other mode takes text. The word is
// given the query's case, wrapped in its punctuation and mapped back before being added; answers 1
// full, 254 not added, 255 added.
int lexicon_emit_candidate(const uint8_t* item, int mode) {
  QueryState& q = query;
  // Room for leading punctuation, a word of up to two maximum lengths, the trailing punctuation
  // and the terminator.
  uint8_t text[2 * kLexiconMaxWord + 2 * kLexiconPunctBytes + 8];
  uint8_t word[kLexiconQueryCodes + 2];
  if (mode == 1) {
    if (item[0] >= 252) return 254;
    lexicon_decode_suffix(word, item);
  } else {
    copy_text(word, item, kLexiconMaxWord + 2);
  }
  if (q.all_capitals) {
    lexicon_fold_upper_word(word);
  } else if (q.first_capital && word[0]) {
    word[0] = lexicon_fold_upper_char(word[0]);
  }
  if (lexicon_user_reject(word)) return 254;
  size_t n = 0;
  for (size_t i = 0; q.leading[i]; ++i) text[n++] = q.leading[i];
  for (size_t i = 0; word[i]; ++i) text[n++] = word[i];
  size_t t = 0;
  // A word already ending in '.' drops one trailing '.', so a query "etc." with trailing "." comes
  // back as "etc." and not "etc..".
  if (n > 0 && text[n - 1] == '.' && q.trailing[0] == '.') t = 1;
  for (; q.trailing[t]; ++t) text[n++] = q.trailing[t];
  text[n] = 0;
  uint8_t back[sizeof text];
  // Mapped with lexicon_map_text's flag false, where normalise mapped the input with true.
  lexicon_map_text(text, back, int(sizeof back), false);
  const int added = lexicon_candidate_add(back);
  return added == 1 ? 1 : added == 254 ? 254 : 255;
}

namespace {

// Emits and turns the answer into the step's result: 0 nothing added
// (duplicate or skipped), kQueryMore added, kQueryFull list full.
int emit(const uint8_t* item, int mode) {
  // Whether anything was added is read from the count, so a rejected or duplicate candidate gives
  // 0 and the search goes on.
  const int before = query.record ? query.record->count : 0;
  const int r = lexicon_emit_candidate(item, mode);
  if (r == 1) return kQueryFull;
  return query.record && query.record->count > before ? kQueryMore : 0;
}

// Walks the sections in list until the word is found; plain lists stop when mask_bit is off, extra
// lists use only their first three entries, each gated by its own bit 0x400 << i.
bool walk_sections(const uint8_t* list, int mask_bit, bool extra) {
  LexiconReader& r = lexicon_reader();
  for (int i = 0; i < 10 && list[i] != 255; ++i) {
    if (extra) {
      if (i > 2 || !(r.method_mask & (0x400 << i))) continue;
    } else if (!(r.method_mask & mask_bit)) {
      return false;
    }
    r.current_section = list[i];
    const int found = lexicon_walk_word();
    // Keeps the deepest point any section's walk reached, for the anagram search to prune with.
    if (r.longest_depth > query.verify_longest) query.verify_longest = r.longest_depth;
    if (found) return true;
  }
  return false;
}

}  // namespace

// Answers 1 when the word is a known word: user-accepted, found in the list20 or extra sections,
// or by the kind-5 match. A word longer than kLexiconMaxWord or with a letter the block cannot
// encode answers 0.
int lexicon_verify_candidate(const uint8_t* word) {
  LexiconReader& r = lexicon_reader();
  // Reset first, so it reflects only this call; an early answer leaves it 0.
  query.verify_longest = 0;
  if (len(word) > size_t(kLexiconMaxWord)) return 0;
  uint8_t tagged[kLexiconMaxWord + 4];
  const uint8_t* w = word;
  if (lexicon_case_tagged(language())) {
    lexicon_add_case_letter(word, tagged);
    w = tagged;
  }
  if (lexicon_user_accept(w)) return 1;
  int n = 0;
  for (size_t i = 0; w[i]; ++i)
    if (!lexicon_encode_letter(w[i], r.query, &n)) return 0;
  r.query[n] = 255;
  if (walk_sections(r.list20, 0x100, false)) return 1;
  if (walk_sections(r.extra_lists[2], 0, true)) return 1;
  // The kind-5 lookups are skipped during an anagram search.
  if (r.kind5_present && !query.anagram.active) {
    if ((r.method_mask & 0x100) && lexicon_match_list20(word)) return 1;
    if ((r.method_mask & 0x1C00) && lexicon_match_extra_lists(word)) return 1;
  }
  return 0;
}

// Counts codes that are not letters, which serves as a rank where fewer is better. Codes below the
// section's first code count (only the named one, when the section has one); a shift raises the
// plane up to 2 and any other code resets it; a suffix code gives 255.
int lexicon_count_nonletters(const uint8_t* codes, int section) {
  const LexiconReader& r = lexicon_reader();
  const int first = lexicon_section_first_code(section);
  const uint16_t named = section >= 0 && section < 10 ? r.section_value[section] : 0;
  const int named_code = named ? r.state->buffer[named + 1] : -1;
  int count = 0, plane = 0;
  for (int i = 0; codes[i] != 255; ++i) {
    const int c = codes[i];
    if (c == r.suffix_code) return 255;
    if (c < first) {
      if (named_code < 0 || c == named_code) ++count;
      plane = 0;
    } else if (c == r.plane_shift) {
      if (plane < 2) ++plane;
    } else {
      if (lexicon_letter_flag(c, plane) == 255) ++count;
      plane = 0;
    }
  }
  return count;
}

// ---- comparisons ------------------------------------------------------------------

namespace {

// A wildcard matches any character except in base_letters mode. Characters with no base letter
// must be equal; otherwise base letters must agree, and outside base_letters mode the lower-case
// forms too, so only base_letters lets accented and plain forms match.
bool char_match(uint8_t qc, uint8_t cc, bool base_mode) {
  if (is_wildcard(qc)) return !base_mode;
  const uint8_t bq = lexicon_base_letter(qc), bc = lexicon_base_letter(cc);
  if (bq == ' ' || bc == ' ') return qc == cc;
  if (bq != bc) return false;
  return base_mode || lexicon_table_lower(qc) == lexicon_table_lower(cc);
}

}  // namespace

// Answers 0 when c is longer or differs, 1 when c matches a beginning of q, and 2 when it matches
// all of it. Example q "c*t": c "ca" gives 1, "cat" gives 2, "cats" gives 0.
int lexicon_pattern_compare(const uint8_t* q, const uint8_t* c, bool base_letters) {
  const size_t n = len(q), m = len(c);
  if (m > n) return 0;
  for (size_t i = 0; i < m; ++i)
    if (!char_match(q[i], c[i], base_letters)) return 0;
  return m == n ? 2 : 1;
}

// Bit 0 of the answer says c may still grow into a match, bit 1 that c is a match now, by one
// replacement, insertion, deletion (edit bit) or swap of neighbours (swap bit).
int lexicon_near_miss_compare(const uint8_t* q, const uint8_t* c, int bits) {
  const size_t n = len(q), m = len(c);
  if (m > n + 1) return 0;
  const int id = language();
  // In languages 3 and 15, a query with an apostrophe as its second character only admits
  // candidates keeping its first letter.
  if ((id == 3 || id == 15) && n > 1 && q[1] == '\'' && (bits & kMethodNearMiss) && m > 0 && c[0] != q[0])
    return 0;
  size_t k = 0;
  while (k < m && k < n && c[k] == q[k]) ++k;
  const bool edit = bits & kMethodNearMiss;
  const bool swap = bits & kMethodSwap;
  if (k == m) {
    // The candidate so far is the query's beginning: any one change may follow.
    if (m < n) return 1;
    return edit ? 1 : 0;  // equal to the query: only a letter added at the end
  }
  auto same = [&](size_t ci, size_t qi) {
    // c[ci..m) equals q[qi..) as far as both go; false if c runs past q.
    for (; ci < m; ++ci, ++qi)
      if (qi >= n || c[ci] != q[qi]) return false;
    return true;
  };
  int answer = 0;
  if (edit) {
    // Example q "cat", c "cot": k 1, c[2..] equals q[2..], so with m == n the replacement is a
    // match (2).
    if (k < n && same(k + 1, k + 1)) answer |= m == n ? 2 : (m < n ? 1 : 0);  // replaced
    if (same(k + 1, k)) answer |= m == n + 1 ? 2 : 1;                         // inserted
    if (k < n && same(k, k + 1)) answer |= m + 1 == n ? 2 : (m + 1 < n ? 1 : 0);  // deleted
  }
  // Example q "cta", c "cat": k 1, c[1] is q[2] and c[2] is q[1], the rest agrees, so the swap
  // gives 2.
  if (swap && k + 1 < n && c[k] == q[k + 1]) {
    if (m == k + 1) {
      answer |= 1;
    } else if (c[k + 1] == q[k] && same(k + 2, k + 2)) {
      answer |= m == n ? 2 : 1;
    }
  }
  // A full match that can still grow into another one stays viable.
  if ((answer & 2) && m < n + 1 && edit && k < n) answer |= same(k + 1, k) ? 1 : 0;
  return answer;
}

// ---- the pattern and near-miss searches ---------------------------------------------

namespace {

// Collects the sections the walk covers, the same lists and bits lexicon_verify_candidate walks.
void match_sections(MatchSearch& s) {
  const LexiconReader& r = lexicon_reader();
  s.section_count = 0;
  if (r.method_mask & 0x100)
    for (int i = 0; i < 10 && r.list20[i] != 255; ++i) s.sections[s.section_count++] = r.list20[i];
  for (int j = 0; j < 3; ++j)
    if ((r.method_mask & (0x400 << j)) && r.extra_lists[2][j] != 255)
      s.sections[s.section_count++] = r.extra_lists[2][j];
}

// Only resets the state; the section's root frame is set up by match_run on its first step, since
// started_section is false.
void match_start(MatchMode mode, int bits, const uint8_t* text) {
  MatchSearch& s = query.match;
  s.active = true;
  s.mode = mode;
  s.bits = bits;
  copy_text(s.query, text, sizeof s.query);
  s.query_length = int(len(s.query));
  match_sections(s);
  s.section_index = 0;
  s.pass = 0;
  s.passes = mode == MatchMode::near_miss ? 2 : 1;
  s.started_section = false;
  s.depth = 0;
  s.teh_done = false;
}

// Writes a child's text into s.decoded (and s.lowered): the frame's text,
// of `at` letters, followed by `letter` (-1 for none); answers its length.
int match_write_letter(MatchSearch& s, int at, int letter) {
  if (letter < 0) {
    s.decoded[at] = s.lowered[at] = 0;
    return at;
  }
  s.decoded[at] = uint8_t(letter);
  s.lowered[at] = lexicon_table_lower(uint8_t(letter));
  s.decoded[at + 1] = s.lowered[at + 1] = 0;
  return at + 1;
}

// match_compare of the child text match_write_letter wrote. A pattern
// search pushes only frames whose text is a viable prefix of the query
// (the root's empty text included), so a child that adds no letter is
// viable too, and one that adds a letter needs that letter compared alone.
int match_compare_child(const MatchSearch& s, int at, int letter) {
  // A near-miss child is judged on its whole lower-case text each time.
  if (s.mode == MatchMode::near_miss) return lexicon_near_miss_compare(s.query, s.lowered, s.bits);
  if (letter < 0) return 1;
  if (at >= s.query_length || !char_match(s.query[at], uint8_t(letter), s.mode == MatchMode::base_letters))
    return 0;
  return at + 1 == s.query_length ? 2 : 1;
}

// Emits a matched word (a case-tagged block stores it with a case letter:
// the node's case-letter children that end a word are the words).
int match_emit(MatchSearch& s, int depth, uint32_t node_children) {
  // When ranking, a word is dropped if it has more non-letters than the best so far, and otherwise
  // lowers the bar for later words.
  LexiconReader& r = lexicon_reader();
  // Ends the path after this node so decoding and ranking see only the word.
  s.codes[depth + 1] = 255;
  if (s.ranking) {
    const int rank = lexicon_count_nonletters(s.codes, r.current_section);
    if (rank > s.best_rank) return 0;
    s.best_rank = rank;
  }
  // Without case tagging the codes are emitted directly, decoded by mode 1.
  if (!lexicon_case_tagged(language())) return emit(s.codes, 1);
  uint8_t text[kLexiconQueryCodes + 2];
  lexicon_decode_suffix(text, s.codes);
  const size_t n = len(text);
  int result = 0;
  for (uint8_t tag : {uint8_t('1'), uint8_t('2')}) {
    uint8_t code[kLexiconQueryCodes];
    int k = 0;
    if (!lexicon_encode_letter(tag, code, &k)) continue;
    // Follow the tag's codes (a shift may precede it) below the node.
    uint32_t list = node_children;
    bool ok = true;
    for (int i = 0; i < k && ok; ++i) {
      lexicon_seek(list);
      ok = lexicon_find_child(code[i]);
      list = r.position + 1;
    }
    if (!ok || !(r.last_l & lexfmt::kNodeEnd)) continue;
    text[n] = tag;
    text[n + 1] = 0;
    lexicon_strip_case_letter(text);
    const int e = emit(text, 0);
    text[n] = 0;
    // A full list stops at once; otherwise the last nonzero result is answered.
    if (e == kQueryFull) return e;
    if (e) result = e;
  }
  return result;
}

// A near-miss search only filters at the level that adds the first letter: pass 0 keeps first
// letters equal to the query's ignoring case, pass 1 the others, and deeper levels inherit that
// choice.
bool first_letter_pass_ok(const MatchSearch& s, int length) {
  if (s.mode != MatchMode::near_miss || length != 1) return true;
  const bool same = lexicon_table_lower(s.decoded[0]) == lexicon_table_lower(s.query[0]);
  return s.pass == 0 ? same : !same;
}

// Runs the search until a candidate is added (kQueryMore), the list is
// full, or every section is done (kQueryDone).
int match_run() {
  // Walks the sections one pass at a time; each call resumes from the frames, child slots and
  // indexes saved in query.match.
  MatchSearch& s = query.match;
  LexiconReader& r = lexicon_reader();
  const bool tagged = lexicon_case_tagged(language());
  uint8_t tag_codes[2] = {255, 255};
  // The tag letters' single codes are skipped in the walk, because match_emit looks for them
  // itself; a tag needing several codes stays 255 and is not skipped.
  if (tagged) {
    uint8_t code[kLexiconQueryCodes];
    int k = 0;
    if (lexicon_encode_letter('1', code, &k) && k == 1) tag_codes[0] = code[0];
    k = 0;
    if (lexicon_encode_letter('2', code, &k) && k == 1) tag_codes[1] = code[0];
  }
  while (s.section_index < s.section_count) {
    r.current_section = s.sections[s.section_index];
    if (!s.started_section) {
      s.started_section = true;
      s.ranking = r.suffix_code != 255 || r.section_value[r.current_section] != 0;
      s.best_rank = 255;
      // The root's child list is read from this first-level position.
      lexicon_seek_first_level(3 * uint32_t(r.codes_per_plane));
      s.stack[0] = MatchFrame{r.position + 1, 0, -1, 0, 0, 0, 0, false};
      s.depth = 1;
    }
    const int first_code = lexicon_section_first_code(r.current_section);
    while (s.depth > 0) {
      MatchFrame& f = s.stack[s.depth - 1];
      // A frame's children are read when it is first reached; its slots start right after its
      // parent's, so a popped frame's slots are reused by its next sibling.
      if (f.count < 0) {
        // Read once per visit: the codes are tried in order from the list.
        if (s.depth > 1) {
          const MatchFrame& up = s.stack[s.depth - 2];
          f.first = int16_t(up.first + up.count);
        }
        lexicon_seek(f.list);
        f.count = int16_t(lexicon_list_children(s.child_code + f.first, s.child_position + f.first));
        f.next = 0;
      }
      // Every child tried: pop, and the parent goes on with its next child.
      if (f.next >= f.count) {
        --s.depth;
        continue;
      }
      const int v = s.child_code[f.first + f.next];
      const uint32_t at = s.child_position[f.first + f.next];
      // Advanced before any skip or return, so a resumed search never tries the same child again.
      ++f.next;
      // Codes past the fourth plane, the escape code, codes below the section's first code and the
      // tag codes are not followed.
      if (v >= 4 * r.codes_per_plane) continue;
      if (v == r.escape_code || v < first_code) continue;
      if (tagged && (v == tag_codes[0] || v == tag_codes[1])) continue;
      // The node is read back and skipped if its code is not the listed one.
      lexicon_seek(at - 1);
      if (lexicon_seek_block() != v) continue;
      const uint32_t node = r.position;
      const bool ends = r.last_l & lexfmt::kNodeEnd;
      const int depth = f.depth;
      // Keeps the codes array and the stack within bounds.
      if (depth >= kLexiconQueryCodes - 2) continue;
      s.codes[depth] = uint8_t(v);
      s.codes[depth + 1] = 255;
      int plane = f.plane;
      bool ended = f.ended;
      // Once a letter 0 has come the text is complete, so deeper codes add no letters.
      int letter = lexicon_decode_step(v, first_code, &plane, false);
      if (letter == 0) ended = true;
      if (ended) letter = -1;
      const int n = match_write_letter(s, f.decoded, letter);
      if (!first_letter_pass_ok(s, n)) continue;
      // A plane shift adds no letter, so it is always followed and never emitted.
      int answer = v == r.plane_shift ? 1 : match_compare_child(s, f.decoded, letter);
      if (s.ranking && answer) {
        const int rank = lexicon_count_nonletters(s.codes, r.current_section);
        if (rank > s.best_rank) answer = 0;
      }
      // Pushed before the emit, so a search resumed after this child's candidate descends into its
      // children next.
      if (answer & 1) {
        if (s.depth < kMatchStack)
          s.stack[s.depth++] = MatchFrame{node + 1, 0, -1, 0, int16_t(depth + 1), int16_t(n), int8_t(plane), ended};
      }
      // Unless the block is case-tagged, the node must end a word; tagged words are checked below
      // it by match_emit.
      if ((answer & 2) && v != r.plane_shift && (ends || tagged)) {
        const int e = match_emit(s, depth, node + 1);
        // Returns as soon as a candidate is added or the list is full; the next call carries on
        // from this point.
        if (e) return e;
      }
    }
    // A near-miss search walks the section a second time for the other first letters.
    if (++s.pass < s.passes) {
      s.started_section = false;
      continue;
    }
    s.pass = 0;
    s.started_section = false;
    ++s.section_index;
  }
  s.active = false;
  return kQueryDone;
}

// ---- anagrams ----------------------------------------------------------------------

// The choice at position `d` after the letter value `above` (-1: the
// smallest): the first unused index of the next larger letter, so that
// equal letters never stand at the same position twice.
int anagram_choose(const AnagramSearch& a, int d, int above) {
  // Example letters "aab" at indexes 0, 1, 2: at position 0 with above -1 the answer is 0; asked
  // again above 'a' it skips index 1 and answers 2, so "a" stands first only once.
  bool used[kAnagramLetters] = {};
  for (int i = 0; i < d; ++i) used[a.perm[i]] = true;
  int best = -1;
  for (int i = 0; i < a.total; ++i)
    if (!used[i] && int(a.letters[i]) > above && (best < 0 || a.letters[i] < a.letters[best])) best = i;
  return best;
}

// Fills positions from `from` on with the smallest unused letters; false only when letters run
// out.
bool anagram_fill(AnagramSearch& a, int from) {
  for (int d = from; d < a.n; ++d) {
    a.perm[d] = anagram_choose(a, d, -1);
    if (a.perm[d] < 0) return false;
  }
  return true;
}

// The next arrangement that differs at position `depth` or before.
bool anagram_advance(AnagramSearch& a, int depth) {
  // Raises the letter at the latest position it can, at or before depth, and refills everything
  // after it with the smallest letters, so arrangements come in ascending letter order.
  for (int d = depth; d >= 0; --d) {
    const int next = anagram_choose(a, d, a.letters[a.perm[d]]);
    if (next < 0) continue;
    a.perm[d] = next;
    if (anagram_fill(a, d + 1)) return true;
  }
  return false;
}

// Tries every arrangement of n letters, verifying each, from all letters down to two. Each call
// ends after a candidate is added, the list fills, or everything is tried.
int anagram_run() {
  AnagramSearch& a = query.anagram;
  while (a.n >= 2) {
    if (!a.started) {
      a.started = true;
      if (!anagram_fill(a, 0)) {
        --a.n;
        a.started = false;
        continue;
      }
    } else if (!a.exhausted) {
      // A resumed call first moves past the arrangement it emitted last time.
      if (!anagram_advance(a, a.n - 1)) a.exhausted = true;
    }
    while (!a.exhausted) {
      uint8_t text[kAnagramLetters + 1];
      int k = 0;
      for (int i = 0; i < a.n; ++i) text[k++] = a.letters[a.perm[i]];
      text[k] = 0;
      if (lexicon_verify_candidate(text)) {
        const int e = emit(text, 0);
        // Returns without advancing; the next call advances past this arrangement first.
        if (e) return e;
        if (!anagram_advance(a, a.n - 1)) a.exhausted = true;
        continue;
      }
      // The walk died after `longest` letters: change the letter there.
      int at = query.verify_longest;
      if (at >= a.n) at = a.n - 1;
      if (!anagram_advance(a, at)) a.exhausted = true;
    }
    // Every arrangement of this length tried: go on with one letter fewer.
    --a.n;
    a.started = false;
    a.exhausted = false;
  }
  a.active = false;
  return kQueryDone;
}

// Takes the lower-case query's encodable letters; more than kAnagramLetters leave the search
// inactive with n 0, so it answers kQueryDone.
void anagram_start() {
  AnagramSearch& a = query.anagram;
  a.active = true;
  a.started = false;
  a.exhausted = false;
  a.total = 0;
  for (size_t i = 0; query.normal[i]; ++i) {
    uint8_t code[kLexiconQueryCodes];
    int k = 0;
    // Letters the block cannot encode are left out.
    if (!lexicon_encode_letter(query.normal[i], code, &k)) continue;
    if (a.total == kAnagramLetters) {
      a.total = kAnagramLetters + 1;
      break;
    }
    a.letters[a.total++] = query.normal[i];
  }
  if (a.total > kAnagramLetters) {
    a.active = false;
    a.n = 0;
    return;
  }
  a.n = a.total;
}

// ---- rule-graph suggestions ---------------------------------------------------------

bool is_vowel(uint8_t c) { return c && strchr("aeiouy", c) != nullptr; }

// Each entry lists the letter groups that may follow the consonant, each ended by '0', or by '1'
// when it counts only at the word's start.
const char* sound_groups(uint8_t c) {
  switch (c) {
    case 'b': return "t0";
    case 'c': return "el0h0ks0k0shu0sh0s0tu0t0w0z0";
    case 'd': return "g0";
    case 'g': return "hb0hc0hd0hf0hg0hj0hk0hl0hm0hn0hp0hq0hr0hs0ht0hv0hw0hx0hz0h0m0n0s0u0z0";
    case 'k': return "ch0h0n1ksh0s0t0w0z0";
    case 'l': return "d0m0";
    case 'm': return "b0n0";
    case 'p': return "h0f0n1s1t0";
    case 'q': return "ue0u0";
    case 'r': return "h0";
    case 's': return "ch0ck0c0el0h0k0l0qu0q0";
    case 't': return "ch0h0sh0";
    case 'w': return "h0r0";
    case 'x': return "ch0c0k0s0t0z0";
    case 'z': return "el0l0";
    default: return "";
  }
}

// Length of the consonant unit at w[i]: the consonant and the longest
// group the table lets follow it ('1' groups only at the word's start).
size_t consonant_unit(const uint8_t* w, size_t i) {
  // Example "knot" at 0: the group "n" is start-only and i is 0, so the unit is "kn", length 2.
  const char* g = sound_groups(w[i]);
  size_t best = 0;
  while (*g) {
    const char* end = g;
    while (*end && *end != '0' && *end != '1') ++end;
    const size_t n = size_t(end - g);
    const bool start_only = *end == '1';
    if ((!start_only || i == 0) && n > best && strncmp(reinterpret_cast<const char*>(w + i + 1), g, n) == 0)
      best = n;
    g = *end ? end + 1 : end;
  }
  return 1 + best;
}

// The vowel group at w[i]: vowels, and a 'w' after a vowel that is
// followed neither by a vowel nor by 'h' or 'r'.
size_t vowel_group(const uint8_t* w, size_t i) {
  size_t j = i;
  while (w[j]) {
    if (is_vowel(w[j])) {
      ++j;
    } else if (w[j] == 'w' && j > i && !is_vowel(w[j + 1]) && w[j + 1] != 'h' && w[j + 1] != 'r') {
      ++j;
    } else {
      break;
    }
  }
  return j - i;
}

}  // namespace

// Walks both lower-case words together, scoring one for each pair of vowel groups (or 'l'/'r'
// after a consonant against one) and one if both run out together; it stops at the first consonant
// units that differ. Higher means closer.
int spelling_distance(const uint8_t* query_word, const uint8_t* candidate) {
  uint8_t a[kLexiconMaxWord + 2], b[kLexiconMaxWord + 2];
  copy_text(a, query_word, sizeof a);
  copy_text(b, candidate, sizeof b);
  lexicon_fold_lower_word(a);
  lexicon_fold_lower_word(b);
  // A leading 'w' or 'h' is skipped on each side.
  size_t i = (a[0] == 'w' || a[0] == 'h') ? 1 : 0;
  size_t j = (b[0] == 'w' || b[0] == 'h') ? 1 : 0;
  const size_t na = len(a), nb = len(b);
  int score = 0;
  for (;;) {
    // A final 'e' is ignored on either side.
    if (i + 1 == na && a[i] == 'e' && !(j + 1 == nb && b[j] == 'e')) ++i;
    if (j + 1 == nb && b[j] == 'e' && !(i + 1 == na && a[i] == 'e')) ++j;
    if (i >= na || j >= nb) {
      if (i >= na && j >= nb) ++score;
      break;
    }
    const bool va = is_vowel(a[i]), vb = is_vowel(b[j]);
    if (va && vb) {
      ++score;
      i += vowel_group(a, i);
      j += vowel_group(b, j);
      continue;
    }
    // An 'l' or 'r' right after a consonant may stand against a vowel.
    const bool lr_a = (a[i] == 'l' || a[i] == 'r') && i > 0 && !is_vowel(a[i - 1]);
    const bool lr_b = (b[j] == 'l' || b[j] == 'r') && j > 0 && !is_vowel(b[j - 1]);
    if ((va && lr_b) || (vb && lr_a)) {
      ++score;
      i += va ? vowel_group(a, i) : 1;
      j += vb ? vowel_group(b, j) : 1;
      continue;
    }
    if (va || vb) break;
    const size_t ua = consonant_unit(a, i), ub = consonant_unit(b, j);
    // Example "cat" and "cot": 'c' matches, the vowels score 1, 't' matches, both end and score 1,
    // so 2.
    if (ua != ub || memcmp(a + i, b + j, ua) != 0) break;
    i += ua;
    j += ub;
  }
  return score;
}

namespace {

void sound_reset() {
  SoundAlike& s = query.sound;
  s.used = 0;
  s.count = 0;
  s.best = 0;
  // The query's score against itself is the bar a candidate must reach to be emitted right away.
  s.self_score = english() ? spelling_distance(query.normal, query.normal) : 0;
}

// Outside English every candidate is emitted directly. In English scores add up per text, a
// candidate is emitted at once only if its total reaches the query's own score and the best so
// far, and the rest wait for sound_alike_emit_best.
int sound_alike_candidate(const uint8_t* candidate) {
  if (!english()) return emit(candidate, 0);
  SoundAlike& s = query.sound;
  const int score = spelling_distance(query.normal, candidate);
  int total = score;
  bool seen = false;
  for (int i = 0; i < s.count; ++i)
    if (strcmp(reinterpret_cast<char*>(s.text[i]), reinterpret_cast<const char*>(candidate)) == 0) {
      s.score[i] += score;
      total = s.score[i];
      seen = true;
      break;
    }
  if (!seen) {
    const size_t n = len(candidate) + 1;
    if (s.count < kSoundAlikeMax && s.used + int(n) <= kSoundAlikeBytes) {
      s.text[s.count] = s.area + s.used;
      memcpy(s.area + s.used, candidate, n);
      s.used += int(n);
      s.score[s.count++] = score;
    }
  }
  if (total >= s.self_score && total >= s.best) {
    if (total > s.best) s.best = total;
    return emit(candidate, 0);
  }
  return 0;
}

// Emits every remembered text with the top score; texts already emitted are caught as duplicates
// by the pool.
int sound_alike_emit_best() {
  SoundAlike& s = query.sound;
  int best = -1;
  for (int i = 0; i < s.count; ++i)
    if (s.score[i] > best) best = s.score[i];
  for (int i = 0; i < s.count; ++i)
    if (s.score[i] == best && emit(s.text[i], 0) == kQueryFull) return kQueryFull;
  return 0;
}

// Runs all its sections in one call and never answers kQueryMore, so lexicon_run_methods clears
// its bit afterwards. With no kind-4 index, or neither a kind-4 result nor kind 22, there is
// nothing to suggest.
int rule_suggestions() {
  LexiconReader& r = lexicon_reader();
  if (r.kind4_index == 255) return kQueryDone;
  uint8_t word[kLexiconMaxWord + 4];
  if (lexicon_case_tagged(language())) {
    // A case-tagged block gets the case letter added, and then the word's first character in lower
    // case.
    lexicon_add_case_letter(query.cased[0] ? query.cased : query.normal, word);
    word[0] = lexicon_table_lower(word[0]);
  } else {
    copy_text(word, query.normal, sizeof word);
  }
  uint8_t* pq = lexicon_pair_query();
  lexicon_encode_query(word, pq);
  // A kind-6 rule, when present and it applies, rewrites the query before the kind-4 rule.
  if (r.kind6_index != 255 && lexicon_rule_transform(r.kind6_index)) {
    memcpy(pq, lexicon_pair_output(), kPairCodes + 1);
  }
  uint8_t transformed[kPairCodes + 1];
  if (lexicon_rule_transform(r.kind4_index)) {
    memcpy(transformed, lexicon_pair_output(), sizeof transformed);
  } else if (r.kind22_present) {
    memcpy(transformed, pq, sizeof transformed);
  } else {
    return kQueryDone;
  }
  sound_reset();
  uint8_t sections[16];
  int count = 0;
  if (r.method_mask & 0x100)
    for (int i = 0; i < 10 && r.second_list[i] != 255; ++i) sections[count++] = r.second_list[i];
  for (int j = 0; j < 3; ++j)
    if ((r.method_mask & (0x400 << j)) && r.extra_lists[0][j] != 255) sections[count++] = r.extra_lists[0][j];
  const bool tagged = lexicon_case_tagged(language());
  for (int i = 0; i < count; ++i) {
    lexicon_pair_reset();
    // Each section's enumeration starts from the same transformed query.
    memcpy(pq, transformed, kPairCodes + 1);
    while (lexicon_enum_words(r.kind4_index, sections[i])) {
      uint8_t text[kLexiconQueryCodes + 2];
      const int saved = r.current_section;
      // Decoding depends on the current section, so it is set to the enumerated one and put back
      // after.
      r.current_section = sections[i];
      if (r.kind22_present && !tagged) {
        lexicon_decode_printable(lexicon_pair_output(), text);
      } else {
        lexicon_decode_suffix(text, lexicon_pair_output());
      }
      r.current_section = saved;
      int e;
      if (tagged) {
        lexicon_strip_case_letter(text);
        e = emit(text, 0);
      } else if (r.kind22_present) {
        e = emit(text, 0);
      } else {
        e = sound_alike_candidate(text);
      }
      if (e == kQueryFull) {
        // The enumeration is reset before returning early, as at the end of each section.
        lexicon_pair_reset();
        return kQueryFull;
      }
    }
    lexicon_pair_reset();
  }
  if (english() && sound_alike_emit_best() == kQueryFull) return kQueryFull;
  return kQueryDone;
}

// ---- splitting into two words -------------------------------------------------------

// Looks a part up in lower case or with its first letter capitalised; an
// English part of three letters or more loses a final apostrophe and s.
bool split_part_known(const uint8_t* part, size_t n, uint8_t* suffix_out) {
  uint8_t w[kLexiconMaxWord + 2];
  memcpy(w, part, n);
  w[n] = 0;
  suffix_out[0] = 0;
  lexicon_fold_lower_word(w);
  // Example "john's": the apostrophe and s go to suffix_out and "john" is looked up.
  if (english() && n >= 3 && w[n - 2] == '\'' && (w[n - 1] == 's')) {
    memcpy(suffix_out, part + n - 2, 2);
    suffix_out[2] = 0;
    w[n - 2] = 0;
  }
  if (lexicon_verify_candidate(w)) return true;
  w[0] = lexicon_fold_upper_char(w[0]);
  return lexicon_verify_candidate(w) != 0;
}

// Tries each split point from left to right and emits both parts in the query's own case joined by
// a space, such as "a lot" from "alot"; not resumable, it runs to the end or a full list.
int split_words() {
  const uint8_t* cased = query.cased;
  const size_t n = len(cased);
  for (size_t at = 1; at < n; ++at) {
    uint8_t left_suffix[4], right_suffix[4];
    if (!split_part_known(cased, at, left_suffix)) continue;
    if (!split_part_known(cased + at, n - at, right_suffix)) continue;
    uint8_t text[kLexiconMaxWord + 4];
    memcpy(text, cased, at);
    text[at] = ' ';
    memcpy(text + at + 1, cased + at, n - at + 1);
    if (emit(text, 0) == kQueryFull) return kQueryFull;
  }
  return kQueryDone;
}

// ---- confusion pairs -------------------------------------------------------------------

struct Pair {
  const uint8_t* left;
  size_t left_len;
  const uint8_t* right;
};

// Left is two bytes unless the second is '=', then one; right starts after left and one more byte.
// Example "a=xy": left "a", right "xy".
Pair pair_at(const LexiconPairIndex* idx, int i) {
  const uint8_t* p = idx->pairs + idx->offsets[i];
  Pair pr{p, p[1] != '=' ? size_t(2) : size_t(1), nullptr};
  pr.right = p + pr.left_len + 1;
  return pr;
}

// Substitutes each pair that matches at or after `from`; with `second`
// set, also every second substitution behind the first.
int pair_substitute(const LexiconPairIndex* idx, const uint8_t* word, size_t from, bool second) {
  const size_t n = len(word);
  for (size_t at = from; at < n; ++at) {
    // Pairs are scanned from the first one for this letter to the end of the index, skipping those
    // whose left side starts differently.
    const int first = idx->first[word[at]];
    for (int i = first; i < idx->count; ++i) {
      const Pair p = pair_at(idx, i);
      if (p.left[0] != word[at]) continue;
      if (at + p.left_len > n || memcmp(word + at, p.left, p.left_len) != 0) continue;
      const size_t rn = len(p.right);
      // Results longer than kLexiconMaxWord are skipped.
      if (n - p.left_len + rn > size_t(kLexiconMaxWord)) continue;
      uint8_t cand[kLexiconMaxWord + 2];
      memcpy(cand, word, at);
      memcpy(cand + at, p.right, rn);
      memcpy(cand + at + rn, word + at + p.left_len, n - at - p.left_len + 1);
      if (lexicon_verify_candidate(cand) && emit(cand, 0) == kQueryFull) return kQueryFull;
      // The second substitution starts after the first one's replacement, so the two never
      // overlap, and it goes no deeper.
      if (second && pair_substitute(idx, cand, at + rn, false) == kQueryFull) return kQueryFull;
    }
  }
  return kQueryDone;
}

// Substitutes in the query's own case and needs the record's pair index with its pairs.
int pair_substitutions() {
  const LexiconEnumRecord* r = query.record;
  if (!r || !r->pair_index || !r->pair_index->pairs) return kQueryDone;
  return pair_substitute(r->pair_index, query.cased, 0, true);
}

// ---- near misses -----------------------------------------------------------------------

void near_miss_start(int bits) {
  uint8_t w[kLexiconMaxWord + 4];
  copy_text(w, query.normal, sizeof w);
  // An all-capitals query is searched as the lower-case fold of its own-case text.
  if (query.all_capitals) {
    copy_text(w, query.cased, sizeof w);
    lexicon_fold_upper_word(w);
    lexicon_fold_lower_word(w);
  }
  match_start(MatchMode::near_miss, bits & (kMethodNearMiss | kMethodSwap), w);
}

int near_miss_run() {
  MatchSearch& s = query.match;
  if (!s.teh_done) {
    s.teh_done = true;
    static const uint8_t kTeh[] = "teh";
    static const uint8_t kThe[] = "the";
    // In English, the query "teh" offers "the" first, once per search and only if "the" is a word.
    if (english() && strcmp(reinterpret_cast<char*>(s.query), reinterpret_cast<const char*>(kTeh)) == 0 &&
        lexicon_verify_candidate(kThe)) {
      const int e = emit(kThe, 0);
      if (e) return e;
    }
  }
  return match_run();
}

}  // namespace

// ---- the driver ---------------------------------------------------------------------------

int lexicon_query(const uint8_t* word, int methods, int first) {
  QueryState& q = query;
  // A new query empties the pool and stops both searches before normalising.
  if (first) {
    q.pool_used = 0;
    q.last_bits = 0;
    q.match.active = false;
    q.anagram.active = false;
    const int n = normalise(word);
    if (n) return n;
  }
  if (q.empty) return kQueryDone;
  // A search starts over when the query is new or the method differs from the last call; otherwise
  // the running search is resumed.
  const bool fresh = first || methods != q.last_bits;
  q.last_bits = methods;
  if (methods & kMethodPattern) {
    // A pattern without wildcards becomes an anagram search; one with more than three wildcards
    // gives nothing.
    if (q.wildcards > 3) return kQueryDone;
    if (q.wildcards == 0) {
      if (fresh) anagram_start();
      if (!q.anagram.active) return kQueryDone;
      return anagram_run();
    }
    if (fresh) match_start(MatchMode::pattern, 0, q.normal);
    if (!q.match.active) return kQueryDone;
    return match_run();
  }
  if (methods & kMethodAccents) {
    if (fresh) match_start(MatchMode::base_letters, 0, q.normal);
    else if (!q.match.active) return kQueryDone;
    return match_run();
  }
  if (methods & kMethodRules) return rule_suggestions();
  // The user method adds nothing here and just finishes.
  if (methods & kMethodUser) return kQueryDone;
  if (methods & (kMethodNearMiss | kMethodSwap)) {
    if (fresh) near_miss_start(methods);
    else if (!q.match.active) return kQueryDone;
    return near_miss_run();
  }
  if (methods & kMethodSplit) return split_words();
  if (methods & kMethodPairs) return pair_substitutions();
  return kQueryDone;
}

// Pattern queries run alone. Otherwise pending methods run in kMethodOrder, each bit cleared once
// its method stops answering kQueryMore, and the call returns as soon as unread candidates exist,
// leaving the rest pending for the next call.
int lexicon_run_methods(LexiconEnumRecord* record, const uint8_t* word, int first) {
  query.record = record;
  auto unread = [&]() { return record->read_cursor < record->count; };
  if (record->pending & kMethodPattern) {
    const int r = lexicon_query(word, kMethodPattern, first);
    // Any answer but kQueryMore ends all pending methods.
    if (r != kQueryMore) record->pending = 0;
    if (r == kQueryFull) return kQueryFull;
    return unread() ? kQueryMore : kQueryDone;
  }
  bool pass_first = first != 0;
  for (int i = 0; kMethodOrder[i]; ++i) {
    const int m = kMethodOrder[i];
    if (!(record->pending & m)) continue;
    const int r = lexicon_query(word, m, pass_first);
    // Only the first method called is told the query is new; the later ones still start fresh
    // because their method bits differ from the last call's.
    pass_first = false;
    if (r != kQueryMore) record->pending &= ~m;
    if (r == kQueryFull) return kQueryFull;
    if (r == kQueryTooLong) {
      record->pending = 0;
      return kQueryTooLong;
    }
    if (unread()) return kQueryMore;
  }
  return kQueryDone;
}
