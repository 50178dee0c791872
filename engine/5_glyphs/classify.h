// Classification control: the one door through which a glyph becomes a
// character code, and the white-path search behind the stroke cut.
#pragma once

#include <cstdint>

struct GlyphHolder;
struct GlyphImage;
struct PageStats;
struct StoredGlyph;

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

// Whether a glyph read as the ligature `code` (fi, fl, ff, ffi, ffl) has a
// ligature's width and shows its first f and its last letter; false for
// any other code.
bool ligature_fits(const GlyphImage* glyph, int code);

// A stored glyph the page contradicts: most of its matches (at least three
// read) have a template reading that shares no character with its code.
// One misreading filed in the store would otherwise spread over the page.
// Counts the template reading of `glyph`, a glyph matched to `entry`.
bool store_entry_contradicted(const StoredGlyph* entry, const GlyphImage* glyph);
// The same verdict on the readings counted so far, counting none.
bool store_entry_outvoted(const StoredGlyph* entry);

// Whether the pieces of a cut glyph, a result ring, are all letters,
// digits or ligatures; an accent after the first piece belongs to a letter.
bool pieces_are_letters(GlyphHolder* ring);

// Permissions of classify_glyph.
enum : int {
  kClassifyStrokeCut = 0x1,
  kClassifyStoreLookup = 0x2,
  kClassifyStoreFile = 0x4,
  kClassifyAccentSplit = 0x8,
  kClassifyRepairs = 0x0FF0,
  kClassifyFirstReuse = 0x1000,
  kClassifySimilar = 0x2000,
  kClassifyRecursion = 0x4000,
  kClassifyModeBits = 0x70000,
};

// A letter with an accent above it in one glyph, split at the first blank
// row: the ring (body, accent piece) or null.
GlyphHolder* classify_accent_split(GlyphHolder* holder, PageStats* stats);
// The same with a stored letter found at the bottom of the glyph (entry is
// the one made for the glyph): the ring, a whole-glyph result, or null.
GlyphHolder* classify_accent_by_store(StoredGlyph* entry, GlyphHolder* holder, int flags,
                                      PageStats* stats);
// The glyph cut along a white stroke path, its pieces classified: the ring
// of pieces or null.
GlyphHolder* classify_stroke_cut_split(int flags, GlyphHolder* holder, int mode, int depth,
                                       PageStats* stats);
// Cuts the glyph along a white path from its bottom row to its top: the
// glyph keeps the part left of the path, right_piece receives the rest. 1
// when cut; 0 and nothing changed otherwise.
int glyph_find_stroke_cuts(GlyphImage* glyph, GlyphImage* right_piece);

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

// The depth-first search behind both: > 0 found, 0 or -1 not found.
int run_search_recurse(int row, int window_first, int window_last, int corridor_first,
                       int corridor_last, int path_position, int depth, int search_flags);
// The cutters along the path of the last search.
void cut_path_keep_left(GlyphImage* glyph, const int16_t* path_start, const int16_t* path_end);
void cut_path_take_right(const int16_t* path_end, const GlyphImage* glyph,
                         const int16_t* path_start, GlyphImage* destination);

// Entries of the path buffer; a vertex is added only while at most 73 are
// in use.
constexpr int kStrokePathEntries = 84;
constexpr int kStrokePathVertexLimit = 73;

// Whether glyph-size metric table `kind` (0..3) lets a glyph of this many
// rows and columns be read by the templates; sizes go in steps of 4, the
// last step holding every larger size.
int glyph_size_allows_kind(int height, int width, int kind);
