// Profile and polyline primitives (see profile.h for the contract).
//
// Sections: sample-profile searches; polyline queries; angles; profile
// transforms; glyph walks; measures of the current glyph.
#include "3_geometry/profile.h"

#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/intmath.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/trig_tables.h"
#include "3_geometry/work_glyph.h"

namespace {

// Vertex count and last index, held to the record's 16 slots so that a
// damaged count cannot walk off the arrays.
int poly_n(const PolyProfile* poly) { return std::clamp<int>(poly->vertex_count, 0, 16); }
// An empty polyline gives -1, so loops that run up to the last vertex do nothing.
int poly_last(const PolyProfile* poly) { return poly_n(poly) - 1; }

// Bit 7 of each byte is the leftmost pixel; there is no bounds check, so callers test inside first
// where the position may be off the glyph.
bool pixel_set(const GlyphImage* glyph, int r, int c) {
  const BitImage& h = glyph->header;
  return (h.row(r)[c >> 3] >> (7 - (c & 7))) & 1;
}

bool inside(const GlyphImage* glyph, int r, int c) {
  return r >= 0 && c >= 0 && r < glyph->header.rows && c < glyph->header.width;
}

}  // namespace

// ---- sample-profile searches ------------------------------------------------

int profile_argmax_fwd(const int8_t* data, int lo, int hi) {
  // The strict comparison keeps the earliest of equal maxima; an empty range (lo > hi) returns -1.
  int best = -128;
  int index = -1;
  for (int i = lo; i <= hi; ++i)
    if (data[i] > best) {
      best = data[i];
      index = i;
    }
  return index;
}

int profile_argmax_back(const int8_t* data, int lo, int hi) {
  int best = -128;
  int index = -1;
  // Scanning down from hi with a strict comparison keeps the latest of equal maxima: for {3, 5, 5}
  // the forward search gives 1, this one 2.
  for (int i = hi; i >= lo; --i)
    if (data[i] > best) {
      best = data[i];
      index = i;
    }
  return index;
}

// Mirror of the maximum searches: the earliest of equal minima, -1 for an empty range.
int profile_argmin_fwd(const int8_t* data, int lo, int hi) {
  int best = 128;
  int index = -1;
  for (int i = lo; i <= hi; ++i)
    if (data[i] < best) {
      best = data[i];
      index = i;
    }
  return index;
}

int profile_argmin_back(const int8_t* data, int lo, int hi) {
  int best = 128;
  int index = -1;
  for (int i = hi; i >= lo; --i)
    if (data[i] < best) {
      best = data[i];
      index = i;
    }
  return index;
}

int profile_max(const int8_t* data, int lo, int hi) {
  // An empty range gives -1, which is also a value a sample can hold.
  if (lo > hi) return -1;
  int best = -128;
  for (int i = lo; i <= hi; ++i) best = std::max<int>(best, data[i]);
  return best;
}

int profile_min(const int8_t* data, int lo, int hi) {
  if (lo > hi) return -1;
  int best = 127;
  for (int i = lo; i <= hi; ++i) best = std::min<int>(best, data[i]);
  return best;
}

int profile_find_ge_fwd(const int8_t* data, int lo, int hi, int v) {
  // The threshold is narrowed to int8_t, so a v outside -128..127 wraps: 200 compares as -56.
  const int8_t t = static_cast<int8_t>(v);
  for (int i = lo; i <= hi; ++i)
    if (data[i] >= t) return i;
  return -1;
}

int profile_find_ge_back(const int8_t* data, int lo, int hi, int v) {
  const int8_t t = static_cast<int8_t>(v);
  for (int i = hi; i >= lo; --i)
    if (data[i] >= t) return i;
  return -1;
}

int profile_find_le_fwd(const int8_t* data, int lo, int hi, int v) {
  const int8_t t = static_cast<int8_t>(v);
  for (int i = lo; i <= hi; ++i)
    if (data[i] <= t) return i;
  return -1;
}

int profile_find_le_back(const int8_t* data, int lo, int hi, int v) {
  const int8_t t = static_cast<int8_t>(v);
  for (int i = hi; i >= lo; --i)
    if (data[i] <= t) return i;
  return -1;
}

// For n of 0 or 1 the first element's address is returned without comparing; ties keep the
// earliest element.
const int8_t* profile_max_ptr(const int8_t* data, int n) {
  const int8_t* best = data;
  for (int i = 1; i < n; ++i)
    if (data[i] > *best) best = data + i;
  return best;
}

