// Region shaping: the label map is made into compact areas that block
// extraction can cut into bands: holes left by merges are filled, pictures
// grow into the white around them, text rows are closed, empty edge
// columns given back, edges grown, small, narrow and enclosed regions
// dropped, rules made regions of their own, and thin gaps between
// neighbours divided.
//
//   Filling     fill_merged_holes, grow_nontext_regions, fill_region_rows,
//               trim_region_boxes
//   Growth      grow_region_edges, grow_nontext_edges
//   Drops       region_drop_noise, drop_narrow_nontext,
//               drop_enclosed_regions, add_rule_regions
//   Borders     close_region_borders
#include <algorithm>
#include <cstring>

#include "8_driver/layout_work.h"

namespace {

// Reshapes the label map through the shared work area, mostly for one merged record at a time, so
// that each record covers a compact area. take writes a label and clears the cell's gap byte, and
// count_filled adds the filled cell's ink class to the counters. Growth moves a box edge one row
// or column at a time until another label is met, or until ink stops and no allowance is left. The
// drops clear a merged record's label and every merged_label entry that points at it, without
// touching the map. add_rule_regions appends records for horizontal rules, and
// close_region_borders splits runs of one or two cells between neighbours at the whitest
// vertical-map column.
LayoutWork& W() { return layout_work(); }

// Clearing the gap byte means a cell once taken no longer counts as gap.
void take(int y, int x, int label) {
  LayoutWork& w = W();
  w.label(y, x) = static_cast<uint8_t>(label);
  w.gap(y, x) = 0;
}

// Counts a cell given to region `m` into its counters by its class.
void count_filled(int y, int x, int m) {
  LayoutWork& w = W();
  // A cell without ink adds nothing. Sparse and texture cells count as text and all other classes
  // as other, in both the region and the merged record at index m. filled_cells is kept only in
  // the region record.
  const int v = w.cell(y, x) & 0x7F;
  if (!v) return;
  const int cls = v & kCellClass;
  PageRegion& mr = w.mrec(m);
  PageRegion& r = w.region(m);
  if (cls == kCellSparse || cls == kCellTexture) {
    mr.text_cells = static_cast<uint16_t>(std::min(0xFFFF, mr.text_cells + 1));
    r.text_cells = static_cast<uint16_t>(std::min(0xFFFF, r.text_cells + 1));
  } else {
    mr.other_cells = static_cast<uint16_t>(std::min(0xFFFF, mr.other_cells + 1));
    r.other_cells = static_cast<uint16_t>(std::min(0xFFFF, r.other_cells + 1));
  }
  r.filled_cells = static_cast<uint16_t>(std::min(0xFFFF, r.filled_cells + 1));
}

// In each column, fills unlabelled cells between two cells of m when neither side column holds
// another label on those rows. In each row, fills any unlabelled run between two cells of m. A
// cell of another label breaks a run in either direction. For example, m at rows 4 and 8 of a
// column, with rows 5 to 7 clean, fills and counts three cells.
void fill_region_holes(PageRegion& rec, int m) {
  LayoutWork& w = W();
  const uint8_t* const label_map = w.label_map;
  const uint8_t* const merged_label = w.merged_label;
  const long cells = w.cells;
  auto merged_at = [&](int y, int x) -> int {
    const int l = label_map[y * cells + x];
    return l ? merged_label[l] : 0;
  };
  for (int x = rec.left; x <= rec.right; ++x) {
    int last = -1;
    for (int y = rec.top; y <= rec.bottom; ++y) {
      const int l = merged_at(y, x);
      if (l == m) {
        if (last >= 0 && y - last > 1) {
          bool clean = true;
          for (int k = last + 1; k < y && clean; ++k) {
            const int left = x > 0 ? merged_at(k, x - 1) : 0;
            const int right = x + 1 < cells ? merged_at(k, x + 1) : 0;
            if ((left && left != m) || (right && right != m)) clean = false;
          }
          if (clean)
            for (int k = last + 1; k < y; ++k) {
              take(k, x, m);
              count_filled(k, x, m);
            }
        }
        last = y;
      } else if (l) {
        // A foreign label between two cells of m means the run is not a hole.
        last = -1;
      }
    }
  }
  for (int y = rec.top; y <= rec.bottom; ++y) {
    int last = -1;
    for (int x = rec.left; x <= rec.right; ++x) {
      const int l = merged_at(y, x);
      if (l == m) {
        if (last >= 0 && x - last > 1)
          for (int k = last + 1; k < x; ++k) {
            take(y, k, m);
            count_filled(y, k, m);
          }
        last = x;
      } else if (l) {
        last = -1;
      }
    }
  }
  // Clearing kGrown means the fill runs only once after each merge.
  rec.flags = static_cast<uint16_t>(rec.flags & ~kGrown);
}

// Columns outside the map count as unlabelled.
bool unlabelled(int y, int x) {
  LayoutWork& w = W();
  if (x < 0 || x >= w.cells) return true;
  return w.label(y, x) == 0;
}

}  // namespace

