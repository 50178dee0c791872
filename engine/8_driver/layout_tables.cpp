// Tables and frames: boxes enclosed by ruling lines, and rows of
// side-by-side regions gathered into groups, each accepted group or frame
// becoming one region read as one block.
//
//   group_table_regions   the whole pass
//   find_rule_frames      ruled boxes from the rule lists
//   add_to_group          a region into a group's members, ordered by left
//   classify_groups       which groups are read as one block
//   merge_groups          a group below taken into the one above
//
// The frame, group and member tables are bounded; when one is full,
// grouping stops adding to it.
#include <algorithm>
#include <cstring>

#include "8_driver/layout_work.h"

namespace {

// Every helper reaches the shared layout work through this accessor, so all passes here read and
// change the same grid and region records.
LayoutWork& W() { return layout_work(); }

constexpr int kMaxFrames = 9;
constexpr int kMaxGroups = 20;
constexpr int kMaxMembers = 20;
constexpr int kMaxTableColumns = 5;

// Interior of a ruled box: left and right are the columns just inside the two vertical rules. Kind
// becomes 4 when a neighbouring box is folded in, or when a group has snapped to the box.
struct RuleFrame {
  int16_t top, bottom, left, right;
  int32_t kind;  // 0 between two vertical rules, 4 several cells or used
};

// One column of a group: the union box of the regions folded into it, the label that started it,
// and how many regions are stacked in it.
struct GroupMember {
  int32_t top, bottom, left, right, label, region_count;
};

// A member_count of 0 marks a group as discarded; later passes skip such groups. Ruled is set when
// a vertical rule cell lies between two neighbouring regions.
struct RegionGroup {
  int32_t member_count;
  int32_t top, bottom, left, right;
  int32_t first_label;
  int32_t code;
  int32_t ruled;
  GroupMember members[kMaxMembers];
};

// Codes 100 to 103 are provisional: classify_groups resolves each of them to kOneBlock or
// kNoGroup. A kRegularTable group is emptied there instead.
enum : int {
  kNoGroup = 0,
  kOneBlock = 1,
  kLowMember = 100,
  kUnevenCounts = 101,
  kNarrowGaps = 102,
  kWideMember = 103,
  kRegularTable = 104,
};

// Lives on the stack of group_table_regions, so it is rebuilt from zero on every call.
struct TableState {
  RuleFrame frames[kMaxFrames];
  int frame_count;
  RegionGroup groups[kMaxGroups];
  int group_count;
  int table_columns;
  bool mostly_wide_text;
};

// Points at that stack state only while group_table_regions runs; the helpers below dereference it
// unchecked, so they must not be called outside it.
TableState* ts = nullptr;

// A region counts when it is labelled and classed, spans more than 3 rows (bottom - top > 3), and
// has tall lines, text class, or more than 9 cells.
bool qualifies(const PageRegion& r) {
  return r.label && r.region_class != 0 && r.bottom - r.top > 3 &&
         (r.line_height > 2 || r.region_class == kClassText || r.text_cells + r.other_cells > 9);
}

// Bounds are inclusive, so boxes that share an edge overlap: a box ending at column 10 overlaps
// one starting at column 10.
bool boxes_overlap(int t0, int b0, int l0, int r0, int t1, int b1, int l1, int r1) {
  return t0 <= b1 && t1 <= b0 && l0 <= r1 && l1 <= r0;
}

bool rows_overlap(int t0, int b0, int t1, int b1) { return t0 <= b1 && t1 <= b0; }

bool overlaps_group(const PageRegion& r, const RegionGroup& g) {
  return boxes_overlap(r.top, r.bottom, r.left, r.right, g.top, g.bottom, g.left, g.right);
}

bool overlaps_frame(int top, int bottom, int left, int right, const RuleFrame& f) {
  return boxes_overlap(top, bottom, left, right, f.top, f.bottom, f.left, f.right);
}

// Wide means at least a third of the page width, or more than nine line heights. On a 300-cell
// page, a region 100 cells wide is wide.
bool wide_member(const PageRegion& r) {
  LayoutWork& w = W();
  return 3 * (r.right - r.left + 1) >= w.cells || r.right - r.left + 1 > 9 * r.line_height;
}

void record_columns() { ++ts->table_columns; }

// The window is clamped to the grid first. A window that lies wholly off the grid scans nothing
// and returns false.
bool horizontal_rule_in(int y0, int y1, int x0, int x1) {
  LayoutWork& w = W();
  y0 = std::max(y0, 0);
  y1 = std::min(y1, w.rows - 1);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, w.cells - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (w.cell(y, x) & kCellHRule) return true;
  return false;
}

// Each narrow vertical rule (right - left at most 4) is paired with the first later narrow rule
// whose ends line up. One end must be within 4 rows and the other within 20. For example, rows
// 100-300 and 102-315 give dt=2 and db=15, so they pass.
void find_rule_frames() {
  LayoutWork& w = W();
  ts->frame_count = 0;
  for (int i = 0; i < w.vertical_rule_count; ++i) {
    const RuleBox& a = w.vertical_rules[i];
    if (a.right - a.left > 4) continue;
    for (int j = i + 1; j < w.vertical_rule_count; ++j) {
      const RuleBox& b = w.vertical_rules[j];
      if (b.right - b.left > 4) continue;
      const int dt = std::abs(a.first_row - b.first_row), db = std::abs(a.last_row - b.last_row);
      if (!((dt <= 4 && db <= 20) || (db <= 4 && dt <= 20))) continue;
      int corners = 0;
      // The four checks look for horizontal rules at a's two corners to its right and at b's two
      // corners to its left. Three hits out of four are enough, so one broken corner is tolerated.
      corners += horizontal_rule_in(a.first_row - 4, a.first_row + 1, a.right, a.right + 4);
      corners += horizontal_rule_in(b.first_row - 4, b.first_row + 1, b.left - 4, b.left);
      corners += horizontal_rule_in(a.last_row - 1, a.last_row + 4, a.right, a.right + 4);
      corners += horizontal_rule_in(b.last_row - 1, b.last_row + 4, b.left - 4, b.left);
      if (corners >= 3) {
        RuleFrame f{static_cast<int16_t>(std::min(a.first_row, b.first_row) - 1),
                    static_cast<int16_t>(std::max(a.last_row, b.last_row) - 1),
                    static_cast<int16_t>(a.right + 1), static_cast<int16_t>(b.left - 1), 0};
        // A new box that starts within 4 columns of the previous box's right edge, and shares rows
        // with it, widens that box into a several-cell frame and is not stored on its own.
        if (ts->frame_count > 0) {
          RuleFrame& p = ts->frames[ts->frame_count - 1];
          if (std::abs(f.left - p.right) <= 4 && rows_overlap(f.top, f.bottom, p.top, p.bottom)) {
            p.top = std::min(p.top, f.top);
            p.bottom = std::max(p.bottom, f.bottom);
            p.left = std::min(p.left, f.left);
            p.right = std::max(p.right, f.right);
            p.kind = 4;
            break;
          }
        }
        if (ts->frame_count < kMaxFrames) ts->frames[ts->frame_count++] = f;
      }
      // Reached after the first aligned partner whether or not the corners matched, so each rule
      // is tried against one partner only.
      break;
    }
  }
}

// An untouched all-zero group takes the box as it stands; taking the minimum with its zeros would
// pin the top and left edges at 0.
void widen_group(RegionGroup& g, int top, int bottom, int left, int right) {
  if (g.member_count == 0 && g.top == 0 && g.bottom == 0 && g.left == 0 && g.right == 0) {
    g.top = top;
    g.bottom = bottom;
    g.left = left;
    g.right = right;
    return;
  }
  g.top = std::min(g.top, top);
  g.bottom = std::max(g.bottom, bottom);
  g.left = std::min(g.left, left);
  g.right = std::max(g.right, right);
}

// Only the box grows. The label and region_count of the member being folded into stay unchanged,
// and callers adjust the count themselves.
void fold_member(GroupMember& into, const GroupMember& m) {
  into.top = std::min(into.top, m.top);
  into.bottom = std::max(into.bottom, m.bottom);
  into.left = std::min(into.left, m.left);
  into.right = std::max(into.right, m.right);
}

// Adds region `label` to the group; false when the member table is full and
// the region would need a member of its own.
bool add_to_group(int label, RegionGroup& g) {
  LayoutWork& w = W();
  const PageRegion& r = w.mrec(label);
  GroupMember m{r.top, r.bottom, r.left, r.right, label, 1};
  // Walks right past members that end left of the region, as long as the next member starts at or
  // before the region's right edge. Members [0-10],[40-50] with region [20-30] stop at i=0.
  int i = 0;
  const int n = g.member_count;
  while (i < n && g.members[i].right < r.left) {
    if (i + 1 < n && g.members[i + 1].left <= r.right) {
      ++i;
      continue;
    }
    break;
  }
  // Example: members [0-10],[20-30],[40-50] and region [5-25]. Member 0 becomes [0-25], then
  // swallows [20-30] to become [0-30] with count 2. [40-50] shifts down, leaving 2 members.
  if (i < n && g.members[i].right >= r.left && g.members[i].left <= r.right) {
    GroupMember& into = g.members[i];
    fold_member(into, m);
    ++into.region_count;
    int k = i + 1;
    while (k < g.member_count && g.members[k].left <= r.right) {
      fold_member(into, g.members[k]);
      into.region_count = std::max(into.region_count, g.members[k].region_count + 1);
      ++k;
    }
    const int removed = k - i - 1;
    if (removed > 0) {
      std::memmove(&g.members[i + 1], &g.members[k], sizeof(GroupMember) * static_cast<size_t>(g.member_count - k));
      g.member_count -= removed;
    }
    widen_group(g, r.top, r.bottom, r.left, r.right);
    return true;
  }
  // A full table only blocks a new member; folding into an existing member never fails.
  if (g.member_count >= kMaxMembers) return false;
  int at = g.member_count;
  // A region lying past member i goes just after it. Members [0-10],[40-50] with region [20-30]
  // insert at index 1.
  if (i < n && g.members[i].right < r.left) at = i + 1;
  std::memmove(&g.members[at + 1], &g.members[at], sizeof(GroupMember) * static_cast<size_t>(g.member_count - at));
  g.members[at] = m;
  ++g.member_count;
  widen_group(g, r.top, r.bottom, r.left, r.right);
  return true;
}

// Both differences are compared with a tenth of each width, using integer division. 100 and 108
// are alike, 100 and 110 are not, and widths under 10 are never alike.
bool widths_alike(int a, int b) { return std::abs(a - b) < a / 10 && std::abs(a - b) < b / 10; }

// Takes group h into g when their members line up column for column.
int merge_groups(RegionGroup& g, RegionGroup& h) {
  // The first pass refuses the merge if any member of one group overlaps two members of the other,
  // or if no members overlap at all.
  if (g.member_count < 2 || h.member_count < 2) return 0;
  int hi = 0;
  bool any = false;
  for (int gi = 0; gi < g.member_count; ++gi) {
    const GroupMember& gm = g.members[gi];
    while (hi < h.member_count && h.members[hi].right < gm.left) ++hi;
    if (hi >= h.member_count) break;
    const GroupMember& hm = h.members[hi];
    if (hm.left <= gm.right && gm.left <= hm.right) {
      any = true;
      if (gi + 1 < g.member_count && hm.right >= g.members[gi + 1].left) return 0;
      if (hi + 1 < h.member_count && h.members[hi + 1].left <= gm.right) return 0;
      ++hi;
    }
  }
  if (!any) return 0;
  GroupMember out[2 * kMaxMembers];
  int n = 0, hk = 0;
  int first_label = g.first_label;
  // The second pass interleaves the members: h members wholly left of the current g member are
  // copied first, and an overlapping h member is folded in with its region count added.
  for (int gi = 0; gi < g.member_count; ++gi) {
    GroupMember gm = g.members[gi];
    while (hk < h.member_count && h.members[hk].right < gm.left) {
      if (n == 0) first_label = h.first_label;
      out[n++] = h.members[hk++];
    }
    if (hk < h.member_count && h.members[hk].left <= gm.right) {
      fold_member(gm, h.members[hk]);
      gm.region_count += h.members[hk].region_count;
      if (gi == 0) first_label = std::min(first_label, h.first_label);
      ++hk;
    }
    out[n++] = gm;
  }
  while (hk < h.member_count) out[n++] = h.members[hk++];
  // Members beyond the table bound are dropped from the right end of the merged row.
  n = std::min(n, kMaxMembers);
  std::memcpy(g.members, out, sizeof(GroupMember) * static_cast<size_t>(n));
  g.member_count = n;
  g.first_label = first_label;
  widen_group(g, h.top, h.bottom, h.left, h.right);
  // h is emptied once its members are in g, so later passes skip it.
  h.member_count = 0;
  return 1;
}

int classify_groups() {
  LayoutWork& w = W();
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    if (g.member_count == 0) continue;
    // Regular tables were already counted as columns in build_groups; here they are dropped rather
    // than read as one block.
    if (g.code == kRegularTable) {
      g.member_count = 0;
      continue;
    }
    // Ten or more columns are always read as one block.
    if (g.member_count >= 10) {
      g.code = kOneBlock;
      continue;
    }
    const int h = (g.bottom - g.top) / 2;
    // For two unruled members, a narrow first column becomes one block with the second. Example:
    // w2=100 gives lim=40; w1=30 and gap=20 pass, if the height test also holds.
    if (g.member_count <= 2 && !g.ruled) {
      g.code = kNoGroup;
      if (g.member_count == 2) {
        const GroupMember& a = g.members[0];
        const GroupMember& b = g.members[1];
        const int w1 = a.right - a.left + 1, w2 = b.right - b.left + 1;
        const int lim = 2 * w2 / 5;
        const int gap = b.left - a.right;
        if (w1 < lim && a.bottom <= b.bottom && gap < lim && gap < w1 &&
            (a.bottom - a.top > h || a.top - g.top < h))
          g.code = kOneBlock;
        else if (widths_alike(w1, w2) && ts->table_columns < kMaxTableColumns)
          record_columns();
      }
      continue;
    }
    int counted = 0, smallest = 0x7FFF, largest = 0, gaps = 0, prev_w = -1, prev_right = -1;
    int most = 0, fewest = 0x7FFF;
    bool uneven = false, wide = g.code == kWideMember;
    for (int k = 0; k < g.member_count; ++k) {
      const GroupMember& m = g.members[k];
      // h is half the group height. Members shorter than that are skipped when no taller than a
      // fifth of the group height; otherwise they are counted and mark the group uneven.
      if (m.bottom - m.top < h) {
        if (m.bottom - m.top <= h / 5) continue;
        uneven = true;
      }
      const int width = m.right - m.left + 1;
      // Members touching the page margins are kept out of the smallest width, so a margin note
      // does not set it.
      if (m.left > 4 && m.right < w.cells - 4) smallest = std::min(smallest, width);
      largest = std::max(largest, width);
      ++counted;
      if (counted >= 3 && 3 * width >= w.cells) wide = true;
      if (prev_right >= 0) gaps += m.left - prev_right;
      // Two consecutive counted members that are alike in width and each wider than a quarter page
      // look like plain text columns. Ruled is cleared and counting stops, leaving later members
      // uncounted.
      if (prev_w >= 0 && std::abs(width - prev_w) < std::min(width, prev_w) / 10 && 4 * width > w.cells) {
        g.ruled = 0;
        break;
      }
      prev_w = width;
      prev_right = m.right;
      most = std::max(most, m.region_count);
      fewest = std::min(fewest, m.region_count);
    }
    if (smallest == 0x7FFF) smallest = largest;
    if ((counted < 3 && !g.ruled) || counted < 2) {
      g.code = kNoGroup;
      if (counted == 3) record_columns();
      continue;
    }
    // Example: smallest 90 and largest 110 differ by 20, which is less than 90/3=30, so the widths
    // are similar. A largest width of half the page or more also counts as similar.
    const bool similar = largest <= smallest || largest - smallest < smallest / 3 || largest - smallest < largest / 5 ||
                         2 * largest >= w.cells;
    // Similar widths stay separate columns unless the group is ruled and narrower than a third of
    // the page.
    if (similar && (counted < 2 || !g.ruled || 3 * (g.right - g.left + 1) >= w.cells)) {
      g.code = kNoGroup;
      continue;
    }
    if (wide) {
      g.code = kWideMember;
    } else if (counted < 5 && counted > 1 && gaps / (counted - 1) <= smallest / 4) {
      g.code = kNarrowGaps;
    } else {
      g.code = uneven && counted < 5 ? kLowMember : kOneBlock;
      // Example: fewest 1 and most 6 gives 5 > 4, so the row counts are uneven.
      if (most - fewest > 4 * fewest) g.code = kUnevenCounts;
    }
  }
  // Provisional groups that touch any ruled box become one block.
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    if (g.member_count == 0 || g.code < kLowMember || g.code > kWideMember) continue;
    for (int f = 0; f < ts->frame_count; ++f)
      if (overlaps_frame(g.top, g.bottom, g.left, g.right, ts->frames[f])) g.code = kOneBlock;
  }
  bool any_one = false;
  for (int gi = 0; gi < ts->group_count; ++gi)
    if (ts->groups[gi].member_count && ts->groups[gi].code == kOneBlock) any_one = true;
  // any_one is updated inside this loop, so a group resolved to one block here lets later groups
  // in the same loop resolve to one block too.
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    if (g.member_count == 0) continue;
    switch (g.code) {
      case kLowMember: g.code = (any_one || ts->mostly_wide_text) ? kOneBlock : kNoGroup; break;
      case kUnevenCounts: g.code = ts->table_columns == 0 ? kOneBlock : kNoGroup; break;
      case kNarrowGaps:
      case kWideMember: g.code = (any_one && ts->table_columns == 0) ? kOneBlock : kNoGroup; break;
      default: break;
    }
    if (g.code == kOneBlock) any_one = true;
  }
  return any_one ? 1 : 0;
}

