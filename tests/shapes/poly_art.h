// Test helper: polylines given as (position, value) vertices.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "2_records/glyph_image.h"
#include "3_geometry/profile.h"

namespace poly_art {

// Fills runs, rises, angles and turns from the vertices.
inline PolyProfile make(const std::vector<std::pair<int, int>>& vertices) {
  PolyProfile p;
  std::memset(&p, 0, sizeof p);
  const int n = static_cast<int>(vertices.size());
  p.vertex_count = static_cast<int16_t>(n);
  p.last_vertex = static_cast<int16_t>(n - 1);
  for (int i = 0; i < n; ++i) {
    p.pos[i] = static_cast<uint8_t>(vertices[i].first);
    p.value[i] = static_cast<int8_t>(vertices[i].second);
  }
  for (int i = 0; i + 1 < n; ++i) {
    p.run[i] = static_cast<uint8_t>(p.pos[i + 1] - p.pos[i]);
    p.rise[i] = static_cast<int8_t>(p.value[i + 1] - p.value[i]);
  }
  poly_segment_angles(&p);
  return p;
}

// Vertices at positions 0, step, 2 step, ... with the given values.
inline PolyProfile values(const std::vector<int>& vals, int step = 2) {
  std::vector<std::pair<int, int>> v;
  for (size_t i = 0; i < vals.size(); ++i) v.emplace_back(static_cast<int>(i) * step, vals[i]);
  return make(v);
}

}  // namespace poly_art
