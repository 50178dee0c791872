// The code page tables of the dictionary tools against the C library's
// converters, and the code table built from them.
#include "codepages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>

#include "1_base/builtin_data.h"
#include "1_base/lexicon_data.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_reader.h"
#include "lexicon_tables.h"

namespace {

// Unicode scalar of one byte of a code page through iconv, 0xFFFF when
// the converter refuses it.
uint32_t iconv_scalar(const char* code_page, uint8_t byte) {
  // Opening toward UTF-32LE makes each converted byte come out as one four-byte little-endian
  // scalar. A failed open returns 0xFFFE rather than 0xFFFF, so the caller can tell a missing
  // converter from a refused byte.
  iconv_t cd = iconv_open("UTF-32LE", code_page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFE;
  char in[1] = {char(byte)};
  uint8_t out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  // iconv lowers `il` and `ol` by what it consumed and wrote, so one converted byte leaves `ol` at
  // 8 - 4 = 4.
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Any output other than exactly one scalar, including none, counts as refused.
  if (r == size_t(-1) || ol != 4) return 0xFFFF;
  // The fourth byte is left out because a Unicode scalar fits in 21 bits.
  return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16;
}

TEST(CodePages, TablesAgreeWithTheCLibrary) {
  for (int b = 0; b < 256; ++b) {
    const uint32_t cp850 = iconv_scalar("CP850", uint8_t(b));
    // Only the CP850 converter is probed: byte 0 is tried first, so a missing converter skips the
    // whole test before any comparison.
    if (cp850 == 0xFFFE) GTEST_SKIP() << "no CP850 converter";
    // Bytes that iconv refuses come back as 0xFFFF, so the table must hold 0xFFFF at those bytes.
    EXPECT_EQ(kCp850ToUnicode[b], cp850) << "cp850 byte " << b;
    const uint32_t cp1252 = iconv_scalar("CP1252", uint8_t(b));
    EXPECT_EQ(kCp1252ToUnicode[b], cp1252) << "cp1252 byte " << b;
  }
}

TEST(CodePages, CodeTableRoundTripsWhereTheMapIsOneToOne) {
  // Entries 0 to 255 map a byte of one page to the other page, entries 256 to 511 map back, and 0
  // means no counterpart.
  const auto t = make_code_table();
  int one_to_one = 0;
  for (int b = 0; b < 256; ++b) {
    const uint8_t there = t[size_t(b)];
    if (there == 0) continue;
    // A round trip means byte b goes to `there`, and the second half at `there` gives b again.
    if (t[size_t(256 + there)] != b) continue;  // the lookalikes map one way only
    ++one_to_one;
  }
  // Below 128 everything, above it every letter both pages share.
  EXPECT_GE(one_to_one, 128 + 90);
  const uint8_t letters[] = {0xE9, 0xC9, 0xFC, 0xDC, 0xDF, 0xE5, 0xC5, 0xF8, 0xD8, 0xF1, 0xE7};
  // Each listed letter must survive the trip there and back.
  for (uint8_t c : letters) EXPECT_EQ(t[size_t(256 + t[c])], c) << int(c);
  // The stated exceptions.
  EXPECT_EQ(t[0x95], 0xFA);
  EXPECT_EQ(t[0x97], 0xC4);
  EXPECT_EQ(t[0xDE], 0xE7);
  EXPECT_EQ(t[0xFE], 0xE8);
  EXPECT_EQ(t[256 + 0xF2], 0x3D);
  EXPECT_EQ(t[256 + 0xFF], 0x00);
  // Zero marks a missing counterpart, which is why the counting loop skips zero entries.
  EXPECT_EQ(t[0x9C], 0) << "oe has no counterpart";
}

TEST(CodePages, Utf8DecodingRejectsTruncatedSequences) {
  std::vector<uint32_t> out;
  // The lead byte C5 carries 5 and the continuation byte 93 carries 0x13, so 5 << 6 | 0x13 =
  // 0x153.
  EXPECT_TRUE(utf8_decode("c\xc5\x93ur", out));
  EXPECT_EQ(out, (std::vector<uint32_t>{'c', 0x153, 'u', 'r'}));
  // A C3 lead byte needs one continuation byte and E2 needs two; both strings end too early.
  EXPECT_FALSE(utf8_decode("ab\xc3", out));
  EXPECT_FALSE(utf8_decode("\xe2\x82", out));
  EXPECT_EQ(utf8_encode({'c', 0x153, 0x20AC}), "c\xc5\x93\xe2\x82\xac");
}

}  // namespace

namespace {

TEST(BuiltinTables, AreTheTablesMadeFromTheirRules) {
  const auto code = make_code_table();
  ASSERT_EQ(uint32_t(builtin_code_table_size()), 512u);
  // The built-in table must match the generated one byte for byte.
  EXPECT_EQ(0, memcmp(builtin_code_table, code.data(), 512));
  const auto pairs = make_confusion_pairs();
  ASSERT_EQ(uint32_t(builtin_confusion_pairs_size()), pairs.size());
  EXPECT_EQ(0, memcmp(builtin_confusion_pairs, pairs.data(), pairs.size()));
  EXPECT_EQ(builtin_log_table_size(), 526);
  EXPECT_EQ(builtin_exp_table_size(), 260);
  // 58 pairs, the last "k=t", then the empty string.
  int strings = 0;
  const char* last = nullptr;
  // The pairs are NUL-terminated strings packed end to end, and an empty string ends the list.
  for (const char* p = reinterpret_cast<const char*>(builtin_confusion_pairs); *p; p += strlen(p) + 1) {
    ++strings;
    last = p;
  }
  EXPECT_EQ(strings, 58);
  EXPECT_STREQ(last, "k=t");
}

TEST(BuiltinTables, LanguageTableSelectsEachDictionaryAndEnglishOtherwise) {
  int count = 0;
  const BuiltinLexicon* all = builtin_lexicons(&count);
  ASSERT_EQ(count, 11);
  // Each entry pairs a language bit with the language id expected at byte 33 of the selected
  // image.
  const int ids[][2] = {{1, 1},    {4, 3},    {8, 5},    {16, 6},   {32, 4},   {64, 11},
                        {128, 10}, {256, 13}, {512, 9},  {1024, 7}, {2048, 8}};
  for (const auto& [bit, id] : ids) {
    select_language_table(bit);
    const LexiconImage image = lexicon_image();
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(image.data[33], id) << "language bit " << bit;
    // The first three bytes of the image hold its size, high byte first.
    EXPECT_EQ((uint32_t(image.data[0]) << 16 | uint32_t(image.data[1]) << 8 | image.data[2]), image.size);
  }
  // Zero, a combination of bits (3), an unknown bit and -1 all fall back to the first built-in
  // lexicon.
  for (int other : {0, 2, 3, 4096, -1}) {
    select_language_table(other);
    EXPECT_EQ(lexicon_image().data, all[0].data) << other;
  }
}

}  // namespace
