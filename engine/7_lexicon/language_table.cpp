// The dictionary image of the page's language.
#include "1_base/language_bits.h"
#include "1_base/lexicon_data.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_reader.h"

namespace {
LexiconImage current_image{nullptr, 0, false};
}  // namespace

LexiconImage lexicon_image() { return current_image; }

void lexicon_image_set(const uint8_t* data, uint32_t size, bool in_place) {
  current_image = LexiconImage{data, size, in_place};
}

void select_language_table(int language) {
  int count = 0;
  const BuiltinLexicon* lexicons = builtin_lexicons(&count);
  const BuiltinLexicon* chosen = nullptr;
  const BuiltinLexicon* english = nullptr;
  for (int i = 0; i < count; ++i) {
    if (lexicons[i].language_bit == language) chosen = &lexicons[i];
    if (lexicons[i].language_bit == kLanguageEnglish) english = &lexicons[i];
  }
  // Any code not listed reads English.
  if (!chosen) chosen = english;
  // The built-in blocks carry the zero slack that reading in place needs.
  if (chosen) lexicon_image_set(chosen->data, chosen->size, true);
}
