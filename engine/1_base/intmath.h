// Integer routines: rounded percentages and division, first extreme of a
// 16-bit array, histogram median, and 64-bit fixed point held as a pair of
// 32-bit words. Division truncates toward zero; every result is defined for
// every input (no signed overflow inside).
#pragma once

#include <cstdint>

// (100a + (b >> 1)) / b; 0 when b is 0. Callers keep 100a within 32 bits.
int percent_of(int a, int b);
// As percent_of, but -100 for a < 0 and 100 otherwise when b is 0.
int percent_of_signed(int a, int b);
// a / b rounded half away from zero for b > 0: (a + (b >> 1)) / b, or
// (a - (b >> 1)) / b for a < 0. 0 when b is 0.
int div_round(int a, int b);

// The first largest (smallest) of n values: a later equal value does not
// win. The first element for n of 1 or less.
const int16_t* index_of_max16(const int16_t* values, int n);
const int16_t* index_of_min16(const int16_t* values, int n);
inline int16_t* index_of_max16(int16_t* values, int n) {
  return const_cast<int16_t*>(index_of_max16(static_cast<const int16_t*>(values), n));
}
inline int16_t* index_of_min16(int16_t* values, int n) {
  return const_cast<int16_t*>(index_of_min16(static_cast<const int16_t*>(values), n));
}

// Index of the entry at which the running sum of the counts first reaches
// (total + 1) >> 1. -1 when total is 0 or less, or when the n entries do not
// hold that much.
int histogram_median_index(const uint16_t* counts, int total, int n);

// A signed 64-bit value as two words: the high word carries the sign; as
// 32.32 fixed point it is the integer part and the low word the fraction.
struct Fx64 {
  int32_t high;
  uint32_t low;
};

inline bool operator==(const Fx64& a, const Fx64& b) { return a.high == b.high && a.low == b.low; }

Fx64 fx64_make(int32_t high, uint32_t low);
// Two's-complement negation (the most negative value stays itself).
Fx64 fx64_neg(int32_t high, uint32_t low);
// Sum and difference, wrapping at 64 bits.
Fx64 fx64_add(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low);
Fx64 fx64_sub(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low);
// (|a| x |b|) >> shift over the full 128-bit product, kept to its low 64
// bits and negated when exactly one operand is negative. Shift 32 gives the
// 32.32 product; a shift below 0 counts as 0, one of 128 or more gives 0.
Fx64 fx64_mul(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low, int shift);
// (|a| << frac) / |b| truncated, kept to its low 64 bits and negated when
// exactly one operand is negative. Frac 32 gives the 32.32 quotient; a frac
// below 0 counts as 0. A zero divisor gives all bits set before the sign is
// applied; a quotient that needs more than 256 bits gives 0.
Fx64 fx64_div(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low, int frac);
// Position (0 to 63) of the highest set bit of the pair; -1 for zero.
int fx64_highest_bit(int32_t high, uint32_t low);
