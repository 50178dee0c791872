/*
 * Keeps a document-wide list of words, sorted by the byte order of their trimmed text, with a
 * count of sightings per word. word_list_insert and doc_list_lookup strip leading openers and
 * trailing closers, then binary-search with find. Insert either raises the count of a word already
 * present or copies the text into its sorted slot. doc_list_prune later drops words seen too
 * rarely. Capacity is fixed at creation, so insert refuses new words once the list is full.
 */
#include "7_lexicon/doc_words.h"

#include <cstring>

#include "1_base/heap.h"
#include "2_records/char_codes.h"
#include "7_lexicon/word_text.h"

namespace {

// A word whose first byte is upper-case survives doc_list_prune with 3 sightings; any other word
// needs 7.
constexpr int kCapitalSightings = 3;
constexpr int kLowerSightings = 7;

// The text without its leading openers and trailing closers.
void trimmed(const uint8_t* text, const uint8_t** start, size_t* length) {
  const uint8_t* end = text + strlen(reinterpret_cast<const char*>(text));
  const uint8_t* s = text_skip_openers(text, end);
  const uint8_t* e = text_back_over_closers(s, end);
  *start = s;
  *length = size_t(e - s);
}

// Byte order over the longer of the two lengths: a shorter text that
// begins the longer one sorts first.
int compare(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const size_t n = na > nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    // The shorter text is padded with 0: "ab" against "abc" meets 0 against 'c' at i = 2.
    const int ca = i < na ? a[i] : 0, cb = i < nb ? b[i] : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// The index of the text, or -(insertion point) - 1.
int find(const DocWordList* list, const uint8_t* s, size_t n) {
  int lo = 0, hi = list->count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const DocWordEntry& e = list->entries[mid];
    const int c = compare(e.text, e.length, s, n);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The insertion point is encoded so that 0 maps to -1: an empty list returns -1, meaning insert
  // at 0.
  return -lo - 1;
}

void remove_at(DocWordList* list, int i) {
  engine_free(list->entries[i].text);
  // Shift the tail down over the freed entry.
  std::memmove(list->entries + i, list->entries + i + 1,
               sizeof(DocWordEntry) * size_t(list->count - i - 1));
  --list->count;
}

}  // namespace

DocWordList* doc_list_create(int capacity) {
  if (capacity < 1) return nullptr;
  auto* list = static_cast<DocWordList*>(engine_alloc(1, sizeof(DocWordList), kAllocZero, nullptr));
  if (!list) return nullptr;
  list->entries =
      static_cast<DocWordEntry*>(engine_alloc(capacity, sizeof(DocWordEntry), kAllocZero, nullptr));
  if (!list->entries) {
    engine_free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

void free_text_array(DocWordList* list) {
  if (!list) return;
  // Frees every text from the back and leaves the list empty; the entries array and its capacity
  // are kept.
  while (list->count > 0) {
    --list->count;
    engine_free(list->entries[list->count].text);
    list->entries[list->count].text = nullptr;
  }
}

void doc_list_free(DocWordList* list) {
  if (!list) return;
  free_text_array(list);
  engine_free(list->entries);
  engine_free(list);
}

int word_list_insert(DocWordList* list, const uint8_t* text) {
  if (!list || !text) return 0;
  const uint8_t* s;
  size_t n;
  trimmed(text, &s, &n);
  // Text that is empty after trimming, or too long for the 16-bit length, is refused with 0.
  if (n == 0 || n > 0xFFFF) return 0;
  const int at = find(list, s, n);
  if (at >= 0) {
    DocWordEntry& e = list->entries[at];
    // Sightings stop at 0xFFFF; a known word returns its count, a new word 1, a refusal 0.
    if (e.sightings < 0xFFFF) ++e.sightings;
    return e.sightings;
  }
  if (list->count >= list->capacity) return 0;
  // The copy is allocated without kAllocZero, so the terminator is written explicitly.
  auto* copy = static_cast<uint8_t*>(engine_alloc(1, long(n) + 1, 0, nullptr));
  if (!copy) return 0;
  std::memcpy(copy, s, n);
  copy[n] = 0;
  // Decode find's negative result into the insertion index, then shift the later entries up by
  // one.
  const int pos = -at - 1;
  std::memmove(list->entries + pos + 1, list->entries + pos,
               sizeof(DocWordEntry) * size_t(list->count - pos));
  DocWordEntry& e = list->entries[pos];
  e.text = copy;
  e.length = uint16_t(n);
  e.sightings = 1;
  // Only the first byte sets the capital flag that pruning reads.
  e.flags = (code_class(s[0]) & kClassUpper) ? uint32_t(kDocWordCapital) : 0u;
  ++list->count;
  return 1;
}

int doc_list_lookup(const DocWordList* list, const uint8_t* text) {
  if (!list || !text) return 0;
  const uint8_t* s;
  size_t n;
  trimmed(text, &s, &n);
  if (n == 0) return 0;
  const int at = find(list, s, n);
  return at >= 0 ? list->entries[at].sightings : 0;
}

int doc_list_count_entries(const DocWordList* list) { return list ? list->count : 0; }

int doc_list_entry_text(const DocWordList* list, int i, uint8_t* buffer, int size) {
  if (!list || i < 0 || i >= list->count || !buffer || size < 1) return -1;
  const DocWordEntry& e = list->entries[i];
  int n = e.length;
  // At most size - 1 bytes are copied and the buffer is always terminated; the byte count is
  // returned, or -1 on bad arguments.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, e.text, size_t(n));
  buffer[n] = 0;
  return n;
}

void doc_list_prune(DocWordList* list) {
  if (!list) return;
  // Walking from the back lets remove_at shift later entries without skipping any.
  for (int i = list->count - 1; i >= 0; --i) {
    const DocWordEntry& e = list->entries[i];
    const int needed = (e.flags & kDocWordCapital) ? kCapitalSightings : kLowerSightings;
    if (e.sightings < needed) remove_at(list, i);
  }
}
