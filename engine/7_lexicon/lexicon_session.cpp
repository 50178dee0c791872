// Dictionary objects, sessions and API codes.
//
//   shared resources   lexicon_resources_acquire/release
//   sessions           lexicon_session_open/close, string_index_build
//   dictionaries       lexicon_name_new, lexicon_open/close_dictionary,
//                      lexicon_buffer_init, lexicon_state_release
//   lookups            lexicon_lookup, lexicon_candidates, lexicon_verify,
//                      lexicon_enum_first/next
//   engine tables      engine_tables_release
#include "7_lexicon/lexicon_session.h"

#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/resource.h"
#include "2_records/code_maps.h"
#include "2_records/pair_model.h"
#include "7_lexicon/lexicon_charset.h"

namespace {

// Maps internal result codes 0 to 27 to API codes by index, so that internal 1 becomes -4 and
// internal 22 becomes -3. lexicon_api_code passes any code outside that range through unchanged.
constexpr int16_t kApiCodes[28] = {0,   -4, -5, -10, -11, -6, -5, -6, -1, 9,  10, -2, -5, -10,
                                   -11, 15, 16, -7,  -10, -1, -6, 21, -3, 23, -6, -6, 0,  0};

// The work buffer carries slack behind its usable bytes: the reader may
// look a few bytes past the body's end.
constexpr int kBufferSlack = kLexiconImageSlack;

// Module-wide state shared by every session: the number of acquirers, the two resource handles
// that lexicon_resources_acquire locks, and the head of the session list. Each session's next
// field links the rest of that list.
struct LexiconShared {
  uint16_t users;
  EngineHandle* pairs;
  EngineHandle* code_table;
  EngineHandle* sessions;
  int list_free;  // 1 when no change of a list is in progress
  bool tables_released;
};
// Starts with no users and no handles, and with list_free at 1 so the first ListChange can take
// the lists.
LexiconShared shared{0, nullptr, nullptr, nullptr, 1, false};

template <class T>
T* open_handle(EngineHandle* h) {
  // The handle stays locked until a matching handle_unlock, or until release_handle drops every
  // lock left on it.
  return reinterpret_cast<T*>(handle_lock(h));
}

// Locks a handle for the rest of the scope.
template <class T>
class Locked {
 public:
  // A null handle gives a null pointer and takes no lock, so callers test the object with operator
  // bool. The destructor then skips the unlock.
  explicit Locked(EngineHandle* h) : h_(h), p_(h ? open_handle<T>(h) : nullptr) {}
  ~Locked() {
    if (h_) handle_unlock(h_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  EngineHandle* h_;
  T* p_;
};

// Sets the busy flag for the scope of one list change.
class ListChange {
 public:
  // Takes the flag only when no other change holds it, so a nested ListChange inside another one
  // fails. When ok() is false the callers back out with -5, and the destructor leaves the flag as
  // it found it.
  ListChange() : ok_(shared.list_free == 1) {
    if (ok_) shared.list_free = 0;
  }
  ~ListChange() {
    if (ok_) shared.list_free = 1;
  }
  ListChange(const ListChange&) = delete;
  ListChange& operator=(const ListChange&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Every lock still on the handle is dropped before the free, so a handle that was locked and never
// unlocked can still go. The caller's pointer is then nulled, which makes a second call do
// nothing.
void release_handle(EngineHandle*& h) {
  if (!h) return;
  while (h->lock_count > 0) handle_unlock(h);
  handle_free(h);
  h = nullptr;
}

// The table's bytes start right behind the EngineHandle record, the layout that the handle + 1
// casts throughout this file rely on. A session without a table gives null, which
// lexicon_set_char_map takes as no map.
const uint8_t* code_table_bytes(const LexiconSession* s) {
  return s->code_table ? reinterpret_cast<const uint8_t*>(s->code_table + 1) : nullptr;
}

}  // namespace

// Example: internal 3 answers kApiCodes[3] = -10, while internal 28 or -5 answers itself.
int lexicon_api_code(int internal) {
  if (internal >= 0 && internal <= 27) return kApiCodes[internal];
  return internal;
}

// ---- shared resources -------------------------------------------------------------

int lexicon_resources_users() { return shared.users; }

// Reference-counted: only the first user opens the resource store and fetches the two resources.
// When either fetch fails, whatever was fetched is released and the store is closed, users stays
// 0, and the call answers -17.
int lexicon_resources_acquire() {
  if (shared.users > 0) {
    ++shared.users;
    return 0;
  }
  // A nonzero code from resources_open is answered unchanged.
  const int opened = resources_open();
  if (opened != 0) return opened;
  EngineHandle* pairs = resource_get(3, 128);
  EngineHandle* table = resource_get(4, 101);
  if (!pairs || !table) {
    if (pairs) resource_release(pairs);
    if (table) resource_release(table);
    resources_close();
    return -17;
  }
  // Both handles stay locked for as long as any user holds them. The last
  // lexicon_resources_release unlocks them before releasing them.
  handle_lock(pairs);
  handle_lock(table);
  shared.pairs = pairs;
  shared.code_table = table;
  ++shared.users;
  return 0;
}

namespace {

void free_session_contents(LexiconSession* s);

}  // namespace

// Answers -5 when there is no user to release. Only the release that brings users to 0 tears
// anything down: it empties and frees each remaining session, unlocks and releases both shared
// handles, and closes the store.
int lexicon_resources_release() {
  if (shared.users <= 0) return -5;
  if (--shared.users > 0) return 0;
  // The last user: every remaining session goes too.
  while (shared.sessions) {
    EngineHandle* h = shared.sessions;
    {
      Locked<LexiconSession> s(h);
      // The next link is read before the session's contents are freed, because the session record
      // lives inside the handle that is released just after.
      shared.sessions = s->next;
      free_session_contents(s.get());
    }
    release_handle(h);
  }
  handle_unlock(shared.pairs);
  handle_unlock(shared.code_table);
  resource_release(shared.pairs);
  resource_release(shared.code_table);
  shared.pairs = shared.code_table = nullptr;
  resources_close();
  return 0;
}

// ---- sessions ------------------------------------------------------------------------

int string_index_build(LexiconSession* s, const uint8_t* pair_list) {
  // Counts the NUL-terminated strings of the pair list, which ends at an empty string, and sets
  // total to the byte length up to the last terminator. Example: "ab\0ac\0b\0\0" gives count 3 and
  // total 8.
  int count = 0;
  size_t total = 0;
  for (const uint8_t* p = pair_list; *p; p += strlen(reinterpret_cast<const char*>(p)) + 1) {
    ++count;
    total = size_t(p - pair_list) + strlen(reinterpret_cast<const char*>(p)) + 1;
  }
  // At most 255 strings, because pair_first holds indexes in bytes and uses the value count itself
  // to mean that no string starts with a byte.
  if (count > 255) return -17;
  // The offsets array gets at least one entry, so an empty list still has a handle. Its entries
  // are first set to total, the end offset.
  EngineHandle* h = handle_new(int32_t(2 * (count ? count : 1)), 0);
  if (!h) return -3;
  uint16_t* offsets = open_handle<uint16_t>(h);
  for (int i = 0; i < count; ++i) offsets[i] = uint16_t(total);
  // Every byte value starts at count, the mark for no string.
  memset(s->pair_first, count, sizeof s->pair_first);
  const uint8_t* p = pair_list;
  for (int i = 0; i < count; ++i) {
    offsets[i] = uint16_t(p - pair_list);
    // Only the first string in list order that starts with each byte is recorded. In the example,
    // pair_first['a'] = 0 and pair_first['b'] = 2.
    if (s->pair_first[*p] == count) s->pair_first[*p] = uint8_t(i);
    p += strlen(reinterpret_cast<const char*>(p)) + 1;
  }
  // The offsets handle stays locked because pair_index keeps a pointer into it.
  // free_session_contents later releases it through release_handle.
  s->pair_offsets = h;
  s->pair_index = LexiconPairIndex{pair_list, s->pair_first, offsets, count};
  return 0;
}

namespace {

// Zeroes the session and marks it active with contents to free. It points the session at the
// shared pair list and code table without taking them, then builds the pair index over the bytes
// behind the pair-list handle.
int session_init(LexiconSession* s) {
  memset(s, 0, sizeof *s);
  s->active = 1;
  s->contents = 1;
  s->pair_list = shared.pairs;
  s->code_table = shared.code_table;
  return string_index_build(s, reinterpret_cast<const uint8_t*>(shared.pairs + 1));
}

}  // namespace

// Acquires the shared resources when no user holds them yet. A record whose initialisation fails
// is emptied before release. When the session list is busy, the call answers -5 and the new record
// is emptied too.
int lexicon_session_open(EngineHandle** session_out) {
  // A failed open gives back only what it took itself.
  bool took = false;
  if (shared.users == 0) {
    if (lexicon_resources_acquire() != 0) return -2;
    took = true;
  }
  EngineHandle* h = handle_new(int32_t(sizeof(LexiconSession)), kHandleZeroFill);
  int result = h ? 0 : -2;
  if (h) {
    Locked<LexiconSession> s(h);
    if (session_init(s.get()) != 0) {
      result = -2;
      free_session_contents(s.get());
    }
  }
  if (result == 0) {
    ListChange change;
    if (!change.ok()) {
      result = -5;
      Locked<LexiconSession> s(h);
      free_session_contents(s.get());
    } else {
      Locked<LexiconSession> s(h);
      // New sessions go at the head of the list.
      s->next = shared.sessions;
      shared.sessions = h;
    }
  }
  if (result != 0) {
    release_handle(h);
    if (took) lexicon_resources_release();
    return result;
  }
  *session_out = h;
  return 0;
}

// The busy flag is held across both the search and the unlink. Each visited session is locked only
// long enough to read its next link. A null session, or one not on the list, answers -3 and
// nothing changes.
int lexicon_session_close(EngineHandle* session) {
  {
    ListChange change;
    if (!change.ok()) return -5;
    EngineHandle** link = &shared.sessions;
    while (*link && *link != session) {
      Locked<LexiconSession> s(*link);
      link = &s->next;
    }
    if (!session || !*link) return -3;
    Locked<LexiconSession> s(session);
    *link = s->next;
    free_session_contents(s.get());
  }
  // The handle is released only after the ListChange scope has ended, by which time the flag is
  // free again.
  release_handle(session);
  // Closing the last session gives up one use of the shared resources, which close if that was the
  // last use.
  if (!shared.sessions && shared.users > 0) lexicon_resources_release();
  return 0;
}

// ---- dictionaries ------------------------------------------------------------------------

EngineHandle* lexicon_name_new(const char* name, const char* tag) {
  // The name is copied with strncpy, up to kLexiconNameMax bytes, into a zero-filled record, and
  // up to four tag bytes go at kLexiconTagOffset. lexicon_open_dictionary reads that tag to pick
  // the dictionary type.
  EngineHandle* h = handle_new(kLexiconNameBytes, kHandleZeroFill);
  if (!h) return nullptr;
  uint8_t* d = handle_lock(h);
  if (name) strncpy(reinterpret_cast<char*>(d), name, kLexiconNameMax);
  if (tag) memcpy(d + kLexiconTagOffset, tag, strnlen(tag, 4));
  handle_unlock(h);
  return h;
}

void lexicon_name_free(EngineHandle* name) { handle_free(name); }

// Answers 0 once the state is loaded and current. It answers 1 when the source does not open, 22
// when no buffer or word list can be had, or else the header loader's code. The previously current
// dictionary is remembered so it can be restored if this header fails.
int lexicon_buffer_init(LexiconState* state, const char* name, int32_t limit) {
  LexiconReader& r = lexicon_reader();
  LexiconState* previous = r.state;
  state->char_map = nullptr;
  state->image = lexicon_image();
  state->source = lexicon_source_open(name);
  if (state->source <= 0) return 1;

  // A built-in block needs no work buffer: it is read where it lies, so
  // that every process does not copy a few hundred kilobytes of which a
  // page reads a few. The limit bounds a work buffer: nothing to bound then.
  state->in_place = state->image.in_place;
  state->buffer_handle = nullptr;
  // The work buffer is the image size, lowered to limit, then held between kLexiconBufferMin and
  // kLexiconBufferMax, with kBufferSlack zero bytes behind it. A failed allocation gets one retry
  // at the minimum.
  if (!state->in_place) {
    int32_t size = int32_t(state->image.size);
    if (limit < size) size = limit;
    if (size < kLexiconBufferMin) size = kLexiconBufferMin;
    if (size > kLexiconBufferMax) size = kLexiconBufferMax;
    EngineHandle* h = handle_new(size + kBufferSlack, kHandleZeroFill);
    if (!h && size > kLexiconBufferMin) {
      size = kLexiconBufferMin;
      h = handle_new(size + kBufferSlack, kHandleZeroFill);
    }
    if (!h) {
      lexicon_source_close(state->source);
      return 22;
    }
    state->buffer_handle = h;
    state->buffer = handle_lock(h);
    state->buffer_size = size;
  }
  state->method_mask = kLexiconMethodsDefault;

  const int loaded = lexicon_load_header(state);
  if (loaded != 0) {
    // Only this state's own buffer goes; the dictionary that was current
    // before is made current again.
    release_handle(state->buffer_handle);
    state->buffer = nullptr;
    state->buffer_size = 0;
    lexicon_source_close(state->source);
    if (previous && previous != state) lexicon_load_header(previous);
    return loaded;
  }
  // The language id is taken from the header just loaded into the reader, whose current dictionary
  // is now this state.
  state->language_id = r.language_id;
  state->method_mask = kLexiconMethodsDefault;
  r.method_mask = kLexiconMethodsDefault;
  // Default punctuation sets for that language, copied up to kLexiconPunctBytes - 1 bytes each.
  strncpy(reinterpret_cast<char*>(state->leading), lexicon_default_leading(state->language_id),
          kLexiconPunctBytes - 1);
  strncpy(reinterpret_cast<char*>(state->trailing), lexicon_default_trailing(state->language_id),
          kLexiconPunctBytes - 1);
  lexicon_set_char_map(state, state->char_map);  // installs the sets in the reader
  state->word_list_handle = handle_new(kLexiconWordListBytes, kHandleZeroFill);
  // A failed word-list allocation undoes the whole state through lexicon_state_release, which also
  // makes the reader forget it.
  if (!state->word_list_handle) {
    lexicon_state_release(state);
    return 22;
  }
  handle_lock(state->word_list_handle);
  handle_unlock(state->word_list_handle);
  return 0;
}

// Frees both handles (release_handle skips null ones) and closes the source. It clears the
// reader's current dictionary when that is this state, so a later verify or enumeration reloads a
// header first.
void lexicon_state_release(LexiconState* state) {
  release_handle(state->buffer_handle);
  release_handle(state->word_list_handle);
  state->buffer = nullptr;
  state->buffer_size = 0;
  state->in_place = false;
  lexicon_source_close(state->source);
  state->source = 0;
  if (lexicon_reader().state == state) lexicon_forget_current();
  state->language_id = 0;
}

namespace {

// The summary is made first and released again when the buffer set-up fails. The reader's code
// becomes an API code: a source that does not open (1) answers -4, and a missing buffer (22)
// answers -3.
int open_main(DictionaryObject* d) {
  d->summary = handle_new(kLexiconSummaryBytes, kHandleZeroFill);
  if (!d->summary) return -3;
  const int r = lexicon_buffer_init(&d->state, d->name, kLexiconBufferMax);
  if (r != 0) {
    release_handle(d->summary);
    return lexicon_api_code(r);
  }
  d->language_id = d->state.language_id;
  return 0;
}

// A secondary dictionary of the same name open in any session, or null.
DictionaryObject* find_secondary(const char* name, EngineHandle** handle) {
  // Walks every session and each of its dictionaries by reading the records behind their handles
  // directly, without locking them. The first non-main dictionary with the same name wins, whether
  // it is secondary or kept.
  for (EngineHandle* sh = shared.sessions; sh;) {
    LexiconSession* s = reinterpret_cast<LexiconSession*>(sh + 1);
    for (EngineHandle* dh = s->dictionaries; dh;) {
      DictionaryObject* d = reinterpret_cast<DictionaryObject*>(dh + 1);
      if (d->type != kDictMain && strcmp(d->name, name) == 0) {
        *handle = dh;
        return d;
      }
      dh = d->next;
    }
    sh = s->next;
  }
  return nullptr;
}

// Only a plain secondary dictionary looks for a namesake. A kept namesake refuses a keep request
// with code 14, which is -11 as an API code. Otherwise the new object gets its own summary, copied
// from the namesake's when it has one. Without a namesake the call answers lexicon_api_code(0),
// which is 0.
int open_secondary(DictionaryObject* d, int keep) {
  d->language_id = 0;
  d->state.source = 0;
  d->state.buffer = nullptr;
  d->state.buffer_handle = nullptr;
  EngineHandle* other_handle = nullptr;
  const DictionaryObject* other = d->type == kDictSecondary ? find_secondary(d->name, &other_handle) : nullptr;
  if (other) {
    if (other->type == kDictKept && keep) return lexicon_api_code(14);
    d->summary = handle_new(kLexiconSummaryBytes, kHandleZeroFill);
    if (!d->summary) return -3;
    if (other->summary) {
      memcpy(handle_lock(d->summary), other->summary + 1, kLexiconSummaryBytes);
      handle_unlock(d->summary);
    }
    d->keep = keep;
    return 0;
  }
  // The user-dictionary store is a stub that opens everything.
  d->keep = keep;
  return lexicon_api_code(0);
}

// The type is stored before opening so close_by_type later picks the matching teardown. An unknown
// type answers -5.
int open_by_type(DictionaryObject* d, int type, int keep) {
  d->type = type;
  switch (type) {
    case kDictMain:
      return open_main(d);
    case kDictSecondary:
    case kDictKept:
      return open_secondary(d, keep);
    default:
      return -5;
  }
}

// A kept dictionary whose keep is 0 answers -11 and keeps its summary.
int close_by_type(DictionaryObject* d) {
  switch (d->type) {
    case kDictMain:
      lexicon_state_release(&d->state);
      release_handle(d->summary);
      return 0;
    case kDictSecondary:
      release_handle(d->summary);
      return 0;
    case kDictKept:
      if (!d->keep) return -11;
      release_handle(d->summary);
      return 0;
    default:
      return -5;
  }
}

// The dictionary after which `before` goes (null: at the head), or -5.
int find_predecessor(LexiconSession* s, EngineHandle* before, EngineHandle** predecessor) {
  *predecessor = nullptr;
  // With a before handle, this answers the entry ahead of it (null when it is the head), or -5
  // when it is absent. Without one, it answers the entry ahead of the first kept dictionary, or
  // the last entry when none is kept. New dictionaries therefore land ahead of the kept ones.
  EngineHandle* prev = nullptr;
  for (EngineHandle* h = s->dictionaries; h;) {
    DictionaryObject* d = reinterpret_cast<DictionaryObject*>(h + 1);
    if (before ? h == before : d->type == kDictKept) {
      *predecessor = prev;
      return 0;
    }
    prev = h;
    h = d->next;
  }
  if (before) return -5;
  *predecessor = prev;
  return 0;
}

int link_dictionary(LexiconSession* s, EngineHandle* h, EngineHandle* before) {
  ListChange change;
  if (!change.ok()) return -5;
  DictionaryObject* d = reinterpret_cast<DictionaryObject*>(h + 1);
  // An empty list, or before naming the head, puts the object first without a search.
  if (!s->dictionaries || before == s->dictionaries) {
    d->next = s->dictionaries;
    s->dictionaries = h;
    return 0;
  }
  EngineHandle* prev = nullptr;
  const int r = find_predecessor(s, before, &prev);
  if (r != 0) return r;
  if (!prev) {
    d->next = s->dictionaries;
    s->dictionaries = h;
    return 0;
  }
  DictionaryObject* p = reinterpret_cast<DictionaryObject*>(prev + 1);
  d->next = p->next;
  p->next = h;
  return 0;
}

// The recursion reaches the tail first, so dictionaries close from last to first, each one's next
// having been read before its handle goes. The recursion depth grows with the chain's length.
void free_dictionary_chain(EngineHandle* h) {
  if (!h) return;
  DictionaryObject* d = reinterpret_cast<DictionaryObject*>(h + 1);
  free_dictionary_chain(d->next);  // from the chain's end
  close_by_type(d);
  release_handle(h);
}

// The contents flag lets the pair-list and offset release run once only. The shared pair list is
// never released here, since lexicon_resources_release owns it.
void free_session_contents(LexiconSession* s) {
  free_dictionary_chain(s->dictionaries);
  s->dictionaries = nullptr;
  if (s->contents) {
    if (s->pair_list && s->pair_list != shared.pairs) release_handle(s->pair_list);
    release_handle(s->pair_offsets);
    s->contents = 0;
  }
  s->active = 0;
}

}  // namespace

// Answers -1 without a session, -2 without a name, and -5 for an unknown tag. Tag DCTA makes a
// main dictionary; DCTB makes a secondary one, or a kept one when keep is nonzero.
int lexicon_open_dictionary(EngineHandle* session, EngineHandle* name, EngineHandle** dictionary_out,
                            EngineHandle* before, int keep) {
  if (!session) return -1;
  if (!name) return -2;
  int type = 0;
  char text[kLexiconNameMax + 1];
  {
    Locked<uint8_t> n(name);
    const uint8_t* tag = n.get() + kLexiconTagOffset;
    if (memcmp(tag, "DCTA", 4) == 0) {
      type = kDictMain;
    } else if (memcmp(tag, "DCTB", 4) == 0) {
      type = keep ? kDictKept : kDictSecondary;
    } else {
      return -5;
    }
    // The name is copied out and terminated while its handle is locked, so the object holds its
    // own copy.
    memcpy(text, n.get(), kLexiconNameMax);
    text[kLexiconNameMax] = 0;
  }
  EngineHandle* h = handle_new(int32_t(sizeof(DictionaryObject)), kHandleZeroFill);
  if (!h) return -3;
  DictionaryObject* d = open_handle<DictionaryObject>(h);
  memcpy(d->name, text, sizeof text);
  int r = open_by_type(d, type, keep);
  if (r == 0) {
    Locked<LexiconSession> s(session);
    if (!s) {
      r = -3;
    } else {
      r = link_dictionary(s.get(), h, before);
      // open_count counts the opens of each type, in slot type - 1.
      if (r == 0) ++s->open_count[type - 1];
    }
    // A failed link closes what open_by_type opened, and the new handle is then freed.
    if (r != 0) close_by_type(d);
  }
  handle_unlock(h);
  if (r != 0) {
    // A failed open frees the new object and nothing else.
    handle_free(h);
    return r;
  }
  *dictionary_out = h;
  return 0;
}

// Answers -3 for a null argument, and -5 when the list is busy or the dictionary is not in this
// session. The object is unlinked and its type's count lowered before close_by_type runs.
int lexicon_close_dictionary(EngineHandle* session, EngineHandle* dictionary) {
  if (!session || !dictionary) return -3;
  {
    Locked<LexiconSession> s(session);
    ListChange change;
    if (!change.ok()) return -5;
    EngineHandle** link = &s->dictionaries;
    while (*link && *link != dictionary) link = &reinterpret_cast<DictionaryObject*>(*link + 1)->next;
    if (!*link) return -5;
    DictionaryObject* d = reinterpret_cast<DictionaryObject*>(dictionary + 1);
    *link = d->next;
    d->next = nullptr;
    if (d->type >= 1 && d->type <= 3 && s->open_count[d->type - 1] > 0) --s->open_count[d->type - 1];
    close_by_type(d);
  }
  release_handle(dictionary);
  return 0;
}

int lexicon_is_open(EngineHandle* session) {
  if (!session) return 0;
  Locked<LexiconSession> s(session);
  return s->open_count[0] + s->open_count[1];
}

// ---- lookups ------------------------------------------------------------------------------

bool word_is_abbreviation(const uint8_t* word, uint16_t flags) {
  // Flag bit 2 accepts one to four characters that are all capitals or punctuation, such as "USA".
  // Flag bit 4 accepts two to five characters ending in a period, with a capital first and lower
  // case between, such as "Mrs." or "A.".
  const size_t n = strlen(reinterpret_cast<const char*>(word));
  if ((flags & 2) && n > 0 && n <= 4) {
    bool ok = true;
    for (size_t i = 0; i < n; ++i)
      if (!char_is_upper(word[i]) && !char_is_punct(word[i])) ok = false;
    if (ok) return true;
  }
  if ((flags & 4) && n >= 2 && n <= 5 && word[n - 1] == '.' && char_is_upper(word[0])) {
    bool ok = true;
    for (size_t i = 1; i + 1 < n; ++i)
      if (!char_is_lower(word[i])) ok = false;
    if (ok) return true;
  }
  return false;
}

// The header is reloaded only when another dictionary is current, so repeated checks against one
// state skip the load. A failed load answers the loader's code.
int lexicon_verify(LexiconState* state, const uint8_t* word) {
  if (lexicon_reader().state != state) {
    const int r = lexicon_load_header(state);
    if (r != 0) return r;
  }
  return lexicon_check(word);
}

// An accepted abbreviation answers 0 before any dictionary is asked; an empty word then answers
// -1. Dictionaries are asked in list order until one answers something other than -1, and each
// main one first gets the session's code table as its char map.
int lexicon_lookup(EngineHandle* session, const uint8_t* word) {
  if (!session) return -1;
  Locked<LexiconSession> s(session);
  if (!s) return -3;
  if (word_is_abbreviation(word, s->abbreviation_flags)) return 0;
  if (!word[0]) return -1;
  int answer = -1;
  for (EngineHandle* h = s->dictionaries; h && answer == -1;) {
    Locked<DictionaryObject> d(h);
    if (d->type == kDictMain) {
      lexicon_set_char_map(&d->state, code_table_bytes(s.get()));
      answer = lexicon_api_code(lexicon_verify(&d->state, word));
    } else {
      answer = lexicon_api_code(lexicon_user_lookup(word));
    }
    h = d->next;
  }
  return answer;
}

namespace {

// Hands out the record's candidates one at a time from read_cursor, and answers kQueryDone once
// all count of them are taken.
int take_next(LexiconEnumRecord* record) {
  if (record->read_cursor >= record->count) return kQueryDone;
  record->last_taken = lexicon_record_candidate(record, record->read_cursor++);
  return kQueryMore;
}

}  // namespace

// Makes the state current, copies its method mask into the reader, and restarts the record with
// its saved pending value before the first run (argument 1). kQueryTooLong is answered as it
// comes; any other run result is left to take_next.
int lexicon_enum_first(LexiconState* state, const uint8_t* word, LexiconEnumRecord* record) {
  LexiconReader& r = lexicon_reader();
  if (r.state != state) {
    const int loaded = lexicon_load_header(state);
    if (loaded != 0) return loaded;
  }
  r.method_mask = state->method_mask;
  lexicon_record_start(record, record->saved_pending);
  const int run = lexicon_run_methods(record, word, 1);
  if (run == kQueryTooLong) return run;
  return take_next(record);
}

int lexicon_enum_next(LexiconState* state, const uint8_t* word, LexiconEnumRecord* record) {
  // When another dictionary has become current in the meantime, the enumeration starts over.
  // Otherwise the methods run again (argument 0) only once the candidates already taken are used
  // up.
  if (lexicon_reader().state != state) return lexicon_enum_first(state, word, record);
  if (record->read_cursor >= record->count) lexicon_run_methods(record, word, 0);
  return take_next(record);
}

namespace {

struct CallbackRecord {
  LexiconCallbackRoutine routine;
  void* data;
};

// Enumerates one method over one main dictionary; -16 when the callback
// stopped it.
int candidates_one(LexiconSession* s, DictionaryObject* d, const uint8_t* word, int method,
                   EngineHandle* callback, int* number) {
  lexicon_set_char_map(&d->state, code_table_bytes(s));
  LexiconEnumRecord record{};
  lexicon_record_start(&record, method);
  // Only the pairs method is given the session's pair index.
  record.pair_index = method == kMethodPairs ? &s->pair_index : nullptr;
  int r = lexicon_enum_first(&d->state, word, &record);
  while (r == kQueryMore) {
    const uint8_t* text = record.last_taken;
    // Candidates that are empty or hold a byte below 32 are skipped and take no number. The rest
    // are numbered from 1 across every method and dictionary of one lexicon_candidates call.
    bool printable = text && text[0];
    for (const uint8_t* p = text; printable && *p; ++p)
      if (*p < 32) printable = false;
    if (printable) {
      LexiconCandidate c{text, ++*number, 1};
      lexicon_callback_call(callback, &c);
      // The callback stops the enumeration by clearing go_on, which starts at 1.
      if (!c.go_on) return -16;
    }
    r = lexicon_enum_next(&d->state, word, &record);
  }
  // The normal end answers 0, and other results become API codes.
  return r == kQueryDone ? 0 : lexicon_api_code(r);
}

}  // namespace

// methods is a set of up to eight bits, and a value above 255 answers -7. The bits are taken from
// low to high, each over every main dictionary in list order. The answer is the last dictionary's
// result, unless the callback stops.
int lexicon_candidates(EngineHandle* session, const uint8_t* word, int methods, EngineHandle* callback) {
  if (!session) return -1;
  if (methods > 255) return -7;
  Locked<LexiconSession> s(session);
  if (!s || !s->code_table || !s->pair_list) return -3;
  int result = 0;
  int number = 0;
  for (int bit = 1; bit <= 128; bit <<= 1) {
    if (!(methods & bit)) continue;
    for (EngineHandle* h = s->dictionaries; h;) {
      Locked<DictionaryObject> d(h);
      if (d->type == kDictMain) {
        result = candidates_one(s.get(), d.get(), word, bit, callback, &number);
        if (result == -16) return result;
      }
      h = d->next;
    }
  }
  return result;
}

EngineHandle* lexicon_callback_new(LexiconCallbackRoutine routine, void* data) {
  EngineHandle* h = handle_new(int32_t(sizeof(CallbackRecord)), 0);
  if (!h) return nullptr;
  // The record is locked only while it is filled; lexicon_callback_call locks it again for each
  // call.
  Locked<CallbackRecord> c(h);
  c->routine = routine;
  c->data = data;
  return h;
}

void lexicon_callback_free(EngineHandle* callback) { handle_free(callback); }

void lexicon_callback_call(EngineHandle* callback, LexiconCandidate* candidate) {
  // Without a callback the candidate is dropped and go_on keeps its value, so the enumeration goes
  // on.
  if (!callback) return;
  Locked<CallbackRecord> c(callback);
  if (c->routine) c->routine(c->data, candidate);
}

// ---- engine tables ----------------------------------------------------------------------------

int engine_tables_release() {
  // The release is recorded first, for engine_tables_released, and no_page_image is set in the
  // engine state. The shared tables and large blocks are then freed and the resource store closed,
  // and the call answers 0.
  shared.tables_released = true;
  engine_state().no_page_image = true;
  char_strings_free();
  pair_table_free();
  run_cleanup_table();
  char_map_free();
  large_blocks_free_all();
  resources_close();
  return 0;
}

bool engine_tables_released() { return shared.tables_released; }