const int8_t* profile_min_ptr(const int8_t* data, int n) {
  const int8_t* best = data;
  for (int i = 1; i < n; ++i)
    if (data[i] < *best) best = data + i;
  return best;
}

int profile_sum(const uint8_t* data, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += data[i];
  return sum;
}

// ---- polyline queries ---------------------------------------------------------

int poly_vertex_at_or_after(const PolyProfile* poly, int x) {
  // The first vertex in index order whose position is at least x, or -1.
  const int n = poly_n(poly);
  for (int i = 0; i < n; ++i)
    if (poly->pos[i] >= x) return i;
  return -1;
}

int poly_vertex_at_or_before(const PolyProfile* poly, int x) {
  for (int i = poly_last(poly); i >= 0; --i)
    if (poly->pos[i] <= x) return i;
  return -1;
}

int poly_deepest_vertex(const PolyProfile* poly) {
  return profile_argmax_fwd(poly->value, 0, poly_last(poly));
}

int poly_shallowest_vertex(const PolyProfile* poly) {
  return profile_argmin_fwd(poly->value, 0, poly_last(poly));
}

int poly_longest_segment(const PolyProfile* poly) {
  // Segments run over vertices 0..n-2, since the last vertex only closes the line; ties go to the
  // earliest segment.
  return profile_argmax_fwd(profile_signed(poly->run), 0, poly_n(poly) - 2);
}

// A peak is the vertex that ends a rise and is followed by a fall; equal values neither start nor
// end one, so a plateau records its first vertex: {0, 3, 3, 1} records vertex 1. prev starts at 0,
// so a first vertex above 0 counts as rising, and a rise that lasts to the end is recorded too.
int poly_count_peaks(uint8_t* out, const PolyProfile* poly) {
  const int n = poly_n(poly);
  if (out != nullptr)
    for (int i = 0; i < n / 2; ++i) out[i] = 0;
  if (n < 3) return 0;
  int count = 0;
  int prev = 0;
  bool rising = false;
  int candidate = 0;
  auto record = [&](int vertex) {
    // A fit of at most 16 vertices has at most kPolyMaxPeaks peaks; the cap
    // only guards a damaged record.
    if (count == kPolyMaxPeaks) return;
    if (out != nullptr) out[count] = static_cast<uint8_t>(vertex);
    ++count;
  };
  for (int i = 0; i < n; ++i) {
    const int v = poly->value[i];
    if (v > prev) {
      candidate = i;
      rising = true;
    } else if (v < prev && rising) {
      record(candidate);
      rising = false;
    }
    prev = v;
  }
  if (rising) record(candidate);
  return count;
}

// Returns the vertex index of the first peak whose position is at least x, or -1.
int profile_first_peak_ge(const PolyProfile* poly, int x) {
  uint8_t peaks[kPolyMaxPeaks];
  const int n = poly_count_peaks(peaks, poly);
  for (int i = 0; i < n; ++i)
    if (poly->pos[peaks[i]] >= x) return peaks[i];
  return -1;
}

// Each foot is found by walking away from the peak while the values do not rise. Example: values
// {2, 1, 0, 1, 5} with k = 4: the left walk starts at vertex 3 (1), moves to vertex 2 (0) and
// stops at the rise to 1; since the minimum is at most 1 and the next vertex is one higher, the
// foot steps back to vertex 3.
void poly_peak_feet(const PolyProfile* poly, int k, int* left, int* right) {
  const int last = poly_last(poly);
  const int8_t* v = poly->value;

  // Left: follow the values down from k - 1 while they do not rise.
  int foot = k - 1;
  if (foot >= 0 && foot <= last) {
    int minimum = v[foot];
    bool ran_off = true;
    for (int j = foot - 1; j >= 0; --j) {
      if (v[j] < minimum) {
        minimum = v[j];
        foot = j;
      } else if (v[j] > minimum) {
        ran_off = false;
        break;
      }
    }
    // A walk that reaches the first vertex without finding a rise, and never got down to 1 or
    // below, puts the foot at vertex 0.
    if (ran_off && minimum > 1) foot = 0;
    if (minimum <= 1 && foot < k - 1 && v[foot + 1] == v[foot] + 1) ++foot;
  }
  *left = std::clamp(foot, 0, std::max(last, 0));

  // Right: the mirror image from k + 1.
  foot = k + 1;
  // The same rules mirrored: a walk that reaches the last vertex without a rise and stays above 1
  // ends at the last vertex.
  if (foot >= 0 && foot <= last) {
    int minimum = v[foot];
    bool ran_off = true;
    for (int j = foot + 1; j <= last; ++j) {
      if (v[j] < minimum) {
        minimum = v[j];
        foot = j;
      } else if (v[j] > minimum) {
        ran_off = false;
        break;
      }
    }
    if (ran_off && minimum > 1) foot = last;
    if (minimum <= 1 && foot > k + 1 && v[foot - 1] == v[foot] + 1) --foot;
  }
  *right = std::clamp(foot, 0, std::max(last, 0));
}

