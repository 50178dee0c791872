// Word post-correction of a finished batch.
#pragma once

struct CharRecord;
struct LineMetrics;

// May insert or delete records of the batch and updates the three counts.
void word_postfix_driver(CharRecord* buffer, int* char_count, int* batch_count,
                         CharRecord** records_end, int capacity, LineMetrics* metrics,
                         int line_count, void* session, int language, int dpi);
