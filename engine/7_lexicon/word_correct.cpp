/*
 * Proposes candidate spellings for one recognized word, and splits and classifies the words of a
 * line. suggest_words clears the caller's list, then runs stages in turn: strategy-table queries,
 * wildcard patterns over the records that fit their font worst, e/c and i/l swaps, lattice paths,
 * a digit reading and the document's word list. Each stage is gated by mode bits and by whether
 * fewer candidates than wanted are stored. The stages share one Suggest state whose list is
 * filtered, sorted and deduplicated between them. Every candidate goes through store, and lexicon
 * queries go through query_candidates, which skips texts already tried in the same call.
 */
#include "7_lexicon/word_correct.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/code_maps.h"
#include "2_records/pair_model.h"
#include "4_shapes/shape_inputs.h"
#include "6_lines/char_recheck.h"
#include "7_lexicon/align.h"
#include "7_lexicon/doc_words.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/lattice.h"
#include "7_lexicon/lexicon_session.h"
#include "7_lexicon/query_memo.h"
#include "7_lexicon/word_text.h"

namespace {

constexpr int kTextBytes = 1024;
constexpr int kExternalBytes = 256;
constexpr int kMaxItems = 256;
// '^' stands for one unknown letter in texts and patterns passed to the lexicon.
constexpr int kWildcard = '^';
constexpr int kMaxPattern = 254;
constexpr int kLatticePaths = 300;
constexpr int kLatticeAttemptFloor = 11000;
// Written into the byte after each stored candidate's terminator.
constexpr int kCandidateKind = 1;

int text_len(const uint8_t* t) { return int(strlen(reinterpret_cast<const char*>(t))); }
char* as_chars(uint8_t* t) { return reinterpret_cast<char*>(t); }

bool is_upper(int c) { return code_class(c) & kClassUpper; }
bool is_lower(int c) { return code_class(c) & kClassLower; }
bool is_letter(int c) { return code_class(c) & (kClassUpper | kClassLower); }
bool is_digit(int c) { return code_class(c) & kClassDigit; }

// ASCII letters shift directly and codes 128 to 255 go through the high-code table; any other code
// comes back unchanged, and callers still refuse results above 255.
int to_upper(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  return c >= 128 && c < 256 ? high_code_to_upper(c) : c;
}
int to_lower(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return c >= 128 && c < 256 ? high_code_to_lower(c) : c;
}

int count_char(const uint8_t* t, int c) {
  int n = 0;
  for (; *t; ++t) n += *t == c;
  return n;
}

// Counts stored candidates holding a space, that is, two-word spellings; empty slots are skipped.
int two_word_count(uint8_t** list, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (list[i] && strchr(as_chars(list[i]), ' ')) ++n;
  return n;
}

// The working state of one suggest_words call.
struct Suggest {
  PostprocContext* ctx;
  WordRecord* word;
  uint8_t** list;
  int n;
  int count;
  // n is the list's capacity and count its filled prefix. wanted is the number of candidates after
  // which optional stages stop; it never exceeds n.
  int wanted;
  const uint8_t* allowed;

  bool full() const { return count >= n; }
  bool short_of() const { return count < wanted; }
  // Drops disallowed or empty candidates, sorts, removes duplicates and closes the gaps, so count
  // can shrink.
  void clean() { count = candidates_sort_unique(list, count, allowed); }
  // New two-word candidates since `before` raise the number wanted.
  void raise_wanted(int before) {
    // For example, wanted 2 becomes 4 when there was one two-word candidate before and there are
    // three now, capped at n. This way two-word spellings do not use up the room for single words.
    if (wanted >= n) return;
    const int now = two_word_count(list, count);
    if (now > before) wanted = std::min(n, wanted + now - before);
  }
};

// Stores a heap copy of text in the next slot. Returns false when the list is full or memory is
// short. The slot must be empty, which is why suggest_words frees the list first.
bool store(uint8_t** list, int n, int* count, const uint8_t* text) {
  if (*count >= n) return false;
  if (list[*count]) throw_error(kErrCandidateSlotTaken);
  const int len = text_len(text);
  // len + 2 bytes: the text, its terminator and the kind byte after it.
  auto* block = static_cast<uint8_t*>(engine_alloc(1, len + 2, 0, nullptr));
  if (!block) return false;
  std::memcpy(block, text, size_t(len) + 1);
  block[len + 1] = kCandidateKind;
  list[(*count)++] = block;
  return true;
}

// ---- session queries ----------------------------------------------------------------

struct CallbackData {
  uint8_t** list;
  int n;
  int* count;
  int stored;
};

// Called by the session for each lexicon candidate. Setting go_on to 0 asks the session to stop,
// which happens as soon as the list is full. The stored tally lets query_candidates report how
// many candidates were added.
void candidate_callback(void* data, LexiconCandidate* candidate) {
  auto* d = static_cast<CallbackData*>(data);
  if (*d->count >= d->n) {
    candidate->go_on = 0;
    return;
  }
  uint8_t text[kExternalBytes];
  text_from_external(candidate->text, text, kExternalBytes);
  if (store(d->list, d->n, d->count, text)) ++d->stored;
  // A two-letter word that does not start in lower case may be an
  // abbreviation written in capitals.
  if (text_len(text) == 2 && !is_lower(text[0])) {
    // For example "Mr" is also stored as "MR". A second letter with no upper form, or an upper
    // form outside the byte range, adds nothing.
    const int up = to_upper(text[1]);
    if (up != text[1] && up < 256) {
      text[1] = uint8_t(up);
      if (store(d->list, d->n, d->count, text)) ++d->stored;
    }
  }
  if (*d->count >= d->n) candidate->go_on = 0;
}

// Looks text up in the lexicon, stores what it yields and returns how many candidates were added.
// Through ctx->tried, each text is queried at most once per suggest_words call, so a pattern
// repeated by different stages costs nothing.
int query_candidates(PostprocContext* ctx, const uint8_t* text, uint8_t** list, int n, int* count,
                     int methods) {
  if (*count >= n || !text[0]) return 0;
  if (doc_list_lookup(ctx->tried, text) > 0) return 0;
  word_list_insert(ctx->tried, text);
  // A pattern query needs a wildcard; without one the text is checked as a whole word.
  if ((methods & kMethodPattern) && !strchr(reinterpret_cast<const char*>(text), kWildcard))
    methods &= ~kMethodPattern;
  int stored = 0;
  if (!(methods & kMethodPattern)) {
    // A plain word found in the lexicon is stored as itself and no wider query is made. With no
    // methods left, a miss ends here.
    if (word_in_lexicon(ctx, text)) return store(list, n, count, text) ? 1 : 0;
    if (!methods) return 0;
  }
  // Pattern, split and near-miss queries need an open lexicon session, and the text is converted
  // to the session's encoding first.
  if (lexicon_is_open(ctx->session) <= 0) return 0;
  uint8_t external[kExternalBytes];
  text_to_external(text, external, kExternalBytes);
  CallbackData data{list, n, count, 0};
  query_memo_candidates(ctx->session, external, methods, &candidate_callback, &data);
  stored += data.stored;
  return stored;
}

// ---- the strategy tables ---------------------------------------------------------------

struct StrategyEntry {
  // text_mode is handed to chars_to_text, methods is the query method mask, and wildcards is how
  // many substitute characters (at most 3) the text may use.
  int text_mode;
  int methods;
  int wildcards;
};
// Each table ends with a text_mode of -1.
constexpr StrategyEntry kFirstTable[] = {{2, 0x97, 1}, {0, 0x97, 2}, {-1, 0, 0}};
constexpr StrategyEntry kSecondTable[] = {{0, 0x97, 1}, {64, 0x97, 1}, {112, 0x97, 1}, {-1, 0, 0}};
constexpr int kMaxTableWildcards = 3;

// Runs the entries of a table until the list is full. For each entry it builds the word's text,
// queries it, cleans the list and raises wanted for new two-word candidates.
void run_table(Suggest& s, const StrategyEntry* table) {
  for (const StrategyEntry* e = table; e->text_mode != -1; ++e) {
    if (s.full()) break;
    char substitute[4] = {};
    // The substitute string holds one '^' per allowed wildcard and stays terminated by its fourth
    // byte.
    for (int i = 0; i < e->wildcards && i < 3; ++i) substitute[i] = char(kWildcard);
    uint8_t text[kTextBytes];
    chars_to_text(s.word->first, s.word->end, e->text_mode, reinterpret_cast<char*>(text),
                  kTextBytes, substitute);
    // Texts with more than three wildcards are not queried.
    if (count_char(text, kWildcard) > kMaxTableWildcards) continue;
    int methods = e->methods;
    // Split and near-miss queries run only when the context's mode allows them, whatever the table
    // asks for.
    if (!(s.ctx->mode & kModeQuerySplit)) methods &= ~kMethodSplit;
    if (!(s.ctx->mode & kModeQueryNearMiss)) methods &= ~kMethodNearMiss;
    const int before = two_word_count(s.list, s.count);
    query_candidates(s.ctx, text, s.list, s.n, &s.count, methods);
    s.clean();
    s.raise_wanted(before);
  }
}

// ---- wildcard patterns over the worst records ----------------------------------------------

// Visible records of a word, at most kMaxItems.
int word_records(const WordRecord* word, CharRecord** out) {
  int n = 0;
  for (CharRecord* p = word->first; p < word->end && n < kMaxItems; ++p)
    if (char_is_visible(p)) out[n++] = p;
  return n;
}

// Rounds toward minus infinity, unlike C++ division: floor_div(-3, 2) is -2 where -3 / 2 is -1. b
// must not be 0.
int floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return int(q);
}

