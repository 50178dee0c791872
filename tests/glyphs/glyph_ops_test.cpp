#include "3_geometry/glyph_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "3_geometry/work_glyph.h"
#include "core/drawn_page.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"

namespace {

using Art = std::vector<std::string>;

int raised(auto&& call) {
  try {
    call();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

// ---- ink statistics ---------------------------------------------------------------

TEST(GlyphInkStats, MedianRowAndPercent) {
  struct Case {
    const char* what;
    Art art;
    int median, percent;
  } cases[] = {
      {"single pixel", {"...", ".#.", "..."}, 4, 11},
      {"no ink", {"...", "..."}, 3, 0},
      {"even halves", {"##", "..", "##"}, 4, 67},  // never more than half above
      {"heavy top", {"####", "#...", "#...", "#..."}, 3, 44},
      {"heavy bottom", {"#...", "#...", "#...", "####"}, 5, 44},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph g;
    glyph_art::draw(g.get(), c.art);
    EXPECT_EQ(glyph_ink_stats(g.get()), c.median) << c.what;
    EXPECT_EQ(g->header.median_ink_row, c.median) << c.what;
    EXPECT_EQ(g->header.ink_percent, c.percent) << c.what;
    EXPECT_EQ(glyph_ops_state().glyph_ink_percent, c.percent) << c.what;
  }
}

// ---- closed counters ------------------------------------------------------------------

TEST(GlyphLargestHole, ClosedWhiteJoinedByEdgesOnly) {
  struct Case {
    const char* what;
    Art art;
    int pixels, top, left, bottom, right;
  } cases[] = {
      {"ring", {".###.", "#...#", "#...#", ".###."}, 6, 1, 1, 2, 3},
      {"no hole", {"###", "#..", "###"}, 0, 0, 0, -1, -1},
      // Ink joined at a corner still closes the white inside.
      {"corner-joined diamond", {"..#..", ".#.#.", "#...#", ".#.#.", "..#.."}, 5, 1, 1, 3, 3},
      // White that reaches the border through a one-pixel gap is open.
      {"gap to the border", {"##.##", "#...#", "#...#", "#####"}, 0, 0, 0, -1, -1},
      {"two counters, the larger kept",
       {"####", "#..#", "####", "#..#", "#..#", "####"}, 4, 3, 1, 4, 2},
      {"an e", {"..###..", ".#...#.", "#.....#", "#######", "#......", ".#....#", "..####."}, 8, 1, 1,
       2, 5},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph g;
    glyph_art::draw(g.get(), c.art);
    const GlyphHole hole = glyph_largest_hole(g.get());
    EXPECT_EQ(hole.pixels, c.pixels) << c.what;
    if (c.pixels == 0) continue;
    EXPECT_EQ(hole.top, c.top) << c.what;
    EXPECT_EQ(hole.left, c.left) << c.what;
    EXPECT_EQ(hole.bottom, c.bottom) << c.what;
    EXPECT_EQ(hole.right, c.right) << c.what;
  }
}

TEST(GlyphLargestHole, FullWidthRowsAndTooLargeGlyphs) {
  // 64 columns: the row masks use every bit.
  Art wide(4, std::string(64, '#'));
  wide[1] = "#" + std::string(62, '.') + "#";
  wide[2] = wide[1];
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), wide);
  const GlyphHole hole = glyph_largest_hole(g.get());
  EXPECT_EQ(hole.pixels, 124);
  EXPECT_EQ(hole.right, 62);
  // A cell larger than a record is not measured.
  glyph_art::Glyph big(sizeof(GlyphImage) + 4096);
  glyph_art::draw(big.get(), Art(70, std::string(8, '#')));
  EXPECT_EQ(glyph_largest_hole(big.get()).pixels, 0);
}

// ---- splits --------------------------------------------------------------------------

struct Piece {
  Art art;
  int top, left;
};

void expect_piece(GlyphImage* g, const Piece& p, const char* what) {
  EXPECT_EQ(glyph_art::text(g), p.art) << what;
  if (!p.art.empty()) {
    EXPECT_EQ(g->header.top, p.top) << what;
    EXPECT_EQ(g->header.left, p.left) << what;
  }
}

// The blank-column split takes its work row from the page list.
using GlyphSplits = EngineHeapTest;

TEST_F(GlyphSplits, PiecesAndTheLostColumnOrRow) {
  enum Op { kColumn, kRow, kBlankColumn, kBlankRow };
  struct Case {
    const char* what;
    Art art;
    Op op;
    int arg;
    int result;
    Piece first, rest;
  } cases[] = {
      {"column 2 belongs to neither", {"#####", "#####"}, kColumn, 2, 2,
       {{"##", "##"}, 10, 20}, {{"##", "##"}, 10, 23}},
      {"column 0", {"##", "##"}, kColumn, 0, 2, {{}, 0, 0}, {{"#", "#"}, 10, 21}},
      {"column at the width", {"##", "##"}, kColumn, 2, 0, {{"##", "##"}, 10, 20}, {{}, 0, 0}},
      {"row 1 is lost", {"#.", "##", ".#", "##"}, kRow, 1, 1,
       {{"#"}, 10, 20}, {{".#", "##"}, 12, 20}},
      {"one-pixel gap column", {"##.#", "#..#"}, kBlankColumn, 0, 1,
       {{"##", "#."}, 10, 20}, {{"#", "#"}, 10, 23}},
      {"no empty column", {"##.#", "#.##"}, kBlankColumn, 0, 0, {{}, 0, 0},
       {{"##.#", "#.##"}, 10, 20}},
      {"blank row", {"##", "..", "..", "#."}, kBlankRow, 0, 1, {{"##"}, 10, 20}, {{"#"}, 13, 20}},
      {"blank first row refused", {"..", "##"}, kBlankRow, 0, 0, {{}, 0, 0}, {{"..", "##"}, 10, 20}},
      {"no blank row", {"#.", ".#"}, kBlankRow, 0, 0, {{}, 0, 0}, {{"#.", ".#"}, 10, 20}},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph g, first;
    glyph_art::draw(g.get(), c.art, 10, 20);
    int got = -1;
    switch (c.op) {
      case kColumn: got = glyph_split_at_column(first.get(), g.get(), c.arg); break;
      case kRow: got = glyph_split_at_row(first.get(), g.get(), c.arg); break;
      case kBlankColumn: got = glyph_split_at_blank_column(first.get(), g.get()); break;
      case kBlankRow: got = glyph_split_at_blank_row(first.get(), g.get()); break;
    }
    EXPECT_EQ(got, c.result) << c.what;
    const bool split = c.op == kColumn || c.op == kRow || got == 1;
    if (split) expect_piece(first.get(), c.first, c.what);
    expect_piece(g.get(), c.rest, c.what);
  }
}

TEST_F(GlyphSplits, AlongAPathWithWideColumns) {
  // 300 columns: cut columns above 255 must not wrap.
  const int width = 300;
  Art art(4, std::string(width, '#'));
  glyph_art::Glyph g, left;
  glyph_art::draw(g.get(), art, 0, 0);
  const GlyphCutColumn cuts[] = {280, 300, 301, 3};
  EXPECT_EQ(glyph_split_along_path(left.get(), g.get(), cuts), 4);
  // Row 0: left keeps 0..279, glyph 281..299. Row 1: all left. Row 2: all
  // glyph. Row 3: left 0..2, glyph 4..299.
  Art left_art = {std::string(280, '#') + std::string(20, '.'), std::string(300, '#'),
                  std::string(300, '.'), std::string(3, '#') + std::string(297, '.')};
  // Row 1 is all left: the left piece spans rows 0, 1 (row 2 empty) and 3.
  EXPECT_EQ(glyph_art::text(left.get()), left_art);
  EXPECT_EQ(left->header.left, 0);
  // The glyph keeps rows 2 and 3 fully right of the cuts and row 0 from 281.
  Art rest = glyph_art::text(g.get());
  ASSERT_EQ(rest.size(), 4u);
  EXPECT_EQ(g->header.left, 0);
  EXPECT_EQ(rest[0], std::string(281, '.') + std::string(19, '#'));
  EXPECT_EQ(rest[1], std::string(300, '.'));
  EXPECT_EQ(rest[2], std::string(300, '#'));
  EXPECT_EQ(rest[3], std::string(4, '.') + std::string(296, '#'));
}

TEST_F(GlyphSplits, BlankColumnWithoutItsWorkRowDoesNotSplit) {
  glyph_art::Glyph g, left;
  glyph_art::draw(g.get(), {"#.#", "#.#"});
  fault_arm(1);
  EXPECT_EQ(glyph_split_at_blank_column(left.get(), g.get()), 0);
  EXPECT_TRUE(fault_fired());
  fault_disarm();
  EXPECT_EQ(glyph_art::text(g.get()), (Art{"#.#", "#.#"}));
  const long free_before = pool_bytes_free(engine_pool());
  EXPECT_EQ(glyph_split_at_blank_column(left.get(), g.get()), 1);
  EXPECT_EQ(pool_bytes_free(engine_pool()), free_before);  // the row is given back
}

TEST_F(GlyphSplits, PiecesLargerThanARecordInAWorkImage) {
  // Ink on rows 3..60 and columns 50..349 of a 64 x 400 work image: more
  // bytes than a glyph record holds, cropped in itself.
  glyph_art::Glyph g(kWorkGlyphBytes), left;
  Art art(64, std::string(400, '.'));
  for (int r = 3; r <= 60; ++r) art[r].replace(50, 300, 300, '#');
  glyph_art::draw(g.get(), art, 100, 200);
  EXPECT_EQ(glyph_ink_bounds(g.get(), g.get()), 58);
  EXPECT_EQ(g->header.width, 300);
  EXPECT_GT(g->header.size, kGlyphRecordBitmapBytes);
  EXPECT_EQ(g->header.top, 103);
  EXPECT_EQ(g->header.left, 250);
  EXPECT_EQ(glyph_art::text(g.get()), Art(58, std::string(300, '#')));
  // Column 10 goes: the left piece fits a record, the glyph keeps the rest.
  EXPECT_EQ(glyph_split_at_column(left.get(), g.get(), 10), 58);
  EXPECT_EQ(glyph_art::text(left.get()), Art(58, std::string(10, '#')));
  EXPECT_EQ(left->header.left, 250);
  EXPECT_EQ(glyph_art::text(g.get()), Art(58, std::string(289, '#')));
  EXPECT_EQ(g->header.left, 261);
}

TEST_F(GlyphSplits, APathThroughAPieceWiderThanARecordKeepsBothPiecesInWorkImages) {
  // 40 rows of 400 columns: 2000 bytes, more than a record holds. The path
  // runs at column 300 in the top half and 320 below.
  glyph_art::Glyph g(kWorkGlyphBytes), record_left, work_left(kWorkGlyphBytes);
  const Art art(40, std::string(400, '#'));
  std::vector<GlyphCutColumn> cuts(40, 300);
  for (int r = 20; r < 40; ++r) cuts[r] = 320;
  // Into a record the left piece cannot be had; the glyph is still cut.
  glyph_art::draw(g.get(), art, 100, 200);
  EXPECT_EQ(glyph_split_along_path(record_left.get(), g.get(), cuts.data()), 40);
  EXPECT_EQ(record_left->header.rows, 0);
  // Into a work image both pieces are kept, the cut column in neither.
  glyph_art::draw(g.get(), art, 100, 200);
  EXPECT_EQ(glyph_split_along_path_sized(work_left.get(), kWorkGlyphBitmapBytes, g.get(),
                                         cuts.data()),
            40);
  ASSERT_EQ(work_left->header.rows, 40);
  EXPECT_EQ(work_left->header.width, 320);
  EXPECT_EQ(work_left->header.left, 200);
  EXPECT_TRUE(glyph_art::pixel(work_left.get(), 0, 299));
  EXPECT_FALSE(glyph_art::pixel(work_left.get(), 0, 300));
  EXPECT_TRUE(glyph_art::pixel(work_left.get(), 39, 319));
  EXPECT_EQ(g->header.left, 501);
  EXPECT_EQ(g->header.width, 99);
}

TEST_F(GlyphSplits, ErosionIntoAWorkImageKeepsAPieceWiderThanARecord) {
  glyph_art::Glyph g(kWorkGlyphBytes), record(sizeof(GlyphImage)), work(kWorkGlyphBytes);
  glyph_art::draw(g.get(), Art(40, std::string(400, '#')), 100, 200);
  EXPECT_EQ(glyph_erode(record.get(), g.get()), 0);
  EXPECT_EQ(glyph_erode_sized(work.get(), kWorkGlyphBitmapBytes, g.get()), 38);
  EXPECT_EQ(work->header.width, 398);
}

// ---- glyphs from page boxes ------------------------------------------------------------

class GlyphFromBoxes : public EngineHeapTest {
 protected:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 192;

