// The work state of automatic page layout: the byte maps of the page, the
// rule lists, and per rectangle the gap and label maps, the region tables
// and the reading-order nodes.
//
//   Maps           layout_maps.cpp     cell map, rules, skew, shears, gap map,
//                                      labelling
//   Regions        layout_regions.cpp  region records, neighbours, passes
//   Linking        layout_linking.cpp  side and stack links, merge passes
//   Shaping        layout_shaping.cpp  hole filling, growth, drops, borders
//   Tables         layout_tables.cpp   frames and groups of side-by-side cells
//   Reading order  layout_order.cpp    reading tree, numbering, block limit
//
// Positions are map rows and cells of the resolution in force.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "vellumo/ocr.h"

// Cell-map codes.
enum : uint8_t {
  kCellRight = 0x01,  // right half inked (vertical rule cells)
  kCellLeft = 0x02,   // left half inked
  kCellHalves = 0x03,
  kCellHRule = 0x04,  // a horizontal rule passes through
  kCellInk = 0x10,
  kCellSparse = 0x20,
  kCellTexture = 0x30,
  kCellVRule = 0x40,
  kCellClass = 0x70,
  kCellNoise = 0x80,
};

// Gap-map codes.
enum : uint8_t {
  kGapRightHalf = 0x04,
  kGapLeftHalf = 0x08,
  kGapRow = 0x10,
  kGapRule = 0x20,
  kGapLong = 0x80,
  kGapShape = 0x50,  // drawn where a region changes shape
  kGapRejected = 0x10,
  kGapFrame = 0x1F,
};

// Region classes.
enum : uint8_t { kClassPicture = 0, kClassMixed = 1, kClassText = 2, kClassTable = 4 };

// Region flags.
enum : uint16_t {
  kLinkedAbove = 0x0001,
  kJoinedAbove = 0x0002,
  kLinkedBelow = 0x0004,
  kJoinedBelow = 0x0008,
  kLinkedLeft = 0x0010,
  kJoinedLeft = 0x0020,
  kLinkedRight = 0x0040,
  kJoinedRight = 0x0080,
  kRuleLeft = 0x0100,
  kRuleRight = 0x0200,
  kTextLine = 0x0400,
  kGrown = 0x0800,
  kRuleAbove = 0x4000,
  kRuleBelow = 0x8000,
};

struct PageRegion {
  uint8_t label;  // in the merged table: the merged label (0 empty)
  uint8_t left_link, right_link, above_link, below_link;
  uint8_t left_gap, right_gap, above_gap, below_gap;
  uint8_t region_class;
  uint8_t line_height;
  uint8_t lines;
  uint8_t left_gap_median, right_gap_median;
  uint8_t left_chain_lines, right_chain_lines;
  uint8_t density;
  uint16_t flags;
  uint16_t other_cells, text_cells, texture_cells, filled_cells;
  int16_t top, bottom, left, right;  // inclusive
};

struct RuleBox {
  int16_t first_row, last_row, left, right;  // inclusive
};

struct ReadingNode {
  uint8_t child_count;
  uint8_t order;  // 0: not a block
  uint8_t min_left, max_right;
  uint8_t children[255];  // every child is kept
  uint8_t parent;
};

constexpr int kMaxRules = 20;
constexpr int kRegionSlots = 256;
// The borders of the most columns a layout mode can name: one before each
// column and one after the last.
constexpr int kColumnBorderSlots = kOcrMaxColumns + 1;

struct LayoutWork {
  // Page maps (shared with the driver's LayoutState).
  uint8_t* cell_map = nullptr;
  uint8_t* transition_map = nullptr;  // per cell while layout runs
  uint8_t* vertical_map = nullptr;    // column by column
  int rows = 0;      // map rows
  int cells = 0;
  int vrows = 0;     // vertical-map rows
  int columns = 0;   // 8-pixel columns
  bool full_resolution = true;
  int dpi = 200;

  RuleBox horizontal_rules[kMaxRules];
  int horizontal_rule_count = 0;
  RuleBox vertical_rules[kMaxRules];
  int vertical_rule_count = 0;

  // Per rectangle.
  uint8_t* gap_map = nullptr;
  uint8_t* label_map = nullptr;
  PageRegion* regions = nullptr;         // by label - 1
  PageRegion* merged = nullptr;          // by merged label - 1
  uint8_t* merged_label = nullptr;       // label -> merged label
  uint8_t* saved_label = nullptr;        // copy taken before the block limit
  ReadingNode* nodes = nullptr;          // by merged label, 0 the root
  int16_t* shear = nullptr;
  int shear_count = 0;
  int shear_centre = 0;
  int region_count = 0;
  bool single_flow = false;
  int column_count = 0;  // 0 automatic
  uint8_t column_borders[kColumnBorderSlots] = {};
  int typical_gap = 2;
  int first_rule_region = 0;  // label of the first rule region, 0 none
  int blocks_allowed = 64;
  int dropped_regions = 0;  // numbered regions that no block could take

