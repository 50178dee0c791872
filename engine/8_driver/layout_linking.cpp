// Region linking: which neighbouring regions are one text line or one
// column, flagged as links and merged step by step, and the merge passes
// that join neighbours with no text between them.
//
//   Link tests    side_link_allowed, side_link_allowed_final,
//                 stack_link_allowed, column_border_between
//   Link passes   link_regions_pass, link_regions_second_pass,
//                 merge_if_edges_align, merge_narrow_region,
//                 boost_column_like
//   Merge passes  merge_with_neighbours, merge_overlapping_regions
//   Strip tests   rect_touches_text, class2_percent_in_rect,
//                 side_strips_clear, rect_single_region, region_box_within
#include <algorithm>
#include <cstdlib>

#include "1_base/intmath.h"
#include "8_driver/layout_work.h"

namespace {

LayoutWork& W() { return layout_work(); }

// Rows are inclusive, so a region with top == bottom has height 1. width_of adds no 1, so a region
// with left == right has width 0.
int height_of(const PageRegion& r) { return r.bottom - r.top + 1; }
int width_of(const PageRegion& r) { return r.right - r.left; }

// Returns 1, meaning the pair may link, outside column mode or when no column border lies strictly
// between l's left edge and r's right edge. Returns 0 as soon as one does. Index 0 of
// column_borders is never tested. For example, a border at 40 with l.left 10 and r.right 60 gives
// 0.
int column_border_between(const PageRegion& l, const PageRegion& r) {
  LayoutWork& w = W();
  if (!w.column_mode()) return 1;
  for (int j = 1; j < w.column_border_end(); ++j) {
    const int b = w.column_borders[j];
    if (b > l.left && b < r.right) return 0;
  }
  return 1;
}

// Strict on both sides: a border exactly on an edge does not count as inside.
bool border_inside(const PageRegion& r, int b) { return b > r.left && b < r.right; }

// The owner's gap towards the link tested: d the median, c the plain gap.
void owner_gaps(const PageRegion& owner, bool left_link, int& d, int& c) {
  const int dpi = W().dpi;
  d = left_link ? owner.left_gap_median : owner.right_gap_median;
  c = left_link ? owner.left_gap : owner.right_gap;
  // The plain gap replaces the median when it is the smaller of the two, or when it is wider than
  // dpi/16. At 300 dpi that limit is 18, so c = 25 makes d = 25 even if the median is 10.
  if (c < d || c > dpi / 16) d = c;
}

// Rows both regions cover; zero or negative when they do not meet. For a = 5..9 and b = 8..12: 9 -
// 8 + 1 = 2.
int shared_rows(const PageRegion& a, const PageRegion& b) {
  return std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
}

// True only for one unclassified region (class 0) paired with one text region, in either order.
bool mixed_pair(const PageRegion& a, const PageRegion& b) {
  return (a.region_class == 0 && b.region_class == kClassText) ||
         (a.region_class == kClassText && b.region_class == 0);
}

// Bounds are clipped to the map. The result is 1 as soon as a cell holds a merged label other than
// `label`. It is 0 when the clipped rectangle holds only `label` or empty cells, or has no cells
// at all.
int rect_single_region(int top, int rows, int left, int columns, int label) {
  LayoutWork& w = W();
  for (int y = std::max(0, top); y < std::min(w.rows, top + rows); ++y)
    for (int x = std::max(0, left); x < std::min(w.cells, left + columns); ++x) {
      const int m = w.merged_at(y, x);
      if (m && m != label) return 1;
    }
  return 0;
}

// Containment with inclusive edges; equal boxes count as within.
int region_box_within(const PageRegion& inner, const PageRegion& outer) {
  return inner.top >= outer.top && inner.bottom <= outer.bottom && inner.left >= outer.left &&
         inner.right <= outer.right;
}

int side_strips_clear(const PageRegion& t, const PageRegion& a, int label) {
  // a must reach to within 3 columns of both of t's side edges; otherwise the strips are not
  // clear.
  if (a.left > t.left + 3 || a.right < t.right - 3) return 0;
  // The strip of a left of t, over t's rows, is only checked when it is at least 2 columns wide.
  // The strip right of t is checked whenever a reaches past t.
  if (t.left - a.left >= 2 && rect_single_region(t.top, height_of(t), a.left, t.left - a.left, label))
    return 0;
  if (a.right > t.right && rect_single_region(t.top, height_of(t), t.right + 1, a.right - t.right, label))
    return 0;
  return 1;
}

// Counts inclusive, clipped cells. Only labelled cells form the base, so empty cells do not lower
// the share.
int class2_percent_in_rect(int top, int bottom, int left, int right) {
  LayoutWork& w = W();
  int labelled = 0, text = 0;
  for (int y = std::max(0, top); y <= std::min(bottom, w.rows - 1); ++y)
    for (int x = std::max(0, left); x <= std::min(right, w.cells - 1); ++x) {
      const int m = w.merged_at(y, x);
      if (!m) continue;
      ++labelled;
      if (w.mrec(m).region_class == kClassText) ++text;
    }
  return percent_of(text, labelled);
}

void boost_column_like(PageRegion& r, int index) {
  LayoutWork& w = W();
  // The right link is tried before the left. The loop returns after the first neighbour that is a
  // text region, whether or not it passes. Only that one neighbour is ever judged.
  const int links[2] = {r.right_link, r.left_link};
  for (const int l : links) {
    if (!l) continue;
    const PageRegion& n = w.region(l);
    if (n.region_class != kClassText) continue;
    const int hp = percent_of(height_of(n), height_of(r));
    const int dp = percent_of(n.density, r.density);
    // Heights and densities must each be 81 to 124 percent of r's. For example, heights 20 and 22
    // pass. When they do, text_cells of the region and of its merged record at `index` are
    // doubled, capped at 0xFFFF so the uint16_t cannot wrap.
    if (hp >= 81 && hp <= 124 && dp >= 81 && dp <= 124) {
      r.text_cells = static_cast<uint16_t>(std::min(0xFFFF, 2 * r.text_cells));
      PageRegion& m = w.mrec(index);
      if (m.label) m.text_cells = static_cast<uint16_t>(std::min(0xFFFF, 2 * m.text_cells));
    }
    return;
  }
}

// Merges the merged records of region i and of `link`. Returns 0 when either is unmerged or both
// already share a record.
int merge_if_edges_align(int i, bool vertical, int link, int t, uint16_t flag) {
  LayoutWork& w = W();
  const int a = w.merged_label[i], b = w.merged_label[link];
  if (!a || !b || a == b) return 0;
  const PageRegion& ma = w.mrec(a);
  const PageRegion& mb = w.mrec(b);
  // In column mode the edge test is skipped. Otherwise side pairs need tops and bottoms within t,
  // and stacked pairs need left and right edges within t / 2. With t = 1 that is 0, so stacked
  // edges must match exactly.
  if (!w.column_mode()) {
    if (!vertical && (std::abs(ma.top - mb.top) > t || std::abs(ma.bottom - mb.bottom) > t)) return 0;
    if (vertical && (std::abs(ma.left - mb.left) > t / 2 || std::abs(ma.right - mb.right) > t / 2)) return 0;
  }
  region_merge(a, b);
  w.region(i).flags |= flag;
  return 1;
}

// A text region reaching under (dir 1) or over (dir -1) both pieces of a
// one-line pair, met first in the columns of the gap between them within
// three quarters of an inch. A gutter between columns stays open further.
bool text_spans_gap(const PageRegion& l, const PageRegion& r, int dir) {
  LayoutWork& w = W();
  // Only two one-line pieces whose tops and bottoms agree within 2 rows qualify. They must have a
  // gap of at least 2 columns between them.
  if (l.lines != 1 || r.lines != 1 || std::abs(l.top - r.top) > 2 || std::abs(l.bottom - r.bottom) > 2) return false;
  if (r.left - l.right < 2) return false;
  // Three quarters of an inch in map rows. At 300 dpi that is 225 / 4 = 56 rows at full resolution
  // and 225 / 8 = 28 at half.
  const int reach = 3 * w.dpi / 4 / (w.full_resolution ? 4 : 8);
  const int own_l = w.merged_label[l.label], own_r = w.merged_label[r.label];
  const int start = dir > 0 ? std::max(l.bottom, r.bottom) + 1 : std::min(l.top, r.top) - 1;
  auto other_in = [&](int y, int from, int to) {
    for (int x = from; x <= to; ++x) {
      const int m = w.merged_at(y, x);
      if (m && m != own_l && m != own_r) return true;
    }
    return false;
  };
  // Rows are walked outward from just below (or above) the pair. Leaving the map ends the search
  // with false.
  for (int k = 0; k < reach; ++k) {
    const int y = start + dir * k;
    if (y < 0 || y >= w.rows) return false;
    // The first foreign label found in the gap columns decides the answer. It must be text, and
    // its box must span from the left piece's right edge to the right piece's left edge.
    for (int x = l.right + 1; x < r.left; ++x) {
      const int m = w.merged_at(y, x);
      if (!m || m == own_l || m == own_r) continue;
      const PageRegion& t = w.mrec(m);
      return t.region_class == kClassText && t.left <= l.right && t.right >= r.left;
    }
    // Text on both sides with the gap still open: a line cut at the same
    // gap, as in columns or a table.
    if (other_in(y, l.left, l.right) && other_in(y, r.left, r.right)) return false;
  }
  return false;
}

}  // namespace

