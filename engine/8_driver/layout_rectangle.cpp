// The automatic layout of one rectangle: the maps are cleaned and
// de-skewed, the gap map built and labelled, the regions linked, merged,
// shaped, grouped and put in reading order, and the ordered regions
// written as blocks.
#include <algorithm>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "8_driver/layout.h"
#include "8_driver/layout_work.h"

namespace {

// The geometry of the maps in force, as the driver keeps it.
void sync_work() {
  LayoutState& s = layout_state();
  LayoutWork& w = layout_work();
  w.cell_map = s.cell_map;
  w.vertical_map = s.vertical_map;
  w.transition_map = s.transition_map;
  w.rows = s.map_rows;
  w.cells = s.cells;
  w.vrows = s.vertical_rows;
  w.columns = s.columns;
  w.full_resolution = s.full_resolution;
  // The page resolution sets the dpi-based tolerances used in reading order.
  w.dpi = engine_state().page_dpi;
  w.blocks_allowed = s.blocks_allowed;
}

// The per-rectangle maps and tables; false when one cannot be had.
bool alloc_rect_tables() {
  LayoutWork& w = layout_work();
  const int flags = kAllocZero | kAllocUncounted;
  // All tables are zeroed and come from the page heap. Popping back to the mark taken in
  // layout_rectangle frees them together, including after a partial failure.
  w.label_map = static_cast<uint8_t*>(engine_alloc(w.cells, w.rows, flags, page_list()));
  if (!w.label_map) return false;
  w.gap_map = static_cast<uint8_t*>(engine_alloc(w.cells, w.rows, flags, page_list()));
  w.regions = static_cast<PageRegion*>(engine_alloc(kRegionSlots, sizeof(PageRegion), flags, page_list()));
  w.merged = static_cast<PageRegion*>(engine_alloc(kRegionSlots, sizeof(PageRegion), flags, page_list()));
  w.nodes = static_cast<ReadingNode*>(engine_alloc(kRegionSlots, sizeof(ReadingNode), flags, page_list()));
  w.merged_label = static_cast<uint8_t*>(engine_alloc(kRegionSlots, 1, flags, page_list()));
  w.saved_label = static_cast<uint8_t*>(engine_alloc(kRegionSlots, 1, flags, page_list()));
  // The shear table has one entry per row or column, whichever count is larger.
  w.shear_count = std::max(w.rows, w.columns);
  w.shear = static_cast<int16_t*>(engine_alloc(w.shear_count, 2, flags, page_list()));
  return w.gap_map && w.regions && w.merged && w.nodes && w.merged_label && w.saved_label && w.shear;
}

// After the last relabelling the map holds merged labels: each maps to
// itself.
void identity_labels() {
  LayoutWork& w = layout_work();
  for (int i = 0; i < kRegionSlots; ++i) w.merged_label[i] = static_cast<uint8_t>(i);
}

void region_passes() {
  LayoutWork& w = layout_work();
  init_merged_regions();
  find_region_neighbours(false);
  store_final_labels();
  // The map is relabelled and the merged regions and neighbours rebuilt only when stacked lines
  // were joined, so that later passes see the joined regions.
  if (join_stacked_lines()) {
    relabel_map();
    init_merged_regions();
    find_region_neighbours(false);
  }
  w.typical_gap = typical_line_gap();
  if (!w.single_flow) region_link_neighbours();
  absorb_into_nontext();
  link_regions_pass();
  store_final_labels();
  recompute_merged_regions(1);
  demote_small_column_regions();
  merge_with_neighbours();
  store_final_labels();
  fill_merged_holes();
  recompute_merged_regions(1);
  renumber_regions();
  relabel_map();
  identity_labels();
  grow_nontext_regions();
  trim_region_boxes();
  fill_region_rows();
  // The region count is taken here. The second linking round then runs on regions copied from this
  // shaped result, with neighbours found in their second mode.
  w.region_count = count_merged_regions();
  copy_merged_to_regions();
  init_merged_regions();
  find_region_neighbours(true);
  if (!w.single_flow) region_link_neighbours();
  link_regions_second_pass();
  store_final_labels();
  recompute_merged_regions(1);
  demote_small_column_regions();
  // Single flow merges with neighbours again, while column layouts merge overlapping regions.
  if (w.single_flow)
    merge_with_neighbours();
  else
    merge_overlapping_regions();
  store_final_labels();
  fill_merged_holes();
  grow_region_edges(0);
  recompute_merged_regions(2);
  region_drop_noise();
  group_table_regions();
  grow_nontext_edges();
  recompute_merged_regions(3);
  // In single flow, every labelled region is made text before narrow and enclosed regions are
  // dropped.
  if (w.single_flow)
    for (int m = 1; m <= 255; ++m)
      if (w.mrec(m).label) w.mrec(m).region_class = kClassText;
  drop_narrow_nontext();
  drop_enclosed_regions();
  add_rule_regions();
}

// The below links feed the tree, and the tree's order feeds the numbers. The label copy must be
// saved before limit_block_count, whose cell joining reads it. Returns the block count after
// limiting.
int reading_order() {
  link_regions_below();
  build_reading_tree();
  reorder_reading_tree();
  int count = number_blocks();
  unnumber_rule_regions();
  save_label_map();
  count = limit_block_count(count);
  close_region_borders();
  grow_region_edges(2);
  relabel_map();
  identity_labels();
  return count;
}

}  // namespace

