// Every word the dictionary compiler stored for the eleven built-in
// dictionaries is found by the word check, through the code table as the
// sessions use it; direct and paged access give the same answers; random
// letter strings are mostly not words (the rate is printed per language).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "1_base/builtin_data.h"
#include "1_base/lexicon_data.h"
#include "7_lexicon/lexicon_charset.h"
#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_reader.h"

namespace {

// Directory holding the word lists, one file per language named after it with a .words suffix;
// main sets it before any test runs.
std::string data_dir;

struct Language {
  const char* name;
  int bit;
};
// Each bit selects that language's built-in table through select_language_table, and each name
// names both the word list and the test instance.
const Language kLanguages[] = {
    {"english", 1},   {"french", 4},   {"german", 8},     {"italian", 16},
    {"spanish", 32},  {"portuguese", 64}, {"swedish", 128}, {"danish", 256},
    {"norwegian", 512}, {"dutch", 1024}, {"finnish", 2048},
};

// The state points into buffer, so an Opened must live as long as the checks made through it; open
// zeroes both, sizes the state to the requested byte count (with 64 spare zero bytes), and returns
// the header loader's result, which the test requires to be 0.
struct Opened {
  std::vector<uint8_t> buffer;
  LexiconState state{};
  int open(uint32_t size, int language_id) {
    buffer.assign(size + 64, 0);
    std::memset(&state, 0, sizeof state);
    state.buffer = buffer.data();
    state.buffer_size = int32_t(size);
    state.method_mask = kLexiconMethodsDefault;
    state.char_map = builtin_code_table;
    // At most 39 bytes are copied into the zeroed state.
    std::strncpy(reinterpret_cast<char*>(state.leading), lexicon_default_leading(language_id), 39);
    std::strncpy(reinterpret_cast<char*>(state.trailing), lexicon_default_trailing(language_id), 39);
    return lexicon_load_header(&state);
  }
};

// Returns 0 when the word is accepted; every assertion below treats 0 as found.
int check(const std::string& w) { return lexicon_check(reinterpret_cast<const uint8_t*>(w.c_str())); }

class RoundTrip : public ::testing::TestWithParam<Language> {};

TEST_P(RoundTrip, StoredWordsAreFoundInDirectAndPagedAccess) {
  const Language& lang = GetParam();
  std::ifstream f(data_dir + "/" + lang.name + ".words", std::ios::binary);
  ASSERT_TRUE(f) << "no word list for " << lang.name << " in " << data_dir;
  std::vector<std::string> words;
  for (std::string line; std::getline(f, line);) words.push_back(line);
  ASSERT_GT(words.size(), 1000u);

  select_language_table(lang.bit);
  const LexiconImage image = lexicon_image();
  ASSERT_NE(image.data, nullptr);
  // The language id and header length are read from the image itself, so the reader is opened with
  // the values the image carries.
  const int id = image.data[lexfmt::kLanguageId];
  const uint32_t header = lexfmt::get16(image.data + lexfmt::kHeaderLength);

  // A buffer as large as the whole image must give direct access.
  Opened direct;
  ASSERT_EQ(direct.open(image.size, id), 0);
  ASSERT_EQ(lexicon_reader().access, LexiconAccess::direct);
  size_t missing = 0;
  for (const auto& w : words) {
    if (check(w) != 0) {
      // All misses are counted but only the first ten are reported, so a broken table does not
      // flood the log.
      if (++missing <= 10) ADD_FAILURE() << lang.name << ": stored word not found: " << w;
    }
  }
  EXPECT_EQ(missing, 0u) << lang.name;

  // Capitals: a French word in capitals, with or without its accents, is
  // found through the unaccented-capital section; a German lower-case word
  // is found capitalised, as at the start of a sentence.
  size_t capital_misses = 0, capital_checked = 0;
  // Every 17th word is sampled to keep the capital checks short.
  for (size_t i = 0; i < words.size(); i += 17) {
    std::vector<std::string> forms;
    const std::string& w = words[i];
    if (std::string(lang.name) == "french") {
      std::string accented, plain;
      bool ok = true;
      for (char ch : w) {
        const uint8_t c = uint8_t(ch);
        // Lower-case ASCII minus 32 is its capital, e.g. 'e' (101) becomes 'E' (69).
        if (c >= 'a' && c <= 'z') {
          accented += char(c - 32);
          plain += char(c - 32);
        } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
          // In this byte range, minus 0x20 gives the capital form; the plain form instead takes
          // the bare letter at the same position in the two tables, falling back to the accented
          // capital when the byte is not listed.
          accented += char(c - 0x20);
          static const std::string kFrom = "\xe0\xe2\xe4\xe9\xe8\xea\xeb\xee\xef\xf4\xf6\xf9\xfb\xfc";
          static const std::string kTo = "AAAEEEEIIOOUUU";
          const size_t at = kFrom.find(char(c));
          plain += at == std::string::npos ? char(c - 0x20) : kTo[at];
        } else if (c >= 0x80) {
          // Any other high byte drops the word from the capital check.
          ok = false;
        } else {
          accented += char(c);
          plain += char(c);
        }
      }
      if (ok) forms = {accented, plain};
    } else if (std::string(lang.name) == "german" && w[0] >= 'a' && w[0] <= 'z') {
      forms = {std::string(1, char(w[0] - 32)) + w.substr(1)};
    }
    for (const auto& form : forms) {
      ++capital_checked;
      if (check(form) != 0 && ++capital_misses <= 10)
        ADD_FAILURE() << lang.name << ": capital form not found: " << form << " (" << w << ")";
    }
  }
  EXPECT_EQ(capital_misses, 0u) << lang.name << ", of " << capital_checked;
  if (capital_checked) std::printf("%-10s %8zu capital forms checked\n", lang.name, capital_checked);

