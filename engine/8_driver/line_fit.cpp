// The geometry of a line from the boxes of its glyphs: robust heights, a
// least-squares baseline with shift-guarded 32-bit sums, reference heights
// from histogram peaks and smoothed baseline deviations.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "1_base/records.h"

namespace {

// One slot of the box-geometry arrays is held back: line_geometry_from_boxes writes a zero entry
// at index n after the boxes it takes.
constexpr int kMaxBoxes = kLineGeometryBoxes - 1;
constexpr int kMaxPeaks = 7;
constexpr uint32_t kInt31 = 0x7FFFFFFFu;

// Mean of the values above half the plain mean, rounded, so a few tiny boxes cannot drag it down.
// Example: {10, 10, 10, 2} sums to 32, the threshold is 32 / 8 = 4, and the mean of the three 10s
// gives 10. When no value passes the threshold, the rounded plain mean is returned.
int robust_mean(const int32_t* values, int n) {
  if (n <= 0) return 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) sum += values[i];
  const long threshold = sum / (2L * n);
  long total = 0, count = 0;
  for (int i = 0; i < n; ++i)
    if (values[i] > threshold) {
      total += values[i];
      ++count;
    }
  if (count == 0) return static_cast<int>((sum + n / 2) / n);
  return static_cast<int>((total + count / 2) / count);
}

// Counts significant bits: 0 for 0, 3 for 5.
int bit_length(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The shift that keeps a x (b >> shift) within 31 bits; -1 when a itself
// does not fit.
int overflow_shift(uint32_t a, uint32_t b) {
  // A zero factor can never overflow. The shift is capped at 15. Example: a = b = 100000 gives
  // kInt31 / a = 21474 and b / 21474 = 4, so the shift is 3; 100000 x 12500 then stays under 2^31.
  if (a == 0 || b == 0) return 0;
  if (a > kInt31) return -1;
  return std::min(bit_length(b / (kInt31 / a)), 15);
}

// Keeps the low 32 bits as a signed value; callers rely on the shifts having kept the true value
// within them.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

struct Fit {
  int base_row;
  int slope;
};

// Least squares of ys against xs; false when the sums leave no fit.
bool fit_baseline_lsq(const int32_t* ys, const int32_t* xs, int n, int base_x, Fit* fit) {
  if (n < 2) return false;
  // Large rows are lowered by 1000 before summing so the unsigned 32-bit sums grow more slowly;
  // the offset is added back at the end.
  const int offset = ys[0] > 1500 ? 1000 : 0;
  uint32_t sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t x = static_cast<uint32_t>(xs[i]);
    const uint32_t y = static_cast<uint32_t>(ys[i] - offset);
    sx += x;
    sxx += x * x;
    sy += y;
    sxy += x * y;
  }
  const uint32_t un = static_cast<uint32_t>(n);
  // Both terms of the determinant n*sxx - sx*sx are shifted by the same s, so their difference
  // keeps its scale of 2^s.
  const int sx_sx = overflow_shift(sx, sx);
  const int s1 = overflow_shift(sxx, un);
  if (s1 < 0 || sx_sx < 0) return false;
  const int s = std::max(s1, sx_sx);
  const int32_t d = low32(int64_t{sxx >> s} * un -
                          (sx_sx > 0 ? int64_t{sx >> s} * sx : int64_t{(sx * sx) >> s}));
  if (d == 0) return false;

  const int t1 = overflow_shift(sxy, un), t2 = overflow_shift(sx, sy);
  if (t1 < 0 || t2 < 0) return false;
  int t = std::max(t1, t2);
  int64_t cross;
  if (t > 0)
    cross = sy > sx ? int64_t{sy >> t} * sx : int64_t{sx >> t} * sy;
  else
    cross = int64_t{sx} * sy;
  int32_t num = low32(int64_t{sxy >> t} * un - cross);
  // A further shift u keeps num x 4096 in 31 bits. It is added to t so the slope can be rescaled
  // against d below.
  const int u = overflow_shift(static_cast<uint32_t>(std::abs(static_cast<int64_t>(num))), 4096);
  if (u < 0) return false;
  if (u > 0) {
    num >>= u;
    t += u;
  }
  int32_t d1 = d;
  // Whichever of num and d was shifted less is shifted by the difference, so num / d1 is the
  // unscaled slope.
  if (s > t)
    num >>= (s - t);
  else
    d1 = d >> (t - s);
  if (d1 == 0) return false;
  // Rounded to nearest by adding half the divisor.
  const int slope = low32((int64_t{num} * 4096 + (d1 >> 1)) / d1);

  const int m1 = overflow_shift(sxx, sy), m2 = overflow_shift(sxy, sx);
  if (m1 < 0 || m2 < 0) return false;
  const int m = std::max(m1, m2);
  // Intercept numerator sxx*sy - sxy*sx, brought to the determinant's scale in the same way as the
  // slope.
  int32_t big_m = low32(int64_t{sxx >> m} * sy - int64_t{sxy >> m} * sx);
  int32_t den = d;
  if (m > s)
    den = d >> (m - s);
  else
    big_m >>= (s - m);
  if (den == 0) return false;
  const int intercept = low32((int64_t{big_m} + den / 2) / den);
  fit->slope = slope;
  // Moves the intercept from column 0 to column base_x with rounding: slope 410 (about 0.1) and
  // base_x 100 add (41000 + 2048) >> 12 = 10 rows.
  fit->base_row = intercept + offset + ((base_x * slope + 2048) >> 12);
  return true;
}

