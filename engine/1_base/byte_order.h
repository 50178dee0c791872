// Numbers stored in a stated byte order, read and written byte by byte so
// that the host's own order and alignment never matter.
//
// Engine data names its order by a two-letter tag: the letters in their
// spelled order ("Km", "OK") mean most significant byte first, the letters
// turned round ("mK", "KO") least significant byte first.
#pragma once

#include <cstdint>

enum class ByteOrder { big, little };

// The order a tag at p names, given its big-endian spelling first, second;
// false when the two bytes are neither spelling.
inline bool byte_order_of_tag(const uint8_t* p, char first, char second, ByteOrder* order) {
  const auto a = static_cast<uint8_t>(first);
  const auto b = static_cast<uint8_t>(second);
  if (p[0] == a && p[1] == b) {
    *order = ByteOrder::big;
    return true;
  }
  if (p[0] == b && p[1] == a) {
    *order = ByteOrder::little;
    return true;
  }
  return false;
}

inline uint16_t read_u16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::big ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                 : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

inline uint32_t read_u32(const uint8_t* p, ByteOrder order) {
  const uint32_t first = read_u16(p, order);
  const uint32_t second = read_u16(p + 2, order);
  return order == ByteOrder::big ? first << 16 | second : second << 16 | first;
}

inline void write_u16(uint8_t* p, uint16_t value, ByteOrder order) {
  const auto high = static_cast<uint8_t>(value >> 8);
  const auto low = static_cast<uint8_t>(value);
  p[0] = order == ByteOrder::big ? high : low;
  p[1] = order == ByteOrder::big ? low : high;
}

inline void write_u32(uint8_t* p, uint32_t value, ByteOrder order) {
  const auto high = static_cast<uint16_t>(value >> 16);
  const auto low = static_cast<uint16_t>(value);
  write_u16(p, order == ByteOrder::big ? high : low, order);
  write_u16(p + 2, order == ByteOrder::big ? low : high, order);
}
