// The word check over the current dictionary, and the case and punctuation
// rules it applies.
//
//   case        lexicon_fold_*, lexicon_scan_case, lexicon_add/strip_case_letter
//   lookups     lexicon_lookup_exact, lexicon_check_part, lexicon_check_compound
//   the check   lexicon_check
#include <cstring>

#include "7_lexicon/lexicon_charset.h"
#include "7_lexicon/lexicon_query.h"
#include "7_lexicon/lexicon_reader.h"
#include "7_lexicon/word_cache.h"

namespace {

// Length of a NUL-ended byte string, read through strlen.
size_t text_len(const uint8_t* s) { return strlen(reinterpret_cast<const char*>(s)); }

// True when any byte before the NUL is a lower-case letter by the code page tables.
bool has_lower(const uint8_t* s) {
  for (; *s; ++s)
    if (lexicon_is_lower(*s)) return true;
  return false;
}

int language() { return lexicon_reader().language_id; }

}  // namespace

// A NUL is never a member, so a scan such as `while (*word && lexicon_in_set(...))` cannot treat
// the terminator as punctuation.
bool lexicon_in_set(const uint8_t* set, uint8_t c) {
  if (c == 0) return false;
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// ---- case ------------------------------------------------------------------------

bool lexicon_capitals_unaccented() {
  // Capitals lose their accents only when the reader has a kind-5 section, and only for language
  // ids 3, 4, 15, 17, 18 and 19.
  if (!lexicon_reader().kind5_present) return false;
  switch (language()) {
    case 3: case 4: case 15: case 17: case 18: case 19:
      return true;
    default:
      return false;
  }
}

// Under that rule, the accented lower-case vowels listed map straight to plain capitals; 0x89 and
// 0xA4 do so only for language 3. Every other character, and every character in other languages,
// goes through the code page upper table.
uint8_t lexicon_fold_upper_char(uint8_t c) {
  if (lexicon_capitals_unaccented()) {
    const int id = language();
    switch (c) {
      case 0x81: case 0x96: case 0x97: case 0xA3:
        return 'U';
      case 0x83: case 0x84: case 0x85: case 0xA0:
        return 'A';
      case 0x82: case 0x88: case 0x8A:
        return 'E';
      case 0x89:
        if (id == 3) return 'E';
        break;
      case 0x8B: case 0x8C: case 0xA1:
        return 'I';
      case 0x93: case 0x94: case 0xA2:
        return 'O';
      case 0xA4:
        if (id == 3) return 'N';
        break;
      default:
        break;
    }
  }
  return lexicon_table_upper(c);
}

void lexicon_fold_upper_word(uint8_t* word) {
  // Sharp s is expanded only in the case-tagged languages (ids 5 and 14).
  const bool sharp_s = lexicon_case_tagged(language());
  for (size_t i = 0; word[i]; ++i) {
    if (sharp_s && word[i] == 0xE1) {
      if (word[i + 1] == 's' || word[i + 1] == 'S') {
        // "ßs" is "SS": the sharp s stands for the first S.
        word[i] = 'S';
        continue;
      }
      // Sharp s becomes two letters S: the rest moves up one byte. The
      // callers' buffers hold one byte beyond a 50-character word.
      const size_t n = text_len(word);
      // Growing the word by one byte would pass the kLexiconMaxWord + 2 byte buffer, so the sharp
      // s becomes a single S instead.
      if (n + 1 >= size_t(kLexiconMaxWord + 2)) {
        word[i] = 'S';
        continue;
      }
      // This moves the rest of the word, NUL included, up one byte. The `++i` then steps over the
      // second S so that it is not folded again.
      memmove(word + i + 1, word + i, n - i + 1);
      word[i] = 'S';
      word[i + 1] = 'S';
      ++i;
      continue;
    }
    word[i] = lexicon_fold_upper_char(word[i]);
  }
}

void lexicon_fold_lower_word(uint8_t* word) {
  for (; *word; ++word) *word = lexicon_table_lower(*word);
}

// Lowers the first letter and appends '2' if it was a capital, or appends '1' if it was lower
// case: "Haus" gives "haus2", "haus" gives "haus1". A word starting with a non-letter is copied
// unchanged. `out` needs n + 2 bytes.
void lexicon_add_case_letter(const uint8_t* word, uint8_t* out) {
  size_t n = text_len(word);
  memcpy(out, word, n + 1);
  if (n == 0) return;
  if (lexicon_is_upper(word[0])) {
    out[0] = lexicon_table_lower(word[0]);
    out[n++] = '2';
  } else if (lexicon_is_lower(word[0])) {
    out[n++] = '1';
  }
  out[n] = 0;
}

// Reverses lexicon_add_case_letter: "haus2" gives "Haus" and "haus1" gives "haus". Any other final
// character leaves the word as it is.
void lexicon_strip_case_letter(uint8_t* word) {
  const size_t n = text_len(word);
  if (n == 0) return;
  if (word[n - 1] == '2') {
    word[0] = lexicon_table_upper(word[0]);
    word[n - 1] = 0;
  } else if (word[n - 1] == '1') {
    word[n - 1] = 0;
  }
}

// Accepts digits and the listed symbols, as long as no symbol directly repeats itself: "12,5%"
// passes and "1..2" fails. The empty word and a lone "." are never numeric.
bool lexicon_is_numeric_word(const uint8_t* word) {
  if (!word[0] || (word[0] == '.' && !word[1])) return false;
  static const char kSymbols[] = "+-=*Xx/%.,:()";
  uint8_t previous_symbol = 0;
  for (; *word; ++word) {
    const uint8_t c = *word;
    if (c >= '0' && c <= '9') {
      previous_symbol = 0;
      continue;
    }
    const bool symbol = strchr(kSymbols, c) != nullptr || c == '$' || c == 0x9C || c == 0xBD || c == 0xBE;
    if (!symbol || c == previous_symbol) return false;
    previous_symbol = c;
  }
  return true;
}

// Leading punctuation is skipped first. `all_capitals` needs no lower-case letter anywhere and a
// capital after the first character, so "A" is `first_capital` only, while "ABC" sets both flags.
LexiconCase lexicon_scan_case(const uint8_t* word) {
  const LexiconReader& r = lexicon_reader();
  while (*word && lexicon_in_set(r.leading, *word)) ++word;
  LexiconCase k{false, false};
  if (!*word) return k;
  k.first_capital = lexicon_is_upper(word[0]);
  bool capital_after_first = false;
  for (size_t i = 1; word[i]; ++i)
    if (lexicon_is_upper(word[i])) capital_after_first = true;
  k.all_capitals = !has_lower(word) && capital_after_first;
  return k;
}

// ---- user-dictionary hooks ------------------------------------------------------

int lexicon_user_lookup(const uint8_t*) { return 8; }

bool lexicon_user_accept(const uint8_t* word) {
  // The user dictionary is consulted only with method bit 0x200; a lookup result of 0 counts as a
  // hit.
  if (!(lexicon_reader().method_mask & 0x200)) return false;
  return lexicon_user_lookup(word) == 0;
}

bool lexicon_user_reject(const uint8_t* word) {
  if (!(lexicon_reader().method_mask & 0x200)) return false;
  return lexicon_user_lookup(word) == 0;
}

// ---- lookups ------------------------------------------------------------------

int lexicon_lookup_exact(const uint8_t* word) {
  LexiconReader& r = lexicon_reader();
  // With bit 0x100 set, the word cache answers first, and hits in the search list are put into the
  // cache. Hits in the extra lists are not cached.
  const bool cached = r.method_mask & 0x100;
  if (cached && word_cache_get(word) == 1) return 1;
  if (lexicon_case_tagged(language())) {
    // A letter that cannot be encoded means the word is not found. Otherwise the query ends with
    // code 255.
    if (!lexicon_encode_word(word)) return 0;
  } else {
    int n = 0;
    for (size_t i = 0; word[i]; ++i)
      if (!lexicon_encode_letter(word[i], r.query, &n)) return 0;
    r.query[n] = 255;
  }
  if (cached) {
    // The search list holds at most 10 sections and ends early at 255.
    for (int i = 0; i < 10 && r.search_list[i] != 255; ++i) {
      r.current_section = r.search_list[i];
      if (lexicon_walk_word()) {
        word_cache_put(word, 1);
        return 1;
      }
    }
  }
  for (int j = 0; j < 3; ++j) {
    // Extra list j is enabled by method bit 0x400 << j (0x400, 0x800, 0x1000); the value 255 marks
    // a list as absent.
    if (!(r.method_mask & (0x400 << j)) || r.extra_lists[0][j] == 255) continue;
    r.current_section = r.extra_lists[0][j];
    if (lexicon_walk_word()) return 1;
  }
  return 0;
}

namespace {

bool found(const uint8_t* word) { return lexicon_lookup_exact(word) || lexicon_user_accept(word); }

}  // namespace

// Returns 1 for a known word, -1 for a word the user dictionary rejects, and 0 otherwise; the
// empty word counts as known. Case-tagged languages try the word as written first, while the
// others accept numeric words before any lookup.
int lexicon_check_part(const uint8_t* word, int) {
  if (!word[0]) return 1;
  const bool tagged = lexicon_case_tagged(language());
  if (tagged) {
    if (lexicon_user_reject(word)) return -1;
    if (found(word)) return 1;
  } else {
    if (lexicon_is_numeric_word(word)) return 1;
    if (lexicon_user_reject(word)) return -1;
  }
  const LexiconCase k = lexicon_scan_case(word);
  uint8_t copy[kLexiconMaxWord + 2];
  const size_t n = text_len(word);
  // Words longer than kLexiconMaxWord are unknown, which keeps the copy inside its buffer.
  if (n > size_t(kLexiconMaxWord)) return 0;
  memcpy(copy, word, n + 1);
  bool starts_capital = k.first_capital;
  // An all-capital word is tried with only its first letter capital ("PARIS" becomes "Paris"), and
  // after that it is handled as a word starting with a capital.
  if (k.all_capitals) {
    lexicon_fold_lower_word(copy + 1);
    if (found(copy)) return 1;
    starts_capital = true;
  }
  if (tagged) {
    // In case-tagged languages, the form with a lowered first letter is checked against the user
    // dictionary alone.
    if (!starts_capital) return 0;
    copy[0] = lexicon_table_lower(copy[0]);
    return lexicon_user_accept(copy) ? 1 : 0;
  }
  // The form with a lowered first letter is tried next ("Paris" and "PARIS" both become
  // "paris"/"pARIS" lowered as above). Only capitalised input is then tried again as written.
  if (starts_capital) copy[0] = lexicon_table_lower(copy[0]);
  if (found(copy)) return 1;
  if (k.all_capitals || k.first_capital)
    if (found(word)) return 1;
  return 0;
}

bool lexicon_has_separators(const uint8_t* word) {
  const int id = language();
  bool hyphen_ids = false;
  switch (id) {
    // The hyphen separates parts in these language ids; '/' and '&' do so only in ids 1, 2 and 8.
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 11: case 14: case 15: case 17: case 37:
      hyphen_ids = true;
      break;
    default:
      break;
  }
  const bool slash_ids = id == 1 || id == 2 || id == 8;
  for (; *word; ++word) {
    if (*word == '-' && hyphen_ids) return true;
    if ((*word == '/' || *word == '&') && slash_ids) return true;
  }
  return false;
}

namespace {

// Applies the same language rule to a one-character string.
bool is_separator(uint8_t c) {
  const uint8_t one[2] = {c, 0};
  return lexicon_has_separators(one);
}

}  // namespace

int lexicon_check_compound(const uint8_t* word) {
  // Without separators, or with a separator at the end, the whole word decides.
  if (!lexicon_has_separators(word)) return lexicon_check_part(word, 1) == 1 ? 1 : 0;
  const size_t n = text_len(word);
  if (n == 0 || n > size_t(kLexiconMaxWord)) return 0;
  if (is_separator(word[n - 1])) return lexicon_check_part(word, 1) == 1 ? 1 : 0;
  uint8_t part[kLexiconMaxWord + 2];
  size_t start = 0;
  // Each part between separators must be known: "well-known" checks "well" and then "known". If
  // any part fails, the whole word is checked as written. Empty parts count as known.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && !is_separator(word[i])) continue;
    // A part is never longer than n, which is at most kLexiconMaxWord, so it fits in `part`.
    memcpy(part, word + start, i - start);
    part[i - start] = 0;
    if (lexicon_check_part(part, 1) != 1) return lexicon_check_part(word, 1) == 1 ? 1 : 0;
    start = i + 1;
  }
  return 1;
}