// Fills only the records that hold their own label and were grown by region_merge.
void fill_merged_holes() {
  LayoutWork& w = W();
  for (int m = 1; m <= 255; ++m) {
    PageRegion& rec = w.mrec(m);
    if (rec.label != m || !(rec.flags & kGrown)) continue;
    fill_region_holes(rec, m);
  }
}

// For each class-0 record, in each row, pushes the first own cell left while the three cells to
// its left are unlabelled, with off-map cells counting as unlabelled. It then takes each
// unlabelled cell in the box whose next two cells are unlabelled, own or at the map edge. A row
// without an own cell starts from the right edge.
void grow_nontext_regions() {
  LayoutWork& w = W();
  for (int a = 1; a <= 255; ++a) {
    const PageRegion& rec = w.mrec(a);
    if (rec.label != a || rec.region_class != 0) continue;
    for (int y = rec.top; y <= rec.bottom; ++y) {
      int p = rec.left;
      while (p <= rec.right && w.label(y, p) != a) ++p;
      while (p > rec.left) {
        if (unlabelled(y, p - 1) && unlabelled(y, p - 2) && unlabelled(y, p - 3)) {
          --p;
          take(y, p, a);
        } else {
          break;
        }
      }
      for (int x = p; x <= rec.right && x < w.cells; ++x) {
        if (w.label(y, x)) continue;
        // Two cells of look-ahead leave unlabelled a cell that stands just before another region's
        // cell.
        auto ok = [&](int k) { return k >= w.cells - 1 || unlabelled(y, k) || w.label(y, k) == a; };
        if (ok(x + 1) && ok(x + 2)) take(y, x, a);
      }
    }
  }
}

// For each record of a class other than 0, closes each row of its box: it walks left from the
// first own cell and right across the box, taking unlabelled cells, and stops next to another
// label.
void fill_region_rows() {
  LayoutWork& w = W();
  auto is_rule = [&](int y, int x) { return (w.cell(y, x) & kCellClass) == kCellVRule; };
  for (int a = 1; a <= 255; ++a) {
    const PageRegion& rec = w.mrec(a);
    if (rec.label != a || rec.region_class == 0) continue;
    const bool text_line = rec.flags & kTextLine;
    const int width = rec.right - rec.left + 1;
    for (int y = rec.top; y <= rec.bottom; ++y) {
      int p = rec.left;
      while (p <= rec.right && w.label(y, p) != a) ++p;
      // A row with no own cell starts near the middle: a width of 10 starts at left + 6.
      if (p > rec.right) p = rec.left + width - (width - 1) / 2;
      p = std::min(p, w.cells - 1);
      while (p > rec.left) {
        if (p - 2 >= 0 && w.label(y, p - 2) && w.label(y, p - 2) != a) break;
        const int c = p - 1;
        if (w.label(y, c) && w.label(y, c) != a) break;
        // Outside text-line records, a vertical rule cell is cleared and taken only when the
        // unlabelled cells beyond it lead back to the record's own label; otherwise the walk stops
        // at the rule.
        if (is_rule(y, c) && !text_line) {
          int k = c;
          while (k >= std::max(rec.left - 1, 0) && w.label(y, k) == 0) --k;
          if (k >= 0 && w.label(y, k) == a) {
            w.cell(y, c) = 0;
            take(y, c, a);
            p = c;
            continue;
          }
          break;
        }
        take(y, c, a);
        p = c;
      }
      for (int x = p; x <= rec.right && x < w.cells; ++x) {
        if (w.label(y, x)) continue;
        if (is_rule(y, x) && !text_line) {
          int k = x;
          while (k <= std::min(rec.right + 1, w.cells - 1) && w.label(y, k) == 0) ++k;
          if (k < w.cells && w.label(y, k) == a) {
            w.cell(y, x) = 0;
            take(y, x, a);
            continue;
          }
          break;
        }
        const int next = x + 1 < w.cells ? w.label(y, x + 1) : 0;
        if (next == 0 || next == a) take(y, x, a);
      }
    }
  }
}

