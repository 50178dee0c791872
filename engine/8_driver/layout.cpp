// Page layout driver, block records and the final unit conversion.
#include "8_driver/layout.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"

namespace {


LayoutState layout;

struct PageSize {
  int width;
  int height;
};

PageSize page_size() {
  const StorePlane& p = image_plane(0);
  return {p.width, p.height};
}

long block_table_bytes() {
  return long{kMaxBlocks} * long{sizeof(BlockRecord)} + long{kMaxBands} * long{sizeof(BandRecord)};
}

void alloc_transition_map() {
  // Large pages take their map from the large blocks.
  layout.transition_map = static_cast<uint8_t*>(
      engine_alloc(layout.cells, layout.map_rows, kAllocZero | kAllocLargeBlock, page_list()));
  if (!layout.transition_map) throw_error(kErrNoMemory);
}

// The cell and vertical maps; either may be missing, which sends the page
// to half resolution.
void alloc_page_maps() {
  layout.cell_map = static_cast<uint8_t*>(
      engine_alloc(layout.cells, layout.map_rows, kAllocZero | kAllocUncounted, page_list()));
  layout.vertical_map = static_cast<uint8_t*>(engine_alloc(
      layout.columns, layout.vertical_rows, kAllocZero | kAllocUncounted, page_list()));
}

void free_page_maps() {
  // Freeing a page-list block frees every block allocated after it.
  if (layout.cell_map)
    engine_free(layout.cell_map);
  else if (layout.vertical_map)
    engine_free(layout.vertical_map);
  layout.cell_map = nullptr;
  layout.vertical_map = nullptr;
}

void halve_rect(RegionRect* rect) {
  rect->top = static_cast<int16_t>(rect->top / 2);
  rect->bottom = static_cast<int16_t>(rect->bottom / 2);
  rect->left = static_cast<int16_t>(rect->left / 2);
  rect->right = static_cast<int16_t>(rect->right / 2);
}

// The transition map goes first; the maps allocated after it go with it.
void switch_to_half_resolution() {
  engine_free(layout.transition_map);
  layout.transition_map = nullptr;
  layout.cell_map = nullptr;
  layout.vertical_map = nullptr;
  layout.map_rows /= 2;
  layout.cells /= 2;
  layout.vertical_rows /= 2;
  layout.columns /= 2;
  alloc_transition_map();
  alloc_page_maps();
  layout.full_resolution = false;
}

bool page_maps_exist() { return layout.cell_map && layout.vertical_map; }

// Builds the maps for a rectangle, falling back to half resolution when
// they are missing or cannot be built. False when no usable maps remain.
bool build_maps_for(RegionRect* rect) {
  if (page_maps_exist() && build_page_cell_map() == 0) return true;
  if (!layout.full_resolution) return false;
  switch_to_half_resolution();
  halve_rect(rect);
  return page_maps_exist() && build_page_cell_map() == 0;
}

// Lays out one rectangle of the automatic modes; its blocks are left at the
// write position in the units of the resolution in force.
int layout_automatic_blocks(RegionRect* rect, bool first) {
  if (first) alloc_page_maps();
  if (!layout.full_resolution && !first) halve_rect(rect);
  bool usable = true;
  if (layout.maps_to_build) {
    usable = build_maps_for(rect);
  }
  if (!usable) return rect_as_single_block(rect);
  layout.maps_to_build = clip_maps_to_rect(rect) != 0;
  int n = layout_rectangle(rect);
  if (n == -1) {
    if (!layout.full_resolution) return rect_as_single_block(rect);
    switch_to_half_resolution();
    halve_rect(rect);
    if (!page_maps_exist() || build_page_cell_map() != 0) return rect_as_single_block(rect);
    layout.maps_to_build = clip_maps_to_rect(rect) != 0;
    n = layout_rectangle(rect);
    if (n < 0) n = rect_as_single_block(rect);
  }
  return n;
}

// The ink inside the rectangle and the pixels it covers, counted on the
// stored page; rows count map rows and columns 8-pixel columns of the
// resolution in force.
struct RectInk {
  long long ink = 0;
  long long area = 0;
};
RectInk rect_ink(const RegionRect* rect) {
  const PageSize page = page_size();
  const int row_unit = layout.full_resolution ? 4 : 8;
  const int column_unit = layout.full_resolution ? 8 : 16;
  const int top = std::max(rect->top * row_unit, 0);
  const int bottom = std::min(rect->bottom * row_unit, page.height);
  const int left = std::max(rect->left * column_unit, 0);
  const int right = std::min(rect->right * column_unit, page.width);
  RectInk counted;
  if (top >= bottom || left >= right) return counted;
  counted.area = static_cast<long long>(bottom - top) * (right - left);
  // Columns start on a byte; the last byte may hold pixels past the right.
  const long whole = (right - left) / 8;
  const int rest = (right - left) % 8;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = strip_row_ptr(y) + left / 8;
    counted.ink += count_set_bits(row, whole);
    if (rest) counted.ink += std::popcount(static_cast<unsigned>(row[whole] & left_mask[rest]));
  }
  return counted;
}