  // Stores a page whose ink is given by ink(y, x); the store keeps a clear
  // frame, so the drawing stays off the border.
  template <class Ink>
  void store_page(Ink ink) {
    store_drawn_page(kWidth, kHeight, ink);
  }

  static CharRecord box(int top, int left, int height, int width) {
    CharRecord r{};
    r.top = static_cast<int16_t>(top);
    r.left = static_cast<int16_t>(left);
    r.height = static_cast<int16_t>(height);
    r.width = static_cast<int16_t>(width);
    return r;
  }
};

TEST_F(GlyphFromBoxes, UnionOfBoxesCutFromThePage) {
  // A filled square at rows 10..14, columns 20..24, and a dot at (30, 40).
  store_page([](int y, int x) {
    return (y >= 10 && y <= 14 && x >= 20 && x <= 24) || (y == 30 && x == 40);
  });
  CharRecord a = box(10, 20, 5, 5), b = box(30, 40, 1, 1);
  CharRecord* both[] = {&a, &b};
  glyph_art::Glyph g;
  ASSERT_EQ(glyph_from_boxes_raw(g.get(), both, 2), 1);
  EXPECT_EQ(g->header.rows, 21);
  EXPECT_EQ(g->header.width, 21);
  EXPECT_EQ(g->header.scale_shift, 0);
  EXPECT_EQ(g->header.top, 10);
  EXPECT_EQ(g->header.left, 20);
  EXPECT_TRUE(glyph_art::pixel(g.get(), 0, 0));
  EXPECT_TRUE(glyph_art::pixel(g.get(), 20, 20));
  EXPECT_FALSE(glyph_art::pixel(g.get(), 10, 10));

  // A box of one ink pixel crops to a 1 x 1 image at that pixel.
  CharRecord wide = box(25, 30, 10, 20);
  CharRecord* one[] = {&wide};
  ASSERT_EQ(glyph_from_boxes(g.get(), one, 1), 1);
  EXPECT_EQ(glyph_art::text(g.get()), (Art{"#"}));
  EXPECT_EQ(g->header.top, 30);
  EXPECT_EQ(g->header.left, 40);

  // Empty unions and boxes without ink give no glyph.
  CharRecord flat = box(10, 20, 0, 5);
  CharRecord* none[] = {&flat};
  EXPECT_EQ(glyph_from_boxes_raw(g.get(), none, 1), 0);
  CharRecord blank = box(50, 50, 4, 4);
  CharRecord* empty[] = {&blank};
  EXPECT_EQ(glyph_from_boxes(g.get(), empty, 1), 0);
}

TEST_F(GlyphFromBoxes, LargeBoxesAreHalved) {
  // Vertical stripes on even columns, 100 rows tall.
  store_page([](int y, int x) { return y >= 40 && y < 140 && x >= 10 && x < 150 && x % 2 == 0; });
  CharRecord big = box(40, 10, 100, 140);
  CharRecord* one[] = {&big};
  glyph_art::Glyph g;
  ASSERT_EQ(glyph_from_boxes_raw(g.get(), one, 1), 1);
  // 100 x 140 -> 50 x 70 -> 25 x 35: two halvings.
  EXPECT_EQ(g->header.scale_shift, 2);
  EXPECT_EQ(g->header.rows, 25);
  EXPECT_EQ(g->header.width, 35);
  EXPECT_EQ(g->header.bytes_per_row, 5);
  // Keeping the left pixel of each pair keeps the even columns: all ink.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 35; ++c) ASSERT_TRUE(glyph_art::pixel(g.get(), r, c)) << r << "," << c;
  // The line buffer is given back.
  const long free_before = pool_bytes_free(engine_pool());
  glyph_from_boxes_raw(g.get(), one, 1);
  EXPECT_EQ(pool_bytes_free(engine_pool()), free_before);
  // Without its line buffer there is no glyph.
  fault_arm(1, true);
  EXPECT_EQ(glyph_from_boxes_raw(g.get(), one, 1), 0);
  fault_disarm();
}

// ---- erosion -------------------------------------------------------------------------

TEST(GlyphErode, Cases) {
  struct Case {
    const char* what;
    Art art;
    Piece want;
  } cases[] = {
      {"solid block shrinks by one", {"#####", "#####", "#####", "#####", "#####"},
       {{"###", "###", "###"}, 10, 20}},
      {"three rows give at most one", {"#####", "#####", "#####"}, {{"###"}, 10, 20}},
      {"two rows give nothing", {"#####", "#####"}, {{}, 0, 0}},
      {"thin stroke vanishes", {"#..", "#..", "#..", "#.."}, {{}, 0, 0}},
      {"edges of the row count as clear", {"#########", "#########", "#########"},
       {{"#######"}, 10, 20}},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph src, dst;
    glyph_art::draw(src.get(), c.art, 10, 20);
    const int rows = glyph_erode(dst.get(), src.get());
    EXPECT_EQ(rows, static_cast<int>(c.want.art.size())) << c.what;
    expect_piece(dst.get(), c.want, c.what);
  }
  // Ink in the spare bits right of the last column (a half turn leaves it
  // there) is outside the row: the last column still erodes.
  glyph_art::Glyph spare, eroded;
  glyph_art::draw(spare.get(), {"#####", "#####", "#####"}, 10, 20);
  for (int r = 0; r < 3; ++r) spare->header.row(r)[0] |= 0x07;
  EXPECT_EQ(glyph_erode(eroded.get(), spare.get()), 1);
  expect_piece(eroded.get(), {{"###"}, 10, 20}, "spare bits");
  // In place, on a 9-wide block crossing a byte boundary.
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {"#########", "#########", "#########", "#########"}, 0, 8);
  EXPECT_EQ(glyph_erode(g.get(), g.get()), 2);
  EXPECT_EQ(glyph_art::text(g.get()), (Art{"#######", "#######"}));
  EXPECT_EQ(g->header.left, 8);
}

