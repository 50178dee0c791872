#include "5_glyphs/cut_candidates.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/glyph_image.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"

namespace {

CutTable table_instance;

// Thrown by cut_table_add for a 15th interior cut; caught by the window
// search, which keeps the cuts found. It never reaches the engine's error
// exit.
struct CutTableFull {};

bool search_guard_armed = false;

uint16_t path_column_sum(const CutEntry& e) {
  long sum = 0;
  for (int r = 0; r < e.rows_filled; ++r) sum += e.path[r];
  return static_cast<uint16_t>(std::min(sum, 0xFFFFL));
}

bool same_path(const CutEntry& a, const CutEntry& b) {
  return a.rows_filled == b.rows_filled &&
         std::memcmp(a.path, b.path, sizeof(GlyphCutColumn) * a.rows_filled) == 0;
}

void put_rows(int rows, int column) {
  CutTable& t = table_instance;
  CutEntry& e = t.entries[t.current];
  const int value = std::max(column + t.window_start, 0);
  for (int i = 0; i < rows && e.rows_filled < t.path_rows; ++i)
    e.path[e.rows_filled++] = static_cast<GlyphCutColumn>(std::min(value, 0xFFFF));
}

// Closes the entry being filled: sorts it in among the interior cuts, or
// drops it into an equal one. Entry 0 is never closed.
void close_current() {
  CutTable& t = table_instance;
  if (t.current == 0) return;
  CutEntry cur = t.entries[t.current];
  cur.column_sum = path_column_sum(cur);
  t.entries[t.current] = cur;
  for (int i = 1; i < t.current; ++i) {
    CutEntry& e = t.entries[i];
    if (e.column_sum == cur.column_sum && same_path(e, cur)) {
      e.strength = std::min(e.strength, cur.strength);
      --t.count;
      --t.current;
      // The dropped entry's slot stays behind the count, free for the next.
      return;
    }
    if (e.column_sum > cur.column_sum) {
      for (int j = t.current; j > i; --j) t.entries[j] = t.entries[j - 1];
      t.entries[i] = cur;
      return;
    }
  }
}

}  // namespace

CutTable& cut_table() { return table_instance; }

void cut_table_bind(GlyphCutColumn* storage, int rows) {
  CutTable& t = table_instance;
  t.storage = storage;
  t.path_rows = std::max(rows, 0);
  cut_table_add(0, 0, 0);
}

int cut_table_add(int column, int rows, int strength) {
  CutTable& t = table_instance;
  if (column == 0 && rows == 0) {
    for (int i = 0; i < kCutTableEntries; ++i) {
      t.entries[i] = CutEntry{};
      t.entries[i].path = t.storage ? t.storage + static_cast<long>(i) * t.path_rows : nullptr;
    }
    if (t.storage) std::memset(t.storage, 0, sizeof(GlyphCutColumn) * t.path_rows);
    t.entries[0].rows_filled = static_cast<uint16_t>(t.path_rows);
    t.count = 0;
    t.current = 0;
    t.window_start = 0;
    if (t.segment_count) *t.segment_count = 0;
    return 1;
  }
  if (strength >= 0 && t.count + 1 > kCutMaxInterior) {
    // The full table keeps its cuts; the one being filled is closed so that
    // it takes its place among them.
    close_current();
    if (t.count + 1 > kCutMaxInterior) {
      t.count = std::min(t.count, kCutMaxInterior);
      if (search_guard_armed) throw CutTableFull{};
      return 0;
    }
  } else {
    close_current();
  }
  if (strength == -2) {
    --t.count;
    return 1;
  }
  const int index = t.count + 1;
  if (index >= kCutTableEntries) return 0;
  t.count = index;
  t.current = index;
  CutEntry& e = t.entries[index];
  e.strength = static_cast<int16_t>(strength < 0 ? 0 : strength);
  e.column_sum = 0;
  e.rows_filled = 0;
  put_rows(rows, column);
  return 1;
}

void cut_path_extend(int rows, int column) { put_rows(rows, column); }

void cut_path_diagonal(int rows, int from, int to) {
  for (int k = 0; k < rows; ++k) put_rows(1, from + div_round(k * (to - from), rows + 1));
}

// ---- the window search --------------------------------------------------------------------------

