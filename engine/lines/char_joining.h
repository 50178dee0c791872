// Character joining and re-segmentation passes over the current line.
#pragma once

struct LineContext;

// Copies the current line's metrics into the segmenter's line geometry.
void load_line_metrics(LineContext* ctx);
void punctuation_gaps(LineContext* ctx);
// 1 when a symbol of the line changed.
int fix_line_symbols(LineContext* ctx, int mode);
void refit_line_words(LineContext* ctx);
// Records removed from the line (>= 0) when the line was re-segmented; -1
// when nothing was done.
int reseg_line_glyphs(LineContext* ctx);
// 1 when quote pairs were joined.
int join_quote_pairs(LineContext* ctx);
