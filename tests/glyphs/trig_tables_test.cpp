/*
 * Checks each compile-time tangent, arctangent and secant table entry against the rounded library
 * formula and a few fixed samples.
 */
#include "3_geometry/trig_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The tables are generated at compile time; check every entry against the
// library's functions and the sample values.
TEST(TrigTables, TangentMatchesFormula) {
  // Tangents are whole degrees 0..44 scaled by 256 and rounded: tan 1° × 256 ≈ 4.47 gives 4.
  for (int a = 0; a < 45; ++a)
    EXPECT_EQ(trig_tangent_table[a], std::lround(256.0 * std::tan(a * M_PI / 180.0))) << a;
  const int samples[][2] = {{0, 0}, {1, 4}, {2, 9}, {3, 13}, {43, 239}, {44, 247}};
  for (auto [a, v] : samples) EXPECT_EQ(trig_tangent_table[a], v) << a;
}

TEST(TrigTables, ArctangentMatchesFormula) {
  // The index is a ratio in 256ths from 0 to 256 inclusive, so the table holds 257 whole-degree
  // entries.
  for (int i = 0; i <= 256; ++i)
    EXPECT_EQ(trig_arctangent_table[i], std::lround(std::atan(i / 256.0) * 180.0 / M_PI)) << i;
  EXPECT_EQ(trig_arctangent_table[0], 0);
  EXPECT_EQ(trig_arctangent_table[256], 45);
}

TEST(TrigTables, SecantMatchesFormulaAndHasVerticalEntry) {
  for (int a = 0; a < 90; ++a)
    EXPECT_EQ(trig_secant_table[a], std::lround(512.0 / std::cos(a * M_PI / 180.0))) << a;
  // Secants are scaled by 512; the entry at 90 degrees is checked only by sample.
  const int samples[][2] = {{0, 512}, {1, 512}, {2, 512}, {3, 513}, {60, 1024}, {89, 29337},
                            {90, 6562595}};
  for (auto [a, v] : samples) EXPECT_EQ(trig_secant_table[a], v) << a;
}

}  // namespace
