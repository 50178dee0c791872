// Reading order: each region is linked to the one that follows it below in
// its column, the links form a tree whose root collects the lowest region
// of every column, columns that start higher are read first where they
// begin above their left neighbour, and a depth-first walk numbers the
// regions. When more regions are numbered than block slots remain,
// vertically adjacent regions are joined, and what still does not fit is
// joined into an overlapping numbered neighbour of its class or dropped.
//
//   Tree        link_regions_below, build_reading_tree,
//               reading_tree_extents, reorder_reading_tree
//   Numbers     number_blocks, unnumber_rule_regions, save_label_map
//   Limit       limit_block_count, join_region_cells
//
// Every child of a node is kept, so that no region above a crowded node
// loses its number.
#include <algorithm>
#include <cstring>

#include "1_base/intmath.h"
#include "8_driver/layout_work.h"

namespace {

LayoutWork& W() { return layout_work(); }

int centre_sum(const PageRegion& r) { return r.left + r.right; }

int mid(const PageRegion& r) { return (r.left + r.right) / 2; }

bool in_use(int m) { return m >= 1 && m <= 255 && W().mrec(m).label; }

}  // namespace

// Regions are sorted by top edge, and the sort is stable, so regions with equal tops keep their
// slot order. Each region then takes as below_link a region that comes later in that order, and 0
// when there is none.
void link_regions_below() {
  LayoutWork& w = W();
  uint8_t list[256];
  int n = 0;
  for (int m = 1; m <= 255; ++m)
    if (in_use(m)) list[n++] = static_cast<uint8_t>(m);
  std::stable_sort(list, list + n, [&](uint8_t a, uint8_t b) { return w.mrec(a).top < w.mrec(b).top; });
  // The allowed overlap for partly covering columns scales with resolution; at 300 dpi it is 12.
  const int overlap = w.dpi / 24;
  for (int i = 0; i < n; ++i) {
    PageRegion& p = w.mrec(list[i]);
    p.above_link = p.below_link = 0;
    // In single flow, every region simply links to the next one by top, which makes one chain.
    if (w.single_flow) {
      if (i + 1 < n) p.below_link = list[i + 1];
      continue;
    }
    int s = 0;
    for (int k = i + 1; k < n; ++k) {
      const PageRegion& r = w.mrec(list[k]);
      // r lies under p when p's middle falls within r's span, or when r's middle falls within p's
      // span and r ends no higher than p.
      bool under = (mid(p) >= r.left && mid(p) <= r.right) ||
                   (mid(r) >= p.left && mid(r) <= p.right && r.bottom >= p.bottom);
      // For a region that starts fully below p, a partial side overlap wider than `overlap` also
      // counts. For example, with p spanning 10..50, r spanning 40..80 and overlap 12, 50-40=10 is
      // not more than 12, so r is not under p.
      if (!under && r.top > p.bottom)
        under = (p.right - r.left > overlap && p.right < r.right) || (r.right - p.left > overlap && r.left < p.left);
      if (!under) continue;
      // The first region found under p is taken, whatever its class.
      if (!s) {
        s = list[k];
        continue;
      }
      const PageRegion& sr = w.mrec(s);
      // A later candidate replaces s only if it is not further right and lower than s, its centre
      // lies left of s's, it starts above s's middle, and it has p's class. The first candidate
      // that fails any of these ends the search.
      const bool further_right = r.left >= sr.left && sr.top < r.top;
      if (!further_right && centre_sum(r) < centre_sum(sr) && r.top < (sr.top + sr.bottom) / 2 &&
          r.region_class == p.region_class)
        s = list[k];
      else
        break;
    }
    p.below_link = static_cast<uint8_t>(s);
  }
}

