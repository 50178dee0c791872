// The size of a page's print.
//
//   PrintMeasure     the x-height of the print, measured a row at a time
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
