// Small dictionaries built by the dictionary writer, opened straight into
// the reader with a work buffer of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "7_lexicon/lexicon_reader.h"
#include "lexicon_writer.h"

struct TestDictionary {
  std::vector<uint8_t> block;
  std::vector<uint8_t> buffer;
  LexiconState state{};

  // Opens the block with `buffer_bytes` of work buffer (0: room for all).
  int open(uint32_t buffer_bytes = 0, const uint8_t* char_map = nullptr) {
    lexicon_image_set(block.data(), uint32_t(block.size()));
    const uint32_t size = buffer_bytes ? buffer_bytes : uint32_t(block.size());
    buffer.assign(size + 64, 0xEE);  // slack: the reader may look ahead
    std::memset(&state, 0, sizeof state);
    state.buffer = buffer.data();
    state.buffer_size = int32_t(size);
    state.method_mask = kLexiconMethodsDefault;
    state.char_map = char_map;
    const int id = block.size() > 33 ? block[33] : 0;
    std::strncpy(reinterpret_cast<char*>(state.leading), lexicon_default_leading_for(id), 39);
    std::strncpy(reinterpret_cast<char*>(state.trailing), lexicon_default_trailing_for(id), 39);
    return lexicon_load_header(&state);
  }

  static const char* lexicon_default_leading_for(int id);
  static const char* lexicon_default_trailing_for(int id);
};

// A block of one word section (and optional further sections).
inline std::vector<uint8_t> build_block(const std::vector<std::string>& words, int language_id = 1,
                                        int codes_per_plane = 32, int dense_threshold = 12) {
  WriterInput in;
  in.language_id = language_id;
  in.codes_per_plane = codes_per_plane;
  in.dense_threshold = dense_threshold;
  WriterSection s;
  s.kind = 1;
  s.flags = 0xE8;
  s.words = words;
  in.sections.push_back(s);
  return lexicon_write_block(in);
}

inline int check(const std::string& word) {
  return lexicon_check(reinterpret_cast<const uint8_t*>(word.c_str()));
}

// Deterministic pseudo-random words over an alphabet.
inline std::vector<std::string> random_words(size_t count, const std::string& alphabet, uint32_t seed,
                                             size_t min_len = 2, size_t max_len = 12) {
  std::vector<std::string> out;
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (size_t i = 0; i < count; ++i) {
    const size_t len = min_len + next() % (max_len - min_len + 1);
    std::string w;
    for (size_t k = 0; k < len; ++k) w += alphabet[next() % alphabet.size()];
    out.push_back(w);
  }
  return out;
}

#include "codepages.h"
#include "lexicon_tables.h"
#include "word_prep.h"

// A block made the way the build makes the built-in ones, from UTF-8 words.
inline std::vector<uint8_t> build_language_block(const char* language, const std::vector<std::string>& words) {
  std::vector<std::vector<uint32_t>> scalars;
  for (const auto& w : words) {
    std::vector<uint32_t> s;
    utf8_decode(w, s);
    scalars.push_back(s);
  }
  return lexicon_write_block(prepare_words(*language_by_name(language), scalars).input);
}

// Windows-1252 text of a UTF-8 string (for words handed in through the
// code table, as sessions do).
inline std::string cp1252(const std::string& utf8) {
  std::vector<uint32_t> s;
  utf8_decode(utf8, s);
  std::string out;
  for (uint32_t u : s) out += char(cp1252_from_unicode(u));
  return out;
}

inline const std::array<uint8_t, 512>& code_table() {
  static const auto t = make_code_table();
  return t;
}
