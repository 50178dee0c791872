// Profile and polyline primitives: the integer vocabulary of the shape
// measures.
//
// Sections:
//   sample-profile searches   profile_argmax_fwd ... profile_sum
//   polyline queries          poly_vertex_at_or_after ... poly_segment_angles
//   angles                    atan2_deg, segment_angle
//   profile transforms        profile_remove_spikes, profile_histogram_pct,
//                             profile_shape_code, compand_count
//   glyph walks               glyph_walk_edge, glyph_trace_ink_boundary,
//                             glyph_band_row_crossings
//   current-glyph measures    glyph_first_crossing_row_after,
//                             row_ink_run_check
//
// The shape tests compare these results against fixed thresholds, so every
// tie-break, bound and rounding below is part of the contract:
// - samples are signed bytes and compare as signed bytes;
// - searches take an inclusive index range [lo, hi]; an empty range
//   (lo > hi) and "not found" give -1;
// - maxima and minima keep the first candidate met in the scan direction.
// Nothing here allocates; none of these functions keeps state.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

// ---- sample-profile searches ------------------------------------------------

// Index of the largest sample, scanning up (lowest index wins ties); -1 for
// an empty range or when every sample is -128.
int profile_argmax_fwd(const int8_t* data, int lo, int hi);
// Index of the largest sample, scanning down (highest index wins ties).
int profile_argmax_back(const int8_t* data, int lo, int hi);
// Index of the smallest sample (lowest / highest index wins ties); -1 only
// for an empty range.
int profile_argmin_fwd(const int8_t* data, int lo, int hi);
int profile_argmin_back(const int8_t* data, int lo, int hi);
// Largest sample value (at least -128) or smallest; -1 for an empty range.
int profile_max(const int8_t* data, int lo, int hi);
int profile_min(const int8_t* data, int lo, int hi);
// First index (upward from lo, or downward from hi) whose sample is >= v
// (<= v); v is compared as a signed byte (its low 8 bits); -1 when none.
int profile_find_ge_fwd(const int8_t* data, int lo, int hi, int v);
int profile_find_ge_back(const int8_t* data, int lo, int hi, int v);
int profile_find_le_fwd(const int8_t* data, int lo, int hi, int v);
int profile_find_le_back(const int8_t* data, int lo, int hi, int v);
// Address of the first largest (smallest) of n >= 1 samples.
const int8_t* profile_max_ptr(const int8_t* data, int n);
const int8_t* profile_min_ptr(const int8_t* data, int n);
// Sum of n bytes read as unsigned.
int profile_sum(const uint8_t* data, int n);

// Unsigned byte arrays (vertex positions, runs, counts) searched as signed
// bytes, as the callers' thresholds expect.
inline const int8_t* profile_signed(const uint8_t* data) {
  return reinterpret_cast<const int8_t*>(data);
}

// ---- polyline queries ---------------------------------------------------------

// Peaks that poly_count_peaks reports at most (a fit of 16 vertices has no
// more): an out buffer holds this many bytes.
constexpr int kPolyMaxPeaks = 8;

// First vertex with pos >= x; last vertex with pos <= x; -1 when none.
int poly_vertex_at_or_after(const PolyProfile* poly, int x);
int poly_vertex_at_or_before(const PolyProfile* poly, int x);
// Vertex of the largest (smallest) value, first of equals.
int poly_deepest_vertex(const PolyProfile* poly);
int poly_shallowest_vertex(const PolyProfile* poly);
// Segment of the longest run, first of equals; -1 for a single vertex.
int poly_longest_segment(const PolyProfile* poly);
// Number of local maxima of the vertex values (0 below 3 vertices); their
// vertex indices go to out (kPolyMaxPeaks bytes) when it is given.
int poly_count_peaks(uint8_t* out, const PolyProfile* poly);
// The first peak (poly_count_peaks, in order) whose position is at or
// beyond x; -1 when every peak lies before x, or there is none.
int profile_first_peak_ge(const PolyProfile* poly, int x);
// Nearest foot vertices left and right of vertex k.
void poly_peak_feet(const PolyProfile* poly, int k, int* left, int* right);
// (sum over segments s..e-1 of (value[i] + value[i+1]) x run[i]) >> 1.
int poly_area_between(const PolyProfile* poly, int s, int e);
int poly_area(const PolyProfile* poly);
// Mean value between vertices s and e; value[s] when s = e.
int poly_mean_value(const PolyProfile* poly, int s, int e);
// Position at which the area from s reaches half of the area to e.
int poly_weighted_median(const PolyProfile* poly, int s, int e);
// Run-weighted mean of the segment angles of [s, e) over pos[e] - pos[s],
// truncated; 0 when s >= e or the sum is 0.
int poly_mean_angle(const PolyProfile* poly, int s, int e);
int poly_mean_abs_angle(const PolyProfile* poly, int s, int e);
int poly_mean_angle_dev(const PolyProfile* poly, int s, int e, int ref);
// poly_mean_angle plus the slopes of the open ends when s is the first or
// e the last vertex.
int poly_mean_angle_ends(const PolyProfile* poly, int s, int e);
// 1 when no turn strictly between s and e is negative (positive).
int poly_turns_nonneg(const PolyProfile* poly, int s, int e);
int poly_turns_nonpos(const PolyProfile* poly, int s, int e);
int poly_all_turns_nonneg(const PolyProfile* poly);
int poly_all_turns_nonpos(const PolyProfile* poly);
// A segment steeper than a followed by one steeper than -a the other way
// within [min_span, max_span) positions: 1 with the vertex after the first
// segment in *start and the start vertex of the second in *end; else 0.
// from may be -1 (a virtual segment from (-1, 0) to vertex 0).
int poly_find_swing(const PolyProfile* poly, int from, int a, int min_span, int max_span,
                    int* start, int* end);
