// A fresh engine heap over the process's arena for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "core/fault.h"
#include "core/heap.h"

constexpr size_t kTestArenaBytes = 2300000;

class EngineHeapTest : public ::testing::Test {
 protected:
  // Creates the heap over the first `bytes` of the arena.
  void make_heap(size_t bytes) {
    arena_ = engine_arena_take(kTestArenaBytes);
    ASSERT_NE(arena_, nullptr);
    heap_init(arena_, bytes);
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
  void* arena_ = nullptr;
};
