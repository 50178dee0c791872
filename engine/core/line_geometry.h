// The measured geometry of a text line.
//
// Cell segmentation measures every line from the boxes of its column runs
// and keeps the result in `current_line`, which the shape tests and several
// line passes read. All values are page pixels unless said otherwise.
#pragma once

#include <cstdint>

struct CharRecord;

constexpr int kLineGeometryBoxes = 150;

struct LineGeometry {
  int32_t tall_height;      // ascenders and capitals; 0 when none was found
  int32_t main_height;      // x-height; 0 when the line was not measured
  int32_t mid_height;       // a class between main and tall; 0 when none
  int32_t descender_depth;  // minus the depth of descenders; 0 when none
  int32_t base_x;           // smallest left column of the kept boxes
  int32_t base_row;         // fitted baseline row at base_x
  int32_t slope;            // baseline rows per column x 4096
  int32_t max_left;         // largest left column of the kept boxes
  int32_t min_top;          // smallest top row of the kept boxes
  int32_t max_bottom;       // largest bottom row of the kept boxes
  int32_t robust_height;
  int32_t mean_width;
  int32_t box_count;  // boxes given, at most 149
  // Centre column of each given box, 0 after the last.
  int32_t box_centre[kLineGeometryBoxes];
  // Smoothed deviation of each box bottom from the baseline (positive =
  // below), 0 after the last; the bottoms themselves after a failed fit.
  int32_t box_deviation[kLineGeometryBoxes];
};

// The baseline row at column x: base_row + (((x - base_x) * slope + 2048) >> 12).
int line_geometry_baseline_at(const LineGeometry& geometry, int x);

// The geometry of the line under work.
LineGeometry& current_line();

// Fits a geometry to n boxes (page rows and columns; bottoms are inclusive
// last rows). The arrays are reordered and compacted as boxes are dropped.
// 0 when fitted (always for one or two boxes); -1 for no box, fewer than 4
// boxes that pass the size filter, or a failed or rejected fit.
int line_geometry_from_boxes(int32_t* tops, int32_t* bottoms, int32_t* heights, int32_t* lefts,
                             int32_t* widths, int n, LineGeometry* out);

// The same from up to 149 character records from `index` on, keeping those
// of height >= 3, width >= 3 and area >= 7.
int fit_line_geometry(const CharRecord* records, int index, int count, LineGeometry* out);
