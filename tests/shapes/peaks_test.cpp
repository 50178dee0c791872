// Peak counting and merging, and the falling-segment search, on hand-made
// polylines.
#include <gtest/gtest.h>

#include <vector>

#include "4_shapes/measures.h"
#include "poly_art.h"

namespace {

TEST(PeaksTolerant, SmallWobblesNeitherMoveTheLevelNorCloseARise) {
  const PolyProfile p = poly_art::values({0, 3, 4, 2, 6, 1});
  uint8_t out[8] = {};
  EXPECT_EQ(poly_count_peaks_tolerant(out, &p), 1);
  EXPECT_EQ(out[0], 4);
}

TEST(PeaksTolerant, CountsEachClearRiseAndFall) {
  struct Case {
    std::vector<int> values;
    std::vector<int> peaks;
  };
  const Case cases[] = {
      {{0, 5, 0, 5, 0}, {1, 3}},
      {{0, 5, 3, 5, 0}, {1}},     // the dip of 2 stays within the tolerance
      {{0, 2, 1, 2, 0}, {}},      // nothing rises by more than 2
      {{0, 4, 8}, {2}},           // a rise still open at the end counts
      {{1, 9}, {}},               // fewer than 3 vertices
      {{6, 0, 6, 0, 6}, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    const PolyProfile p = poly_art::values(c.values);
    uint8_t out[8] = {};
    ASSERT_EQ(poly_count_peaks_tolerant(out, &p), static_cast<int>(c.peaks.size()));
    for (size_t i = 0; i < c.peaks.size(); ++i) EXPECT_EQ(out[i], c.peaks[i]);
    EXPECT_EQ(poly_count_peaks_tolerant(nullptr, &p), static_cast<int>(c.peaks.size()));
  }
}

TEST(MergeShallowPeaks, KeepsPeaksSeparatedByADeepFoot) {
  const PolyProfile p = poly_art::values({0, 6, 0, 7, 0});
  uint8_t peaks[8], left[8], right[8];
  ASSERT_EQ(merge_shallow_peaks(peaks, left, right, &p, 3), 2);
  EXPECT_EQ(peaks[0], 1);
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(right[0], 2);
  EXPECT_EQ(peaks[1], 3);
  EXPECT_EQ(left[1], 2);
  EXPECT_EQ(right[1], 4);
}

TEST(MergeShallowPeaks, MergesAcrossAShallowFootKeepingTheHigherPeak) {
  // The foot between the peaks at vertices 1 and 3 is 1 below the first.
  const PolyProfile p = poly_art::values({0, 6, 5, 8, 0});
  uint8_t peaks[8], left[8], right[8];
  ASSERT_EQ(merge_shallow_peaks(peaks, left, right, &p, 3), 1);
  EXPECT_EQ(peaks[0], 3);  // the higher one
  EXPECT_EQ(left[0], 0);   // the first peak's left foot
  EXPECT_EQ(right[0], 4);  // the second peak's right foot
}

TEST(MergeShallowPeaks, EqualPeaksKeepTheEarlier) {
  const PolyProfile p = poly_art::values({0, 6, 5, 6, 0});
  uint8_t peaks[8], left[8], right[8];
  ASSERT_EQ(merge_shallow_peaks(peaks, left, right, &p, 3), 1);
  EXPECT_EQ(peaks[0], 1);
}

TEST(MergeShallowPeaks, ALoneLowPeakCountsAsNone) {
  const PolyProfile low = poly_art::values({0, 2, 0});
  const PolyProfile high = poly_art::values({0, 5, 0});
  const PolyProfile flat = poly_art::values({0, 0});
  uint8_t peaks[8], left[8], right[8];
  EXPECT_EQ(merge_shallow_peaks(peaks, left, right, &low, 3), 0);
  EXPECT_EQ(merge_shallow_peaks(peaks, left, right, &high, 3), 1);
  EXPECT_EQ(merge_shallow_peaks(peaks, left, right, &flat, 0), 0);
}

TEST(FallingSegments, PicksTheSteepestFallAfterASharpTurn) {
  // Turns below -15 at vertices 1 and 3; the fall after 3 is the steeper.
  const PolyProfile p = poly_art::make({{0, 0}, {4, 4}, {8, 2}, {10, 6}, {14, -2}, {18, -2}});
  ASSERT_LT(p.turn[1], -15);
  ASSERT_LT(p.turn[3], -15);
  EXPECT_EQ(profile_min_on_falling_segments(0, &p), 3);
  EXPECT_EQ(profile_min_on_falling_segments(4, &p), 0);  // none from vertex 4 on
}

TEST(FallingSegments, NoneWhenNothingFalls) {
  const PolyProfile p = poly_art::make({{0, 0}, {4, 8}, {8, 9}, {12, 12}});
  EXPECT_EQ(profile_min_on_falling_segments(0, &p), 0);
}

}  // namespace