namespace {

// Twice the area under segments s..e-1.
int poly_double_area(const PolyProfile* poly, int s, int e) {
  // Trapezoid sum: each segment adds (value at its start + value at its end) x run. The bound i <
  // 15 keeps i + 1 inside the 16 slots.
  int sum = 0;
  for (int i = std::max(s, 0); i < e && i < 15; ++i)
    sum += (poly->value[i] + poly->value[i + 1]) * poly->run[i];
  return sum;
}

template <class Weight>
int poly_weighted_angle(const PolyProfile* poly, int s, int e, Weight weight) {
  // Sums weight(angle) x run over segments s..e-1 and divides by the position span, truncating
  // toward zero: angles 10 and 40 with runs 3 and 1 over a span of 4 give (30 + 40) / 4 = 17.
  if (s >= e) return 0;
  int sum = 0;
  for (int i = std::max(s, 0); i < e && i < 16; ++i) sum += weight(poly->angle[i]) * poly->run[i];
  const int span = poly->pos[e] - poly->pos[s];
  if (sum == 0 || span == 0) return 0;
  return sum / span;
}

}  // namespace

int poly_area_between(const PolyProfile* poly, int s, int e) {
  // The shift floors an odd double area, toward minus infinity for negative areas.
  return poly_double_area(poly, s, e) >> 1;
}

int poly_area(const PolyProfile* poly) { return poly_area_between(poly, 0, poly_last(poly)); }

// Double area over twice the span: values 2 and 4 over a run of 2 give 12 / 4 = 3. A single vertex
// or zero span returns that vertex's value.
int poly_mean_value(const PolyProfile* poly, int s, int e) {
  const int span = 2 * (poly->pos[e] - poly->pos[s]);
  if (s == e || span == 0) return poly->value[s];
  return poly_double_area(poly, s, e) / span;
}

// Each segment is weighted by its double area; the walk subtracts whole segments until the
// remaining half lies in one, then places the median inside that segment in proportion to its run.
// Three values of 2 over runs of 2 and 2 give weights 8 and 8, half 8, and the median lands at
// pos[1].
int poly_weighted_median(const PolyProfile* poly, int s, int e) {
  if (s == e) return poly->pos[s];
  int weight[16] = {};
  int total = 0;
  for (int i = s; i < e; ++i) {
    weight[i] = (poly->value[i] + poly->value[i + 1]) * poly->run[i];
    total += weight[i];
  }
  int half = total >> 1;
  // A negative area (values below 0) has no median either.
  if (half <= 0) return (poly->pos[s] + poly->pos[e]) >> 1;
  int i = s;
  while (i < e && weight[i] < half) {
    half -= weight[i];
    ++i;
  }
  if (i == e) return poly->pos[e];
  return poly->pos[i] + div_round(half * poly->run[i], weight[i]);
}

int poly_mean_angle(const PolyProfile* poly, int s, int e) {
  return poly_weighted_angle(poly, s, e, [](int a) { return a; });
}

int poly_mean_abs_angle(const PolyProfile* poly, int s, int e) {
  return poly_weighted_angle(poly, s, e, [](int a) { return std::abs(a); });
}

// Mean absolute deviation of the segment angles from ref, weighted by run.
int poly_mean_angle_dev(const PolyProfile* poly, int s, int e, int ref) {
  return poly_weighted_angle(poly, s, e, [ref](int a) { return std::abs(a - ref); });
}

// At either end of the fit, the step from the baseline to the first vertex (and from the last
// vertex back down) is added as the angle of a one-pixel run, divided by twice the span.
int poly_mean_angle_ends(const PolyProfile* poly, int s, int e) {
  if (s == e) return 0;
  int mean = poly_mean_angle(poly, s, e);
  const int last = poly_last(poly);
  if (s == 0) {
    const int span = 2 * (poly->pos[e] - poly->pos[0]);
    if (span != 0) mean += atan2_deg(1, poly->value[0]) / span;
  }
  if (e == last) {
    const int span = 2 * (poly->pos[e] - poly->pos[s]);
    if (span != 0) mean += atan2_deg(1, -poly->value[e]) / span;
  }
  return mean;
}

