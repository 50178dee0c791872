// Accent codes of the engine's accented letters.
//
// Read from the character tables: for codes 128..255 the base letter and
// the lone accent (128 circumflex, 129 diaeresis, 130 grave, 131 acute,
// 132 tilde, 133 ring), and per base letter its accented forms with the
// languages each belongs to.
#pragma once

#include <cstdint>

// Base letter of an accented code; 0 for codes below 128 and codes that
// are no accented letter.
int accent_base_letter(int code);
// The lone accent an accented code carries (128..133); 0 likewise.
int accent_mark_code(int code);

// Longest output of list_accent_variants: the letter, 6 forms, the zero.
constexpr int kAccentVariantsBytes = 8;

// out = letter, then each accented form of the letter (a A e E i I o O u
// U n N y Y) whose languages share a bit with the job's language bits, in
// code order, then a zero. Returns the number of forms written.
int list_accent_variants(int letter, uint8_t* out);