// Records without a usable code become a wildcard in patterns.
uint8_t pattern_code(const CharRecord* r) {
  return r->code > 0 && r->code < kCodeReject ? uint8_t(r->code) : uint8_t(kWildcard);
}

// Builds patterns in which the j records of greatest positive badness are replaced by wildcards,
// queries each pattern and returns how many candidates were stored. Each run of adjacent marked
// records becomes nw wildcards, for nw from 0 to m, but only when the run's measured width could
// hold nw letters of the word's font. At most m wildcards go into one pattern.
int wildcard_patterns(PostprocContext* ctx, int* badness, int j, int m, CharRecord** recs, int nrec,
                      uint8_t** list, int n, int* count) {
  if (nrec == 0) return 0;
  int t = 0;
  const int w = font_mean_lower_width(recs[0]->font_class, &t);
  const int g = font_mean_letter_gap(*recs[0]);
  // Fonts with a mean lower-case width under 3 give no patterns.
  if (w < 3) return 0;
  // For w = 10, t = 2 and g = 2, the per-letter widths are low 4, mid 12 and high 16. Each is kept
  // at least 1, so the divisions below are safe.
  const int low = std::max(1, floor_div(20LL * (w - t), 64) + g);
  const int mid = std::max(1, w + g);
  const int high = std::max(1, floor_div(76LL * (w + t), 64) + g);

  bool marked[kMaxItems] = {};
  int marks = 0;
  // Each round marks the unmarked record of greatest positive badness, the earliest on ties. Fewer
  // than j records are marked when fewer have positive badness.
  for (int k = 0; k < j; ++k) {
    int best = -1;
    for (int i = 0; i < nrec; ++i)
      if (!marked[i] && badness[i] > 0 && (best < 0 || badness[i] > badness[best])) best = i;
    if (best < 0) break;
    marked[best] = true;
    ++marks;
  }
  if (!marks) return 0;

  int stored = 0;
  for (int nw = 0; nw <= m; ++nw) {
    uint8_t pattern[kMaxPattern + 1];
    int len = 0, wild = 0;
    bool ok = true;
    for (int i = 0; i < nrec && ok;) {
      // Unmarked records keep their own code, and so do all records once m wildcards are placed.
      if (!marked[i] || wild >= m) {
        if (len < kMaxPattern) pattern[len++] = pattern_code(recs[i]);
        ++i;
        continue;
      }
      // A run of marked records ends at a word end or before an unmarked one.
      int k = i;
      // The run's width adds each record's width and the positive gaps between records; overlaps
      // add nothing.
      long width = recs[i]->width;
      while (!(recs[k]->line_flags & kLineWordEnd) && k + 1 < nrec && marked[k + 1]) {
        const int gap = recs[k + 1]->left - (recs[k]->left + recs[k]->width);
        if (gap > 0) width += gap;
        ++k;
        width += recs[k]->width;
      }
      const long span = width + g;
      // With the widths above, a lone marked record 10 wide gives span 12, lowest 1 (raised from 0
      // because 10 exceeds low) and highest 3. So it may become 1 to 3 wildcards but cannot
      // vanish. An nw of 0 drops the run from the pattern, which is possible only for runs no
      // wider than low.
      int lowest = int(std::min(span / mid, span / high));
      if (lowest == 0 && width > low) lowest = 1;
      int highest = int(span / low);
      if (highest == 0) highest = std::max({lowest, int(span / mid), 1});
      // A count that does not fit one run discards the whole pattern for this nw.
      if (nw < lowest || nw > highest) {
        ok = false;
        break;
      }
      for (int q = 0; q < nw; ++q) {
        if (wild >= m) {
          break;
        }
        if (len < kMaxPattern) {
          pattern[len++] = uint8_t(kWildcard);
          ++wild;
        }
      }
      if (wild >= m) {
        // After the last wildcard the remaining records stand as they are.
        for (++k; k < nrec; ++k)
          if (len < kMaxPattern) pattern[len++] = pattern_code(recs[k]);
        i = nrec;
      } else {
        i = k + 1;
      }
    }
    if (!ok || len == 0) continue;
    pattern[len] = 0;
    const int wilds = count_char(pattern, kWildcard);
    // Mostly-wildcard patterns are skipped. A pattern is kept when more than two fixed codes
    // remain or the wildcards number under len / 2 + 2. For len 4 with 3 wildcards it is kept (3 <
    // 4); for len 6 with 5 it is not.
    if (!(len - wilds > 2 || wilds < len / 2 + 2)) continue;
    const int got =
        query_candidates(ctx, pattern, list, n, count, wilds ? kMethodPattern : 0);
    stored += got;
    if (*count >= n) break;
    // A pattern built for nw > 0 that has no wildcard and found nothing ends the loop.
    if (nw > 0 && wilds == 0 && got == 0) break;
  }
  return stored;
}

