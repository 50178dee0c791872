// The white-path search: a staircase of white pixels from a bottom row up
// to a top bound, between two touching characters, and the two cutters
// along it (see classify.h).
//
// Path buffer: entry 0 is the start (bottom) row; each vertex adds x, y,
// x, y; the path closes with xf, top + 1, xf, where the end pointer points.
// The cut column of rows y(k) + 1 .. y(k - 1) is x(k), that of rows
// top + 1 .. y(n) is xf.
#include <algorithm>
#include <cstring>

#include "1_base/heap.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/classify.h"

namespace {

// A white run first .. last of one row that continues upward, its weight for choosing among
// branches, and whether it has been tried.
struct WhiteRun {
  int16_t first;
  int16_t last;
  int16_t weight;
  uint8_t taken;
};

// A branch point holds at most 15 runs, and finding a 16th fails the search; past kLevels nested
// branches or kMaxNodes calls in all, a branch gives up.
constexpr int kLevels = 8;
constexpr int kRunsPerLevel = 16;
constexpr int kMaxNodes = 1000;

struct SearchState {
  const uint8_t* bits = nullptr;
  int bytes_per_row = 0;
  int top = 0;     // T: rows at or above are not visited
  // left and right lie outside the walk: runs are widened sideways only while strictly between
  // them.
  int left = 0;    // L
  int right = 0;   // R
  int bottom = 0;  // B
  int nodes = 0;
  int result = 0;
  // drift adds up the cut's sideways moves in one direction, and a move the other way starts it
  // again from 0; it may reach w / 2 to the right and -(w / 3) to the left for a start window w
  // wide, 15 and -10 for w 30.
  int drift = 0;
  int max_right_drift = 0;
  int min_left_drift = 0;
  WhiteRun* runs = nullptr;  // kLevels x kRunsPerLevel
  int16_t path[kStrokePathEntries] = {};
  int16_t* end = nullptr;
};
SearchState search;

bool ink(int row, int col) {
  if (col < 0 || col >= 8 * search.bytes_per_row) return false;
  return (search.bits[row * search.bytes_per_row + (col >> 3)] >> (7 - (col & 7))) & 1;
}

int fail_search() {
  search.result = 0;
  search.drift = 0;
  return 0;
}

// Entry 0 holds the start row, so pos 1 means no vertex yet; path[pos - 2] is the x of the last
// vertex's second pair.
bool has_vertex(int pos) { return pos > 1; }
int last_vertex_x(int pos) { return search.path[pos - 2]; }

// Adds vertex (x, y) at pos; false when the buffer is full.
bool add_vertex(int& pos, int x, int y) {
  if (pos > kStrokePathVertexLimit) return false;
  search.path[pos] = static_cast<int16_t>(x);
  search.path[pos + 1] = static_cast<int16_t>(y);
  search.path[pos + 2] = static_cast<int16_t>(x);
  search.path[pos + 3] = static_cast<int16_t>(y);
  pos += 4;
  return true;
}

int pick_leftmost_run(int count, WhiteRun* runs) {
  int best = -1;
  for (int i = 0; i < count; ++i)
    if (!runs[i].taken && (best < 0 || runs[i].first < runs[best].first)) best = i;
  if (best >= 0) runs[best].taken = 1;
  return best;
}

int pick_heaviest_run(int count, WhiteRun* runs) {
  int best = -1;
  for (int i = 0; i < count; ++i)
    if (!runs[i].taken && (best < 0 || runs[i].weight >= runs[best].weight)) best = i;
  if (best >= 0) runs[best].taken = 1;
  return best;
}

// Cut column of each row from the path: rows top + 1 .. path[0].
int cut_column(const int16_t* start, const int16_t* end, int row) {
  // Keeps the row of the vertex before (the start row first) and gives row to vertex k when y(k) <
  // row <= y(k - 1); the closing x, two entries before end, takes every row left over. Path 40, 12
  // 30 12 30, 15 0 15 gives 12 to row 35 and 15 to row 20.
  int previous = start[0];
  for (const int16_t* q = start + 1; q + 1 <= end; q += 4) {
    if (q + 2 == end) return q[0];
    if (row > q[1] && row <= previous) return q[0];
    previous = q[1];
  }
  return *end;
}

bool glyph_pixel(const GlyphImage* g, int r, int c) {
  return (g->header.row(r)[c >> 3] >> (7 - (c & 7))) & 1;
}

}  // namespace

// Stepping back by two from end reads only x entries, which sit at odd indices, and never entry 0,
// the start row.
int find_run_extremes_max(const int16_t* path_start, const int16_t* p) {
  int best = -32000;
  for (const int16_t* q = p; q > path_start; q -= 2) best = std::max<int>(best, *q);
  return best;
}

