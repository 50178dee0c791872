// ocr_page opens the engine for the life of the process, so a test that
// reads pages runs its body in a process of its own and leaves the others
// a closed engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "1_base/fault.h"

template <class Body>
void in_own_process(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fault_disarm();
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
