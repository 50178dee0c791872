// Line finding: every text block cut into text lines, and the separators
// of each line turned into paths that bend around the ink of its glyphs.
//
//   Density maps      alloc_block_density_maps, build_block_density_maps,
//                     estimate_block_slant
//   Lines             find_line_gaps, line_shape_test, path_transitions
//   Line paths        block_band_limits, band_profile, route_around_ink,
//                     find_detour, line_path_segments
//   Vertical rules    vertical_rule_width_at, trace_vertical_rule
//   Drop capital      take_drop_capital, trace_blob_outline
//   Ink in a column   column_first_ink, column_last_ink
//
// Positions are page pixels relative to the current block (rows from its
// top, columns from its left edge) unless said otherwise; slopes are rows
// per column x 4096.
#pragma once

#include <cstdint>

#include "8_driver/layout.h"

constexpr int kProfileVertices = 512;
constexpr int kPathSegments = 1024;
constexpr int kMaxRuleTraces = 32;

// A separator as horizontal pieces: piece i lies at rows[i] from the end
// of piece i - 1 (0 for the first) to ends[i]; the last ends at the block
// width.
struct BandProfile {
  int16_t count;
  int16_t spare;
  int16_t rows[kProfileVertices];
  int16_t ends[kProfileVertices];
};
static_assert(sizeof(BandProfile) == 2052);

// The two separators of a line as pieces over which neither changes row.
struct PathSegments {
  int16_t count;
  int16_t spare;
  int16_t top[kPathSegments];
  int16_t bottom[kPathSegments];
  int16_t ends[kPathSegments];
};
static_assert(sizeof(PathSegments) == 6148);

// A vertical rule that crosses lines; top row and column in page pixels.
struct RuleTrace {
  int16_t top;
  int16_t column;
  int16_t length;
  int16_t slope;
  int16_t width;
  int16_t width_limit;  // companded run-width class
};

// One score per 8-row band of a block.
struct BandScore {
  int16_t row;  // separator row at the block's left edge
  int16_t cost;
  int16_t slope;
  int16_t flags;
};
enum : int16_t {
  kScoreSeparator = 0x1,
  kScorePeak = 0x2,
  kScoreWeak = 0x4,
  kScoreCancelled = 0x8,
  kScoreShallow = 0x10,
};

struct LineFindState {
  int dpi = 300;
  int slant = 0;
  // The blocks' density maps: one buffer, each block's map at its offset.
  uint8_t* density = nullptr;
  int density_offset[kMaxBlocks] = {};

  // The line table that find_line_gaps fills.
  LineRecord* lines = nullptr;
  int line_capacity = 0;
  int line_count = 0;

  // The block under work, in page pixels.
  int block = 0;
  int block_top = 0;
  int block_left = 0;
  int block_width = 0;
  int block_height = 0;
  // Its band limits, one pair per 8 rows.
  int16_t* band_left = nullptr;
  int16_t* band_right = nullptr;
  int band_limit_rows = 0;

  // The line under work.
  int line_height = 0;
  int line_in_block = 0;

  // Rules traced in this pass.
  RuleTrace* rules = nullptr;
  int rule_count = 0;

  // The drop capital: per block row below the dpi the first and last
  // column of its outline; `crossing` is set once one was taken in the
  // block. `alt_set_switch` bars the attempts.
  int16_t* crossing_first = nullptr;
  int16_t* crossing_last = nullptr;
  int crossing_rows = 0;
  bool crossing = false;
  bool alt_set_switch = false;
};
LineFindState& line_find_state();

// Sets every block's map_row_bytes and takes one page-list buffer for all
// density maps (raises 1902 when it cannot be had).
uint8_t* alloc_block_density_maps();
void build_block_density_maps();
// The common slant of all text blocks, kept for find_line_gaps.
int estimate_block_slant();
// The lines of every text block into the line table; each block's
// first_line and line_count. When the table is full no more lines are
// added.
void find_line_gaps();

// 1 when a valley of cost a between peaks of cost b separates two lines.
int line_shape_test(int a, int b);
// Colour changes along a straight path across the block.
int path_transitions(int row, int slope);

// Makes `block` the block under work (its page geometry and band limits).
void line_find_select_block(int block);
void block_band_limits();
// The band limits of a block row.
int band_left_at(int row);
int band_right_at(int row);

void band_profile(BandProfile* profile, int row, int slope);
// Carries the path along `row` from `column` to `end_column` around the
// ink; returns the column it reached (beyond the end when a detour runs
// past it).
int route_around_ink(int column, int row, BandProfile* profile, int end_column);
// Rows moved to get clear of the ink at (row, column), up for negative
// `rows`, down for positive, at most |rows|; 0 when there is no way.
int find_detour(int column, int row, int rows, int* start_out, int* length_out);
void line_path_segments(const BandProfile& top, const BandProfile& bottom, PathSegments* out);

// Width of a traced rule through the page point, tracing one when none is
// known; 0 when there is none.
int vertical_rule_width_at(int page_column, int page_row);
int trace_vertical_rule(RuleTrace* trace, int page_row, int page_column, int line_height);

// Takes out a drop capital whose blob holds the block point: 1 when taken.
int take_drop_capital(int row, int column);
// Traces the outline of the ink blob at the block point into the crossing
// arrays (per row its first and last column); 0 when the outline leaves
// the square of dpi x dpi pixels at the block's top-left corner.
int trace_blob_outline(int row, int column);

// The first ink at or below `row` (the last at or above) in one pixel
// column of the block, looking no further than `row_limit`; the limit when
// there is none.
int column_first_ink(int row_limit, int row, int column);
int column_last_ink(int row_limit, int row, int column);
