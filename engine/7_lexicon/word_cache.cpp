/*
 * Keeps a fixed pool of 64 word-to-value entries on two structures at once: hash chains in 32
 * buckets for lookup, and a circular doubly linked ring in recency order for eviction. Get and put
 * both set the pool up on first use. Put always reuses the least recently used entry, and a hit in
 * get moves its entry to the most recent place.
 */
#include "7_lexicon/word_cache.h"

#include <cstring>

namespace {

struct WordCache {
  WordCacheEntry entries[kWordCacheEntries];
  WordCacheEntry* buckets[kWordCacheBuckets];
  WordCacheEntry* most_recent;
  bool ready;
};
WordCache word_cache;

// Sum of the bytes modulo 65536, so anagrams such as "ab" and "ba" share a hash and a bucket;
// lookups therefore also compare the text.
uint16_t word_cache_hash(const uint8_t* word, size_t n) {
  uint16_t h = 0;
  for (size_t i = 0; i < n; ++i) h = uint16_t(h + word[i]);
  return h;
}

void word_cache_unlink_bucket(WordCacheEntry* e) {
  // The bucket index masks the hash, which relies on kWordCacheBuckets being a power of two.
  WordCacheEntry** link = &word_cache.buckets[e->hash & (kWordCacheBuckets - 1)];
  while (*link && *link != e) link = &(*link)->hash_next;
  if (*link) *link = e->hash_next;
  e->hash_next = nullptr;
}

}  // namespace

void word_cache_init() {
  for (int i = 0; i < kWordCacheEntries; ++i) {
    WordCacheEntry& e = word_cache.entries[i];
    e.mru_next = &word_cache.entries[(i + 1) % kWordCacheEntries];
    e.mru_prev = &word_cache.entries[(i + kWordCacheEntries - 1) % kWordCacheEntries];
    e.hash_next = nullptr;
    e.hash = 0;
    e.value = 0;
    e.text[0] = 0;
  }
  for (auto& b : word_cache.buckets) b = nullptr;
  word_cache.most_recent = &word_cache.entries[0];
  word_cache.ready = true;
}

int word_cache_get(const uint8_t* word) {
  if (!word_cache.ready) word_cache_init();
  const size_t n = strlen(reinterpret_cast<const char*>(word));
  if (n > size_t(kWordCacheText)) return -1;
  const uint16_t h = word_cache_hash(word, n);
  for (WordCacheEntry* e = word_cache.buckets[h & (kWordCacheBuckets - 1)]; e; e = e->hash_next) {
    // Comparing n + 1 bytes includes the terminator, so a stored word never matches a shorter or
    // longer word that shares its prefix.
    if (e->hash != h || memcmp(e->text, word, n + 1) != 0) continue;
    if (e != word_cache.most_recent) {
      // The ring runs from the most recent entry to the least recently used
      // one after it; a hit is moved in right behind the most recent entry
      // and takes its place.
      e->mru_prev->mru_next = e->mru_next;
      e->mru_next->mru_prev = e->mru_prev;
      WordCacheEntry* m = word_cache.most_recent;
      e->mru_prev = m;
      e->mru_next = m->mru_next;
      m->mru_next->mru_prev = e;
      m->mru_next = e;
      word_cache.most_recent = e;
    }
    return e->value;
  }
  return -1;
}

// Put does not look for the word first: a second put of the same word adds another entry at its
// bucket's head, so get finds the newer one first.
void word_cache_put(const uint8_t* word, int value) {
  if (!word_cache.ready) word_cache_init();
  const size_t n = strlen(reinterpret_cast<const char*>(word));
  if (n == 0 || n > size_t(kWordCacheText)) return;
  // The entry after the most recent one is the least recently used.
  WordCacheEntry* e = word_cache.most_recent->mru_next;
  // A never-used entry has an empty text and sits in no bucket, so only used entries are unlinked.
  if (e->text[0]) word_cache_unlink_bucket(e);
  e->hash = word_cache_hash(word, n);
  // The value is kept in 8 signed bits, so only -128 to 127 come back from get unchanged.
  e->value = int8_t(value);
  memcpy(e->text, word, n + 1);
  WordCacheEntry** bucket = &word_cache.buckets[e->hash & (kWordCacheBuckets - 1)];
  e->hash_next = *bucket;
  *bucket = e;
  word_cache.most_recent = e;
}