// The tests run in order. A single flow accepts any pair but a mixed one. Column mode only checks
// column borders. After that come the line-height test, then the tall-owner test.
int side_link_allowed(PageRegion& l, PageRegion& r, PageRegion& owner, bool owner_left_link) {
  LayoutWork& w = W();
  if (w.single_flow) return mixed_pair(l, r) ? 0 : 1;
  if (w.column_mode()) return column_border_between(l, r);
  if (mixed_pair(l, r)) return 0;
  const bool ruled = (l.flags & kRuleRight) && (r.flags & kRuleLeft);
  int d, c;
  owner_gaps(owner, owner_left_link, d, c);
  if (l.region_class && r.region_class && !ruled) {
    const int e = l.line_height, f = r.line_height, m = std::max(e, f);
    const int g = std::max(l.right_chain_lines, r.left_chain_lines);
    // The limit starts at 20 / 3 of the owner's gap and grows with the chain lines g. It doubles
    // for g of 6 to 11, quadruples for 12 to 19, and is multiplied by 8 from 20 up. For example, d
    // = 3 gives 20, and g = 15 makes it 80. That is below 8 x 96 when the larger line height m is
    // 12, so the pair links.
    int lim = 20 * d / 3;
    if (g > 5 && g < 12)
      lim *= 2;
    else if (g >= 12 && g < 20)
      lim *= 4;
    else if (g >= 20)
      lim *= 8;
    // The regions must share at least three quarters of the shorter one's rows.
    if (shared_rows(l, r) >= 3 * std::min(height_of(l), height_of(r)) / 4) {
      if (std::abs(e - f) <= m / 2 && lim < 8 * m) return 1;
      if (l.lines == 1 && r.lines == 1 && std::abs(l.bottom - r.bottom) <= 2 && std::abs(l.top - r.top) <= 2 &&
          lim < 8 * m)
        return 1;
    }
  }
  // Without a rule on both facing sides, a pair with an unclassified region stops here.
  if ((l.region_class == 0 || r.region_class == 0) && !ruled) return 0;
  const int width = std::max(1, width_of(owner));
  // The last chance is for an owner more than 8 times taller than wide, by rounded division.
  // width_of can be 0, hence the floor of 1.
  if (div_round(height_of(owner), width) > 8) {
    const int hp = percent_of(height_of(l), height_of(r));
    const bool texture = ((l.flags & kTextLine) && (r.flags & kTextLine)) || (l.density < 13 && r.density < 13);
    // Needs heights within 81 to 124 percent, a text texture (both flagged as text lines, or both
    // with density under 13), and a plain gap smaller than either region's height span.
    if (hp >= 81 && hp <= 124 && texture && (c < l.bottom - l.top || c < r.bottom - r.top)) return 1;
  }
  return 0;
}