// For each record of a class other than 0, first from the left and then from the right, drops
// whole columns from the box while no own cell in the column has ink in that column or the next
// inward one. Dropped cells lose their label and get gap kGapRejected. At least one column always
// stays.
void trim_region_boxes() {
  LayoutWork& w = W();
  auto inked = [&](int y, int x) { return x >= 0 && x < w.cells && (w.cell(y, x) & 0x7F) != 0; };
  for (int a = 1; a <= 255; ++a) {
    PageRegion& rec = w.mrec(a);
    if (rec.label != a || rec.region_class == 0) continue;
    for (const int dir : {1, -1}) {
      int x = dir > 0 ? rec.left : rec.right;
      while (rec.left < rec.right) {
        bool stop = false;
        for (int y = rec.top; y <= rec.bottom && !stop; ++y)
          if (w.label(y, x) == a && (inked(y, x) || inked(y, x + dir))) stop = true;
        if (stop) break;
        for (int y = rec.top; y <= rec.bottom; ++y)
          if (w.label(y, x) == a) {
            w.label(y, x) = 0;
            w.gap(y, x) = kGapRejected;
          }
        x += dir;
        if (dir > 0)
          rec.left = static_cast<int16_t>(x);
        else
          rec.right = static_cast<int16_t>(x);
      }
    }
  }
}

// ---- edge growth ----------------------------------------------------------------------------

