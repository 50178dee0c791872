// The glyph features that choose the bucket masks of the decision
// classifier, apart from the classifier so the mask learner can read them.
#include <algorithm>

#include "3_geometry/current_glyph.h"
#include "5_glyphs/decision.h"

namespace {

// The vertex of largest depth (first of equal) of a profile's depth fit.
int deepest_depth_vertex(const EdgeProfileSet* p) {
  const PolyProfile& d = p->depth;
  // Clamps the vertex count to 1..16, so vertex 0 is always read and no more than 16 entries are
  // scanned; the strict > keeps the first of equal values.
  const int n = d.vertex_count < 1 ? 1 : (d.vertex_count > 16 ? 16 : d.vertex_count);
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (d.value[i] > d.value[best]) best = i;
  return best;
}

}  // namespace

int feature_bucket_crossing_pct(int i) {
  const CurrentGlyphState& g = current_glyph_state();
  const CrossingBlock& c = i < 5 ? g.current_glyph->crossings : g.current_glyph_t->crossings;
  // Maps a 0..100 percent to 0..19 (20*100/101 = 19); i 0-4 read the glyph, 5-9 the transposed
  // glyph.
  return 20 * c.class_percent[i % 5] / 101;
}

int feature_bucket_crossing_pos(int i) {
  const CurrentGlyphState& g = current_glyph_state();
  const CrossingBlock& c = i < 5 ? g.current_glyph->crossings : g.current_glyph_t->crossings;
  // -1 marks a class with no crossings, whose position means nothing.
  if (c.class_percent[i % 5] == 0) return -1;
  return 20 * c.class_position[i % 5] / 101;
}

int feature_bucket_profile(const EdgeProfileSet* p) {
  const int k = deepest_depth_vertex(p);
  const int depth = p->depth.value[k];
  if (depth <= 0 || p->extent <= 0) return 0;
  const int bucket = 20 * depth / p->extent;
  // Example: depth 7 of extent 10 gives bucket 14; depth equal to the extent gives 20, held to 19.
  if (bucket >= 20 || p->fine.value[k] == p->extent) return 19;
  return bucket;
}

int feature_bucket_deepest(const EdgeProfileSet* p) {
  const int k = deepest_depth_vertex(p);
  if (p->depth.value[k] <= 0 || p->count <= 0) return -1;
  const int last = p->depth.vertex_count < 1 ? 0 : std::min<int>(p->depth.vertex_count, 16) - 1;
  const int before = k > 0 ? k - 1 : k;
  const int after = k < last ? k + 1 : k;
  // Midpoint of the fine positions on either side of the deepest vertex; e.g. 4 and 12 over count
  // 32 give 8*20/32 = 5.
  const int mean = (p->fine.pos[before] + p->fine.pos[after]) / 2;
  const int bucket = mean * 20 / p->count;
  return bucket >= 20 ? 19 : bucket;
}

void bucket_feature_values(int values[kBucketFeatures]) {
  const CurrentGlyphState& g = current_glyph_state();
  // Slots 0-9 hold crossing percents, 10-19 their positions, 20-23 side depths, 24 the right
  // side's deepest position.
  for (int i = 0; i < 10; ++i) values[i] = feature_bucket_crossing_pct(i);
  for (int i = 0; i < 10; ++i) values[10 + i] = feature_bucket_crossing_pos(i);
  values[20] = feature_bucket_profile(g.profile_left);
  values[21] = feature_bucket_profile(g.profile_right);
  values[22] = feature_bucket_profile(g.profile_top);
  values[23] = feature_bucket_profile(g.profile_bottom);
  values[24] = feature_bucket_deepest(g.profile_right);
}
