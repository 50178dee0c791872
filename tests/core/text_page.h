// Synthetic text pages: lines of glyph-like blobs with ascenders and
// descenders, optionally on a slanted baseline, with their known extents.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine_fixture.h"

struct DrawnGlyph {
  int top, left, rows, columns;  // page pixels
};

struct DrawnLine {
  std::vector<DrawnGlyph> glyphs;
  int baseline_left = 0;  // baseline row at the line's left end
  int left = 0;
  int right = 0;
};

struct TextPagePlan {
  int lines = 5;
  int first_baseline = 60;
  int pitch = 70;          // baseline to baseline
  int x_height = 20;
  int ascender = 10;       // above the x-height
  int descender = 8;       // below the baseline
  int left = 40;
  int right = 600;
  double slope = 0.0;      // rows per column
  unsigned seed = 1;
};

// Draws the lines into `page` and returns what was drawn.
inline std::vector<DrawnLine> draw_text_lines(TestBitmap& page, const TextPagePlan& plan) {
  std::vector<DrawnLine> lines;
  uint32_t state = plan.seed * 2654435761u + 1;
  auto next = [&](int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  };
  for (int i = 0; i < plan.lines; ++i) {
    DrawnLine line;
    line.baseline_left = plan.first_baseline + i * plan.pitch;
    line.left = plan.left;
    int x = plan.left;
    while (true) {
      const int w = 9 + next(8);
      if (x + w > plan.right) break;
      const int base = line.baseline_left +
                       static_cast<int>(std::lround(plan.slope * (x + w / 2 - plan.left)));
      int top = base - plan.x_height;
      int bottom = base;  // exclusive
      const int kind = next(10);
      if (kind < 3) top -= plan.ascender;
      if (kind == 3) bottom += plan.descender;
      DrawnGlyph g{top, x, bottom - top, w};
      page.fill(g.top, g.left, g.rows, g.columns);
      line.glyphs.push_back(g);
      line.right = x + w;
      x += w + 3 + next(4) + (next(6) == 0 ? 14 : 0);
    }
    lines.push_back(line);
  }
  return lines;
}
