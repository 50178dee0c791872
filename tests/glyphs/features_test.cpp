/*
 * Tests the per-glyph feature routines on small hand-drawn or hand-built inputs and compares their
 * output with worked numbers: distances from each edge, notch filling, the polyline fit and its
 * split into depth and remainder, row crossing classes, row ink, the chord check, the companded
 * profile, and clearing of detached spurs. Glyphs are drawn from text with glyph_art, and the
 * profile structures are filled directly where only one stage is under test. Some stages must run
 * in order: profile_fit_polyline before edge_profiles_normalise, and glyph_build_edge_profiles
 * before glyph_fill_profile_notches. The last test checks that glyph_prepare_features gives the
 * same feature bytes as glyph_compute_features on random glyphs, including after a one-pixel or
 * width change.
 */
#include "3_geometry/features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "1_base/intmath.h"
#include "3_geometry/profile.h"
#include "3_geometry/work_glyph.h"
#include "glyph_art.h"

namespace {

// Widens the int8_t samples to int so that gtest compares and prints them as numbers, not as
// characters.
std::vector<int> samples(const int8_t* s, int n) { return std::vector<int>(s, s + n); }

// A row's left sample is the column of its first ink, and its right sample is the number of
// columns after its last ink. A blank row gives the full extent, 11, on both sides. Row 2
// ".#######..." gives 1 from the left and 11 - 1 - 7 = 3 from the right.
TEST(EdgeProfiles, DistancesFromEachSide) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {
                               "..........#",
                               "...........",
                               ".#######...",
                               "#..........",
                               "........#..",
                           });
  glyph_left_edge_profile(g.get());
  glyph_right_edge_profile(g.get());
  EXPECT_EQ(g->left.count, 5);
  EXPECT_EQ(g->left.extent, 11);
  EXPECT_EQ(samples(g->left.samples, 5), (std::vector<int>{10, 11, 1, 0, 8}));
  EXPECT_EQ(samples(g->right.samples, 5), (std::vector<int>{0, 11, 3, 10, 2}));
}

// Only a single sample that differs from both of its neighbours is moved, and only when the two
// steps are small enough. Input shorter than three samples is left as it is.
TEST(ProfileFillNotches, OneSampleNotchesAndBumps) {
  struct Case {
    std::vector<int> in, want;
  } cases[] = {
      {{5, 3, 5}, {5, 3, 5}},        // steps 2 + 2: too deep
      {{5, 4, 5}, {5, 5, 5}},        // steps 1 + 1
      {{4, 6, 5}, {4, 5, 5}},        // bump, steps 2 + 1: (4 + 5 + 1) >> 1
      {{6, 4, 5}, {6, 5, 5}},        // notch, steps 2 + 1: (6 + 5) >> 1
      {{5, 4}, {5, 4}},              // too short
      {{2, 1, 2, 1, 2}, {2, 2, 2, 2, 2}},  // judged against the samples before the pass
      {{0, 9, 0}, {0, 9, 0}},
  };
  for (const Case& c : cases) {
    // The cases are kept as int so that failures print as numbers. They are narrowed here because
    // profile_fill_notches rewrites signed byte samples in place.
    std::vector<int8_t> d(c.in.begin(), c.in.end());
    profile_fill_notches(d.data(), static_cast<int>(d.size()));
    EXPECT_EQ(std::vector<int>(d.begin(), d.end()), c.want);
  }
}