namespace {

// The window under search and its measures (piece terms: X columns, H rows).
struct Window {
  GlyphImage* image;
  const PolyProfile* top;         // fine fit of the top profile (distance from the top)
  const PolyProfile* bottom;      // fine fit of the bottom profile (distance from the bottom)
  const PolyProfile* top_depth;   // their depth forms; peaks are notches
  const PolyProfile* bottom_depth;
  const PolyProfile* ink;         // column-ink fit
  const int8_t* ink_samples;      // ink per column
  const int8_t* top_samples;      // top profile per column
  const int8_t* crossings;        // ink runs per column
  int X, H;
  int height, offset, band;       // scaled height, scaled offset, their difference
  int found;                      // cuts added by this window's search
};

int last_of(const PolyProfile* p) { return p->vertex_count - 1; }

int ink_at(const Window& w, int c) {
  if (c < 0 || c >= w.X) return 0;
  return w.ink_samples[c];
}

void add_cut(Window& w, int column, int rows, int strength) {
  cut_table_add(column, rows, strength);
  ++w.found;
}

// Peaks of a fit as vertex indices.
int fit_peaks(const PolyProfile* p, uint8_t* out) { return poly_count_peaks(out, p); }

// Last peak at or before column x; -1 when none.
int last_peak_at_or_before(const PolyProfile* p, int x) {
  uint8_t peaks[kPolyMaxPeaks];
  const int n = fit_peaks(p, peaks);
  int found = -1;
  for (int i = 0; i < n; ++i)
    if (p->pos[peaks[i]] <= x) found = peaks[i];
  return found;
}

int first_peak_at_or_after(const PolyProfile* p, int x) { return profile_first_peak_ge(p, x); }

// A straight stroke edge through column x of the fit, at least 45/128 of
// `length` long.
int edge_is_straight_stem(const PolyProfile* fit, int column, int length) {
  if (fit->vertex_count < 2) return 0;
  const int before = last_peak_at_or_before(fit, column);
  const int after = first_peak_at_or_after(fit, column);
  const int first = before < 0 ? 0 : before;
  const int last = after < 0 ? last_of(fit) : after;
  if (first >= last) return 0;
  const int fall = before < 0 ? -35 : -50;
  const int rise = after < 0 ? 35 : 50;
  int start = first;
  for (int i = first; i < last; ++i)
    if (fit->angle[i] <= fall) {
      start = i + 1;
      break;
    }
  int end = last;
  for (int i = last - 1; i >= first; --i)
    if (fit->angle[i] >= rise) {
      end = i;
      break;
    }
  if (end <= start) return 0;
  if (fit->pos[end] <= column) return 0;
  if ((fit->pos[end] - fit->pos[start]) * 128 < 45 * length) return 0;
  return poly_mean_abs_angle(fit, start, end) < 10;
}

// The column a valley cut moves to from `column`, within `distance`.
int cut_valley_column(const Window& w, int column, int distance) {
  const PolyProfile* f = w.ink;
  int before = -1;
  int after = -1;
  for (int i = 0; i < f->vertex_count; ++i) {
    if (f->pos[i] < column) before = i;
    if (f->pos[i] > column && after < 0) after = i;
  }
  if (before >= 0 && column - f->pos[before] > distance) before = -1;
  if (after >= 0 && f->pos[after] - column > distance) after = -1;
  if (before < 0 && after < 0) return column;
  int pick = before;
  if (pick < 0 || (after >= 0 && f->value[after] < f->value[before])) pick = after;
  if (ink_at(w, column) < f->value[pick]) return column;
  if (before >= 0 && after >= 0 && f->value[before] == f->value[after])
    return (f->pos[before] + f->pos[after]) / 2;
  return f->pos[pick];
}

// The last column-ink peak at or before x; -1 when none.
int ink_peak_before(const Window& w, int x) { return last_peak_at_or_before(w.ink, x); }

// A notch in one half (0 top, 1 bottom) of the part between the strokes
// left and right of x: the cut follows it in that half and runs at x in
// the other.
int cut_stem_notch(Window& w, int x, int half, bool near_peak) {
  const PolyProfile* f = w.ink;
  const int H = w.H;
  int left = -1;
  if (near_peak) {
    left = ink_peak_before(w, x);
  } else {
    for (int i = 0; i < f->vertex_count; ++i)
      if (f->pos[i] <= x && f->value[i] * 128 >= 115 * H) left = i;
  }
  int right = -1;
  for (int i = 0; i < f->vertex_count; ++i)
    if (f->pos[i] >= x && f->value[i] * 128 >= 115 * H) {
      right = i;
      break;
    }
  if (left < 0 || right < 0) return 0;
  for (int s : {left, right}) {
    if (f->value[s] * 100 < 90 * H) return 0;
    if (std::abs(f->pos[s] - x) * 128 > 102 * H) return 0;
  }
  if (near_peak && (x - f->pos[left]) * 128 > 90 * (H - w.offset)) return 0;
  const int c0 = f->pos[left];
  const int c1 = f->pos[right];
  if (c1 - c0 < 2) return 0;
  const int mid = H / 2;
  const int r0 = half == 0 ? 0 : mid;
  const int r1 = half == 0 ? mid - 1 : H - 1;
  if (r1 - r0 < 1) return 0;
  BlockHeader* mark = page_heap_top();
  auto* part = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
  if (!part) return 0;
  // Transposed window: its rows are piece columns, its columns piece rows.
  glyph_extract_rect(part, w.image, c0, r0, c1, r1);
  int result = 0;
  if (part->header.rows > 0) {
    // The side facing the middle: from below for the top half, from above
    // for the bottom half.
    const int side = half == 0 ? 1 : 0;
    glyph_build_edge_profile(part, side);
    const EdgeProfileSet& set = side == 0 ? part->left : part->right;
    const PolyProfile* depth = &set.depth;
    uint8_t peaks[kPolyMaxPeaks];
    const int n = fit_peaks(depth, peaks);
    if (n == 2 || n == 3) {
      int lf[3], rf[3];
      for (int i = 0; i < n; ++i) poly_peak_feet(depth, peaks[i], &lf[i], &rf[i]);
      if (depth->value[rf[0]] != 0 && depth->value[lf[1]] != 0) {
        auto width = [&](int i) { return depth->pos[rf[i]] - depth->pos[lf[i]]; };
        int take = 0;
        if (width(0) > width(1)) {
          take = 1;
          if (n == 3 && width(2) < width(1)) take = -1;
        }
        if (take >= 0) {
          const int column = c0 + depth->pos[peaks[take]];
          if (half == 0) {
            add_cut(w, column, mid, 0);
            cut_path_extend(H - mid, x);
          } else {
            add_cut(w, x, mid, 0);
            cut_path_extend(H - mid, column);
          }
          result = 1;
        }
      }
    }
  }
  page_heap_pop_to(mark);
  return result;
}

// A shallow bottom notch right of the top notch at x that ends the stroke
// run: its column and fine value; 0 when none.
int stroke_run_end(const Window& w, int x, int* e, int* f) {
  const PolyProfile* d = w.bottom_depth;
  const int j = first_peak_at_or_after(d, x);
  if (j < 0) return 0;
  const int depth = d->value[j];
  if (depth * 128 > 58 * w.height || depth <= 1 || 2 * depth > w.band) return 0;
  if ((d->pos[j] - x) * 128 > 90 * w.band) return 0;
  const int prev = last_peak_at_or_before(d, x);
  const int from = d->pos[prev < 0 ? 0 : prev];
  if ((d->pos[j] - from) * 128 < 90 * w.height) return 0;
  *e = d->pos[j];
  *f = w.bottom->value[j];
  return 1;
}

// A deep top notch at x (vertex k) whose left stroke is a full column-ink
// peak: a stepped or diagonal cut down to a shallow bottom notch.
int cut_two_notches(Window& w, int x, int k) {
  const int H = w.H;
  const PolyProfile* f = w.ink;
  const int lp = ink_peak_before(w, x);
  if (lp < 0 || f->value[lp] * 100 < 85 * H) return 0;
  if ((x - f->pos[lp]) * 128 > 90 * (H - w.offset)) return 0;
  int e = 0, fv = 0;
  if (!stroke_run_end(w, x, &e, &fv)) return cut_stem_notch(w, x, 1, true);
  const PolyProfile* t = w.top;
  int v = -1;
  for (int i = k; i < t->vertex_count; ++i)
    if (t->value[i] <= H - fv - 2) {
      v = i;
      break;
    }
  if (v < 0) return 0;
  if (t->pos[v] < e) {
    if (v == 0) return 0;
    const int c0 = t->pos[v - 1];
    const int down = H - (e - c0 - 1) - fv;
    if (down * 128 <= 38 * H || e - c0 - 1 < 0) return 0;
    add_cut(w, c0, down, 0);
    cut_path_diagonal(e - c0 - 1, c0, e);
    cut_path_extend(fv, e);
    return 1;
  }
  if (ink_at(w, e) * 128 <= 19 * H) {
    add_cut(w, e, H, 0);
    return 1;
  }
  int iv = -1;
  for (int i = 0; i < f->vertex_count; ++i)
    if (f->pos[i] < e) iv = i;
  if (iv < 0 || f->value[iv] > ink_at(w, e)) return 0;
  const int back = e - f->pos[lp];
  if ((e - f->pos[iv]) * 100 >= 30 * back) return 0;
  const int c = f->pos[iv];
  const int down = std::clamp<int>(w.top_samples[c], 0, H);
  const int middle = std::max(H - down - fv, 0);
  add_cut(w, c, down, 0);
  cut_path_diagonal(middle, c, e);
  cut_path_extend(H - down - middle, e);
  return 1;
}

// The notch at vertex k of the fit bends in from both shoulders.
int notch_sides_bend(const Window& w, const PolyProfile* fit, int k, bool strict) {
  const int last = last_of(fit);
  if (k <= 0 || k >= last) return 0;
  int lf = 0;
  for (int i = k - 1; i > 0; --i)
    if (fit->turn[i] <= 0) {
      lf = i;
      break;
    }
  int rf = last;
  for (int i = k + 1; i < last; ++i)
    if (fit->turn[i] <= 0) {
      rf = i;
      break;
    }
  if (rf != last) {
    const int right = fit->pos[rf] - fit->pos[k];
    const int left = fit->pos[k] - fit->pos[lf];
    if ((right - left) * 128 > 26 * w.X) return 0;
  }
  int ls = lf;
  for (int i = lf; i < k; ++i)
    if (fit->value[i] < fit->value[ls]) ls = i;
  int rs = rf;
  for (int i = rf; i > k; --i)
    if (fit->value[i] < fit->value[rs]) rs = i;
  if (strict) {
    const int H = w.H;
    if ((fit->value[k] - w.height) * 128 > 77 * w.band) return 0;
    if (fit->value[ls] > H - w.height + 2 || fit->value[rs] > H - w.height + 2) return 0;
    if (!poly_turns_nonneg(fit, ls, k) && !poly_turns_nonpos(fit, ls, k)) return 0;
    if (!poly_turns_nonneg(fit, k, rs) && !poly_turns_nonpos(fit, k, rs)) return 0;
    if (k == ls + 1 && fit->value[ls] > H - w.height - 2 && fit->turn[ls] > 65) return 0;
  }
  const int steep = w.H >= 2 * w.X ? 15 : 10;
  if (poly_mean_angle(fit, ls, k) < steep) return 0;
  if (poly_mean_angle(fit, k, rs) > -steep) return 0;
  return 1;
}

// The bottom notch that meets the top notch at x (value v): its vertex; -1.
int cut_match_bottom_notch(const Window& w, int x, int v, const uint8_t* peaks, int n) {
  int best = -1;
  int best_distance = 0;
  for (int i = 0; i < n; ++i) {
    const int j = peaks[i];
    const int y = w.bottom_depth->pos[j];
    const int distance = std::abs(y - x);
    if (distance > 3 || distance * 128 > 13 * w.X) continue;
    if (v + w.bottom->value[j] > w.H) continue;
    if (!notch_sides_bend(w, w.bottom, j, true)) continue;
    if (best < 0 || distance < best_distance) {
      best = j;
      best_distance = distance;
    }
  }
  return best;
}

// A joint where the bottom notch at y (vertex j) is the narrowest point of
// a shallow bottom corner: a cut of strength 1.
int cut_bottom_corner(Window& w, int j) {
  const int H = w.H;
  const PolyProfile* b = w.bottom;
  if (H < w.height + (w.band >> 2)) return 0;
  const int limit = (90 * (H - w.height) - 116) >> 7;
  int first = -1, last = -1;
  for (int i = 0; i < b->vertex_count; ++i)
    if (b->value[i] <= limit) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0 || 2 * (b->pos[last] - b->pos[first]) > w.X) return 0;
  const int y = w.bottom_depth->pos[j];
  const int value = b->value[j];
  if (y * 100 < 45 * value || y > value) return 0;
  const int level = H - value;
  int bl = -1;
  for (int c = y - 1; c >= 0; --c)
    if (w.top_samples[c] >= level) {
      bl = c;
      break;
    }
  if (bl >= 0) {
    const int c = level - (y - bl) + (bl == 0 ? 1 : 0);
    if (c * 128 > 38 * H) {
      const int from = bl == 0 ? 0 : bl - 1;
      add_cut(w, from, c, 1);
      cut_path_diagonal(std::max(H - c - value, 0), from, y);
      cut_path_extend(value, y);
      return 1;
    }
  }
  int br = -1;
  for (int c = y; c < w.X; ++c)
    if (w.top_samples[c] >= level) {
      br = c;
      break;
    }
  if (br >= 0 && (br - y) * 128 <= 51 * y && ink_at(w, y) * 128 <= 19 * H) {
    add_cut(w, y, H, 1);
    return 1;
  }
  return 0;
}

