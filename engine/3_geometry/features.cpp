// Glyph features (see features.h).
#include "3_geometry/features.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/intmath.h"
#include "3_geometry/profile.h"
#include "3_geometry/trig_tables.h"
#include "3_geometry/work_glyph.h"

namespace {

int feature_rows(const GlyphImage* glyph) { return std::clamp<int>(glyph->header.rows, 0, 64); }

int8_t clamp_sample(int v) { return static_cast<int8_t>(std::clamp(v, -128, 127)); }

bool pixel_set(const GlyphImage* glyph, int r, int c) {
  return (glyph->header.row(r)[c >> 3] >> (7 - (c & 7))) & 1;
}

}  // namespace

// ---- builders -------------------------------------------------------------------

void glyph_left_edge_profile(GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  EdgeProfileSet& set = glyph->left;
  const int rows = feature_rows(glyph);
  set.count = static_cast<int16_t>(rows);
  set.extent = h.width;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = h.row(r);
    int distance = h.width;
    for (int k = 0; k < h.bytes_per_row; ++k)
      if (row[k] != 0) {
        distance = 8 * k + bits_leading_zeros_table[row[k]];
        break;
      }
    set.samples[r] = clamp_sample(distance);
  }
}

void glyph_right_edge_profile(GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  EdgeProfileSet& set = glyph->right;
  const int rows = feature_rows(glyph);
  set.count = static_cast<int16_t>(rows);
  set.extent = h.width;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = h.row(r);
    int distance = h.width;
    for (int k = h.bytes_per_row - 1; k >= 0; --k)
      if (row[k] != 0) {
        const int zero_bytes = h.bytes_per_row - 1 - k;
        distance = h.width - 8 * h.bytes_per_row + 8 * zero_bytes +
                   bits_trailing_zeros_table[row[k]];
        break;
      }
    set.samples[r] = clamp_sample(distance);
  }
}

void glyph_build_edge_profile(GlyphImage* glyph, int side) {
  EdgeProfileSet* set = side == 0 ? &glyph->left : &glyph->right;
  if (side == 0)
    glyph_left_edge_profile(glyph);
  else
    glyph_right_edge_profile(glyph);
  profile_fill_notches(set->samples, set->count);
  profile_fit_polyline_auto(set);
  edge_profiles_normalise(set);
  profile_fit_coarse_polyline_auto(set);
}

void glyph_build_edge_profiles(GlyphImage* glyph) {
  glyph_build_edge_profile(glyph, 0);
  glyph_build_edge_profile(glyph, 1);
}

void glyph_row_crossings(GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  CrossingBlock& block = glyph->crossings;
  const int rows = feature_rows(glyph);
  block.count = static_cast<int16_t>(rows);
  for (int r = 0; r < rows; ++r)
    block.crossings[r] = clamp_sample(profile_row_crossings(h.row(r), h.bytes_per_row));
  profile_remove_spikes(block.crossings, rows);
  profile_histogram_pct(block.class_percent, block.class_position, 5, block.crossings, rows);
}

void glyph_row_transitions(const GlyphImage* glyph, CrossingBlock* block) {
  const BitImage& h = glyph->header;
  const int rows = feature_rows(glyph);
  block->count = static_cast<int16_t>(rows);
  for (int r = 0; r < rows; ++r)
    block->crossings[r] = clamp_sample(profile_row_runs(h.row(r), h.bytes_per_row));
  profile_histogram_pct(block->class_percent, block->class_position, 5, block->crossings, rows);
}

void glyph_row_ink_profile(GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  RowInkProfile& ink = glyph->row_ink;
  const int rows = feature_rows(glyph);
  ink.count = static_cast<int16_t>(rows);
  ink.extent = h.width;
  for (int r = 0; r < rows; ++r)
    ink.samples[r] = clamp_sample(count_set_bits(h.row(r), h.bytes_per_row));
  profile_fit_polyline_auto(&ink);
}

void glyph_compute_features(GlyphImage* glyph) {
  glyph_build_edge_profiles(glyph);
  glyph_row_crossings(glyph);
  glyph_row_ink_profile(glyph);
}

namespace {

// The features of the glyphs prepared last. A retry installs the glyph it
// was given, and copies repaired the same way, again; the features are a
// function of the size and the bitmap bytes alone, and a slot is found
// only by all of them, so a changed glyph never meets another's.
struct FeatureMemo {
  bool used;
  int16_t rows;
  int16_t width;
  int16_t bytes_per_row;
  uint8_t bits[kGlyphBitmapBytes];
  EdgeProfileSet left;
  EdgeProfileSet right;
  CrossingBlock crossings;
  RowInkProfile row_ink;
};
constexpr int kFeatureMemoSlots = 32;
FeatureMemo feature_memo[kFeatureMemoSlots];

// The slot of a size and bitmap: a glyph seen again on the page (a repeated
// letter as well as a retried one) is looked for in one place.
int feature_memo_slot(const BitImage& h, size_t bytes) {
  uint32_t hash = 2166136261u ^ static_cast<uint32_t>(h.rows * 131 + h.width * 7 + h.bytes_per_row);
  const uint8_t* bits = h.bits();
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ bits[i]) * 16777619u;
  return static_cast<int>((hash ^ (hash >> 15)) % kFeatureMemoSlots);
}

}  // namespace