// The work geometry is refreshed from the driver state before the map is built.
int build_page_cell_map() {
  sync_work();
  return build_page_cell_map(nullptr);
}

int clip_maps_to_rect(const RegionRect* rect) {
  sync_work();
  return clip_maps_to_rect_cells(rect->top, rect->bottom, rect->left, rect->right);
}

namespace {

bool maps_hold_ink() {
  const LayoutWork& w = layout_work();
  // The product is formed in long so that large maps do not overflow int.
  const long n = long{w.cells} * w.rows;
  const uint8_t* const cell_map = w.cell_map;
  const uint8_t* const trans = w.transition_map;
  for (long i = 0; i < n; ++i)
    if (cell_map[i] | trans[i]) return true;
  return false;
}

}  // namespace

// Returns the number of blocks written, or 0 for a rectangle without ink. When tables cannot be
// had or labelling fails, it returns -1 at full resolution and otherwise the result of
// rect_as_single_block.
int layout_rectangle(RegionRect* rect) {
  sync_work();
  LayoutWork& w = layout_work();
  // A rectangle without ink holds no block; the page then reads as no text.
  // Nothing of an earlier rectangle's regions may stand for this one.
  if (!maps_hold_ink()) {
    w.region_count = 0;
    return 0;
  }
  // Everything allocated after this mark is released on every exit past this point.
  BlockHeader* top = page_heap_top();
  auto give_up = [&]() {
    page_heap_pop_to(top);
    return w.full_resolution ? -1 : rect_as_single_block(rect);
  };
  if (!alloc_rect_tables()) return give_up();

  trim_wide_rules();
  trim_tall_rules();
  // Type 1 means single flow, and a type above 1 gives the column count.
  w.single_flow = rect->type == 1;
  w.column_count = rect->type > 1 ? rect->type : 0;
  w.dropped_regions = 0;
  w.first_rule_region = 0;

  int skew = estimate_page_skew(w.cell_map);
  // Estimates within -34..34 count as no skew, so no shearing is done.
  if (skew >= -34 && skew <= 34) skew = 0;
  layout_state().skew = skew;
  if (skew) {
    // The maps are sheared before the gaps are set, so gaps and labels are found on the
    // straightened maps. They are sheared back only after ordering.
    build_shear_table(skew);
    shear_cell_map_rows();
    shear_map_columns(w.cell_map, false, w.rows, w.cells, 0, 1);
    shear_map_columns(w.vertical_map, true, w.columns, w.vrows, 0, 2);
    shear_vertical_map_columns();
  }

  set_horizontal_gaps(12);
  set_rule_gaps();
  set_vertical_gaps(std::min(w.vrows - 1, 6));
  // Horizontal gaps are trimmed again after the noise flags and short row runs are cleared.
  trim_horizontal_gaps();
  flag_gap_noise();
  clear_short_row_runs(2);
  trim_horizontal_gaps();
  const int labels = label_regions_smoothing();
  // A negative label count abandons the layout.
  if (labels < 0) return give_up();
  w.region_count = labels;
  if (w.column_mode()) find_text_margins(w.column_count);

  region_passes();
  const int count = reading_order();

  if (skew) {
    shear_map_columns(w.label_map, true, w.rows, w.cells, 0, 1);
    shear_map_columns(w.gap_map, true, w.rows, w.cells, kGapFrame, 1);
    unshear_label_maps();
  }

  // These tables are indexed by label. Slot 0 and unused labels stay zero.
  uint8_t region_class[256] = {};
  int16_t region_bottom[256] = {};
  int16_t order[256] = {};
  for (int m = 1; m <= 255; ++m) {
    const PageRegion& r = w.mrec(m);
    if (!r.label) continue;
    region_class[m] = r.region_class;
    order[m] = w.nodes[m].order;
  }
  // Bottoms as the final map has them (the shear moved rows).
  for (int y = 0; y < w.rows; ++y) {
    const uint8_t* const row = w.label_map + long{y} * w.cells;
    for (int x = 0; x < w.cells; ++x)
      if (const int l = row[x]) region_bottom[l] = static_cast<int16_t>(y + 1);
  }
  const BlockSource source{w.label_map, w.gap_map, w.merged_label, region_class, region_bottom, order};
  // A negative count is passed on as 0.
  const int written = write_block_records(rect, std::max(count, 0), source);
  // Dropped regions add up across rectangles in the driver state.
  layout_state().dropped_regions += w.dropped_regions;
  page_heap_pop_to(top);
  return written;
}