int find_run_extremes_min(const int16_t* path_start, const int16_t* p) {
  int best = 32000;
  for (const int16_t* q = p; q > path_start; q -= 2) best = std::min<int>(best, *q);
  return best;
}

// Climbs from row toward top, narrowing the window wf .. wl to each row's white run and keeping cf
// .. cl as the columns a straight cut could still take. A run wholly beside that corridor adds a
// vertex at the row below and restarts the corridor in the run. A row split into several white
// runs recurses into them in turn from the same pos, so a failed branch's entries get overwritten.
// Returns 1 once the path closes below top, and otherwise s.result, which callers count as a path
// only when positive.
int run_search_recurse(int row, int wf, int wl, int cf, int cl, int pos, int depth, int flags) {
  SearchState& s = search;
  if (depth == 0) {
    s.path[0] = static_cast<int16_t>(row);
    pos = 1;
    s.nodes = 1;
    s.result = 0;
    s.drift = 0;
    const int w = wl - wf + 1;
    s.max_right_drift = w / 2;
    s.min_left_drift = -(w / 3);
  } else {
    ++s.nodes;
    if (depth >= kLevels || s.nodes > kMaxNodes) return s.result;
  }
  for (int r = row; r > s.top; --r) {
    // The white run(s) of the window in this row.
    int o = -1;
    for (int c = wf; c <= wl; ++c)
      if (!ink(r, c)) {
        o = c;
        break;
      }
    if (o < 0) return s.result;
    // o and i are the window's outermost white pixels, widened along white pixels beyond whichever
    // edge the window's white touches.
    if (o == wf) {
      int c = o - 1;
      while (c > s.left && !ink(r, c)) --c;
      o = c + 1;
    }
    int i = wl;
    while (i >= wf && ink(r, i)) --i;
    if (i == wl) {
      int c = i + 1;
      while (c < s.right && !ink(r, c)) ++c;
      i = c - 1;
    }
    bool several = false;
    for (int c = o; c <= i && !several; ++c) several = ink(r, c);
    if (several) {
      // Branch over the runs that continue upward.
      WhiteRun* runs = s.runs + depth * kRunsPerLevel;
      int n = 0;
      for (int c = o; c <= i;) {
        if (ink(r, c)) {
          ++c;
          continue;
        }
        int e = c;
        while (e + 1 <= i && !ink(r, e + 1)) ++e;
        bool up = r - 1 == s.top;
        for (int x = c; x <= e && !up; ++x) up = !ink(r - 1, x);
        if (up) {
          if (n == kRunsPerLevel - 1) return fail_search();
          // Weight against the corridor: with cf 10 and cl 20, run 4 .. 8 weighs -1, run 15 .. 25
          // weighs 6 and run 12 .. 14 weighs 3.
          int weight;
          if (c < cf)
            weight = e - cf + 1;
          else if (e > cl)
            weight = cl - c + 1;
          else
            weight = e - c + 1;
          runs[n++] = WhiteRun{static_cast<int16_t>(c), static_cast<int16_t>(e),
                               static_cast<int16_t>(weight), 0};
        }
        c = e + 1;
      }
      int positive = 0;
      for (int k = 0; k < n; ++k) positive += runs[k].weight > 0;
      // When several runs overlap the corridor and a vertex exists, the weight becomes the
      // distance from that vertex's x instead: a run holding it weighs 1 and others minus their
      // gap, so with x 15 run 20 .. 25 weighs -5.
      if (positive > 1 && has_vertex(pos)) {
        const int x = last_vertex_x(pos);
        for (int k = 0; k < n; ++k) {
          int weight = 1;
          if (runs[k].last < x)
            weight = runs[k].last - x;
          else if (runs[k].first > x)
            weight = x - runs[k].first;
          runs[k].weight = static_cast<int16_t>(weight);
        }
      }
      for (;;) {
        // Below the middle of top .. bottom the leftmost untried run goes first, above it the
        // heaviest; once every run has been tried, the branch returns the current result.
        const bool lower = r > s.top + (s.bottom - s.top) / 2;
        const int k = lower ? pick_leftmost_run(n, runs) : pick_heaviest_run(n, runs);
        if (k < 0) return s.result;
        const int first = runs[k].first;
        const int last = runs[k].last;
        if (run_search_recurse(r, first, last, cf, cl, pos, depth + 1, flags) > 0) {
          // A first vertex one row up whose successor leaves the window
          // gets a corner at this row.
          if (s.path[pos + 1] == r + 1 && pos + 4 < s.end - s.path &&
              (s.path[pos + 4] < o || s.path[pos + 4] > i)) {
            const long used = s.end - s.path + 1;
            if (used + 4 > kStrokePathEntries) return fail_search();
            std::memmove(s.path + pos + 4, s.path + pos, sizeof(int16_t) * static_cast<size_t>(used - pos));
            const int16_t x = static_cast<int16_t>(std::min(last, wl));
            s.path[pos] = x;
            s.path[pos + 1] = static_cast<int16_t>(r);
            s.path[pos + 2] = x;
            s.path[pos + 3] = static_cast<int16_t>(r);
            s.end += 4;
          }
          return s.result;
        }
      }
    }
    // One run o..i.
    if (o > cl) {
      if (has_vertex(pos)) {
        // Rightward moves count from 0 after a leftward drift: drift -3, cl 20 and last vertex x
        // 12 give 8.
        s.drift = std::max(s.drift, 0) + cl - last_vertex_x(pos);
        if (s.drift > s.max_right_drift) return fail_search();
      }
      if (!add_vertex(pos, cl, r + 1)) return fail_search();
      cf = o;
      cl = std::min(i, wl);
    } else if (i < cf) {
      if (has_vertex(pos)) {
        s.drift = std::min(s.drift, 0) + cf - last_vertex_x(pos);
        if (s.drift < s.min_left_drift) return fail_search();
      }
      if (!add_vertex(pos, cf, r + 1)) return fail_search();
      cf = std::max(o, wf);
      cl = i;
    }
    wf = o;
    wl = i;
    cf = std::max(cf, o);
    cl = std::min(cl, i);
    // Flag 4 marks a row white from left + 1 to right - 1, flag 2 a run stopping short of right -
    // 1 and flag 8 one stopping short of both sides; a run reaching right - 1 after flag 2 sets
    // the result to -1.
    if (o == s.left + 1 && i == s.right - 1) flags |= 4;
    if (i < s.right - 1) {
      flags |= 2;
      if (o > s.left + 1) flags |= 8;
    } else if (flags & 2) {
      s.result = -1;
    }
  }
  if ((flags & 4) && !(flags & 8)) return s.result;
  // The closing column is cl, or cf when the last vertex lies left of cf; after a vertex, the
  // final move must keep the drift within its bounds.
  int x;
  if (!has_vertex(pos)) {
    x = cl;
  } else if (last_vertex_x(pos) >= cf) {
    x = cl;
    if (std::min(s.drift, 0) + x - last_vertex_x(pos) < s.min_left_drift) return fail_search();
  } else {
    x = cf;
    if (std::max(s.drift, 0) + x - last_vertex_x(pos) > s.max_right_drift) return fail_search();
  }
  if (pos + 3 > kStrokePathEntries) return fail_search();
  s.path[pos] = static_cast<int16_t>(x);
  s.path[pos + 1] = static_cast<int16_t>(s.top + 1);
  s.path[pos + 2] = static_cast<int16_t>(x);
  s.end = s.path + pos + 2;
  s.result = 1;
  return 1;
}

