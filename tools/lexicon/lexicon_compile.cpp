// lexicon_compile: writes one language's compressed word list.
//
//   lexicon_compile --language NAME --out BLOCK [--words LISTED]
//                   (--list FILE [--latin1])...
//
// The word lists hold one word per line (UTF-8 unless --latin1 precedes
// the file). LISTED receives, one per line in Windows-1252, every listed
// word that the block stores, for the round-trip test.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepages.h"
#include "lexicon_writer.h"
#include "word_prep.h"

namespace {

// Returns 2, which main passes on as its exit status for every argument error.
int usage() {
  std::cerr << "usage: lexicon_compile --language NAME --out BLOCK [--words LISTED] "
               "([--latin1] --list FILE)...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string language, out_path, words_path;
  std::vector<std::pair<std::string, bool>> lists;
  // --latin1 applies only to the next --list; it is reset after each list, so later files are read
  // as UTF-8 again.
  bool latin1 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // value() consumes the following argument by advancing i, so the loop skips it. At the end of
    // argv it throws, and the catch below turns that into the usage message.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    try {
      if (a == "--language") language = value();
      else if (a == "--out") out_path = value();
      else if (a == "--words") words_path = value();
      else if (a == "--latin1") latin1 = true;
      else if (a == "--list") {
        lists.emplace_back(value(), latin1);
        latin1 = false;
      } else return usage();
    } catch (const std::exception& e) {
      std::cerr << "lexicon_compile: " << e.what() << "\n";
      return usage();
    }
  }
  const LanguageConfig* lang = language_by_name(language);
  // An unknown language name, a missing --out, or no --list at all each end in usage.
  if (!lang || out_path.empty() || lists.empty()) return usage();

  std::vector<std::vector<uint32_t>> words;
  size_t malformed = 0;
  for (const auto& [path, is_latin1] : lists) {
    // Binary mode keeps CRLF endings intact, so the trailing '\r' is stripped by hand below before
    // the emptiness check.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::cerr << "lexicon_compile: cannot read " << path << "\n";
      return 1;
    }
    std::string line;
    std::vector<uint32_t> scalars;
    while (std::getline(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (is_latin1) {
        latin1_decode(line, scalars);
      } else if (!utf8_decode(line, scalars)) {
        ++malformed;
        continue;
      }
      words.push_back(scalars);
    }
  }

  PreparedWords prepared = prepare_words(*lang, words);
  WriterStats stats;
  std::vector<uint8_t> block;
  try {
    // Writer errors are reported with the language name and exit 1 before any output file is
    // created.
    block = lexicon_write_block(prepared.input, &stats);
  } catch (const std::exception& e) {
    std::cerr << "lexicon_compile: " << language << ": " << e.what() << "\n";
    return 1;
  }
  // The write is checked only once, through the stream state afterwards, which catches failure to
  // open as well as a failed write.
  std::ofstream out(out_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  if (!out) {
    std::cerr << "lexicon_compile: cannot write " << out_path << "\n";
    return 1;
  }
  if (!words_path.empty()) {
    std::ofstream w(words_path, std::ios::binary);
    // Words with a letter the block has no code for were not stored.
    for (size_t i = 0; i < prepared.listed.size(); ++i)
      if (lexicon_writer_encodable(block, prepared.listed_stored[i])) w << prepared.listed[i] << '\n';
  }
  size_t stored = 0;
  // Sums the words of every section, so this counts stored forms rather than the lines read.
  for (const auto& s : prepared.input.sections) stored += s.words.size();
  std::printf(
      "%s: %zu words read, %zu stored forms, %zu outside the code pages, %zu too long, %zu "
      "known without lookup, %zu without letter codes, %zu malformed; block %zu bytes "
      "(header %zu, body %zu, B7/B8/B9 %d/%d/%d, %zu dense tables)\n",
      language.c_str(), prepared.read, stored, prepared.no_code_page, prepared.too_long,
      prepared.known_anyway, stats.dropped_words, malformed, block.size(), stats.header_bytes,
      stats.body_bytes, stats.b7, stats.b8, stats.b9, stats.dense_tables);
  return 0;
}