namespace {

// Children stay sorted left to right by centre_sum. A child goes before the first one with a
// strictly greater sum, so equal sums keep their insertion order. When the node already has 255
// children, the new child is not added.
void insert_child(int parent, int child) {
  LayoutWork& w = W();
  ReadingNode& node = w.nodes[parent];
  const int sum = centre_sum(w.mrec(child));
  int at = node.child_count;
  for (int k = 0; k < node.child_count; ++k)
    if (centre_sum(w.mrec(node.children[k])) > sum) {
      at = k;
      break;
    }
  if (node.child_count >= 255) return;
  std::memmove(node.children + at + 1, node.children + at, static_cast<size_t>(node.child_count - at));
  node.children[at] = static_cast<uint8_t>(child);
  ++node.child_count;
}

// Removes the first matching child and keeps the others in order; does nothing when child is
// absent.
void remove_child(int parent, int child) {
  ReadingNode& node = W().nodes[parent];
  for (int k = 0; k < node.child_count; ++k)
    if (node.children[k] == child) {
      std::memmove(node.children + k, node.children + k + 1, static_cast<size_t>(node.child_count - k - 1));
      --node.child_count;
      return;
    }
}

// The moved child is appended last rather than placed by centre, so number_blocks reaches it after
// r's existing children.
void reading_tree_move(int c, int r) {
  LayoutWork& w = W();
  remove_child(w.nodes[c].parent, c);
  ReadingNode& node = w.nodes[r];
  if (node.child_count < 255) node.children[node.child_count++] = static_cast<uint8_t>(c);
  w.nodes[c].parent = static_cast<uint8_t>(r);
}

}  // namespace

// Each region's parent is the region below it, or the root 0 when it has none. The root therefore
// holds the lowest region of each column, and regions higher up are descendants. Slots are visited
// in ascending order, which sets the order among equal centre sums.
void build_reading_tree() {
  LayoutWork& w = W();
  for (int m = 0; m < kRegionSlots; ++m) w.nodes[m] = ReadingNode{};
  for (int m = 1; m <= 255; ++m) {
    if (!in_use(m)) continue;
    const int s = w.mrec(m).below_link;
    const int parent = in_use(s) ? s : 0;
    w.nodes[m].parent = static_cast<uint8_t>(parent);
    insert_child(parent, m);
  }
  reading_tree_extents();
}

// Gives each node the horizontal span of its own region and every region above it in its subtree.
void reading_tree_extents() {
  LayoutWork& w = W();
  for (int m = 0; m < kRegionSlots; ++m) {
    // min_left starts at the map width, capped to fit a byte, so the first region always lowers
    // it.
    w.nodes[m].min_left = static_cast<uint8_t>(std::min(w.cells, 255));
    w.nodes[m].max_right = 0;
  }
  for (int m = 1; m <= 255; ++m) {
    if (!in_use(m)) continue;
    const PageRegion& r = w.mrec(m);
    // Edges are clamped to 0..255 because the extents are stored in bytes.
    const int l = std::clamp<int>(r.left, 0, 255), rt = std::clamp<int>(r.right, 0, 255);
    int node = m;
    for (int guard = 0; guard < 256; ++guard) {
      ReadingNode& n = w.nodes[node];
      bool changed = false;
      if (l < n.min_left) {
        n.min_left = static_cast<uint8_t>(l);
        changed = true;
      }
      if (rt > n.max_right) {
        n.max_right = static_cast<uint8_t>(rt);
        changed = true;
      }
      // Spans only widen. When a node does not change, its ancestors already cover it, so the walk
      // up can stop there.
      if (!changed || node == 0) break;
      node = n.parent;
    }
  }
}

