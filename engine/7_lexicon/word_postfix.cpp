/*
 * Corrects the words of a batch's lines in place after recognition, one line at a time, through
 * record flags. word_postfix_driver first classifies each line's words and marks those found in
 * the session's dictionary, and a line with too few known words is left as read. On the other
 * lines it cuts unknown words at gaps that stand out and that yield known parts. Then, depending
 * on resolution and language, it either rewrites one spot of a word with a substitution rule that
 * makes the word known, which can change the line's record count, or swaps the letter of a whole
 * glyph group for its look-alike. The later passes read the class and known bits set by the first
 * pass. A word that ends a line with a hyphen makes the run-on split skip the first word of the
 * next line.
 */
#include "7_lexicon/word_postfix.h"

#include <algorithm>
#include <cstring>

#include "1_base/heap.h"
#include "1_base/records.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/page_glyph_store.h"
#include "7_lexicon/word_correct.h"
#include "7_lexicon/word_rules.h"

namespace {

// Limits of the passes: a word of 59 or more records is not split and one of more than 59 is not
// rewritten, a run-on text holds at most 64 characters and a rewritten word at most 60, and glyph
// ids from 3000 on form groups, at most 2000 of them.
constexpr int kWordRecordsMax = 59;
constexpr int kRunonTextMax = 64;
constexpr int kRewriteTextMax = 60;
constexpr int kTextBytes = 256;
constexpr int kFirstGroupId = 3000;
constexpr int kGroupIdsMax = 2000;

bool known(EngineHandle* session, const uint8_t* text) {
  return word_in_lexicon_direct(session, text) != 0;
}

// Empty, newline and vertical-rule codes and deleted records are left out when gaps, text
// positions and glyph groups are counted, and when the last record of a line is looked for.
bool visible(const CharRecord& r) {
  return r.code != kCodeEmpty && r.code != kCodeNewline && r.code != kCodeVerticalRule &&
         !(r.line_flags & kLineDeleted);
}

// The record that ends the word starting at `i` (the next word-end record,
// or the line's last record).
int word_last(const CharRecord* r, int i, int count) {
  int j = i;
  while (j < count - 1 && !(r[j].line_flags & kLineWordEnd)) ++j;
  return j;
}

// A deleted record never opens a word, so its word is passed over even when it is flagged as a
// start.
bool word_starts_at(const CharRecord& r) {
  return (r.line_flags & kLineWordStart) && !(r.line_flags & kLineDeleted);
}

// last is inclusive, hence last + 1; nothing is put between the records' texts.
int word_text(const CharRecord* first, const CharRecord* last, uint8_t* out, int size) {
  return chars_to_text(first, last + 1, 15, reinterpret_cast<char*>(out), size, "");
}

// A word that ends the line with a hyphen; its rest opens the next line.
bool hyphenated(const CharRecord* r, int last, int count) {
  // Steps back over trailing invisible records, stopping at a newline or the first record; the '-'
  // is line-final when it carries the line-end flag, is the last record, or is followed by a
  // newline or by a record flagged rechecked.
  int k = last;
  while (k > 0 && !visible(r[k]) && r[k].code != kCodeNewline) --k;
  if (r[k].code != '-') return false;
  return (r[k].line_flags & kLineEnd) || k + 1 >= count || r[k + 1].code == kCodeNewline ||
         (r[k + 1].line_flags & kLineRechecked);
}

bool is_punct(int c) { return (code_class(c) & kClassPunct) != 0; }
bool is_upper(int c) { return (code_class(c) & kClassUpper) != 0; }
bool is_lower(int c) { return (code_class(c) & kClassLower) != 0; }
bool is_digit(int c) { return (code_class(c) & kClassDigit) != 0; }
bool is_letter(int c) { return is_upper(c) || is_lower(c); }

}  // namespace

// ---- word classes ------------------------------------------------------------------

