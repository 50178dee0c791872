/*
 * Integer helpers behind intmath.h: rounded percentages and division, first-extreme search,
 * histogram median and 64-bit fixed point held as a signed high word and an unsigned low word. The
 * fixed-point routines join each pair into one uint64_t, work on that, and split it back.
 * Multiplication and division use the operands' magnitudes, work in 32-bit digits wide enough for
 * the full result, then apply the sign. Widening to int64_t or uint64_t keeps the arithmetic free
 * of signed overflow; `narrow` wraps the results back to 32 bits.
 */
#include "1_base/intmath.h"

#include <bit>
#include <cstdint>

namespace {

// Signed 32-bit result of a 64-bit quotient; values outside the range wrap
// as the 32-bit arithmetic they stand for would.
int narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

uint64_t fx64_bits(int32_t high, uint32_t low) {
  return (uint64_t{static_cast<uint32_t>(high)} << 32) | low;
}

Fx64 fx64_from_bits(uint64_t v) {
  return Fx64{static_cast<int32_t>(static_cast<uint32_t>(v >> 32)), static_cast<uint32_t>(v)};
}

// Magnitude of a pair as an unsigned 64-bit value (the most negative pair
// gives 2^63).
uint64_t fx64_magnitude(int32_t high, uint32_t low) {
  const uint64_t v = fx64_bits(high, low);
  // Two's-complement negation in unsigned arithmetic, so the most negative pair gives 2^63 without
  // overflow.
  return high < 0 ? uint64_t{0} - v : v;
}

Fx64 fx64_apply_sign(uint64_t magnitude, bool negative) {
  return fx64_from_bits(negative ? uint64_t{0} - magnitude : magnitude);
}

// Words of a multi-word number, least significant first.
template <int N>
uint32_t word_or_zero(const uint32_t (&w)[N], int i) {
  return i >= 0 && i < N ? w[i] : 0;
}

}  // namespace

int percent_of(int a, int b) {
  if (b == 0) return 0;
  // Adding half the divisor rounds to nearest: percent_of(1, 3) is (100 + 1) / 3 = 33,
  // percent_of(2, 3) is (200 + 1) / 3 = 67.
  return narrow((int64_t{100} * a + (b >> 1)) / b);
}

int percent_of_signed(int a, int b) {
  if (b == 0) return a < 0 ? -100 : 100;
  return narrow((int64_t{100} * a + (b >> 1)) / b);
}

int div_round(int a, int b) {
  if (b == 0) return 0;
  const int64_t half = b >> 1;
  // Half is moved away from zero before the truncating division: div_round(7, 2) is 8 / 2 = 4,
  // div_round(-7, 2) is -8 / 2 = -4.
  return narrow(a < 0 ? (int64_t{a} - half) / b : (int64_t{a} + half) / b);
}

const int16_t* index_of_max16(const int16_t* values, int n) {
  const int16_t* best = values;
  for (int i = 1; i < n; ++i)
    if (values[i] > *best) best = values + i;
  return best;
}

const int16_t* index_of_min16(const int16_t* values, int n) {
  const int16_t* best = values;
  for (int i = 1; i < n; ++i)
    if (values[i] < *best) best = values + i;
  return best;
}

int histogram_median_index(const uint16_t* counts, int total, int n) {
  if (total <= 0) return -1;
  // Half rounds up: total 5 gives 3, so counts {1, 1, 3} reach it at index 2 (sums 1, 2, 5).
  const int64_t half = (int64_t{total} + 1) >> 1;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += counts[i];
    if (sum >= half) return i;
  }
  return -1;
}

Fx64 fx64_make(int32_t high, uint32_t low) { return Fx64{high, low}; }

Fx64 fx64_neg(int32_t high, uint32_t low) {
  return fx64_from_bits(uint64_t{0} - fx64_bits(high, low));
}

Fx64 fx64_add(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low) {
  return fx64_from_bits(fx64_bits(a_high, a_low) + fx64_bits(b_high, b_low));
}

Fx64 fx64_sub(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low) {
  return fx64_from_bits(fx64_bits(a_high, a_low) - fx64_bits(b_high, b_low));
}