// ---- rotations -----------------------------------------------------------------------

TEST(GlyphRotate, QuarterAndHalfTurns) {
  glyph_art::Glyph g;
  glyph_art::draw(g.get(), {"##.", "#..", "#.#"});
  ASSERT_EQ(glyph_rotate_quarter(g.get()), 1);
  // Clockwise: (r, c) -> (c, rows - 1 - r); 8 rows from the byte's bits.
  EXPECT_EQ(g->header.rows, 8);
  EXPECT_EQ(g->header.width, 3);
  EXPECT_EQ(g->header.bytes_per_row, 1);
  EXPECT_EQ(glyph_art::text(g.get()),
            (Art{"###", "..#", "#..", "...", "...", "...", "...", "..."}));

  glyph_art::draw(g.get(), {"##.", "#.."});
  glyph_rotate_half(g.get());
  // The header stays: each row's five spare bits come first.
  EXPECT_EQ(g->header.row(0)[0], 0x01);
  EXPECT_EQ(g->header.row(1)[0], 0x03);

  // A bitmap that would outgrow 512 bytes after the turn is left as it is.
  glyph_art::draw(g.get(), Art(9, std::string(448, '.')));
  EXPECT_EQ(glyph_rotate_quarter(g.get()), 0);
  EXPECT_EQ(g->header.rows, 9);
}