// Scores each visible record alone by font consistency with penalties and turns the scores into
// badness. It then asks wildcard_patterns for patterns over the 1, 2, ... m worst records,
// stopping once enough candidates are stored or the list is full.
void candidates_by_alternatives(Suggest& s, WordRecord* word, int m) {
  CharRecord* recs[kMaxItems];
  const int nrec = word_records(word, recs);
  if (nrec == 0) return;
  int score[kMaxItems];
  int highest = 0;
  for (int i = 0; i < nrec; ++i) {
    CharRecord* r = recs[i];
    WordScoreRecord one{};
    one.first = r;
    one.end = r + 1;
    one.char_count = 1;
    one.criteria = uint16_t(s.ctx->pass_mask);
    int v = word_font_consistency(s.ctx, &one);
    const int c = r->code;
    if (is_digit(c)) v -= 100;
    // Short thin strokes and small c or e are distrusted: an i of height 10 loses 209 and one of
    // height 21 loses nothing, while a c of height 5 loses 60. Digits lose 100.
    if ((c == 'i' || c == 'l' || c == 'I' || c == '|') && r->height <= 20) v += 19 * r->height - 399;
    if ((c == 'c' || c == 'e') && r->height <= 10) v += 10 * r->height - 110;
    if (v < 0) v = 0;
    score[i] = v;
    highest = std::max(highest, v);
  }
  int badness[kMaxItems];
  // Every record has badness at least 1, and the worst-fitting one has the most.
  for (int i = 0; i < nrec; ++i) badness[i] = highest + 1 - score[i];

  for (int j = 1; j <= m; ++j) {
    const int before = two_word_count(s.list, s.count);
    if (wildcard_patterns(s.ctx, badness, j, m, recs, nrec, s.list, s.n, &s.count) > 0) {
      s.clean();
      s.raise_wanted(before);
    }
    if (!s.short_of() || s.full()) return;
  }
  // With few records and few candidates, or in full suggestion mode, each record from last to
  // first is tried as the only wildcard. Its badness is raised above every other, so the single
  // mark falls on it.
  if ((nrec < 10 && s.count * nrec < 20) || (s.ctx->mode & kModeSuggestFull)) {
    int worst = 0;
    for (int i = 0; i < nrec; ++i) worst = std::max(worst, badness[i]);
    for (int i = nrec - 1; i >= 0; --i) {
      const int keep = badness[i];
      badness[i] = worst + 1;
      wildcard_patterns(s.ctx, badness, 1, 1, recs, nrec, s.list, s.n, &s.count);
      // Every badness is at least 1, so the record leaves with badness 1.
      badness[i] = keep > 0 ? 1 : keep;
      if (s.full()) {
        s.clean();
        if (!s.short_of() || s.full()) return;
      }
    }
    s.clean();
  }
}

// ---- letter substitutions ------------------------------------------------------------------

constexpr const char* kSubstitutions[] = {"e=c", "c=e", "i=l", "l=i"};

// Recursively tries every combination of e/c and i/l swaps on the records from start onward. Each
// swapped copy, given confidence 100, gets the wildcard search; later records are then swapped on
// top before the record is restored. Only the first matching rule applies to a record, and the
// search stops once enough candidates are stored or the list is full.
void substitute_from(Suggest& s, WordRecord* copy, int start) {
  CharRecord* recs[kMaxItems];
  const int nrec = word_records(copy, recs);
  for (int i = start; i < nrec && s.short_of() && !s.full(); ++i) {
    CharRecord* r = recs[i];
    for (const char* rule : kSubstitutions) {
      if (r->code != rule[0]) continue;
      const CharRecord saved = *r;
      r->code = int16_t(uint8_t(rule[2]));
      r->confidence = 100;
      candidates_by_alternatives(s, copy, 3);
      if (s.short_of()) substitute_from(s, copy, i + 1);
      *r = saved;
      break;
    }
  }
}

// Works on a heap copy of all the word's records, so the swaps never touch the real ones. A word
// without records, or a failed allocation, adds nothing.
void candidates_by_substitution(Suggest& s) {
  const long n = s.word->end - s.word->first;
  if (n <= 0) return;
  auto* copy = static_cast<CharRecord*>(engine_alloc(n, sizeof(CharRecord), 0, nullptr));
  if (!copy) return;
  std::memcpy(copy, s.word->first, sizeof(CharRecord) * size_t(n));
  WordRecord w = *s.word;
  w.first = copy;
  w.end = copy + n;
  substitute_from(s, &w, 0);
  engine_free(copy);
}

// ---- lattice paths -------------------------------------------------------------------------