namespace {

int reorder_columns(int node, int depth);

// The top region of the column that starts at `child`.
int column_top(int child, int depth) {
  LayoutWork& w = W();
  int cur = child;
  for (int guard = 0; guard < 256; ++guard) {
    const ReadingNode& n = w.nodes[cur];
    if (n.child_count == 0) return cur;
    if (n.child_count == 1) {
      cur = n.children[0];
      continue;
    }
    return reorder_columns(cur, depth + 1);
  }
  return cur;
}

int reorder_columns(int node, int depth) {
  LayoutWork& w = W();
  // Past 64 levels of nesting, reordering is skipped.
  if (depth > 64) return w.nodes[node].child_count ? w.nodes[node].children[0] : node;
  // Each sweep makes at most one move and then starts again, because a move changes the column
  // tops and extents.
  for (int sweep = 0; sweep < 64; ++sweep) {
    const int n = w.nodes[node].child_count;
    if (n == 0) return node;
    int tops[255];
    for (int k = 0; k < n; ++k) tops[k] = column_top(w.nodes[node].children[k], depth);
    bool moved = false;
    int carried = 0;
    for (int k = 0; k + 1 < n && !moved; ++k) {
      // carried keeps r as the comparison region for the next pair, when the column after it ended
      // with a middle left of r's right edge and nothing was moved.
      const int ri = carried ? carried : tops[k];
      carried = 0;
      const PageRegion& r = w.mrec(ri);
      const int c = mid(r);
      const int l = w.nodes[w.nodes[node].children[k]].max_right;
      int s = tops[k + 1];
      int candidate = 0;
      int ended = 0;  // the region the walk stopped at, 0 at the node
      // The walk goes down the next column, from its top toward the branching node.
      for (int guard = 0; guard < 256 && s && s != node; ++guard) {
        const PageRegion& sr = w.mrec(s);
        const int p = w.nodes[s].parent;
        // A parent region of similar width (81% to 124%), with at least the same line height and
        // lying within 4 line heights below, is passed over as part of the same block. This holds
        // only when it lies entirely below r or r's middle is left of it.
        if (p != node && p != 0) {
          const PageRegion& pr = w.mrec(p);
          const int wp = percent_of(sr.right - sr.left + 1, pr.right - pr.left + 1);
          if (pr.line_height >= sr.line_height && wp >= 81 && wp <= 124 &&
              pr.top - sr.bottom < 4 * sr.line_height && (r.top >= pr.bottom || c < pr.left)) {
            s = p;
            continue;
          }
        }
        // The walk stops at the first region that starts at or below r's top. It also stops at one
        // that nearly reaches r's top and either starts right of column k's right edge or has its
        // middle at or below r's top.
        if (sr.top >= r.top ||
            (sr.bottom + 8 >= r.top && (sr.left + w.dpi / 32 >= l || (sr.top + sr.bottom) / 2 >= r.top))) {
          ended = s;
          break;
        }
        // The last region passed before the stop is the lowest part of the next column that starts
        // above r.
        candidate = s;
        s = p;
      }
      if (!candidate) {
        if (ended == tops[k + 1] && mid(w.mrec(ended)) < r.right) carried = ri;
        continue;
      }
      const ReadingNode& cn = w.nodes[candidate];
      // A move also needs r's middle to fall inside the candidate's span, unless the walk ran down
      // to the node or stopped at a region reaching r's top.
      const bool reach = ended == 0 || w.mrec(ended).bottom >= r.top || (c > cn.min_left && c < cn.max_right);
      // Column k must be the leftmost column, be r's own column, or lie wholly left of r's middle.
      const bool left_ok = k == 0 || tops[k - 1] == ri || w.nodes[w.nodes[node].children[k - 1]].max_right < c;
      if (reach && left_ok && candidate != ri) {
        // The candidate, together with everything above it, becomes a child of r's column top, so
        // it is numbered just before that region.
        reading_tree_move(candidate, ri);
        // Extents are rebuilt from scratch because the old parent chain may have to shrink, and
        // the incremental walk can only widen spans.
        reading_tree_extents();
        moved = true;
      }
    }
    if (!moved) break;
  }
  return w.nodes[node].child_count ? column_top(w.nodes[node].children[0], depth) : node;
}

}  // namespace

void reorder_reading_tree() {
  LayoutWork& w = W();
  int node = 0;
  // The walk climbs from the root through single children to the first node with two or more
  // columns.
  for (int guard = 0; guard < 256 && w.nodes[node].child_count == 1; ++guard) node = w.nodes[node].children[0];
  if (w.nodes[node].child_count >= 2) reorder_columns(node, 0);
}

// This is an iterative post-order walk. A node is numbered only after all its children, so regions
// above are read before the ones below them. For example, with the root holding A and A holding B,
// B gets 1 and A gets 2. Numbers stop at 255, and the root gets none.
int number_blocks() {
  LayoutWork& w = W();
  uint8_t visits[256] = {};
  uint8_t stack[256];
  int sp = 0;
  int next = 1;
  stack[sp++] = 0;
  while (sp > 0) {
    const int node = stack[sp - 1];
    ReadingNode& n = w.nodes[node];
    // visits counts the children already pushed for each node. The stack depth is capped at 256.
    if (visits[node] < n.child_count && sp < 256) {
      const int child = n.children[visits[node]++];
      stack[sp++] = static_cast<uint8_t>(child);
      continue;
    }
    --sp;
    if (node != 0 && next <= 255) n.order = static_cast<uint8_t>(next++);
  }
  return next - 1;
}

namespace {

// Takes number d out: numbers above it drop by one.
void take_out_number(int d) {
  LayoutWork& w = W();
  for (int m = 1; m <= 255; ++m) {
    ReadingNode& n = w.nodes[m];
    if (n.order > d)
      --n.order;
    else if (n.order == d)
      n.order = 0;
  }
}

}  // namespace