TEST(EdgeProfiles, DepthOfAHollowAndOfAU) {
  EdgeProfileSet set{};
  set.count = 3;
  set.extent = 10;
  const int hollow[] = {2, 6, 2};
  for (int i = 0; i < 3; ++i) set.samples[i] = static_cast<int8_t>(hollow[i]);
  // The fit must run first, because edge_profiles_normalise reads the fine polyline it leaves.
  // With tolerance 10, all three samples stay vertices.
  profile_fit_polyline(&set, 10);
  ASSERT_EQ(set.fine.vertex_count, 3);
  edge_profiles_normalise(&set);
  // Depth plus remainder gives back each fine value: 0 + 2, 4 + 2, 0 + 2. The middle sample lies 4
  // beyond the level of the two ends.
  EXPECT_EQ(samples(set.depth.value, 3), (std::vector<int>{0, 4, 0}));
  EXPECT_EQ(samples(set.remainder.value, 3), (std::vector<int>{2, 2, 2}));
  // rise[0] is the depth step from vertex 0 to vertex 1, 4 - 0. The last vertex has no step after
  // it and holds 0.
  EXPECT_EQ(set.depth.rise[0], 4);
  EXPECT_EQ(set.depth.rise[2], 0);
  EXPECT_EQ(set.depth.angle[0], atan2_deg(1, 4));
  EXPECT_EQ(set.remainder.angle[0], 0);

  // U-shaped: high at both ends, low in the middle: no hollow anywhere.
  set.count = 9;
  const int u[] = {8, 6, 4, 2, 0, 2, 4, 6, 8};
  for (int i = 0; i < 9; ++i) set.samples[i] = static_cast<int8_t>(u[i]);
  profile_fit_polyline(&set, 10);
  edge_profiles_normalise(&set);
  // Whatever number of vertices the fit keeps, every depth is 0 and the remainder copies the fine
  // polyline.
  for (int i = 0; i < set.depth.vertex_count; ++i) EXPECT_EQ(set.depth.value[i], 0) << i;
  EXPECT_EQ(samples(set.remainder.value, set.fine.vertex_count),
            samples(set.fine.value, set.fine.vertex_count));
}

TEST(RowCrossingsBlock, GapsBridgedSpikesRemovedClassesCounted) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {
                               "##.##...",  // one run (gap of one)
                               "##..##..",  // two
                               "##..##..",  // two
                               "#.#.#.#.",  // one after bridging
                               "........",  // none
                               "##..##..",  // two
                           });
  // Row 0 "##.##..." counts as one run because its one-column gap is bridged, and row 3 "#.#.#.#."
  // also collapses to one.
  glyph_row_crossings(g.get());
  const CrossingBlock& b = g->crossings;
  EXPECT_EQ(b.count, 6);
  // 1 2 2 1 0 2: the lone 0 takes the smaller neighbour (1); the last 2,
  // beside the border's 0, is lowered to its corrected neighbour.
  EXPECT_EQ(samples(b.crossings, 6), (std::vector<int>{1, 2, 2, 1, 1, 1}));
  EXPECT_EQ(b.class_percent[0], 0);
  EXPECT_EQ(b.class_percent[1], 67);
  EXPECT_EQ(b.class_percent[2], 33);
  // The mean row of class 1 is rounded by adding half the member count before dividing: rows 0, 3,
  // 4 and 5 give (2 + 12) / 4 = 3, taken as a percent of the 6 rows.
  EXPECT_EQ(b.class_position[1], percent_of((4 / 2 + 0 + 3 + 4 + 5) / 4, 6));
  EXPECT_EQ(b.class_position[2], percent_of((2 / 2 + 1 + 2) / 2, 6));

  CrossingBlock plain{};
  // glyph_row_transitions gives the raw run count of each row, without bridging or spike removal,
  // so row 3 keeps its 4 and row 4 keeps its 0.
  glyph_row_transitions(g.get(), &plain);
  EXPECT_EQ(samples(plain.crossings, 6), (std::vector<int>{2, 2, 2, 4, 0, 2}));
  // The one row of 4 runs is 1 of 6 rows, 16.7 percent, which rounds to 17.
  EXPECT_EQ(plain.class_percent[4], 17);
}

TEST(RowInk, ProfileFitAndFill) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {
                               "####",
                               "#..#",
                               "#..#",
                               "####",
                           });
  // Each sample is the ink count of a row, and the extent is the glyph width.
  glyph_row_ink_profile(g.get());
  EXPECT_EQ(g->row_ink.count, 4);
  EXPECT_EQ(g->row_ink.extent, 4);
  EXPECT_EQ(samples(g->row_ink.samples, 4), (std::vector<int>{4, 2, 2, 4}));
  EXPECT_GE(g->row_ink.fine.vertex_count, 2);
  // 12 ink pixels out of 4 x 4 give 75.
  EXPECT_EQ(glyph_fill_percent(g.get()), 75);
}

