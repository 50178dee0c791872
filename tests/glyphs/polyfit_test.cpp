/*
 * Tests polyfit_samples, which fits a polyline of at most 16 vertices to a signed byte profile,
 * along with the profile helpers that pick a tolerance and derive a coarse fit from the fine one.
 * fit() narrows int samples to int8_t and runs one fit, and expect_well_formed checks the
 * invariants every fit must keep whatever its tolerance. The table, random and coarse tests build
 * on that check: exact vertex positions for chosen shapes, robustness over thousands of random
 * profiles and tolerances, and the coarse vertices being an ordered subset of the fine ones. In
 * each coarse test the fine fit runs first, since the coarse result is checked against set.fine.
 */
#include "3_geometry/polyfit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "3_geometry/profile.h"

namespace {

// Keeps the returned vertex count next to the polyline, so that it can be compared with
// vertex_count.
struct Fit {
  PolyProfile poly{};
  int n = 0;
};

Fit fit(const std::vector<int>& samples, int tol) {
  // Narrowing to int8_t would wrap values above 127; every sample used here stays within 0 to 127.
  std::vector<int8_t> y(samples.begin(), samples.end());
  Fit f;
  f.n = polyfit_samples(y.data(), static_cast<int>(y.size()), tol, &f.poly);
  return f;
}

// What every fit must be, whatever its tolerance: at most 16 vertices in
// ascending positions from the first to the last sample, on the samples,
// with runs, rises, angles and turns that agree with the vertices.
void expect_well_formed(const PolyProfile& p, const std::vector<int>& y) {
  const int n = p.vertex_count;
  ASSERT_GE(n, 1);
  ASSERT_LE(n, 16);
  EXPECT_EQ(p.last_vertex, n - 1);
  EXPECT_EQ(p.pos[0], 0);
  EXPECT_EQ(p.pos[n - 1], static_cast<int>(y.size()) - 1);
  int previous_angle = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(p.value[i], y[p.pos[i]]) << "vertex " << i;
    if (i + 1 < n) {
      EXPECT_LT(p.pos[i], p.pos[i + 1]);
      EXPECT_EQ(p.run[i], p.pos[i + 1] - p.pos[i]);
      EXPECT_EQ(p.rise[i], p.value[i + 1] - p.value[i]);
      // The angle is atan2_deg(run, rise) with the run as dx: a run of 9 with a rise of 9 gives
      // 45.
      EXPECT_EQ(p.angle[i], atan2_deg(p.run[i], p.rise[i]));
      // Each turn is the change from the previous angle, with 0 before the first segment. The last
      // vertex has no outgoing segment and turns by -previous_angle. For the step fit, angles 0,
      // 79, 0 give turns 0, 79, -79, then 0.
      EXPECT_EQ(p.turn[i], p.angle[i] - previous_angle);
      previous_angle = p.angle[i];
    } else {
      EXPECT_EQ(p.run[i], 0);
      EXPECT_EQ(p.rise[i], 0);
      EXPECT_EQ(p.angle[i], 0);
      EXPECT_EQ(p.turn[i], -previous_angle);
    }
  }
}

// Alternating 0 and high from 0 makes every sample a turn, so an exact fit would need more than 16
// vertices; only well-formedness is checked for these.
std::vector<int> zigzag(int count, int high) {
  std::vector<int> y;
  for (int i = 0; i < count; ++i) y.push_back(i % 2 ? high : 0);
  return y;
}

