// Polyline fitting (see polyfit.h).
#include "3_geometry/polyfit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/intmath.h"
#include "3_geometry/profile.h"
#include "3_geometry/trig_tables.h"

namespace {

constexpr int kMaxVertices = 16;
constexpr int kMaxNesting = 16;

// The fit in progress. x is null for a fine fit (sample index = position);
// a coarse fit reads its points from the fine vertices.
struct PolyfitState {
  PolyProfile* poly;
  const int8_t* y;
  const uint8_t* x;
  const PolyProfile* fine;  // coarse fit: the vertices it copies
  int tol;
  int depth;
  bool overflow;
};

PolyfitState polyfit_state;

int point_x(int k) { return polyfit_state.x ? polyfit_state.x[k] : k; }

void clear_poly(PolyProfile* poly) { std::memset(poly, 0, sizeof *poly); }

// Appends a vertex; turn is the change from the previous vertex's angle.
// The 16th slot is kept for the closing vertex.
bool append_vertex(int pos, int value, int run, int rise, int angle) {
  PolyProfile* poly = polyfit_state.poly;
  const int n = poly->vertex_count;
  if (n >= kMaxVertices - 1) {
    polyfit_state.overflow = true;
    return false;
  }
  poly->pos[n] = static_cast<uint8_t>(pos);
  poly->value[n] = static_cast<int8_t>(value);
  poly->run[n] = static_cast<uint8_t>(run);
  poly->rise[n] = static_cast<int8_t>(rise);
  poly->angle[n] = static_cast<int8_t>(angle);
  poly->turn[n] = static_cast<int16_t>(n == 0 ? angle : angle - poly->angle[n - 1]);
  poly->vertex_count = static_cast<int16_t>(n + 1);
  poly->last_vertex = static_cast<int16_t>(n);
  return true;
}

void append_closing_vertex(int pos, int value) {
  PolyProfile* poly = polyfit_state.poly;
  const int n = poly->vertex_count;
  poly->pos[n] = static_cast<uint8_t>(pos);
  poly->value[n] = static_cast<int8_t>(value);
  poly->run[n] = 0;
  poly->rise[n] = 0;
  poly->angle[n] = 0;
  poly->turn[n] = static_cast<int16_t>(n == 0 ? 0 : -poly->angle[n - 1]);
  poly->vertex_count = static_cast<int16_t>(n + 1);
  poly->last_vertex = static_cast<int16_t>(n);
}

// Splits the chord from point s to point e until every piece keeps its
// points inside its band. False once the fit has overflowed.
bool split(int s, int e) {
  PolyfitState& st = polyfit_state;
  const int8_t* y = st.y;
  const int len = point_x(e) - point_x(s);
  const int dy = y[e] - y[s];

  if (e - s == 1) {
    if (st.fine != nullptr) {
      // One fine segment: copied as it is.
      const PolyProfile* f = st.fine;
      return append_vertex(f->pos[s], f->value[s], f->run[s], f->rise[s], f->angle[s]);
    }
    return append_vertex(point_x(s), y[s], len, dy, atan2_deg(len, dy));
  }

  const int angle = atan2_deg(len, dy);
  if (++st.depth >= kMaxNesting) {
    st.overflow = true;
    return false;
  }

  // Band around the chord, in 256ths of a pixel; 64-bit because the
  // vertical secant factor times a grown tolerance exceeds 32 bits.
  const long long slope = div_round(256 * dy, len);
  const long long width = (static_cast<long long>(trig_secant_table[std::abs(angle)]) * st.tol) >> 7;
  const long long ys = 256LL * y[s];
  const bool steep = std::abs(angle) > 60;
  const long long upper_clip = 256LL * std::max(y[s], y[e]) + 2LL * st.tol;
  const long long lower_clip = 256LL * std::min(y[s], y[e]) - 2LL * st.tol;
  auto upper = [&](int k) {
    long long u = ys + (width >> 1) + (point_x(k) - point_x(s)) * slope;
    return steep ? std::min(u, upper_clip) : u;
  };
  auto lower = [&](int k) {
    long long l = ys + (width >> 1) + (point_x(k) - point_x(s)) * slope - width;
    return steep ? std::max(l, lower_clip) : l;
  };

  int start = s;
  long long above = 0;  // largest excursion above the band
  long long below = 0;  // deepest excursion below it
  int high = s;
  int low = s;
  for (int k = s + 1; k < e; ++k) {
    const long long a = 256LL * y[k] - upper(k);
    const long long b = 256LL * y[k] - lower(k);
    if (a > above) {
      if (below < 0) {
        if (!split(start, low)) return false;
        start = low;
        below = 0;
      }
      above = a;
      high = k;
    } else if (b < below) {
      if (above > 0) {
        if (!split(start, high)) return false;
        start = high;
        above = 0;
      }
      below = b;
      low = k;
    }
  }

  bool ok;
  if (below < 0) {
    ok = split(start, low) && split(low, e);
  } else if (above > 0) {
    ok = split(start, high) && split(high, e);
  } else {
    ok = append_vertex(point_x(s), y[s], len, dy, angle);
  }
  --st.depth;
  return ok;
}

}  // namespace

