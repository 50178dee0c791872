// Per-font glyph statistics kept while the word correction works a page.
//
// For every font class of the page a node holds, per character code, the
// weighted sums of width, height, ink percentage and baseline offset of the
// glyphs read as that code, and the same by classes of codes (full height,
// x-height, descender shapes, small signs; wide, normal, underscore,
// narrow), with the gaps between letters and between words. From them:
// the size a character of a font should have, whether a character fits its
// font, how well a word fits (0..1000 from six criteria), whether a new
// reading of a word fits at least as well as the old one, and the move of
// a word's share from one reading to another.
//
//   Nodes         font_node_find, font_stats_add, font_stats_clear,
//                 font_stats_swap_reading, font_stats_node_count
//   Expectations  font_expected_width / height / ink / offset,
//                 font_mean_tall_height, font_mean_lower_width,
//                 font_mean_letter_gap, font_mean_word_gap,
//                 char_baseline_offset, font_stat_class
//   Judgements    char_fits_font, word_font_consistency,
//                 new_reading_fits_font, word_range_copy, word_score
//
// Nodes live on the engine heap from the first font_stats_add of a page to
// font_stats_clear; they are never removed singly.
#pragma once

#include <cstdint>

struct CharRecord;
struct PostprocContext;
struct WordRecord;

struct FontStatsTotal {
  int32_t sum;
  uint16_t count;
};

struct FontStatsCode {
  FontStatsTotal width, height, ink, offset;
};

struct FontStatsNode {
  FontStatsNode* next;
  uint16_t font_class;
  FontStatsTotal height_class[4];  // height classes 1, 2, 4, 8
  FontStatsTotal width_class[4];   // width classes 0x10, 0x20, 0x40, 0x80
  FontStatsTotal letter_gaps;
  FontStatsTotal word_gaps;
  FontStatsTotal offset_class[2];  // baseline offsets of height classes 1 and 2
  FontStatsTotal ink_class[2];     // ink of height classes 1 and 2
  FontStatsCode per_code[256];
};

// The word data of a reading and its scores (the lexicon side keeps one
// per reading of a word).
struct WordScoreRecord {
  CharRecord* first;
  CharRecord* end;
  int16_t top, left, height, width;
  uint16_t word_flags;  // 2 and 0x1000 read here
  uint16_t char_count;
  int16_t recognition_score;  // negative: none
  uint8_t final_score;        // 0..254
  uint8_t flags;              // 1: the current reading
  int32_t accumulated;
  uint16_t font_consistency;  // 0..1000
  uint16_t criteria;          // 1, 2, 4, 8, 0x10, 0x20
  int16_t results[6];
};

// Class word of a code 0..255: height class in the low four bits (1 full
// height, 2 x-height, 4 descender shapes, 8 small signs), width class in
// the next four (0x10 wide, 0x20 normal, 0x40 underscore, 0x80 narrow),
// 0x400 dashes and quotes. 0 outside.
uint16_t font_stat_class(int code);

// The node of a font class, made current; null when it has none. 7740 when
// no statistics are kept.
FontStatsNode* font_node_find(int font_class);
// Adds n visible records from first (before end) with weight (negative
// removes); n = 0 frees every node. 0.
int font_stats_add(const PostprocContext* ctx, const CharRecord* first, const CharRecord* end,
                   int n, int weight);
void font_stats_clear();
// Drops the nodes without freeing them: the heap that held them was made
// anew.
void font_stats_forget();
// Nodes made (the first node, keyed by class 0, not counted).
int font_stats_node_count();
// Moves a word's share from the old to the new reading: 1, or 0 when the
// readings cannot be aligned.
int font_stats_swap_reading(const PostprocContext* ctx, CharRecord* old_first, int n_old,
                            CharRecord* new_first, int n_new);

// Baseline offset of a record against the page's reference line; 0 when it
// has no median ink row.
int char_baseline_offset(const PostprocContext* ctx, const CharRecord& rec);
int font_expected_width(const CharRecord& rec, int* conf);
int font_expected_height(const CharRecord& rec, int* conf);
int font_expected_ink(const CharRecord& rec, int* conf);
int font_expected_offset(const PostprocContext* ctx, const CharRecord& rec, int* conf);
int font_mean_tall_height(const CharRecord& rec, int* conf);
int font_mean_letter_gap(const CharRecord& rec);
int font_mean_word_gap(const CharRecord& rec);
int font_mean_lower_width(int font_class, int* conf);

// 1 when width, height and ink of the record agree with its font.
int char_fits_font(const CharRecord& rec);
// 0..1000; fills the record's six criterion results and its consistency.
int word_font_consistency(const PostprocContext* ctx, WordScoreRecord* rec);
// 1 when the new reading fits the font at least as well as the old one.
int new_reading_fits_font(const WordScoreRecord& old_reading, const WordScoreRecord& new_reading);
void word_range_copy(WordScoreRecord* dst, const WordRecord& src, uint16_t criteria);
// The reading's final score 0..254.
int word_score(const PostprocContext* ctx, const WordScoreRecord* previous, WordScoreRecord* rec);