TEST(PolylineFit, Cases) {
  struct Case {
    const char* what;
    std::vector<int> samples;
    int tol;
    std::vector<int> pos;  // expected vertex positions; empty: only well-formed
  } cases[] = {
      {"one sample", {7}, 97, {0}},
      {"straight", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 97, {0, 9}},
      {"step", {0, 0, 0, 0, 5, 5, 5, 5}, 97, {0, 3, 4, 7}},
      {"flat", std::vector<int>(64, 12), 97, {0, 63}},
      {"one dip", {6, 6, 6, 6, 6, 0, 6, 6, 6, 6, 6}, 97, {0, 4, 5, 6, 10}},
      {"within the band", {3, 3, 4, 3, 3}, 200, {0, 4}},
      {"just outside the band", {3, 3, 4, 3, 3}, 97, {0, 2, 4}},
      {"needs more than 16", zigzag(64, 20), 97, {}},
      {"tolerance 1 must still grow", zigzag(64, 20), 1, {}},
      {"tolerance 0", zigzag(40, 100), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fit f = fit(c.samples, c.tol);
    expect_well_formed(f.poly, c.samples);
    EXPECT_EQ(f.n, f.poly.vertex_count);
    if (!c.pos.empty()) {
      EXPECT_EQ(std::vector<int>(f.poly.pos, f.poly.pos + f.n), c.pos);
    }
  }
  // Edge cases named by the fit's users.
  Fit one = fit({7}, 97);
  EXPECT_EQ(one.poly.run[0], 0);
  EXPECT_EQ(one.poly.angle[0], 0);
  Fit straight = fit({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 97);
  EXPECT_EQ(straight.poly.angle[0], 45);
  Fit step = fit({0, 0, 0, 0, 5, 5, 5, 5}, 97);
  // The rise of 5 over a run of 1 gives atan2_deg(1, 5) = 79 on the middle segment, and the last
  // vertex has angle 0.
  EXPECT_EQ(std::vector<int>(step.poly.angle, step.poly.angle + 4), (std::vector<int>{0, 79, 0, 0}));
  // Vertical chords (a rise of more than 127 in one step) take the secant
  // table's 90-degree entry; the fit still ends within 16 vertices.
  std::vector<int8_t> wild = {-128, 127, -128, 127, 0, -128, 127, 127, -128};
  PolyProfile w{};
  const int wn = polyfit_samples(wild.data(), 9, 97, &w);
  EXPECT_GE(wn, 2);
  EXPECT_LE(wn, 16);
  // Even with wrapped rises, the last vertex stays on the last sample, index 8.
  EXPECT_EQ(w.pos[wn - 1], 8);
  PolyProfile empty{};
  // Empty input returns 0 and leaves vertex_count at 0; expect_well_formed is skipped here because
  // it requires at least one vertex.
  EXPECT_EQ(polyfit_samples(nullptr, 0, 97, &empty), 0);
  EXPECT_EQ(empty.vertex_count, 0);
}

TEST(PolylineFit, RandomProfilesAreWellFormed) {
  std::mt19937 rng(11);
  for (int t = 0; t < 3000; ++t) {
    // Trials use counts 1 to 64 and values 0 to 127, held in runs (a new value with chance 1/3),
    // with tolerances 0 to 299.
    const int count = 1 + static_cast<int>(rng() % 64);
    const int spread = 1 + static_cast<int>(rng() % 128);
    std::vector<int> y(count);
    int v = static_cast<int>(rng() % spread);
    for (int& s : y) {
      if (rng() % 3 == 0) v = static_cast<int>(rng() % spread);
      s = v;
    }
    const int tol = static_cast<int>(rng() % 300);
    SCOPED_TRACE(::testing::Message() << "trial " << t << " tol " << tol);
    Fit f = fit(y, tol);
    expect_well_formed(f.poly, y);
    // Stops at the first failing trial rather than repeating failures for thousands of trials.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(PolylineFit, AutomaticTolerance) {
  struct Case {
    int count, extent, want;
  } cases[] = {
      {5, 5, 97},    {20, 12, 123}, {12, 20, 123}, {40, 40, 200},
      {9, 9, 97},    {10, 10, 97},  {27, 27, 152}, {28, 28, 140}, {64, 1, 240},
  };
  for (const Case& c : cases)
    EXPECT_EQ(profile_fit_tolerance(c.count, c.extent), c.want) << c.count << "x" << c.extent;
}

TEST(PolylineFit, CoarseFitKeepsFineVertices) {
  std::mt19937 rng(5);
  for (int t = 0; t < 500; ++t) {
    EdgeProfileSet set{};
    set.count = static_cast<int16_t>(2 + rng() % 63);
    set.extent = static_cast<int16_t>(1 + rng() % 64);
    int v = static_cast<int>(rng() % set.extent);
    for (int i = 0; i < set.count; ++i) {
      if (rng() % 4 == 0) v = static_cast<int>(rng() % set.extent);
      set.samples[i] = static_cast<int8_t>(v);
    }
    profile_fit_polyline_auto(&set);
    // The coarse fit must run after the fine fit, since it is checked against set.fine.
    profile_fit_coarse_polyline_auto(&set);
    const PolyProfile& fine = set.fine;
    const PolyProfile& coarse = set.coarse;
    ASSERT_GE(coarse.vertex_count, 1);
    ASSERT_LE(coarse.vertex_count, fine.vertex_count);
    EXPECT_EQ(coarse.pos[0], 0);
    EXPECT_EQ(coarse.pos[coarse.last_vertex], fine.pos[fine.last_vertex]);
    int j = 0;
    for (int i = 0; i < coarse.vertex_count; ++i) {
      while (j < fine.vertex_count && fine.pos[j] != coarse.pos[i]) ++j;
      ASSERT_LT(j, fine.vertex_count) << "coarse vertex " << i << " is no fine vertex";
      EXPECT_EQ(coarse.value[i], fine.value[j]);
      if (i + 1 < coarse.vertex_count) {
        EXPECT_EQ(coarse.run[i], coarse.pos[i + 1] - coarse.pos[i]);
      }
    }
    EXPECT_EQ(coarse.turn[coarse.last_vertex],
              coarse.vertex_count > 1 ? -coarse.angle[coarse.last_vertex - 1] : 0);
  }
}

TEST(PolylineFit, CoarseFitMergesGentleBends) {
  EdgeProfileSet set{};
  // The samples rise from 0 to 8, hold at 8 for three samples, then rise to 13. A tolerance of 40
  // keeps the bend, while 400 merges everything into one chord of run 15 and rise 13.
  const int y[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 9, 10, 11, 12, 13};
  set.count = 16;
  set.extent = 16;
  for (int i = 0; i < 16; ++i) set.samples[i] = static_cast<int8_t>(y[i]);
  profile_fit_polyline(&set, 40);
  profile_fit_coarse_polyline(&set, 400);
  EXPECT_GT(set.fine.vertex_count, 2);
  EXPECT_EQ(set.coarse.vertex_count, 2);
  EXPECT_EQ(set.coarse.run[0], 15);
  EXPECT_EQ(set.coarse.rise[0], 13);
  EXPECT_EQ(set.coarse.angle[0], atan2_deg(15, 13));
}

}  // namespace