namespace {

// Grows the top (dir -1) or bottom (dir 1) edge of region i.
void grow_rows(PageRegion& r, int m, int dir, int allowance) {
  LayoutWork& w = W();
  const long cells = w.cells;
  uint8_t* const label_map = w.label_map;
  uint8_t* const gap_map = w.gap_map;
  const uint8_t* const cell_map = w.cell_map;
  const uint8_t* const merged_label = w.merged_label;
  int edge = dir < 0 ? r.top : r.bottom;
  // A row is added only when neither the edge row nor the next row holds another merged label
  // across the box. A row with no new ink below an own edge cell uses one unit of allowance, so an
  // allowance of 1 lets one empty row join before growth stops.
  while (true) {
    const int next = edge + dir;
    if (next < 0 || next >= w.rows) break;
    const uint8_t* const edge_row = label_map + edge * cells;
    uint8_t* const next_row = label_map + next * cells;
    const uint8_t* const next_cells = cell_map + next * cells;
    bool other = false, ink = false;
    for (int x = r.left; x <= r.right; ++x) {
      const int e = edge_row[x] ? merged_label[edge_row[x]] : 0;
      const int n = next_row[x] ? merged_label[next_row[x]] : 0;
      if ((e && e != m) || (n && n != m)) other = true;
      if (e == m && next_row[x] == 0 && next_cells[x] != 0) ink = true;
    }
    if (other) break;
    if (!ink) {
      if (allowance <= 0) break;
      --allowance;
    }
    // The whole box width of the new row gets label m and loses its gap bytes.
    if (r.right >= r.left) {
      std::memset(next_row + r.left, m, static_cast<size_t>(r.right - r.left + 1));
      std::memset(gap_map + next * cells + r.left, 0, static_cast<size_t>(r.right - r.left + 1));
    }
    edge = next;
  }
  if (dir < 0)
    r.top = static_cast<int16_t>(edge);
  else
    r.bottom = static_cast<int16_t>(edge);
}

// Moves the left or right edge outward, staying two cells inside the map. Growth stops at a
// foreign label on the edge column, or beside an unlabelled edge cell. A column with no ink beside
// any own cell uses allowance. The edge advances even on rows where no cell is taken.
void grow_columns(PageRegion& r, int m, int dir, int allowance, bool keep_half_bits) {
  LayoutWork& w = W();
  int edge = dir < 0 ? r.left : r.right;
  if (dir < 0 && edge < 3) return;
  if (dir > 0 && edge >= w.cells - 3) return;
  while (true) {
    const int next = edge + dir;
    if (dir < 0 ? next < 2 : next > w.cells - 3) break;
    bool stop = false, ink = false;
    for (int y = r.top; y <= r.bottom; ++y) {
      const int e = w.merged_at(y, edge);
      if (e && e != m) stop = true;
      if (!e) {
        const int n = w.merged_at(y, next);
        if (n && n != m) stop = true;
      }
      if (e == m) {
        const int v = w.cell(y, next);
        // With keep_half_bits, half-bit cells do not count as ink: their bits go to the gap map
        // and the cell is not taken.
        if (keep_half_bits && (v & kCellHalves)) {
          w.gap(y, next) |= static_cast<uint8_t>(v & kCellHalves);
        } else if (v) {
          ink = true;
        }
      }
    }
    if (stop) break;
    if (!ink) {
      if (allowance <= 0) break;
      --allowance;
    }
    for (int y = r.top; y <= r.bottom; ++y) {
      if (w.merged_at(y, edge) != m) continue;
      bool clear = true;
      for (int k = 1; k <= 3; ++k) {
        const int x = edge + k * dir;
        if (x >= 0 && x < w.cells && w.label(y, x)) clear = false;
      }
      if (keep_half_bits && (w.cell(y, next) & kCellHalves)) clear = false;
      // A cell is taken only when the three cells outward from the edge hold no label.
      if (clear) take(y, next, m);
    }
    edge = next;
  }
  if (dir < 0)
    r.left = static_cast<int16_t>(edge);
  else
    r.right = static_cast<int16_t>(edge);
}

}  // namespace

// Regions whose merged record is not class 0 grow their top and bottom with reach as the
// allowance, and the merged box widens to match. Only when reach is nonzero do they also grow
// sideways, with an allowance of 1, keeping half bits.
void grow_region_edges(int reach) {
  LayoutWork& w = W();
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    const int m = w.merged_label[i];
    if (!r.label || !m || w.mrec(m).region_class == 0) continue;
    grow_rows(r, m, -1, reach);
    grow_rows(r, m, 1, reach);
    PageRegion& mr = w.mrec(m);
    mr.top = std::min(mr.top, r.top);
    mr.bottom = std::max(mr.bottom, r.bottom);
  }
  if (!reach) return;
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    const int m = w.merged_label[i];
    if (!r.label || !m || w.mrec(m).region_class == 0) continue;
    grow_columns(r, m, -1, 1, true);
    grow_columns(r, m, 1, 1, true);
  }
}

// Every region that is neither text nor table grows in all four directions with no allowance, so
// only continuing ink extends it.
void grow_nontext_edges() {
  LayoutWork& w = W();
  for (int i = 1; i <= w.region_count; ++i) {
    PageRegion& r = w.region(i);
    const int m = w.merged_label[i];
    if (!r.label || !m) continue;
    const int cls = w.mrec(m).region_class;
    if (cls == kClassText || cls == kClassTable) continue;
    grow_rows(r, m, -1, 0);
    grow_rows(r, m, 1, 0);
    grow_columns(r, m, -1, 0, false);
    grow_columns(r, m, 1, 0, false);
  }
}

// ---- drops ---------------------------------------------------------------------------------

namespace {

// Cells in the map keep their labels; only the record and the merged_label entries pointing at it
// are cleared.
void drop_merged(int m) {
  LayoutWork& w = W();
  w.mrec(m).label = 0;
  for (int i = 1; i <= 255; ++i)
    if (w.merged_label[i] == m) w.merged_label[i] = 0;
}

}  // namespace