void candidates_from_lattice(Suggest& s, CandidateLattice* lattice, int items) {
  // Pattern queries per lattice run are limited to lattice_query_budget(items); plain paths cost
  // no budget.
  int budget = lattice_query_budget(items);
  const uint32_t mode = s.ctx->mode;
  if (!((mode & 0x200000) && !(mode & 0x100000))) lattice_collect(lattice, kLatticePaths);
  char path[kTextBytes];
  lattice_first(lattice, path, kTextBytes);
  for (int k = 0; k < kLatticePaths && s.short_of() && !s.full(); ++k) {
    // lattice_first gives the first path; each later one needs lattice_next, and its failure ends
    // the walk.
    if (k > 0 && !lattice_next(lattice, path, kTextBytes)) break;
    const auto* text = reinterpret_cast<const uint8_t*>(path);
    const int len = text_len(text);
    const int wild = count_char(text, kWildcard);
    // Skips paths shorter than 2, shorter than half the word, with more than 3 wildcards, or
    // shorter than twice their wildcards. For 8 items a path needs length 4 or more.
    if (len < 2 || len * 2 < items || wild > 3 || (wild && len < 2 * wild)) continue;
    if (wild) {
      if (budget <= 0) continue;
      --budget;
      query_candidates(s.ctx, text, s.list, s.n, &s.count, kMethodPattern | kMethodNearMiss);
    } else if (word_in_lexicon(s.ctx, text)) {
      store(s.list, s.n, &s.count, text);
    }
  }
}

constexpr int kJoinedCandidates = 6;
constexpr int kJoinedScoreFloor = 20;

// Asks classify_joined_records for up to six readings of the records from first to end taken as
// one glyph. Each usable code is added as a one-letter slot spanning two positions, starting at
// position.
void add_joined(CandidateLattice* lattice, CharRecord* first, CharRecord* end, int position) {
  int32_t found[kJoinedCandidates][4] = {};
  const int n = classify_joined_records(first, end, found, kJoinedCandidates);
  for (int k = 0; k < n; ++k) {
    // A reading scoring under 20 ends the loop, so readings after it are not looked at.
    if (found[k][1] < kJoinedScoreFloor) break;
    if (found[k][0] <= 0 || found[k][0] >= kCodeReject) continue;
    LatticeSlot slot{};
    slot.text[0] = char(found[k][0]);
    slot.covers = 2;
    lattice_add(lattice, slot, position);
  }
}

// Builds a lattice over the word's text, weighted per position by letter-pair score, with extra
// slots at records flagged as join candidates. It then walks the lattice's paths up to four times,
// each time with the skip flag on the next position in score order.
void candidates_by_lattice(Suggest& s, const uint8_t* text, int items) {
  if (items <= 0 || items > kMaxItems) return;
  int16_t scores[kMaxItems];
  const int scored = word_letter_pair_scores(s.ctx, s.word, scores, kMaxItems);
  // The scores must cover exactly the text's positions, or records and text positions would not
  // line up.
  if (scored != items) return;
  int16_t order[kMaxItems];
  score_order(scores, items, order);
  CandidateLattice* lattice = lattice_create(reinterpret_cast<const char*>(text), 10);
  if (!lattice) return;
  // Weights keep the low 15 bits of each score; the scores are already positive.
  for (int i = 0; i < items; ++i) lattice_set_weight(lattice, uint16_t(scores[i] & 0x7FFF), i);
  CharRecord* recs[kMaxItems];
  word_records(s.word, recs);
  for (int i = 0; i < items; ++i) {
    if (!(recs[i]->flags & kCharJoinCandidate)) continue;
    // The letter may be half of a glyph split in two: the readings of it
    // joined with its neighbours, each covering both positions.
    if (i > 0 && !(recs[i - 1]->flags & kCharHasAlt)) add_joined(lattice, recs[i - 1], recs[i] + 1, i - 1);
    if (i + 1 < items) add_joined(lattice, recs[i], recs[i + 1] + 1, i);
    // The letter may be a piece too many: offer its deletion, and the
    // letter itself again so that paths still reach it.
    LatticeSlot none{};
    none.covers = 1;
    lattice_add(lattice, none, i);
    LatticeSlot self{};
    self.text[0] = char(text[i]);
    self.covers = 1;
    lattice_add(lattice, self, i);
    lattice_set_weight(lattice, uint16_t(lattice_weight(lattice, i) | kLatticeSkipFirst), i);
  }
  // At most four attempts, fewer for short words, and none once the next position in order scores
  // under 11000.
  const int attempts = std::min(4, items);
  int previous = -1;
  for (int k = 0; k < attempts && s.short_of(); ++k) {
    const int pos = order[k];
    if (scores[pos] < kLatticeAttemptFloor) break;
    // The skip flag moves from the previous attempt's position to this one. Join-candidate
    // positions not yet attempted keep theirs.
    if (k > 0) {
      lattice_set_weight(lattice, uint16_t(lattice_weight(lattice, previous) & ~kLatticeSkipFirst),
                         previous);
      lattice_set_weight(lattice, uint16_t(lattice_weight(lattice, pos) | kLatticeSkipFirst), pos);
    }
    previous = pos;
    const int before = two_word_count(s.list, s.count);
    candidates_from_lattice(s, lattice, items);
    s.clean();
    s.raise_wanted(before);
  }
  lattice_free(lattice);
}

// ---- the finish ----------------------------------------------------------------------------

void candidate_case_variants(Suggest& s, const uint8_t* text) {
  // Adds first-letter case variants of the candidates stored before the call whose first letter
  // differs from the word's own. A capitalised form is always stored; a lowered form only when the
  // lexicon holds it. For example, the word "The" with candidate "she" adds "She".
  const int existing = s.count;
  for (int i = 0; i < existing && !s.full(); ++i) {
    uint8_t* c = s.list[i];
    if (!c || !c[0] || c[0] == text[0]) continue;
    uint8_t variant[kTextBytes];
    const int len = std::min(text_len(c), kTextBytes - 1);
    std::memcpy(variant, c, size_t(len));
    variant[len] = 0;
    if (is_lower(c[0])) {
      const int up = to_upper(c[0]);
      if (up == c[0] || up > 255) continue;
      variant[0] = uint8_t(up);
      store(s.list, s.n, &s.count, variant);
    } else if (is_upper(c[0])) {
      const int down = to_lower(c[0]);
      if (down == c[0] || down > 255) continue;
      variant[0] = uint8_t(down);
      if (word_in_lexicon(s.ctx, variant)) store(s.list, s.n, &s.count, variant);
    }
  }
}

bool is_punct(int c) { return code_class(c) & kClassPunct; }

