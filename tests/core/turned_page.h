// A test page turned by a small angle, as a page lies skewed on a scanner.
#pragma once

#include <cmath>

#include "test_bitmap.h"

// The page turned by `degrees` about its centre, counter-clockwise as seen.
inline TestBitmap turned_page(const TestBitmap& page, double degrees) {
  TestBitmap out(page.width, page.height);
  const double a = degrees * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = page.width / 2.0, cy = page.height / 2.0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const double dx = x - cx, dy = y - cy;
      if (page.pixel(static_cast<int>(std::lround(cy + dx * s + dy * c)),
                     static_cast<int>(std::lround(cx + dx * c - dy * s))))
        out.set(y, x);
    }
  return out;
}
