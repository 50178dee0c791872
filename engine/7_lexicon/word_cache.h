// Cache of recently checked short words (at most 12 characters): spares
// the graph walk for words that recur on a page. Cleared by every header
// load.
#pragma once

#include <cstdint>

constexpr int kWordCacheEntries = 64;
constexpr int kWordCacheBuckets = 32;
constexpr int kWordCacheText = 12;

struct WordCacheEntry {
  WordCacheEntry* hash_next;
  WordCacheEntry* mru_next;
  WordCacheEntry* mru_prev;
  uint16_t hash;
  int8_t value;
  uint8_t text[kWordCacheText + 1];
};

void word_cache_init();
// The stored value, -1 when absent or 13 characters and more.
int word_cache_get(const uint8_t* word);
void word_cache_put(const uint8_t* word, int value);
