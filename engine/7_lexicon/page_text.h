// Page text post-processing of a finished batch: word building, dictionary
// checks, corrections and the second recognition pass.
//
// One context per page, made by the page's first batch and freed by
// postproc_free_all at the page's end (or by the engine's error clean-up).
#pragma once

#include <cstdint>

#include "1_base/handle.h"

struct CharRecord;
struct LineMetrics;

// One word of the document word list: the page's recurring words that the
// dictionary does not hold.
struct DocWordEntry {
  uint8_t* text;  // own copy, engine codes, NUL-ended
  uint16_t length;
  uint16_t sightings;
  uint32_t flags;  // kDocWordCapital
};
enum : uint32_t { kDocWordCapital = 0x1 };

// Entries sorted by text.
struct DocWordList {
  DocWordEntry* entries;
  int32_t count;
  int32_t capacity;
};

// Mode word bits of a call.
enum : uint32_t {
  kModeDictionary = 0x1,
  kModeSuggestFull = 0x2,  // ask for the full list of spellings
  kModeCorrect = 0x4,
  kModeShape10 = 0x10,     // these three allow correcting words of certain shapes
  kModeShape20 = 0x20,
  kModeShape40 = 0x40,
  kModeMarkChecked = 0x80,
  kModeQuerySplit = 0x100,     // the strategy tables may ask for split words
  kModeQueryNearMiss = 0x200,  // ... and for near misses
  kModeWriteBack = 0x400,
  kModeNoGiveUp = 0x800,
};

// Word options of the caller.
enum : uint16_t { kWordOptionKeepSpacing = 0x8 };

constexpr int kRecordWorkRecords = 512;
constexpr int kWordTextBytes = 512;
constexpr int kAlternatives = 51;
constexpr int kDocListEntries = 50;
constexpr int kTriedListEntries = 40;

struct PostprocContext {
  EngineHandle* session;
  const uint8_t* pair_list;  // the locked confusion-pair resource
  EngineHandle* pair_handle;
  void* word_pass_area;
  uint32_t mode;
  uint16_t word_options;
  const char* separators;
  CharRecord* batch_first;
  CharRecord* paragraph_end;
  CharRecord* work;  // 512 records: a trial spelling, then the best so far
  CharRecord* work_middle;
  CharRecord* work_end;
  LineMetrics* line_metrics;
  int line_count;
  CharRecord* records_first;
  CharRecord* records_end;
  CharRecord* capacity_end;
  uint8_t* text;
  int text_capacity;
  uint8_t** alternatives;
  int alternatives_capacity;
  uint16_t checked_words;
  uint16_t found_words;
  uint16_t well_read_words;
  uint16_t good_words;
  uint16_t attempted_words;
  uint16_t corrected_words;
  int32_t give_up;
  uint16_t first_base_left, first_base_bottom;
  uint16_t last_base_right, last_base_bottom;
  // The current line's baseline: its row at column 0 and its rise across
  // the page width; both 0 when the line gives none.
  int32_t reference_row;
  int32_t reference_rise;
  DocWordList* doc_list;
  DocWordList* tried;  // texts already queried for the current word
  int32_t pass_mask;
  int32_t saved_count;  // records the spacing retry saved in the work buffer
  int32_t pair_reference;  // -1 without a letter-pair model
  char wildcard_text[2];   // "^": the text of a doubtful character
  int32_t paragraph_counted;
  int32_t page_total;
  int16_t line_shift;
  int32_t metrics_index;
};

// One batch of the page: [first, first + *count) with room for *capacity
// records; both are written back as the records change. The context keeps
// the line metrics the batch leaves.
PostprocContext* postprocess_page_text(uint32_t mode, CharRecord* first, int* count, int* capacity,
                                       LineMetrics* metrics, int metrics_count,
                                       uint16_t word_options, const char* separators,
                                       int max_spellings, void* session, int end_of_page);
// Frees the page's context and its font statistics.
void postproc_free_all();