void glyph_prepare_features(GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  const long bytes = static_cast<long>(h.rows) * h.bytes_per_row;
  // A cell bitmap not yet reduced may run over the feature fields.
  if (h.rows < 0 || h.rows > kGlyphMaxRows || h.bytes_per_row < 0 || bytes > kGlyphBitmapBytes) {
    glyph_compute_features(glyph);
    return;
  }
  const size_t n = static_cast<size_t>(bytes);
  FeatureMemo& m = feature_memo[feature_memo_slot(h, n)];
  if (m.used && m.rows == h.rows && m.width == h.width && m.bytes_per_row == h.bytes_per_row &&
      std::memcmp(m.bits, h.bits(), n) == 0) {
    glyph->left = m.left;
    glyph->right = m.right;
    glyph->crossings = m.crossings;
    glyph->row_ink = m.row_ink;
    return;
  }
  glyph_compute_features(glyph);
  m.used = true;
  m.rows = h.rows;
  m.width = h.width;
  m.bytes_per_row = h.bytes_per_row;
  std::memcpy(m.bits, h.bits(), n);
  m.left = glyph->left;
  m.right = glyph->right;
  m.crossings = glyph->crossings;
  m.row_ink = glyph->row_ink;
}

int glyph_fill_percent(const GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  return percent_of(count_set_bits(h.bits(), h.size), h.rows * h.width);
}

// ---- derived fits -----------------------------------------------------------------

namespace {

void recompute_rises(PolyProfile* poly) {
  const int n = std::clamp<int>(poly->vertex_count, 0, 16);
  for (int i = 0; i + 1 < n; ++i) poly->rise[i] = static_cast<int8_t>(poly->value[i + 1] - poly->value[i]);
  if (n > 0) poly->rise[n - 1] = 0;
}

}  // namespace

void edge_profiles_normalise(EdgeProfileSet* set) {
  PolyProfile& depth = set->depth;
  PolyProfile& remainder = set->remainder;
  depth = set->fine;
  remainder = set->fine;
  const int n = std::clamp<int>(depth.vertex_count, 0, 16);

  // Each value less the running minimum from the nearer end, stopping at a
  // vertex on the border.
  int minimum = set->extent;
  for (int i = 0; i < n && depth.value[i] != 0; ++i) {
    minimum = std::min<int>(minimum, depth.value[i]);
    depth.value[i] = static_cast<int8_t>(depth.value[i] - minimum);
  }
  minimum = set->extent;
  for (int i = n - 1; i >= 0 && depth.value[i] != 0; --i) {
    minimum = std::min<int>(minimum, depth.value[i]);
    depth.value[i] = static_cast<int8_t>(depth.value[i] - minimum);
  }
  recompute_rises(&depth);
  poly_segment_angles(&depth);

  for (int i = 0; i < n; ++i)
    remainder.value[i] = static_cast<int8_t>(set->fine.value[i] - depth.value[i]);
  recompute_rises(&remainder);
  poly_segment_angles(&remainder);
}

int poly_chord_check(const EdgeProfileSet* set, int i, int j) {
  const PolyProfile& fine = set->fine;
  const int dx = fine.pos[j] - fine.pos[i];
  if (j - i < 2) return dx;
  const int dy = fine.value[j] - fine.value[i];
  const long long slope = div_round(256 * dy, dx);
  const long long limit =
      (static_cast<long long>(profile_fit_tolerance(set)) *
       trig_secant_table[std::abs(atan2_deg(dx, dy))]) >> 7;
  long long chord = 256LL * fine.value[i];
  for (int k = i + 1; k < j; ++k) {
    chord += fine.run[k - 1] * slope;
    if (std::llabs(chord - 256LL * fine.value[k]) > limit) return 0;
  }
  return dx;
}

int build_companded_profile(const uint16_t* counts, int n) {
  n = std::clamp(n, 0, 64);
  RowInkProfile& profile = glyph_scratch_image()->row_ink;
  profile.count = static_cast<int16_t>(n);
  profile.extent = 64;
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    profile.samples[i] = static_cast<int8_t>(compand_count(counts[i]));
    sum += profile.samples[i];
  }
  profile_fit_polyline(&profile, 10);
  return sum;
}

