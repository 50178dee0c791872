// The language tables against the alphabets of the dictionaries: a letter
// that turns up in at least one word in ten thousand of a language's word
// list must be allowed in that language, or the engine would turn it into
// another letter on every page where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "1_base/builtin_data.h"
#include "1_base/language_bits.h"
#include "2_records/char_tables.h"

namespace {

// The word lists the build compiled into the dictionaries, one word a line
// in external (Windows-1252) bytes: for each byte, the words that hold it.
struct Alphabet {
  long words = 0;
  long in_words[256] = {};
};
Alphabet alphabet_of(const char* language) {
  std::ifstream in(std::string(VELLUMO_LEXICON_DATA_DIR) + "/" + language + ".words",
                   std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Alphabet a;
  std::vector<unsigned char> seen;
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : '\n';
    if (c != '\n') {
      if (c >= 128 && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      continue;
    }
    if (i > 0 && text[i - 1] != '\n') ++a.words;
    for (unsigned char s : seen) ++a.in_words[s];
    seen.clear();
  }
  return a;
}

TEST(LanguageAlphabet, EveryCommonLetterOfTheWordListsIsAllowed) {
  for (const LanguageBit& language : kLanguageBits) {
    SCOPED_TRACE(language.name);
    const Alphabet a = alphabet_of(language.name);
    ASSERT_GT(a.words, 1000) << "word list missing or short";
    for (int byte = 128; byte < 256; ++byte) {
      if (a.in_words[byte] * 10000 < a.words) continue;
      const int code = builtin_code_map[byte];
      ASSERT_NE(code, 0x7F) << "byte " << byte << " has no engine code";
      if (code < 128) continue;
      EXPECT_TRUE(language_char_masks[static_cast<size_t>(code - 128)] & language.bit)
          << "engine code " << code << " (byte " << byte << ") is in " << a.in_words[byte]
          << " of " << a.words << " words but not allowed";
    }
  }
}

}  // namespace