// Keeps a record only if it is sizeable and also reaches past the outer tenth of the map, is
// text-heavy away from the edges, is more than 7 cells wide, or has a width at least a tenth of
// its height. With 200 cells, a picture spanning cells 2 to 8, 100 rows tall, with 100 other and 5
// text cells, fails every test and is dropped.
void region_drop_noise() {
  LayoutWork& w = W();
  for (int m = 1; m <= 255; ++m) {
    const PageRegion& r = w.mrec(m);
    if (!r.label) continue;
    const bool sizeable = r.line_height > 2 || r.region_class == kClassText ||
                          r.text_cells + r.other_cells > 30 || r.other_cells < 10 * r.text_cells;
    bool keep = false;
    if (sizeable) {
      keep = (r.right >= w.cells / 10 && w.cells - r.left >= w.cells / 10) ||
             (r.text_cells >= 5 * r.other_cells && r.left <= w.cells - 5 && r.right > 4) ||
             r.right - r.left > 7 || 10 * (r.right - r.left) >= r.bottom - r.top;
    }
    if (!keep) drop_merged(m);
  }
}

// With dpi 300, a class-0 record narrower than 18 cells is dropped.
void drop_narrow_nontext() {
  LayoutWork& w = W();
  for (int m = 1; m <= 255; ++m) {
    PageRegion& r = w.mrec(m);
    if (r.label && r.region_class == 0 && r.right - r.left < w.dpi / 16) drop_merged(m);
  }
}

// Drops a record when scans up to 24 rows above and below it and 16 cells to each side all meet
// the same foreign record, and that record is class 0. Text records with at least 300 text and
// texture cells are never dropped here.
void drop_enclosed_regions() {
  LayoutWork& w = W();
  for (int m = 1; m <= 255; ++m) {
    const PageRegion& r = w.mrec(m);
    if (!r.label) continue;
    if (r.region_class == kClassText && r.texture_cells + r.text_cells >= 300) continue;
    int around = -1;
    bool enclosed = true;
    auto see = [&](int y, int x) {
      const int l = w.merged_at(y, x);
      if (!l || l == m) return false;
      if (around < 0) around = l;
      if (l != around || w.mrec(l).region_class != 0) enclosed = false;
      return true;
    };
    auto scan = [&](int dy, int dx, int limit) {
      bool found = false;
      for (int k = 1; k <= limit && !found && enclosed; ++k) {
        if (dy) {
          const int y = dy < 0 ? r.top - k : r.bottom + k;
          if (y < 0 || y >= w.rows) break;
          for (int x = r.left; x <= r.right; ++x) found |= see(y, x);
        } else {
          const int x = dx < 0 ? r.left - k : r.right + k;
          if (x < 0 || x >= w.cells) break;
          for (int y = r.top; y <= r.bottom; ++y) found |= see(y, x);
        }
      }
      // A direction that finds nothing before the limit or the map edge means the record is not
      // enclosed, so records at the map edge always stay.
      if (!found) enclosed = false;
    };
    scan(-1, 0, 24);
    scan(1, 0, 24);
    scan(0, -1, 16);
    scan(0, 1, 16);
    if (enclosed && around > 0) drop_merged(m);
  }
}

// A horizontal rule at most 6 rows tall, clear of the five top rows and the five bottom rows,
// becomes a new picture region unless it lies inside an existing merged box. The new region gets
// the next region number, is stored in both tables and maps to itself. first_rule_region holds the
// first such number, or 0 if none was added.
void add_rule_regions() {
  LayoutWork& w = W();
  w.first_rule_region = 0;
  for (int i = 0; i < w.horizontal_rule_count; ++i) {
    const RuleBox& rule = w.horizontal_rules[i];
    if (rule.last_row - rule.first_row > 5 || rule.first_row <= 4 || rule.last_row > w.rows - 1 - 5) continue;
    bool inside = false;
    for (int m = 1; m <= 255 && !inside; ++m) {
      const PageRegion& r = w.mrec(m);
      if (!r.label) continue;
      if (rule.first_row <= r.bottom && rule.last_row >= r.top && rule.left >= r.left && rule.right <= r.right)
        inside = true;
    }
    if (inside) continue;
    // Labels are bytes, so no region is added past 255.
    if (w.region_count >= 255) break;
    const int label = ++w.region_count;
    PageRegion rec{};
    rec.label = static_cast<uint8_t>(label);
    rec.region_class = kClassPicture;
    rec.top = rule.first_row;
    rec.bottom = rule.last_row;
    rec.left = rule.left;
    rec.right = rule.right;
    rec.line_height = 1;
    w.region(label) = rec;
    w.mrec(label) = rec;
    w.merged_label[label] = static_cast<uint8_t>(label);
    if (!w.first_rule_region) w.first_rule_region = label;
  }
}

