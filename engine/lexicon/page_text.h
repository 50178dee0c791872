// Page text post-processing of a finished batch: word building, dictionary
// checks, corrections and the second recognition pass.
#pragma once

#include <cstdint>

struct CharRecord;
struct LineMetrics;

// Kept for the page: the line metrics the pass left and their count.
struct PostprocContext {
  LineMetrics* line_metrics;
  int line_count;
  // The page's reference line: its row at column 0 and its rise across the
  // page width; both 0 when the page has none.
  int32_t reference_row;
  int32_t reference_rise;
};
PostprocContext* postprocess_page_text(uint32_t option_word, CharRecord* chars,
                                       int* first_unflushed, int* char_count,
                                       LineMetrics* line_metrics, int line_count,
                                       int language_bits, const void* ligatures,
                                       int one, void* lexicon_session, int final);
// Frees the page's context and its font statistics.
void postproc_free_all();