int classify_word_text(const uint8_t* text) {
  // Class numbers read by word_class_flag: 6 for two characters or fewer, 5 mostly punctuation, 2
  // capitals, 1 lower case, 3 digits, 4 capitalised, 8 otherwise; a character in no class counts
  // in l but in no tally.
  const int n = int(std::strlen(reinterpret_cast<const char*>(text)));
  if (n <= 2) return 6;
  int punct = 0, upper = 0, lower = 0, digits = 0;
  for (int i = 0; i < n; ++i) {
    const int c = text[i];
    if (is_punct(c))
      ++punct;
    else if (is_upper(c))
      ++upper;
    else if (is_lower(c))
      ++lower;
    else if (is_digit(c))
      ++digits;
  }
  // Mostly punctuation: "..." (n 3, punct 3) gives 5, while "a.b.c.d" (n 7, punct 3, 6 < 7) goes
  // on.
  if ((n == 3 && punct >= 2) || ((n == 4 || n == 5) && punct > 2) || (n > 5 && 2 * punct >= n))
    return 5;
  const int l = n - punct;
  if (upper == l) return 2;
  if (lower == l) return 1;
  if (digits == l) return 3;
  // "Hello": l 5, four lower-case letters (2 x 4 >= 5) and a capital first, so 4.
  if (2 * lower >= l && is_upper(text[0])) return 4;
  // Near-uniform case allows two misfits above four characters and one for three or four; "ABCdE"
  // has l 5, tolerance 3 and four capitals, so 2.
  const int tolerance = l > 4 ? l - 2 : l >= 3 ? l - 1 : l;
  if (upper >= tolerance) return 2;
  if (lower >= tolerance) return 1;
  return digits < l ? 8 : 3;
}

// Classes 5, 6 and 8 get no flag, so such words match no rule table.
int word_class_flag(int word_class) {
  switch (word_class) {
    case 1: return kWordClassLower;
    case 2: return kWordClassCaps;
    case 4: return kWordClassCapitalised;
    case 3: return kWordClassDigits;
    default: return 0;
  }
}

int classify_line_words(CharRecord* records, int count, EngineHandle* session) {
  // Bits 0x7C of each record are cleared before the words are marked again; each word's flags then
  // go onto all of its records.
  for (int i = 0; i < count; ++i) records[i].word_flags &= uint8_t(~0x7C);
  int words = 0, found = 0;
  for (int i = 0; i < count; ++i) {
    if (!word_starts_at(records[i])) continue;
    const int last = word_last(records, i, count);
    uint8_t text[kTextBytes];
    word_text(records + i, records + last, text, kTextBytes);
    uint8_t flags = uint8_t(word_class_flag(classify_word_text(text)));
    ++words;
    // An empty text is not looked up and stays unknown.
    if (text[0] && known(session, text)) {
      flags |= kWordKnown;
      ++found;
    }
    for (int k = i; k <= last; ++k) records[k].word_flags |= flags;
    i = last;
  }
  // 1 (leave the line) when fewer than a quarter of its words are known or it has none: of 10
  // words, 2 known gives 8 < 10 and 1, while 3 known gives 12 >= 10 and 0.
  return 4 * found < words || words == 0 ? 1 : 0;
}

// ---- run-together words ---------------------------------------------------------------

int split_allowed_between(int a, int b) {
  const bool la = is_letter(a), lb = is_letter(b);
  const bool da = is_digit(a), db = is_digit(b);
  const bool pa = is_punct(a), pb = is_punct(b);
  if (la && lb)
    return !(a == 'i' || a == 'l' || a == 'I' || b == 'i' || b == 'l' || b == 'I' || a == 'L');
  if (pa && pb && a != b) return ((a == '\'' || a == ',') && b == '(') || (a == '.' && b == '$');
  if (pa && db) return a == ',' || a == ':';
  if (da && pb) return b == '(';
  if (da && db) return !(a == '0' || a == '1' || b == '0' || b == '1');
  if (pa && lb) return a == '\'' || a == ':';
  if (la && pb) return b == '\'' || b == '_';
  if (la && db) return 0;
  if (da && lb) return 1;
  return a != 127 && b != 127;
}