namespace {

bool search_begin() {
  // end starts at path, so a failed search hands back an empty path.
  search.runs = static_cast<WhiteRun*>(
      engine_alloc(kLevels * kRunsPerLevel, static_cast<long>(sizeof(WhiteRun)), 0, nullptr));
  search.end = search.path;
  return search.runs != nullptr;
}

void search_end() {
  engine_free(search.runs);
  search.runs = nullptr;
}

}  // namespace

int find_run_cut_path(const uint8_t* bits, int bytes_per_row, int top, int left, int bottom,
                      int right, int16_t** path_start, int16_t** path_end) {
  search.bits = bits;
  search.bytes_per_row = bytes_per_row;
  search.top = top;
  search.left = left;
  search.right = right;
  search.bottom = bottom;
  *path_start = search.path;
  int found = 0;
  if (search_begin()) {
    // The walk starts in the row above bottom with window and corridor both left + 1 .. right - 1;
    // a result of -1 counts as no path.
    found = run_search_recurse(bottom - 1, left + 1, right - 1, left + 1, right - 1, 0, 0, 0);
    search_end();
  }
  *path_end = search.end;
  return found > 0 ? 1 : 0;
}

void cut_path_take_right(const int16_t* path_end, const GlyphImage* glyph,
                         const int16_t* path_start, GlyphImage* dst) {
  // Copies every pixel right of each row's cut column into dst, shifted left by minx + 1. Leading
  // rows without such pixels are dropped and top moves down by them, scaled by scale_shift;
  // trailing empty rows are dropped too, and rows past the glyph buffer end the copy.
  const BitImage& g = glyph->header;
  const int minx = find_run_extremes_min(path_start, path_end);
  const int width = g.width - minx - 1;
  BitImage& d = dst->header;
  d = g;
  d.width = static_cast<int16_t>(std::max(width, 0));
  d.bytes_per_row = static_cast<int16_t>((d.width + 7) / 8);
  std::memset(d.bits(), 0, kGlyphBitmapBytes);
  int first = -1;
  int rows = 0;
  for (int r = 0; r < g.rows; ++r) {
    const int cut = cut_column(path_start, path_end, r);
    bool any = false;
    for (int c = std::max(cut + 1, 0); c < g.width; ++c) any = any || glyph_pixel(glyph, r, c);
    if (first < 0 && !any) continue;
    if (first < 0) first = r;
    const int out = r - first;
    if (out >= kGlyphMaxRows || (out + 1) * d.bytes_per_row > kGlyphBitmapBytes) break;
    for (int c = std::max(cut + 1, 0); c < g.width; ++c)
      if (glyph_pixel(glyph, r, c)) {
        const int x = c - minx - 1;
        d.row(out)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    if (any) rows = out + 1;
  }
  d.rows = static_cast<int16_t>(first < 0 ? 0 : rows);
  d.size = static_cast<uint16_t>(d.rows * d.bytes_per_row);
  d.top = static_cast<int16_t>(((first < 0 ? 0 : first) << g.scale_shift) + g.top);
  d.left = static_cast<int16_t>(((minx + 1) << g.scale_shift) + g.left);
  d.scale_shift = g.scale_shift;
}

void cut_path_keep_left(GlyphImage* glyph, const int16_t* path_start, const int16_t* path_end) {
  static GlyphImage left;
  const BitImage& g = glyph->header;
  const int minx = find_run_extremes_min(path_start, path_end);
  const int maxx = find_run_extremes_max(path_start, path_end);
  BitImage& d = left.header;
  d = g;
  // The left piece is as wide as the rightmost path column, within the glyph's width; each row
  // keeps its pixels left of its cut column, and the piece is then copied back over glyph.
  d.width = static_cast<int16_t>(std::clamp(maxx, 0, static_cast<int>(g.width)));
  d.bytes_per_row = static_cast<int16_t>((d.width + 7) / 8);
  std::memset(d.bits(), 0, kGlyphBitmapBytes);
  int first = -1;
  int rows = 0;
  for (int r = 0; r < g.rows; ++r) {
    const int cut = std::min(cut_column(path_start, path_end, r), static_cast<int>(d.width));
    bool any = false;
    for (int c = 0; c < cut; ++c) any = any || glyph_pixel(glyph, r, c);
    if (first < 0 && !any) continue;
    if (first < 0) first = r;
    const int out = r - first;
    if (out >= kGlyphMaxRows || (out + 1) * d.bytes_per_row > kGlyphBitmapBytes) break;
    for (int c = 0; c < cut; ++c)
      if (glyph_pixel(glyph, r, c)) d.row(out)[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    if (any) rows = out + 1;
  }
  d.rows = static_cast<int16_t>(first < 0 ? 0 : rows);
  d.size = static_cast<uint16_t>(d.rows * d.bytes_per_row);
  d.top = static_cast<int16_t>(((first < 0 ? 0 : first) << g.scale_shift) + g.top);
  glyph->header = d;
  std::memcpy(glyph->header.bits(), d.bits(), d.size);
  if (minx == maxx) glyph_ink_bounds(glyph, glyph);
}

int glyph_find_stroke_cuts(GlyphImage* glyph, GlyphImage* right_piece) {
  const BitImage& g = glyph->header;
  if (g.width < 5 || g.rows < 10 || g.rows > kGlyphMaxRows || g.width > kGlyphMaxWidth) return 0;
  search.bits = g.bits();
  search.bytes_per_row = g.bytes_per_row;
  // Bounds one outside the bitmap on each side open every row and column to the walk, which starts
  // in the bottom row with the full width as its window.
  search.top = -1;
  search.left = -1;
  search.right = g.width;
  search.bottom = g.rows;
  if (!search_begin()) return 0;
  const int found = run_search_recurse(g.rows - 1, 0, g.width - 1, 0, g.width - 1, 0, 0, 0);
  search_end();
  if (found <= 0) return 0;
  // The right piece is taken first because cut_path_keep_left overwrites glyph with the left
  // piece.
  cut_path_take_right(search.end, glyph, search.path, right_piece);
  cut_path_keep_left(glyph, search.path, search.end);
  return 1;
}