struct Peaks {
  int count = 0;
  int centre[kMaxPeaks] = {};
  int mass[kMaxPeaks] = {};
};

// Walks the histogram left to right. Each peak is a run of non-zero bins climbing while counts do
// not fall, then descending while they do not rise. A zero bin or a new rise starts the next peak.
// Centres come out in rising value order, and at most kMaxPeaks are kept.
Peaks find_peaks(const uint16_t* hist, int nb, int base) {
  Peaks p;
  int i = 0;
  while (i < nb && p.count < kMaxPeaks) {
    while (i < nb && hist[i] == 0) ++i;
    if (i >= nb) break;
    long mass = 0, weighted = 0;
    auto take = [&](int k) {
      mass += hist[k];
      // Bin indexes are weighted from 1 so bin 0 still counts in the centre. The 1 is taken back
      // when the centre is formed.
      weighted += long{hist[k]} * (k + 1);
    };
    take(i++);
    while (i < nb && hist[i] >= hist[i - 1]) take(i++);
    while (i < nb && hist[i] <= hist[i - 1] && hist[i] != 0) take(i++);
    p.centre[p.count] = static_cast<int>((weighted + mass / 2) / mass) - 1 + base;
    p.mass[p.count] = static_cast<int>(mass);
    ++p.count;
  }
  return p;
}

// Mass-weighted mean of two peak centres, rounded.
int merge_peaks(const Peaks& p, int i, int j) {
  const long mi = p.mass[i], mj = p.mass[j];
  return static_cast<int>((mi * p.centre[i] + mj * p.centre[j] + (mi + mj) / 2) / (mi + mj));
}

// The main height is the heaviest peak at or below the robust height while its centre stays above
// 3/5 of it. The tall height and mid height come from peaks between 6/5 and 9/5 of the main
// height. Each level left unfound stays 0.
void height_levels(const Peaks& p, LineGeometry* g) {
  const int r = g->robust_height;
  const int* c = p.centre;
  g->tall_height = g->main_height = g->mid_height = 0;
  int i0 = -1;
  for (int i = p.count - 1; i >= 0; --i)
    if (c[i] <= r) {
      i0 = i;
      break;
    }
  if (i0 < 0) return;
  int b = -1;
  for (int i = i0; i >= 0 && 5 * c[i] > 3 * r; --i)
    if (b < 0 || p.mass[i] > p.mass[b]) b = i;
  if (b < 0) return;
  g->main_height = c[b];
  auto in_range = [&](int v) { return 6 * c[b] <= 5 * v && 5 * v <= 9 * c[b]; };
  const int top = p.count - 1;
  const int above = top - b;
  if (above == 1) {
    g->tall_height = in_range(c[top]) ? c[top] : 0;
  } else if (above == 2) {
    if (in_range(c[top])) {
      // Two top peaks closer than a tenth of the top centre are one level. Example: with main
      // height 20, peaks at 28 and 30 both lie in 24..36, and 30 - 28 < 3, so they are merged.
      if (c[top] - c[top - 1] < c[top] / 10) {
        g->tall_height = merge_peaks(p, top - 1, top);
      } else {
        g->tall_height = c[top];
        g->mid_height = c[top - 1];
      }
    } else {
      g->tall_height = in_range(c[top - 1]) ? c[top - 1] : 0;
    }
  } else if (above >= 3) {
    int t = top;
    while (5 * c[t] > 9 * c[b] && t > b + 1) --t;
    if (5 * c[t] < 6 * c[b]) return;
    if (c[t] - c[t - 1] < 3) {
      g->tall_height = merge_peaks(p, t - 1, t);
      --t;
    } else {
      g->tall_height = c[t];
    }
    const int d = t - b;
    if (d == 2) g->mid_height = c[t - 1];
    if (d == 3) g->mid_height = c[b + 1] - c[b] > 2 ? c[b + 1] : c[t - 1];
  }
}