  bool column_mode() const { return column_count > 1; }
  // Where a loop over the borders between columns (from 1) ends: before
  // the last column's right border, and within the table for any count.
  int column_border_end() const {
    return column_count < kColumnBorderSlots ? column_count : kColumnBorderSlots;
  }
  uint8_t& cell(int y, int x) { return cell_map[long{y} * cells + x]; }
  uint8_t& gap(int y, int x) { return gap_map[long{y} * cells + x]; }
  uint8_t& label(int y, int x) { return label_map[long{y} * cells + x]; }
  uint8_t& trans(int y, int x) { return transition_map[long{y} * cells + x]; }
  uint8_t& vmap(int column, int vrow) { return vertical_map[long{column} * vrows + vrow]; }
  PageRegion& region(int label) { return regions[label - 1]; }
  PageRegion& mrec(int label) { return merged[label - 1]; }
  // Merged label of the cell, 0 for none.
  int merged_at(int y, int x) {
    const int l = label(y, x);
    return l ? merged_label[l] : 0;
  }
};
LayoutWork& layout_work();

// ---- row scans, eight bytes at a time ----------------------------------------------------

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kLow7 = kEveryByte * 0x7F;
constexpr uint64_t kHigh = kEveryByte * 0x80;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Bit 7 of each byte set where that byte of v is not zero (no carry
// crosses a byte).
inline uint64_t nonzero_bytes(uint64_t v) { return (((v & kLow7) + kLow7) | v) & kHigh; }
// Bit 7 of each byte set where that byte of v equals b.
inline uint64_t bytes_equal(uint64_t v, uint8_t b) { return ~nonzero_bytes(v ^ (kEveryByte * b)) & kHigh; }

// The first index in [x, end) whose byte has none of `bits` set, else end.
int skip_bytes_with(const uint8_t* row, int x, int end, uint8_t bits);
// The first index in [x, end) whose byte has one of `bits` set, else end.
int skip_bytes_without(const uint8_t* row, int x, int end, uint8_t bits);

// ---- maps, skew and labelling ------------------------------------------------------

// Builds the cell, transition and vertical maps; `ink_map` (cells x rows)
// may be given, else one is allocated. 0, or 1 without memory for it.
int build_page_cell_map(uint8_t* ink_map);
int clip_maps_to_rect_cells(int top, int bottom, int left, int right);
void trim_wide_rules();
void trim_tall_rules();
int estimate_page_skew(const uint8_t* cell_map);
void build_shear_table(int skew);
void shear_cell_map_rows();
void shear_map_columns(uint8_t* map, bool back, int rows, int columns, uint8_t fill, int step);
void shear_vertical_map_columns();
void unshear_label_maps();
void set_horizontal_gaps(int min_run);
void set_rule_gaps();
void set_vertical_gaps(int min_run);
void trim_horizontal_gaps();
void flag_gap_noise();
void clear_short_row_runs(int n);
void clear_short_column_runs(int n);
// Labels 1..n, or -1 when a 254th region would be needed.
int label_regions();
// label_regions with the smoothing retries: the count, or -1 when every
// try failed.
int label_regions_smoothing();

// ---- regions ----------------------------------------------------------------------------
void init_merged_regions();
void store_final_labels();
void relabel_map();
void renumber_regions();
void copy_merged_to_regions();
int count_merged_regions();
void recompute_merged_regions(int pass);
void reclassify_region(PageRegion& r, int pass);
void region_merge(int a, int b);
void find_region_neighbours(bool far);
int side_gap_width(PageRegion& r, PageRegion& left);
int gap_width_median(PageRegion& r, PageRegion& left);
int rule_between_regions(const PageRegion* left, const PageRegion* right);
int typical_line_gap();
void region_link_neighbours();
int join_stacked_lines();
void absorb_into_nontext();
void demote_small_column_regions();
void find_text_margins(int columns);

// ---- linking ----------------------------------------------------------------------------
void link_regions_pass();
void link_regions_second_pass();
int side_link_allowed(PageRegion& l, PageRegion& r, PageRegion& owner, bool owner_left_link);
int side_link_allowed_final(PageRegion& l, PageRegion& r, PageRegion& owner, bool owner_left_link);
int stack_link_allowed(PageRegion& u, PageRegion& d, int gap, int pass);
void merge_with_neighbours();
void merge_overlapping_regions();
int rect_touches_text(int top, int bottom, int left, int right);

// ---- shaping ----------------------------------------------------------------------------
void fill_merged_holes();
void grow_nontext_regions();
void fill_region_rows();
void trim_region_boxes();
void grow_region_edges(int reach);
void grow_nontext_edges();
void region_drop_noise();
void drop_narrow_nontext();
void drop_enclosed_regions();
void add_rule_regions();
void close_region_borders();

// ---- tables and frames ------------------------------------------------------------------
void group_table_regions();

// ---- reading order ----------------------------------------------------------------------
void link_regions_below();
void build_reading_tree();
void reading_tree_extents();
void reorder_reading_tree();
int number_blocks();
void unnumber_rule_regions();
void save_label_map();
int limit_block_count(int count);
