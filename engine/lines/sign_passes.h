// Sign, stray, stacked-line and style passes over the current line.
#pragma once

struct LineContext;
struct LineCharRecord;

// Accents and dots standing free above or below letters join them; the
// line's new record count.
int attach_accent_marks(LineContext* ctx, LineCharRecord* records, int n);
// Specks and strays move behind the line end; the count of live records.
int drop_specks_and_strays(LineContext* ctx, LineCharRecord* records, int n);
// Records of two stacked lines put back in reading order; the new count,
// or 0 when nothing was re-ordered.
int reorder_stacked_chars(LineContext* ctx, LineCharRecord* records, int n);
void fix_marks_and_underscores(LineContext* ctx);
// Records dropped from the line (space records).
int drop_space_records(LineContext* ctx);
// 1 when the previous line's underline flags changed.
int validate_underlines(LineContext* ctx);
// Puts back the pending ambiguity sets of the current line.
void apply_pending_alternatives(LineContext* ctx);
// Style vote over the line at `start` (page records); result bits 1, 2, 4.
int word_style_vote(LineContext* ctx, int start, int count, int carry);
void clear_minor_italic(LineContext* ctx, int start, int count);