int polyfit_samples(const int8_t* samples, int count, int tol, PolyProfile* poly) {
  count = std::clamp(count, 0, 64);
  tol = std::max(tol, 0);
  PolyfitState& st = polyfit_state;
  for (;;) {
    clear_poly(poly);
    st = PolyfitState{poly, samples, nullptr, nullptr, tol, 0, false};
    if (count == 0) return 0;
    if (count > 1 && !split(0, count - 1)) {
      // Too many vertices at this tolerance: widen the band and start over.
      // A small tolerance must still grow, or the fit would never end.
      tol = std::max(4 * tol / 3, tol + 1);
      continue;
    }
    append_closing_vertex(count - 1, samples[count - 1]);
    return poly->vertex_count;
  }
}

int polyfit_vertices(const PolyProfile* fine, int tol, PolyProfile* coarse) {
  const int n = std::clamp<int>(fine->vertex_count, 0, 16);
  PolyProfile source = *fine;  // coarse may be the same record as fine
  clear_poly(coarse);
  if (n == 0) return 0;
  PolyfitState& st = polyfit_state;
  st = PolyfitState{coarse, source.value, source.pos, &source, std::max(tol, 0), 0, false};
  // The pieces are fine vertices, so the coarse fit cannot outgrow the
  // fine one; the overflow checks never fire here.
  if (n > 1) split(0, n - 1);
  append_closing_vertex(source.pos[n - 1], source.value[n - 1]);
  return coarse->vertex_count;
}

int profile_fit_tolerance(int count, int extent) {
  const int smaller = std::min(count, extent);
  const int larger = std::max(count, extent);
  const int c = (smaller + 3 * larger + 2) >> 2;
  if (c < 10) return 97;
  if (c < 28) return ((13 * c + 2) >> 2) + 64;
  return 5 * c;
}

int profile_fit_tolerance(const EdgeProfileSet* set) {
  return profile_fit_tolerance(set->count, set->extent);
}

int profile_fit_tolerance(const RowInkProfile* set) {
  return profile_fit_tolerance(set->count, set->extent);
}

int profile_fit_polyline(EdgeProfileSet* set, int tol) {
  return polyfit_samples(set->samples, set->count, tol, &set->fine);
}

int profile_fit_polyline(RowInkProfile* set, int tol) {
  return polyfit_samples(set->samples, set->count, tol, &set->fine);
}

int profile_fit_polyline_auto(EdgeProfileSet* set) {
  return profile_fit_polyline(set, profile_fit_tolerance(set));
}

int profile_fit_polyline_auto(RowInkProfile* set) {
  return profile_fit_polyline(set, profile_fit_tolerance(set));
}

int profile_fit_coarse_polyline(EdgeProfileSet* set, int tol) {
  return polyfit_vertices(&set->fine, tol, &set->coarse);
}

int profile_fit_coarse_polyline_auto(EdgeProfileSet* set) {
  return profile_fit_coarse_polyline(set, 2 * profile_fit_tolerance(set));
}