// Adds forms of each existing candidate without its leading punctuation, its trailing punctuation,
// or both: "(word)." yields "word).", "(word" and "word". Empty forms, forms equal to the whole
// candidate and texts already listed are skipped.
void candidate_split_punct(Suggest& s) {
  const int existing = s.count;
  for (int i = 0; i < existing && !s.full(); ++i) {
    const uint8_t* c = s.list[i];
    if (!c) continue;
    const int len = text_len(c);
    int a = 0, b = len;
    while (a < len && is_punct(c[a])) ++a;
    while (b > 0 && is_punct(c[b - 1])) --b;
    const int forms[3][2] = {{a, len}, {0, b}, {a, b}};
    for (const auto& f : forms) {
      if (s.full()) break;
      if (f[1] <= f[0] || (f[0] == 0 && f[1] == len)) continue;
      uint8_t piece[kTextBytes];
      const int n = std::min(f[1] - f[0], kTextBytes - 1);
      std::memcpy(piece, c + f[0], size_t(n));
      piece[n] = 0;
      bool seen = false;
      for (int k = 0; k < s.count && !seen; ++k)
        seen = s.list[k] && std::strcmp(as_chars(s.list[k]), as_chars(piece)) == 0;
      if (!seen) store(s.list, s.n, &s.count, piece);
    }
  }
}

// A space is always allowed, so two-word candidates survive. When an allowed string is given it
// lists the only other codes kept; otherwise code_allowed decides.
bool allowed_code(int c, const uint8_t* allowed) {
  if (c == ' ') return true;
  if (allowed) return strchr(reinterpret_cast<const char*>(allowed), c) != nullptr;
  return code_allowed(c);
}

}  // namespace

// ---- lookups ---------------------------------------------------------------------------------

int word_in_lexicon_direct(EngineHandle* session, const uint8_t* word) {
  // Returns 1 only when the session is open and lexicon_lookup returns 0 for the word in the
  // session's encoding. A null session or word, or an empty word, gives 0.
  if (!session || !word || !word[0] || lexicon_is_open(session) <= 0) return 0;
  uint8_t external[kExternalBytes];
  text_to_external(word, external, kExternalBytes);
  return lexicon_lookup(session, external) == 0 ? 1 : 0;
}

int word_in_lexicon(const PostprocContext* ctx, const uint8_t* word) {
  return ctx ? word_in_lexicon_direct(ctx->session, word) : 0;
}

// Checks the word without its opening and closing characters, cut to 255 bytes. A word made only
// of those gives 0.
int word_in_lexicon_trimmed(const PostprocContext* ctx, const uint8_t* word) {
  const uint8_t* end = word + text_len(word);
  const uint8_t* s = text_skip_openers(word, end);
  const uint8_t* e = text_back_over_closers(s, end);
  if (e <= s) return 0;
  uint8_t core[kExternalBytes];
  const int n = int(std::min<long>(e - s, kExternalBytes - 1));
  std::memcpy(core, s, size_t(n));
  core[n] = 0;
  return word_in_lexicon(ctx, core);
}

// Splits text at each separator and returns how many parts are known words, storing the number of
// parts in *parts when given. A part counts as known when it is nonempty, its converted length
// reaches min_length and the lexicon holds it. Adjacent separators make empty parts that still
// count toward *parts, and an empty text has one part.
int count_known_parts(const PostprocContext* ctx, const uint8_t* text, int* parts, int min_length,
                      int separator) {
  int known = 0, count = 0;
  const uint8_t* p = text;
  while (true) {
    const uint8_t* q = p;
    while (*q && *q != separator) ++q;
    ++count;
    uint8_t part[kExternalBytes];
    const int n = int(std::min<long>(q - p, kExternalBytes - 1));
    std::memcpy(part, p, size_t(n));
    part[n] = 0;
    uint8_t external[kExternalBytes];
    if (text_to_external(part, external, kExternalBytes) >= min_length && n > 0 &&
        word_in_lexicon(ctx, part))
      ++known;
    if (!*q) break;
    p = q + 1;
  }
  if (parts) *parts = count;
  return known;
}

// ---- words of a line -------------------------------------------------------------------------

namespace {

// All capitals, but none of the abbreviation forms.
bool all_caps_word(const WordRecord* w) {
  return (w->flags & kLexWordAllCaps) && !(w->flags & (kLexWordCapsAbbrev | kLexWordShortAbbrev));
}

// Sets the word's range and the box around its visible records; the box is all zero when no record
// is visible.
void fill_word(WordRecord* w, CharRecord* first, CharRecord* end) {
  w->first = first;
  w->end = end;
  int top = 0, left = 0, bottom = 0, right = 0;
  bool any = false;
  for (CharRecord* p = first; p < end; ++p) {
    if (!char_is_visible(p)) continue;
    const int b = p->top + p->height, r = p->left + p->width;
    if (!any) {
      top = p->top, left = p->left, bottom = b, right = r;
      any = true;
    } else {
      top = std::min(top, int(p->top));
      left = std::min(left, int(p->left));
      bottom = std::max(bottom, b);
      right = std::max(right, r);
    }
  }
  w->top = int16_t(top);
  w->left = int16_t(left);
  w->height = int16_t(bottom - top);
  w->width = int16_t(right - left);
  w->item_count = uint16_t(word_item_count(w));
}

}  // namespace

// Turns each run of records between separators (a space when separator is 0) into a word node,
// inserted in order after `after`. Each word is classified against the word before it. Returns the
// number added, or -1 as soon as the pool has no free node; the words added so far stay linked.
int split_words(CharRecord* first, CharRecord* end, NodePool* pool, ListNode* after, int separator) {
  int added = 0;
  ListNode* last = after;
  CharRecord* p = first;
  // The list head stands for no word before.
  const WordRecord* previous = after == node_pool_list_head(pool) ? nullptr : word_of(after);
  ListNode* first_new = nullptr;
  while (p < end) {
    const int n = items_run_until_char(p, end, separator ? separator : ' ');
    if (n > 0) {
      if (node_pool_free_count(pool) == 0) return -1;
      ListNode* node = node_pool_alloc(pool);
      list_insert_after(list_init(node), last);
      WordRecord* w = word_of(node);
      fill_word(w, p, p + n);
      classify_word(previous, w);
      previous = w;
      last = node;
      if (!first_new) first_new = node;
      ++added;
    }
    p += n;
    const int gap = separator ? items_run_of_char(p, end, separator) : 0;
    p += gap;
    if (n == 0 && gap == 0) ++p;  // a lone separator that ends the line
  }
  // Capitalisation says nothing inside a stretch of capitals.
  if (added > 0) {
    ListNode* head = node_pool_list_head(pool);
    // For each new word, the neighbours are its previous and next words; at either end of the
    // list, the two nearest words on the other side are used. When both are all-caps words, the
    // word loses its short-capitals and capitalised flags, so the middle of "NEW YORK CITY" loses
    // them.
    for (ListNode* node = first_new;; node = node->next) {
      ListNode* a = node->prev != head ? node->prev : nullptr;
      ListNode* b = node->next != head ? node->next : nullptr;
      if (!a && b) a = b->next != head ? b->next : nullptr;
      if (!b && a) b = a->prev != head ? a->prev : nullptr;
      if (a && b && a != node && b != node && all_caps_word(word_of(a)) && all_caps_word(word_of(b)))
        word_of(node)->flags &= uint16_t(~(kLexWordShortCaps | kLexWordCapitalised));
      if (node == last) break;
    }
  }
  return added;
}

