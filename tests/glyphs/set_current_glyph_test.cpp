// Installing the glyph under test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "1_base/bits.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "glyph_art.h"

namespace {

TEST(SetCurrentGlyph, BuildsBothImagesFeaturesAndPointsTheProfiles) {
  CurrentGlyphState saved = current_glyph_state();
  glyph_art::Glyph upright;
  glyph_art::Glyph turned;
  glyph_art::draw(upright.get(), {
                                     "######",
                                     "#.....",
                                     "#.....",
                                     "####..",
                                     "#.....",
                                     "#.....",
                                     "#.....",
                                     "#.....",
                                 });
  glyph_transpose(turned.get(), upright.get());
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph = upright.get();
  g.current_glyph_t = turned.get();
  set_current_glyph();

  EXPECT_EQ(g.glyph_rows, 8);
  EXPECT_EQ(g.glyph_width, 6);
  EXPECT_EQ(g.profile_left, &upright->left);
  EXPECT_EQ(g.profile_right, &upright->right);
  EXPECT_EQ(g.profile_top, &turned->left);
  EXPECT_EQ(g.profile_bottom, &turned->right);
  // Right distances of the upright F, and the top distances per column.
  EXPECT_EQ(upright->right.samples[0], 0);
  EXPECT_EQ(upright->right.samples[3], 2);
  EXPECT_EQ(upright->right.samples[5], 5);
  EXPECT_EQ(g.profile_top->count, 6);
  EXPECT_EQ(g.profile_top->samples[0], 0);
  EXPECT_EQ(g.profile_bottom->samples[0], 0);
  EXPECT_EQ(g.profile_bottom->samples[1], 4);  // column 1 ends at row 3
  EXPECT_EQ(g.profile_bottom->samples[5], 7);
  // Crossings of both images and the upright ink statistics.
  EXPECT_EQ(upright->crossings.class_percent[1], 100);
  EXPECT_EQ(turned->crossings.count, 6);
  EXPECT_EQ(upright->header.ink_percent, 33);  // 16 of 48 pixels
  EXPECT_GT(upright->header.median_ink_row, 0);
  EXPECT_EQ(upright->row_ink.samples[3], 4);
  current_glyph_state() = saved;
}

// Installs art (and its transposed twin) as the glyph under test.
class InstalledGlyph {
 public:
  explicit InstalledGlyph(const std::vector<std::string>& art) : saved_(current_glyph_state()) {
    glyph_art::draw(upright_.get(), art);
    glyph_transpose(turned_.get(), upright_.get());
    CurrentGlyphState& g = current_glyph_state();
    g.current_glyph = upright_.get();
    g.current_glyph_t = turned_.get();
    set_current_glyph();
  }
  ~InstalledGlyph() { current_glyph_state() = saved_; }

