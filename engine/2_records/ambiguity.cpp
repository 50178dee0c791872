/*
 * Answers questions about a record's ambiguity set by first collecting its live members. For a set
 * code, these are the string members whose bit is set in member_mask after masking with the set's
 * full mask; for a plain code, they are the code alone. Class and shape queries scan that list in
 * string order, so the first matching member wins. Accent composition finds the base letter in
 * accent_compose_table, adds the accent's offset to the row's block and accepts the result only
 * when code_accent maps it back to the same accent.
 */
#include "2_records/ambiguity.h"

#include "2_records/char_codes.h"

namespace {

// Set strings are at most 7 members long, one per mask bit below the top bit.
constexpr int kMaxMembers = kSetStringBytes - 1;

// Fixed room for 7 codes; the member walk never stores more, since it stops at 7 positions.
struct LiveMembers {
  int count = 0;
  int codes[kMaxMembers] = {};
};

// Live members in string order. Mask bits beyond the set's own members are
// ignored, so a damaged mask can never name a byte past the string.
LiveMembers ambiguity_live_members(const CharRecord& rec) {
  LiveMembers live;
  if (!code_is_set(rec.code)) {
    live.codes[live.count++] = rec.code;
    return live;
  }
  const uint8_t* members = set_member_string(rec.code);
  const unsigned mask = rec.member_mask & set_full_mask(rec.code);
  for (int i = 0; i < kMaxMembers && members[i] != 0; ++i) {
    // Once no higher bit is set the walk stops early: with mask 0b101 and four members, positions
    // 0 and 2 are taken, and at position 3 the shifted mask is 0.
    if ((mask >> i) == 0) break;
    if (mask & (1u << i)) live.codes[live.count++] = members[i];
  }
  return live;
}

// A plain record takes part as its own single member; 0 when no live member has any of the bits.
int ambiguity_first_with_class(const CharRecord& rec, uint16_t bits) {
  const LiveMembers live = ambiguity_live_members(rec);
  for (int i = 0; i < live.count; ++i)
    if (code_class(live.codes[i]) & bits) return live.codes[i];
  return 0;
}

}  // namespace

const uint8_t* set_member_string(int code) {
  if (!code_is_set(code)) return nullptr;
  // Set strings are indexed from the first set code.
  return ambiguity_set_strings[code - kFirstSetCode].data();
}

int set_member_count(int code) {
  const uint8_t* members = set_member_string(code);
  if (!members) return 0;
  int n = 0;
  while (n < kMaxMembers && members[n] != 0) ++n;
  return n;
}

// The table is indexed by member count; a plain code has count 0 and takes entry 0.
uint8_t set_full_mask(int code) { return full_mask_table[set_member_count(code)]; }

int set_member_at(const CharRecord& rec, int i) {
  if (!code_is_set(rec.code)) return i == 0 ? rec.code : -1;
  if (i < 0 || i >= kMaxMembers) return -1;
  const unsigned mask = rec.member_mask & set_full_mask(rec.code);
  // With mask 0b101, position 1 gives 0, position 2 gives its member and position 3 or above gives
  // -1; for a plain code only position 0 has a member.
  if ((mask >> i) == 0) return -1;
  if (!(mask & (1u << i))) return 0;
  return set_member_string(rec.code)[i];
}

bool set_has_member(const CharRecord& rec, int c) {
  const LiveMembers live = ambiguity_live_members(rec);
  for (int i = 0; i < live.count; ++i)
    if (live.codes[i] == c) return true;
  return false;
}

int upper_member_of(const CharRecord& rec) { return ambiguity_first_with_class(rec, kClassUpper); }
int lower_member_of(const CharRecord& rec) { return ambiguity_first_with_class(rec, kClassLower); }
int digit_member_of(const CharRecord& rec) { return ambiguity_first_with_class(rec, kClassDigit); }
int accent_mark_of(const CharRecord& rec) { return ambiguity_first_with_class(rec, kClassAccent); }