// Sets the word's flags from its visible records and the previous word, replacing any flags it
// had. It may also clear the previous word's short-abbreviation flag.
void classify_word(const WordRecord* previous, WordRecord* word) {
  uint16_t f = kLexWordClassOther | kLexWordClassText;
  for (CharRecord* p = word->first; p < word->end; ++p) {
    if (!char_is_visible(p)) continue;
    if (p->code == kCodeReject) f |= kLexWordHasReject;
    if (p->line_flags & kLineRechecked) f |= kLexWordRechecked;
    if (p->line_flags & kLineUncertain) f |= kLexWordNonText;
    // A hyphen that ends the line without starting a word marks a word broken across lines.
    if (p->code == '-' && (p->line_flags & kLineEnd) && !(p->line_flags & kLineWordStart))
      f |= kLexWordFinalHyphen;
  }
  // The word may start a sentence when the record char_next_visible finds just before the previous
  // word's closing characters is '!', '.' or '?'.
  if (previous) {
    CharRecord* pc = items_back_over_closers(previous->first, previous->end);
    const CharRecord* after = char_next_visible(pc - 1, previous->end);
    if (pc > previous->first && after < previous->end &&
        (after->code == '!' || after->code == '.' || after->code == '?'))
      f |= kLexWordSentenceStart;
  }
  // The core is the visible records between the opening and closing characters. followed_by_stop
  // tells whether the first visible record after the core is a '.'.
  CharRecord* cf = items_skip_openers(word->first, word->end);
  CharRecord* ce = items_back_over_closers(cf, word->end);
  CharRecord* core[kMaxItems];
  int n = 0;
  for (CharRecord* p = cf; p < ce && n < kMaxItems; ++p)
    if (char_is_visible(p)) core[n++] = p;
  const CharRecord* follow = ce < word->end ? char_next_visible(ce - 1, word->end) : word->end;
  const bool followed_by_stop = follow < word->end && follow->code == '.';

  int digits = 0, letters = 0, first_digit = -1, last_digit = -1, first_letter = -1, last_letter = -1;
  for (int i = 0; i < n; ++i) {
    if (is_digit(core[i]->code)) {
      if (first_digit < 0) first_digit = i;
      last_digit = i;
    } else if (is_letter(core[i]->code)) {
      if (first_letter < 0) first_letter = i;
      last_letter = i;
    }
  }
  bool patterns = true;
  if (first_digit >= 0) {
    // Letters and digits counted within their own stretches.
    for (int i = first_digit; i <= last_digit; ++i) digits += is_digit(core[i]->code);
    if (first_letter >= 0)
      for (int i = first_letter; i <= last_letter; ++i) letters += is_letter(core[i]->code);
    const bool long_stretches =
        last_digit - first_digit + 1 >= 4 && first_letter >= 0 && last_letter - first_letter + 1 >= 4;
    // Many letters and digits together leave the word unclassified, for example 4 digits with 4
    // letters. A word with no letters is a number, and when every core record is a digit it is not
    // text either.
    if ((digits > 3 && letters > 3) || (long_stretches && digits > 2 && letters > 2)) {
      patterns = false;
    } else if (letters == 0) {
      f |= kLexWordDigits;
      f &= uint16_t(~kLexWordClassOther);
      bool all = n > 0;
      for (int i = 0; i < n; ++i) all = all && is_digit(core[i]->code);
      if (all) f &= uint16_t(~kLexWordClassText);
      patterns = false;
    }
  }
  const bool starts_capital = n > 0 && is_upper(core[0]->code);
  if (patterns) {
    f &= uint16_t(~kLexWordClassOther);
    int capitals = 0;
    bool letters_only = true, capitalised_shape = true, rest_lower = true, all_letters_caps = true;
    bool caps_abbrev = true, has_wild = false;
    int prev_code = 0;
    for (int i = 0; i < n; ++i) {
      const int c = core[i]->code;
      if (c == kWildcard) has_wild = true;
      const bool up = is_upper(c), letter = is_letter(c);
      if (up) {
        ++capitals;
        if (i > 0 && prev_code != '.') caps_abbrev = false;
      }
      if (!letter) {
        letters_only = false;
        // caps_abbrev holds when every capital after the first follows a '.' and every non-letter
        // is a '.' after a capital; the core "U.S" meets it.
        if (!(c == '.' && i > 0 && is_upper(prev_code))) caps_abbrev = false;
      }
      if (i > 0 && !letter && c != '\'' && c != '-') capitalised_shape = false;
      if (i > 0 && !is_lower(c)) rest_lower = false;
      if (letter && !up) all_letters_caps = false;
      prev_code = c;
    }
    if (has_wild) f |= kLexWordClassOther;
    // Short forms have 1 to 4 core records: "USA" counts as short capitals. A short abbreviation
    // needs a lower-case rest and a '.' right after its core.
    if (n > 0 && n < 5 && letters_only && starts_capital && capitals >= 2) f |= kLexWordShortCaps;
    if (n > 0 && n < 5 && followed_by_stop && rest_lower) f |= kLexWordShortAbbrev;
    if (starts_capital && all_letters_caps) f |= kLexWordAllCaps;
    if (n > 0 && n <= 7 && followed_by_stop && starts_capital && capitals >= 2 && caps_abbrev)
      f |= kLexWordCapsAbbrev;
    if (starts_capital) f |= kLexWordCapitalStart;
    // A capitalised word has three or more records, a capital followed only by letters,
    // apostrophes and hyphens, a first record that is neither uncertain nor rechecked, and no
    // abbreviation form.
    if (n >= 3 && starts_capital && capitalised_shape &&
        !(core[0]->line_flags & (kLineUncertain | kLineRechecked)) &&
        !(f & (kLexWordShortCaps | kLexWordShortAbbrev | kLexWordCapsAbbrev)))
      f |= kLexWordCapitalised;
  } else if (starts_capital) {
    f |= kLexWordCapitalStart;
  }
  if (!starts_capital) f &= uint16_t(~kLexWordSentenceStart);
  // The first word of a list is never capitalised. After that, a capitalised word keeps the flag
  // only when it is not at a sentence start, or when it follows a short abbreviation beginning
  // with a capital.
  if (!previous) {
    f &= uint16_t(~kLexWordCapitalised);
  } else if ((f & kLexWordCapitalised) && (f & kLexWordSentenceStart)) {
    if (previous->flags & kLexWordShortAbbrev) {
      // "Dr. Smith": a title before a name. "end. The": a sentence ends.
      if (previous->flags & kLexWordCapitalStart) {
        f &= uint16_t(~kLexWordSentenceStart);
      } else {
        // The previous word's flags are changed through a const pointer.
        const_cast<WordRecord*>(previous)->flags &= uint16_t(~kLexWordShortAbbrev);
        f &= uint16_t(~kLexWordCapitalised);
      }
    } else {
      f &= uint16_t(~kLexWordCapitalised);
    }
  }
  word->flags = f;
}

