// Tab stops and tab sets of the page's tables and forms.
//
// The text flow hands each block here: word gaps that do not line up with
// gaps of the neighbouring lines lose their gap flag, lines that show column
// gaps are cut into cells, the cells of nearby lines gather into TabSets of
// TabStops, tabular regions grow into neighbouring lines, stops of sets that
// describe one column are linked, and each column gets its alignment kind,
// width and position in character cells.
//
//   Gap pruning   prune_unaligned_gaps
//   Tab sets      align_tab_gaps, build_tab_sets, line_cells, merge_tab_stop
//   Columns       link_tab_stops, set_stop_kinds
#pragma once

#include "6_lines/output_records.h"

// A line gives at most this many cells; one with more gives none.
constexpr int kTabMaxCells = 29;
// A set holds at most this many stops.
constexpr int kTabMaxSetStops = 30;
// Stop numbers stay at or below this.
constexpr int kTabMaxStopNumber = 252;
constexpr int kTabStopSlots = 255;
constexpr int kTabSetSlots = 127;

// Clears word flag 0x20 on the word gaps of the block's lines that do not
// line up with a gap of every other line of a window of five lines.
void prune_unaligned_gaps(int first_line, int count);

// Builds, links and settles the block's tab sets, starting at set index
// `set_index`; returns the set index the next block starts at.
int align_tab_gaps(int first_line, int count, int set_index);

int build_tab_sets(int first_line, int count, int set_index);
// The cells of one line into `cells` (room for kTabMaxCells + 2); their
// number, 0 for a dropped line, one without words or one of too many cells.
int line_cells(TabStop* cells, const TextLineRecord* line);
void merge_tab_stop(int pitch, TabStop* stop, const TabStop* cell, TabStop* previous, int tolerance);
void link_tab_stops(int set_index);
void set_stop_kinds(int set_index, int first_line, int count);