int side_link_allowed_final(PageRegion& l, PageRegion& r, PageRegion& owner, bool owner_left_link) {
  LayoutWork& w = W();
  if (w.single_flow) return 1;
  if (w.column_mode()) return column_border_between(l, r);
  if (mixed_pair(l, r)) return 0;
  const bool ruled = (l.flags & kRuleRight) && (r.flags & kRuleLeft);
  int d, c;
  owner_gaps(owner, owner_left_link, d, c);
  // h is the gap budget, 20 / 3 of the owner's gap. It is halved when both pieces link to the same
  // text region above or below. It is quartered when, in addition, the line height is at least the
  // gap to that region and the two line heights differ by at most 1.
  const int g = 20 * d / 3;
  int h = g;
  int shared = 0;
  if (l.above_link && l.above_link == r.above_link && w.region(l.above_link).region_class == kClassText)
    shared = l.above_link;
  else if (l.below_link && l.below_link == r.below_link && w.region(l.below_link).region_class == kClassText)
    shared = l.below_link;
  if (shared) {
    h = g / 2;
    const PageRegion& s = w.region(shared);
    const int gap_to = shared == l.above_link ? l.above_gap : l.below_gap;
    if (l.line_height >= gap_to && std::abs(s.line_height - l.line_height) <= 1) h = g / 4;
  }
  // A line cut at a wide gap has no neighbour of its own in common when
  // its pieces stand over different lines (the first line of a paragraph,
  // a one-line paragraph), yet the text just below or above spans the
  // gap, which a gutter between columns never does.
  if (!ruled && h > g / 4 && (text_spans_gap(l, r, 1) || text_spans_gap(l, r, -1))) h = g / 4;
  if (l.region_class && r.region_class) {
    const int m = std::max(l.line_height, r.line_height);
    const int mn = std::min(l.line_height, r.line_height);
    const int rr = std::max(l.right_chain_lines, r.left_chain_lines);
    // u scales h by the larger chain-line count rr: x1 under 6, x2 under 12, x4 under 20, x8 from
    // 20 up.
    int u = rr < 6 ? h : rr < 12 ? 2 * h : rr < 20 ? 4 * h : 8 * h;
    int v = rr;
    // With neither region mixed, v is the density ratio, and a ratio above 150 becomes 0. With a
    // mixed region, v keeps rr. In every case a v under 67 doubles u.
    if (l.region_class != kClassMixed && r.region_class != kClassMixed) {
      v = percent_of(l.density, r.density);
      if (v > 150) v = 0;
    }
    if (v < 67) u *= 2;
    // Links when there is no rule, the line heights differ by at most two thirds of the smaller, u
    // is under 8 line heights, and each region extends more than half a line height past the
    // other's top.
    if (!ruled && std::abs(l.line_height - r.line_height) <= 2 * mn / 3 && u < 8 * m && m / 2 < l.bottom - r.top &&
        m / 2 < r.bottom - l.top)
      return 1;
    // What remains must be text lines on both sides, with the plain gap smaller than at least one
    // region's height span, and at most one side whose chain-line count reaches twice its own line
    // count.
    if (!((l.flags & kTextLine) && (r.flags & kTextLine))) return 0;
    if (c >= l.bottom - l.top && c >= r.bottom - r.top) return 0;
    if (l.right_chain_lines >= 2 * l.lines && r.left_chain_lines >= 2 * r.lines) return 0;
    if ((l.line_height < 20 || r.line_height < 20) && 8 * m < u && m < c) return 0;
    if (!ruled) return 1;
    // The loop stops at the first rule whose left reaches r.left, so it relies on vertical_rules
    // being ordered by left. A rule overlapping the pair's span and longer than twice both height
    // spans blocks the link.
    for (int i = 0; i < w.vertical_rule_count; ++i) {
      const RuleBox& rule = w.vertical_rules[i];
      if (rule.left >= r.left) break;
      const int length = rule.last_row - rule.first_row;
      if (l.left < rule.right && rule.left < r.right && length > 2 * (l.bottom - l.top) &&
          length > 2 * (r.bottom - r.top))
        return 0;
    }
    return 1;
  }
  if (l.region_class && r.region_class == 0) return 0;
  // An unclassified left region links only to another unclassified one, and only with a plain gap
  // under 6.
  if (l.region_class == 0) return r.region_class == 0 && c < 6 ? 1 : 0;
  return 0;
}