// Bins take values clamped to 0..63, while largest clamps to 0..64; every result is in tenths of
// the input unit.
void gap_statistics(const int* values, int n, GapStatistics* out) {
  int bins[64] = {};
  int largest = 0;
  for (int i = 0; i < n; ++i) {
    const int v = std::clamp(values[i], 0, 63);
    ++bins[v];
    largest = std::max(largest, std::min(std::max(values[i], 0), 64));
  }
  int median = 0, k = 0;
  if (n > 0) {
    int cum = 0;
    for (k = 0; k < 64; ++k) {
      cum += bins[k];
      if (2 * cum >= n) break;
    }
    k = std::min(k, 63);
    const int g = bins[k];
    // Median interpolated within bin k: for {2,2,3,9}, n 4, cum reaches 2 at k 2 with g 2, so 20 -
    // 5 + (20 + 20 - 20) / 2 = 25, that is 2.5.
    median = g ? 10 * k - 5 + (10 * g + 5 * n - 10 * cum) / g : 10 * k;
  }
  // Drop what lies beyond the longest stretch of more than two empty bins
  // above the median.
  int cut = 64, best = 2;
  // cut becomes the first filled bin after the longest run of three or more empty bins above the
  // median's bin (the first of equal runs), and a run reaching bin 63 never sets it; for {2,2,3,9}
  // bins 4..8 are empty, so cut is 9 and the 9 is dropped.
  for (int b = k + 1; b < 64;) {
    if (bins[b]) {
      ++b;
      continue;
    }
    int e = b;
    while (e < 64 && !bins[e]) ++e;
    if (e - b > best && e < 64) {
      best = e - b;
      cut = e;
    }
    b = e;
  }
  long sum = 0, squares = 0;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const int v = std::clamp(values[i], 0, 63);
    if (v >= cut) continue;
    sum += 10L * v;
    squares += 100L * v * v;
    ++kept;
  }
  int deviation = 0;
  if (kept > 0) {
    // For the kept {2,2,3}: mean 70 / 3 = 23, variance 1700 / 3 - 529 = 37, in hundredths.
    const long mean = sum / kept;
    long variance = squares / kept - mean * mean;
    if (variance < 0) variance = 0;
    long s = 0;
    while ((s + 1) * (s + 1) <= variance) ++s;
    if (s * s + s < variance) ++s;
    deviation = int(s);
  }
  // Median and largest are kept at least 1.
  out->median = std::max(median, 1);
  out->deviation = deviation;
  out->largest = std::max(10 * largest, 1);
}

// With median 25 and deviation 6: m = 55, d = 10, (55 + 25 + (55 + 50 + 10) / 2) / 2 = 68, so a
// gap must exceed 6.8; with median at least 1 the result is never below 44.
int split_threshold(const GapStatistics& s) {
  const int m = std::max(11 * s.deviation / 2, 55);
  const int d = std::max(s.deviation, 10);
  return (m + s.median + (m + 2 * s.median + d) / 2) / 2;
}

namespace {

// One word laid out per character: its text, the record each character comes from, the gap before
// it and that record's width.
struct RunonWord {
  uint8_t text[kRunonTextMax + 1];
  int record[kRunonTextMax];  // record index of each character
  int gap[kRunonTextMax];
  int width[kRunonTextMax];
  int length;
};

// The word's text with a record and a gap per character; false when the
// word is too long for the buffers.
bool runon_prepare(const CharRecord* r, int first, int last, RunonWord* w) {
  if (last - first + 1 >= kWordRecordsMax) return false;
  w->length = 0;
  int previous = -1;
  for (int i = first; i <= last; ++i) {
    if (!visible(r[i])) continue;
    uint8_t piece[kTextBytes];
    const int n = chars_to_text(r + i, r + i + 1, 15, reinterpret_cast<char*>(piece), kTextBytes, "");
    if (w->length + n > kRunonTextMax) return false;
    for (int k = 0; k < n; ++k) {
      // Gap codes: -3 before the first character, -2 inside one record's text, -4 after a line-end
      // record, -1 for overlapping boxes, else the pixel gap from the previous visible record's
      // right edge.
      int gap;
      if (previous < 0)
        gap = -3;
      else if (k > 0)
        gap = -2;
      else if (r[previous].line_flags & kLineEnd)
        gap = -4;
      else {
        gap = r[i].left - (r[previous].left + r[previous].width);
        if (gap < 0) gap = -1;
      }
      w->text[w->length] = piece[k];
      w->record[w->length] = i;
      w->gap[w->length] = gap;
      w->width[w->length] = r[i].width;
      ++w->length;
    }
    previous = i;
  }
  w->text[w->length] = 0;
  return w->length > 0;
}

// Marks (1) at the positions where the gap stands out of the word's gaps.
int runon_find_splits(const RunonWord& w, uint8_t* marks) {
  const int n = w.length;
  std::memset(marks, 0, size_t(n));
  if (n < 2) return 0;
  int g[kRunonTextMax], s[kRunonTextMax];
  // Junction i (1..n-1) is stored at i-1: the gap clamped at 0, and the gap plus a quarter of both
  // widths.
  for (int i = 1; i < n; ++i) {
    g[i - 1] = std::max(w.gap[i], 0);
    s[i - 1] = w.gap[i] + ((w.width[i - 1] + w.width[i]) >> 2);
  }
  GapStatistics sg, ss;
  gap_statistics(g, n - 1, &sg);
  gap_statistics(s, n - 1, &ss);
  const int tg = split_threshold(sg), ts = split_threshold(ss);
  // No mark when even the largest junction stays under either threshold.
  if (sg.largest < tg || ss.largest < ts) return 0;
  int marked = 0;
  for (int i = 1; i < n; ++i)
    if (10 * g[i - 1] > tg && 10 * s[i - 1] > ts && split_allowed_between(w.text[i - 1], w.text[i])) {
      marks[i] = 1;
      ++marked;
    }
  return marked;
}

}  // namespace