// Works on bottom-minus-baseline values, which are positive below the line. level is the peak just
// before the first centre of 2 or more. The deepest peak within 3/5 of the main height below level
// is taken when it lies more than a quarter of the main height below. The depth is stored negated,
// and 0 means none.
void descender_level(const Peaks& p, LineGeometry* g) {
  g->descender_depth = 0;
  if (p.count == 0) return;
  const int* c = p.centre;
  const int h = g->main_height;
  int s = p.count - 1;
  for (int i = 0; i < p.count; ++i)
    if (c[i] >= 2) {
      s = i;
      break;
    }
  const int level = c[std::max(s - 1, 0)];
  int t = -1;
  for (int i = p.count - 1; i >= 0; --i)
    if (5 * (c[i] - level) <= 3 * h) {
      t = i;
      break;
    }
  if (t < s) return;
  if (t == s) {
    g->descender_depth = 4 * (c[s] - level) > h ? -c[s] : 0;
    return;
  }
  if (4 * (c[t] - level) <= h) return;
  g->descender_depth = c[t] - c[t - 1] < 3 ? -merge_peaks(p, t - 1, t) : -c[t];
}

// Histogram of values over [low, high] into a page-list block; null when
// it cannot be had.
uint16_t* value_histogram(const int32_t* values, int n, int low, int high) {
  // Every value must lie in [low, high]. Callers pass the values' own minimum and maximum.
  auto* hist = static_cast<uint16_t*>(
      engine_alloc(high - low + 1, sizeof(uint16_t), kAllocZero | kAllocLargeBlock, page_list()));
  if (!hist) return nullptr;
  for (int i = 0; i < n; ++i) ++hist[values[i] - low];
  return hist;
}

struct BoxSet {
  int32_t* tops;
  int32_t* bottoms;
  int32_t* heights;
  int32_t* lefts;
  int32_t* widths;
  int n;
  // Callers only move entries to an index at or below the one read, so compaction in place never
  // overwrites an unread box.
  void move(int from, int to) {
    tops[to] = tops[from];
    bottoms[to] = bottoms[from];
    heights[to] = heights[from];
    lefts[to] = lefts[from];
    widths[to] = widths[from];
  }
};

// Baseline row at the box's centre column.
int predicted(const LineGeometry* g, const BoxSet& b, int k) {
  return g->base_row + (((((b.widths[k] >> 1) + b.lefts[k] - g->base_x) * g->slope) + 2048) >> 12);
}

// Curvature check for lines of more than 12 boxes. Residuals of the first five and last five boxes
// count with one sign and the middle five with the other. Ends above the line with a sagging
// middle add up to a large positive value.
int bend_of(const LineGeometry* g, const BoxSet& b) {
  if (b.n <= 12) return 0;
  int bend = 0;
  for (int k = 0; k < 5; ++k) bend += predicted(g, b, k) - b.bottoms[k];
  for (int k = b.n / 2 - 2; k <= b.n / 2 + 2; ++k) bend += b.bottoms[k] - predicted(g, b, k);
  for (int k = b.n - 5; k < b.n; ++k) bend += predicted(g, b, k) - b.bottoms[k];
  return bend;
}

// Boxes whose bottom lies within 2 rows of the baseline.
int inliers_of(const LineGeometry* g, const BoxSet& b) {
  int n = 0;
  for (int k = 0; k < b.n; ++k)
    if (std::abs(predicted(g, b, k) - b.bottoms[k]) < 3) ++n;
  return n;
}

// Clears only the fitted levels. robust_height, mean_width, box_count and the extent fields keep
// what was already set.
int fail_fit(LineGeometry* g) {
  g->base_row = 0;
  g->slope = 0;
  g->main_height = 0;
  g->tall_height = 0;
  g->mid_height = 0;
  g->descender_depth = 0;
  return -1;
}

}  // namespace

