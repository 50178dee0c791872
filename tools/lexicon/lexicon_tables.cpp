/*
 * Builds the lexicon's fixed data resources from the code-page tables and literal lists.
 * make_code_table maps each Windows-1252 byte to code page 850 in cells 0-255 and each 850 byte
 * back in cells 256-511, both through Unicode, with 0 where no mapping exists, then overrides a
 * few cells. The confusion pairs become NUL-terminated strings ending in an extra NUL, and the
 * logarithm and exponent tables are computed numerically behind four-byte tags.
 */
#include "lexicon_tables.h"

#include <cmath>

#include "codepages.h"

std::array<uint8_t, 512> make_code_table() {
  std::array<uint8_t, 512> t{};
  // ASCII is identical in both pages, so bytes below 128 map to themselves in both directions.
  for (int b = 0; b < 128; ++b) {
    t[size_t(b)] = uint8_t(b);
    t[size_t(256 + b)] = uint8_t(b);
  }
  for (int b = 128; b < 256; ++b) {
    const uint16_t u = kCp1252ToUnicode[b];
    // Bytes Windows-1252 leaves undefined (0xFFFF) and characters code page 850 lacks both end up
    // as 0.
    const int to = u == 0xFFFF ? -1 : cp850_from_unicode(u);
    t[size_t(b)] = to < 0 ? 0 : uint8_t(to);
    const int back = cp1252_from_unicode(kCp850ToUnicode[b]);
    t[size_t(256 + b)] = back < 0 ? 0 : uint8_t(back);
  }
  // Lookalikes the recognisers produce, and the two thorn cells swapped.
  t[0x95] = 0xFA;
  t[0x97] = 0xC4;
  t[0xDE] = 0xE7;
  t[0xFE] = 0xE8;
  t[256 + 0xE7] = 0xDE;
  t[256 + 0xE8] = 0xFE;
  t[256 + 0xF2] = 0x3D;
  t[256 + 0xFF] = 0x00;
  return t;
}

std::vector<uint8_t> make_confusion_pairs() {
  static const char* const kPairs[] = {
      "c=e",  "l=i", "e=c", "l=t", "o=e",  "ll=n", "i=l", "rn=m", "t=r",  "e=a",  "o=a",  "d=a",
      "l=r",  "I=l", "t=f", "I=i", "h=b",  "s=e",  "l=I", "a=s",  "s=a",  "a=e",  "b=h",  "n=ri",
      "r=e",  "r=t", "L=t", "n=a", "n=o",  "S=s",  "u=o", "l=f",  "P=p",  "o=c",  "rl=n", "n=rt",
      "v=y",  "O=o", "n=tt", "t=l", "m=rn", "e=s", "d=ti", "c=o", "t=i",  "a=d",  "r=c",  "cl=d",
      "r=n",  "h=k", "ll=h", "k=le", "e=o", "i=t",  "d=ci", "n=h", "h=ti", "k=t"};
  std::vector<uint8_t> out;
  for (const char* p : kPairs) {
    for (; *p; ++p) out.push_back(uint8_t(*p));
    out.push_back(0);
  }
  // This second NUL after the last pair's own terminator marks the end of the list, so the data
  // ends with two zero bytes.
  out.push_back(0);
  return out;
}

namespace {
void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
}  // namespace

// Big-endian data, tagged "OK".
std::vector<uint8_t> make_log_table() {
  std::vector<uint8_t> out = {'O', 'K', 'L', 'T'};
  // 257 matches the number of entries written by the loop below, for k from 0 to 256.
  put16(out, 257);
  put16(out, 2);
  put16(out, 8191);
  put16(out, 16383);
  for (int k = 0; k <= 256; ++k) {
    unsigned v = 0;
    // For k=2, log2 is 1, so 8192 minus 1 gives 8191; for k=256 it is 65536 minus 1, or 65535, the
    // 16-bit maximum. The 1e-9 keeps an exact power of two from flooring one below. k=0 and k=1
    // stay 0.
    if (k >= 2) v = unsigned(std::floor(std::log2(static_cast<long double>(k)) * 8192.0L + 1e-9L)) - 1;
    put16(out, v);
  }
  return out;
}

std::vector<uint8_t> make_exp_table() {
  std::vector<uint8_t> out = {'O', 'K', 'E', 'T'};
  for (int i = 0; i < 256; ++i)
    out.push_back(uint8_t(std::lround(255.0L * (std::exp2(static_cast<long double>(i) / 255.0L) - 1.0L))));
  return out;
}