// A mark stays when a part beside it is known and the known parts beside
// it hold at least 3 characters together.
int test_split_point(uint8_t* marks, const uint8_t* text, int length, EngineHandle* session) {
  // cuts holds 0, each marked position and the length, giving n parts.
  int cuts[kRunonTextMax + 2], n = 0;
  cuts[n++] = 0;
  for (int i = 1; i < length; ++i)
    if (marks[i]) cuts[n++] = i;
  cuts[n] = length;
  int part_known[kRunonTextMax + 1];
  for (int p = 0; p < n; ++p) {
    uint8_t part[kRunonTextMax + 1];
    const int len = cuts[p + 1] - cuts[p];
    std::memcpy(part, text + cuts[p], size_t(len));
    part[len] = 0;
    // A known part keeps its length; an unknown or empty one counts 0.
    part_known[p] = len > 0 && known(session, part) ? len : 0;
  }
  int kept = 0;
  // Each mark is judged against the parts of the first cutting: "oftheir" cut at 2 gives known
  // "of" (2) and "their" (5), 7 >= 3, kept; "axyz" cut at 1 gives "a" (1) and an unknown rest, 1 <
  // 3, dropped.
  for (int p = 1; p < n; ++p) {
    const int left = part_known[p - 1], right = part_known[p];
    if ((left || right) && left + right >= 3)
      ++kept;
    else
      marks[cuts[p]] = 0;
  }
  return kept;
}

namespace {

// skip_first passes over the line's first word, the rest of a hyphenated word from the line
// before.
int split_runon_words_from(CharRecord* r, int count, EngineHandle* session, bool skip_first) {
  bool skip_next = skip_first;
  int i = 0;
  for (; i < count; ++i) {
    if (!word_starts_at(r[i])) continue;
    const int last = word_last(r, i, count);
    const bool skip = skip_next;
    skip_next = false;
    // A word ending in a line-final hyphen is not cut, and it marks the next word to be skipped.
    if (hyphenated(r, last, count)) {
      skip_next = true;
    } else if (!skip && !(r[last].word_flags & kWordKnown) && last - i + 1 > 3) {
      bool join = false;
      for (int k = i; k <= last; ++k) join = join || (r[k].line_flags & kLineJoinNext);
      RunonWord w;
      uint8_t marks[kRunonTextMax];
      if (!join && runon_prepare(r, i, last, &w) && runon_find_splits(w, marks) > 0 &&
          test_split_point(marks, w.text, w.length, session) > 0) {
        // A cut ends a word at the record before the mark and opens one at the mark's record; the
        // parts keep the whole word's class and known bits.
        for (int p = 1; p < w.length; ++p) {
          if (!marks[p]) continue;
          r[w.record[p - 1]].line_flags |= kLineWordEnd;
          r[w.record[p]].line_flags |= kLineWordStart;
        }
      }
    }
    i = last;
  }
  return i;
}

}  // namespace

int split_runon_words(CharRecord* records, int count, EngineHandle* session) {
  return split_runon_words_from(records, count, session, false);
}

// ---- substitution rules --------------------------------------------------------------

int rule_edit_kind(int pattern_length, int replacement_length) {
  // Kind 1..9 from the two lengths, or 10 when either lies outside 1..3: "rn" to "m" gives 3 x 1 +
  // 1 = 4.
  if (pattern_length < 1 || pattern_length > 3 || replacement_length < 1 || replacement_length > 3)
    return 10;
  return 3 * (pattern_length - 1) + replacement_length;
}

