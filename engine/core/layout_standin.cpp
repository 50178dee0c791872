// Stand-in for the automatic layout (cell map, regions, reading order)
// until it lands: every automatic rectangle is taken as one text block,
// as layout itself does when it cannot lay a rectangle out.
#include "core/layout.h"

int build_page_cell_map() { return 0; }

int clip_maps_to_rect(const RegionRect*) { return 0; }

int layout_rectangle(RegionRect* rect) { return rect_as_single_block(rect); }