// ---- shear ---------------------------------------------------------------------------

TEST(GlyphShear, Cases) {
  struct Case {
    const char* what;
    Art art;
    int angle, limit;
    int result;
    Art want;
    int shift;
  } cases[] = {
      {"45 moves row r right by r", {"#", "#", "#", "#"}, 45, 64, 0,
       {"#...", ".#..", "..#.", "...#"}, 0},
      {"-45 moves row r left by r", {"#", "#", "#", "#"}, -45, 64, -3,
       {"...#", "..#.", ".#..", "#..."}, 0},
      {"0 crops the columns", {".#.", "##."}, 0, 64, 0, {".#", "##"}, 0},
      // (128 + 45r) / 256: only row 3 moves.
      {"small angle rounds", {"#", "#", "#", "#"}, 10, 64, 0, {"#.", "#.", "#.", ".#"}, 0},
      {"no ink", {"...", "..."}, 30, 64, 0, {}, 0},
      {"a limit of 1 ends", {"#"}, 0, 1, 0, {}, 0},
      {"a limit of 0 ends", {"##", "##"}, 20, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph src, dst;
    glyph_art::draw(src.get(), c.art, 10, 20);
    EXPECT_EQ(glyph_shear_limited(dst.get(), src.get(), c.angle, c.limit), c.result) << c.what;
    EXPECT_EQ(glyph_art::text(dst.get()), c.want) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(dst->header.scale_shift, c.shift) << c.what;
      EXPECT_EQ(dst->header.top, 10) << c.what;
      EXPECT_EQ(dst->header.left, 20) << c.what;
    }
  }
  glyph_art::Glyph src, dst;
  glyph_art::draw(src.get(), {"#"});
  EXPECT_EQ(raised([&] { glyph_shear(dst.get(), src.get(), 90); }), 2201);
  EXPECT_EQ(raised([&] { glyph_shear(dst.get(), src.get(), -90); }), 2201);
}

