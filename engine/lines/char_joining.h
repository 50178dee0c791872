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
//   Pair rules     join_overlapping_pieces, join_n_l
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
// removal, -1 when nothing changed.
int reseg_line_glyphs(LineContext* ctx);

// ---- pair rules -------------------------------------------------------------------------

// a and b become one record of `code` when the code is allowed and the
// union's height is lo..hi percent of its width: 1 when joined (b then has
// code 0).
int join_overlapping_pieces(LineCharRecord* a, LineCharRecord* b, int code, int lo, int hi);
// An 'n' and an undecided 'l' or 'I' beside it (either order), heights and
// tops within 2 pixels and at most 2 apart, become 'm'.
int join_n_l(LineCharRecord* second, LineCharRecord* first);
