// Alignment of two readings of one stretch of text (two runs of character
// records) into common runs, and the span utilities the word passes share.
#pragma once

#include <cstdint>

#include "1_base/records.h"
#include "2_records/node_pool.h"

// Payload of an alignment node: a common run of the two readings.
struct AlignRun {
  CharRecord* a;
  CharRecord* b;
  int32_t length;
};

struct RecordSpan {
  CharRecord* first;
  int32_t count;
};

// Code pairs that agree although they differ: the second shapes of a and
// g and the body of a dotless i with their plain letters. Zero-terminated.
extern const int16_t code_equivalence_pairs[][2];
bool codes_agree(int a, int b);

int common_run_forward(const CharRecord* a, const CharRecord* b, int n);
// Counts back from a_end[-1] and b_end[-1].
int common_run_backward(const CharRecord* a_end, const CharRecord* b_end, int n);
bool find_front_run(AlignRun* out, RecordSpan a, RecordSpan b, int min_run);
bool find_back_run(AlignRun* out, RecordSpan a, RecordSpan b, int min_run);
// Fills the pool with the runs of the alignment, linked in ascending
// order behind `anchor`. 1 (raises 2004 when the pool runs out).
// directions: bit 1 search from the front, bit 2 from the back.
int align_sequences(NodePool* pool, ListNode* anchor, RecordSpan a, RecordSpan b, int directions, int min_run);

// ---- span utilities over [first, end), visible records only ----------------
struct SpanBox {
  int top, left, bottom, right;  // bottom and right inclusive
};
void span_vertical_extent(CharRecord* first, CharRecord* end, int* top, int* bottom);
void span_bounding_box(CharRecord* first, CharRecord* end, SpanBox* box);
int span_width(CharRecord* first, CharRecord* end);
// The first (last) visible record that sits on the baseline and is not
// uncertain, an initial letter or re-checked; end (first - 1) when none.
CharRecord* span_first_base_letter(CharRecord* first, CharRecord* end);
CharRecord* span_last_base_letter(CharRecord* first, CharRecord* end);
uint32_t word_item_count(const WordRecord* word);