// index[c] is the first rule whose pattern begins with byte c (-1 when none), and run counts the
// rules left in its block including itself (3, 2, 1 for three); rules sharing a first byte must
// stand together, since lookups read only the block index points to.
void rule_index_build(int count, WordRule* table, int16_t index[256]) {
  for (int c = 0; c < 256; ++c) index[c] = -1;
  for (int i = 0; i < count; ++i) {
    WordRule& rule = table[i];
    rule.kind = rule_edit_kind(int(std::strlen(rule.pattern)), int(std::strlen(rule.replacement)));
    const uint8_t c = uint8_t(rule.pattern[0]);
    if (i == 0 || uint8_t(table[i - 1].pattern[0]) != c) {
      index[c] = int16_t(i);
      int run = 1;
      while (i + run < count && uint8_t(table[i + run].pattern[0]) == c) ++run;
      for (int k = 0; k < run; ++k) table[i + k].run = run - k;
    }
  }
}

const WordRule* rule_rewrite_word(const uint8_t* word, EngineHandle* session, const WordRule* table,
                                  const int16_t* index, int* position, uint8_t* out) {
  const int n = int(std::strlen(reinterpret_cast<const char*>(word)));
  // Empty words and words over 60 characters are not rewritten, which keeps the rewrite (at most
  // 62 bytes plus NUL) within text.
  if (n == 0 || n > kRewriteTextMax) return nullptr;
  const WordRule* found = nullptr;
  int hits = 0;
  for (int p = 0; p < n; ++p) {
    const int first = index[word[p]];
    if (first < 0) continue;
    for (int k = first; k < first + table[first].run; ++k) {
      const WordRule& rule = table[k];
      // A rule is tried only on words of at least 80% of its min_length: min_length 10 needs 8
      // characters.
      if (n < rule.min_length * 80 / 100) continue;
      const int pl = int(std::strlen(rule.pattern));
      if (p + pl > n || std::memcmp(word + p, rule.pattern, size_t(pl)) != 0) continue;
      const int rl = int(std::strlen(rule.replacement));
      uint8_t text[kRewriteTextMax + 4];
      std::memcpy(text, word, size_t(p));
      std::memcpy(text + p, rule.replacement, size_t(rl));
      std::memcpy(text + p + rl, word + p + pl, size_t(n - p - pl));
      text[n - pl + rl] = 0;
      if (!known(session, text)) continue;
      // Every position and rule whose rewrite is known is a hit; a second hit makes the word
      // ambiguous and nothing is returned.
      if (++hits > 1) return nullptr;
      found = &rule;
      *position = p;
      std::memcpy(out, text, size_t(n - pl + rl + 1));
    }
  }
  return found;
}