// u is the upper region and d the lower. The rule flags only count in pass 1.
int stack_link_allowed(PageRegion& u, PageRegion& d, int gap, int pass) {
  LayoutWork& w = W();
  const bool ruled = pass == 1 && (u.flags & kRuleBelow) && (d.flags & kRuleAbove);
  // In column mode each border must lie inside both boxes or inside neither. Otherwise a link
  // would cross from one column into another.
  if (w.column_mode()) {
    for (int j = 1; j < w.column_border_end(); ++j) {
      const int b = w.column_borders[j];
      if (border_inside(u, b) != border_inside(d, b)) return 0;
    }
  }
  // Two unclassified regions link on a gap of at most 6 alone.
  if (u.region_class == 0 && d.region_class == 0) return gap <= 6 ? 1 : 0;
  if (u.region_class && d.region_class && !ruled) {
    const int diff = std::abs(u.line_height - d.line_height);
    // Line heights count as alike within 7 for gaps up to 3, or within 3 beyond that. Boxes less
    // than 3 rows apart, or two sparse regions, also count as alike.
    const bool alike = diff <= (gap <= 3 ? 7 : 3) || d.top - u.bottom < 3 || (u.density < 13 && d.density < 13);
    const bool near = gap <= w.typical_gap || gap <= u.line_height || gap <= d.line_height ||
                      ((u.flags & kTextLine) && (d.flags & kTextLine) && gap <= u.line_height + d.line_height);
    if (alike && near) return 1;
  }
  // Fallback for touching regions: a gap of at most 1, no rule, and equal classes or a
  // mixed-and-text pair.
  if (gap > 1 || ruled) return 0;
  const int a = std::min(u.region_class, d.region_class), b = std::max(u.region_class, d.region_class);
  return (a == b || (a == kClassMixed && b == kClassText)) ? 1 : 0;
}

namespace {

// Each side or vertical link is tested only while its flag is unset. The neighbour gets the
// matching flag only when its own link points back at i, so flags are not always mutual.
void test_links(int i, bool final_pass) {
  LayoutWork& w = W();
  PageRegion& r = w.region(i);
  const uint16_t before = r.flags;
  if (!(r.flags & kLinkedLeft) && r.left_link) {
    PageRegion& l = w.region(r.left_link);
    const int ok = final_pass ? side_link_allowed_final(l, r, r, true) : side_link_allowed(l, r, r, true);
    if (ok) {
      r.flags |= kLinkedLeft;
      if (l.right_link == i) l.flags |= kLinkedRight;
    }
  }
  if (!(r.flags & kLinkedRight) && r.right_link) {
    PageRegion& n = w.region(r.right_link);
    const int ok = final_pass ? side_link_allowed_final(r, n, r, false) : side_link_allowed(r, n, r, false);
    if (ok) {
      r.flags |= kLinkedRight;
      if (n.left_link == i) n.flags |= kLinkedLeft;
    }
  }
  if (!final_pass && r.region_class == kClassMixed && (r.left_link || r.right_link)) boost_column_like(r, i);
  // For an unclassified region no vertical link is tested, and its own side flags are reset. Flags
  // already set on its neighbours stay.
  if (r.region_class) {
    if (!(r.flags & kLinkedAbove) && r.above_link) {
      PageRegion& a = w.region(r.above_link);
      if (stack_link_allowed(a, r, r.above_gap, final_pass ? 2 : 1)) {
        r.flags |= kLinkedAbove;
        if (a.below_link == i) a.flags |= kLinkedBelow;
      }
    }
    if (!(r.flags & kLinkedBelow) && r.below_link) {
      PageRegion& b = w.region(r.below_link);
      if (stack_link_allowed(r, b, r.below_gap, final_pass ? 2 : 1)) {
        r.flags |= kLinkedBelow;
        if (b.above_link == i) b.flags |= kLinkedAbove;
      }
    }
  } else {
    // Only a region with a class keeps its own new flags.
    r.flags = before;
  }
}

}  // namespace

