// Candidate cut paths through a piece of touching characters, and the
// table that keeps them.
//
// A cut path holds one cut column per piece row, from the top row down. The
// table keeps the piece's left edge (entry 0, all zeros), the interior cuts
// ordered left to right by the sum of their columns, and, once the splitter
// has closed it, the right edge behind the last interior cut. Each entry
// has a strength: 0 a sure cut, 1 a weaker join, 2 and 3 weak cuts in ink
// valleys.
#pragma once

#include <cstdint>

#include "3_geometry/glyph_ops.h"

struct GlyphImage;

constexpr int kCutTableEntries = 16;
constexpr int kCutMaxInterior = 14;

struct CutEntry {
  GlyphCutColumn* path;  // one of the table's 16 path slots
  int16_t strength;
  uint16_t column_sum;  // set when the entry is closed; orders the entries
  uint16_t rows_filled;
};

struct CutTable {
  CutEntry entries[kCutTableEntries];
  GlyphCutColumn* storage = nullptr;  // 16 paths of `path_rows` columns
  int path_rows = 0;
  int count = 0;    // interior cuts; while searching, with the one being filled
  int current = 0;  // the entry being filled
  int window_start = 0;
  int* segment_count = nullptr;  // the lattice's, cleared with the table
};

CutTable& cut_table();

// Gives the table its path storage (16 x rows columns, owned by the
// caller) and resets it.
void cut_table_bind(GlyphCutColumn* storage, int rows);

// Column 0 with rows 0 resets the table. Otherwise closes the entry being
// filled (sorting it in by column sum, or merging it into an equal path,
// which keeps the smaller strength) and opens the next one with its first
// `rows` rows at column + window start: strength -1 opens the right edge
// (strength 0, no limit), -2 only closes (the right edge counts no more as
// an interior cut). A 15th interior cut leaves the count at 14 and unwinds
// to the search's guard (find_cut_candidates); outside a search it is
// refused without change and the result is 0. 1 otherwise.
int cut_table_add(int column, int rows, int strength);
// Appends `rows` rows at column + window start to the entry being filled.
void cut_path_extend(int rows, int column);
// Appends `rows` rows running from column `from` to `to`:
// row k of n at from + div_round(k (to - from), n + 1), plus the window start.
void cut_path_diagonal(int rows, int from, int to);

// Adds the cuts of one window: a piece's columns copied out and transposed,
// with its features built (its left and right edge profiles are the piece's
// top and bottom profiles, its row ink the ink of each piece column) and
// the band rows (height, offset) in its page top and page left fields, both
// scaled to the window. top_peaks and bottom_peaks are two 8-byte work
// buffers. A 15th interior cut ends the window's search with the cuts found.
void find_cut_candidates(GlyphImage* window, uint8_t* top_peaks, uint8_t* bottom_peaks);