void build_groups() {
  LayoutWork& w = W();
  long single_wide_rows = 0;
  // Labels 1 to 255 are scanned in order; regions already in a group, or inside a several-cell
  // frame, are skipped.
  for (int a = 1; a <= 255; ++a) {
    PageRegion& r = w.mrec(a);
    if (!r.label || r.region_class == 0 || (r.region_class & kClassTable)) continue;
    bool in_frame = false;
    for (int f = 0; f < ts->frame_count; ++f)
      if (ts->frames[f].kind == 4 && overlaps_frame(r.top, r.bottom, r.left, r.right, ts->frames[f])) in_frame = true;
    if (in_frame || !qualifies(r)) continue;
    bool added = false;
    for (int gi = 0; gi < ts->group_count && !added; ++gi) {
      RegionGroup& g = ts->groups[gi];
      if (g.member_count && overlaps_group(r, g) && add_to_group(a, g)) {
        g.first_label = std::min(g.first_label, a);
        r.region_class |= kClassTable;
        added = true;
      }
    }
    if (added || ts->group_count >= kMaxGroups) continue;
    // The new group uses the next free slot but is counted only when accepted at 415, so a
    // rejected candidate's slot is reused.
    RegionGroup& g = ts->groups[ts->group_count];
    g = RegionGroup{};
    add_to_group(a, g);
    g.first_label = a;
    g.code = wide_member(r) ? kWideMember : kNoGroup;
    for (int b = a + 1; b <= 255 && g.member_count < kMaxMembers; ++b) {
      PageRegion& s = w.mrec(b);
      if (!s.label || (s.region_class & kClassTable)) continue;
      // An unclassed region to the right that shares rows ends the row. Unclassed regions
      // elsewhere are passed over.
      if (s.region_class == 0) {
        if (s.left >= g.right && rows_overlap(s.top, s.bottom, g.top, g.bottom)) break;
        continue;
      }
      if (!qualifies(s) || s.left <= g.right || !rows_overlap(s.top, s.bottom, g.top, g.bottom)) continue;
      const int height = g.bottom - g.top + 1;
      // Rows are sampled every fifth of the group height, at least every 2 rows. A vertical rule
      // cell found between the group's right edge and the next region marks the group ruled and
      // ends the row.
      const int step = std::max(height / 5, 2);
      bool rule = false;
      for (int y = g.top; y <= g.bottom && !rule; y += step)
        for (int x = g.right + 1; x < s.left && !rule; ++x)
          if ((w.cell(y, x) & kCellClass) == kCellVRule) rule = true;
      if (rule) {
        g.ruled = 1;
        break;
      }
      if (!add_to_group(b, g)) break;
      if (wide_member(s) && g.member_count > 2) g.code = kWideMember;
      g.right = s.right;
      s.region_class |= kClassTable;
    }
    if (g.member_count >= 2) {
      // Two to four members whose consecutive widths are all alike form a regular table, as long
      // as the column count is still below its bound.
      if (g.member_count < 5 && ts->table_columns < kMaxTableColumns) {
        bool regular = true;
        for (int k = 1; k < g.member_count; ++k) {
          const int w0 = g.members[k - 1].right - g.members[k - 1].left;
          const int w1 = g.members[k].right - g.members[k].left;
          if (!widths_alike(w0, w1)) regular = false;
        }
        if (regular) {
          record_columns();
          g.code = kRegularTable;
        }
      }
      r.region_class |= kClassTable;
      ++ts->group_count;
      // Each added region can widen the box, so the scan restarts after every addition. The guard
      // caps this at 256 rounds.
      bool restart = true;
      for (int guard = 0; restart && guard < 256; ++guard) {
        restart = false;
        for (int b = 1; b <= 255; ++b) {
          PageRegion& s = w.mrec(b);
          if (!s.label || !overlaps_group(s, g)) continue;
          // A large unclassed region overlapping the box clears the table mark from every region
          // the box touches, and growing stops.
          if (s.region_class == 0 && s.other_cells > 300) {
            for (int c = 1; c <= 255; ++c) {
              PageRegion& o = w.mrec(c);
              if (o.label && overlaps_group(o, g)) o.region_class = static_cast<uint8_t>(o.region_class & ~kClassTable);
            }
            break;
          }
          if (s.region_class == 0 || (s.region_class & kClassTable) || !qualifies(s)) continue;
          if (!add_to_group(b, g)) break;
          s.region_class |= kClassTable;
          restart = true;
          break;
        }
      }
    } else {
      for (int k = 0; k < g.member_count; ++k) {
        PageRegion& m = w.mrec(g.members[k].label);
        m.region_class = static_cast<uint8_t>(m.region_class & ~kClassTable);
      }
      // Single regions spanning half the page add their heights. Once those heights reach a third
      // of the page rows, low groups may later be read as one block.
      if (2 * (r.right - r.left + 1) >= w.cells) {
        single_wide_rows += r.bottom - r.top + 1;
        if (3 * single_wide_rows >= w.rows) ts->mostly_wide_text = true;
      }
    }
  }
}

