// A page set up as the recognition driver sets it up, with helpers that
// append hand-built character records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_records/char_buffer.h"
#include "6_lines/output_records.h"
#include "6_lines/output_stream.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/entry.h"
#include "core/engine_fixture.h"

class PageFixture : public EngineJobTest {
 protected:
  void SetUp() override {
    EngineJobTest::SetUp();
    open_job(1600, 2208);
    alloc_output_tables(64);
    char_buffer_state().char_capacity = capacity_;
    ASSERT_NE(char_buffer_alloc(), nullptr);
    x_ = 100;
    y_ = 100;
  }

  // The rows a plain letter or digit fills in a line whose cap line is
  // `line_top` and whose baseline is 30 rows below it: x-height 20,
  // ascenders and capitals 30, descenders 8 below the baseline. Any other
  // code fills the cap height.
  static void letter_box(CharRecord& r, int line_top) {
    const int c = r.code;
    auto in = [c](const char* list) {
      return c > 0 && c < 128 && std::string(list).find(static_cast<char>(c)) != std::string::npos;
    };
    int top = 0, bottom = 30;  // rows below the cap line
    if (in("acemnorsuvwxz")) {
      top = 10;
    } else if (in("gpqy")) {
      top = 10;
      bottom = 38;
    } else if (in("it")) {
      top = 4;
    } else if (c == 'j') {
      top = 4;
      bottom = 38;
    }
    r.top = static_cast<int16_t>(line_top + top);
    r.height = static_cast<int16_t>(bottom - top);
  }

  // Appends one record at the pen, with the box its letter has in a line
  // of print (letter_box); `flags` are line flags.
  CharRecord& add(int code, uint16_t flags = 0, int width = 20) {
    CharBufferModule& b = char_buffer_state();
    CharRecord& r = b.char_buffer[b.char_count++];
    r = CharRecord{};
    r.code = static_cast<int16_t>(code);
    letter_box(r, y_);
    r.left = static_cast<int16_t>(x_);
    r.width = static_cast<int16_t>(width);
    r.line_flags = flags;
    r.confidence = 90;
    ++b.chars_in_line;
    x_ += width + 4;
    return r;
  }

  // Appends a word: word start on the first letter, word end on the last;
  // the narrow letters are half as wide.
  void word(const std::string& letters) {
    for (size_t i = 0; i < letters.size(); ++i) {
      uint16_t flags = 0;
      if (i == 0) flags |= kLineWordStart;
      if (i + 1 == letters.size()) flags |= kLineWordEnd;
      const bool narrow = std::string("fijlrt").find(letters[i]) != std::string::npos;
      add(static_cast<uint8_t>(letters[i]), flags, narrow ? 10 : 20);
    }
    x_ += 30;  // the space
  }

  void end_line() {
    char_append_line_end(0);
    x_ = 100;
    y_ += 60;
  }

  // Runs the final batch and decodes the stream as ocr_page does.
  std::string finish_and_decode(int capacity = 4096) {
    finish_text(1);
    const CharBufferModule& b = char_buffer_state();
    std::vector<char> text(static_cast<size_t>(capacity) + 1, '\x7f');
    const int n = decode_output_stream(output_stream(), b.output_length, text.data(), capacity, 1);
    EXPECT_EQ(text[static_cast<size_t>(n)], '\0');
    return std::string(text.data(), static_cast<size_t>(n));
  }

  std::string raw_stream() const {
    const CharBufferModule& b = char_buffer_state();
    return std::string(reinterpret_cast<const char*>(output_stream()),
                       static_cast<size_t>(b.output_length));
  }

  int capacity_ = 4000;
  int x_ = 100;
  int y_ = 100;
};
