// The confusion verifier (see confusion.h).
//
// Notation of the rules below, all on the current glyph of h rows and w
// columns: L and R are its left and right profiles (positions are rows,
// values columns), T and B the transposed twin's (positions columns, values
// rows). A depth is a value of a profile's depth fit, a percentage of the
// profile's extent; a range [a, b] takes the depth-fit vertices from the
// first at or after position a to the last at or before b. frac128(k, x)
// is k/128 of x, rounded.
#include "5_glyphs/confusion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "4_shapes/ils_deciders.h"
#include "5_glyphs/templates.h"

namespace {

// Open upper bound for a range: with the range notation, [a, kEnd] runs from position a to the
// profile's last vertex, and depth(side) with the defaults covers the whole fit.
constexpr int kEnd = 0x7FFF;  // an open upper bound of a range
constexpr int kCodeRingSign = 133;  // the lone ring accent

// Rounds to nearest: frac128(13, 40) = (520 + 64) >> 7 = 4, and frac128(102, 50) = (5100 + 64) >>
// 7 = 40.
inline int frac128(int k, int x) { return (k * x + 64) >> 7; }

// The vertex count is clamped to 0..16 before any fit array is indexed, so a stray count cannot
// index past the arrays. On an empty fit last_vertex is -1, and loops up to it run zero times.
int vertex_count(const PolyProfile& p) { return std::clamp<int>(p.vertex_count, 0, 16); }
int last_vertex(const PolyProfile& p) { return vertex_count(p) - 1; }

// One side profile with the percentages its rules read.
struct Side {
  // Non-owning pointer into the current glyph's profile set; a Side lives only as long as the View
  // built from that state.
  const EdgeProfileSet* s;

  int extent() const { return s->extent; }
  int count() const { return s->count; }
  // Depth values are scaled by the extent and positions by the sample count. With extent 20, a
  // 5-pixel notch reads 25.
  int value_pct(int v) const { return percent_of(v, s->extent); }
  int pos_pct(int p) const { return percent_of(p, s->count); }

  // Edge distance at position p (clamped into the profile), in pixels.
  int edge_px(int p) const {
    // Guards an empty profile, which has no samples to clamp into.
    if (s->count <= 0) return 0;
    return s->samples[std::clamp(p, 0, s->count - 1)];
  }
  int edge(int p) const { return value_pct(edge_px(p)); }
};

// The deepest depth-fit vertex of a range; vertex -1 (depth and position 0)
// when the range holds none.
struct Deepest {
  // vertex stays -1 when the range matched no vertex. depth is then 0, so "depth < limit" tests
  // pass on an empty range and "above" tests fail.
  int vertex = -1;
  int depth_px = 0;
  int pos_px = 0;
  int depth = 0;  // percent of the extent
  int pos = 0;    // percent of the count
};

// Clamps [v0, v1] into the fit before scanning. The strict > keeps the first of equal depths, so
// with values 3, 7, 7 at vertices 0..2 the answer is vertex 1.
Deepest deepest_of_vertices(const Side& side, int v0, int v1) {
  Deepest d;
  const PolyProfile& p = side.s->depth;
  v0 = std::max(v0, 0);
  v1 = std::min(v1, last_vertex(p));
  // After clamping, v1 is -1 on an empty fit, so this returns the empty Deepest rather than
  // indexing the arrays.
  if (v0 < 0 || v1 < 0 || v0 > v1) return d;
  int best = v0;
  for (int i = v0 + 1; i <= v1; ++i)
    if (p.value[i] > p.value[best]) best = i;
  d.vertex = best;
  d.depth_px = p.value[best];
  d.pos_px = p.pos[best];
  d.depth = side.value_pct(d.depth_px);
  d.pos = side.pos_pct(d.pos_px);
  return d;
}

// Converts pixel positions a and b to vertex indices, the first vertex at or after a and the last
// at or before b. When no vertex lies inside, the result is an empty Deepest.
Deepest deepest(const Side& side, int a, int b) {
  const PolyProfile& p = side.s->depth;
  const int v0 = poly_vertex_at_or_after(&p, a);
  const int v1 = poly_vertex_at_or_before(&p, b);
  if (v0 < 0 || v1 < 0) return Deepest{};
  return deepest_of_vertices(side, v0, v1);
}

// depth(side) alone is the deepest notch over the whole profile, as a percentage of its extent.
int depth(const Side& side, int a = 0, int b = kEnd) { return deepest(side, a, b).depth; }

// "(not 100)": a depth of 100 means no ink there and fails the test.
inline bool above(int value, int limit) { return value > limit && value != 100; }
// Same rule as above with >=: a value of exactly 100 means no ink and never counts as reaching the
// limit.
inline bool at_least(int value, int limit) { return value >= limit && value != 100; }

// Summary of a fit's longest segment: index is -1 when the fit has none, and run, angle and start
// then stay 0.
struct LongSeg {
  int index = -1;
  int run = 0;
  int angle = 0;
  int start = 0;
};

// Copies run length, angle and starting position of the segment that poly_longest_segment picks.
LongSeg long_of(const PolyProfile& p) {
  LongSeg l;
  const int s = poly_longest_segment(&p);
  if (s < 0) return l;
  l.index = s;
  l.run = p.run[s];
  l.angle = p.angle[s];
  l.start = p.pos[s];
  return l;
}

// Returns 0 when either vertex index is negative, as happens when a poly_vertex_at_ lookup found
// nothing. j is clamped to the last vertex before averaging.
int angle_between(const PolyProfile& p, int i, int j) {
  if (i < 0 || j < 0) return 0;
  return poly_mean_angle(&p, i, std::min(j, last_vertex(p)));
}

// Largest turn at the vertices v0..v1 (turns start at vertex 1).
int largest_turn(const PolyProfile& p, int v0, int v1) {
  // Turns exist from vertex 1 on, so v0 is raised to 1. An empty range returns -32768, which fails
  // every "largest_turn(...) > limit" test.
  v0 = std::max(v0, 1);
  v1 = std::min(v1, last_vertex(p));
  int best = -32768;
  for (int i = v0; i <= v1; ++i) best = std::max<int>(best, p.turn[i]);
  return best;
}

// Largest vertex value of a fit over the vertices v0..v1.
int largest_value(const PolyProfile& p, int v0, int v1, int* at = nullptr) {
  // The first vertex in range seeds best, so a fit with only negative or zero values still reports
  // a real vertex. An empty range returns 0 and writes -1 to *at.
  v0 = std::max(v0, 0);
  v1 = std::min(v1, last_vertex(p));
  int best = 0;
  int where = -1;
  for (int i = v0; i <= v1; ++i)
    if (where < 0 || p.value[i] > best) {
      best = p.value[i];
      where = i;
    }
  if (at) *at = where;
  return where < 0 ? 0 : best;
}

// Fills out with the vertex indices of the fit's peaks, first peak first, and returns their count.
// Callers size out with kPolyMaxPeaks.
int peaks_of(const PolyProfile& p, uint8_t* out) { return poly_count_peaks(out, &p); }

// The verifier's view of the current glyph.
struct View {
  const GlyphImage* g;
  const GlyphImage* t;
  int h;
  int w;
  Side L, R, T, B;
  // True when the glyph is shorter than the midpoint of the line's tall and main heights. With
  // tall 30 and main 20, a 22-row glyph is small. Always false when the line has no tall height.
  bool small;
  int small_print;

  // Crossing-class percentages: c() over the glyph's rows and col_c() over the twin's rows, that
  // is, the glyph's columns.
  int c(int i) const { return g->crossings.class_percent[i]; }
  int col_c(int i) const { return t->crossings.class_percent[i]; }
  const RowInkProfile& row_ink() const { return g->row_ink; }
  const RowInkProfile& col_ink() const { return t->row_ink; }

  // Mean row of the rows without crossings (in rows), -1 when none.
  int blank_row_mean() const {
    // Only the first 64 rows count. The mean is rounded: blank rows 10, 11 and 12 give (33 + 1) /
    // 3 = 11.
    int n = 0;
    int sum = 0;
    for (int r = 0; r < g->crossings.count && r < 64; ++r)
      if (g->crossings.crossings[r] == 0) {
        ++n;
        sum += r;
      }
    return n == 0 ? -1 : (sum + n / 2) / n;
  }

  // First / last column whose T or B edge is within 13/128 of h, as a
  // percentage of w; -1 (0 percent) when none.
  int reach_first(const Side& s) const {
    // With h = 40 the limit is 4 pixels. A first column 5 that meets it on a 20-column glyph gives
    // 25; no such column gives 0.
    const int limit = frac128(13, h);
    for (int c = 0; c < s.count(); ++c)
      if (s.edge_px(c) <= limit) return percent_of(c, w);
    return 0;
  }
  int reach_last(const Side& s) const {
    // The mirror scan from the last column, returning the rightmost column whose edge is within
    // the limit.
    const int limit = frac128(13, h);
    for (int c = s.count() - 1; c >= 0; --c)
      if (s.edge_px(c) <= limit) return percent_of(c, w);
    return 0;
  }

  // Ink pixels of row r (column c of the twin).
  int row_ink_at(int r) const { return r >= 0 && r < row_ink().count ? row_ink().samples[r] : 0; }
  // Out-of-range indices read as 0 ink, so callers may pass rows or columns just outside the
  // glyph.
  int col_ink_at(int c) const { return c >= 0 && c < col_ink().count ? col_ink().samples[c] : 0; }

  // Row of the widest row ink among rows r0..r1 (first of equals).
  int widest_row(int r0, int r1) const {
    // Clamps the range into the glyph's rows. Ties keep the first row, and an empty range returns
    // -1.
    int best = -1;
    for (int r = std::max(r0, 0); r <= std::min(r1, h - 1); ++r)
      if (best < 0 || row_ink_at(r) > row_ink_at(best)) best = r;
    return best;
  }

  // The last column whose column ink reaches 102/128 of w, as a percentage
  // of w; -1 when none.
  bool last_full_column_beyond(int k) const {
    // Scans from the right and stops at the rightmost column whose column ink reaches 102/128 of
    // w. The answer is whether that column lies past frac128(k, w); false when no column reaches.
    const int need = frac128(102, w);
    for (int c = w - 1; c >= 0; --c)
      if (col_ink_at(c) >= need) return c > frac128(k, w);
    return false;
  }