// ---- notches ----------------------------------------------------------------------

void profile_fill_notches(int8_t* samples, int n) {
  if (n < 3) return;
  int8_t before[64];
  n = std::min(n, 64);
  // Notches: judged against the samples as they were before the pass.
  std::memcpy(before, samples, n);
  for (int i = 1; i < n - 1; ++i) {
    const int l = before[i - 1], v = before[i], r = before[i + 1];
    const int steps = (l - v) + (r - v);
    if (v < l && v < r && (steps == 2 || steps == 3)) samples[i] = static_cast<int8_t>((l + r) >> 1);
  }
  // Bumps, likewise.
  std::memcpy(before, samples, n);
  for (int i = 1; i < n - 1; ++i) {
    const int l = before[i - 1], v = before[i], r = before[i + 1];
    const int steps = (v - l) + (v - r);
    if (v > l && v > r && (steps == 2 || steps == 3))
      samples[i] = static_cast<int8_t>((l + r + 1) >> 1);
  }
}

namespace {

// Judges vertex i of the side's fine fit as the tip of a spur and clears
// the spur when it is one. Columns are mirrored for the right side.
bool clear_spur_at_vertex(GlyphImage* glyph, const EdgeProfileSet& set, int side, int i) {
  const PolyProfile& fine = set.fine;
  const int last = fine.last_vertex;
  const int rows = feature_rows(glyph);
  const int width = glyph->header.width;
  const int8_t* dist = set.samples;

  // 1. Not more than one above each neighbour vertex.
  if (i > 0 && fine.value[i] - fine.value[i - 1] > 1) return false;
  if (i < last && fine.value[i] - fine.value[i + 1] > 1) return false;

  // 2. The step into the spur, at most two rows back.
  int n = 0;
  if (i > 0) {
    const int start = fine.pos[i];
    n = -1;
    for (int back = 0; back < 3; ++back) {
      const int row = start - back;
      if (row <= 0) return false;
      if (row >= rows) continue;
      if (dist[row - 1] > dist[row] + 1) {
        n = row;
        break;
      }
    }
    if (n < 0) return false;
  }
  if (n >= rows) return false;

  // 3. How long and how far the spur may run.
  int t = n == 0 ? glyph->header.rows : dist[n - 1];
  const int d = dist[n];
  int k = t - d > 3 ? 3 : t - d - 1;
  k = std::min(k, rows - n);
  const int lowest = d < k ? 0 : d - k + 1;
  int highest = k + d - 1;
  if (n > 0 && dist[n - 1] < highest + k) highest = dist[n - 1] - k - 1;

  // 4. Walk the rows below the start.
  int lo = d, hi = d;
  int end = -1;  // first row after the spur
  for (int walked = 1; walked <= k; ++walked) {
    const int row = n + walked;
    if (row >= rows) {
      end = row;
      break;
    }
    const int v = dist[row];
    if (v > hi) {
      if (v > highest) {
        if (v <= hi + walked) return false;
        t = std::min(t, v);
        end = row;
        break;
      }
      hi = v;
      if (hi - lo >= k) return false;
    } else if (v < lo) {
      if (v < lowest || hi - v >= k) return false;
      lo = v;
    }
  }
  if (end < 0) return false;

  // A spur in the top row of a very narrow glyph is part of its shape.
  if (n == 0 && width <= 4) return false;

  // 5. Each spur row must open behind the tip.
  const int behind_first = hi + 1;
  const int behind_last = std::min(lo + 3, t - 1);
  auto column = [&](int c) { return side == 0 ? c : width - 1 - c; };
  for (int row = n; row < end; ++row) {
    bool open = false;
    for (int c = behind_first; c <= behind_last && !open; ++c) {
      const int x = column(c);
      if (x >= 0 && x < width && !pixel_set(glyph, row, x)) open = true;
    }
    if (!open) return false;
  }

  // 6. Clear the tip.
  const int first = lo == 0 ? 0 : lo - 1;
  const int count = lo == 0 ? 3 : 4;
  for (int row = n; row < end; ++row) {
    uint8_t* bits = glyph->header.row(row);
    for (int c = first; c < first + count; ++c) {
      const int x = column(c);
      if (x >= 0 && x < width) bits[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
    }
  }
  return true;
}

}  // namespace

int glyph_fill_profile_notches(GlyphImage* glyph, int side) {
  const EdgeProfileSet& set = side == 0 ? glyph->left : glyph->right;
  const int last = std::min<int>(set.fine.last_vertex, 15);
  if (last < 2) return 0;
  int cleared = 0;
  for (int i = 0; i <= last; ++i)
    if (clear_spur_at_vertex(glyph, set, side, i)) cleared = 1;
  return cleared;
}