// Only the interior vertices s+1..e-1 are checked; an empty interior gives 1.
int poly_turns_nonneg(const PolyProfile* poly, int s, int e) {
  for (int k = std::max(s + 1, 0); k < e && k < 16; ++k)
    if (poly->turn[k] < 0) return 0;
  return 1;
}

int poly_turns_nonpos(const PolyProfile* poly, int s, int e) {
  for (int k = std::max(s + 1, 0); k < e && k < 16; ++k)
    if (poly->turn[k] > 0) return 0;
  return 1;
}

int poly_all_turns_nonneg(const PolyProfile* poly) {
  return poly_turns_nonneg(poly, 0, poly_last(poly));
}

int poly_all_turns_nonpos(const PolyProfile* poly) {
  return poly_turns_nonpos(poly, 0, poly_last(poly));
}

// Scans segments from from on. The first segment steeper than a in a's direction arms the scan; a
// later segment steeper than -a the other way closes it. When the span from the arming segment's
// start to the closing segment's end lies in [min_span, max_span), the segments between them are
// reported and 1 returned; too long a span disarms the scan and restarts it after the arming
// segment.
int poly_find_swing(const PolyProfile* poly, int from, int a, int min_span, int max_span,
                    int* start, int* end) {
  const int last = poly_last(poly);
  if (last < 0) return 0;
  bool armed = false;
  int g = 0;
  int f = 0;
  for (int i = std::max(from, -1); i <= last - 1; ++i) {
    // Segment -1 rises from (-1, 0) to vertex 0.
    const int angle = i < 0 ? atan2_deg(1, poly->value[0]) : poly->angle[i];
    if (!armed) {
      if (a > 0 ? angle > a : angle < a) {
        armed = true;
        g = i;
        f = i < 0 ? -1 : poly->pos[i];
      }
      continue;
    }
    if (a > 0 ? angle < -a : angle > -a) {
      const int span = poly->pos[i + 1] - f;
      if (span >= min_span && span < max_span) {
        *start = g + 1;
        *end = i;
        return 1;
      }
      if (span >= max_span) {
        armed = false;
        i = g;  // the scan goes on at g + 1
      }
    }
  }
  return 0;
}

// For each start segment d, collects later segments whose angle is within tol of the reference and
// whose chords from vertex d to both their ends are too; stop_at_break ends a run at the first
// segment that does not match. A ref outside -89..89 uses each start segment's own angle. Returns
// the largest summed run, with first and last as vertex indices.
int poly_longest_straight_run(const PolyProfile* poly, int ref, int tol, int* first, int* last,
                              int stop_at_break) {
  const int last_vertex = poly_last(poly);
  const bool fixed_ref = ref >= -89 && ref <= 89;
  int best = 0;
  *first = 0;
  *last = 0;
  for (int d = 0; d < last_vertex; ++d) {
    if (fixed_ref && std::abs(poly->angle[d] - ref) > tol) continue;
    const int r = fixed_ref ? ref : poly->angle[d];
    int sum = poly->run[d];
    int last_added = d;
    for (int j = d + 1; j < last_vertex; ++j) {
      const bool own = std::abs(poly->angle[j] - r) <= tol;
      if (!own && stop_at_break) break;
      if (!own) continue;
      const int to_start =
          segment_angle(poly->pos[d], poly->value[d], poly->pos[j], poly->value[j]);
      const int to_end =
          segment_angle(poly->pos[d], poly->value[d], poly->pos[j + 1], poly->value[j + 1]);
      if (std::abs(to_start - r) > tol || std::abs(to_end - r) > tol) continue;
      sum += poly->run[j];
      last_added = j;
    }
    if (sum > best) {
      best = sum;
      *first = d;
      *last = last_added + 1;
    }
  }
  return best;
}