TEST(PolyChordCheck, VerticesNearTheChord) {
  EdgeProfileSet set{};
  set.count = 20;
  set.extent = 20;  // tolerance 97 + ... : c = 20 -> 129
  PolyProfile& f = set.fine;
  const int pos[] = {0, 5, 10, 19}, val[] = {0, 5, 11, 2};
  // A polyline is built by hand with last_vertex equal to vertex_count - 1, and run[i] is the
  // distance from pos[i] to pos[i + 1].
  f.vertex_count = 4;
  f.last_vertex = 3;
  for (int i = 0; i < 4; ++i) {
    f.pos[i] = static_cast<uint8_t>(pos[i]);
    f.value[i] = static_cast<int8_t>(val[i]);
    if (i < 3) f.run[i] = static_cast<uint8_t>(pos[i + 1] - pos[i]);
  }
  EXPECT_EQ(poly_chord_check(&set, 0, 1), 5);   // neighbours: just the run
  EXPECT_EQ(poly_chord_check(&set, 0, 2), 10);  // vertex 1 is 0.5 off the chord
  EXPECT_EQ(poly_chord_check(&set, 1, 3), 0);   // vertex 2 is far off
}

// The return value is the sum of the companded samples. Counts of 16 and below pass through
// unchanged, larger counts are compressed and never exceed 63, and 65535 maps to 63.
TEST(CompandedProfile, SumAndFitInTheScratchGlyph) {
  const uint16_t counts[] = {0, 16, 32, 4096, 65535, 3};
  EXPECT_EQ(build_companded_profile(counts, 6), 0 + 16 + 20 + 48 + 63 + 3);
  const RowInkProfile& p = glyph_scratch_image()->row_ink;
  EXPECT_EQ(p.count, 6);
  EXPECT_EQ(p.extent, 64);
  EXPECT_EQ(p.samples[4], 63);
  // The polyline is fitted over the whole profile, so its last vertex falls on the last sample,
  // index 5.
  EXPECT_EQ(p.fine.pos[p.fine.last_vertex], 5);
}

// Side 0 works on the left edge and side 1 on the right. The return value is the number of spurs
// cleared. Ink joined to the stem stays, and a spur on the other side is not touched.
TEST(FillProfileNotches, ClearsADetachedSpurOnlyWhereItIs) {
  struct Case {
    const char* what;
    std::vector<std::string> art;
    int side;
    int cleared;
    std::vector<std::string> after;
  } cases[] = {
      {"spur on the left",
       {"....####..", "....####..", "....####..", "....####..", "....####..",
        ".##.####..", "....####..", "....####..", "....####..", "....####.."},
       0, 1,
       {"....####..", "....####..", "....####..", "....####..", "....####..",
        "....####..", "....####..", "....####..", "....####..", "....####.."}},
      {"spur on the right",
       {"..####....", "..####....", "..####....", "..####....", "..####....",
        "..####.##.", "..####....", "..####....", "..####....", "..####...."},
       1, 1,
       {"..####....", "..####....", "..####....", "..####....", "..####....",
        "..####....", "..####....", "..####....", "..####....", "..####...."}},
      {"attached bump stays",
       {"....####..", "....####..", "....####..", "....####..", "....####..",
        ".#######..", "....####..", "....####..", "....####..", "....####.."},
       0, 0, {}},
      // Touching the right border of a whole-byte row: the tip is cleared
      // up to the last column and the row below keeps its first pixel.
      {"spur at the right border",
       {"####....", "####....", "####....", "####....", "####....",
        "####.###", "####....", "####....", "####....", "####...."},
       1, 1,
       {"####....", "####....", "####....", "####....", "####....",
        "####....", "####....", "####....", "####....", "####...."}},
      {"spur at the left border",
       {"....####", "....####", "....####", "....####", "....####",
        "###.####", "....####", "....####", "....####", "....####"},
       0, 1,
       {"....####", "....####", "....####", "....####", "....####",
        "....####", "....####", "....####", "....####", "....####"}},
      {"the other side has none",
       {"....####..", "....####..", "....####..", "....####..", "....####..",
        ".##.####..", "....####..", "....####..", "....####..", "....####.."},
       1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glyph_art::Glyph g;
    glyph_art::draw(g.get(), c.art);
    // glyph_fill_profile_notches works from the edge profiles, so they are built first.
    glyph_build_edge_profiles(g.get());
    EXPECT_EQ(glyph_fill_profile_notches(g.get(), c.side), c.cleared);
    // When nothing is cleared, the image must read back exactly as it was drawn.
    EXPECT_EQ(glyph_art::text(g.get()), c.cleared ? c.after : c.art);
  }
}

}  // namespace

