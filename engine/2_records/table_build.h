// Compile-time helpers for writing the built-in tables as lists of codes.
//
// A table is written the way it is documented: a value and the codes (or
// ranges of codes) that carry it. The fill is checked while compiling, so a
// code given twice or left out stops the build instead of shipping a wrong
// table.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

namespace table_build {

// One code or an inclusive range of codes.
struct Span {
  int first;
  int last;
  constexpr Span(int code) : first(code), last(code) {}
  constexpr Span(int lo, int hi) : first(lo), last(hi) {}
};

// Each code of [lowest, lowest + N) gets exactly one value.
template <class T, std::size_t N>
struct ExclusiveFill {
  int lowest;
  std::array<T, N> values{};
  std::array<bool, N> seen{};

  constexpr explicit ExclusiveFill(int low) : lowest(low) {}

  constexpr void put(T value, std::initializer_list<Span> spans) {
    for (Span s : spans) {
      if (s.first > s.last) throw "empty code range";
      for (int c = s.first; c <= s.last; ++c) {
        const int i = c - lowest;
        if (i < 0 || i >= static_cast<int>(N)) throw "code outside the table";
        if (seen[i]) throw "code given twice";
        seen[i] = true;
        values[i] = value;
      }
    }
  }

  constexpr std::array<T, N> done() const {
    for (bool s : seen)
      if (!s) throw "code left out";
    return values;
  }
};

// Bits are ORed into the codes that carry them; codes may carry several.
template <class T, std::size_t N>
struct BitFill {
  int lowest;
  std::array<T, N> values{};

  constexpr explicit BitFill(int low) : lowest(low) {}

  constexpr void put(T bit, std::initializer_list<Span> spans) {
    for (Span s : spans) {
      if (s.first > s.last) throw "empty code range";
      for (int c = s.first; c <= s.last; ++c) {
        const int i = c - lowest;
        if (i < 0 || i >= static_cast<int>(N)) throw "code outside the table";
        if (values[i] & bit) throw "code given twice";
        values[i] |= bit;
      }
    }
  }
};

}  // namespace table_build
