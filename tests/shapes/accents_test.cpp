// Accent codes: base letters, lone accents and the variants a job allows.
#include "4_shapes/accents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "2_records/char_tables.h"

namespace {

// A run of count consecutive codes starting at first. All share one base letter, and the k-th code
// of the run has the mark 128 + k.
struct Block {
  int first;
  int count;
  int letter;
};

// Builds the expected base letter and mark for all 256 codes, with 0 meaning not accented. For
// example, {160, 6, 'a'} gives codes 160 to 165 the base 'a' and the marks 128 to 133.
TEST(AccentTables, AccentedLettersMapToBaseAndAccent) {
  const Block blocks[] = {
      {160, 6, 'a'}, {168, 6, 'A'}, {176, 4, 'e'}, {184, 4, 'E'}, {192, 4, 'i'}, {200, 4, 'I'},
      {208, 5, 'o'}, {216, 5, 'O'}, {224, 4, 'u'}, {232, 4, 'U'},
  };
  std::vector<int> expected_base(256, 0), expected_mark(256, 0);
  for (const Block& b : blocks)
    for (int k = 0; k < b.count; ++k) {
      expected_base[b.first + k] = b.letter;
      expected_mark[b.first + k] = 128 + k;
    }
  // Accented letters outside the runs, given as {code, base letter, mark}.
  const int extra[][3] = {{151, 'n', 132}, {159, 'N', 132}, {241, 'y', 129},
                          {243, 'y', 131}, {249, 'Y', 129}, {251, 'Y', 131}};
  for (const auto& e : extra) {
    expected_base[e[0]] = e[1];
    expected_mark[e[0]] = e[2];
  }
  // Every code is checked, so any code not named in a run or in the extras must give 0 for both.
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(accent_base_letter(code), expected_base[code]) << code;
    EXPECT_EQ(accent_mark_code(code), expected_mark[code]) << code;
  }
  // The cedilla letters are no accented letters here.
  EXPECT_EQ(accent_base_letter(157), 0);
  EXPECT_EQ(accent_mark_code(158), 0);
}

// list writes the global language_bits, so each test saves it first and restores it afterwards.
class AccentVariants : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = engine_state().language_bits; }
  void TearDown() override { engine_state().language_bits = saved_; }
  // The buffer is filled with 0xEE, and the result is read up to the first zero byte. So
  // list_accent_variants must end its output with a zero within kAccentVariantsBytes + 1 bytes, or
  // the string would take in 0xEE bytes.
  std::basic_string<uint8_t> list(int letter, int languages, int* count) {
    engine_state().language_bits = languages;
    uint8_t out[kAccentVariantsBytes + 1];
    std::memset(out, 0xEE, sizeof out);
    *count = list_accent_variants(letter, out);
    return std::basic_string<uint8_t>(out);
  }
  // Only a starting value; SetUp overwrites it before any test runs.
  int saved_ = 1;
};

// Builds a byte string of codes, so expected lists can be written as plain ints.
std::basic_string<uint8_t> codes(std::initializer_list<int> c) {
  std::basic_string<uint8_t> s;
  for (int x : c) s.push_back(static_cast<uint8_t>(x));
  return s;
}

TEST_F(AccentVariants, FollowTheJobsLanguages) {
  struct Case {
    int letter;
    int languages;
    std::basic_string<uint8_t> expected;
  };
  // Each list starts with the letter itself, followed by the accented codes the languages allow.
  const Case cases[] = {
      {'y', kLanguageDutch, codes({'y', 241})},
      {'Y', kLanguageDutch, codes({'Y', 249})},
      {'y', kLanguageAll, codes({'y', 241})},  // the acute y belongs to no language
      {'b', kLanguageAll, codes({'b'})},
      {'a', kLanguageFrench, codes({'a', 160, 162})},
      {'A', kLanguageSwedish, codes({'A', 169, 173})},
      {'e', kLanguageFrench, codes({'e', 176, 177, 178, 179})},
      {'E', kLanguageItalian, codes({'E', 186, 187})},
      {'i', kLanguagePortuguese, codes({'i', 193, 195})},
      {'I', kLanguageItalian, codes({'I', 202, 203})},
      {'o', kLanguageGerman, codes({'o', 209})},
      {'O', kLanguagePortuguese, codes({'O', 216, 218, 219, 220})},
      {'u', kLanguageSpanish, codes({'u', 225, 227})},
      {'U', kLanguageFrench, codes({'U', 232, 234})},
      {'n', kLanguageSpanish, codes({'n', 151})},
      {'N', kLanguageFrench, codes({'N'})},
      {'a', kLanguageEnglish, codes({'a', 163})},  // á of loan words
      {'i', kLanguageEnglish, codes({'i'})},
      {'a', kLanguageAll, codes({'a', 160, 161, 162, 163, 164, 165})},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(list(c.letter, c.languages, &count), c.expected) << c.letter << " " << c.languages;
    // The count leaves out the letter itself. For example, 'a' in French lists 'a', 160 and 162,
    // which gives a count of 2.
    EXPECT_EQ(count, static_cast<int>(c.expected.size()) - 1);
  }
}

}  // namespace
