// Character joining over the current line.
//
// A glyph the segmenter cut into pieces reaches the line passes as several
// records: the parts of an 'm' read as 'n' and an undecided 'l'. These
// passes join such pieces, settle the sets still open on the line, and
// close the gaps that set punctuation or a narrow digit one apart from its
// word.
//
//   Line steps     fix_line_symbols, punctuation_gaps, load_line_metrics,
//                  refit_line_words, join_quote_pairs, reseg_line_glyphs
//   Pair rules     join_overlapping_pieces, join_n_l, join_quote,
//                  join_parentheses, join_tm_sign, join_i_dot,
//                  join_percent, join_backslash, fix_ordinal_digits
//   Small signs    small_sign_rule, clean_noise_runs, substitute_phrase
//
// A record to be removed gets code 0 and is deleted (behind the line end)
// at the end of the pass that zeroed it; a line's only record becomes a
// reject instead.
#pragma once

#include <cstdint>

struct CharRecord;
struct LineContext;
struct LineCharRecord;

// Record flags set here.
enum : uint32_t {
  kCharJoinedPiece = 0x01000000,   // a piece joined with its neighbour
  kCharJoinTopMoved = 0x02000000,  // the joined box's top moved by more than a row
};

// ---- line steps -------------------------------------------------------------------------

// The symbol fixes of the current line: open sets take a member, pieces
// join; after a join the line's words are found again. 1 when a join was
// made that needed the word passes again (they have then run).
int fix_line_symbols(LineContext* ctx, int flags);
// Punctuation set apart from its word joins it, a digit one's gap closes,
// a 'j' after a wide gap starts a word. Nothing on fixed-pitch lines.
void punctuation_gaps(LineContext* ctx);
// Copies the line's saved geometry back into the segmenter's line.
void load_line_metrics(LineContext* ctx);
// Small-capital flags and the last-round reference fit of every word.
void refit_line_words(LineContext* ctx);
// Quote and piece joins classified again from the page: the joins made.
int join_quote_pairs(LineContext* ctx);
// Records removed from the line (> 0), 0 when glyphs changed without
// removal, -1 when no glyph changed. The words it worked lose their doubt
// either way; *settled (when given) tells whether any did, so that the
// line is written back even when no glyph changed.
int reseg_line_glyphs(LineContext* ctx, bool* settled = nullptr);

// ---- pair rules -------------------------------------------------------------------------

// a and b become one record of `code` when the code is allowed and the
// union's height is lo..hi percent of its width: 1 when joined (b then has
// code 0).
int join_overlapping_pieces(LineCharRecord* a, LineCharRecord* b, int code, int lo, int hi);
// An 'n' and an undecided 'l' or 'I' beside it (either order), heights and
// tops within 2 pixels and at most 2 apart, become 'm'.
int join_n_l(LineCharRecord* second, LineCharRecord* first);
// Two commas, angles, apostrophes or grave accents of like size become one
// double sign (low quotes, guillemets, '"').
int join_quote(LineCharRecord* second, LineCharRecord* first);
// A bracket and a dot-sized piece, or two brackets, of like height make a
// round letter (the set of o, O, 0); typical: the line's typical height.
int join_parentheses(LineCharRecord* second, int typical, LineCharRecord* first);
// 'T' and 'M' raised well above the capital before them: the TM sign.
int join_tm_sign(LineCharRecord* capital, LineCharRecord* t, LineCharRecord* m);
// An undecided 'l' short inside an 'f' is the 'i' whose dot the f took.
int join_i_dot(LineCharRecord* l, LineCharRecord* f);
// A degree sign, a raised stroke and an 'o': '%'.
int join_percent(LineCharRecord* degree, LineCharRecord* o_record, LineCharRecord* next);
// A backslash with one (two) small pieces above its middle: v (w), as
// the set of both cases. The records joined into it.
int join_backslash(LineCharRecord* rec);
// l, S, O before "th" or "st" at a word end are digits; rec the word's
// last record.
int fix_ordinal_digits(LineCharRecord* rec, const LineCharRecord* line_first);

// ---- small signs ------------------------------------------------------------------------

// Dots, commas, colons, underscores and other small signs checked against
// the line's rows and the font's sign sizes: 1 when changed or removed.
int small_sign_rule(LineCharRecord* rec, LineContext* ctx);
// Runs of specks and strokes collapse into one reject; a lone speck at a
// line end goes. Without `change` the line is only flagged. Non-zero while
// it changed the line.
int clean_noise_runs(LineContext* ctx, int change);
// Small for the noise tests: lower than 10 rows, flagged, carrying a second
// code, or a narrow sign shorter than a 36th of an inch.
bool noise_small(const CharRecord& r, int dpi);
// The code's low byte is in the list; a low byte of 0 is in every list.
bool code_in_list(int code, const char* list);

// A fixed phrase of a line of exactly kPhraseLength records and its
// replacement (stored from its end).
constexpr int kPhraseLength = 21;
struct PhrasePair {
  uint8_t from[kPhraseLength];
  uint8_t to[kPhraseLength];
  int edge_offset;    // positions 0-3 and 17-20
  int middle_offset;  // positions 4-16
};
// kPhraseLength after replacing the line's codes, else the first position
// that differs; `value` when n is not kPhraseLength.
int substitute_phrase(int value, LineCharRecord* records, int n, const PhrasePair* pair);
// With the engine's own phrase pair.
int substitute_phrase(int value, LineCharRecord* records, int n);
