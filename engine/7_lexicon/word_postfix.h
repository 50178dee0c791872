// Word post-correction of a finished batch: every word of a line is
// classified and looked up, words read without the space between them are
// split, and then, by page resolution, misread words are rewritten through
// substitution rules (fine pages) or the letters c/e and i/l are swapped on
// every record that shares one stored glyph (coarse pages).
#pragma once

#include <cstdint>

#include "1_base/handle.h"

struct CharRecord;
struct LineMetrics;
struct WordRule;

// Word flags kept on each record of a word.
enum : uint8_t {
  kWordKnown = 0x4,
  kWordClassLower = 0x8,
  kWordClassCaps = 0x10,
  kWordClassCapitalised = 0x20,
  kWordClassDigits = 0x40,
  kWordClassMask = 0x78,
  kWordRewritten = 0x84,
};

// Runs over the batch's lines one by one. May insert or delete records of
// a line; the records behind it (the rest of the batch and those kept for
// the next batch) are saved and put back behind the line's new end, and
// the three counts and the first records of later lines move by the change.
void word_postfix_driver(CharRecord* buffer, int* char_count, int* batch_count,
                         CharRecord** records_end, int capacity, LineMetrics* metrics,
                         int line_count, void* session, int language, int dpi);

// 1 short, 2 capitals, 3 digits, 4 capitalised, 5 punctuation, 8 mixed.
int classify_word_text(const uint8_t* text);
int word_class_flag(int word_class);

// Marks the words of a line; 1 when fewer than a quarter are known.
int classify_line_words(CharRecord* records, int count, EngineHandle* session);
int split_allowed_between(int left, int right);

// Statistics of a series of gaps, in tenths of a pixel.
struct GapStatistics {
  int median;
  int deviation;
  int largest;
};
void gap_statistics(const int* values, int n, GapStatistics* out);
int split_threshold(const GapStatistics& s);
// Keeps the marks of which a part beside is known; the number kept.
int test_split_point(uint8_t* marks, const uint8_t* text, int length, EngineHandle* session);
// Records walked.
int split_runon_words(CharRecord* records, int count, EngineHandle* session);

int rule_edit_kind(int pattern_length, int replacement_length);
// index[code]: the first rule whose pattern starts with the code, or -1.
void rule_index_build(int count, WordRule* table, int16_t index[256]);
const WordRule* rule_rewrite_word(const uint8_t* word, EngineHandle* session, const WordRule* table,
                                  const int16_t* index, int* position, uint8_t* out);
// The line's new record count.
int apply_word_rules(CharRecord* records, int count, int capacity, EngineHandle* session,
                     int language);
void glyph_group_fix(CharRecord* records, int count, EngineHandle* session, int min_group);