// Every slot from first_rule_region upward loses its number, and later numbers close up. The order
// is re-read each time because earlier removals shift it.
void unnumber_rule_regions() {
  LayoutWork& w = W();
  if (!w.first_rule_region) return;
  for (int m = w.first_rule_region; m <= 255; ++m) {
    const int d = w.nodes[m].order;
    if (d) take_out_number(d);
  }
}

// join_region_cells looks labels up through this copy rather than through merged_label.
void save_label_map() {
  LayoutWork& w = W();
  std::memcpy(w.saved_label, w.merged_label, 256);
}

namespace {

// For each column shared by u and t, this finds u's lowest cell and skips the empty cells below
// it. If the next labelled cell belongs to t, the run is filled with u and its gap marks are
// cleared. For example, u ending at row 10 with rows 11 and 12 empty and t at row 13 gives rows 11
// and 12 the label u.
void join_region_cells(int u, int t) {
  LayoutWork& w = W();
  const PageRegion& ur = w.mrec(u);
  const PageRegion& tr = w.mrec(t);
  const int us = w.saved_label[u], tsaved = w.saved_label[t];
  auto saved_at = [&](int y, int x) {
    const int l = w.label(y, x);
    return l ? w.saved_label[l] : 0;
  };
  for (int x = std::max(ur.left, tr.left); x <= std::min(ur.right, tr.right); ++x) {
    int y = ur.bottom;
    while (y >= ur.top && saved_at(y, x) != us) --y;
    if (y < ur.top) continue;
    int k = y + 1;
    while (k < w.rows && w.label(k, x) == 0) ++k;
    if (k < w.rows && k > y + 1 && saved_at(k, x) == tsaved)
      for (int j = y + 1; j < k; ++j) {
        w.label(j, x) = static_cast<uint8_t>(us);
        w.gap(j, x) = 0;
      }
  }
}

bool columns_overlap(const PageRegion& a, const PageRegion& b) { return a.left <= b.right && b.left <= a.right; }

bool linked_pair(int u, int t) {
  LayoutWork& w = W();
  return w.mrec(u).below_link == t;
}

// Two regions are near when U's bottom lies within g of T's top, when U links to T, or when both
// are text lines and the gap is smaller than each height. For example, line heights of 10 and 14
// differ by 4, 2*4=8 is below both, so the heights are accepted even when the text-line flags
// differ.
bool may_join(int ui, int ti, int g) {
  LayoutWork& w = W();
  const PageRegion& U = w.mrec(ui);
  const PageRegion& T = w.mrec(ti);
  const int gap = T.top - U.bottom;
  const bool near = U.bottom >= T.top - g || linked_pair(ui, ti) ||
                    ((U.flags & kTextLine) && (T.flags & kTextLine) && gap < U.bottom - U.top + 1 &&
                     gap < T.bottom - T.top + 1);
  if (!near || !columns_overlap(U, T)) return false;
  if (U.region_class != T.region_class || U.region_class == 0) return false;
  // Rejected when U reaches two of T's line heights past T's top.
  if (U.bottom >= T.top + 2 * T.line_height) return false;
  const bool same_flag = (U.flags & kTextLine) == (T.flags & kTextLine);
  const int du = std::abs(U.line_height - T.line_height);
  return same_flag || (2 * du < U.line_height && 2 * du < T.line_height);
}

// Joins the lower region t into the upper u; the result keeps number d.
void join_pair(int u, int t, int d) {
  LayoutWork& w = W();
  join_region_cells(u, t);
  const int below = w.mrec(t).below_link;
  region_merge(u, t);
  // The smaller slot survives. Its below_link becomes t's, unless that would point at itself, and
  // links to the larger slot are redirected to it.
  const int keep = std::min(u, t);
  w.mrec(keep).below_link = static_cast<uint8_t>(below == keep ? 0 : below);
  for (int m = 1; m <= 255; ++m)
    if (in_use(m) && w.mrec(m).below_link == std::max(u, t)) w.mrec(m).below_link = static_cast<uint8_t>(keep);
  w.nodes[std::max(u, t)].order = 0;
  w.nodes[keep].order = static_cast<uint8_t>(d);
}

}  // namespace