Fx64 fx64_mul(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low, int shift) {
  const bool negative = (a_high < 0) != (b_high < 0);
  if (shift < 0) shift = 0;
  // Past 127 every bit of the 128-bit product is shifted out.
  if (shift >= 128) return Fx64{0, 0};
  const uint64_t a = fx64_magnitude(a_high, a_low);
  const uint64_t b = fx64_magnitude(b_high, b_low);

  // Schoolbook product in 32-bit digits.
  const uint32_t x[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32)};
  const uint32_t y[2] = {static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32)};
  uint32_t p[4] = {0, 0, 0, 0};
  // p holds the 128-bit product, least significant word first; each row's final carry fills the
  // word above it.
  for (int i = 0; i < 2; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      const uint64_t t = uint64_t{x[i]} * y[j] + p[i + j] + carry;
      p[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    p[i + 2] = static_cast<uint32_t>(carry);
  }

  const int q = shift / 32;
  const int r = shift % 32;
  uint32_t out[2];
  for (int k = 0; k < 2; ++k) {
    // Word q + k of the product, shifted right by r, takes its top r bits from word q + k + 1.
    // Example: 1.5 (1, 0x80000000) times 2.0 (2, 0) is 3 << 64, and shift 32 gives (3, 0).
    uint64_t v = word_or_zero(p, q + k) >> r;
    if (r != 0) v |= uint64_t{word_or_zero(p, q + k + 1)} << (32 - r);
    out[k] = static_cast<uint32_t>(v);
  }
  return fx64_apply_sign((uint64_t{out[1]} << 32) | out[0], negative);
}

Fx64 fx64_div(int32_t a_high, uint32_t a_low, int32_t b_high, uint32_t b_low, int frac) {
  const bool negative = (a_high < 0) != (b_high < 0);
  const uint64_t a = fx64_magnitude(a_high, a_low);
  const uint64_t b = fx64_magnitude(b_high, b_low);
  if (b == 0) return fx64_apply_sign(~uint64_t{0}, negative);
  if (a == 0) return Fx64{0, 0};
  if (frac < 0) frac = 0;
  // |a| >= 1 and |b| <= 2^63, so from here on the quotient is at least
  // 2^(frac - 63): more than 256 bits.
  constexpr int kMaxQuotientBits = 256;
  // For frac 319 or less, |a| << frac fits in 64 + 319 = 383 bits, inside the 384 of num.
  if (frac > kMaxQuotientBits + 63) return Fx64{0, 0};

  // Numerator |a| << frac in 32-bit words (at most 64 + 319 bits).
  constexpr int kWords = 12;
  uint32_t num[kWords] = {};
  const int q = frac / 32;
  const int r = frac % 32;
  const uint32_t aw[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32)};
  // A 64-bit value shifted left by r < 32 spans three words; the third takes only the top bits of
  // aw[1].
  for (int k = 0; k < 3; ++k) {
    uint64_t v = uint64_t{word_or_zero(aw, k)} << r;
    if (r != 0) v |= uint64_t{word_or_zero(aw, k - 1)} >> (32 - r);
    if (q + k < kWords) num[q + k] = static_cast<uint32_t>(v);
  }

  // Long division one bit at a time; the remainder stays below 2b < 2^65,
  // its 65th bit kept in `carry`.
  uint32_t quo[kWords] = {};
  uint64_t rem = 0;
  for (int bit = kWords * 32 - 1; bit >= 0; --bit) {
    const bool carry = (rem >> 63) != 0;
    rem = (rem << 1) | ((num[bit / 32] >> (bit % 32)) & 1u);
    // A set carry means the shifted remainder reached 2^64, above any b, and the wrapping
    // subtraction still leaves the true remainder below b. Example: 1.0 over 2.0 with frac 32
    // gives 2^64 / 2^33 = (0, 0x80000000).
    if (carry || rem >= b) {
      rem -= b;
      quo[bit / 32] |= 1u << (bit % 32);
    }
  }
  // Any quotient bit at position 256 or above gives 0.
  for (int k = kMaxQuotientBits / 32; k < kWords; ++k)
    if (quo[k] != 0) return Fx64{0, 0};
  return fx64_apply_sign((uint64_t{quo[1]} << 32) | quo[0], negative);
}

int fx64_highest_bit(int32_t high, uint32_t low) {
  // The pair is read unsigned, so every negative value gives 63.
  return static_cast<int>(std::bit_width(fx64_bits(high, low))) - 1;
}
