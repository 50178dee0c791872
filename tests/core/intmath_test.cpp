/*
 * Checks the integer and fixed-point helpers against worked tables and against seeded random runs
 * checked with wider native arithmetic. The percentage, rounded-division and histogram tests pin
 * down rounding, zero-divisor and range-edge answers. The Fx64 tests treat a value as a signed
 * 64-bit integer split into a signed high word and an unsigned low word, in 32.32 fixed point when
 * the shift is 32. value_of and pair_of convert between that pair and int64_t, so random add,
 * subtract, negate, multiply and divide results can be compared with int64_t or unsigned __int128
 * reference results.
 */
#include "1_base/intmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Shared by the percentage and division tables: expected is the helper's answer for a and b.
struct RoundCase {
  int a;
  int b;
  int expected;
};

// The expected values match adding half the base to 100·a and then dividing with truncation toward
// zero, e.g. -1/2 gives (-100 + 1) / 2 = -49 and 1/200 gives 200 / 200 = 1. A zero base gives 0,
// and 150/100 shows there is no clamp at 100.
TEST(PercentOf, RoundsHalfUpAndTruncatesTowardZero) {
  const RoundCase cases[] = {
      {1, 3, 33},   {1, 2, 50},  {2, 3, 67},   {5, 0, 0},     {-1, 2, -49}, {0, 7, 0},
      {3, 3, 100},  {1, 200, 1}, {1, 201, 0},  {7, -2, -349}, {-7, -2, 350}, {150, 100, 150},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_of(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

// With a zero base, the answer is 100 for a zero or positive numerator and -100 for a negative
// one. Other cases match percent_of.
TEST(PercentOf, SignedVariantAnswersByTheSignForAZeroBase) {
  const RoundCase cases[] = {
      {0, 0, 100}, {-3, 0, -100}, {3, 0, 100}, {1, 3, 33}, {-1, 2, -49},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_of_signed(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

// A zero divisor gives 0. INT_MIN / -1 gives INT_MAX because the true quotient 2^31 does not fit
// in an int.
TEST(DivRound, RoundsHalfAwayFromZero) {
  const RoundCase cases[] = {
      {5, 2, 3},  {-5, 2, -3}, {4, 3, 1},  {-4, 3, -1}, {7, 2, 4},    {-7, 2, -4},
      {6, 4, 2},  {-6, 4, -2}, {5, 4, 1},  {-5, 4, -1}, {0, 9, 0},    {1, 1, 1},
      {9, 0, 0},  {-1, 3, 0},  {-2, 3, -1},
      // Near the ends of the range: no intermediate overflow.
      {INT_MAX, 2, 1073741824}, {INT_MIN, 2, -1073741824}, {INT_MIN, -1, INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(div_round(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(DivRound, MatchesNearestIntegerForPositiveDivisors) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> num(-100000, 100000);
  std::uniform_int_distribution<int> den(1, 1000);
  for (int i = 0; i < 5000; ++i) {
    const int a = num(rng), b = den(rng);
    const int got = div_round(a, b);
    // |a - got*b| <= b/2, and on an exact half the result lies away from 0.
    const long diff = static_cast<long>(a) - static_cast<long>(got) * b;
    // The remainder may be at most half the divisor. The product is formed in long.
    ASSERT_LE(2 * std::labs(diff), b) << a << "/" << b;
    if (2 * std::labs(diff) == b) {
      // On an exact half, the remainder is negative only when a is positive, so the rounding went
      // away from zero: 5/2 gives 3, leaving -1.
      ASSERT_EQ(diff < 0, a > 0) << a << "/" << b;
    }
  }
}

// The helpers return a pointer into the array, not an index. On ties the earliest element wins:
// the max 7 at v+1 beats v+2, and the min -2 at v+3 beats v+4.
TEST(IndexOfExtreme, FirstOfEqualValuesWins) {
  const int16_t v[] = {3, 7, 7, -2, -2, 5};
  EXPECT_EQ(index_of_max16(v, 3), v + 1);
  EXPECT_EQ(index_of_max16(v, 6), v + 1);
  EXPECT_EQ(index_of_min16(v, 6), v + 3);
  EXPECT_EQ(index_of_min16(v, 3), v + 0);
  // A pointer into the middle of the array still returns a pointer relative to the whole array.
  EXPECT_EQ(index_of_max16(v + 3, 2), v + 3);
}

// Counts of 1, 0 or below all return the start pointer.
TEST(IndexOfExtreme, ShortArraysGiveTheFirstElement) {
  const int16_t v[] = {-5, 100};
  for (int n : {1, 0, -3}) {
    EXPECT_EQ(index_of_max16(v, n), v) << n;
    EXPECT_EQ(index_of_min16(v, n), v) << n;
  }
}

TEST(HistogramMedian, WorkedValues) {
  const uint16_t h[] = {2, 0, 3};
  // The target is (total + 1) / 2 = 3, and the running sums 2, 2, 5 first reach it at entry 2.
  EXPECT_EQ(histogram_median_index(h, 5, 3), 2);
  // A total of zero or below gives -1.
  EXPECT_EQ(histogram_median_index(h, 0, 3), -1);
  EXPECT_EQ(histogram_median_index(h, -4, 3), -1);
  EXPECT_EQ(histogram_median_index(h, 4, 3), 0);  // half = 2, reached at entry 0
  const uint16_t one_each[] = {1, 1};
  // Target 1 is reached at entry 0, so the lower of the two middle samples is chosen.
  EXPECT_EQ(histogram_median_index(one_each, 2, 2), 0);
}

TEST(HistogramMedian, StopsAtTheEndOfTheHistogram) {
  const uint16_t h[] = {1, 1, 1};
  // The claimed total needs more than the three entries hold.
  EXPECT_EQ(histogram_median_index(h, 10, 3), -1);
  EXPECT_EQ(histogram_median_index(h, 3, 0), -1);
}

// Counts are mostly 0 to 3, with an occasional count up to 39999 so the running sums grow large.
// Samples are appended in index order, so they are already sorted.
TEST(HistogramMedian, IsTheLowerMedianOfTheSamples) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 20);
    std::vector<uint16_t> h(n);
    std::vector<int> samples;
    for (int i = 0; i < n; ++i) {
      h[i] = static_cast<uint16_t>(rng() % 5 == 0 ? rng() % 40000 : rng() % 4);
      samples.insert(samples.end(), h[i], i);
    }
    // An all-zero histogram has no median sample.
    if (samples.empty()) continue;
    const int total = static_cast<int>(samples.size());
    // The lower median is the sample at position (total + 1) / 2 - 1.
    EXPECT_EQ(histogram_median_index(h.data(), total, n), samples[(total + 1) / 2 - 1]);
  }
}

// ---- fixed point ------------------------------------------------------------

int64_t value_of(Fx64 v) {
  // The high word goes through uint32_t so that sign extension cannot fill the upper bits. The
  // final cast reads the 64 bits as two's complement.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(v.high)) << 32) |
                              v.low);
}

// This is the inverse of value_of: the top 32 bits become the signed high word and the bottom 32
// bits become the low word.
Fx64 pair_of(int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  return fx64_make(static_cast<int32_t>(static_cast<uint32_t>(u >> 32)),
                   static_cast<uint32_t>(u));
}

// 32.32 value of a / 4 for exact test constants.
Fx64 quarters(int64_t q) { return pair_of(q * (int64_t{1} << 30)); }

TEST(Fx64, MakeKeepsTheWordsHighFirst) {
  const Fx64 v = fx64_make(-2, 0x80000000u);
  EXPECT_EQ(v.high, -2);
  EXPECT_EQ(v.low, 0x80000000u);
  // The high word is the floor, -2, and the low word adds the fraction 0.5.
  EXPECT_EQ(value_of(v), -int64_t{3} << 31);  // -1.5 in 32.32
}

// A carry or borrow out of the low word moves into the high word.
TEST(Fx64, AddAndSubtractCarryBetweenTheWords) {
  EXPECT_EQ(fx64_add(0, 0xFFFFFFFFu, 0, 1), fx64_make(1, 0));
  EXPECT_EQ(fx64_sub(1, 0, 0, 1), fx64_make(0, 0xFFFFFFFFu));
  EXPECT_EQ(fx64_sub(0, 0, 0, 1), fx64_make(-1, 0xFFFFFFFFu));
  EXPECT_EQ(fx64_add(-1, 0xFFFFFFFFu, 0, 1), fx64_make(0, 0));
  // Wraps at 64 bits.
  EXPECT_EQ(fx64_add(INT32_MAX, 0xFFFFFFFFu, 0, 1), fx64_make(INT32_MIN, 0));
}

TEST(Fx64, AddSubNegMatchSixtyFourBitArithmetic) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const auto a = static_cast<int64_t>(rng());
    // The random shift gives b many small magnitudes, so carries and borrows at the word boundary
    // are exercised often.
    const auto b = static_cast<int64_t>(rng() >> (rng() % 64));
    const Fx64 pa = pair_of(a), pb = pair_of(b);
    const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    ASSERT_EQ(value_of(fx64_add(pa.high, pa.low, pb.high, pb.low)),
              static_cast<int64_t>(ua + ub));
    ASSERT_EQ(value_of(fx64_sub(pa.high, pa.low, pb.high, pb.low)),
              static_cast<int64_t>(ua - ub));
    ASSERT_EQ(value_of(fx64_neg(pa.high, pa.low)), static_cast<int64_t>(0 - ua));
  }
  // Negating the most negative value wraps back to itself, as it does in 64-bit two's complement.
  EXPECT_EQ(fx64_neg(INT32_MIN, 0), fx64_make(INT32_MIN, 0));
  EXPECT_EQ(fx64_neg(0, 0), fx64_make(0, 0));
  // This is -2^-32 in 32.32.
  EXPECT_EQ(fx64_neg(0, 1), fx64_make(-1, 0xFFFFFFFFu));
}

// Operands are given in quarters and the product in sixteenths. Each quarter is 2^30 raw, so a
// product shifted by 32 is 2^28 raw per sixteenth.
struct MulCase {
  int64_t a_quarters;
  int64_t b_quarters;
  int64_t product_sixteenths;
};

TEST(Fx64, MultipliesThirtyTwoDotThirtyTwoWithSigns) {
  const MulCase cases[] = {
      {6, 10, 60},     // 1.5 x 2.5 = 3.75
      {-6, 10, -60},   // one negative
      {6, -10, -60},
      {-6, -10, 60},   // both negative
      {0, -10, 0},
      {4, 4, 16},
      {1, 1, 1},       // 0.25 x 0.25 = 0.0625
  };
  for (const auto& c : cases) {
    const Fx64 a = quarters(c.a_quarters), b = quarters(c.b_quarters);
    EXPECT_EQ(value_of(fx64_mul(a.high, a.low, b.high, b.low, 32)),
              c.product_sixteenths * (int64_t{1} << 28))
        << c.a_quarters << " x " << c.b_quarters;
  }
  // 1.5 x 2.5 as words.
  EXPECT_EQ(fx64_mul(1, 0x80000000u, 2, 0x80000000u, 32), fx64_make(3, 0xC0000000u));
  // -1.5 × 2.5 = -3.75, which is the floor -4 plus 0.25 in the low word.
  EXPECT_EQ(fx64_mul(-2, 0x80000000u, 2, 0x80000000u, 32), fx64_make(-4, 0x40000000u));
}

TEST(Fx64, MultiplicationTruncatesTheMagnitudeThenNegates) {
  // 1 x 1 >> 1 = 0.5 truncated to 0 in magnitude, so -1 x 1 gives 0, not -1.
  EXPECT_EQ(fx64_mul(0, 1, 0, 1, 1), fx64_make(0, 0));
  EXPECT_EQ(fx64_mul(-1, 0xFFFFFFFFu, 0, 1, 1), fx64_make(0, 0));
  // 3 x 1 >> 1 = 1; negated -1.
  EXPECT_EQ(fx64_mul(-1, 0xFFFFFFFDu, 0, 1, 1), fx64_make(-1, 0xFFFFFFFFu));
}

TEST(Fx64, ProductKeepsItsLowSixtyFourBitsAfterTheShift) {
  // 2^62 x 2^34 = 2^96; >> 32 = 2^64, which drops out of the pair.
  EXPECT_EQ(fx64_mul(0x40000000, 0, 4, 0, 32), fx64_make(0, 0));
  // 2^63 (the most negative value) x 2^63 = 2^126; >> 64 = 2^62.
  EXPECT_EQ(fx64_mul(INT32_MIN, 0, INT32_MIN, 0, 64), fx64_make(0x40000000, 0));
  // 2^126 shifted by 126 is 1. At 127 the result is 0.5, which truncates to 0, and a shift of 128
  // also gives 0.
  EXPECT_EQ(fx64_mul(INT32_MIN, 0, INT32_MIN, 0, 126), fx64_make(0, 1));
  EXPECT_EQ(fx64_mul(INT32_MIN, 0, INT32_MIN, 0, 127), fx64_make(0, 0));
  EXPECT_EQ(fx64_mul(INT32_MIN, 0, INT32_MIN, 0, 128), fx64_make(0, 0));
}

TEST(Fx64, MultiplicationMatchesAWideReference) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 5000; ++i) {
    // Non-negative magnitudes below 2^63; the sign is chosen apart.
    const auto a = static_cast<int64_t>(rng() >> (1 + rng() % 63));
    const auto b = static_cast<int64_t>(rng() >> (1 + rng() % 63));
    const int sa = static_cast<int>(rng() % 2), sb = static_cast<int>(rng() % 2);
    const int64_t x = sa ? -a : a, y = sb ? -b : b;
    // Shifts run from 0 to 127. The reference shifts the unsigned 128-bit magnitude and then
    // negates, which matches truncate-then-negate.
    const int shift = static_cast<int>(rng() % 128);
    const unsigned __int128 mag = static_cast<unsigned __int128>(static_cast<uint64_t>(a)) *
                                  static_cast<uint64_t>(b);
    uint64_t expected = static_cast<uint64_t>(mag >> shift);
    if ((x < 0) != (y < 0)) expected = 0 - expected;
    const Fx64 px = pair_of(x), py = pair_of(y);
    ASSERT_EQ(static_cast<uint64_t>(value_of(fx64_mul(px.high, px.low, py.high, py.low, shift))),
              expected)
        << x << " " << y << " " << shift;
  }
}

TEST(Fx64, DividesThirtyTwoDotThirtyTwoWithSigns) {
  EXPECT_EQ(fx64_div(7, 0, 2, 0, 32), fx64_make(3, 0x80000000u));
  // -3.5 is the floor -4 plus 0.5 in the low word.
  EXPECT_EQ(fx64_div(-7, 0, 2, 0, 32), fx64_make(-4, 0x80000000u));  // -3.5
  EXPECT_EQ(fx64_div(7, 0, -2, 0, 32), fx64_make(-4, 0x80000000u));
  EXPECT_EQ(fx64_div(-7, 0, -2, 0, 32), fx64_make(3, 0x80000000u));
  EXPECT_EQ(fx64_div(0, 7, 0, 2, 0), fx64_make(0, 3));
  // With frac 0, the division truncates toward zero, as int64_t division does.
  EXPECT_EQ(fx64_div(-1, 0xFFFFFFF9u, 0, 2, 0), fx64_make(-1, 0xFFFFFFFDu));  // -7 / 2 = -3
  // A zero numerator gives 0 whatever the sign of the divisor.
  EXPECT_EQ(fx64_div(0, 0, -5, 0, 32), fx64_make(0, 0));
  // 1 / 3 in 32.32 truncates.
  EXPECT_EQ(fx64_div(1, 0, 3, 0, 32), fx64_make(0, 0x55555555u));
}

// A zero divisor gives raw -1 (all bits set) for a zero or positive numerator, and its negation,
// raw 1, for a negative one.
TEST(Fx64, ZeroDivisorGivesAllBitsBeforeTheSign) {
  EXPECT_EQ(fx64_div(5, 0, 0, 0, 32), fx64_make(-1, 0xFFFFFFFFu));
  EXPECT_EQ(fx64_div(0, 0, 0, 0, 32), fx64_make(-1, 0xFFFFFFFFu));
  EXPECT_EQ(fx64_div(-5, 0, 0, 0, 32), fx64_make(0, 1));
}

TEST(Fx64, QuotientBeyondTwoHundredFiftySixBitsGivesZero) {
  // ((2^63 - 1) << f) / 3 has 256 bits for f = 194 and 257 for f = 195; the
  // low 64 bits are 0x5555... and 0xAAAA... respectively.
  EXPECT_EQ(fx64_div(INT32_MAX, 0xFFFFFFFFu, 0, 3, 194), fx64_make(0x55555555, 0x55555555u));
  EXPECT_EQ(fx64_div(INT32_MAX, 0xFFFFFFFFu, 0, 3, 195), fx64_make(0, 0));
  EXPECT_EQ(fx64_div(INT32_MIN, 1, 0, 3, 194), fx64_make(-0x55555556, 0xAAAAAAABu));
  // A large divisor brings a large shift back under the limit:
  // (1 << f) / (3 << 61) has 256 bits for f = 318 and 257 for f = 319.
  EXPECT_EQ(fx64_div(0, 1, 0x60000000, 0, 318), fx64_make(-0x55555556, 0xAAAAAAAAu));
  EXPECT_EQ(fx64_div(0, 1, 0x60000000, 0, 319), fx64_make(0, 0));
  // 2^320 is past the 256-bit limit, so the result is 0.
  EXPECT_EQ(fx64_div(0, 1, 0, 1, 320), fx64_make(0, 0));  // 2^320
  // (5 << 40) / 5 = 2^40, which is 0x100 in the high word.
  EXPECT_EQ(fx64_div(0, 5, 0, 5, 40), fx64_make(0x100, 0));        // 2^40
  // The zero-divisor answer holds even when the shift is far beyond the size limit.
  EXPECT_EQ(fx64_div(0, 5, 0, 0, 400), fx64_make(-1, 0xFFFFFFFFu));
}

TEST(Fx64, DivisionMatchesAWideReference) {
  std::mt19937_64 rng(9);
  for (int i = 0; i < 5000; ++i) {
    const auto a = static_cast<int64_t>(rng() >> (1 + rng() % 63));
    auto b = static_cast<int64_t>(rng() >> (1 + rng() % 63));
    // A zero divisor would trigger the all-bits answer rather than the reference quotient, so b is
    // replaced with 1.
    if (b == 0) b = 1;
    const int frac = static_cast<int>(rng() % 64);
    const int64_t x = rng() % 2 ? -a : a, y = rng() % 2 ? -b : b;
    // Because a is below 2^63 and frac is below 64, the shifted numerator fits in 128 bits and the
    // reference stays exact.
    const unsigned __int128 num = static_cast<unsigned __int128>(static_cast<uint64_t>(a)) << frac;
    uint64_t expected = static_cast<uint64_t>(num / static_cast<uint64_t>(b));
    if ((x < 0) != (y < 0)) expected = 0 - expected;
    const Fx64 px = pair_of(x), py = pair_of(y);
    ASSERT_EQ(static_cast<uint64_t>(value_of(fx64_div(px.high, px.low, py.high, py.low, frac))),
              expected)
        << x << " " << y << " " << frac;
  }
}

// The result is the highest set bit of the raw 64-bit value, or -1 for zero. A negative high word
// always sets bit 63.
TEST(Fx64, HighestBit) {
  EXPECT_EQ(fx64_highest_bit(0, 0), -1);
  EXPECT_EQ(fx64_highest_bit(0, 1), 0);
  EXPECT_EQ(fx64_highest_bit(0, 0x80000000u), 31);
  EXPECT_EQ(fx64_highest_bit(1, 0), 32);
  EXPECT_EQ(fx64_highest_bit(1, 0xFFFFFFFFu), 32);
  EXPECT_EQ(fx64_highest_bit(-1, 0), 63);
}

}  // namespace