// ---- borders ---------------------------------------------------------------------------------

void close_region_borders() {
  // For each row, finds each run of one or two cells before a closing cell and splits it at the
  // vertical-map column with the lowest value, read from the vertical row for y / 4. Cells left of
  // the split take the label on their left. Cells right of it take the closing label, or 0 when
  // the run ends the row.
  LayoutWork& w = W();
  for (int y = 0; y < w.rows; ++y) {
    const int vr = std::min(y / 4, w.vrows - 1);
    const uint8_t* const row = w.label_map + long{y} * w.cells;
    int x = 0;
    while (true) {
      x = skip_bytes_with(row, x, w.cells, 0xFF);
      if (x >= w.cells) break;
      const int start = x;
      x = skip_bytes_without(row, x, w.cells - 1, 0xFF);
      // x: the closing cell (labelled, or the row's last cell).
      const int end = x - 1;
      const int length = end - start + 1;
      const bool closed_by_label = w.label(y, x) != 0;
      // An unclosed run at the row's end pushes x past the row, so the loop ends after this run.
      if (x == w.cells - 1 && !closed_by_label) ++x;
      if (length < 1 || length > 2) {
        // A zero-length run would leave x at start, so x steps on to avoid stopping on the same
        // cell.
        if (x == start) ++x;
        continue;
      }
      int m = 255, first = 0, later = 0;
      for (int k = 0; k < 2 * length; ++k) {
        const int c = 2 * start + k;
        if (c >= w.columns || vr < 0) break;
        const int v = w.vmap(c, vr);
        if (v < m) {
          m = v;
          first = k;
          later = 0;
        } else if (v == m) {
          ++later;
        }
      }
      // b counts vertical-map columns, two per cell, and lies at the first lowest value plus half
      // of the later equal ones. For values 5, 3, 3, 7, first is 1 and later is 1, so b is 1 and
      // the split falls in the run's first cell, in its right half.
      const int b = first + later / 2;
      const int split = start + b / 2;
      const bool left_half = (b % 2) == 0;
      auto halves = [&](int c) { return c >= 0 && c < w.cells ? (w.cell(y, c) & kCellHalves) : 0; };
      // A run that starts at column 0 has no label on its left to extend.
      if (start > 0) {
        for (int c = start; c <= split; ++c) {
          if (halves(c)) {
            w.gap(y, c) |= static_cast<uint8_t>(halves(c));
            break;
          }
          if (c == split) {
            if (b >= 2 || !halves(c + 1)) w.gap(y, c) = left_half ? 8 : 4;
          } else {
            w.label(y, c) = w.label(y, c - 1);
            w.gap(y, c) = 0;
          }
        }
      }
      // A cell whose cell map has half bits stops the walk in either direction, and those bits are
      // copied into its gap byte.
      for (int c = end; c >= split; --c) {
        if (halves(c)) {
          w.gap(y, c) |= static_cast<uint8_t>(halves(c));
          break;
        }
        if (c == split) {
          if (b >= 2 || (x >= 2 && !halves(c - 1))) {
            w.gap(y, c) = left_half ? 2 : 1;
            w.label(y, c) = 0;
          }
        } else {
          w.label(y, c) = closed_by_label ? w.label(y, c + 1) : 0;
          w.gap(y, c) = 0;
        }
      }
    }
  }
}