// A rectangle whose layout keeps no text block is read whole when it holds
// ink, so that a page of text the region passes took for pictures or noise
// is not lost; a rectangle without ink gives no block, whichever way the
// maps went. One mostly of ink (a dark page, a negative) stays a picture:
// read whole it gives only stray marks. Where a text block was kept the
// blocks stand as laid out.
int layout_automatic_rect(RegionRect* rect, bool first) {
  const int bands_before = layout.band_count;
  layout.taken_whole = false;
  const int n = layout_automatic_blocks(rect, first);
  bool text = false;
  for (int k = 0; k < n; ++k)
    if (layout.blocks[layout.write_position + k].flags & kBlockText) text = true;
  // Without its maps the rectangle was taken whole, ink or none.
  if (text && !layout.taken_whole) return n;
  layout.band_count = bands_before;
  const RectInk counted = rect_ink(rect);
  if (counted.ink == 0) return 0;
  const int whole = rect_as_single_block(rect);
  if (whole && 2 * counted.ink > counted.area) layout.blocks[layout.write_position].flags = kBlockNotText;
  return whole;
}

// Folds bands of at most 2 map rows into a neighbour band of their block.
void fold_thin_bands(BlockRecord& block) {
  if (block.height < 2 || block.band_count < 2) return;
  BandRecord* b = layout.bands + block.first_band;
  const int n = block.band_count;
  for (int i = 0; i < n; ++i) {
    if (b[i].rows == 0 || b[i].rows > 2) continue;
    const int prev_extent = i > 0 ? b[i - 1].right - b[i - 1].left : 0;
    const int next_extent = i + 1 < n ? b[i + 1].right - b[i + 1].left : 0;
    BandRecord& into = (i == 0 || next_extent > prev_extent) ? b[i + 1] : b[i - 1];
    into.rows = static_cast<int16_t>(into.rows + b[i].rows);
    b[i].rows = 0;
  }
}

void halve_block_rows(BlockRecord& block) {
  block.top = static_cast<int16_t>(block.top >> 1);
  if (block.height >= 2) block.height = static_cast<int16_t>((block.height + 1) >> 1);
  BandRecord* b = layout.bands + block.first_band;
  bool round_up = true;
  for (int i = 0; i < block.band_count; ++i) {
    if (b[i].rows <= 1) continue;
    if (b[i].rows & 1) {
      b[i].rows = static_cast<int16_t>((b[i].rows + (round_up ? 1 : 0)) >> 1);
      round_up = !round_up;
    } else {
      b[i].rows = static_cast<int16_t>(b[i].rows >> 1);
    }
  }
}

// Removes the block's bands of 0 rows from the band table.
void drop_empty_bands(int block_index) {
  BlockRecord& block = layout.blocks[block_index];
  int i = block.first_band;
  int end = block.first_band + block.band_count;
  while (i < end) {
    if (layout.bands[i].rows != 0) {
      ++i;
      continue;
    }
    std::memmove(layout.bands + i, layout.bands + i + 1,
                 sizeof(BandRecord) * static_cast<size_t>(layout.band_count - i - 1));
    --layout.band_count;
    --end;
    --block.band_count;
    for (int k = 0; k < layout.block_count; ++k)
      if (k != block_index && layout.blocks[k].first_band > i) --layout.blocks[k].first_band;
  }
}

}  // namespace

void normalise_block_bands(int from, int to, bool full_resolution) {
  if (full_resolution) {
    for (int k = from; k < to; ++k) fold_thin_bands(layout.blocks[k]);
    for (int k = from; k < to; ++k) halve_block_rows(layout.blocks[k]);
    for (int k = from; k < to; ++k) drop_empty_bands(k);
    return;
  }
  for (int k = from; k < to; ++k) {
    BlockRecord& block = layout.blocks[k];
    block.left = static_cast<int16_t>(block.left * 2);
    block.width = static_cast<int16_t>(block.width * 2);
    BandRecord* b = layout.bands + block.first_band;
    for (int i = 0; i < block.band_count; ++i) {
      b[i].left = static_cast<int16_t>(b[i].left * 2);
      b[i].right = static_cast<int16_t>(b[i].right * 2);
    }
  }
}