namespace {

// The feature blocks of a glyph as bytes, for comparing whole records.
std::vector<unsigned char> feature_bytes(const GlyphImage* g) {
  // The range runs from the start of left to the end of row_ink. Every feature block laid out
  // between them is compared byte for byte, padding included.
  const auto* from = reinterpret_cast<const unsigned char*>(&g->left);
  const auto* to = reinterpret_cast<const unsigned char*>(&g->row_ink) + sizeof(RowInkProfile);
  return std::vector<unsigned char>(from, to);
}

// A glyph of the given size with pseudo-random ink, padding bits included.
void random_glyph(GlyphImage* g, int rows, int width, unsigned seed) {
  // bytes_per_row rounds the width up to whole bytes, so a width of 9 takes 2 bytes per row.
  BitImage& h = g->header;
  h.rows = static_cast<int16_t>(rows);
  h.width = static_cast<int16_t>(width);
  h.bytes_per_row = static_cast<int16_t>((width + 7) / 8);
  h.size = static_cast<uint16_t>(rows * h.bytes_per_row);
  for (int i = 0; i < h.size; ++i) {
    // Each byte takes bits 16..23 of a linear congruential step. Spare bits past the width get ink
    // too, and a fixed seed keeps every size repeatable.
    seed = seed * 1103515245u + 12345u;
    h.bits()[i] = static_cast<uint8_t>(seed >> 16);
  }
}

}  // namespace

// Features taken over from a glyph prepared before are those computed
// afresh, and a glyph that differs from it in one pixel, or only in its
// width, gets its own.
TEST(PreparedFeatures, KeptFeaturesAreTheFreshOnesAndAChangedGlyphGetsItsOwn) {
  // The sizes range from 1 x 1 to 64 x 64, and include widths that are not a multiple of 8 as well
  // as a 2-row glyph a full 64 columns wide.
  const struct {
    int rows, width;
  } sizes[] = {{1, 1}, {3, 9}, {12, 7}, {20, 16}, {33, 21}, {64, 64}, {40, 45}, {2, 64}};
  unsigned seed = 11;
  for (const auto& size : sizes) {
    glyph_art::Glyph first, again, fresh, changed, changed_fresh;
    random_glyph(first.get(), size.rows, size.width, seed++);
    // All three copies start from the same bytes before any of them is prepared.
    std::memcpy(again.get(), first.get(), sizeof(GlyphImage));
    std::memcpy(fresh.get(), first.get(), sizeof(GlyphImage));
    glyph_prepare_features(first.get());
    // The second glyph has the same bytes as the first, so its features are the kept ones, and
    // they must match a fresh computation.
    glyph_prepare_features(again.get());  // found again
    glyph_compute_features(fresh.get());
    EXPECT_EQ(feature_bytes(again.get()), feature_bytes(fresh.get())) << size.rows << " x " << size.width;
    EXPECT_EQ(feature_bytes(first.get()), feature_bytes(fresh.get())) << size.rows << " x " << size.width;
    // One pixel flipped in each row in turn: never the kept features.
    for (int r = 0; r < size.rows; ++r) {
      std::memcpy(changed.get(), first.get(), sizeof(GlyphImage));
      // The column moves by 5 each row, wrapping at the width, so the flipped pixel falls at
      // different bit positions across the rows.
      const int c = (r * 5) % size.width;
      // Column 0 is the top bit of a row's first byte, so 0x80 >> (c & 7) selects column c within
      // byte c >> 3.
      changed->header.row(r)[c >> 3] = static_cast<uint8_t>(changed->header.row(r)[c >> 3] ^ (0x80 >> (c & 7)));
      std::memcpy(changed_fresh.get(), changed.get(), sizeof(GlyphImage));
      glyph_prepare_features(changed.get());
      glyph_compute_features(changed_fresh.get());
      ASSERT_EQ(feature_bytes(changed.get()), feature_bytes(changed_fresh.get()))
          << size.rows << " x " << size.width << ", row " << r;
    }
    // The same bytes read as a narrower glyph.
    if (size.width > 1) {
      std::memcpy(changed.get(), first.get(), sizeof(GlyphImage));
      // Only the header width changes, so the bitmap bytes equal the prepared glyph's, yet the
      // features must follow the narrower width.
      changed->header.width = static_cast<int16_t>(size.width - 1);
      std::memcpy(changed_fresh.get(), changed.get(), sizeof(GlyphImage));
      glyph_prepare_features(changed.get());
      glyph_compute_features(changed_fresh.get());
      EXPECT_EQ(feature_bytes(changed.get()), feature_bytes(changed_fresh.get())) << size.rows << " x " << size.width;
    }
  }
}
