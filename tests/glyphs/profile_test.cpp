#include "3_geometry/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "1_base/error.h"
#include "3_geometry/current_glyph.h"
#include "glyph_art.h"

namespace {

int raised(auto&& call) {
  try {
    call();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

// A polyline from positions and values; runs, rises, angles and turns
// derived as the fit derives them.
PolyProfile make_poly(const std::vector<int>& pos, const std::vector<int>& value) {
  PolyProfile p{};
  const int n = static_cast<int>(pos.size());
  p.vertex_count = static_cast<int16_t>(n);
  p.last_vertex = static_cast<int16_t>(n - 1);
  for (int i = 0; i < n; ++i) {
    p.pos[i] = static_cast<uint8_t>(pos[i]);
    p.value[i] = static_cast<int8_t>(value[i]);
    if (i + 1 < n) {
      p.run[i] = static_cast<uint8_t>(pos[i + 1] - pos[i]);
      p.rise[i] = static_cast<int8_t>(value[i + 1] - value[i]);
    }
  }
  poly_segment_angles(&p);
  return p;
}

// ---- searches -------------------------------------------------------------------

TEST(ProfileSearch, RangesTiesAndNotFound) {
  const int8_t d[] = {3, 7, 7, -128, 2, 7, -5};
  struct Case {
    const char* what;
    int got, want;
  } cases[] = {
      {"argmax_fwd empty", profile_argmax_fwd(d, 3, 2), -1},
      {"argmax_fwd ties keep first", profile_argmax_fwd(d, 0, 6), 1},
      {"argmax_back ties keep last", profile_argmax_back(d, 0, 6), 5},
      {"argmax_fwd all -128", profile_argmax_fwd(d, 3, 3), -1},
      {"argmin_fwd", profile_argmin_fwd(d, 0, 6), 3},
      {"argmin_fwd -128 still found", profile_argmin_fwd(d, 3, 3), 3},
      {"argmin_back ties", profile_argmin_back(d, 1, 2), 2},
      {"argmin_fwd ties", profile_argmin_fwd(d, 1, 2), 1},
      {"argmin empty", profile_argmin_back(d, 5, 4), -1},
      {"max empty", profile_max(d, 4, 3), -1},
      {"max", profile_max(d, 0, 6), 7},
      {"max of -128 only", profile_max(d, 3, 3), -128},
      {"min", profile_min(d, 4, 6), -5},
      {"min empty", profile_min(d, 1, 0), -1},
      {"find_ge_fwd", profile_find_ge_fwd(d, 0, 6, 7), 1},
      {"find_ge_back", profile_find_ge_back(d, 0, 6, 7), 5},
      {"find_ge none", profile_find_ge_fwd(d, 3, 4, 3), -1},
      {"find_le_fwd", profile_find_le_fwd(d, 1, 6, 2), 3},
      {"find_le_back", profile_find_le_back(d, 0, 5, 2), 4},
      // The threshold compares as a signed byte: 0x1FB is -5.
      {"find_le low byte", profile_find_le_fwd(d, 0, 6, 0x1FB), 3},
      {"find_ge 255 is -1", profile_find_ge_fwd(d, 3, 6, 255), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  const int8_t m[] = {-1, -1, -3};
  EXPECT_EQ(profile_max(m, 0, 2), -1);
  EXPECT_EQ(profile_max_ptr(d, 7), d + 1);
  EXPECT_EQ(profile_min_ptr(d, 7), d + 3);
  EXPECT_EQ(profile_max_ptr(d, 1), d);
  const uint8_t u[] = {200, 100, 0, 1};
  EXPECT_EQ(profile_sum(u, 4), 301);
}

// ---- angles -----------------------------------------------------------------------

TEST(Atan2Deg, QuadrantsAndRounding) {
  struct Case {
    int dx, dy, want;
  } cases[] = {
      {5, 5, 45},    {3, 0, 0},      {-3, 0, 180},  {0, -2, -90},  {0, 1, 90},
      {1, 0, 0},     {-1, 0, 180},   {-1, -1, -135}, {-1, 1, 135}, {1, -1, -45},
      {2, 1, 27},    {1, 2, 63},     {100, 1, 1},   {1, 100, 89},  {-2, -1, -153},
      {256, 1, 0},   {2, 255, 90},   {64, 63, 45},  {60, 1, 1},    {1000, 999, 45},
  };
  for (const Case& c : cases) EXPECT_EQ(atan2_deg(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
  EXPECT_EQ(segment_angle(3, 4, 6, 1), -45);
  EXPECT_EQ(raised([] { atan2_deg(0, 0); }), 2401);
  EXPECT_EQ(raised([] { segment_angle(2, 2, 2, 2); }), 2401);
}

// ---- transforms -------------------------------------------------------------------

TEST(CompandCount, Boundaries) {
  struct Case {
    int v, want;
  } cases[] = {{0, 0},   {1, 1},    {15, 15},    {16, 16}, {31, 19},
               {32, 20}, {63, 23},  {64, 24},    {4096, 48}, {65535, 63}};
  for (const Case& c : cases) EXPECT_EQ(compand_count(static_cast<uint16_t>(c.v)), c.want) << c.v;
  // Monotone and within 0..63 over the whole 16-bit range.
  int previous = 0;
  for (int v = 0; v <= 65535; ++v) {
    const int c = compand_count(static_cast<uint16_t>(v));
    ASSERT_GE(c, previous) << v;
    ASSERT_LE(c, 63) << v;
    previous = c;
  }
}

TEST(ProfileRemoveSpikes, Cases) {
  struct Case {
    std::vector<int> in, want;
  } cases[] = {
      {{0, 5, 0}, {0, 0, 0}},
      {{2, 9, 2}, {2, 2, 2}},
      {{4, 1, 4, 4}, {1, 1, 4, 4}},
      {{1, 1, 2, 2}, {1, 1, 2, 2}},   // steps are not spikes
      {{3, 1, 3, 1, 3}, {1, 1, 1, 1, 1}},  // corrections cascade to the right
      {{5}, {0}},
      {{0, 2, 3, 0}, {0, 2, 2, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int8_t> d(c.in.begin(), c.in.end());
    profile_remove_spikes(d.data(), static_cast<int>(d.size()));
    EXPECT_EQ(std::vector<int>(d.begin(), d.end()), c.want);
  }
}

TEST(ProfileHistogramPct, BinsAndMeanPositions) {
  const int8_t d[] = {0, 1, 1, 2, 7, 4, 1, 0};
  uint8_t pct[5], pos[5];
  profile_histogram_pct(pct, pos, 5, d, 8);
  // bin 0: rows 0, 7; bin 1: rows 1, 2, 6; bin 2: row 3; bin 4: rows 4, 5
  EXPECT_EQ(std::vector<int>(pct, pct + 5), (std::vector<int>{25, 38, 13, 0, 25}));
  // mean index ((count / 2 + sum) / count) as percent of 8
  EXPECT_EQ(std::vector<int>(pos, pos + 5), (std::vector<int>{50, 38, 38, 0, 63}));
}

TEST(ProfileShapeCode, HeldLevels) {
  auto code = [](std::vector<int> s, int k) {
    SampleProfile p{};
    p.count = static_cast<int16_t>(s.size());
    for (size_t i = 0; i < s.size(); ++i) p.samples[i] = static_cast<int8_t>(s[i]);
    return profile_shape_code(&p, k);
  };
  EXPECT_EQ(code({1, 1, 1, 2, 2, 2, 1, 1}, 2), 012);  // levels 1, 2: code 10
  EXPECT_EQ(code({1, 1, 1, 2, 2, 2, 1, 1, 1}, 2), 0121);
  EXPECT_EQ(code({0, 0, 1, 1}, 1), 071);       // 0 reads as 7
  // Hold 0 lists every change: equal neighbours fold before the limit of
  // five levels, so a long profile of few levels still has a code.
  EXPECT_EQ(code({1, 1, 2}, 0), 012);
  EXPECT_EQ(code({2, 2, 2, 1, 1, 1}, 0), 17);
  EXPECT_EQ(code({1, 1, 2, 2, 3, 3}, 0), 0123);
  EXPECT_EQ(code({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}, 0), 0121);
  EXPECT_EQ(code({1, 2, 1, 2, 1}, 0), 012121);
  EXPECT_EQ(code({1, 2, 1, 2, 1, 2}, 0), -1);  // six changes
  EXPECT_EQ(code({0, 0, 3}, 0), 073);
  EXPECT_EQ(code({}, 0), 0);
  // Holds of 1 and more are unchanged.
  EXPECT_EQ(code({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, 1), -1);
  EXPECT_EQ(code({1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 1), 012345);
  EXPECT_EQ(code({1, 1, 1, 1, 1, 1}, 1), 01);  // one long hold lists once
}

// ---- polyline queries -----------------------------------------------------------

TEST(PolyQueries, PeaksAndFeet) {
  uint8_t out[kPolyMaxPeaks];
  PolyProfile p = make_poly({0, 1, 2, 3, 4}, {0, 2, 2, 1, 3});
  EXPECT_EQ(poly_count_peaks(out, &p), 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 4);
  PolyProfile two = make_poly({0, 5}, {3, 0});
  EXPECT_EQ(poly_count_peaks(nullptr, &two), 0);
  // The most peaks 16 vertices can hold.
  std::vector<int> pos, val;
  for (int i = 0; i < 16; ++i) {
    pos.push_back(i * 2);
    val.push_back(i % 2 == 0 ? 5 : 1);
  }
  PolyProfile zig = make_poly(pos, val);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(poly_count_peaks(out, &zig), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 2 * i);

  struct Case {
    std::vector<int> value;
    int k, left, right;
  } feet[] = {
      {{0, 1, 5, 1, 0}, 2, 1, 3},      // low feet move one toward the peak
      {{3, 2, 5, 2, 3}, 2, 1, 3},      // walk stops where values rise again
      {{4, 3, 6, 3, 2}, 2, 1, 4},      // stops at a rise; runs off the end above 1
      {{0, 0, 6, 2, 2, 1}, 2, 1, 4},   // equal values keep the foot; low foot moves back
      {{2, 9, 1}, 1, 0, 2},
      {{9, 1}, 0, 0, 1},               // no vertex left of the peak
  };
  for (const Case& c : feet) {
    std::vector<int> pp;
    for (size_t i = 0; i < c.value.size(); ++i) pp.push_back(static_cast<int>(i) * 3);
    PolyProfile q = make_poly(pp, c.value);
    int l = -9, r = -9;
    poly_peak_feet(&q, c.k, &l, &r);
    EXPECT_EQ(l, c.left) << "peak " << c.k;
    EXPECT_EQ(r, c.right) << "peak " << c.k;
  }
}

TEST(PolyQueries, AreasMeansAndMedian) {
  PolyProfile p = make_poly({0, 4, 6, 10}, {2, 6, 6, 0});
  // Twice the areas: (2+6)*4 = 32, (6+6)*2 = 24, (6+0)*4 = 24.
  EXPECT_EQ(poly_area_between(&p, 0, 3), 40);
  EXPECT_EQ(poly_area(&p), 40);
  EXPECT_EQ(poly_area_between(&p, 1, 2), 12);
  EXPECT_EQ(poly_mean_value(&p, 0, 3), 4);
  EXPECT_EQ(poly_mean_value(&p, 2, 2), 6);
  // half = 40; the first weight 32 leaves 8 of the next 24: 4 + round(8 * 2 / 24).
  EXPECT_EQ(poly_weighted_median(&p, 0, 3), 5);
  EXPECT_EQ(poly_weighted_median(&p, 1, 1), 4);
  PolyProfile flat = make_poly({0, 6}, {0, 0});
  EXPECT_EQ(poly_weighted_median(&flat, 0, 1), 3);  // no area: the middle
  PolyProfile ramp = make_poly({0, 10}, {4, 4});
  EXPECT_EQ(poly_weighted_median(&ramp, 0, 1), 5);
}

TEST(PolyQueries, MeanAnglesAndTurns) {
  PolyProfile p = make_poly({0, 2, 6, 8}, {0, 2, 2, 0});  // angles 45, 0, -45
  EXPECT_EQ(p.angle[0], 45);
  EXPECT_EQ(p.angle[1], 0);
  EXPECT_EQ(p.angle[2], -45);
  EXPECT_EQ(p.turn[0], 45);
  EXPECT_EQ(p.turn[1], -45);
  EXPECT_EQ(p.turn[2], -45);
  EXPECT_EQ(p.turn[3], 45);
  EXPECT_EQ(poly_mean_angle(&p, 0, 3), 0);
  EXPECT_EQ(poly_mean_angle(&p, 0, 2), 15);  // 90 / 6
  EXPECT_EQ(poly_mean_angle(&p, 1, 3), -15);
  EXPECT_EQ(poly_mean_angle(&p, 2, 2), 0);
  EXPECT_EQ(poly_mean_abs_angle(&p, 0, 3), 22);
  EXPECT_EQ(poly_mean_angle_dev(&p, 0, 3, 45), 45);  // (0 + 4*45 + 2*90) / 8
  // Open ends: (1, 0) from the first vertex, (1, -0) at the last.
  EXPECT_EQ(poly_mean_angle_ends(&p, 0, 3), 0);
  PolyProfile raised_ends = make_poly({0, 4}, {3, 3});
  // atan2(1, 3) = 72 -> 72 / 8 = 9; atan2(1, -3) = -72 -> -9.
  EXPECT_EQ(poly_mean_angle_ends(&raised_ends, 0, 1), 0);
  PolyProfile left_only = make_poly({0, 4, 8}, {3, 3, 3});
  EXPECT_EQ(poly_mean_angle_ends(&left_only, 0, 1), 72 / 8);
  EXPECT_EQ(poly_mean_angle_ends(&left_only, 1, 2), -72 / 8);
  EXPECT_EQ(poly_turns_nonneg(&p, 3, 4), 1);  // no interior vertex
  EXPECT_EQ(poly_turns_nonneg(&p, 0, 3), 0);
  EXPECT_EQ(poly_turns_nonpos(&p, 0, 3), 1);
  EXPECT_EQ(poly_all_turns_nonpos(&p), 1);
  EXPECT_EQ(poly_all_turns_nonneg(&p), 0);
  EXPECT_EQ(poly_vertex_at_or_after(&p, 3), 2);
  EXPECT_EQ(poly_vertex_at_or_after(&p, 9), -1);
  EXPECT_EQ(poly_vertex_at_or_before(&p, 5), 1);
  EXPECT_EQ(poly_vertex_at_or_before(&p, -1), -1);
  EXPECT_EQ(poly_longest_segment(&p), 1);
  EXPECT_EQ(poly_deepest_vertex(&p), 1);
  EXPECT_EQ(poly_shallowest_vertex(&p), 0);
}

TEST(PolyQueries, FindSwing) {
  // Up at 45 degrees from 0 to 2, flat, down from 6 to 8.
  PolyProfile p = make_poly({0, 2, 6, 8, 12}, {0, 2, 2, 0, 0});
  int s = -1, e = -1;
  EXPECT_EQ(poly_find_swing(&p, 0, 30, 4, 20, &s, &e), 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 2);
  // A span at or beyond the maximum restarts after the first segment.
  EXPECT_EQ(poly_find_swing(&p, 0, 30, 4, 8, &s, &e), 0);
  // Too short keeps looking; nothing later swings back.
  EXPECT_EQ(poly_find_swing(&p, 0, 30, 9, 20, &s, &e), 0);
  // The virtual first segment rises from (-1, 0) to vertex 0.
  PolyProfile q = make_poly({0, 3, 5}, {3, 3, 0});
  EXPECT_EQ(poly_find_swing(&q, -1, 30, 1, 20, &s, &e), 1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 1);
  // Negative reference: down first, then up.
  PolyProfile v = make_poly({0, 2, 4}, {2, 0, 2});
  EXPECT_EQ(poly_find_swing(&v, 0, -30, 1, 20, &s, &e), 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 1);
}

TEST(PolyQueries, LongestStraightRun) {
  // 45 degrees, a kink, 45 again, then flat.
  PolyProfile p = make_poly({0, 3, 4, 7, 12}, {0, 3, 3, 6, 6});
  int first = -1, last = -1;
  // Segment 1 is off (0 degrees): skipped, and the chords still fit.
  EXPECT_EQ(poly_longest_straight_run(&p, 45, 10, &first, &last, 0), 6);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 3);
  // With stop_at_break the kink ends the stretch.
  EXPECT_EQ(poly_longest_straight_run(&p, 45, 10, &first, &last, 1), 3);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
  // No fixed reference: each start's own angle; the flat tail wins.
  EXPECT_EQ(poly_longest_straight_run(&p, 90, 5, &first, &last, 1), 5);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(poly_longest_straight_run(&p, -45, 5, &first, &last, 0), 0);
}

TEST(PolyQueries, LevelCrossings) {
  // value - 0 against position - 0: the polyline comes down onto the
  // diagonal between vertex 1 (above) and vertex 2 (below).
  PolyProfile p = make_poly({0, 2, 6}, {5, 5, 1});
  // Vertex 1: D 2, Y 5 (above). Vertex 2: D 6, Y 1 (below).
  // g = 6*5 - 1*2 = 28; q = 5 - 2 - 1 + 6 = 8; (256*28 + 4) / 8 = 896.
  EXPECT_EQ(poly_level_crossing_fwd(&p, 0, 0), 896);
  EXPECT_EQ(poly_level_crossing_fwd(&p, 0, 5), 0);  // vertex 0 is the origin
  EXPECT_EQ(poly_level_crossing_fwd(&p, 0, -20), 0);  // never meets
  // Mirror: from the last position back.
  PolyProfile m = make_poly({0, 4, 6}, {1, 5, 5});
  EXPECT_EQ(poly_level_crossing_back(&m, 0, 0), 896);
}

TEST(PolyQueries, DeepestValidVertexReadsCurrentGlyphRows) {
  // Segment runs 4, 5, 5; turns: 10 (below 16), 45 (valid), 20 (valid).
  PolyProfile p{};
  p.vertex_count = 4;
  p.last_vertex = 3;
  const int run[] = {4, 5, 5}, rise[] = {1, 3, 3}, turn[] = {10, 45, 20};
  for (int i = 0; i < 3; ++i) {
    p.run[i] = static_cast<uint8_t>(run[i]);
    p.rise[i] = static_cast<int8_t>(rise[i]);
    p.turn[i] = static_cast<int16_t>(turn[i]);
  }
  current_glyph_state().glyph_rows = 30;  // needs runs above 4
  EXPECT_EQ(poly_deepest_valid_vertex(&p, 0), 1);  // first of equal rises
  EXPECT_EQ(poly_deepest_valid_vertex(&p, 2), 2);
  current_glyph_state().glyph_rows = 40;  // needs runs above 5
  EXPECT_EQ(poly_deepest_valid_vertex(&p, 0), 0);
}

// ---- crossings ----------------------------------------------------------------------

int brute_runs(const std::vector<int>& bits, bool bridge) {
  std::vector<int> b = bits;
  if (bridge)
    for (size_t i = 1; i + 1 < bits.size(); ++i)
      if (!bits[i] && bits[i - 1] && bits[i + 1]) b[i] = 1;
  int runs = 0;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] && (i == 0 || !b[i - 1])) ++runs;
  return runs;
}

TEST(RowCrossings, MatchRunCountsWithOnePixelGapsBridged) {
  struct Case {
    const char* row;
    int bridged, plain;
  } cases[] = {
      {"##.##", 1, 2},          {"##..##", 2, 2},         {".......#.#......", 1, 2},
      {"#.#.#.#.#.#", 1, 6},    {"........", 0, 0},        {"#", 1, 1},
      {"......#..#", 2, 2},     {"#######.########", 1, 2}, {"#......#", 2, 2},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph g;
    glyph_art::draw(g.get(), {c.row});
    EXPECT_EQ(profile_row_crossings(g->header.row(0), g->header.bytes_per_row), c.bridged) << c.row;
    EXPECT_EQ(profile_row_runs(g->header.row(0), g->header.bytes_per_row), c.plain) << c.row;
  }
  std::mt19937 rng(7);
  for (int t = 0; t < 5000; ++t) {
    const int width = 1 + static_cast<int>(rng() % 64);
    std::vector<int> bits(width);
    std::string row;
    for (int i = 0; i < width; ++i) {
      bits[i] = (rng() % 3) != 0;
      row += bits[i] ? '#' : '.';
    }
    glyph_art::Glyph g;
    glyph_art::draw(g.get(), {row});
    ASSERT_EQ(profile_row_crossings(g->header.row(0), g->header.bytes_per_row),
              brute_runs(bits, true))
        << row;
    ASSERT_EQ(profile_row_runs(g->header.row(0), g->header.bytes_per_row),
              brute_runs(bits, false))
        << row;
  }
}

TEST(RowCrossings, BandCountsOnlyItsColumnsAndRemovesSpikes) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {
                               "#.#..#....#",
                               "#.#.......#",
                               "#.#..#.#..#",
                               "#.#.......#",
                           });
  CrossingBlock block{};
  // Columns 2..7: row 0 "#..#.." -> 2, row 1 "#....." -> 1, row 2 "#..#.#" -> 3, row 3 -> 1.
  glyph_band_row_crossings(&block, g.get(), 0, 2, 3, 7);
  EXPECT_EQ(block.count, 4);
  // Spike removal: 2 1 3 1 -> 1 1 1 1.
  EXPECT_EQ(std::vector<int>(block.crossings, block.crossings + 4), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(block.class_percent[1], 100);
  EXPECT_EQ(block.class_position[1], 50);
  // A band wider than the glyph reads only the glyph.
  glyph_band_row_crossings(&block, g.get(), 1, -5, 1, 200);
  EXPECT_EQ(block.count, 1);
  EXPECT_EQ(block.crossings[0], 0);  // a lone sample is a spike
}

// ---- walks --------------------------------------------------------------------------

TEST(GlyphWalkEdge, StopsWhereTheEdgeTurns) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {
                               "........",
                               "........",
                               "....####",
                               "...#####",
                               "########",
                           });
  int r = -1, c = -1;
  // Down and right from the top-left corner: diagonally to (2, 2), then
  // (only the diagonal pixel inked) along the columns, the axis with more
  // room, until ink lies both ahead and below.
  glyph_walk_edge(g.get(), 0, 0, 1, &r, &c);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 3);
  // Up and right from the bottom row's clear area: the border stops it.
  glyph_walk_edge(g.get(), 1, 0, 0, &r, &c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 7);
}

TEST(GlyphTraceInkBoundary, SidestepsTowardTheMiddle) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {
                               "..........",
                               "...#......",
                               "......#...",
                               "......#...",
                               "..........",
                           });
  uint8_t path[16] = {};
  int r = -1, c = -1;
  glyph_trace_ink_boundary(g.get(), 1, 0, 1, &r, &c, path);
  // Row 1 meets ink at column 3: step down (toward the middle is down).
  EXPECT_EQ(c, 9);
  EXPECT_EQ(path[0], 1);
  EXPECT_EQ(path[1], 1);
  EXPECT_EQ(path[2], 2);
  EXPECT_EQ(path[5], 1);  // column 6 ink below: moved up
  EXPECT_EQ(r, 1);
  // Blocked both ways: stops.
  glyph_art::draw(g.get(), {
                               "..#",
                               "..#",
                               "..#",
                           });
  glyph_trace_ink_boundary(g.get(), 1, 0, 1, &r, &c, nullptr);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 1);
}

}  // namespace