// ---- spellings -------------------------------------------------------------------------------

void free_candidates(uint8_t** list, int n) {
  // Frees every slot and nulls it; store requires an empty slot before it will fill it.
  for (int i = 0; i < n; ++i) {
    if (list[i]) engine_free(list[i]);
    list[i] = nullptr;
  }
}

// Frees candidates that are empty or hold a code allowed_code rejects. The rest are sorted by
// strcmp with empty slots last, and repeats are dropped. Returns the number kept, all at the front
// with nulls after.
int candidates_sort_unique(uint8_t** list, int count, const uint8_t* allowed) {
  for (int i = 0; i < count; ++i) {
    uint8_t* c = list[i];
    if (!c) continue;
    bool ok = c[0] != 0;
    for (const uint8_t* p = c; ok && *p; ++p) ok = allowed_code(*p, allowed);
    if (!ok) {
      engine_free(c);
      list[i] = nullptr;
    }
  }
  std::stable_sort(list, list + count, [](const uint8_t* a, const uint8_t* b) {
    if (!a || !b) return a && !b;
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) < 0;
  });
  int out = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t* c = list[i];
    list[i] = nullptr;
    if (!c) continue;
    if (out > 0 && std::strcmp(as_chars(list[out - 1]), as_chars(c)) == 0) {
      engine_free(c);
      continue;
    }
    list[out++] = c;
  }
  return out;
}

// Stores one candidate that reads every visible record as a digit: the first digit among that
// record's confusables. A record without one, or with an unusable code, adds nothing; so does a
// word of 0 or 256 records. Returns 1 when a candidate is stored.
int candidate_as_digits(const WordRecord* word, uint8_t** list, int n, int* count) {
  CharRecord* recs[kMaxItems];
  const int nrec = word_records(word, recs);
  // A word of kMaxItems records may have been cut short by word_records.
  if (nrec == 0 || nrec >= kMaxItems) return 0;
  static const uint8_t kDigits[] = "0123456789";
  uint8_t text[kMaxItems + 1];
  for (int i = 0; i < nrec; ++i) {
    const int code = recs[i]->code;
    if (code >= kCodeReject || code <= 0) return 0;
    uint8_t options[64];
    char_confusables(code, options, kDigits);
    int digit = 0;
    for (const uint8_t* p = options; *p && !digit; ++p)
      if (*p >= '0' && *p <= '9') digit = *p;
    if (!digit) return 0;
    text[i] = uint8_t(digit);
  }
  text[nrec] = 0;
  return store(list, n, count, text) ? 1 : 0;
}

// Counts the positions where text agrees with the record's code, its alternative or a member of
// its set. Returns 0 when the text's length differs from the number of visible records.
int word_lattice_match_score(const uint8_t* text, const WordRecord* word) {
  CharRecord* recs[kMaxItems];
  const int nrec = word_records(word, recs);
  if (text_len(text) != nrec) return 0;
  int score = 0;
  for (int i = 0; i < nrec; ++i) {
    const CharRecord* r = recs[i];
    const int c = text[i];
    // A set agrees with each of its live members.
    if (codes_agree(r->code, c) || (r->alt_code && r->alt_code == c) ||
        (code_is_set(r->code) && set_has_member(*r, c)))
      ++score;
  }
  return score;
}

// Stores document words that agree with more than 75% of the word's items, from the newest entry
// back, stopping when the list is full.
int candidates_from_doc_list(PostprocContext* ctx, const WordRecord* word, uint8_t** list, int n,
                             int* count) {
  const DocWordList* doc = ctx->doc_list;
  if (!doc) return 0;
  const int items = word_item_count(word);
  int stored = 0;
  for (int i = doc->count - 1; i >= 0 && *count < n; --i) {
    const uint8_t* text = doc->entries[i].text;
    // With 8 items a score of 7 passes (700 > 600) and a score of 6 does not.
    if (word_lattice_match_score(text, word) * 100 > 75 * items && store(list, n, count, text))
      ++stored;
  }
  return stored;
}

// Blends s, scaled by 32766 over the pair table's size, with three quarters of the record's font
// consistency, scaled by 32766 over 1000, into e, capped at 32766. For c = 400 and s = 0, e is
// 9829, giving 22937 without an alternative and 29490 with one. With an alternative and e under
// 6553 the score is 32766. The flag bit adds 6553, and the result is capped at 32766.
int char_match_score(const PostprocContext* ctx, CharRecord* record, int s) {
  WordScoreRecord one{};
  one.first = record;
  one.end = record + 1;
  one.char_count = 1;
  one.criteria = uint16_t(ctx->pass_mask);
  const long long c = word_font_consistency(ctx, &one);
  long long m = pair_table_count();
  // An empty pair table counts as size 1, so the division is safe.
  if (m <= 0) m = 1;
  long long e = (s / 4) * 32766LL / m + (3 * c / 4) * 32766LL / 1000;
  if (e > 32766) e = 32766;
  long long score;
  if (!(record->flags & kCharHasAlt))
    score = 32766 - e;
  else
    score = e >= 6553 ? 39319 - e : 32766;
  if (record->flags & 0x400000) score += 6553;
  return int(std::min<long long>(score, 32766));
}