  // Outside the glyph reads as white. Bits run most significant first within each byte of a row.
  bool pixel(int r, int col) const {
    if (r < 0 || r >= h || col < 0 || col >= w) return false;
    return (g->header.row(r)[col >> 3] >> (7 - (col & 7))) & 1;
  }
};

// Reads the shared current-glyph and line state. Both public entry points call glyph_installed()
// first, so the pointers used here are non-null.
View make_view() {
  const CurrentGlyphState& cg = current_glyph_state();
  View v{};
  v.g = cg.current_glyph;
  v.t = cg.current_glyph_t;
  v.h = cg.glyph_rows;
  v.w = cg.glyph_width;
  v.L = Side{cg.profile_left};
  v.R = Side{cg.profile_right};
  v.T = Side{cg.profile_top};
  v.B = Side{cg.profile_bottom};
  const SegmenterLineState& ls = segmenter_line_state();
  const LineGeometry& line = ls.current_line;
  // Uses the line's integer mean of tall and main height as the threshold.
  v.small = line.tall_height != 0 && v.h < (line.tall_height + line.main_height) / 2;
  v.small_print = ls.line_small_print;
  return v;
}

// Edge profile (side 0 left, 1 right) of a rectangle of an image, built in
// a scratch image.
void piece_profile(GlyphImage* piece, const GlyphImage* src, int r0, int c0, int r1, int c1,
                   int side) {
  // Extracts the rectangle into the scratch image and builds one side profile on it. Row crossings
  // are computed only for side 0.
  glyph_extract_rect(piece, src, r0, c0, r1, c1);
  glyph_build_edge_profile(piece, side);
  if (side == 0) glyph_row_crossings(piece);
}

// Per column of the glyph, the ink runs in rows 0..bottom (the top part),
// as a 5-bin histogram: bin 0's percentage and mean position.
void top_part_transitions(const View& v, int bottom, int* bin0, int* mean0) {
  // Counts, for each of the first 64 columns, the separate ink runs between row 0 and row bottom.
  // profile_histogram_pct then bins those counts into five classes.
  int8_t counts[64];
  const int n = std::min(v.w, 64);
  bottom = std::min(bottom, v.h - 1);
  for (int c = 0; c < n; ++c) {
    int runs = 0;
    bool in = false;
    for (int r = 0; r <= bottom; ++r) {
      const bool p = v.pixel(r, c);
      // A run starts at each white-to-ink change, so a column with ink in rows 2..4 and 8..9
      // counts 2.
      if (p && !in) ++runs;
      in = p;
    }
    counts[c] = static_cast<int8_t>(runs);
  }
  uint8_t pct[5] = {};
  uint8_t pos[5] = {};
  // A glyph with no columns leaves both bins at 0, which passes every caller's threshold test.
  if (n > 0) profile_histogram_pct(pct, pos, 5, counts, n);
  *bin0 = pct[0];
  *mean0 = pos[0];
}

// ---- the I/l/1 decider's answer taken as the code -------------------------------

int il1(int* out_code) {
  // The I/l/1 decider's answer both decides and renames: 0 fails verification and leaves *out_code
  // at 0, any other code passes and replaces the reading.
  const int code = decide_il1_confusion();
  if (code == 0) return 0;
  *out_code = code;
  return 1;
}

// ---- verify_char_shape rules -----------------------------------------------------

int verify_semicolon(const View& v) {
  // i and j are the first and last rows whose left edge distance reaches the width w. Without such
  // a row the glyph fails.
  int i = -1;
  int j = -1;
  for (int r = 0; r < v.h; ++r)
    if (v.L.edge_px(r) >= v.w) {
      if (i < 0) i = r;
      j = r;
    }
  if (i < 0) return 0;
  // a is the widest row ink at or above row i and b the widest at or below row j. The lower part's
  // width must be between 67 and 260 percent of the upper's.
  int a = 0;
  for (int r = 0; r <= i; ++r) a = std::max(a, v.row_ink_at(r));
  int b = 0;
  for (int r = j; r < v.h; ++r) b = std::max(b, v.row_ink_at(r));
  const int ratio = percent_of(b, a);
  const bool top_ok = std::abs(i - a) < 3 || (a <= 2 * i && i <= 2 * a);
  // Besides the ink ratio, the span from the last such row to the bottom must exceed the first
  // such row's distance from the top by fewer than 4 rows.
  return top_ok && i - (v.h - j) < 4 && a > 0 && ratio > 67 && ratio <= 260;
}

// Fails when the glyph's first column class exceeds 8 percent, or a side notch deeper than 20
// shows.
int verify_H(const View& v, int rival_close) {
  if (v.col_c(0) > 8) return 0;
  const Deepest dt = deepest(v.T, 0, kEnd);
  const Deepest db = deepest(v.B, 0, kEnd);
  // Without a close rival, a top or bottom notch must have a depth between 15 and 85 percent; 100,
  // no ink, is let through.
  auto odd = [&](const Deepest& d) { return d.depth != 100 && (d.depth < 15 || d.depth > 85); };
  if (!rival_close && odd(dt)) return 0;
  if (!rival_close && odd(db)) return 0;
  // A deepest top notch far right (past 75 percent) together with a deepest bottom notch far left
  // (under 25) fails.
  if (dt.pos > 75 && db.pos < 25) return 0;
  if (above(depth(v.L), 20) || above(depth(v.R), 20)) return 0;
  return 1;
}

int verify_L(const View& v) {
  const PolyProfile& rf = v.R.s->fine;
  // mid is the right fine fit's vertex at or before half the height; -1 skips both tests that use
  // it.
  const int mid = poly_vertex_at_or_before(&rf, (v.h + 1) / 2);
  if (depth(v.T) > 85 || poly_mean_abs_angle(&v.B.s->fine, 0, last_vertex(v.B.s->fine)) > 24 ||
      depth(v.B) > 25 || depth(v.R) > 25 || (mid >= 0 && angle_between(rf, 0, mid) < -5))
    return 0;
  // A sharp turn (over 50) on the right edge's upper half fails.
  if (mid >= 1 && largest_turn(rf, 1, mid) > 50) return 0;
  return 1;
}

// Both the top and bottom longest fine segments must lie within 5 percent of the edge and be
// within 9 degrees of flat. The right side must show no notch, and a full-height column must sit
// at the far right. Only then is ']' written and the glyph passed.
int verify_bracket_close(const View& v, int* out_code) {
  const LongSeg lt = long_of(v.T.s->fine);
  const LongSeg lb = long_of(v.B.s->fine);
  // Either fit without a segment cannot show the bracket's bars and fails.
  if (lt.index < 0 || lb.index < 0) return 0;
  const int ft = v.T.value_pct(v.T.s->fine.value[lt.index]);
  const int fb = v.B.value_pct(v.B.s->fine.value[lb.index]);
  if (depth(v.R) < 5 && ft < 5 && fb < 5 && v.last_full_column_beyond(115) &&
      std::abs(lt.angle) <= 9 && std::abs(lb.angle) <= 9) {
    *out_code = ']';
    return 1;
  }
  return 0;
}

int verify_d(const View& v) {
  // Notches over 25 percent on the bottom or left profile fail.
  if (depth(v.B) > 25 || depth(v.L) > 25) return 0;
  const LongSeg lc = long_of(v.R.s->coarse);
  // When the right coarse fit's longest segment starts after vertex 1, the vertex before it must
  // lie in the top 10 percent of rows.
  if (lc.index > 1 && v.R.pos_pct(v.R.s->coarse.pos[lc.index - 1]) > 10) return 0;
  if (deepest(v.T, 0, kEnd).depth > 25 || depth(v.R) > 30) return 0;
  return 1;
}

// Row of the widest row ink between the row-ink vertex at or before r0 and
// the one at or after r1 (the vertex's position); -1 when none.
int widest_row_between_vertices(const View& v, int r0, int r1) {
  // The range is widened outward to the enclosing row-ink vertices: a at or before r0, b at or
  // after r1, or the last vertex when r1 is kEnd. Returns the position of the vertex with the
  // largest ink.
  const PolyProfile& p = v.row_ink().fine;
  const int a = poly_vertex_at_or_before(&p, r0);
  const int b = r1 >= kEnd ? last_vertex(p) : poly_vertex_at_or_after(&p, r1);
  if (a < 0 || b < 0) return -1;
  int at = -1;
  largest_value(p, a, b, &at);
  return at < 0 ? -1 : p.pos[at];
}

int verify_f(const View& v) {
  // The widest row in the middle half of the height. When the fit has no vertex there, the glyph
  // passes.
  const int r = widest_row_between_vertices(v, v.h / 4, v.h - v.h / 4);
  if (r < 0) return 1;
  // A right profile nearly flat (under 5) above that row fails.
  return depth(v.R, 0, r) < 5 ? 0 : 1;
}

int verify_h(const View& v) {
  // A top notch over 35, crossing class 2 over 75, or class 0 over 5 fails.
  if (above(depth(v.T), 35) || v.c(2) > 75 || v.c(0) > 5) return 0;
  const PolyProfile& ci = v.col_ink().fine;
  // Splits the column-ink fit at half the width and compares the largest ink on each side.
  const int va = poly_vertex_at_or_before(&ci, v.w / 2);
  const int vb = poly_vertex_at_or_after(&ci, v.w / 2);
  if (va < 0 || vb < 0) return 1;
  const int a = largest_value(ci, 0, va);
  const int b = largest_value(ci, vb, last_vertex(ci));
  // Fails when the right part's tallest column is at least 99 percent of the left part's and
  // covers over 90 percent of h. With h = 40, left 38 and right 38 give 100 and 95, and the glyph
  // fails.
  if (a > 0 && percent_of(b, a) >= 99 && percent_of(b, v.h) > 90) return 0;
  return 1;
}

// One top peak deeper than 20, or two peaks deeper than 40 and 50, fails.
int verify_m(const View& v) {
  uint8_t pk[kPolyMaxPeaks];
  const PolyProfile& td = v.T.s->depth;
  const int n = peaks_of(td, pk);
  if (n == 1 && v.T.value_pct(td.value[pk[0]]) > 20) return 0;
  if (n == 2 && (v.T.value_pct(td.value[pk[0]]) > 40 || v.T.value_pct(td.value[pk[1]]) > 50))
    return 0;
  if (depth(v.R) >= 26) return 0;
  const PolyProfile& bd = v.B.s->depth;
  uint8_t bk[kPolyMaxPeaks];
  const int nb = peaks_of(bd, bk);
  // When the bottom depth fit shows fewer than two peaks of at least 10 percent, three rows
  // crossed three times must be found instead.
  if (nb < 2 || v.B.value_pct(bd.value[bk[0]]) < 10 || v.B.value_pct(bd.value[bk[1]]) < 10) {
    // From row h - 2 upward, the first run of three rows crossed three times.
    int found = -1;
    int run = 0;
    // The counter resets on any other row. Because the scan runs upward, found is the top row of
    // the first such run.
    for (int r = v.h - 2; r >= 0; --r) {
      run = v.g->crossings.crossings[r] == 3 ? run + 1 : 0;
      if (run == 3) {
        found = r;
        break;
      }
    }
    if (found < 0) return 0;
    const PolyProfile& ri = v.row_ink().fine;
    const int vx = poly_vertex_at_or_after(&ri, found);
    const int ink = vx < 0 ? 0 : largest_value(ri, vx, last_vertex(ri));
    // Below that run, a row-ink vertex must reach 80 percent of w, and found + 2 must lie past 60
    // percent of h - 1. With h = 41, found must be at least 22.
    if (percent_of(ink, v.w) < 80 || percent_of(found + 2, v.h - 1) < 60) return 0;
  }
  // The three stems and two gaps at 70/128 of the height.
  const int r = frac128(70, v.h);
  int edges[6];
  int k = 0;
  bool in = false;
  // Scanning one step past the last column closes a stem touching the right border with an edge at
  // w. At most six edges, three ink runs, are kept.
  for (int col = 0; col <= v.w && k < 6; ++col) {
    const bool p = col < v.w && v.pixel(r, col);
    if (p != in) edges[k++] = col;
    in = p;
  }
  // With fewer than three runs on this row the stem comparison is skipped and the glyph passes.
  if (k == 6) {
    const int a0 = edges[0], a1 = edges[1], b0 = edges[2], b1 = edges[3], c0 = edges[4],
              c1 = edges[5];
    // The differences are the two gaps, the middle stem against the first, and the last stem
    // against the first. Edges 0, 3, 6, 9, 12, 15 give all zero.
    const int diffs[3] = {(b0 - a1) - (c0 - b1), (b1 - b0) - (a1 - a0), (c1 - c0) - (a1 - a0)};
    const int limits[3] = {8, 10, 15};
    for (int i = 0; i < 3; ++i) {
      const int d = std::abs(diffs[i]);
      // One-pixel differences always pass. Larger ones fail above 8, 10 or 15 percent of w - 1.
      if (d > 1 && percent_of(d, v.w - 1) > limits[i]) return 0;
    }
  }
  return 1;
}

int verify_n(const View& v) {
  const int dr = depth(v.R);
  // A right notch over 12 with a left notch under 12, or a top notch over 50, fails.
  if ((dr > 12 && depth(v.L) < 12) || depth(v.T) > 50) return 0;
  const PolyProfile& tf = v.T.s->fine;
  // Turns are counted from the top fit's first vertex at or after the middle column.
  const int from = poly_vertex_at_or_after(&tf, (v.w + 1) / 2);
  // A foot serif at the right stem's bottom makes the top profile drop
  // to the last rows over its last few columns: that corner is not the
  // arch's, so the turns into it do not count. A wide serif flares out in
  // more than one segment (monospaced slab serifs).
  int to = last_vertex(tf);
  // With h = 40 the last vertex must lie at row 33 or lower, 39 - max(1, 5), to count as a serif's
  // drop.
  if (to >= 1 && tf.value[to] >= v.h - 1 - std::max(1, v.h / 8)) {
    int drop = to;
    while (drop >= 1 && tf.pos[to] - tf.pos[drop - 1] <= std::max(2, v.w / 4)) --drop;
    if (drop < to) to = drop - 1;
  }
  // A sharp turn (over 70) on the right half of the arch fails.
  if (from >= 0 && from <= to && largest_turn(tf, from, to) > 70) return 0;
  return 1;
}

int verify_fi(const View& v) {
  const Deepest dt = deepest(v.T, 0, kEnd);
  // Passes only when the deepest top notch lies 63 to 80 percent across and is shallow (under 36)
  // or inkless, and crossing class 2 is at most 90.
  if (dt.pos >= 63 && dt.pos <= 80 && (dt.depth < 36 || dt.depth == 100))
    return v.c(2) > 90 ? 0 : 1;
  return 0;
}

int verify_fl(const View& v) {
  // The right profile's deepest notch between rows 6/128 and 77/128 of h.
  const Deepest dr = deepest(v.R, frac128(6, v.h), frac128(77, v.h));
  // A top notch over 50, or ink depth at that notch over 45, fails.
  if (above(depth(v.T), 50) || above(v.R.edge(dr.pos_px), 45)) return 0;
  // A left longest fine segment over 65 percent of h fails.
  if (percent_of(long_of(v.L.s->fine).run, v.h) > 65) return 0;
  return 1;
}

int verify_ff(const View& v) {
  // The widest row from h/4 down to the bottom, found through row-ink vertices.
  const int r = widest_row_between_vertices(v, v.h / 4, kEnd);
  uint8_t pk[kPolyMaxPeaks];
  const PolyProfile& rd = v.R.s->depth;
  if (peaks_of(rd, pk) == 0) return 0;
  // Without right depth peaks, or when the widest row is not below the first peak's position, the
  // glyph fails.
  if (r <= rd.pos[pk[0]]) return 0;
  const PolyProfile& ld = v.L.s->depth;
  const int vr = poly_vertex_at_or_after(&ld, r);
  const int end = vr < 0 ? kEnd : ld.pos[vr];
  // The left notch is searched above the left depth vertex at or after the widest row, or over the
  // whole fit when none follows.
  const Deepest dl = deepest(v.L, 0, end);
  if (above(v.L.edge(dl.pos_px), 55)) return 0;
  if (percent_of(long_of(v.L.s->fine).run, v.h) > 65) return 0;
  return 1;
}

// A closed eye across the glyph's middle in its upper part, and the glyph
// open to the right below it: an e. The templates' cC class fits e faces
// with a small eye better than their e (Times-like faces at 11 pt and 200
// dpi, book print at 300 dpi); no c or C closes a counter.
bool shows_e_eye(const View& v) {
  // Needs a hole of at least 2 pixels that spans the middle column and is at least a quarter of w
  // wide.
  const GlyphHole eye = glyph_largest_hole(v.g);
  if (eye.pixels < 2) return false;
  const int mid = v.w / 2;
  if (eye.left > mid || eye.right < mid || 4 * (eye.right - eye.left + 1) < v.w) return false;
  // The eye's bottom row must lie above 60 percent of h; with h = 20, below row 12 fails.
  if (eye.bottom * 100 >= 60 * v.h) return false;
  // Measures the widest white margin at the right on rows from two below the eye to the bottom.
  // Rows without ink are skipped.
  int opening = 0;
  for (int r = eye.bottom + 2; r < v.h; ++r) {
    const uint8_t* row = v.g->header.row(r);
    int last = -1;
    for (int c = v.w - 1; c >= 0 && last < 0; --c)
      if ((row[c >> 3] >> (7 - (c & 7))) & 1) last = c;
    if (last >= 0) opening = std::max(opening, v.w - 1 - last);
  }
  // With w = 12, an opening of 3 columns is needed (4 × 3 ≥ 12), and never fewer than 2.
  return opening >= 2 && 4 * opening >= v.w;
}

int verify_case_c(const View& v, int rival_close) {
  // A close rival leaves the pair rules to decide, so the glyph passes.
  if (rival_close) return 1;
  uint8_t pk[kPolyMaxPeaks];
  const PolyProfile& rd = v.R.s->depth;
  if (peaks_of(rd, pk) == 0) return 1;
  int bin0 = 0;
  int mean0 = 0;
  // Counts ink runs per column from row 0 down to the first right depth peak's row.
  top_part_transitions(v, rd.pos[pk[0]], &bin0, &mean0);
  // With bin 0 at 20 percent and mean 50 the glyph fails. Bin 0 at 10 fails only when the mean is
  // under 40.
  if ((bin0 > 15 && mean0 < 65) || (bin0 > 8 && mean0 < 40)) return 0;
  return 1;
}

int verify_case_u(const View& v) {
  const PolyProfile& td = v.T.s->depth;
  const PolyProfile& tf = v.T.s->fine;
  uint8_t pk[kPolyMaxPeaks];
  const int n = peaks_of(td, pk);
  // Needs one or two top depth peaks, and the first must reach half of h, rounded up.
  if (n < 1 || n > 2) return 0;
  const int p = pk[0];
  // With one peak, the fine fit may exceed the depth fit by at most 2 pixels there.
  if (n == 1 && !(tf.value[p] - 2 <= td.value[p])) return 0;
  if (td.value[p] < (v.h + 1) / 2) return 0;
  // lo and hi are the nearest vertices on either side of the peak with depth at most 2 pixels. A
  // missing one fails.
  int lo = -1;
  for (int i = p - 1; i >= 0; --i)
    if (td.value[i] <= 2) {
      lo = i;
      break;
    }
  int hi = -1;
  for (int i = p + 1; i <= last_vertex(td); ++i)
    if (td.value[i] <= 2) {
      hi = i;
      break;
    }
  if (lo < 0 || hi < 0) return 0;
  int k = -1;
  for (int i = lo + 1; i < hi; ++i)
    if (k < 0 || td.turn[i] > td.turn[k]) k = i;
  // A turn over 20 inside the valley fails, except right next to either of those vertices.
  if (k >= 0 && td.turn[k] > 20 && k != lo + 1 && k != hi - 1) return 0;
  const PolyProfile& lf = v.L.s->fine;
  const LongSeg ll = long_of(lf);
  const int last = last_vertex(lf);
  if (ll.index < 0) return 0;
  // After the left longest segment, the remaining vertices must turn no more than 15 degrees
  // against its angle, unless it ends within two vertices of the last.
  if (!(ll.index >= last - 2 || angle_between(lf, ll.index + 1, last) - ll.angle >= -15)) return 0;
  // A right notch over 5 with a left longest segment flatter than 10 degrees fails.
  if (depth(v.R) > 5 && ll.angle < 10) return 0;
  return 1;
}

int verify_case_w(const View& v) {
  // Areas are compared with the box (w - 1) × (h - 1).
  const int box = (v.w - 1) * (v.h - 1);
  const PolyProfile& ld = v.L.s->depth;
  int deep = 0;
  // Uses >=, so the last of equal deepest vertices is kept.
  for (int i = 0; i <= last_vertex(ld); ++i)
    if (ld.value[i] >= ld.value[deep]) deep = i;
  // The deepest left vertex must be under 2 pixels deep, or lie at or above 70/128 of h.
  const bool deep_ok = ld.value[deep] < 2 || ld.pos[deep] <= frac128(70, v.h);
  // The right depth area must be under 3 percent of the box and the left under 9 percent.
  if (!(percent_of(poly_area(&v.R.s->depth), box) < 3 && percent_of(poly_area(&ld), box) < 9 &&
        deep_ok))
    return 0;
  const PolyProfile& lf = v.L.s->fine;
  const int last = last_vertex(lf);
  // Steep interior left segments (over 70 degrees) more than a quarter of w in fail.
  for (int i = 1; i <= last - 2; ++i)
    if (std::abs(lf.angle[i]) > 70 && lf.value[i] > v.w / 4) return 0;
  if (vertex_count(lf) > 3) {
    int k = 1;
    for (int i = 2; i < last; ++i)
      if (lf.turn[i] < lf.turn[k]) k = i;
    // A left turn sharper than -65 below 30 percent of the height passes only when its segment
    // angle is at least -40. That pass also sets the shared state's test_style to 4.
    if (lf.turn[k] < -65 && lf.pos[k] > (30 * (v.h - 1)) / 100) {
      if (lf.angle[k] >= -40) {
        current_glyph_state().test_style = 4;
        return 1;
      }
      return 0;
    }
  }
  return 1;
}

// Always passes; it only renames the reading to '5'.
int verify_s5(const View& v, int* out_code) {
  const int need = frac128(102, v.w);
  int first = -1;
  // With h = 40 the scan covers rows 8 to 32 for a row whose ink reaches frac128(102, w).
  for (int r = frac128(26, v.h); r <= frac128(102, v.h) && r < v.h; ++r)
    if (v.row_ink_at(r) >= need) {
      first = r;
      break;
    }
  // That row must lie above row 16 (51/128 of 40), and the top must reach the edge in the first 10
  // percent of columns.
  if (first >= 0 && first < frac128(51, v.h) && v.reach_first(v.T) < 10) *out_code = '5';
  return 1;
}

int verify_round_o(const View& v, int rival_close) {
  // A close rival passes the glyph to the pair rules.
  if (rival_close) return 1;
  const int a = long_of(v.L.s->fine).run;
  const int b = long_of(v.R.s->fine).run;
  // With h = 40, runs 30 and 20 are lopsided: 75 exceeds 70 and 66 is under 71.
  auto lopsided = [&](int x, int y) {
    return y < x && percent_of(x, v.h) > 70 && percent_of(y, x) < 71;
  };
  return lopsided(a, b) || lopsided(b, a) ? 0 : 1;
}

int verify_sb8(const View& v, int* out_code) {
  // The left notch is sought in the lower part (rows 51/128 to 115/128) and the right notch in the
  // upper part (13/128 to 77/128).
  const Deepest dl = deepest(v.L, frac128(51, v.h), frac128(115, v.h));
  const Deepest dr = deepest(v.R, frac128(13, v.h), frac128(77, v.h));
  // Always returns 1. Only deep, opposed notches with a top that reaches the edge late rename the
  // reading to the case-S set.
  if (dl.depth > 20 && dl.pos > 55 && dr.depth > 20 && dr.pos < 45 && v.reach_first(v.T) > 10)
    *out_code = kSetCaseS;
  return 1;
}

// A k's arm joins its stem near the x-height, so the right part of a k
// starts well below its top; a K's upper arm reaches the top at the right.
// Fonts whose ascenders rise to the cap line leave the case pair with no
// other fact to tell them apart. 'k', 'K', or 0 when the glyph shows neither.
int k_case_by_arm(const View& v) {
  // The shallowest top edge over the right quarter (columns from 96/128 of w).
  int shallowest = 100;
  for (int col = frac128(96, v.w); col < v.w; ++col)
    shallowest = std::min(shallowest, v.T.edge(col));
  // Between 10 and 20 neither case is chosen, and *out_code stays 0.
  if (shallowest > 20) return 'k';
  if (shallowest < 10) return 'K';
  return 0;
}

// Returns 1 to pass and 0 to reject; a nonzero *out_code replaces the verified code. Codes without
// a rule pass.
int verify_with_view(const View& v, int code, int rival_close, int* out_code) {
  switch (code) {
    case '!': {
      // Passes with blank rows whose mean lies in the lower half; otherwise the I/l/1 decider
      // takes over.
      const int mean = v.blank_row_mean();
      if (v.c(0) > 0 && mean >= (v.h + 1) / 2) return 1;
      return il1(out_code);
    }
    case 'I':
    case kSetL1:
    case kSetLI1:
    case kSetI1:
      return il1(out_code);
    case 'i': {
      const int mean = v.blank_row_mean();
      // The i needs blank rows whose mean lies within the top 51/128 of h.
      if (v.c(0) > 0 && mean >= 0 && mean <= frac128(51, v.h)) return 1;
      return il1(out_code);
    }
    case '&':
      return v.c(1) > 96 ? 0 : 1;
    case '(':
      if (v.small) return 0;
      // Fails on small glyphs and when the width exceeds 60 percent of the height.
      return percent_of(v.w, v.h) > 60 ? 0 : 1;
    case ')':
    case '}':
      return v.small ? 0 : 1;
    case '{':
      if (v.small) return 0;
      // A row-ink vertex among the first 16 that reaches over 90 percent of w fails.
      return percent_of(largest_value(v.row_ink().fine, 0, 15), v.w) > 90 ? 0 : 1;
    case '2':
    case '3':
    case '4':
    case '7':
    case '8':
    case '9':
      // A close rival lets a small glyph pass.
      return !rival_close && v.small ? 0 : 1;
    case '5':
      // Fails only without a close rival, with blank-class rows over 10 and a left lower half
      // notch under 5.
      return !rival_close && v.c(0) > 10 && depth(v.L, (v.h + 1) / 2, kEnd) < 5 ? 0 : 1;
    case '6':
      if (v.c(0) > 5) return 0;
      // Fails on blank-class rows over 5 or a right side with almost no notch (under 2).
      return depth(v.R) < 2 ? 0 : 1;
    case ';':
      return verify_semicolon(v);
    case '=':
      return v.c(0) + v.c(1) < 90 ? 0 : 1;
    case 'B':
      return !rival_close && above(depth(v.B), 25) ? 0 : 1;
    case 'D':
      return above(depth(v.T), 25) ? 0 : 1;
    case 'H':
      return verify_H(v, rival_close);
    case 'K':
    case 'k':
    case kSetCaseK:
      // The stem must be long (left coarse segment at least 60 percent of h), a right notch must
      // show, and the bottom may not be inkless.
      if (depth(v.R) <= 4 || depth(v.B) > 80) return 0;
      if (percent_of(long_of(v.L.s->coarse).run, v.h) < 60) return 0;
      // Only the case-pair set is resolved; a plain 'k' or 'K' keeps its code.
      if (code == kSetCaseK) *out_code = k_case_by_arm(v);
      return 1;
    case 'L':
      return verify_L(v);
    case 'Q':
    case kSetCaseP:
    case 'b':
      return v.c(0) > 5 ? 0 : 1;
    case ']':
    case kSetL1BracketClose:
      return verify_bracket_close(v, out_code);
    case 'd':
      return verify_d(v);
    case 'f':
      return verify_f(v);
    case 'h':
      return verify_h(v);
    case 'j': {
      // A j without blank-class rows fails when a long right segment (over 40 percent of h) starts
      // in the top 15 percent.
      if (v.c(0) != 0) return 1;
      const LongSeg lr = long_of(v.R.s->fine);
      return v.R.pos_pct(lr.start) < 15 && percent_of(lr.run, v.h) > 40 ? 0 : 1;
    }
    case 'm':
      return verify_m(v);
    case 'n':
      return verify_n(v);
    case 'r':
      return above(depth(v.B), 50) || above(depth(v.R), 45) ? 0 : 1;
    case 't':
      // The widest row must lie at or below 12 percent of the height.
      return percent_of(std::max(v.widest_row(0, v.h - 1), 0), v.h) < 12 ? 0 : 1;
    case 134:
      return verify_fi(v);
    case 135:
    case 136:
      return verify_fl(v);
    case 137:
      return verify_ff(v);
    case 'c':
    case kSetCaseC:
      // An eye found by shows_e_eye renames c or the C set to 'e'.
      if (shows_e_eye(v)) {
        *out_code = 'e';
        return 1;
      }
      return code == kSetCaseC ? verify_case_c(v, rival_close) : 1;
    case kSetCaseU:
      return verify_case_u(v);
    case kCodeRingSign:
      // A ring has a hole: some row crosses its stroke twice. A full stop
      // read as a ring has none.
      return v.c(2) + v.c(3) + v.c(4) == 0 ? 0 : 1;
    case kSetCaseV:
      // A bottom notch of 51 or more, or a right notch over 30, fails.
      if (at_least(depth(v.B), 51)) return 0;
      return above(depth(v.R), 30) ? 0 : 1;
    case kSetCaseW:
      return verify_case_w(v);
    case kSetS5:
      return verify_s5(v, out_code);
    case kSetRoundO:
      return verify_round_o(v, rival_close);
    case kSetSB8:
      return verify_sb8(v, out_code);
    default:
      return 1;
  }
}

// ---- pair rules ----------------------------------------------------------------

enum class Pair { fall, take, take_entry2, refuse, accept };

// Context for one pair rule. Outcomes: fall leaves the decision to the closeness checks, take puts
// the rival's entry first, take_entry2 puts entry 2 first, refuse rejects, and accept keeps the
// winner. sub is a substitute code set by a rule.
struct PairContext {
  const View& v;
  int wcode;
  int vcode;
  bool w_close;
  bool entry2_close;
  int entry2_code;
  int sub = 0;            // substitute code set by a rule
  bool refuse_asked = false;
};

// 128ths of the width and height, rounded as frac128.
int pct_w(const View& v, int k) { return frac128(k, v.w); }
int pct_h(const View& v, int k) { return frac128(k, v.h); }

// Never decides: it falls through in every case and only sets the S5 set as the substitute.
Pair pair_5_case_s(PairContext& c) {
  const View& v = c.v;
  const PolyProfile& lf = v.L.s->fine;
  uint8_t pk[kPolyMaxPeaks];
  // i is the first left fine segment before the first left depth peak at 30 degrees or steeper. i
  // = 0 or none falls without substituting.
  if (peaks_of(v.L.s->depth, pk) == 0) return Pair::fall;
  const int peak = pk[0];
  int i = -1;
  for (int s = 0; s < peak; ++s)
    if (lf.angle[s] >= 30) {
      i = s;
      break;
    }
  if (i <= 0) return Pair::fall;
  const int t = lf.turn[i];
  // The previous turn is ignored when the previous segment runs longer than 15/128 of h.
  const int p = lf.run[i - 1] > pct_h(v, 15) ? 0 : lf.turn[i - 1];
  bool steep = false;
  for (int s = 0; s < peak; ++s)
    if (lf.angle[s] >= 70) steep = true;
  // Gentle turns, or a shallow segment with no 70-degree segment before the peak, substitute the
  // S5 set.
  if ((t < 70 && p + t < 55) || (lf.angle[i] < 40 && !steep)) c.sub = kSetS5;
  return Pair::fall;
}

Pair pair_6G(PairContext& c) {
  const View& v = c.v;
  switch (c.vcode) {
    case '8':
    case kSetA8: {
      const Deepest dl = deepest(v.L, pct_h(v, 38), pct_h(v, 90));
      const Deepest dr = deepest(v.R, pct_h(v, 38), pct_h(v, 90));
      // Takes the rival when the left notch sits 41 to 59 percent down and the right has none, or
      // sits equally centred and at most 19 deeper.
      if (dl.pos >= 41 && dl.pos <= 59 &&
          (dr.vertex < 0 || (dr.pos >= 41 && dr.pos <= 59 && dl.depth > 5 &&
                             dr.depth < dl.depth + 20)))
        return Pair::take;
      // Otherwise a left notch over 15 refuses.
      if (dl.depth > 15) return Pair::refuse;
      return Pair::fall;
    }
    case 'Q':
    case kSetRoundO: {
      const Deepest dr = deepest(v.R, pct_h(v, 26), pct_h(v, 77));
      // A right profile close to the edge (under 20) at its middle notch takes the rival.
      return v.R.edge(dr.pos_px) < 20 ? Pair::take : Pair::fall;
    }
    case kSetCaseS: {
      // i is the row of the largest left edge between 77/128 and 102/128 of h. low is the smallest
      // edge from there down to 122/128.
      const int r0 = pct_h(v, 77);
      const int r1 = std::min(pct_h(v, 102), v.h - 1);
      int i = -1;
      for (int r = r0; r <= r1; ++r)
        if (i < 0 || v.L.edge_px(r) > v.L.edge_px(i)) i = r;
      if (i < 0) return Pair::fall;
      int low = v.L.edge_px(i);
      for (int r = i; r <= std::min(pct_h(v, 122), v.h - 1); ++r)
        low = std::min(low, v.L.edge_px(r));
      // A drop over 40 percent of w takes the rival.
      return above(percent_of(v.L.edge_px(i) - low, v.w), 40) ? Pair::take : Pair::fall;
    }
    default:
      // Any other rival: small glyphs are refused.
      return v.small ? Pair::refuse : Pair::fall;
  }
}

Pair pair_8a(PairContext& c) {
  const View& v = c.v;
  switch (c.vcode) {
    case '6':
      // A deep right notch (over 50) between 38/128 and half the height takes the rival.
      if (above(depth(v.R, pct_h(v, 38), (v.h + 1) / 2), 50)) return Pair::take;
      return c.wcode == '8' && v.small ? Pair::refuse : Pair::fall;
    case 'B': {
      const int l = long_of(v.L.s->fine).run;
      const int r = long_of(v.R.s->fine).run;
      return r < l && percent_of(l, v.h) > 65 && percent_of(r, l) < 70 ? Pair::take : Pair::fall;
    }
    case 'a':
      // An 'a' rival settles on closeness alone: a close winner is accepted, else the rival is
      // taken.
      return c.w_close ? Pair::accept : Pair::take;
    case 'e': {
      const Deepest d = deepest(v.R, (v.h + 1) / 2, pct_h(v, 109));
      return above(v.R.edge(d.pos_px), 60) ? Pair::take : Pair::fall;
    }
    case 'g':
    case kSet9SecondG: {
      const Deepest d = deepest(v.L, (v.h + 1) / 2, pct_h(v, 109));
      return above(v.L.edge(d.pos_px), 60) ? Pair::take : Pair::fall;
    }
    case kSetCaseS:
    case kSetSB8:
      // A right upper notch over 40 or a left lower notch over 35 takes the rival and substitutes
      // the case-S set.
      if (above(depth(v.R, pct_h(v, 38), (v.h + 1) / 2), 40) ||
          above(depth(v.L, (v.h + 1) / 2, pct_h(v, 109)), 35)) {
        c.sub = kSetCaseS;
        return Pair::take;
      }
      return Pair::fall;
    default:
      return c.wcode == '8' && v.small ? Pair::refuse : Pair::fall;
  }
}

Pair pair_B(PairContext& c) {
  const View& v = c.v;
  switch (c.vcode) {
    case '8': {
      const int l = long_of(v.L.s->fine).run;
      const int r = long_of(v.R.s->fine).run;
      // A short left segment (under 60 percent of h) with a right segment over 60 percent of it
      // takes the rival.
      return percent_of(l, v.h) < 60 && l > 0 && percent_of(r, l) > 60 ? Pair::take : Pair::fall;
    }
    case 'D':
      // A top notch over 40 refuses; otherwise under 5 percent of columns in class 3 takes the
      // rival.
      if (above(depth(v.T), 40)) return Pair::refuse;
      return v.col_c(3) < 5 ? Pair::take : Pair::fall;
    case 'H':
      // A deep notch (over 40) in the top right or the bottom left takes the rival.
      return above(depth(v.T, pct_w(v, 77), pct_w(v, 115)), 40) ||
                     above(depth(v.B, pct_w(v, 13), pct_w(v, 51)), 40)
                 ? Pair::take
                 : Pair::fall;
    case 'e':
      return v.reach_first(v.T) > 10 && v.reach_first(v.B) > 10 ? Pair::take : Pair::fall;
    case 150:
      return at_least(depth(v.B), 26) ? Pair::take : Pair::fall;
    case kSetCaseS:
    case kSetS5:
      return above(depth(v.L, pct_h(v, 77), pct_h(v, 115)), 40) ||
                     above(depth(v.R, pct_h(v, 13), pct_h(v, 51)), 40) || v.small
                 ? Pair::take
                 : Pair::fall;
    default:
      // Any other rival: a bottom notch over 25 refuses.
      return above(depth(v.B), 25) ? Pair::refuse : Pair::fall;
  }
}

Pair pair_U(PairContext& c) {
  const View& v = c.v;
  // dt is the top notch over columns 26/128 to 102/128 of w.
  const int dt = depth(v.T, pct_w(v, 26), pct_w(v, 102));
  switch (c.vcode) {
    case 'D':
      if (dt < 5) return Pair::take;
      // With a top notch of 5 or more, the rival is still taken when the top reaches the edge
      // early on the left (under 10) and not at the far right (under 90).
      return v.reach_first(v.T) < 10 && v.reach_last(v.T) < 90 ? Pair::take : Pair::fall;
    case 'L':
      return dt < 10 ? Pair::take : Pair::fall;
    case 'n': {
      if (dt >= 5) return Pair::fall;
      const int db = depth(v.B, pct_w(v, 26), pct_w(v, 102));
      // A flat top and bottom take entry 2 when it is a close round-O set; otherwise the glyph is
      // refused.
      if (db < 5)
        return c.entry2_close && c.entry2_code == kSetRoundO ? Pair::take_entry2 : Pair::refuse;
      if (db > 20) return Pair::take;
      return Pair::refuse;
    }
    case 'y':
    case kSetCaseY: {
      const int a = deepest(v.L, pct_h(v, 38), pct_h(v, 122)).depth_px;
      const int b = deepest(v.R, pct_h(v, 38), pct_h(v, 122)).depth_px;
      // Left and right notches in the lower part must be nearly equal, the right at over 90
      // percent of the left, and the left over 5 percent of w.
      return percent_of(a, v.w) > 5 && b < a && percent_of(b, a) > 90 ? Pair::take : Pair::fall;
    }
    case kSetRoundO: {
      const PolyProfile& td = v.T.s->depth;
      // k is the shallowest top vertex under 20 percent within columns 38/128 to 90/128.
      int k = -1;
      for (int i = 0; i <= last_vertex(td); ++i) {
        if (td.pos[i] < pct_w(v, 38) || td.pos[i] > pct_w(v, 90)) continue;
        if (v.T.value_pct(td.value[i]) >= 20) continue;
        if (k < 0 || td.value[i] < td.value[k]) k = i;
      }
      if (k >= 0) {
        const Deepest d1 = deepest(v.T, pct_w(v, 13), td.pos[k]);
        const Deepest d2 = deepest(v.T, td.pos[k], pct_w(v, 115));
        // A notch on either side of k whose edge reaches h, a column with no ink from the top,
        // takes the rival.
        const bool blank1 = d1.vertex >= 0 && v.T.edge_px(d1.pos_px) >= v.h;
        const bool blank2 = d2.vertex >= 0 && v.T.edge_px(d2.pos_px) >= v.h;
        if (blank1 || blank2) return Pair::take;
      }
      return v.reach_last(v.T) < 90 ? Pair::take : Pair::fall;
    }
    default:
      return Pair::fall;
  }
}

Pair pair_bracket_open(PairContext& c) {
  const View& v = c.v;
  // last_top is the rightmost ink in the top row. first_bottom is the leftmost ink in the bottom
  // row, or w when that row is blank.
  int last_top = -1;
  for (int col = 0; col < v.w; ++col)
    if (v.pixel(0, col)) last_top = col;
  int first_bottom = v.w;
  for (int col = 0; col < v.w; ++col)
    if (v.pixel(v.h - 1, col)) {
      first_bottom = col;
      break;
    }
  // A shape that misses any part of the bracket test takes a 't' rival and refuses every other.
  if (depth(v.L) > 5 || percent_of(last_top, v.w) < 90 || percent_of(first_bottom, v.w) > 5 ||
      v.last_full_column_beyond(115))
    return c.vcode == 't' ? Pair::take : Pair::refuse;
  return Pair::fall;
}

Pair pair_e(PairContext& c) {
  const View& v = c.v;
  switch (c.vcode) {
    case '2':
      // A left notch over 25 between 13/128 and 83/128 of h takes the rival.
      return above(depth(v.L, pct_h(v, 13), pct_h(v, 83)), 25) ? Pair::take : Pair::fall;
    case '6':
    case 'E':
      return !v.small && above(depth(v.R, pct_h(v, 13), pct_h(v, 58)), 25) ? Pair::take
                                                                           : Pair::fall;
    case '8':
    case kSetA8: {
      const Deepest dl = deepest(v.L, pct_h(v, 38), pct_h(v, 90));
      const Deepest dr = deepest(v.R, pct_h(v, 38), pct_h(v, 90));
      // Both notches centred (41 to 59) with a left notch over 5 and a right notch at most 19
      // deeper take the rival.
      if (dl.pos >= 41 && dl.pos <= 59 && dr.pos >= 41 && dr.pos <= 59 && dl.depth > 5 &&
          dr.depth < dl.depth + 20)
        return Pair::take;
      // A flat left with a deep upper right notch takes entry 2, but only when it is a close '6'.
      if (dl.depth < 5 && dr.depth > 50 && dr.pos < 45 && c.entry2_close && c.entry2_code == '6')
        return Pair::take_entry2;
      return Pair::fall;
    }
    case 'a': {
      const Deepest dl = deepest(v.L, pct_h(v, 26), pct_h(v, 77));
      // Reads the fine fit's value at the deepest left depth vertex, 0 when the range holds none.
      const int fine = dl.vertex < 0 ? 0 : v.L.s->fine.value[dl.vertex];
      return v.L.value_pct(fine) >= 10 && depth(v.R, (v.h + 1) / 2, pct_h(v, 115)) <= 10
                 ? Pair::take
                 : Pair::fall;
    }
    case 'n': {
      const Deepest dr = deepest(v.R, (v.w + 1) / 2, pct_w(v, 115));
      // A right notch of 5 percent of h or more falls.
      if (percent_of(dr.depth_px, v.h) >= 5) return Pair::fall;
      const int db = depth(v.B, pct_w(v, 26), pct_w(v, 102));
      if (db > 20) return Pair::take;
      // A flat bottom takes entry 2 only when it is a close 'B'. Both this branch and a middle
      // depth refuse.
      if (db <= 4) return c.entry2_close && c.entry2_code == 'B' ? Pair::take_entry2 : Pair::refuse;
      return Pair::refuse;
    }
    case kSetRoundO: {
      const Deepest dr = deepest(v.R, (v.h + 2) / 4, pct_h(v, 96));
      // Fails to take when the right notch is 15 or more. Any row from 51/128 to 77/128 reaching
      // 102/128 of w also falls.
      if (v.R.edge(dr.pos_px) >= 15) return Pair::fall;
      const int need = pct_w(v, 102);
      for (int r = pct_h(v, 51); r <= pct_h(v, 77) && r < v.h; ++r)
        if (v.row_ink_at(r) >= need) return Pair::fall;
      return Pair::take;
    }
    default:
      return Pair::fall;
  }
}

// Depth of a profile over the depth-fit vertices from the one at or before
// a to the one at or after b.
int depth_between_vertices(const Side& s, int a, int b) {
  const PolyProfile& p = s.s->depth;
  const int v0 = poly_vertex_at_or_before(&p, a);
  const int v1 = poly_vertex_at_or_after(&p, b);
  if (v0 < 0 || v1 < 0) return 0;
  return deepest_of_vertices(s, v0, v1).depth;
}

Pair pair_t(PairContext& c) {
  const View& v = c.v;
  if (c.vcode == 'f') {
    // Same widest middle row as verify_f: a deep right notch above it (over 20) and a flat right
    // below it (under 8) take an 'f' rival.
    const int r = widest_row_between_vertices(v, v.h / 4, v.h - v.h / 4);
    if (r < 0) return Pair::fall;
    return depth(v.R, 0, r) > 20 && depth(v.R, r, kEnd) < 8 ? Pair::take : Pair::fall;
  }
  int widest = 0;
  for (int col = 0; col < v.w; ++col) widest = std::max(widest, v.col_ink_at(col));
  // Other rivals: a column over 95 percent of h tall together with a left notch over 10 refuses.
  return percent_of(widest, v.h) > 95 && depth(v.L) > 10 ? Pair::refuse : Pair::fall;
}

Pair pair_fi_fl(PairContext& c) {
  const View& v = c.v;
  // The deepest right notch from 6/128 to 77/128 of h, and its ink depth e.
  const Deepest d = deepest(v.R, pct_h(v, 6), pct_h(v, 77));
  const int r = d.pos_px;
  const int e = v.R.edge(r);
  // A notch in the upper half deeper than 22 takes the rival and substitutes 134. A lower notch or
  // a shallow one (under 5) substitutes 135.
  if (percent_of(r, v.h) < 50 && above(e, 22)) {
    c.sub = 134;
    return Pair::take;
  }
  if (percent_of(r, v.h) >= 50 || e < 5) {
    c.sub = 135;
    return Pair::take;
  }
  return Pair::fall;
}

// Peaks of the left profile of the glyph's right half (or the right profile
// of its left half): (value at the second peak - lowest value between the
// peaks) in pixels; -1 when fewer than two peaks.
struct HalfPeaks {
  // Peak summary of a half's profile: rows of the first two depth peaks, whether those rows have
  // no crossings, and the fine-value difference.
  int count = 0;
  int first_row = 0;
  int second_row = 0;
  int difference = -1;
  bool first_blank = false;   // the first peak's row has no crossings
  bool second_blank = false;
};

// Side 0 reads the piece's left profile and side 1 its right. Rows past 63 are read at row 63 in
// the crossings array.
HalfPeaks half_peaks(const GlyphImage* piece, int side) {
  HalfPeaks hp;
  const EdgeProfileSet& s = side == 0 ? piece->left : piece->right;
  uint8_t pk[kPolyMaxPeaks];
  hp.count = poly_count_peaks(pk, &s.depth);
  if (hp.count == 0) return hp;
  hp.first_row = s.depth.pos[pk[0]];
  hp.first_blank = piece->crossings.crossings[std::min(hp.first_row, 63)] == 0;
  if (hp.count < 2) return hp;
  hp.second_row = s.depth.pos[pk[1]];
  hp.second_blank = piece->crossings.crossings[std::min(hp.second_row, 63)] == 0;
  // low is the smallest fine value between the two peaks; difference is the second peak's value
  // minus it.
  int low = s.fine.value[pk[0]];
  for (int i = pk[0]; i <= pk[1]; ++i) low = std::min<int>(low, s.fine.value[i]);
  hp.difference = s.fine.value[pk[1]] - low;
  return hp;
}

// The opening rule of c C against 'e' on small print, over the left edge
// samples of the glyph's right half.
bool opening_rule(const View& v, const GlyphImage* right_half) {
  // In the right half's left edges: b and a are the first and last rows with edge at least 1; g
  // and e the first and last rows whose edge reaches half the width.
  const int h = v.h;
  const int half = v.w / 2;
  const int8_t* s = right_half->left.samples;
  const int n = std::min<int>(right_half->left.count, 64);
  int a = -1;
  int b = -1;
  int e = -1;
  int g = -1;
  for (int r = 0; r < n; ++r) {
    if (s[r] >= 1) {
      if (b < 0) b = r;
      a = r;
    }
    if (s[r] >= half) {
      if (g < 0) g = r;
      e = r;
    }
  }
  // Without such rows there is no opening to judge.
  if (a < 0 || e < 0) return false;
  // f marks a glyph whose first such row lies past row 4 and whose bottom margin is under 55
  // percent of it. f lowers the position thresholds from 47 and 40 to 30 and 25.
  const bool f = b > 4 && percent_of(h - 1 - a, b) < 55;
  // p is the edge just below e, half when zero or at the bottom. q is the edge just above g, half
  // when g is row 0.
  int p = e >= h - 1 ? 0 : s[e + 1];
  if (e < h - 1 && p == 0) p = half;
  const int q = g == 0 ? half : s[g - 1];
  const int k = h - 1 - e;
  const int gp = percent_of(g, h - 1);
  // The opening must lie lower than the space below it (g > k) and widen downward (p > q). g must
  // then lie past 30 or 47 percent of h - 1; with a wider step (p > q + 2), past 25 or 40.
  return (g > k && p > q && gp > (f ? 30 : 47)) || (p > q + 2 && g >= k && gp > (f ? 25 : 40));
}

Pair pair_256(PairContext& c) {
  const View& v = c.v;
  GlyphImage right_half;
  GlyphImage left_half;
  switch (c.vcode) {
    case 'G': {
      // The right half from column w/2 on, profiled from its left.
      piece_profile(&right_half, v.g, 0, v.w / 2, v.h - 1, v.w - 1, 0);
      const HalfPeaks hp = half_peaks(&right_half, 0);
      // Two peaks, the first on a blank row, with a difference over 5 percent of w take the rival.
      if (hp.count >= 2 && hp.first_blank && percent_of(hp.difference, v.w) > 5) return Pair::take;
      return Pair::fall;
    }
    case 'e': {
      // A visible eye takes an 'e' rival at once.
      if (shows_e_eye(v)) return Pair::take;
      piece_profile(&right_half, v.g, 0, v.w / 2, v.h - 1, v.w - 1, 0);
      const HalfPeaks hp = half_peaks(&right_half, 0);
      if (hp.count == 2 && !hp.first_blank && hp.second_blank) {
        // Two peaks, only the second on a blank row: a difference over 80 percent of half the
        // width takes the rival, over 20 refuses.
        const int d = percent_of(hp.difference, v.w / 2);
        if (d > 80) return Pair::take;
        if (d > 20) return Pair::refuse;
      } else if (hp.count == 1 && v.small_print) {
        // With one peak on small print, the opening rule decides a take.
        if (opening_rule(v, &right_half)) return Pair::take;
      }
      // The left half profiled from its right: two peaks with a difference over 20 percent take
      // the rival.
      piece_profile(&left_half, v.g, 0, 0, v.h - 1, v.w / 2, 1);
      const HalfPeaks lp = half_peaks(&left_half, 1);
      if (lp.count == 2 && percent_of(lp.difference, v.w / 2) > 20) return Pair::take;
      uint8_t pk[kPolyMaxPeaks];
      const PolyProfile& rd = v.R.s->depth;
      if (peaks_of(rd, pk) > 0) {
        int bin0 = 0;
        int mean0 = 0;
        top_part_transitions(v, rd.pos[pk[0]], &bin0, &mean0);
        // The same run histogram as verify_case_c. Bin 0 over 15 with mean under 65 takes; over 10
        // with mean under 50 refuses.
        if (bin0 > 15 && mean0 < 65) return Pair::take;
        if (bin0 > 10 && mean0 < 50) return Pair::refuse;
      }
      return Pair::fall;
    }
    case kSetRoundO: {
      const Deepest d = deepest(v.R, (v.h + 2) / 4, pct_h(v, 96));
      int at = d.pos_px;
      // With no vertex in range, falls back to the right depth vertex at or before 96/128 of h, or
      // position 0.
      if (d.vertex < 0) {
        const int vx = poly_vertex_at_or_before(&v.R.s->depth, pct_h(v, 96));
        at = vx < 0 ? 0 : v.R.s->depth.pos[vx];
      }
      // Ink close to the edge there (under 10) takes the rival.
      return v.R.edge(at) < 10 ? Pair::take : Pair::fall;
    }
    default:
      return Pair::fall;
  }
}

Pair pair_267(PairContext& c) {
  const View& v = c.v;
  switch (c.vcode) {
    case 'D': {
      const int l = long_of(v.L.s->fine).run;
      const int r = long_of(v.R.s->fine).run;
      // A glyph over half as wide as tall, with a long left segment and a right segment under 71
      // percent of it, may take a 'D' rival.
      if (!(percent_of(v.w, v.h) > 50 && r < l && percent_of(l, v.h) > 70 && percent_of(r, l) < 71))
        return Pair::fall;
      // On both top and bottom, the first reach must be smaller than the open part at the right
      // and under half of it.
      for (const Side* s : {&v.T, &v.B}) {
        const int rf = v.reach_first(*s);
        const int open = 100 - v.reach_last(*s);
        if (!(rf < open && percent_of(rf, open) < 50)) return Pair::fall;
      }
      return Pair::take;
    }
    case 'Q': {
      GlyphImage piece;
      // Twin pieces split at half the height: the glyph's upper half is profiled from its right
      // side and the lower half from its left.
      piece_profile(&piece, v.t, 0, 0, v.w - 1, (v.h + 1) / 2, 1);
      const int a1 = poly_area(&piece.right.depth);
      piece_profile(&piece, v.t, 0, (v.h + 1) / 2, v.w - 1, v.h - 1, 0);
      const int a2 = poly_area(&piece.left.depth);
      // A lower area under 60 percent of the upper takes the rival.
      if (a2 < a1 && percent_of(a2, a1) < 60) return Pair::take;
      const PolyProfile& rf = v.R.s->fine;
      const PolyProfile& lf = v.L.s->fine;
      const int ar = angle_between(rf, poly_vertex_at_or_before(&rf, pct_h(v, 90)),
                                   poly_vertex_at_or_before(&rf, v.h));
      const int al = angle_between(lf, poly_vertex_at_or_before(&lf, pct_h(v, 90)),
                                   poly_vertex_at_or_before(&lf, v.h));
      // Otherwise the right fit's lower segments must lean over 15 degrees less than the left's.
      return ar + 15 < al ? Pair::take : Pair::fall;
    }
    case kSetCaseC: {
      const Deepest d = deepest(v.R, (v.h + 2) / 4, pct_h(v, 96));
      // A right middle notch showing ink over 60 takes a case-C rival.
      return above(v.R.edge(d.pos_px), 60) ? Pair::take : Pair::fall;
    }
    default: {
      const int r0 = v.h / 4;
      const int r1 = v.h - v.h / 4;
      const PolyProfile& ri = v.row_ink().fine;
      const int a = poly_vertex_at_or_before(&ri, r0);
      const int b = poly_vertex_at_or_after(&ri, r1);
      if (a < 0 || b < 0) return Pair::fall;
      // Other rivals: the glyph needs a row-ink vertex in the middle half reaching over 95 percent
      // of w.
      if (percent_of(largest_value(ri, a, b), v.w) <= 95) return Pair::fall;
      SampleProfile levels{};
      levels.count = static_cast<int16_t>(std::min(v.h, 64));
      levels.extent = 4;
      // Copies the first 64 rows' crossing counts into a profile with extent 4. One shape code of
      // profile_shape_code refuses.
      std::memcpy(levels.samples, v.g->crossings.crossings, static_cast<size_t>(levels.count));
      return profile_shape_code(&levels, 1) == 0x1451 ? Pair::refuse : Pair::fall;
    }
  }
}

// Dispatches on the winner's code and then the rival's. Rules not listed fall.
Pair pair_rule(PairContext& c) {
  const View& v = c.v;
  const int w = c.wcode;
  const int r = c.vcode;
  switch (w) {
    case '+':
      if (r == 'f' && depth(v.R, pct_h(v, 6), pct_h(v, 77)) > 15) return Pair::take;
      return Pair::fall;
    case '/':
      if ((r == 'Y' || r == 'y' || r == kSetCaseY) && depth(v.T, pct_w(v, 26), pct_w(v, 102)) > 15)
        return Pair::take;
      return Pair::fall;
    case '2':
    case '3':
    case '4':
    case '7':
    case '9':
      return v.small ? Pair::refuse : Pair::fall;
    case '5':
      if (r == kSetCaseS) return pair_5_case_s(c);
      return v.small ? Pair::refuse : Pair::fall;
    case '6':
    case 'G':
    case kSetCapG6:
      return pair_6G(c);
    case '8':
    case 'a':
    case kSetA8:
      return pair_8a(c);
    case 'B':
      return pair_B(c);
    case 'D':
      // A deep bottom notch over 40 takes an 'n' rival over a 'D' winner.
      if (r == 'n' && above(depth(v.B, pct_w(v, 13), pct_w(v, 115)), 40)) return Pair::take;
      if (r == kSetRoundO) {
        const PolyProfile& lf = v.L.s->fine;
        const LongSeg ll = long_of(lf);
        // A left fit whose mean angle strays over 13 degrees from its longest segment takes a
        // round-O rival.
        if (ll.index >= 0 && poly_mean_angle_dev(&lf, 0, last_vertex(lf), ll.angle) > 13)
          return Pair::take;
      }
      return Pair::fall;
    case 'F':
      if (r == 'E' && above(depth(v.R, pct_h(v, 70), pct_h(v, 122)), 25)) return Pair::take;
      if (r == 'f') {
        const PolyProfile& lf = v.L.s->fine;
        const int to = poly_vertex_at_or_before(&lf, pct_h(v, 51));
        // A left edge leaning under -10 degrees in the upper half takes an 'f' rival.
        if (to >= 0 && angle_between(lf, 0, to) < -10) return Pair::take;
      }
      return Pair::fall;
    case 'H':
      if (r == 'M' && (v.c(3) > 7 || v.c(2) < 55)) return Pair::take;
      if (r == 'R' && depth(v.T, pct_w(v, 26), pct_w(v, 102)) < 10) return Pair::take;
      return Pair::fall;
    case 'J':
      if (r == '3') {
        // Counts left depth peaks: two take the '3' rival and more refuse.
        const int n = peaks_of(v.L.s->depth, nullptr);
        if (n == 2) return Pair::take;
        if (n > 2) return Pair::refuse;
      }
      return Pair::fall;
    case 'L':
      if (r == 't') {
        const PolyProfile& ri = v.row_ink().fine;
        const int va = poly_vertex_at_or_after(&ri, v.h - v.h / 4);
        const int vb = poly_vertex_at_or_before(&ri, v.h / 4);
        const int a = va < 0 ? 0 : percent_of(largest_value(ri, va, last_vertex(ri)), v.w);
        const int b = vb < 0 ? 0 : percent_of(largest_value(ri, 0, vb), v.w);
        // Bottom row ink a and top row ink b, as percentages of w. A wide top (over 70) or a
        // bottom less than 15 wider takes the 't' rival.
        if (b > 70 || a - b < 15) return Pair::take;
      }
      return Pair::fall;
    case 'R':
      if (r == 'H' && above(depth(v.T, pct_w(v, 26), pct_w(v, 102)), 10)) return Pair::take;
      if (r == 'n' && above(depth(v.B, pct_w(v, 26), pct_w(v, 102)), 65)) return Pair::take;
      if (r == kSetCaseP && depth(v.R, (v.h + 1) / 2, pct_h(v, 115)) < 10 &&
          depth(v.B, pct_w(v, 26), pct_w(v, 102)) < 10)
        return Pair::take;
      return Pair::fall;
    case 'U':
    case 'u':
    case kSetCaseU:
    case kSetCaseV:
      return pair_U(c);
    case '[':
      return pair_bracket_open(c);
    case 'b':
      if (r == 'h' && at_least(depth_between_vertices(v.B, pct_w(v, 26), pct_w(v, 77)), 10))
        return Pair::take;
      return Pair::fall;
    case 'd':
      if (r == 'b') {
        const int l = long_of(v.L.s->fine).run;
        const int rr = long_of(v.R.s->fine).run;
        // Short sides (left under 71 percent, right under 65) refuse a 'b' rival.
        if (l <= rr && percent_of(l, v.h) < 71 && percent_of(rr, v.h) < 65) return Pair::refuse;
        return Pair::fall;
      }
      // Other rivals of a 'd' winner are refused when the right notch is 30 or deeper.
      return depth(v.R) >= 30 ? Pair::refuse : Pair::fall;
    case 'e':
      return pair_e(c);
    case 'h':
      if (r == 'b' && depth_between_vertices(v.B, pct_w(v, 26), pct_w(v, 77)) < 10) {
        const PolyProfile& rf = v.R.s->fine;
        const int from = poly_vertex_at_or_before(&rf, pct_h(v, 83));
        if (from >= 0 && angle_between(rf, from, last_vertex(rf)) > 10) return Pair::take;
      }
      return Pair::fall;
    case 'n':
      if (r == 'D' && depth(v.B, pct_w(v, 13), pct_w(v, 115)) < 5) return Pair::take;
      return Pair::fall;
    case 'q':
      if (r == 'g' && depth(v.L, (v.h + 1) / 2, pct_h(v, 122)) > 40) return Pair::take;
      return Pair::fall;
    case 'r':
      // A sharp top turn, a deep right notch and a flat left take a 't' rival over an 'r' winner.
      if (r == 't' && largest_turn(v.T.s->fine, 1, 15) > 50 && depth(v.R) > 30 &&
          depth(v.L) < 5)
        return Pair::take;
      return Pair::fall;
    case 't':
      return pair_t(c);
    case 134:
    case 135:
      // Only the rival pair with codes 134 and 135 goes to pair_fi_fl.
      if (r == 134 || r == 135) return pair_fi_fl(c);
      return Pair::fall;
    case 155:
      if (r == kSetCaseU && above(depth(v.T, pct_w(v, 26), pct_w(v, 102)), 40)) return Pair::take;
      if (r == kSetRoundO) {
        const int l = long_of(v.L.s->fine).run;
        const int rr = long_of(v.R.s->fine).run;
        const PolyProfile& rf = v.R.s->fine;
        const int a = poly_vertex_at_or_before(&rf, pct_h(v, 83));
        const int b = poly_vertex_at_or_before(&rf, pct_h(v, 122));
        // A short right segment, a left at least 70 percent of it and a lower right edge leaning
        // over 10 degrees take the round-O rival.
        if (percent_of(rr, v.h) < 70 && rr > 0 && percent_of(l, rr) > 70 &&
            angle_between(rf, a, b) > 10)
          return Pair::take;
      }
      return Pair::fall;
    case kSetCaseC:
      return pair_256(c);
    case kSetCaseP:
      if (r == 'F') {
        const Deepest d = deepest(v.R, pct_h(v, 6), pct_h(v, 77));
        if (percent_of(d.pos_px, v.h) < 50 && above(v.R.edge(d.pos_px), 50)) return Pair::take;
      }
      if (r == 'R') {
        const Deepest d = deepest(v.B, pct_w(v, 13), pct_w(v, 115));
        if (above(v.B.edge(d.pos_px), 25)) return Pair::take;
      }
      return Pair::fall;
    case kSetCaseS:
      if (r == '5') {
        const LongSeg ll = long_of(v.L.s->fine);
        if (ll.angle > -10 && percent_of(ll.start, v.h) < 10) c.sub = kSetS5;
      }
      return Pair::fall;
    case kSetCaseW:
      if (r == 'H') {
        const int at = poly_area(&v.T.s->depth);
        const int ab = poly_area(&v.B.s->depth);
        // A top depth area smaller than the bottom's, or a bottom over 70 percent of it, takes an
        // 'H' rival.
        if (at < ab || (at > 0 && percent_of(ab, at) > 70)) return Pair::take;
      }
      return Pair::fall;
    case kSetRoundO:
      return pair_267(c);
    case kSet9SecondG:
      if (r == kSetCaseS) {
        const Deepest d = deepest(v.R, pct_h(v, 6), pct_h(v, 77));
        if (percent_of(d.pos_px, v.h) < 50 && above(v.R.edge(d.pos_px), 50)) return Pair::take;
      }
      return Pair::fall;
    case kSetSB8:
      if (r == 'e' && above(depth(v.R, pct_h(v, 70), pct_h(v, 122)), 40)) return Pair::take;
      return Pair::fall;
    default:
      return Pair::fall;
  }
}

// Null when the template set is not loaded, the variant lies outside its class, or the index falls
// outside the prototype table.
const PrototypeRecord* prototype_of(const TemplateCandidate& e) {
  const TemplateSetState& set = template_set_state();
  if (!set.loaded || set.class_table == nullptr) return nullptr;
  const TemplateClassEntry& c = set.class_table->classes[e.class_code];
  if (c.count <= 0 || e.variant < 0 || e.variant >= c.count) return nullptr;
  const int index = c.first + e.variant;
  if (index < 0 || index >= set.prototype_count) return nullptr;
  return &set.prototypes[index];
}

// A prototype's code (the set keeps it decoded beside the records).
int code_of(const PrototypeRecord* p) {
  const TemplateSetState& set = template_set_state();
  return set.prototype_codes[p - set.prototypes];
}

// Close means the entry's distance is at or under the prototype's own threshold.
bool is_close(const TemplateCandidate& e, const PrototypeRecord* p) {
  return p != nullptr && e.distance <= p->own_threshold;
}

// Copies class, distance and variant into entry 0; result_code is left for the caller.
void take_entry(TemplateCandidate* results, int from) {
  results[0].class_code = results[from].class_code;
  results[0].distance = results[from].distance;
  results[0].variant = results[from].variant;
}

// Every pointer the View reads and a positive size must be present.
bool glyph_installed() {
  const CurrentGlyphState& cg = current_glyph_state();
  return cg.current_glyph && cg.current_glyph_t && cg.profile_left && cg.profile_right &&
         cg.profile_top && cg.profile_bottom && cg.glyph_rows > 0 && cg.glyph_width > 0;
}

}  // namespace

