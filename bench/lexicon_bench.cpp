// Prints each built-in dictionary's size and word checks per second, in
// direct access (the whole body in the work buffer) and in the paged
// access a dictionary larger than the 307,200-byte work buffer gets.
//
//   lexicon_bench [DATA_DIR]   (default: data/lexicon beside bin/)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "1_base/builtin_data.h"
#include "1_base/language_bits.h"
#include "1_base/lexicon_data.h"
#include "7_lexicon/lexicon_charset.h"
#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_reader.h"

namespace {


// Finds the data folder from the running program's own path: readlink does not add a terminating
// zero, so one is set at n, then two path parts are cut, as in /b/bin/lexicon_bench to
// /b/data/lexicon; if the link cannot be read, the relative data/lexicon is used.
std::string default_data_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "data/lexicon";
  path[n] = 0;
  std::string p(path);
  p = p.substr(0, p.rfind('/'));  // bin
  p = p.substr(0, p.rfind('/'));  // build tree
  return p + "/data/lexicon";
}

// Checks every word rounds times and returns checks per second; a word counts as found when
// lexicon_check returns 0.
double checks_per_second(const std::vector<std::string>& words, int rounds) {
  const auto t0 = std::chrono::steady_clock::now();
  long found = 0;
  for (int r = 0; r < rounds; ++r)
    for (const auto& w : words) found += lexicon_check(reinterpret_cast<const uint8_t*>(w.c_str())) == 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Reads found after the loop, so the result of each check is used.
  if (found < 0) std::puts("");
  return double(words.size()) * rounds / s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : default_data_dir();
  std::printf("%-10s %9s %9s %8s %14s %14s\n", "language", "block", "body", "access", "known/s",
              "unknown/s");
  for (const auto& lang : kLanguageBits) {
    std::ifstream f(dir + "/" + lang.name + ".words", std::ios::binary);
    std::vector<std::string> words, unknown;
    for (std::string line; std::getline(f, line);) words.push_back(line);
    // A missing or empty .words file ends the whole run with status 1, before any further language
    // is measured.
    if (words.empty()) {
      std::fprintf(stderr, "lexicon_bench: no words for %s in %s\n", lang.name, dir.c_str());
      return 1;
    }
    // Every 7th word, with its letters reversed: mostly not a word.
    std::vector<std::string> sample;
    // Takes words 0, 7, 14 and so on, so 100 words give 15 samples and 15 reversed words.
    for (size_t i = 0; i < words.size(); i += 7) {
      sample.push_back(words[i]);
      unknown.emplace_back(words[i].rbegin(), words[i].rend());
    }
    select_language_table(lang.bit);
    const LexiconImage image = lexicon_image();
    const uint32_t header = lexfmt::get16(image.data + lexfmt::kHeaderLength);
    const int id = image.data[lexfmt::kLanguageId];
    std::vector<uint32_t> sizes = {image.size};
    // A body above 307,200 bytes is measured twice, once with a buffer of its full size and once
    // with a 307,200-byte buffer.
    if (image.size > 307200) sizes.push_back(307200);
    for (uint32_t size : sizes) {
      std::vector<uint8_t> buffer(size + 64);
      LexiconState state{};
      state.buffer = buffer.data();
      state.buffer_size = int32_t(size);
      state.method_mask = kLexiconMethodsDefault;
      state.char_map = builtin_code_table;
      // state{} zeroes the arrays first, so a copy of at most 39 bytes keeps a terminating zero
      // when they hold 40 or more.
      std::strncpy(reinterpret_cast<char*>(state.leading), lexicon_default_leading(id), 39);
      std::strncpy(reinterpret_cast<char*>(state.trailing), lexicon_default_trailing(id), 39);
      if (lexicon_load_header(&state) != 0) return 1;
      // The access is read back from the reader after the header loads, not worked out here from
      // the size.
      const bool paged = lexicon_reader().access == LexiconAccess::paged;
      std::printf("%-10s %9u %9u %8s %14.0f %14.0f\n", lang.name, image.size, image.size - header,
                  paged ? "paged" : "direct", checks_per_second(sample, 3), checks_per_second(unknown, 3));
      // Drops the loaded dictionary before the next size or language reuses a new buffer.
      lexicon_forget_current();
    }
  }
  return 0;
}
