// Classification control: the one door through which a glyph becomes a
// character code, and the white-path search behind the stroke cut.
#pragma once

#include <cstdint>

struct GlyphHolder;
struct PageStats;

// Classification modes.
enum : int {
  kClassifyAny = 0,
  kClassifyLetterOrDigit = 1,
  kClassifyAccentBody = 2,
  kClassifyAccent = 3,
};

// Classifies the holder's glyph. The result is the holder, a ring of
// holders when the glyph was read as several characters, or null when no
// classifier can read it (a reject downstream).
GlyphHolder* classify_glyph(GlyphHolder* holder, int mode, int flags, PageStats* stats, int extra);

// A white staircase path through a bit image between columns `left` and
// `right` from row bottom - 1 up to row top + 1: entry 0 is the bottom row,
// then per vertex x, y, x, y, closing with xf, top + 1, xf (where *end
// points). 1 when found.
int find_run_cut_path(const uint8_t* bits, int bytes_per_row, int top, int left, int bottom,
                      int right, int16_t** path_start, int16_t** path_end);
// The largest (smallest) column of the path from p back to just after its
// start; the smallest is 32000 when p is not after the start.
int find_run_extremes_max(const int16_t* path_start, const int16_t* p);
int find_run_extremes_min(const int16_t* path_start, const int16_t* p);