  // Random letter strings drawn from the list's own letters and lengths.
  std::mt19937 rng(uint32_t(lang.bit));
  std::string letters;
  for (const auto& w : words)
    for (char c : w)
      if (lexicon_is_letter(builtin_code_table[uint8_t(c)])) letters += c;
  const std::set<std::string> stored(words.begin(), words.end());
  std::vector<std::string> probes;
  // Each probe copies the length of a random stored word; probes shorter than 3 or equal to a
  // stored word are redrawn, but repeats among probes are kept.
  while (probes.size() < 20000) {
    const std::string& model = words[rng() % words.size()];
    std::string p;
    for (size_t i = 0; i < model.size(); ++i) p += letters[rng() % letters.size()];
    if (p.size() >= 3 && !stored.count(p)) probes.push_back(p);
  }
  std::vector<int> answers;
  size_t accepted = 0;
  for (const auto& p : probes) {
    answers.push_back(check(p));
    if (answers.back() == 0) ++accepted;
  }
  std::printf("%-10s %8zu words, block %7u bytes: %5.2f%% of random strings accepted\n", lang.name,
              words.size(), image.size, 100.0 * double(accepted) / double(probes.size()));
  // accepted * 20 < probes means under 5% accepted, e.g. 999 of 20000 passes and 1000 fails.
  EXPECT_LT(accepted * 20, probes.size()) << "more than 5% of random strings are words";

  // Paged: a third of the body in place, the rest through page slots.
  const uint32_t body = image.size - header;
  Opened paged;
  ASSERT_EQ(paged.open(header + body / 3, id), 0);
  ASSERT_EQ(lexicon_reader().access, LexiconAccess::paged);
  for (size_t i = 0; i < words.size(); i += 3) ASSERT_EQ(check(words[i]), 0) << words[i];
  // Each probe's paged answer must equal the direct answer recorded above, accepted or not.
  for (size_t i = 0; i < probes.size(); ++i) ASSERT_EQ(check(probes[i]), answers[i]) << probes[i];
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, RoundTrip, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The first command-line argument, when given, overrides the default word-list directory.
  data_dir = argc > 1 ? argv[1] : "data/lexicon";
  return RUN_ALL_TESTS();
}
