// Substitution rules for words that recognition misread in a familiar way:
// a pattern of one to three codes and its replacement, grouped by the first
// pattern code, one table per word class and language.
#pragma once

#include <cstdint>

struct WordRule {
  char pattern[4];      // 1-3 engine codes, NUL-ended
  char replacement[4];  // 1-3 engine codes, NUL-ended
  int32_t run;          // rules from this one on that start with the same code
  int32_t kind;         // rule_edit_kind of the two lengths
  int32_t min_length;   // applies to words of at least 80 % of this
  int32_t reserved;
};
static_assert(sizeof(WordRule) == 24);

// The four tables of a language, by word class: lower case, all capitals,
// capitalised, digits.
struct WordRuleSet {
  WordRule* tables[4];
  int counts[4];
};

// English (language bits 1 or 2), else Spanish (0x20), else Swedish (0x80);
// null for other languages.
const WordRuleSet* word_rules_for_language(int language);
