// The size of a page's print.
//
//   print_reduction  the measure first, the file's resolution as fallback
//   PrintMeasure     marks followed from row to row as runs of ink
//   the x-height     the commonest height of the letter-like marks
#include "print_size.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks lower than this are specks, dots and commas.
constexpr int kLeastMarkHeight = 3;
// Higher marks are pictures or rules, not letters; their heights are not
// kept.
constexpr int kMostMarkHeight = 4096;
// A letter is at most this many times as wide as it is high (two or three
// letters run together included); wider marks are rules and underlined
// words.
constexpr int kMostWidthPerHeight = 3;
// The commonest height stands for the print only when this many marks
// have it.
constexpr int kLeastLetters = 12;

// Heights within this of each other are one height: letters with round
// tops and bottoms stand a little higher than flat ones.
int height_spread(int height) { return std::max(1, height / 12); }

}  // namespace

PageReduction print_reduction(int x_height, int dpi) {
  if (x_height > 0) return x_height > kMostXHeight ? PageReduction{x_height, kMostXHeight} : PageReduction{};
  if (dpi > kReducedDpi) return PageReduction{dpi, kReducedDpi};
  return PageReduction{};
}

// ---- PrintMeasure -------------------------------------------------------------------

PrintMeasure::PrintMeasure(int width) : width_(std::max(0, width)) {}

int PrintMeasure::find(int mark) {
  int root = mark;
  while (marks_[static_cast<size_t>(root)].parent != root) root = marks_[static_cast<size_t>(root)].parent;
  while (marks_[static_cast<size_t>(mark)].parent != root) {
    const int next = marks_[static_cast<size_t>(mark)].parent;
    marks_[static_cast<size_t>(mark)].parent = root;
    mark = next;
  }
  return root;
}

void PrintMeasure::add_run(int left, int right) {
  // Runs of the row above that touch this one, corners included.
  size_t j = scan_;
  while (j < previous_.size() && previous_[j].right < left - 1) ++j;
  scan_ = j;
  int mark = -1;
  for (; j < previous_.size() && previous_[j].left <= right + 1; ++j) {
    const int other = find(previous_[j].mark);
    if (mark < 0) {
      mark = other;
    } else if (other != mark) {
      Mark& into = marks_[static_cast<size_t>(mark)];
      const Mark& from = marks_[static_cast<size_t>(other)];
      into.top = std::min(into.top, from.top);
      into.left = std::min(into.left, from.left);
      into.right = std::max(into.right, from.right);
      marks_[static_cast<size_t>(other)].parent = mark;
    }
  }
  if (mark < 0) {
    mark = static_cast<int>(marks_.size());
    marks_.push_back(Mark{mark, row_, left, right});
  } else {
    Mark& m = marks_[static_cast<size_t>(mark)];
    m.left = std::min(m.left, left);
    m.right = std::max(m.right, right);
  }
  current_.push_back(Run{left, right, mark});
}

void PrintMeasure::add_row(const uint8_t* row) {
  const int stride = (width_ + 31) / 32 * 4;
  current_.clear();
  scan_ = 0;
  // Sixty-four pixels a step, the first in the top bit; a step within a
  // word jumps to the next change between paper and ink.
  bool ink = false;
  int start = 0;
  for (int base = 0; base < width_; base += 64) {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, row + base / 8, static_cast<size_t>(std::min(8, stride - base / 8)));
    uint64_t word = 0;
    for (uint8_t b : bytes) word = (word << 8) | b;
    int pos = 0;
    while (pos < 64) {
      const uint64_t ahead = (ink ? ~word : word) << pos;
      if (ahead == 0) break;
      pos += __builtin_clzll(ahead);
      const int x = base + pos;
      if (x >= width_) break;
      if (ink) {
        add_run(start, x - 1);
      } else {
        start = x;
      }
      ink = !ink;
    }
  }
  if (ink) add_run(start, width_ - 1);
  close_marks(row_ - 1);
  // The marks that go on, numbered afresh so that memory follows the
  // width of the page, not the marks seen.
  renumbered_.assign(marks_.size(), -1);
  std::vector<Mark> kept;
  for (Run& run : current_) {
    const int root = find(run.mark);
    int& number = renumbered_[static_cast<size_t>(root)];
    if (number < 0) {
      number = static_cast<int>(kept.size());
      Mark m = marks_[static_cast<size_t>(root)];
      m.parent = number;
      kept.push_back(m);
    }
    run.mark = number;
  }
  marks_.swap(kept);
  previous_.swap(current_);
  ++row_;
}

void PrintMeasure::close_marks(int last_row) {
  // A mark of the row above that reaches no run of this row is whole.
  continued_.assign(marks_.size(), 0);
  for (const Run& run : current_) continued_[static_cast<size_t>(find(run.mark))] = 1;
  for (const Run& run : previous_) {
    const int root = find(run.mark);
    if (continued_[static_cast<size_t>(root)]) continue;
    continued_[static_cast<size_t>(root)] = 1;
    note(marks_[static_cast<size_t>(root)], last_row);
  }
}

void PrintMeasure::note(const Mark& mark, int bottom) {
  const int height = bottom - mark.top + 1;
  const int width = mark.right - mark.left + 1;
  if (height < kLeastMarkHeight || height > kMostMarkHeight || width > kMostWidthPerHeight * height) return;
  if (width_by_height_.size() <= static_cast<size_t>(height)) {
    width_by_height_.resize(static_cast<size_t>(height) + 1, 0);
    count_by_height_.resize(static_cast<size_t>(height) + 1, 0);
  }
  width_by_height_[static_cast<size_t>(height)] += width;
  ++count_by_height_[static_cast<size_t>(height)];
}

int PrintMeasure::x_height() {
  current_.clear();
  close_marks(row_ - 1);
  previous_.clear();
  marks_.clear();
  // The height whose neighbourhood holds the most width of marks: a speck
  // counts for little, a word's letters for much.
  const int top = static_cast<int>(width_by_height_.size()) - 1;
  int best = 0;
  long long best_width = 0;
  for (int h = kLeastMarkHeight; h <= top; ++h) {
    const int spread = height_spread(h);
    long long total = 0;
    for (int k = std::max(kLeastMarkHeight, h - spread); k <= std::min(top, h + spread); ++k)
      total += width_by_height_[static_cast<size_t>(k)];
    if (total > best_width) {
      best_width = total;
      best = h;
    }
  }
  if (best == 0) return 0;
  const int spread = height_spread(best);
  const int low = std::max(kLeastMarkHeight, best - spread);
  const int high = std::min(top, best + spread);
  int count = 0;
  for (int k = low; k <= high; ++k) count += count_by_height_[static_cast<size_t>(k)];
  if (count < kLeastLetters) return 0;
  // The middle of that width.
  long long seen = 0;
  for (int k = low; k <= high; ++k) {
    seen += width_by_height_[static_cast<size_t>(k)];
    if (2 * seen >= best_width) return k;
  }
  return best;
}