void link_regions_pass() {
  LayoutWork& w = W();
  for (int i = 1; i <= w.region_count; ++i)
    if (w.region(i).label) test_links(i, false);
  // The edge tolerance t starts at 1. A sweep that merges repeats at the same t; a sweep without
  // merges adds 3. So t runs 1, 4, 7, 10 and stops at 13. The guard caps the loop at 1000 sweeps
  // in case merges keep coming.
  int t = 1;
  for (int guard = 0; t <= 10 && guard < 1000; ++guard) {
    int merged = 0;
    for (int i = 1; i <= w.region_count; ++i) {
      PageRegion& r = w.region(i);
      if (!r.label) continue;
      if ((r.flags & kLinkedLeft) && r.left_link) merged |= merge_if_edges_align(i, false, r.left_link, t, kJoinedLeft);
      if ((r.flags & kLinkedRight) && r.right_link)
        merged |= merge_if_edges_align(i, false, r.right_link, t, kJoinedRight);
    }
    for (int i = 1; i <= w.region_count; ++i) {
      PageRegion& r = w.region(i);
      if (!r.label) continue;
      // Vertical merges also require the gap itself to be within the current tolerance.
      if ((r.flags & kLinkedAbove) && r.above_link && r.above_gap <= t)
        merged |= merge_if_edges_align(i, true, r.above_link, t, kJoinedAbove);
      if ((r.flags & kLinkedBelow) && r.below_link && r.below_gap <= t)
        merged |= merge_if_edges_align(i, true, r.below_link, t, kJoinedBelow);
    }
    if (!merged) t += 3;
  }
  // After the sweeps, a vertical link whose sides are still apart merges in either of two cases.
  // In the first, this region's record spans at most 2 rows and holds the other's box. In the
  // second, both regions have density under 20 and the link is on the side of the smaller gap.
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    for (const bool above : {true, false}) {
      const uint16_t link_flag = above ? kLinkedAbove : kLinkedBelow;
      const int link = above ? r.above_link : r.below_link;
      if (!(r.flags & link_flag) || !link) continue;
      const int a = w.merged_label[i], b = w.merged_label[link];
      if (!a || !b || a == b) continue;
      const PageRegion& ma = w.mrec(a);
      const PageRegion& mb = w.mrec(b);
      const PageRegion& other = w.region(link);
      const bool smaller_gap = above ? r.above_gap < r.below_gap : r.below_gap < r.above_gap;
      if ((ma.bottom - ma.top <= 1 && region_box_within(mb, ma)) ||
          (r.density < 20 && other.density < 20 && smaller_gap)) {
        region_merge(a, b);
        r.flags |= above ? kJoinedAbove : kJoinedBelow;
      }
    }
  }
}

