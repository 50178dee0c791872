// The engine as its tests meet it: a fresh heap over the process's arena
// for each case, a page handed to the strip store as the entry hands it
// over, and, for the passes over a page, a job opened as the entry opens
// one.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/fault.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "1_base/resource.h"
#include "2_records/font_class.h"
#include "2_records/page_stats.h"
#include "test_bitmap.h"

constexpr size_t kTestArenaBytes = 2300000;

// A fresh heap over the first `bytes` of the process's arena, as each page
// gets one; null when the arena cannot be had.
inline void* fresh_engine_heap(size_t bytes = kTestArenaBytes) {
  void* arena = engine_arena_take(kTestArenaBytes);
  if (arena) heap_init(arena, bytes);
  return arena;
}

class EngineHeapTest : public ::testing::Test {
 protected:
  // Creates the heap over the first `bytes` of the arena.
  void make_heap(size_t bytes) {
    arena_ = fresh_engine_heap(bytes);
    ASSERT_NE(arena_, nullptr);
    ASSERT_NE(engine_pool(), nullptr);
  }
  void SetUp() override {
    fault_disarm();
    make_heap(kTestArenaBytes);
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

// The heap and the job the entry opens before its passes: the resources,
// the job variables for an English page of width x height at 200 dpi in
// automatic layout, fresh page statistics and the font classes.
class EngineJobTest : public EngineHeapTest {
 protected:
  void open_job(int width, int height) {
    resources_open();
    ++jobs_open_;
    EngineState& e = engine_state();
    e.page_width = width;
    e.page_height = height;
    e.page_dpi = 200;
    e.language_bits = 1;
    e.option_word = 0x8A220785u;
    e.job = JobParams{};
    e.layout_mode = 0;
    e.engine_mode = 0;
    e.alt_set_switch = 0;
    e.template_sets = 0;
    page_stats() = PageStats{};
    ASSERT_NE(font_classes_page_init(), nullptr);
  }
  // Closes one job (a case may set up again inside itself).
  void TearDown() override {
    if (jobs_open_ > 0) {
      resources_close();
      --jobs_open_;
    }
    EngineHeapTest::TearDown();
  }

 private:
  int jobs_open_ = 0;
};
