// Sign, stray, stacked-line and style passes over the lines of a batch.
//
// The line passes run on the current line's LineCharRecords (and, where
// said, on the previous line's): specks and strays leave the line, free
// accents and dots join their letters, signs that strayed into the
// neighbouring line go back to it, underscores mark the words above them,
// a line holding two stacked text lines is split, stored ambiguity sets
// are put back and a narrow gap beside a digit one is closed. The style
// passes vote the style flag (line flag 0x20) over page CharRecords.
//
// Deleted records never leave the buffer: they move behind the line end
// with line flag 8, plus 0x10 when they belong to the line above and 0x20
// when they belong to the line below.
#pragma once

#include <cstdint>

struct CharRecord;
struct LineCharRecord;
struct LineContext;
struct LineMetrics;
struct UnderlineTally;

// ---- specks, strays and signs -------------------------------------------------------

// Every speck (252) of the previous and the current line leaves its line; a
// line's only record becomes a reject instead. True when the previous line
// changed (it is written back).
int drop_space_records(LineContext* ctx);
// Specks, signs outside the line band, split-piece doubles and boxes inside
// boxes leave the current line (n records); the records up to the line end.
int drop_specks_and_strays(LineContext* ctx, int n);
// Free accents and dots over the n records join their letters; the records
// up to the line end. The line's sign tolerance is stored in tolerance_out.
int attach_accent_marks(LineCharRecord* records, int n, const LineMetrics* metrics, int line,
                        int32_t* tolerance_out);
// Deleted signs of this and the previous line find their letters, the
// previous line, or the words they underline.
void fix_marks_and_underscores(LineContext* ctx);
// Clears the underline flags of the line (up to its end) when its
// underscores are doubtful; 1 when cleared.
int validate_underlines(LineCharRecord* records, const UnderlineTally& tally);

// Overlap of the horizontal extents of a and b (a the one further left),
// each right edge moved by its slant over the other's top.
int box_overlap_slanted(const CharRecord& a, const CharRecord& b);
// A deleted sign fits over L (a record of the current line).
bool sign_fits_letter(const LineCharRecord& sign, const LineCharRecord& L, const LineContext* ctx);

// ---- stacked lines ----------------------------------------------------------------------

// Splits the current line (from `first` to line_count) when it holds a
// second text line stacked above it: the upper line first, then a line-end
// record (code 10), then the rest. The new count, 0 when nothing was done.
int reorder_stacked_chars(LineContext* ctx, LineCharRecord* first);

// ---- pending sets and digit gaps --------------------------------------------------------

// Puts back the stored ambiguity sets of the words of the current line that
// hold a changed record.
void apply_pending_alternatives(LineContext* ctx);
// Closes word gaps beside a narrow digit one (gap_codes[i]: gap after
// record i); true when a gap was closed.
bool join_digit_one_gaps(LineContext* ctx, int8_t* gap_codes);

// ---- sentence ends and styles -----------------------------------------------------------

// rec ends a sentence; stride is the record size of the buffer walked.
bool is_sentence_end(const CharRecord* rec, int stride);

// A word keeps the style flag only when all its records carry it; the
// words of [first, last] up to the line end.
void clear_minor_italic(CharRecord* first, CharRecord* last);
// Votes the style flag over the line of `count` records at `line_start` of
// chars. carry 2: vote again the previous line because the current one
// starts styled; carry 4: the previous line ended styled. Result bits: 1
// the line holds style flags, 2 it starts styled, 4 it ends styled.
// The vote remembers the font classes of the styled line edges it saw last,
// from line to line and batch to batch.
int word_style_vote(int line_start, int count, int carry, CharRecord* chars, int region_ended);