namespace {

// A narrow text region (merged label n): joined to the side its column
// continues on, or dropped when it fits neither side.
void merge_narrow_region(int n) {
  LayoutWork& w = W();
  const int dpi = w.dpi;
  // a and b are the best left and right gaps, with 255 meaning none yet. f and d are the merged
  // records there, and wl and wr their weights in chain lines.
  int a = 255, f = 0, wl = 0, b = 255, d = 0, wr = 0;
  auto side_ok = [&](int gap, int cand, const PageRegion& m, uint16_t rule) {
    return gap < 3 * dpi / 32 && cand && w.mrec(cand).region_class != 0 && !(m.flags & rule);
  };
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& m = w.region(i);
    if (!m.label) continue;
    const int mm = w.merged_label[i];
    if (mm == n) {
      // Each linked vertical neighbour with a matching left (or right) edge within 1 column
      // triples that side's weight.
      int lw = m.left_chain_lines, rw = m.right_chain_lines;
      for (const int link : {static_cast<int>(m.above_link), static_cast<int>(m.below_link)}) {
        if (!link) continue;
        const bool linked = link == m.above_link ? (m.flags & kLinkedAbove) : (m.flags & kLinkedBelow);
        if (!linked) continue;
        const PageRegion& u = w.region(link);
        if (std::abs(m.left - u.left) <= 1) lw *= 3;
        if (std::abs(m.right - u.right) <= 1) rw *= 3;
      }
      if (m.left_link) {
        const int lm = w.merged_label[m.left_link];
        if (lm != n && side_ok(m.left_gap, lm, m, kRuleLeft)) {
          const int weight = std::max(lw, static_cast<int>(w.region(m.left_link).right_chain_lines));
          if (m.left_gap < a) {
            a = m.left_gap;
            f = lm;
          }
          wl = std::max(wl, weight);
        }
      }
      if (m.right_link) {
        const int rm = w.merged_label[m.right_link];
        if (rm != n && side_ok(m.right_gap, rm, m, kRuleRight)) {
          const int weight = std::max(rw, static_cast<int>(w.region(m.right_link).left_chain_lines));
          if (m.right_gap < b) {
            b = m.right_gap;
            d = rm;
          }
          wr = std::max(wr, weight);
        }
      }
    } else if (mm) {
      // A foreign region whose left link lies in n stands to n's right, so it feeds the right-side
      // candidate. A region whose right link lies in n feeds the left one.
      if (m.left_link && w.merged_label[m.left_link] == n && side_ok(m.left_gap, mm, m, kRuleLeft)) {
        if (m.left_gap < b) {
          b = m.left_gap;
          d = mm;
        }
        wr = std::max(wr, static_cast<int>(m.left_chain_lines));
      }
      if (m.right_link && w.merged_label[m.right_link] == n && side_ok(m.right_gap, mm, m, kRuleRight)) {
        if (m.right_gap < a) {
          a = m.right_gap;
          f = mm;
        }
        wl = std::max(wl, static_cast<int>(m.right_chain_lines));
      }
    }
  }
  // With candidates on both sides, one is discarded. For example, a = 2, b = 12, wl = 8 and wr = 6
  // give 2 < 3 with 8 <= 12, so the right side is dropped.
  if (f && d && wl && wr) {
    if ((a < b / 4 && (wl <= 2 * wr || wl < 10)) || (wl < wr && a <= 3 * b && (wr <= 2 * wl || wr < 10)))
      d = 0;
    else if (!(wl <= wr && (a <= 3 * b || (2 * wl < wr && wr > 9))))
      f = 0;
  }
  PageRegion& own = w.mrec(n);
  const int h = own.line_height;
  auto drop = [&]() {
    // Dropping clears the record's label and unmaps every label 1..255 that pointed at n.
    own.label = 0;
    for (int i = 1; i <= 255; ++i)
      if (w.merged_label[i] == n) w.merged_label[i] = 0;
  };
  if (f) {
    // A light or very close left side merges at once.
    if (wl < 6 || a < 3) {
      region_merge(f, n);
      return;
    }
    if (!d) {
      if (own.left_chain_lines > 4) return;
      const int g = w.mrec(f).line_height;
      // Line heights count as alike when the neighbour's exceeds n's by less than a third: g = 12,
      // h = 9 gives 3 < 4. Alike heights merge unless the gap exceeds 2.5 of the neighbour's line
      // heights. Unlike heights drop n.
      if (g - h < (g + 2) / 3) {
        if (20 * g / 8 < a) return;
        region_merge(f, n);
      } else {
        drop();
      }
      return;
    }
  }
  if (!d) return;
  // A heavy, non-touching right side merges at once unless its gap is over dpi/30 or n is wider
  // than dpi/48. In that case the same line-height test as on the left applies, and any remaining
  // left candidate stops the merge.
  if (wr > 5 && b > 2) {
    if (b > dpi / 30 || own.right - own.left > dpi / 48) {
      if (f || own.right_chain_lines > 4) return;
      const int g2 = w.mrec(d).line_height;
      if (g2 - h >= (g2 + 2) / 3) {
        drop();
        return;
      }
      if (20 * g2 / 8 < b) return;
    }
  }
  region_merge(d, n);
}