 private:
  CurrentGlyphState saved_;
  glyph_art::Glyph upright_;
  glyph_art::Glyph turned_;
};

std::vector<std::string> rows_of(std::initializer_list<std::pair<int, const char*>> runs) {
  std::vector<std::string> art;
  for (auto [n, row] : runs) art.insert(art.end(), n, row);
  return art;
}

TEST(GlyphFirstCrossingRowAfter, FromTheMeanBlankRow) {
  struct Case {
    const char* what;
    std::vector<std::string> art;
    int want;
  } cases[] = {
      // Blank rows 3, 4: mean 40 percent of 10 rows, row 4; ink again at 5.
      {"ink after the gap", rows_of({{3, "##"}, {2, ".."}, {5, "##"}}), 5},
      {"no blank row", rows_of({{6, "##"}}), 0},
      // Blank rows 6..9: start row 8, nothing inked after it.
      {"nothing after the gap", rows_of({{6, "##"}, {4, ".."}}), 10},
      // Blank rows 2, 3, 8, 9: their mean row 6 is inked.
      {"mean row inked", rows_of({{2, "##"}, {2, ".."}, {4, "##"}, {2, ".."}, {2, "##"}}), 0},
  };
  for (const Case& c : cases) {
    InstalledGlyph g(c.art);
    EXPECT_EQ(glyph_first_crossing_row_after(), c.want) << c.what;
  }
}

// A row-ink profile with a hand-made fit (vertices at the given rows), so
// that each rule of the serif check is met or missed on purpose.
struct RowInkCase {
  const char* what;
  std::vector<int> samples;
  std::vector<int> vertices;
  int width;
  int r0, r1, x_from, x_to, kind;
  int want;
};

int run_row_ink_check(const RowInkCase& c) {
  glyph_art::Glyph record;
  RowInkProfile& ink = record->row_ink;
  ink.count = static_cast<int16_t>(c.samples.size());
  ink.extent = static_cast<int16_t>(c.width);
  for (size_t r = 0; r < c.samples.size(); ++r) ink.samples[r] = static_cast<int8_t>(c.samples[r]);
  PolyProfile& fit = ink.fine;
  const int n = static_cast<int>(c.vertices.size());
  fit.vertex_count = static_cast<int16_t>(n);
  fit.last_vertex = static_cast<int16_t>(n - 1);
  for (int i = 0; i < n; ++i) {
    fit.pos[i] = static_cast<uint8_t>(c.vertices[i]);
    fit.value[i] = static_cast<int8_t>(c.samples[c.vertices[i]]);
    if (i + 1 < n) {
      fit.run[i] = static_cast<uint8_t>(c.vertices[i + 1] - c.vertices[i]);
      fit.rise[i] = static_cast<int8_t>(c.samples[c.vertices[i + 1]] - c.samples[c.vertices[i]]);
    }
  }
  poly_segment_angles(&fit);
  const CurrentGlyphState saved = current_glyph_state();
  current_glyph_state().current_glyph = record.get();
  current_glyph_state().glyph_width = c.width;
  const int got = row_ink_run_check(c.r0, c.r1, c.x_from, c.x_to, c.kind);
  current_glyph_state() = saved;
  return got;
}

std::vector<int> ink_rows(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> samples;
  for (auto [n, v] : runs) samples.insert(samples.end(), n, v);
  return samples;
}

TEST(RowInkRunCheck, SerifFeetAgainstTheStem) {
  const std::vector<int> foot12 = ink_rows({{12, 4}, {2, 12}});
  const std::vector<int> foot6 = ink_rows({{12, 4}, {2, 6}});
  const std::vector<int> stem9 = ink_rows({{12, 9}, {2, 12}});
  // Narrow glyphs: a foot in the middle, reached over 2 rows (a blunt
  // vertex, turn -72) or in one step (turn -80).
  const std::vector<int> blunt = ink_rows({{6, 2}, {1, 5}, {4, 8}, {3, 2}});
  const std::vector<int> sharp = ink_rows({{6, 2}, {2, 8}, {6, 2}});
  const std::vector<int> top = ink_rows({{2, 8}, {12, 2}});
  const RowInkCase cases[] = {
      {"foot three times the stem", foot12, {0, 11, 12, 13}, 20, 2, 9, 12, 0, 1, 1},
      {"no foot", ink_rows({{14, 4}}), {0, 13}, 20, 2, 9, 12, 0, 1, 0},
      {"kind 1: two more than the stem", foot6, {0, 11, 12, 13}, 20, 2, 9, 12, 0, 1, 1},
      {"kinds 2 and 3 need three more", foot6, {0, 11, 12, 13}, 20, 2, 9, 12, 0, 2, 0},
      {"kind 2: 75 percent is below 82", stem9, {0, 11, 12, 13}, 20, 2, 9, 12, 0, 2, 1},
      {"kind 3: 75 percent is not below 75", stem9, {0, 11, 12, 13}, 20, 2, 9, 12, 0, 3, 0},
      {"narrow: a blunt peak is no serif", blunt, {0, 5, 7, 10, 11, 13}, 10, 0, 5, 6, 0, 1, 0},
      {"wide: the same peak is one", blunt, {0, 5, 7, 10, 11, 13}, 16, 0, 5, 6, 0, 1, 1},
      {"narrow: a sharp peak is one", sharp, {0, 5, 6, 7, 8, 13}, 10, 0, 5, 6, 0, 1, 1},
      // Rows 5, 6 hold 2 and 5: not flat, mean 3.5 rounds to 4.
      {"narrow, uneven stem rows: no sharpness rule", blunt, {0, 5, 7, 10, 11, 13}, 10, 5, 6, 6,
       0, 1, 1},
      {"narrow: the range's end vertex needs no sharpness", top, {0, 1, 2, 13}, 10, 4, 10, 0, 5,
       1, 1},
      {"no vertex at or after the start row", foot12, {0, 11, 12, 13}, 20, 2, 9, 20, 0, 1, 0},
  };
  for (const RowInkCase& c : cases) EXPECT_EQ(run_row_ink_check(c), c.want) << c.what;
}

TEST(RowInkRunCheck, OnAnInstalledGlyph) {
  // An I with serifs 12 wide on a stem 4 wide, and one without.
  InstalledGlyph serif(rows_of({{2, "....############...."},
                                {10, "........####........"},
                                {2, "....############...."}}));
  EXPECT_EQ(row_ink_run_check(4, 9, 12, 0, 1), 1);
  EXPECT_EQ(row_ink_run_check(4, 9, 0, 1, 1), 1);  // the top foot
  InstalledGlyph plain(rows_of({{14, "........####........"}}));
  EXPECT_EQ(row_ink_run_check(4, 9, 12, 0, 1), 0);
}

}  // namespace