TEST(GlyphShear, TooWideIsDoneOnAHalvedCopy) {
  // 64 rows of a 10-wide bar sheared by 45 degrees: 73 columns, too wide.
  glyph_art::Glyph src, dst;
  glyph_art::draw(src.get(), Art(64, std::string(10, '#')), 100, 200);
  const int moved = glyph_shear(dst.get(), src.get(), 45);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(dst->header.scale_shift, 1);
  EXPECT_EQ(dst->header.rows, 32);
  EXPECT_LT(dst->header.width, 64);
  EXPECT_EQ(dst->header.width, 5 + 31);
  // Row r of the halved copy starts at column r.
  for (int r = 0; r < 32; ++r) EXPECT_TRUE(glyph_art::pixel(dst.get(), r, r)) << r;
  // In place works too.
  glyph_art::draw(src.get(), Art(64, std::string(10, '#')), 100, 200);
  glyph_shear(src.get(), src.get(), 45);
  EXPECT_EQ(glyph_art::text(src.get()), glyph_art::text(dst.get()));
}

TEST(GlyphShear, WidestLatticeShearNeedsNoHalving) {
  // 64 rows at the cut lattice's shear limit: the result (64 rows of 29
  // bytes) is larger than a glyph record but fits a work image as it is.
  const int limit = kGlyphShearLimitBits / kGlyphLimitRows;
  glyph_art::Glyph src(kWorkGlyphBytes), dst(kWorkGlyphBytes);
  glyph_art::draw(src.get(), Art(kGlyphLimitRows, std::string(222, '#')), 5, 7);
  // tan 4 degrees = 18 / 256: the last row moves (128 + 63 x 18) / 256 = 4.
  EXPECT_EQ(glyph_shear_limited(dst.get(), src.get(), 4, limit), 0);
  EXPECT_EQ(dst->header.scale_shift, 0);
  EXPECT_EQ(dst->header.rows, kGlyphLimitRows);
  EXPECT_EQ(dst->header.width, 226);
  EXPECT_GT(dst->header.size, kGlyphRecordBitmapBytes);
  EXPECT_TRUE(glyph_art::pixel(dst.get(), 63, 225));
  EXPECT_FALSE(glyph_art::pixel(dst.get(), 63, 3));
  EXPECT_TRUE(glyph_art::pixel(dst.get(), 0, 221));
  EXPECT_FALSE(glyph_art::pixel(dst.get(), 0, 222));
}