int poly_deepest_valid_vertex(const PolyProfile* poly, int from) {
  // min_run is 15/128 of the glyph's rows, rounded: 64 rows give (960 + 64) >> 7 = 8. The segment
  // with the largest rise among those long enough and turning by 16..74 wins; 0 is returned both
  // when none qualifies and for segment 0.
  const int min_run = (15 * current_glyph_state().glyph_rows + 64) >> 7;
  int best = 0;
  int best_rise = 0;
  for (int i = std::max(from, 0); i < poly_last(poly); ++i) {
    const int run = poly->run[i];
    const int turn = poly->turn[i];
    if (run > 2 && run > min_run && turn >= 16 && turn <= 74 && poly->rise[i] > best_rise) {
      best_rise = poly->rise[i];
      best = i;
    }
  }
  return best;
}

namespace {

// Where the segment from vertex p (above the diagonal) to vertex j (on or
// below it) meets the diagonal, as 256 x the distance from its origin;
// 0 when the two do not bracket it.
int level_crossing_interpolate(int dj, int yj, int dp, int yp) {
  // Solving the line through (dp, yp) and (dj, yj) for the point where y = d gives g / q. Example:
  // p = (0, 4), j = (4, 0): g = 16, q = 8, and the result 512 places the crossing at (2, 2).
  const int g = dj * yp - yj * dp;
  const int q = yp - dp - yj + dj;
  if (g <= 0 || q <= 0) return 0;
  return (256 * g + q / 2) / q;
}

}  // namespace

// Positions and values are taken relative to (a, b); the first vertex right of a on or below the
// diagonal ends the search. A vertex exactly at the origin, or a first vertex already below,
// returns 0.
int poly_level_crossing_fwd(const PolyProfile* poly, int a, int b) {
  const int last = poly_last(poly);
  for (int j = 0; j <= last; ++j) {
    const int d = poly->pos[j] - a;
    const int y = poly->value[j] - b;
    if (d < 0) continue;
    if (d == 0 && y == 0) return 0;
    if (d > 0 && y <= d) {
      if (j == 0) return 0;
      return level_crossing_interpolate(d, y, poly->pos[j - 1] - a, poly->value[j - 1] - b);
    }
  }
  return 0;
}

// The same search from the right end: distances are measured leftward from pos[last] - a, so a is
// an offset from the last vertex's position.
int poly_level_crossing_back(const PolyProfile* poly, int a, int b) {
  const int last = poly_last(poly);
  if (last < 0) return 0;
  const int c0 = poly->pos[last] - a;
  for (int j = last; j >= 0; --j) {
    const int d = c0 - poly->pos[j];
    const int y = poly->value[j] - b;
    if (d < 0) continue;
    if (d == 0 && y == 0) return 0;
    if (d > 0 && y <= d) {
      if (j == last) return 0;
      return level_crossing_interpolate(d, y, c0 - poly->pos[j + 1], poly->value[j + 1] - b);
    }
  }
  return 0;
}

// Recomputes each segment's angle from its end points, with each turn as the change from the
// previous angle and the closing vertex turning back by the last angle. Two consecutive vertices
// at the same point raise kErrArctangentOfZero through atan2_deg.
void poly_segment_angles(PolyProfile* poly) {
  const int n = poly_n(poly);
  if (n <= 1) {
    poly->angle[0] = 0;
    poly->turn[0] = 0;
    return;
  }
  int previous = 0;
  for (int i = 0; i < n - 1; ++i) {
    const int angle =
        segment_angle(poly->pos[i], poly->value[i], poly->pos[i + 1], poly->value[i + 1]);
    poly->angle[i] = static_cast<int8_t>(angle);
    poly->turn[i] = static_cast<int16_t>(angle - previous);
    previous = angle;
  }
  poly->angle[n - 1] = 0;
  poly->turn[n - 1] = static_cast<int16_t>(-previous);
}

// ---- angles -------------------------------------------------------------------

int atan2_deg(int dx, int dy) {
  // The table is indexed by the smaller leg over the larger in 256ths, rounded, so the index stays
  // in 0..256; the folded angle is then mirrored: dx < 0 gives 180 - a and dy < 0 negates, for
  // results in -180..180. A zero vector raises kErrArctangentOfZero.
  const long x = std::labs(dx);
  const long y = std::labs(dy);
  int a;
  if (x > y) {
    a = trig_arctangent_table[(y * 256 + x / 2) / x];
  } else if (y > 0) {
    a = 90 - trig_arctangent_table[(x * 256 + y / 2) / y];
  } else {
    throw_error(kErrArctangentOfZero);
  }
  if (dx < 0) a = 180 - a;
  if (dy < 0) a = -a;
  return a;
}

int segment_angle(int x0, int y0, int x1, int y1) { return atan2_deg(x1 - x0, y1 - y0); }

// ---- profile transforms ---------------------------------------------------------