// Zeroes *out_code first, so callers see 0 whenever no substitute was chosen.
int verify_char_shape(int code, int rival_close, int* out_code) {
  *out_code = 0;
  if (!glyph_installed()) return 0;
  return verify_with_view(make_view(), code, rival_close, out_code);
}

// Returns 1 when entry 0, possibly replaced or renamed, stands, and 0 to reject. A close winner is
// verified first; then pair rules weigh it against the rival, and closeness settles what they
// leave open.
int decide_top_two(TemplateCandidate* results) {
  // Without an installed glyph there is nothing to verify the winner on.
  if (!glyph_installed()) return 0;
  const View v = make_view();
  const TemplateSetState& set = template_set_state();
  // At most three entries are considered.
  const int entries = std::min(set.template_class_count, 3);
  if (entries < 1) return 0;

  TemplateCandidate& winner = results[0];
  const PrototypeRecord* p0 = prototype_of(winner);
  if (p0 == nullptr) return 0;
  const int wcode = code_of(p0);
  const bool w_close = is_close(winner, p0);

  // Many blank-class rows (over 20 percent) reject every winner except codes whose shapes are
  // split by gaps.
  if (v.c(0) > 20 && wcode != '!' && wcode != ':' && wcode != ';' && wcode != '=' &&
      wcode != 'i' && wcode != 'j')
    return 0;

  // The rival: entry 1, or entry 2 when entry 1 shows the winner's code.
  int rival = entries > 1 ? 1 : -1;
  // Entry 1 is the rival unless it carries the winner's code; then entry 2, if present, is used.
  const PrototypeRecord* pv = rival > 0 ? prototype_of(results[1]) : nullptr;
  if (pv != nullptr && code_of(pv) == wcode) {
    rival = entries > 2 ? 2 : -1;
    pv = rival > 0 ? prototype_of(results[2]) : nullptr;
  }
  const bool v_close = rival > 0 && is_close(results[rival], pv);
  const int vcode = pv != nullptr ? code_of(pv) : 0;

  // A close winner must pass its verification, and a substitute returns at once. It stands without
  // pair rules when the rival is not close or trails by 25 or more: winner 100 and rival 125
  // stand, rival 124 goes on.
  if (w_close) {
    int sub = 0;
    if (!verify_char_shape(wcode, v_close ? 1 : 0, &sub)) return 0;
    if (sub != 0) {
      winner.result_code = static_cast<uint16_t>(sub);
      return 1;
    }
    if (!v_close || winner.distance + 25 <= results[rival].distance) return 1;
  } else if (!v_close) {
    return 0;
  }

  const PrototypeRecord* p2 = entries > 2 ? prototype_of(results[2]) : nullptr;
  // entry2_close and entry2_code describe entry 2 for rules that may take it.
  PairContext c{v, wcode, vcode, w_close, entries > 2 && is_close(results[2], p2),
                p2 != nullptr ? code_of(p2) : 0};
  // Without a rival no pair rule runs.
  const Pair outcome = rival > 0 ? pair_rule(c) : Pair::fall;
  switch (outcome) {
    case Pair::take:
      take_entry(results, rival);
      if (c.sub != 0) winner.result_code = static_cast<uint16_t>(c.sub);
      return 1;
    case Pair::take_entry2:
      take_entry(results, 2);
      return 1;
    case Pair::accept:
      return 1;
    case Pair::refuse:
      return 0;
    case Pair::fall:
      break;
  }
  // An undecided pair keeps the winner only when it is close; a substitute set by a rule is
  // applied then.
  if (!w_close || c.refuse_asked) return 0;
  if (c.sub != 0) winner.result_code = static_cast<uint16_t>(c.sub);
  return 1;
}