TEST(ShearSampleRows, OffsetsClampedToTheLimit) {
  uint8_t a[8] = {0, 0, 0, 0, 10, 10, 10, 10};
  uint8_t b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint8_t* rows[] = {a, b};
  shear_sample_rows(rows, 2, 8, 12, 45, 1);
  // offset(i) = 1 + i.
  EXPECT_EQ(std::vector<int>(a, a + 8), (std::vector<int>{1, 2, 3, 4, 11, 11, 11, 11}));
  EXPECT_EQ(std::vector<int>(b, b + 8), (std::vector<int>{10, 11, 11, 11, 11, 11, 11, 11}));
  uint8_t c[4] = {3, 3, 3, 3};
  uint8_t* one[] = {c};
  shear_sample_rows(one, 1, 4, 12, -45, 0);
  EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(raised([&] { shear_sample_rows(one, 1, 4, 12, 95, 0); }), 2202);
}

TEST(ShearCutColumns, SixteenBitColumnsShiftAndClamp) {
  // Columns past a byte's range keep their value through a shear and back.
  std::vector<GlyphCutColumn> path = {300, 300, 300, 300, 5, 0};
  shear_cut_columns(path.data(), 6, 1000, 45, 1);
  EXPECT_EQ(path, (std::vector<GlyphCutColumn>{301, 302, 303, 304, 10, 6}));
  shear_cut_columns(path.data(), 6, 1000, -45, -1);
  EXPECT_EQ(path, (std::vector<GlyphCutColumn>{300, 300, 300, 300, 5, 0}));
  shear_cut_columns(path.data(), 6, 302, 45, 0);
  EXPECT_EQ(path, (std::vector<GlyphCutColumn>{300, 301, 301, 301, 9, 5}));
  EXPECT_EQ(raised([&] { shear_cut_columns(path.data(), 6, 302, -90, 0); }), 2202);
}

