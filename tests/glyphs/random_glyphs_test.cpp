// Glyphs of every size up to the limits through every operation, checked
// for the invariants that hold whatever the picture. Run under the
// sanitizers, this is also the bounds check of the operations: every record
// is a heap block of its exact size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "1_base/bits.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "3_geometry/work_glyph.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"

namespace {

using glyph_art::Glyph;

// Counts inked pixels by reading every pixel inside rows × width; a glyph with no rows or no width
// gives 0. The splits, turns and shears below compare their outputs against this count.
int ink_of(const GlyphImage* g) {
  int n = 0;
  for (int r = 0; r < g->header.rows; ++r)
    for (int c = 0; c < g->header.width; ++c) n += glyph_art::pixel(g, r, c);
  return n;
}

// A random picture of the given size: blobs, strokes or noise.
void random_glyph(GlyphImage* g, int rows, int width, std::mt19937& rng) {
  std::vector<std::string> art(rows, std::string(width, '.'));
  // The style is drawn once per glyph. Style 0 inks each pixel at even odds. Style 1 draws
  // diagonal stripes plus every ninth column. Style 2 draws a filled ellipse with about one pixel
  // in eight knocked out.
  const int style = static_cast<int>(rng() % 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c) {
      bool ink;
      if (style == 0) {
        ink = rng() % 2;
      } else if (style == 1) {
        ink = (r + c) % 7 < 3 || c % 9 == 0;
      } else {
        // Doubled coordinates put the centre at zero, so the test is an ellipse inscribed in the
        // box. With rows = width = 10, r = c = 5 gives 0 < 100 and is inked, while r = c = 0 gives
        // 200 and stays blank.
        const int dr = 2 * r - rows, dc = 2 * c - width;
        ink = dr * dr + dc * dc < rows * width && rng() % 8 != 0;
      }
      if (ink) art[r][c] = '#';
    }
  // The random top and left (0..1999) and scale_shift (0..2) make the operations meet varied
  // positions and scales, not only origin-zero glyphs.
  glyph_art::draw(g, art, static_cast<int>(rng() % 2000), static_cast<int>(rng() % 2000));
  g->header.scale_shift = static_cast<int16_t>(rng() % 3);
}

// An empty glyph must have zero width and size. Otherwise rows are packed in whole bytes: width 9
// gives bytes_per_row 2, so size = rows × 2. Each of the four edge rows and columns must hold ink.
void check_cropped(const GlyphImage* g) {
  const BitImage& h = g->header;
  if (h.rows == 0) {
    EXPECT_EQ(h.width, 0);
    EXPECT_EQ(h.size, 0);
    return;
  }
  ASSERT_LE(h.size, kGlyphRecordBitmapBytes);
  EXPECT_EQ(h.size, h.rows * h.bytes_per_row);
  EXPECT_EQ(h.bytes_per_row, (h.width + 7) / 8);
  bool top = false, bottom = false, left = false, right = false;
  for (int c = 0; c < h.width; ++c) top |= glyph_art::pixel(g, 0, c), bottom |= glyph_art::pixel(g, h.rows - 1, c);
  for (int r = 0; r < h.rows; ++r) left |= glyph_art::pixel(g, r, 0), right |= glyph_art::pixel(g, r, h.width - 1);
  EXPECT_TRUE(top && bottom && left && right) << "not cropped to its ink";
}

// A profile over count rows has 1..16 vertices. The first vertex sits at 0, the last at count − 1,
// and positions strictly increase. Nothing is checked for an empty glyph.
void check_poly(const PolyProfile& p, int count) {
  if (count == 0) return;
  ASSERT_GE(p.vertex_count, 1);
  ASSERT_LE(p.vertex_count, 16);
  EXPECT_EQ(p.pos[0], 0);
  EXPECT_EQ(p.pos[p.last_vertex], count - 1);
  for (int i = 0; i + 1 < p.vertex_count; ++i) EXPECT_LT(p.pos[i], p.pos[i + 1]);
}

// Reads every primitive that the shape tests apply to a built fit.
void query_poly(const PolyProfile& p, std::mt19937& rng) {
  uint8_t peaks[kPolyMaxPeaks];
  // poly_count_peaks writes at most kPolyMaxPeaks entries and returns how many it wrote. The feet
  // of each peak must bracket it.
  const int n = poly_count_peaks(peaks, &p);
  for (int i = 0; i < n; ++i) {
    int l, r;
    poly_peak_feet(&p, peaks[i], &l, &r);
    EXPECT_LE(l, peaks[i]);
    EXPECT_GE(r, peaks[i]);
  }
  const int last = p.last_vertex;
  // s is drawn from 0..last and e from s..last, so s ≤ e always holds. With last 4 and s = 2, e is
  // 2, 3 or 4. The weighted median must lie between those vertices' positions.
  const int s = static_cast<int>(rng() % (last + 1));
  const int e = s + static_cast<int>(rng() % (last - s + 1));
  const int median = poly_weighted_median(&p, s, e);
  EXPECT_GE(median, p.pos[s]);
  EXPECT_LE(median, p.pos[e]);
  // The results of these queries are not checked here; the calls run them over the whole range of
  // their arguments.
  poly_mean_value(&p, s, e);
  poly_mean_angle_ends(&p, s, e);
  poly_mean_angle_dev(&p, s, e, static_cast<int>(rng() % 180) - 90);
  int a, b;
  poly_find_swing(&p, -1, static_cast<int>(rng() % 90) - 45, 1, 64, &a, &b);
  poly_longest_straight_run(&p, static_cast<int>(rng() % 200) - 100, 10, &a, &b, rng() % 2);
  // Level crossings found in either direction must not be negative.
  EXPECT_GE(poly_level_crossing_fwd(&p, static_cast<int>(rng() % 64), 0), 0);
  EXPECT_GE(poly_level_crossing_back(&p, static_cast<int>(rng() % 64), 0), 0);
  poly_deepest_valid_vertex(&p, 0);
}

using RandomGlyphs = EngineHeapTest;

// Sweeps every size from 0 × 0 up to kGlyphMaxRows × kGlyphMaxWidth. The fixed seed draws the same
// glyphs on every run, and SCOPED_TRACE tags each failure with its size.
TEST_F(RandomGlyphs, EveryOperationOnEverySize) {
  std::mt19937 rng(2024);
  for (int rows = 0; rows <= kGlyphMaxRows; ++rows)
    for (int width = 0; width <= kGlyphMaxWidth; ++width) {
      SCOPED_TRACE(::testing::Message() << rows << " x " << width);
      // work gets kWorkGlyphBytes of storage; g and other get the Glyph default.
      Glyph g, other, work(kWorkGlyphBytes);
      random_glyph(g.get(), rows, width, rng);
      const int ink = ink_of(g.get());

      // Crop and ink statistics.
      glyph_ink_bounds(g.get(), g.get());
      // Cropping in place must keep every inked pixel.
      check_cropped(g.get());
      ASSERT_EQ(ink_of(g.get()), ink);
      // The median from the ink statistics lies in 1..rows + 1.
      const int median = glyph_ink_stats(g.get());
      EXPECT_GE(median, 1);
      EXPECT_LE(median, g->header.rows + 1);
      EXPECT_LE(glyph_fill_percent(g.get()), 100);

      // Features, with the fits' users.
      glyph_prepare_features(g.get());
      // After the crop, n is the row count the profiles were built over.
      const int n = g->header.rows;
      check_poly(g->left.fine, n);
      check_poly(g->right.coarse, n);
      check_poly(g->row_ink.fine, n);
      if (n > 0) {
        query_poly(g->left.fine, rng);
        query_poly(g->right.depth, rng);
        query_poly(g->left.remainder, rng);
        query_poly(g->row_ink.fine, rng);
        poly_chord_check(&g->left, 0, g->left.fine.last_vertex);
      }
      int sum = 0;
      // Five rounded percentages can drift a little from 100, so their sum is allowed 98..102.
      for (int i = 0; i < 5; ++i) sum += g->crossings.class_percent[i];
      if (n > 0) {
        EXPECT_GE(sum, 98);
        EXPECT_LE(sum, 102);
      }
      glyph_row_transitions(g.get(), &other->crossings);
      // The band deliberately reaches past the glyph on every side (−3, −5 to n + 3, width + 9),
      // so the band code must clip to the glyph.
      glyph_band_row_crossings(&other->crossings, g.get(), -3, -5, n + 3, g->header.width + 9);
      if (n > 0) {
        int r_out, c_out;
        // Since n > 0, the crop guarantees width > 0, so both modulos are safe and r0, c0 fall
        // inside the glyph.
        const int r0 = static_cast<int>(rng() % n), c0 = static_cast<int>(rng() % g->header.width);
        glyph_walk_edge(g.get(), r0, c0, static_cast<int>(rng() % 4), &r_out, &c_out);
        uint8_t path[128];
        glyph_trace_ink_boundary(g.get(), r0, c0, static_cast<int>(rng() % 4), &r_out, &c_out, path);
        EXPECT_TRUE(r_out >= 0 && r_out < n && c_out >= 0 && c_out < g->header.width);
      }
      if (n > 0) {
        // The measures of the glyph under test, with g installed.
        Glyph twin;
        glyph_transpose(twin.get(), g.get());
        // The previous state is saved here and restored once the checks are done. g and its
        // transpose are installed as the current glyph pair before set_current_glyph().
        const CurrentGlyphState saved = current_glyph_state();
        current_glyph_state().current_glyph = g.get();
        current_glyph_state().current_glyph_t = twin.get();
        set_current_glyph();
        const int after = glyph_first_crossing_row_after();
        EXPECT_TRUE(after >= 0 && after <= n) << after;
        const int r0 = static_cast<int>(rng() % n);
        // r1 is drawn from r0..n − 1, so the row range is never inverted.
        const int r1 = r0 + static_cast<int>(rng() % (n - r0));
        const int serif = row_ink_run_check(r0, r1, static_cast<int>(rng() % n),
                                            static_cast<int>(rng() % n), 1 + static_cast<int>(rng() % 3));
        EXPECT_TRUE(serif == 0 || serif == 1);
        current_glyph_state() = saved;
      }
      int accent_row;
      // The accent split reports one of five kinds, 0..4.
      const int kind = find_accent_split_row(g.get(), &accent_row);
      EXPECT_TRUE(kind >= 0 && kind <= 4);
      glyph_fill_profile_notches(g.get(), static_cast<int>(rng() % 2));
      // Filling notches can change the picture, so g is cropped again. base_ink becomes the
      // reference for every split below.
      glyph_ink_bounds(g.get(), g.get());
      const int base_ink = ink_of(g.get());

      // Splits conserve the ink that does not lie on the cut.
      other.bytes.assign(other.bytes.size(), 0);
      *work.get() = *g.get();
      // c runs over 0..width + 1, so the cut can miss the glyph. For width 5 and c = 6, on_cut
      // stays 0 and the two halves must hold all the ink.
      const int c = static_cast<int>(rng() % (g->header.width + 2));
      int on_cut = 0;
      for (int r = 0; r < g->header.rows; ++r)
        on_cut += c < g->header.width && glyph_art::pixel(g.get(), r, c);
      glyph_split_at_column(other.get(), work.get(), c);
      check_cropped(other.get());
      check_cropped(work.get());
      EXPECT_EQ(ink_of(other.get()) + ink_of(work.get()) + on_cut, base_ink);

      *work.get() = *g.get();
      // Each row gets its own cut column in 0..width + 2. Only cuts inside the width remove ink.
      std::vector<GlyphCutColumn> cuts(g->header.rows);
      for (auto& cut : cuts) cut = static_cast<GlyphCutColumn>(rng() % (g->header.width + 3));
      int cut_ink = 0;
      for (int r = 0; r < g->header.rows; ++r)
        cut_ink += cuts[r] < g->header.width && glyph_art::pixel(g.get(), r, cuts[r]);
      glyph_split_along_path(other.get(), work.get(), cuts.data());
      EXPECT_EQ(ink_of(other.get()) + ink_of(work.get()) + cut_ink, base_ink);

      *work.get() = *g.get();
      // A blank column or row holds no ink. A split there, when one is reported, must keep every
      // pixel.
      if (glyph_split_at_blank_column(other.get(), work.get())) {
        EXPECT_EQ(ink_of(other.get()) + ink_of(work.get()), base_ink);
      }
      *work.get() = *g.get();
      if (glyph_split_at_blank_row(other.get(), work.get())) {
        EXPECT_EQ(ink_of(other.get()) + ink_of(work.get()), base_ink);
      }
      *work.get() = *g.get();
      // cut_row in 0..rows + 1 may lie below the glyph, and row_ink then stays 0.
      const int cut_row = static_cast<int>(rng() % (g->header.rows + 2));
      int row_ink = 0;
      for (int x = 0; x < g->header.width && cut_row < g->header.rows; ++x)
        row_ink += glyph_art::pixel(g.get(), cut_row, x);
      glyph_split_at_row(other.get(), work.get(), cut_row);
      check_cropped(other.get());
      check_cropped(work.get());
      EXPECT_EQ(ink_of(other.get()) + ink_of(work.get()) + row_ink, base_ink);

      // Erosion keeps only ink that was there.
      const int eroded = glyph_erode(other.get(), g.get());
      if (eroded > 0) {
        check_cropped(other.get());
        EXPECT_LT(ink_of(other.get()), base_ink);
      }

      // Turns: two half turns and (for whole bytes) four quarter turns are
      // the identity.
      *work.get() = *g.get();
      // Two half turns must give back the same picture. A quarter turn may decline and return 0;
      // when it succeeds, ink is kept. For sizes in whole bytes, three more turns must succeed and
      // return to g.
      glyph_rotate_half(work.get());
      glyph_rotate_half(work.get());
      EXPECT_EQ(glyph_art::text(work.get()), glyph_art::text(g.get()));
      if (glyph_rotate_quarter(work.get())) {
        EXPECT_EQ(ink_of(work.get()), base_ink);
        if (g->header.rows % 8 == 0 && g->header.width % 8 == 0) {
          for (int turn = 0; turn < 3; ++turn) ASSERT_EQ(glyph_rotate_quarter(work.get()), 1);
          EXPECT_EQ(glyph_art::text(work.get()), glyph_art::text(g.get()));
        }
      }

      // Shears: narrower than the limit; without halving no ink is lost.
      const int angle = static_cast<int>(rng() % 179) - 89;
      // angle is drawn from −89..89 and limit from 0..69. When scale_shift is unchanged no halving
      // happened, so every pixel must survive the shear.
      const int limit = static_cast<int>(rng() % 70);
      glyph_shear_limited(work.get(), g.get(), angle, limit);
      if (work->header.rows > 0) {
        EXPECT_LT(work->header.width, limit);
        if (work->header.scale_shift == g->header.scale_shift) {
          EXPECT_EQ(ink_of(work.get()), base_ink);
        }
      }
      glyph_shear(other.get(), g.get(), angle);
      // The plain shear must stay narrower than 64.
      EXPECT_LT(other->header.width, 64);

      // The rows start as random bytes. After shear_sample_rows, every value must be below
      // sample_limit (1..64).
      uint8_t samples[3][64];
      for (auto& row : samples)
        for (auto& v : row) v = static_cast<uint8_t>(rng());
      uint8_t* sample_rows[] = {samples[0], samples[1], samples[2]};
      const int sample_limit = 1 + static_cast<int>(rng() % 64);
      shear_sample_rows(sample_rows, 3, 64, sample_limit, angle, static_cast<int>(rng() % 9) - 4);
      for (auto& row : samples)
        for (auto v : row) ASSERT_LT(v, sample_limit);
      // The sweep stops at the first fatal failure instead of repeating it for every later size.
      if (::testing::Test::HasFatalFailure()) return;
    }
}

// Pieces the size of the cut lattice's limits, in work images.
TEST_F(RandomGlyphs, LargePiecesInWorkImages) {
  // Draws 200 random pieces with seed 99. width ≤ kGlyphReduceLimitBits / rows keeps rows × width
  // within that bound.
  std::mt19937 rng(99);
  for (int t = 0; t < 200; ++t) {
    const int rows = 1 + static_cast<int>(rng() % kGlyphLimitRows);
    const int width = 1 + static_cast<int>(rng() % (kGlyphReduceLimitBits / rows));
    SCOPED_TRACE(::testing::Message() << rows << " x " << width);
    Glyph src(kWorkGlyphBytes), dst(kWorkGlyphBytes), record;
    random_glyph(src.get(), rows, width, rng);
    const int angle = static_cast<int>(rng() % 179) - 89;
    // The width limit shares kGlyphShearLimitBits across the rows but never drops below 2.
    const int limit = std::max(2, kGlyphShearLimitBits / rows);
    glyph_shear_limited(dst.get(), src.get(), angle, limit);
    if (dst->header.rows > 0) {
      EXPECT_LT(dst->header.width, limit);
      EXPECT_LE(dst->header.size, kWorkGlyphBitmapBytes);
    }
    // record has the default size; shearing and eroding into it must still respect the record
    // limits.
    glyph_shear(record.get(), src.get(), angle);
    EXPECT_LT(record->header.width, 64);
    if (glyph_erode(record.get(), src.get()) > 0) check_cropped(record.get());
  }
}

}  // namespace
