// Dictionary objects and sessions: the object layer through which all word
// lookups and candidate enumerations go, and its API codes.
//
// Names, dictionary objects and sessions live in relocatable handles (C
// heap), so they outlive the per-page engine heap. A session holds its
// dictionaries in search order, the shared confusion-pair list with its
// first-character index, and the shared code table that serves as the char
// map of every lookup.
#pragma once

#include <cstdint>

#include "1_base/handle.h"
#include "7_lexicon/lexicon_query.h"
#include "7_lexicon/lexicon_reader.h"

constexpr int kLexiconNameMax = 260;
constexpr int kLexiconNameBytes = 350;
constexpr int kLexiconTagOffset = 340;
constexpr int kLexiconBufferMin = 20480;
constexpr int kLexiconBufferMax = 307200;
constexpr int kLexiconSummaryBytes = 20;
constexpr int kLexiconWordListBytes = 512;

enum : int { kDictMain = 1, kDictSecondary = 2, kDictKept = 3 };

struct DictionaryObject {
  EngineHandle* next;  // next object of the session's list
  int type;
  int language_id;
  LexiconState state;
  EngineHandle* summary;
  int keep;
  char name[kLexiconNameMax + 1];
};

struct LexiconSession {
  EngineHandle* next;  // next session of the session list
  int active;
  EngineHandle* dictionaries;
  uint16_t open_count[3];  // types 1, 2 and 3
  int contents;
  EngineHandle* pair_list;  // the shared one
  uint8_t pair_first[256];
  EngineHandle* pair_offsets;
  EngineHandle* code_table;  // the shared one
  uint16_t abbreviation_flags;
  LexiconPairIndex pair_index;  // the queries' view of the three above
};

// A candidate handed to an enumeration callback; the routine clears
// `go_on` to stop.
struct LexiconCandidate {
  const uint8_t* text;
  int number;
  int go_on;
};
using LexiconCallbackRoutine = void (*)(void* data, LexiconCandidate* candidate);

// Internal lexicon result (0-27) -> API code; others pass unchanged.
int lexicon_api_code(int internal);

// ---- used by the engine frame ---------------------------------------------------
EngineHandle* lexicon_name_new(const char* name, const char* tag);
void lexicon_name_free(EngineHandle* name);
int lexicon_session_open(EngineHandle** session_out);
// `before`: a dictionary of the session to insert ahead of, or null for
// the end of the list (ahead of any kept secondary dictionary).
int lexicon_open_dictionary(EngineHandle* session, EngineHandle* name, EngineHandle** dictionary_out,
                            EngineHandle* before, int keep);
int lexicon_close_dictionary(EngineHandle* session, EngineHandle* dictionary);
int lexicon_session_close(EngineHandle* session);
int engine_tables_release();
bool engine_tables_released();

// ---- used inside the lexicon and word correction ----------------------------------
int lexicon_lookup(EngineHandle* session, const uint8_t* word);
int lexicon_is_open(EngineHandle* session);
int lexicon_candidates(EngineHandle* session, const uint8_t* word, int methods, EngineHandle* callback);
int lexicon_verify(LexiconState* state, const uint8_t* word);
int lexicon_enum_first(LexiconState* state, const uint8_t* word, LexiconEnumRecord* record);
int lexicon_enum_next(LexiconState* state, const uint8_t* word, LexiconEnumRecord* record);
EngineHandle* lexicon_callback_new(LexiconCallbackRoutine routine, void* data);
void lexicon_callback_free(EngineHandle* callback);
void lexicon_callback_call(EngineHandle* callback, LexiconCandidate* candidate);
bool word_is_abbreviation(const uint8_t* word, uint16_t flags);

// The only producer of a LexiconState: a work buffer of the current
// image's size (at most `limit`, clamped to 20,480-307,200 bytes) with the
// block's header loaded.
int lexicon_buffer_init(LexiconState* state, const char* name, int32_t limit);
void lexicon_state_release(LexiconState* state);

// ---- shared word-level resources ---------------------------------------------------
int lexicon_resources_acquire();
int lexicon_resources_release();
// Sessions using the shared resources (the reference count).
int lexicon_resources_users();
int string_index_build(LexiconSession* session, const uint8_t* pair_list);