// ---- accent split ------------------------------------------------------------------

TEST(FindAccentSplitRow, Kinds) {
  struct Case {
    const char* what;
    Art art;
    int kind, row;
  } cases[] = {
      {"blank row under a dot", {"..##..", "......", "..##..", "..##..", "..##..", "..##..",
                                 "..##..", "..##..", "..##..", "..##.."}, 1, 2},
      {"solid block", Art(10, "######"), 0, 0},
      {"touching accent at the top left",
       {"##........", ".##.......", "..##......", "....######", "##########", "##########",
        "##########", "##########", "##########", "##########", "##########", "##########",
        "##########", "##########", "##########", "##########"},
       2, 3},
      {"touching accent at the top right",
       {"........##", ".......##.", "......##..", "######....", "##########", "##########",
        "##########", "##########", "##########", "##########", "##########", "##########",
        "##########", "##########", "##########", "##########"},
       3, 3},
      // The left edge steps in to 5 of 10 columns over rows 2..5 (vertex 2
      // of 5): W(51) < 5 < W(77), above R(38) = 5.
      {"left notch in the upper middle",
       {"##########", "##########", ".....#####", ".....#####", ".....#####", ".....#####",
        "##########", "##########", "##########", "##########", "##########", "##########",
        "##########", "##########", "##########", "##########"},
       4, 3},
  };
  for (const Case& c : cases) {
    glyph_art::Glyph g;
    glyph_art::draw(g.get(), c.art);
    int row = -1;
    EXPECT_EQ(find_accent_split_row(g.get(), &row), c.kind) << c.what;
    EXPECT_EQ(row, c.row) << c.what;
  }
}

}  // namespace
