// Output line and word records.
//
// After the line passes of a batch, build_word_records turns the batch's
// character records into one TextLineRecord per text line and one
// TextWordRecord per word, the words' text gathered in one word-text
// buffer. The records of all batches of a page accumulate in the page's
// output tables; at the end of the page they are deskewed and encoded
// (6_lines/output_stream.h).
//
//   Tables        output_tables, alloc_output_tables, ligature tables
//   Builder       build_word_records, analyse_output_line
//   Page step     deskew_output_records, compute_class_pitches
#pragma once

#include <cstdint>

struct TextWordRecord {
  int16_t text;  // offset in the word-text buffer
  int16_t left;
  int16_t right;
  uint32_t flags;
  uint8_t tab;  // tab stop index + 1, 0 none
  uint8_t length;
  uint8_t font_class;
};

struct TextLineRecord {
  uint32_t flags;
  int32_t pitch;  // cell width in 1/128 pixel
  int16_t y;
  int16_t x;
  int16_t height;
  int16_t left;
  int16_t right;
  int16_t word_count;
  int16_t gap_above;
  int16_t left_ref;
  int16_t right_ref;
  int16_t left_score;
  int16_t right_score;
  int16_t prev_start;
  int16_t first_offset;
  uint8_t cells;
  uint8_t tab_set;
  uint8_t indent;
  uint8_t span;
  uint8_t font_class;
  uint8_t right_min;
  uint8_t column_rank;
  int8_t line_pitch;
  TextWordRecord* words;
};

struct TabStop {
  int16_t left;
  int16_t right;
  int16_t prev_edge;
  int16_t next_edge;
  int16_t inner_pos;
  int16_t cells;
  int16_t position;
  uint8_t left_hits;
  uint8_t right_hits;
  uint8_t inner_hits;
  uint8_t width_changes;
  uint8_t centre_hits;
  uint8_t link;
  uint8_t kind;
};

struct TabSet {
  int32_t pitch;
  uint8_t first_stop;
  uint8_t stop_count;
};

// Line flags of the output records.
enum : uint32_t {
  kOutCentredPair = 0x1,
  kOutRightAligned = 0x2,
  kOutLeftAligned = 0x4,
  kOutDropped = 0x8,
  kOutBullet = 0x10,
  kOutSmallStart = 0x20,
  kOutSubBlockStart = 0x40,
  kOutParagraphStart = 0x80,
  kOutBlockStart = 0x100,
  kOutNumbered = 0x200,
  kOutJustified = 0x400,
  kOutContinuation = 0x800,
  kOutWideGap = 0x1000,
  kOutFixedPitch = 0x2000,
  kOutTabular = 0x4000,
  kOutBreakFollows = 0x8000,
  kOutEndsWithSign = 0x10000,
  kOutStartsWithSign = 0x20000,
  kOutMostlySmall = 0x40000,
  kOutCentred = 0x80000,
  kOutColumnStart = 0x100000,    // the column scores make it a paragraph start
  kOutSpacingBreak = 0x400000,   // paragraph start found from the line spacing
  kOutHanging = 0x800000,        // hanging continuation found by the column pass
  kOutBulletDash = 0x1000000,
  kOutRightRun = 0x2000000,
  kOutCentredShort = 0x4000000,  // centred run of fewer than 3 left positions
  kOutSpacingSelector = 0x18000000,
  kOutGapTable = 0x40000000,     // tabular run found by the column-gap statistics
};

// Word flags.
enum : uint32_t {
  kWordUnderlined = 0x1,
  kWordBold = 0x2,
  kWordUncertain = 0x4,
  kWordJoined = 0x8,
  kWordWideGap = 0x10,
  kWordGap = 0x20,
  kWordEndsInDigit = 0x40,
  kWordCurrency = 0x80,
  kWordEndsInDot = 0x100,
  kWordFixedPitch = 0x800,
  kWordDoubtful = 0x1000,
  kWordUnderlineOver = 0x2000,
  kWordGapRecord = 0x4000,
  kWordRawText = 0x8000,
  kWordRechecked = 0x10000,
  kWordCorrected = 0x20000,
  kWordFontMisfit = 0x40000,
  kWordNotInDictionary = 0x80000,
};

struct OutputTables {
  TextLineRecord* lines = nullptr;
  int line_slots = 0;
  TextWordRecord* words = nullptr;
  int word_slots = 0;
  TabStop* stops = nullptr;  // 255
  TabSet* sets = nullptr;    // 127
  int32_t* class_pitch = nullptr;   // 40: sums, then the class pitches
  int16_t* class_count = nullptr;   // 40
  uint8_t* text = nullptr;
  int text_size = 0;
  int lines_used = 0;
  int words_used = 0;
  int text_used = 0;
  int stops_used = 0;
  int32_t skew_sum = 0;
  int block = 0;  // block of the next line, counting from 0
  // Set by the deskew step.
  int mean_skew = 0;
  int vertical_extent = 0;
  int horizontal_extent = 0;
};
OutputTables& output_tables();

// Allocates the page's tables on the page list for `line_slots` lines.
void alloc_output_tables(int line_slots);

// The ligature expansion table: {code, letters} entries ended by code 0.
struct LigatureExpansion {
  uint32_t code;
  const char* letters;
};

void build_word_records(int line_count);
void analyse_output_line(TextLineRecord* line);
void deskew_output_records();
void compute_class_pitches();