int line_geometry_from_boxes(int32_t* tops, int32_t* bottoms, int32_t* heights, int32_t* lefts,
                             int32_t* widths, int n, LineGeometry* out) {
  LineGeometry* g = out;
  // On every return, the height levels start from 0.
  g->tall_height = g->main_height = g->mid_height = g->descender_depth = 0;
  g->base_row = g->slope = g->min_top = g->max_bottom = 0;
  if (n <= 0) return -1;
  // The caller's arrays are compacted in place by the filters below, so their contents change.
  n = std::min(n, kMaxBoxes);
  for (int k = 0; k < n; ++k) {
    g->box_centre[k] = lefts[k] + (widths[k] >> 1);
    // Holds the raw bottoms of all n given boxes until the last block turns them into smoothed
    // deviations.
    g->box_deviation[k] = bottoms[k];
  }
  g->box_centre[n] = 0;
  g->box_deviation[n] = 0;
  g->robust_height = robust_mean(heights, n);
  long width_sum = 0;
  for (int k = 0; k < n; ++k) width_sum += widths[k];
  g->mean_width = static_cast<int>(width_sum / n);
  g->box_count = n;

  // With one or two boxes, no slope is fitted: the first box's bottom is the baseline and its
  // height the main height.
  if (n <= 2) {
    g->base_row = bottoms[0];
    g->main_height = heights[0];
    g->base_x = std::min(lefts[0], lefts[n - 1]);
    g->max_left = std::max(lefts[0], lefts[n - 1]);
    g->min_top = std::min(tops[0], tops[n - 1]);
    g->max_bottom = std::max(bottoms[0], bottoms[n - 1]);
    for (int k = 0; k < n; ++k) g->box_deviation[k] = 0;
    return 0;
  }

  // Size filter.
  BoxSet b{tops, bottoms, heights, lefts, widths, 0};
  {
    const int r = g->robust_height;
    // Example: r = 24 keeps heights of 5 to 36 rows (low is max(3, 4) = 4) and widths up to 48.
    const int low = std::max(r >> 3, 4), high = r + (r >> 1);
    for (int k = 0; k < n; ++k)
      if (heights[k] > low && heights[k] <= high && widths[k] <= 2 * r) b.move(k, b.n++);
    if (b.n > 0) {
      g->robust_height = robust_mean(heights, b.n);
      long sum = 0;
      for (int k = 0; k < b.n; ++k) sum += widths[k];
      g->mean_width = static_cast<int>(sum / b.n);
    }
    // Returns without fail_fit, so base_row and slope keep their cleared values.
    if (b.n < 4) return -1;
  }
  const int survivors = b.n;
  g->min_top = *std::min_element(tops, tops + b.n);
  g->max_bottom = *std::max_element(bottoms, bottoms + b.n);
  g->base_x = *std::min_element(lefts, lefts + b.n);
  g->max_left = *std::max_element(lefts, lefts + b.n);

  // The boxes whose bottoms lie in the band around the most common bottom.
  int32_t fit_y[kLineGeometryBoxes], fit_x[kLineGeometryBoxes];
  int used = 0;
  {
    const int low = *std::min_element(bottoms, bottoms + b.n);
    const int high = g->max_bottom;
    const int nb = high - low + 1;
    BlockHeader* heap_top = page_heap_top();
    uint16_t* hist = value_histogram(bottoms, b.n, low, high);
    if (!hist) return fail_fit(g);
    int mode = 0;
    for (int i = 1; i < nb; ++i)
      if (hist[i] > hist[mode]) mode = i;
    // band spans the bins on each side of the mode that hold more than half its count, plus 2.
    const int half = hist[mode] >> 1;
    int down = 0, up = 0;
    for (int i = mode - 1; i > 0 && hist[i] > half; --i) ++down;
    for (int i = mode + 1; i < nb && hist[i] > half; ++i) ++up;
    const int band = down + up + 2;
    int start = low, end = high;
    if (nb >= 5) {
      start = std::max(low + mode - band / 2 + 1, low);
      end = start + band - 1;
      while (start - 1 >= low && hist[start - 1 - low] < hist[start - low]) --start;
      while (end + 1 <= high && end >= low && hist[end + 1 - low] < hist[end - low]) ++end;
      if (hist[start - low] == 0) ++start;
      if (end > high || hist[end - low] == 0) --end;
    }
    // Frees the histogram before the fit; the page heap is used as a stack.
    page_heap_pop_to(heap_top);
    for (int k = 0; k < b.n; ++k)
      if (bottoms[k] >= start && bottoms[k] <= end) {
        fit_y[used] = bottoms[k];
        fit_x[used] = lefts[k];
        ++used;
      }
    // A band holding fewer than half the boxes is not trusted, and all boxes are fitted instead.
    if (2 * used < b.n) {
      used = 0;
      for (int k = 0; k < b.n; ++k) {
        fit_y[used] = bottoms[k];
        fit_x[used] = lefts[k];
        ++used;
      }
    }
  }
  Fit fit{};
  if (!fit_baseline_lsq(fit_y, fit_x, used, g->base_x, &fit)) return fail_fit(g);
  g->base_row = fit.base_row;
  g->slope = fit.slope;

  // Check the fit; refit once on the boxes near it.
  {
    int error = 0;
    for (int k = 0; k < b.n; ++k) error += std::abs(predicted(g, b, k) - bottoms[k]);
    const int bend = bend_of(g, b);
    const int inliers = inliers_of(g, b);
    // A fit is accepted when at least half the boxes are inliers, the mean absolute error is at
    // most 3 rows and the bend is at most 45.
    if (!(2 * inliers >= b.n && error <= 3 * b.n && bend <= 45)) {
      const int half = g->robust_height >> 1;
      BoxSet kept{tops, bottoms, heights, lefts, widths, 0};
      for (int k = 0; k < b.n; ++k)
        if (std::abs(predicted(g, b, k) - bottoms[k]) < half) kept.move(k, kept.n++);
      // The refit needs at least half of the boxes that passed the size filter.
      if (2 * kept.n < survivors) return fail_fit(g);
      b = kept;
      // The compacted arrays are fitted directly, which is why b and the arrays must stay in step.
      if (!fit_baseline_lsq(bottoms, lefts, b.n, g->base_x, &fit)) return fail_fit(g);
      g->base_row = fit.base_row;
      g->slope = fit.slope;
      if (std::abs(bend_of(g, b)) >= 46 || 2 * inliers_of(g, b) < b.n) return fail_fit(g);
    }
  }

  // Reference heights from the inliers, the descender depth from all.
  {
    int32_t values[kLineGeometryBoxes];
    int m = 0;
    for (int k = 0; k < b.n; ++k)
      if (std::abs(predicted(g, b, k) - bottoms[k]) < 3) values[m++] = heights[k];
    BlockHeader* heap_top = page_heap_top();
    if (m > 0) {
      const int low = *std::min_element(values, values + m);
      const int high = *std::max_element(values, values + m);
      if (uint16_t* hist = value_histogram(values, m, low, high))
        height_levels(find_peaks(hist, high - low + 1, low), g);
    }
    for (int k = 0; k < b.n; ++k) values[k] = bottoms[k] - predicted(g, b, k);
    const int low = *std::min_element(values, values + b.n);
    const int high = *std::max_element(values, values + b.n);
    if (uint16_t* hist = value_histogram(values, b.n, low, high))
      descender_level(find_peaks(hist, high - low + 1, low), g);
    page_heap_pop_to(heap_top);
  }

  // Smoothed deviations of every given box from the baseline.
  {
    const int r = g->robust_height;
    int32_t d[kLineGeometryBoxes];
    for (int k = 0; k < n; ++k)
      d[k] = g->box_deviation[k] -
             (g->base_row + (((g->box_centre[k] - g->base_x) * g->slope + 2048) >> 12));
    // w is the tolerance for a neighbour to join the running average: at least 3 rows.
    const int w = std::max(r >> 3, 3);
    int sum = 0, found = 0;
    for (int k = 0; k < n && found < 5; ++k)
      if (std::abs(d[k]) < (r >> 1)) {
        sum += d[k];
        ++found;
      }
    // The seed divides by 5 even when fewer deviations were found.
    int v = (sum + 2) / 5;
    // Each box takes the rounded mean of the deviations within two places of it that lie within w
    // of the running value. When none do, it keeps the previous value, so one stray box cannot
    // jump the curve.
    for (int k = 0; k < n; ++k) {
      int total = 0, count = 0;
      for (int i = std::max(k - 2, 0); i <= std::min(k + 2, n - 1); ++i)
        if (std::abs(d[i] - v) < w) {
          total += d[i];
          ++count;
        }
      if (count) v = div_round(total, count);
      g->box_deviation[k] = v;
    }
  }
  return 0;
}

int fit_line_geometry(const CharRecord* records, int index, int count, LineGeometry* out) {
  count = std::min(count, kMaxBoxes);
  int32_t tops[kLineGeometryBoxes], bottoms[kLineGeometryBoxes], heights[kLineGeometryBoxes];
  int32_t lefts[kLineGeometryBoxes], widths[kLineGeometryBoxes];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const CharRecord& r = records[index + i];
    // Specks under 3 pixels in either direction, or under 7 pixels in area, are left out before
    // fitting.
    if (r.height < 3 || r.width < 3 || r.height * r.width < 7) continue;
    tops[n] = r.top;
    // Bottom is the last row the box covers, inclusive.
    bottoms[n] = r.top + r.height - 1;
    heights[n] = r.height;
    lefts[n] = r.left;
    widths[n] = r.width;
    ++n;
  }
  return line_geometry_from_boxes(tops, bottoms, heights, lefts, widths, n, out);
}