// A top-fit vertex near the deep bottom notch at y that the cut can start
// from; -1 when none.
int cut_join_top_vertex(const Window& w, int y, int depth) {
  const PolyProfile* t = w.top;
  if (w.offset * 128 < 26 * w.band) return -1;
  if (std::abs(depth - w.band) * 128 > 38 * w.band) return -1;
  const int level = 96 * w.offset / 128;
  int left = -1;
  for (int i = 0; i < t->vertex_count; ++i)
    if (t->pos[i] <= y && t->value[i] <= level) left = i;
  if (left > 0 && left < last_of(t) && t->angle[left] >= 45)
    ++left;
  else
    left = -1;
  int right = -1;
  const int from = poly_vertex_at_or_after(t, y);
  if (from >= 0)
    for (int i = from; i < t->vertex_count; ++i)
      if (t->value[i] <= level) {
        right = i > 0 && t->angle[i - 1] <= -45 ? i - 1 : -1;
        break;
      }
  int pick = left;
  if (pick < 0 || (right >= 0 && std::abs(t->pos[right] - y) < std::abs(t->pos[left] - y)))
    pick = right;
  if (pick < 0 || 2 * std::abs(t->pos[pick] - y) > w.band) return -1;
  // The part below the offset row must show a straight stroke edge at y.
  BlockHeader* mark = page_heap_top();
  auto* part = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
  if (!part) return -1;
  int ok = 0;
  const int from_row = std::clamp(w.offset, 0, w.H - 1);
  glyph_extract_rect(part, w.image, 0, from_row, w.X - 1, w.H - 1);
  if (part->header.rows > 0) {
    glyph_build_edge_profile(part, 0);
    ok = edge_is_straight_stem(&part->left.fine, y, w.H);
  }
  page_heap_pop_to(mark);
  return ok ? pick : -1;
}

