// Ambiguity sets: member strings, member queries and accent composition.
//
// A record whose code is a set (256..311) keeps in its member_mask which of
// the set's members are still possible (bit i for the member at position i).
// The queries walk those live members in string order. A plain code counts
// as its own single member: its member_mask byte may hold a pending set to
// fall back to, which is no mask of live members and is never read here.
#pragma once

#include <cstdint>

#include "1_base/records.h"

// Member string of a set code (zero-terminated engine codes); null otherwise.
const uint8_t* set_member_string(int code);
// Number of members of a set code; 0 otherwise.
int set_member_count(int code);
// Mask with every member of a set live; 0 for a plain code.
uint8_t set_full_mask(int code);

// The member at position i when it is live; 0 when it is not; -1 when no
// member at position i or above is live.
int set_member_at(const CharRecord& rec, int i);
// A plain record: its code is c; a set: c is a live member.
bool set_has_member(const CharRecord& rec, int c);

// First live member that is upper case, lower case, a digit, or reaches the
// descender line; 0 when none.
int upper_member_of(const CharRecord& rec);
int lower_member_of(const CharRecord& rec);
int digit_member_of(const CharRecord& rec);
int descender_member_of(const CharRecord& rec);

// A lone accent (or accent-like member) of the record; 0 when none.
int accent_mark_of(const CharRecord& rec);

// Shape properties of a plain code; for a set, only the properties that all
// live members share.
uint32_t shape_props_of(const CharRecord& rec);

// The record is dot-sized: a plain code by its shape; a set that is
// punctuation and whose live members are all dot-sized.
bool is_dot_sized(const CharRecord& rec);

// Height class 0..3 used when counting a word's letters and digits:
// 1 signs of cap or tall height, 2 letters, 3 digits, 0 anything else.
// flag decides set 271 (i j ;), a letter only in the later rounds.
int char_height_class(const CharRecord& rec, int flag);

// The accented letter of base with a lone accent (128..133), or 0 when the
// base has no accented forms in this job or that letter does not exist.
int accent_compose(int base, int accent);
// The same for a record: an l-like stroke composes as the dotless i body, a
// set as its first live member that composes.
int accent_compose_for(const CharRecord& rec, int accent);
