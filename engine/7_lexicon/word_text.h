// Text utilities of the word passes: ligatures, punctuation trimming of
// texts and of record spans, and scanners relating a word's records to a
// text.
#pragma once

#include "1_base/records.h"
#include "2_records/char_tables.h"
#include "2_records/node_pool.h"

const LigatureEntry* ligature_of_code(int code);
// The first ligature, in table order, whose letters begin the text (of at
// most bound + 1 characters); null for an empty text.
const LigatureEntry* ligature_of_text(const char* text, int bound);

bool word_is_opener(int code);
bool word_is_closer(int code);
bool word_is_separator(int code);

const uint8_t* text_skip_openers(const uint8_t* text, const uint8_t* end);
const uint8_t* text_back_over_closers(const uint8_t* start, const uint8_t* end);

// The same over a span of records, visible records only: the first record
// of the span that is not an opener or separator (end when none), and the
// record after the last one that is not a closer or separator (first when
// none).
CharRecord* items_skip_openers(CharRecord* first, CharRecord* end);
CharRecord* items_back_over_closers(CharRecord* first, CharRecord* end);

int items_run_of_char(const CharRecord* first, const CharRecord* end, int c);
int items_run_until_char(const CharRecord* first, const CharRecord* end, int c);
const uint8_t* text_find_item_char(const uint8_t* text, const CharRecord* record);
const uint8_t* text_find_word_char(const WordRecord* word, const uint8_t* text);
