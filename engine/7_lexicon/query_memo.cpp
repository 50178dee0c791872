// Kept queries, one after another in one area: a header, the query's
// text and its candidates, each with its terminating zero.
#include "7_lexicon/query_memo.h"

#include <cstring>

namespace {

constexpr int kMemoBytes = 16384;

struct EntryHead {
  uint16_t bytes;  // the whole entry, header included
  uint16_t count;  // candidates
  uint16_t hash;   // of the query's text
  int16_t result;  // what the run answered
  int32_t methods;
};

struct Memo {
  EngineHandle* session;
  int used;
  int entries;
  uint8_t area[kMemoBytes];
};
Memo memo;

uint16_t text_hash(const uint8_t* t) {
  uint32_t h = 0;
  for (; *t; ++t) h = h * 31 + *t;
  return uint16_t(h ^ (h >> 16));
}

size_t text_bytes(const uint8_t* t) { return strlen(reinterpret_cast<const char*>(t)) + 1; }

const uint8_t* find(const uint8_t* word, int methods, EntryHead* head) {
  const uint16_t hash = text_hash(word);
  for (int at = 0; at < memo.used;) {
    memcpy(head, memo.area + at, sizeof *head);
    const uint8_t* key = memo.area + at + sizeof *head;
    if (head->hash == hash && head->methods == methods &&
        strcmp(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(word)) == 0)
      return key;
    at += head->bytes;
  }
  return nullptr;
}

// Copies each candidate into the entry being written behind the kept
// ones, then hands it on.
struct Recorder {
  LexiconCallbackRoutine routine;
  void* data;
  int at;
  int count;
  bool fits;
};

void record(void* data, LexiconCandidate* candidate) {
  auto* r = static_cast<Recorder*>(data);
  const size_t n = text_bytes(candidate->text);
  if (r->fits && r->at + int(n) <= kMemoBytes && r->count < 0xFFFF) {
    memcpy(memo.area + r->at, candidate->text, n);
    r->at += int(n);
    ++r->count;
  } else {
    r->fits = false;
  }
  r->routine(r->data, candidate);
}

}  // namespace

void query_memo_clear() {
  memo.session = nullptr;
  memo.used = 0;
  memo.entries = 0;
}

int query_memo_count() { return memo.entries; }

int query_memo_candidates(EngineHandle* session, const uint8_t* word, int methods,
                          LexiconCallbackRoutine routine, void* data) {
  if (memo.session != session) {
    query_memo_clear();
    memo.session = session;
  }
  EntryHead head{};
  if (const uint8_t* key = find(word, methods, &head)) {
    const uint8_t* text = key + text_bytes(key);
    for (int i = 0; i < head.count; ++i) {
      LexiconCandidate c{text, i + 1, 1};
      routine(data, &c);
      if (!c.go_on) return -16;
      text += text_bytes(text);
    }
    return head.result;
  }

  const int start = memo.used;
  const size_t key_bytes = text_bytes(word);
  Recorder rec{routine, data, start + int(sizeof(EntryHead) + key_bytes), 0, true};
  if (rec.at > kMemoBytes) {
    rec.fits = false;
  } else {
    memcpy(memo.area + start + sizeof(EntryHead), word, key_bytes);
  }
  EngineHandle* callback = lexicon_callback_new(&record, &rec);
  if (!callback) return -3;
  const int result = lexicon_candidates(session, word, methods, callback);
  lexicon_callback_free(callback);
  // Only a complete, successful run is kept: one the routine stopped
  // delivered a part of the candidates, and a failed one (a header reload
  // or a paged read) must be asked again, not replayed.
  if (result != 0 || !rec.fits || rec.at - start > 0xFFFF) return result;
  head = EntryHead{uint16_t(rec.at - start), uint16_t(rec.count), text_hash(word), int16_t(result), methods};
  memcpy(memo.area + start, &head, sizeof head);
  memo.used = rec.at;
  ++memo.entries;
  return result;
}
