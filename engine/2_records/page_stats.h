// Page statistics: counters of what recognition did on the page.
//
// Cleared when the recognition state is set up for a page; the stages only
// ever count into them. The line passes count into the line context's copy,
// which is written back whole at the end of a batch.
#pragma once

#include <cstdint>

struct PageStats {
  int32_t chars;                 // characters, rejects included, no newlines or gaps
  int32_t rejects;               // rejects among them
  int32_t store_lookups;         // glyph-store lookups
  int32_t store_refusals;        // lookups whose hit was not accepted
  int32_t mode_classifications;  // runs of the mode classifier
  int32_t gap_close_tries;
  int32_t gap_close_failures;
  int32_t erosion_tries;
  int32_t erosion_failures;
  int32_t notch_fill_tries;
  int32_t notch_fill_failures;
  int32_t reseg_tries;     // re-segmentations that passed the size test
  int32_t reseg_refusals;  // results refused by the height test
  int32_t stroke_cut_splits;
  int32_t store_matches;  // queued glyphs emitted from a store match
  int32_t row_splits;     // pieces split off queued glyphs at blank rows
  int32_t pitch_splits;   // pieces kept by a pitch-cell split
  int32_t lattice_splits;
  int32_t noise;  // specks in line tails and dropped reject-only lines
  int32_t uncertain_chars;
  int32_t accent_blank_splits;
  int32_t similar_store_hits;
  int32_t closing_tries;
  int32_t closing_failures;
  int32_t accent_store_splits;
  int32_t accent_cuts;
  int32_t dilation_tries;
  int32_t dilation_failures;
  // Counted by the word correction when it reads characters again.
  int32_t reclass_attempts;
  int32_t reclass_unfinished;
  // Counted by page layout: text regions beyond the block limit that no
  // neighbouring block could take.
  int32_t layout_dropped_regions;
};
static_assert(sizeof(PageStats) == 31 * 4);

// Sets every counter to 0.
void page_stats_clear(PageStats& stats);

// The page's statistics block.
PageStats& page_stats();
