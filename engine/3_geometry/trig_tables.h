// Angle tables of the glyph measures: tangent, arctangent and secant.
//
// The engine computes with integers only, so every angle it measures or
// applies goes through one of these tables. They are generated at compile
// time from their defining formulas (the floating point below never runs in
// the engine; it only fills constant tables).
//
//   trig_tangent_table[a]     = round(256 x tan(a degrees)),   a = 0..44
//   trig_arctangent_table[i]  = round(atan(i / 256) in degrees), i = 0..256
//   trig_secant_table[a]      = round(512 / cos(a degrees)),   a = 0..89
//
// The secant has no finite value at 90 degrees; its entry 90 is the fixed
// factor 6562595 that the shape measures expect for a vertical chord (a
// chord of one sample step can reach 90 degrees when values range over the
// whole signed byte).
#pragma once

#include <array>
#include <cstdint>

namespace trig_detail {

inline constexpr double kPi = 3.14159265358979323846;

constexpr double radians(double degrees) { return degrees * kPi / 180.0; }

// Power series, accurate to double precision for |x| <= pi / 2.
constexpr double sine(double x) {
  double term = x;
  double sum = x;
  for (int k = 1; k < 30; ++k) {
    term = -term * x * x / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}

constexpr double cosine(double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 30; ++k) {
    term = -term * x * x / ((2.0 * k - 1.0) * (2.0 * k));
    sum += term;
  }
  return sum;
}

// Rounds a non-negative value to the nearest integer.
constexpr long round_nonneg(double v) { return static_cast<long>(v + 0.5); }

}  // namespace trig_detail

inline constexpr std::array<uint8_t, 45> trig_tangent_table = [] {
  std::array<uint8_t, 45> t{};
  for (int a = 0; a < 45; ++a) {
    double r = trig_detail::radians(a);
    t[a] = static_cast<uint8_t>(
        trig_detail::round_nonneg(256.0 * trig_detail::sine(r) / trig_detail::cosine(r)));
  }
  return t;
}();

// atan(i / 256) rounds to k degrees exactly when i / 256 lies below
// tan(k + 1/2 degrees), so each entry counts the half-degree tangents at or
// below i / 256; that needs the tangent only.
inline constexpr std::array<int8_t, 257> trig_arctangent_table = [] {
  std::array<int8_t, 257> t{};
  for (int i = 0; i <= 256; ++i) {
    int degrees = 0;
    for (int k = 0; k < 45; ++k) {
      double r = trig_detail::radians(k + 0.5);
      if (256.0 * trig_detail::sine(r) / trig_detail::cosine(r) <= i) degrees = k + 1;
    }
    t[i] = static_cast<int8_t>(degrees);
  }
  return t;
}();

inline constexpr int32_t kTrigSecantVertical = 6562595;

inline constexpr std::array<int32_t, 91> trig_secant_table = [] {
  std::array<int32_t, 91> t{};
  for (int a = 0; a < 90; ++a)
    t[a] = static_cast<int32_t>(
        trig_detail::round_nonneg(512.0 / trig_detail::cosine(trig_detail::radians(a))));
  t[90] = kTrigSecantVertical;
  return t;
}();