// Gives each visible record, up to n of them, a score from 1 to 32766. The record's pair weight
// under its neighbours' codes (a space at the word's ends) is averaged with its neighbours'
// weights, then passed with the record to char_match_score. Returns the number scored.
int word_letter_pair_scores(const PostprocContext* ctx, const WordRecord* word, int16_t* scores,
                            int n) {
  CharRecord* recs[kMaxItems];
  const int nrec = std::min(word_records(word, recs), n);
  int weight[kMaxItems];
  for (int i = 0; i < nrec; ++i) {
    int left = i > 0 ? recs[i - 1]->code : ' ';
    int right = i + 1 < nrec ? recs[i + 1]->code : ' ';
    const int letter = pair_fold_char(recs[i]->code);
    weight[i] = 0;
    const uint8_t* rec = pair_table_entry(&left, &right);
    // The entry's records are scanned for the folded letter, and a record whose more field is
    // under 2 is the last. If the letter is not found, the weight stays 0.
    while (rec) {
      if (pair_record_char(rec) == letter) {
        weight[i] = pair_record_weight(rec);
        break;
      }
      if (pair_record_more(rec) < 2) break;
      rec += kPairRecordBytes;
    }
  }
  for (int i = 0; i < nrec; ++i) {
    // Integer average over 2 at the ends and 3 inside: weights 10, 20 and 31 give 20 in the
    // middle.
    int sum = weight[i], k = 1;
    if (i > 0) sum += weight[i - 1], ++k;
    if (i + 1 < nrec) sum += weight[i + 1], ++k;
    int v = char_match_score(ctx, recs[i], sum / k);
    // 0 becomes 1, so every score is positive.
    if (v == 0) v = 1;
    scores[i] = int16_t(v);
  }
  return nrec;
}

// Pointer to the first largest value strictly below limit, or null when there is none.
const int16_t* index_of_max_below(const int16_t* values, int n, int limit) {
  const int16_t* best = nullptr;
  for (int i = 0; i < n; ++i)
    if (values[i] < limit && (!best || values[i] > *best)) best = values + i;
  return best;
}

void score_order(const int16_t* scores, int n, int16_t* order) {
  // Each step takes the best of the scores below the last taken, all
  // positions of one score in reading order.
  int limit = 32767 + 1;
  int k = 0;
  // For scores {5, 9, 5, 7}, order becomes 1, 3, 0, 2.
  while (k < n) {
    const int16_t* top = index_of_max_below(scores, n, limit);
    if (!top) break;
    for (int i = 0; i < n && k < n; ++i)
      if (scores[i] == *top) order[k++] = int16_t(i);
    limit = *top;
  }
}

// Full suggestion mode wants n. Otherwise 1 to 3 items want 3, 4 or 5 want 2, longer words want 1
// and no items want 0; the result is always at most n.
int spellings_wanted(int items, uint32_t mode, int n) {
  const int wanted = (mode & kModeSuggestFull) ? n : items <= 0 ? 0 : items <= 3 ? 3 : items <= 5 ? 2 : 1;
  return std::min(wanted, n);
}

// 200 / items, at least 1: 8 items allow 25 pattern queries and 300 items allow 1.
int lattice_query_budget(int items) { return items > 0 ? std::max(1, 200 / items) : 1; }

// Fills list with up to n candidate spellings for word and returns how many; allowed, when given,
// restricts their codes. Each optional stage runs when its forcing mode bit is set, or while fewer
// than wanted are stored and its forbidding bit is clear.
int suggest_words(PostprocContext* ctx, WordRecord* word, uint8_t** list, int n,
                  const uint8_t* allowed) {
  // A word with no records throws.
  if (!word || !word->first || word->first >= word->end) throw_error(kErrSuggestEmptyWord);
  const int w = int(word_item_count(word));
  const int wanted = spellings_wanted(w, ctx->mode, n);
  // Clears the tried texts so each call queries the lexicon afresh.
  free_text_array(ctx->tried);
  uint8_t text[kTextBytes];
  chars_to_text(word->first, word->end, kTextRecheckedAsIs | kTextUncertainAsIs, as_chars(text),
                kTextBytes, ctx->wildcard_text);
  // The text must have one code per item; otherwise no candidates are made and the list is left as
  // it was.
  if (text_len(text) != w || w == 0) return 0;
  free_candidates(list, n);
  Suggest s{ctx, word, list, n, 0, wanted, allowed};
  const uint32_t mode = ctx->mode;

  auto table_runs = [&]() {
    return (mode & 0x10000000) || (s.short_of() && !(mode & 0x20000000));
  };
  if (table_runs()) run_table(s, kFirstTable);
  if ((mode & 0x400000) || (s.short_of() && !(mode & 0x800000))) {
    const int before = two_word_count(s.list, s.count);
    candidates_by_alternatives(s, word, 3);
    s.raise_wanted(before);
  }
  if (table_runs()) run_table(s, kSecondTable);
  if ((mode & 0x4000000) || (s.short_of() && !(mode & 0x8000000))) {
    const int before = two_word_count(s.list, s.count);
    candidates_by_substitution(s);
    s.clean();
    s.raise_wanted(before);
  }
  // The lattice stage always runs when a forcing bit is set; otherwise it runs for words under 10
  // items unless both disabling bits are set.
  const bool lattice_forced = mode & (0x1000000 | 0x100000);
  const bool lattice_off = (mode & 0x200000) && (mode & 0x2000000);
  if (lattice_forced || (s.short_of() && w < 10 && !lattice_off)) candidates_by_lattice(s, text, w);
  if (s.short_of() || (mode & 0x40000000)) {
    if ((mode & 0x40000000) || (!(mode & 0x80000000) && s.short_of()))
      candidate_as_digits(word, s.list, s.n, &s.count);
    if (s.short_of()) candidates_from_doc_list(ctx, word, s.list, s.n, &s.count);
  }
  // Case variants and the final clean run whatever the mode.
  candidate_case_variants(s, text);
  s.clean();
  // Punctuation-stripped forms are added only in the shape inputs' second-job mode.
  if (shape_test_inputs().second_job_mode && !s.full()) {
    candidate_split_punct(s);
    s.clean();
  }
  return s.count;
}
