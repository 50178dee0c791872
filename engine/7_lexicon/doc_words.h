// The document word list: words of the page that the dictionary does not
// hold, with the number of times each was seen. A second list of the same
// kind keeps the texts already queried for one word.
#pragma once

#include <cstdint>

#include "7_lexicon/page_text.h"

// Null when the heap has no room.
DocWordList* doc_list_create(int capacity);
void doc_list_free(DocWordList* list);
// Trims leading and trailing punctuation and counts one sighting: the new
// count, 0 when nothing is left after trimming or the list is full.
int word_list_insert(DocWordList* list, const uint8_t* text);
// Sightings of the trimmed text, 0 when absent.
int doc_list_lookup(const DocWordList* list, const uint8_t* text);
int doc_list_count_entries(const DocWordList* list);
// Copies at most size - 1 characters of entry i and a NUL; the number
// copied, or -1 for a bad index, no buffer or size 0.
int doc_list_entry_text(const DocWordList* list, int i, uint8_t* buffer, int size);
// Drops capitalised words seen fewer than 3 times and others seen fewer
// than 7 times.
void doc_list_prune(DocWordList* list);
// Frees every text of the list and empties it.
void free_text_array(DocWordList* list);