// A top corner from which the ink edge runs down and left to a column of
// two strokes: the vertex after the corner; -1 when none.
int cut_join_top_corner(const Window& w, int y) {
  const PolyProfile* t = w.top;
  const int from = poly_vertex_at_or_after(t, y);
  if (from < 0) return -1;
  int i = -1;
  for (int k = from; k < last_of(t); ++k)
    if (t->angle[k] >= 45) {
      i = k;
      break;
    }
  if (i < 0) return -1;
  const int v = i + 1;
  if (t->pos[v] - y >= w.band) return -1;
  const int row = std::max(t->value[v] - 1, 0);
  const int column = t->pos[v];
  // Transposed: the window's rows are piece columns. Down the piece is
  // along the window's columns, left is up its rows.
  int r_out = 0, c_out = 0;
  glyph_walk_edge(w.image, column, row, 0, &r_out, &c_out);
  if (r_out < column && c_out > row && r_out >= 0 && r_out < w.X && w.crossings[r_out] == 2)
    return v;
  return -1;
}

// The valley cut: down column `start` for `rows` rows, then at the valley
// column near it for the rest.
void valley_cut(Window& w, int start, int rows, int near) {
  const int valley = cut_valley_column(w, near, w.band / 2);
  add_cut(w, start, rows, 0);
  cut_path_extend(w.H - rows, valley);
}

