// Text flow reconstruction of the page's output lines.
//
// Before the output stream is written, the page's flat list of deskewed
// output lines becomes a layout: blocks with their reference edges,
// paragraph starts and continuations, centred and right-aligned runs,
// initial letters, tabular lines with their tab sets (6_lines/tab_stops.h),
// indents and spans in character cells and per-class spacing levels. Every
// decision goes into the line records' flags and fields, which the encoder
// reads. Nothing here raises an error.
//
//   The pass           reconstruct_text_flow
//   Block passes       trim_margin_signs ... set_block_spans, given the
//                      first line and the number of lines of one block
//   Page passes        block_extents ... assign_spacing_levels
#pragma once

void reconstruct_text_flow();

void trim_margin_signs(int first_line, int count);
void join_initial_letter(int first_line, int count);
void smooth_block_classes(int first_line, int count);
void find_spacing_breaks(int first_line, int count);
void split_block_by_height(int first_line, int count);
// Column clusters of one sub-block; true when lines were cut.
bool analyse_columns(int first_line, int count);
void find_centred_runs(int first_line, int count);
void find_right_aligned_runs(int first_line, int count);
void set_block_spans(int first_line, int count);

void block_extents();
void mark_paragraphs();
void first_line_offsets();
void column_indents();
void chain_paragraph_margins();
void centre_paragraph_lines();
void assign_spacing_levels();