// One sweep of the vertical merges of the second pass; whether any merged.
bool merge_vertical_links() {
  LayoutWork& w = W();
  bool merged = false;
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    for (const bool above : {true, false}) {
      const int link = above ? r.above_link : r.below_link;
      if (!(r.flags & (above ? kLinkedAbove : kLinkedBelow)) || !link) continue;
      const int ti = w.merged_label[i], ai = w.merged_label[link];
      if (!ti || !ai || ti == ai) continue;
      const PageRegion& t = w.mrec(ti);
      const PageRegion& a = w.mrec(ai);
      bool merge = false;
      // A thin strip linked both ways (the dots or accents of a line) goes
      // to the nearer side.
      const bool nearer = !(r.flags & (above ? kLinkedBelow : kLinkedAbove)) ||
                          (above ? r.above_gap <= r.below_gap : r.below_gap < r.above_gap);
      // A strip at most 3 rows tall that is linked both ways only merges toward its nearer side.
      // Ties go to the side above, since above uses <= and below uses <.
      if (t.bottom - t.top <= 2 && !nearer) continue;
      // A thin strip merges when the other record lies inside it or is at most 2 rows away.
      if (t.bottom - t.top <= 2 &&
          (region_box_within(a, t) || (above ? t.top - a.bottom <= 2 : a.top - t.bottom <= 2)))
        merge = true;
      else if (side_strips_clear(t, a, ai))
        merge = true;
      else if (above ? a.bottom > t.top + r.line_height : t.bottom > a.top + r.line_height) {
        const PageRegion& rec = w.region(ai);
        bool ok = true;
        if (rec.right_link && rec.right_link != i) ok = ok && w.mrec(w.merged_label[rec.right_link]).left >= t.right;
        if (rec.left_link && rec.left_link != i) ok = ok && w.mrec(w.merged_label[rec.left_link]).right <= t.left;
        merge = ok;
      }
      if (merge) {
        region_merge(ti, ai);
        r.flags |= above ? kJoinedAbove : kJoinedBelow;
        merged = true;
      }
    }
  }
  return merged;
}

}  // namespace

void link_regions_second_pass() {
  LayoutWork& w = W();
  // Only regions with a class are retested, now with the final side rules.
  for (int i = 1; i <= w.region_count; ++i)
    if (w.region(i).label && w.region(i).region_class) test_links(i, true);
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    if (!r.label) continue;
    // Side links not joined in the first pass merge here with no edge test.
    if ((r.flags & kLinkedLeft) && !(r.flags & kJoinedLeft) && r.left_link) {
      const int a = w.merged_label[i], b = w.merged_label[r.left_link];
      if (a && b && a != b) {
        region_merge(a, b);
        r.flags |= kJoinedLeft;
      }
    }
    if ((r.flags & kLinkedRight) && !(r.flags & kJoinedRight) && r.right_link) {
      const int a = w.merged_label[i], b = w.merged_label[r.right_link];
      if (a && b && a != b) {
        region_merge(a, b);
        r.flags |= kJoinedRight;
      }
    }
  }
  // A merge can clear the strip beside a region tested earlier (a line's
  // descender row labelled apart from the line), so the sweep repeats
  // until nothing more merges.
  while (merge_vertical_links()) {
  }
  // Column mode skips the narrow-region pass.
  if (w.column_mode()) return;
  for (int m = 1; m <= 255; ++m) {
    const PageRegion& rec = w.mrec(m);
    // Only root records, whose label equals their own index, are visited. Each must be at most 3
    // dpi / 64 wide with more text cells than other cells.
    if (!rec.label || rec.label != m) continue;
    if (rec.right - rec.left <= 3 * w.dpi / 64 && rec.text_cells > rec.other_cells) merge_narrow_region(m);
  }
}

// ---- merge passes ---------------------------------------------------------------------------

int rect_touches_text(int top, int bottom, int left, int right) {
  // Bounds are inclusive and clipped to the map. Returns 1 at the first cell whose merged record
  // is text.
  LayoutWork& w = W();
  for (int y = std::max(0, top); y <= std::min(bottom, w.rows - 1); ++y)
    for (int x = std::max(0, left); x <= std::min(right, w.cells - 1); ++x) {
      const int m = w.merged_at(y, x);
      if (m && w.mrec(m).region_class == kClassText) return 1;
    }
  return 0;
}

