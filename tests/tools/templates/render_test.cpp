// The builder's picture helpers: counting the pieces of the ink, which
// keeps letters that erosion breaks out of the training pictures.
#include "render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows of '#' (ink) and '.'.
BinaryImage picture(const std::vector<std::string>& rows) {
  BinaryImage image;
  image.rows = static_cast<int>(rows.size());
  image.cols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows)
    for (char c : row) image.ink.push_back(c == '#');
  return image;
}

TEST(GlyphRender, InkPiecesJoinThroughCornersAndEdges) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    int pieces;
  } cases[] = {
      {"blank", {"....", "...."}, 0},
      {"one pixel", {"....", ".#.."}, 1},
      {"a diagonal touches at corners", {"#...", ".#..", "..#.", "...#"}, 1},
      {"dot over stem", {".#.", "...", ".#.", ".#.", ".#."}, 2},
      {"a ring and its inside", {"#####", "#...#", "#.#.#", "#...#", "#####"}, 2},
      {"three stems", {"#.#.#", "#.#.#"}, 3},
      {"a piece along the last column and row", {"...#", "...#", "####"}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ink_pieces(picture(c.rows)), c.pieces) << c.what;
}

// An H whose crossbar is a hairline: erosion keeps both stems and loses
// the bar, so the eroded picture has more pieces than the drawing.
TEST(GlyphRender, ErosionThatCutsAHairlineAddsPieces) {
  const BinaryImage h = picture({
      "###.....###",
      "###.....###",
      "###.....###",
      "###########",
      "###.....###",
      "###.....###",
      "###.....###",
  });
  EXPECT_EQ(ink_pieces(h), 1);
  EXPECT_EQ(ink_pieces(erode(h)), 2);
  // A bar as thick as the stems survives.
  const BinaryImage thick = picture({
      "###.....###",
      "###.....###",
      "###########",
      "###########",
      "###########",
      "###.....###",
      "###.....###",
  });
  EXPECT_EQ(ink_pieces(erode(thick)), 1);
}

}  // namespace
