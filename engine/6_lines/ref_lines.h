// Reference lines of the words of a line.
//
// Each record shows the rows its glyph has (LineCharRecord::ref) and lies
// on the line's fitted baseline. These operations estimate the x-height and
// cap height a word should have (from its font classes, its own rows, the
// line, or the records before it), spread a word's rows over its records,
// and flag with the pending line flag the records whose height or position
// does not fit, so that the context rules decide them again. Every
// operation walks one word, from the record given to the word end.
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;

// The tolerance of a height (height_gap / 6) or of an x-height
// ((xline_gap + 2) / 5, taken when the x-height is known and either no
// height is or p < q); never below 3.
int ref_tolerance(int height_gap, int xline_gap, int p, int q);

int estimate_line_refs(LineCharRecord* word, int* x_out, int* cap_out, LineContext* ctx);
void estimate_word_heights(const LineCharRecord* word, int* x_out, int* cap_out,
                           uint16_t* cap_hist, uint16_t* x_hist);
// The same over n records (a whole line).
void estimate_heights_of(const LineCharRecord* records, int n, int* x_out, int* cap_out,
                         uint16_t* cap_hist, uint16_t* x_hist);
int fit_line_refs_word(LineCharRecord* word, int last_round, LineContext* ctx);
void set_word_refs(LineCharRecord* word, LineContext* ctx);
int spread_height_ref(LineCharRecord* rec);
int spread_ref_keep_offset(LineCharRecord* rec, int k);
void align_ref_to_highest(LineCharRecord* rec, int k);
int flag_lone_kind(LineCharRecord* word, int inner_pass);
int flag_short_descenders(LineCharRecord* word, int tol);
int flag_small_caps(LineCharRecord* word);
int join_small_caps(LineCharRecord* rec, LineCharRecord* line_first, int tol);
int flag_l_height(LineCharRecord* word, LineContext* ctx);
int flag_baseline_outliers(LineCharRecord* word, int tol, int last_round,
                           LineCharRecord* line_first, int dpi);
void borrow_baseline(LineCharRecord* rec, LineCharRecord* line_first, int dpi, int tol);
