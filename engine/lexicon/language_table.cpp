// The dictionary image of the page's language.
#include "lexicon/lexicon_reader.h"

namespace {
LexiconImage current_image{nullptr, 0};
}  // namespace

LexiconImage lexicon_image() { return current_image; }

void lexicon_image_set(const uint8_t* data, uint32_t size) { current_image = LexiconImage{data, size}; }
