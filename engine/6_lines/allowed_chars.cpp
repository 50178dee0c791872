/*
 * Rebuilds two class bits for each job: the bit that bars a code from the text and the bit that
 * says a listed base letter has accented forms. build_allowed_chars first clears the barred bit
 * for codes 1 to the last set code and makes code 0's class word just that bit. It then follows
 * one of two rules. With no string, a language mask decides. With a string, an AllowedSet is grown
 * from the string and from the variant and base rules, and every code outside the set is barred.
 * The string pointer is module state: set_allowed_string writes it, and both set_allowed_chars
 * calls read it.
 */
#include "6_lines/allowed_chars.h"

#include "2_records/ambiguity.h"
#include "2_records/char_codes.h"
#include "2_records/code_maps.h"

namespace {

// Module state: the string of the job in force.
struct AllowedCharsState {
  // Not owned here; it is only stored and handed back.
  const uint8_t* allowed_string = nullptr;
};
AllowedCharsState allowed_state;

void allowed_set_bit(int code, uint16_t bit, bool on) {
  // The table is offset by one, so code c lives in slot c + 1.
  uint16_t& word = char_class_table[code + 1];
  word = on ? static_cast<uint16_t>(word | bit) : static_cast<uint16_t>(word & ~bit);
}

// The allowed set of the string rule: membership plus the order of adding.
struct AllowedSet {
  // Membership, indexed by code.
  bool allowed[256] = {};
  // Marks the codes added by a base rule; only these give a letter its accented-forms bit.
  bool accent_base[256] = {};
  // Codes in the order they were added, count entries long, so the final search finds the earliest
  // accented code.
  uint8_t order[256] = {};
  int count = 0;

  void add(int code) {
    // Zero, out-of-range and repeated codes are dropped, so order holds each code once and never
    // more than 255 entries.
    if (code <= 0 || code > 255 || allowed[code]) return;
    allowed[code] = true;
    order[count++] = static_cast<uint8_t>(code);
  }
  // Any byte after the first of a rule string is allowed.
  bool rule_applies(const uint8_t* rule) const {
    // Byte 0 is the code the rule adds, so the scan starts at 1 and stops at a zero byte or at
    // kAllowedRuleBytes.
    for (int i = 1; i < kAllowedRuleBytes && rule[i] != 0; ++i)
      if (allowed[rule[i]]) return true;
    return false;
  }
  // A set is covered when any of its members (live or not) is marked.
  static bool any_member(const bool* marks, int set_code) {
    const uint8_t* members = set_member_string(set_code);
    for (int i = 0; members[i] != 0; ++i)
      if (marks[members[i]]) return true;
    return false;
  }
};

int allowed_by_language(int language_bits) {
  // The ignored bit is removed first; a mask naming no language falls back to English.
  int bits = language_bits & ~kLanguageIgnoredBit;
  if (!(bits & kLanguageAll)) bits = kLanguageEnglish;
  // Only codes 128 to 255 are tested; codes below 128 keep the cleared bit from
  // build_allowed_chars.
  for (int c = 128; c <= 255; ++c)
    if (!(language_char_masks[c - 128] & bits)) allowed_set_bit(c, kClassNotAllowed, true);
  for (const AccentBaseMask& m : accent_base_masks) {
    // A zero code ends the mask list.
    if (m.code == 0) break;
    // This bit is set or cleared explicitly here, because build_allowed_chars never resets it.
    allowed_set_bit(m.code, kClassAccentedForms, (m.languages & bits) != 0);
  }
  return 0;
}

int allowed_by_string(const uint8_t* string) {
  AllowedSet set;
  // kCodeSeveral is allowed before anything from the string.
  set.add(kCodeSeveral);
  // Only codes with a nonzero class enter the set.
  for (const uint8_t* p = string; *p != 0; ++p)
    if (code_class(*p) != 0) set.add(*p);
  // The rules run once, in list order, so a rule sees only codes added by itself and earlier
  // rules.
  for (const auto& rule : allowed_variant_rules)
    if (set.rule_applies(rule.data())) set.add(rule[0]);
  for (const auto& rule : allowed_base_rules) {
    if (!set.rule_applies(rule.data())) continue;
    set.add(rule[0]);
    set.accent_base[rule[0]] = true;
  }

  for (const AccentBaseMask& m : accent_base_masks) {
    if (m.code == 0) break;
    // A set code gets the bit when any of its members came in through a base rule.
    const bool base = code_is_set(m.code) ? AllowedSet::any_member(set.accent_base, m.code)
                                          : set.accent_base[m.code];
    allowed_set_bit(m.code, kClassAccentedForms, base);
  }

  // The reject (255) stays allowed: it must still reach the text.
  for (int c = 1; c <= 254; ++c)
    if (!set.allowed[c]) allowed_set_bit(c, kClassNotAllowed, true);
  // A set code stays allowed when at least one of its members is allowed.
  for (int c = kFirstSetCode; c <= kLastSetCode; ++c)
    if (!AllowedSet::any_member(set.allowed, c)) allowed_set_bit(c, kClassNotAllowed, true);

  for (int i = 0; i < set.count; ++i)
    if (code_shape_props(set.order[i]) & kShapeAccentAbove) return set.order[i];
  return 0;
}

}  // namespace

int build_allowed_chars(const uint8_t* string, int language_bits) {
  // Only the barred bit is reset here; the accented-forms bit is left to the chosen rule.
  for (int c = 1; c <= kLastSetCode; ++c) allowed_set_bit(c, kClassNotAllowed, false);
  // This assignment overwrites the whole class word of code 0.
  char_class_table[0 + 1] = kClassNotAllowed;
  return string ? allowed_by_string(string) : allowed_by_language(language_bits);
}

char* filter_text_to_engine_codes(char* text) {
  if (!text) return nullptr;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    const int code = char_from_external(static_cast<uint8_t>(*in));
    // out never runs ahead of in, so the string can be compacted in place.
    if (code == 127) continue;  // no engine code for this byte
    *out++ = static_cast<char>(code);
  }
  *out = '\0';
  return text;
}

const uint8_t* allowed_string() { return allowed_state.allowed_string; }

void set_allowed_string(const uint8_t* string) { allowed_state.allowed_string = string; }

int set_allowed_chars_for_language(int language_bits) {
  return build_allowed_chars(allowed_state.allowed_string, language_bits);
}

int set_allowed_chars_by_index(int index, int language_bits) {
  // The set is rebuilt only for a negative index.
  if (index >= 0) return 0;
  return build_allowed_chars(allowed_state.allowed_string, language_bits);
}