namespace {

// The records behind the pattern at text position `at` of the word; false
// when the pattern does not fall on whole one-character records in a row.
bool map_text_to_records(const CharRecord* r, int first, int last, int at, int length, int* start) {
  // Each visible record counts its text length: a glyph-store string its length (0 when absent), a
  // code above 255 its name's length, others 1.
  int pos = 0, found = -1, covered = 0;
  for (int i = first; i <= last; ++i) {
    if (!visible(r[i])) {
      if (found >= 0 && covered < length) return false;
      continue;
    }
    int n = 1;
    if (r[i].code == kCodeString) {
      const char* t = glyph_store_text_by_id(r[i].glyph_id);
      n = t ? int(std::strlen(t)) : 0;
    } else if (r[i].code > 255) {
      n = int(std::strlen(code_name(r[i].code)));
    }
    if (pos == at) found = i;
    // From its start, each pattern character must be a record of its own with no invisible record
    // between; a start falling inside a longer record fails.
    if (found >= 0 && covered < length) {
      if (n != 1) return false;
      if (++covered == length) {
        *start = found;
        return true;
      }
    } else if (pos < at && pos + n > at) {
      return false;
    }
    pos += n;
  }
  return false;
}

// Moves the records from `at` on by `diff` within the line's count.
void records_resize_span(CharRecord* r, int count, int at, int diff) {
  // count - at records move, so the caller must keep count + diff within capacity.
  if (diff > 0)
    std::memmove(r + at + diff, r + at, sizeof(CharRecord) * size_t(count - at));
  else if (diff < 0)
    std::memmove(r + at + diff, r + at, sizeof(CharRecord) * size_t(count - at));
}

// Puts the replacement on the `pl` records from `start`; the line's new
// count, or -1 when the capacity does not allow the growth.
int rule_apply_to_records(CharRecord* r, int count, int capacity, int start, const WordRule& rule) {
  const int pl = int(std::strlen(rule.pattern)), rl = int(std::strlen(rule.replacement));
  // Equal lengths: codes change in place, boxes and flags stay.
  if (pl == rl) {
    for (int k = 0; k < rl; ++k) r[start + k].code = int16_t(uint8_t(rule.replacement[k]));
    return count;
  }
  const int diff = rl - pl;
  if (count + diff > capacity) return -1;
  // The first pattern record is the model for every new record; the box is the union of the
  // pattern records, and low gathers the low byte of their line flags.
  const CharRecord model = r[start];
  int left = r[start].left, right = r[start].left + r[start].width;
  int top = r[start].top, bottom = r[start].top + r[start].height;
  uint16_t low = 0;
  for (int k = 0; k < pl; ++k) {
    const CharRecord& p = r[start + k];
    left = std::min<int>(left, p.left);
    right = std::max<int>(right, p.left + p.width);
    top = std::min<int>(top, p.top);
    bottom = std::max<int>(bottom, p.top + p.height);
    low |= p.line_flags & 0xFF;
  }
  if (pl == 1) {
    // One record split: the parts keep its own box.
    left = model.left;
    right = model.left + model.width;
    top = model.top;
    bottom = model.top + model.height;
  }
  records_resize_span(r, count, start + pl, diff);
  // The box is cut into rl equal slices at least 1 wide: "m" at left 10, width 12 becoming "rn"
  // gives r at 10 and n at 16, each 6 wide.
  const int part = std::max((right - left) / rl, 1);
  const uint16_t ends = kLineWordStart | kLineWordEnd | kLineEnd;
  for (int k = 0; k < rl; ++k) {
    CharRecord& n = r[start + k];
    n = model;
    n.code = int16_t(uint8_t(rule.replacement[k]));
    n.left = int16_t(left + k * part);
    n.width = int16_t(part);
    n.top = int16_t(top);
    n.height = int16_t(bottom - top);
    // Word-start, word-end and line-end bits from low go only to the first (start) or last (ends)
    // new record; the high byte comes from the model.
    n.line_flags = uint16_t((model.line_flags & 0xFF00) | (low & ~ends));
    if (k == 0) n.line_flags |= low & kLineWordStart;
    if (k == rl - 1) n.line_flags |= low & (kLineWordEnd | kLineEnd);
  }
  return count + diff;
}

// Rule table by word class, tested in this order; -1 for words without a class.
int table_of_class(int flags) {
  if (flags & kWordClassLower) return 0;
  if (flags & kWordClassCaps) return 1;
  if (flags & kWordClassCapitalised) return 2;
  if (flags & kWordClassDigits) return 3;
  return -1;
}

}  // namespace

int apply_word_rules(CharRecord* r, int count, int capacity, EngineHandle* session, int language) {
  const WordRuleSet* set = word_rules_for_language(language);
  if (!set) return count;
  // Four 256-entry indexes, one per class table, rebuilt on each call.
  auto* index = static_cast<int16_t*>(engine_alloc(4 * 256, sizeof(int16_t), 0, nullptr));
  if (!index) return count;
  for (int t = 0; t < 4; ++t) rule_index_build(set->counts[t], set->tables[t], index + 256 * t);
  for (int i = 0; i < count; ++i) {
    if (!word_starts_at(r[i]) || r[i].code == kCodeVerticalRule) continue;
    int last = word_last(r, i, count);
    // The class is read from the word's last record, which carries the same flags as the rest of
    // the word.
    const int t = table_of_class(r[last].word_flags);
    // Skipped: hyphenated words, words over 59 records, known words and words without a table.
    if (hyphenated(r, last, count) || last - i + 1 > kWordRecordsMax ||
        (r[last].word_flags & kWordKnown) || t < 0) {
      i = last;
      continue;
    }
    uint8_t text[kTextBytes], rewritten[kTextBytes];
    word_text(r + i, r + last, text, kTextBytes);
    int at = 0, start = 0;
    const WordRule* rule =
        rule_rewrite_word(text, session, set->tables[t], index + 256 * t, &at, rewritten);
    // The pattern must map onto consecutive one-character records, and each word gets at most one
    // rewrite.
    if (rule && map_text_to_records(r, i, last, at, int(std::strlen(rule->pattern)), &start)) {
      const int n = rule_apply_to_records(r, count, capacity, start, *rule);
      if (n >= 0) {
        // The word's end and the line's count move by the growth, so the walk resumes after the
        // rewritten word; a rule that did not fit leaves the word as it was.
        last += n - count;
        count = n;
        for (int k = i; k <= last; ++k) r[k].word_flags |= kWordRewritten;
      }
    }
    i = last;
  }
  engine_free(index);
  return count;
}

