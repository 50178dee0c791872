// Underline tracing and removal.
//
//   erase_underline   finds, judges and erases a rule through a band
//   judge_cut_path    is a traced path a rule, and how thick
//   cut_along_path    clears the rule where no character stroke crosses it
//   cut_path_step     the next step of a trace between two solid bytes
//   path_column_stats, path_pixel_runs, fill_wedge, paint_path_wedge
//
// An underline joins the letters of a word into one wide cell. The trace
// follows a horizontal stroke of solid ink bytes through the band, the judge
// decides from its thickness and shape whether it is a rule, and the cut
// clears it wherever no stroke crosses it, painting small wedges where a
// letter met the rule so that the letter keeps its shape.
//
// The trace state is module-level and lives for one call of
// erase_underline; its arrays are page-list blocks released before the call
// returns. The module's work glyphs are overwritten by every shape check:
// it must not be entered again while it runs.
#pragma once

#include <cstdint>

struct BitImage;

// The rule's segment in page coordinates: y at the start of the path, left
// x, y at the end of the path, right x, thickness. char_make_rule_box reads
// the first four.
constexpr int kRuleSegmentValues = 5;

// Looks for a rule through columns [x0, x1) of the image. When one is found
// it is erased, its segment goes into `box` (limited to the page) and the
// result is 1; else 0 with the image unchanged (also when a work array
// cannot be had). strict, shape_check and glyph_mode are 0 or 1. The band
// is judged in fine mode (pixel by pixel) when it is at most 64 pixels wide
// and the image at most 64 rows high, else byte column by byte column.
int erase_underline(BitImage* image, int x0, int x1, int strict, int shape_check,
                    int32_t box[kRuleSegmentValues], int glyph_mode);

// ---- steps with no trace state, for tests ---------------------------------------

// Picks the step of a trace between non-solid bytes by their bit counts:
// direction 0 up, 1 straight, 2 down; returns the chosen score. Up must beat
// both others; straight wins ties with up; down wins every tie it is in.
int cut_path_step(int down, int up, int straight, int* direction);

// Paints the right triangle with its slanted side from (b, row_start) to
// (a, row_end) and its vertical side at column b (side 0) or a (side 1);
// nothing outside the image.
void fill_wedge(int a, int b, int row_end, BitImage* image, int row_start, int side);
