// Character cell segmentation: a line image cut into cells by the runs of
// inked columns, each cell classified and handed to the character buffer.
//
//   Line         segment_line, segment_state_save, segment_state_restore,
//                segment_line_open
//   Cells        column_projection, cell_vertical_extent, cut_path_cell,
//                classify_cell, clear_cut_path_cell
//   Rules        erase_crossing_rules, sort_rule_positions
//
// The line is measured first (line_geometry_from_boxes) and becomes
// current_line; vertical rules that cross it are taken out and reported as
// rule records, underlines that join characters are erased, and touching
// characters are separated along a white cut path.
#pragma once

#include <cstdint>

struct BitImage;

constexpr int kRulePositions = 33;

// The segmenter's module words, in their order.
struct SegmenterState {
  int16_t* path_begin;
  int16_t* path_end;
  int32_t line_rows;
  int32_t bytes_per_row;
  int32_t run_start;
  int32_t run_end;  // exclusive
  int32_t cell_top;
  int32_t cell_bottom;  // exclusive
  uint8_t* projection;  // one bit per line column: ink in that column
  int16_t* column_top;  // per byte column: first row with ink (rows when none)
  int16_t* column_bottom;  // per byte column: last row with ink (-1 when none)
  uint8_t* line_bits;
};
SegmenterState& segmenter_state();

// Segments one line: 0 done, 1 when the orientation check decided during
// the line that the page lies turned (the rest of the line is left).
int segment_line(BitImage* line);
SegmenterState* segment_state_save(SegmenterState* record);
void segment_state_restore(SegmenterState* record);
// Whether a line is being cut into cells: from the line's start until its
// end is appended. A batch flushed in that time must not read anything
// through the segmenter, whose line it would overwrite.
bool segment_line_open();

void column_projection(int from, int to);
void cell_vertical_extent();
void erase_crossing_rules(const BitImage* line);
void sort_rule_positions();
// A cell whose characters may touch: a run wider than 64 columns, or one
// more than 10 rows high whose width is more than 1.5 times its height.
bool cell_is_wide(int run_width, int rows);
int cut_path_cell();
int classify_cell(BitImage* line, uint32_t cut_flag, bool wide);
// The cut column of a line row on the current cut path.
int cut_path_column(int row);