// ---- shared glyph shapes on coarse pages ---------------------------------------------------

namespace {

bool word_known_around(CharRecord* r, int count, int at, EngineHandle* session, int* first,
                       int* last) {
  // Backs up to the record flagged as a word start, or to the first record, then forward to the
  // word's end.
  int s = at;
  while (s > 0 && !(r[s].line_flags & kLineWordStart)) --s;
  *first = s;
  *last = word_last(r, at, count);
  uint8_t text[kTextBytes];
  word_text(r + s, r + *last, text, kTextBytes);
  return text[0] && known(session, text);
}

// e and c swap, i becomes l, and l, the default, becomes i.
int partner_of(int c) {
  switch (c) {
    case 'e': return 'c';
    case 'c': return 'e';
    case 'i': return 'l';
    default: return 'i';
  }
}

void fix_group(CharRecord* r, int count, const int* members, int size, EngineHandle* session) {
  // The tally is not reset between letters: with size 6 (half 3), two e and one c, e stops at 2
  // and c reaches 3, so c is chosen and e is its replacement.
  const int half = size / 2;
  int total = 0, chosen = 0;
  for (const int letter : {'e', 'c', 'i', 'l'}) {
    for (int k = 0; k < size; ++k) total += r[members[k]].code == letter;
    if (total >= half) {
      chosen = letter;
      break;
    }
  }
  if (!chosen) return;
  const int replacement = partner_of(chosen);
  int known_before = 0;
  for (int k = 0; k < size; ++k) known_before += (r[members[k]].word_flags & kWordKnown) != 0;
  // A group mostly inside known words is left as read.
  if (known_before > half) return;
  // Each record without the known flag tries the replacement alone.
  int tried = 0, became = 0;
  for (int k = 0; k < size; ++k) {
    CharRecord& m = r[members[k]];
    if (m.word_flags & kWordKnown) continue;
    ++tried;
    const int16_t read = m.code;
    m.code = int16_t(replacement);
    int first = 0, last = 0;
    // One member changes at a time and is restored, so a word holding two members is judged once
    // per member, with the other member still as read.
    if (word_known_around(r, count, members[k], session, &first, &last)) ++became;
    m.code = read;
  }
  // One glyph reads one letter, so the group changes as a whole or not at
  // all: when the replacement makes more words known than the reading had,
  // and most of the words it was tried in. Under another language's
  // dictionary a word or two happen to be known with the partner letter,
  // and one of them turned every e of a line into c.
  if (became <= known_before || 2 * became <= tried) return;
  for (int k = 0; k < size; ++k) {
    CharRecord& m = r[members[k]];
    if (m.word_flags & kWordKnown) continue;
    // Every unknown member changes, even one whose word stays unknown; a word that becomes known
    // gets kWordKnown alone as word flags, replacing its class bits.
    m.code = int16_t(replacement);
    int first = 0, last = 0;
    if (word_known_around(r, count, members[k], session, &first, &last))
      for (int j = first; j <= last; ++j) r[j].word_flags = kWordKnown;
  }
}

}  // namespace