namespace {

// The parts of the union box of a and b that neither box covers.
bool strips_touch_text(const PageRegion& a, const PageRegion& b) {
  const PageRegion& upper = a.top <= b.top ? a : b;
  const PageRegion& lower = a.top <= b.top ? b : a;
  const int left = std::min(a.left, b.left), right = std::max(a.right, b.right);
  const int top = std::min(a.top, b.top), bottom = std::max(a.bottom, b.bottom);
  // Beside the upper box, above the lower box's top.
  if (lower.top > top) {
    if (upper.left > left && rect_touches_text(top, lower.top - 1, left, upper.left - 1)) return true;
    if (upper.right < right && rect_touches_text(top, lower.top - 1, upper.right + 1, right)) return true;
  }
  const PageRegion& higher_end = a.bottom <= b.bottom ? a : b;
  const PageRegion& lower_end = a.bottom <= b.bottom ? b : a;
  if (higher_end.bottom < bottom) {
    if (lower_end.left > left && rect_touches_text(higher_end.bottom + 1, bottom, left, lower_end.left - 1))
      return true;
    if (lower_end.right < right && rect_touches_text(higher_end.bottom + 1, bottom, lower_end.right + 1, right))
      return true;
  }
  // Beside the narrower box, over the rows both boxes cover.
  const PageRegion& narrow = width_of(a) <= width_of(b) ? a : b;
  const int rt = std::max(a.top, b.top), rb = std::min(a.bottom, b.bottom);
  if (narrow.left > left && rect_touches_text(rt, rb, left, narrow.left - 1)) return true;
  if (narrow.right < right && rect_touches_text(rt, rb, narrow.right + 1, right)) return true;
  // Between them, when they do not overlap.
  if (upper.bottom + 1 <= lower.top - 1 &&
      rect_touches_text(upper.bottom + 1, lower.top - 1, std::max(a.left, b.left), std::min(a.right, b.right)))
    return true;
  return false;
}

void merge_if_clear_between(int a, int b, int direction) {
  LayoutWork& w = W();
  const PageRegion& ma = w.mrec(a);
  const PageRegion& mb = w.mrec(b);
  // A text record is never absorbed, and two mixed records never join.
  if (mb.region_class == kClassText) return;
  if (ma.region_class == kClassMixed && mb.region_class == kClassMixed) return;
  // Directions follow link_of: 1 left, 2 right, 3 above, 4 below. In a single flow, vertical
  // merges of records more than dpi/16 apart are refused; that is 18 at 300 dpi.
  if (w.single_flow && direction >= 3) {
    const int apart = std::max(ma.top, mb.top) - std::min(ma.bottom, mb.bottom);
    if (apart > w.dpi / 16) return;
  }
  if (strips_touch_text(ma, mb)) return;
  region_merge(a, b);
}

int link_of(const PageRegion& r, int direction) {
  switch (direction) {
    case 1: return r.left_link;
    case 2: return r.right_link;
    case 3: return r.above_link;
    default: return r.below_link;
  }
}

void merge_unless_text_between(int direction, int a, int b) {
  LayoutWork& w = W();
  const PageRegion& ra = w.region(a);
  const PageRegion& mb = w.mrec(b);
  if (!ra.label || !mb.label) return;
  // Refuses a text record, or one whose other cells are fewer than a fifth of its text cells.
  if (mb.region_class == kClassText || 5 * mb.other_cells < mb.text_cells) return;
  if (w.single_flow && direction >= 3) {
    const int apart = std::max(ra.top, mb.top) - std::min(ra.bottom, mb.bottom);
    if (apart > w.dpi / 16) return;
  }
  int gap, limit;
  switch (direction) {
    // Sideways gaps may reach dpi/16 and vertical gaps dpi/8.
    case 1: gap = ra.left_gap; limit = w.dpi / 16; break;
    case 2: gap = ra.right_gap; limit = w.dpi / 16; break;
    case 3: gap = ra.above_gap; limit = w.dpi / 8; break;
    default: gap = ra.below_gap; limit = w.dpi / 8; break;
  }
  if (gap > limit) return;
  const PageRegion& ma = w.mrec(a);
  if (strips_touch_text(ma, mb)) return;
  const int top = std::min(ma.top, mb.top), bottom = std::max(ma.bottom, mb.bottom);
  const int left = std::min(ma.left, mb.left), right = std::max(ma.right, mb.right);
  // The union box must not hold more than 5 percent text among its labelled cells.
  if (class2_percent_in_rect(top, bottom, left, right) > 5) return;
  region_merge(a, b);
}

// Both merge passes walk each region's links in the order below, in two
// sweeps, as long as `takes` accepts the class of the region's merged record.
template <class Takes, class Merge>
void merge_along_links(Takes takes, Merge merge) {
  LayoutWork& w = W();
  // Links are walked above, below, left, then right.
  static constexpr int kOrder[4] = {3, 4, 1, 2};
  for (int sweep = 1; sweep <= 2; ++sweep) {
    for (int i = 1; i <= w.region_count; ++i) {
      const PageRegion& r = w.region(i);
      if (!r.label) continue;
      for (const int dir : kOrder) {
        // The merged label is read again for each direction because a merge before it may have
        // changed it. A record that becomes 0 or fails `takes` ends the walk for this region.
        const int a = w.merged_label[i];
        if (!a) break;
        if (!takes(sweep, w.mrec(a).region_class, r)) break;
        const int link = link_of(r, dir);
        if (!link) continue;
        const int b = w.merged_label[link];
        if (!b || b == a) continue;
        merge(a, b, dir);
      }
    }
  }
}

}  // namespace

void merge_with_neighbours() {
  // The first sweep only extends unclassified records. The second extends any non-text record.
  merge_along_links([](int sweep, int cls, const PageRegion&) { return sweep == 1 ? cls == 0 : cls != kClassText; },
                    [](int a, int b, int dir) { merge_if_clear_between(a, b, dir); });
}

void merge_overlapping_regions() {
  merge_along_links(
      [](int sweep, int cls, const PageRegion& r) {
        // The first sweep takes unclassified records. The second also takes non-text records whose
        // region has other cells of at least a fifth of its text cells.
        return cls == 0 || (sweep == 2 && cls != kClassText && 5 * r.other_cells >= r.text_cells);
      },
      [](int a, int b, int dir) { merge_unless_text_between(dir, a, b); });
}