void top_notches(Window& w, const uint8_t* top_peaks, int n_top, const uint8_t* bottom_peaks,
                 int n_bottom) {
  const int H = w.H;
  for (int i = 0; i < n_top; ++i) {
    const int k = top_peaks[i];
    const int x = w.top_depth->pos[k];
    const int d = w.top_depth->value[k];
    const int v = w.top->value[k];
    if (v >= H) {
      add_cut(w, x, H, 0);
      continue;
    }
    if (2 * d >= w.band && 4 * v >= 3 * w.band) {
      if (cut_two_notches(w, x, k)) continue;
      if (edge_is_straight_stem(w.bottom, x, H)) {
        const int start = w.top_depth->angle[k] == 0 ? x + w.top_depth->run[k] / 2 : x;
        valley_cut(w, start, v - v / 3, start);
      }
    } else if (n_bottom > 0 && notch_sides_bend(w, w.top, k, false)) {
      const int j = cut_match_bottom_notch(w, x, v, bottom_peaks, n_bottom);
      if (j >= 0) {
        const int y = w.bottom_depth->pos[j];
        const int depth = w.bottom->value[j];
        add_cut(w, x, v, 0);
        cut_path_diagonal(std::max(H - v - depth, 0), x, y);
        cut_path_extend(depth, y);
      }
    }
  }
}

