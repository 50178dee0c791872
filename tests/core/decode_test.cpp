// The decoder of the output stream.
#include <gtest/gtest.h>

#include <string>

#include "8_driver/entry.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string stream;
  int level;
  std::string text;
};

// Passes the stream's length without the appended NUL, so the decoder must stop at the length; out
// has 512 bytes, twice the default capacity of 256.
std::string decode(const std::string& stream, int level, int capacity = 256) {
  std::string padded = stream + std::string(1, '\0');
  char out[512];
  const int n = decode_output_stream(reinterpret_cast<const uint8_t*>(padded.data()),
                                     static_cast<int>(stream.size()), out, capacity, level);
  // The decoder terminates its text right after the n characters it counts.
  EXPECT_EQ(out[n], '\0');
  return std::string(out, static_cast<size_t>(n));
}

TEST(Decode, Escapes) {
  const std::string E = "\xFF";
  // Each 0xFF opens or closes an escape whose first letter picks its meaning; the level decides
  // whether a w or G escape leaves a caret mark.
  const DecodeCase cases[] = {
      {"plain", "ab c", 1, "ab c"},
      {"line end", "a\nb\rc", 1, "a\r\nb\r\nc"},
      {"w marks at level 1", E + "w" + E + "x", 1, "^x"},
      {"w silent at level 0", E + "w" + E + "x", 0, "x"},
      {"G silent at level 1", E + "G" + E + "x", 1, "x"},
      {"G marks at level 2", E + "G" + E + "x", 2, "^x"},
      {"doubtful dropped", E + "?" + E + "x", 2, "x"},
      {"unmapped run gives a doubt mark", "a" + E + "~" + std::string(1, '\x02') + E + "b", 1, "a^b"},
      {"0xFF character", "a" + E + "Y" + E + "b", 1, "a\xFF" "b"},
      {"operands with zero bytes", E + "v" + std::string("\x03\x00\x00\x00", 4) + E + "ok", 1, "ok"},
      {"empty escape", "a" + E + E + "b", 1, "ab"},
      {"end escape", "a" + E + "z" + E + "b", 1, "a"},
      {"plain markers dropped", "a^b~c", 1, "abc"},
      {"substitutes", "\x1A\x8A\x8F\x95", 1, "---oeOE"},
      {"nul ends", std::string("a\0b", 3), 1, "a"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.stream, c.level), c.text) << c.name;
}

TEST(Decode, NeverPassesTheCapacity) {
  EXPECT_EQ(decode("abcdef", 1, 4), "abc");
  // The line end widens to "\r\n", but capacity 3 keeps a byte for the terminator, so only "a\r"
  // fits.
  EXPECT_EQ(decode("a\nb", 1, 3), "a\r");
  EXPECT_EQ(decode("abc", 1, 1), "");
  char untouched = 'x';
  // At capacity 0 not even a terminator is written.
  EXPECT_EQ(decode_output_stream(reinterpret_cast<const uint8_t*>("abc"), 3, &untouched, 0, 1), 0);
  EXPECT_EQ(untouched, 'x');
}

TEST(Decode, UnterminatedEscapeStopsAtTheLength) {
  // The escape opened by 0xFF never closes before the length runs out.
  const std::string stream = "ab\xFFwxyz";
  EXPECT_EQ(decode(stream, 1), "ab^");
}

}  // namespace