void merge_groups_below() {
  LayoutWork& w = W();
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    // Repeatedly takes the topmost qualifying region below the group that overlaps its columns,
    // finds the group it belongs to, and merges that group in. This stops at a rule above the
    // region, a wide or regular group, or a refused merge.
    for (int guard = 0; guard < kMaxGroups && g.member_count && g.code != kRegularTable; ++guard) {
      int t = 0;
      for (int a = 1; a <= 255; ++a) {
        const PageRegion& r = w.mrec(a);
        if (!qualifies(r) || r.top <= g.bottom || r.right < g.left || r.left > g.right) continue;
        if (!t || r.top < w.mrec(t).top) t = a;
      }
      if (!t || (w.region(t).label && (w.region(t).flags & kRuleAbove))) break;
      int hi = -1;
      for (int k = 0; k < ts->group_count; ++k) {
        if (k == gi || !ts->groups[k].member_count) continue;
        if (overlaps_group(w.mrec(t), ts->groups[k])) {
          hi = k;
          break;
        }
      }
      if (hi < 0) break;
      RegionGroup& h = ts->groups[hi];
      if (h.code == kWideMember || h.code == kRegularTable) break;
      if (!merge_groups(g, h)) break;
    }
  }
}

}  // namespace

void group_table_regions() {
  LayoutWork& w = W();
  TableState state{};
  ts = &state;
  // Frames come first because build_groups skips regions inside several-cell frames. Merging comes
  // before classify_groups so merged groups are judged as one.
  find_rule_frames();
  build_groups();
  merge_groups_below();
  const int any = classify_groups();
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    if (!g.member_count) continue;
    for (int f = 0; f < ts->frame_count; ++f) {
      RuleFrame& fr = ts->frames[f];
      if (!overlaps_frame(g.top, g.bottom, g.left, g.right, fr)) continue;
      // A one-block group over a several-cell frame is demoted. The next loop then empties it, and
      // the frame becomes its own block.
      if (g.code == kOneBlock && fr.kind == 4) {
        g.code = kNoGroup;
      } else if (fr.kind == 0) {
        // The group snaps to a two-rule box. If the group extends more than 2 cells past the box
        // on any side, it is rejected instead.
        if (g.top < fr.top - 2 || g.bottom > fr.bottom + 2 || g.left < fr.left - 2 || g.right > fr.right + 2)
          g.code = kNoGroup;
        g.top = fr.top;
        g.bottom = fr.bottom;
        g.left = fr.left;
        g.right = fr.right;
        fr.kind = 4;
      }
    }
  }
  // A ruled box that no accepted group took is read as one block too, as
  // a box of several ruled cells is.
  for (int f = 0; f < ts->frame_count; ++f) {
    RuleFrame& fr = ts->frames[f];
    bool overlapped = false;
    for (int gi = 0; gi < ts->group_count; ++gi) {
      RegionGroup& g = ts->groups[gi];
      if (!g.member_count || !overlaps_frame(g.top, g.bottom, g.left, g.right, fr)) continue;
      if (g.code == kNoGroup)
        g.member_count = 0;
      else
        overlapped = true;
    }
    if (!overlapped && ts->group_count < kMaxGroups) {
      RegionGroup& g = ts->groups[ts->group_count++];
      g = RegionGroup{};
      g.member_count = 1;
      g.top = fr.top;
      g.bottom = fr.bottom;
      g.left = fr.left;
      g.right = fr.right;
      g.code = kOneBlock;
      // The first label lies past the live regions; the lookup at 572 then takes the first region
      // inside the box.
      g.first_label = w.region_count + 1;
      g.members[0] = GroupMember{fr.top, fr.bottom, fr.left, fr.right, 0, 1};
    }
  }
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    if (!g.member_count) continue;
    for (int k = gi + 1; k < ts->group_count; ++k) {
      RegionGroup& o = ts->groups[k];
      if (!o.member_count) continue;
      // Groups that overlap or sit within one cell of each other merge into the earlier group, and
      // the merged group keeps one-block status if either had it.
      if (!boxes_overlap(g.top - 1, g.bottom + 1, g.left - 1, g.right + 1, o.top, o.bottom, o.left, o.right)) continue;
      widen_group(g, o.top, o.bottom, o.left, o.right);
      g.first_label = std::min(g.first_label, o.first_label);
      if (o.code == kOneBlock) g.code = kOneBlock;
      o.member_count = 0;
    }
  }
  for (int a = 1; a <= 255; ++a) {
    PageRegion& r = w.mrec(a);
    if (!r.label) continue;
    bool seen = false;
    // The first non-empty overlapping group decides: an accepted group sets the class to exactly
    // kClassTable, and otherwise the table mark is cleared.
    for (int gi = 0; gi < ts->group_count && !seen; ++gi) {
      RegionGroup& g = ts->groups[gi];
      if (!g.member_count || !overlaps_group(r, g)) continue;
      seen = true;
      if (g.code == kNoGroup) {
        r.region_class = static_cast<uint8_t>(r.region_class & ~kClassTable);
      } else {
        r.region_class = kClassTable;
        g.first_label = std::min(g.first_label, a);
      }
    }
    if (!seen) r.region_class = static_cast<uint8_t>(r.region_class & ~kClassTable);
    if (r.region_class & kClassTable && r.region_class != kClassTable) r.region_class = kClassTable;
  }
  // Classes are already settled at this point; merging and painting below need at least one block
  // or one frame.
  if (!any && ts->frame_count == 0) {
    ts = nullptr;
    return;
  }
  for (int gi = 0; gi < ts->group_count; ++gi) {
    RegionGroup& g = ts->groups[gi];
    if (!g.member_count || g.code == kNoGroup) continue;
    int target = g.first_label;
    if (target < 1 || target > 255) continue;
    if (!w.mrec(target).label) {
      // A frame with no region of its own yet: the first region inside it.
      target = 0;
      for (int a = 1; a <= 255 && !target; ++a)
        if (w.mrec(a).label && overlaps_group(w.mrec(a), g)) target = a;
      if (!target) continue;
    }
    int into = target;
    // Every table-class region overlapping the group is merged into the target, and into follows
    // the smaller label after each region_merge call.
    for (int a = 1; a <= 255; ++a) {
      PageRegion& r = w.mrec(a);
      if (a != into && r.label && r.region_class == kClassTable && overlaps_group(r, g)) {
        region_merge(into, a);
        into = std::min(into, a);
      }
    }
    w.mrec(into).region_class = kClassTable;
    // The group box, clamped to the grid, is painted with the merged label and its gap cells are
    // cleared, so the block reads as one region.
    for (int y = std::max(0, g.top); y <= std::min(g.bottom, w.rows - 1); ++y)
      for (int x = std::max(0, g.left); x <= std::min(g.right, w.cells - 1); ++x) {
        w.label(y, x) = static_cast<uint8_t>(into);
        w.gap(y, x) = 0;
      }
    PageRegion& m = w.mrec(into);
    m.top = static_cast<int16_t>(std::min<int>(m.top, g.top));
    m.bottom = static_cast<int16_t>(std::max<int>(m.bottom, g.bottom));
    m.left = static_cast<int16_t>(std::min<int>(m.left, g.left));
    m.right = static_cast<int16_t>(std::max<int>(m.right, g.right));
  }
  // Cleared because the state it points at goes out of scope when this function returns.
  ts = nullptr;
}