bool single_pixel_near(const Window& w, int y) {
  for (int c = y - 1; c <= y + 1; ++c)
    if (c >= 0 && c < w.X && ink_at(w, c) == 1) return true;
  return false;
}

void bottom_notches(Window& w, const uint8_t* bottom_peaks, int n_bottom) {
  const int H = w.H;
  for (int i = 0; i < n_bottom; ++i) {
    const int j = bottom_peaks[i];
    const int y = w.bottom_depth->pos[j];
    const int depth = w.bottom_depth->value[j];
    const int value = w.bottom->value[j];
    const bool shallow = 2 * depth < w.band || 4 * value < 3 * w.band;
    if (shallow) {
      if (i == 0 && depth * 128 < 38 * w.height) {
        cut_bottom_corner(w, j);
      } else if (w.found == 0 && (value - w.height) * 128 <= 77 * w.band &&
                 notch_sides_bend(w, w.bottom, j, true) && single_pixel_near(w, y)) {
        add_cut(w, y, H, 0);
      }
      continue;
    }
    if (H - value < w.offset) continue;
    int t = cut_join_top_vertex(w, y, depth);
    if (t < 0 && w.band >= 3) t = cut_join_top_corner(w, y);
    if (t >= 0) {
      const int tc = w.top->pos[t];
      const int down = std::clamp<int>(w.top->value[t], 0, H);
      add_cut(w, tc, down, 0);
      cut_path_extend(std::max(H - down - value, 0), (tc + y) / 2);
      cut_path_extend(value, y);
    } else if (edge_is_straight_stem(w.top, y, H)) {
      if (!cut_stem_notch(w, y, 0, false)) valley_cut(w, y, value - value / 3, y);
    }
  }
}

// Full strokes with a thin valley between them: a sure cut in the middle.
void cut_valley_pairs(Window& w) {
  const int H = w.H;
  const PolyProfile* f = w.ink;
  uint8_t peaks[kPolyMaxPeaks];
  const int n = fit_peaks(f, peaks);
  for (int i = 0; i + 1 < n; ++i) {
    const int a = peaks[i], b = peaks[i + 1];
    if (f->value[a] * 128 < 115 * H || f->value[b] * 128 < 115 * H) continue;
    int low = a + 1;
    for (int k = a + 1; k < b; ++k)
      if (f->value[k] < f->value[low]) low = k;
    if (low >= b || f->value[low] * 128 > 26 * H) continue;
    const int ca = f->pos[a], cb = f->pos[b];
    bool flat = true;
    for (const PolyProfile* d : {w.top_depth, w.bottom_depth})
      for (int k = 0; k < d->vertex_count; ++k)
        if (d->pos[k] > ca && d->pos[k] < cb && d->value[k] > 1) flat = false;
    if (!flat) continue;
    int first = -1, last = -1;
    for (int c = ca; c <= cb; ++c)
      if (2 * ink_at(w, c) <= H) {
        if (first < 0) first = c;
        last = c;
      }
    if (first < 0) continue;
    const int column = (first + last) / 2;
    if (edge_is_straight_stem(w.top, column, H) && edge_is_straight_stem(w.bottom, column, H))
      add_cut(w, column, H, 0);
  }
}

