// The size of a page's print, and the reduction it asks for.
//
//   PrintMeasure     the x-height of the print, measured a row at a time
//   PageReduction    how many source pixels become how many page pixels
//   print_reduction  the reduction for a measured print, or by the file's
//                    resolution when the page holds too little print
//
// The engine's letters are drawn for 200 dpi: it reads lower-case letters
// (the x-height) of some 12 to 22 pixels best, and larger ones, such as
// 11 and 12 pt print at 400 dpi and above, with letters, words and whole
// lines lost more and more often. Print above kMostXHeight is therefore
// reduced to it, by as much as it is larger, so that the reduction has no
// edge: a page a pixel below the limit and one a pixel above read alike
// (kMostXHeight is about the x-height of 11 pt print at 300 dpi). A file's
// resolution says nothing certain about the print (a page may be tagged
// 72 dpi or 9600 dpi whatever its pixels), so the print is measured on the
// page itself, and the tag decides only for a page without enough letters
// to measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Lower-case letters higher than this are reduced to it.
constexpr int kMostXHeight = 22;
// A page whose print cannot be measured is reduced when its file gives a
// resolution above this, to this resolution.
constexpr int kReducedDpi = 300;

// Each `from` source pixels become `to` page pixels, in both directions;
// no reduction unless to < from.
struct PageReduction {
  int from = 1;
  int to = 1;
  bool reduces() const { return to > 0 && to < from; }
  bool operator==(const PageReduction&) const = default;
};

// The reduction of a page whose print measured `x_height` pixels (0 when
// it could not be measured) and whose file gives `dpi` (0 when none).
PageReduction print_reduction(int x_height, int dpi);

// The x-height of a page's print from its ink: marks (8-connected ink) of
// a letter's proportions are gathered by height, each counting with its
// width, and the commonest height, which in running text is that of the
// letters without ascenders or descenders, is the x-height. Memory stays
// a few times the page's width whatever its height.
class PrintMeasure {
 public:
  explicit PrintMeasure(int width);
  // The next row, top row first, in the engine's form: ((width + 31) / 32)
  // x 4 bytes, set bit = ink, most significant bit leftmost.
  void add_row(const uint8_t* row);
  // The x-height in pixels after the last row; 0 when the page holds too
  // few letter-like marks to tell.
  int x_height();

 private:
  struct Mark {
    int parent;
    int top, left, right;
  };
  struct Run {
    int left, right;  // inclusive
    int mark;
  };
  int find(int mark);
  void add_run(int left, int right);
  void close_marks(int last_row);
  void note(const Mark& mark, int bottom);

  int width_;
  int row_ = 0;
  std::vector<Run> previous_, current_;
  size_t scan_ = 0;  // the first run of the row above that the next run may touch
  std::vector<Mark> marks_;
  std::vector<int> renumbered_;
  std::vector<uint8_t> continued_;
  std::vector<long long> width_by_height_;  // total width of the letter-like marks of each height
  std::vector<int> count_by_height_;
};
