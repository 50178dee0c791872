/*
 * Turns the engine's Windows-1252 text into UTF-8 and removes its doubt marks. Each byte maps to
 * one code point, those in 0x80 to 0x9F through a table, and the CR of each CR LF pair is dropped.
 */
#include "text_utf8.h"

#include <cstdint>

namespace {

// Code points of 0x80-0x9F; 0 where Windows-1252 leaves the byte unused.
const char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string cp1252_to_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    // Only a CR followed by LF is dropped; a lone CR is kept.
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) {
      cp = kHighControls[b - 0x80];
      if (cp == 0) cp = 0xFFFD;  // unused in Windows-1252
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string drop_doubt_marks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Every '^' is removed, including one at the end of the text.
  for (char c : text)
    if (c != '^') out += c;
  return out;
}
