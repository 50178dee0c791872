// A page as the entry sets it up before text retrieval: heap, resources,
// job variables, the page in the store and the recognition tables.
#pragma once

#include <gtest/gtest.h>

#include "1_base/engine_state.h"
#include "2_records/char_buffer.h"
#include "8_driver/layout.h"
#include "8_driver/line_finding.h"
#include "8_driver/recognise.h"
#include "engine_fixture.h"

class RecognitionTest : public EngineJobTest {
 protected:
  void SetUp() override {
    EngineJobTest::SetUp();
    open_job(2048, 2048);
    orientation_reset();
    line_find_state() = LineFindState{};
    line_find_state().dpi = 200;
    recognition_state().lines_read = 0;
    recognition_state().block_skip_recognition = 0;
  }

  // Stores the page and lays it out as one block, as the entry does.
  void lay_out(const TestBitmap& page) {
    store_page(page);
    EngineState& e = engine_state();
    e.page_width = page.width;
    e.page_height = (page.height + 31) & ~31;
    RegionRect rect{-1, 0, static_cast<int16_t>(e.page_height / 8), 0,
                    static_cast<int16_t>(page.width / 8)};
    page_layout(&rect, 1);
  }

  static std::vector<CharRecord> records() {
    const CharBufferModule& b = char_buffer_state();
    return std::vector<CharRecord>(b.char_buffer, b.char_buffer + b.char_count);
  }
};
