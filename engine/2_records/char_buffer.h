// The page character buffer.
//
// Every recognised glyph of a page becomes one CharRecord here, in reading
// order, with a newline record (code 10) after each text line. The driver
// appends to it and flushes it in batches (8_driver/buffer_flush.h); the
// stages read and edit the records.
//
//   Buffer state       char_buffer_state, char_buffer_alloc
//   Appending          char_append_gap, char_copy_from_result,
//                      char_copy_results, char_update_code_flags,
//                      char_make_rule_box, char_set_box_from_glyph
//   Editing            char_buffer_make_room, split_word_at_widest_gap,
//                      join_word_at_narrowest_gap
//   Walking            char_prev_visible, char_first_visible,
//                      char_find_word_end
//   Snapshots          char_buffer_save, char_buffer_restore,
//                      font_classes_save, font_classes_restore
//   Text of a run      chars_to_text
#pragma once

#include <cstdint>

#include "1_base/records.h"
#include "2_records/char_tables.h"

struct GlyphHolder;
struct BitImage;
struct FontClass;

// Codes with a fixed meaning in the buffer, besides those of the character
// tables.
enum : int {
  kCodeEmpty = 0,  // a record that a pass emptied
  kCodeNewline = kCodeLineEnd,
  kCodeGap = kCodeVerticalRule,  // a vertical rule crossing the line
  kCodeString = kCodeSeveral,    // a glyph read as several characters
};

// Line flags beyond those of records.h.
constexpr uint16_t kLineInitial = 0x40;  // drop capital to be joined with the next line
constexpr uint16_t kLineDotRemoved = 0x100;
constexpr uint16_t kLineSmallCaps = 0x200;
constexpr uint16_t kLineSmallCapsFirst = 0x400;
constexpr uint16_t kLineUnderlineOn = 0x800;
constexpr uint16_t kLineRechecked = 0x1000;
constexpr uint16_t kLineCorrected = 0x2000;
constexpr uint16_t kLineFontMisfit = 0x4000;
constexpr uint16_t kLineNotInDictionary = 0x8000;

// Record flags set here.
enum : uint32_t { kCharIsSet = 0x00100000, kCharHasAlt = 0x00200000 };

// One per text line of a batch.
struct LineMetrics {
  int16_t unit;  // typical height
  int16_t word_count;
  int16_t cap_height;
  int16_t x_height;
  int16_t slope;  // baseline slope x 4096
  int16_t origin_x;
  int16_t origin_y;
  int16_t first_record;  // index in the buffer
  int8_t word_gap;       // negative: fixed pitch of that many pixels
  int8_t letter_gap;
  uint8_t flags;  // 0x80: the line ends a block
  uint8_t reserved;
  int16_t fit[9];
};

struct CharBufferModule {
  CharRecord* char_buffer = nullptr;
  int char_capacity = 4000;
  int char_count = 0;
  int char_line_limit = 250;
  int chars_in_line = 0;
  int lines_in_buffer = 0;
  int first_unflushed = 0;
  int chars_before_batch = 0;
  int chars_added = 0;
  LineMetrics* line_metrics = nullptr;
  int line_index = 0;
  int output_length = 0;  // bytes of the output stream after the final batch
  int second_pass_active = 0;
  int first_of_two_passes = 0;
  // Set: re-reading a letter scores it against its own code instead of
  // classifying it.
  int letter_scoring_flag = 0;
  // The capacity in force when the buffer was last saved, 0 when it has
  // been restored: an error raised while another buffer stood in for the
  // page's leaves the page's own size here, outside the heap.
  int saved_capacity = 0;
};
CharBufferModule& char_buffer_state();

// Metrics entries of a batch: capacity / 20 x 110 / 100.
int line_metrics_capacity();

// Page-list allocation of the buffer (at least 32000 bytes, so that the
// output stream always fits); clears the counters.
CharRecord* char_buffer_alloc();

void char_append_gap(int top, int left, int height);
void char_copy_from_result(CharRecord* record, GlyphHolder* holder);
void char_copy_results(CharRecord* record, GlyphHolder* ring);
CharRecord* char_update_code_flags(CharRecord* record);
void char_make_rule_box(CharRecord* record, const int32_t segment[4]);
void char_set_box_from_glyph(CharRecord* record, const BitImage* image);

CharRecord* char_buffer_make_room(int index, int n, int* count, int* second_count);
int split_word_at_widest_gap(CharRecord* records, int n);
int join_word_at_narrowest_gap(CharRecord* records, int n);

const CharRecord* char_prev_visible(const CharRecord* begin, const CharRecord* p);
const CharRecord* char_first_visible(const CharRecord* first, const CharRecord* last);
const CharRecord* char_find_word_end(const CharRecord* first, const CharRecord* last);

struct CharBufferState {
  CharRecord* buffer;
  int32_t char_count;
  int32_t first_unflushed;
  int32_t char_capacity;
  int32_t chars_in_line;
  int32_t char_line_limit;
  int32_t chars_added;
};
struct FontClassState {
  FontClass* font_classes;
  int32_t font_class_count;
  int32_t chars_before_batch;
};
// Snapshots around a nested reading into another buffer (the second
// recognition pass). A state made here (state null) lives on the page list
// and is freed by its restore.
CharBufferState* char_buffer_save(CharBufferState* state);
void char_buffer_restore(CharBufferState* state);
// Saves the font-class table and puts a fresh one of 40 classes in its
// place; the restore frees the fresh one.
FontClassState* font_classes_save(FontClassState* state);
void font_classes_restore(FontClassState* state);

// Options of chars_to_text.
enum : int {
  kTextRecheckedAsIs = 0x1,
  kTextUncertainAsIs = 0x2,
  kTextRejectAsIs = 0x4,
  kTextStringGlyphText = 0x8,
  kTextRecheckedDrop = 0x10,
  kTextUncertainDrop = 0x20,
  kTextRejectDrop = 0x40,
  kTextStringGlyphDrop = 0x80,
  kTextDropLineEndHyphen = 0x100,
  kTextExternal = 0x200,
  kTextNoSpaces = 0x400,
  kTextLigatureLetters = 0x800,
};
int chars_to_text(const CharRecord* first, const CharRecord* end, int options, char* out,
                  int capacity, const char* substitute);