int descender_member_of(const CharRecord& rec) {
  const LiveMembers live = ambiguity_live_members(rec);
  for (int i = 0; i < live.count; ++i)
    if (code_shape_props(live.codes[i]) & kShapeDescender) return live.codes[i];
  return 0;
}

uint32_t shape_props_of(const CharRecord& rec) {
  if (!code_is_set(rec.code)) return code_shape_props(rec.code);
  // Starts with all 16 low bits set and keeps only the bits every live member has; with no live
  // member, the result stays 0xffff.
  uint32_t props = 0xffff;
  const LiveMembers live = ambiguity_live_members(rec);
  for (int i = 0; i < live.count; ++i) props &= code_shape_props(live.codes[i]);
  return props;
}

bool is_dot_sized(const CharRecord& rec) {
  if (!code_is_set(rec.code)) return (code_shape_props(rec.code) & kShapeDotSized) != 0;
  // The set code's own class must be punctuation before its members are checked.
  if (!(code_class(rec.code) & kClassPunct)) return false;
  const LiveMembers live = ambiguity_live_members(rec);
  for (int i = 0; i < live.count; ++i)
    if (!(code_shape_props(live.codes[i]) & kShapeDotSized)) return false;
  return true;
}

int char_height_class(const CharRecord& rec, int flag) {
  const int code = rec.code;
  if (code_is_set(code)) {
    // These set codes get fixed classes before their members are looked at; 271 depends on flag.
    switch (code) {
      case 267:
      case 284:
      case 291:
      case 292:
      case 293:
        return 1;
      case 271:
        return flag ? 2 : 0;
      default:
        break;
    }
    bool digit = false;
    const LiveMembers live = ambiguity_live_members(rec);
    // Letter members are skipped, a member that is neither letter nor digit gives 0, and any digit
    // member makes the set 3; a set of letters only gives 2.
    for (int i = 0; i < live.count; ++i) {
      const uint16_t cls = code_class(live.codes[i]);
      if (cls & (kClassUpper | kClassLower)) continue;
      if (!(cls & kClassDigit)) return 0;
      digit = true;
    }
    return digit ? 3 : 2;
  }
  const uint16_t cls = code_class(code);
  if (cls & (kClassUpper | kClassLower)) return 2;
  if (cls & kClassDigit) return 3;
  if (code == '/' || code == ':' || code == kCodeReject) return 1;
  return 0;
}

int accent_compose(int base, int accent) {
  if (!(code_class(base) & kClassAccentedForms)) return 0;
  // Only the lone accents from circumflex to ring compose; index is the accent's offset in that
  // range.
  if (accent < kCodeCircumflex || accent > kCodeRing) return 0;
  const int index = accent - kCodeCircumflex;
  for (const AccentComposePair& pair : accent_compose_table) {
    // The table ends at a zero letter, and only the first row for the base letter is tried.
    if (pair.letter == 0) break;
    if (pair.letter != base) continue;
    // The blocks have empty slots and slots holding signs: only a letter
    // the decomposition knows with this accent is a composition.
    const int composed = pair.block + index;
    return code_accent(composed) == kCodeCircumflex + index ? composed : 0;
  }
  // The tilde fallback is reached only when the base letter has no table row.
  if (index == kCodeTilde - kCodeCircumflex) {
    if (base == 'n') return kCodeNTilde;
    if (base == 'N') return kCodeCapNTilde;
  }
  return 0;
}

int accent_compose_for(const CharRecord& rec, int accent) {
  const uint16_t cls = code_class(rec.code);
  // An l-like stroke is checked before the accented-forms class and always composes as the dotless
  // i body.
  if (cls & kClassLStroke) return accent_compose(kCodeDotlessI, accent);
  if (!(cls & kClassAccentedForms)) return 0;
  if (!code_is_set(rec.code)) return accent_compose(rec.code, accent);
  const LiveMembers live = ambiguity_live_members(rec);
  for (int i = 0; i < live.count; ++i) {
    const int composed = accent_compose(live.codes[i], accent);
    if (composed) return composed;
  }
  return 0;
}
