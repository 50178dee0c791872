// An alternative spelling of a word turned into records and laid over the
// records of the reading it may replace.
#pragma once

#include <cstdint>

#include "1_base/records.h"

struct PostprocContext;

// Writes the code of one record per character of the spelling (runs of
// spaces make none). With *mode < 0 ligature letters are composed into
// their single code and *mode becomes the number composed; with
// *mode >= 0 ligature codes are expanded into their letters and *mode
// becomes 0. The record after the last one written, or null when the
// records up to `limit` do not hold the spelling.
CharRecord* spelling_to_records(CharRecord* first, CharRecord* limit, const uint8_t* text, int* mode);

// Sets a word break at every run of spaces of the spelling; the number set.
int set_spelling_word_breaks(CharRecord* records, const uint8_t* text);

// Gives the new records the geometry of the old stretch they replace.
// Raises 7720 for new records over an empty old stretch.
void apply_word_spelling(CharRecord* old_first, int font_class, const PostprocContext* ctx,
                         CharRecord* old_end, CharRecord* new_first, CharRecord* new_end);

// Lays a new spelling over the word it may replace: the letters the two
// share keep the old records whole, the rest get their geometry from the
// old letters they stand over (apply_word_spelling). 1, or 0 when a
// stretch is empty or no memory is left to align the two.
int apply_aligned_spelling(const PostprocContext* ctx, CharRecord* old_first, CharRecord* old_end,
                           CharRecord* new_first, CharRecord* new_end);
