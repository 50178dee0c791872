// Test fixture: sets up the allowed characters of a job and puts the class
// table back to its built-in state afterwards, so that tests sharing the
// process never see another test's job.
#pragma once

#include <gtest/gtest.h>

#include "2_records/char_tables.h"
#include "6_lines/allowed_chars.h"

class JobChars : public ::testing::Test {
 protected:
  void TearDown() override { char_class_table = char_class_builtin; }
  static void job_language(int bits) { build_allowed_chars(nullptr, bits); }
};
