// Hands a page drawn by a test to the strip store in 32-row strips, as the
// entry does: ink(y, x) says which pixels are black.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "1_base/heap.h"
#include "1_base/page_store.h"

// `height` is a whole number of strips.
template <class Ink>
void store_drawn_page(int width, int height, Ink ink) {
  image_init(width, height, 1);
  const int bpr = width / 8;
  const int strips = height / 32;
  for (int s = 0; s < strips; ++s) {
    auto* rows = static_cast<uint8_t*>(engine_alloc(32, bpr, kAllocZero, page_list()));
    ASSERT_NE(rows, nullptr);
    for (int r = 0; r < 32; ++r)
      for (int x = 0; x < width; ++x)
        if (ink(32 * s + r, x)) rows[r * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    strip_store_put(s, strips, rows);
  }
}