namespace {

// Number of colour changes along 32 pixels, the first counted against the
// last pixel before them.
int word_transitions(const uint8_t* bytes, int& previous_last) {
  // The first pixel is the word's top bit; each pixel against the one
  // before it, the first against the last of the word before.
  const uint32_t v = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  const uint32_t before = v >> 1 | static_cast<uint32_t>(previous_last) << 31;
  previous_last = static_cast<int>(v & 1);
  return std::popcount(v ^ before);
}

}  // namespace

LayoutState& layout_state() { return layout; }

int layout_block_count() { return layout.block_count; }

void page_layout(RegionRect* rects, int count) {
  const PageSize page = page_size();
  const int saved_plane = image_plane_current();
  image_plane_select(0);

  layout = LayoutState{};
  layout.map_rows = 2 * (page.height / 8);
  layout.cells = 2 * (page.width / 32);
  layout.vertical_rows = 2 * (page.height / 32);
  layout.columns = page.width / 8;
  layout.transition_words = page.width / 32;
  layout.transition_rows = page.height / 8;

  count = std::clamp(count, 0, kMaxRegionRects);
  for (int i = 0; i < count; ++i) {
    rects[i].top = static_cast<int16_t>(rects[i].top * 2);
    rects[i].bottom = static_cast<int16_t>(rects[i].bottom * 2);
  }

  // A large block shrinks in place, so the table never moves.
  layout.blocks = static_cast<BlockRecord*>(
      engine_alloc(1, block_table_bytes(), kAllocZero | kAllocLargeBlock, page_list()));
  if (!layout.blocks) throw_error(kErrNoMemory);
  layout.bands = reinterpret_cast<BandRecord*>(layout.blocks + kMaxBlocks);
  alloc_transition_map();
  layout.maps_to_build = true;

  bool first_automatic = true;
  for (int i = 0; i < count; ++i) {
    RegionRect* rect = &rects[i];
    const int from = layout.write_position;
    int n;
    bool full;
    if (rect->type == -1) {
      n = rect_as_single_block(rect);
      full = true;
    } else {
      layout.blocks_allowed = kMaxBlocks - layout.block_count - (count - 1 - i);
      n = layout_automatic_rect(rect, first_automatic);
      first_automatic = false;
      full = layout.full_resolution;
    }
    layout.block_count += n;
    layout.write_position += n;
    // Each rectangle's blocks are converted by the resolution it was laid
    // out at, so that a later fallback leaves earlier blocks right.
    normalise_block_bands(from, from + n, full);
  }

  free_page_maps();

  // The bands move up behind the last used block.
  auto* band_area = reinterpret_cast<BandRecord*>(layout.blocks + layout.block_count);
  std::memmove(band_area, layout.bands, sizeof(BandRecord) * static_cast<size_t>(layout.band_count));
  layout.bands = band_area;
  // Shrinks this block alone: the transition map behind it must stay.
  heap_shrink_block(layout.blocks, 1,
                    long{layout.block_count} * long{sizeof(BlockRecord)} +
                        long{layout.band_count} * long{sizeof(BandRecord)});
  build_transition_map();
  image_plane_select(saved_plane);
}

int rect_as_single_block(const RegionRect* rect) {
  layout.taken_whole = true;
  if (layout.write_position >= kMaxBlocks || layout.band_count >= kMaxBands) return 0;
  BlockRecord& block = layout.blocks[layout.write_position];
  block = BlockRecord{};
  block.flags = kBlockText;
  block.top = rect->top;
  block.band_count = 1;
  block.first_band = static_cast<int16_t>(layout.band_count);
  BandRecord& band = layout.bands[layout.band_count++];
  band.rows = static_cast<int16_t>(rect->bottom - rect->top);
  band.left = rect->left;
  band.right = static_cast<int16_t>(rect->right - 1);
  block.left = rect->left;
  block.width = static_cast<int16_t>((rect->right - rect->left) * 8);
  block.height = static_cast<int16_t>(rect->bottom - rect->top);
  return 1;
}

void build_transition_map() {
  uint8_t* map = layout.transition_map;
  if (!map) return;
  const int words = layout.transition_words;
  for (int r = 0; r < layout.transition_rows; ++r) {
    const uint8_t* row = strip_row_ptr(8 * r);
    int previous_last = 0;
    for (int w = 0; w < words; ++w)
      map[long{r} * words + w] = static_cast<uint8_t>(word_transitions(row + 4 * w, previous_last));
  }
}