void glyph_group_fix(CharRecord* r, int count, EngineHandle* session, int min_group) {
  // Ids run from 3000 to the current id, at most 2000 of them; nothing is done when the current id
  // is below 3000.
  const int ids = std::min(glyph_store_current_id() - kFirstGroupId + 1, kGroupIdsMax);
  if (ids <= 0 || count <= 0) return;
  // Records sorted by glyph id: a count per id, then the members in
  // reading order.
  auto* starts = static_cast<int*>(engine_alloc(ids + 1, sizeof(int), kAllocZero, nullptr));
  auto* members = static_cast<int*>(engine_alloc(count, sizeof(int), 0, nullptr));
  if (starts && members) {
    // Counting sort: starts[id + 1] counts each group's visible records, the prefix sum turns
    // counts into start offsets, and filling advances starts[id] to its group's end.
    for (int i = 0; i < count; ++i) {
      const int id = r[i].glyph_id - kFirstGroupId;
      if (id >= 0 && id < ids && visible(r[i])) ++starts[id + 1];
    }
    for (int id = 0; id < ids; ++id) starts[id + 1] += starts[id];
    for (int i = 0; i < count; ++i) {
      const int id = r[i].glyph_id - kFirstGroupId;
      if (id >= 0 && id < ids && visible(r[i])) members[starts[id]++] = i;
    }
    // starts[id] now ends group id.
    int from = 0;
    for (int id = 0; id < ids; ++id) {
      const int size = starts[id] - from;
      // Groups smaller than min_group are left; members holds record indexes in reading order.
      if (size >= min_group) fix_group(r, count, members + from, size, session);
      from = starts[id];
    }
  }
  engine_free(members);
  engine_free(starts);
}

// ---- the driver -------------------------------------------------------------------------

void word_postfix_driver(CharRecord* buffer, int* char_count, int* batch_count,
                         CharRecord** records_end, int capacity, LineMetrics* metrics,
                         int line_count, void* session_handle, int language, int dpi) {
  auto* session = static_cast<EngineHandle*>(session_handle);
  if (!buffer || !metrics || !session) return;
  bool previous_hyphen = false;
  for (int line = 0; line < line_count; ++line) {
    // A line runs from its first record to the next newline or the batch's end; a line starting
    // out of range is passed over and leaves the hyphen carry as it was.
    const int start = metrics[line].first_record;
    if (start < 0 || start >= *batch_count) continue;
    int n = 0;
    while (start + n < *batch_count && buffer[start + n].code != kCodeNewline) ++n;
    CharRecord* r = buffer + start;
    // The carry is cleared here, so an empty line breaks it.
    const bool skip_first = previous_hyphen;
    previous_hyphen = false;
    if (n == 0) continue;
    // A line with too few known words keeps its reading, but the hyphen of its last word still
    // carries.
    if (classify_line_words(r, n, session)) {
      int last = n - 1;
      while (last > 0 && !visible(r[last])) --last;
      previous_hyphen = hyphenated(r, last, n);
      continue;
    }
    split_runon_words_from(r, n, session, skip_first);
    // Rules run above 250 dpi for the tested language bits and glyph groups run below 250 dpi; at
    // exactly 250 neither runs.
    if (dpi > 250 && (language & (1 | 2 | 0x20 | 0x80))) {
      // The records behind the line are set aside so that a longer line
      // never overwrites them, and put back behind its new end.
      const int behind = *char_count - (start + n);
      CharRecord* saved = nullptr;
      if (behind > 0)
        saved = static_cast<CharRecord*>(engine_alloc(behind, sizeof(CharRecord), 0, nullptr));
      if (behind <= 0 || saved) {
        if (saved) std::memcpy(saved, r + n, sizeof(CharRecord) * size_t(behind));
        // room is what stays for the line after its start, the records behind it and five spare;
        // when room is below n, n is passed and the line cannot grow.
        const int room = capacity - 5 - start - std::max(behind, 0);
        const int m = apply_word_rules(r, n, std::max(room, n), session, language);
        const int diff = m - n;
        // The saved tail goes back right after the line's new end, so a shrunk line leaves no gap.
        if (saved) std::memcpy(r + m, saved, sizeof(CharRecord) * size_t(behind));
        engine_free(saved);
        // A change in length shifts both counts, the end pointer and every later line's first
        // record.
        if (diff != 0) {
          *char_count += diff;
          *batch_count += diff;
          if (records_end && *records_end) *records_end += diff;
          for (int k = line + 1; k < line_count; ++k)
            metrics[k].first_record = int16_t(metrics[k].first_record + diff);
          n = m;
        }
      }
    } else if (dpi < 250) {
      glyph_group_fix(r, n, session, 3);
    }
    int last = n - 1;
    while (last > 0 && !visible(r[last])) --last;
    // The hyphen of the line's last visible word carries to the next line.
    previous_hyphen = hyphenated(r, last, n);
  }
}