// Wide windows of four or more strokes: sure cuts in the thin valleys of
// an even run of strokes (an "m" touching an "n").
void cut_ink_valleys(Window& w) {
  const int H = w.H;
  const int X = w.X;
  if (X <= 2 * H) return;
  const PolyProfile* f = w.ink;
  uint8_t peaks[kPolyMaxPeaks];
  const int n = fit_peaks(f, peaks);
  if (n < 4) return;
  if (f->value[peaks[0]] * 128 < 102 * H || f->value[peaks[n - 1]] * 128 < 102 * H) return;
  const PolyProfile* d = w.top_depth;
  int deep_first = -1, deep_last = -1;
  for (int k = 1; k < d->vertex_count; ++k)
    if (d->value[k] * 128 >= 58 * H) {
      if (deep_first < 0) deep_first = k;
      deep_last = k;
    }
  if (deep_first < 0) return;
  const int p1 = d->pos[deep_first] * 128, p2 = d->pos[deep_last] * 128;
  if (p1 < 19 * X || p1 > 45 * X || p2 < 83 * X || p2 > 109 * X) return;
  for (int i = 0; i + 1 < n; ++i) {
    const int a = peaks[i], b = peaks[i + 1];
    if (f->value[a] * 128 < 102 * H || f->value[b] * 128 < 102 * H) continue;
    int low = -1;
    for (int k = a + 1; k < b; ++k)
      if (low < 0 || f->value[k] < f->value[low]) low = k;
    if (low < 0 || f->value[low] * 128 > 45 * H) continue;
    const int pos = f->pos[low] * 128;
    if (pos < 51 * X || pos > 77 * X) continue;
    add_cut(w, f->pos[low], H, 0);
  }
}

// Nothing found: a thin joint that erosion opens gives a sure cut.
void cut_by_erosion(Window& w) {
  BlockHeader* mark = page_heap_top();
  auto* eroded =
      static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
  if (eroded && glyph_erode(eroded, w.image) > 0) {
    glyph_row_ink_profile(eroded);
    const PolyProfile* f = &eroded->row_ink.fine;
    int empty = -1;
    int empties = 0;
    for (int k = 1; k < last_of(f); ++k)
      if (f->value[k] == 0) {
        ++empties;
        empty = k;
      }
    if (empties == 1) {
      const int c = f->pos[empty];
      const int rows = eroded->row_ink.count;
      int next = rows;
      for (int r = c + 1; r < rows; ++r)
        if (eroded->row_ink.samples[r] > 0) {
          next = r;
          break;
        }
      page_heap_pop_to(mark);
      add_cut(w, (c + next) / 2, w.H, 0);
      return;
    }
  }
  page_heap_pop_to(mark);
}

// The cheapest meeting of a top and a bottom notch near column c: 1 with
// their vertices.
int cut_pair_cost(const Window& w, int c, int* top_vertex, int* bottom_vertex) {
  const PolyProfile* t = w.top;
  const PolyProfile* b = w.bottom;
  const int H = w.H;
  long best = -1;
  for (int i = 1; i < last_of(t); ++i)
    for (int j = 1; j < last_of(b); ++j) {
      const int dc = t->pos[i] - b->pos[j];
      if (2 * std::abs(dc) > H) continue;
      if (t->value[i] + b->value[j] > H) continue;
      const long miss = H - t->value[i] - b->value[j];
      const long cost = long{dc} * dc + 2 * (std::abs(t->pos[i] - c) + std::abs(b->pos[j] - c)) +
                        miss * miss;
      if (best < 0 || cost < best) {
        best = cost;
        *top_vertex = i;
        *bottom_vertex = j;
      }
    }
  if (best < 0) return 0;
  const long half = H / 2;
  return best < half * half + 4L * t->value[last_of(t)];
}

