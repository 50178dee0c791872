// The cut lattice: splitting a glyph of touching characters (a word piece)
// into characters.
//
// The candidate cuts through the piece are the lattice's nodes, the
// segments between two cuts its edges. Segments are classified as the
// lattice is explored, each reading is judged against the line's reference
// rows, and the chain of accepted segments from the left edge to the right
// edge replaces the piece's record in the character buffer.
#pragma once

struct CharRecord;
struct GlyphImage;
struct PageStats;

// Splits the piece of record `index` of `buffer`. height and offset are the
// lower and upper reference rows below the piece's top (page pixels;
// height 0: the piece's rows), deslant an angle in degrees (0 none), emit
// allows chains of unread segments in the output, accent_row the row of a
// suspected touching accent (0 none). The two unnamed words are not read.
// char_count and batch_count are the buffer's counters that grow with the
// records added. Returns the number of records added after the piece's
// record; 0 leaves the buffer as it was.
int split_touching_forward(GlyphImage* piece, int index, int height, int offset, int deslant,
                           int emit, int accent_row, CharRecord* buffer, int, int,
                           PageStats* stats, int* char_count, int* batch_count);
int split_word_lattice(GlyphImage* piece, int index, int height, int offset, int deslant, int emit,
                       int accent_row, CharRecord* buffer, int, int, PageStats* stats,
                       int* char_count, int* batch_count);

// The cut search of a split on its own: fills cut_table() (cut_candidates.h)
// with the piece's cuts in piece rows and columns, the right edge closed
// behind them, and returns the number of interior cuts; -1 when the piece
// cannot be searched. The table's paths live in page-list blocks taken here,
// which the caller releases (page_heap_pop_to).
int lattice_find_cuts(GlyphImage* piece, int height, int offset, int deslant);