void profile_remove_spikes(int8_t* data, int n) {
  // Works left to right against the already corrected left neighbour. A sample equal to either
  // neighbour stays; otherwise it takes the smaller of two non-zero neighbours, which removes
  // spikes and fills dips: {2, 5, 2} becomes {2, 2, 2} and {3, 1, 4} becomes {3, 3, 4}. Next to a
  // zero a sample can only drop, and one between two zeros becomes 0.
  for (int i = 0; i < n; ++i) {
    const int left = i > 0 ? data[i - 1] : 0;  // already corrected
    const int right = i + 1 < n ? data[i + 1] : 0;
    const int v = data[i];
    if (v == left || v == right) continue;
    int result;
    if (left != 0 && right != 0)
      result = std::min(left, right);
    else if (left != 0)
      result = std::min(v, left);
    else if (right != 0)
      result = std::min(v, right);
    else
      result = 0;
    data[i] = static_cast<int8_t>(result);
  }
}

void profile_histogram_pct(uint8_t* pct, uint8_t* pos, int bins, const int8_t* data, int n) {
  // Samples at or above bins - 1 all fall into the last bin, so with 5 bins it holds every row
  // with 4 or more crossings. pos is a bin's mean sample index, rounded, as a percentage of n; an
  // empty bin gets 0.
  bins = std::min(bins, 64);
  if (bins <= 0) return;
  int count[64] = {};
  int index_sum[64] = {};
  for (int i = 0; i < n; ++i) {
    // Negative samples are outside the contract; they fall into bin 0
    // rather than in front of the table.
    const int bin = std::clamp<int>(data[i], 0, bins - 1);
    ++count[bin];
    index_sum[bin] += i;
  }
  for (int b = 0; b < bins; ++b) {
    pct[b] = static_cast<uint8_t>(percent_of(count[b], n));
    pos[b] = count[b] == 0
                 ? 0
                 : static_cast<uint8_t>(percent_of((count[b] / 2 + index_sum[b]) / count[b], n));
  }
}

// Lists levels (a zero sample counts as 7) and packs them as octal digits, folding repeats. With k
// <= 0 every change of level is listed; otherwise a level is listed once it has held for k + 1
// samples in a row. Example, k = 1 and samples {2, 2, 3, 3, 3, 2, 2}: levels 2, 3, 2 give 2 x 64 +
// 3 x 8 + 2 = 154. More than five listed levels return -1.
int profile_shape_code(const SampleProfile* profile, int k) {
  const int n = std::clamp<int>(profile->count, 0, 64);
  int list[5];
  int listed = 0;
  int held = 0;
  int level = 0;
  for (int i = 0; i < n; ++i) {
    const int v = profile->samples[i] == 0 ? 7 : profile->samples[i];
    bool list_it;
    if (k <= 0) {
      // Every change is a level: equal neighbours fold before the limit.
      list_it = i == 0 || v != level;
      level = v;
    } else {
      held = (i > 0 && v == level) ? held + 1 : 1;
      level = v;
      list_it = held == k + 1;
    }
    if (list_it) {
      if (listed == 5) return -1;
      list[listed++] = v;
    }
  }
  int code = 0;
  for (int i = 0; i < listed; ++i)
    if (i == 0 || list[i] != list[i - 1]) code = code * 8 + list[i];
  return code;
}

// z counts the leading zero bits of the 16-bit value. Values below 16 are returned as they are;
// above that every doubling adds four steps: 16 gives 4 + 12 = 16, 32 gives 4 + 16 = 20, and 65535
// gives 7 + 56 = 63.
int compand_count(uint16_t v) {
  int z = 16;
  for (unsigned m = v; m != 0; m >>= 1) --z;
  if (z >= 12) return v;
  return (v >> (13 - z)) + 4 * (14 - z);
}

// ---- glyph walks ------------------------------------------------------------------

