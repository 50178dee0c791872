// Character joining and re-segmentation over the current line.
//
// A glyph the segmenter cut into pieces, or two glyphs read as separate
// signs, reach the line passes as several records: the parts of an 'm' read
// as 'n' and 'l', two apostrophes that form a double quote, a degree sign
// and an 'o' that form '%', an 'f' that swallowed the dot of an 'i'. These
// passes join such pieces, settle the small signs of a line (dots, commas,
// colons, underscores, dashes), remove noise runs, close punctuation gaps,
// and re-segment doubtful glyphs: a reject or undecided record is grouped
// with up to five neighbours, cut out of the page as one glyph and
// classified again; a result that fits the line's heights replaces the
// group.
//
//   Line steps     fix_line_symbols, join_quote_pairs, punctuation_gaps,
//                  clean_noise_runs, load_line_metrics, refit_line_words,
//                  substitute_phrase
//   Pair rules     join_overlapping_pieces, join_n_l, join_quote,
//                  join_parentheses, join_tm_sign, join_i_dot, join_percent,
//                  join_backslash, fix_ordinal_digits
//   Signs          small_sign_rule, noise_small, noise_dash_like
//   Lists          code_in_list
//   Re-segmenting  reseg_line_glyphs (char_reseg.cpp)
//
// A record to be removed gets code 0 and is deleted (behind the line end)
// at the end of the pass that zeroed it; a line's only record becomes a
// reject instead.
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;

// Record flags set here.
enum : uint32_t {
  kCharSignRejected = 0x00800000,  // rejected by the small-sign rule
  kCharJoinedPiece = 0x01000000,   // a piece joined with its neighbour
  kCharJoinTopMoved = 0x02000000,  // the joined box's top moved by more than a row
  kCharResegmented = 0x10000000,   // classified again from a group of records
};

// ---- line steps -------------------------------------------------------------------------

// The symbol fixes of the current line; bit 2 of flags lets the noise runs
// change the line. 1 when a join was made that needed the word passes
// again (they have then run).
int fix_line_symbols(LineContext* ctx, int flags);
// Quote and piece joins classified again from the page: the joins made (1
// after a backslash join, whose word passes have then run).
int join_quote_pairs(LineContext* ctx);
// Punctuation set apart from its word joins it, a digit one's gap closes,
// a 'j' after a wide gap starts a word. Nothing on fixed-pitch lines.
void punctuation_gaps(LineContext* ctx);
// Noise runs of the current line; change allows the line to be changed
// (else the line's metrics are only flagged 0x40). Non-zero while it
// changed the line.
int clean_noise_runs(LineContext* ctx, bool change);
// Copies the line's saved geometry back into the segmenter's line.
void load_line_metrics(LineContext* ctx);
// Small-capital flags and the last-round misfit flags of every word.
void refit_line_words(LineContext* ctx);
// The stored phrase pair (empty: the step does nothing): `value` unless the
// line has 21 records.
int substitute_phrase(int value, LineCharRecord* records, int n);
// Records removed from the line (> 0), 0 when glyphs changed without
// removal, -1 when nothing changed or its memory cannot be had.
int reseg_line_glyphs(LineContext* ctx);

// ---- pair rules -------------------------------------------------------------------------

// a and b become one record of `code` when the union's height is lo..hi
// percent of its width: 1 when joined.
int join_overlapping_pieces(LineCharRecord* a, LineCharRecord* b, int code, int lo, int hi);
int join_n_l(LineCharRecord* second, LineCharRecord* first);
int join_quote(LineCharRecord* second, LineCharRecord* first);
int join_parentheses(LineContext* ctx, LineCharRecord* second, LineCharRecord* first);
// capital is the nearest capital before the 'T' in the line, or null.
int join_tm_sign(const LineCharRecord* capital, LineCharRecord* t, LineCharRecord* m);
int join_i_dot(LineCharRecord* l, LineCharRecord* f);
// degree, the record after it and the 'o'.
int join_percent(LineCharRecord* degree, LineCharRecord* o_record, LineCharRecord* next);
// 0, 1 (set 262 over two records) or 2 (set 263 over three); rec..last is
// the rest of the line.
int join_backslash(LineCharRecord* rec, LineCharRecord* last);
// rec is a word's last record (or the one before a final dot).
int fix_ordinal_digits(LineCharRecord* rec, LineCharRecord* word_first);

// ---- signs ------------------------------------------------------------------------------

// 1 when the sign was changed or removed.
int small_sign_rule(LineCharRecord* rec, LineContext* ctx);
bool noise_small(const LineCharRecord& rec, int dpi);
// rec is small; line_first..rec the line before it.
bool noise_dash_like(const LineCharRecord& rec, const LineCharRecord* line_first, int typical);

// The code's low byte is in list; a low byte of 0 counts as a member.
bool code_in_list(int code, const char* list);