// ---- block records from the ordered regions ----------------------------------------

namespace {

// Cell label at (row, cell), mapped to its merged region.
int merged_label_at(const BlockSource& source, int row, int cell) {
  const int raw = source.label_map[long{row} * layout.cells + cell];
  return source.merged_labels ? source.merged_labels[raw] : raw;
}

int gap_at(const BlockSource& source, int row, int cell) {
  if (!source.gap_map || cell < 0 || cell >= layout.cells) return 0;
  return source.gap_map[long{row} * layout.cells + cell];
}

}  // namespace

int write_block_records(const RegionRect* rect, int count, const BlockSource& source) {
  count = std::clamp(count, 0, kMaxBlocks - layout.write_position);
  uint8_t seen[256] = {};
  for (int k = 0; k < count; ++k) layout.blocks[layout.write_position + k].band_count = 0;

  int written = 0;
  const int cells = layout.cells;
  for (int y = 0; y < layout.map_rows; ++y) {
    const uint8_t* const row = source.label_map + long{y} * cells;
    for (int c = 0; c < cells; ++c) {
      const int label = row[c];
      if (label == 0 || seen[label]) continue;
      seen[label] = 1;
      const int order = source.order[label];
      if (order == 0) continue;
      if (++written > count || order > count) throw_error(kErrTooManyRegions);
      block_from_region(order, rect, label, y, source);
    }
  }

  // Slots that got no band are dropped, later blocks moving up in order.
  BlockRecord* slots = layout.blocks + layout.write_position;
  int kept = 0;
  for (int k = 0; k < count; ++k)
    if (slots[k].band_count != 0) slots[kept++] = slots[k];
  return kept;
}

void block_from_region(int order, const RegionRect* rect, int label, int first_row,
                       const BlockSource& source) {
  BlockRecord& block = layout.blocks[layout.write_position + order - 1];
  block = BlockRecord{};
  const int region_class = source.region_class[label];
  block.flags = (region_class == 2 || region_class == 4) ? kBlockText : kBlockNotText;
  const int start = std::max<int>(first_row, rect->top);
  block.top = static_cast<int16_t>(start == 0 ? 0 : start - 1);
  block.band_count = 0;
  block.first_band = static_cast<int16_t>(layout.band_count);

  const int cells = layout.cells;
  BandRecord* band = nullptr;
  // Rows above the region's first cells belong to its first band, so that
  // the bands start at the block's top.
  int leading_rows = 0;
  for (int y = block.top; y < rect->bottom && y < layout.map_rows; ++y) {
    int c = 0;
    while (c < cells && merged_label_at(source, y, c) != label) ++c;
    if (c == cells) {
      if (y >= source.region_bottom[label]) break;
      if (band)
        ++band->rows;
      else
        ++leading_rows;
      continue;
    }
    int left = c == 0 ? 0 : 2 * c - 1;
    const int gap_left = gap_at(source, y, c - 1);
    if (gap_left & 4)
      left -= 2;
    else if (gap_left & 8)
      left -= 3;
    left = std::clamp(left, static_cast<int>(rect->left), rect->right - 1);
    int e = cells - 1;
    while (merged_label_at(source, y, e) != label) --e;
    int right = e == cells - 1 ? 2 * cells - 1 : 2 * (e + 1);
    const int gap_right = gap_at(source, y, e + 1);
    if ((gap_right & 4) && !(gap_right & 8)) ++right;
    if (right > rect->right) right = rect->right;
    if (right <= left) right = left + 1;
    if (!band || band->left != left || band->right != right) {
      if (layout.band_count >= kMaxBands) break;
      band = &layout.bands[layout.band_count++];
      band->rows = static_cast<int16_t>(block.band_count == 0 ? leading_rows : 0);
      band->left = static_cast<int16_t>(left);
      band->right = static_cast<int16_t>(right);
      ++block.band_count;
    }
    ++band->rows;
  }
  if (block.band_count == 0) return;
  int height = 0, left = 0x7FFF, right = -0x8000;
  const BandRecord* b = layout.bands + block.first_band;
  for (int i = 0; i < block.band_count; ++i) {
    height += b[i].rows;
    left = std::min<int>(left, b[i].left);
    right = std::max<int>(right, b[i].right);
  }
  block.height = static_cast<int16_t>(height);
  block.left = static_cast<int16_t>(left);
  block.width = static_cast<int16_t>((right - left + 1) * 8);
  block.no_recognition = 0;
}