// Cuts of strength 1 one letter width (4/5 of the band) from each sure cut.
void cut_spacing(Window& w) {
  CutTable& table = cut_table();
  const int D = div_round(4 * w.band, 5);
  if (D <= 0) return;
  int sure[kCutTableEntries + 2];
  int n = 0;
  sure[n++] = 0;
  sure[n++] = w.X;
  for (int i = 1; i <= table.count && n < kCutTableEntries + 2; ++i) {
    const CutEntry& e = table.entries[i];
    if (e.strength != 0 || e.rows_filled == 0) continue;
    const int c = e.path[0] - table.window_start;
    if (c > 0 && c < w.X) sure[n++] = c;
  }
  for (int s = 0; s < n; ++s)
    for (int c : {sure[s] + D, sure[s] - D}) {
      if (c < 0 || c >= w.X) continue;
      int ti = 0, bi = 0;
      if (!cut_pair_cost(w, c, &ti, &bi)) continue;
      const int tv = std::clamp<int>(w.top->value[ti], 0, w.H);
      const int bv = std::clamp<int>(w.bottom->value[bi], 0, w.H - tv);
      add_cut(w, w.top->pos[ti], tv, 1);
      cut_path_diagonal(w.H - tv - bv, w.top->pos[ti], w.bottom->pos[bi]);
      cut_path_extend(bv, w.bottom->pos[bi]);
    }
}

// Width between the nearest cuts of strength up to 2 either side of c.
int cut_gap_width(const Window& w, int c) {
  const CutTable& t = cut_table();
  int left = 0;
  int right = w.X;
  for (int i = 1; i <= t.count; ++i) {
    const CutEntry& e = t.entries[i];
    if (e.strength > 2 || e.rows_filled == 0) continue;
    long sum = 0;
    for (int r = 0; r < e.rows_filled; ++r) sum += e.path[r];
    const int column = static_cast<int>(sum / e.rows_filled) - t.window_start;
    if (column <= c) left = std::max(left, column);
    if (column > c) right = std::min(right, column);
  }
  return right - left;
}

// Weak cuts in the ink valleys between strokes.
void cut_stroke_valleys(Window& w) {
  const PolyProfile* f = w.ink;
  uint8_t peaks[kPolyMaxPeaks];
  const int n = fit_peaks(f, peaks);
  for (int i = 0; i + 1 < n; ++i) {
    const int a = peaks[i], b = peaks[i + 1];
    int low = -1;
    for (int k = a + 1; k < b; ++k)
      if (low < 0 || f->value[k] < f->value[low]) low = k;
    if (low < 0 || f->angle[low] <= 9) continue;
    const int lower_peak = std::min(f->value[a], f->value[b]);
    if (4 * (lower_peak - f->value[low]) < w.band) continue;
    const int c = f->pos[low];
    if (c < 0 || c >= w.X) continue;
    if (w.crossings[c] < 2)
      add_cut(w, c, w.H, 2);
    else if (cut_gap_width(w, c) > w.band)
      add_cut(w, c, w.H, 3);
  }
}

void search_window(Window& w, uint8_t* top_peaks, uint8_t* bottom_peaks) {
  const int n_top = fit_peaks(w.top_depth, top_peaks);
  const int n_bottom = fit_peaks(w.bottom_depth, bottom_peaks);
  top_notches(w, top_peaks, n_top, bottom_peaks, n_bottom);
  bottom_notches(w, bottom_peaks, n_bottom);
  cut_valley_pairs(w);
  cut_ink_valleys(w);
  if (w.found == 0) cut_by_erosion(w);
  cut_spacing(w);
  cut_stroke_valleys(w);
}

}  // namespace

void find_cut_candidates(GlyphImage* window, uint8_t* top_peaks, uint8_t* bottom_peaks) {
  Window w{};
  w.image = window;
  w.top = &window->left.fine;
  w.bottom = &window->right.fine;
  w.top_depth = &window->left.depth;
  w.bottom_depth = &window->right.depth;
  w.ink = &window->row_ink.fine;
  w.ink_samples = window->row_ink.samples;
  w.top_samples = window->left.samples;
  w.crossings = window->crossings.crossings;
  w.X = std::min<int>(window->header.rows, 64);
  w.H = window->header.width;
  w.height = window->header.top;
  w.offset = window->header.left;
  w.band = w.height - w.offset;
  if (w.X < 1 || w.H < 1 || w.top->vertex_count < 1 || w.bottom->vertex_count < 1 ||
      w.ink->vertex_count < 1)
    return;
  BlockHeader* mark = page_heap_top();
  const bool outer = search_guard_armed;
  search_guard_armed = true;
  try {
    search_window(w, top_peaks, bottom_peaks);
  } catch (const CutTableFull&) {
    page_heap_pop_to(mark);
  }
  search_guard_armed = outer;
}
