// The character buffer's flush: what the driver appends to the page
// character buffer (2_records/char_buffer.h) and the end-of-batch pass that
// hands complete lines to the line passes and the word passes.
//
// When the buffer fills, and once more at the end of the page,
// finish_text() hands the complete lines to the line passes and turns them
// into output records; the final call writes the output stream into the
// buffer's own memory.
//
//   Appending          char_append_line_end, char_buffer_append_results
//   End of batch       finish_text, run_batch_postprocess
#pragma once

#include <cstdint>

struct CharRecord;
struct GlyphHolder;
struct LineMetrics;
struct PostprocContext;

// Ends the line with a newline record (forced: a hard line end); flushes a
// batch when the buffer or the glyph queue runs full.
void char_append_line_end(int forced);
// Appends a ring of classification results, queueing the unread glyphs
// and dropping specks and what the line has no room for: 0 done, 1 no room
// in the buffer, -1 no room in the glyph queue's pool.
int char_buffer_append_results(GlyphHolder* ring);

void finish_text(int final);

// The word passes of a batch, as the end-of-batch pass calls them: the
// records [0, first_unflushed) with room that spares the records kept for
// the next batch, which are put back behind the batch afterwards;
// first_unflushed and char_count move by the batch's change. Raises 5509
// when the passes give no context.
using BatchWordPasses = PostprocContext* (*)(uint32_t mode, CharRecord* first, int* count,
                                             int* capacity, LineMetrics* metrics, int metrics_count,
                                             uint16_t word_options, const char* separators,
                                             int max_spellings, void* session, int end_of_page);
PostprocContext* run_batch_postprocess(BatchWordPasses passes, LineMetrics* metrics, int lines,
                                       int final);