// Summed run of the best straight stretch within tol of ref (or of its own
// start angle when ref lies outside -89..89); *first and *last get its
// first vertex and the vertex after its last segment (0 when none).
int poly_longest_straight_run(const PolyProfile* poly, int ref, int tol, int* first, int* last,
                              int stop_at_break);
// Segment of largest positive rise among segments from..last-1 whose run is
// above 2 and above 15/128 of the current glyph's rows and whose turn lies
// in 16..74; 0 when none. Reads the current-glyph state.
int poly_deepest_valid_vertex(const PolyProfile* poly, int from);
// 256 x the distance from column a (pos[last] - a going back) to where the
// polyline comes down onto the diagonal through (a, b); 0 when none.
int poly_level_crossing_fwd(const PolyProfile* poly, int a, int b);
int poly_level_crossing_back(const PolyProfile* poly, int a, int b);
// Recomputes angle[] and turn[] from pos[] and value[].
void poly_segment_angles(PolyProfile* poly);

// ---- angles -------------------------------------------------------------------

// Direction of (dx, dy) in whole degrees, -180..180, from the arctangent
// table. Raises error 2401 for (0, 0).
int atan2_deg(int dx, int dy);
int segment_angle(int x0, int y0, int x1, int y1);

// ---- profile transforms ---------------------------------------------------------

// Removes one-sample spikes in place (neighbours outside read as 0).
void profile_remove_spikes(int8_t* data, int n);
// Percentage of samples per bin (bins <= 64, the last bin collecting the
// larger values) and the mean index of each bin as a percentage of n.
void profile_histogram_pct(uint8_t* pct, uint8_t* pos, int bins, const int8_t* data, int n);
// The levels held at least k + 1 samples in a row as octal digits (k = 0:
// every change of level); -1 when more than 5 are listed.
int profile_shape_code(const SampleProfile* profile, int k);
// Logarithmic compression of a 16-bit count into 0..63.
int compand_count(uint16_t v);

// ---- glyph walks ------------------------------------------------------------------

// Walks from (r, c) along the ink edge (flags bit 0: downward, bit 1:
// leftward) until it turns; pixels outside the glyph count as ink.
void glyph_walk_edge(const GlyphImage* glyph, int r, int c, int flags, int* r_out, int* c_out);
// Follows the ink boundary from (r, c): flags bit 0 steps along columns
// (bit 1: leftward), else along rows (bit 1: downward), sidestepping ink
// toward the middle. One byte per step goes to path when given (room for
// the glyph's width, or rows, is the caller's).
void glyph_trace_ink_boundary(const GlyphImage* glyph, int r, int c, int flags, int* r_out,
                              int* c_out, uint8_t* path);
// Ink runs (one-pixel gaps bridged) of rows r0..r1 within columns c0..c1,
// spikes removed, with the 5-bin histogram.
void glyph_band_row_crossings(CrossingBlock* block, const GlyphImage* glyph, int r0, int c0,
                              int r1, int c1);

// ---- measures of the current glyph -----------------------------------------------

// The first row with crossings after the mean row of the blank rows; 0 when
// that row is not blank or not inside the glyph, the rows when none.
int glyph_first_crossing_row_after();
// 1 when the mean ink of rows r0..r1 is clearly below the largest vertex of
// the row-ink fit in the given vertex range (a serif foot); else 0.
int row_ink_run_check(int r0, int r1, int x_from, int x_to, int kind);

// Ink runs of one packed row of `bytes` bytes, one-pixel gaps bridged;
// the padding bits after the last pixel must be clear.
int profile_row_crossings(const uint8_t* row, int bytes);
// Plain ink runs of one packed row (no gap bridging).
int profile_row_runs(const uint8_t* row, int bytes);