void glyph_walk_edge(const GlyphImage* glyph, int r, int c, int flags, int* r_out, int* c_out) {
  // Bit 0 of flags walks down, bit 1 walks left. The walk steps diagonally through empty pixels;
  // when the diagonal is ink it slides along the free axis, or, with both axes free, along the one
  // with more room to the border. It stops where both the side and the vertical neighbour are ink.
  const int dr = (flags & 1) ? 1 : -1;
  const int dc = (flags & 2) ? -1 : 1;
  const int rows = glyph->header.rows;
  const int width = glyph->header.width;
  // Outside the glyph counts as ink, so the walk stops at the border.
  auto ink = [&](int rr, int cc) { return !inside(glyph, rr, cc) || pixel_set(glyph, rr, cc); };
  for (;;) {
    const bool a = ink(r, c + dc);
    const bool b = ink(r + dr, c);
    const bool diag = ink(r + dr, c + dc);
    if (a && b) break;
    if (!diag) {
      r += dr;
      c += dc;
    } else if (a) {
      r += dr;
    } else if (b) {
      c += dc;
    } else {
      const int rows_left = dr > 0 ? rows - 1 - r : r;
      const int cols_left = dc > 0 ? width - 1 - c : c;
      if (rows_left > cols_left)
        r += dr;
      else
        c += dc;
    }
  }
  *r_out = r;
  *c_out = c;
}

// Bit 0 of flags walks along the row (bit 1 leftward); otherwise along the column (bit 1
// downward). When the next pixel is ink, the walk shifts away from the blocked side, or toward the
// far half when neither side is blocked, and stops when both sides are blocked. Each step writes
// the new row (or column) to path, one byte per step.
void glyph_trace_ink_boundary(const GlyphImage* glyph, int r, int c, int flags, int* r_out,
                              int* c_out, uint8_t* path) {
  const int rows = glyph->header.rows;
  const int width = glyph->header.width;
  if (!inside(glyph, r, c)) {
    *r_out = r;
    *c_out = c;
    return;
  }
  if (flags & 1) {
    const int dc = (flags & 2) ? -1 : 1;
    while (c + dc >= 0 && c + dc < width) {
      if (pixel_set(glyph, r, c + dc)) {
        const bool above = r == 0 || pixel_set(glyph, r - 1, c) || pixel_set(glyph, r - 1, c + dc);
        const bool below =
            r == rows - 1 || pixel_set(glyph, r + 1, c) || pixel_set(glyph, r + 1, c + dc);
        if (above && below) break;
        if (above)
          ++r;
        else if (below)
          --r;
        else
          r += r < (rows - 1) / 2 ? 1 : -1;
      }
      c += dc;
      if (path != nullptr) *path++ = static_cast<uint8_t>(r);
    }
  } else {
    const int dr = (flags & 2) ? 1 : -1;
    while (r + dr >= 0 && r + dr < rows) {
      if (pixel_set(glyph, r + dr, c)) {
        const bool left = c == 0 || pixel_set(glyph, r, c - 1) || pixel_set(glyph, r + dr, c - 1);
        const bool right =
            c == width - 1 || pixel_set(glyph, r, c + 1) || pixel_set(glyph, r + dr, c + 1);
        if (left && right) break;
        if (left)
          ++c;
        else if (right)
          --c;
        else
          c += c < (width - 1) / 2 ? 1 : -1;
      }
      r += dr;
      if (path != nullptr) *path++ = static_cast<uint8_t>(c);
    }
  }
  *r_out = r;
  *c_out = c;
}

int profile_row_crossings(const uint8_t* row, int bytes) {
  // Twice the number of runs: every edge counts once, and the corrections
  // at byte boundaries bridge a one-pixel gap that straddles them.
  int sum = 0;
  unsigned p = 0;
  for (int k = 0; k < bytes; ++k) {
    const unsigned b = row[k];
    sum += bits_bridged_transitions_table[b];
    if ((p & 3) == 0 && (b & 0x80)) ++sum;           // run starts at the boundary
    if ((p & 1) && (b & 0xC0) == 0) ++sum;           // run ends at the boundary
    if ((p & 3) == 2 && (b & 0x80)) --sum;           // gap in p's last pixel
    if ((p & 1) && (b & 0xC0) == 0x40) --sum;        // gap in b's first pixel
    p = b;
  }
  // A run that reaches the last pixel of the row still needs its closing edge.
  if (p & 1) ++sum;
  return sum >> 1;
}

// Adds the transitions inside each byte, one more where a byte's first pixel differs from the
// previous byte's last (blank before the row), and one for a row that ends in ink; halving turns
// edges into runs.
int profile_row_runs(const uint8_t* row, int bytes) {
  int sum = 0;
  unsigned p = 0;
  for (int k = 0; k < bytes; ++k) {
    const unsigned b = row[k];
    sum += bits_transitions_table[b];
    if ((b >> 7) != (p & 1)) ++sum;
    p = b;
  }
  return (sum + static_cast<int>(p & 1)) >> 1;
}

