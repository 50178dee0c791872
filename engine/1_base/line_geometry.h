// The measured geometry of a text line and the line under work.
//
// The line segmenter fits a LineGeometry for every line it cuts and installs
// it as current_line; the shape tests and several line passes read it, and
// the line passes reload it from a line's metrics before they classify
// glyphs of that line again. All fields are signed 32-bit page pixels unless
// said otherwise.
#pragma once

#include <cstdint>

constexpr int kLineGeometryBoxes = 150;

struct LineGeometry {
  int32_t tall_height;      // ascenders and capitals; 0 when none was found
  int32_t main_height;      // the x-height; 0 when the line was not measured
  int32_t mid_height;       // a class between main and tall (t, digits); 0 when none
  int32_t descender_depth;  // minus the depth of descenders below the baseline; 0 when none
  int32_t base_x;           // the baseline's origin column
  int32_t base_row;         // baseline row at base_x; 0 when the line has no baseline
  int32_t slope;            // rows per column x 4096
  int32_t max_left;
  int32_t min_top;
  int32_t max_bottom;
  int32_t robust_height;
  int32_t mean_width;
  int32_t box_count;
  int32_t box_centre[kLineGeometryBoxes];
  int32_t box_deviation[kLineGeometryBoxes];
};

// The segmenter's line state: the geometry of the line under work and the
// small-print flag (1 when that geometry's main height is 1 to 16 pixels).
struct SegmenterLineState {
  LineGeometry current_line;
  int32_t line_small_print;
};

// The one instance (single-threaded engine).
SegmenterLineState& segmenter_line_state();
inline LineGeometry& current_line() { return segmenter_line_state().current_line; }

// Baseline row under page column x.
inline int32_t line_baseline_at(const LineGeometry& line, int32_t x) {
  return line.base_row + (((x - line.base_x) * line.slope + 2048) >> 12);
}

struct CharRecord;

// Fits a geometry to n boxes (page rows and columns; bottoms are inclusive
// last rows; at most 149 are used). The arrays are compacted as boxes are
// dropped. 0 when fitted (always for one or two boxes); -1 for no box,
// fewer than 4 boxes that pass the size filter, or a failed or rejected
// fit, which leaves base_row, slope and main_height 0.
int line_geometry_from_boxes(int32_t* tops, int32_t* bottoms, int32_t* heights, int32_t* lefts,
                             int32_t* widths, int n, LineGeometry* out);

// The same from up to 149 character records from `index` on, keeping those
// of height >= 3, width >= 3 and area >= 7.
int fit_line_geometry(const CharRecord* records, int index, int count, LineGeometry* out);
