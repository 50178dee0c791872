// The two published 8-bit code pages the lexicon works between: IBM 850
// (the dictionaries) and Windows-1252 (the engine's external text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Unicode scalar of each byte of the code page; 0xFFFF where Windows-1252
// leaves a byte undefined. Bytes below 128 are ASCII in both.
extern const uint16_t kCp850ToUnicode[256];
extern const uint16_t kCp1252ToUnicode[256];

// Byte of a Unicode scalar in the code page, -1 when it has none.
int cp850_from_unicode(uint32_t u);
int cp1252_from_unicode(uint32_t u);

// Decodes UTF-8 (false on a malformed sequence) or Latin-1 text.
bool utf8_decode(const std::string& text, std::vector<uint32_t>& out);
void latin1_decode(const std::string& text, std::vector<uint32_t>& out);
std::string utf8_encode(const std::vector<uint32_t>& scalars);
