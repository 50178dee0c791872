// Page layout: the stored page as text blocks in reading order, each cut
// into bands over which its left and right edges stay the same.
//
//   Driver          page_layout, layout_rectangle, rect_as_single_block
//   Block records   write_block_records, block_from_region
//   Final passes    normalise_block_bands, build_transition_map
//
// While layout runs, block tops, heights and band rows count map rows (4
// pixels at full resolution, 8 at half) and columns count 8-pixel columns
// (16 pixels at half resolution); after page_layout every row value is in
// 8-pixel rows, every column in 8-pixel columns and block widths in pixels.
#pragma once

#include <cstdint>

// A rectangle of the page to lay out, in 8-pixel units; bottom and right
// are exclusive. type: -1 one block as given, 0 automatic, 1 one text flow,
// n > 1 n columns.
struct RegionRect {
  int16_t type;
  int16_t top;
  int16_t bottom;
  int16_t left;
  int16_t right;
};

enum : uint8_t { kBlockText = 1, kBlockNotText = 2 };

struct BlockRecord {
  uint8_t flags;  // kBlockText or kBlockNotText
  int16_t top;
  int16_t band_count;
  int16_t first_band;
  int16_t left;   // leftmost 8-pixel column
  int16_t width;  // pixels
  int16_t height;
  int16_t map_row_bytes;  // density map of line finding
  int16_t map_offset;
  int16_t line_count;
  int16_t first_line;
  uint16_t no_recognition;
};

// Rows of a block over which its edges stay the same; left and right are
// inclusive 8-pixel columns.
struct BandRecord {
  int16_t rows;
  int16_t left;
  int16_t right;
};

// The separators above and below a text line, in pixel rows from the
// block's top, with their slopes (x 4096).
struct LineRecord {
  int16_t top;
  int16_t top_slope;
  int16_t bottom;
  int16_t bottom_slope;
};

constexpr int kMaxBlocks = 64;
constexpr int kMaxBands = 1024;
constexpr int kMaxLines = 1024;
constexpr int kMaxRegionRects = 64;

// The page state that layout leaves for line finding and recognition.
struct LayoutState {
  BlockRecord* blocks = nullptr;  // the block table (one heap block)
  BandRecord* bands = nullptr;    // its band area
  int block_count = 0;
  int band_count = 0;
  int write_position = 0;  // first block slot of the rectangle under work

  // Transition map: one byte per 32-pixel word of every eighth page row.
  uint8_t* transition_map = nullptr;
  int transition_words = 0;  // bytes per map row
  int transition_rows = 0;

  // Map geometry of the rectangle under work.
  int map_rows = 0;
  int cells = 0;
  int vertical_rows = 0;
  int columns = 0;  // 8-pixel columns (16-pixel at half resolution)
  bool full_resolution = true;
  bool maps_to_build = true;
  int blocks_allowed = 0;
  uint8_t* cell_map = nullptr;
  uint8_t* vertical_map = nullptr;
  int skew = 0;             // of the last automatic rectangle, slope x 4096
  int dropped_regions = 0;  // regions no block could take
  bool taken_whole = false;  // the rectangle under work became one block as given
};
LayoutState& layout_state();

// Lays out `count` rectangles (at most 64 are used) into the block table.
// An automatic rectangle whose layout keeps no text block is taken as one
// text block when it holds ink, as one picture block (nothing read) when
// ink covers more than half of it; one without ink gives no block.
// Rewrites the rectangles in place (rows doubled to map rows, all bounds
// halved again at half resolution). Raises 1902 when the block table or
// the transition map cannot be had.
void page_layout(RegionRect* rects, int count);
// Blocks of the page after page_layout.
int layout_block_count();

// Blocks written for one rectangle, or -1 to do it again at half resolution.
// A rectangle without ink gives no block; otherwise its regions in reading
// order become the blocks. When the rectangle's work tables cannot be had
// at half resolution it is taken as one text block.
int layout_rectangle(RegionRect* rect);
// One text block with one band covering the rectangle (layout mode -1 and
// the fallback when the maps cannot be had); returns 1.
int rect_as_single_block(const RegionRect* rect);

// What the region stages leave for the block records: the label map and
// the gap map (cells x map rows bytes each), the merged label of every
// label, and per label its class, its bottom map row (exclusive)
// and its reading order (0: not a block).
struct BlockSource {
  const uint8_t* label_map;
  const uint8_t* gap_map;
  const uint8_t* merged_labels;
  const uint8_t* region_class;
  const int16_t* region_bottom;
  const int16_t* order;
};

// Writes the blocks of the ordered regions (at most `count`) at the write
// position and returns the number kept; blocks that got no band are
// dropped. Raises 6501 when the map holds more ordered regions than that.
int write_block_records(const RegionRect* rect, int count, const BlockSource& source);
// Block `order - 1` of the rectangle and its bands from merged region
// `label`, whose first cell lies in map row `first_row`.
void block_from_region(int order, const RegionRect* rect, int label, int first_row,
                       const BlockSource& source);

// Converts blocks [from, to) and their bands to the final units from those
// of the resolution they were laid out at: at full resolution bands of at
// most 2 map rows are folded into a neighbour, rows are halved and empty
// bands leave the table; at half resolution columns are doubled. Each
// rectangle's blocks are converted as soon as it is laid out, so that a
// later fallback to half resolution cannot mix units.
void normalise_block_bands(int from, int to, bool full_resolution);
// Counts the colour changes of every eighth page row per 32-pixel word.
void build_transition_map();

// ---- the automatic layout's maps -----------------------------------------------

// Builds the cell and vertical maps of the page: 0 built, else failed.
int build_page_cell_map();
// Clears the maps outside the rectangle: 1 when something was cut.
int clip_maps_to_rect(const RegionRect* rect);