// ---- the word check ---------------------------------------------------------------

int lexicon_check(const uint8_t* word) {
  LexiconReader& r = lexicon_reader();
  // Returns 0 for a known word, or for one that is empty or all punctuation. It returns 24 for a
  // word that is too long, and 8 for an unknown word or when there is no reader state or method.
  if (!word[0]) return 0;
  if (!r.state || r.method_mask == 0) return 8;

  uint8_t w[kLexiconMaxWord + 2];
  size_t n = 0;
  // Each character is mapped through lexicon_map_char. A word reaching kLexiconMaxWord characters
  // returns 24.
  for (; word[n] && n < size_t(kLexiconMaxWord); ++n) w[n] = lexicon_map_char(word[n], true);
  if (n >= size_t(kLexiconMaxWord)) return 24;
  w[n] = 0;

  // Leading punctuation, and a leading "(c)" as a whole.
  size_t start = 0;
  for (;;) {
    // A "(c)" or "(C)" is removed together with leading punctuation, as many times as it appears.
    if (n - start >= 3 && w[start] == '(' && (w[start + 1] == 'c' || w[start + 1] == 'C') &&
        w[start + 2] == ')') {
      start += 3;
      continue;
    }
    if (start < n && lexicon_in_set(r.leading, w[start])) {
      ++start;
      continue;
    }
    break;
  }
  // Trailing punctuation; a lone '.' or '-' after a word character stays,
  // and a final parenthesised character goes with its parentheses.
  size_t end = n;
  while (end > start) {
    const uint8_t last = w[end - 1];
    // A final "(x)" goes as a unit: "word(s)" becomes "word".
    if (end - start >= 3 && last == ')' && w[end - 3] == '(') {
      end -= 3;
      continue;
    }
    if (!lexicon_in_set(r.trailing, last)) break;
    // A '.' or '-' stays when the character before it is a word character. For example, with ','
    // as trailing punctuation, "etc.," keeps "etc.".
    if ((last == '.' || last == '-') && end - start >= 2) {
      const uint8_t before = w[end - 2];
      if (!lexicon_in_set(r.trailing, before) && before != '.' && before != '-') break;
    }
    --end;
  }
  // A word that is nothing but punctuation counts as correct.
  if (end == start) return 0;
  w[end] = 0;
  uint8_t* t = w + start;
  size_t len = end - start;

  const int id = language();
  // For ids 1 and 2, a possessive 's ('S in all-capital words) is cut when the character before
  // the apostrophe is not trailing punctuation: "John's" is checked as "John".
  if ((id == 1 || id == 2) && len >= 3 && t[len - 2] == '\'') {
    const bool caps = lexicon_scan_case(t).all_capitals;
    if (t[len - 1] == (caps ? 'S' : 's') && !lexicon_in_set(r.trailing, t[len - 3])) {
      len -= 2;
      t[len] = 0;
    }
  }

  // A final '.' or '-' is tried first without it and then with it. If both fail, it is dropped
  // before the compound and unaccented checks.
  if (len > 0 && (t[len - 1] == '.' || t[len - 1] == '-')) {
    const uint8_t last = t[len - 1];
    t[len - 1] = 0;
    if (lexicon_check_part(t, 0) == 1) return 0;
    t[len - 1] = last;
    if (lexicon_check_part(t, 0) == 1) return 0;
    t[--len] = 0;
  } else if (lexicon_check_part(t, 0) == 1) {
    return 0;
  }

  if (lexicon_has_separators(t) && lexicon_check_compound(t)) return 0;

  // The last resort is an unaccented match, which needs a kind-5 section. In ids 1 and 2 it
  // applies only to all-capital words.
  if (!r.kind5_present) return 8;
  if ((id == 1 || id == 2) && !lexicon_scan_case(t).all_capitals) return 8;
  return lexicon_check_unaccented(t) ? 0 : 8;
}