int limit_block_count(int count) {
  LayoutWork& w = W();
  // g starts at the typical line gap (at least 6) and grows tenfold each round, e.g. 6, 60, 600,
  // until it reaches the map height or the count fits.
  int g = std::max(w.typical_gap, 6);
  while (g < w.rows && count > w.blocks_allowed) {
    bool joined = true;
    // Sweeps repeat until one joins nothing, with at most 256 sweeps per round.
    for (int guard = 0; joined && guard < 256; ++guard) {
      joined = false;
      for (int u = 1; u <= 255; ++u) {
        if (!in_use(u)) continue;
        const int t = w.mrec(u).below_link;
        if (!in_use(t) || t == u) continue;
        const int d = w.nodes[u].order, e = w.nodes[t].order;
        if (!d || !e) continue;
        PageRegion& U = w.mrec(u);
        PageRegion& T = w.mrec(t);
        // Only linked pairs with consecutive numbers are joined in this phase. An unclassed region
        // just below a text region, no taller than its line height, is made text even when it is
        // not joined.
        bool join = e == d + 1 && may_join(u, t, g);
        if (!join && d != e && U.region_class == kClassText && T.region_class == 0 &&
            U.line_height >= T.bottom - T.top + 1 && T.top - U.bottom < U.line_height) {
          T.region_class = kClassText;
          join = e == d + 1;
        }
        if (!join) continue;
        take_out_number(e);
        // d is still valid after e is removed, because e is greater than d.
        join_pair(u, t, d);
        --count;
        joined = true;
      }
    }
    // Linked pairs that are not consecutive are joined here when they lie closer than a line
    // height plus the typical gap and share a left or right edge within 2.
    for (int u = 1; u <= 255; ++u) {
      if (!in_use(u)) continue;
      const int t = w.mrec(u).below_link;
      if (!in_use(t) || t == u) continue;
      const int d = w.nodes[u].order, e = w.nodes[t].order;
      if (!d || !e) continue;
      const PageRegion& U = w.mrec(u);
      const PageRegion& T = w.mrec(t);
      if (U.bottom >= T.top) continue;
      const int gap = T.top - U.bottom;
      if (gap >= U.line_height + w.typical_gap || gap >= T.line_height + w.typical_gap) continue;
      if (std::abs(U.left - T.left) > 2 && std::abs(U.right - T.right) > 2) continue;
      if (!may_join(u, t, g)) continue;
      take_out_number(e);
      // u's order is re-read because removing e may have lowered it.
      join_pair(u, t, w.nodes[u].order);
      --count;
    }
    g *= 10;
  }
  if (count <= w.blocks_allowed) return count;
  // What still does not fit goes into an overlapping numbered neighbour of
  // its class, or is dropped and counted.
  for (int m = 1; m <= 255 && count > w.blocks_allowed; ++m) {
    // Slots are scanned in order. Removing numbers can bring a later region's number within the
    // allowance, and that region is then kept.
    if (!in_use(m) || w.nodes[m].order <= w.blocks_allowed) continue;
    const PageRegion& r = w.mrec(m);
    int into = 0, best = 0x7FFF;
    for (int k = 1; k <= 255; ++k) {
      if (k == m || !in_use(k)) continue;
      const int o = w.nodes[k].order;
      if (!o || o > w.blocks_allowed) continue;
      const PageRegion& c = w.mrec(k);
      if (c.region_class != r.region_class || !columns_overlap(c, r)) continue;
      // This is the vertical gap between the two regions, negative when they overlap. For example,
      // 10..30 and 25..40 give 25-30=-5, and the smallest value wins.
      const int distance = std::max(c.top, r.top) - std::min(c.bottom, r.bottom);
      if (distance < best) {
        best = distance;
        into = k;
      }
    }
    const int d = w.nodes[m].order;
    take_out_number(d);
    --count;
    if (into) {
      const int upper = w.mrec(into).top <= r.top ? into : m;
      const int lower = upper == into ? m : into;
      // into's number is at most the allowance and below d, so removing d does not change it.
      const int keep_order = w.nodes[into].order;
      join_region_cells(upper, lower);
      region_merge(upper, lower);
      // The merged region lives in the smaller slot and keeps into's number.
      w.nodes[std::min(upper, lower)].order = static_cast<uint8_t>(keep_order);
      if (std::max(upper, lower) != std::min(upper, lower)) w.nodes[std::max(upper, lower)].order = 0;
    } else {
      ++w.dropped_regions;
    }
  }
  return count;
}
