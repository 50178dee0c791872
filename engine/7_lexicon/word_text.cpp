/*
 * Sorts character codes into word openers, closers and separators, trims those from the ends of
 * byte texts and of record spans, and relates a word's character records to positions in a text.
 * ASCII codes are tested against a string and higher codes against short code lists. The record
 * versions pass over invisible records, and the text scanners read the records' word-start,
 * word-end and line-end flags.
 */
#include "7_lexicon/word_text.h"

#include <cstring>

#include "2_records/char_codes.h"
#include "2_records/char_visible.h"

namespace {

bool in_list(int code, const char* ascii, const int* high, int n) {
  // Only codes 1 to 127 go to strchr, since code 0 would match the string's terminator; any other
  // code is looked for in the high list alone.
  if (code > 0 && code < 128 && strchr(ascii, code)) return true;
  for (int i = 0; i < n; ++i)
    if (high[i] == code) return true;
  return false;
}

constexpr int kOpenersHigh[] = {154, 152, 191, 139, 167};
constexpr int kClosersHigh[] = {153};
constexpr int kSeparatorsHigh[] = {138};

}  // namespace

const LigatureEntry* ligature_of_code(int code) { return code_ligature(code); }

const LigatureEntry* ligature_of_text(const char* text, int bound) {
  if (!text || !*text) return nullptr;
  size_t n = strlen(text);
  // A bound of 0 or more caps the compared length at bound + 1 characters, and a negative bound
  // keeps the whole text; e.g. a 5-character text with bound 1 gives n = 2.
  if (bound >= 0 && size_t(bound) + 1 < n) n = size_t(bound) + 1;
  for (const LigatureEntry& e : ligature_table) {
    // The scan stops at the table's terminating entry or at the first entry longer than n, so no
    // entry after that one is tried.
    if (e.code == 0 || e.count > n) break;
    if (strncmp(text, e.letters, e.count) == 0) return &e;
  }
  return nullptr;
}

bool word_is_opener(int code) { return in_list(code, "~([{", kOpenersHigh, 5); }
bool word_is_closer(int code) { return in_list(code, ")]};.,?!", kClosersHigh, 1); }
bool word_is_separator(int code) { return in_list(code, "-/:=<>'`\"\\|", kSeparatorsHigh, 1); }

const uint8_t* text_skip_openers(const uint8_t* text, const uint8_t* end) {
  while (text < end && (word_is_opener(*text) || word_is_separator(*text))) ++text;
  return text;
}

const uint8_t* text_back_over_closers(const uint8_t* start, const uint8_t* end) {
  while (end > start && (word_is_closer(end[-1]) || word_is_separator(end[-1]))) --end;
  return end;
}

CharRecord* items_skip_openers(CharRecord* first, CharRecord* end) {
  for (CharRecord* p = first; p < end; ++p) {
    // Invisible records neither stop the scan nor are returned.
    if (!char_is_visible(p)) continue;
    if (!word_is_opener(p->code) && !word_is_separator(p->code)) return p;
  }
  return end;
}

CharRecord* items_back_over_closers(CharRecord* first, CharRecord* end) {
  for (CharRecord* p = end; p > first; --p) {
    const CharRecord* r = p - 1;
    if (!char_is_visible(r)) continue;
    // Returns the position just past the last kept visible record, so invisible records behind it
    // fall outside the trimmed span.
    if (!word_is_closer(r->code) && !word_is_separator(r->code)) return p;
  }
  return first;
}

int items_run_of_char(const CharRecord* first, const CharRecord* end, int c) {
  // A space never forms a run.
  if (c == ' ') return 0;
  int n = 0;
  for (const CharRecord* p = first; p < end && p->code == c; ++p) {
    ++n;
    // The line-end record is counted but ends the run, so a run stops at the end of its line.
    if (p->line_flags & kLineEnd) break;
  }
  return n;
}

int items_run_until_char(const CharRecord* first, const CharRecord* end, int c) {
  int n = 0;
  for (const CharRecord* p = first; p < end; ++p) {
    if (c == ' ') {
      ++n;
      // A word ends here, unless a hyphen ends the line and the word goes on.
      if ((p->line_flags & kLineWordEnd) && !((p->line_flags & kLineEnd) && p->code == '-')) break;
      continue;
    }
    if (p->code == c) break;
    ++n;
    // Here the line-end record itself is counted, and only a line-ending hyphen lets the count go
    // on into the next line.
    if ((p->line_flags & kLineEnd) && p->code != '-') break;
  }
  return n;
}

namespace {

const uint8_t* find_char(const uint8_t* text, const CharRecord* r, bool spaces) {
  const bool edge = r->line_flags & (kLineWordStart | kLineWordEnd);
  for (; *text; ++text) {
    // When neither the code nor an accepted space occurs, the terminator's position is returned.
    if (*text == r->code) return text;
    if (spaces && edge && *text == ' ') return text;
  }
  return text;
}

}  // namespace

const uint8_t* text_find_item_char(const uint8_t* text, const CharRecord* record) {
  return find_char(text, record, true);
}

const uint8_t* text_find_word_char(const WordRecord* word, const uint8_t* text) {
  const uint8_t* text_end = text + strlen(reinterpret_cast<const char*>(text));
  // A word of zero or one record matches nowhere, so the answer is the text's terminator.
  if (word->end - word->first <= 1) return text_end;
  const uint8_t* best = text_end;
  for (const CharRecord* r = word->first; r < word->end; ++r) {
    const bool starts = r->line_flags & kLineWordStart, ends = r->line_flags & kLineWordEnd;
    // A space matched only because the word starts (or ends) there says
    // nothing: the search goes on behind it.
    const bool pass_spaces = (r == word->first && starts && !ends) || (r == word->end - 1 && ends && !starts);
    const uint8_t* p = find_char(text, r, !pass_spaces);
    // The answer is the earliest position that any record of the word matches. A record that
    // matches nothing gives text_end, which leaves best unchanged.
    if (p < best) best = p;
  }
  return best;
}