void glyph_band_row_crossings(CrossingBlock* block, const GlyphImage* glyph, int r0, int c0,
                              int r1, int c1) {
  const BitImage& h = glyph->header;
  // Rows outside the glyph get 0 crossings; only the first 64 rows of the band are kept.
  const int count = std::clamp(r1 - r0 + 1, 0, 64);
  // Columns past the width hold no ink; reading stops at the row's end.
  c0 = std::max(c0, 0);
  c1 = std::min(c1, static_cast<int>(h.width) - 1);
  const int n = c1 - c0 + 1;
  // The band's columns are copied to the start of a zeroed buffer, so ink outside c0..c1 cannot
  // add runs.
  uint8_t band[kGlyphLimitRowBytes + 1];
  for (int i = 0; i < count; ++i) {
    const int r = r0 + i;
    int runs = 0;
    if (r >= 0 && r < h.rows && n > 0) {
      const int bits = std::min(n, 8 * kGlyphLimitRowBytes);
      const int bytes = (bits + 7) / 8;
      mem_zero(band, bytes);
      bits_copy_span(band, 0, h.row(r), c0, bits);
      runs = profile_row_crossings(band, bytes);
    }
    // The cap keeps the count within the int8_t sample range.
    block->crossings[i] = static_cast<int8_t>(std::min(runs, 127));
  }
  block->count = static_cast<int16_t>(count);
  // Spikes are removed before the five-class histogram (0, 1, 2, 3, 4+ crossings) is taken.
  profile_remove_spikes(block->crossings, count);
  profile_histogram_pct(block->class_percent, block->class_position, 5, block->crossings, count);
}

// ---- measures of the current glyph -----------------------------------------------

int glyph_first_crossing_row_after() {
  // Starts at the row given by the mean position of the rows without crossings: 40 rows with
  // class_position[0] = 25 give s = (1000 + 50) / 100 = 10. That row must itself be blank; the
  // first later row with crossings is returned, or glyph_rows when none follows, and 0 when s is
  // not blank or lies past the table.
  const CurrentGlyphState& state = current_glyph_state();
  const CrossingBlock& block = state.current_glyph->crossings;
  const int rows = std::min(state.glyph_rows, 64);
  const int s = (block.class_position[0] * state.glyph_rows + 50) / 100;
  if (s >= rows || block.crossings[s] != 0) return 0;
  for (int r = s + 1; r < rows; ++r)
    if (block.crossings[r] != 0) return r;
  return state.glyph_rows;
}

// Compares the mean ink m of rows r0..r1 with the peak g of the fine ink fit, taken from the
// vertex at or after x_from (when x_from is non-zero) to the end, or from the start to the vertex
// at or before x_to.
int row_ink_run_check(int r0, int r1, int x_from, int x_to, int kind) {
  const CurrentGlyphState& state = current_glyph_state();
  const RowInkProfile& ink = state.current_glyph->row_ink;
  const PolyProfile& fit = ink.fine;
  if (r0 < 0 || r1 > 63 || r1 < r0) return 0;
  int sum = 0;
  bool flat = true;
  for (int r = r0; r <= r1; ++r) {
    sum += ink.samples[r];
    flat = flat && ink.samples[r] == ink.samples[r0];
  }
  const int m = div_round(sum, r1 - r0 + 1);
  const int last = poly_last(&fit);
  int lo, hi;
  if (x_from != 0) {
    lo = poly_vertex_at_or_after(&fit, x_from);
    hi = last;
  } else {
    lo = 0;
    hi = poly_vertex_at_or_before(&fit, x_to);
  }
  if (lo < 0 || hi < 0) return 0;
  const int i = profile_argmax_fwd(fit.value, lo, hi);
  if (i < 0) return 0;
  const int g = fit.value[i];
  // In a narrow glyph with a flat band, the peak must lie on the end vertex or turn sharply there,
  // at -80 or less.
  if (flat && state.glyph_width < 16) {
    const int end_vertex = x_from == 0 ? 0 : last;
    if (i != end_vertex && fit.turn[i] > -80) return 0;
    if (g <= m + 1) return 0;
  } else if (g <= m + 1 + (kind != 1 ? 1 : 0)) {
    return 0;
  }
  // The result is 1 when m is below 75% of g for kind 3, or below 82% for the other kinds: m = 6
  // and g = 8 give 75%, which passes for kind 1 but not for kind 3.
  return percent_of(m, g) < (kind == 3 ? 75 : 82) ? 1 : 0;
}
