// The page's word passes: the pieces of the page post-processing that the
// dictionary correction of a line shares (re-reading letters from the page
// image, replacing a word's records in the page buffer, which words are
// worth correcting), the word check of a line with its abbreviation periods
// and spacing retry, and the second recognition pass of rejected words.
#pragma once

#include <cstdint>

#include "1_base/records.h"
#include "2_records/node_pool.h"
#include "7_lexicon/page_text.h"

// The page's context between its first batch and its end; null otherwise.
PostprocContext* postproc_context();

// 1 when rejected words are to be read again from the page image.
int second_pass_wanted(int force, int enable);
// The page reads as garbage: stop correcting it. every_counter: also the
// well-read and attempted counters (after a batch's correction).
bool give_up_due(const PostprocContext* ctx, int dpi, bool every_counter);
void postproc_report_progress(PostprocContext* ctx, CharRecord* at, CharRecord* end);

// 0 (worth correcting), 1 (leave it) or 2 (it holds a glyph read as
// several characters).
int word_skip_class(const PostprocContext* ctx, const WordRecord* word);
// Puts [new_first, new_end) in the place of [old_first, old_end) of the
// page buffer: the change in record count. The word (a node of pool, or
// null) and the words after it follow; a word left empty is released.
// Raises 7701 when the buffer has no room.
int replace_word_chars(PostprocContext* ctx, CharRecord* old_first, CharRecord* old_end,
                       const CharRecord* new_first, const CharRecord* new_end, NodePool* pool,
                       ListNode* word);
// A capital at the start of a word found in the dictionary that is no
// sentence start: its lower-case form when that is found too (below 250
// dpi). 1 when the first letter changed; text is the word's text.
int word_sentence_case(PostprocContext* ctx, WordRecord* word, uint8_t* text);

// The word check of a line. mode 2: counts the line and may change its
// spacing (answer 1 when it did); mode 1, after the words were split again:
// keeps the new spacing only when it found more, else puts the old back.
int fix_word_case_and_period(PostprocContext* ctx, ListNode* words, NodePool* pool, int* checked,
                             int* found, int* letters, int* found_letters, int* trial, int mode);

// Reads one record again from the page image: a pointer to an engine-wide
// result record, or null.
CharRecord* rerecognize_char(CharRecord* record);
// Reads again the letters of n words that need it (all doubtful ones when
// a is set, else those marked as changed). 0.
int rerecognize_word_chars(WordRecord* words, int n, int a);
// A period joined to the bottom of a letter: the letter and the period in
// out[0] and out[1] when one is cut off.
bool split_period_from_letter(PostprocContext* ctx, CharRecord* letter, CharRecord out[2]);

// Reads the line's rejected words again from the page image and keeps the
// readings that the dictionary likes better.
void word_second_pass(PostprocContext* ctx, ListNode* words, NodePool* pool);

// The line segmenter that the second pass reads a word box with, the save
// and restore of its state around that nested use, and the flush that
// hands the words read to the line passes (finish_text). They belong to
// the recognition driver, which the word passes may not include: the
// driver installs them when the engine opens. Without it the
// second pass leaves every line as it is, and so while line_open says the
// segmenter is in the middle of a line (a batch flushed from there).
struct BitImage;
struct SegmenterState;
struct LineSegmenterHooks {
  int (*segment_line)(BitImage* line);
  SegmenterState* (*save)(SegmenterState* record);
  void (*restore)(SegmenterState* record);
  bool (*line_open)();
  void (*finish_text)(int final);
};
void second_pass_set_segmenter(const LineSegmenterHooks* hooks);
const LineSegmenterHooks* second_pass_segmenter();

// What the second pass weighs a reading by: 100 x known parts / parts
// plus twice the letter-digit balance less the doubtful records, at least 0.
int word_quality_score(PostprocContext* ctx, const CharRecord* first, const CharRecord* end);
// Letters and digits, less twice the smaller of the letter-to-digit and
// digit-to-letter changes.
int letter_digit_balance(const uint8_t* text);
// Distance of two boxes by the edges that mask picks: 1 left and top, 2
// top and right, 4 left and bottom, 8 bottom and right.
int box_distance(const CharRecord& a, const CharRecord& b, int mask);
// The dictionary correction of a line.
void word_dict_correct(PostprocContext* ctx, ListNode* words, NodePool* pool);

// The choice among the spellings of a word whose own reading scores s0:
// a spelling counts when it scores at least max(1, s0 x 51 / 256); the
// best (the first of equal ones) replaces the word only when it scores
// above s0.
struct SpellingChoice {
  explicit SpellingChoice(int own) : s0(own), threshold(own * 51 / 256 > 1 ? own * 51 / 256 : 1) {}
  // A score that reaches s0 with a reading that fits the page's fonts
  // worse than the word's own stays below s0.
  int capped(int score, bool fits_font) const {
    if (score >= s0 && !fits_font) return s0 > 0 ? s0 - 1 : 0;
    return score;
  }
  // true when the score counts and is the best so far.
  bool offer(int score) {
    if (score < threshold) return false;
    any = true;
    if (score <= best) return false;
    best = score;
    return true;
  }
  bool replaces() const { return any && best > s0; }

  int s0;
  int threshold;
  int best = -1;
  bool any = false;
};
