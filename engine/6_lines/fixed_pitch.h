// Fixed pitch: typewriter and other monospaced text.
//
// Each font group of a batch is measured for a fixed advance (the pitch,
// the distance between cell centres): a histogram of half the centre
// distances of neighbouring records, companded and fitted with a polyline,
// must show one narrow peak with deep valleys beside it. Lines whose
// classes carry a pitch are flagged fixed pitch (minus the pitch in the
// line's word-gap byte), broken into words by cell distance, and wide
// glyphs that cover several cells are split into one glyph per cell.
//
//   Measuring    group_pitch, group_pitch_all, pitch_measure, peak_extent,
//                close_narrow_dips
//   Lines        detect_fixed_pitch, pitch_word_breaks, line_pitch_fix,
//                fixed_pitch_class
//   Splitting    pitch_cells, split_by_pitch, split_glyph_into_cells,
//                copy_glyph_columns
//
// A pitch above 1 is fixed, in pixels; below -1 it is minus the typical
// advance of a proportional font; 0 and -1 mean unknown.
#pragma once

#include <cstdint>

struct BitImage;
struct CharRecord;
struct GlyphImage;
struct LineContext;
struct LineCharRecord;

// Measurement k (0 digit after digit, 1 pairs not starting with a digit,
// 2 all pairs) over the circular list of records from `first` (links of
// the page buffer chars[0, end)); min_pairs counted pairs are needed.
// The candidate pitch (+), a proportional advance (-), 0 or -1.
int pitch_measure(const CharRecord* chars, int end, const int16_t* links, int first, int k,
                  int min_pairs, int dpi);
// Measures work group `group` (0: the current line, already linked) into
// its pitch and pitch_alt.
void group_pitch(LineContext* ctx, int group);
// group_pitch for groups 1..font_work_count.
void group_pitch_all(LineContext* ctx);

// The bins [*from, *to] around `peak` whose companded samples exceed the
// companded value of `percent` % of the peak's count.
void peak_extent(int percent, const uint16_t* hist, int peak, const int8_t* samples, int length,
                 int* from, int* to);
// Raises each bin c (r <= c < n - r) to the smaller of the largest of the r
// bins before it and the largest of the r bins after it.
void close_narrow_dips(int r, uint16_t* hist, int n);

// The line's pitch when its classes carry one (also stored, negated, in
// its word-gap byte), else 0.
int detect_fixed_pitch(LineContext* ctx, LineCharRecord* records, int n, bool force = false);
// The class with the largest pitch on the line detect_fixed_pitch tested
// last; 0 when none.
int fixed_pitch_class();
// Word breaks of the line from the cells of its classes' pitch; any_class
// lets unclassed pairs use the page default class.
void pitch_word_breaks(LineContext* ctx, LineCharRecord* records, int n, bool any_class = false);
// Measures the current line as one group and, when it shows a pitch,
// breaks its words by it: 1 when the line was re-broken.
int line_pitch_fix(LineContext* ctx);

// The cells a glyph `width` pixels wide covers at `pitch` when it is to be
// split, else 0 (not wider than a cell and a quarter, or its width too far
// from a whole number of cells).
int pitch_cells(int width, int pitch);
// Splits the current line's glyphs that cover several cells; the records
// added.
int split_by_pitch(LineContext* ctx, int pitch);
// Splits the queued image of the record at buffer index into `cells` cells
// of `pitch` pixels; the records added.
int split_glyph_into_cells(LineContext* ctx, const BitImage* queued, int cells, int pitch,
                           int index);
// Columns [from, from + width) of source into destination, cropped to ink.
void copy_glyph_columns(const GlyphImage* source, GlyphImage* destination, int from, int width);
