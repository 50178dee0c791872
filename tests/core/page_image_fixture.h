// A fresh engine heap with a page image in the strip store, drawn by the
// test as rectangles of ink on a bitmap.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/fault.h"
#include "core/heap.h"
#include "core/page_store.h"
#include "test_bitmap.h"

class PageImageTest : public ::testing::Test {
 protected:
  static constexpr size_t kArenaBytes = 2300000;

  void SetUp() override {
    fault_disarm();
    arena_ = engine_arena_take(kArenaBytes);
    ASSERT_NE(arena_, nullptr);
    heap_init(arena_, kArenaBytes);
  }
  void TearDown() override {
    fault_disarm();
    large_blocks_free_all();
  }

  // Hands the bitmap to the store in 32-row strips as the entry does (the
  // store clears the page's outer frame of pixels).
  void store_page(const TestBitmap& page) {
    const int padded = (page.height + 31) & ~31;
    image_init(page.width, padded, 1);
    const int strips = padded / 32;
    for (int s = 0; s < strips; ++s) {
      auto* buffer = static_cast<uint8_t*>(engine_alloc(32, page.stride, kAllocZero, page_list()));
      ASSERT_NE(buffer, nullptr);
      for (int r = 0; r < 32 && s * 32 + r < page.height; ++r)
        std::memcpy(buffer + size_t(r) * page.stride, page.row(s * 32 + r), page.stride);
      strip_store_put(s, strips, buffer);
    }
  }

  void* arena_ = nullptr;
};
