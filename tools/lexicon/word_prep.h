// Turns a language's word list into the sections of its dictionary.
//
// Each word is brought to the form in which the reader's word check looks
// it up: converted to Windows-1252 and through the code table to code page
// 850, punctuation the check strips taken off the same way, and, for the
// languages with case letters, stored with its case letter ('2'
// capitalised, '1' lower case; a lower-case word gets both so that it is
// found at the start of a sentence).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lexicon_writer.h"

struct LanguageConfig {
  const char* name;
  int bit;   // the engine's language bit
  int id;    // the block's language id
  bool unaccented_capitals;  // a kind-5 section (French)
};

const LanguageConfig* language_by_name(const std::string& name);
const std::vector<LanguageConfig>& language_configs();

struct PreparedWords {
  WriterInput input;
  // Windows-1252 text of every stored word as it was listed, and one form
  // it was stored in (code page 850).
  std::vector<std::string> listed;
  std::vector<std::string> listed_stored;
  size_t read = 0;
  size_t no_code_page = 0;  // a character outside Windows-1252 or code page 850
  size_t too_long = 0;
  size_t known_anyway = 0;  // numbers and punctuation, known without a lookup
};

// Words as Unicode scalars.
PreparedWords prepare_words(const LanguageConfig& lang, const std::vector<std::vector<uint32_t>>& words);
